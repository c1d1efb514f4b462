/*
 * Edits one drug in a fixed-size dialog: either a catalogue drug, or one resident's medication
 * line, whose name, unit and ingredients come from the catalogue and stay read-only. loadDrug or
 * loadMedicationLine fill the fields, and fillDrug or fillMedicationLine read them back once the
 * dialog has ended with mrOk. The ingredients either follow the name through the allergy
 * dictionary or, once picked with F6, stay as picked. Saving a catalogue drug that residents take
 * first asks for confirmation, the allergy override and the handler. writeCatalogueHistory then
 * stores what that confirmation gathered, so it belongs after a save that returned mrOk.
 */
#include "drugs/drugform.h"

#include "drugs/ingredientform.h"
#include "medication/dictionary.h"
#include "storage/storage.h"
#include "ui/datebox.h"
#include "ui/dialogforms.h"
#include "ui/dialogs.h"
#include "ui/linebreaks.h"
#include "ui/look.h"
#include "ui/shell.h"

#include <QAction>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>

// A name counts only if it holds something besides white space, so a memo of "  \n " is refused.
bool drugNameValid(const QString& memoText) {
    return !memoText.trimmed().isEmpty();
}

// The text is upper-cased by the system locale before storedLines, so "panadol" and "PANADOL" are
// stored alike.
QString storedDrugName(const QString& memoText) {
    return storedLines(QLocale::system().toUpper(memoText));
}

// The way back for showing: stored text through shownLines into the memo.
QString memoDrugName(const char* stored) {
    return shownLines(QString::fromUtf8(stored));
}

namespace {

// The picker shows this until a medication line gives it a real date.
const QDateTime designDate(QDate(2004, 1, 1), QTime(0, 0));

} // namespace

// setupUi must come first: setupIngredients connects to the name memo it creates.
TDrugForm::TDrugForm(QWidget* owner) : QDialog(owner) {
    setupUi();
    setupIngredients();
}

TDrugForm::~TDrugForm() = default;

// The ingredient row sits between the dosage row and the save buttons; F6 and the button share one
// action.
void TDrugForm::setupIngredients() {
    auto* caption = new QLabel(QStringLiteral("成分:"), this);
    caption->setGeometry(260, 164, 50, 25);
    ingredients = placed(new QLabel(this), "ingredients", QRect(310, 164, 460, 25));
    ingredientsAction = addKeyAction(this, nullptr, QStringLiteral("成分 F6"), Qt::Key_F6,
                                     &TDrugForm::ingredientsActionExecute);
    ingredientsButton = placed(new QPushButton(ingredientsAction->text(), this),
                               "ingredientsButton", QRect(776, 162, 100, 29));
    ingredientsButton->setAutoDefault(false);
    // Tab and Enter walk the dosage as before; F6 reaches the button.
    ingredientsButton->setFocusPolicy(Qt::ClickFocus);
    connect(ingredientsButton, &QPushButton::clicked, ingredientsAction, &QAction::trigger);
    // While matching is automatic, every edit of the name matches again.
    connectAction(name, &QPlainTextEdit::textChanged, this, &TDrugForm::showIngredients);
    // Before any drug is loaded the name and the ids are empty, so the row shows the red hint.
    showIngredients();
}

// Cached until reset; the reset after the picker makes newly added ingredients findable.
const AllergyDictionary& TDrugForm::dictionary() {
    // Read when first needed; a form shown without a data file has no dictionary.
    if (!dictionary_)
        dictionary_ = std::make_unique<AllergyDictionary>(
            tavroDatabase::hasCurrent() ? AllergyDictionary::stored() : AllergyDictionary());
    return *dictionary_;
}

// With an empty name and no ids, nothing is matched or looked up. An automatic form re-matches the
// ids from the name; otherwise the stored ids are shown, and any id the dictionary cannot find is
// skipped. Example: automatic, two matches A and B, text "A, B (自動配對)".
void TDrugForm::showIngredients() {
    const bool nothing = ingredientIds_.empty() && name->toPlainText().trimmed().isEmpty();
    if (ingredientsAutomatic_ && !nothing) {
        ingredientIds_.clear();
        for (const IngredientInfo* i : dictionary().matchDrugName(name->toPlainText()))
            ingredientIds_.push_back(i->id);
    }
    QStringList names;
    if (!nothing)
        for (oid_t id : ingredientIds_)
            if (const IngredientInfo* i = dictionary().findIngredient(id))
                names << i->name;
    QString text = names.join(QStringLiteral(", "));
    if (names.isEmpty())
        text = QStringLiteral("未配對成分 (按 F6 選擇)");
    else if (ingredientsAutomatic_)
        text += QStringLiteral(" (自動配對)");
    ingredients->setText(text);
    ingredients->setToolTip(text);
    // Red only for the hint, when no name could be shown.
    ingredients->setStyleSheet(names.isEmpty() ? QStringLiteral("color: red") : QString());
}

// In medication-line mode the catalogue keeps its ingredients, so F6 does nothing.
void TDrugForm::ingredientsActionExecute() {
    if (medicationLineMode_)
        return;
    // The picker starts from the ids shown now.
    TIngredientForm picker(ingredientIds_, this);
    if (picker.exec() == mrOk) {
        dictionary_.reset(); // it may hold a new home ingredient
        ingredientIds_ = picker.ingredients();
        // Picked: what the user confirmed, even nothing, no longer follows the name.
        ingredientsAutomatic_ = false;
        ingredientsPicked_ = true;
        showIngredients();
    }
    // Focus returns to the form whether the picker was confirmed or not.
    activateWindow();
}

void TDrugForm::setupUi() {
    setWindowTitle(QStringLiteral("藥物資料表格"));
    setFont(mingFont(16));
    setFixedSize(886, 257);

    // A null parent puts the label on the form itself; every label is 25 pixels high.
    auto label = [this](QWidget* parent, const char* caption, int x, int y, int w = 40) {
        auto* l = new QLabel(QString::fromUtf8(caption), parent ? parent : this);
        l->setGeometry(x, y, w, 25);
        return l;
    };
    // Each edit goes through eventFilter, so Enter moves to the next field.
    auto edit = [this](const char* objectName, int x, int y, int w, const char* initial = "") {
        auto* e =
            placed(new QLineEdit(QString::fromUtf8(initial), this), objectName, QRect(x, y, w, 25));
        e->installEventFilter(this);
        return e;
    };

    label(nullptr, "名稱:", 8, 10, 50);
    name = placed(new QPlainTextEdit(this), "name", QRect(60, 8, 489, 81));
    name->setTabChangesFocus(true);

    label(nullptr, "來源:", 8, 99, 50);
    function = edit("function", 60, 97, 129);
    label(nullptr, "備註:", 200, 99, 50);
    remark = edit("remark", 250, 97, 289);

    datePanel = placed(new QWidget(this), "datePanel", QRect(552, 95, 260, 29));
    label(datePanel, "處方日期:", 0, 2, 86);
    transDate = new DateBox(datePanel);
    // Placeholder date until a medication line sets a real one.
    transDate->setDateTime(designDate);
    transDate->setObjectName(QStringLiteral("transDate"));
    transDate->setGeometry(88, 2, 150, 25);
    transDate->installEventFilter(this);

    label(nullptr, "每天", 8, 132, 36);
    // These initial texts are what a new drug gets unless changed.
    day = edit("day", 44, 130, 50, "3");
    label(nullptr, "次", 98, 132, 20);
    label(nullptr, "每次", 126, 132, 36);
    quantity = edit("quantity", 162, 130, 50, "1");
    po = edit("po", 162, 162, 50);
    label(nullptr, "上午", 260, 132, 36);
    m1 = edit("m1", 296, 130, 50, "7");
    label(nullptr, "時", 350, 132, 20);
    label(nullptr, "上午", 380, 132, 36);
    m2 = edit("m2", 416, 130, 50, "77");
    label(nullptr, "時", 470, 132, 20);
    label(nullptr, "下午", 500, 132, 36);
    a1 = edit("a1", 536, 130, 50, "5");
    label(nullptr, "時", 590, 132, 20);
    label(nullptr, "下午", 620, 132, 36);
    a2 = edit("a2", 656, 130, 50);
    label(nullptr, "時", 710, 132, 20);

    cSavePanel = placed(new QWidget(this), "cSavePanel", QRect(0, 196, 886, 61));

    stopUse =
        placed(new QCheckBox(QStringLiteral("停用"), this), "stopUse", QRect(566, 10, 80, 25));
    unit = edit("unit", 214, 130, 25, "粒");

    auto action = [this](const char* caption, Qt::Key key, const char* hint, auto handler) {
        QAction* a = addKeyAction(this, nullptr, QString::fromUtf8(caption), key, handler);
        if (hint)
            a->setToolTip(QString::fromUtf8(hint));
        return a;
    };
    saveAction = action("儲存 F8", Qt::Key_F8, "儲存資料", &TDrugForm::saveActionExecute);
    cancelAction = action("取消 Esc", Qt::Key_Escape, nullptr, &TDrugForm::cancelActionExecute);
    helpAction = action("說明 F1", Qt::Key_F1, nullptr, &TDrugForm::helpActionExecute);

    auto button = [this](QAction* a, int x) {
        auto* b = new QPushButton(a->text(), cSavePanel);
        b->setGeometry(x, 1, 80, 59);
        b->setToolTip(a->toolTip());
        // Enter belongs to the edits (next field), never to a default button.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, a, &QAction::trigger);
        return b;
    };
    helpButton = button(helpAction, 4);
    saveButton = button(saveAction, 886 - 2 * 82);
    cancelButton = button(cancelAction, 886 - 82);

    // The tab order follows this list, not the order of creation: unit comes last, after the
    // buttons and stopUse, though it sits beside quantity.
    QWidget* order[] = {name, function, remark,     transDate,  day,          quantity, po,  m1, m2,
                        a1,   a2,       helpButton, saveButton, cancelButton, stopUse,  unit};
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
    name->setFocus();
}

// Tab and Shift+Tab on the date box move between fields and are consumed; other keys reach the
// box.
bool TDrugForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && watched == transDate) {
        // The date box is one Tab stop; the date is typed whole (Up and Down move a day).
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Backtab ||
            (key->key() == Qt::Key_Tab && key->modifiers() & Qt::ShiftModifier))
            return focusPreviousChild();
        if (key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ControlModifier))
            return focusNextChild();
    }
    // Enter in any single-line edit moves on and is consumed, so it never reaches a button that
    // could close the dialog.
    if (event->type() == QEvent::KeyPress && qobject_cast<QLineEdit*>(watched)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            focusNextChild();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// The date is checked only while its panel is visible to the form; either refusal leaves the
// dialog open.
void TDrugForm::saveActionExecute() {
    // A prescription date that is not a date is never saved as some other date.
    if (transDate->isVisibleTo(this) && !transDate->acceptTyped())
        return;
    if (!confirmCatalogueChange())
        return;
    done(mrOk);
}

void TDrugForm::setCatalogueDrug(dbReference<Drug> drug) {
    catalogueDrug_ = drug;
}

// Clears what an earlier attempt gathered first, so a refused or unasked save leaves nothing for
// writeCatalogueHistory. Returns true without asking in medication-line mode, without a catalogue
// drug, or for an invalid name, which fillDrug reports.
bool TDrugForm::confirmCatalogueChange() {
    affected_.clear();
    changes_.clear();
    concerned_.clear();
    overrideReason_.clear();
    if (medicationLineMode_ || catalogueDrug_.isNull() || !drugNameValid(name->toPlainText()))
        return true;
    // The stored record is the baseline; the cursor is closed before anything is asked.
    Drug before;
    {
        dbCursor<Drug> stored;
        stored.at(catalogueDrug_);
        before = *stored;
    }
    // Only name, unit, stopUse and the ingredient links of the form are compared; the other fields
    // stay as stored.
    Drug after = before;
    after.name = storedDrugName(name->toPlainText());
    after.unit = unit->text();
    after.stopUse = stopUse->isChecked();
    std::vector<oid_t> linked;
    for (const dbReference<Ingredient>& ref : before.ingredients.items())
        linked.push_back(ref.oid);
    // Order counts: stored {3, 5} and picked {5, 3} compare as changed.
    const bool linksChanged = ingredientsPicked_ && linked != ingredientIds_;
    if (linksChanged) {
        after.ingredients.clear();
        for (oid_t id : ingredientIds_)
            after.ingredients.append(dbReference<Ingredient>(id));
    }
    std::vector<FieldChange> changes = catalogueChanges(before, after);
    const bool nameChanged = after.name.toQString() != before.name.toQString();
    // Nothing that matters changed: saved without asking.
    if (changes.empty() && !linksChanged)
        return true;
    // No resident takes the drug today: nothing to confirm.
    std::vector<ResidentTaking> residents = residentsTaking(catalogueDrug_, currentDay());
    if (residents.empty())
        return true;
    // The name counts too: an unlinked drug is matched to its ingredients by its name.
    std::vector<ResidentConcerns> concerned;
    if (linksChanged || nameChanged)
        concerned = residentsConcerned(residents, after, dictionary());
    // Only link or name changes that concern no resident's allergy: saved without asking.
    if (changes.empty() && concerned.empty())
        return true;
    // With links alone changed, no sheet changes, so the plain question is asked.
    const QString question = changes.empty()
                                 ? QStringLiteral("確定要儲存嗎?")
                                 : catalogueChangeQuestion(before.name.toQString(), residents);
    QString reason;
    // Without allergy concerns a yes or no; otherwise confirmPastWarning returns the reason given,
    // or nothing for a refusal.
    if (concerned.empty()) {
        if (!confirmYesNo(question, this))
            return false;
    } else {
        // One question for both: the sheets that change and the allergies it concerns.
        const std::optional<QString> given = confirmPastWarning(
            catalogueAllergyWarningText(after.name.toQString(), concerned, question), true, this);
        if (!given)
            return false;
        reason = *given;
    }
    // The handler is asked once per form and kept for later saves.
    if (handler_.isEmpty()) {
        const std::optional<QString> person = askHandler(this);
        if (!person)
            return false;
        handler_ = *person;
    }
    // Stored only once every answer has been given.
    affected_ = std::move(residents);
    changes_ = std::move(changes);
    concerned_ = std::move(concerned);
    overrideReason_ = reason;
    return true;
}

// Uses what the last confirmCatalogueChange gathered; both records share one timestamp. Field
// changes are stored only when there are any.
void TDrugForm::writeCatalogueHistory() const {
    const dbDateTime when = nowStamp();
    if (!changes_.empty())
        storeCatalogueChanges(affected_, storedDrugName(name->toPlainText()), changes_, when,
                              handler_);
    storeCatalogueOverrides(concerned_, overrideReason_, when, handler_);
}

void TDrugForm::cancelActionExecute() {
    done(mrCancel);
}

// Esc and closing the window end like the cancel button, with mrCancel.
void TDrugForm::reject() {
    done(mrCancel);
}

void TDrugForm::helpActionExecute() {
    openHelp(QStringLiteral("manual.doc"), this);
}

// Matching is automatic only for a drug with no links that is not marked as having none; a pick
// from an earlier load is forgotten.
void TDrugForm::loadDrug(const Drug& drug) {
    name->setPlainText(memoDrugName(drug.name));
    function->setText(drug.function.toQString());
    remark->setText(drug.remark.toQString());
    day->setText(drug.day.toQString());
    quantity->setText(drug.quantity.toQString());
    unit->setText(drug.unit.toQString());
    m1->setText(drug.m1.toQString());
    m2->setText(drug.m2.toQString());
    a1->setText(drug.a1.toQString());
    a2->setText(drug.a2.toQString());
    po->setText(drug.po.toQString());
    stopUse->setChecked(drug.stopUse);
    ingredientsAutomatic_ = drug.ingredients.empty() && !drug.noIngredients;
    ingredientsPicked_ = false;
    ingredientIds_.clear();
    for (const dbReference<Ingredient>& ref : drug.ingredients.items())
        ingredientIds_.push_back(ref.oid);
    showIngredients();
}

// An invalid name shows a message and returns false with the drug untouched. Without a pick the
// drug's links stay as they were.
bool TDrugForm::fillDrug(Drug& drug) {
    if (!drugNameValid(name->toPlainText())) {
        messageBox(QStringLiteral("名稱錯誤"), this);
        return false;
    }
    drug.name = storedDrugName(name->toPlainText());
    drug.function = function->text();
    drug.remark = remark->text();
    drug.day = day->text();
    drug.quantity = quantity->text();
    drug.m1 = m1->text();
    drug.m2 = m2->text();
    drug.a1 = a1->text();
    drug.a2 = a2->text();
    drug.po = po->text();
    drug.unit = unit->text();
    drug.stopUse = stopUse->isChecked();
    if (ingredientsPicked_) {
        drug.ingredients.clear();
        for (oid_t id : ingredientIds_)
            drug.ingredients.append(dbReference<Ingredient>(id));
        // Picking none is a review: the name is no longer matched.
        drug.noIngredients = ingredientIds_.empty();
    }
    return true;
}

// The cursor is closed before the line's own fields are set; name, unit and ingredients come from
// the catalogue drug, the dosage from the line.
void TDrugForm::loadMedicationLine(const DrugTake& line) {
    {
        tavroCursor<Drug> drugs;
        drugs.at(line.drug);
        name->setPlainText(memoDrugName(drugs->name));
        unit->setText(drugs->unit.toQString());
        ingredientsAutomatic_ = drugs->ingredients.empty() && !drugs->noIngredients;
        ingredientIds_.clear();
        for (const dbReference<Ingredient>& ref : drugs->ingredients.items())
            ingredientIds_.push_back(ref.oid);
        showIngredients();
    }
    function->setText(line.function.toQString());
    remark->setText(line.remark.toQString());
    day->setText(line.day.toQString());
    quantity->setText(line.quantity.toQString());
    m1->setText(line.m1.toQString());
    m2->setText(line.m2.toQString());
    a1->setText(line.a1.toQString());
    a2->setText(line.a2.toQString());
    po->setText(line.po.toQString());
    setPrescriptionDate(toTDateTime(line.transDate));
    setMedicationLineMode();
}

// Name, unit and ingredients are not written: the line refers to its catalogue drug.
void TDrugForm::fillMedicationLine(DrugTake& line) {
    line.function = function->text();
    line.remark = remark->text();
    line.day = day->text();
    line.quantity = quantity->text();
    line.m1 = m1->text();
    line.m2 = m2->text();
    line.a1 = a1->text();
    line.a2 = a2->text();
    line.po = po->text();
    line.transDate = toDbDateTime(prescriptionDate());
}

// Nothing in this form turns the mode off again.
void TDrugForm::setMedicationLineMode() {
    medicationLineMode_ = true;
    name->setEnabled(false);
    unit->setEnabled(false);
    stopUse->hide();
    // A line's drug keeps its ingredients in the catalogue.
    ingredientsAction->setEnabled(false);
    ingredientsButton->setEnabled(false);
    // The name cannot take the focus now: start where the dosage is typed.
    function->setFocus();
}

void TDrugForm::setPrescriptionDate(const QDateTime& value) {
    transDate->setDateTime(value);
}

QDateTime TDrugForm::prescriptionDate() const {
    return transDate->dateTime();
}
