/*
 * Shared machinery for the program's list windows: helpers that set up list grids, read a row's
 * identifier from its IdRole data, find the top selected row and keep column widths in ColWidth
 * records, plus TListForm, the dialog the list windows derive from. TListForm builds an action
 * panel, a search panel and a grid, and creates every key action at construction. Each action's
 * handler runs through runAction and, when marked, is skipped while the action panel is hidden. A
 * subclass constructor adds its buttons and search boxes, calls setupGrid, then openList; every
 * close passes through done, which saves the widths once per showing.
 */
#include "ui/listform.h"
#include "ui/listmodel.h"

#include "ui/dialogforms.h"
#include "ui/dialogs.h"
#include "ui/look.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValidator>

#include <algorithm>
#include <limits>

namespace {

// Typed (and pasted) text of a search box in capitals, as the beds and ID numbers are kept.
class UpperCaseValidator : public QValidator {
public:
    using QValidator::QValidator;
    // Rewrites the input in place to upper case and always answers Acceptable, so no keystroke or
    // paste is refused; only its case changes.
    State validate(QString& input, int&) const override {
        input = input.toUpper();
        return Acceptable;
    }
};

} // namespace

// Checks are called in order and the scan stops at the first used(), so later checks never run
// once one matches.
QString firstReferenceMessage(const std::vector<ReferenceCheck>& checks) {
    for (const ReferenceCheck& check : checks)
        if (check.used())
            return check.message;
    return QString();
}

void sayDiskFull(QWidget* owner, const QString& more) {
    messageBox(QStringLiteral("磁碟已滿, 資料沒有儲存. 請清出磁碟空間, 然後再按 F8 儲存.") + more,
               owner);
}

void restoreColumnWidths(QTableView& grid, int type) {
    dbCursor<ColWidth> cursor;
    // Any remembered record for this type means restore only applies and never writes; a stored
    // column index outside the grid's current columns is skipped.
    if (cursor.select(dbQuery().equals("type", type)) > 0) {
        do {
            const int col = cursor->col;
            if (col >= 0 && col < columnCount(grid))
                setChosenColumnWidth(grid, col, cursor->width);
        } while (cursor.next());
        return;
    }
    // The first time a list is shown, its widths as laid out become the remembered ones.
    dbWrite([&] {
        // Includes column 0, the hidden ID column. Widths above the int16 range are clamped before
        // the cast, e.g. 40000 is stored as 32767.
        for (int col = 0; col < columnCount(grid); ++col) {
            ColWidth record;
            record.type = static_cast<std::int8_t>(type);
            record.col = static_cast<std::int8_t>(col);
            record.width = static_cast<std::int16_t>(std::min(
                chosenColumnWidth(grid, col), int(std::numeric_limits<std::int16_t>::max())));
            insert(record);
        }
    });
}

int saveColumnWidths(const QTableView& grid, int type) {
    tavroDatabase& db = tavroDatabase::current();
    dbCursor<ColWidth> cursor(db, dbCursorForUpdate);
    // Nothing remembered for this type: nothing is written and 0 returned; the first widths are
    // recorded only by restoreColumnWidths.
    if (cursor.select(dbQuery().equals("type", type)) == 0)
        return 0;
    // Only the widths the user changed are written: closing a list unchanged writes nothing.
    std::vector<std::pair<dbReference<ColWidth>, std::int16_t>> changed;
    // The scan only collects record references and new widths; the writes come afterwards, each
    // record reached again with at().
    do {
        const int col = cursor->col;
        // continue in a do-while jumps to the condition, so cursor.next() still advances past the
        // skipped record.
        if (col < 0 || col >= columnCount(grid))
            continue;
        const auto width = static_cast<std::int16_t>(
            std::min(chosenColumnWidth(grid, col), int(std::numeric_limits<std::int16_t>::max())));
        // Compared after the same clamp as when stored, so a column wider than 32767 pixels does
        // not count as changed on every close.
        if (width != cursor->width)
            changed.emplace_back(cursor.currentId(), width);
    } while (cursor.next());
    if (changed.empty())
        return 0;
    // Widths are no row a list shows: the list's remembered search stays valid for its next
    // opening.
    dbWrite(
        [&] {
            db.keepSelectionsAcross([&] {
                for (const auto& [ref, width] : changed) {
                    cursor.at(ref);
                    cursor->width = width;
                    cursor.update();
                }
            });
        },
        db);
    return static_cast<int>(changed.size());
}

oid_t rowId(const QTableView& grid, int row) {
    // Any out-of-range row, including the -1 that topSelectedRow gives for no selection, yields 0,
    // which callers treat as nothing selected.
    if (row < 0 || row >= rowCount(grid))
        return 0;
    const QModelIndex index = grid.model()->index(row, 0);
    const QVariant id = index.data(ListModel::IdRole);
    // A cell without IdRole data gives an invalid QVariant and so 0.
    return id.isValid() ? id.toLongLong() : 0;
}

void setGridRow(QTableWidget& grid, int row, oid_t id, const QStringList& texts) {
    const QVariant idData = QVariant::fromValue<qlonglong>(id);
    // Runs texts.size() + 1 times: column 0 gets an empty text, column c gets texts[c - 1]; three
    // texts fill columns 0 to 3.
    for (int col = 0; col <= texts.size(); ++col) {
        auto* item = new QTableWidgetItem(col == 0 ? QString() : texts[col - 1]);
        item->setData(ListModel::IdRole, idData);
        grid.setItem(row, col, item);
    }
}

void setupListGrid(QTableView& gridRef, const std::vector<ListColumn>& columns,
                   bool rangeSelection) {
    QTableView* grid = &gridRef;
    // A grid that holds its own items (the resident form's) gets its columns here; a list
    // window's model brings its own.
    if (auto* items = qobject_cast<QTableWidget*>(grid)) {
        items->setColumnCount(static_cast<int>(columns.size()) + 1);
        QStringList headers{QStringLiteral("ID")};
        for (const ListColumn& column : columns)
            headers << column.header;
        items->setHorizontalHeaderLabels(headers);
    }
    // A minimum section size of 1 is what lets column 0 be narrowed to 1 pixel below.
    grid->horizontalHeader()->setMinimumSectionSize(1);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grid->horizontalHeader()->setHighlightSections(false);
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 6);
    grid->setColumnWidth(0, 1);
    // columns[i] sizes grid column i + 1, past the hidden ID column.
    for (std::size_t i = 0; i < columns.size(); ++i)
        setChosenColumnWidth(*grid, static_cast<int>(i) + 1, columns[i].width);
    stretchLastColumn(*grid);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(rangeSelection ? QAbstractItemView::ExtendedSelection
                                          : QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab moves on to the next control; the cells are walked with the arrow keys.
    grid->setTabKeyNavigation(false);
    grid->setShowGrid(true);
    grid->setWordWrap(false);
    grid->setSortingEnabled(false);
}

// Smallest top row over all selection ranges: ranges 5 to 7 and 2 to 3 give 2. With no selection
// it falls back to the current index's row, which is -1 when there is none; an empty grid answers
// -1 at once.
int topSelectedRow(const QTableView& grid) {
    if (rowCount(grid) == 0)
        return -1;
    int top = -1;
    if (const QItemSelectionModel* selection = grid.selectionModel())
        for (const QItemSelectionRange& range : selection->selection())
            if (top < 0 || range.top() < top)
                top = range.top();
    if (top < 0)
        top = grid.currentIndex().row();
    return top;
}

void makeUpperCase(QLineEdit* edit) {
    edit->setValidator(new UpperCaseValidator(edit));
}

TListForm::TListForm(QWidget* owner, int colWidthType)
    : QDialog(owner), colWidthType_(colWidthType) {
    setFont(mingFont(16));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    actionPanel = new QWidget(this);
    actionPanel->setObjectName(QStringLiteral("actionPanel"));
    actionPanel->setFixedHeight(41);
    auto* buttons = new QHBoxLayout(actionPanel);
    buttons->setContentsMargins(1, 1, 1, 1);
    buttons->setSpacing(0);
    // This trailing stretch stays last: addToolbarButton inserts each button before it, so the
    // buttons line up on the left in the order they were added.
    buttons->addStretch(1);
    layout->addWidget(actionPanel);

    searchPanel = new QWidget(this);
    searchPanel->setObjectName(QStringLiteral("Panel2"));
    layout->addWidget(searchPanel);

    grid = new QTableView(this);
    grid->setObjectName(QStringLiteral("grid"));
    layout->addWidget(grid, 1);

    // Each lambda calls a virtual slot, so a subclass's override runs; the base slots do nothing.
    insertAction =
        addListAction("insertAction", QStringLiteral("加入 F2"), Qt::Key_F2,
                      QStringLiteral("加入資料"), true, [this] { insertActionExecute(); });
    updateAction =
        addListAction("updateAction", QStringLiteral("更改 F3"), Qt::Key_F3,
                      QStringLiteral("更改資料"), true, [this] { updateActionExecute(); });
    deleteAction =
        addListAction("deleteAction", QStringLiteral("刪除 F4"), Qt::Key_F4,
                      QStringLiteral("刪除資料"), true, [this] { deleteActionExecute(); });
    exportAction =
        addListAction("exportAction", QStringLiteral("匯出 F5"), Qt::Key_F5,
                      QStringLiteral("輸出資料"), true, [this] { exportActionExecute(); });
    // A picker imports nothing either: an import commits, and a picker is opened from a form
    // whose uncommitted changes must stay undoable by its cancel.
    importAction = addListAction("importAction", QStringLiteral("匯入 F6"), Qt::Key_F6, QString(),
                                 true, [this] { importActionExecute(); });
    printAction = addListAction("printAction", QStringLiteral("列印 F11"), Qt::Key_F11,
                                QStringLiteral("列印資料"), true, [this] { printActionExecute(); });
    // Close and help pass false for blockedInPicker, so they still work in a picker.
    closeAction = addListAction("closeAction", QStringLiteral("關閉 Esc"), Qt::Key_Escape,
                                QString(), false, [this] { closeActionExecute(); });
    helpAction = addListAction("helpAction", QStringLiteral("說明 F1"), Qt::Key_F1, QString(),
                               false, [this] { helpActionExecute(); });

    // Through connectAction, so an exception from an edit started by a double-click reaches the
    // error box.
    connectAction(grid, &QTableView::doubleClicked, this, [this] { gridDblClick(); });
    grid->installEventFilter(this);
}

TListForm::~TListForm() = default;

QAction* TListForm::addListAction(const char* objectName, const QString& caption,
                                  const QKeySequence& key, const QString& hint,
                                  bool blockedInPicker, std::function<void()> handler) {
    // addKeyAction is called without a handler: the connection below is the action's only one, and
    // it tests isPicker at trigger time, so hiding actionPanel after construction still blocks the
    // action.
    QAction* action = addKeyAction(this, objectName, caption, key);
    action->setToolTip(hint);
    action->setStatusTip(hint);
    connect(action, &QAction::triggered, this,
            [this, blockedInPicker, handler = std::move(handler)] {
                if (blockedInPicker && isPicker())
                    return;
                runAction(handler);
            });
    return action;
}

QPushButton* TListForm::addToolbarButton(QAction* action, const char* objectName,
                                         const QString& caption, QStyle::StandardPixmap glyph) {
    auto* button = new QPushButton(caption.isEmpty() ? action->text() : caption, actionPanel);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setFixedSize(90, 39);
    button->setAutoDefault(false);
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolTip(action->statusTip());
    if (glyph != QStyle::SP_CustomBase) {
        // One icon per glyph for the whole run: it keeps its decoded images, so a list window
        // opens without reading its glyphs again.
        static QHash<int, QIcon> glyphs;
        auto found = glyphs.find(glyph);
        if (found == glyphs.end())
            found = glyphs.insert(glyph, style()->standardIcon(glyph));
        button->setIcon(*found);
    }
    // The button only triggers the action, so a click meets the same picker test and runAction as
    // the key.
    connect(button, &QPushButton::clicked, action, &QAction::trigger);
    auto* buttons = static_cast<QHBoxLayout*>(actionPanel->layout());
    buttons->insertWidget(buttons->count() - 1, button);
    return button;
}

void TListForm::setupGrid(const std::vector<ListColumn>& columns, bool rangeSelection,
                          ListModel::Fetch fetch) {
    QStringList headers{QStringLiteral("ID")};
    for (const ListColumn& column : columns)
        headers << column.header;
    // Headers are "ID" plus each column's, so the model has exactly the columns setupListGrid
    // sizes; the model is owned by the form.
    model = new ListModel(headers, std::move(fetch), this);
    grid->setModel(model);
    grid->setItemDelegate(new ListDelegate(grid));
    setupListGrid(*grid, columns, rangeSelection);
}

void TListForm::makeSearchEdit(QLineEdit* edit, bool upperCase) {
    if (upperCase)
        makeUpperCase(edit);
    // The filter is this form's eventFilter, where Enter in the box starts a search.
    edit->installEventFilter(this);
}

bool TListForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        // On the grid, Ctrl+End and the select-all keys first make the model read every remaining
        // row; the key is not consumed, so the grid then handles it over the full list.
        auto* key = static_cast<QKeyEvent*>(event);
        // Ctrl+End goes to the list's last row, not the last one read so far, and Ctrl+A
        // selects every row of the list.
        if (watched == grid &&
            ((key->key() == Qt::Key_End && (key->modifiers() & Qt::ControlModifier)) ||
             key->matches(QKeySequence::SelectAll)))
            model->fetchAll();
        // Any filtered line edit counts; only a bare Return or Enter searches, and returning true
        // keeps the key from reaching the edit and, through it, the dialog.
        auto* edit = qobject_cast<QLineEdit*>(watched);
        if (edit && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            key->modifiers() == Qt::NoModifier) {
            refreshList();
            edit->selectAll();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TListForm::restoreColumnWidths() {
    ::restoreColumnWidths(*grid, colWidthType_);
}

void TListForm::openList() {
    restoreColumnWidths();
    refreshList();
}

void TListForm::addEditingButtons() {
    addToolbarButton(insertAction, "insertButton", QString(), QStyle::SP_FileDialogNewFolder);
    addToolbarButton(updateAction, "updateButton", QString(), QStyle::SP_FileDialogDetailedView);
    addToolbarButton(deleteAction, "deleteButton", QString(), QStyle::SP_TrashIcon);
    addToolbarButton(exportAction, "exportButton", QString(), QStyle::SP_ArrowUp);
    addToolbarButton(importAction, "importButton", QString(), QStyle::SP_ArrowDown);
}

QPushButton* TListForm::addSearchButton(const QSize& size) {
    searchButton = new QPushButton(QStringLiteral("尋找"), searchPanel);
    searchButton->setObjectName(QStringLiteral("searchButton"));
    searchButton->setFixedSize(size);
    searchButton->setAutoDefault(false);
    connectAction(searchButton, &QPushButton::clicked, this, [this] { searchButtonClick(); });
    return searchButton;
}

bool TListForm::isPicker() const {
    // Picker mode is nothing but a hidden actionPanel; isHidden is true after hide() even before
    // the dialog is shown, unlike isVisible.
    return actionPanel->isHidden();
}

int TListForm::topSelectedRow() const {
    return ::topSelectedRow(*grid);
}

oid_t TListForm::selectedRowId() const {
    return rowId(*grid, topSelectedRow());
}

oid_t TListForm::requireSelection() {
    const oid_t id = selectedRowId();
    if (!id)
        messageBox(QStringLiteral("沒有選擇資料."), this);
    return id;
}

bool TListForm::showPages(dbPages pages) {
    model->setPages(std::move(pages));
    finishFill();
    return model->rowCount() > 0;
}

void TListForm::clearGrid() {
    model->clear();
}

void TListForm::startFill(int rows) {
    model->startFill(rows);
}

void TListForm::fillRow(int row, oid_t id, std::initializer_list<const char*> texts) {
    QStringList cells;
    for (const char* text : texts)
        cells << QString::fromUtf8(text ? text : "");
    model->fillRow(row, id, std::move(cells));
}

void TListForm::setCell(int row, int col, const QString& text) {
    model->setText(row, col, text);
}

void TListForm::finishFill() {
    // The current cell goes to column 1, the first visible one, or to column 0 when the model has
    // only the ID column.
    if (model->rowCount() > 0)
        grid->setCurrentIndex(model->index(0, 1 < model->columnCount() ? 1 : 0));
}

void TListForm::reportNothingFound() {
    // isVisible is false while openList runs from a constructor, so an empty first search stays
    // silent.
    if (isVisible())
        messageBox(QStringLiteral("找不到資料."), this);
}

void TListForm::closeActionExecute() {
    reject();
}

void TListForm::gridDblClick() {
    // Outside a picker a double-click edits; in one it accepts only when some row is selected or
    // current.
    if (!isPicker()) {
        updateActionExecute();
        return;
    }
    if (topSelectedRow() >= 0)
        accept();
}

void TListForm::searchButtonClick() {
    refreshList();
}

void TListForm::FormClose() {
    saveColumnWidths(*grid, colWidthType_);
}

void TListForm::showEvent(QShowEvent* event) {
    // Reset on each showing, so a window shown again after closing saves its widths again at its
    // next close.
    closed_ = false;
    QDialog::showEvent(event);
}

void TListForm::setVisible(bool visible) {
    if (visible && !shownOnce_) {
        shownOnce_ = true;
        setWindowState(windowState() | Qt::WindowMaximized);
    }
    QDialog::setVisible(visible);
}

void TListForm::done(int result) {
    // Every way out (close action, Esc, title bar, a pick) writes the widths back once.
    if (!closed_) {
        closed_ = true;
        FormClose();
    }
    QDialog::done(result);
}

void TListForm::reject() {
    // Routed through done, so Esc, the close action and the title bar all save the widths and end
    // with mrCancel.
    done(mrCancel);
}

bool TListForm::askYesNo(const QString& question) {
    return confirmYesNo(question, this);
}

void TListForm::say(const QString& message) {
    messageBox(message, this);
}
