/*
 * Tests the main window and its start-up: opening the data file, upgrading older schema versions,
 * asking the home's name, updating the print template and allergy dictionary, refusing to start,
 * the launcher keys and closing. Dialogs are answered by handlers queued with ModalDriver::expect
 * before the action that shows them. MainWindowHooks replace the windows the form would open, so a
 * Recorder can log the order in which they were asked for. Committed data is read through a
 * separate read-only SQLite connection. Started with --program, the same executable runs the
 * program itself and prints each message box to standard output, which the parent test then
 * parses.
 */
#include "app/mainform.h"
#include "app/program.h"
#include "app/startup.h"
#include "app/upgrade.h"
#include "storage/storage.h"
#include "storage/testaccess.h"
#include "tests/support/smallfs.h"
#include "tests/support/testsupport.h"
#include "ui/shell.h"

#include <QAction>
#include <QColor>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

// Reads the data file through a connection of its own: it sees committed data only.
QString committed(const QString& file, const char* sql) {
    // Opens the file read-only and returns the first column of the first row as text, so "SELECT
    // count(*) FROM Drug" yields "1" for one drug. If the open, prepare or step fails, or there is
    // no row, the result stays an empty QString.
    sqlite3* db = nullptr;
    QString result;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            result = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return result;
}

// Opens the file read-write, creating it if absent, and runs a whole script of statements in one
// exec call. Returns false if the open or any statement fails. It builds files in older layouts
// before the program ever touches them.
bool runSql(const QString& file, const char* sql) {
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(file.toUtf8().constData(), &db) == SQLITE_OK &&
              sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// The data file the program is expected to use inside the temporary folder.
QString dataFile(const TempDatabase& temp) {
    return temp.filePath(QStringLiteral("Dosarix.tvr"));
}

// The text of a message box of ours or of the toolkit's error box.
QString boxText(QWidget* dialog) {
    // Message boxes give their text directly; any other dialog is handed to dialogMessage.
    if (auto* box = qobject_cast<QMessageBox*>(dialog))
        return box->text();
    return dialogMessage(dialog);
}

// Shows the main window and waits until its start-up has finished.
bool start(TMainForm& form) {
    // The spy is made before show(), so a startupFinished emitted during show() is still counted.
    QSignalSpy finished(&form, &TMainForm::startupFinished);
    form.show();
    // wait() returns false on timeout even when the signal already arrived during show(), so the
    // spy is also checked for an entry.
    if (!finished.wait(10000) && finished.isEmpty())
        return false;
    // A refused start leaves the form hidden; then there is nothing to activate, and start-up
    // still counts as finished.
    return form.isVisible() ? activate(&form) : true;
}

// A data file that already has the home's name, so start-up asks nothing.
void prepareNamedFile(TempDatabase& temp) {
    // Writes the name and current schema version in one committed write, then closes the file so
    // the form under test opens it itself. Start-up then finds nothing to ask or upgrade.
    temp.db().open();
    AboutConfig config;
    config.regName = "測試護老院";
    config.version = currentSchemaVersion;
    dbWrite([&] { insert(config); });
    temp.db().close();
}

// Each hook appends a fixed label to calls, so a test can compare the exact order of windows and
// backups the form asked for.
struct Recorder {
    QStringList calls;
    MainWindowHooks hooks() {
        MainWindowHooks h;
        h.openPatientList = [this](QWidget*) { calls << QStringLiteral("patients"); };
        h.openDrugList = [this](QWidget*) { calls << QStringLiteral("drugs"); };
        h.openBackupWindow = [this](QWidget*) { calls << QStringLiteral("backup"); };
        h.startOfDayBackup = [this](QWidget*) { calls << QStringLiteral("start backup"); };
        h.exitBackup = [this](QWidget*) { calls << QStringLiteral("exit backup"); };
        return h;
    }
};

} // namespace

class TestMainForm : public QObject {
    Q_OBJECT

private slots:
    // Drops any dialog handlers left queued by an earlier test.
    void init() { ModalDriver::clear(); }
    // Also resets the file-system probe, so a Network probe set by one test does not reach the
    // next. The short wait lets pending deferred deletions run.
    void cleanup() {
        ModalDriver::clear();
        tavroDatabase::setFileSystemProbe({});
        QTest::qWait(10);
    }

    // Only exactly 800x600 opens maximised. The 800x768 row shows that matching the width alone is
    // not enough.
    void maximisedOnlyOn800x600_data() {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<bool>("maximised");
        QTest::newRow("800x600") << QSize(800, 600) << true;
        QTest::newRow("1024x768") << QSize(1024, 768) << false;
        QTest::newRow("800x768") << QSize(800, 768) << false;
        QTest::newRow("640x480") << QSize(640, 480) << false;
    }
    void maximisedOnlyOn800x600() {
        QFETCH(QSize, screen);
        QFETCH(bool, maximised);
        QCOMPARE(opensMaximised(screen), maximised);
    }

    void designedWindow() {
        TempDatabase temp(false);
        TMainForm form;
        QCOMPARE(form.windowTitle(), QStringLiteral("護老院派藥管理系統"));
        // The desktop icon, drawn: its green square at the middle of its left edge.
        const QImage icon = form.windowIcon().pixmap(QSize(64, 64)).toImage();
        QVERIFY(!icon.isNull());
        // For the 64 x 64 render, this samples the pixel at (8, 32): one eighth of the width
        // across, halfway down.
        QCOMPARE(icon.pixelColor(icon.width() / 8, icon.height() / 2), QColor(0x2e, 0x7d, 0x32));
        QCOMPARE(form.companyName->font().pixelSize(), 48);
        QVERIFY(form.companyName->font().bold());
        QCOMPARE(form.companyName->text(), QStringLiteral("didev"));
        // The offscreen screen is 800 x 600.
        QCOMPARE(opensMaximised(form.screen()->size()),
                 bool(form.windowState() & Qt::WindowMaximized));
        struct Launch {
            QToolButton* button;
            QRect geometry;
            QAction* action;
            const char* caption;
            Qt::Key key;
        };
        // One row per launcher button: its exact geometry, the action it shows, that action's
        // caption and shortcut key. Every action must also be listed in ActionList1.
        const Launch launches[] = {
            {form.accCatButton, {84, 136, 200, 80}, form.patientAction, "院友管理 F2", Qt::Key_F2},
            {form.insertCustomer, {294, 136, 200, 80}, form.drugAction, "藥物管理 F3", Qt::Key_F3},
            {form.backupButton,
             {507, 136, 200, 80},
             form.backupAction,
             "資料庫備份 F10",
             Qt::Key_F10},
            {form.helpButton, {85, 239, 200, 80}, form.helpAction, "說明 F1", Qt::Key_F1},
            {form.exitButton, {296, 236, 409, 80}, form.exitAction, "離開 F12", Qt::Key_F12},
        };
        for (const Launch& l : launches) {
            QCOMPARE(l.button->geometry(), l.geometry);
            QCOMPARE(l.button->defaultAction(), l.action);
            QCOMPARE(l.action->text(), QString::fromUtf8(l.caption));
            QCOMPARE(l.action->shortcut(), QKeySequence(l.key));
            QVERIFY(form.ActionList1.contains(l.action));
        }
        // The backup button takes no tab focus. Tab order is checked separately in
        // enterPressesFocusedLauncher.
        QVERIFY(!(form.backupButton->focusPolicy() & Qt::TabFocus));
    }

    // A new folder: the file is created at version 5 and the home's name asked once.
    void firstStartAsksNameOnce() {
        TempDatabase temp(false);
        Recorder recorder;
        QString versionAtBackup;
        MainWindowHooks hooks = recorder.hooks();
        // Replaces the start-of-day backup hook so it reads the committed version at that moment.
        // This proves the upgrade is committed before the backup starts.
        hooks.startOfDayBackup = [&](QWidget*) {
            versionAtBackup = committed(dataFile(temp), "SELECT version FROM AboutConfig");
        };
        QString prompt;
        ModalDriver::expect([&](QWidget* dialog) {
            prompt = dialogMessage(dialog);
            // The upgrade is already committed when the question comes.
            QCOMPARE(committed(dataFile(temp), "SELECT version FROM AboutConfig"),
                     QString::number(currentSchemaVersion));
            // Types the name with spaces around it; the checks below expect it stored and shown
            // trimmed. F4 is the key that confirms the dialog.
            dialog->findChild<QLineEdit*>(QStringLiteral("inputText"))
                ->setText(QStringLiteral("  仁愛護老院 "));
            pressKey(dialog, Qt::Key_F4);
        });
        // Then, once, where everything is kept.
        QString locations;
        // The second queued handler only records the locations text, which must name the data
        // folder and, inside it, the data file and print.xls.
        ModalDriver::expect([&](QWidget* dialog) { locations = dialogMessage(dialog); });
        {
            // The form lives in its own scope, so it is destroyed before the committed rows are
            // read below.
            TMainForm form(hooks);
            QVERIFY(start(form));
            QCOMPARE(form.stage(), TMainForm::Stage::Running);
            QCOMPARE(prompt, QStringLiteral("請輸入院舍名稱:"));
            QCOMPARE(locations, dataLocationsText(temp.dir(), {temp.dir()}));
            for (const QString& named : {temp.filePath(QStringLiteral("Dosarix.tvr")),
                                         temp.filePath(QStringLiteral("print.xls"))})
                QVERIFY2(locations.contains(named), qPrintable(locations));
            QCOMPARE(form.companyName->text(), QStringLiteral("仁愛護老院"));
        }
        QCOMPARE(versionAtBackup, QString::number(currentSchemaVersion));
        QCOMPARE(committed(dataFile(temp), "SELECT count(*) FROM AboutConfig"),
                 QStringLiteral("1"));
        QCOMPARE(committed(dataFile(temp), "SELECT regName FROM AboutConfig"),
                 QStringLiteral("仁愛護老院"));

        // Closes the file so the second form opens it as on a new start.
        temp.db().close();
        bool asked = false;
        // This handler must never run: a named file asks nothing. The handler is left queued and
        // cleanup drops it.
        ModalDriver::expect([&](QWidget*) { asked = true; });
        TMainForm again(recorder.hooks());
        QVERIFY(start(again));
        QVERIFY(!asked);
        QCOMPARE(again.companyName->text(), QStringLiteral("仁愛護老院"));
        QCOMPARE(committed(dataFile(temp), "SELECT count(*) FROM AboutConfig"),
                 QStringLiteral("1"));
        // Only the second form used the recorder's own backup hook; the first had it replaced. So
        // exactly one "start backup" is logged.
        QCOMPARE(recorder.calls, QStringList{QStringLiteral("start backup")});
    }

    void cancelledNameAskedAgain() {
        TempDatabase temp(false);
        // Escape cancels the name question. The upgrade stays committed, but regName stays empty,
        // and the next start asks again.
        ModalDriver::expect([](QWidget* dialog) { pressKey(dialog, Qt::Key_Escape); });
        {
            TMainForm form;
            QVERIFY(start(form));
            QCOMPARE(form.companyName->text(), QString());
        }
        QCOMPARE(committed(dataFile(temp), "SELECT version FROM AboutConfig"),
                 QString::number(currentSchemaVersion));
        QCOMPARE(committed(dataFile(temp), "SELECT regName FROM AboutConfig"), QString());
        temp.db().close();
        bool asked = false;
        ModalDriver::expect([&](QWidget* dialog) {
            asked = dialogMessage(dialog) == QStringLiteral("請輸入院舍名稱:");
        });
        TMainForm again;
        QVERIFY(start(again));
        QVERIFY(asked);
    }

    // A version-1 file with a drug deleted while an illness and a consultation still list it.
    void upgradesVersion1File() {
        TempDatabase temp(false);
        // Builds a version-1 file by hand: drug 2 and illness 3 are deleted while illness and
        // consultation lists still name them. Some lists also repeat an id or name one that never
        // existed, such as take 77.
        QVERIFY(runSql(dataFile(temp), R"SQL(
            CREATE TABLE "Drug" (_id INTEGER PRIMARY KEY AUTOINCREMENT,
                "name" TEXT NOT NULL DEFAULT '', "stopUse" INTEGER NOT NULL DEFAULT 0,
                "oldCode" TEXT NOT NULL DEFAULT '');
            INSERT INTO "Drug" (_id, name, stopUse, oldCode) VALUES
                (1, 'PANADOL', 1, 'a'), (2, 'GONE', 0, 'b'), (3, 'ASPIRIN', 1, 'c');
            DELETE FROM "Drug" WHERE _id = 2;
            CREATE TABLE "Ill" (_id INTEGER PRIMARY KEY AUTOINCREMENT,
                "id" INTEGER NOT NULL DEFAULT 0, "name" TEXT NOT NULL DEFAULT '',
                "drugs" TEXT NOT NULL DEFAULT '[]');
            INSERT INTO "Ill" VALUES (1, 1, '感冒', '[2,1,2,2,3,2]'), (2, 2, '咳', '[2]'),
                (3, 3, '已刪', '[]');
            DELETE FROM "Ill" WHERE _id = 3;
            CREATE TABLE "DrugTake" (_id INTEGER PRIMARY KEY AUTOINCREMENT,
                "drug" INTEGER NOT NULL DEFAULT 0, "quantity" TEXT NOT NULL DEFAULT '');
            INSERT INTO "DrugTake" VALUES (1, 1, '1'), (2, 2, '1'), (3, 3, '2');
            CREATE TABLE "Checking" (_id INTEGER PRIMARY KEY AUTOINCREMENT,
                "patient" INTEGER NOT NULL DEFAULT 0, "ills" TEXT NOT NULL DEFAULT '[]',
                "drugTakes" TEXT NOT NULL DEFAULT '[]', "remark" TEXT NOT NULL DEFAULT '');
            INSERT INTO "Checking" VALUES (1, 1, '[3,1,3,2]', '[2,1,77,3,2]', '覆診');
            CREATE TABLE "Patient" (_id INTEGER PRIMARY KEY AUTOINCREMENT,
                "id" INTEGER NOT NULL DEFAULT 0, "chiName" TEXT NOT NULL DEFAULT '',
                "sid" TEXT NOT NULL DEFAULT '');
            INSERT INTO "Patient" VALUES (1, 12, '陳大文', 'x'), (2, -5, '李小明', '');
            CREATE TABLE "AboutConfig" (_id INTEGER PRIMARY KEY AUTOINCREMENT,
                "regName" TEXT NOT NULL DEFAULT '', "version" INTEGER NOT NULL DEFAULT 0);
            INSERT INTO "AboutConfig" VALUES (1, '仁愛護老院', 1);
        )SQL"));

        Recorder recorder;
        // The dictionary arrives with the upgrade: the drugs matched by name are to be reviewed.
        QString told;
        // The upgrade ends with one message box, answered with Return.
        ModalDriver::expect([&](QWidget* d) {
            told = boxText(d);
            pressKey(d, Qt::Key_Return);
        });
        TMainForm form(recorder.hooks());
        QVERIFY(start(form));
        QVERIFY(ModalDriver::waitDone());
        QVERIFY2(told.contains(QStringLiteral("2 種藥物已按名稱自動配對成分")), qPrintable(told));
        QCOMPARE(form.stage(), TMainForm::Stage::Running);
        QCOMPARE(form.companyName->text(), QStringLiteral("仁愛護老院"));
        const QString file = dataFile(temp);
        // Reads each value through a fresh read-only connection, so only committed results count.
        const auto value = [&](const char* sql) { return committed(file, sql); };
        QCOMPARE(value("SELECT version FROM AboutConfig"), QString::number(currentSchemaVersion));
        // The allergy dictionary is loaded with the upgrade; the drugs have no links yet.
        QCOMPARE(value("SELECT count(*) FROM Ingredient WHERE name = 'AMOXICILLIN'"),
                 QStringLiteral("1"));
        QCOMPARE(value("SELECT count(*) FROM DictionaryInfo WHERE version > 0"),
                 QStringLiteral("1"));
        QCOMPARE(value("SELECT group_concat(ingredients) FROM Drug"), QStringLiteral("[],[]"));
        // Illness 1's list [2,1,2,2,3,2] becomes [1,3] once the deleted drug 2 is dropped. Illness
        // 2's [2] becomes [].
        QCOMPARE(value("SELECT group_concat(drugs, ';') FROM (SELECT drugs FROM Ill ORDER BY _id)"),
                 QStringLiteral("[1,3];[]"));
        QCOMPARE(value("SELECT count(*) FROM Ill WHERE oid <> _id"), QStringLiteral("0"));
        QCOMPARE(value("SELECT count(*) FROM Drug WHERE oid <> _id"), QStringLiteral("0"));
        // The consultation's ills [3,1,3,2] lose both references to the deleted illness 3. Its
        // drugTakes [2,1,77,3,2] lose take 77, which names no row, and take 2, whose drug was
        // deleted. Yet all three DrugTake rows remain.
        QCOMPARE(value("SELECT ills FROM Checking"), QStringLiteral("[1,2]"));
        QCOMPARE(value("SELECT drugTakes FROM Checking"), QStringLiteral("[1,3]"));
        QCOMPARE(value("SELECT remark FROM Checking"), QStringLiteral("覆診"));
        QCOMPARE(value("SELECT count(*) FROM DrugTake"), QStringLiteral("3"));
        QCOMPARE(value("SELECT count(*) FROM Drug WHERE stopUse <> 0"), QStringLiteral("0"));
        // Each patient's sid becomes the text of its id: 12 and -5 replace 'x' and ''.
        QCOMPARE(value("SELECT group_concat(sid, ';') FROM (SELECT sid FROM Patient ORDER BY _id)"),
                 QStringLiteral("12;-5"));
        // The column the program no longer declares is gone.
        QCOMPARE(value("SELECT count(*) FROM pragma_table_info('Drug') WHERE name = 'oldCode'"),
                 QStringLiteral("0"));
        QCOMPARE(recorder.calls, QStringList{QStringLiteral("start backup")});
    }

    // Each step runs only below its version: a version-3 file gets bed numbers only.
    void upgradeRunsOnlyMissingSteps() {
        TempDatabase temp;
        // The upgrade and the inserts run inside this one edit, as they would during start-up.
        dbEdit upgrade; // the start-up's edit the upgrade runs in
        Drug drug;
        drug.name = "PANADOL";
        drug.stopUse = true;
        insert(drug);
        Patient patient;
        patient.id = 7;
        patient.sid = "B12";
        insert(patient);
        AboutConfig config;
        config.version = 3;
        insert(config);

        dbCursor<AboutConfig> about(dbCursorForUpdate);
        selectAboutConfig(about);
        QCOMPARE(about.getNumberOfRecords(), 1);
        // The file says version 3, so only the steps above 3 run.
        upgradeSchema(about);
        QCOMPARE(int(about->version), currentSchemaVersion);

        dbCursor<Drug> drugs;
        QCOMPARE(drugs.select(), 1);
        // stopUse and oid keep their old values because the steps that change them are below
        // version 3. The sid is replaced by the id, 7.
        QVERIFY(drugs->stopUse);
        QCOMPARE(drugs->oid, 0);
        dbCursor<Patient> patients;
        QCOMPARE(patients.select(), 1);
        QCOMPARE(QString::fromUtf8(patients->sid), QStringLiteral("7"));
        dbCursor<AboutConfig> check;
        QCOMPARE(check.select(), 1);
        QCOMPARE(int(check->version), currentSchemaVersion);
    }

    // Version 5: the zero a version-4 file holds as the stop date of lines never stopped is no
    // date (else every line would count as stopped on 1 January 1970); real stop dates stay.
    void upgradeClearsZeroStopDates() {
        TempDatabase temp;
        dbEdit upgrade; // the start-up's edit the upgrade runs in
        DrugTake current;
        // dbDateTime(0) is the zero a version-4 file stores for a line never stopped.
        current.stopDate = dbDateTime(0);
        const auto currentRef = insert(current);
        DrugTake stopped;
        stopped.stopDate = dbDateTime(2026, 11, 30);
        stopped.stopReason = "停藥";
        const auto stoppedRef = insert(stopped);
        AboutConfig config;
        config.version = 4;
        insert(config);

        dbCursor<AboutConfig> about(dbCursorForUpdate);
        selectAboutConfig(about);
        upgradeSchema(about);
        QCOMPARE(int(about->version), currentSchemaVersion);
        dbCursor<DrugTake> line;
        line.at(currentRef);
        QVERIFY(!line->stopDate.isValid());
        line.at(stoppedRef);
        QCOMPARE(line->stopDate, dbDateTime(2026, 11, 30));
    }

    // At start, an older print template of ours is replaced without a word; a home's own is
    // kept and the user told once where the new one is.
    void printTemplateBroughtUpToDate_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<bool>("replaced");
        // The row whose bytes carry the template marker counts as an older template of the program
        // and must be replaced. The row without it is the home's own layout.
        QTest::newRow("older of ours") << QByteArray("...DosarixPrintTemplate=1...") << true;
        QTest::newRow("the home's own") << QByteArray("the home's own layout") << false;
    }

    void printTemplateBroughtUpToDate() {
        QFETCH(QByteArray, before);
        QFETCH(bool, replaced);
        TempDatabase temp(false);
        prepareNamedFile(temp);
        const QString data = temp.filePath(QStringLiteral("print.xls"));
        {
            QFile f(data);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(before);
        }
        Recorder recorder;
        MainWindowHooks hooks = recorder.hooks();
        // Points the form at the built template, which the data folder's print.xls is compared
        // against.
        hooks.printTemplate = QStringLiteral(DOSARIX_TEMPLATE);
        QStringList told;
        // Two starts in a row. A box is expected only on the first start of the kept case, so
        // telling the user happens once and replacing happens without any box.
        for (int run = 0; run < 2; ++run) {
            if (!replaced && run == 0)
                ModalDriver::expect([&](QWidget* d) {
                    told << boxText(d);
                    pressKey(d, Qt::Key_Return);
                });
            {
                TMainForm form(hooks);
                QVERIFY(start(form));
                QVERIFY(ModalDriver::waitDone());
                QCOMPARE(form.stage(), TMainForm::Stage::Running);
            }
            temp.db().close();
        }
        QCOMPARE(fileBytes(data), replaced ? fileBytes(QStringLiteral(DOSARIX_TEMPLATE)) : before);
        if (replaced) {
            QVERIFY(told.isEmpty());
            return;
        }
        QCOMPARE(told.size(), 1);
        QVERIFY2(told[0].contains(QStringLiteral(DOSARIX_TEMPLATE)), qPrintable(told[0]));
    }

    // The first start that brings the allergy dictionary into a data file with drugs says how
    // many were matched by name and where to review them; the next start says nothing.
    void dictionaryArrivalTellsLinksToReview() {
        TempDatabase temp(false);
        prepareNamedFile(temp);
        temp.db().open();
        dbWrite([] {
            // Three drug names, set up so the dictionary matches two by name and leaves one
            // unmatched. The message must count both groups.
            for (const char* name : {"AMOXIL 250MG", "PANADOL 500MG", "MIXTURE A"}) {
                Drug drug;
                drug.name = name;
                insert(drug);
            }
        });
        temp.db().close();
        Recorder recorder;
        QStringList told;
        // The second start brings no new dictionary, so no handler is queued for it and told must
        // keep its single entry.
        for (int run = 0; run < 2; ++run) {
            if (run == 0)
                ModalDriver::expect([&](QWidget* d) {
                    told << boxText(d);
                    pressKey(d, Qt::Key_Return);
                });
            {
                TMainForm form(recorder.hooks());
                QVERIFY(start(form));
                QVERIFY(ModalDriver::waitDone());
                QCOMPARE(form.stage(), TMainForm::Stage::Running);
            }
            temp.db().close();
        }
        QCOMPARE(told.size(), 1);
        QVERIFY2(told[0].contains(QStringLiteral("2 種藥物已按名稱自動配對成分, 1 種未能配對")) &&
                     told[0].contains(QStringLiteral("核對成分 F7")),
                 qPrintable(told[0]));
    }

    void openRefusedOnNetworkShare() {
        TempDatabase temp(false);
        // The probe calls every path a network file system, so the open is refused before any file
        // is created.
        tavroDatabase::setFileSystemProbe(
            [](const std::string&) { return FileSystemKind::Network; });
        Recorder recorder;
        QStringList messages;
        // A second dialog (the closing question) would be recorded too.
        ModalDriver::expect([&](QWidget* dialog) { messages << boxText(dialog); });
        // A second handler catches any further dialog, such as a closing question. messages must
        // still hold only the refusal.
        ModalDriver::expect([&](QWidget* dialog) { messages << boxText(dialog); });
        TMainForm form(recorder.hooks());
        QVERIFY(start(form));
        QTest::qWait(100);
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].section(QLatin1Char('\n'), 0, 0), QStringLiteral("資料庫開啟錯誤."));
        QVERIFY2(messages[0].contains(QStringLiteral("網絡磁碟")), qPrintable(messages[0]));
        // The refusal leaves the form hidden, the database closed, no hook called and no data file
        // on disk.
        QVERIFY(form.refused());
        QVERIFY(!form.isVisible());
        QVERIFY(!temp.db().isOpen());
        QVERIFY(recorder.calls.isEmpty());
        QVERIFY(!QFile::exists(dataFile(temp)));
    }

    // The whole program on a network share: the message, then the end, without the closing
    // question or any backup.
    void openRefusedEndsProgram() {
        QTemporaryDir folder;
        QProcess program;
        program.setWorkingDirectory(folder.path());
        // Runs this executable as the program, with the network probe, in an empty folder. Its
        // standard output carries the box text, and it must end by itself with exit code 1.
        program.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--program"), QStringLiteral("network")});
        QVERIFY(program.waitForFinished(20000));
        const QString out = QString::fromUtf8(program.readAllStandardOutput()).trimmed();
        QCOMPARE(out.section(QLatin1Char('\n'), 0, 0), QStringLiteral("box: 資料庫開啟錯誤."));
        QVERIFY2(out.contains(QStringLiteral("網絡磁碟")), qPrintable(out));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        QVERIFY(!QFile::exists(QDir(folder.path()).filePath(QStringLiteral("Dosarix.tvr"))));
    }

    // The first copy runs in this process; second copies run as separate processes.
    void secondInstanceRefused() {
        TempDatabase temp(false);
        prepareNamedFile(temp);
        Recorder recorder;
        TMainForm first(recorder.hooks());
        QVERIFY(start(first));
        QCOMPARE(first.stage(), TMainForm::Stage::Running);

        // This test program started as the program itself, closing its message box.
        QProcess copy;
        // The child runs in the folder the first form holds open, so it must be turned away,
        // naming that folder in its box.
        copy.setWorkingDirectory(temp.dir());
        copy.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--program")});
        QVERIFY(copy.waitForFinished(20000));
        const QString out = QString::fromUtf8(copy.readAllStandardOutput());
        QCOMPARE(out.section(QLatin1Char('\n'), 0, 0), QStringLiteral("box: 資料庫不能同時開啟."));
        QVERIFY2(out.contains(temp.dir()), qPrintable(out));
        QCOMPARE(copy.exitStatus(), QProcess::NormalExit);
        QCOMPARE(copy.exitCode(), 1);

        // The real program says so too (its box has nobody to close it here).
        QProcess program;
        program.setWorkingDirectory(temp.dir());
        program.setProcessChannelMode(QProcess::SeparateChannels);
        // The real binary is started in the same folder. No handler exists there to close its box,
        // so the message is read from standard error.
        program.start(QStringLiteral(DOSARIX_PROGRAM), {});
        QVERIFY(program.waitForStarted());
        QString errors;
        // Each poll appends the standard error read so far. Polling stops when the message appears
        // or the process has ended.
        QTRY_VERIFY2_WITH_TIMEOUT((errors += QString::fromUtf8(program.readAllStandardError()),
                                   errors.contains(QStringLiteral("資料庫不能同時開啟.")) ||
                                       program.state() == QProcess::NotRunning),
                                  qPrintable(errors), 20000);
        QCOMPARE(program.state(), QProcess::Running); // waiting on its message box
        program.kill();
        program.waitForFinished();

        // The first copy is undisturbed: it still owns the file and works.
        QCOMPARE(temp.db().userCount(), 1);
        QVERIFY(temp.db().isOpen());
        QVERIFY(activate(&first));
        pressKey(&first, Qt::Key_F3);
        QCOMPARE(recorder.calls,
                 (QStringList{QStringLiteral("start backup"), QStringLiteral("drugs")}));
        QCOMPARE(committed(dataFile(temp), "SELECT regName FROM AboutConfig"),
                 QStringLiteral("測試護老院"));
    }

    // The first copy holds the data file locked (a backup under way): the second copy counts
    // the running copies before it opens the data file, so it does not wait for the lock.
    void secondCopyTurnedAwayWhileFileLocked() {
        TempDatabase temp(false);
        prepareNamedFile(temp);
        Recorder recorder;
        TMainForm first(recorder.hooks());
        QVERIFY(start(first));
        // Every other program kept out, as by a backup under way.
        dbTestAccess::rollback(temp.db());
        dbTestAccess::exec(temp.db(), "BEGIN EXCLUSIVE");

        QProcess copy;
        copy.setWorkingDirectory(temp.dir());
        QElapsedTimer timer;
        timer.start();
        copy.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--program")});
        QVERIFY(copy.waitForFinished(20000));
        // Finishing well under 10000 ms shows the child counted the running copy instead of
        // waiting on the locked file.
        QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(QString::fromUtf8(copy.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0),
                 QStringLiteral("box: 資料庫不能同時開啟."));
        QCOMPARE(copy.exitCode(), 1);

        // Releases the lock so the first form can work again.
        dbTestAccess::rollback(temp.db());
        QCOMPARE(temp.db().userCount(), 1);
        QVERIFY(activate(&first));
        pressKey(&first, Qt::Key_F3);
        QVERIFY(recorder.calls.contains(QStringLiteral("drugs")));
    }

    // Another program keeps the data file locked: the start-up waits a few seconds, says the
    // data file is in use and ends, leaving the file as it was.
    void lockedDataFileEndsWithMessage() {
        TempDatabase temp(false);
        prepareNamedFile(temp);
        const QByteArray before = fileBytes(dataFile(temp));
        sqlite3* holder = nullptr;
        QCOMPARE(sqlite3_open(dataFile(temp).toUtf8().constData(), &holder), SQLITE_OK);
        // A separate SQLite connection takes the exclusive lock, so no copy of the program holds
        // the data file.
        QCOMPARE(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

        QProcess copy;
        copy.setWorkingDirectory(temp.dir());
        QElapsedTimer timer;
        timer.start();
        copy.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--program")});
        const bool finished = copy.waitForFinished(20000);
        const qint64 elapsed = timer.elapsed();
        // The lock is released before any check, so a failing check does not leave the file held.
        sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(holder);
        QVERIFY(finished);
        QVERIFY2(elapsed < 10000, qPrintable(QString::number(elapsed)));
        const QString out = QString::fromUtf8(copy.readAllStandardOutput()).trimmed();
        QCOMPARE(out.section(QLatin1Char('\n'), 0, 0), QStringLiteral("box: 資料庫開啟錯誤."));
        QVERIFY2(out.contains(QStringLiteral("正被其他程式使用. 請稍後再開啟本程式")),
                 qPrintable(out));
        QCOMPARE(copy.exitStatus(), QProcess::NormalExit);
        QCOMPARE(copy.exitCode(), 1);
        QCOMPARE(fileBytes(dataFile(temp)), before);
        // Its place in the lock file is free again: the program starts now.
        QVERIFY(temp.db().open());
        QCOMPARE(temp.db().userCount(), 1);
    }

    // Each refusal before the data file is used: the program's own first line, then which
    // file or folder and what to do; the file stays as it was and the folder is free again.
    void startRefusalsSayWhy_data() {
        // Each row names what to plant, the expected first line and a phrase of the reason. For
        // the newer-version row the phrase is built from currentSchemaVersion: if it is 5, the
        // text names data version 6 and says this version knows up to 5.
        QTest::addColumn<QString>("planted");
        QTest::addColumn<QString>("firstLine");
        QTest::addColumn<QString>("reason");
        QTest::newRow("newer version")
            << "newer"
            << "資料庫開啟錯誤."
            << QStringLiteral("(資料版本 %1), 這個版本只認識到資料版本 %2")
                   .arg(currentSchemaVersion + 1)
                   .arg(currentSchemaVersion);
        QTest::newRow("empty file") << "empty"
                                    << "資料庫開啟錯誤."
                                    << "是空的 (0 位元組), 裏面的資料已經遺失";
        QTest::newRow("damaged file") << "damaged"
                                      << "資料庫開啟錯誤."
                                      << "已損壞, 或不是本程式的資料檔";
        QTest::newRow("another copy") << "copy"
                                      << "資料庫不能同時開啟."
                                      << "請使用已開啟的程式, 或先關閉它";
        QTest::newRow("full disk") << "full"
                                   << "資料庫開啟錯誤."
                                   << "所在的磁碟已滿. 請刪除不需要的檔案騰出空間";
        QTest::newRow("read-only disk") << "readonly"
                                        << "資料庫開啟錯誤."
                                        << "在光碟或唯讀的磁碟上, 不能寫入";
    }
    void startRefusalsSayWhy() {
        QFETCH(QString, planted);
        QFETCH(QString, firstLine);
        QFETCH(QString, reason);
        // The disk cases run on a small disk of their own.
        std::unique_ptr<SmallFileSystem> disk;
        // Only the full and read-only cases make a 4 * 1024 * 1024 = 4194304 byte file system, so
        // the disk can be filled or remounted.
        if (planted == "full" || planted == "readonly") {
            disk = std::make_unique<SmallFileSystem>(4 * 1024 * 1024);
            QVERIFY2(disk->isMounted(), qPrintable(disk->error()));
        }
        TempDatabase temp(disk ? disk->path() : QString(), false);
        prepareNamedFile(temp);
        const QString file = dataFile(temp);
        std::unique_ptr<tavroDatabase> other;
        if (planted == "newer") {
            // A newer program added a column and wrote it.
            QVERIFY(runSql(file, QStringLiteral("ALTER TABLE Drug ADD COLUMN ingredient TEXT "
                                                "NOT NULL DEFAULT '';"
                                                "INSERT INTO Drug (name, ingredient) VALUES "
                                                "('PANADOL', 'PARACETAMOL');"
                                                "UPDATE AboutConfig SET version = %1;")
                                     .arg(currentSchemaVersion + 1)
                                     .toUtf8()
                                     .constData()));
        } else if (planted == "empty") {
            QVERIFY(QFile::resize(file, 0));
        } else if (planted == "damaged") {
            QFile damaged(file);
            QVERIFY(damaged.open(QIODevice::ReadWrite));
            // Overwrites the start of the file so it no longer begins with a SQLite header.
            damaged.write("these bytes are no SQLite header");
        } else if (planted == "copy") {
            // A second database object opened on the same folder stands for the copy already
            // running.
            other = std::make_unique<tavroDatabase>();
            QVERIFY(other->open());
        } else if (planted == "full") {
            QVERIFY(disk->fill());
        } else if (planted == "readonly") {
            QProcess remount;
            remount.start(QStringLiteral("mount"),
                          {QStringLiteral("-o"), QStringLiteral("remount,ro"), disk->path()});
            QVERIFY(remount.waitForFinished());
            QCOMPARE(remount.exitCode(), 0);
        }
        // The file's bytes are kept so the check after the refused open can prove nothing was
        // written.
        const QByteArray before = fileBytes(file);

        const QString refusal = openProgramDatabase(temp.db());
        // The disk is remounted writable before any check, so a failing check does not leave it
        // read-only.
        if (planted == "readonly") {
            QProcess remount;
            remount.start(QStringLiteral("mount"),
                          {QStringLiteral("-o"), QStringLiteral("remount,rw"), disk->path()});
            remount.waitForFinished();
        }
        QCOMPARE(refusal.section(QLatin1Char('\n'), 0, 0), firstLine);
        QVERIFY2(refusal.contains(reason), qPrintable(refusal));
        // It says which: the data file or its folder.
        QVERIFY2(refusal.contains(planted == "copy" || planted == "readonly" ? temp.dir() : file),
                 qPrintable(refusal));
        QVERIFY(!temp.db().isOpen());
        QCOMPARE(temp.db().userCount(), 0);
        QCOMPARE(fileBytes(file), before);
        // No rollback journal is left beside the file, so the refused open wrote nothing.
        QVERIFY(!QFile::exists(file + QStringLiteral("-journal")));
        if (other) {
            // The copy that was running is undisturbed.
            QVERIFY(other->isOpen());
            QCOMPARE(other->userCount(), 1);
        }
    }

    // The whole program on a file a newer version wrote: the reason is shown before any
    // window, and the file keeps every byte.
    void newerDataFileRefusedUnchanged() {
        TempDatabase temp(false);
        prepareNamedFile(temp);
        QVERIFY(runSql(dataFile(temp),
                       QStringLiteral("ALTER TABLE Drug ADD COLUMN ingredient TEXT NOT NULL "
                                      "DEFAULT ''; INSERT INTO Drug (name, ingredient) VALUES "
                                      "('PANADOL', 'PARACETAMOL'); UPDATE AboutConfig SET "
                                      "version = %1;")
                           .arg(currentSchemaVersion + 1)
                           .toUtf8()
                           .constData()));
        temp.db().close();
        // Hashes the whole file, so any changed byte, not just a changed row, fails the test.
        auto sha256 = [&] {
            return QCryptographicHash::hash(fileBytes(dataFile(temp)), QCryptographicHash::Sha256);
        };
        const QByteArray before = sha256();
        QProcess program;
        program.setWorkingDirectory(temp.dir());
        program.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--program")});
        QVERIFY(program.waitForFinished(20000));
        const QString out = QString::fromUtf8(program.readAllStandardOutput()).trimmed();
        // The whole output is compared, so the " (over …)" suffix that main adds for a visible
        // window must be absent. That proves the box came before any window.
        QCOMPARE(out,
                 QStringLiteral("box: 資料庫開啟錯誤.\n資料檔 %1 由較新版本的本程式寫入 "
                                "(資料版本 %2), 這個版本只認識到資料版本 %3. 資料檔沒有被更改. "
                                "請使用較新版本的程式開啟它.")
                     .arg(dataFile(temp))
                     .arg(currentSchemaVersion + 1)
                     .arg(currentSchemaVersion));
        QCOMPARE(program.exitCode(), 1);
        QCOMPARE(sha256(), before);
        QCOMPARE(committed(dataFile(temp), "SELECT ingredient FROM Drug"),
                 QStringLiteral("PARACETAMOL"));
    }

    // Two copies started at the same moment: exactly one runs, the other is turned away.
    void twoCopiesStartedTogether() {
        TempDatabase temp(false);
        prepareNamedFile(temp);
        temp.db().close();
        // Eight rounds, since which copy wins can differ between runs.
        for (int round = 0; round < 8; ++round) {
            QProcess a, b;
            for (QProcess* copy : {&a, &b}) {
                copy->setWorkingDirectory(temp.dir());
                // With "quit" the copy that runs keeps running until its standard input closes.
                copy->start(QCoreApplication::applicationFilePath(),
                            {QStringLiteral("--program"), QStringLiteral("quit")});
            }
            // The copy turned away ends on its own; the one that runs keeps running until told,
            // so that neither can start after the other has already ended.
            QElapsedTimer waited;
            waited.start();
            // Waits until one copy has ended, or for 30000 ms at most, while the other is still
            // held open by its standard input.
            while (a.state() != QProcess::NotRunning && b.state() != QProcess::NotRunning &&
                   waited.elapsed() < 30000)
                QTest::qWait(10);
            // Closing both write channels lets the copy that runs read end-of-file and exit with
            // code 0.
            a.closeWriteChannel();
            b.closeWriteChannel();
            for (QProcess* copy : {&a, &b})
                QVERIFY(copy->state() == QProcess::NotRunning || copy->waitForFinished(30000));
            QStringList outcomes;
            for (QProcess* copy : {&a, &b}) {
                const QString out = QString::fromUtf8(copy->readAllStandardOutput());
                // A copy counts as "ran" if it exited with 0 after printing "start backup";
                // otherwise its first output line is kept.
                outcomes << (copy->exitCode() == 0 && out.contains(QStringLiteral("start backup"))
                                 ? QStringLiteral("ran")
                                 : out.section(QLatin1Char('\n'), 0, 0));
            }
            // After sorting, "box: …" comes before "ran", since 'b' sorts before 'r'.
            outcomes.sort();
            QCOMPARE(outcomes, (QStringList{QStringLiteral("box: 資料庫不能同時開啟."),
                                            QStringLiteral("ran")}));
        }
    }

    void launcherKeys() {
        TempDatabase temp(false);
        prepareNamedFile(temp);
        Recorder recorder;
        MainWindowHooks hooks = recorder.hooks();
        int drugsCommittedDuringHook = -1;
        // The main window holds no edit around the windows it opens: a write of theirs outside
        // a scope of its own is refused, and one in a dbWrite is committed at once.
        hooks.openPatientList = [&](QWidget* owner) {
            recorder.calls << QStringLiteral("patients");
            QVERIFY(owner != nullptr);
            Drug drug;
            drug.name = "FROM F2";
            // A write outside any scope must throw; the same write inside dbWrite is committed at
            // once.
            QVERIFY_THROWS_EXCEPTION(dbException, insert(drug));
            dbWrite([&] { insert(drug); });
        };
        hooks.openDrugList = [&](QWidget*) {
            recorder.calls << QStringLiteral("drugs");
            Drug drug;
            drug.name = "FROM F3";
            QVERIFY_THROWS_EXCEPTION(dbException, insert(drug));
            dbWrite([&] { insert(drug); });
            // Counted inside the F3 hook, this must be 2: the F2 drug plus this one, both already
            // committed.
            drugsCommittedDuringHook =
                committed(dataFile(temp), "SELECT count(*) FROM Drug").toInt();
        };
        TMainForm form(hooks);
        QVERIFY(start(form));
        const QString file = dataFile(temp);

        pressKey(&form, Qt::Key_F2);
        QCOMPARE(committed(file, "SELECT count(*) FROM Drug"), QStringLiteral("1"));
        pressKey(&form, Qt::Key_F3);
        QCOMPARE(drugsCommittedDuringHook, 2);
        QCOMPARE(committed(file, "SELECT count(*) FROM Drug"), QStringLiteral("2"));
        pressKey(&form, Qt::Key_F10);
        QCOMPARE(recorder.calls, (QStringList{"start backup", "patients", "drugs", "backup"}));

        // opened() lists the files handed to the shell. With no manual.doc yet, F1 must only show
        // a message.
        ShellRecorder shell;
        QString told;
        ModalDriver::expect([&](QWidget* dialog) { told = dialogMessage(dialog); });
        pressKey(&form, Qt::Key_F1);
        QVERIFY(ModalDriver::waitDone());
        QVERIFY(shell.opened().isEmpty()); // no manual: the user is told, nothing is opened
        QVERIFY2(told.startsWith(QStringLiteral("無法開啟說明文件 manual.doc")), qPrintable(told));
        QVERIFY(activate(&form));
        // An empty manual.doc is enough for F1 to hand its path to the shell.
        QFile manual(temp.filePath(QStringLiteral("manual.doc")));
        QVERIFY(manual.open(QIODevice::WriteOnly));
        manual.close();
        pressKey(&form, Qt::Key_F1);
        QCOMPARE(shell.opened(), QStringList{manual.fileName()});
        QCOMPARE(form.helpFile(), temp.filePath(QStringLiteral("Halvorane.hlp")));
    }

    // Enter (either key) presses the launcher button that has the focus, as Space does.
    void enterPressesFocusedLauncher_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("opened");
        // Each row names a launcher button by object name, the Enter key used on it and the hook
        // label it must log.
        QTest::newRow("residents, Return") << "accCatButton" << int(Qt::Key_Return) << "patients";
        QTest::newRow("drugs, Enter") << "insertCustomer" << int(Qt::Key_Enter) << "drugs";
        QTest::newRow("backup, Return") << "backupButton" << int(Qt::Key_Return) << "backup";
    }
    void enterPressesFocusedLauncher() {
        QFETCH(QString, button);
        QFETCH(int, key);
        QFETCH(QString, opened);
        TempDatabase temp(false);
        prepareNamedFile(temp);
        Recorder recorder;
        TMainForm form(recorder.hooks());
        QVERIFY(start(form));
        auto* target = form.findChild<QToolButton*>(button);
        QVERIFY(target);
        target->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), target);
        QTest::keyClick(target, Qt::Key(key));
        QCOMPARE(recorder.calls, (QStringList{QStringLiteral("start backup"), opened}));
        // Tab from the resident button reaches the drug button, and Enter opens the drug list.
        form.accCatButton->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), form.accCatButton);
        // Tab from the resident button must land on the drug button, passing over nothing between
        // them.
        QTest::keyClick(form.accCatButton, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), form.insertCustomer);
        QTest::keyClick(form.insertCustomer, Qt::Key_Return);
        QCOMPARE(recorder.calls.last(), QStringLiteral("drugs"));
    }

    // Without xdg-open (xdg-utils) the desktop cannot open the manual: F1 shows its HTML copy
    // in the program's own viewer instead.
    void helpWithoutDesktopOpenerShowsManual() {
        TempDatabase temp(false);
        prepareNamedFile(temp);
        TMainForm form{MainWindowHooks{}};
        QVERIFY(start(form));
        for (const char* name : {"manual.doc", "manual.html"}) {
            QFile manual(temp.filePath(QString::fromLatin1(name)));
            QVERIFY(manual.open(QIODevice::WriteOnly));
            // Both files get the same HTML, whose title the viewer must show as its window title.
            manual.write("<html><head><title>使用手冊</title></head><body>F1</body></html>");
        }
        setShellOpenHandler({}); // the program's own opener
        QTemporaryDir noPrograms;
        const QByteArray path = qgetenv("PATH");
        // PATH points at an empty folder, so no desktop opener can be found and the program's own
        // viewer is used.
        qputenv("PATH", noPrograms.path().toLocal8Bit());
        QString shown;
        ModalDriver::expect([&](QWidget* dialog) {
            shown = dialog->windowTitle();
            pressKey(dialog, Qt::Key_Escape);
        });
        pressKey(&form, Qt::Key_F1);
        const bool done = ModalDriver::waitDone();
        // PATH is restored before any check, so a failure does not leave it empty for later tests.
        qputenv("PATH", path);
        QVERIFY(done);
        QCOMPARE(shown, QStringLiteral("使用手冊"));
    }

    // F12 and the title bar ask the same question; No changes nothing.
    void closingRefused_data() {
        QTest::addColumn<bool>("titleBar");
        QTest::newRow("F12") << false;
        QTest::newRow("title-bar close") << true;
    }
    void closingRefused() {
        QFETCH(bool, titleBar);
        TempDatabase temp(false);
        prepareNamedFile(temp);
        Recorder recorder;
        TMainForm form(recorder.hooks());
        QVERIFY(start(form));
        QString question;
        ModalDriver::expect([&](QWidget* dialog) {
            question = dialogMessage(dialog);
            // N answers No to the closing question.
            pressKey(dialog, Qt::Key_N);
        });
        if (titleBar)
            form.close();
        else
            pressKey(&form, Qt::Key_F12);
        QVERIFY(ModalDriver::waitDone());
        QCOMPARE(question, QStringLiteral("關閉系統?"));
        QVERIFY(form.isVisible());
        QCOMPARE(form.stage(), TMainForm::Stage::Running);
        // After No, every launcher action must be enabled again, and F2 must still reach its hook.
        for (QAction* action : form.ActionList1)
            QVERIFY2(action->isEnabled(), qPrintable(action->objectName()));
        QVERIFY(!recorder.calls.contains(QStringLiteral("exit backup")));
        // Still working: the keys reach their actions.
        QVERIFY(activate(&form));
        pressKey(&form, Qt::Key_F2);
        QVERIFY(recorder.calls.contains(QStringLiteral("patients")));
    }

    void closingConfirmed_data() {
        QTest::addColumn<bool>("titleBar");
        QTest::newRow("F12") << false;
        QTest::newRow("title-bar close") << true;
    }
    void closingConfirmed() {
        QFETCH(bool, titleBar);
        TempDatabase temp(false);
        prepareNamedFile(temp);
        bool hiddenAtBackup = false;
        QStringList enabledAtBackup;
        int backups = 0;
        TMainForm* formPtr = nullptr;
        MainWindowHooks hooks;
        // The exit backup records whether the form was already hidden and which actions were still
        // enabled when it ran.
        hooks.exitBackup = [&](QWidget* owner) {
            ++backups;
            QCOMPARE(owner, formPtr);
            hiddenAtBackup = !formPtr->isVisible();
            for (QAction* action : formPtr->ActionList1)
                if (action->isEnabled())
                    enabledAtBackup << action->objectName();
        };
        TMainForm form(hooks);
        formPtr = &form;
        QVERIFY(start(form));
        // Y confirms closing.
        ModalDriver::expect([](QWidget* dialog) { pressKey(dialog, Qt::Key_Y); });
        if (titleBar)
            form.close();
        else
            pressKey(&form, Qt::Key_F12);
        QVERIFY(ModalDriver::waitDone());
        // Waits for the backup, since it may run after the question's dialog has closed.
        QTRY_COMPARE(backups, 1);
        QVERIFY(hiddenAtBackup);
        QCOMPARE(enabledAtBackup, QStringList());
        QVERIFY(!form.isVisible());
        QCOMPARE(form.stage(), TMainForm::Stage::Closing);
    }

    // An exception out of an action is shown in Chinese, never by its C++ type; the window goes on.
    void exceptionShownAndProgramContinues() {
        // The checks rely on the DosarixApplication made in main, which catches exceptions out of
        // actions.
        QVERIFY(qobject_cast<DosarixApplication*>(qApp));
        TempDatabase temp(false);
        prepareNamedFile(temp);
        Recorder recorder;
        MainWindowHooks hooks = recorder.hooks();
        hooks.openPatientList = [](QWidget*) {
            dbCursor<Patient> patients;
            patients.select();
            // get() with no current record throws. The box shows the code 0 in place of engine
            // words.
            patients.get(); // no current record
        };
        hooks.openDrugList = [](QWidget*) {
            // A dbException with engine text must show that text inside the Chinese message.
            throw dbException(dbException::DatabaseError, "disk I/O error");
        };
        TMainForm form(hooks);
        QVERIFY(start(form));
        QStringList shown;
        ModalDriver::expect([&](QWidget* dialog) { shown << boxText(dialog); });
        ModalDriver::expect([&](QWidget* dialog) { shown << boxText(dialog); });
        pressKey(&form, Qt::Key_F2);
        QVERIFY(activate(&form));
        pressKey(&form, Qt::Key_F3);
        QVERIFY(ModalDriver::waitDone());
        // Chinese, with the engine's words for whoever looks after the computer; no type name.
        QCOMPARE(
            shown,
            (QStringList{
                QStringLiteral("資料庫發生錯誤 (錯誤碼 0). 請記下這訊息, 並通知負責電腦的同事."),
                QStringLiteral(
                    "資料庫發生錯誤 (disk I/O error). 請記下這訊息, 並通知負責電腦的同事.")}));
        QVERIFY(activate(&form));
        // The form still works after both errors: F10 reaches the backup hook.
        pressKey(&form, Qt::Key_F10);
        QVERIFY(recorder.calls.contains(QStringLiteral("backup")));
    }
};

// Started with --program, this test program is the program itself (for the second-copy
// test): it reports the message box it shows on standard output and closes it.
int main(int argc, char** argv) {
    DosarixApplication app(argc, argv);
    // In --program mode the executable runs the real program with hooks that report on standard
    // output.
    if (argc > 1 && qstrcmp(argv[1], "--program") == 0) {
        // "--program network": the folder looks like a network share.
        if (argc > 2 && qstrcmp(argv[2], "network") == 0)
            tavroDatabase::setFileSystemProbe(
                [](const std::string&) { return FileSystemKind::Network; });
        // Queues handlers for up to two boxes. Each prints the box text and flushes at once, so
        // the parent reads it even if this process is killed.
        for (int i = 0; i < 2; ++i)
            ModalDriver::expect([](QWidget* dialog) {
                // A refusal comes before any window: one shown behind the box is named.
                QString behind;
                // Names every visible top-level window other than the box and its parents, so a
                // test can see whether a window appeared before the refusal.
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (w != dialog && w->isVisible() && !w->isAncestorOf(dialog))
                        behind += QStringLiteral(" (over %1)").arg(w->objectName());
                std::printf("box: %s%s\n", boxText(dialog).toUtf8().constData(),
                            behind.toUtf8().constData());
                std::fflush(stdout);
            });
        // "--program quit": once started, the program runs until its standard input closes.
        const bool quit = argc > 2 && qstrcmp(argv[2], "quit") == 0;
        MainWindowHooks hooks;
        // Prints "start backup" and flushes it, which tests treat as proof that this copy ran.
        hooks.startOfDayBackup = [quit](QWidget*) {
            std::printf("start backup\n");
            std::fflush(stdout);
            if (!quit)
                return;
            // In quit mode a notifier on standard input ends the program with exit code 0 once a
            // read returns end-of-file or an error. The parent triggers this by closing its write
            // channel.
            auto* input = new QSocketNotifier(0, QSocketNotifier::Read, qApp);
            QObject::connect(input, &QSocketNotifier::activated, qApp, [input] {
                char buffer[64];
                if (::read(0, buffer, sizeof buffer) <= 0) {
                    input->setEnabled(false);
                    QCoreApplication::exit(0);
                }
            });
        };
        hooks.exitBackup = [](QWidget*) { std::printf("exit backup\n"); };
        // runProgram's result becomes the exit code, so a refused start ends with 1 as the tests
        // expect.
        return runProgram(app, hooks);
    }
    dosarixTestSetup(app);
    // Closing the forms that each test makes must not end the application between tests.
    app.setQuitOnLastWindowClosed(false);
    TestMainForm tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "test_mainform.moc"
