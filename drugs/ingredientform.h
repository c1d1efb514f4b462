#pragma once

// A drug's 成分: picked from the allergy dictionary by English, Chinese or brand name, or added
// as the home's own when the dictionary lacks it. Opened with F6 from the drug form.

#include "storage/reference.h"

#include <QDialog>
#include <QString>

#include <memory>
#include <vector>

class QAction;
class QLineEdit;
class QPushButton;
class QTableWidget;
class AllergyDictionary;

class TIngredientForm : public QDialog {
    Q_OBJECT
public:
    // `ingredients`: the drug's ingredients as the form shows them (stored or matched).
    TIngredientForm(const std::vector<oid_t>& ingredients, QWidget* owner);
    ~TIngredientForm() override;

    // The ingredients chosen, in order (what OK hands back).
    const std::vector<oid_t>& ingredients() const { return chosen_; }

    QTableWidget* current = nullptr; // the drug's ingredients
    QLineEdit* search = nullptr;     // a name, Chinese name or brand
    QTableWidget* found = nullptr;   // the dictionary's ingredients for it
    QAction* addIngredientAction = nullptr;
    QAction* removeIngredientAction = nullptr;
    QAction* saveAction = nullptr;
    QAction* cancelAction = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void lookup();
    void addIngredient();
    void removeIngredient();
    void showChosen();

    std::unique_ptr<AllergyDictionary> dictionary_;
    std::vector<oid_t> chosen_;
};
