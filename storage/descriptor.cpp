/*
 * Looks up and lists a table's declared columns, and builds the statements that write a whole
 * record. The insert and update text is built once and then cached, with each stroke key computed
 * from the same parameter as its name. It also reads the bracketed list of identifiers that a
 * reference array is stored as.
 */
#include "storage/descriptor.h"

#include <cstdlib>

// Linear search in declaration order; the first column with the name wins, and null means there is
// none.
const ColumnInfo* TableDescriptorBase::column(std::string_view name) const {
    for (const ColumnInfo& c : columns_)
        if (c.name == name)
            return &c;
    return nullptr;
}

std::string TableDescriptorBase::columnList() const {
    std::string list;
    for (const ColumnInfo& c : columns_) {
        if (!list.empty())
            list += ", ";
        list += '"' + c.name + '"';
    }
    return list;
}

std::vector<std::string> TableDescriptorBase::strokeKeyColumns() const {
    std::vector<std::string> keys;
    for (const ColumnInfo& c : columns_)
        if (c.strokeOrder)
            keys.push_back(strokeKeyColumn(c.name));
    return keys;
}

bool TableDescriptorBase::hasPieceIndex(std::string_view column) const {
    for (const std::string& c : pieceIndexed_)
        if (c == column)
            return true;
    return false;
}

std::string TableDescriptorBase::orderColumn(const ColumnInfo& column) const {
    return '"' + (column.strokeOrder ? strokeKeyColumn(column.name) : column.name) + '"';
}

// Cached in a mutable member on the first call, so every field must be declared before anything
// asks for the statement.
const std::string& TableDescriptorBase::insertSql() const {
    if (insertSql_.empty()) {
        std::string names = columnList();
        std::string values;
        for (std::size_t c = 0; c < columns_.size(); ++c)
            values += c ? ", ?" : "?";
        for (std::size_t c = 0; c < columns_.size(); ++c) {
            if (!columns_[c].strokeOrder)
                continue;
            names += ", \"" + strokeKeyColumn(columns_[c].name) + '"';
            // The stroke key reuses its name's numbered parameter: with columns a and b, and b
            // ordered by strokes, this gives ("a", "b", "bStrokeKey") VALUES (?, ?,
            // strokekey(?2)).
            values += ", strokekey(?" + std::to_string(c + 1) + ')';
        }
        insertSql_ = "INSERT INTO \"" + name_ + "\" (" + names + ") VALUES (" + values + ")";
    }
    return insertSql_;
}

const std::string& TableDescriptorBase::updateSql() const {
    if (updateSql_.empty()) {
        std::string sql = "UPDATE \"" + name_ + "\" SET ";
        for (std::size_t c = 0; c < columns_.size(); ++c)
            sql += (c ? ", \"" : "\"") + columns_[c].name + "\" = ?" + std::to_string(c + 1);
        for (std::size_t c = 0; c < columns_.size(); ++c)
            if (columns_[c].strokeOrder)
                sql += ", \"" + strokeKeyColumn(columns_[c].name) + "\" = strokekey(?" +
                       std::to_string(c + 1) + ')';
        // The stroke keys add no parameters, so the identifier always takes n + 1; with three
        // columns it is ?4.
        sql +=
            std::string(" WHERE ") + objectIdColumn + " = ?" + std::to_string(columns_.size() + 1);
        updateSql_ = sql;
    }
    return updateSql_;
}

// Null gives an empty list. Any digit or '-' starts a number and everything else is skipped, so
// "[3,-1,12]" gives 3, -1 and 12.
std::vector<oid_t> storage_detail::parseArrayText(const char* text) {
    std::vector<oid_t> ids;
    if (!text)
        return ids;
    const char* p = text;
    while (*p) {
        if ((*p >= '0' && *p <= '9') || *p == '-') {
            char* end = nullptr;
            ids.push_back(std::strtoll(p, &end, 10));
            p = end;
        } else {
            ++p;
        }
    }
    return ids;
}
