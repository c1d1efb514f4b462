#include "storage/cursor.h"

namespace {

// A part search that the pieces of its columns can narrow: every one of its columns has them.
bool narrowed(const TableDescriptorBase& table, const dbQuery::PartSearch& search) {
    for (const std::string& field : search.fields)
        if (!table.hasPieceIndex(field))
            return false;
    return true;
}

// The rows having every piece of the search in one of its columns. A text longer than the
// pieces' tables reach carries the piece '' and is always looked at.
std::string narrowingSql(const TableDescriptorBase& table, const dbQuery::PartSearch& search) {
    std::string sql = std::string(" AND ") + objectIdColumn + " IN (";
    for (std::size_t f = 0; f < search.fields.size(); ++f) {
        std::string rows;
        for (std::size_t p = 0; p < search.pieces.size(); ++p)
            rows += std::string(p ? " INTERSECT " : "") + "SELECT id FROM \"" +
                    table.pieceTable(search.fields[f]) + "\" WHERE piece IN (?, '')";
        if (search.fields.size() > 1)
            rows = "SELECT id FROM (" + rows + ")";
        sql += (f ? " UNION " : "") + rows;
    }
    return sql + ")";
}

} // namespace

std::string storage_detail::selectSql(const TableDescriptorBase& table, const dbQuery* query,
                                      bool wholeRecords) {
    std::string sql = std::string("SELECT ") + objectIdColumn;
    if (wholeRecords)
        sql += ", " + table.columnList();
    sql += " FROM \"" + table.name() + "\"";
    if (query && !query->condition().empty())
        sql += " WHERE " + query->condition();
    if (query)
        for (const dbQuery::PartSearch& search : query->partSearches())
            if (narrowed(table, search))
                sql += narrowingSql(table, search);
    sql += " ORDER BY ";
    if (query) {
        for (const dbQuery::Order& order : query->orders()) {
            const ColumnInfo* column = table.column(order.field);
            if (!column)
                throw dbException(dbException::QueryError,
                                  "no field " + order.field + " in " + table.name());
            sql += table.orderColumn(*column);
            sql += order.descending ? " DESC, " : ", ";
        }
    }
    // Ties keep the order the records were made in.
    sql += objectIdColumn;
    return sql;
}

std::vector<dbValue> storage_detail::boundParams(const TableDescriptorBase& table,
                                                 const dbQuery& query) {
    std::vector<dbValue> params = query.params();
    for (const dbQuery::PartSearch& search : query.partSearches())
        if (narrowed(table, search))
            for (std::size_t f = 0; f < search.fields.size(); ++f)
                for (const std::string& piece : search.pieces)
                    params.emplace_back(piece);
    return params;
}

void storage_detail::bindParams(dbStatement& statement, const TableDescriptorBase& table,
                                const dbQuery& query) {
    int index = 1;
    for (const dbValue& value : boundParams(table, query))
        statement.bind(index++, value);
}
