/*
 * A dialog for editing the ingredient list of one drug. The ids in chosen_ are the working state,
 * and showChosen rebuilds the upper grid from them after every change. Each edit of the search box
 * reruns lookup, which refills the lower grid with dictionary matches. Enter, Up and Down in the
 * search box act on that lower grid, and F4 and F5 add and remove ingredients. Typed text with no
 * match can be added as the home's own ingredient after the user confirms, which reloads the
 * dictionary.
 */
#include "drugs/ingredientform.h"

#include "medication/dictionary.h"
#include "ui/dialogforms.h"
#include "ui/dialogs.h"
#include "ui/listform.h"
#include "ui/look.h"

#include <QAction>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <algorithm>

namespace {

// The third column shows the ATC code only for dictionary entries; the home's own ingredients show
// "院舍自訂" there instead.
void fillRow(QTableWidget& grid, int row, const IngredientInfo& i) {
    setGridRow(grid, row, i.id,
               {i.name, (i.chiNames + i.brands).join(QStringLiteral(", ")),
                i.fromDictionary ? i.atc : QStringLiteral("院舍自訂")});
}

} // namespace

TIngredientForm::TIngredientForm(const std::vector<oid_t>& ingredients, QWidget* owner)
    : QDialog(owner), dictionary_(std::make_unique<AllergyDictionary>(AllergyDictionary::stored())),
      chosen_(ingredients) {
    // Ids the dictionary no longer knows are dropped up front, so each upper-grid row matches
    // chosen_ at the same index, which removeIngredient depends on.
    std::erase_if(chosen_, [this](oid_t id) { return !dictionary_->findIngredient(id); });
    setWindowTitle(QStringLiteral("藥物成分"));
    setFont(mingFont(16));
    setFixedSize(700, 460);

    const std::vector<ListColumn> columns{{QStringLiteral("成分"), 220},
                                          {QStringLiteral("中文名稱 / 牌子"), 300},
                                          {QStringLiteral("ATC"), 100}};
    // Builds either grid at height y with height h; both share the same three columns.
    auto grid = [this, &columns](QTableWidget*& g, const char* objectName, int y, int h) {
        g = placed(new QTableWidget(this), objectName, QRect(10, y, 680, h));
        g->setFont(mingFont(13));
        g->horizontalHeader()->setFont(mingFont(13));
        setupListGrid(*g, columns, false);
    };
    auto* caption = new QLabel(QStringLiteral("此藥物的成分:"), this);
    caption->setGeometry(10, 6, 300, 24);
    grid(current, "current", 32, 130);
    auto* searchCaption = new QLabel(QStringLiteral("找成分 (英文、中文或牌子):"), this);
    searchCaption->setGeometry(10, 170, 260, 26);
    search = placed(new QLineEdit(this), "search", QRect(270, 170, 420, 26));
    makeUpperCase(search);
    search->installEventFilter(this);
    grid(found, "found", 202, 190);

    auto* panel = new QWidget(this);
    panel->setGeometry(0, 399, 700, 61);
    // Each command gets a key shortcut and a bottom-panel button that triggers the same action, so
    // both paths run one handler.
    auto action = [this, panel](QAction*& a, const QString& caption, Qt::Key key, int x, int w,
                                auto handler) {
        a = addKeyAction(this, nullptr, caption, key, handler);
        auto* b = new QPushButton(caption, panel);
        b->setGeometry(x, 1, w, 59);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, a, &QAction::trigger);
    };
    action(addIngredientAction, QStringLiteral("加入 F4"), Qt::Key_F4, 5, 90,
           &TIngredientForm::addIngredient);
    action(removeIngredientAction, QStringLiteral("刪除 F5"), Qt::Key_F5, 100, 90,
           &TIngredientForm::removeIngredient);
    // The right-hand buttons sit at 530 and 615, each 80 wide, which leaves a 5-pixel margin at
    // the right edge.
    action(saveAction, QStringLiteral("確定 F8"), Qt::Key_F8, 700 - 2 * 85, 80,
           [this] { done(mrOk); });
    action(cancelAction, QStringLiteral("取消 Esc"), Qt::Key_Escape, 700 - 85, 80,
           [this] { done(mrCancel); });
    connectAction(search, &QLineEdit::textEdited, this, &TIngredientForm::lookup);

    showChosen();
    search->setFocus();
}

TIngredientForm::~TIngredientForm() = default;

bool TIngredientForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == search && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // The row is -1 when no match is selected.
        const int row = topSelectedRow(*found);
        switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            runAction([this] { addIngredient(); });
            return true;
        case Qt::Key_Up:
            // Up stops at the first row and Down at the last, and neither moves anything without a
            // selection; both keys are consumed either way.
            if (row > 0)
                found->selectRow(row - 1);
            return true;
        case Qt::Key_Down:
            if (row >= 0 && row < found->rowCount() - 1)
                found->selectRow(row + 1);
            return true;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TIngredientForm::lookup() {
    // Selecting the first match after the refill lets Enter add it straight away.
    found->setRowCount(0);
    const std::vector<const IngredientInfo*> matches = dictionary_->search(search->text());
    found->setRowCount(int(matches.size()));
    for (int row = 0; row < found->rowCount(); ++row)
        fillRow(*found, row, *matches[std::size_t(row)]);
    if (found->rowCount() > 0)
        found->setCurrentCell(0, 1);
}

void TIngredientForm::addIngredient() {
    const QString typed = search->text().trimmed();
    const int row = topSelectedRow(*found);
    // A selected match wins over the typed text, which is offered as a new ingredient only when
    // nothing is selected. If the id is still 0, there is nothing to add.
    oid_t id = 0;
    if (row >= 0) {
        id = rowId(*found, row);
    } else if (!typed.isEmpty()) {
        // Not in the dictionary: the home's own ingredient, after asking.
        if (!confirmYesNo(QStringLiteral("成分表沒有 '") + typed +
                              QStringLiteral("', 加入為院舍自訂成分嗎?"),
                          this))
            return;
        // The dictionary is reloaded so showChosen can find the new id.
        id = addHomeIngredient(typed).oid;
        *dictionary_ = AllergyDictionary::stored();
    }
    if (id == 0)
        return;
    // Duplicates are ignored and the order of choosing is kept.
    if (std::find(chosen_.begin(), chosen_.end(), id) == chosen_.end())
        chosen_.push_back(id);
    // The search and the matches are cleared so a second Enter does not add the same ingredient
    // again.
    search->clear();
    found->setRowCount(0);
    showChosen();
    search->setFocus();
}

void TIngredientForm::removeIngredient() {
    const int row = topSelectedRow(*current);
    if (row < 0)
        return;
    // The row index is the chosen_ index, because showChosen filled the grid from chosen_ in
    // order.
    chosen_.erase(chosen_.begin() + row);
    showChosen();
}

void TIngredientForm::showChosen() {
    current->setRowCount(0);
    for (oid_t id : chosen_)
        if (const IngredientInfo* i = dictionary_->findIngredient(id)) {
            const int row = current->rowCount();
            current->setRowCount(row + 1);
            fillRow(*current, row, *i);
        }
    // The last row is selected, so F5 removes the latest addition by default.
    if (current->rowCount() > 0)
        current->setCurrentCell(current->rowCount() - 1, 1);
}
