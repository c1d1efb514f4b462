#pragma once

#include "residents/medication_history.h"
#include "residents/medication_sheet.h"
#include "residents/patientdata.h"
#include "storage/storage.h"

#include <QDialog>

#include <QString>

#include <optional>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class DateBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableView;
class QTableWidget;
class ListModel;

// One resident's particulars and regular medication lines. Medication lines are written to
// the data file as soon as they are added, changed or removed, inside the form's own edit
// (begun when the form is shown): saving keeps them, cancel undoes them. Inside the caller's
// edit (the resident list's) they are committed when the caller confirms.
class TPatientForm : public QDialog {
    Q_OBJECT
public:
    explicit TPatientForm(QWidget* owner);

    void loadResident(const Patient& record);
    // false (after saying "編號錯誤") when the bed number is blank.
    bool fillResident(Patient& record);
    // After SQLite undid everything the form wrote (a full disk): shows the medication lines
    // as the data file has them and forgets the changes made. true when that changed the
    // grids.
    bool reloadMedicationLines();
    // After a medication line could not be written (a full disk).
    void lineNotSaved(dbSaveResult result);
    // The quick-add list: every drug whose name starts with the quick-add box's text, read a
    // page at a time as it is shown.
    void lookupDrugs();
    // Opens the drug form for a new line of drug; on OK inserts the line and lists it.
    void addMedicationLine(dbReference<Drug> drug);

    // The medication sheet of the resident in the form, for sheetYear/sheetMonth.
    MedicationSheet medicationSheet() const;

    // Records what the form changed in the medication lines and the allergy text as the
    // history of the saved resident. Called by whoever saves, before the commit.
    void writeMedicationHistory(dbReference<Patient> saved);
    // The resident being edited; none for a new resident (its history is then empty).
    dbReference<Patient> resident;

    // Month of the medication sheet, remembered while the form lives.
    QString sheetYear;
    QString sheetMonth;

    QLineEdit* engName = nullptr;
    QLineEdit* id = nullptr;
    QLineEdit* chiName = nullptr;
    QLineEdit* hkid = nullptr;
    DateBox* birthDate = nullptr;
    QComboBox* sex = nullptr;
    QLineEdit* tel = nullptr;
    QLineEdit* mobile = nullptr;
    QLineEdit* contactPerson = nullptr;
    QLineEdit* contactTel = nullptr;
    QPlainTextEdit* address = nullptr;
    QPlainTextEdit* remark = nullptr;
    DateBox* regDate = nullptr;
    QCheckBox* isLeave = nullptr;
    QTableWidget* takes = nullptr;
    QLineEdit* drug = nullptr;
    // A view of the drugs found (quickAddDrugs): ids read a page at a time, names of the rows
    // shown.
    QTableView* drugs = nullptr;
    ListModel* quickAddDrugs = nullptr;

    QPushButton* insertButton = nullptr;
    QPushButton* updateButton = nullptr;
    QPushButton* deleteButton = nullptr;
    QWidget* cSavePanel = nullptr;
    QPushButton* helpButton = nullptr;
    QPushButton* printButton = nullptr;
    QPushButton* saveButton = nullptr;
    QPushButton* cancelButton = nullptr;

    QAction* saveAction = nullptr;
    QAction* cancelAction = nullptr;
    QAction* helpAction = nullptr;
    QAction* addIllAction = nullptr;
    QAction* removeIllAction = nullptr;

    // Current and stopped lines, one tab each; stopping, restoring and the history.
    QTabWidget* takesTabs = nullptr;
    QTableWidget* stoppedTakes = nullptr;
    QPushButton* stopButton = nullptr;
    QPushButton* restoreButton = nullptr;
    QPushButton* historyButton = nullptr;
    QAction* stopLineAction = nullptr;
    QAction* restoreLineAction = nullptr;
    QAction* historyAction = nullptr;
    // The allergies entry by entry (F2 in the 過敏藥物 box) and their state beside the box:
    // 未問 for a blank box, 無已知藥物過敏, 已編碼, or how many entries are 未編碼.
    QLabel* allergyStatus = nullptr;
    QAction* allergyAction = nullptr;

public slots:
    void saveActionExecute();
    void cancelActionExecute();
    void helpActionExecute();
    void addIllActionExecute();
    void removeIllActionExecute();
    void updateButtonClick();
    void printButtonClick();
    void drugsDblClick();
    void drugKeyUp();
    void stopLineActionExecute();
    void restoreLineActionExecute();
    void historyActionExecute();
    void allergyActionExecute();
    // Esc and the title bar cancel: the medication line changes are rolled back.
    void reject() override;

protected:
    // Saving confirms the form's edit; any other end undoes it.
    void done(int result) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The fixed layout, keys included (patientform_layout.cpp).
    void setupUi();
    void showMedicationLines(const LinesOnDay& lines);
    void showStoppedLines(const std::vector<dbReference<DrugTake>>& stopped);
    // The lines or the allergy text changed since the form was loaded.
    bool hasMedicationChanges() const;
    // false, after telling the user why, when a step of F6 or F9 (key) was not written: a
    // full disk, the form shown as the data file has it.
    bool lineStepSaved(dbSaveResult result, const QString& key);
    void fillStoppedLines(Patient& record) const;
    // After the allergies changed: every current line checked against them; false when one
    // has a 禁用 or 注意 warning not confirmed before and the user refused it (or gave no
    // reason). Confirmed, the lines carry the override and the history records it.
    bool confirmAllergyOnSave();
    void showAllergyStatus();
    void FormShow();
    bool drugKeyDown(int key);
    void appendTakeRow(dbReference<DrugTake> ref, const DrugTake& line);
    void writeTakeRow(int row, const DrugTake& line);

    std::optional<dbEdit> edit_;
    // What the form changed since it was loaded, written to the history on save.
    MedicationJournal journal_;
    QString loadedAllergies_;
    // The person who answered for this save's medication changes (經手人).
    QString handler_;
};
