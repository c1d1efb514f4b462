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

void dbWrite(const std::function<void()>& write, tavroDatabase& db) {
    const int outside = db.editDepth_;
    dbEdit scope(db);
    write(); // an exception leaves through the scope's end, which undoes the writes
    try {
        scope.confirm();
    } catch (...) {
        // A refused commit may leave the transaction open with the writes in it: they are
        // undone, not left for a later commit to keep.
        if (outside == 0 && db.editDepth_ == 0)
            db.rollback();
        throw;
    }
}
