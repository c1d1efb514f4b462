#pragma once

// The list-window family: the resident list and the drug list are built on TListForm.
//
// How a list window uses it:
//   class TDrugListForm : public TListForm {
//   public:
//       explicit TDrugListForm(QWidget* owner)
//           : TListForm(owner, /*colWidthType=*/1) {
//           setupUi();            // caption, toolbar buttons, search panel, grid columns
//           openList();           // remembered widths, then the first search (no message
//       }                         // while the window is not shown)
//       void refreshList() override;          // showPages(pagesOf<Drug>(query))
//   public slots:
//       void insertActionExecute() override;  // and the other handlers it has
//   };
// setupUi() calls addEditingButtons() (insert ... import), then addToolbarButton() for each
// further button in order (the family's actions exist already: insertAction ... helpAction),
// fills searchPanel (named "Panel2") using makeSearchEdit() for every search box and
// addSearchButton() for its search button, and calls setupGrid() with the columns after the
// hidden ID column and how their texts are read (columnTextsOf<Drug>({"name", ...})).
//
// Picker use: the caller hides actionPanel before exec(); insert, update, delete, export,
// import and print (and any action added with blockedInPicker) then do nothing, also by key;
// a double-click on a data row accepts (1); Esc, the close action and the title bar give
// Cancel (2). After exec() == QDialog::Accepted the caller reads
// selectedRowId() (the hidden ID of the top selected row).
//
// Row numbering: the grid's header is the fixed header row; table rows 0..n-1 are the data
// rows. Column 0 is the hidden ID column (1 pixel, headed "ID"); every cell carries its row's
// object identifier as IdRole data, which is how the code reads it (rowId).
// The grid is a view of a ListModel: a search hands it the identifiers it found, and the
// texts of the rows on screen are read as they are shown.

#include "storage/storage.h"
#include "ui/listmodel.h"

#include <QDialog>
#include <QKeySequence>
#include <QString>
#include <QStringList>
#include <QStyle>

#include <functional>
#include <vector>

class QAction;
class QLineEdit;
class QPushButton;
class QTableView;
class QTableWidget;

// A column of a list grid after the hidden ID column.
struct ListColumn {
    QString header;
    int width;
};

// One reference check of the delete pattern: when used() is true the record may not be
// removed and `message` says why.
struct ReferenceCheck {
    std::function<bool()> used;
    QString message;
};

// The message of the first check that finds a reference, in the given order; empty when
// nothing refers to the record.
QString firstReferenceMessage(const std::vector<ReferenceCheck>& checks);

// true when some record of table R matches query.
template <class R> bool anyRecord(const dbQuery& query) {
    dbCursor<R> cursor;
    return cursor.select(query) > 0;
}

// Remembered column widths of the list window `type` (ColWidth). restore applies them; when
// none are remembered it records the grid's current widths. save writes back the widths that
// changed and returns how many records it updated. Both write in a dbWrite: kept at once, or
// inside a form's edit with that edit; neither makes a list search its rows again.
void restoreColumnWidths(QTableView& grid, int type);
int saveColumnWidths(const QTableView& grid, int type);

// The object identifier of a table row: the row's IdRole data (0 when none). A cell's text is
// never read back as an identifier.
oid_t rowId(const QTableView& grid, int row);
// Writes row `row` of a grid that holds its own items (a QTableWidget set up by setupListGrid):
// the record's identifier as IdRole data on every cell of the row, the hidden ID column left
// blank, and `texts` in the columns after it.
void setGridRow(QTableWidget& grid, int row, oid_t id, const QStringList& texts);

// "The disk is full, nothing was saved, free some space and press F8 again", then `more`.
void sayDiskFull(QWidget* owner, const QString& more = QString());

// A grid of the program's lists, on its model (headers from it): widths from `columns` after
// the hidden ID column, whole-row selection (a range of rows when rangeSelection), resizable
// columns, read-only.
void setupListGrid(QTableView& grid, const std::vector<ListColumn>& columns, bool rangeSelection);
// Table row at the top of a grid's selection; -1 when no data row is selected.
int topSelectedRow(const QTableView& grid);
// Text typed (or pasted) into edit is turned to upper case.
void makeUpperCase(QLineEdit* edit);

class TListForm : public QDialog {
    Q_OBJECT
public:
    TListForm(QWidget* owner, int colWidthType);
    ~TListForm() override;

    // Rebuilds the grid from the search boxes.
    virtual void refreshList() = 0;

    // Picker mode: the caller hid actionPanel.
    bool isPicker() const;
    // Table row at the top of the selection; -1 when no data row is selected.
    int topSelectedRow() const;
    // Hidden ID of the top selected row; 0 when none (no message).
    oid_t selectedRowId() const;

    QTableView* gridWidget() const { return grid; }
    // The search panel's button (addSearchButton); searches like Enter in a search box.
    QPushButton* searchButton = nullptr;
    ListModel* listModel() const { return model; }
    int colWidthType() const { return colWidthType_; }

public slots:
    virtual void insertActionExecute() {}
    virtual void updateActionExecute() {}
    virtual void deleteActionExecute() {}
    virtual void exportActionExecute() {}
    virtual void importActionExecute() {}
    virtual void printActionExecute() {}
    virtual void helpActionExecute() {}
    virtual void closeActionExecute();
    virtual void gridDblClick();
    virtual void searchButtonClick();

protected:
    // Writes the column widths back: kept at once, or, for a picker inside a form's edit,
    // kept or undone with that edit.
    virtual void FormClose();
    void done(int result) override;
    // Esc, the close action and the title bar end the window with Cancel (2).
    void reject() override;
    void showEvent(QShowEvent* event) override;
    // List windows open maximised (after any resize to their designed size).
    void setVisible(bool visible) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // An action of the window (named objectName), added to the window so its key works
    // anywhere in it. blockedInPicker: it does nothing in picker mode.
    QAction* addListAction(const char* objectName, const QString& caption, const QKeySequence& key,
                           const QString& hint, bool blockedInPicker,
                           std::function<void()> handler);
    // A 90 x 39 toolbar button for action, appended to actionPanel; caption replaces the
    // action's caption when given.
    QPushButton* addToolbarButton(QAction* action, const char* objectName,
                                  const QString& caption = QString(),
                                  QStyle::StandardPixmap glyph = QStyle::SP_CustomBase);
    // The toolbar buttons every list window starts with: insert, update, delete, export and
    // import, each with its glyph.
    void addEditingButtons();
    // The search panel's button searchButton ("尋找", size), not yet in a layout.
    QPushButton* addSearchButton(const QSize& size);
    // Headers and initial widths of the grid: column 0 becomes the hidden ID column.
    // rangeSelection: Shift-click or drag selects several rows. fetch reads the texts of the
    // visible columns for a batch of records (empty when the rows are filled by hand).
    void setupGrid(const std::vector<ListColumn>& columns, bool rangeSelection,
                   ListModel::Fetch fetch = {});
    // A search box: Enter searches (refreshList) and selects the box's text; typed text is
    // turned to upper case when upperCase.
    void makeSearchEdit(QLineEdit* edit, bool upperCase);
    // Applies the remembered column widths (or records the first ones).
    void restoreColumnWidths();
    // The end of a list window's constructor: the remembered widths, then the first search.
    void openList();

    // Filling the grid: showPages(pages) lists the records a search found (their ids a page at
    // a time, their texts as they are shown) and selects the first row; clearGrid() leaves
    // the header only.
    // By hand: startFill(n) makes n data rows; fillRow() writes the hidden ID and the
    // visible columns; finishFill() selects the first data row.
    // A long search read a page at a time (pagesOf<Drug>(query)): its first rows now, the rest
    // as the grid is scrolled or an action needs every row (model->fetchAll()). False, and the
    // grid empty, when it found nothing.
    bool showPages(dbPages pages);
    void clearGrid();
    void startFill(int rows);
    void fillRow(int row, oid_t id, std::initializer_list<const char*> texts);
    void setCell(int row, int col, const QString& text);
    void finishFill();
    // "找不到資料." when the window is showing; nothing during creation.
    void reportNothingFound();
    // The selection rule: the hidden ID of the top selected row, or "沒有選擇資料." and 0.
    oid_t requireSelection();

    // The delete pattern: selection rule, confirmation (question built from the record),
    // reference checks in order (first match reported, nothing removed), then the removal and
    // the refresh as one confirmed edit. Returns true when the record was removed. Call with the
    // table named:
    //   deleteRecord<Drug>([](const Drug& d) { return ...; },
    //                      [](dbReference<Drug> ref) { return std::vector<ReferenceCheck>{...}; });
    // removing (when given) runs inside the deletion's edit, before the record goes: it may
    // ask and write (a record of what is deleted); false undoes the edit and deletes nothing.
    template <class T>
    bool deleteRecord(const std::function<QString(const T&)>& question,
                      const std::function<std::vector<ReferenceCheck>(dbReference<T>)>& checks,
                      const std::function<bool(const T&)>& removing = {}) {
        const oid_t id = requireSelection();
        if (!id)
            return false;
        dbCursor<T> cursor(dbCursorForUpdate);
        cursor.at(dbReference<T>(id));
        if (!askYesNo(question(*cursor)))
            return false;
        const QString used = firstReferenceMessage(checks(cursor.currentId()));
        if (!used.isEmpty()) {
            say(used);
            return false;
        }
        dbEdit edit;
        if (removing && !removing(*cursor))
            return false;
        cursor.remove();
        refreshList();
        edit.confirm();
        return true;
    }

    // The update loop: selection rule, then one edit for the whole form: the record loaded
    // into a new Form with load, the form shown until it is cancelled or fill accepts the
    // record; the record is updated, the edit confirmed, and its row rewritten in place from
    // rowTexts (columns 1..; the list is not searched again). A cancel undoes everything the
    // form wrote (a resident's medication lines) and nothing before it. On a full disk the
    // form is shown again with what was typed; whenUndone (when given) brings the form in
    // line after SQLite undid its earlier writes and returns what to add to the message.
    //   updateRecord<Drug, TDrugForm>(&TDrugForm::loadDrug, &TDrugForm::fillDrug,
    //                                 [](const Drug& d) { return RowTexts{d.name, ...}; });
    // opened (if given) runs after load; onSaved (if given) runs after the update, inside the
    // save, for the form's own writes that belong to it.
    using RowTexts = std::vector<const char*>;
    enum class EditResult { NoSelection, Saved, Cancelled };
    template <class T, class Form>
    EditResult updateRecord(void (Form::*load)(const T&), bool (Form::*fill)(T&),
                            const std::function<RowTexts(const T&)>& rowTexts,
                            const std::function<QString(Form&)>& whenUndone = {},
                            const std::function<void(Form&, dbReference<T>)>& opened = {},
                            const std::function<void(Form&, dbReference<T>)>& onSaved = {}) {
        const oid_t id = requireSelection();
        if (!id)
            return EditResult::NoSelection;
        const int row = topSelectedRow();
        const dbReference<T> ref(id);
        dbEdit edit; // before the form: the form's own edit ends first
        Form form(this);
        {
            dbCursor<T> cursor;
            cursor.at(ref);
            (form.*load)(*cursor);
        }
        if (opened)
            opened(form, ref);
        while (form.exec() == QDialog::Accepted) {
            dbCursor<T> cursor(dbCursorForUpdate);
            cursor.at(ref);
            if (!(form.*fill)(*cursor))
                continue; // the form told why; it is shown again with the input kept
            QStringList texts;
            const dbSaveResult saved = edit.confirmWith([&] {
                cursor.update();
                if (onSaved)
                    onSaved(form, ref);
                for (const char* text : rowTexts(*cursor))
                    texts << QString::fromUtf8(text);
            });
            if (saved == dbSaveResult::Saved) {
                for (int col = 1; col <= texts.size(); ++col)
                    setCell(row, col, texts[col - 1]);
                return EditResult::Saved;
            }
            sayDiskFull(this, saved == dbSaveResult::DiskFullWorkUndone && whenUndone
                                  ? whenUndone(form)
                                  : QString());
        }
        return EditResult::Cancelled;
    }

    QWidget* actionPanel = nullptr;
    QWidget* searchPanel = nullptr; // "Panel2"
    QTableView* grid = nullptr;
    ListModel* model = nullptr;

    QAction* insertAction = nullptr;
    QAction* updateAction = nullptr;
    QAction* deleteAction = nullptr;
    QAction* exportAction = nullptr;
    QAction* importAction = nullptr;
    QAction* printAction = nullptr;
    QAction* closeAction = nullptr;
    QAction* helpAction = nullptr;

private:
    bool askYesNo(const QString& question);
    void say(const QString& message);

    int colWidthType_;
    bool closed_ = false;
    bool shownOnce_ = false;
};
