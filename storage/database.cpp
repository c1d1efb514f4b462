#include "storage/database.h"

#include "storage/log.h"
#include "storage/query.h"
#include "storage/records.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStorageInfo>
#include <QString>

#include <unicode/ucol.h>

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
#include <string_view>
#include <vector>

namespace {

tavroDatabase* currentDatabase = nullptr;

FileSystemProbe& fileSystemProbe() {
    static FileSystemProbe probe = probeFileSystem;
    return probe;
}

constexpr int maxInstanceSlots = 64;

int strokeCompare(void* collator, int len1, const void* a, int len2, const void* b) {
    const QString left = QString::fromUtf8(static_cast<const char*>(a), len1);
    const QString right = QString::fromUtf8(static_cast<const char*>(b), len2);
    int result = static_cast<QCollator*>(collator)->compare(left, right);
    if (result == 0) {
        // Distinct texts never compare equal, so the order is total.
        const int n = std::memcmp(a, b, static_cast<std::size_t>(std::min(len1, len2)));
        result = n != 0 ? n : len1 - len2;
    }
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

void deleteCollator(void* collator) {
    delete static_cast<QCollator*>(collator);
}

// strokekey(text): the bytes that order names as the stroke collation does, by plain byte
// comparison: the collator's sort key (it ends in its only zero byte), then the text itself,
// so that distinct names never share a key.
void strokeKeyFunction(sqlite3_context* context, int, sqlite3_value** argv) {
    auto* collator = static_cast<UCollator*>(sqlite3_user_data(context));
    const char* utf8 = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const int utf8Length = sqlite3_value_bytes(argv[0]);
    const QString text = QString::fromUtf8(utf8, utf8Length);
    const auto* chars = reinterpret_cast<const UChar*>(text.utf16());
    uint8_t small[256];
    std::vector<uint8_t> large;
    uint8_t* key = small;
    int32_t length = ucol_getSortKey(collator, chars, int32_t(text.size()), key, sizeof small);
    if (length > int32_t(sizeof small)) {
        large.resize(std::size_t(length));
        key = large.data();
        length = ucol_getSortKey(collator, chars, int32_t(text.size()), key, length);
    }
    if (length <= 0) {
        sqlite3_result_error(context, "no sort key", -1);
        return;
    }
    std::vector<uint8_t> result(key, key + length);
    result.insert(result.end(), utf8, utf8 + utf8Length);
    sqlite3_result_blob(context, result.data(), int(result.size()), SQLITE_TRANSIENT);
}

void closeCollator(void* collator) {
    ucol_close(static_cast<UCollator*>(collator));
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

std::string quote(const std::string& name) {
    return '"' + name + '"';
}

// Selections kept by rememberedSelection.
constexpr std::size_t keptSelections = 6;

// Whether p starts with word (any case) as a whole word.
bool isWord(const char* p, const char* word) {
    const std::size_t n = std::strlen(word);
    return strncasecmp(p, word, n) == 0 && !std::isalnum(static_cast<unsigned char>(p[n])) &&
           p[n] != '_';
}

// Whether text, a statement as SQLite traces it, is a ROLLBACK or ROLLBACK TO. Blanks and
// comments before the keyword are skipped; after "--" the rest is also read as a statement,
// for SQLite's "-- " before a statement run from inside another one. Only the first word is
// read: each statement is traced as it starts, so this must stay cheap.
bool isRollback(const char* text) {
    if (!text)
        return false;
    const char* p = text;
    for (;;) {
        while (std::isspace(static_cast<unsigned char>(*p)))
            ++p;
        if (p[0] == '-' && p[1] == '-') {
            if (isRollback(p + 2))
                return true;
            p = std::strchr(p, '\n');
            if (!p)
                return false;
        } else if (p[0] == '/' && p[1] == '*') {
            p = std::strstr(p + 2, "*/");
            if (!p)
                return false;
            p += 2;
        } else {
            break;
        }
    }
    return isWord(p, "rollback");
}

// Whether sql begins or ends a transaction or a savepoint: storage's scopes alone do that.
bool isTransactionControl(const std::string& sql) {
    const char* p = sql.c_str();
    for (;;) {
        while (std::isspace(static_cast<unsigned char>(*p)))
            ++p;
        if (p[0] == '-' && p[1] == '-') {
            p = std::strchr(p, '\n');
            if (!p)
                return false;
        } else if (p[0] == '/' && p[1] == '*') {
            p = std::strstr(p + 2, "*/");
            if (!p)
                return false;
            p += 2;
        } else {
            break;
        }
    }
    for (const char* word : {"begin", "commit", "end", "rollback", "savepoint", "release"})
        if (isWord(p, word))
            return true;
    return false;
}

// Whether the rows sql selects follow from the stored data alone: a call of a date or time
// function (which can read the clock), random() or one of the change counters gives a
// different answer on unchanged data. Quoted texts and names are skipped; a word of the list
// followed by "(" is taken for a call, even when the function would not read the clock.
bool readsOnlyStoredData(const std::string& sql) {
    // Each word between blanks, to find " word " in.
    constexpr std::string_view volatileWords =
        " date time datetime julianday unixepoch strftime random randomblob changes "
        "total_changes last_insert_rowid current_date current_time current_timestamp ";
    std::size_t i = 0;
    while (i < sql.size()) {
        const char c = sql[i];
        if (c == '\'' || c == '"' || c == '`' || c == '[') {
            const char close = c == '[' ? ']' : c;
            const std::size_t end = sql.find(close, i + 1);
            if (end == std::string::npos)
                return false;
            i = end + 1;
            continue;
        }
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            std::size_t end = i;
            while (end < sql.size() &&
                   (std::isalnum(static_cast<unsigned char>(sql[end])) || sql[end] == '_'))
                ++end;
            std::string word = sql.substr(i, end - i);
            for (char& w : word)
                w = static_cast<char>(std::tolower(static_cast<unsigned char>(w)));
            std::size_t next = end;
            while (next < sql.size() && std::isspace(static_cast<unsigned char>(sql[next])))
                ++next;
            const bool call = next < sql.size() && sql[next] == '(';
            if ((call || word.starts_with("current_")) &&
                volatileWords.find(' ' + word + ' ') != std::string_view::npos)
                return false;
            i = end;
            continue;
        }
        ++i;
    }
    return true;
}

bool sameParams(const std::vector<dbValue>& a, const std::vector<dbValue>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].value != b[i].value)
            return false;
    return true;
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
    std::function<void()> previous = std::move(placeTakenHook());
    placeTakenHook() = std::move(hook);
    return previous;
}

FileSystemProbe tavroDatabase::setFileSystemProbe(FileSystemProbe probe) {
    FileSystemProbe previous = std::move(fileSystemProbe());
    fileSystemProbe() = probe ? std::move(probe) : FileSystemProbe(probeFileSystem);
    return previous;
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
    if (lockFd_ >= 0)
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
    if (!acquireInstanceSlot()) {
        const int error = errno;
        qCWarning(lcStorage) << "cannot lock" << lockFile_.c_str();
        return refuse(failureOfErrno(error));
    }
    return true;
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
        auto collator = std::make_unique<QCollator>(
            QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::HongKong));
        if (sqlite3_create_collation_v2(db_, "stroke", SQLITE_UTF8, collator.get(), strokeCompare,
                                        deleteCollator) != SQLITE_OK)
            fail("collation");
        collator.release(); // the connection frees it with deleteCollator
        registerStrokeKey();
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
    forgetSelections();
    if (!attach(name))
        return false;
    openFailure_ = dbOpenFailure::None;
    if (fileName) {
        const std::string file(fileName);
        dataFile_ = file.starts_with('/') ? file : directory_ + "/" + file;
    }
    auto giveUp = [this] {
        closeConnection();
        releaseInstanceSlot();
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
        // Keep the whole data file in memory once read (up to 256 MB): the search-as-you-type
        // lists walk thousands of records by identifier at every key release.
        exec("PRAGMA cache_size=-262144");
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

void tavroDatabase::registerStrokeKey() {
    // The Hong Kong collation orders Han characters by stroke count, as the QCollator above.
    UErrorCode status = U_ZERO_ERROR;
    UCollator* collator = ucol_open("zh_HK", &status);
    if (U_FAILURE(status) || !collator)
        fail("stroke order collator");
    ucol_setAttribute(collator, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    if (sqlite3_create_function_v2(db_, "strokekey", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                   collator, strokeKeyFunction, nullptr, nullptr,
                                   closeCollator) != SQLITE_OK)
        fail("strokekey");
}

void tavroDatabase::reconcileTables() {
    beginIfNeeded();
    for (const TableDescriptorBase* table : allTables()) {
        struct Stored {
            std::string name, type;
        };
        std::vector<Stored> stored;
        {
            dbStatement info(*this, "PRAGMA table_info(" + quote(table->name()) + ")");
            while (info.step())
                stored.push_back(
                    {reinterpret_cast<const char*>(sqlite3_column_text(info.get(), 1)),
                     reinterpret_cast<const char*>(sqlite3_column_text(info.get(), 2))});
        }
        if (stored.empty()) {
            std::string sql = "CREATE TABLE " + quote(table->name()) + " (" + objectIdColumn +
                              " INTEGER PRIMARY KEY AUTOINCREMENT";
            for (const ColumnInfo& c : table->columns())
                sql += ", " + quote(c.name) + ' ' + sqlType(c.type) + " NOT NULL DEFAULT " +
                       defaultValue(c.type);
            for (const std::string& key : table->strokeKeyColumns())
                sql += ", " + quote(key) + " BLOB";
            sql += ")";
            exec(sql.c_str());
        } else {
            bool hasRows = false;
            {
                dbStatement any(*this, "SELECT 1 FROM " + quote(table->name()) + " LIMIT 1");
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
                                                quote(table->name()) +
                                                ") AS il, pragma_index_info(il.name) AS ii "
                                                "WHERE ii.name = ?");
                    list.bind(1, dbValue(s.name));
                    while (list.step())
                        indexes.emplace_back(
                            reinterpret_cast<const char*>(sqlite3_column_text(list.get(), 0)));
                }
                for (const std::string& index : indexes)
                    exec(("DROP INDEX IF EXISTS " + quote(index)).c_str());
                exec(("ALTER TABLE " + quote(table->name()) + " DROP COLUMN " + quote(s.name))
                         .c_str());
            }
            for (const ColumnInfo& c : table->columns()) {
                bool present = false;
                for (const Stored& s : stored)
                    present = present || s.name == c.name;
                if (!present)
                    exec(("ALTER TABLE " + quote(table->name()) + " ADD COLUMN " + quote(c.name) +
                          ' ' + sqlType(c.type) + " NOT NULL DEFAULT " + defaultValue(c.type))
                             .c_str());
            }
            for (const std::string& key : table->strokeKeyColumns()) {
                bool present = false;
                for (const Stored& s : stored)
                    present = present || s.name == key;
                if (!present)
                    exec(("ALTER TABLE " + quote(table->name()) + " ADD COLUMN " + quote(key) +
                          " BLOB")
                             .c_str());
            }
        }
        // Sort keys of rows written before the key existed, by another program, or under
        // another version of the collation; rows already right are only read.
        for (const ColumnInfo& c : table->columns())
            if (c.strokeOrder) {
                const std::string key = quote(TableDescriptorBase::strokeKeyColumn(c.name));
                const std::string value = "strokekey(" + quote(c.name) + ")";
                const std::string stale = " WHERE " + key + " IS NOT " + value;
                // Look first: writing takes the file's write lock, which a second copy of the
                // program must not wait for while the first one has unsaved work.
                bool any = false;
                {
                    dbStatement look(*this,
                                     "SELECT 1 FROM " + quote(table->name()) + stale + " LIMIT 1");
                    any = look.step();
                }
                if (any)
                    exec(("UPDATE " + quote(table->name()) + " SET " + key + " = " + value + stale)
                             .c_str());
            }
        for (const ColumnInfo& c : table->columns())
            if (c.index != NoIndex)
                exec(("CREATE INDEX IF NOT EXISTS " + quote(table->name() + "_" + c.name) + " ON " +
                      quote(table->name()) + " (" + quote(c.name) + ")")
                         .c_str());
        for (const std::vector<std::string>& columns : table->compositeIndexes()) {
            std::string name = table->name();
            std::string list;
            for (const std::string& column : columns) {
                name += "_" + column;
                list += (list.empty() ? "" : ", ") + quote(column);
            }
            exec(("CREATE INDEX IF NOT EXISTS " + quote(name) + " ON " + quote(table->name()) +
                  " (" + list + ")")
                     .c_str());
        }
    }
}

void tavroDatabase::finalizeStatements() {
    for (auto& entry : statements_)
        sqlite3_finalize(entry.second);
    statements_.clear();
}

void tavroDatabase::close() {
    closeKeepingPlace();
    releaseInstanceSlot();
}

void tavroDatabase::closeKeepingPlace(bool lockFirst) {
    forgetSelections();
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

void tavroDatabase::beginIfNeeded() {
    if (!db_)
        throw dbException(dbException::DatabaseError, "database is not open");
    if (sqlite3_get_autocommit(db_))
        exec("BEGIN");
}

void tavroDatabase::commit() {
    if (editDepth_ > 0)
        throw dbException(dbException::DatabaseError, "commit inside an open edit");
    if (db_ && !sqlite3_get_autocommit(db_))
        exec("COMMIT");
}

void tavroDatabase::rollback() {
    if (editDepth_ > 0)
        throw dbException(dbException::DatabaseError, "rollback inside an open edit");
    if (db_ && !sqlite3_get_autocommit(db_)) {
        ++undos_;
        exec("ROLLBACK");
    }
}

int tavroDatabase::traceStatement(unsigned type, void* self, void*, void* text) {
    // ROLLBACK and ROLLBACK TO, however they reach the connection (a cached statement, exec,
    // the raw handle). A rollback SQLite makes on its own (ON CONFLICT ROLLBACK, RAISE, a full
    // disk) reaches the rollback hook instead.
    if (type == SQLITE_TRACE_STMT && isRollback(static_cast<const char*>(text)))
        ++static_cast<tavroDatabase*>(self)->undos_;
    return 0;
}

tavroDatabase::DataState tavroDatabase::dataState() {
    beginIfNeeded();
    DataState state;
    {
        dbStatement version(*this, "PRAGMA data_version");
        if (!version.step())
            fail("data version");
        state.dataVersion = sqlite3_column_int64(version.get(), 0);
    }
    {
        dbStatement schema(*this, "PRAGMA schema_version");
        if (!schema.step())
            fail("schema version");
        state.schemaVersion = sqlite3_column_int64(schema.get(), 0);
    }
    state.changes = sqlite3_total_changes64(db_);
    state.undos = undos_;
    return state;
}

void tavroDatabase::forgetSelections() {
    selections_.clear();
    selectionState_.reset();
}

std::vector<oid_t>
tavroDatabase::rememberedSelection(const std::string& sql, const std::vector<dbValue>& params,
                                   const std::function<std::vector<oid_t>()>& walk) {
    if (!readsOnlyStoredData(sql))
        return walk();
    const DataState state = dataState();
    if (selectionState_ != state) {
        selections_.clear();
        selectionState_ = state;
    }
    const auto found = std::find_if(selections_.begin(), selections_.end(), [&](const auto& s) {
        return s.sql == sql && sameParams(s.params, params);
    });
    if (found != selections_.end()) {
        std::rotate(selections_.begin(), found, found + 1);
        return selections_.front().ids;
    }
    std::vector<oid_t> ids = walk();
    // A walk that wrote or undid something (it should not) is not kept.
    if (dataState() != state)
        return ids;
    if (selections_.size() >= keptSelections)
        selections_.pop_back();
    selections_.insert(selections_.begin(), Selection{sql, params, ids});
    return ids;
}

namespace {
std::string editSavepoint(int depth) {
    return "edit" + std::to_string(depth);
}
} // namespace

int tavroDatabase::beginEdit() {
    if (!db_)
        throw dbException(dbException::DatabaseError, "database is not open");
    if (editDepth_ == 0) {
        // What was written before, outside any edit (column widths, a label sheet), is kept
        // now: the edit's cancel then undoes exactly the edit's own writes.
        commit();
        exec("BEGIN");
    } else {
        beginIfNeeded();
        exec(("SAVEPOINT " + editSavepoint(editDepth_ + 1)).c_str());
    }
    return ++editDepth_;
}

void tavroDatabase::endEdit(int depth, bool keep) {
    if (depth > editDepth_ || !db_)
        return; // closing the file ended it
    if (depth != editDepth_)
        throw dbException(dbException::DatabaseError, "edits ended out of order");
    // The depth drops first: should the statement fail, the edit is over all the same.
    --editDepth_;
    if (sqlite3_get_autocommit(db_))
        return; // SQLite itself ended the transaction (a failure it had to undo)
    if (depth == 1) {
        exec(keep ? "COMMIT" : "ROLLBACK");
    } else if (keep) {
        exec(("RELEASE " + editSavepoint(depth)).c_str());
    } else {
        exec(("ROLLBACK TO " + editSavepoint(depth)).c_str());
        exec(("RELEASE " + editSavepoint(depth)).c_str());
    }
}

void tavroDatabase::restartEdits() {
    if (editDepth_ == 0 || !sqlite3_get_autocommit(db_))
        return;
    exec("BEGIN");
    for (int depth = 2; depth <= editDepth_; ++depth)
        exec(("SAVEPOINT " + editSavepoint(depth)).c_str());
}

dbSaveResult tavroDatabase::runStep(const std::function<void()>& write, int confirmDepth) {
    if (confirmDepth > 0 && confirmDepth != editDepth_)
        throw dbException(dbException::DatabaseError, "edits ended out of order");
    // The savepoint marks where the step begins, inside the transaction the form may have
    // written to already.
    beginIfNeeded();
    exec("SAVEPOINT step");
    try {
        write();
        if (confirmDepth == 1)
            exec("COMMIT"); // a refused commit leaves the transaction and the step open
        else if (confirmDepth > 1)
            exec(("RELEASE " + editSavepoint(confirmDepth)).c_str());
        else
            exec("RELEASE step");
        if (confirmDepth > 0)
            editDepth_ = confirmDepth - 1;
        return dbSaveResult::Saved;
    } catch (...) {
        bool diskFull = false;
        try {
            throw;
        } catch (const dbException& e) {
            diskFull = e.getErrCode() == dbException::DiskFull;
        } catch (...) {
        }
        if (sqlite3_get_autocommit(db_)) {
            // SQLite undid everything since the last commit: the edits begin again, empty.
            restartEdits();
            if (diskFull)
                return dbSaveResult::DiskFullWorkUndone;
            throw;
        }
        exec("ROLLBACK TO step");
        exec("RELEASE step");
        if (diskFull)
            return dbSaveResult::DiskFull;
        throw;
    }
}

bool tavroDatabase::readCommittedFile(const std::function<bool(const FileSnapshot&)>& use) {
    if (editDepth_ > 0)
        throw dbException(dbException::DatabaseError, "copy of the data file inside an open edit");
    commit();
    struct ReadTransaction {
        tavroDatabase& db;
        ~ReadTransaction() {
            try {
                db.commit();
            } catch (const dbException&) {
                // A read transaction has nothing to keep; the next access reports the file.
            }
        }
    } reading{*this};
    beginIfNeeded();
    {
        // Reading the schema takes the shared lock.
        dbStatement schema(*this, "SELECT count(*) FROM sqlite_schema");
        schema.step();
    }
    // The connection's own file handle: a second descriptor of the data file, once closed,
    // would drop the locks this process holds on it.
    sqlite3_file* file = nullptr;
    FileSnapshot snapshot;
    if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
        !file->pMethods || file->pMethods->xFileSize(file, &snapshot.size) != SQLITE_OK)
        return false;
    snapshot.read = [file](char* buffer, sqlite3_int64 offset, sqlite3_int64 length) {
        return file->pMethods->xRead(file, buffer, int(length), offset) == SQLITE_OK;
    };
    return use(snapshot);
}

void storage_detail::Access::beginWrite(tavroDatabase& db) {
    if (db.editDepth_ == 0)
        throw dbException(dbException::DatabaseError, "write outside a dbEdit or dbWrite");
    db.beginIfNeeded();
}

void tavroDatabase::lock() {
    if (!db_)
        throw dbException(dbException::DatabaseError, "database is not open");
    if (sqlite3_get_autocommit(db_)) {
        exec("BEGIN EXCLUSIVE");
    } else {
        // Inside an open transaction: take the write lock now by writing nothing.
        exec("UPDATE \"AboutConfig\" SET \"version\" = \"version\" WHERE 0");
    }
}

sqlite3_stmt* tavroDatabase::statement(const std::string& sql) {
    if (!db_)
        throw dbException(dbException::DatabaseError, "database is not open");
    auto found = statements_.find(sql);
    if (found != statements_.end())
        return found->second;
    if (isTransactionControl(sql))
        throw dbException(dbException::QueryError, "transaction control outside storage: " + sql);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()),
                           SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
        // Reading the schema can meet a lock or a full disk too.
        const int cls = errorClass();
        throw dbException(cls == dbException::DatabaseError ? dbException::QueryError : cls,
                          std::string(sqlite3_errmsg(db_)) + " in query: " + sql);
    }
    statements_.emplace(sql, stmt);
    return stmt;
}

namespace {

// Takes (or, with F_UNLCK, gives up) one byte of the lock file; wait blocks until it is free.
bool lockByte(int fd, int byte, short type, bool wait) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = byte;
    fl.l_len = 1;
    for (;;) {
        if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

// The byte after the slots: held by a program while it takes its slot and counts the others,
// for a moment only.
constexpr int attachGate = maxInstanceSlots;

} // namespace

bool tavroDatabase::acquireInstanceSlot() {
    lockFd_ = ::open(lockFile_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lockFd_ < 0)
        return false;
    // Two copies started together would each take a slot and then each count the other: both
    // would turn away. Taking the slot and counting happen under the gate, one copy after the
    // other, so the second one alone finds the first.
    const bool gated = lockByte(lockFd_, attachGate, F_WRLCK, true);
    // Each running program holds one byte of the lock file; counting held bytes counts
    // the programs. The kernel drops the lock when a program dies.
    for (int slot = 0; slot < maxInstanceSlots && lockSlot_ < 0; ++slot)
        if (lockByte(lockFd_, slot, F_WRLCK, false))
            lockSlot_ = slot;
    if (lockSlot_ >= 0 && placeTakenHook())
        placeTakenHook()();
    if (lockSlot_ >= 0)
        usersAtAttach_ = userCount();
    if (gated)
        lockByte(lockFd_, attachGate, F_UNLCK, false);
    if (lockSlot_ < 0) {
        const int error = errno;
        ::close(lockFd_);
        lockFd_ = -1;
        errno = error;
        return false;
    }
    return true;
}

void tavroDatabase::releaseInstanceSlot() {
    if (lockFd_ >= 0)
        ::close(lockFd_);
    lockFd_ = -1;
    lockSlot_ = -1;
}

int tavroDatabase::userCount() const {
    if (lockFd_ < 0)
        return 0;
    int count = 1;
    for (int slot = 0; slot < maxInstanceSlots; ++slot) {
        if (slot == lockSlot_)
            continue;
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = slot;
        fl.l_len = 1;
        if (fcntl(lockFd_, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK)
            ++count;
    }
    return count;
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
