/*
 * Tests the stored backup settings through a temporary database: loading makes and commits a
 * default record, saving writes the shown settings into that record, and the start-of-day and exit
 * claims pick a backup slot and advance it. After each step, a roll back through dbTestAccess
 * separates what was committed from what sat only in the open transaction. Each test first calls
 * loadBackupSettings so the record exists, then edits it directly with changeBackupRecord to set
 * up a case, and reads it back with storedBackupRecord. The last backup date holds two things: its
 * day is the day of the last start-of-day backup, and its time part is the chosen backup time.
 */
#include "backup/backupsettings.h"
#include "storage/storage.h"
#include "storage/testaccess.h"
#include "tests/support/testsupport.h"

#include <QtTest>

namespace {

// Chooses which claim function a row of claims_data runs.
enum class Claim { StartOfDay, Exit };

// Builds a date relative to today, so the rows hold on any day they run; for example -3, 7, 45 is
// three days ago at 07:45.
dbDateTime daysFromTodayAt(int days, int hour, int minute) {
    const QDate d = QDate::currentDate().addDays(days);
    return dbDateTime(d.year(), d.month(), d.day(), hour, minute);
}

} // namespace

// Registers Claim with Qt's meta-type system, which QTest::addColumn and QFETCH need for a column
// of that type.
Q_DECLARE_METATYPE(Claim)

class TestBackupSettings : public QObject {
    Q_OBJECT

private slots:
    void newDataFileGetsDefaults();
    // QtTest runs storedAsShown once per row added in storedAsShown_data, and claims once per row
    // of claims_data.
    void storedAsShown_data();
    void storedAsShown();
    void claims_data();
    void claims();
};

void TestBackupSettings::newDataFileGetsDefaults() {
    TempDatabase temp;
    const BackupSettings s = loadBackupSettings(temp.db());
    QVERIFY(s.everyday);
    QVERIFY(!s.everytime && !s.everyhour && !s.backupPath && !s.backupPath2);
    QCOMPARE(s.totalBackup, 7);
    QCOMPARE(s.hour, 1);
    QCOMPARE(s.path, QString());
    // The record is made once and committed.
    dbTestAccess::rollback(temp.db());
    // The stamp is today's, and a second load after the roll back returns the same backup time as
    // the first.
    QCOMPARE(storedBackupRecord().lastBackupDate, todayStamp());
    QCOMPARE(loadBackupSettings(temp.db()).backupTime, s.backupTime);
}

void TestBackupSettings::storedAsShown_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("path2");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("storedPath");
    QTest::addColumn<QString>("storedPath2");
    QTest::addColumn<QString>("storedTime"); // empty: the time stored before

    QTest::newRow("folders as typed") << "/backups/one"
                                      << "/backups/two"
                                      << "21:30"
                                      << "/backups/one"
                                      << "/backups/two"
                                      << "21:30";
    // Leading and trailing blanks and tabs are removed before the folders are stored.
    QTest::newRow("blanks around folders dropped") << "  /backups/one "
                                                   << "\t/backups/two  "
                                                   << "06:05"
                                                   << "/backups/one"
                                                   << "/backups/two"
                                                   << "06:05";
    QTest::newRow("blank folders stored empty") << "   "
                                                << ""
                                                << "00:00"
                                                << ""
                                                << ""
                                                << "00:00";
    // 25:99 is not a valid time, so the save leaves the seeded 07:45 in place.
    QTest::newRow("not a time keeps the stored time") << "/a"
                                                      << "/b"
                                                      << "25:99"
                                                      << "/a"
                                                      << "/b"
                                                      << "";
    QTest::newRow("empty time keeps the stored time") << "/a"
                                                      << "/b"
                                                      << ""
                                                      << "/a"
                                                      << "/b"
                                                      << "";
}

void TestBackupSettings::storedAsShown() {
    QFETCH(QString, path);
    QFETCH(QString, path2);
    QFETCH(QString, time);
    QFETCH(QString, storedPath);
    QFETCH(QString, storedPath2);
    QFETCH(QString, storedTime);

    TempDatabase temp;
    // Makes the record so that changeBackupRecord has one to change.
    loadBackupSettings(temp.db());
    // Three days back at 07:45, so the checks below can tell the kept day apart from the changed
    // time.
    changeBackupRecord([](BackupRecord& r) { r.lastBackupDate = daysFromTodayAt(-3, 7, 45); });

    // Every field differs from the defaults, so each value read back shows that it was saved.
    BackupSettings s;
    s.everytime = true;
    s.everyday = false;
    s.everyhour = true;
    s.totalBackup = 127;
    s.hour = 4;
    s.path = path;
    s.path2 = path2;
    s.backupPath = true;
    s.backupPath2 = false;
    s.backupTime = time;
    saveBackupSettings(temp.db(), s);

    // Committed: a roll back does not undo it.
    dbTestAccess::rollback(temp.db());
    const BackupRecord r = storedBackupRecord();
    QVERIFY(r.everytime && !r.everyday && r.everyhour && r.backupPath && !r.backupPath2);
    QCOMPARE(int(r.totalBackup), 127);
    QCOMPARE(int(r.hour), 4);
    QCOMPARE(QString::fromUtf8(r.path), storedPath);
    QCOMPARE(QString::fromUtf8(r.path2), storedPath2);
    // The time changes, never the day the last start-of-day backup was made.
    QCOMPARE(dateText(r.lastBackupDate), dateText(daysFromTodayAt(-3, 0, 0)));
    // An empty storedTime means the time seeded above, 07:45, survives the save.
    QCOMPARE(timeText(r.lastBackupDate),
             storedTime.isEmpty() ? QStringLiteral("07:45") : storedTime);

    // Loading reads the backup time back from the time part of the last backup date.
    const BackupSettings again = loadBackupSettings(temp.db());
    QCOMPARE(again.path, storedPath);
    QCOMPARE(again.backupTime, timeText(r.lastBackupDate));
    QCOMPARE(again.totalBackup, 127);
}

void TestBackupSettings::claims_data() {
    QTest::addColumn<Claim>("claim");
    QTest::addColumn<bool>("everyday");
    QTest::addColumn<bool>("everytime");
    QTest::addColumn<int>("lastDay"); // days from today of the last start-of-day backup
    QTest::addColumn<int>("lastBackup");
    QTest::addColumn<int>("total");
    QTest::addColumn<bool>("due");
    QTest::addColumn<int>("storedSlot");

    // Each row gives the claim kind, everyday, everytime, the day of the last start-of-day backup,
    // the last slot, the slot count, whether a backup is due, and the slot stored afterwards. A
    // due claim uses slot lastBackup and stores the next slot, wrapping at total: 1 of 3 stores 2,
    // 2 of 3 stores 0, and 6 of 7 stores 0.
    QTest::newRow("start of day off")
        << Claim::StartOfDay << false << true << -1 << 2 << 3 << false << 2;
    QTest::newRow("start of day made today")
        << Claim::StartOfDay << true << false << 0 << 2 << 3 << false << 2;
    QTest::newRow("start of day due")
        << Claim::StartOfDay << true << false << -1 << 1 << 3 << true << 2;
    QTest::newRow("start of day wraps")
        << Claim::StartOfDay << true << false << -40 << 2 << 3 << true << 0;
    // With a count of 0 the claim is still due, and the stored slot stays 0.
    QTest::newRow("start of day, count below 1")
        << Claim::StartOfDay << true << false << -1 << 0 << 0 << true << 0;
    // Exit backups follow everytime, which is false here.
    QTest::newRow("exit off") << Claim::Exit << true << false << -1 << 1 << 3 << false << 1;
    QTest::newRow("exit due") << Claim::Exit << false << true << 0 << 1 << 7 << true << 2;
    QTest::newRow("exit wraps") << Claim::Exit << false << true << -1 << 6 << 7 << true << 0;
}

void TestBackupSettings::claims() {
    QFETCH(Claim, claim);
    QFETCH(bool, everyday);
    QFETCH(bool, everytime);
    QFETCH(int, lastDay);
    QFETCH(int, lastBackup);
    QFETCH(int, total);
    QFETCH(bool, due);
    QFETCH(int, storedSlot);

    TempDatabase temp;
    loadBackupSettings(temp.db());
    // Every case expects 06:15 to remain in the time part, as checked at the end.
    const dbDateTime last = daysFromTodayAt(lastDay, 6, 15);
    changeBackupRecord([&](BackupRecord& r) {
        r.everyday = everyday;
        r.everytime = everytime;
        r.lastBackupDate = last;
        r.lastBackup = static_cast<std::int8_t>(lastBackup);
        r.totalBackup = static_cast<std::int8_t>(total);
        // Set opposite to what a successful claim leaves, so the final check can see whether the
        // claim flipped it.
        r.isEveryTime = claim == Claim::StartOfDay;
    });

    const std::optional<AutomaticBackup> claimed =
        claim == Claim::StartOfDay ? startOfDayBackupDue(temp.db()) : claimExitBackup(temp.db());
    QCOMPARE(claimed.has_value(), due);
    if (claimed) {
        // The claim returns the current slot; the advanced slot is only stored.
        QCOMPARE(claimed->slot, lastBackup);
        QCOMPARE(claimed->atExit, claim == Claim::Exit);
        // No folder ticked: the database directory.
        QCOMPARE(claimed->folders, QStringList{temp.dir()});
    }
    if (claim == Claim::StartOfDay) {
        // Nothing is recorded until the copies are made: a start-of-day backup that is
        // interrupted is due again at the next start.
        dbTestAccess::rollback(temp.db());
        QCOMPARE(int(storedBackupRecord().lastBackup), lastBackup);
        QCOMPARE(startOfDayBackupDue(temp.db()).has_value(), due);
        if (claimed)
            recordStartOfDayBackup(temp.db(), *claimed);
        // Once recorded, a start-of-day backup is no longer due, and this also holds for rows that
        // were never due.
        QVERIFY(!startOfDayBackupDue(temp.db()));
    }

    // The exit backup's claim is committed before any copy is made, the start-of-day
    // backup's record once they are made.
    dbTestAccess::rollback(temp.db());
    const BackupRecord r = storedBackupRecord();
    QCOMPARE(int(r.lastBackup), storedSlot);
    // A start-of-day record moves the date to today but keeps the time; an exit claim leaves the
    // date as it was.
    const bool startOfDayClaimed = due && claim == Claim::StartOfDay;
    QCOMPARE(dateText(r.lastBackupDate),
             dateText(startOfDayClaimed ? daysFromTodayAt(0, 0, 0) : last));
    QCOMPARE(timeText(r.lastBackupDate), QStringLiteral("06:15"));
    // A claim sets isEveryTime to show which kind ran last; rows that were not due keep the value
    // set above.
    if (due)
        QCOMPARE(r.isEveryTime, claim == Claim::Exit);
    else
        QCOMPARE(r.isEveryTime, claim == Claim::StartOfDay);
}

DOSARIX_TEST_MAIN(TestBackupSettings)
#include "test_backupsettings.moc"
