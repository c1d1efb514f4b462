#include "ui/shell.h"

#include "storage/database.h"
#include "ui/dialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

namespace {

bool openWithDesktop(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    // Without xdg-utils the desktop cannot open a document, and Qt would only write a log line.
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty()) {
        messageBox(QStringLiteral("無法開啟 %1: 這部電腦沒有開啟文件的程式 (xdg-open). "
                                  "請安裝 xdg-utils 套件, 例如 sudo apt install xdg-utils.")
                       .arg(name),
                   QApplication::activeWindow());
        return false;
    }
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        return true;
    messageBox(QStringLiteral("無法開啟 %1. 請確定這部電腦有可以開啟這種檔案的程式.").arg(name),
               QApplication::activeWindow());
    return false;
}

ShellOpenHandler& handler() {
    static ShellOpenHandler h = openWithDesktop;
    return h;
}

} // namespace

bool openWithShell(const QString& path) {
    return handler()(path);
}

ShellOpenHandler setShellOpenHandler(ShellOpenHandler replacement) {
    ShellOpenHandler previous = std::move(handler());
    handler() = replacement ? std::move(replacement) : ShellOpenHandler(openWithDesktop);
    return previous;
}

QString databaseFilePath(const QString& relative) {
    const QString dir = QString::fromStdString(tavroDatabase::current().directory());
    return QDir(dir).filePath(relative);
}

bool openDatabaseFile(const QString& relative) {
    const QString path = databaseFilePath(relative);
    if (!QFileInfo(path).isFile())
        return false;
    return openWithShell(path);
}
