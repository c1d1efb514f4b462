/*
 * Drives the resident dialog. loadResident fills the boxes and grids, and fillResident copies them
 * back into a Patient. Each medication grid action writes its DrugTake to the data file at once. A
 * dbEdit opened in showEvent wraps those writes: done confirms it on OK and resets it otherwise,
 * undoing them. journal_ records each add, change and removal for the history, and is cleared
 * whenever the grids are reloaded. A full disk during a write may undo the whole edit, after which
 * reloadMedicationLines shows the lines as the file has them.
 */
#include "residents/patientform.h"

#include "drugs/drugform.h"
#include "drugs/druglistform.h"
#include "medication/overrides.h"
#include "residents/allergy.h"
#include "ui/datebox.h"
#include "ui/dialogforms.h"
#include "ui/dialogs.h"
#include "ui/linebreaks.h"
#include "ui/listform.h"
#include "ui/listmodel.h"
#include "ui/look.h"
#include "ui/shell.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>

namespace {

// Memo text goes through storedLines on the way in and shownLines on the way out, keeping the
// stored line-break form apart from the editor's.
QString storedMemo(const QPlainTextEdit* memo) {
    return storedLines(memo->toPlainText());
}

QString shownMemo(const char* stored) {
    return shownLines(QString::fromUtf8(stored));
}

} // namespace

TPatientForm::TPatientForm(QWidget* owner) : QDialog(owner) {
    setupUi();
    // Index 0 is male, matching loadResident's and fillResident's mapping of sex true to 0.
    sex->setCurrentIndex(0);
    regDate->setDateTime(QDateTime::currentDateTime());
    birthDate->setDateTime(defaultBirthDate());
}

void TPatientForm::loadResident(const Patient& record) {
    id->setText(record.sid.toQString());
    engName->setText(record.engName.toQString());
    chiName->setText(record.chiName.toQString());
    hkid->setText(record.hkid.toQString());
    address->setPlainText(shownMemo(record.address));
    tel->setText(record.tel.toQString());
    mobile->setText(record.mobile.toQString());
    contactPerson->setText(record.contactPerson.toQString());
    contactTel->setText(record.contactTel.toQString());
    remark->setPlainText(shownMemo(record.remark));
    sex->setCurrentIndex(record.sex ? 0 : 1);
    if (record.regDate.isValid())
        regDate->setDateTime(toTDateTime(record.regDate));
    // The birth date's stamp is read back through fromCalendarReal; fillResident writes it through
    // toCalendarReal.
    if (record.birthDate.isValid())
        birthDate->setDateTime(fromCalendarReal(record.birthDate.stamp));
    isLeave->setChecked(record.isLeave);

    // A line stopped ahead is among the current lines until its stop date, then among the
    // stopped ones, whether or not anybody opened the form in between.
    showMedicationLines(linesOnDay(record, currentDay()));
    // The allergy text as loaded, kept so a later change to it can be told apart. The journal
    // starts empty for each loaded resident.
    loadedAllergies_ = engName->text();
    journal_.clear();
}

bool TPatientForm::fillResident(Patient& record) {
    const QString bed = id->text();
    if (bedNumberBlank(bed)) {
        messageBox(QStringLiteral("編號錯誤"), this);
        return false;
    }
    // Both dates are checked before any field is written, so a refused date leaves record
    // untouched.
    for (DateBox* box : {birthDate, regDate})
        if (!box->acceptTyped())
            return false;
    record.sid = bed;
    record.engName = engName->text();
    record.chiName = chiName->text();
    record.hkid = hkid->text();
    record.address = storedMemo(address);
    record.tel = tel->text();
    record.mobile = mobile->text();
    record.contactPerson = contactPerson->text();
    record.contactTel = contactTel->text();
    record.remark = storedMemo(remark);
    record.sex = sex->currentIndex() == 0;
    record.regDate = toDbDateTime(regDate->dateTime());
    record.birthDate = tavroTDateTime(toCalendarReal(birthDate->dateTime()));
    record.isLeave = isLeave->isChecked();
    // takes is rebuilt from the grid's hidden id column in grid order; each line is already in the
    // data file, written when it was added.
    record.takes.clear();
    for (int row = 0; row < takes->rowCount(); ++row)
        record.takes.append(dbReference<DrugTake>(rowId(*takes, row)));
    fillStoppedLines(record);
    return true;
}

bool TPatientForm::reloadMedicationLines() {
    // SQLite undid everything the form wrote: its lines are shown as the data file has them
    // (a line added is gone, a line removed or stopped is back), and nothing of the undone
    // work is left in the journal to be recorded by the next save.
    auto shown = [](const QTableWidget& grid) {
        // Each row becomes its id followed by every visible cell. Comparing before and after
        // therefore catches a row added, gone, reordered or changed.
        QStringList cells;
        for (int row = 0; row < grid.rowCount(); ++row) {
            cells << QString::number(rowId(grid, row));
            for (int col = 1; col < grid.columnCount(); ++col)
                cells << (grid.item(row, col) ? grid.item(row, col)->text() : QString());
        }
        return cells;
    };
    // The empty entry between the two grids keeps a row that moved from one grid to the other from
    // comparing equal.
    const QStringList before = shown(*takes) + QStringList{QString()} + shown(*stoppedTakes);
    LinesOnDay lines;
    dbCursor<Patient> stored;
    // A new resident (null reference), or one no longer in the file, gets empty grids.
    if (!resident.isNull() && stored.select(dbQuery("_id = ?", {resident})) > 0)
        lines = linesOnDay(*stored, currentDay());
    showMedicationLines(lines);
    journal_.clear();
    return before != shown(*takes) + QStringList{QString()} + shown(*stoppedTakes);
}

void TPatientForm::showMedicationLines(const LinesOnDay& lines) {
    takes->setRowCount(0);
    dbCursor<DrugTake> line;
    for (const dbReference<DrugTake>& ref : lines.current) {
        line.at(ref);
        appendTakeRow(ref, *line);
    }
    // Selects the first row at column 1, the drug name; column 0 holds the hidden id.
    if (takes->rowCount() > 0)
        takes->setCurrentCell(0, 1);
    showStoppedLines(lines.stopped);
}

void TPatientForm::appendTakeRow(dbReference<DrugTake> ref, const DrugTake& line) {
    const int row = takes->rowCount();
    takes->setRowCount(row + 1);
    setGridRow(*takes, row, ref.oid, medicationLineCells(line));
}

void TPatientForm::writeTakeRow(int row, const DrugTake& line) {
    const QStringList cells = medicationLineCells(line);
    // Grid columns from 1 on match medicationLineCells one to one, so col - 1 is the list index.
    for (int col = 1; col <= cells.size(); ++col)
        takes->item(row, col)->setText(cells[col - 1]);
}

void TPatientForm::lookupDrugs() {
    quickAddDrugs->setPages(quickAddPages(drug->text()));
    // The first drug found is preselected, so Enter in the box adds it at once.
    if (quickAddDrugs->rowCount() > 0)
        drugs->setCurrentIndex(quickAddDrugs->index(0, 1));
}

void TPatientForm::addMedicationLine(dbReference<Drug> chosen) {
    dbCursor<Drug> source;
    source.at(chosen);
    const std::optional<ConfirmedConcerns> confirmed = confirmDrugAllergies(
        engName->text(), *source, QString(), QStringLiteral("確定仍要加入這藥物嗎?"), this);
    // An empty result stops here, before the drug form opens or anything is written.
    if (!confirmed)
        return;
    TDrugForm form(this);
    form.loadDrug(*source);
    form.setMedicationLineMode();
    form.setPrescriptionDate(QDateTime::currentDateTime());
    // Looping shows the drug form again with what was typed after a failed write. Only a saved
    // line or a cancelled drug form leaves the loop.
    while (form.exec() == mrOk) {
        DrugTake line;
        line.drug = chosen;
        form.fillMedicationLine(line);
        // The line carries the warning confirmed for it, so it is not asked again.
        line.allergyOverride = mergedOverride(QString(), confirmed->concerns);
        line.overrideReason = confirmed->reason;
        dbReference<DrugTake> ref;
        // writeStep reports whether the insert was written, or whether the disk was full and the
        // edit was then undone.
        const dbSaveResult saved = writeStep([&] { ref = insert(line); });
        if (saved == dbSaveResult::Saved) {
            appendTakeRow(ref, line);
            journal_.added(ref, lineValues(line));
            journalOverride(journal_, ref, source->name.toQString(), confirmed->concerns,
                            confirmed->reason);
            return;
        }
        // A full disk: the line form is shown again with what was typed.
        lineNotSaved(saved);
    }
}

void TPatientForm::lineNotSaved(dbSaveResult result) {
    // The extra sentence is added only when the whole edit was undone and the reload actually
    // changed the grids; otherwise the message is bare.
    sayDiskFull(this, result == dbSaveResult::DiskFullWorkUndone && reloadMedicationLines()
                          ? QStringLiteral(" 這次加入或更改的藥物亦已取消, 請重新輸入.")
                          : QString());
}

void TPatientForm::addIllActionExecute() {
    TDrugListForm picker(this);
    picker.setPicker(true);
    if (picker.exec() != mrOk)
        return;
    const dbReference<Drug> chosen = picker.selectedDrug();
    // A picker closed with OK but no drug selected adds nothing.
    if (!chosen.isNull())
        addMedicationLine(chosen);
}

void TPatientForm::updateButtonClick() {
    const int row = topSelectedRow(*takes);
    if (row < 0)
        return;
    // Opened for update so the line can be changed in place.
    dbCursor<DrugTake> line(dbCursorForUpdate);
    line.at(dbReference<DrugTake>(rowId(*takes, row)));
    TDrugForm form(this);
    form.loadMedicationLine(*line);
    while (form.exec() == mrOk) {
        LineValues before;
        const dbSaveResult saved = writeStep([&] {
            // Placed and read again inside each attempt, so before holds the values the file had
            // at this very write.
            line.at(dbReference<DrugTake>(rowId(*takes, row)));
            before = lineValues(*line);
            form.fillMedicationLine(*line);
            line.update();
        });
        if (saved == dbSaveResult::Saved) {
            writeTakeRow(row, *line);
            journal_.changed(line.currentId(), before, lineValues(*line));
            return;
        }
        lineNotSaved(saved);
        // After the edit was undone, the row may be gone or may now hold another line. The line
        // being changed then no longer exists and the loop ends; otherwise the drug form is shown
        // again.
        if (saved == dbSaveResult::DiskFullWorkUndone &&
            (row >= takes->rowCount() || rowId(*takes, row) != line.currentId().oid))
            return; // the line itself was undone
    }
}

void TPatientForm::removeIllActionExecute() {
    const int row = topSelectedRow(*takes);
    if (row < 0)
        return;
    const QString name = takes->item(row, 1) ? takes->item(row, 1)->text() : QString();
    if (!confirmYesNo(QStringLiteral("刪除藥物 '") + name + QStringLiteral("' 嗎?"), this))
        return;
    dbCursor<DrugTake> line(dbCursorForUpdate);
    line.at(dbReference<DrugTake>(rowId(*takes, row)));
    // The journal takes the line's values before remove, while the cursor still holds them.
    journal_.removed(line.currentId(), lineValues(*line));
    line.remove();
    takes->removeRow(row);
}

void TPatientForm::drugsDblClick() {
    const int row = topSelectedRow(*drugs);
    if (row >= 0)
        addMedicationLine(dbReference<Drug>(rowId(*drugs, row)));
}

void TPatientForm::drugKeyUp() {
    lookupDrugs();
}

bool TPatientForm::drugKeyDown(int key) {
    const int row = topSelectedRow(*drugs);
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (row >= 0) {
            addMedicationLine(dbReference<Drug>(rowId(*drugs, row)));
            drug->clear();
            lookupDrugs();
            drug->setFocus();
        }
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
        // Down from the last row read reads the next page first.
        if (key == Qt::Key_Down && row == quickAddDrugs->rowCount() - 1)
            quickAddDrugs->fetchMore();
        // quickAddRowAfter returns the same row at either end, or when none is selected, and then
        // nothing is reselected.
        if (const int to = quickAddRowAfter(key, row, quickAddDrugs->rowCount()); to != row)
            drugs->selectRow(to);
        return true;
    default:
        return false;
    }
}

bool TPatientForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (watched == drug)
            return drugKeyDown(key->key()) || QDialog::eventFilter(watched, event);
        if (watched == birthDate) {
            // The date box is one Tab stop; the date is typed whole (Up and Down move a day).
            if (key->key() == Qt::Key_Backtab ||
                (key->key() == Qt::Key_Tab && key->modifiers() & Qt::ShiftModifier))
                return focusPreviousChild();
            if (key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ControlModifier))
                return focusNextChild();
        }
        // Returning true keeps the Enter key from reaching the box or the dialog once focus has
        // moved.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // engNameKeyPress: Enter moves on to the next box.
            focusNextChild();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TPatientForm::showEvent(QShowEvent* event) {
    // The edit is opened on the first show only; a form shown again keeps the edit already open.
    if (!edit_)
        edit_.emplace();
    QDialog::showEvent(event);
    FormShow();
}

void TPatientForm::FormShow() {
    // A resident whose Chinese name is filled in goes straight to the quick-add box.
    if (!chiName->text().isEmpty())
        drug->setFocus();
    else
        engName->setFocus();
    lookupDrugs();
}

void TPatientForm::saveActionExecute() {
    // A date that is not a date keeps the form open, never saved as some other date.
    for (DateBox* box : {birthDate, regDate})
        if (!box->acceptTyped())
            return;
    if (!confirmAllergyOnSave())
        return;
    // Whoever answers for the medication changes is named once a save; a save shown again
    // after a full disk keeps the name given.
    if (handler_.isEmpty() && hasMedicationChanges()) {
        const std::optional<QString> person = askHandler(this);
        if (!person)
            return;
        handler_ = *person;
    }
    // done(mrOk) confirms the edit, keeping every line written since the form was shown.
    done(mrOk);
}

void TPatientForm::cancelActionExecute() {
    done(mrCancel);
}

void TPatientForm::done(int result) {
    // edit_ is empty once done has run, so a second call only closes the dialog.
    if (edit_) {
        if (result == mrOk)
            edit_->confirm();
        edit_.reset(); // undoes the edit unless confirmed
    }
    QDialog::done(result);
}

void TPatientForm::reject() {
    cancelActionExecute();
}

void TPatientForm::helpActionExecute() {
    openHelp(QStringLiteral("manual.doc"), this);
}

MedicationSheet TPatientForm::medicationSheet() const {
    // What the form shows: the boxes as typed and the lines in grid order, saved or not; the
    // stopped lines for the months they were still given in.
    SheetResident resident;
    resident.allergies = engName->text();
    resident.name = chiName->text();
    resident.bed = id->text();
    resident.birthDate = birthDate->date();
    resident.sex = sex->currentText();
    for (int row = 0; row < takes->rowCount(); ++row)
        resident.lines.push_back(dbReference<DrugTake>(rowId(*takes, row)));
    for (int row = 0; row < stoppedTakes->rowCount(); ++row)
        resident.stopped.push_back(dbReference<DrugTake>(rowId(*stoppedTakes, row)));
    // Without a readable chosen month, the sheet is for the current month.
    const QDate today = currentDay();
    return ::medicationSheet(
        resident,
        readSheetMonth(sheetYear, sheetMonth).value_or(SheetMonth{today.year(), today.month()}));
}

void TPatientForm::printButtonClick() {
    if (!medicationTemplateReady(this))
        return;
    // The month asked for is kept in sheetYear and sheetMonth, which medicationSheet reads.
    if (!askSheetMonth(this, sheetYear, sheetMonth))
        return;
    // One sheet is printed, and the callback ignores its index argument.
    runMedicationPrint(this, 1, [this](int) { return medicationSheet(); });
}
