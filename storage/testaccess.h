#pragma once

#include "storage/database.h"

// For tests only (no program file includes it): what a test needs to prove that storage's
// scopes committed or undid what they should, and to break the data file on purpose. The
// program reaches none of this.
struct dbTestAccess {
    // Undoes whatever is not committed: what a scope committed survives it.
    static void rollback(tavroDatabase& db) { db.rollback(); }
    static void commit(tavroDatabase& db) { db.commit(); }
    static sqlite3* handle(tavroDatabase& db) { return db.db_; }
    // The connection's cached statement of sql (its run counts tell how often it ran).
    static sqlite3_stmt* statement(tavroDatabase& db, const std::string& sql) {
        return db.statement(sql);
    }
    // Runs sql as it stands, transaction control included.
    static void exec(tavroDatabase& db, const char* sql) { db.exec(sql); }
};
