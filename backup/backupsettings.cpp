/*
 * Keeps the automatic-backup settings in the data file's single BackupRecord, reading through a
 * view-only cursor and writing through an update cursor inside dbWrite. The window loads and saves
 * the record with loadBackupSettings and saveBackupSettings. The start-of-day backup is read with
 * startOfDayBackupDue and moved on with recordStartOfDayBackup only after its copies are made. The
 * exit backup is claimed, and its slot advanced, by claimExitBackup before any copy is made. The
 * folders of a due backup come from automaticBackupFolders in rotation.cpp.
 */
#include "backup/backupsettings.h"

#include "backup/rotation.h"
#include "storage/edit.h"
#include "storage/storage.h"

namespace {

// Converts the stored UTF-8 paths, with the database's directory as the fallback folder.
QStringList foldersOf(const tavroDatabase& db, const BackupRecord& r) {
    return automaticBackupFolders(r.backupPath, QString::fromUtf8(r.path), r.backupPath2,
                                  QString::fromUtf8(r.path2),
                                  QString::fromStdString(db.directory()));
}

} // namespace

BackupSettings loadBackupSettings(tavroDatabase& db) {
    // Most calls only read; a write is opened only when no record exists.
    tavroCursor<BackupRecord> cursor(db, dbCursorViewOnly);
    if (cursor.select() == 0) {
        dbWrite(
            [&] {
                // Looked for again inside the write: another copy of the program may have
                // made it meanwhile.
                if (cursor.select() > 0)
                    return;
                const BackupSettings defaults;
                BackupRecord fresh;
                // Stamped today, so the start-of-day check counts from today.
                fresh.lastBackupDate = todayStamp();
                fresh.everytime = defaults.everytime;
                fresh.everyday = defaults.everyday;
                fresh.everyhour = defaults.everyhour;
                fresh.lastBackup = 0;
                // defaultTotalBackup returns 3 or 7, which fits in std::int8_t.
                fresh.totalBackup = static_cast<std::int8_t>(
                    defaultTotalBackup(QString::fromStdString(db.directory())));
                fresh.hour = 1;
                insert(fresh, db);
                // Selecting again after the insert lets the read below reach the new record.
                cursor.select();
            },
            db);
    }
    // The window shows the stored record, also the one just created.
    const BackupRecord& r = *cursor;
    BackupSettings s;
    s.everytime = r.everytime;
    s.everyday = r.everyday;
    s.everyhour = r.everyhour;
    s.hour = r.hour;
    s.totalBackup = r.totalBackup;
    s.path = QString::fromUtf8(r.path);
    s.path2 = QString::fromUtf8(r.path2);
    // The time part of lastBackupDate serves as the daily backup time.
    s.backupTime = timeText(r.lastBackupDate);
    s.backupPath = r.backupPath;
    s.backupPath2 = r.backupPath2;
    return s;
}

void saveBackupSettings(tavroDatabase& db, const BackupSettings& s) {
    dbWrite(
        [&] {
            tavroCursor<BackupRecord> cursor(db, dbCursorForUpdate);
            // Without a record nothing is stored.
            if (cursor.select() == 0)
                return;
            BackupRecord& r = *cursor;
            r.everytime = s.everytime;
            r.everyday = s.everyday;
            r.everyhour = s.everyhour;
            r.totalBackup = static_cast<std::int8_t>(s.totalBackup);
            r.hour = static_cast<std::int8_t>(s.hour);
            r.path = s.path.trimmed();
            r.path2 = s.path2.trimmed();
            r.backupPath = s.backupPath;
            r.backupPath2 = s.backupPath2;
            // The backup time is written into the time part of lastBackupDate.
            setTimeText(s.backupTime, r.lastBackupDate);
            cursor.update();
        },
        db);
}

std::optional<AutomaticBackup> startOfDayBackupDue(tavroDatabase& db) {
    std::optional<AutomaticBackup> due;
    tavroCursor<BackupRecord> cursor(db, dbCursorViewOnly);
    // Due when the daily backup is on and the last one is not from today; it writes the slot
    // stored in lastBackup.
    if (cursor.select() > 0 && cursor->everyday && startOfDayDue(cursor->lastBackupDate))
        due = AutomaticBackup{cursor->lastBackup, false, foldersOf(db, *cursor)};
    return due;
}

void recordStartOfDayBackup(tavroDatabase& db, const AutomaticBackup& done) {
    dbWrite(
        [&] {
            tavroCursor<BackupRecord> cursor(db, dbCursorForUpdate);
            if (cursor.select() == 0)
                return;
            // Keeps the stored time of day and takes today's date.
            cursor->lastBackupDate = todayAtBackupTime(cursor->lastBackupDate);
            // Example: slot 6 with 7 kept gives slot 0 next.
            cursor->lastBackup =
                static_cast<std::int8_t>(nextBackupSlot(done.slot, cursor->totalBackup));
            cursor->isEveryTime = false;
            cursor.update();
        },
        db);
}

std::optional<AutomaticBackup> claimExitBackup(tavroDatabase& db) {
    std::optional<AutomaticBackup> due;
    dbWrite(
        [&] {
            tavroCursor<BackupRecord> cursor(db, dbCursorForUpdate);
            if (cursor.select() == 0 || !cursor->everytime)
                return;
            // The slot is read before it is advanced, so this backup writes the old slot while the
            // record already points to the next one.
            due = AutomaticBackup{cursor->lastBackup, true, foldersOf(db, *cursor)};
            cursor->lastBackup =
                static_cast<std::int8_t>(nextBackupSlot(due->slot, cursor->totalBackup));
            cursor->isEveryTime = true;
            cursor.update();
        },
        db);
    return due;
}

bool exitBackupWanted(tavroDatabase& db) {
    tavroCursor<BackupRecord> cursor(db, dbCursorViewOnly);
    return cursor.select() > 0 && cursor->everytime;
}
