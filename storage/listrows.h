#pragma once

// What a list window reads: the identifiers a search selects, in its order, and the texts of
// a few of those records at a time. Each is one statement, whatever the number of records.

#include "storage/cursor.h"

#include <QStringList>

#include <string>
#include <vector>

namespace storage_detail {
std::vector<oid_t> selectIds(tavroDatabase& db, const TableDescriptorBase& table,
                             const dbQuery& query);
std::vector<QStringList> columnTexts(tavroDatabase& db, const TableDescriptorBase& table,
                                     const std::vector<std::string>& fields,
                                     const std::vector<oid_t>& ids);
} // namespace storage_detail

// The object identifiers of the records of T that query selects, in the query's order. The
// database remembers the last few selections while nothing changed the data.
template <class T>
std::vector<oid_t> selectIds(const dbQuery& query, tavroDatabase& db = tavroDatabase::current()) {
    return storage_detail::selectIds(db, T::descriptor(), query);
}

// A selection read a page at a time, in its order, so that a list of half a million records
// shows its first rows after one short walk of an index. The query orders by at most one
// field, ascending (ties by identifier, as every selection). Each page starts where the last
// one ended, by the ordered value and identifier its last row had when it was read: the last
// row renamed or removed meanwhile neither ends the list nor makes it skip rows (renamed to a
// later name, it is listed again at its new place, as a new search would list it).
class dbPages {
public:
    dbPages(const TableDescriptorBase& table, dbQuery query);
    // Up to `rows` identifiers after the last page read (rows 0: all the rest); none once the
    // selection is read to its end.
    std::vector<oid_t> next(int rows, tavroDatabase& db = tavroDatabase::current());
    bool atEnd() const { return atEnd_; }

private:
    const TableDescriptorBase* table_;
    dbQuery query_;
    std::string orderSql_; // the ordered column as the selection sorts it; empty: by identifier
    oid_t lastId_ = 0;
    dbValue lastKey_;
    bool atEnd_ = false;
};

template <class T> dbPages pagesOf(dbQuery query) {
    return dbPages(T::descriptor(), std::move(query));
}

// The texts of `fields` of the records ids of T, one list per id in the order of ids; a
// record that no longer exists gives empty texts.
template <class T>
std::vector<QStringList> columnTexts(const std::vector<std::string>& fields,
                                     const std::vector<oid_t>& ids,
                                     tavroDatabase& db = tavroDatabase::current()) {
    return storage_detail::columnTexts(db, T::descriptor(), fields, ids);
}
