/*
 * Tests the shell helpers behind help and document opening. `openWithShell` must report xdg-open's
 * exit status, and must fail when xdg-open is absent. `helpHtmlFor` must pick the HTML copy of a
 * help document from the database directory before the program's templates. `openHelp` must fall
 * back from the desktop, to the built-in viewer, to a message. Each case is a data row run against
 * a fresh `TempDatabase`. The global shell-open handler and `PATH` are process-wide, so each test
 * puts them back before its comparisons.
 */
#include "tests/support/testsupport.h"
#include "ui/helpviewer.h"
#include "ui/shell.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTextBrowser>

namespace {

// Creates parent directories first, so nested relative paths such as help/patient.htm can be
// written. A failed `QVERIFY` here returns from this helper only, though the failure is still
// recorded against the running test.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The viewer test checks the window title against `<title>` and looks for the body's date text.
// The charset declaration lets the Chinese title be read correctly.
const QByteArray manualHtml = "<html><head><meta charset=\"utf-8\"><title>使用手冊</title></head>"
                              "<body><h1>日期的輸入</h1><p>15/6/1935</p></body></html>";

// A desktop whose opener answers with `code` and writes what it was given to `seen`.
void writeOpener(const QString& dir, int code, const QString& seen) {
    // The script is called xdg-open and put in `dir`, which the test then makes the whole of
    // `PATH`, so it is the one xdg-open that can be found.
    const QString opener = QDir(dir).filePath(QStringLiteral("xdg-open"));
    // The script writes its first argument to `seen`, then exits with `code`. For example, code 3
    // gives a script ending "exit 3", which the opener must report as not opened.
    writeFile(
        opener,
        QStringLiteral("#!/bin/sh\necho \"$1\" > '%1'\nexit %2\n").arg(seen).arg(code).toUtf8());
    // Without the owner-execute bit the shell could not run the script, and the case would look
    // like "no xdg-open".
    QFile::setPermissions(opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

class TestShell : public QObject {
    Q_OBJECT
private slots:
    // The program's own opener reads xdg-open's answer: a desktop without a viewer for the
    // file (xdg-open ends with 3 or 4), or without xdg-open at all, is a failure, not a
    // success the user never sees. The opener here is a stand-in: no viewer is started.
    void desktopOpenerAnswer_data() {
        QTest::addColumn<int>("exitCode"); // -1: no xdg-open on PATH
        QTest::addColumn<bool>("opened");
        // Only exit status 0 counts as opened; 3, 4 and a missing program all give false.
        QTest::newRow("viewer found") << 0 << true;
        QTest::newRow("no viewer for the file") << 3 << false;
        QTest::newRow("viewer failed") << 4 << false;
        QTest::newRow("no xdg-open") << -1 << false;
    }
    void desktopOpenerAnswer() {
        QFETCH(int, exitCode);
        QFETCH(bool, opened);
        TempDatabase db;
        QTemporaryDir bin;
        const QString seen = bin.filePath(QStringLiteral("seen"));
        // With -1 no script is written, so `PATH` names an empty directory and no xdg-open exists.
        if (exitCode >= 0)
            writeOpener(bin.path(), exitCode, seen);
        // The name holds non-ASCII characters and a space. The check of `seen` below therefore
        // proves the path reached xdg-open as one intact argument.
        const QString document = db.filePath(QStringLiteral("清單 1.xls"));
        writeFile(document, "x");
        // An empty handler leaves `openWithShell` to the program's own opener, which is what this
        // test exercises.
        setShellOpenHandler({});
        const QByteArray path = qgetenv("PATH");
        // `PATH` is restored before `QCOMPARE`, because a failing comparison returns at once and
        // would leave later tests without the real `PATH`.
        qputenv("PATH", bin.path().toLocal8Bit());
        const bool result = openWithShell(document);
        qputenv("PATH", path);
        QCOMPARE(result, opened);
        if (exitCode >= 0)
            QCOMPARE(QString::fromUtf8(fileBytes(seen)).trimmed(), document);
    }

    // Where the program's own viewer finds the HTML of a help document.
    void helpHtmlLocations_data() {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<QString>("inData");    // written in the database directory
        QTest::addColumn<QString>("inProgram"); // written in the program's templates
        QTest::addColumn<QString>("found");     // "data", "program" or empty
        // With the HTML copy present in both places, the database directory's copy wins.
        QTest::newRow("manual's copy beside it") << "manual.doc"
                                                 << "manual.html"
                                                 << "manual.html"
                                                 << "data";
        QTest::newRow("manual's copy installed with the program") << "manual.doc"
                                                                  << ""
                                                                  << "manual.html"
                                                                  << "program";
        // A relative path that already names an HTML page is found as itself.
        QTest::newRow("help page itself") << "help/patient.htm"
                                          << "help/patient.htm"
                                          << ""
                                          << "data";
        // Only a .doc exists, and that is not HTML, so nothing is found and the result is an empty
        // string.
        QTest::newRow("nothing") << "manual.doc"
                                 << "manual.doc"
                                 << ""
                                 << "";
    }
    void helpHtmlLocations() {
        QFETCH(QString, relative);
        QFETCH(QString, inData);
        QFETCH(QString, inProgram);
        QFETCH(QString, found);
        TempDatabase db;
        QTemporaryDir install;
        // The program directory is install/bin, and the templates are written under share in the
        // same install root. The lookup must therefore find the templates relative to the program
        // directory's parent.
        const QString programDir = QDir(install.path()).filePath(QStringLiteral("bin"));
        QDir().mkpath(programDir);
        const QString templates =
            QDir(install.path()).filePath(QStringLiteral("share/dosarix/templates"));
        if (!inData.isEmpty())
            writeFile(db.filePath(inData), manualHtml);
        if (!inProgram.isEmpty())
            writeFile(QDir(templates).filePath(inProgram), manualHtml);
        const QString html = helpHtmlFor(relative, programDir);
        if (found == QLatin1String("data"))
            QCOMPARE(html, db.filePath(inData));
        else if (found == QLatin1String("program"))
            QCOMPARE(html, QDir(templates).filePath(inProgram));
        else
            QCOMPARE(html, QString());
    }

    // F1: the desktop's viewer when it takes the document; otherwise the program's own viewer
    // with the HTML copy; otherwise a message saying so.
    void helpFallsBack_data() {
        QTest::addColumn<bool>("desktopTakes");
        QTest::addColumn<bool>("docPresent");
        QTest::addColumn<bool>("htmlPresent");
        QTest::addColumn<QString>("shown"); // "desktop", "viewer" or "message"
        // Only this row expects no dialog: the desktop handler takes the document.
        QTest::newRow("desktop viewer") << true << true << true << "desktop";
        QTest::newRow("desktop has no viewer") << false << true << true << "viewer";
        // With the .doc missing, the handler is never called, even though it would accept; the
        // HTML copy goes to the built-in viewer.
        QTest::newRow("doc missing") << true << false << true << "viewer";
        QTest::newRow("neither") << false << true << false << "message";
        QTest::newRow("nothing there") << true << false << false << "message";
    }
    void helpFallsBack() {
        QFETCH(bool, desktopTakes);
        QFETCH(bool, docPresent);
        QFETCH(bool, htmlPresent);
        QFETCH(QString, shown);
        TempDatabase db;
        if (docPresent)
            writeFile(db.filePath(QStringLiteral("manual.doc")), "doc");
        if (htmlPresent)
            writeFile(db.filePath(QStringLiteral("manual.html")), manualHtml);
        // `handed` records every path given to the desktop handler. `desktopTakes` is that
        // handler's answer.
        QStringList handed;
        setShellOpenHandler([&](const QString& path) {
            handed << path;
            return desktopTakes;
        });
        QWidget owner;
        // The owner must be shown and active before `openHelp`, so that the dialogs it opens have
        // a visible parent window.
        QVERIFY(showAndActivate(&owner));
        QString title, text, message;
        // A dialog callback is registered only when a dialog is expected. It reads the viewer's
        // title and text or the message box's text, then closes the dialog with the key it answers
        // to.
        if (shown != QLatin1String("desktop"))
            ModalDriver::expect([&](QWidget* dialog) {
                if (auto* viewer = qobject_cast<THelpViewerForm*>(dialog)) {
                    title = viewer->windowTitle();
                    text = viewer->browser->toPlainText();
                    pressKey(viewer, Qt::Key_Escape);
                } else {
                    message = dialogMessage(dialog);
                    pressKey(dialog, Qt::Key_Return);
                }
            });
        openHelp(QStringLiteral("manual.doc"), &owner);
        // The hook is cleared before any comparison, so a failure here cannot leave it installed
        // for later tests.
        setShellOpenHandler({});
        // Zero pending confirms that the expected dialog really appeared and was handled.
        QCOMPARE(ModalDriver::pending(), 0);
        // The handler receives the full path of manual.doc only when that file exists.
        QCOMPARE(handed, docPresent ? QStringList{db.filePath(QStringLiteral("manual.doc"))}
                                    : QStringList{});
        if (shown == QLatin1String("viewer")) {
            // The title comes from the HTML `<title>`, showing the viewer read the copy as UTF-8.
            QCOMPARE(title, QStringLiteral("使用手冊"));
            QVERIFY2(text.contains(QStringLiteral("15/6/1935")), qPrintable(text));
        } else {
            QVERIFY(title.isEmpty());
        }
        if (shown == QLatin1String("message"))
            QVERIFY2(message.startsWith(QStringLiteral("無法開啟說明文件 manual.doc")),
                     qPrintable(message));
        else
            QVERIFY(message.isEmpty());
    }
};

DOSARIX_TEST_MAIN(TestShell)
#include "test_shell.moc"
