#include "storage/database.h"

#include "storage/log.h"
#include "storage/query.h"
#include "storage/records.h"
#include "storage/seam.h"
#include "storage/selectionmemo.h"
#include "storage/strokeorder.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>
#include <QString>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace {

using storage_detail::sqlName;

tavroDatabase* currentDatabase = nullptr;

FileSystemProbe& fileSystemProbe() {
    static FileSystemProbe probe = probeFileSystem;
    return probe;
}

const char* sqlType(FieldType type) {
    switch (type) {
    case FieldType::String:
    case FieldType::RefArray:
        return "TEXT";
    case FieldType::Real4:
    case FieldType::Real8:
    case FieldType::TDateTime:
        return "REAL";
    default:
        return "INTEGER";
    }
}

enum class StoredKind { Text, Number, Untyped };

StoredKind storedKind(const std::string& declared) {
    std::string upper;
    for (char c : declared)
        upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper.empty() || upper.find("BLOB") != std::string::npos)
        return StoredKind::Untyped;
    if (upper.find("TEXT") != std::string::npos || upper.find("CHAR") != std::string::npos ||
        upper.find("CLOB") != std::string::npos)
        return StoredKind::Text;
    return StoredKind::Number;
}

std::string defaultValue(FieldType type) {
    switch (type) {
    case FieldType::String:
        return "''";
    case FieldType::RefArray:
        return "'[]'";
    case FieldType::DateTime:
    case FieldType::TDateTime:
        // A date nobody gave reads as "no date", in a new table and in a column added to an
        // older file alike: zero would be a real day (1 January 1970), and a stop date of that
        // day would take every medication line of an older file off the sheet.
        return "-1";
    default:
        return "0";
    }
}

} // namespace

FileSystemKind probeFileSystem(const std::string& directory) {
    const QStorageInfo volume(QString::fromStdString(directory));
    if (volume.isReadOnly() || access(directory.c_str(), W_OK) != 0)
        return FileSystemKind::ReadOnly;
    // The mount's type as the kernel names it; FUSE mounts say which program serves them
    // ("fuse.sshfs"), and sshfs and friends are network mounts.
    const QByteArray type = volume.fileSystemType().toLower();
    if (type == "iso9660" || type == "udf") // CD, DVD
        return FileSystemKind::ReadOnly;
    for (const char* network : {"nfs", "cifs", "smb", "ncp", "afs", "coda", "9p", "ceph", "sshfs",
                                "rclone", "s3fs", "davfs", "gvfs", "ftp", "webdav"})
        if (type.contains(network))
            return FileSystemKind::Network;
    return FileSystemKind::Local;
}

std::function<void()>& placeTakenHook() {
    static std::function<void()> hook;
    return hook;
}

std::function<void()> tavroDatabase::setPlaceTakenHook(std::function<void()> hook) {
    return swapSeam(placeTakenHook(), std::move(hook));
}

FileSystemProbe tavroDatabase::setFileSystemProbe(FileSystemProbe probe) {
    return swapSeam(fileSystemProbe(), std::move(probe), FileSystemProbe(probeFileSystem));
}

tavroDatabase::tavroDatabase() : previous_(currentDatabase) {
    currentDatabase = this;
}

tavroDatabase::~tavroDatabase() {
    try {
        close();
    } catch (...) {
    }
    if (currentDatabase == this)
        currentDatabase = previous_;
}

tavroDatabase& tavroDatabase::current() {
    if (!currentDatabase)
        throw dbException(dbException::DatabaseError, "no database");
    return *currentDatabase;
}

bool tavroDatabase::hasCurrent() {
    return currentDatabase != nullptr;
}

int tavroDatabase::errorClass() const {
    switch (db_ ? sqlite3_errcode(db_) & 0xff : SQLITE_OK) {
    case SQLITE_BUSY:
        return dbException::FileBusy;
    case SQLITE_FULL:
        return dbException::DiskFull;
    default:
        return dbException::DatabaseError;
    }
}

void tavroDatabase::fail(const std::string& what) const {
    std::string message = what;
    if (db_) {
        message += ": ";
        message += sqlite3_errmsg(db_);
    }
    throw dbException(errorClass(), message);
}

void tavroDatabase::exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : "error";
        sqlite3_free(error);
        throw dbException(errorClass(), message + " (" + sql + ")");
    }
}

void tavroDatabase::setLockWait(int lockWaitMs) {
    if (!db_)
        return;
    if (lockWaitMs < 0) {
        sqlite3_busy_handler(
            db_,
            [](void*, int) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                return 1;
            },
            nullptr);
    } else {
        sqlite3_busy_timeout(db_, lockWaitMs);
    }
}

namespace {

// What an SQLite error code says about a data file that could not be opened.
dbOpenFailure failureOf(int sqliteCode) {
    switch (sqliteCode & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return dbOpenFailure::FileBusy;
    case SQLITE_FULL:
        return dbOpenFailure::DiskFull;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return dbOpenFailure::Damaged;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
    case SQLITE_CANTOPEN:
        return dbOpenFailure::FolderNotWritable;
    default:
        return dbOpenFailure::Other;
    }
}

dbOpenFailure failureOfErrno(int error) {
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return dbOpenFailure::DiskFull;
    case EROFS:
        return dbOpenFailure::ReadOnlyMedia;
    case EACCES:
    case EPERM:
        return dbOpenFailure::FolderNotWritable;
    default:
        return dbOpenFailure::Other;
    }
}

// The name a new data file is built under before it takes its own.
// SQLite's page cache for a data file of fileBytes, in KiB: the file and a quarter more, at
// least 2 MB, at most 64 MB.
long long cacheKibibytes(long long fileBytes) {
    constexpr long long least = 2 << 10, most = 64 << 10;
    return std::clamp(fileBytes / 1024 * 5 / 4, least, most);
}

std::string newFilePrefix(const std::string& dataFile) {
    const std::size_t slash = dataFile.rfind('/');
    return dataFile.substr(0, slash + 1) + "." + dataFile.substr(slash + 1) + ".new-";
}

} // namespace

bool tavroDatabase::refuse(dbOpenFailure why) {
    openFailure_ = why;
    return false;
}

bool tavroDatabase::attach(const char* name) {
    if (instanceSlots_.count() > 0)
        return true;
    openFailure_ = dbOpenFailure::None;
    if (directory_.empty()) {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd)) {
            qCWarning(lcStorage) << "no current directory";
            return refuse(dbOpenFailure::NoDirectory);
        }
        const FileSystemKind kind = fileSystemProbe()(cwd);
        if (kind != FileSystemKind::Local) {
            qCWarning(lcStorage) << cwd << "is not on a local writable disk";
            return refuse(kind == FileSystemKind::Network ? dbOpenFailure::NetworkShare
                                                          : dbOpenFailure::ReadOnlyMedia);
        }
        directory_ = cwd;
    }
    name_ = name;
    dataFile_ = directory_ + "/" + name_ + ".tvr";
    lockFile_ = directory_ + "/" + name_ + ".lock";
    // The journal of every write is made in the folder: a folder the user may not write
    // fails the first save, so it is refused now.
    if (::access(directory_.c_str(), W_OK) != 0) {
        const int error = errno;
        qCWarning(lcStorage) << directory_.c_str() << "cannot be written:" << std::strerror(error);
        return refuse(error == EROFS ? dbOpenFailure::ReadOnlyMedia
                                     : dbOpenFailure::FolderNotWritable);
    }
    const std::optional<int> users = instanceSlots_.acquire(lockFile_, placeTakenHook());
    if (!users) {
        const int error = errno;
        qCWarning(lcStorage) << "cannot lock" << lockFile_.c_str();
        return refuse(failureOfErrno(error));
    }
    usersAtAttach_ = *users;
    return true;
}

int tavroDatabase::userCount() const {
    return instanceSlots_.count();
}

void tavroDatabase::closeConnection() {
    if (!db_)
        return;
    finalizeStatements();
    sqlite3_close(db_);
    db_ = nullptr;
}

bool tavroDatabase::connect(const std::string& path, int lockWaitMs) {
    // The connection is used by the program's one user-interface thread only, so SQLite's own
    // locking of it is left out: a list search steps through thousands of index entries and
    // would otherwise take and release a lock for each.
    if (sqlite3_open_v2(path.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        qCWarning(lcStorage) << (db_ ? sqlite3_errmsg(db_) : "out of memory");
        openFailure_ = db_ ? failureOf(sqlite3_errcode(db_)) : dbOpenFailure::Other;
        closeConnection();
        return false;
    }
    // A data file this user may read but not write opens read-only: every save would fail.
    if (sqlite3_db_readonly(db_, "main") == 1) {
        qCWarning(lcStorage) << path.c_str() << "cannot be written";
        closeConnection();
        return refuse(dbOpenFailure::FolderNotWritable);
    }
    // Undone work must not leave a remembered selection in use: see rememberedSelection.
    sqlite3_rollback_hook(
        db_, [](void* self) { ++static_cast<tavroDatabase*>(self)->undos_; }, this);
    sqlite3_trace_v2(db_, SQLITE_TRACE_STMT, traceStatement, this);
    try {
        setLockWait(lockWaitMs);
        collationVersion_ = registerStrokeOrder(db_);
    } catch (const dbException& e) {
        qCWarning(lcStorage) << e.what();
        closeConnection();
        return refuse(dbOpenFailure::Other);
    }
    return true;
}

bool tavroDatabase::checkStoredVersion() {
    // Only read here: a file that a newer program wrote is left exactly as it is.
    storedSchemaVersion_ = 0;
    auto query = [this](const char* sql, int& value) {
        sqlite3_stmt* stmt = nullptr;
        int rc = sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr);
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(stmt);
            if (rc == SQLITE_ROW) {
                value = sqlite3_column_int(stmt, 0);
                rc = SQLITE_OK;
            } else if (rc == SQLITE_DONE) {
                rc = SQLITE_OK;
            }
        }
        sqlite3_finalize(stmt);
        return rc;
    };
    int hasTable = 0;
    int rc = query("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'AboutConfig'",
                   hasTable);
    if (rc == SQLITE_OK && hasTable)
        rc = query("SELECT max(\"version\") FROM \"AboutConfig\"", storedSchemaVersion_);
    if (rc != SQLITE_OK) {
        qCWarning(lcStorage) << "reading the schema version:" << sqlite3_errmsg(db_);
        return refuse(failureOf(rc));
    }
    if (newestSchemaVersion_ > 0 && storedSchemaVersion_ > newestSchemaVersion_) {
        qCWarning(lcStorage) << "the data file is of schema version" << storedSchemaVersion_
                             << "; this program knows" << newestSchemaVersion_;
        return refuse(dbOpenFailure::NewerSchema);
    }
    return true;
}

bool tavroDatabase::createDataFile(int lockWaitMs) {
    // Built beside its final name and put there once its tables are committed: a first start
    // that is interrupted leaves no empty data file for the next start to stumble on.
    std::string temp = newFilePrefix(dataFile_) + "XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        const int error = errno;
        qCWarning(lcStorage) << "cannot create" << temp.c_str() << std::strerror(error);
        return refuse(failureOfErrno(error));
    }
    // mkstemp makes the file for its owner alone; a data file is readable as SQLite makes it
    // (people copy it by hand, other accounts back it up).
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0644 & ~mask);
    ::close(fd);
    bool ok = connect(temp, lockWaitMs);
    if (ok) {
        try {
            exec("PRAGMA journal_mode=DELETE");
            exec("PRAGMA synchronous=FULL");
            reconcileTables();
            commit();
        } catch (const dbException& e) {
            qCWarning(lcStorage) << e.what();
            openFailure_ = e.getErrCode() == dbException::DiskFull
                               ? dbOpenFailure::DiskFull
                               : failureOf(sqlite3_errcode(db_));
            ok = false;
        }
    }
    closeConnection();
    if (ok && ::link(temp.c_str(), dataFile_.c_str()) != 0) {
        // Some disks (FAT sticks) have no hard links; the name was free a moment ago and this
        // program holds the folder.
        if (errno == EEXIST || ::rename(temp.c_str(), dataFile_.c_str()) != 0) {
            qCWarning(lcStorage) << "cannot create" << dataFile_.c_str() << std::strerror(errno);
            ok = refuse(failureOfErrno(errno));
        }
    }
    ::unlink(temp.c_str());
    ::unlink((temp + "-journal").c_str());
    return ok;
}

bool tavroDatabase::open(const char* name, const char* fileName, int lockWaitMs) {
    if (db_)
        return true;
    storedSchemaVersion_ = 0;
    selections_.forget();
    if (!attach(name))
        return false;
    openFailure_ = dbOpenFailure::None;
    if (fileName) {
        const std::string file(fileName);
        dataFile_ = file.starts_with('/') ? file : directory_ + "/" + file;
    }
    auto giveUp = [this] {
        closeConnection();
        instanceSlots_.release();
        return false;
    };
    // New data files that an interrupted start left half made: this program holds the
    // folder, so none of them is being made now.
    {
        const std::string prefix = newFilePrefix(dataFile_);
        const QFileInfo pattern(QString::fromStdString(prefix));
        QDir folder = pattern.absoluteDir();
        for (const QString& left : folder.entryList({pattern.fileName() + QStringLiteral("*")},
                                                    QDir::Files | QDir::Hidden | QDir::System))
            folder.remove(left);
    }
    struct stat st {};
    if (::stat(dataFile_.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            refuse(failureOfErrno(errno));
            return giveUp();
        }
        if (!createDataFile(lockWaitMs))
            return giveUp();
    } else if (st.st_size == 0) {
        // Not a new file: a data file that lost its contents. Taking it for a new one would
        // start an empty register without a word.
        qCWarning(lcStorage) << dataFile_.c_str() << "is empty";
        refuse(dbOpenFailure::EmptyFile);
        return giveUp();
    }
    if (!connect(dataFile_, lockWaitMs) || !checkStoredVersion())
        return giveUp();
    try {
        // One file holds all data after every commit: people copy it by hand.
        exec("PRAGMA journal_mode=DELETE");
        exec("PRAGMA synchronous=FULL");
        exec("PRAGMA case_sensitive_like=ON");
        exec("PRAGMA foreign_keys=OFF");
        // The data file's pages stay in memory once read, so the search-as-you-type lists do
        // not read the disk at every key: as much as the file (and a little room to grow), up
        // to 64 MB, which holds a home's data a hundred times over.
        exec(("PRAGMA cache_size=-" + std::to_string(cacheKibibytes(st.st_size))).c_str());
        reconcileTables();
        commit();
    } catch (const dbException& e) {
        qCWarning(lcStorage) << e.what();
        switch (e.getErrCode()) {
        case dbException::FileBusy:
            openFailure_ = dbOpenFailure::FileBusy;
            break;
        case dbException::DiskFull:
            openFailure_ = dbOpenFailure::DiskFull;
            break;
        default:
            openFailure_ = failureOf(sqlite3_errcode(db_));
        }
        return giveUp();
    }
    return true;
}

void tavroDatabase::reconcileTables() {
    beginIfNeeded();
    // The keys that order names were made under the collation whose version the file keeps
    // (in SQLite's user version): under another one they are all made again, otherwise only
    // where the key column is new. Reading every name at every open would cost a sort key
    // per resident.
    int storedCollation = 0;
    {
        dbStatement version(*this, "PRAGMA user_version");
        if (version.step())
            storedCollation = sqlite3_column_int(version.get(), 0);
    }
    const int collation = collationVersion_;
    bool anyKeys = false;
    for (const TableDescriptorBase* table : allTables()) {
        // Key columns added now, to a table that has rows: their rows need keys.
        std::vector<std::string> newKeys;
        struct Stored {
            std::string name, type;
        };
        std::vector<Stored> stored;
        {
            dbStatement info(*this, "PRAGMA table_info(" + sqlName(table->name()) + ")");
            while (info.step())
                stored.push_back(
                    {reinterpret_cast<const char*>(sqlite3_column_text(info.get(), 1)),
                     reinterpret_cast<const char*>(sqlite3_column_text(info.get(), 2))});
        }
        if (stored.empty()) {
            std::string sql = "CREATE TABLE " + sqlName(table->name()) + " (" + objectIdColumn +
                              " INTEGER PRIMARY KEY AUTOINCREMENT";
            for (const ColumnInfo& c : table->columns())
                sql += ", " + sqlName(c.name) + ' ' + sqlType(c.type) + " NOT NULL DEFAULT " +
                       defaultValue(c.type);
            for (const std::string& key : table->strokeKeyColumns())
                sql += ", " + sqlName(key) + " BLOB";
            sql += ")";
            exec(sql.c_str());
        } else {
            bool hasRows = false;
            {
                dbStatement any(*this, "SELECT 1 FROM " + sqlName(table->name()) + " LIMIT 1");
                hasRows = any.step();
            }
            for (const Stored& s : stored) {
                if (s.name == objectIdColumn)
                    continue;
                const std::vector<std::string> keys = table->strokeKeyColumns();
                if (std::find(keys.begin(), keys.end(), s.name) != keys.end())
                    continue;
                const ColumnInfo* declared = table->column(s.name);
                if (declared) {
                    // bool, integer and real convert into one another; text does not.
                    const bool declaredText = declared->type == FieldType::String ||
                                              declared->type == FieldType::RefArray;
                    const StoredKind kind = storedKind(s.type);
                    if (kind != StoredKind::Untyped && declaredText != (kind == StoredKind::Text))
                        throw dbException(dbException::SchemaError,
                                          "column " + table->name() + "." + s.name +
                                              " changed its type from " + s.type);
                    continue;
                }
                if (hasRows && !permitColumnDeletion_)
                    throw dbException(dbException::SchemaError, "stored column " + table->name() +
                                                                    "." + s.name +
                                                                    " is no longer declared");
                // An index on the column would stop it from being dropped.
                std::vector<std::string> indexes;
                {
                    dbStatement list(*this, "SELECT il.name FROM pragma_index_list(" +
                                                sqlName(table->name()) +
                                                ") AS il, pragma_index_info(il.name) AS ii "
                                                "WHERE ii.name = ?");
                    list.bind(1, dbValue(s.name));
                    while (list.step())
                        indexes.emplace_back(
                            reinterpret_cast<const char*>(sqlite3_column_text(list.get(), 0)));
                }
                for (const std::string& index : indexes)
                    exec(("DROP INDEX IF EXISTS " + sqlName(index)).c_str());
                exec(("ALTER TABLE " + sqlName(table->name()) + " DROP COLUMN " + sqlName(s.name))
                         .c_str());
            }
            for (const ColumnInfo& c : table->columns()) {
                bool present = false;
                for (const Stored& s : stored)
                    present = present || s.name == c.name;
                if (!present)
                    exec(("ALTER TABLE " + sqlName(table->name()) + " ADD COLUMN " +
                          sqlName(c.name) + ' ' + sqlType(c.type) + " NOT NULL DEFAULT " +
                          defaultValue(c.type))
                             .c_str());
            }
            for (const std::string& key : table->strokeKeyColumns()) {
                bool present = false;
                for (const Stored& s : stored)
                    present = present || s.name == key;
                if (!present) {
                    exec(("ALTER TABLE " + sqlName(table->name()) + " ADD COLUMN " + sqlName(key) +
                          " BLOB")
                             .c_str());
                    newKeys.push_back(key);
                }
            }
        }
        // Sort keys of rows written before the key existed or under another version of the
        // collation; rows already right are only read. (A name another program changed keeps
        // its key, and its place in the order, until then.)
        for (const ColumnInfo& c : table->columns())
            if (c.strokeOrder) {
                anyKeys = true;
                const std::string keyName = TableDescriptorBase::strokeKeyColumn(c.name);
                if (storedCollation == collation &&
                    std::find(newKeys.begin(), newKeys.end(), keyName) == newKeys.end())
                    continue;
                const std::string key = sqlName(keyName);
                const std::string value = "strokekey(" + sqlName(c.name) + ")";
                const std::string stale = " WHERE " + key + " IS NOT " + value;
                // Look first: writing takes the file's write lock, which a second copy of the
                // program must not wait for while the first one has unsaved work.
                bool any = false;
                {
                    dbStatement look(*this, "SELECT 1 FROM " + sqlName(table->name()) + stale +
                                                " LIMIT 1");
                    any = look.step();
                }
                if (any)
                    exec(
                        ("UPDATE " + sqlName(table->name()) + " SET " + key + " = " + value + stale)
                            .c_str());
            }
        for (const ColumnInfo& c : table->columns())
            if (c.index != NoIndex)
                exec(("CREATE INDEX IF NOT EXISTS " + sqlName(table->name() + "_" + c.name) +
                      " ON " + sqlName(table->name()) + " (" + sqlName(c.name) + ")")
                         .c_str());
        for (const std::vector<std::string>& columns : table->compositeIndexes()) {
            std::string name = table->name();
            std::string list;
            for (const std::string& column : columns) {
                name += "_" + column;
                list += (list.empty() ? "" : ", ") + sqlName(column);
            }
            exec(("CREATE INDEX IF NOT EXISTS " + sqlName(name) + " ON " + sqlName(table->name()) +
                  " (" + list + ")")
                     .c_str());
        }
        for (const std::string& column : table->pieceIndexed())
            reconcilePieceIndex(*table, column);
    }
    if (anyKeys && storedCollation != collation)
        exec(("PRAGMA user_version = " + std::to_string(collation)).c_str());
}

void tavroDatabase::finalizeStatements() {
    for (auto& entry : statements_)
        sqlite3_finalize(entry.second);
    statements_.clear();
}

void tavroDatabase::close() {
    closeKeepingPlace();
    instanceSlots_.release();
}

void tavroDatabase::closeKeepingPlace(bool lockFirst) {
    selections_.forget();
    if (!db_)
        return;
    if (lockFirst)
        lock();
    // An edit still open at close is not confirmed: it is undone, as a cancel would.
    if (editDepth_ > 0) {
        editDepth_ = 0;
        rollback();
    }
    commit();
    closeConnection();
}

void tavroDatabase::touchFile() {
    if (!dataFile_.empty())
        utimensat(AT_FDCWD, dataFile_.c_str(), nullptr, 0);
}

dbStatement::dbStatement(tavroDatabase& db, const std::string& sql)
    : db_(db), stmt_(db.statement(sql)) {}

dbStatement::~dbStatement() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

void dbStatement::bind(int index, const dbValue& value) {
    std::visit(
        [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>)
                sqlite3_bind_null(stmt_, index);
            else if constexpr (std::is_same_v<V, std::int64_t>)
                sqlite3_bind_int64(stmt_, index, v);
            else if constexpr (std::is_same_v<V, double>)
                sqlite3_bind_double(stmt_, index, v);
            else if constexpr (std::is_same_v<V, dbBytes>)
                sqlite3_bind_blob(stmt_, index, v.bytes.data(), static_cast<int>(v.bytes.size()),
                                  SQLITE_TRANSIENT);
            else
                sqlite3_bind_text(stmt_, index, v.c_str(), static_cast<int>(v.size()),
                                  SQLITE_TRANSIENT);
        },
        value.value);
}

bool dbStatement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    db_.fail("query failed");
}
