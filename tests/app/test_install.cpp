/*
 * Installs the built program with cmake into a temporary prefix, then checks that installation
 * from the outside. initTestCase must run first, because every other test reads the files it put
 * under prefix_. The tests check that each expected file is present with the right executable bit
 * and that the desktop entry points at the launcher and icon. They also run the installed launcher
 * with HOME pointing at a fresh folder, and check that it fills a data folder while leaving a page
 * already there untouched.
 */
#include "tests/support/testsupport.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

namespace {

// Creates or truncates the file at path and writes the bytes. If the open fails, nothing is
// written and nothing is reported, so a missing file only shows up in the caller's later checks.
void write(const QString& path, const QByteArray& data) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(data);
}

} // namespace

// cmake --install into a temporary prefix, then the desktop menu's launcher.
class TestInstall : public QObject {
    Q_OBJECT

private slots:
    // Runs the installation once for the whole class. It waits up to 120000 ms, then passes
    // cmake's standard error as the failure text when the exit code is not zero.
    void initTestCase() {
        QVERIFY(prefix_.isValid());
        QProcess install;
        install.start(QStringLiteral("cmake"),
                      {QStringLiteral("--install"), QStringLiteral(DOSARIX_BUILD_DIR),
                       QStringLiteral("--prefix"), prefix_.path()});
        QVERIFY(install.waitForFinished(120000));
        QVERIFY2(install.exitCode() == 0, install.readAllStandardError().constData());
    }

    // Each row gives a path relative to the install prefix and whether that file must carry the
    // executable bit.
    void installedFiles_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("executable");
        QTest::newRow("program") << "bin/dosarix" << true;
        QTest::newRow("launcher") << "bin/dosarix-start" << true;
        QTest::newRow("desktop entry") << "share/applications/dosarix.desktop" << false;
        QTest::newRow("icon") << "share/icons/hicolor/scalable/apps/dosarix.svg" << false;
        QTest::newRow("manual") << "share/dosarix/templates/manual.doc" << false;
        QTest::newRow("manual for the program's viewer")
            << "share/dosarix/templates/manual.html" << false;
        QTest::newRow("resident help") << "share/dosarix/templates/help/patient.htm" << false;
        QTest::newRow("backup help") << "share/dosarix/templates/help/BackupForm.htm" << false;
        QTest::newRow("install help") << "share/dosarix/templates/help/install.htm" << false;
        QTest::newRow("server help") << "share/dosarix/templates/server_help/backup.htm" << false;
#ifdef DOSARIX_OFFICE_PLUGIN
        // The office plugin is in the program's own library folder, where it looks first.
        QTest::newRow("office plugin") << "lib/dosarix/office/libdosarix_uno.so" << false;
#endif
    }
    // Besides the row's own file, every row also checks that the office plugin library was not
    // installed next to the program in bin.
    void installedFiles() {
        QFETCH(QString, path);
        QFETCH(bool, executable);
        const QFileInfo info(prefix_.filePath(path));
        QVERIFY2(info.isFile(), qPrintable(path));
        QCOMPARE(info.isExecutable(), executable);
        QVERIFY(!QFileInfo::exists(prefix_.filePath(QStringLiteral("bin/libdosarix_uno.so"))));
    }

    // The desktop entry is read as an INI file, so its keys are found under the group named
    // "Desktop Entry".
    void desktopEntry() {
        QSettings entry(prefix_.filePath(QStringLiteral("share/applications/dosarix.desktop")),
                        QSettings::IniFormat);
        entry.beginGroup(QStringLiteral("Desktop Entry"));
        QCOMPARE(entry.value(QStringLiteral("Type")).toString(), QStringLiteral("Application"));
        QCOMPARE(entry.value(QStringLiteral("Exec")).toString(), QStringLiteral("dosarix-start"));
        QCOMPARE(entry.value(QStringLiteral("Icon")).toString(), QStringLiteral("dosarix"));
        QCOMPARE(entry.value(QStringLiteral("Name")).toString(),
                 QStringLiteral("護老院派藥管理系統"));
    }

    // The launcher makes the data folder, gives it what is missing, keeps what the home changed,
    // and starts the program there.
    void launcherFillsDataFolder() {
        // The home folder is fresh, and a changed help page is planted in its Dosarix data folder
        // before the launcher runs.
        QTemporaryDir home;
        const QString data = home.filePath(QStringLiteral("Dosarix"));
        QVERIFY(QDir().mkpath(data + QStringLiteral("/help")));
        const QByteArray changed = "<html>our own page</html>";
        write(data + QStringLiteral("/help/patient.htm"), changed);

        QProcess launcher;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        // DOSARIX_DATA is removed so the data folder follows HOME, as the checks below expect. The
        // offscreen platform lets the program start without a display.
        env.remove(QStringLiteral("DOSARIX_DATA"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        launcher.setProcessEnvironment(env);
        launcher.start(prefix_.filePath(QStringLiteral("bin/dosarix-start")), {});
        QVERIFY(launcher.waitForStarted());
        // The program opens its data file in the folder (then waits for the home's name).
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(data + QStringLiteral("/Dosarix.tvr")), 20000);
        // The program keeps running while it waits for input, so it is killed once the data file
        // exists.
        launcher.kill();
        launcher.waitForFinished();

        // The planted page must keep its own bytes, while every file the folder lacked must now
        // have been copied in.
        QCOMPARE(fileBytes(data + QStringLiteral("/help/patient.htm")), changed);
        for (const char* copied : {"manual.doc", "manual.html", "help/BackupForm.htm",
                                   "help/install.htm", "server_help/backup.htm"})
            QVERIFY2(QFile::exists(data + QLatin1Char('/') + QLatin1String(copied)), copied);
    }

private:
    // Holds the install prefix for the whole test object. The directory is deleted when the object
    // is destroyed.
    QTemporaryDir prefix_;
};

DOSARIX_TEST_MAIN(TestInstall)
#include "test_install.moc"
