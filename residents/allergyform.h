#pragma once

// The resident's allergies one entry a row: what the resident reacts to, what the dictionary
// says it is (a class, ingredients, or 未編碼) and the reaction; "無已知藥物過敏" apart from a
// blank record. Opened with F2 from the 過敏藥物 box; OK gives the box its readable text.

#include <QDialog>
#include <QString>

#include <memory>

class QAction;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QTableWidget;
class AllergyDictionary;
struct ResidentAllergies;

class TAllergyForm : public QDialog {
    Q_OBJECT
public:
    TAllergyForm(const QString& allergyText, QWidget* owner);
    ~TAllergyForm() override;

    // The entries as the 過敏藥物 text (what OK hands back).
    QString allergyText() const;

    QCheckBox* noKnownAllergy = nullptr;
    QTableWidget* entries = nullptr;
    QLineEdit* name = nullptr;
    QLineEdit* reaction = nullptr;
    QPushButton* addButton = nullptr;
    QPushButton* removeButton = nullptr;
    QPushButton* saveButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QAction* addEntryAction = nullptr;
    QAction* removeEntryAction = nullptr;
    QAction* saveAction = nullptr;
    QAction* cancelAction = nullptr;

private:
    void addEntry();
    void removeEntry();
    void noKnownAllergyToggled(bool on);
    void showEntries();

    std::unique_ptr<AllergyDictionary> dictionary_;
    std::unique_ptr<ResidentAllergies> allergies_;
};
