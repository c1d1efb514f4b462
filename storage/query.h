#pragma once

#include "storage/reference.h"

#include <QString>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Bytes bound as a BLOB (a stored sort key), not as text.
struct dbBytes {
    std::string bytes;
    bool operator==(const dbBytes&) const = default;
};

// A value bound to a `?` of a query; user text never becomes part of the query text.
struct dbValue {
    std::variant<std::monostate, std::int64_t, double, std::string, dbBytes> value;

    dbValue() = default;
    dbValue(bool v) : value(std::int64_t(v ? 1 : 0)) {}
    dbValue(int v) : value(std::int64_t(v)) {}
    dbValue(long v) : value(std::int64_t(v)) {}
    dbValue(long long v) : value(std::int64_t(v)) {}
    dbValue(double v) : value(v) {}
    dbValue(const char* v) : value(std::string(v ? v : "")) {}
    dbValue(std::string v) : value(std::move(v)) {}
    dbValue(std::string_view v) : value(std::string(v)) {}
    dbValue(const QString& v) : value(v.toStdString()) {}
    dbValue(dbBytes v) : value(std::move(v)) {}
    template <class T> dbValue(dbReference<T> ref) : value(std::int64_t(ref.oid)) {}
};

namespace storage_detail {
// A table's or column's name as SQL reads it.
std::string sqlName(std::string_view name);
} // namespace storage_detail

// Conditions and ordering of a selection. Conditions are SQL over the table's own column
// names with `?` for every value; they are joined with AND.
class dbQuery {
public:
    dbQuery() = default;
    dbQuery(std::string_view condition, std::initializer_list<dbValue> params = {}) {
        where(condition, params);
    }

    dbQuery& where(std::string_view condition, std::initializer_list<dbValue> params = {});
    dbQuery& equals(std::string_view field, dbValue value);
    // Case-sensitive "contains" and "starts with"; %, _ and \ in text are found literally.
    dbQuery& contains(std::string_view field, const QString& text);
    dbQuery& startsWith(std::string_view field, const QString& text);
    // text found in any of the fields (one search box over several columns).
    dbQuery& containsInAny(std::initializer_list<std::string_view> fields, const QString& text);
    // The array of references `arrayField` holds ref.
    dbQuery& arrayHas(std::string_view arrayField, dbValue ref);
    // Some element of `arrayField` (references to `elementTable`) has elementField = ref.
    dbQuery& arrayElementHas(std::string_view arrayField, std::string_view elementTable,
                             std::string_view elementField, dbValue ref);
    dbQuery& orderBy(std::string_view field, bool descending = false);
    // At most `rows` records, the first in the query's order (a list read a page at a time).
    dbQuery& limit(int rows);
    void reset();

    struct Order {
        std::string field;
        bool descending;
    };
    const std::string& condition() const { return condition_; }
    const std::vector<dbValue>& params() const { return params_; }
    const std::vector<Order>& orders() const { return orders_; }
    // 0: no limit.
    int rowLimit() const { return limit_; }

    static std::string containsPattern(const QString& text);
    static std::string prefixPattern(const QString& text);

    // A "contains" search, for the columns that keep an index of their texts' pieces: the
    // pieces of the searched text that every matching text has (the text itself up to three
    // characters, some of its three-character pieces beyond). The selection narrows the rows to
    // those having them, then the condition above decides exactly as without the index.
    struct PartSearch {
        std::vector<std::string> fields;
        std::vector<std::string> pieces;
    };
    const std::vector<PartSearch>& partSearches() const { return partSearches_; }
    // The same selection read without the pieces' index: its conditions alone decide, as they
    // always do (a first page of a search that most rows match is found sooner that way).
    dbQuery withoutPieces() const {
        dbQuery plain = *this;
        plain.partSearches_.clear();
        return plain;
    }
    static std::vector<std::string> searchPieces(const std::string& utf8);

private:
    std::string condition_;
    std::vector<dbValue> params_;
    std::vector<Order> orders_;
    int limit_ = 0;
    std::vector<PartSearch> partSearches_;
};
