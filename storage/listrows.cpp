#include "storage/listrows.h"

#include <unordered_map>

std::vector<oid_t> storage_detail::selectIds(tavroDatabase& db, const TableDescriptorBase& table,
                                             const dbQuery& query) {
    const std::string sql = selectSql(table, &query);
    // The same search on unchanged data (the list opened again, a letter typed and erased)
    // reuses the identifiers of the last walk instead of stepping through the index again.
    return db.rememberedSelection(sql, boundParams(table, query), [&] {
        std::vector<oid_t> ids;
        ids.reserve(1024);
        storage_detail::Access::beginRead(db);
        dbStatement statement(db, sql);
        bindParams(statement, table, query);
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
