// The Debian package built by CPack from this build: its fields, its files, the office plugin
// where the installed program looks for it, and lintian's review. The package is made in a
// temporary folder (cpack -B) and unpacked there with dpkg-deb -x; nothing is installed on the
// machine.
#include "office/officeplugin.h"
#include "office/tavroexcel.h"
#include "tests/support/testsupport.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QLibrary>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// Standard output of a program; empty (and a warning) when it fails.
QString run(const QString& program, const QStringList& arguments, int timeoutMs = 60000) {
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(timeoutMs) || p.exitStatus() != QProcess::NormalExit ||
        p.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(program), p.readAllStandardError().constData());
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

class TestPackage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(out_.isValid());
        const QString made =
            run(QStringLiteral("cpack"),
                {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                 QStringLiteral(DOSARIX_BUILD_DIR "/CPackConfig.cmake"), QStringLiteral("-B"),
                 out_.path()},
                240000);
        QVERIFY2(!made.isEmpty(), "cpack did not make the package");
        const QStringList debs = QDir(out_.path()).entryList({QStringLiteral("*.deb")});
        QCOMPARE(debs.size(), 1);
        deb_ = out_.filePath(debs.first());
        listing_ = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), deb_});
        QVERIFY(!listing_.isEmpty());
        run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), deb_, root()});
        QVERIFY(QFileInfo(QDir(root()).filePath(QStringLiteral("usr"))).isDir());
    }

    void fields_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::newRow("name") << "Package"
                              << "dosarix";
        QTest::newRow("version") << "Version"
                                 << "1.0.0";
        QTest::newRow("architecture")
            << "Architecture"
            << run(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")}).trimmed();
    }
    void fields() {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QCOMPARE(run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb_, field}).trimmed(),
                 value);
    }

    // What the program needs at run time: the office suite's Calc and Writer, the fonts, Qt's
    // X11 platform plugin and xdg-open, named by hand; the libraries it links (Qt, ICU, SQLite,
    // libarchive, CUPS, the office's UNO runtime) found by dpkg-shlibdeps.
    void depends() {
        const QString depends = run(QStringLiteral("dpkg-deb"),
                                    {QStringLiteral("-f"), deb_, QStringLiteral("Depends")});
        QStringList names;
        for (const QString& item : depends.split(QLatin1Char(',')))
            names << item.trimmed().section(QLatin1Char(' '), 0, 0);
        for (const char* needed :
             {"libreoffice-calc", "libreoffice-writer", "fonts-arphic-uming", "fonts-noto-cjk",
              "libqt6core6", "libqt6gui6", "libqt6widgets6", "libqt6printsupport6",
              "qt6-qpa-plugins", "libsqlite3-0", "libarchive13", "libcups2", "libuno-sal3",
              "xdg-utils", "libqt6svg6"})
            QVERIFY2(names.contains(QLatin1String(needed)), needed);
        // The ICU library the program links, whatever its version.
        QVERIFY2(!names.filter(QRegularExpression(QStringLiteral("^libicu\\d+$"))).isEmpty(),
                 qPrintable(depends));
        // Every name is a real package: the machine the tests run on has each one installed.
        for (const QString& name : names)
            QVERIFY2(run(QStringLiteral("dpkg-query"),
                         {QStringLiteral("-W"), QStringLiteral("-f=${Status}"), name})
                         .endsWith(QStringLiteral("installed")),
                     qPrintable(name));
    }

    void contents_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("executable");
        QTest::newRow("program") << "usr/bin/dosarix" << true;
        QTest::newRow("launcher") << "usr/bin/dosarix-start" << true;
        QTest::newRow("office plugin") << "usr/lib/dosarix/office/libdosarix_uno.so" << false;
        QTest::newRow("desktop entry") << "usr/share/applications/dosarix.desktop" << false;
        QTest::newRow("icon") << "usr/share/icons/hicolor/scalable/apps/dosarix.svg" << false;
        QTest::newRow("medication sheet template")
            << "usr/share/dosarix/templates/print.xls" << false;
        QTest::newRow("manual") << "usr/share/dosarix/templates/manual.doc" << false;
        QTest::newRow("manual for the program's viewer")
            << "usr/share/dosarix/templates/manual.html" << false;
        QTest::newRow("resident help") << "usr/share/dosarix/templates/help/patient.htm" << false;
        QTest::newRow("server help")
            << "usr/share/dosarix/templates/server_help/backup.htm" << false;
        QTest::newRow("manual page") << "usr/share/man/man1/dosarix.1.gz" << false;
        QTest::newRow("launcher manual page") << "usr/share/man/man1/dosarix-start.1.gz" << false;
        QTest::newRow("copyright") << "usr/share/doc/dosarix/copyright" << false;
        QTest::newRow("changelog") << "usr/share/doc/dosarix/changelog.gz" << false;
        QTest::newRow("lintian override") << "usr/share/lintian/overrides/dosarix" << false;
    }
    void contents() {
        QFETCH(QString, path);
        QFETCH(bool, executable);
        QVERIFY2(listing_.contains(QStringLiteral(" ./") + path + QLatin1Char('\n')),
                 qPrintable(path));
        const QFileInfo file(QDir(root()).filePath(path));
        QVERIFY2(file.isFile() && file.size() > 0, qPrintable(path));
        QCOMPARE(file.isExecutable(), executable);
    }

    // Only the two commands in /usr/bin: the plugin is in the program's own library folder.
    void onlyCommandsInBin() {
        QStringList bin;
        QDirIterator it(QDir(root()).filePath(QStringLiteral("usr/bin")), QDir::Files);
        while (it.hasNext())
            bin << QFileInfo(it.next()).fileName();
        bin.sort();
        QCOMPARE(bin, (QStringList{QStringLiteral("dosarix"), QStringLiteral("dosarix-start")}));
    }

    // The installed program's first place to look is where the package put the plugin, and
    // the plugin there loads (with the office suite's libraries) and offers its entry point.
    void programFindsThePlugin() {
        const QString programDir = QDir(root()).filePath(QStringLiteral("usr/bin"));
        QString found;
        for (const QString& candidate : officePluginCandidates(programDir))
            if (QFileInfo::exists(candidate)) {
                found = candidate;
                break;
            }
        QCOMPARE(QFileInfo(found).canonicalFilePath(),
                 QFileInfo(QDir(root()).filePath(
                               QStringLiteral("usr/lib/dosarix/office/libdosarix_uno.so")))
                     .canonicalFilePath());
        QLibrary plugin(found);
        QVERIFY2(plugin.load(), qPrintable(plugin.errorString()));
        QVERIFY(plugin.resolve(DOSARIX_OFFICE_CONNECT_SYMBOL));
        plugin.unload();
    }

    // What a Debian maintainer reviews: lintian finds no error and no warning (its pedantic
    // hints are shown, not failed), and the one override it accepts is the plugin's run path
    // to the office's program folder.
    void lintianFindsNothingToFix() {
        QProcess lintian;
        lintian.setProcessChannelMode(QProcess::MergedChannels);
        lintian.start(QStringLiteral("lintian"), {QStringLiteral("--show-overrides"), deb_});
        QVERIFY(lintian.waitForFinished(240000));
        QCOMPARE(lintian.exitStatus(), QProcess::NormalExit);
        const QString report = QString::fromUtf8(lintian.readAll());
        const QStringList lines = report.split(QLatin1Char('\n'));
        // An overridden error still sets lintian's exit code: its tags are read instead.
        QVERIFY2(lines.filter(QRegularExpression(QStringLiteral("^[EW]: "))).isEmpty(),
                 qPrintable(report));
        QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^O: "))),
                 QStringList{QStringLiteral("O: dosarix: custom-library-search-path RUNPATH "
                                            "/usr/lib/libreoffice/program "
                                            "[usr/lib/dosarix/office/libdosarix_uno.so]")});
    }

    // Installed binaries carry no debug symbols (they stay in the build folder).
    void binariesStripped_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("program") << "usr/bin/dosarix";
        QTest::newRow("office plugin") << "usr/lib/dosarix/office/libdosarix_uno.so";
    }
    void binariesStripped() {
        QFETCH(QString, path);
        const QString sections =
            run(QStringLiteral("readelf"), {QStringLiteral("-S"), QDir(root()).filePath(path)});
        QVERIFY(sections.contains(QStringLiteral(".text")));
        QVERIFY2(!sections.contains(QStringLiteral(".debug_")), qPrintable(sections));
        QVERIFY2(!sections.contains(QStringLiteral(".symtab")), qPrintable(sections));
    }

    // The menu entry carries Hong Kong and Taiwan names and comments.
    void desktopEntryNames() {
        const QString entry = QString::fromUtf8(fileBytes(
            QDir(root()).filePath(QStringLiteral("usr/share/applications/dosarix.desktop"))));
        for (const char* key : {"Name[zh_HK]=", "Name[zh_TW]=", "Comment[zh_HK]=",
                                "Comment[zh_TW]=", "GenericName[zh_HK]=", "Exec="})
            QVERIFY2(entry.contains(QRegularExpression(
                         QStringLiteral("(^|\\n)") +
                         QRegularExpression::escape(QLatin1String(key)) + QStringLiteral("\\S"))),
                     key);
    }

private:
    QString root() const { return out_.filePath(QStringLiteral("root")); }

    QTemporaryDir out_;
    QString deb_;
    QString listing_;
};

DOSARIX_TEST_MAIN(TestPackage)
#include "test_package.moc"
