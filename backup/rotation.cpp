/*
 * Holds the rules of the automatic backups: file names per slot and kind, the choice of folders,
 * slot rotation, the daily due check, and the volume size taken from the free space. That free
 * space comes from a probe that can be replaced. It also checks the chosen folders, keeps an
 * archive from landing on the database's own files, and packs the committed data file into an
 * archive. Free space is read through freeSpace() only, so a probe set by setFreeSpaceProbe
 * affects every volumeLimitFor call.
 */
#include "backup/rotation.h"

#include "backup/archive.h"
#include "storage/edit.h"
#include "storage/log.h"
#include "storage/seam.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

QString automaticBackupFile(const QString& folder, const QString& databaseName, int slot,
                            bool atExit) {
    // Example: folder /b, name shop, slot 2 gives /b/shop2T.mbf at exit and /b/shop2.mbf at the
    // start of the day, so the two kinds rotate separate files.
    return QDir(folder).filePath(databaseName + QString::number(slot) +
                                 (atExit ? QStringLiteral("T.mbf") : QStringLiteral(".mbf")));
}

namespace {

qint64 realFreeSpace(const QString& folder) {
    QStorageInfo storage(folder);
    // A folder whose storage cannot be read counts as having no free space.
    return storage.isValid() ? storage.bytesAvailable() : 0;
}

FreeSpaceProbe& freeSpace() {
    // The function-local probe is the one setFreeSpaceProbe swaps.
    static FreeSpaceProbe probe = realFreeSpace;
    return probe;
}

bool usable(bool used, const QString& path) {
    // A folder is used only when it is ticked, not blank and an existing directory.
    return used && !path.trimmed().isEmpty() && QFileInfo(path).isDir();
}
} // namespace

QStringList automaticBackupFolders(bool usePath, const QString& path, bool usePath2,
                                   const QString& path2, const QString& databaseDirectory) {
    QStringList folders;
    if (usable(usePath, path))
        folders << path;
    if (usable(usePath2, path2))
        folders << path2;
    if (folders.isEmpty())
        folders << databaseDirectory;
    return folders;
}

int nextBackupSlot(int slot, int total) {
    // std::max keeps a total of 0 or less from dividing by zero; with total 0 the slot stays 0.
    return (slot + 1) % std::max(total, 1);
}

int defaultTotalBackup(const QString& databaseDirectory) {
    return databaseDirectory.endsWith(QStringLiteral("db")) ? 3 : 7;
}

bool startOfDayDue(const dbDateTime& lastBackupDate) {
    dbDateTime day = lastBackupDate;
    // Setting the time to 00:00 leaves only the day, which is compared with todayStamp.
    setTimeText(QStringLiteral("00:00"), day);
    return day != todayStamp();
}

dbDateTime todayAtBackupTime(const dbDateTime& lastBackupDate) {
    dbDateTime result = todayStamp();
    setTimeText(timeText(lastBackupDate), result);
    return result;
}

qint64 volumeLimit(qint64 freeBytes) {
    // Example: 10,000 free bytes under the cap give a limit of 8,976, leaving a margin of 1,024
    // bytes.
    return freeBytes > unsplitVolumeSize ? unsplitVolumeSize : freeBytes - 1024;
}

qint64 volumeLimitFor(const QString& path) {
    QFileInfo info(path);
    QString dir = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    // The walk climbs to the nearest existing folder, so a file not yet made is measured on the
    // disk it will land on.
    while (!QFileInfo(dir).isDir() && !QDir(dir).isRoot())
        dir = QFileInfo(dir).absolutePath();
    return volumeLimit(freeSpace()(dir));
}

FreeSpaceProbe setFreeSpaceProbe(FreeSpaceProbe probe) {
    // realFreeSpace is passed to swapSeam as the fallback probe.
    return swapSeam(freeSpace(), std::move(probe), FreeSpaceProbe(realFreeSpace));
}

LocationFault checkBackupLocations(bool usePath, const QString& path, bool usePath2,
                                   const QString& path2) {
    // The checks run in order, so a missing first folder is reported before anything else; the two
    // paths are compared as text.
    if (usePath && !QFileInfo(path).isDir())
        return LocationFault::PathMissing;
    if (usePath2 && !QFileInfo(path2).isDir())
        return LocationFault::Path2Missing;
    if (usePath && usePath2 && path == path2)
        return LocationFault::SamePaths;
    return LocationFault::None;
}

QString locationFaultMessage(LocationFault fault, const QString& path, const QString& path2) {
    switch (fault) {
    case LocationFault::None:
        break;
    case LocationFault::PathMissing:
        return path + QStringLiteral("資料夾不存在.");
    case LocationFault::Path2Missing:
        return path2 + QStringLiteral("資料夾不存在.");
    case LocationFault::SamePaths:
        return QStringLiteral("兩個備份位置不能相同.");
    }
    return QString();
}

QString fileDialogFolder(bool usePath, const QString& path, const QString& path2) {
    // The first folder wins when it is ticked; otherwise the second is used even if empty.
    return (usePath ? path : path2).trimmed();
}

bool isProgramFile(const tavroDatabase& db, const QString& path) {
    const std::string data = db.dataFile();
    const std::vector<std::string> own{data, data + "-journal", data + "-wal", data + "-shm",
                                       db.lockFile()};
    auto identity = [](const QByteArray& file, struct stat& st) {
        return ::stat(file.constData(), &st) == 0;
    };
    auto same = [](const struct stat& a, const struct stat& b) {
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    };
    // By name in the database directory: a journal is there only while a write is under way.
    const QFileInfo target(path);
    struct stat folder {
    }, databaseFolder{};
    // The folders are compared by device and inode, so any spelling of the database folder
    // matches, and names not present on disk yet are still caught.
    if (identity(QFile::encodeName(target.absolutePath()), folder) &&
        identity(QFile::encodeName(QString::fromStdString(db.directory())), databaseFolder) &&
        same(folder, databaseFolder)) {
        for (const std::string& file : own)
            if (QFileInfo(QString::fromStdString(file)).fileName() == target.fileName())
                return true;
    }
    // By identity: another name for one of them.
    struct stat chosen {};
    // A path that does not exist cannot be another name for an existing file.
    if (!identity(QFile::encodeName(path), chosen))
        return false;
    for (const std::string& file : own) {
        struct stat st {};
        // stat follows symbolic links, so a link or a hard link to a database file matches.
        if (identity(QByteArray::fromStdString(file), st) && same(st, chosen))
            return true;
    }
    return false;
}

void removeBackupLeftovers(const tavroDatabase& db, const QString& archivePath) {
    // Copies left by a restore that was killed (and by backups of earlier versions, which
    // copied the data file first).
    const QFileInfo data(QString::fromStdString(db.dataFile()));
    QDir folder(data.absolutePath());
    for (const QString& stale :
         folder.entryList({QStringLiteral(".") + data.fileName() + QStringLiteral(".backup.*"),
                           QStringLiteral(".") + data.fileName() + QStringLiteral(".restore.*")},
                          QDir::Files | QDir::Hidden))
        folder.remove(stale);
    // The archive's folder is cleared of unfinished volumes only when an archive path is given.
    if (!archivePath.isEmpty())
        removeUnfinishedVolumes(QFileInfo(archivePath).absolutePath());
}

bool packDataFile(tavroDatabase& db, TBackupFile& archive, const QString& archivePath) {
    // The archive would overwrite or alias the live data, so nothing is packed.
    if (isProgramFile(db, archivePath)) {
        qCWarning(lcBackup) << "backup:" << archivePath << "is a file of the database itself";
        return false;
    }
    const QFileInfo data(QString::fromStdString(db.dataFile()));
    removeBackupLeftovers(db);
    TBackupFile::Source source;
    struct stat st {};
    // If stat fails, the source keeps its default times.
    if (::stat(QFile::encodeName(data.absoluteFilePath()).constData(), &st) == 0) {
        source.mtimeSeconds = st.st_mtim.tv_sec;
        source.mtimeNanoseconds = st.st_mtim.tv_nsec;
    }
    bool readable = false;
    bool packed = false;
    try {
        // readable is set only when the callback runs, which separates an unreadable data file
        // from a failed pack; source.read refers to the snapshot and is used only inside the
        // callback.
        packed = db.readCommittedFile([&](const tavroDatabase::FileSnapshot& file) {
            readable = true;
            source.size = file.size;
            source.read = [&file](char* buffer, qint64 offset, qint64 length) {
                return file.read(buffer, offset, length);
            };
            return archive.pack(source, data.fileName(), archivePath);
        });
    } catch (const dbException& e) {
        qCWarning(lcBackup) << "backup:" << e.what();
        return false;
    }
    if (!readable)
        qCWarning(lcBackup) << "backup: the data file cannot be read";
    else if (!packed)
        qCWarning(lcBackup) << "backup:" << archive.errorText();
    return packed;
}
