#pragma once

#include "storage/database.h"
#include "storage/descriptor.h"
#include "storage/query.h"
#include "storage/reference.h"

#include <string>
#include <vector>

enum dbCursorType { dbCursorViewOnly, dbCursorForUpdate };

namespace storage_detail {
// SQL of a selection: the object identifier (and with wholeRecords every column) of the
// matching rows, in the query's order (by identifier when query is null).
std::string selectSql(const TableDescriptorBase& table, const dbQuery* query,
                      bool wholeRecords = false);
// The values of the selection's `?`, in the order selectSql wrote them.
std::vector<dbValue> boundParams(const TableDescriptorBase& table, const dbQuery& query);
void bindParams(dbStatement& statement, const TableDescriptorBase& table, const dbQuery& query);
} // namespace storage_detail

// A typed cursor over table T. A selection reads every matching record with one statement;
// the records are the cursor's own copies until the next selection. Updates and removes
// during a walk are safe: the selection does not change under the walk.
template <class T> class tavroCursor {
public:
    explicit tavroCursor(dbCursorType type = dbCursorViewOnly)
        : tavroCursor(tavroDatabase::current(), type) {}
    tavroCursor(tavroDatabase& db, dbCursorType type) : db_(db), type_(type) {}
    tavroCursor(const tavroCursor&) = delete;
    tavroCursor& operator=(const tavroCursor&) = delete;

    // Selects every record; returns how many. The first becomes current.
    int select() { return run(nullptr); }
    int select(const dbQuery& query) { return run(&query); }

    // Steps to the next selected record; false at the end (the cursor then has none).
    bool next() {
        if (!hasCurrent_ || position_ + 1 >= ids_.size()) {
            hasCurrent_ = false;
            return false;
        }
        ++position_;
        return true;
    }

    // Makes the record ref the only selected one. Raises dbException when it does not exist.
    void at(dbReference<T> ref) {
        dbQuery byId(std::string(objectIdColumn) + " = ?", {dbValue(ref.oid)});
        if (run(&byId) == 0)
            throw dbException(dbException::NoCurrentRecord, std::string());
    }

    dbReference<T> currentId() const {
        requireCurrent();
        return dbReference<T>(ids_[position_]);
    }

    T* get() {
        requireCurrent();
        return &rows_[position_];
    }
    T* operator->() { return get(); }
    T& operator*() { return *get(); }

    bool isEmpty() const { return ids_.empty(); }
    int getNumberOfRecords() const { return static_cast<int>(ids_.size()); }

    // Writes the held record back.
    void update() {
        requireUpdatable();
        const auto& d = T::descriptor();
        storage_detail::Access::beginWrite(db_);
        dbStatement statement(db_, d.updateSql());
        d.bindAll(statement.get(), 1, rows_[position_]);
        sqlite3_bind_int64(statement.get(), static_cast<int>(d.columns().size()) + 1,
                           ids_[position_]);
        statement.step();
    }

    // Removes the current record; the next selected record, if any, becomes current.
    void remove() {
        requireUpdatable();
        storage_detail::Access::beginWrite(db_);
        {
            dbStatement statement(db_, "DELETE FROM \"" + T::descriptor().name() + "\" WHERE " +
                                           objectIdColumn + " = ?");
            sqlite3_bind_int64(statement.get(), 1, ids_[position_]);
            statement.step();
        }
        ids_.erase(ids_.begin() + static_cast<std::ptrdiff_t>(position_));
        rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(position_));
        hasCurrent_ = position_ < ids_.size();
    }

private:
    int run(const dbQuery* query) {
        const auto& d = T::descriptor();
        ids_.clear();
        rows_.clear();
        position_ = 0;
        hasCurrent_ = false;
        storage_detail::Access::beginRead(db_);
        {
            dbStatement statement(db_, storage_detail::selectSql(d, query, true));
            if (query)
                storage_detail::bindParams(statement, d, *query);
            while (statement.step()) {
                ids_.push_back(sqlite3_column_int64(statement.get(), 0));
                d.readAll(statement.get(), 1, rows_.emplace_back());
            }
        }
        hasCurrent_ = !ids_.empty();
        return static_cast<int>(ids_.size());
    }

    void requireCurrent() const {
        if (!hasCurrent_)
            throw dbException(dbException::NoCurrentRecord, std::string());
    }
    void requireUpdatable() const {
        requireCurrent();
        if (type_ != dbCursorForUpdate)
            throw dbException(dbException::ReadOnlyCursor, "cursor is view-only");
    }

    tavroDatabase& db_;
    dbCursorType type_;
    std::vector<oid_t> ids_;
    std::size_t position_ = 0;
    bool hasCurrent_ = false;
    std::vector<T> rows_;
};

// The engine's own name for the typed cursor: one implementation.
template <class T> using dbCursor = tavroCursor<T>;

// Inserts record into table T and returns its reference (inside a dbEdit or dbWrite).
template <class T>
dbReference<T> insert(const T& record, tavroDatabase& db = tavroDatabase::current()) {
    const auto& d = T::descriptor();
    storage_detail::Access::beginWrite(db);
    dbStatement statement(db, d.insertSql());
    d.bindAll(statement.get(), 1, record);
    statement.step();
    return dbReference<T>(storage_detail::Access::lastInsertId(db));
}
