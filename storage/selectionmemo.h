#pragma once

#include "storage/query.h"

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// What a connection can tell about the data it reads. Two equal states taken inside
// transactions mean that no row can read differently: the connection wrote nothing (changes),
// undid nothing (undos, which also counts SQLite's own rollbacks), changed no table
// (schemaVersion), and no other connection or program committed (dataVersion).
struct dbDataState {
    sqlite3_int64 changes = 0;
    sqlite3_int64 dataVersion = 0;
    sqlite3_int64 schemaVersion = 0;
    std::uint64_t undos = 0;
    bool operator==(const dbDataState&) const = default;
};

// The identifiers of the last few selections walked, kept while the data reads the same: a
// list opened again, or a letter typed and erased, reuses the walk instead of stepping
// through the index again.
class dbSelectionMemo {
public:
    // The identifiers the selection sql with params yields, in its order: walk() runs it, or,
    // when the same selection was walked in the same state, a copy of what that walk gave.
    // The least recently used selection goes first.
    std::vector<oid_t> lookup(const std::string& sql, const std::vector<dbValue>& params,
                              const std::function<dbDataState()>& state,
                              const std::function<std::vector<oid_t>()>& walk);
    void forget();
    // A write that changes none of the remembered selections' rows moved the data from before
    // to after: the selections walked in before stay remembered.
    void carryOver(const dbDataState& before, const dbDataState& after);

private:
    struct Selection {
        std::string sql;
        std::vector<dbValue> params;
        std::vector<oid_t> ids;
    };
    // Most recently used first; all walked in state_.
    std::vector<Selection> selections_;
    std::optional<dbDataState> state_;
};

// Whether the rows sql selects follow from the stored data alone (no clock, no random).
bool readsOnlyStoredData(const std::string& sql);
