/*
 * Tests the backup code: names of archive volumes and slot files, slot rotation, choice and
 * checking of backup locations, and packing the data file into a zip archive split into volumes,
 * then restoring it. Each packing test drives a TBackupFile, setting MaxSize to force volumes and
 * hooking onProgress and onNeedDisk to watch progress or refuse the next disk, then checks the
 * files left on disk byte for byte. The helpers build databases with TempDatabase and addDrugs,
 * and read counts straight from the file with SQLite. main doubles as the slow child process that
 * one test kills in the middle of a backup.
 */
#include "backup/archive.h"
#include "backup/rotation.h"
#include "storage/storage.h"
#include "tests/support/smallfs.h"
#include "tests/support/testsupport.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <malloc.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <thread>
#include <unistd.h>

namespace {

// QVERIFY and QCOMPARE return only from this helper, so a failed write is recorded but the calling
// test keeps running.
void writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(data), data.size());
}

// Text that deflate can shrink only by half, so archives stay large.
QByteArray randomText(int bytes, quint32 seed = 7) {
    // A fixed seed gives the same bytes on every run; callers pass other seeds to get remarks that
    // differ from earlier ones.
    QRandomGenerator random(seed);
    // Half as many random bytes as asked, because hex encoding doubles them: randomText(10) draws
    // 5 bytes and returns 10 hex characters. An odd count comes back one short: 5 draws 2 bytes
    // and yields 4 characters.
    QByteArray raw(bytes / 2, Qt::Uninitialized);
    for (char& c : raw)
        c = static_cast<char>(random.bounded(256));
    // Hex text uses 16 symbols, about 4 bits of information per 8-bit character, which is why
    // deflate only halves it.
    return raw.toHex().left(bytes);
}

// Adds drugs whose remarks hold `bytes` of hard-to-compress text in all.
void addDrugs(tavroDatabase& db, int count, int remarkBytes, quint32 seed = 7) {
    // One text is split evenly across the drugs: 50 drugs and 20000 bytes give each drug 400
    // characters, at offsets 0, 400, 800 and so on. A remainder from the integer division is
    // dropped.
    const QByteArray text = randomText(remarkBytes, seed);
    dbWrite(
        [&] {
            for (int i = 0; i < count; ++i) {
                Drug d;
                // Names run "DRUG 0", "DRUG 1" and so on, all upper case.
                d.name = QByteArray("DRUG ").append(QByteArray::number(i)).constData();
                d.remark = text.mid(i * (remarkBytes / count), remarkBytes / count).constData();
                insert(d, db);
            }
        },
        db);
}

// Opens the file read-only through SQLite itself, apart from the program's database object, so the
// count is what is on disk. It returns -1 when the Drug table cannot be read, for instance in a
// file that is not a database.
int drugCount(const QString& dataFile) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(dataFile).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    int count = -1;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM Drug", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
        count = sqlite3_column_int(stmt, 0);
    // Both calls are no-ops on a null handle, so this cleanup also runs when the open or the
    // prepare failed.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return count;
}

// Waits at most 60 seconds and returns only standard output; the exit code is written only when a
// pointer is passed.
QString run(const QString& program, const QStringList& args, int* exitCode = nullptr) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    if (exitCode)
        *exitCode = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

// QtTest runs the private slots in the order declared here, and each slot with a _data twin runs
// once per row of that table.
class TestArchive : public QObject {
    Q_OBJECT

private slots:
    void volumeNames_data();
    void volumeNames();
    void slotFileNames();
    void slotRotation();
    void defaultSlotCount_data();
    void defaultSlotCount();
    void volumeLimitFromFreeSpace();
    void startOfDayDueOnANewDay();
    void locations_data();
    void locations();
    void locationFaults_data();
    void locationFaults();
    void locationFaultMessages_data();
    void locationFaultMessages();
    void fileDialogFolders_data();
    void fileDialogFolders();

    void archiveOpensWithUnzip();
    void progressRunsToHundred();
    void splitsIntoVolumesAndReadsThemBack_data();
    void splitsIntoVolumesAndReadsThemBack();
    void refusedVolumeKeepsPreviousArchive();
    void failedPackFreesItsMemory_data();
    void failedPackFreesItsMemory();
    void programFiles_data();
    void programFiles();
    void programFilesNeverPacked();
    void backupNeedsNoRoomBesideDataFile();
    void restoreReplacesDataFile();
    void restoreKeepsPermissions_data();
    void restoreKeepsPermissions();
    void badArchiveLeavesDataFile_data();
    void badArchiveLeavesDataFile();
    void killedBackupKeepsOldSlotFile();
};

// The base name keeps everything up to and including the last dot of the file name; a dot in a
// folder name does not count, and a name with no dot gets one added.
void TestArchive::volumeNames_data() {
    QTest::addColumn<QString>("archive");
    QTest::addColumn<QString>("base");
    QTest::newRow("plain") << "/b/Dosarix3.mbf"
                           << "/b/Dosarix3.";
    QTest::newRow("two dots") << "/b/home.2024.mbf"
                              << "/b/home.";
    QTest::newRow("dot in a folder name") << "/media/usb.stick/Dosarix.mbf"
                                          << "/media/usb.stick/Dosarix.";
    QTest::newRow("no dot at all") << "/b/backup"
                                   << "/b/backup.";
}

// Volume numbers are padded to three digits: volume 2 of "/b/Dosarix3." is "/b/Dosarix3.002",
// volume 12 is "/b/Dosarix3.012".
void TestArchive::volumeNames() {
    QFETCH(QString, archive);
    QFETCH(QString, base);
    QCOMPARE(volumeBaseName(archive), base);
    QCOMPARE(volumeFileName(base, 2), base + "002");
    QCOMPARE(volumeFileName(base, 12), base + "012");
}

void TestArchive::slotFileNames() {
    // Slot file names are folder, base name, slot number, an optional T, then ".mbf"; a trailing
    // slash on the folder is not doubled.
    QCOMPARE(automaticBackupFile("/d", "Dosarix", 3, false), QStringLiteral("/d/Dosarix3.mbf"));
    QCOMPARE(automaticBackupFile("/d", "Dosarix", 3, true), QStringLiteral("/d/Dosarix3T.mbf"));
    QCOMPARE(automaticBackupFile("/d/", "Dosarix", 12, true), QStringLiteral("/d/Dosarix12T.mbf"));
}

void TestArchive::slotRotation() {
    int slot = 0;
    QList<int> seen;
    // With three slots the sequence runs 0, 1, 2 and wraps back to 0.
    for (int i = 0; i < 4; ++i) {
        seen << slot;
        slot = nextBackupSlot(slot, 3);
    }
    QCOMPARE(seen, (QList<int>{0, 1, 2, 0}));
    QCOMPARE(nextBackupSlot(126, 127), 0);
    // A damaged count must not divide by zero.
    QCOMPARE(nextBackupSlot(0, 0), 0);
    // A negative count also gives slot 0, like a count of zero.
    QCOMPARE(nextBackupSlot(5, -3), 0);
}

void TestArchive::defaultSlotCount_data() {
    QTest::addColumn<QString>("dir");
    QTest::addColumn<int>("count");
    // Only a directory whose own name ends in lower-case "db" gets 3 slots; upper-case "DB", or
    // "db" as a parent folder, gets 7.
    QTest::newRow("ends in db") << "/home/nurse/homedb" << 3;
    QTest::newRow("upper case DB") << "/home/nurse/homeDB" << 7;
    QTest::newRow("db inside") << "/home/db/data" << 7;
}

void TestArchive::defaultSlotCount() {
    QFETCH(QString, dir);
    QFETCH(int, count);
    QCOMPARE(defaultTotalBackup(dir), count);
}

void TestArchive::volumeLimitFromFreeSpace() {
    // Free space above 2147483647 bytes, the largest 32-bit signed value, is capped there. Below
    // the cap the limit is free space minus 1024: 100000 free bytes give 98976. At exactly
    // 2147483647 the 1024 are taken off too.
    QCOMPARE(volumeLimit(5000000000LL), qint64(2147483647));
    QCOMPARE(volumeLimit(2147483647LL), qint64(2147483647 - 1024));
    QCOMPARE(volumeLimit(100000), qint64(100000 - 1024));

    QTemporaryDir dir;
    // The probe replaces the real measurement of free space, so a 70000-byte disk gives a limit of
    // 68976.
    setFreeSpaceProbe([](const QString&) { return qint64(70000); });
    QCOMPARE(volumeLimitFor(dir.filePath("x.mbf")), qint64(70000 - 1024));
    // An empty probe brings back the real measurement, which later tests rely on; the real free
    // space of the temporary folder must give a positive limit.
    setFreeSpaceProbe({});
    QVERIFY(volumeLimitFor(dir.filePath("x.mbf")) > 0);
}

void TestArchive::startOfDayDueOnANewDay() {
    const QDate today = QDate::currentDate();
    const dbDateTime thisMorning(today.year(), today.month(), today.day(), 8, 30);
    const QDate y = today.addDays(-1);
    const dbDateTime yesterday(y.year(), y.month(), y.day(), 8, 30);
    // A stamp from earlier today, or the current one, is not due; only a stamp from an earlier day
    // is.
    QVERIFY(!startOfDayDue(thisMorning));
    QVERIFY(!startOfDayDue(todayStamp()));
    QVERIFY(startOfDayDue(yesterday));

    // The next run keeps the time of day of the last stamp (08:30) but moves it to today's date.
    const dbDateTime next = todayAtBackupTime(yesterday);
    QCOMPARE(dateText(next), dateText(todayStamp()));
    QCOMPARE(timeText(next), QStringLiteral("08:30"));
}

void TestArchive::locations_data() {
    QTest::addColumn<bool>("use1");
    QTest::addColumn<QString>("path1");
    QTest::addColumn<bool>("use2");
    QTest::addColumn<QString>("path2");
    QTest::addColumn<QStringList>("folders");
    // "A" and "B" exist, "gone" does not; "DB" is the database directory.
    QTest::newRow("both set and different") << true << "A" << true << "B" << QStringList{"A", "B"};
    // A ticked location that does not exist is dropped. When no usable location is left, the
    // database directory is used instead, as in the rows below.
    QTest::newRow("location one deleted") << true << "gone" << true << "B" << QStringList{"B"};
    QTest::newRow("location one deleted, two unused")
        << true << "gone" << false << "B" << QStringList{"DB"};
    QTest::newRow("ticked but blank") << true << "  " << false << "" << QStringList{"DB"};
    QTest::newRow("not ticked") << false << "A" << false << "B" << QStringList{"DB"};
    QTest::newRow("two only") << false << "A" << true << "B" << QStringList{"B"};
}

void TestArchive::locations() {
    QFETCH(bool, use1);
    QFETCH(QString, path1);
    QFETCH(bool, use2);
    QFETCH(QString, path2);
    QFETCH(QStringList, folders);
    QTemporaryDir dir;
    QDir(dir.path()).mkdir("A");
    QDir(dir.path()).mkdir("B");
    // Blank paths are passed through as they are; joining them to the temporary folder would turn
    // them into a folder that exists.
    auto real = [&](const QString& p) { return p.trimmed().isEmpty() ? p : dir.filePath(p); };
    QStringList expected;
    for (const QString& f : folders)
        expected << (f == "DB" ? dir.filePath("db") : dir.filePath(f));
    QCOMPARE(automaticBackupFolders(use1, real(path1), use2, real(path2), dir.filePath("db")),
             expected);
}

void TestArchive::locationFaults_data() {
    QTest::addColumn<bool>("use1");
    QTest::addColumn<QString>("path1");
    QTest::addColumn<bool>("use2");
    QTest::addColumn<QString>("path2");
    QTest::addColumn<int>("fault");
    // Only ticked locations are checked. A missing first or second one gives its own fault, and
    // the same path twice is a fault only when both are ticked.
    QTest::newRow("fine") << true << "A" << true << "B" << int(LocationFault::None);
    QTest::newRow("one missing") << true << "gone" << true << "B"
                                 << int(LocationFault::PathMissing);
    QTest::newRow("two missing") << true << "A" << true << "gone"
                                 << int(LocationFault::Path2Missing);
    QTest::newRow("unticked missing is fine")
        << false << "gone" << false << "gone" << int(LocationFault::None);
    QTest::newRow("same twice") << true << "A" << true << "A" << int(LocationFault::SamePaths);
    QTest::newRow("same twice, one unticked")
        << true << "A" << false << "A" << int(LocationFault::None);
}

void TestArchive::locationFaults() {
    QFETCH(bool, use1);
    QFETCH(QString, path1);
    QFETCH(bool, use2);
    QFETCH(QString, path2);
    QFETCH(int, fault);
    QTemporaryDir dir;
    QDir(dir.path()).mkdir("A");
    QDir(dir.path()).mkdir("B");
    QCOMPARE(int(checkBackupLocations(use1, dir.filePath(path1), use2, dir.filePath(path2))),
             fault);
}

void TestArchive::locationFaultMessages_data() {
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("message");
    // No fault gives an empty message; the others name the missing folder, first or second, or
    // report the two paths as equal.
    QTest::newRow("fine") << int(LocationFault::None) << "";
    QTest::newRow("first missing") << int(LocationFault::PathMissing) << "/mnt/a資料夾不存在.";
    QTest::newRow("second missing") << int(LocationFault::Path2Missing) << "/mnt/b資料夾不存在.";
    QTest::newRow("same twice") << int(LocationFault::SamePaths) << "兩個備份位置不能相同.";
}

void TestArchive::locationFaultMessages() {
    QFETCH(int, fault);
    QFETCH(QString, message);
    QCOMPARE(locationFaultMessage(LocationFault(fault), "/mnt/a", "/mnt/b"), message);
}

void TestArchive::fileDialogFolders_data() {
    QTest::addColumn<bool>("use1");
    QTest::addColumn<QString>("path1");
    QTest::addColumn<QString>("path2");
    QTest::addColumn<QString>("folder");
    // The first path is used when it is ticked, otherwise the second; surrounding spaces are
    // trimmed.
    QTest::newRow("first ticked") << true << "/mnt/a"
                                  << "/mnt/b"
                                  << "/mnt/a";
    QTest::newRow("first unticked") << false << "/mnt/a"
                                    << "/mnt/b"
                                    << "/mnt/b";
    QTest::newRow("blanks dropped") << true << "  /mnt/a "
                                    << ""
                                    << "/mnt/a";
    // A blank chosen path gives an empty folder, with no fallback to the other path even when that
    // one is set.
    QTest::newRow("ticked but blank") << true << "   "
                                      << "/mnt/b"
                                      << "";
    QTest::newRow("second blank") << false << "/mnt/a"
                                  << ""
                                  << "";
}

void TestArchive::fileDialogFolders() {
    QFETCH(bool, use1);
    QFETCH(QString, path1);
    QFETCH(QString, path2);
    QFETCH(QString, folder);
    QCOMPARE(fileDialogFolder(use1, path1, path2), folder);
}

void TestArchive::archiveOpensWithUnzip() {
    TempDatabase temp;
    addDrugs(temp.db(), 50, 20000);
    TBackupFile archive;
    const QString file = temp.filePath("manual.mbf");
    // 50 drugs with 20000 bytes of remarks make a real data file that packDataFile writes as a
    // single archive.
    QVERIFY(packDataFile(temp.db(), archive, file));

    int code = -1;
    // "unzip -Z1" lists only member names, one per line, so the archive must hold exactly one
    // entry, Dosarix.tvr. The verbose listing must show "Defl", meaning the entry is deflated
    // rather than stored.
    const QString listing = run("unzip", {"-Z1", file}, &code);
    QCOMPARE(code, 0);
    QCOMPARE(listing, QStringLiteral("Dosarix.tvr\n"));
    QVERIFY(run("unzip", {"-v", file}).contains("Defl"));

    QTemporaryDir out;
    run("unzip", {"-q", file, "-d", out.path()}, &code);
    QCOMPARE(code, 0);
    QString why;
    // The extracted file must pass the program's own check and hold all 50 drugs.
    QVERIFY2(isSoundDataFile(out.filePath("Dosarix.tvr"), &why), qPrintable(why));
    QCOMPARE(drugCount(out.filePath("Dosarix.tvr")), 50);
    // No copy is left behind in the database directory.
    QCOMPARE(QDir(temp.dir()).entryList({".Dosarix*"}, QDir::Files | QDir::Hidden), QStringList());
}

void TestArchive::progressRunsToHundred() {
    QTemporaryDir dir;
    // 5 << 20 is 5242880 bytes of hex text, large enough for several progress reports.
    writeFile(dir.filePath("data"), randomText(5 << 20));
    QList<int> seen;
    TBackupFile archive;
    archive.onProgress = [&](int p) { seen << p; };
    QVERIFY(archive.pack(dir.filePath("data"), "data", dir.filePath("a.mbf")));
    // Progress must report at least three values, start at 0, end at 100 and never go down;
    // extraction must also end at 100 and never go down.
    QVERIFY(seen.size() >= 3);
    QCOMPARE(seen.first(), 0);
    QCOMPARE(seen.last(), 100);
    QVERIFY(std::is_sorted(seen.begin(), seen.end()));

    seen.clear();
    QVERIFY(archive.extract(dir.filePath("a.mbf"), "data", dir.filePath("back")));
    QCOMPARE(seen.last(), 100);
    QVERIFY(std::is_sorted(seen.begin(), seen.end()));
}

void TestArchive::splitsIntoVolumesAndReadsThemBack_data() {
    QTest::addColumn<qint64>("maxSize");
    // 33333 is not a power of two, 65536 is, and 4000 makes many small volumes out of the same
    // data.
    QTest::newRow("odd size") << qint64(33333);
    QTest::newRow("one block") << qint64(65536);
    QTest::newRow("tiny") << qint64(4000);
}

void TestArchive::splitsIntoVolumesAndReadsThemBack() {
    QFETCH(qint64, maxSize);
    QTemporaryDir dir;
    const QByteArray data = randomText(200000);
    writeFile(dir.filePath("Dosarix.tvr"), data);
    TBackupFile archive;
    // MaxSize caps the size of each file. Every further volume is announced to onNeedDisk with its
    // number, and returning true accepts it.
    archive.MaxSize = maxSize;
    QList<int> asked;
    archive.onNeedDisk = [&](int volume) {
        asked << volume;
        return true;
    };
    const QString file = dir.filePath("split.mbf");
    QVERIFY2(archive.pack(dir.filePath("Dosarix.tvr"), "Dosarix.tvr", file),
             qPrintable(archive.errorText()));

    QVERIFY(!asked.isEmpty());
    qint64 total = QFileInfo(file).size();
    // The first file is filled exactly to the limit before the next volume starts.
    QCOMPARE(QFileInfo(file).size(), maxSize);
    for (int i = 0; i < asked.size(); ++i) {
        // Volumes are asked for in order 2, 3, 4 and so on, one call per volume; each exists as
        // base plus a three-digit number, is not empty and stays within the limit, and no volume
        // exists past the last one asked for.
        QCOMPARE(asked[i], i + 2);
        const QFileInfo volume(volumeFileName(dir.filePath("split."), i + 2));
        QVERIFY2(volume.isFile(), qPrintable(volume.filePath()));
        QVERIFY(volume.size() <= maxSize && volume.size() > 0);
        total += volume.size();
    }
    QVERIFY(!QFileInfo::exists(volumeFileName(dir.filePath("split."), asked.size() + 2)));
    // Roughly the size of the data: hex text deflates to a bit over half.
    QVERIFY(total > data.size() / 2 && total < data.size());

    QVERIFY2(archive.extract(file, "Dosarix.tvr", dir.filePath("back")),
             qPrintable(archive.errorText()));
    // Extraction reads the volumes back in order and must give the original 200000 bytes exactly.
    QCOMPARE(fileBytes(dir.filePath("back")), data);

    // A volume that went missing makes the archive unreadable.
    QFile::remove(volumeFileName(dir.filePath("split."), 2));
    QVERIFY(!archive.extract(file, "Dosarix.tvr", dir.filePath("back2")));
}

void TestArchive::refusedVolumeKeepsPreviousArchive() {
    QTemporaryDir dir;
    writeFile(dir.filePath("data"), randomText(200000));
    const QString file = dir.filePath("keep.mbf");
    // The previous backup had two volumes.
    writeFile(file, "previous backup");
    writeFile(dir.filePath("keep.002"), "its second volume");
    const QStringList before = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    TBackupFile archive;
    archive.MaxSize = 30000;
    QList<int> asked;
    // Refused at the second disk, and at the third.
    for (int refusedAt : {2, 3}) {
        // With refusedAt 2 the first extra volume is refused; with 3 volume 2 is accepted and
        // volume 3 refused. asked keeps growing across both runs, so only its last entry is
        // checked.
        archive.onNeedDisk = [&](int volume) {
            asked << volume;
            return volume < refusedAt;
        };
        QVERIFY(!archive.pack(dir.filePath("data"), "data", file));
        QCOMPARE(asked.last(), refusedAt);
        QCOMPARE(fileBytes(file), QByteArray("previous backup"));
        QCOMPARE(fileBytes(dir.filePath("keep.002")), QByteArray("its second volume"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), before);
    }

    // A write that fails before the first volume is complete keeps the old file.
    archive.MaxSize = 0;
    // With a limit of zero not even the first volume can be written, and a missing source file
    // also fails; neither may touch the old archive.
    QVERIFY(!archive.pack(dir.filePath("data"), "data", file));
    QCOMPARE(fileBytes(file), QByteArray("previous backup"));
    QVERIFY(!archive.pack(dir.filePath("missing"), "data", file));
    QCOMPARE(fileBytes(file), QByteArray("previous backup"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), before);
}

void TestArchive::failedPackFreesItsMemory_data() {
    QTest::addColumn<bool>("fullTarget");
    QTest::newRow("second volume refused") << false;
    QTest::newRow("target file system full") << true;
}

// Every failed pack used to leave libarchive's compressor and write buffer behind (about
// 330 KB); twenty failures in a row must not make the heap grow.
void TestArchive::failedPackFreesItsMemory() {
    QFETCH(bool, fullTarget);
    QTemporaryDir dir;
    writeFile(dir.filePath("data"), randomText(600000));
    // 256 KiB holds less than 600000 bytes of hex text deflated to a bit over half, so the write
    // into it runs out of room.
    SmallFileSystem target(256 * 1024);
    QVERIFY2(target.isMounted(), qPrintable(target.error()));
    TBackupFile archive;
    // With unsplitVolumeSize the archive is not split and fails only on the full disk; with 30000
    // it fails when onNeedDisk refuses the second volume.
    archive.MaxSize = fullTarget ? unsplitVolumeSize : 30000;
    archive.onNeedDisk = [](int) { return false; };
    const QString file = fullTarget ? target.filePath("a.mbf") : dir.filePath("a.mbf");
    auto failOnce = [&] {
        QVERIFY(!archive.pack(dir.filePath("data"), "data", file));
        QVERIFY(!QFileInfo::exists(file));
    };
    // One failure before measuring, so that anything allocated once and kept is not counted as
    // growth.
    failOnce(); // whatever is made once and kept
    // mallinfo2 is glibc's; uordblks is the number of bytes held in allocated blocks.
    const std::size_t before = mallinfo2().uordblks;
    for (int i = 0; i < 20; ++i)
        failOnce();
    const std::size_t after = mallinfo2().uordblks;
    // Twenty failures may add at most 512 KiB between them.
    QVERIFY2(after < before + 512 * 1024,
             qPrintable(QStringLiteral("heap grew by %1 bytes").arg(qint64(after - before))));
    // No partial archive or temporary file may remain on the small file system.
    QCOMPARE(QDir(target.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestArchive::programFiles_data() {
    QTest::addColumn<QString>("target"); // relative to the database directory
    QTest::addColumn<bool>("own");
    // Anything that resolves to the data file counts as the program's own, under any spelling of
    // its path and through a symbolic or hard link, as do the lock file and the journal even while
    // no journal exists. A slot file beside it, or a file of the same name in another folder, does
    // not.
    QTest::newRow("data file") << "Dosarix.tvr" << true;
    QTest::newRow("data file, other spelling") << "../db/./Dosarix.tvr" << true;
    QTest::newRow("symbolic link elsewhere") << "../elsewhere/link.mbf" << true;
    QTest::newRow("hard link elsewhere") << "../elsewhere/hard.mbf" << true;
    QTest::newRow("lock file") << "Dosarix.lock" << true;
    QTest::newRow("journal, absent now") << "Dosarix.tvr-journal" << true;
    QTest::newRow("slot file beside it") << "Dosarix0.mbf" << false;
    QTest::newRow("same name elsewhere") << "../elsewhere/Dosarix.tvr" << false;
}

void TestArchive::programFiles() {
    QFETCH(QString, target);
    QFETCH(bool, own);
    QTemporaryDir top;
    QDir(top.path()).mkdir("db");
    QDir(top.path()).mkdir("elsewhere");
    // The database opens in the current directory, as slowBackup also relies on, so that is moved
    // into "db" first.
    QDir::setCurrent(top.filePath("db"));
    {
        tavroDatabase db;
        QVERIFY(db.open());
        // A hard link shares the data file's inode, so a name check alone would not find it.
        QVERIFY(QFile::link(top.filePath("db/Dosarix.tvr"), top.filePath("elsewhere/link.mbf")));
        QCOMPARE(::link(QFile::encodeName(top.filePath("db/Dosarix.tvr")).constData(),
                        QFile::encodeName(top.filePath("elsewhere/hard.mbf")).constData()),
                 0);
        writeFile(top.filePath("elsewhere/Dosarix.tvr"), "another folder's file");
        QCOMPARE(isProgramFile(db, QDir(top.filePath("db")).filePath(target)), own);
    }
    // The temporary folder is deleted when the test ends; moving out of it keeps later tests from
    // running in a removed directory.
    QDir::setCurrent(QDir::tempPath());
}

// The data file, its lock file and a link to it as the archive: nothing is written, the data
// file stays byte for byte as it was, and the program goes on working.
void TestArchive::programFilesNeverPacked() {
    TempDatabase temp;
    addDrugs(temp.db(), 10, 2000);
    const QString dataFile = temp.filePath("Dosarix.tvr");
    QTemporaryDir elsewhere;
    QVERIFY(QFile::link(dataFile, elsewhere.filePath("Dosarix0.mbf")));
    const QByteArray data = fileBytes(dataFile);
    const QByteArray lock = fileBytes(temp.filePath("Dosarix.lock"));
    const QStringList files = QDir(temp.dir()).entryList(QDir::Files | QDir::Hidden);
    TBackupFile archive;
    // The data file, its lock file, its journal, and a link to the data file from another folder.
    for (const QString& target :
         {dataFile, temp.filePath("Dosarix.lock"), temp.filePath("Dosarix.tvr-journal"),
          elsewhere.filePath("Dosarix0.mbf")})
        QVERIFY2(!packDataFile(temp.db(), archive, target), qPrintable(target));
    // Refusing must happen before any byte is written: the data, the lock file, the folder listing
    // and the link all stay as they were.
    QCOMPARE(fileBytes(dataFile), data);
    QCOMPARE(fileBytes(temp.filePath("Dosarix.lock")), lock);
    QCOMPARE(QDir(temp.dir()).entryList(QDir::Files | QDir::Hidden), files);
    QVERIFY(QFileInfo(elsewhere.filePath("Dosarix0.mbf")).isSymLink());
    // The open database still answers and takes new drugs: 10 plus 2 makes 12.
    QCOMPARE(temp.db().userCount(), 1);
    addDrugs(temp.db(), 2, 100, 5);
    QCOMPARE(drugCount(dataFile), 12);
}

// The database directory has less room left than the data file's size; the backup target
// has room. The data file's bytes go straight into the archive.
void TestArchive::backupNeedsNoRoomBesideDataFile() {
    // A 4 MiB (4194304-byte) file system holds the database, so free space beside it can be made
    // smaller than the data file.
    SmallFileSystem disk(4 << 20);
    QVERIFY2(disk.isMounted(), qPrintable(disk.error()));
    TempDatabase temp(disk.path());
    // 40 drugs with 1500000 bytes of hex remarks give a data file above 1400000 bytes.
    addDrugs(temp.db(), 40, 1500000);
    const QString dataFile = temp.filePath("Dosarix.tvr");
    const qint64 size = QFileInfo(dataFile).size();
    QVERIFY(size > 1400000);
    // Filling a quarter of the file's size leaves less free room than the file itself, so no copy
    // of it would fit beside it.
    QVERIFY(disk.fill(size / 4));
    QVERIFY(disk.freeBytes() < size);
    const QByteArray before = fileBytes(dataFile);

    QTemporaryDir target;
    TBackupFile archive;
    const QString file = target.filePath("Dosarix0.mbf");
    QVERIFY(packDataFile(temp.db(), archive, file));
    QVERIFY(archive.extract(file, "Dosarix.tvr", target.filePath("check.tvr")));
    // The archive holds the data file exactly as it was before packing.
    QCOMPARE(fileBytes(target.filePath("check.tvr")), before);
    QCOMPARE(drugCount(target.filePath("check.tvr")), 40);
    QCOMPARE(QDir(temp.dir()).entryList({".*"}, QDir::Files | QDir::Hidden), QStringList());
    // The program's lock on the data file is gone with the backup: another writer gets in.
    sqlite3* other = nullptr;
    // BEGIN EXCLUSIVE only succeeds when no other connection holds a lock on the file.
    QCOMPARE(sqlite3_open(QFile::encodeName(dataFile).constData(), &other), SQLITE_OK);
    QCOMPARE(sqlite3_exec(other, "BEGIN EXCLUSIVE; ROLLBACK", nullptr, nullptr, nullptr),
             SQLITE_OK);
    sqlite3_close(other);
}

void TestArchive::restoreReplacesDataFile() {
    TempDatabase temp;
    addDrugs(temp.db(), 10, 2000);
    TBackupFile archive;
    const QString file = temp.filePath("Dosarix0.mbf");
    // The archive holds 10 drugs; 5 more are then added, so the file on disk has 15.
    QVERIFY(packDataFile(temp.db(), archive, file));
    addDrugs(temp.db(), 5, 200, 9);
    const QString dataFile = QString::fromStdString(temp.db().dataFile());
    // The program's connection is closed before restoring, so the file being replaced is not held
    // open.
    temp.db().close();
    QCOMPARE(drugCount(dataFile), 15);
    // A journal from an interrupted write must not be played back into the restored file.
    writeFile(dataFile + "-journal", randomText(4096));

    // After the restore the count is back to 10, the journal is gone, the file passes the
    // program's check, and no hidden working file is left.
    QVERIFY(restoreDataFile(archive, file, dataFile));
    QCOMPARE(drugCount(dataFile), 10);
    QVERIFY(!QFileInfo::exists(dataFile + "-journal"));
    QVERIFY(isSoundDataFile(dataFile));
    QCOMPARE(QDir(temp.dir()).entryList({".Dosarix*"}, QDir::Files | QDir::Hidden), QStringList());
}

void TestArchive::restoreKeepsPermissions_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("otherOwner");
    QTest::newRow("0644") << 0644 << false;
    QTest::newRow("0640") << 0640 << false;
    QTest::newRow("0664, another owner and group") << 0664 << true;
}

// Another account sharing the folder must still open the data file after a restore.
void TestArchive::restoreKeepsPermissions() {
    QFETCH(int, mode);
    QFETCH(bool, otherOwner);
    TempDatabase temp;
    addDrugs(temp.db(), 3, 300);
    TBackupFile archive;
    QVERIFY(packDataFile(temp.db(), archive, temp.filePath("Dosarix0.mbf")));
    const QString dataFile = temp.filePath("Dosarix.tvr");
    temp.db().close();
    const QByteArray path = QFile::encodeName(dataFile);
    // The mode is set on the file the restore will replace, so it must be carried over to the new
    // file.
    QCOMPARE(::chmod(path.constData(), mode_t(mode)), 0);
    if (otherOwner) {
        // Changing the owner to other ids needs root.
        QCOMPARE(::geteuid(), uid_t(0)); // the tests run as root, as in CI
        QCOMPARE(::chown(path.constData(), 4321, 5432), 0);
    }
    struct stat before {};
    QCOMPARE(::stat(path.constData(), &before), 0);

    QVERIFY(restoreDataFile(archive, temp.filePath("Dosarix0.mbf"), dataFile));
    struct stat after {};
    QCOMPARE(::stat(path.constData(), &after), 0);
    // A new inode shows that the file was replaced, not written in place, so mode, owner and group
    // had to be copied onto it.
    QVERIFY(after.st_ino != before.st_ino); // it is the restored file
    QCOMPARE(int(after.st_mode & 07777), mode);
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_gid, before.st_gid);
    QCOMPARE(drugCount(dataFile), 3);
}

void TestArchive::badArchiveLeavesDataFile_data() {
    QTest::addColumn<QString>("kind");
    // Half of a real archive, a zip holding another file, bytes that are not a zip, a Dosarix.tvr
    // that is not SQLite, an SQLite file without the program's tables, and a copy of the real data
    // file with damaged pages.
    QTest::newRow("truncated archive") << "truncated";
    QTest::newRow("zip of another file") << "other";
    QTest::newRow("not a zip") << "garbage";
    QTest::newRow("Dosarix.tvr that is not a database") << "text";
    QTest::newRow("database of another program") << "foreign";
    QTest::newRow("corrupted data file") << "corrupt";
}

void TestArchive::badArchiveLeavesDataFile() {
    QFETCH(QString, kind);
    TempDatabase temp;
    addDrugs(temp.db(), 20, 40000);
    const QString dataFile = QString::fromStdString(temp.db().dataFile());
    TBackupFile archive;
    const QString file = temp.filePath("bad.mbf");
    QTemporaryDir work;
    // Each entry is zipped from its own working folder so it is stored under its bare name; the
    // old archive is removed first because zip adds to an archive that already exists. "-1" is
    // zip's fastest compression.
    auto zipAs = [&](const QString& name, const QByteArray& content) {
        writeFile(work.filePath(name), content);
        QFile::remove(file);
        int code = -1;
        QProcess zip;
        zip.setWorkingDirectory(work.path());
        zip.start("zip", {"-q", "-1", file, name});
        QVERIFY(zip.waitForFinished());
        code = zip.exitCode();
        QCOMPARE(code, 0);
    };
    if (kind == "truncated") {
        QVERIFY(packDataFile(temp.db(), archive, file));
        const QByteArray whole = fileBytes(file);
        // Cutting the archive in half removes its end, so reading it must fail.
        writeFile(file, whole.left(whole.size() / 2));
    } else if (kind == "other") {
        zipAs("notes.txt", "not a data file");
    } else if (kind == "garbage") {
        writeFile(file, randomText(10000));
    } else if (kind == "text") {
        zipAs("Dosarix.tvr", randomText(10000));
    } else if (kind == "foreign") {
        sqlite3* other = nullptr;
        sqlite3_open(QFile::encodeName(work.filePath("Dosarix.tvr")).constData(), &other);
        sqlite3_exec(other, "CREATE TABLE t(x); INSERT INTO t VALUES(1)", nullptr, nullptr,
                     nullptr);
        sqlite3_close(other);
        zipAs("Dosarix.tvr", fileBytes(work.filePath("Dosarix.tvr")));
    } else if (kind == "corrupt") {
        QVERIFY(QFile::copy(dataFile, work.filePath("Dosarix.tvr")));
        QFile f(work.filePath("Dosarix.tvr"));
        QVERIFY(f.open(QIODevice::ReadWrite));
        // Overwrite pages in the middle of the file, past the schema page.
        f.seek(f.size() / 2);
        // 8192 bytes of one fixed value across the middle of the file.
        f.write(QByteArray(8192, '\x5a'));
        f.close();
        zipAs("Dosarix.tvr", fileBytes(work.filePath("Dosarix.tvr")));
    }
    // The program's connection is closed before the restore is tried, as in a real restore.
    temp.db().close();
    const QByteArray before = fileBytes(dataFile);
    QVERIFY(!before.isEmpty());

    // Every kind of bad archive must be refused, leave the data file unchanged byte for byte, and
    // leave no hidden working file in the folder.
    QVERIFY(!restoreDataFile(archive, file, dataFile));
    QCOMPARE(fileBytes(dataFile), before);
    QCOMPARE(QDir(temp.dir()).entryList({".Dosarix*"}, QDir::Files | QDir::Hidden), QStringList());
}

// The child writes an automatic backup over Dosarix0.mbf in a backup location slowly; the
// parent kills it with SIGKILL in the middle of writing. The next backup into the location
// removes the unfinished volume, and nothing else.
void TestArchive::killedBackupKeepsOldSlotFile() {
    TempDatabase temp;
    // 8 MiB of hex remarks make an archive that takes long enough to write, with the child's
    // pauses, to be caught in the middle.
    addDrugs(temp.db(), 40, 8 << 20);
    QTemporaryDir location;
    TBackupFile archive;
    const QString slot = automaticBackupFile(location.path(), "Dosarix", 0, false);
    QVERIFY(packDataFile(temp.db(), archive, slot));
    const QByteArray old = fileBytes(slot);
    // Five more drugs, so the next backup holds 45 and differs from the slot file.
    addDrugs(temp.db(), 5, 5000, 11);
    // Files of the user's that look alike, and a volume another backup is writing now.
    const QStringList theirs{"Dosarix0.mbf.backup", ".Dosarix0.mbf.AbC123", "notes.txt",
                             ".Dosarix0.mbf.AbC123.part", "Dosarix0.mbf.Xy12Zw.dosarix-part"};
    // Each of these names differs from the pattern of an unfinished volume: no leading dot, the
    // wrong ending, or no random part; cleanup must leave them all.
    for (const QString& name : theirs)
        writeFile(location.filePath(name), "keep me");
    // This name does match the pattern, but the exclusive flock held below marks it as a backup
    // still being written, which must survive the cleanup.
    const QString busy = location.filePath(".Dosarix1.mbf.Q1w2E3.dosarix-part");
    writeFile(busy, "being written");
    const int busyFd = ::open(QFile::encodeName(busy).constData(), O_RDONLY);
    QVERIFY(busyFd >= 0 && ::flock(busyFd, LOCK_EX) == 0);

    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    // The child is this same test program, started in the mode main handles for "--slow-backup";
    // forwarded channels put its output in the parent's log.
    child.start(QCoreApplication::applicationFilePath(), {"--slow-backup", temp.dir(), slot});
    QVERIFY(child.waitForStarted());
    // Wait for the new archive to be half-written beside the old one.
    QElapsedTimer timer;
    timer.start();
    QString unfinished;
    // Polls every 2 ms, for at most 20 seconds and only while the child runs, until an unfinished
    // volume for slot 0 passes 100000 bytes.
    while (unfinished.isEmpty() && timer.elapsed() < 20000 && child.state() == QProcess::Running) {
        for (const QFileInfo& f :
             QDir(location.path())
                 .entryInfoList({".Dosarix0.mbf.*.dosarix-part"}, QDir::Files | QDir::Hidden))
            if (f.size() > 100000)
                unfinished = f.fileName();
        if (unfinished.isEmpty())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    QVERIFY2(!unfinished.isEmpty(), "the child never started writing");
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    QVERIFY(child.waitForFinished());
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    // The slot file still holds the old archive, which extracts to a sound file with 40 drugs, and
    // the unfinished volume is still there.
    QCOMPARE(fileBytes(slot), old);
    QVERIFY(archive.extract(slot, "Dosarix.tvr", temp.filePath("check.tvr")));
    QVERIFY(isSoundDataFile(temp.filePath("check.tvr")));
    QCOMPARE(drugCount(temp.filePath("check.tvr")), 40);
    QVERIFY(QFileInfo::exists(location.filePath(unfinished)));

    // The next backup into the location (to another slot) clears the leftover away.
    QVERIFY(
        packDataFile(temp.db(), archive, automaticBackupFile(location.path(), "Dosarix", 1, true)));
    // The next backup removed the leftover but kept the look-alike files and the busy volume.
    QVERIFY(!QFileInfo::exists(location.filePath(unfinished)));
    for (const QString& name : theirs)
        QCOMPARE(fileBytes(location.filePath(name)), QByteArray("keep me"));
    QCOMPARE(fileBytes(busy), QByteArray("being written"));
    ::close(busyFd);
    QCOMPARE(QDir(temp.dir()).entryList({".Dosarix*"}, QDir::Files | QDir::Hidden), QStringList());
    // The new slot file holds all 45 drugs.
    QVERIFY(archive.extract(automaticBackupFile(location.path(), "Dosarix", 1, true), "Dosarix.tvr",
                            temp.filePath("check.tvr")));
    QCOMPARE(drugCount(temp.filePath("check.tvr")), 45);
}

// The child of killedBackupKeepsOldSlotFile: backs the database in dir up into file, slowly.
static int slowBackup(const QString& dir, const QString& file) {
    // The database opens from the current directory, so the child moves into the parent's database
    // folder first.
    QDir::setCurrent(dir);
    tavroDatabase db;
    if (!db.open())
        return 2;
    TBackupFile archive;
    // A 300 ms pause at each progress report slows the pack enough to be killed in the middle.
    archive.onProgress = [](int) { std::this_thread::sleep_for(std::chrono::milliseconds(300)); };
    // Exit code 2 means the database did not open, 1 that the backup failed, 0 that it succeeded.
    return packDataFile(db, archive, file) ? 0 : 1;
}

int main(int argc, char** argv) {
    // The child mode is checked before any test setup and runs with QCoreApplication, with no GUI;
    // it takes exactly the flag, a folder and a file.
    if (argc == 4 && qstrcmp(argv[1], "--slow-backup") == 0) {
        QCoreApplication app(argc, argv);
        return slowBackup(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    // The tests themselves need a QApplication; QTEST_SET_MAIN_SOURCE_PATH records the source path
    // that QtTest uses to find test data.
    QApplication app(argc, argv);
    dosarixTestSetup(app);
    TestArchive tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "test_archive.moc"
