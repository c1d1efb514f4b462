/*
 * Packs one file into a ZIP archive through libarchive, reads it back, and restores a checked data
 * file from it. pack() drives libarchive's writer, whose output callback is VolumeWriter.
 * VolumeWriter cuts the stream into volumes of at most MaxSize bytes, keeps each in a locked
 * temporary file beside its final name, and renames them into place only after the whole archive
 * is written. extract() feeds libarchive's reader through VolumeReader, which reads the archive
 * file and then volume 2, 3 and so on until one cannot be opened. Both directions report through
 * TBackupFile::progress and leave failure text in error_. restoreDataFile chains extract,
 * isSoundDataFile and a rename over the data file.
 */
#include "backup/archive.h"

#include "storage/log.h"
#include "storage/records.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <archive.h>
#include <archive_entry.h>
#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Buffer size for reading the source, reading volumes and extracting: 1 << 20 = 1048576 bytes.
constexpr std::size_t chunkSize = 1 << 20;

// Converts a Qt path to the local 8-bit file name form that the POSIX calls here take.
QByteArray nativePath(const QString& path) {
    return QFile::encodeName(path);
}

// Builds "what: <strerror text>" from the current errno. It must run before any other call can
// change errno.
QString systemError(const QString& what) {
    return what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

// A file descriptor closed when it goes out of scope.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes the held descriptor, if there is one, and takes fd in its place. reset() with no
    // argument only closes.
    void reset(int fd = -1) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }
    // Gives up ownership without closing, so the caller can close the descriptor itself and check
    // the result, as extract() does.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_ = -1;
};

// Loops because write() may take fewer bytes than asked. An interrupted call (EINTR) is retried;
// any other error returns false and leaves errno for systemError. A size of zero returns true at
// once.
bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Makes a rename into the directory survive a power cut.
void syncDirectoryOf(const QString& path) {
    // Opens the folder that holds path, not path itself. A failed open is ignored, so the sync is
    // only attempted.
    const int fd =
        ::open(nativePath(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Ends the name of a volume while it is written beside its final name (".<name>.XXXXXX" and
// this): distinct enough that a leftover is never mistaken for a file of the user's.
constexpr const char* unfinishedSuffix = ".dosarix-part";

} // namespace

// Lists hidden files matching ".*" plus the suffix, then confirms each name with the stricter
// isUnfinishedVolumeName pattern. A file is unlinked only when a non-blocking exclusive flock
// succeeds. A writer in openVolume holds that lock while its descriptor is open, so a volume being
// written fails the lock and stays.
void removeUnfinishedVolumes(const QString& folder) {
    const QStringList names =
        QDir(folder).entryList({QStringLiteral(".*") + QLatin1String(unfinishedSuffix)},
                               QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        if (!isUnfinishedVolumeName(name))
            continue;
        const QByteArray path = nativePath(QDir(folder).filePath(name));
        // With O_NOFOLLOW a symbolic link of that name fails to open, so it is skipped rather than
        // followed.
        Fd fd(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (fd.get() < 0 || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        ::unlink(path.constData());
    }
}

namespace {

// Deleters that let unique_ptr call libarchive's free functions on every return path of pack() and
// extract().
struct ArchiveWriteDeleter {
    void operator()(archive* a) const { archive_write_free(a); }
};
struct ArchiveReadDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct EntryDeleter {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};

} // namespace

// Cuts libarchive's output into volumes of at most MaxSize bytes. Each volume goes to a
// temporary file beside its final name (held with a lock while it is written, so that no
// other backup takes it for a leftover); all of them are renamed into place once the whole
// archive is written.
//
// A failure is recorded here and never reported to libarchive: it then runs its finishing
// and closing steps, which free its compressor and buffers, while the rest of its output is
// dropped. pack() asks `failed` after every step.
struct VolumeWriter {
    // base is computed once from the archive path; volumes 2 and up are named from it.
    VolumeWriter(TBackupFile& o, const QString& path)
        : owner(o), archivePath(path), base(volumeBaseName(path)) {}
    ~VolumeWriter() { discard(); }

    // finalName is where the volume goes. tempName is its mkstemps name until it is renamed, and
    // is cleared after that. fd is its open, locked descriptor.
    struct Volume {
        QString finalName;
        QByteArray tempName;
        Fd fd;
    };

    TBackupFile& owner;
    QString archivePath;
    QString base;
    // Volume holds an Fd, which can be neither copied nor moved, so each Volume lives behind a
    // unique_ptr.
    std::vector<std::unique_ptr<Volume>> volumes;
    // Bytes already in the current volume; write() compares this with MaxSize to decide when to
    // start the next volume.
    qint64 written = 0;
    bool failed = false;

    Volume* current() { return volumes.empty() ? nullptr : volumes.back().get(); }

    // Volume 1 is named archivePath itself and volume n > 1 is named volumeFileName(base, n). A
    // MaxSize of zero or less fails before any file is made, since no byte could go in.
    bool openVolume(int number) {
        if (owner.MaxSize <= 0) {
            owner.error_ = QStringLiteral("no room for volume %1").arg(number);
            return false;
        }
        auto volume = std::make_unique<Volume>();
        volume->finalName = number == 1 ? archivePath : volumeFileName(base, number);
        const QFileInfo info(volume->finalName);
        // The temporary name is "." + final file name + ".XXXXXX" + suffix, in the same folder.
        // For example, /b/Data.zip as volume 1 becomes /b/.Data.zip.XXXXXX<suffix>.
        volume->tempName = nativePath(info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                                      QStringLiteral(".XXXXXX") + QLatin1String(unfinishedSuffix));
        // mkstemps replaces the six X's and keeps the last strlen(unfinishedSuffix) characters
        // unchanged. It creates the file with mode 0600, which the fchmod below widens to 0644.
        const int f = ::mkstemps(volume->tempName.data(), int(std::strlen(unfinishedSuffix)));
        if (f < 0) {
            owner.error_ = systemError(volume->finalName);
            return false;
        }
        volume->fd.reset(f);
        ::flock(f, LOCK_EX | LOCK_NB);
        ::fchmod(f, 0644);
        volumes.push_back(std::move(volume));
        // Starting at zero lets write() fill the new volume up to MaxSize.
        written = 0;
        return true;
    }

    // Puts every volume in place: the further volumes first, the archive file itself last.
    bool publish() {
        // Every volume is flushed to disk before the first rename is attempted.
        for (auto& volume : volumes) {
            if (::fsync(volume->fd.get()) != 0) {
                owner.error_ = systemError(volume->finalName);
                return false;
            }
        }
        // Reverse order puts the archive file, volume 1, in place last. Clearing tempName marks a
        // volume as already in place, so discard() no longer unlinks it.
        for (auto v = volumes.rbegin(); v != volumes.rend(); ++v) {
            Volume& volume = **v;
            if (::rename(volume.tempName.constData(), nativePath(volume.finalName).constData()) !=
                0) {
                owner.error_ = systemError(volume.finalName);
                return false;
            }
            volume.tempName.clear();
            volume.fd.reset();
        }
        syncDirectoryOf(archivePath);
        // Emptying the list leaves the destructor's discard() nothing to remove.
        volumes.clear();
        return true;
    }

    // Drops every volume not yet in place; their final names keep what they held before.
    void discard() {
        for (auto& volume : volumes) {
            if (!volume->tempName.isEmpty())
                ::unlink(volume->tempName.constData());
            volume->fd.reset();
        }
        volumes.clear();
    }

    // Spreads size bytes over volumes. When the current volume holds MaxSize bytes, onNeedDisk is
    // asked about volume volumes.size() + 1 and a new volume is opened; MaxSize is read again
    // afterwards because the handler may change it. For example, with MaxSize 100, written 90 and
    // size 30, 10 bytes finish volume 1 and 20 go to volume 2. Once failed is set, nothing more is
    // written.
    la_ssize_t write(const char* data, std::size_t size) {
        std::size_t left = size;
        while (left > 0 && !failed) {
            if (written >= owner.MaxSize) {
                const int next = int(volumes.size()) + 1;
                if (!owner.onNeedDisk || !owner.onNeedDisk(next)) {
                    owner.error_ = QStringLiteral("volume %1 refused").arg(next);
                    failed = true;
                    break;
                }
                if (!openVolume(next)) {
                    failed = true;
                    break;
                }
            }
            // room is above zero here. Either written is below MaxSize after the check above, or a
            // new volume starts at zero with MaxSize above zero.
            const std::size_t room = static_cast<std::size_t>(owner.MaxSize - written);
            const std::size_t n = std::min(left, room);
            if (!writeAll(current()->fd.get(), data, n)) {
                owner.error_ = systemError(current()->finalName);
                failed = true;
                break;
            }
            data += n;
            left -= n;
            written += static_cast<qint64>(n);
        }
        // Taken in full even after a failure: see above.
        return static_cast<la_ssize_t>(size);
    }

    // libarchive hands back the client pointer given to archive_write_open2, which is this
    // VolumeWriter.
    static la_ssize_t writeCallback(archive*, void* client, const void* buffer, std::size_t size) {
        return static_cast<VolumeWriter*>(client)->write(static_cast<const char*>(buffer), size);
    }
};

// Feeds libarchive the archive and then its further volumes, one after the other.
struct VolumeReader {
    VolumeReader(TBackupFile& o, const QString& path)
        : owner(o), archivePath(path), base(volumeBaseName(path)) {}

    TBackupFile& owner;
    QString archivePath;
    QString base;
    // Number of the open volume; 0 until the first openVolume succeeds.
    int volume = 0;
    Fd fd;
    // libarchive is handed a pointer into this buffer. Its contents stay as they are until the
    // next read call.
    std::vector<char> buffer = std::vector<char>(chunkSize);
    // consumed counts bytes read across all volumes. total is filled in by extract() from the file
    // sizes. Together they drive the progress percentage.
    qint64 consumed = 0;
    qint64 total = 0;

    // On failure fd and volume stay unchanged and no error is set. For a volume after the first,
    // that simply ends the archive.
    bool openVolume(int number) {
        const QString name = number == 1 ? archivePath : volumeFileName(base, number);
        const int f = ::open(nativePath(name).constData(), O_RDONLY | O_CLOEXEC);
        if (f < 0)
            return false;
        fd.reset(f);
        volume = number;
        return true;
    }

    // Returns the next chunk of the volumes read one after another. A zero-byte read moves on to
    // the next volume; if that volume cannot be opened, returning 0 tells libarchive the data has
    // ended. Errors other than EINTR return -1 with error_ set.
    la_ssize_t read(const void** out) {
        for (;;) {
            const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                owner.error_ = systemError(archivePath);
                return -1;
            }
            if (n > 0) {
                consumed += n;
                owner.progress(consumed, total);
                *out = buffer.data();
                return n;
            }
            // This volume is used up: the archive goes on in the next one, if there is one.
            if (!openVolume(volume + 1))
                return 0;
        }
    }

    static la_ssize_t readCallback(archive*, void* client, const void** out) {
        return static_cast<VolumeReader*>(client)->read(out);
    }
};

// Turns done/total into a whole percentage capped at 100, and calls onProgress only when it
// differs from the last one reported. For example, 3 MiB done of 7 MiB gives 300 / 7 = 42. A total
// of zero or less counts as 100.
void TBackupFile::progress(qint64 done, qint64 total) {
    const int percent =
        total > 0 ? static_cast<int>(std::min<qint64>(100, done * 100 / total)) : 100;
    if (percent != lastPercent_) {
        lastPercent_ = percent;
        if (onProgress)
            onProgress(percent);
    }
}

// Wraps an open file as a Source. Size and mtime come from fstat on the same descriptor. Reads use
// pread at explicit offsets, so the descriptor's own position plays no part. The lambda captures
// by reference, so it is only usable during this call.
bool TBackupFile::pack(const QString& sourceFile, const QString& entryName,
                       const QString& archivePath) {
    error_.clear();
    Fd source(::open(nativePath(sourceFile).constData(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (source.get() < 0 || ::fstat(source.get(), &st) != 0) {
        error_ = systemError(sourceFile);
        return false;
    }
    Source from;
    from.size = st.st_size;
    from.mtimeSeconds = st.st_mtim.tv_sec;
    from.mtimeNanoseconds = st.st_mtim.tv_nsec;
    from.read = [&](char* buffer, qint64 offset, qint64 length) {
        while (length > 0) {
            const ssize_t n =
                ::pread(source.get(), buffer, static_cast<std::size_t>(length), offset);
            if (n < 0 && errno == EINTR)
                continue;
            // A zero return before length is filled means the file ended early, shorter than its
            // fstat size. That is reported as a change during packing.
            if (n <= 0) {
                error_ = n < 0 ? systemError(sourceFile)
                               : sourceFile + QStringLiteral(" changed while it was packed");
                return false;
            }
            buffer += n;
            offset += n;
            length -= n;
        }
        return true;
    };
    return pack(from, entryName, archivePath);
}

// Steps in order: remove leftovers, open volume 1, open libarchive with VolumeWriter as output,
// write the single entry header, stream the source in chunkSize pieces, then finish, close and
// publish.
bool TBackupFile::pack(const Source& source, const QString& entryName, const QString& archivePath) {
    error_.clear();
    // -1 matches no percentage, so the first progress call is always reported.
    lastPercent_ = -1;
    // Leftovers are removed before this writer makes its own temporary volume, so that volume is
    // never among them.
    removeUnfinishedVolumes(QFileInfo(archivePath).absolutePath());

    VolumeWriter writer(*this, archivePath);
    if (!writer.openVolume(1))
        return false;

    std::unique_ptr<archive, ArchiveWriteDeleter> a(archive_write_new());
    archive_write_set_format_zip(a.get());
    archive_write_set_options(a.get(), "zip:compression=deflate,zip:compression-level=1");
    // Blocks of 64 KiB go to the callback. The last block is padded to a multiple of 1 byte, so
    // the archive ends where its data ends.
    archive_write_set_bytes_per_block(a.get(), 64 * 1024);
    archive_write_set_bytes_in_last_block(a.get(), 1);
    // Only a write callback is given, because VolumeWriter opens and publishes the volumes itself.
    if (archive_write_open2(a.get(), &writer, nullptr, VolumeWriter::writeCallback, nullptr,
                            nullptr) != ARCHIVE_OK) {
        error_ = QString::fromUtf8(archive_error_string(a.get()));
        return false;
    }

    std::unique_ptr<archive_entry, EntryDeleter> entry(archive_entry_new());
    archive_entry_set_pathname_utf8(entry.get(), entryName.toUtf8().constData());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0644);
    archive_entry_set_size(entry.get(), source.size);
    archive_entry_set_mtime(entry.get(), source.mtimeSeconds, source.mtimeNanoseconds);

    bool ok = archive_write_header(a.get(), entry.get()) == ARCHIVE_OK;
    std::vector<char> buffer(chunkSize);
    qint64 done = 0;
    progress(0, source.size);
    // The loop stops on a libarchive error, on a volume failure recorded by the writer, or when
    // every byte is packed. A zero-size source writes no data.
    while (ok && !writer.failed && done < source.size) {
        const qint64 n = std::min<qint64>(qint64(buffer.size()), source.size - done);
        // source.read may already have set error_, as the file lambda does. The generic text is
        // used only when it did not.
        if (!source.read(buffer.data(), done, n)) {
            if (error_.isEmpty())
                error_ = QStringLiteral("cannot read what is packed");
            ok = false;
            break;
        }
        // archive_write_data returns the number of bytes it accepted. Any other value, including a
        // negative error, ends the loop.
        if (archive_write_data(a.get(), buffer.data(), static_cast<std::size_t>(n)) != n) {
            ok = false;
            break;
        }
        done += n;
        progress(done, source.size);
    }
    // Always finished and closed, also after a failure: only these steps free libarchive's
    // compressor and write buffer.
    ok = archive_write_finish_entry(a.get()) == ARCHIVE_OK && ok;
    ok = archive_write_close(a.get()) == ARCHIVE_OK && ok;
    // publish runs only if every step succeeded. Otherwise discard() unlinks the temporary
    // volumes.
    ok = ok && !writer.failed && writer.publish();
    if (!ok) {
        if (error_.isEmpty())
            error_ = QString::fromUtf8(archive_error_string(a.get()));
        writer.discard();
        return false;
    }
    progress(100, 100);
    return true;
}

// Opens volume 1 and sums the sizes of the consecutive volume files for progress. It then scans
// entries until it finds a regular file whose last path component equals entryName, and streams
// that entry into destFile.
bool TBackupFile::extract(const QString& archivePath, const QString& entryName,
                          const QString& destFile) {
    error_.clear();
    lastPercent_ = -1;
    VolumeReader reader(*this, archivePath);
    if (!reader.openVolume(1)) {
        error_ = systemError(archivePath);
        return false;
    }
    // The size of every volume that follows, for the progress.
    for (int v = 1;; ++v) {
        QFileInfo info(v == 1 ? archivePath : volumeFileName(reader.base, v));
        if (!info.isFile())
            break;
        reader.total += info.size();
    }

    std::unique_ptr<archive, ArchiveReadDeleter> a(archive_read_new());
    archive_read_support_format_zip(a.get());
    if (archive_read_open(a.get(), &reader, nullptr, VolumeReader::readCallback, nullptr) !=
        ARCHIVE_OK) {
        error_ = QString::fromUtf8(archive_error_string(a.get()));
        return false;
    }
    archive_entry* entry = nullptr;
    for (;;) {
        const int r = archive_read_next_header(a.get(), &entry);
        if (r == ARCHIVE_EOF) {
            // Every entry was read and none matched; destFile has not been opened, so it is not
            // created or truncated.
            error_ = archivePath + QStringLiteral(" holds no ") + entryName;
            return false;
        }
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
            error_ = QString::fromUtf8(archive_error_string(a.get()));
            return false;
        }
        // Stored folders are ignored: only the bare file name counts.
        const char* name = archive_entry_pathname_utf8(entry);
        if (!name)
            name = archive_entry_pathname(entry);
        const QString path = QString::fromUtf8(name ? name : "");
        if (archive_entry_filetype(entry) == AE_IFREG &&
            path.section(QLatin1Char('/'), -1) == entryName)
            break;
        // Skips a non-matching entry's data so that the next header can be read.
        archive_read_data_skip(a.get());
    }

    Fd out(
        ::open(nativePath(destFile).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (out.get() < 0) {
        error_ = systemError(destFile);
        return false;
    }
    std::vector<char> buffer(chunkSize);
    for (;;) {
        const la_ssize_t n = archive_read_data(a.get(), buffer.data(), buffer.size());
        if (n < 0) {
            error_ = QString::fromUtf8(archive_error_string(a.get()));
            return false;
        }
        if (n == 0)
            break;
        if (!writeAll(out.get(), buffer.data(), static_cast<std::size_t>(n))) {
            error_ = systemError(destFile);
            return false;
        }
    }
    // fsync and close are both checked, since a write error may only show at close. release()
    // hands the descriptor over so Fd does not close it a second time.
    if (::fsync(out.get()) != 0 || ::close(out.release()) != 0) {
        error_ = systemError(destFile);
        return false;
    }
    progress(100, 100);
    return true;
}

// Matches the whole name against: ".", at least one character, ".", six letters or digits, then
// the suffix. That is the shape openVolume gives its temporary files. The suffix is escaped so its
// "." matches only a dot.
bool isUnfinishedVolumeName(const QString& fileName) {
    static const QRegularExpression pattern(QStringLiteral("^\\..+\\.[A-Za-z0-9]{6}") +
                                            QRegularExpression::escape(unfinishedSuffix) +
                                            QStringLiteral("$"));
    return pattern.match(fileName).hasMatch();
}

// Examples: /home/a.b/Data.zip gives /home/a.b/Data.; /b/Data.tar.gz gives /b/Data.; /b/Data gives
// /b/Data. When there is no slash, lastIndexOf returns -1 and the search starts at 0.
QString volumeBaseName(const QString& archivePath) {
    // Only the file name is searched: a "." in a folder name must not move the volumes.
    const qsizetype slash = archivePath.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = archivePath.indexOf(QLatin1Char('.'), slash + 1);
    return dot < 0 ? archivePath + QLatin1Char('.') : archivePath.left(dot + 1);
}

// For example, base /b/Data. and volume 12 give /b/Data.012. Numbers of 1000 and up take more than
// three digits.
QString volumeFileName(const QString& base, int volume) {
    return base + QString::asprintf("%03d", volume);
}

bool isSoundDataFile(const QString& file, QString* why) {
    auto explain = [why](const QString& text) {
        if (why)
            *why = text;
        return false;
    };
    sqlite3* raw = nullptr;
    const int rc =
        sqlite3_open_v2(nativePath(file).constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
    // sqlite3_open_v2 can return a handle even when it fails, so the handle is owned before rc is
    // checked and its error message is read from it.
    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, sqlite3_close);
    if (rc != SQLITE_OK)
        return explain(QString::fromUtf8(raw ? sqlite3_errmsg(raw) : "cannot open"));

    sqlite3_stmt* rawStmt = nullptr;
    if (sqlite3_prepare_v2(db.get(), "PRAGMA integrity_check", -1, &rawStmt, nullptr) != SQLITE_OK)
        return explain(QString::fromUtf8(sqlite3_errmsg(db.get())));
    std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> check(rawStmt, sqlite3_finalize);
    if (sqlite3_step(check.get()) != SQLITE_ROW)
        return explain(QString::fromUtf8(sqlite3_errmsg(db.get())));
    const auto* result = reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0));
    if (!result || std::strcmp(result, "ok") != 0)
        return explain(QString::fromUtf8(result ? result : "integrity check failed"));
    // The integrity statement is finalized before rawStmt is reused for the next prepare.
    check.reset();

    if (sqlite3_prepare_v2(db.get(),
                           "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?", -1,
                           &rawStmt, nullptr) != SQLITE_OK)
        return explain(QString::fromUtf8(sqlite3_errmsg(db.get())));
    std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> table(rawStmt, sqlite3_finalize);
    for (const TableDescriptorBase* declared : allTables()) {
        if (declared->addedLater())
            continue; // a backup made before the table existed; the next open adds it
        // Resetting before each bind lets one prepared statement run again for every table.
        // SQLITE_TRANSIENT makes SQLite copy the name.
        sqlite3_reset(table.get());
        sqlite3_bind_text(table.get(), 1, declared->name().c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(table.get()) != SQLITE_ROW)
            return explain(QStringLiteral("no table ") + QString::fromStdString(declared->name()));
    }
    return true;
}

// Steps in order: make a temporary file beside dataFile, extract into it, check it, copy mode and
// owner from the old file, remove the old journal, then rename over dataFile. A failure before the
// rename returns false, and QTemporaryFile removes the staged file.
bool restoreDataFile(TBackupFile& archive, const QString& archivePath, const QString& dataFile) {
    const QFileInfo target(dataFile);
    // Beside the data file, so that the rename below replaces it in one step; removed unless
    // it became the data file.
    QTemporaryFile staged(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                          QStringLiteral(".restore.XXXXXX"));
    if (!staged.open()) {
        qCWarning(lcBackup) << "restore:" << staged.errorString();
        return false;
    }
    // Closed so that extract() opens the same name itself; QTemporaryFile still removes it on
    // destruction.
    staged.close();
    const QString tempName = staged.fileName();
    const QByteArray temp = nativePath(tempName);
    if (!archive.extract(archivePath, target.fileName(), tempName)) {
        qCWarning(lcBackup) << "restore:" << archive.errorText();
        return false;
    }
    QString why;
    if (!isSoundDataFile(tempName, &why)) {
        qCWarning(lcBackup) << "restore:" << archivePath << "is not a sound data file:" << why;
        return false;
    }
    // Whoever could open the replaced file can open the restored one: same permission bits,
    // and the same owner and group when we may set them.
    struct stat previous {};
    if (::stat(nativePath(dataFile).constData(), &previous) == 0) {
        // chown is tried only when the effective uid is 0. A failed chown is logged and the
        // restore goes on, while a failed chmod stops it.
        if (::geteuid() == 0 && ::chown(temp.constData(), previous.st_uid, previous.st_gid) != 0)
            qCWarning(lcBackup) << "restore:" << std::strerror(errno);
        if (::chmod(temp.constData(), previous.st_mode & 07777) != 0) {
            qCWarning(lcBackup) << "restore:" << std::strerror(errno);
            return false;
        }
    } else {
        // umask can only be read by setting it, so it is set to 0 and put straight back. The file
        // then gets 0644 without the masked bits: umask 022 gives 0644, and 077 gives 0600.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::chmod(temp.constData(), 0644 & ~mask);
    }
    // A journal left beside the old file would be played back into the restored one.
    ::unlink((nativePath(dataFile) + "-journal").constData());
    if (::rename(temp.constData(), nativePath(dataFile).constData()) != 0) {
        qCWarning(lcBackup) << "restore:" << std::strerror(errno);
        return false;
    }
    // The staged name was renamed onto dataFile, so auto removal is turned off to keep
    // QTemporaryFile from removing the restored file.
    staged.setAutoRemove(false);
    syncDirectoryOf(dataFile);
    return true;
}
