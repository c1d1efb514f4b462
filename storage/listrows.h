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

// The texts of `fields` of the records ids of T, one list per id in the order of ids; a
// record that no longer exists gives empty texts.
template <class T>
std::vector<QStringList> columnTexts(const std::vector<std::string>& fields,
                                     const std::vector<oid_t>& ids,
                                     tavroDatabase& db = tavroDatabase::current()) {
    return storage_detail::columnTexts(db, T::descriptor(), fields, ids);
}
