// The print preview: headings and grid on pages, navigation, zoom, paper, printing to PDF.

#include "preview/gridprint.h"
#include "preview/printpreview.h"
#include "storage/storage.h"
#include "tests/support/testsupport.h"
#include "ui/dialogforms.h"
#include "ui/look.h"
#include "ui/numbers.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>

namespace {

// A list grid as the list windows build it: hidden ID column, then the given widths.
std::unique_ptr<QTableWidget> makeGrid(const QList<int>& widths, int rows, int rowHeight = 24) {
    auto grid = std::make_unique<QTableWidget>(rows, static_cast<int>(widths.size()) + 1);
    grid->setFont(mingFont(16));
    QStringList headers{QStringLiteral("ID")};
    // Needed for the 1 px ID column to keep its width.
    grid->horizontalHeader()->setMinimumSectionSize(1);
    grid->setColumnWidth(0, 1);
    for (int c = 0; c < widths.size(); ++c) {
        headers << QStringLiteral("欄%1").arg(c + 1);
        grid->setColumnWidth(c + 1, widths[c]);
    }
    grid->setHorizontalHeaderLabels(headers);
    for (int r = 0; r < rows; ++r) {
        grid->setRowHeight(r, rowHeight);
        grid->setItem(r, 0, new QTableWidgetItem(QString::number(1000 + r)));
        for (int c = 1; c < grid->columnCount(); ++c)
            grid->setItem(r, c, new QTableWidgetItem(QStringLiteral("r%1c%2").arg(r).arg(c)));
    }
    return grid;
}

// Cells of a page, in drawing order.
std::vector<PageItem> cellsOf(const Page& page) {
    std::vector<PageItem> cells;
    for (const PageItem& item : page.items)
        if (item.kind == PageItem::Cell)
            cells.push_back(item);
    return cells;
}

void selectPdfPrinter(TPrintPreviewForm& form) {
    // Picks the printer by its shown name. The comparison fails the test when no such entry
    // exists, instead of printing to the default printer.
    form.setPrinterIndex(form.printer->findText(pdfPrinterName()));
    QCOMPARE(form.printer->currentText(), pdfPrinterName());
}

// Sends every print of the test into one PDF file.
struct PdfTarget {
    // The chooser is set in the constructor and put back in the destructor. It is restored even
    // when a check returns early from the test.
    explicit PdfTarget(const QString& path) : path(path) {
        previous = setPdfFileChooser([path](QWidget*) { return path; });
    }
    ~PdfTarget() { setPdfFileChooser(previous); }
    QString path;
    PdfFileChooser previous;
};

void setRegName(const char* name) {
    AboutConfig about;
    about.regName = name;
    // printListGrid takes regName as its first heading, as listPrintHeadingsAndGrid shows.
    dbWrite([&] { insert(about); });
}

} // namespace

class TestPrintPreview : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { ModalDriver::clear(); }

    void listPrintOrientation_data();
    void listPrintOrientation();
    void listPrintHeadingsAndGrid();
    void headingLines_data();
    void headingLines();
    void gridRepeatsHeaderOnEveryPage();
    void longValuesWrapAndPagesAreNumbered();
    void emptyGridPrintsOnePage();
    void gridColumnsAsOnScreen();
    void showSetsCountersAndButtons();
    void fromPageChecks_data();
    void fromPageChecks();
    void zoomBounds();
    void paperChoices_data();
    void paperChoices();
    void customPaperStoredAndReopened();
    void badCustomSizeIsNotApplied();
    void customA4PrintsAsA4();
    void printRangeClippedToLastPage_data();
    void printRangeClippedToLastPage();
    void printCurrentPage();
    void printedTextMatchesPages();
    void printerListEndsWithPdf();
};

void TestPrintPreview::listPrintOrientation_data() {
    QTest::addColumn<QList<int>>("widths");
    QTest::addColumn<bool>("landscape");
    // The hidden ID column counts too: 1 + 700 = 701 stays portrait.
    QTest::newRow("701 portrait") << QList<int>{300, 400} << false;
    // 1 + 300 + 401 = 702 is one pixel past the portrait limit.
    QTest::newRow("702 landscape") << QList<int>{300, 401} << true;
    QTest::newRow("narrow portrait") << QList<int>{100} << false;
}

void TestPrintPreview::listPrintOrientation() {
    QFETCH(QList<int>, widths);
    QFETCH(bool, landscape);
    TempDatabase db;
    auto grid = makeGrid(widths, 3);
    bool seen = false;
    ModalDriver::expect([&](QWidget* dialog) {
        auto* form = qobject_cast<TPrintPreviewForm*>(dialog);
        QVERIFY(form);
        seen = true;
        QCOMPARE(form->pages().orientation() == QPageLayout::Landscape, landscape);
        // A4 width on the page model: 297 mm turned, 210 mm upright.
        QCOMPARE(form->pages().pageWidthMm(), landscape ? 297.0 : 210.0);
    });
    QWidget owner;
    // The checks run inside the dialog action while the preview is open; seen proves the action
    // ran at all.
    printListGrid(grid.get(), QStringLiteral("藥物資料列表"), &owner);
    QVERIFY(seen);
}

void TestPrintPreview::listPrintHeadingsAndGrid() {
    TempDatabase db;
    setRegName("仁愛護老院");
    auto grid = makeGrid({200, 200}, 2);
    ModalDriver::expect([&](QWidget* dialog) {
        auto* form = qobject_cast<TPrintPreviewForm*>(dialog);
        QVERIFY(form);
        QCOMPARE(form->headings(), (QStringList{QStringLiteral("仁愛護老院"),
                                                QStringLiteral("藥物資料列表"), QString()}));
        // The preview opens maximised, and list printouts show the export button.
        QVERIFY(form->windowState() & Qt::WindowMaximized);
        QVERIFY(form->exportButton->isVisible());
        const Page& page = form->pages().page(0);
        // Name and caption, the rule at 100/105, then the header row at (50, 130).
        QStringList texts;
        for (const PageItem& item : page.items)
            if (item.kind == PageItem::Text)
                texts << item.text;
        QCOMPARE(texts,
                 (QStringList{QStringLiteral("仁愛護老院"), QStringLiteral("藥物資料列表")}));
        const auto cells = cellsOf(page);
        QVERIFY(!cells.empty());
        QCOMPARE(cells.front().rect.topLeft(), QPointF(50, 130));
        QCOMPARE(cells.front().text, QStringLiteral("欄1"));
    });
    QWidget owner;
    {
        // Printed from a list picked inside a form: the preview's closing writes its paper
        // setting into the form's edit, and the form's cancel takes it away again.
        dbEdit edit;
        printListGrid(grid.get(), QStringLiteral("藥物資料列表"), &owner);
        QVERIFY(ModalDriver::waitDone());
        dbCursor<PrintPreviewSetup> written;
        // Inside the edit, closing the preview has written one setup record.
        QCOMPARE(written.select(), 1);
        // Cancelling the edit drops that record, so none is left after it.
        edit.cancel();
    }
    dbCursor<PrintPreviewSetup> setup;
    QCOMPARE(setup.select(), 0);
}

void TestPrintPreview::headingLines_data() {
    QTest::addColumn<QString>("heading2");
    QTest::addColumn<QString>("heading3");
    QTest::addColumn<QList<double>>("tops");
    QTest::addColumn<double>("rule");
    // One line at 50 puts the rule pair at 80/85. Two lines (50, 75) move it to 100/105, and three
    // (50, 75, 100) to 120/125.
    QTest::newRow("one line") << QString() << QString() << QList<double>{50} << 80.0;
    // A blank second heading counts as absent here, unlike in exportTable, where a blank heading
    // takes a row.
    QTest::newRow("blank second") << QStringLiteral("  ") << QString() << QList<double>{50} << 80.0;
    QTest::newRow("two lines") << QStringLiteral("B") << QString() << QList<double>{50, 75}
                               << 100.0;
    QTest::newRow("three lines") << QStringLiteral("B") << QStringLiteral("C")
                                 << QList<double>{50, 75, 100} << 120.0;
    // With only the third heading, it still sits at 100, but the rule stays at 80, under the first
    // line.
    QTest::newRow("first and third")
        << QString() << QStringLiteral("C") << QList<double>{50, 100} << 80.0;
}

void TestPrintPreview::headingLines() {
    QFETCH(QString, heading2);
    QFETCH(QString, heading3);
    QFETCH(QList<double>, tops);
    QFETCH(double, rule);
    PageModel pages;
    // Headings always come out on one page.
    layoutHeadings(pages, mingFont(22), QStringLiteral("護老院名稱"), heading2, heading3);
    QCOMPARE(pages.pageCount(), 1);
    QList<double> seenTops;
    QList<double> sizes;
    QList<double> rules;
    for (const PageItem& item : pages.page(0).items) {
        if (item.kind == PageItem::Text) {
            seenTops << item.rect.top();
            sizes << item.font.pointSizeF();
            QVERIFY(!item.font.bold());
            // Centred across the full width of the page.
            const double width = paperTextWidth(item.font, item.text);
            QVERIFY(width > 0);
            // Centred within 0.01 px: left = (page width − text width) / 2.
            QVERIFY(qAbs(item.rect.left() - (pages.pageWidthPx() - width) / 2) < 0.01);
        } else if (item.kind == PageItem::Line) {
            rules << item.line.y1();
            QCOMPARE(item.line.x1(), 50.0);
            // The rule runs from x = 50 to 50 short of the right edge, and is level.
            QCOMPARE(item.line.x2(), pages.pageWidthPx() - 50);
            QCOMPARE(item.line.y1(), item.line.y2());
        }
    }
    QCOMPARE(seenTops, tops);
    const QList<double> allSizes{18, 14, 12};
    QCOMPARE(sizes.front(), 18.0);
    // The sizes follow the line used, not the number of lines: the first line is 18 pt, the second
    // 14 and the third 12. The lone third heading in "first and third" is thus 12 pt.
    if (tops.size() == 3)
        QCOMPARE(sizes, allSizes);
    if (tops.size() == 2)
        QCOMPARE(sizes.back(), tops.back() == 75 ? 14.0 : 12.0);
    // Two rules, 5 px apart.
    QCOMPARE(rules, (QList<double>{rule, rule + 5}));
}

// A history's long values: as shown, a row keeps its height (the text is cut); fitted, it
// grows until the wrapped text is whole, and the rows after it move down. Every page then
// gets its number of the whole and the printing date.
void TestPrintPreview::longValuesWrapAndPagesAreNumbered() {
    auto grid = makeGrid({120, 150}, 40);
    const QString longValue = QStringLiteral(
        "每次數量: 1 → 2, 服法: 飯後半小時用溫水送服, 如有皮疹腹瀉或嘔吐請立即停藥並通知護士長");
    grid->item(0, 2)->setText(longValue);
    PageModel shown;
    // The same grid is laid out twice, once keeping row heights and once fitting the text, so the
    // two can be compared cell for cell.
    layoutGrid(shown, *grid, 50, 130, GridRows::AsShown);
    PageModel fitted;
    layoutGrid(fitted, *grid, 50, 130, GridRows::FitText);
    auto cellWith = [](const PageModel& pages, const QString& text) {
        for (const PageItem& cell : cellsOf(pages.page(0)))
            if (cell.text == text)
                return cell;
        return PageItem();
    };
    const PageItem cut = cellWith(shown, longValue);
    const PageItem whole = cellWith(fitted, longValue);
    const double rowHeight = cellWith(shown, QStringLiteral("r1c1")).rect.height();
    QVERIFY(rowHeight > 0);
    QCOMPARE(cut.rect.height(), rowHeight);
    // The room the wrapped text needs: its height at the cell's width less both inner margins,
    // plus the two margins again.
    const double needed =
        paperTextHeight(whole.font, longValue, whole.rect.width() - 2 * whole.innerMargin) +
        2 * whole.innerMargin;
    // Proves the value really is too long for a shown row; otherwise the height checks below would
    // show nothing.
    QVERIFY2(needed > cut.rect.height(), qPrintable(QString::number(needed)));
    QVERIFY(whole.rect.height() >= needed);
    // The row beside it grows with it, and the next row starts below.
    QCOMPARE(cellWith(fitted, QStringLiteral("r0c1")).rect.height(), whole.rect.height());
    QCOMPARE(cellWith(fitted, QStringLiteral("r1c1")).rect.top(), whole.rect.bottom());
    // Short rows keep their height.
    QCOMPARE(cellWith(fitted, QStringLiteral("r1c1")).rect.height(), rowHeight);

    // A fixed date string keeps the expected footer text exact.
    numberPages(fitted, mingFont(16), QStringLiteral("13/12/2026"));
    for (int p = 0; p < fitted.pageCount(); ++p) {
        QStringList texts;
        for (const PageItem& item : fitted.page(p).items)
            if (item.kind == PageItem::Text)
                texts << item.text;
        QVERIFY2(texts.contains(
                     QStringLiteral("第 %1 頁 / 共 %2 頁").arg(p + 1).arg(fitted.pageCount())),
                 qPrintable(texts.join('|')));
        QVERIFY(texts.contains(QStringLiteral("列印日期: 13/12/2026")));
    }
}

void TestPrintPreview::gridRepeatsHeaderOnEveryPage() {
    const int rows = 120;
    // The 5 px column is kept in the printout, unlike in the export; only the hidden ID is left
    // out.
    auto grid = makeGrid({150, 200, 5}, rows);
    PageModel pages;
    layoutHeadings(pages, mingFont(22), QStringLiteral("A"), QStringLiteral("B"), QString());
    layoutGrid(pages, *grid, 50, 130);
    QVERIFY(pages.pageCount() >= 3);
    // Rows must end above a 5 mm bottom margin.
    const double bottom = pages.pageHeightPx() - mmToPx(5);
    const double headerHeight = grid->horizontalHeader()->sizeHint().height();
    int dataRowsSeen = 0;
    for (int p = 0; p < pages.pageCount(); ++p) {
        const auto cells = cellsOf(pages.page(p));
        QVERIFY(cells.size() >= 6);
        // The header row: three visible columns (the ID column is left out, the 5 px one not).
        const double top = p == 0 ? 130 : mmToPx(15);
        for (int c = 0; c < 3; ++c) {
            QCOMPARE(cells[c].text, QStringLiteral("欄%1").arg(c + 1));
            QCOMPARE(cells[c].rect.top(), top);
            QCOMPARE(cells[c].rect.height(), headerHeight);
            QCOMPARE(cells[c].brush, grid->horizontalHeader()->palette().color(QPalette::Button));
        }
        QCOMPARE(cells[0].rect.left(), 50.0);
        // Each page holds whole rows of three cells: the header first, then the data rows.
        QCOMPARE(cells.size() % 3, std::size_t(0));
        for (std::size_t i = 3; i < cells.size(); i += 3) {
            // Data rows follow one another in grid order, none below the bottom margin.
            QCOMPARE(cells[i].text, QStringLiteral("r%1c1").arg(dataRowsSeen));
            QCOMPARE(cells[i + 2].text, QStringLiteral("r%1c3").arg(dataRowsSeen));
            QCOMPARE(cells[i].brush, QColor(Qt::white));
            QCOMPARE(cells[i].pen, QColor(Qt::white));
            // 1e-9 allows for rounding in the summed heights.
            QVERIFY(cells[i].rect.bottom() <= bottom + 1e-9);
            ++dataRowsSeen;
        }
        // A page ends only when the next row would cross the margin.
        if (p + 1 < pages.pageCount())
            QVERIFY(cells.back().rect.bottom() + 24 > bottom);
    }
    // Every grid row is printed exactly once over all pages, in order.
    QCOMPARE(dataRowsSeen, rows);
    // The ID column's text is on no page.
    for (const Page& page : pages.pages())
        for (const PageItem& item : page.items)
            QVERIFY(item.text != QStringLiteral("1000") && item.text != QStringLiteral("ID"));
}

void TestPrintPreview::emptyGridPrintsOnePage() {
    TempDatabase db;
    auto grid = makeGrid({200, 200}, 0);
    TPrintPreviewForm form(nullptr);
    form.drawHeadings(QStringLiteral("A"), QStringLiteral("B"), QString());
    form.drawGrid(grid.get(), 50, 130);
    QCOMPARE(form.pages().pageCount(), 1);
    const auto cells = cellsOf(form.pages().page(0));
    // With no rows, only the header's two cells are printed, on a single page.
    QCOMPARE(cells.size(), std::size_t(2));
    QCOMPARE(cells[1].text, QStringLiteral("欄2"));
}

void TestPrintPreview::gridColumnsAsOnScreen() {
    auto grid = makeGrid({120, 33}, 1, 40);
    grid->item(0, 1)->setText(QStringLiteral("一段很長的文字"));
    PageModel pages;
    layoutGrid(pages, *grid, 10, 20);
    const auto cells = cellsOf(pages.page(0));
    QCOMPARE(cells.size(), std::size_t(4));
    // Screen pixels become paper pixels by paperDpi over the screen's logical dpi; widths use the
    // X dpi and heights the Y dpi.
    const double scale = paperDpi / grid->logicalDpiX();
    QCOMPARE(cells[0].rect.width(), 120 * scale);
    QCOMPARE(cells[1].rect.width(), 33 * scale);
    QCOMPARE(cells[1].rect.left(), 10 + 120 * scale);
    // Cells 0 and 1 are the header and cells 2 and 3 the only row, which starts where the header
    // ends.
    QCOMPARE(cells[2].rect.top(), cells[0].rect.bottom());
    QCOMPARE(cells[2].rect.height(), 40 * paperDpi / grid->logicalDpiY());
    // The long text neither widens its 120 px column nor moves the 33 px one.
    QCOMPARE(cells[2].text, QStringLiteral("一段很長的文字"));
    QCOMPARE(cells[2].innerMargin, mmToPx(1));
    // The grid's font, as large on paper as on the screen.
    QCOMPARE(cells[2].font.pointSizeF(), 16 * 72.0 / grid->logicalDpiY());
}

void TestPrintPreview::showSetsCountersAndButtons() {
    TempDatabase db;
    auto grid = makeGrid({200}, 150);
    TPrintPreviewForm form(nullptr);
    form.drawHeadings(QStringLiteral("A"), QString(), QString());
    form.drawGrid(grid.get(), 50, 130);
    const int count = form.pages().pageCount();
    QVERIFY(count >= 3);
    QVERIFY(showAndActivate(&form));
    QCOMPARE(form.statusPages->text(), QStringLiteral("總 %1 頁").arg(count));
    QCOMPARE(form.statusPage->text(), QStringLiteral("第 1 頁"));
    QCOMPARE(form.toPage->text(), QString::number(count));
    QCOMPARE(form.fromPage->text(), QStringLiteral("1"));
    // The preview opens at zoom 80, on page 1.
    QCOMPARE(form.GmPreview1->zoom(), 80);
    // On the first page, first and previous are off and next and last are on. The last page shows
    // the reverse.
    QVERIFY(!form.uFirst->isEnabled() && !form.uPrevious->isEnabled());
    QVERIFY(form.uNext->isEnabled() && form.uLast->isEnabled());
    QCOMPARE(form.uFirst->toolTip(), QStringLiteral("最前一頁"));
    QTest::mouseClick(form.uNext, Qt::LeftButton);
    QCOMPARE(form.GmPreview1->pageNumber(), 2);
    QVERIFY(form.uFirst->isEnabled() && form.uNext->isEnabled());
    QTest::mouseClick(form.uLast, Qt::LeftButton);
    QCOMPARE(form.GmPreview1->pageNumber(), count);
    QCOMPARE(form.statusPage->text(), QStringLiteral("第 %1 頁").arg(count));
    QVERIFY(!form.uNext->isEnabled() && !form.uLast->isEnabled());
    QVERIFY(form.uPrevious->isEnabled());
    QTest::mouseClick(form.uPrevious, Qt::LeftButton);
    QCOMPARE(form.GmPreview1->pageNumber(), count - 1);
    QTest::mouseClick(form.uFirst, Qt::LeftButton);
    QCOMPARE(form.GmPreview1->pageNumber(), 1);
    // Esc closes the window.
    QTest::keyClick(&form, Qt::Key_Escape);
    // Closing is handled after the key event, so the check is retried until the window is hidden.
    QTRY_VERIFY(!form.isVisible());
}

void TestPrintPreview::fromPageChecks_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message"); // empty: no message box
    QTest::addColumn<int>("shownPage");
    QTest::newRow("zero") << QStringLiteral("0") << QStringLiteral("頁數不能少過零.") << 1;
    QTest::newRow("negative") << QStringLiteral("-2") << QStringLiteral("頁數不能少過零.") << 1;
    // COUNT stands for the page count, known only after layout, and is replaced in the test.
    QTest::newRow("beyond") << QStringLiteral("COUNT+1") << QStringLiteral("頁數不能太過總頁數.")
                            << 1;
    QTest::newRow("letters") << QStringLiteral("abc") << QString() << 1;
    // −1 stands for the last page.
    QTest::newRow("last") << QStringLiteral("COUNT") << QString() << -1;
    QTest::newRow("second") << QStringLiteral("2") << QString() << 2;
}

void TestPrintPreview::fromPageChecks() {
    QFETCH(QString, text);
    QFETCH(QString, message);
    QFETCH(int, shownPage);
    TempDatabase db;
    auto grid = makeGrid({200}, 150);
    TPrintPreviewForm form(nullptr);
    form.drawHeadings(QStringLiteral("A"), QString(), QString());
    form.drawGrid(grid.get(), 50, 130);
    const int count = form.pages().pageCount();
    QVERIFY(showAndActivate(&form));
    // "COUNT+1" must be replaced first; otherwise replacing "COUNT" would turn it into, for
    // example, "5+1".
    text.replace(QStringLiteral("COUNT+1"), QString::number(count + 1));
    text.replace(QStringLiteral("COUNT"), QString::number(count));
    if (shownPage < 0)
        shownPage = count;
    form.fromPage->setFocus();
    form.fromPage->setText(text);
    QString seen;
    if (!message.isEmpty())
        ModalDriver::expect([&](QWidget* dialog) { seen = dialogMessage(dialog); });
    QTest::keyClick(form.fromPage, Qt::Key_Return);
    QVERIFY(ModalDriver::waitDone());
    QCOMPARE(seen, message);
    QVERIFY(form.isVisible()); // Enter is consumed, it never closes the window
    QCOMPARE(form.GmPreview1->pageNumber(), shownPage);
    QCOMPARE(form.statusPage->text(), QStringLiteral("第 %1 頁").arg(shownPage));
    // The navigation buttons keep the state they had at page 1.
    QVERIFY(!form.uFirst->isEnabled());
    QVERIFY(form.uLast->isEnabled());
}

void TestPrintPreview::zoomBounds() {
    TempDatabase db;
    TPrintPreviewForm form(nullptr);
    QCOMPARE(form.GmPreview1->zoom(), 80);
    QList<int> seen;
    for (int i = 0; i < 10; ++i) {
        form.zoomOutClick();
        seen << form.GmPreview1->zoom();
    }
    // Each step is 10, and zoom stops at 10: from 80, seven clicks reach 10 and the last three
    // keep it there.
    QCOMPARE(seen, (QList<int>{70, 60, 50, 40, 30, 20, 10, 10, 10, 10}));
    // 45 steps of 10 from 10 would reach 460; zoom stops at 400.
    for (int i = 0; i < 45; ++i)
        form.zoomInClick();
    QCOMPARE(form.GmPreview1->zoom(), 400);
    // The page on screen grows with the zoom.
    const int wide = form.GmPreview1->sizeHint().width();
    form.zoomOutClick();
    QVERIFY(form.GmPreview1->sizeHint().width() < wide);
}

void TestPrintPreview::paperChoices_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("height");
    QTest::addColumn<QString>("width");
    QTest::newRow("A3") << 0 << QStringLiteral("420") << QStringLiteral("297");
    QTest::newRow("A4") << 1 << QStringLiteral("297") << QStringLiteral("210");
    // Indexes 2, 4 and 5 are not checked here; 8 is the custom entry.
    QTest::newRow("A6") << 3 << QStringLiteral("148") << QStringLiteral("105");
    QTest::newRow("Letter") << 6 << QStringLiteral("279.4") << QStringLiteral("215.9");
    QTest::newRow("Legal") << 7 << QStringLiteral("355.6") << QStringLiteral("215.9");
}

void TestPrintPreview::paperChoices() {
    QFETCH(int, index);
    QFETCH(QString, height);
    QFETCH(QString, width);
    TempDatabase db;
    TPrintPreviewForm form(nullptr);
    QCOMPARE(form.pageSize->count(), 9);
    QCOMPARE(form.pageSize->itemText(8), QStringLiteral("自定"));
    QCOMPARE(form.pageSize->currentIndex(), 1);
    // First custom, which opens the edits, then the named paper closes them again.
    form.pageSize->setCurrentIndex(8);
    form.pageSizeChange(8);
    QVERIFY(!form.pageHeight->isReadOnly());
    // Custom paper makes the edits white and editable. A named paper fills them with its
    // millimetres, makes them read-only and turns them grey (192, 192, 192).
    QCOMPARE(form.pageHeight->palette().color(QPalette::Base), QColor(Qt::white));
    form.pageSize->setCurrentIndex(index);
    form.pageSizeChange(index);
    QCOMPARE(form.pageHeight->text(), height);
    QCOMPARE(form.pageWidth->text(), width);
    QVERIFY(form.pageHeight->isReadOnly() && form.pageWidth->isReadOnly());
    QCOMPARE(form.pageWidth->palette().color(QPalette::Base), QColor(192, 192, 192));
    // The page model takes the same millimetres as the edits show.
    QCOMPARE(form.pages().paperHeightMm(), height.toDouble());
    QCOMPARE(form.pages().paperWidthMm(), width.toDouble());
}

void TestPrintPreview::customPaperStoredAndReopened() {
    TempDatabase db;
    {
        TPrintPreviewForm form(nullptr);
        form.pageSize->setCurrentIndex(8);
        form.pageSizeChange(8);
        form.pageHeight->setText(QStringLiteral("100"));
        form.pageWidth->setText(QStringLiteral("150"));
        // Enter in the edit is what applies the typed custom size to the page model.
        form.pageHeightKeyPress();
        QCOMPARE(form.pages().paperHeightMm(), 100.0);
        QCOMPARE(form.pages().paperWidthMm(), 150.0);
        QVERIFY(showAndActivate(&form));
        // Closing with Button1 writes the paper setting.
        form.Button1->click();
        QVERIFY(!form.isVisible());
    }
    {
        dbCursor<PrintPreviewSetup> setup;
        QCOMPARE(setup.select(), 1);
        QCOMPARE(int(setup->pageSize), 8);
        QCOMPARE(setup->pageHeight, 100.0);
        QCOMPARE(setup->pageWidth, 150.0);
    }
    {
        TPrintPreviewForm form(nullptr);
        // A new form reads the stored record: the custom choice, its sizes and editable edits.
        QCOMPARE(form.pageSize->currentIndex(), 8);
        QCOMPARE(form.pageHeight->text(), QStringLiteral("100"));
        QCOMPARE(form.pageWidth->text(), QStringLiteral("150"));
        QVERIFY(!form.pageHeight->isReadOnly());
        QCOMPARE(form.pages().paperHeightMm(), 100.0);
        QCOMPARE(form.pages().paperWidthMm(), 150.0);
        // Closing again keeps exactly one record.
        form.reject();
    }
    dbCursor<PrintPreviewSetup> setup;
    QCOMPARE(setup.select(), 1);
}

void TestPrintPreview::badCustomSizeIsNotApplied() {
    TempDatabase db;
    TPrintPreviewForm form(nullptr);
    form.pageSize->setCurrentIndex(8);
    form.pageHeight->setText(QStringLiteral("abc"));
    // Choosing custom with a size that is no number applies nothing, and shows no message either;
    // the paper stays 297 mm high.
    form.pageSizeChange(8); // ignored without a message
    QCOMPARE(form.pages().paperHeightMm(), 297.0);
    QVERIFY(!form.pageHeight->isReadOnly());
    // Enter in the edit says in Chinese what to type and keeps the paper.
    for (const char* height : {"0", "abc"}) {
        form.pageHeight->setText(QString::fromLatin1(height));
        QString shown;
        ModalDriver::expect([&](QWidget* d) { shown = dialogMessage(d); });
        // Enter with a bad size shows a message instead; a zero and text get the same one.
        form.pageHeightKeyPress();
        QVERIFY(ModalDriver::waitDone());
        QCOMPARE(shown, QStringLiteral("紙張的高度和寬度要輸入大於 0 的毫米數, 例如 297 和 210. "
                                       "請更正後再按 Enter."));
        QCOMPARE(form.pages().paperHeightMm(), 297.0);
    }
    // Closing with a size that is no number keeps the stored setting as it was.
    form.reject();
    dbCursor<PrintPreviewSetup> setup;
    // No record is written, so a later form opens with the default paper.
    QCOMPARE(setup.select(), 0);
}

void TestPrintPreview::customA4PrintsAsA4() {
    TempDatabase db;
    PdfTarget pdf(db.filePath(QStringLiteral("a4.pdf")));
    TPrintPreviewForm form(nullptr);
    form.drawHeadings(QStringLiteral("A"), QString(), QString());
    form.pageSize->setCurrentIndex(8);
    form.pageSizeChange(8);
    form.pageHeight->setText(QStringLiteral("297"));
    // A size 0.0004 mm from A4's 210 is still treated as A4 when printing.
    form.pageWidth->setText(QStringLiteral("210.0004"));
    form.pageHeightKeyPress();
    QCOMPARE(form.pages().paper(), PaperChoice::Custom);
    selectPdfPrinter(form);
    // Only page 1 is printed.
    form.toPage->setText(QStringLiteral("1"));
    form.printButtonClick();
    // After printing, the choice has turned back to A4 (index 1) and the edits are read-only
    // again.
    QCOMPARE(form.pageSize->currentIndex(), 1);
    QCOMPARE(form.pages().paper(), PaperChoice::A4);
    QVERIFY(form.pageHeight->isReadOnly());
    // pdfInfo reads one field of the PDF's information; the page size line names A4.
    QVERIFY(pdfInfo(pdf.path, QStringLiteral("Page size")).contains(QStringLiteral("(A4)")));
}

void TestPrintPreview::printRangeClippedToLastPage_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<int>("printed"); // -1: nothing, the box that needs a number is named
    // 0 stands for all pages. −2 stands for count − 1 pages: from 2 to 999 is clipped to the last
    // page, so with 5 pages, pages 2 to 5 give 4. −1 means a box lacks a number, and nothing is
    // printed.
    QTest::newRow("all") << QStringLiteral("1") << QStringLiteral("COUNT") << 0;
    QTest::newRow("beyond the end") << QStringLiteral("2") << QStringLiteral("999") << -2;
    QTest::newRow("one page") << QStringLiteral("2") << QStringLiteral("2") << 1;
    QTest::newRow("to not a number") << QStringLiteral("1") << QStringLiteral("x") << -1;
    // An empty from counts as no number.
    QTest::newRow("from not a number") << QStringLiteral("") << QStringLiteral("2") << -1;
}

void TestPrintPreview::printRangeClippedToLastPage() {
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(int, printed);
    TempDatabase db;
    PdfTarget pdf(db.filePath(QStringLiteral("range.pdf")));
    auto grid = makeGrid({200}, 150);
    TPrintPreviewForm form(nullptr);
    form.drawHeadings(QStringLiteral("A"), QString(), QString());
    form.drawGrid(grid.get(), 50, 130);
    const int count = form.pages().pageCount();
    QVERIFY(count >= 3);
    selectPdfPrinter(form);
    form.fromPage->setText(from);
    form.toPage->setText(QString(to).replace(QStringLiteral("COUNT"), QString::number(count)));
    if (printed == -1) {
        QString shown;
        ModalDriver::expect([&](QWidget* d) { shown = dialogMessage(d); });
        form.printButtonClick();
        QVERIFY(ModalDriver::waitDone());
        QVERIFY2(shown.startsWith(QStringLiteral("請在「")), qPrintable(shown));
        // A refused range writes no file at all.
        QVERIFY(!QFile::exists(pdf.path));
        return;
    }
    form.printButtonClick();
    const int expected = printed == 0 ? count : printed == -2 ? count - 1 : printed;
    QCOMPARE(pdfInfo(pdf.path, QStringLiteral("Pages")), QString::number(expected));
}

void TestPrintPreview::printCurrentPage() {
    TempDatabase db;
    PdfTarget pdf(db.filePath(QStringLiteral("current.pdf")));
    auto grid = makeGrid({200}, 150);
    TPrintPreviewForm form(nullptr);
    // Set before drawing, so the pages are laid out turned.
    form.setOrientation(QPageLayout::Landscape);
    form.drawHeadings(QStringLiteral("A"), QString(), QString());
    form.drawGrid(grid.get(), 50, 130);
    QVERIFY(showAndActivate(&form));
    selectPdfPrinter(form);
    // Moves to page 2, so the current page is no longer the first.
    form.uNextClick();
    form.printCurrentButtonClick();
    QCOMPARE(pdfInfo(pdf.path, QStringLiteral("Pages")), QStringLiteral("1"));
    const QString size = pdfInfo(pdf.path, QStringLiteral("Page size"));
    QVERIFY2(size.startsWith(QStringLiteral("842 x 595")), qPrintable(size)); // landscape A4
    // Page 2 begins with the header row and goes on with the rows after page 1's.
    const QString text = pdfText(pdf.path);
    QVERIFY(text.contains(QStringLiteral("欄1")));
    // Row 0 is printed on page 1 only, so its absence proves page 2 was printed.
    QVERIFY(!text.contains(QStringLiteral("r0c1")));
    // Cancelling the file name prints nothing.
    QFile::remove(pdf.path);
    // An empty name from the chooser stands for a cancelled file dialog.
    const PdfFileChooser keep = setPdfFileChooser([](QWidget*) { return QString(); });
    form.printCurrentButtonClick();
    setPdfFileChooser(keep);
    QVERIFY(!QFile::exists(pdf.path));
}

void TestPrintPreview::printedTextMatchesPages() {
    TempDatabase db;
    PdfTarget pdf(db.filePath(QStringLiteral("all.pdf")));
    auto grid = makeGrid({200, 200}, 60);
    // Row 59 is the last row, and column 2 its last cell, so this text is the last thing printed.
    grid->item(59, 2)->setText(QStringLiteral("最後一行"));
    TPrintPreviewForm form(nullptr);
    form.drawHeadings(QStringLiteral("仁愛護老院"), QStringLiteral("藥物資料列表"), QString());
    form.drawGrid(grid.get(), 50, 130);
    selectPdfPrinter(form);
    // "to" is set to the page count so every page is printed.
    form.toPage->setText(QString::number(form.pages().pageCount()));
    form.printButtonClick();
    QCOMPARE(pdfInfo(pdf.path, QStringLiteral("Pages")), QString::number(form.pages().pageCount()));
    const QString text = pdfText(pdf.path);
    // "r58c2" is the next-to-last row, which must not be lost at a page break.
    for (const char* expected : {"仁愛護老院", "藥物資料列表", "r0c1", "r58c2", "最後一行"})
        QVERIFY2(text.contains(QString::fromUtf8(expected)), expected);
    // The header row is printed once per page.
    QCOMPARE(text.count(QStringLiteral("欄2")), form.pages().pageCount());
    // 1059 is row 59's ID, in the hidden column, so it must appear nowhere.
    QVERIFY(!text.contains(QStringLiteral("1059")));
}

void TestPrintPreview::printerListEndsWithPdf() {
    TempDatabase db;
    TPrintPreviewForm form(nullptr);
    const QStringList choices = printerChoices();
    // The PDF printer is always the last choice, after the system's printers.
    QCOMPARE(choices.back(), pdfPrinterName());
    QCOMPARE(form.printer->count(), choices.size());
    // The box starts on the choice that defaultPrinterChoice picks from the same list.
    QCOMPARE(form.printer->currentIndex(), defaultPrinterChoice(choices));
}

DOSARIX_TEST_MAIN(TestPrintPreview)
#include "test_printpreview.moc"
