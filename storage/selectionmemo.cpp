#include "storage/selectionmemo.h"

#include "storage/database.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace {
// Selections kept by rememberedSelection.
constexpr std::size_t keptSelections = 6;

bool sameParams(const std::vector<dbValue>& a, const std::vector<dbValue>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].value != b[i].value)
            return false;
    return true;
}
} // namespace

// Whether the rows sql selects follow from the stored data alone: a call of a date or time
// function (which can read the clock), random() or one of the change counters gives a
// different answer on unchanged data. Quoted texts and names are skipped; a word of the list
// followed by "(" is taken for a call, even when the function would not read the clock.
bool readsOnlyStoredData(const std::string& sql) {
    // Each word between blanks, to find " word " in.
    constexpr std::string_view volatileWords =
        " date time datetime julianday unixepoch strftime random randomblob changes "
        "total_changes last_insert_rowid current_date current_time current_timestamp ";
    std::size_t i = 0;
    while (i < sql.size()) {
        const char c = sql[i];
        if (c == '\'' || c == '"' || c == '`' || c == '[') {
            const char close = c == '[' ? ']' : c;
            const std::size_t end = sql.find(close, i + 1);
            if (end == std::string::npos)
                return false;
            i = end + 1;
            continue;
        }
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            std::size_t end = i;
            while (end < sql.size() &&
                   (std::isalnum(static_cast<unsigned char>(sql[end])) || sql[end] == '_'))
                ++end;
            std::string word = sql.substr(i, end - i);
            for (char& w : word)
                w = static_cast<char>(std::tolower(static_cast<unsigned char>(w)));
            std::size_t next = end;
            while (next < sql.size() && std::isspace(static_cast<unsigned char>(sql[next])))
                ++next;
            const bool call = next < sql.size() && sql[next] == '(';
            if ((call || word.starts_with("current_")) &&
                volatileWords.find(' ' + word + ' ') != std::string_view::npos)
                return false;
            i = end;
            continue;
        }
        ++i;
    }
    return true;
}

void dbSelectionMemo::carryOver(const dbDataState& before, const dbDataState& after) {
    if (state_ == before)
        state_ = after;
}

void dbSelectionMemo::forget() {
    selections_.clear();
    state_.reset();
}

std::vector<oid_t> dbSelectionMemo::lookup(const std::string& sql,
                                           const std::vector<dbValue>& params,
                                           const std::function<dbDataState()>& state,
                                           const std::function<std::vector<oid_t>()>& walk) {
    if (!readsOnlyStoredData(sql))
        return walk();
    const dbDataState now = state();
    if (state_ != now) {
        selections_.clear();
        state_ = now;
    }
    const auto found = std::find_if(selections_.begin(), selections_.end(), [&](const auto& s) {
        return s.sql == sql && sameParams(s.params, params);
    });
    if (found != selections_.end()) {
        std::rotate(selections_.begin(), found, found + 1);
        return selections_.front().ids;
    }
    std::vector<oid_t> ids = walk();
    // A walk that wrote or undid something (it should not) is not kept.
    if (state() != now)
        return ids;
    if (selections_.size() >= keptSelections)
        selections_.pop_back();
    selections_.insert(selections_.begin(), Selection{sql, params, ids});
    return ids;
}

std::vector<oid_t>
tavroDatabase::rememberedSelection(const std::string& sql, const std::vector<dbValue>& params,
                                   const std::function<std::vector<oid_t>()>& walk) {
    if (!readsOnlyStoredData(sql))
        return walk();
    return selections_.lookup(
        sql, params, [this] { return dataState(); }, walk);
}

tavroDatabase::DataState tavroDatabase::dataState() {
    beginIfNeeded();
    DataState state;
    {
        dbStatement version(*this, "PRAGMA data_version");
        if (!version.step())
            fail("data version");
        state.dataVersion = sqlite3_column_int64(version.get(), 0);
    }
    {
        dbStatement schema(*this, "PRAGMA schema_version");
        if (!schema.step())
            fail("schema version");
        state.schemaVersion = sqlite3_column_int64(schema.get(), 0);
    }
    state.changes = sqlite3_total_changes64(db_);
    state.undos = undos_;
    return state;
}

void tavroDatabase::keepSelectionsAcross(const std::function<void()>& write) {
    const DataState before = dataState();
    write();
    selections_.carryOver(before, dataState());
}
