#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class tavroDatabase;

// The settings of the automatic backups as the backup window shows and edits them; stored in
// the data file's one BackupRecord.
struct BackupSettings {
    bool everytime = false;
    bool everyday = true;
    bool everyhour = false;
    int totalBackup = 7;
    int hour = 1;
    QString path;
    QString path2;
    bool backupPath = false;
    bool backupPath2 = false;
    QString backupTime; // "HH:mm" of the daily backup
};

// The stored settings. A data file without them first gets a record: the start-of-day backup
// on, counted from today, keeping defaultTotalBackup slots. Commits that record.
BackupSettings loadBackupSettings(tavroDatabase& db);

// Stores what the window shows over the record (nothing when there is none) and commits:
// folders are stored trimmed, and a backup time that is not a time keeps the stored one.
void saveBackupSettings(tavroDatabase& db, const BackupSettings& settings);

// One automatic backup that is due: the slot it writes and the folders it writes to.
struct AutomaticBackup {
    int slot = 0;
    bool atExit = false;
    QStringList folders;
};

// The start-of-day backup when it is on and not yet made today; nothing is written.
std::optional<AutomaticBackup> startOfDayBackupDue(tavroDatabase& db);
// Records that the start-of-day backup `done` has been made (each of its copies written or
// reported failed): the record moves on to the next slot and to today, at its backup time,
// and is committed. Called only then, so a backup that was interrupted (the program killed,
// the power cut) runs again, with the same slot, at the next start of the day.
void recordStartOfDayBackup(tavroDatabase& db, const AutomaticBackup& done);
// Claims the backup made at each exit when it is on: the record moves on to the next slot
// and is committed before any copy is made.
std::optional<AutomaticBackup> claimExitBackup(tavroDatabase& db);
// Whether the program backs up at every exit (reads only; claimExitBackup then claims it).
bool exitBackupWanted(tavroDatabase& db);
