#pragma once

#include "storage/exception.h"
#include "storage/instanceslots.h"
#include "storage/query.h"
#include "storage/selectionmemo.h"

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// What the folder holding the data file sits on. Only a local, writable disk is safe for
// the data file: a network share or read-only media makes open fail.
enum class FileSystemKind { Local, Network, ReadOnly };
using FileSystemProbe = std::function<FileSystemKind(const std::string& directory)>;
FileSystemKind probeFileSystem(const std::string& directory);

// How a save went that the disk may refuse: Saved; DiskFull (the save was undone, what the
// form wrote before it is still there); DiskFullWorkUndone (SQLite had to undo everything
// since the last commit, the form's earlier writes too: the form must show what is stored).
enum class dbSaveResult { Saved, DiskFull, DiskFullWorkUndone };

// Why attach or open turned the data file down, so that the program can tell the user what
// to do. None after a successful open.
enum class dbOpenFailure {
    None,
    NoDirectory,       // the current directory cannot be read
    NetworkShare,      // the folder is on a network share
    ReadOnlyMedia,     // the folder is on a CD, DVD or a disk mounted read-only
    FolderNotWritable, // the folder (or the data file) may not be written by this user
    FileBusy,          // another program held the data file locked all the while open waited
    DiskFull,          // no room to write on the disk of the data file
    Damaged,           // the data file is not a sound SQLite file
    EmptyFile,         // the data file has no bytes at all
    NewerSchema,       // a newer version of the program wrote the data file (see open)
    Other,
};

class dbEdit;
class dbStatement;
class TableDescriptorBase;
struct dbTestAccess;
namespace storage_detail {
struct Access;
}

// The one database of the program, on SQLite. Storage owns every transaction: reads begin
// one, and only a form's dbEdit or a one-off dbWrite (storage/edit.h) ends it, by committing
// or undoing what was written inside it. Nothing outside storage can commit, undo or reach
// the SQLite connection. The data file is "<name>.tvr" in the database directory, the
// current directory at the first open.
class tavroDatabase {
public:
    tavroDatabase();
    ~tavroDatabase();
    tavroDatabase(const tavroDatabase&) = delete;
    tavroDatabase& operator=(const tavroDatabase&) = delete;

    // The database the windows use: the most recently constructed one still alive.
    static tavroDatabase& current();
    // Whether there is one (a window shown before any data file, in tests, has none).
    static bool hasCurrent();

    // Takes this program's place in the lock file of the database `name` in the database
    // directory, without opening the data file, so that userCount() can turn a second copy
    // away before it touches the data file. open() does it when it has not been done.
    bool attach(const char* name = "Dosarix");
    // lockWaitMs: how long to wait for a lock held by another program; -1 waits without limit.
    // A data file whose AboutConfig version is above setNewestSchemaVersion's is refused
    // before anything is written to it: its tables are not reconciled, so no column a newer
    // program added is dropped. A new data file appears under its name only once its tables
    // are committed, so an interrupted first start leaves no empty file behind.
    bool open(const char* name = "Dosarix", const char* fileName = nullptr, int lockWaitMs = -1);
    bool isOpen() const { return db_ != nullptr; }
    // Why the last attach or open failed (None after a successful open).
    dbOpenFailure openFailure() const { return openFailure_; }
    // The newest schema version this program knows; 0 (the default) checks nothing.
    void setNewestSchemaVersion(int version) { newestSchemaVersion_ = version; }
    // The AboutConfig version the last open found in the data file (0 when it had none).
    int storedSchemaVersion() const { return storedSchemaVersion_; }
    // How long later waits for a lock last; -1 waits without limit.
    void setLockWait(int lockWaitMs);
    // Closes the data file and gives up the place in the lock file.
    void close();
    // Closes the data file but keeps the place in the lock file until the process ends (a
    // restore replacing the data file): a copy started meanwhile is turned away. With
    // lockFirst, every other writer is kept out from before the close.
    void closeKeepingPlace(bool lockFirst = false);

    // The committed data file as it stands, for a copy: size and a reader of its bytes, valid
    // while use runs. No program can change the file meanwhile (a read transaction holds the
    // shared lock; in this journal mode no writer changes the file under it). Raises
    // dbException while an edit is open: a form's writes are never copied behind its cancel.
    struct FileSnapshot {
        sqlite3_int64 size = 0;
        std::function<bool(char* buffer, sqlite3_int64 offset, sqlite3_int64 length)> read;
    };
    // false when the file cannot be read; otherwise what use returned.
    bool readCommittedFile(const std::function<bool(const FileSnapshot&)>& use);

    // How many dbEdits and dbWrites are open (nested ones counted).
    int openEdits() const { return editDepth_; }

    // Program instances that have this database open, this one included.
    int userCount() const;
    // userCount as attach found it. Copies that attach at the same moment are counted one
    // after the other, so exactly one of them finds no other copy.
    int usersAtAttach() const { return usersAtAttach_; }
    // Sets the data file's last-write time to now.
    void touchFile();
    // Lets open drop stored columns no longer declared even when a table holds rows.
    void setPermitColumnDeletion(bool permit) { permitColumnDeletion_ = permit; }

    const std::string& directory() const { return directory_; }
    const std::string& name() const { return name_; }
    const std::string& dataFile() const { return dataFile_; }
    // The file whose locks count the running programs, beside the data file.
    const std::string& lockFile() const { return lockFile_; }

    // Replaces the file-system check of open (tests simulate a network share with it).
    static FileSystemProbe setFileSystemProbe(FileSystemProbe probe);
    // Runs in attach between taking this program's place in the lock file and counting the
    // others: tests start a second copy right there. Returns the previous one.
    static std::function<void()> setPlaceTakenHook(std::function<void()> hook);

    [[noreturn]] void fail(const std::string& what) const;
    // The error class of the connection's last failure.
    int errorClass() const;

    // What this connection can tell about the data it reads (see dbDataState). Opens the
    // transaction and takes the read lock, so a walk right after sees this state.
    using DataState = dbDataState;
    DataState dataState();

    // Runs write, which changes only the program's own bookkeeping (remembered column
    // widths), never a row a list selects: the remembered selections stay valid across it.
    void keepSelectionsAcross(const std::function<void()>& write);

    // The identifiers the selection sql with params yields, in its order: walk() runs it, or,
    // when the same selection was walked in the same state (see DataState), a copy of what
    // that walk gave. A few selections are kept, the least recently used goes first.
    std::vector<oid_t> rememberedSelection(const std::string& sql,
                                           const std::vector<dbValue>& params,
                                           const std::function<std::vector<oid_t>()>& walk);

private:
    friend class dbEdit;
    friend class dbStatement;
    friend struct dbTestAccess;
    friend struct storage_detail::Access;
    friend dbSaveResult writeStep(const std::function<void()>&, tavroDatabase&);
    friend void dbWrite(const std::function<void()>&, tavroDatabase&);

    // Raise dbException while a dbEdit is open: they would end the edit's savepoints.
    void commit();
    void rollback();
    // Keeps every other writer out until the next commit or rollback.
    void lock();
    sqlite3_stmt* statement(const std::string& sql);
    void beginIfNeeded();
    // An edit's savepoint: the depth it opened at (1 = outermost), and its end.
    int beginEdit();
    void endEdit(int depth, bool keep);
    // Runs write inside its own savepoint, then (confirmDepth > 0) confirms the innermost
    // edit, which must be of that depth. A full disk undoes the step and leaves the edits
    // open; when SQLite undid the whole transaction, the open edits begin again, empty.
    dbSaveResult runStep(const std::function<void()>& write, int confirmDepth);
    void restartEdits();

    void registerStrokeKey();
    void reconcileTables();
    void reconcilePieceIndex(const TableDescriptorBase& table, const std::string& column);
    void closeConnection();
    bool connect(const std::string& path, int lockWaitMs);
    bool refuse(dbOpenFailure why);
    // Reads AboutConfig's version without writing; false (and openFailure_) when the file
    // cannot be read or is newer than this program.
    bool checkStoredVersion();
    bool createDataFile(int lockWaitMs);
    void exec(const char* sql);
    void finalizeStatements();
    static int traceStatement(unsigned type, void* self, void* statement, void* text);

    sqlite3* db_ = nullptr;
    std::string directory_;
    std::string name_;
    std::string dataFile_;
    std::string lockFile_;
    dbInstanceSlots instanceSlots_;
    bool permitColumnDeletion_ = false;
    dbOpenFailure openFailure_ = dbOpenFailure::None;
    int newestSchemaVersion_ = 0;
    int storedSchemaVersion_ = 0;
    int usersAtAttach_ = 0;
    // The version of the stroke order registered on the connection (registerStrokeOrder).
    int collationVersion_ = 0;
    int editDepth_ = 0;
    std::unordered_map<std::string, sqlite3_stmt*> statements_;
    // Every ROLLBACK and ROLLBACK TO run on this connection, and every rollback SQLite made
    // on its own (a full disk, a failed commit): undone rows leave the change count as is.
    std::uint64_t undos_ = 0;
    dbSelectionMemo selections_;
    tavroDatabase* previous_ = nullptr;
};

namespace storage_detail {
// What the storage layer's own templates (cursors, insert) need of the database.
struct Access {
    static void beginRead(tavroDatabase& db) { db.beginIfNeeded(); }
    // Raises dbException unless a dbEdit or dbWrite is open: every write is kept or undone
    // by the scope it belongs to, none waits for somebody else's commit.
    static void beginWrite(tavroDatabase& db);
    static oid_t lastInsertId(tavroDatabase& db) { return sqlite3_last_insert_rowid(db.db_); }
};
} // namespace storage_detail

// Runs a cached statement once per use and leaves it reset for the next. Transaction
// control (BEGIN, COMMIT, ROLLBACK, SAVEPOINT, RELEASE, END) is refused: storage's scopes own it.
class dbStatement {
public:
    dbStatement(tavroDatabase& db, const std::string& sql);
    ~dbStatement();
    dbStatement(const dbStatement&) = delete;
    dbStatement& operator=(const dbStatement&) = delete;

    sqlite3_stmt* get() const { return stmt_; }
    void bind(int index, const dbValue& value);
    // true while a row is available.
    bool step();

private:
    tavroDatabase& db_;
    sqlite3_stmt* stmt_;
};
