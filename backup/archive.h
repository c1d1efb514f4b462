#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// The backup archive: one file packed into a ZIP archive (fastest deflate) that any unzip
// tool opens, split into volumes when a volume size limit is reached. The first volume is
// the archive file itself; further volumes are named by volumeFileName.
class TBackupFile {
public:
    // Largest volume in bytes; read again after each need-disk answer.
    qint64 MaxSize = 2147483647;
    // Percentage of the work done, 0 to 100, reported whenever it changes.
    std::function<void(int percent)> onProgress;
    // A volume is full: volume is the number of the next one (2 for the first split).
    // Returns whether to go on; the handler may change MaxSize first.
    std::function<bool(int volume)> onNeedDisk;

    // What is packed: its size, its last-write time and a way to read it. read fills
    // `length` bytes from `offset` and says whether it could.
    struct Source {
        qint64 size = 0;
        qint64 mtimeSeconds = 0;
        long mtimeNanoseconds = 0;
        std::function<bool(char* buffer, qint64 offset, qint64 length)> read;
    };

    // Packs sourceFile as the one entry entryName (a bare file name). Every volume is written
    // beside its final name and all of them are renamed into place only when the whole
    // archive is written, so a refused volume, a failed or an interrupted backup leaves the
    // previous files of those names byte for byte as they were. Unfinished volumes that an
    // interrupted backup left in the archive's folder are removed first.
    bool pack(const QString& sourceFile, const QString& entryName, const QString& archivePath);
    bool pack(const Source& source, const QString& entryName, const QString& archivePath);

    // Extracts the entry whose bare file name is entryName from the archive and its further
    // volumes (read in order) into destFile, which is created or truncated.
    bool extract(const QString& archivePath, const QString& entryName, const QString& destFile);

    // Why the last pack or extract failed, for the developer's eyes (stderr).
    const QString& errorText() const { return error_; }

private:
    friend struct VolumeWriter;
    friend struct VolumeReader;
    void progress(qint64 done, qint64 total);
    QString error_;
    int lastPercent_ = -1;
};

// The archive's path up to and including the first "." of its file name; the path and a "."
// when the file name has none. The volume number follows it.
QString volumeBaseName(const QString& archivePath);
// base followed by the volume number in three digits: "Dosarix." and 2 give "Dosarix.002".
QString volumeFileName(const QString& base, int volume);

// Whether fileName is the name of a volume being written beside its final name (or one that
// an interrupted backup left behind).
bool isUnfinishedVolumeName(const QString& fileName);
// Removes the unfinished volumes an interrupted backup left in folder. A volume that another
// backup is writing right now is locked and stays.
void removeUnfinishedVolumes(const QString& folder);

// A sound data file of this program: SQLite reads it without fault (integrity check) and it
// holds every table the program declares.
bool isSoundDataFile(const QString& file, QString* why = nullptr);

// Replaces dataFile by the data file packed in archivePath. The archive is extracted to a
// temporary file beside dataFile and checked first; on any failure dataFile is left exactly
// as it was. The restored file keeps the permission bits of the one it replaces (and its
// owner and group when the program runs as root). The database must be closed.
bool restoreDataFile(TBackupFile& archive, const QString& archivePath, const QString& dataFile);
