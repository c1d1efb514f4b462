#include "app/program.h"

#include "ui/look.h"
#include "storage/storage.h"

#include <QMessageBox>
#include <cstdio>

// The box says what happened in Chinese; a storage fault keeps the engine's own words (and
// its code) for whoever looks after the computer, but never the name of a C++ type.
QString exceptionText(const std::exception& error) {
    if (const auto* db = dynamic_cast<const dbException*>(&error)) {
        QString detail = QString::fromStdString(db->getMsg());
        if (detail.isEmpty())
            detail = QStringLiteral("錯誤碼 %1").arg(db->getErrCode());
        return QStringLiteral("資料庫發生錯誤 (%1). 請記下這訊息, 並通知負責電腦的同事.")
            .arg(detail);
    }
    return QString::fromUtf8(error.what());
}

QString unknownErrorText() {
    return QStringLiteral("程式發生未預期的錯誤. 請記下剛才做了甚麼, 並通知負責電腦的同事.");
}

void showException(const QString& text) {
    std::fprintf(stderr, "dosarix: %s\n", text.toUtf8().constData());
    QMessageBox::critical(QApplication::activeWindow(), QStringLiteral("護老院派藥管理系統"), text);
}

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
