/*
 * Exercises the backup window with Qt Test against temporary databases. It covers the fixed
 * layout, the stored settings, automatic start-of-day and at-exit backups rotating over numbered
 * slots in one or two locations, manual backups split into volumes, restores, close checks, help
 * pages and folder choice. Modal dialogs the form opens are answered by callbacks queued on
 * ModalDriver beforehand, taken in the order the dialogs appear; cleanup fails any test that
 * leaves one unused. Exits go through setProcessExit and free space through setFreeSpaceProbe, so
 * tests can capture the one and force the other. main also reruns this executable as a child with
 * one of two flags, to check a real exit and a kill in the middle of a backup.
 */
#include "backup/backupform.h"
#include "backup/rotation.h"
#include "storage/storage.h"
#include "storage/testaccess.h"
#include "tests/support/smallfs.h"
#include "tests/support/testsupport.h"
#include "ui/dialogforms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSpinBox>
#include <QtTest>

#include <csignal>
#include <optional>

namespace {

// Replaces the whole content of the file. QVERIFY inside a void helper only returns from the
// helper, so the caller goes on while the test is already marked failed.
void writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// Drugs named DRUG 0, DRUG 1, ...; remarks of hard-to-compress text make the file larger.
void addDrugs(int from, int count, int remarkBytes = 0) {
    // Seeding with from + 1 gives each batch its own repeatable byte stream, so reruns build data
    // files of the same size.
    QRandomGenerator random(static_cast<quint32>(from + 1));
    dbWrite([&] {
        for (int i = from; i < from + count; ++i) {
            // remarkBytes / 2 random bytes turn into remarkBytes hex characters; for example 40000
            // gives 20000 bytes and a 40000-character remark. With the default 0 the remark is
            // empty.
            QByteArray remark(remarkBytes / 2, Qt::Uninitialized);
            for (char& c : remark)
                c = static_cast<char>(random.bounded(256));
            Drug d;
            d.name = QByteArray("DRUG ").append(QByteArray::number(i)).constData();
            d.remark = remark.toHex().constData();
            insert(d);
        }
    });
}

// Reads every drug name ordered by name, so two snapshots are equal only when the same names are
// present. On an empty table select returns 0, the loop is skipped and the list is empty.
QStringList drugNames() {
    QStringList names;
    tavroCursor<Drug> cursor;
    if (cursor.select(dbQuery().orderBy("name")) > 0) {
        do {
            names << QString::fromUtf8(cursor->name);
        } while (cursor.next());
    }
    return names;
}

// Tests use this to make the last backup look a day old. The hour and minute let them check which
// time of day survives a backup.
dbDateTime yesterdayAt(int hour, int minute) {
    const QDate y = QDate::currentDate().addDays(-1);
    return dbDateTime(y.year(), y.month(), y.day(), hour, minute);
}

// The first start of a day on a data file whose last start-of-day backup was yesterday.
void startOfNextDay() {
    // Only the date part matters here. The slot counter and the other settings stay as stored, so
    // rotation goes on from where it was.
    changeBackupRecord([](BackupRecord& r) { r.lastBackupDate = yesterdayAt(0, 0); });
    TBackupForm form;
    form.startOfDayBackup();
}

// Whether anything is written depends on the stored record. With everytime off, as in a new
// record, nothing is written (see everytimeOff).
void exitBackup() {
    TBackupForm form;
    form.exitBackup();
}

// Records the message of each message box that opens, and answers each disk prompt.
struct Messages {
    QStringList texts;
    // Queues count callbacks on ModalDriver. Each one takes the next modal dialog and records its
    // text, and none of them presses a button.
    void expect(int count = 1) {
        for (int i = 0; i < count; ++i)
            ModalDriver::expect([this](QWidget* d) { texts << dialogMessage(d); });
    }
};

// Presses Yes on a warning form or a yes/no form. Any other dialog is left as it is.
void clickYes(QWidget* dialog) {
    if (auto* w = qobject_cast<TWarningForm*>(dialog))
        w->YesButton->click();
    else if (auto* y = qobject_cast<TYesNoForm*>(dialog))
        y->YesButton->click();
}

// Only a yes/no form gets an answer; other dialogs are left alone.
void clickNo(QWidget* dialog) {
    if (auto* y = qobject_cast<TYesNoForm*>(dialog))
        y->NoButton->click();
}

// Restores instead of ending the test program, and says what the exit code was.
struct ExitRecorder {
    // Stays empty until the code under test asks to exit. It then holds the requested code.
    std::optional<int> code;
    ExitRecorder() {
        // The hook lasts as long as this object, and the destructor puts back an empty hook. A
        // test must therefore create it before the call that may exit and keep it in scope.
        setProcessExit([this](int c) { code = c; });
    }
    ~ExitRecorder() { setProcessExit({}); }
};

// Types a file name into a file dialog, as the user does.
void typeFileName(QFileDialog* dialog, const QString& name) {
    // Looks up the file-name edit of Qt's widget-based file dialog by its object name. QVERIFY
    // fails the test when the child is not there.
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(edit);
    edit->setText(name);
}

// Asks the rotation code for the slot's file name, so the tests do not spell the naming
// themselves. The listings below show slot 0 at start as Dosarix0.mbf and slot 1 at exit as
// Dosarix1T.mbf.
QString slotFile(const QString& dir, int slot, bool atExit) {
    return automaticBackupFile(dir, "Dosarix", slot, atExit);
}

} // namespace

class TestBackupForm : public QObject {
    Q_OBJECT

private slots:
    // Drops anything a failed earlier test left queued, so each test starts with an empty queue.
    void init() { ModalDriver::clear(); }
    void cleanup() {
        // A callback still pending means a dialog the test expected never opened.
        QCOMPARE(ModalDriver::pending(), 0);
        // Puts the real free-space measure back, because volume tests force a small value.
        setFreeSpaceProbe({});
    }

    void layoutAndNewRecord();
    void storedSettingsShown();
    void slotCountInDbDirectory();
    void firstStartThenNextDay();
    void windowMadeOnlyWhenDue_data();
    void windowMadeOnlyWhenDue();
    void rotationOverMixedBackups();
    void everytimeOff();
    void locations_data();
    void locations();
    void failedCopyGoesOn();
    void automaticBackupShowsPanelAndProgress();
    void manualBackupThroughSaveDialog();
    void replaceQuestion();
    void volumesAskForEachDisk();
    void volumeRefused();
    void volumeSizeAfterLeftoversGo();
    void programFilesRefused_data();
    void programFilesRefused();
    void automaticBackupNeverOverProgramFile();
    void restoreRoundTrip();
    void interruptedStartOfDayRunsAgain();
    void failedRestoreKeepsDataFile_data();
    void failedRestoreKeepsDataFile();
    void restoreNotStarted();
    void restoreEndsTheProgram();
    void closeValidation_data();
    void closeValidation();
    void closeSavesSettings();
    void helpOpensPagesInOrder();
    void folderChoice();
};

// Checks the fixed texts and size of a new form, its default state, the limits of the kept-count
// control, and the backup record the first form writes into an empty database.
void TestBackupForm::layoutAndNewRecord() {
    TempDatabase temp;
    TBackupForm form;
    QCOMPARE(form.windowTitle(), QStringLiteral("備份"));
    QCOMPARE(form.size(), QSize(802, 463));
    QCOMPARE(form.backup->text(), QStringLiteral("執行備份"));
    QCOMPARE(form.restore->text(), QStringLiteral("執行修復 (會取代現有資料庫)"));
    QCOMPARE(form.helpButton->text(), QStringLiteral("說明 F1"));
    QCOMPARE(form.NoButton->text(), QStringLiteral("關閉 Esc"));
    QCOMPARE(form.GroupBox4->title(), QStringLiteral("自動備份"));
    QCOMPARE(form.everytime->text(), QStringLiteral("每次離開"));
    QCOMPARE(form.everyday->text(), QStringLiteral("每日"));
    QCOMPARE(form.Label24->text(), QStringLiteral("保留數目:"));
    QCOMPARE(form.backupPath->text(), QStringLiteral("備份位置一:"));
    QCOMPARE(form.backupPath2->text(), QStringLiteral("備份位置二:"));
    QVERIFY(form.Label1->text().startsWith(QStringLiteral("如果選擇兩個備份位置")));
    QVERIFY(form.remainEdit->isReadOnly());
    QCOMPARE(form.autoBackupPanel->text(), QStringLiteral("資料庫備份中，請稍後.... "));
    QCOMPARE(form.SaveDialog1->windowTitle(), QStringLiteral("請輸入備份檔案"));
    QCOMPARE(form.SaveDialog1->nameFilters(), QStringList{QStringLiteral("備份檔案 (*.mbf)")});
    QCOMPARE(form.OpenDialog1->nameFilters(), QStringList{QStringLiteral("備份檔案 (*.mbf)")});
    QCOMPARE(form.SaveDialog1->defaultSuffix(), QStringLiteral("mbf"));
    QCOMPARE(form.OpenDialog1->defaultSuffix(), QStringLiteral("mbf"));
    // The list shows the single data file of the temporary database.
    QCOMPARE(form.FileListBox1->count(), 1);
    QCOMPARE(form.FileListBox1->item(0)->text(), temp.filePath("Dosarix.tvr"));

    // The form is shown before the panels are checked, because isVisible is false for every child
    // of a hidden window.
    QVERIFY(showAndActivate(&form));
    QVERIFY(!form.hourPanel->isVisible());
    QVERIFY(!form.timePanel->isVisible());
    QVERIFY(!form.ProgressBar1->isVisible());
    QVERIFY(!form.autoBackupPanel->isVisible());
    QVERIFY(form.everyday->isChecked());
    QVERIFY(!form.everytime->isChecked());

    // The up-down keeps to 1..127 without wrapping.
    form.totalBackup->setValue(127);
    // Stepping past the maximum leaves 127: the value does not wrap to 1.
    form.totalBackup->stepBy(1);
    QCOMPARE(form.remainEdit->text(), QStringLiteral("127"));
    form.totalBackup->setValue(1);
    form.remainEdit->setFocus();
    // Down at the minimum of 1 keeps 1; Up then gives 2, shown in the read-only edit.
    QTest::keyClick(form.remainEdit, Qt::Key_Down);
    QCOMPARE(form.totalBackup->value(), 1);
    QTest::keyClick(form.remainEdit, Qt::Key_Up);
    QCOMPARE(form.remainEdit->text(), QStringLiteral("2"));
    // The count is not typed: digits and deletions leave it as it is.
    QTest::keyClicks(form.remainEdit, QStringLiteral("95"));
    QTest::keyClick(form.remainEdit, Qt::Key_Backspace);
    QTest::keyClick(form.remainEdit, Qt::Key_Delete);
    QCOMPARE(form.remainEdit->text(), QStringLiteral("2"));
    QCOMPARE(form.totalBackup->value(), 2);
    form.hide();

    // The record the first form wrote: today's stamp, daily on, at-exit and hourly off, slot 0,
    // seven kept, hour 1, and no location chosen.
    const BackupRecord r = storedBackupRecord();
    QCOMPARE(r.lastBackupDate, todayStamp());
    QVERIFY(r.everyday);
    QVERIFY(!r.everytime);
    QVERIFY(!r.everyhour);
    QCOMPARE(int(r.lastBackup), 0);
    QCOMPARE(int(r.totalBackup), 7);
    QCOMPARE(int(r.hour), 1);
    QCOMPARE(QString(r.path), QString());
    QVERIFY(!r.backupPath && !r.backupPath2 && !r.isEveryTime);
}

void TestBackupForm::storedSettingsShown() {
    TempDatabase temp;
    { TBackupForm first; }
    changeBackupRecord([](BackupRecord& r) {
        r.everytime = true;
        r.everyday = false;
        r.totalBackup = 5;
        r.path = "/backups/one";
        r.path2 = "/backups/two";
        r.backupPath2 = true;
        r.lastBackupDate = yesterdayAt(7, 45);
    });
    TBackupForm form;
    QVERIFY(form.everytime->isChecked());
    QVERIFY(!form.everyday->isChecked());
    QCOMPARE(form.remainEdit->text(), QStringLiteral("5"));
    QCOMPARE(form.path->text(), QStringLiteral("/backups/one"));
    QCOMPARE(form.path2->text(), QStringLiteral("/backups/two"));
    QVERIFY(!form.backupPath->isChecked());
    QVERIFY(form.backupPath2->isChecked());
    // The time part of lastBackupDate is shown as hh:mm, here 07:45 from yesterdayAt(7, 45).
    QCOMPARE(form.backupTime->text(), QStringLiteral("07:45"));
    QCOMPARE(form.hour->text(), QStringLiteral("1"));
}

// Uses a database opened in a directory named homedb instead of a TempDatabase. The new form then
// shows and stores a kept count of 3, not the 7 seen in layoutAndNewRecord.
void TestBackupForm::slotCountInDbDirectory() {
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    QVERIFY(QDir(dir.path()).mkdir("homedb"));
    QDir::setCurrent(dir.filePath("homedb"));
    {
        tavroDatabase db;
        QVERIFY(db.open());
        TBackupForm form;
        QCOMPARE(form.remainEdit->text(), QStringLiteral("3"));
        QCOMPARE(int(storedBackupRecord().totalBackup), 3);
    }
    // Puts the working directory back. A failed QCOMPARE above returns before this line, so later
    // tests would then run in homedb.
    QDir::setCurrent(previous);
}

// Start and exit build the backup window only for a backup that is due: an ordinary start
// makes no window (the owner gains no child) and writes no file.
void TestBackupForm::windowMadeOnlyWhenDue_data() {
    // atExit picks backUpAtExit or backUpAtStart. due sets the record so that the backup is or is
    // not needed.
    QTest::addColumn<bool>("atExit");
    QTest::addColumn<bool>("due");
    QTest::newRow("start, backed up today") << false << false;
    QTest::newRow("start, last backup yesterday") << false << true;
    QTest::newRow("exit, not wanted") << true << false;
    QTest::newRow("exit, wanted") << true << true;
}
void TestBackupForm::windowMadeOnlyWhenDue() {
    QFETCH(bool, atExit);
    QFETCH(bool, due);
    TempDatabase temp;
    addDrugs(0, 3);
    {
        TBackupForm first; // makes the backup record, as the first start does
    }
    changeBackupRecord([&](BackupRecord& r) {
        r.everyday = true;
        // At exit, the backup is due only when everytime is on.
        r.everytime = atExit && due;
        // At start, a stamp of yesterday makes the start-of-day backup due; today's stamp marks it
        // as already done.
        r.lastBackupDate = !atExit && due ? yesterdayAt(0, 0) : todayStamp();
    });
    // Counts ChildAdded events on the owner, which is how the test sees a form being built with
    // owner as parent. Returning false lets every event through.
    struct ChildCounter : QObject {
        int added = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            added += event->type() == QEvent::ChildAdded;
            return false;
        }
    } children;
    QWidget owner;
    owner.installEventFilter(&children);
    if (atExit)
        TBackupForm::backUpAtExit(&owner);
    else
        TBackupForm::backUpAtStart(&owner);
    QCOMPARE(children.added > 0, due);
    // Exactly one archive appears in the database directory when the backup is due, and none
    // otherwise.
    QCOMPARE(QDir(temp.dir()).entryList({"*.mbf"}).size(), due ? 1 : 0);
}

// The first form stamps today, so its start-of-day backup writes nothing. Moving the stamp to
// yesterday makes the next start write slot 0 and raise lastBackup to 1.
void TestBackupForm::firstStartThenNextDay() {
    TempDatabase temp;
    addDrugs(0, 3);
    {
        TBackupForm form;
        form.startOfDayBackup();
    }
    QCOMPARE(QDir(temp.dir()).entryList({"*.mbf"}), QStringList());
    QCOMPARE(int(storedBackupRecord().lastBackup), 0);

    // Set to yesterday at 06:15. After the backup the date becomes today but 06:15 stays, as the
    // checks below show.
    changeBackupRecord([](BackupRecord& r) { r.lastBackupDate = yesterdayAt(6, 15); });
    {
        TBackupForm form;
        form.startOfDayBackup();
    }
    QCOMPARE(QDir(temp.dir()).entryList({"*.mbf"}), QStringList{"Dosarix0.mbf"});
    const BackupRecord r = storedBackupRecord();
    QCOMPARE(int(r.lastBackup), 1);
    QVERIFY(!r.isEveryTime);
    QCOMPARE(dateText(r.lastBackupDate), dateText(todayStamp()));
    QCOMPARE(timeText(r.lastBackupDate), QStringLiteral("06:15"));

    // Another start the same day backs nothing up.
    QFile::remove(temp.filePath("Dosarix0.mbf"));
    {
        TBackupForm form;
        form.startOfDayBackup();
    }
    QCOMPARE(QDir(temp.dir()).entryList({"*.mbf"}), QStringList());
}

// With three slots kept, one start-of-day and two at-exit backups fill slots 0, 1 and 2; at-exit
// names end in T. The lastBackup counter, which both kinds share, picks the slot.
void TestBackupForm::rotationOverMixedBackups() {
    TempDatabase temp;
    { TBackupForm first; }
    changeBackupRecord([](BackupRecord& r) {
        r.totalBackup = 3;
        r.everytime = true;
    });
    addDrugs(0, 1);
    startOfNextDay();
    QVERIFY(QFileInfo::exists(slotFile(temp.dir(), 0, false)));
    addDrugs(1, 1);
    exitBackup();
    QVERIFY(QFileInfo::exists(slotFile(temp.dir(), 1, true)));
    exitBackup();
    QVERIFY(QFileInfo::exists(slotFile(temp.dir(), 2, true)));
    QCOMPARE(QDir(temp.dir()).entryList({"*.mbf"}, QDir::Files, QDir::Name),
             (QStringList{"Dosarix0.mbf", "Dosarix1T.mbf", "Dosarix2T.mbf"}));
    // The at-exit backup sets isEveryTime, which firstStartThenNextDay shows stays false after a
    // start-of-day backup.
    QVERIFY(storedBackupRecord().isEveryTime);

    // The fourth takes slot 0 again and overwrites the start-of-day file of that slot.
    addDrugs(2, 1);
    startOfNextDay();
    QCOMPARE(QDir(temp.dir()).entryList({"*.mbf"}, QDir::Files, QDir::Name),
             (QStringList{"Dosarix0.mbf", "Dosarix1T.mbf", "Dosarix2T.mbf"}));
    QCOMPARE(int(storedBackupRecord().lastBackup), 1);
    TBackupFile archive;
    QVERIFY(
        archive.extract(slotFile(temp.dir(), 0, false), "Dosarix.tvr", temp.filePath("slot0.tvr")));
    QVERIFY(
        archive.extract(slotFile(temp.dir(), 1, true), "Dosarix.tvr", temp.filePath("slot1.tvr")));
    {
        // The extracted copies are opened by base name from the database directory, so the working
        // directory is set first.
        QDir::setCurrent(temp.dir());
        tavroDatabase check;
        QVERIFY(check.open("slot0"));
        tavroCursor<Drug> drugs(check, dbCursorViewOnly);
        QCOMPARE(drugs.select(), 3);
    }
    {
        tavroDatabase check;
        QVERIFY(check.open("slot1"));
        tavroCursor<Drug> drugs(check, dbCursorViewOnly);
        QCOMPARE(drugs.select(), 2);
    }
}

// A new record has everytime off, so the at-exit call writes no archive and the counter stays at
// 0.
void TestBackupForm::everytimeOff() {
    TempDatabase temp;
    exitBackup();
    QCOMPARE(QDir(temp.dir()).entryList({"*.mbf"}), QStringList());
    QCOMPARE(int(storedBackupRecord().lastBackup), 0);
}

void TestBackupForm::locations_data() {
    // removeOne deletes location one after it is stored; useTwo turns location two on. The written
    // column lists where Dosarix0T.mbf is expected: both folders, only the folder that still
    // exists, or the database directory when neither location is usable.
    QTest::addColumn<bool>("removeOne");
    QTest::addColumn<bool>("useTwo");
    QTest::addColumn<QStringList>("written");
    QTest::newRow("both set and different") << false << true << QStringList{"one", "two"};
    QTest::newRow("location one deleted") << true << true << QStringList{"two"};
    QTest::newRow("none usable") << true << false << QStringList{"db"};
}

void TestBackupForm::locations() {
    QFETCH(bool, removeOne);
    QFETCH(bool, useTwo);
    QFETCH(QStringList, written);
    QTemporaryDir places;
    QDir(places.path()).mkdir("one");
    QDir(places.path()).mkdir("two");
    TempDatabase temp;
    { TBackupForm first; }
    changeBackupRecord([&](BackupRecord& r) {
        r.backupPath = true;
        // Paths are stored as UTF-8 bytes in the record's character field.
        r.path = places.filePath("one").toUtf8().constData();
        r.backupPath2 = useTwo;
        r.path2 = places.filePath("two").toUtf8().constData();
        r.everytime = true;
    });
    // The folder is removed only after it is stored, so the record points at a folder that no
    // longer exists.
    if (removeOne)
        QDir(places.filePath("one")).removeRecursively();
    exitBackup();
    QStringList found;
    for (const QString& where : {QStringLiteral("one"), QStringLiteral("two")})
        if (QFileInfo::exists(places.filePath(where + "/Dosarix0T.mbf")))
            found << where;
    if (QFileInfo::exists(temp.filePath("Dosarix0T.mbf")))
        found << "db";
    QCOMPARE(found, written);
    // The counter advances in every row, including the fallback to the database directory.
    QCOMPARE(int(storedBackupRecord().lastBackup), 1);
}

void TestBackupForm::failedCopyGoesOn() {
    QTemporaryDir places;
    QDir(places.path()).mkdir("one");
    QDir(places.path()).mkdir("two");
    // A folder where the archive should go makes that copy fail.
    QDir(places.path()).mkpath("one/Dosarix0T.mbf");
    TempDatabase temp;
    { TBackupForm first; }
    changeBackupRecord([&](BackupRecord& r) {
        r.backupPath = r.backupPath2 = r.everytime = true;
        r.path = places.filePath("one").toUtf8().constData();
        r.path2 = places.filePath("two").toUtf8().constData();
    });
    // Only one message is expected, for the failed copy to location one. Location two is still
    // written and the counter still advances.
    Messages messages;
    messages.expect();
    exitBackup();
    QCOMPARE(messages.texts, QStringList{"備份失敗."});
    QVERIFY(QFileInfo(places.filePath("two/Dosarix0T.mbf")).isFile());
    QCOMPARE(int(storedBackupRecord().lastBackup), 1);
}

void TestBackupForm::automaticBackupShowsPanelAndProgress() {
    TempDatabase temp;
    // Twenty drugs with 200000-character remarks make a data file large enough for the copy to
    // report progress at least twice.
    addDrugs(0, 20, 200000);
    { TBackupForm first; }
    changeBackupRecord([](BackupRecord& r) { r.lastBackupDate = yesterdayAt(0, 0); });
    TBackupForm form;
    bool panelShown = true;
    bool barShown = true;
    QList<int> seen;
    // Keeps the form's own progress handler and wraps it, so the checks run on each report while
    // the form still updates its bar.
    auto own = form.BackupFile1.onProgress;
    form.BackupFile1.onProgress = [&](int percent) {
        seen << percent;
        // The flags start true and stay true only if every report sees the form, the panel and the
        // bar visible.
        panelShown = panelShown && form.isVisible() && form.autoBackupPanel->isVisible();
        barShown = barShown && form.ProgressBar1->isVisible();
        own(percent);
        // Once the form's handler has run, the bar holds the reported percent.
        QCOMPARE(form.ProgressBar1->value(), percent);
    };
    form.startOfDayBackup();
    QVERIFY(seen.size() >= 2);
    QCOMPARE(seen.last(), 100);
    QVERIFY(panelShown);
    QVERIFY(barShown);
    // After the backup the bar is hidden again, and the form was never made modal.
    QVERIFY(!form.ProgressBar1->isVisible());
    QVERIFY(!form.isModal());
}

void TestBackupForm::manualBackupThroughSaveDialog() {
    QTemporaryDir places;
    TempDatabase temp;
    addDrugs(0, 4);
    TBackupForm form;
    // With location one checked, the save dialog opens in that folder. The name typed without a
    // suffix gets .mbf from the default suffix, giving mine.mbf.
    form.backupPath->setChecked(true);
    form.path->setText(places.path());
    QString directory;
    ModalDriver::expect([&](QWidget* d) {
        auto* dialog = qobject_cast<QFileDialog*>(d);
        QVERIFY(dialog);
        directory = dialog->directory().absolutePath();
        typeFileName(dialog, places.filePath("mine"));
        static_cast<QDialog*>(dialog)->accept();
    });
    Messages messages;
    messages.expect();
    form.backupClick();
    QVERIFY(ModalDriver::waitDone());
    QCOMPARE(directory, places.path());
    QCOMPARE(messages.texts, QStringList{"備份完成."});
    QVERIFY(QFileInfo(places.filePath("mine.mbf")).isFile());
    QVERIFY(!form.ProgressBar1->isVisible());

    // Cancelling the dialog does nothing.
    ModalDriver::expect([](QWidget* d) { qobject_cast<QDialog*>(d)->reject(); });
    form.backupClick();
    QCOMPARE(QDir(places.path()).entryList(QDir::Files), QStringList{"mine.mbf"});
}

// An existing file at the target prompts a question that names it. No leaves its bytes unchanged;
// Yes replaces it with an archive that can be extracted.
void TestBackupForm::replaceQuestion() {
    TempDatabase temp;
    addDrugs(0, 2);
    TBackupForm form;
    const QString file = temp.filePath("kept.mbf");
    writeFile(file, "earlier backup");
    QString question;
    ModalDriver::expect([&](QWidget* d) {
        question = dialogMessage(d);
        clickNo(d);
    });
    form.backupTo(file);
    QCOMPARE(question, file + QStringLiteral("已存在, 取代它嗎?"));
    QCOMPARE(fileBytes(file), QByteArray("earlier backup"));

    ModalDriver::expect(clickYes);
    Messages messages;
    messages.expect();
    form.backupTo(file);
    QCOMPARE(messages.texts, QStringList{"備份完成."});
    TBackupFile archive;
    QVERIFY(archive.extract(file, "Dosarix.tvr", temp.filePath("check.tvr")));
}

void TestBackupForm::volumesAskForEachDisk() {
    TempDatabase temp;
    addDrugs(0, 10, 15000);
    // Every path reports 41024 bytes free. The first volume is then written to exactly 40000
    // bytes, and each further volume needs a disk prompt numbered from 2.
    setFreeSpaceProbe([](const QString&) { return qint64(40000 + 1024); });
    TBackupForm form;
    const QString file = temp.filePath("split.mbf");
    QStringList prompts;
    QStringList messages;
    // Thirty callbacks cover however many prompts the data needs. clear drops the unused ones
    // afterwards, so cleanup finds an empty queue.
    for (int i = 0; i < 30; ++i)
        ModalDriver::expect([&](QWidget* d) {
            const QString text = dialogMessage(d);
            auto* yesNo = qobject_cast<TYesNoForm*>(d);
            if (text.startsWith(QStringLiteral("請輸入磁碟片#"))) {
                prompts << text;
                QCOMPARE(yesNo->YesButton->text(), QStringLiteral("確定"));
                QCOMPARE(yesNo->NoButton->text(), QStringLiteral("取消"));
                // A stale file of the next volume's name is replaced.
                writeFile(volumeFileName(temp.filePath("split."), prompts.size() + 1), "stale");
                yesNo->YesButton->click();
            } else {
                messages << text;
            }
        });
    form.backupTo(file);
    ModalDriver::clear();
    QCOMPARE(messages, QStringList{"備份完成."});
    QVERIFY(prompts.size() >= 2);
    for (int i = 0; i < prompts.size(); ++i) {
        // Prompts are numbered from the second disk on, in order: #2, #3 and so on.
        QCOMPARE(prompts[i], QStringLiteral("請輸入磁碟片#") + QString::number(i + 2));
        const QFileInfo volume(volumeFileName(temp.filePath("split."), i + 2));
        QVERIFY(volume.size() <= 40000 && volume.size() > 5);
    }
    QCOMPARE(QFileInfo(file).size(), qint64(40000));

    // The volumes restore in order.
    const QStringList before = drugNames();
    // Drugs added after the backup must be gone once the volumes are restored.
    addDrugs(100, 2);
    ExitRecorder exit;
    // Yes answers the restore warning; done records the final message.
    ModalDriver::expect(clickYes);
    Messages done;
    done.expect();
    form.restoreFrom(file);
    QCOMPARE(done.texts, QStringList{"修復完成. 請重新執行程式."});
    QCOMPARE(exit.code, std::optional<int>(0));
    // The restore leaves the database closed, as restoreRoundTrip also checks, so it is opened
    // again before reading.
    QVERIFY(temp.db().open());
    QCOMPARE(drugNames(), before);
}

// Cancelled at the second disk: the previous backup of that name is untouched and no
// fragment of the new one is left.
void TestBackupForm::volumeRefused() {
    TempDatabase temp;
    addDrugs(0, 10, 100000);
    TBackupForm form;
    const QString file = temp.filePath("refused.mbf");
    {
        Messages made;
        made.expect();
        form.backupTo(file);
        QCOMPARE(made.texts, QStringList{"備份完成."});
    }
    // The hash, together with the full listing including hidden files, records the state a failed
    // attempt must leave behind.
    const QByteArray good = QCryptographicHash::hash(fileBytes(file), QCryptographicHash::Sha256);
    const QStringList files = QDir(temp.dir()).entryList(QDir::Files | QDir::Hidden);
    addDrugs(10, 2);

    // 31024 bytes free is less than the archive needs, so the second-disk prompt appears.
    setFreeSpaceProbe([](const QString&) { return qint64(30000 + 1024); });
    QString prompt;
    ModalDriver::expect(clickYes); // 取代它嗎?
    // Queued after the replace question because dialogs take callbacks in order; No refuses the
    // second disk.
    ModalDriver::expect([&](QWidget* d) {
        prompt = dialogMessage(d);
        clickNo(d);
    });
    Messages messages;
    messages.expect();
    form.backupTo(file);
    QCOMPARE(prompt, QStringLiteral("請輸入磁碟片#2"));
    QCOMPARE(messages.texts, QStringList{"備份失敗."});
    QCOMPARE(QCryptographicHash::hash(fileBytes(file), QCryptographicHash::Sha256), good);
    // The same listing, hidden files included, shows that no partial volume or working file is
    // left.
    QCOMPARE(QDir(temp.dir()).entryList(QDir::Files | QDir::Hidden), files);
    TBackupFile archive;
    QVERIFY(archive.extract(file, "Dosarix.tvr", temp.filePath("check.tvr")));
}

// A volume an interrupted backup left on the target disk takes most of its room: the manual
// backup removes it before it measures the free space, so the archive fits in one volume and
// no disk is asked for.
void TestBackupForm::volumeSizeAfterLeftoversGo() {
    // 6 << 20 gives a 6291456-byte file system, small enough to fill in a test.
    SmallFileSystem disk(6 << 20);
    QVERIFY2(disk.isMounted(), qPrintable(disk.error()));
    TempDatabase temp;
    addDrugs(0, 60, 40000);
    const QString leftover = disk.filePath(QStringLiteral(".Dosarix.mbf.AbC123.dosarix-part"));
    {
        QFile part(leftover);
        QVERIFY(part.open(QIODevice::WriteOnly));
        // Written out: a sparse file would take no room.
        const QByteArray block(64 * 1024, 'x');
        // Writes until at most 256 KiB plus one block is free. Each block is flushed, so the space
        // is really taken.
        while (disk.freeBytes() > 256 * 1024 + block.size())
            QVERIFY(part.write(block) == block.size() && part.flush());
    }
    // Under 400 KiB free, while the archive is checked below to exceed 400 KiB. It can fit in one
    // volume only after the leftover is gone.
    QVERIFY(disk.freeBytes() < 400 * 1024);
    TBackupForm form;
    Messages messages;
    messages.expect(); // a disk prompt would be recorded here instead
    const QString target = disk.filePath(QStringLiteral("Dosarix.mbf"));
    form.backupTo(target);
    QCOMPARE(messages.texts, QStringList{QStringLiteral("備份完成.")});
    QVERIFY(!QFile::exists(leftover));
    QVERIFY(QFileInfo(target).size() > 400 * 1024);
    // No name for a second volume exists.
    QVERIFY(!QFile::exists(disk.filePath(QStringLiteral("Dosarix.002"))));
}

void TestBackupForm::programFilesRefused_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("data file") << "data";
    QTest::newRow("symbolic link to it") << "link";
    QTest::newRow("lock file") << "lock";
}

// The data file (by its path or a link) or the lock file chosen as the backup file: told
// why, not asked to replace it, nothing written; the program goes on working.
void TestBackupForm::programFilesRefused() {
    QFETCH(QString, kind);
    TempDatabase temp;
    addDrugs(0, 5, 2000);
    QTemporaryDir elsewhere;
    const QString dataFile = temp.filePath("Dosarix.tvr");
    // The lock row targets the database's lock file; the data row targets the data file itself.
    QString target = kind == "lock" ? temp.filePath("Dosarix.lock") : dataFile;
    if (kind == "link") {
        target = elsewhere.filePath("backup.mbf");
        // The link lives in another folder under a backup name but points at the data file.
        QVERIFY(QFile::link(dataFile, target));
    }
    TBackupForm form;
    // Snapshots against which the target files must remain unchanged.
    const QByteArray data = fileBytes(dataFile);
    const QByteArray lock = fileBytes(temp.filePath("Dosarix.lock"));
    // Typed into the save dialog, as the user does.
    ModalDriver::expect([&](QWidget* d) {
        auto* dialog = qobject_cast<QFileDialog*>(d);
        QVERIFY(dialog);
        typeFileName(dialog, target);
        static_cast<QDialog*>(dialog)->accept();
    });
    Messages messages;
    messages.expect(2); // a replace question would be recorded too
    form.backupClick();
    // The second Messages callback should never run, so waitDone(300) returns false. clear drops
    // that callback before cleanup checks the queue.
    QVERIFY(ModalDriver::waitDone(300) == false);
    ModalDriver::clear();
    QCOMPARE(messages.texts,
             QStringList{target + "是資料庫本身的檔案, 不能用作備份檔案. 請選擇另一個檔案名稱."});
    QCOMPARE(fileBytes(dataFile), data);
    QCOMPARE(fileBytes(temp.filePath("Dosarix.lock")), lock);
    // The database still has one user attached, and the insert below still works.
    QCOMPARE(temp.db().userCount(), 1);
    addDrugs(5, 1);
    QCOMPARE(drugNames().size(), 6);
    QVERIFY(isSoundDataFile(dataFile));
}

// A slot file in a backup location that is a link to the data file is not written over.
void TestBackupForm::automaticBackupNeverOverProgramFile() {
    QTemporaryDir location;
    TempDatabase temp;
    addDrugs(0, 3);
    { TBackupForm first; }
    changeBackupRecord([&](BackupRecord& r) {
        r.backupPath = r.everytime = true;
        r.path = location.path().toUtf8().constData();
    });
    const QString slot = slotFile(location.path(), 0, true);
    // The slot name that the at-exit backup will use for slot 0 is a link to the data file.
    QVERIFY(QFile::link(temp.filePath("Dosarix.tvr"), slot));
    Messages messages;
    messages.expect();
    exitBackup();
    QCOMPARE(messages.texts,
             QStringList{slot + "是資料庫本身的檔案, 不能用作備份檔案. 請更改備份位置."});
    // The link is kept, the data file stays sound, and the counter still advances to 1.
    QVERIFY(QFileInfo(slot).isSymLink());
    QVERIFY(isSoundDataFile(temp.filePath("Dosarix.tvr")));
    QCOMPARE(drugNames().size(), 3);
    QCOMPARE(int(storedBackupRecord().lastBackup), 1);
}

void TestBackupForm::restoreRoundTrip() {
    TempDatabase temp;
    addDrugs(0, 5);
    const QStringList before = drugNames();
    TBackupForm form;
    Messages messages;
    messages.expect();
    form.backupTo(temp.filePath("round.mbf"));
    QCOMPARE(messages.texts, QStringList{"備份完成."});

    // Change the records after the backup.
    addDrugs(5, 3);
    // Deletes every drug, including the five that were backed up.
    dbWrite([] {
        tavroCursor<Drug> drugs(dbCursorForUpdate);
        drugs.select();
        drugs.remove();
    });
    QVERIFY(drugNames() != before);

    ExitRecorder exit;
    QString warning;
    QString directory;
    // The restore is chosen in the open dialog, which starts in the database directory.
    ModalDriver::expect([&](QWidget* d) {
        auto* dialog = qobject_cast<QFileDialog*>(d);
        QVERIFY(dialog);
        directory = dialog->directory().absolutePath();
        typeFileName(dialog, temp.filePath("round.mbf"));
        static_cast<QDialog*>(dialog)->accept();
    });
    ModalDriver::expect([&](QWidget* d) {
        warning = dialogMessage(d);
        clickYes(d);
    });
    // A copy of the program started while the data file is replaced, or after, until this
    // process ends, finds this one still there.
    auto copyStartedNow = [] {
        tavroDatabase copy;
        const int users = copy.attach() ? copy.usersAtAttach() : -1;
        copy.close();
        return users;
    };
    QList<int> usersSeen;
    const auto showProgress = form.BackupFile1.onProgress;
    form.BackupFile1.onProgress = [&](int percent) {
        // Only the first progress report takes a sample, during the replacement of the data file.
        if (usersSeen.isEmpty())
            usersSeen << copyStartedNow();
        showProgress(percent);
    };
    ModalDriver::expect([&](QWidget* d) {
        messages.texts << dialogMessage(d);
        // The second sample is taken at the final message, after the replacement.
        usersSeen << copyStartedNow();
    });
    form.restoreClick();
    QCOMPARE(usersSeen, (QList<int>{2, 2}));
    QCOMPARE(directory, temp.dir());
    QCOMPARE(warning, QStringLiteral("修復會取代現有的資料庫, 確定嗎?"));
    QCOMPARE(messages.texts.last(), QStringLiteral("修復完成. 請重新執行程式."));
    QCOMPARE(exit.code, std::optional<int>(0));
    // The restore closed the database; opening it again reads the restored records.
    QVERIFY(!temp.db().isOpen());
    QVERIFY(temp.db().open());
    QCOMPARE(drugNames(), before);
}

// The program is killed halfway through the start-of-day backup: nothing is recorded, and the
// next start the same day makes that backup, in the same slot, and clears what was left.
void TestBackupForm::interruptedStartOfDayRunsAgain() {
    TempDatabase temp;
    addDrugs(0, 150, 40000); // several megabytes: the copy reports progress on its way
    { TBackupForm first; }
    changeBackupRecord([](BackupRecord& r) {
        r.lastBackupDate = yesterdayAt(6, 15);
        // lastBackup 2 makes the interrupted backup target slot 2.
        r.lastBackup = 2;
    });
    // Closed so that the child process can open the database.
    temp.db().close();

    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--killed-start-of-day", temp.dir()});
    QVERIFY(child.waitForFinished(60000));
    // The child was killed by SIGKILL, so it ends as a crash, not a normal exit.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    // The slot file was never completed; only one hidden working file remains.
    QVERIFY(!QFileInfo::exists(slotFile(temp.dir(), 2, false)));
    const QStringList unfinished =
        QDir(temp.dir()).entryList({QStringLiteral(".Dosarix2.mbf.*")}, QDir::Files | QDir::Hidden);
    QCOMPARE(unfinished.size(), 1); // the volume it was writing

    QVERIFY(temp.db().open());
    BackupRecord r = storedBackupRecord();
    // Nothing was recorded: the slot is still 2 and the date is still yesterday.
    QCOMPARE(int(r.lastBackup), 2);
    QCOMPARE(dateText(r.lastBackupDate), dateText(yesterdayAt(0, 0)));
    {
        TBackupForm form;
        form.startOfDayBackup();
    }
    QVERIFY(isSoundDataFile(temp.filePath("Dosarix.tvr")));
    QVERIFY(QFileInfo::exists(slotFile(temp.dir(), 2, false)));
    r = storedBackupRecord();
    // The rerun wrote slot 2, advanced the counter to 3, stamped today while keeping 06:15, and
    // removed the working file.
    QCOMPARE(int(r.lastBackup), 3);
    QCOMPARE(dateText(r.lastBackupDate), dateText(todayStamp()));
    QCOMPARE(timeText(r.lastBackupDate), QStringLiteral("06:15"));
    QCOMPARE(
        QDir(temp.dir()).entryList({QStringLiteral(".Dosarix2.mbf.*")}, QDir::Files | QDir::Hidden),
        QStringList());
}

void TestBackupForm::failedRestoreKeepsDataFile_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("truncated archive") << "truncated";
    QTest::newRow("zip of another file") << "other";
}

void TestBackupForm::failedRestoreKeepsDataFile() {
    QFETCH(QString, kind);
    TempDatabase temp;
    addDrugs(0, 10, 20000);
    TBackupForm form;
    const QString file = temp.filePath("bad.mbf");
    if (kind == "truncated") {
        Messages made;
        made.expect();
        form.backupTo(file);
        const QByteArray whole = fileBytes(file);
        // Keeps the first two thirds of the archive; for example 30000 bytes become 20000.
        writeFile(file, whole.left(whole.size() * 2 / 3));
    } else {
        QTemporaryDir work;
        writeFile(work.filePath("letter.txt"), "not a data file");
        QProcess zip;
        zip.setWorkingDirectory(work.path());
        // Uses the external zip tool to build a valid archive whose only entry is not a data file.
        zip.start("zip", {"-q", file, "letter.txt"});
        QVERIFY(zip.waitForFinished());
        QCOMPARE(zip.exitCode(), 0);
    }
    const QByteArray before = fileBytes(temp.filePath("Dosarix.tvr"));
    ExitRecorder exit;
    ModalDriver::expect(clickYes);
    Messages messages;
    messages.expect();
    form.restoreFrom(file);
    // The failure message still comes with exit code 0, and the data file keeps its bytes.
    QCOMPARE(messages.texts, QStringList{"修復失敗. 請重新執行程式."});
    QCOMPARE(exit.code, std::optional<int>(0));
    QCOMPARE(fileBytes(temp.filePath("Dosarix.tvr")), before);
}

void TestBackupForm::restoreNotStarted() {
    TempDatabase temp;
    TBackupForm form;
    ExitRecorder exit;
    Messages messages;
    messages.expect();
    // A missing file gets a message and no warning; no exit is requested.
    form.restoreFrom(temp.filePath("missing.mbf"));
    QCOMPARE(messages.texts, QStringList{"檔案不存在."});

    Messages made;
    made.expect();
    form.backupTo(temp.filePath("there.mbf"));
    // No on the warning stops the restore, so no exit is requested and the database stays open.
    ModalDriver::expect([](QWidget* d) { qobject_cast<TWarningForm*>(d)->NoButton->click(); });
    form.restoreFrom(temp.filePath("there.mbf"));
    QVERIFY(!exit.code.has_value());
    QVERIFY(temp.db().isOpen());
}

// A real program run: the restore ends the process with exit code 0.
void TestBackupForm::restoreEndsTheProgram() {
    TempDatabase temp;
    addDrugs(0, 6);
    const QStringList before = drugNames();
    {
        TBackupForm form;
        Messages messages;
        messages.expect();
        form.backupTo(temp.filePath("child.mbf"));
    }
    addDrugs(6, 2);
    // Closed so that the child process can open the database.
    temp.db().close();

    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the child create widgets without a display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {"--restore", temp.dir(), temp.filePath("child.mbf")});
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    // Exit code 0 comes from the restore itself; 3 would mean restoreFrom returned.
    QCOMPARE(child.exitCode(), 0);
    QVERIFY(temp.db().open());
    QCOMPARE(drugNames(), before);
}

void TestBackupForm::closeValidation_data() {
    // Messages starting with "gone" are made absolute with the database directory. An empty focus
    // column means the focused widget is not checked.
    QTest::addColumn<bool>("use1");
    QTest::addColumn<QString>("path1");
    QTest::addColumn<bool>("use2");
    QTest::addColumn<QString>("path2");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");
    QTest::newRow("location one missing") << true << "gone" << false << ""
                                          << "gone資料夾不存在."
                                          << "path";
    QTest::newRow("location two missing") << true << "A" << true << "gone"
                                          << "gone資料夾不存在."
                                          << "path2";
    QTest::newRow("same folder twice") << true << "A" << true << "A"
                                       << "兩個備份位置不能相同."
                                       << "";
}

void TestBackupForm::closeValidation() {
    QFETCH(bool, use1);
    QFETCH(QString, path1);
    QFETCH(bool, use2);
    QFETCH(QString, path2);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    TempDatabase temp;
    QDir(temp.dir()).mkdir("A");
    // Relative names become paths in the database directory, and an empty path stays empty.
    auto full = [&](const QString& p) { return p.isEmpty() ? p : temp.filePath(p); };
    TBackupForm form;
    form.backupPath->setChecked(use1);
    form.path->setText(full(path1));
    form.backupPath2->setChecked(use2);
    form.path2->setText(full(path2));
    QVERIFY(showAndActivate(&form));
    Messages messages;
    messages.expect();
    // Escape runs the same check as closing; a failed check keeps the form open and stores
    // nothing.
    pressKey(&form, Qt::Key_Escape);
    QVERIFY(ModalDriver::waitDone());
    QVERIFY(!messages.texts.isEmpty());
    QCOMPARE(messages.texts.first(), message.startsWith("gone") ? temp.filePath(message) : message);
    QVERIFY(form.isVisible());
    if (!focus.isEmpty())
        QCOMPARE(form.focusWidget()->objectName(), focus);
    QVERIFY(!storedBackupRecord().backupPath);

    // The title-bar close is checked the same way.
    messages.expect();
    // The title-bar close shows the message again. With both locations unchecked, the next close
    // succeeds.
    form.close();
    QVERIFY(ModalDriver::waitDone());
    QVERIFY(form.isVisible());
    form.backupPath->setChecked(false);
    form.backupPath2->setChecked(false);
    form.close();
    QVERIFY(!form.isVisible());
}

void TestBackupForm::closeSavesSettings() {
    TempDatabase temp;
    QDir(temp.dir()).mkdir("A");
    QDir(temp.dir()).mkdir("B");
    TBackupForm form;
    form.everytime->setChecked(true);
    form.everyday->setChecked(false);
    form.totalBackup->setValue(12);
    form.backupPath->setChecked(true);
    form.path->setText(temp.filePath("A"));
    form.backupPath2->setChecked(false);
    // A folder typed with blanks around it is stored trimmed.
    form.path2->setText(QStringLiteral("  ") + temp.filePath("B") + QStringLiteral(" "));
    form.backupTime->setText(QStringLiteral("21:30"));
    QVERIFY(showAndActivate(&form));
    QTest::mouseClick(form.NoButton, Qt::LeftButton);
    QVERIFY(!form.isVisible());

    // Committed: a roll back does not undo it.
    dbTestAccess::rollback(temp.db());
    const BackupRecord r = storedBackupRecord();
    QVERIFY(r.everytime);
    QVERIFY(!r.everyday);
    QCOMPARE(int(r.totalBackup), 12);
    QVERIFY(r.backupPath && !r.backupPath2);
    QCOMPARE(QString::fromUtf8(r.path), temp.filePath("A"));
    QCOMPARE(QString::fromUtf8(r.path2), temp.filePath("B"));
    // The typed time goes into the time part of lastBackupDate, and the date part becomes today.
    QCOMPARE(timeText(r.lastBackupDate), QStringLiteral("21:30"));
    QCOMPARE(dateText(r.lastBackupDate), dateText(todayStamp()));
    QCOMPARE(int(r.hour), 1);
}

void TestBackupForm::helpOpensPagesInOrder() {
    TempDatabase temp;
    QDir(temp.dir()).mkpath("help");
    QDir(temp.dir()).mkpath("server_help");
    writeFile(temp.filePath("help/BackupForm.htm"), "<p>backup</p>");
    writeFile(temp.filePath("server_help/backup.htm"), "<p>server</p>");
    TBackupForm form;
    ShellRecorder shell;
    QVERIFY(showAndActivate(&form));
    // A page that is missing is named; the others open.
    QString told;
    // One message names the missing install.htm; the two existing pages still open.
    ModalDriver::expect([&](QWidget* dialog) { told = dialogMessage(dialog); });
    pressKey(&form, Qt::Key_F1);
    QVERIFY(ModalDriver::waitDone());
    QVERIFY2(told.startsWith(QStringLiteral("無法開啟說明文件 install.htm")), qPrintable(told));
    // The pages open in a fixed order: the form's own page, then the server page.
    QCOMPARE(shell.opened(), (QStringList{temp.filePath("help/BackupForm.htm"),
                                          temp.filePath("server_help/backup.htm")}));
    // The form is activated again because the message took the focus.
    QVERIFY(activate(&form));
    writeFile(temp.filePath("help/install.htm"), "<p>install</p>");
    QTest::mouseClick(form.helpButton, Qt::LeftButton);
    // mid(2) skips the two pages opened by F1. With install.htm present, all three now open in
    // order.
    QCOMPARE(shell.opened().mid(2),
             (QStringList{temp.filePath("help/BackupForm.htm"), temp.filePath("help/install.htm"),
                          temp.filePath("server_help/backup.htm")}));
}

void TestBackupForm::folderChoice() {
    TempDatabase temp;
    QDir(temp.dir()).mkpath("Backups/2024");
    {
        TFolderSelectForm choice;
        QCOMPARE(choice.windowTitle(), QStringLiteral("資料"));
        QCOMPARE(choice.size(), QSize(800, 600));
        // The chooser starts in the database directory.
        QCOMPARE(choice.folder->text(), temp.dir());
        QCOMPARE(choice.saveAction->text(), QStringLiteral("確定 F4"));
        QCOMPARE(choice.exitAction->text(), QStringLiteral("取消 Esc"));
        QVERIFY(choice.DriveComboBox1->count() >= 1);
        QVERIFY(!choice.DriveComboBox1->currentText().isEmpty());
        // The way up from the root is listed, then the sub-folders.
        const auto items = choice.DirectoryListBox1->findItems("Backups", Qt::MatchEndsWith);
        QCOMPARE(items.size(), 1);
        // Activating an entry moves into that folder, whose sub-folder 2024 is then listed.
        emit choice.DirectoryListBox1->itemActivated(items.first());
        QCOMPARE(choice.folder->text(), temp.filePath("Backups"));
        QCOMPARE(choice.DirectoryListBox1->findItems("2024", Qt::MatchEndsWith).size(), 1);
        // Drive entries carry their root path as data; activating one moves the folder to that
        // root.
        const int root = choice.DriveComboBox1->findData(QStorageInfo(temp.dir()).rootPath());
        QVERIFY(root >= 0);
        emit choice.DriveComboBox1->activated(root);
        QCOMPARE(choice.folder->text(), QStorageInfo(temp.dir()).rootPath());
    }

    TBackupForm form;
    QVERIFY(showAndActivate(&form));
    ModalDriver::expect([&](QWidget* d) {
        auto* choice = qobject_cast<TFolderSelectForm*>(d);
        QVERIFY(choice);
        choice->setDirectory(temp.filePath("Backups/2024"));
        // F4 accepts, and the chosen folder is written into location one.
        pressKey(choice, Qt::Key_F4);
    });
    QTest::mouseClick(form.pathButton, Qt::LeftButton);
    QVERIFY(ModalDriver::waitDone());
    QCOMPARE(form.path->text(), temp.filePath("Backups/2024"));

    ModalDriver::expect([&](QWidget* d) {
        // Escape cancels, so location two stays empty even though a folder was chosen in the
        // dialog.
        qobject_cast<TFolderSelectForm*>(d)->setDirectory(temp.filePath("Backups"));
        pressKey(d, Qt::Key_Escape);
    });
    QTest::mouseClick(form.path2Button, Qt::LeftButton);
    QVERIFY(ModalDriver::waitDone());
    QCOMPARE(form.path2->text(), QString());
}

// The child of restoreEndsTheProgram: restores dir's data file from file with the real exit.
static int restoreInChild(const QString& dir, const QString& file) {
    // Exit code 2 means the database did not open, and 3 means the restore returned instead of
    // ending the process.
    QDir::setCurrent(dir);
    tavroDatabase db;
    if (!db.open())
        return 2;
    TBackupForm form;
    ModalDriver::expect(clickYes);
    // The second callback takes the final message without pressing anything.
    ModalDriver::expect([](QWidget*) {});
    form.restoreFrom(file);
    return 3; // the restore should have ended the program
}

// The child of interruptedStartOfDayRunsAgain: killed halfway through the start-of-day backup.
static int killedStartOfDay(const QString& dir) {
    QDir::setCurrent(dir);
    tavroDatabase db;
    if (!db.open())
        return 2;
    TBackupForm form;
    form.BackupFile1.onProgress = [](int percent) {
        // The first report strictly between 0 and 100 kills the process. SIGKILL cannot be caught,
        // so nothing after it runs and the record is not updated.
        if (percent > 0 && percent < 100)
            ::raise(SIGKILL);
    };
    form.startOfDayBackup();
    return 3; // the backup should have been killed
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    dosarixTestSetup(app);
    // The child modes are checked before QTest runs, so a child never runs the tests.
    if (argc == 3 && qstrcmp(argv[1], "--killed-start-of-day") == 0)
        return killedStartOfDay(QString::fromLocal8Bit(argv[2]));
    if (argc == 4 && qstrcmp(argv[1], "--restore") == 0)
        return restoreInChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    TestBackupForm tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "test_backupform.moc"
