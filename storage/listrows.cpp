#include "storage/listrows.h"

#include <cmath>
#include <unordered_map>

namespace {

// Whether a page of a search by part of a text is found sooner by walking the list's order and
// stopping at the page's end than by reading every match from the pieces and sorting them: so
// when the matches are many. With M of N rows matching, the walk reads about page × N / M rows,
// the pieces M and a sort; the pieces are counted only as far as that decides. Only a search
// of one column by a text of up to three characters (one piece, exactly the matches).
bool walkBeatsPieces(tavroDatabase& db, const TableDescriptorBase& table, const dbQuery& query) {
    if (query.rowLimit() <= 0 || query.partSearches().size() != 1)
        return false;
    const dbQuery::PartSearch& search = query.partSearches().front();
    if (search.fields.size() != 1 || search.pieces.size() != 1 ||
        !table.hasPieceIndex(search.fields.front()))
        return false;
    storage_detail::Access::beginRead(db);
    dbStatement last(db, "SELECT max(" + std::string(objectIdColumn) + ") FROM " +
                             storage_detail::sqlName(table.name()));
    const double rows = last.step() ? double(sqlite3_column_int64(last.get(), 0)) : 0;
    const auto enough = static_cast<long long>(std::sqrt(double(query.rowLimit()) * rows)) + 1;
    dbStatement count(db, "SELECT count(*) FROM (SELECT 1 FROM " +
                              storage_detail::sqlName(table.pieceTable(search.fields.front())) +
                              " WHERE piece IN (?, '') LIMIT ?)");
    count.bind(1, dbValue(search.pieces.front()));
    count.bind(2, dbValue(enough));
    return count.step() && sqlite3_column_int64(count.get(), 0) >= enough;
}

} // namespace

std::vector<oid_t> storage_detail::selectIds(tavroDatabase& db, const TableDescriptorBase& table,
                                             const dbQuery& query) {
    const std::string sql = selectSql(table, &query);
    // The same search on unchanged data (the list opened again, a letter typed and erased)
    // reuses the identifiers of the last walk instead of stepping through the index again.
    return db.rememberedSelection(sql, boundParams(table, query), [&] {
        std::vector<oid_t> ids;
        ids.reserve(1024);
        storage_detail::Access::beginRead(db);
        const bool walk = walkBeatsPieces(db, table, query);
        const dbQuery plain = walk ? query.withoutPieces() : dbQuery();
        const dbQuery& used = walk ? plain : query;
        dbStatement statement(db, walk ? selectSql(table, &used) : sql);
        bindParams(statement, table, used);
        while (statement.step())
            ids.push_back(sqlite3_column_int64(statement.get(), 0));
        return ids;
    });
}

std::vector<QStringList> storage_detail::columnTexts(tavroDatabase& db,
                                                     const TableDescriptorBase& table,
                                                     const std::vector<std::string>& fields,
                                                     const std::vector<oid_t>& ids) {
    std::vector<QStringList> texts(ids.size());
    if (ids.empty())
        return texts;
    std::string sql = std::string("SELECT ") + objectIdColumn;
    for (const std::string& field : fields) {
        if (!table.column(field))
            throw dbException(dbException::QueryError, "no field " + field + " in " + table.name());
        sql += ", \"" + field + '"';
    }
    // The identifiers travel as one bound array: one prepared statement serves every batch.
    sql += " FROM \"" + table.name() + "\" WHERE " + objectIdColumn +
           " IN (SELECT value FROM json_each(?))";
    std::string array = "[";
    std::unordered_map<oid_t, std::size_t> position;
    position.reserve(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i)
            array += ',';
        array += std::to_string(ids[i]);
        position.emplace(ids[i], i);
    }
    array += ']';
    storage_detail::Access::beginRead(db);
    dbStatement statement(db, sql);
    statement.bind(1, dbValue(std::move(array)));
    const int columns = static_cast<int>(fields.size());
    while (statement.step()) {
        const auto found = position.find(sqlite3_column_int64(statement.get(), 0));
        if (found == position.end())
            continue;
        QStringList& row = texts[found->second];
        row.reserve(columns);
        for (int c = 1; c <= columns; ++c)
            row << QString::fromUtf8(
                reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), c)),
                sqlite3_column_bytes(statement.get(), c));
    }
    // The same record listed twice, or one removed meanwhile: every row has every column.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (texts[i].isEmpty()) {
            const auto found = position.find(ids[i]);
            if (found != position.end() && found->second != i)
                texts[i] = texts[found->second];
        }
        while (texts[i].size() < columns)
            texts[i] << QString();
    }
    return texts;
}

dbPages::dbPages(const TableDescriptorBase& table, dbQuery query)
    : table_(&table), query_(std::move(query)) {
    if (query_.orders().size() > 1 || query_.rowLimit() > 0)
        throw dbException(dbException::QueryError,
                          "a selection read by pages orders by one field and has no limit");
    if (!query_.orders().empty()) {
        const dbQuery::Order& order = query_.orders().front();
        const ColumnInfo* column = table.column(order.field);
        if (!column || order.descending)
            throw dbException(dbException::QueryError,
                              "a selection read by pages orders by a field of " + table.name() +
                                  ", ascending");
        orderSql_ = table.orderColumn(*column);
    }
}

std::vector<oid_t> dbPages::next(int rows, tavroDatabase& db) {
    if (atEnd_)
        return {};
    dbQuery page = query_;
    const std::string id = objectIdColumn;
    if (lastId_ != 0) {
        // Row values compare as the selection sorts (the column's own collation); the ordered
        // columns are never null, but a null sorts first and is passed over by its identifier.
        if (orderSql_.empty())
            page.where(id + " > ?", {dbValue(lastId_)});
        else if (std::holds_alternative<std::monostate>(lastKey_.value))
            page.where("((" + orderSql_ + " IS NULL AND " + id + " > ?) OR " + orderSql_ +
                           " IS NOT NULL)",
                       {dbValue(lastId_)});
        else
            page.where("(" + orderSql_ + ", " + id + ") > (?, ?)", {lastKey_, dbValue(lastId_)});
    }
    page.limit(rows);
    std::vector<oid_t> ids = storage_detail::selectIds(db, *table_, page);
    if (rows <= 0 || ids.size() < std::size_t(rows))
        atEnd_ = true;
    if (ids.empty())
        return ids;
    lastId_ = ids.back();
    if (!orderSql_.empty()) {
        storage_detail::Access::beginRead(db);
        dbStatement key(db, "SELECT " + orderSql_ + " FROM " +
                                storage_detail::sqlName(table_->name()) + " WHERE " + id + " = ?");
        key.bind(1, dbValue(lastId_));
        lastKey_ = dbValue();
        // Read in the same read transaction as the page: gone only if another program
        // removed it between the two, and then the list ends there.
        if (!key.step())
            atEnd_ = true;
        else {
            sqlite3_stmt* s = key.get();
            switch (sqlite3_column_type(s, 0)) {
            case SQLITE_INTEGER:
                lastKey_ = dbValue(static_cast<long long>(sqlite3_column_int64(s, 0)));
                break;
            case SQLITE_FLOAT:
                lastKey_ = dbValue(sqlite3_column_double(s, 0));
                break;
            case SQLITE_NULL:
                break;
            case SQLITE_BLOB: // a stroke order's sort key
                lastKey_ = dbValue(
                    dbBytes{std::string(static_cast<const char*>(sqlite3_column_blob(s, 0)),
                                        static_cast<std::size_t>(sqlite3_column_bytes(s, 0)))});
                break;
            default:
                lastKey_ =
                    dbValue(std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)),
                                        static_cast<std::size_t>(sqlite3_column_bytes(s, 0))));
            }
        }
    }
    return ids;
}
