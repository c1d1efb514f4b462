/*
 * Edits a resident's allergy record in a dialog. The stored dictionary and the record read from
 * the given text live as long as the dialog. Each add, remove or no-known toggle changes the
 * record through the allergy functions, then showEntries rebuilds the whole table from it.
 * allergyText turns the record back into text. The name box completes against every name the
 * dictionary knows, and Enter moves from the name to the reaction, then adds the entry.
 */
#include "residents/allergyform.h"

#include "medication/allergies.h"
#include "ui/dialogforms.h"
#include "ui/dialogs.h"
#include "ui/listform.h"
#include "ui/look.h"

#include <QAction>
#include <QCheckBox>
#include <QCompleter>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

namespace {

// Every name the dictionary knows, for the name box's completion.
QStringList dictionaryNames(const AllergyDictionary& d) {
    QStringList names;
    for (const ClassInfo& c : d.classes)
        names << c.aliases;
    for (const IngredientInfo& i : d.ingredients)
        names << i.name << i.synonyms << i.chiNames << i.brands;
    // Aliases, synonyms, Chinese names and brands can repeat across classes and ingredients; one
    // completion per name is kept, sorted ignoring case.
    names.removeDuplicates();
    names.sort(Qt::CaseInsensitive);
    return names;
}

} // namespace

// dictionary_ is declared before allergies_, so it is already built when the second initializer
// reads the text with it.
TAllergyForm::TAllergyForm(const QString& allergyText, QWidget* owner)
    : QDialog(owner), dictionary_(std::make_unique<AllergyDictionary>(AllergyDictionary::stored())),
      allergies_(std::make_unique<ResidentAllergies>(readAllergies(allergyText, *dictionary_))) {
    setWindowTitle(QStringLiteral("過敏藥物"));
    setFont(mingFont(16));
    setFixedSize(640, 400);

    noKnownAllergy =
        placed(new QCheckBox(noKnownAllergyText, this), "noKnownAllergy", QRect(10, 8, 300, 26));

    entries = placed(new QTableWidget(this), "entries", QRect(10, 40, 620, 210));
    entries->setFont(mingFont(13));
    entries->horizontalHeader()->setFont(mingFont(13));
    // showEntries writes five cells a row, the row index first, ahead of the values for these four
    // captions.
    setupListGrid(*entries,
                  {{QStringLiteral("過敏"), 170},
                   {QStringLiteral("類別"), 70},
                   {QStringLiteral("編碼"), 230},
                   {QStringLiteral("反應"), 130}},
                  false);

    auto label = [this](const QString& caption, int x, int y, int w) {
        auto* l = new QLabel(caption, this);
        l->setGeometry(x, y, w, 26);
    };
    label(QStringLiteral("過敏:"), 10, 262, 50);
    name = placed(new QLineEdit(this), "name", QRect(60, 262, 260, 26));
    makeUpperCase(name);
    auto* completer = new QCompleter(dictionaryNames(*dictionary_), name);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    // MatchContains offers names containing the typed text anywhere, not only at their start.
    completer->setFilterMode(Qt::MatchContains);
    name->setCompleter(completer);
    label(QStringLiteral("反應:"), 330, 262, 50);
    reaction = placed(new QLineEdit(this), "reaction", QRect(380, 262, 250, 26));
    // Enter moves from the name to the reaction, and from the reaction adds the entry. The
    // signal, not a key filter: with the completion list open, the completer hands Enter to
    // the box past any filter.
    connect(name, &QLineEdit::returnPressed, reaction, qOverload<>(&QWidget::setFocus));
    connectAction(reaction, &QLineEdit::returnPressed, this, &TAllergyForm::addEntry);

    auto* panel = new QWidget(this);
    panel->setGeometry(0, 339, 640, 61);
    // Each action carries its key; the buttons below trigger the same action, so a click and the
    // key run one handler.
    auto action = [this](QAction*& a, const QString& caption, Qt::Key key, auto handler) {
        a = addKeyAction(this, nullptr, caption, key, handler);
    };
    auto button = [panel](QPushButton*& b, QAction* a, const char* objectName, int x, int w) {
        b = placed(new QPushButton(a->text(), panel), objectName, QRect(x, 1, w, 59));
        // Not auto-default, so Enter in the boxes presses no button and the returnPressed
        // connections decide what Enter does.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, a, &QAction::trigger);
    };
    action(addEntryAction, QStringLiteral("加入 F4"), Qt::Key_F4, &TAllergyForm::addEntry);
    action(removeEntryAction, QStringLiteral("刪除 F5"), Qt::Key_F5, &TAllergyForm::removeEntry);
    action(saveAction, QStringLiteral("確定 F8"), Qt::Key_F8, [this] { done(mrOk); });
    action(cancelAction, QStringLiteral("取消 Esc"), Qt::Key_Escape, [this] { done(mrCancel); });
    button(addButton, addEntryAction, "addButton", 5, 90);
    button(removeButton, removeEntryAction, "removeButton", 100, 90);
    button(saveButton, saveAction, "saveButton", 640 - 2 * 85, 80);
    button(cancelButton, cancelAction, "cancelButton", 640 - 85, 80);
    // clicked rather than toggled, so the setChecked inside showEntries does not run this handler
    // again.
    connectAction(noKnownAllergy, &QCheckBox::clicked, this,
                  [this] { noKnownAllergyToggled(noKnownAllergy->isChecked()); });

    setTabOrder(name, reaction);
    setTabOrder(reaction, entries);
    setTabOrder(entries, noKnownAllergy);
    showEntries();
    name->setFocus();
}

TAllergyForm::~TAllergyForm() = default;

QString TAllergyForm::allergyText() const {
    return ::allergyText(*allergies_);
}

void TAllergyForm::addEntry() {
    // A blank name adds nothing; a reaction alone never makes an entry.
    if (name->text().trimmed().isEmpty())
        return;
    addAllergyEntries(*allergies_, name->text(), reaction->text(), *dictionary_);
    name->clear();
    reaction->clear();
    showEntries();
    name->setFocus();
}

void TAllergyForm::removeEntry() {
    // With nothing selected the row is negative and nothing changes.
    const int row = topSelectedRow(*entries);
    if (row < 0)
        return;
    // Column 1 holds the typed allergy text named in the question. The table row equals the
    // entry's index because showEntries fills rows in entries order.
    const QString text = entries->item(row, 1)->text();
    if (!confirmYesNo(QStringLiteral("刪除過敏 '") + text + QStringLiteral("' 嗎?"), this))
        return;
    // Removal by index relies on the table matching allergies_, which holds because showEntries
    // rebuilds it after every change.
    removeAllergyEntry(*allergies_, std::size_t(row));
    showEntries();
}

void TAllergyForm::noKnownAllergyToggled(bool on) {
    // When setNoKnownAllergy refuses because entries exist, showEntries resets the box to the
    // record's status, undoing the user's tick.
    if (!setNoKnownAllergy(*allergies_, on))
        messageBox(QStringLiteral("已記錄過敏藥物, 請先刪除才可選「無已知藥物過敏」."), this);
    showEntries();
}

void TAllergyForm::showEntries() {
    // Dropping to zero rows first discards every old item before the new count is set.
    entries->setRowCount(0);
    entries->setRowCount(int(allergies_->entries.size()));
    for (int row = 0; row < entries->rowCount(); ++row) {
        const AllergyEntry& e = allergies_->entries[std::size_t(row)];
        const QStringList cells{QString::number(row), e.text, entryKindName(e.kind),
                                entryMeaning(e, *dictionary_), e.reaction};
        for (int col = 0; col < cells.size(); ++col) {
            auto* item = new QTableWidgetItem(cells[col]);
            // Entries the dictionary could not code show in red across the whole row.
            if (!e.coded())
                item->setForeground(Qt::red);
            entries->setItem(row, col, item);
        }
    }
    // After each redraw the last row, the newest entry, becomes current, on its allergy text.
    if (entries->rowCount() > 0)
        entries->setCurrentCell(entries->rowCount() - 1, 1);
    noKnownAllergy->setChecked(allergies_->status == AllergyStatus::NoKnownAllergy);
}
