#include "app/program.h"

#include "app/startup.h"

#include "storage/storage.h"
#include "ui/dialogs.h"
#include "ui/look.h"

DosarixApplication::DosarixApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool DosarixApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        showException(exceptionText(error));
    } catch (...) {
        showException(unknownErrorText());
    }
    return false;
}

int runProgram(DosarixApplication& app, const MainWindowHooks& hooks) {
    try {
        setupApplicationLook(app);
        allTables(); // every table descriptor, before the database exists
        tavroDatabase database;
        // Refused before any window is shown: the user sees the reason, never an empty window
        // waiting for a lock.
        const QString refusal = openProgramDatabase(database);
        if (!refusal.isEmpty()) {
            showStartupRefusal(refusal, nullptr);
            return 1;
        }
        TMainForm mainForm(hooks);
        mainForm.show();
        const int status = app.exec();
        return mainForm.refused() ? 1 : status;
    } catch (const std::exception& error) {
        showException(exceptionText(error));
    } catch (...) {
        showException(unknownErrorText());
    }
    return 1;
}
