#pragma once

// The rows of a list window: the object identifiers a search selected, in its order, and the
// texts of the rows someone looks at (the screen, a print, an export), read from the data
// file a batch of rows at a time, one statement per batch. A search that finds 50,000
// records costs one walk of an index, not 50,000 fetches.
//
// Column 0 is the hidden ID column: it shows nothing, and every column gives the row's
// identifier as IdRole data (rowId reads it).

#include "storage/storage.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QStaticText>
#include <QStringList>
#include <QStyledItemDelegate>

#include <functional>
#include <memory>
#include <vector>

class QTableView;

// Columns and rows of a view's model (0 when it has none).
int columnCount(const QTableView& view);
int rowCount(const QTableView& view);
// A list grid's column width as the user gave it. On screen the last column fills a wider
// window; it prints and is remembered at the width it was given (setChosenColumnWidth, or a
// drag of its edge).
int chosenColumnWidth(const QTableView& view, int col);
void setChosenColumnWidth(QTableView& view, int col, int width);
// The last column fills the rest of a wider view on screen; a width the user drags is kept as
// the chosen one, the stretch is not.
void stretchLastColumn(QTableView& view);

// Reads every row of a model that reads its rows as they are needed (a list read a page at a
// time), for what works on the whole list.
void fetchAllRows(QAbstractItemModel& model);

class ListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int IdRole = Qt::UserRole;
    static constexpr int batchRows = 64;

    // The texts of columns 1.. of the given records, one list per id in the same order.
    using Fetch = std::function<std::vector<QStringList>(const std::vector<oid_t>& ids)>;

    // The next page of a search read a page at a time: up to `rows` identifiers after the last
    // page, in the search's order (rows 0: all the rest); none at the end.
    using NextPage = std::function<std::vector<oid_t>(int rows)>;
    static constexpr int pageRows = 256;

    // headers: column 0 first ("ID"). fetch may be empty for lists filled row by row.
    ListModel(QStringList headers, Fetch fetch, QObject* parent = nullptr);
    ~ListModel() override;

    // A new search result: these records in this order; texts are read when first shown.
    void setIds(std::vector<oid_t> ids);
    // A search read a page at a time (a long list shows its first rows at once): its first
    // page now; the next when the view is scrolled to the last row read, or the caller asks
    // (fetchMore); the rest at once for what needs every row (fetchAll: an export, a print,
    // Ctrl+End).
    void setPages(NextPage next, int rows = pageRows);
    // The same over a selection of the data file (pagesOf<Drug>(query)).
    void setPages(dbPages pages);
    void fetchAll();
    // Filling by hand: `rows` rows, then every row's id and texts.
    void startFill(int rows);
    void fillRow(int row, oid_t id, QStringList texts);
    void clear() { setIds({}); }

    oid_t id(int row) const;
    const std::vector<oid_t>& ids() const { return ids_; }
    // The text of a cell (column 0: none); empty outside the list.
    QString text(int row, int column) const;
    // Rewrites one cell (an updated record's row, shown without a new search).
    void setText(int row, int column, const QString& text);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool canFetchMore(const QModelIndex& parent = QModelIndex()) const override;
    void fetchMore(const QModelIndex& parent = QModelIndex()) override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    using Batch = std::vector<QStringList>;
    const Batch& batch(int row) const;
    // The next `rows` identifiers (0: all the rest) added at the end of the list.
    void append(int rows);

    QStringList headers_;
    Fetch fetch_;
    std::vector<oid_t> ids_;
    NextPage next_;
    int pageRows_ = pageRows;
    mutable std::vector<std::unique_ptr<Batch>> batches_;
};

// A list's Fetch over table T: the texts of `fields` (columns 1.. in order).
template <class T> ListModel::Fetch columnTextsOf(std::vector<std::string> fields) {
    return [fields = std::move(fields)](const std::vector<oid_t>& ids) {
        return columnTexts<T>(fields, ids);
    };
}

// Draws the cells of a list grid as the standard delegate does, but keeps each text's shaped
// glyphs (laying out Chinese text is most of the cost of a repaint, and every key typed into a
// search box repaints the grid). A text too wide for its cell is drawn by the standard
// delegate, elided.
class ListDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

private:
    mutable QHash<QString, QStaticText> shaped_;
    mutable QFont shapedFont_;
};
