/*
 * Puts a list grid and its headings onto a PageModel for printing, and builds the plain table an
 * export writes. layoutHeadings draws the titles and the rule. layoutGrid then places the header
 * and the rows below them, adding pages as they fill. numberPages must run last, because it stamps
 * every page with the final page count. Sizes come from the grid on screen and are scaled from its
 * DPI to paper pixels. exportTable reads the same model text but uses its own column rule.
 */
#include "preview/gridprint.h"

#include "ui/listmodel.h"

#include <QHeaderView>
#include <QTableView>
#include <algorithm>

int totalColumnWidth(const QTableView& grid) {
    int sum = 0;
    // Sums chosenColumnWidth over all columns, the hidden ID column included.
    for (int c = 0; c < columnCount(grid); ++c)
        sum += chosenColumnWidth(grid, c);
    return sum;
}

void layoutHeadings(PageModel& pages, const QFont& face, const QString& heading1,
                    const QString& heading2, const QString& heading3) {
    // Bold, italic and underline are cleared so the headings take only the family of face.
    QFont font = face;
    font.setBold(false);
    font.setItalic(false);
    font.setUnderline(false);
    // The font is set on the page model before measuring, because textWidth measures with the
    // model's current font.
    const auto centred = [&](const QString& text, double points, double y) {
        font.setPointSizeF(points);
        pages.setFont(font);
        pages.textOut((pages.pageWidthPx() - pages.textWidth(text)) / 2, y, text);
    };
    const bool second = !heading2.trimmed().isEmpty();
    const bool third = !heading3.trimmed().isEmpty();
    centred(heading1, 18, 50);
    if (second)
        centred(heading2, 14, 75);
    if (third)
        centred(heading3, 12, 100);
    // The double rule sits at 120 when both extra lines are present and at 100 with only the
    // second line; in every other case it sits at 80.
    const double rule = second && third ? 120 : second ? 100 : 80;
    const double right = pages.pageWidthPx() - 50;
    pages.line(50, rule, right, rule);
    pages.line(50, rule + 5, right, rule + 5);
}

namespace {

QString headerText(const QTableView& grid, int column) {
    return grid.model()->headerData(column, Qt::Horizontal).toString();
}

QString cellText(const QTableView& grid, int row, int column) {
    return grid.model()->index(row, column).data().toString();
}

} // namespace

void layoutGrid(PageModel& pages, const QTableView& grid, double leftPx, double topPx,
                GridRows rowHeights) {
    // Converts screen pixels to paper pixels; a screen at twice paperDpi halves every width and
    // height.
    const double xScale = paperDpi / grid.logicalDpiX();
    const double yScale = paperDpi / grid.logicalDpiY();

    // The hidden ID column is left out; so is any column with no width at all.
    struct Column {
        int index;
        double x;
        double width;
    };
    std::vector<Column> columns;
    double x = leftPx;
    for (int c = 0; c < columnCount(grid); ++c) {
        const int w = chosenColumnWidth(grid, c);
        if ((c == 0 && w < 5) || w <= 0)
            continue;
        columns.push_back({c, x, w * xScale});
        x += w * xScale;
    }

    const QFont font = paperFont(grid.font(), grid.logicalDpiY());
    // Header cells are filled with the header's button colour, while data cells are white.
    const QColor fixedColour = grid.horizontalHeader()->palette().color(QPalette::Button);
    const double margin = mmToPx(gridCellMarginMm);
    const QHeaderView* header = grid.horizontalHeader();
    const bool hasHeader = !header->isHidden();
    const double headerHeight = header->sizeHint().height() * yScale;

    double y = topPx;
    const auto placeHeader = [&] {
        for (const Column& col : columns)
            pages.cell(QRectF(col.x, y, col.width, headerHeight), headerText(grid, col.index), font,
                       fixedColour, Qt::white, margin);
        y += headerHeight;
    };
    if (hasHeader)
        placeHeader();

    const double bottom = pages.pageHeightPx() - mmToPx(gridBottomMarginMm);
    // Starts false, so the first row placed always stays on the current page, however far down
    // topPx is.
    bool pageHasRows = false;
    const int rows = rowCount(grid);
    for (int r = 0; r < rows; ++r) {
        double h = grid.rowHeight(r) * yScale;
        // A row of height zero or less is hidden on screen and is skipped.
        if (h <= 0)
            continue;
        // FitText grows the row until each cell's wrapped text, measured at the column width less
        // both margins, fits with the two margins and one pixel added.
        if (rowHeights == GridRows::FitText)
            for (const Column& col : columns)
                h = std::max(
                    h, paperTextHeight(font, cellText(grid, r, col.index), col.width - 2 * margin) +
                           2 * margin + 1);
        // A row taller than a whole page still goes on a page of its own.
        if (y + h > bottom && pageHasRows) {
            // A new page restarts 15 mm from the top and repeats the header before the row that
            // did not fit.
            pages.newPage();
            y = mmToPx(gridNewPageTopMm);
            if (hasHeader)
                placeHeader();
            pageHasRows = false;
        }
        for (const Column& col : columns)
            pages.cell(QRectF(col.x, y, col.width, h), cellText(grid, r, col.index), font,
                       Qt::white, Qt::white, margin);
        y += h;
        pageHasRows = true;
    }
}

void numberPages(PageModel& pages, const QFont& face, const QString& printedOn) {
    QFont font = face;
    font.setBold(false);
    font.setPointSizeF(9);
    pages.setFont(font);
    // Read only once, so the whole grid must already be laid out when this is called.
    const int total = pages.pageCount();
    const QString date = QStringLiteral("列印日期: %1").arg(printedOn);
    const double right = pages.pageWidthPx() - 50;
    for (int p = 0; p < total; ++p) {
        const QString number = QStringLiteral("第 %1 頁 / 共 %2 頁").arg(p + 1).arg(total);
        // Both strings are right-aligned 50 pixels from the right edge and measured with the 9
        // point font set above.
        pages.textOutOn(p, right - pages.textWidth(date), 20, date);
        pages.textOutOn(p, right - pages.textWidth(number), 34, number);
    }
}

ExportTable exportTable(const QTableView& grid, const QStringList& headings) {
    const int columnCount = ::columnCount(grid);
    ExportTable table;
    const auto emptyRow = [&] {
        QStringList row;
        for (int c = 0; c < columnCount; ++c)
            row << QString();
        return row;
    };
    // Each heading becomes a row with the heading in cell 0, or as the row's only cell when the
    // grid has no columns. Empty headings are dropped, but without trimming.
    for (const QString& heading : headings) {
        if (heading.isEmpty())
            continue;
        QStringList row = emptyRow();
        if (columnCount > 0)
            row[0] = heading;
        else
            row << heading;
        table.push_back(row);
    }
    // The two blank separator rows are added only when at least one heading was kept.
    if (!table.empty()) {
        table.push_back(emptyRow());
        table.push_back(emptyRow());
    }

    std::vector<int> kept;
    // Keeps the columns wider than 5 pixels, which drops the hidden ID column and any zero-width
    // column.
    for (int c = 0; c < columnCount; ++c)
        if (chosenColumnWidth(grid, c) > 5)
            kept.push_back(c);
    // Kept columns are packed from the left, so the cells after them stay empty. With column
    // widths 3, 80 and 60, a row holds column 1's text, then column 2's text, then an empty cell.
    const auto gridRow = [&](auto text) {
        QStringList row = emptyRow();
        for (std::size_t k = 0; k < kept.size(); ++k)
            row[static_cast<int>(k)] = text(kept[k]);
        table.push_back(row);
    };
    gridRow([&](int c) { return headerText(grid, c); });
    const int rows = rowCount(grid);
    for (int r = 0; r < rows; ++r)
        gridRow([&](int c) { return cellText(grid, r, c); });
    return table;
}
