/*
 * Builds a dbQuery one condition at a time. Each method turns field names and text into an SQL
 * fragment with a `?` for every value, joins it onto the one AND-joined condition string, and
 * appends its values, in order, to the parameter list. LIKE searches escape the text's wildcards,
 * and a contains search also records the text's pieces for a column's piece index. Orders, a row
 * limit and those piece searches are kept beside the condition, and reset empties them all.
 */
#include "storage/query.h"

#include <algorithm>

// Double quotes make any name an identifier, so a column named left or row (both LabelSetup
// fields) reads as a column and not as a keyword.
std::string storage_detail::sqlName(std::string_view name) {
    return '"' + std::string(name) + '"';
}

namespace {

using storage_detail::sqlName;

std::string escapeLike(const QString& text) {
    std::string escaped;
    const std::string utf8 = text.toStdString();
    escaped.reserve(utf8.size() + 2);
    for (char c : utf8) {
        if (c == '%' || c == '_' || c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

constexpr std::string_view likeOp = " LIKE ? ESCAPE '\\'";

} // namespace

std::string dbQuery::containsPattern(const QString& text) {
    return '%' + escapeLike(text) + '%';
}

std::string dbQuery::prefixPattern(const QString& text) {
    return escapeLike(text) + '%';
}

std::vector<std::string> dbQuery::searchPieces(const std::string& utf8) {
    // Characters as SQLite's LIKE and substr count them: UTF-8 sequences by their lead byte.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < utf8.size(); ++i)
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80)
            starts.push_back(i);
    const std::size_t n = starts.size();
    if (n == 0)
        return {};
    // With up to three characters the whole text is the one piece, since the index holds every
    // piece of one to three characters.
    if (n <= 3)
        return {utf8};
    starts.push_back(utf8.size());
    // A few three-character pieces spread over the text: the first, the last and two
    // between narrow a long text to very few rows.
    std::vector<std::string> pieces;
    // Pieces start at characters 0, (n-3)/3, 2(n-3)/3 and n-3: for n = 10 that is 0, 2, 4 and 7.
    // "ABCABC" gives ABC, BCA, CAB and ABC again, and the repeat is kept only once.
    for (std::size_t at : {std::size_t(0), (n - 3) / 3, 2 * (n - 3) / 3, n - 3}) {
        std::string piece = utf8.substr(starts[at], starts[at + 3] - starts[at]);
        if (std::find(pieces.begin(), pieces.end(), piece) == pieces.end())
            pieces.push_back(std::move(piece));
    }
    return pieces;
}

// Parenthesising each condition stops an OR inside one from binding across the AND. Values are
// appended together with their condition, so they stay in the order of the `?` marks.
dbQuery& dbQuery::where(std::string_view condition, std::initializer_list<dbValue> params) {
    if (!condition_.empty())
        condition_ += " AND ";
    condition_ += '(';
    condition_ += condition;
    condition_ += ')';
    params_.insert(params_.end(), params.begin(), params.end());
    return *this;
}

dbQuery& dbQuery::equals(std::string_view field, dbValue value) {
    return where(sqlName(field) + " = ?", {std::move(value)});
}

dbQuery& dbQuery::contains(std::string_view field, const QString& text) {
    return containsInAny({field}, text);
}

dbQuery& dbQuery::startsWith(std::string_view field, const QString& text) {
    return where(sqlName(field) + std::string(likeOp), {prefixPattern(text)});
}

dbQuery& dbQuery::containsInAny(std::initializer_list<std::string_view> fields,
                                const QString& text) {
    std::string condition;
    const std::string pattern = containsPattern(text);
    for (std::string_view f : fields) {
        if (!condition.empty())
            condition += " OR ";
        condition += sqlName(f) + std::string(likeOp);
    }
    where(condition);
    for (std::size_t i = 0; i < fields.size(); ++i)
        params_.emplace_back(pattern);
    // Empty text gives no pieces and so no part search, and its pattern "%%" matches every
    // non-null text.
    if (std::vector<std::string> pieces = searchPieces(text.toStdString()); !pieces.empty())
        partSearches_.push_back(
            PartSearch{std::vector<std::string>(fields.begin(), fields.end()), std::move(pieces)});
    return *this;
}

dbQuery& dbQuery::arrayHas(std::string_view arrayField, dbValue ref) {
    return where("EXISTS (SELECT 1 FROM json_each(" + sqlName(arrayField) + ") WHERE value = ?)",
                 {std::move(ref)});
}

dbQuery& dbQuery::arrayElementHas(std::string_view arrayField, std::string_view elementTable,
                                  std::string_view elementField, dbValue ref) {
    return where("EXISTS (SELECT 1 FROM json_each(" + sqlName(arrayField) + ") AS e JOIN " +
                     sqlName(elementTable) + " AS x ON x._id = e.value WHERE x." +
                     sqlName(elementField) + " = ?)",
                 {std::move(ref)});
}

dbQuery& dbQuery::orderBy(std::string_view field, bool descending) {
    orders_.push_back(Order{std::string(field), descending});
    return *this;
}

dbQuery& dbQuery::limit(int rows) {
    // Zero or negative means no limit: limit(-5) stores 0.
    limit_ = rows > 0 ? rows : 0;
    return *this;
}

void dbQuery::reset() {
    condition_.clear();
    params_.clear();
    orders_.clear();
    limit_ = 0;
    partSearches_.clear();
}
