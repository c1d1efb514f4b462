#include "ui/shell.h"

#include "storage/database.h"
#include "storage/log.h"
#include "storage/seam.h"
#include "ui/dialogs.h"
#include "ui/helpviewer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

namespace {

// How long the program waits for the desktop's opener to give up. An opener that finds a
// viewer either ends at once (a desktop's own opener) or runs the viewer until it closes; one
// still running after this long is taken as showing the document.
constexpr int openerAnswerMs = 4000;

bool openWithDesktop(const QString& path) {
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        qCWarning(lcProgram).noquote() << "cannot open" << path << ": no xdg-open on PATH";
        return false;
    }
    // xdg-open reports a missing viewer only by its exit code, which QDesktopServices never
    // reads. It runs detached (a viewer it starts outlives the program) and leaves its exit code
    // in a file the program reads back.
    QTemporaryDir status;
    if (!status.isValid())
        return false;
    const QString done = status.filePath(QStringLiteral("rc"));
    const QString script = QStringLiteral("\"$0\" \"$1\" >/dev/null 2>&1; echo $? > \"$2\"");
    if (!QProcess::startDetached(QStringLiteral("/bin/sh"),
                                 {QStringLiteral("-c"), script, opener, path, done})) {
        qCWarning(lcProgram).noquote() << "cannot open" << path << ": /bin/sh did not start";
        return false;
    }
    BusyCursor busy;
    QElapsedTimer waited;
    waited.start();
    // The windows keep painting while the opener decides; keys wait until it has.
    // The shell writes the code in one go; an empty file is one it has only just created.
    while (QFileInfo(done).size() == 0 && waited.elapsed() < openerAnswerMs) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
        QThread::msleep(10);
    }
    QFile answer(done);
    if (!answer.open(QIODevice::ReadOnly))
        return true; // still running: the viewer it started shows the document
    const int code = answer.readAll().trimmed().toInt();
    if (code != 0)
        qCWarning(lcProgram).noquote() << "xdg-open" << path << "ended with" << code;
    return code == 0;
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
    return swapSeam(handler(), std::move(replacement), ShellOpenHandler(openWithDesktop));
}

bool openDocument(const QString& path, QWidget* owner) {
    if (openWithShell(path))
        return true;
    messageBox(QStringLiteral("無法開啟 %1: 這部電腦沒有可以開啟這種檔案的程式. "
                              "檔案已經儲存, 可以在別的電腦開啟, 或請負責電腦的同事安裝.")
                   .arg(QDir::toNativeSeparators(path)),
               owner);
    return false;
}

QString databaseFilePath(const QString& relative) {
    const QString dir = QString::fromStdString(tavroDatabase::current().directory());
    return QDir(dir).filePath(relative);
}

QString helpHtmlFor(const QString& relative, const QString& programDir) {
    QString html = relative;
    // The manual's HTML copy sits beside it; a help page is HTML already.
    if (!html.endsWith(QLatin1String(".htm")) && !html.endsWith(QLatin1String(".html")))
        html = html.left(html.lastIndexOf(QLatin1Char('.'))) + QStringLiteral(".html");
    const QDir program(programDir);
    for (const QString& candidate :
         {databaseFilePath(html), program.filePath(QStringLiteral("../templates/") + html),
          program.filePath(QStringLiteral("../share/dosarix/templates/") + html)}) {
        const QString path = QDir::cleanPath(candidate);
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

void openHelp(const QString& relative, QWidget* owner) {
    const QString document = databaseFilePath(relative);
    if (QFileInfo(document).isFile() && openWithShell(document))
        return;
    const QString html = helpHtmlFor(relative, QCoreApplication::applicationDirPath());
    if (html.isEmpty()) {
        messageBox(QStringLiteral("無法開啟說明文件 %1: 這部電腦沒有可以開啟它的程式, "
                                  "本程式的說明文件亦不在資料夾 %2. 請通知負責電腦的同事.")
                       .arg(QFileInfo(relative).fileName(),
                            QDir::toNativeSeparators(QFileInfo(document).absolutePath())),
                   owner);
        return;
    }
    THelpViewerForm viewer(html, owner);
    viewer.exec();
}
