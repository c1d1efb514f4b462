#include "storage/cursor.h"

namespace {

// A part search that the pieces of its columns can narrow: every one of its columns has them.
bool narrowed(const TableDescriptorBase& table, const dbQuery::PartSearch& search) {
    for (const std::string& field : search.fields)
        if (!table.hasPieceIndex(field))
            return false;
    return true;
}

// The identifiers of the rows having every piece of the search in one of its columns, once
// each. A text longer than the pieces' tables reach carries the piece '' and is always looked at.
std::string piecesSql(const TableDescriptorBase& table, const dbQuery::PartSearch& search) {
    std::string sql;
    for (std::size_t f = 0; f < search.fields.size(); ++f) {
        std::string rows;
        for (std::size_t p = 0; p < search.pieces.size(); ++p)
            rows += std::string(p ? " INTERSECT " : "") + "SELECT id FROM \"" +
                    table.pieceTable(search.fields[f]) + "\" WHERE piece IN (?, '')";
        sql += (f ? " UNION SELECT id FROM (" : "SELECT DISTINCT id AS _piece FROM (") + rows + ")";
    }
    return sql;
}

// The first narrowed search, which the selection starts from.
const dbQuery::PartSearch* driving(const TableDescriptorBase& table, const dbQuery* query) {
    if (query)
        for (const dbQuery::PartSearch& search : query->partSearches())
            if (narrowed(table, search))
                return &search;
    return nullptr;
}

void addPieces(std::vector<dbValue>& params, const dbQuery::PartSearch& search) {
    for (std::size_t f = 0; f < search.fields.size(); ++f)
        for (const std::string& piece : search.pieces)
            params.emplace_back(piece);
}

} // namespace

std::string storage_detail::selectSql(const TableDescriptorBase& table, const dbQuery* query,
                                      bool wholeRecords) {
    std::string sql = std::string("SELECT ") + objectIdColumn;
    if (wholeRecords)
        sql += ", " + table.columnList();
    // A search by part of a text starts from the rows its pieces name (CROSS JOIN keeps that
    // order of the loops: the planner would rather walk an index in the list's order and
    // look every row up in the pieces).
    const dbQuery::PartSearch* first = driving(table, query);
    if (first)
        sql += " FROM (" + piecesSql(table, *first) + ") CROSS JOIN \"" + table.name() + "\" ON " +
               objectIdColumn + " = _piece";
    else
        sql += " FROM \"" + table.name() + "\"";
    if (query && !query->condition().empty())
        sql += " WHERE " + query->condition();
    if (query)
        for (const dbQuery::PartSearch& search : query->partSearches())
            if (&search != first && narrowed(table, search))
                sql += std::string(query->condition().empty() ? " WHERE " : " AND ") +
                       objectIdColumn + " IN (" + piecesSql(table, search) + ")";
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
    if (query && query->rowLimit() > 0)
        sql += " LIMIT " + std::to_string(query->rowLimit());
    return sql;
}

std::vector<dbValue> storage_detail::boundParams(const TableDescriptorBase& table,
                                                 const dbQuery& query) {
    // In the order selectSql writes them: the first search's pieces, the condition, the
    // other searches' pieces.
    std::vector<dbValue> params;
    const dbQuery::PartSearch* first = driving(table, &query);
    if (first)
        addPieces(params, *first);
    params.insert(params.end(), query.params().begin(), query.params().end());
    for (const dbQuery::PartSearch& search : query.partSearches())
        if (&search != first && narrowed(table, search))
            addPieces(params, search);
    return params;
}

void storage_detail::bindParams(dbStatement& statement, const TableDescriptorBase& table,
                                const dbQuery& query) {
    int index = 1;
    for (const dbValue& value : boundParams(table, query))
        statement.bind(index++, value);
}
