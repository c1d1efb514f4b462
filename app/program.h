#pragma once

#include "app/mainform.h"
#include "ui/dialogs.h" // exceptionText, unknownErrorText, showException

#include <QApplication>
#include <exception>

// The application object. An exception escaping an event handler abandons that handler and
// is shown in an error box with its message; the program keeps running. This is the last
// resort: action handlers run through runAction (ui/dialogs.h), so no exception crosses Qt's
// signal and slot machinery.
class DosarixApplication : public QApplication {
    Q_OBJECT
public:
    DosarixApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// The program: the look, the tables and the one database, the main window, the message loop.
// Returns the exit status: non-zero when the data file could not be used or an exception
// ended the run.
int runProgram(DosarixApplication& app, const MainWindowHooks& hooks);
