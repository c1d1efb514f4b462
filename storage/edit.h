#pragma once

#include "storage/database.h"

#include <functional>

// What the user changes in one form, kept or undone as a whole. Every write of the program
// happens inside a dbEdit or a dbWrite; a write outside both raises dbException.
//
//   dbEdit edit;                 // the form's edit begins
//   ... the form writes ...
//   if (userConfirmed) edit.confirm(); // kept (and committed to the data file)
//   // else: leaving the scope, or edit.cancel(), undoes the form's own writes
//
// The outermost edit commits what was written before it outside any edit, so its cancel
// undoes exactly its own writes, and its confirm commits them. An edit begun inside another
// (a form opened from a form) is a savepoint: its confirm keeps its writes within the outer
// edit, its cancel undoes only them, and the outer edit's cancel still undoes both. An
// exception that leaves the scope undoes the edit. Edits end in the reverse order they began.
class dbEdit {
public:
    explicit dbEdit(tavroDatabase& db = tavroDatabase::current());
    ~dbEdit();
    dbEdit(const dbEdit&) = delete;
    dbEdit& operator=(const dbEdit&) = delete;

    // Keeps the writes made since the edit began; the outermost edit commits them.
    void confirm();
    // Undoes the writes made since the edit began, and nothing written before it.
    void cancel();
    bool isOpen() const { return open_; }

    // The user's save: write, then confirm. On a full disk the write is undone and the edit
    // stays open with everything the form wrote before it, so the form can stay open with
    // what was typed and the user can save again (see dbSaveResult).
    dbSaveResult confirmWith(const std::function<void()>& write);

private:
    tavroDatabase& db_;
    int depth_;
    bool open_ = true;
};

// One step of the edit in progress (a medication line added from the resident form): on a
// full disk it is undone and the rest of the edit stays as it was (see dbSaveResult). Any
// other failure undoes the step and is raised.
dbSaveResult writeStep(const std::function<void()>& write,
                       tavroDatabase& db = tavroDatabase::current());

// A one-off write outside a form's edit (a setting, the backup record, remembered column
// widths): write runs in a scope of its own, committed to the data file when it returns and
// undone as a whole when it throws (the exception goes on). Begun inside a form's edit (a list
// picked from a form), it joins that edit and is kept or undone with it.
void dbWrite(const std::function<void()>& write, tavroDatabase& db = tavroDatabase::current());
