// The resident form's medication safety: stopped lines (F6, 恢復使用 F9), the history of
// changes (藥物記錄 F7) and what the form records for it on save.
#include "residents/patientform.h"

#include "medication/allergies.h"
#include "medication/overrides.h"
#include "residents/allergy.h"
#include "residents/allergyform.h"
#include "residents/sheetmonth.h"
#include "residents/stopped_lines.h"
#include "ui/dialogforms.h"
#include "ui/dialogs.h"
#include "ui/listform.h"
#include "ui/look.h"

#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableWidget>

// The grid is cleared first, so each call replaces the rows; an empty list leaves the tab empty.
void TPatientForm::showStoppedLines(const std::vector<dbReference<DrugTake>>& stopped) {
    stoppedTakes->setRowCount(0);
    for (const dbReference<DrugTake>& ref : stopped)
        appendStoppedRow(*stoppedTakes, ref);
}

// True when any stop, restore or override was journaled, or when the allergy text differs from the
// text that was loaded.
bool TPatientForm::hasMedicationChanges() const {
    return !journal_.changes().empty() || loadedAllergies_ != engName->text();
}

// The grid is the source: record.stopped is replaced by the row ids in grid order.
void TPatientForm::fillStoppedLines(Patient& record) const {
    record.stopped.clear();
    for (int row = 0; row < stoppedTakes->rowCount(); ++row)
        record.stopped.append(dbReference<DrugTake>(rowId(*stoppedTakes, row)));
}

// Returns true to let the save go on. Nothing is checked or asked when the allergy text is the
// same as when it was loaded.
bool TPatientForm::confirmAllergyOnSave() {
    if (loadedAllergies_ == engName->text())
        return true;
    // The ids are collected in row order from the current-lines grid only; stopped lines are not
    // checked.
    std::vector<dbReference<DrugTake>> lines;
    for (int row = 0; row < takes->rowCount(); ++row)
        lines.push_back(dbReference<DrugTake>(rowId(*takes, row)));
    // Every current line against the allergies as changed; what a line's override already
    // covers was confirmed before and is not asked again.
    const std::vector<LineConcerns> found =
        linesConcerned(engName->text(), lines, AllergyDictionary::stored());
    if (found.empty())
        return true;
    // No value means the user declined, and the save stops; otherwise the typed reason goes into
    // each concerned line's override and into the journal.
    const std::optional<QString> reason = confirmPastWarning(
        allergyChangeWarningText(found, QStringLiteral("確定仍要儲存嗎?")), true, this);
    if (!reason)
        return false;
    for (const LineConcerns& line : found) {
        recordOverride(line.take, line.concerns, *reason);
        journalOverride(journal_, line.take, line.drug, line.concerns, *reason);
    }
    return true;
}

void TPatientForm::stopLineActionExecute() {
    takesTabs->setCurrentIndex(0);
    // Column 1 of the current grid holds the drug name, used in the prompts and the journal.
    const int row = topSelectedRow(*takes);
    if (row < 0)
        return;
    const dbReference<DrugTake> ref(rowId(*takes, row));
    const QString name = takes->item(row, 1)->text();
    dbCursor<DrugTake> line;
    line.at(ref);
    // A valid stop date means a stop is already scheduled, so this press offers to take it back
    // instead of asking for a new one.
    const QDate scheduled = calendarDay(line->stopDate);
    if (scheduled.isValid()) {
        // Stopped ahead: F6 again offers to take the stop back.
        if (!confirmYesNo(
                QStringLiteral("'%1' 定於 %2 停用. 取消停用嗎?").arg(name, dateText(scheduled)),
                this))
            return;
        // The reason is read from the line as it stood before the write, for the journal entry.
        const QString reason = line->stopReason.toQString();
        if (!lineStepSaved(writeStep([&] { markLineCurrent(ref); }), QStringLiteral("F6")))
            return;
        journal_.restored(ref, name, dateText(scheduled), reason);
        // The line is read again after the write, so the row shows what was stored.
        line.at(ref);
        writeTakeRow(row, *line);
        return;
    }
    QDate date;
    QString reason;
    if (!askStopLine(name, calendarDay(line->transDate), date, reason, this))
        return;
    if (!lineStepSaved(writeStep([&] { markLineStopped(ref, date, reason); }),
                       QStringLiteral("F6")))
        return;
    journal_.stopped(ref, name, dateText(date), reason);
    // When the stop already holds for today, the row moves at once from the current grid to the
    // stopped one.
    if (isStoppedOn(date, currentDay())) {
        takes->removeRow(row);
        appendStoppedRow(*stoppedTakes, ref);
        return;
    }
    // Given until the day before its stop date: it stays among the current lines till then.
    line.at(ref);
    writeTakeRow(row, *line);
}

void TPatientForm::restoreLineActionExecute() {
    // Columns 1, 3 and 4 of the stopped grid hold the name, the stop date and the reason.
    takesTabs->setCurrentIndex(1);
    const int row = topSelectedRow(*stoppedTakes);
    if (row < 0)
        return;
    const dbReference<DrugTake> ref(rowId(*stoppedTakes, row));
    const QString name = stoppedTakes->item(row, 1)->text();
    if (!confirmYesNo(QStringLiteral("恢復使用 '") + name + QStringLiteral("' 嗎?"), this))
        return;
    dbCursor<DrugTake> line;
    line.at(ref);
    // The drug's cursor lives only inside this block; the check uses the line's stored override
    // text, so concerns already confirmed are not asked again.
    std::optional<ConfirmedConcerns> confirmed;
    {
        dbCursor<Drug> drug;
        drug.at(line->drug);
        // Put back, the drug is given again: checked as when it was added.
        confirmed = confirmDrugAllergies(engName->text(), *drug, line->allergyOverride.toQString(),
                                         QStringLiteral("確定仍要恢復使用嗎?"), this);
    }
    if (!confirmed)
        return;
    // The date and the reason are read from the grid before removeRow, for the journal.
    const QString stopDate = stoppedTakes->item(row, 3)->text();
    const QString reason = stoppedTakes->item(row, 4)->text();
    // Putting the line back and recording its override run in the same write step, and nothing is
    // journaled unless that step is saved.
    if (!lineStepSaved(writeStep([&] {
                           markLineCurrent(ref);
                           recordOverride(ref, confirmed->concerns, confirmed->reason);
                       }),
                       QStringLiteral("F9")))
        return;
    journal_.restored(ref, name, stopDate, reason);
    journalOverride(journal_, ref, name, confirmed->concerns, confirmed->reason);
    stoppedTakes->removeRow(row);
    line.at(ref);
    appendTakeRow(ref, *line);
}

// Only Saved returns true. The key is put in twice through %1, as in "F6". The sentence about
// earlier lines is added only when the disk-full undo happened and reloading changed what the form
// showed.
bool TPatientForm::lineStepSaved(dbSaveResult result, const QString& key) {
    if (result == dbSaveResult::Saved)
        return true;
    // The form stays as it was before the key; the user frees space and presses it again.
    const bool undone = result == dbSaveResult::DiskFullWorkUndone && reloadMedicationLines();
    sayDiskFull(this, QStringLiteral(" 這次的 %1 沒有做到, 清出空間後請再按 %1.").arg(key) +
                          (undone ? QStringLiteral(" 之前加入或更改的藥物亦已取消, 請重新輸入.")
                                  : QString()));
    return false;
}

void TPatientForm::allergyActionExecute() {
    TAllergyForm form(engName->text(), this);
    // setText fires textChanged, so the status label is refreshed as well.
    if (form.exec() == mrOk)
        engName->setText(form.allergyText());
    activateWindow();
    engName->setFocus();
}

void TPatientForm::showAllergyStatus() {
    const ResidentAllergies allergies = readAllergies(engName->text(), AllergyDictionary::stored());
    allergyStatus->setText(allergyStatusText(allergies));
    allergyStatus->setStyleSheet(allergiesNeedLook(allergies) ? QStringLiteral("color: red")
                                                              : QString());
}

void TPatientForm::historyActionExecute() {
    TMedicationHistoryForm history(this, resident, chiName->text(), id->text());
    history.exec();
}

// A copy is used, so the allergy change is added to what is stored without altering journal_, and
// the form's own journal never gets the allergy entry.
void TPatientForm::writeMedicationHistory(dbReference<Patient> saved) {
    MedicationJournal changes = journal_;
    changes.allergyChanged(loadedAllergies_, engName->text());
    storeMedicationChanges(saved, changes.changes(), nowStamp(), handler_);
}
