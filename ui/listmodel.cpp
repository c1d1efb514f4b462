/*
 * Serves a list grid's rows from a vector of record identifiers and reads the row texts lazily,
 * one Fetch call per 64-row batch, keeping each batch until the ids are replaced or the list grows
 * past a short last batch. The ids come whole (setIds), page by page from a NextPage function that
 * canFetchMore, fetchMore and fetchAll drain through append, or row by row (startFill, then
 * fillRow). data, text and setText go through batch, which reads a batch when one of its rows is
 * first touched, so a view pays only for rows it shows. ListDelegate paints those texts with
 * cached shaped glyphs, and the free functions keep a user-chosen width for a stretched last
 * column in view properties.
 */
#include "ui/listmodel.h"

#include <QTableView>

#include <QApplication>
#include <QHeaderView>
#include <QPainter>
#include <QStyle>

#include <algorithm>

int columnCount(const QTableView& view) {
    return view.model() ? view.model()->columnCount() : 0;
}

int rowCount(const QTableView& view) {
    return view.model() ? view.model()->rowCount() : 0;
}

// A ListModel reads all remaining identifiers in one append(0) call; any other model is asked for
// more until it says there is none.
void fetchAllRows(QAbstractItemModel& model) {
    if (auto* list = qobject_cast<ListModel*>(&model))
        list->fetchAll(); // the rest in one statement
    else
        while (model.canFetchMore(QModelIndex()))
            model.fetchMore(QModelIndex());
}

ListModel::ListModel(QStringList headers, Fetch fetch, QObject* parent)
    : QAbstractTableModel(parent), headers_(std::move(headers)), fetch_(std::move(fetch)) {}

ListModel::~ListModel() = default;

// Drops any paging and every read batch; all batch slots start empty, so texts are read on first
// display. 130 ids give (130 + 63) / 64 = 3 slots: rows 0-63, 64-127 and 128-129.
void ListModel::setIds(std::vector<oid_t> ids) {
    beginResetModel();
    ids_ = std::move(ids);
    next_ = {};
    batches_.clear();
    batches_.resize((ids_.size() + batchRows - 1) / batchRows);
    endResetModel();
}

// The first page is read at once. A page shorter than asked (100 of 256) means the search is
// whole, so no next is kept; a full page keeps next even if nothing follows, and the later empty
// page ends the paging. next_ is set after setIds because setIds clears it.
void ListModel::setPages(NextPage next, int rows) {
    std::vector<oid_t> first = next(rows);
    const bool whole = first.size() < std::size_t(rows);
    setIds(std::move(first));
    if (!whole) {
        next_ = std::move(next);
        pageRows_ = rows;
    }
}

void ListModel::setPages(dbPages pages) {
    // The lambda is mutable so that the captured pages copy can be changed by each next call.
    setPages([pages = std::move(pages)](int rows) mutable { return pages.next(rows); });
}

// Every batch is created up front with empty lists sized to its rows (130 rows: 64, 64, 2), so
// batch never calls fetch_ for a list filled by hand.
void ListModel::startFill(int rows) {
    beginResetModel();
    next_ = {};
    ids_.assign(static_cast<std::size_t>(std::max(rows, 0)), 0);
    batches_.clear();
    batches_.resize((ids_.size() + batchRows - 1) / batchRows);
    for (std::size_t b = 0; b < batches_.size(); ++b)
        batches_[b] = std::make_unique<Batch>(
            std::min<std::size_t>(batchRows, ids_.size() - b * batchRows), QStringList());
    endResetModel();
}

// Rows outside the list are ignored; the texts are padded to one per visible column so that text
// and setText find every cell.
void ListModel::fillRow(int row, oid_t id, QStringList texts) {
    if (row < 0 || row >= rowCount())
        return;
    ids_[static_cast<std::size_t>(row)] = id;
    while (texts.size() < columnCount() - 1)
        texts << QString();
    // batch is the only way to a row's stored texts and is const; the cast writes into that same
    // stored list.
    const_cast<Batch&>(batch(row))[static_cast<std::size_t>(row % batchRows)] = std::move(texts);
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

oid_t ListModel::id(int row) const {
    return row >= 0 && row < rowCount() ? ids_[static_cast<std::size_t>(row)] : 0;
}

// Reads batch row / 64 on first use: row 130 gives batch 2, ids 128 up to the list end. Without a
// fetch_ the rows get empty lists, and the resize keeps one list per id whatever fetch_ returns.
// Callers check the row is in range first.
const ListModel::Batch& ListModel::batch(int row) const {
    const std::size_t b = static_cast<std::size_t>(row) / batchRows;
    if (!batches_[b]) {
        const std::size_t first = b * batchRows;
        const std::size_t last = std::min(first + batchRows, ids_.size());
        std::vector<oid_t> ids(ids_.begin() + static_cast<std::ptrdiff_t>(first),
                               ids_.begin() + static_cast<std::ptrdiff_t>(last));
        auto texts = std::make_unique<Batch>(fetch_ ? fetch_(ids) : Batch(ids.size()));
        texts->resize(ids.size());
        batches_[b] = std::move(texts);
    }
    return *batches_[b];
}

// Column c reads entry c - 1 of the row's list; a list shorter than that gives an empty text.
QString ListModel::text(int row, int column) const {
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return QString();
    if (column == 0)
        return QString(); // the record is the row's IdRole data, never a text to read back
    const QStringList& texts = batch(row)[static_cast<std::size_t>(row % batchRows)];
    return column - 1 < texts.size() ? texts[column - 1] : QString();
}

// Column 0 has no text and is refused. The row's batch is read first if it has not been, so the
// new text is not overwritten by a later read.
void ListModel::setText(int row, int column, const QString& text) {
    if (row < 0 || row >= rowCount() || column < 1 || column >= columnCount())
        return;
    QStringList& texts = const_cast<Batch&>(batch(row))[static_cast<std::size_t>(row % batchRows)];
    while (texts.size() < columnCount() - 1)
        texts << QString();
    texts[column - 1] = text;
    emit dataChanged(index(row, column), index(row, column));
}

int ListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(ids_.size());
}

int ListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(headers_.size());
}

// Rows can be fetched only at the top level, and only while a next-page function is kept.
bool ListModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && next_;
}

void ListModel::fetchMore(const QModelIndex& parent) {
    if (canFetchMore(parent))
        append(pageRows_);
}

void ListModel::fetchAll() {
    if (canFetchMore())
        append(0);
}

// Paging ends after a read of everything (rows 0) or a short page; an empty page adds no rows.
// With 130 rows, 130 % 64 = 2, so batch 2 held two rows and is dropped to be read again with up to
// 64.
void ListModel::append(int rows) {
    std::vector<oid_t> next = next_(rows);
    if (rows <= 0 || next.size() < std::size_t(rows))
        next_ = {};
    if (next.empty())
        return;
    // A last batch read short is read again with the rows now after it.
    if (ids_.size() % batchRows != 0)
        batches_.back().reset();
    const int first = rowCount();
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(next.size()) - 1);
    ids_.insert(ids_.end(), next.begin(), next.end());
    // The new slots start empty, so the added rows are read only when shown.
    batches_.resize((ids_.size() + batchRows - 1) / batchRows);
    endInsertRows();
}

// IdRole answers for every column, so any cell of a row gives its record; roles other than IdRole
// and display give nothing.
QVariant ListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return QVariant();
    if (role == IdRole)
        return QVariant::fromValue<qlonglong>(ids_[static_cast<std::size_t>(index.row())]);
    if (role == Qt::DisplayRole)
        return text(index.row(), index.column());
    return QVariant();
}

// Horizontal display headers come from headers_; the rest, such as row numbers, come from the base
// class.
QVariant ListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < headers_.size())
        return headers_[section];
    return QAbstractTableModel::headerData(section, orientation, role);
}

// Only plain, left-aligned text without an icon takes the cached path; everything else is drawn by
// the style as usual.
void ListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    const QString text = opt.text;
    if (text.isEmpty() || !opt.icon.isNull() ||
        (opt.displayAlignment & Qt::AlignHorizontal_Mask & ~Qt::AlignLeft) != 0) {
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        return;
    }
    // Shaped glyphs depend on the font, so a new font empties the cache.
    if (opt.font != shapedFont_) {
        shaped_.clear();
        shapedFont_ = opt.font;
    }
    auto found = shaped_.find(text);
    if (found == shaped_.end()) {
        // The texts of the rows looked at lately; a long walk through the list starts afresh.
        if (shaped_.size() > 4096)
            shaped_.clear();
        // Preparing with the cell's font and no transform lays the text out once; later paints
        // reuse it.
        QStaticText shapedText(text);
        shapedText.setTextFormat(Qt::PlainText);
        shapedText.setPerformanceHint(QStaticText::AggressiveCaching);
        shapedText.prepare(QTransform(), opt.font);
        found = shaped_.insert(text, shapedText);
    }
    // Where the standard drawing puts the text: the text rectangle less the focus margin.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget)
                               .adjusted(margin, 0, -margin, 0);
    const QSizeF size = found->size();
    // A text wider than the cell goes to the style, which elides it.
    if (size.width() > textRect.width()) {
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        return;
    }
    // The style draws background, selection and focus without the text, and the cached text is
    // drawn over them.
    opt.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    // Disabled takes precedence over inactive, which takes precedence over normal; selected cells
    // use the highlighted-text colour.
    const QPalette::ColorGroup group = !(opt.state & QStyle::State_Enabled)  ? QPalette::Disabled
                                       : !(opt.state & QStyle::State_Active) ? QPalette::Inactive
                                                                             : QPalette::Normal;
    painter->save();
    painter->setFont(opt.font);
    painter->setPen(opt.palette.color(
        group, (opt.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text));
    painter->setClipRect(textRect, Qt::IntersectClip);
    // Places the text's own size inside the text rectangle by the cell's alignment and layout
    // direction.
    const QRect placed =
        QStyle::alignedRect(opt.direction, opt.displayAlignment, size.toSize(), textRect);
    painter->drawStaticText(placed.topLeft(), *found);
    painter->restore();
}

namespace {

// Where the width given to a column is kept while the last one is stretched on screen (the
// model may bring its columns after their widths were set).
QByteArray chosenWidthProperty(int col) {
    return "dosarixChosenWidth" + QByteArray::number(col);
}

} // namespace

// Only the last column has a stored chosen width; other columns, or a last column never given one,
// report their current width.
int chosenColumnWidth(const QTableView& view, int col) {
    if (col == columnCount(view) - 1) {
        const QVariant chosen = view.property(chosenWidthProperty(col));
        if (chosen.isValid())
            return chosen.toInt();
    }
    return view.columnWidth(col);
}

void setChosenColumnWidth(QTableView& view, int col, int width) {
    view.setProperty(chosenWidthProperty(col), width);
    view.setColumnWidth(col, width);
}

namespace {

// Knows whether the user holds a mouse button on a header: a resize meanwhile is a drag.
class HeaderDragWatch : public QObject {
public:
    using QObject::QObject;
    bool dragging = false;

protected:
    // The filter only watches button presses and releases; every event still passes on to the
    // header.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress)
            dragging = true;
        else if (event->type() == QEvent::MouseButtonRelease)
            dragging = false;
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

// The watch is a child of the header and so is deleted with it; it sits on the viewport, which
// receives the mouse events. Resizes made by the stretch happen with no button held and are not
// stored, and chosenColumnWidth reads the stored value only for the last column.
void stretchLastColumn(QTableView& view) {
    QHeaderView* header = view.horizontalHeader();
    header->setStretchLastSection(true);
    auto* watch = new HeaderDragWatch(header);
    header->viewport()->installEventFilter(watch);
    QObject::connect(header, &QHeaderView::sectionResized, &view,
                     [&view, watch](int col, int, int width) {
                         if (watch->dragging)
                             view.setProperty(chosenWidthProperty(col), width);
                     });
}
