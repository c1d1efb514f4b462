#include "app/program.h"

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
