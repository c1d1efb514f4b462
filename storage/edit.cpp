#include "storage/edit.h"

dbEdit::dbEdit(tavroDatabase& db) : db_(db), depth_(db.beginEdit()) {}

dbEdit::~dbEdit() {
    if (!open_)
        return;
    try {
        cancel();
    } catch (const dbException&) {
        // Nothing more to undo with: the file itself failed, and the next access reports it.
    }
}

void dbEdit::confirm() {
    if (!open_)
        throw dbException(dbException::DatabaseError, "edit already ended");
    db_.endEdit(depth_, true);
    open_ = false;
}

void dbEdit::cancel() {
    if (!open_)
        return;
    open_ = false;
    db_.endEdit(depth_, false);
}

dbSaveResult dbEdit::confirmWith(const std::function<void()>& write) {
    if (!open_)
        throw dbException(dbException::DatabaseError, "edit already ended");
    const dbSaveResult result = db_.runStep(write, depth_);
    if (result == dbSaveResult::Saved)
        open_ = false;
    return result;
}

dbSaveResult writeStep(const std::function<void()>& write, tavroDatabase& db) {
    return db.runStep(write, 0);
}

void commitLooseWrites(tavroDatabase& db) {
    db.commit();
}
