// The index of the pieces of searched texts: every piece of one, two and three characters of
// a column's texts in a table of its own, kept by triggers in the data file.
#include "storage/database.h"

#include "storage/descriptor.h"
#include "storage/query.h"

#include <string>
#include <vector>

using storage_detail::sqlName;

namespace {

// How far into a text its pieces are kept. A longer text (no name is) is marked with the
// piece '' and read by every search of its column.
constexpr int piecePositions = 4096;

// The pieces of one, two and three characters of `text` (an SQL expression) for the row `id`,
// as one INSERT. Triggers cannot use WITH, so the positions come from a table of numbers.
std::string insertPiecesSql(const std::string& pieces, const std::string& text,
                            const std::string& id) {
    return "INSERT OR IGNORE INTO " + pieces + " (piece, id) SELECT substr(" + text +
           ", p.n, k.n), " + id +
           " FROM _positions AS k, _positions AS p WHERE k.n <= 3 AND p.n <= length(" + text +
           ") - k.n + 1 UNION ALL SELECT '', " + id + " WHERE length(" + text + ") > " +
           std::to_string(piecePositions) + ";";
}

std::string deletePiecesSql(const std::string& pieces, const std::string& text,
                            const std::string& id) {
    return "DELETE FROM " + pieces + " WHERE id = " + id + " AND piece IN (SELECT substr(" + text +
           ", p.n, k.n) FROM _positions AS k, _positions AS p WHERE k.n <= 3 AND p.n <= length(" +
           text + ") - k.n + 1 UNION ALL SELECT '');";
}

} // namespace

// The pieces of a column's texts live in their own table, kept by triggers in the data file,
// so every program that writes the file (this one, the sqlite3 shell, an older copy of this
// program) keeps them: a search narrowed by them finds what reading every row would.
void tavroDatabase::reconcilePieceIndex(const TableDescriptorBase& table,
                                        const std::string& column) {
    const std::string pieces = sqlName(table.pieceTable(column));
    const std::string base = table.pieceTable(column);
    const std::vector<std::string> needed = {"_positions", base, base + "_insert", base + "_update",
                                             base + "_delete"};
    std::size_t present = 0;
    {
        dbStatement look(*this, "SELECT count(*) FROM sqlite_master WHERE name IN "
                                "(?, ?, ?, ?, ?)");
        for (std::size_t i = 0; i < needed.size(); ++i)
            look.bind(int(i) + 1, dbValue(needed[i]));
        if (look.step())
            present = std::size_t(sqlite3_column_int64(look.get(), 0));
    }
    // Look first: writing takes the file's write lock, which a second copy of the program
    // must not wait for while the first one has unsaved work.
    if (present == needed.size())
        return;
    exec("CREATE TABLE IF NOT EXISTS _positions (n INTEGER PRIMARY KEY)");
    exec(("INSERT OR IGNORE INTO _positions (n) WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL "
          "SELECT n + 1 FROM s WHERE n < " +
          std::to_string(piecePositions) + ") SELECT n FROM s")
             .c_str());
    const std::string tableName = sqlName(table.name());
    const std::string text = sqlName(column);
    exec(("CREATE TABLE IF NOT EXISTS " + pieces +
          " (piece TEXT NOT NULL, id INTEGER NOT NULL, PRIMARY KEY (piece, id)) WITHOUT ROWID")
             .c_str());
    // Rows written before the pieces were kept, or while a trigger was missing.
    exec(("DELETE FROM " + pieces).c_str());
    exec(("INSERT OR IGNORE INTO " + pieces + " (piece, id) SELECT substr(t." + text +
          ", p.n, k.n), t._id FROM " + tableName +
          " AS t, _positions AS k, _positions AS p WHERE k.n <= 3 AND p.n <= length(t." + text +
          ") - k.n + 1 UNION ALL SELECT '', _id FROM " + tableName + " WHERE length(" + text +
          ") > " + std::to_string(piecePositions))
             .c_str());
    const std::string newText = "NEW." + text, oldText = "OLD." + text;
    exec(("CREATE TRIGGER IF NOT EXISTS " + sqlName(base + "_insert") + " AFTER INSERT ON " +
          tableName + " BEGIN " + insertPiecesSql(pieces, newText, "NEW._id") + " END")
             .c_str());
    exec(("CREATE TRIGGER IF NOT EXISTS " + sqlName(base + "_update") + " AFTER UPDATE ON " +
          tableName + " WHEN " + oldText + " IS NOT " + newText +
          " OR OLD._id IS NOT NEW._id BEGIN " + deletePiecesSql(pieces, oldText, "OLD._id") +
          insertPiecesSql(pieces, newText, "NEW._id") + " END")
             .c_str());
    exec(("CREATE TRIGGER IF NOT EXISTS " + sqlName(base + "_delete") + " AFTER DELETE ON " +
          tableName + " BEGIN " + deletePiecesSql(pieces, oldText, "OLD._id") + " END")
             .c_str());
}
