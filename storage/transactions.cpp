// Where a transaction begins and ends: reads begin one, a dbEdit or a dbWrite ends it (the
// edits' savepoints, the steps inside them, and what a full disk undoes), the copy of the
// committed file, and the refusal of transaction control anywhere else.
#include "storage/database.h"

#include "storage/edit.h"

#include <cctype>
#include <cstring>
#include <strings.h>

namespace {

// Whether p starts with word (any case) as a whole word.
bool isWord(const char* p, const char* word) {
    const std::size_t n = std::strlen(word);
    return strncasecmp(p, word, n) == 0 && !std::isalnum(static_cast<unsigned char>(p[n])) &&
           p[n] != '_';
}

// The first word of a statement, past blanks and comments; null when none follows. With
// readNote, a "--" comment is first read as a statement of its own (SQLite traces a statement
// run from inside another one after "-- "), and its first word is given when readNote says so.
const char* firstWord(const char* p, bool (*readNote)(const char*) = nullptr) {
    for (;;) {
        while (std::isspace(static_cast<unsigned char>(*p)))
            ++p;
        if (p[0] == '-' && p[1] == '-') {
            if (readNote && readNote(p + 2))
                return p + 2;
            p = std::strchr(p, '\n');
        } else if (p[0] == '/' && p[1] == '*') {
            p = std::strstr(p + 2, "*/");
            if (p)
                p += 2;
        } else {
            return p;
        }
        if (!p)
            return nullptr;
    }
}

// Whether text, a statement as SQLite traces it, is a ROLLBACK or ROLLBACK TO, also after
// "-- ". Only the first word is read: each statement is traced as it starts, so this must
// stay cheap.
bool isRollback(const char* text) {
    if (!text)
        return false;
    const char* p = firstWord(text, isRollback);
    return p && isWord(firstWord(p), "rollback");
}

// Whether sql begins or ends a transaction or a savepoint: storage's scopes alone do that.
bool isTransactionControl(const std::string& sql) {
    const char* p = firstWord(sql.c_str());
    if (!p)
        return false;
    for (const char* word : {"begin", "commit", "end", "rollback", "savepoint", "release"})
        if (isWord(p, word))
            return true;
    return false;
}

} // namespace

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
