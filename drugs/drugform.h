#pragma once

#include "medication/history.h"
#include "medication/overrides.h"
#include "storage/records.h"

#include <QDateTime>
#include <QDialog>
#include <QString>

#include <memory>
#include <vector>

class AllergyDictionary;
class QAction;
class QCheckBox;
class QLabel;
class DateBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;
struct Drug;
struct DrugTake;

// What a drug name must hold: something besides blanks and line breaks.
bool drugNameValid(const QString& memoText);
// The name as stored: upper case by the user's locale, blanks kept, each line break as CR LF
// (the way the catalogue has always stored multi-line names).
QString storedDrugName(const QString& memoText);
// A stored name as the memo shows it (CR LF and lone CR become plain line breaks).
QString memoDrugName(const char* stored);

// One drug of the catalogue (catalogue mode), or one medication line of a resident
// (medication-line mode: the drug's name and unit are shown but not editable, the
// prescription date is read and written, the stop-use box is hidden).
// The caller writes the filled record.
class TDrugForm : public QDialog {
    Q_OBJECT
public:
    explicit TDrugForm(QWidget* owner = nullptr);
    ~TDrugForm() override;

    void loadDrug(const Drug& drug);
    // false, after telling the user, when the name is blank; nothing is written then.
    bool fillDrug(Drug& drug);

    // Shows an existing line: its drug's name and unit come from the catalogue. Switches
    // to medication-line mode.
    void loadMedicationLine(const DrugTake& line);
    // Writes the dosage texts and the prescription date; never refuses. `drug` is left as is.
    void fillMedicationLine(DrugTake& line);

    // For a new line: loadDrug(chosen drug), setMedicationLineMode(),
    // setPrescriptionDate(QDateTime::currentDateTime()), exec(), fillMedicationLine(line).
    void setMedicationLineMode();
    bool isMedicationLineMode() const { return medicationLineMode_; }
    void setPrescriptionDate(const QDateTime& value);
    QDateTime prescriptionDate() const;

    // Controls, named by their role.
    QPlainTextEdit* name = nullptr;
    QLineEdit* function = nullptr;
    QLineEdit* remark = nullptr;
    QWidget* datePanel = nullptr;
    DateBox* transDate = nullptr;
    QLineEdit* day = nullptr;
    QLineEdit* quantity = nullptr;
    QLineEdit* po = nullptr;
    QLineEdit* m1 = nullptr;
    QLineEdit* m2 = nullptr;
    QLineEdit* a1 = nullptr;
    QLineEdit* a2 = nullptr;
    QWidget* cSavePanel = nullptr;
    QPushButton* helpButton = nullptr;
    QPushButton* saveButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QCheckBox* stopUse = nullptr;
    QLineEdit* unit = nullptr;

    QAction* saveAction = nullptr;
    QAction* cancelAction = nullptr;
    QAction* helpAction = nullptr;

    // 成分: the drug's ingredients, picked with F6 (TIngredientForm). Until the user picks
    // them they are matched by the name as typed and shown marked "自動配對"; fillDrug stores
    // them only once picked.
    QLabel* ingredients = nullptr;
    QPushButton* ingredientsButton = nullptr;
    QAction* ingredientsAction = nullptr;
    const std::vector<oid_t>& ingredientIds() const { return ingredientIds_; }
    bool ingredientsAutomatic() const { return ingredientsAutomatic_; }

    // Esc and the title bar end the form with Cancel (2); F8 ends it with OK (1).
    void reject() override;

    // The catalogue drug being changed (none for a new drug): F8 then warns, naming the
    // residents taking it, before a new name or unit or 停用 changes their sheets, and, in the
    // same question, names those whose allergies the drug as changed (its name, its ingredients)
    // concerns, asking the reason for going on; then asks who answers for it.
    void setCatalogueDrug(dbReference<Drug> drug);
    // Records the change in the history of every resident taking the drug, and the allergy
    // warnings confirmed on their lines. Called by whoever saves, inside the save.
    void writeCatalogueHistory() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setupUi();
    void saveActionExecute();
    void cancelActionExecute();
    void helpActionExecute();
    void setupIngredients();
    void ingredientsActionExecute();
    // The name's match while the user has not picked; then the label.
    void showIngredients();
    const AllergyDictionary& dictionary();

    // false when residents take the drug and the user refused the change, or named nobody.
    bool confirmCatalogueChange();

    bool medicationLineMode_ = false;
    dbReference<Drug> catalogueDrug_;
    std::vector<ResidentTaking> affected_;
    std::vector<FieldChange> changes_;
    std::vector<ResidentConcerns> concerned_;
    QString overrideReason_;
    QString handler_;
    std::unique_ptr<AllergyDictionary> dictionary_;
    std::vector<oid_t> ingredientIds_;
    bool ingredientsAutomatic_ = true;
    bool ingredientsPicked_ = false;
};
