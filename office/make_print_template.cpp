// Makes print.xls, the monthly medication administration record the program fills for each
// resident: one A4 landscape page with the home's name in row 1, the resident's particulars in
// rows 3-4 and seven four-row medication blocks (rows 7-34), each with a dose-hour column
// labelled 上午, 上午, 下午, 下午 and day columns 1-31 for the staff's initials. The program
// writes only the value cells; everything else is here. The page prints at full size (no
// scaling), so the sizes below are the printed ones. The allergy box wraps over two rows and is
// never shrunk; other value cells shrink a text longer than their box, and the remark wraps onto
// two lines. A cell right of the printed area carries the template's version, by which the
// program knows its own template.
//
// Usage: dosarix_make_print_template OUTPUT.xls

#include "office/officeplugin.h"
#include "office/printtemplate.h"
#include "office/tavroexcel.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

namespace {

constexpr int lastColumn = 43; // day 31
constexpr int firstDayColumn = 13;
constexpr int firstBlockRow = 7;
constexpr int blockCount = 7;
constexpr int footerRow = 36;
const QString face = QStringLiteral("AR PL UMing HK");

// Cells from 1 here, as in the program; the office counts from 0.
office::CellRect cells(int col, int row, int lastCol, int lastRow) {
    return {col - 1, row - 1, lastCol - col + 1, lastRow - row + 1};
}

enum Align { Left = 1, Center = 2, Right = 3 };

QVariantMap textLook(float size, bool bold, Align align) {
    return {{QStringLiteral("CharHeight"), size},
            {QStringLiteral("CharHeightAsian"), size},
            {QStringLiteral("CharWeight"), bold ? 150.0f : 100.0f},
            {QStringLiteral("CharWeightAsian"), bold ? 150.0f : 100.0f},
            {QStringLiteral("HoriJustify"), static_cast<int>(align)},
            {QStringLiteral("VertJustify"), 2}};
}

const QVariantMap fitted{{QStringLiteral("ShrinkToFit"), true}};
const QVariantMap wrapped{{QStringLiteral("ShrinkToFit"), false},
                          {QStringLiteral("IsTextWrapped"), true}};
const QVariantMap atTop{{QStringLiteral("VertJustify"), 1}};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.xls\n", argv[0]);
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    QFile::remove(output);
    try {
        TTavroExcel excel(output); // no such file: a new workbook
        auto label = [&](int col, int row, const char* text) {
            excel.setCell(col, row, QString::fromUtf8(text));
        };

        label(13, 1, "每月服藥紀錄");
        // Rows 3-4: labels beside the cells the program fills.
        label(1, 3, "過敏藥物:");
        label(6, 3, "姓名:");
        label(21, 3, "床號:");
        label(29, 3, "共");
        label(32, 3, "頁  第");
        label(35, 3, "頁");
        label(36, 3, "月份:");
        label(40, 3, "年:");
        label(6, 4, "出生日期:");
        label(13, 4, "性別:");
        // Column headings.
        label(1, 5, "藥物及用法");
        label(12, 5, "時間");
        label(firstDayColumn, 5, "日期");
        for (int day = 1; day <= 31; ++day)
            excel.setCell(firstDayColumn + day - 1, 6, QString::number(day));
        for (int b = 0; b < blockCount; ++b) {
            const int r = firstBlockRow + 4 * b;
            label(9, r, "次/日");
            label(1, r + 1, "每次份量:");
            label(1, r + 3, "來源:");
            // The four dose hours of column 12: two morning, two afternoon.
            label(11, r, "上午");
            label(11, r + 1, "上午");
            label(11, r + 2, "下午");
            label(11, r + 3, "下午");
        }
        label(1, footerRow,
              "每次服藥後請在相應日期的格內簡簽. 劃上 ─ 的日子不用服該藥物. 藥物如有更改, "
              "請通知護士長.");
        excel.setCell(printTemplateMarkColumn, printTemplateMarkRow,
                      printTemplateMark(printTemplateVersion));

        office::Document* doc = excel.document();
        if (!doc)
            throw officeError(QStringLiteral("no workbook"));
        doc->renameSheet(0, QStringLiteral("藥紙"));

        // Widths in 1/100 mm: drug details at the left, then the hour and 31 day columns; the
        // whole row is 279.5 mm, inside the page's 283 mm, so nothing is scaled down. The drug
        // name (columns 2-7) has room for the longest names on one line, the remark (columns
        // 6-10) for two lines.
        const int widths[12] = {1400, 900, 1200, 1200, 1200, 1400, 1200, 800, 500, 800, 850, 1000};
        for (int c = 0; c < 12; ++c)
            doc->setColumnProperties(0, c, c, {{QStringLiteral("Width"), widths[c]}});
        doc->setColumnProperties(0, firstDayColumn - 1, lastColumn - 1,
                                 {{QStringLiteral("Width"), 500}});
        // The version cell's column is hidden.
        doc->setColumnProperties(0, printTemplateMarkColumn - 1, printTemplateMarkColumn - 1,
                                 {{QStringLiteral("IsVisible"), false}});
        // Heights: 195.5 mm in all, inside the page's 196 mm.
        doc->setRowProperties(0, 0, 0, {{QStringLiteral("Height"), 900}});
        doc->setRowProperties(0, 1, 1, {{QStringLiteral("Height"), 250}});
        doc->setRowProperties(0, 2, 3, {{QStringLiteral("Height"), 700}});
        doc->setRowProperties(0, 4, 5, {{QStringLiteral("Height"), 450}});
        doc->setRowProperties(0, firstBlockRow - 1, footerRow - 1,
                              {{QStringLiteral("Height"), 500}});
        for (int b = 0; b < blockCount; ++b) // the remark row of each block: two lines
            doc->setRowProperties(0, firstBlockRow + 4 * b + 2, firstBlockRow + 4 * b + 2,
                                  {{QStringLiteral("Height"), 700}});
        doc->setRowProperties(0, footerRow - 2, footerRow - 2, {{QStringLiteral("Height"), 250}});
        doc->setRowProperties(0, footerRow - 1, footerRow - 1, {{QStringLiteral("Height"), 450}});

        QVariantMap font{{QStringLiteral("CharFontName"), face},
                         {QStringLiteral("CharFontNameAsian"), face}};
        doc->setRangeProperties(0, cells(1, 1, lastColumn, footerRow), font);
        doc->setRangeProperties(0, cells(1, 1, lastColumn, footerRow), textLook(9, false, Left));

        // Row 1: the home's name (filled by the program), then the title.
        doc->mergeRange(0, cells(1, 1, 12, 1));
        doc->setRangeProperties(0, cells(1, 1, 12, 1), textLook(14, true, Left));
        doc->setRangeProperties(0, cells(1, 1, 12, 1), fitted);
        doc->mergeRange(0, cells(13, 1, lastColumn, 1));
        doc->setRangeProperties(0, cells(13, 1, lastColumn, 1), textLook(16, true, Center));

        // Rows 3-4: the value cells get room by merging to the right, and a box.
        struct Span {
            int first, last, row;
            Align align;
        };
        const Span labels[] = {{1, 2, 3, Right},   {6, 6, 3, Right},    {21, 22, 3, Right},
                               {29, 30, 3, Right}, {32, 33, 3, Center}, {35, 35, 3, Left},
                               {36, 38, 3, Right}, {40, 40, 3, Right},  {6, 6, 4, Right},
                               {13, 16, 4, Right}};
        for (const Span& s : labels) {
            if (s.last > s.first)
                doc->mergeRange(0, cells(s.first, s.row, s.last, s.row));
            doc->setRangeProperties(0, cells(s.first, s.row, s.last, s.row),
                                    textLook(10, false, s.align));
            doc->setRangeProperties(0, cells(s.first, s.row, s.last, s.row), fitted);
        }
        doc->setRangeProperties(0, cells(1, 3, 2, 3), atTop);
        const Span values[] = {{7, 20, 3, Left},    {23, 28, 3, Left},   {31, 31, 3, Center},
                               {34, 34, 3, Center}, {39, 39, 3, Center}, {41, 43, 3, Left},
                               {7, 12, 4, Left},    {17, 18, 4, Center}};
        // One line, made smaller when the text is longer than its box.
        for (const Span& s : values) {
            if (s.last > s.first)
                doc->mergeRange(0, cells(s.first, s.row, s.last, s.row));
            doc->setRangeProperties(0, cells(s.first, s.row, s.last, s.row),
                                    textLook(10, true, s.align));
            doc->setRangeProperties(0, cells(s.first, s.row, s.last, s.row), fitted);
            doc->setBorders(0, cells(s.first, s.row, s.last, s.row), 18, 0);
        }
        doc->setRangeProperties(0, cells(7, 3, 20, 3), textLook(12, true, Left));
        // The allergies: two rows high, wrapped at full size, so three entries read at 10 pt.
        doc->mergeRange(0, cells(3, 3, 5, 4));
        doc->setRangeProperties(0, cells(3, 3, 5, 4), textLook(10, true, Left));
        doc->setRangeProperties(0, cells(3, 3, 5, 4), wrapped);
        doc->setRangeProperties(0, cells(3, 3, 5, 4), atTop);
        doc->setBorders(0, cells(3, 3, 5, 4), 35, 0);

        // Column headings (rows 5-6).
        doc->mergeRange(0, cells(1, 5, 11, 6));
        doc->mergeRange(0, cells(12, 5, 12, 6));
        doc->mergeRange(0, cells(firstDayColumn, 5, lastColumn, 5));
        doc->setRangeProperties(0, cells(1, 5, lastColumn, 6), textLook(9, true, Center));
        doc->setBorders(0, cells(1, 5, lastColumn, 6), 50, 18);

        // Seven blocks of four rows.
        for (int b = 0; b < blockCount; ++b) {
            const int r = firstBlockRow + 4 * b;
            doc->mergeRange(0, cells(2, r, 7, r));          // drug name
            doc->mergeRange(0, cells(9, r, 10, r));         // "次/日"
            doc->mergeRange(0, cells(1, r + 1, 7, r + 1));  // "每次份量:"
            doc->mergeRange(0, cells(8, r + 1, 9, r + 1));  // quantity
            doc->mergeRange(0, cells(1, r + 2, 6, r + 2));  // prescription date
            doc->mergeRange(0, cells(7, r + 2, 10, r + 2)); // po
            doc->mergeRange(0, cells(1, r + 3, 2, r + 3));  // "來源:"
            doc->mergeRange(0, cells(3, r + 3, 5, r + 3));  // source
            doc->mergeRange(0, cells(6, r + 3, 10, r + 3)); // remark
            doc->setRangeProperties(0, cells(2, r, 7, r), textLook(10, true, Left));
            doc->setRangeProperties(0, cells(8, r, 8, r + 1), textLook(9, false, Center));
            doc->setRangeProperties(0, cells(1, r + 1, 7, r + 1), textLook(8, false, Right));
            doc->setRangeProperties(0, cells(1, r + 3, 2, r + 3), textLook(8, false, Left));
            doc->setRangeProperties(0, cells(11, r, 11, r + 3), textLook(7, false, Right));
            doc->setRangeProperties(0, cells(12, r, 12, r + 3), textLook(9, false, Center));
            // Values of any length stay inside their boxes.
            for (const office::CellRect& value :
                 {cells(2, r, 7, r), cells(8, r, 8, r), cells(8, r + 1, 9, r + 1),
                  cells(10, r + 1, 10, r + 1), cells(1, r + 2, 6, r + 2),
                  cells(7, r + 2, 10, r + 2), cells(3, r + 3, 5, r + 3), cells(6, r + 3, 10, r + 3),
                  cells(12, r, 12, r + 3)})
                doc->setRangeProperties(0, value, fitted);
            // The remark wraps onto its two lines instead (the office shrinks only one line).
            doc->setRangeProperties(0, cells(6, r + 3, 10, r + 3), textLook(7, false, Left));
            doc->setRangeProperties(0, cells(6, r + 3, 10, r + 3), wrapped);
            // The days: initials, or the mark of a day the line is not given.
            doc->setRangeProperties(0, cells(firstDayColumn, r, lastColumn, r + 3),
                                    textLook(8, false, Center));
            // The drug's details boxed as one; hours and days ruled cell by cell.
            doc->setBorders(0, cells(1, r, 11, r + 3), 50, 0);
            doc->setBorders(0, cells(12, r, lastColumn, r + 3), 50, 18);
        }
        doc->mergeRange(0, cells(1, footerRow, lastColumn, footerRow));
        doc->setRangeProperties(0, cells(1, footerRow, lastColumn, footerRow),
                                textLook(8, false, Left));

        // One A4 landscape page.
        doc->setPrintArea(0, cells(1, 1, lastColumn, footerRow));
        doc->setPageProperties(0,
                               {{QStringLiteral("IsLandscape"), true},
                                {QStringLiteral("Width"), 29700},
                                {QStringLiteral("Height"), 21000},
                                {QStringLiteral("LeftMargin"), 700},
                                {QStringLiteral("RightMargin"), 700},
                                {QStringLiteral("TopMargin"), 700},
                                {QStringLiteral("BottomMargin"), 700},
                                {QStringLiteral("HeaderIsOn"), false},
                                {QStringLiteral("FooterIsOn"), false},
                                {QStringLiteral("CenterHorizontally"), true},
                                {QStringLiteral("ScaleToPagesX"), QVariant::fromValue<short>(1)},
                                {QStringLiteral("ScaleToPagesY"), QVariant::fromValue<short>(1)}});

        if (!excel.save(output)) {
            std::fprintf(stderr, "could not save %s\n", argv[1]);
            return 1;
        }
        excel.close();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
