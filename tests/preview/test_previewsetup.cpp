/*
 * These tests check the preview's input helpers without opening any window. pageJump reads a typed
 * page number against a count of 5 pages, and printRange reads a from/to pair against the same
 * count. typedPaperSize turns height and width texts into millimetres, or into nothing.
 * storePreviewPaper and storedPreviewPaper write and read the paper setting, kept as a single
 * PrintPreviewSetup record in a temporary data file.
 */
#include "preview/pagemodel.h"
#include "preview/previewsetup.h"
#include "storage/storage.h"
#include "tests/support/testsupport.h"

#include <QtTest>

class TestPreviewSetup : public QObject {
    Q_OBJECT

private slots:
    void pageJumps_data();
    void pageJumps();
    void printRanges_data();
    void printRanges();
    void typedSizes_data();
    void typedSizes();
    void storedPaper_data();
    void storedPaper();
    void noDataFile();
};

void TestPreviewSetup::pageJumps_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("page");
    QTest::newRow("first") << "1" << int(PageJump::Show) << 1;
    QTest::newRow("last") << "5" << int(PageJump::Show) << 5;
    // The text is trimmed before reading. Every kind but Show reports page 0.
    QTest::newRow("blanks around") << "  3 " << int(PageJump::Show) << 3;
    QTest::newRow("zero") << "0" << int(PageJump::BelowOne) << 0;
    QTest::newRow("negative") << "-4" << int(PageJump::BelowOne) << 0;
    QTest::newRow("one past the last") << "6" << int(PageJump::BeyondLast) << 0;
    // Beyond the int range, so the text counts as no number (Ignore), not as past the last page.
    QTest::newRow("too large for a number") << "99999999999" << int(PageJump::Ignore) << 0;
    QTest::newRow("empty") << "" << int(PageJump::Ignore) << 0;
    QTest::newRow("letters") << "abc" << int(PageJump::Ignore) << 0;
    // Only whole numbers count; "2.5" is ignored, not rounded.
    QTest::newRow("fraction") << "2.5" << int(PageJump::Ignore) << 0;
}

void TestPreviewSetup::pageJumps() {
    QFETCH(QString, text);
    QFETCH(int, kind);
    QFETCH(int, page);
    const PageJump jump = pageJump(text, 5);
    QCOMPARE(int(jump.kind), kind);
    QCOMPARE(jump.page, page);
}

void TestPreviewSetup::printRanges_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::newRow("all pages") << "1"
                               << "5" << int(PrintRange::None) << 1 << 5;
    QTest::newRow("one page, blanks around") << " 3 "
                                             << "3 " << int(PrintRange::None) << 3 << 3;
    QTest::newRow("to past the last page") << "2"
                                           << "9" << int(PrintRange::None) << 2 << 5;
    // Whenever a fault is reported, first and last are both 0.
    QTest::newRow("to empty") << "1"
                              << "" << int(PrintRange::LastPage) << 0 << 0;
    QTest::newRow("from letters") << "a"
                                  << "5" << int(PrintRange::FirstPage) << 0 << 0;
    QTest::newRow("from a fraction") << "1.5"
                                     << "5" << int(PrintRange::FirstPage) << 0 << 0;
    // When both boxes are wrong, the fault names the "to" box, since it is checked before "from".
    QTest::newRow("both wrong: to asked first") << "x"
                                                << "y" << int(PrintRange::LastPage) << 0 << 0;
}

void TestPreviewSetup::printRanges() {
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(int, fault);
    QFETCH(int, first);
    QFETCH(int, last);
    const PrintRange range = printRange(from, to, 5);
    QCOMPARE(int(range.fault), fault);
    QCOMPARE(range.first, first);
    QCOMPARE(range.last, last);
}

void TestPreviewSetup::typedSizes_data() {
    QTest::addColumn<QString>("height");
    QTest::addColumn<QString>("width");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<double>("heightMm");
    QTest::addColumn<double>("widthMm");
    QTest::newRow("A4") << "297"
                        << "210" << true << 297.0 << 210.0;
    QTest::newRow("fractions") << "279.4"
                               << "215.9" << true << 279.4 << 215.9;
    // A thousands comma is accepted: "1,200" reads as 1200 mm.
    QTest::newRow("thousands comma") << "1,200"
                                     << "210" << true << 1200.0 << 210.0;
    // One bad field refuses the whole size; a size of 0 or below counts as bad.
    QTest::newRow("empty height") << ""
                                  << "210" << false << 0.0 << 0.0;
    QTest::newRow("zero width") << "297"
                                << "0" << false << 0.0 << 0.0;
    QTest::newRow("negative") << "-297"
                              << "210" << false << 0.0 << 0.0;
    QTest::newRow("letters") << "297"
                             << "abc" << false << 0.0 << 0.0;
}

void TestPreviewSetup::typedSizes() {
    QFETCH(QString, height);
    QFETCH(QString, width);
    QFETCH(bool, taken);
    QFETCH(double, heightMm);
    QFETCH(double, widthMm);
    const std::optional<PaperSizeMm> size = typedPaperSize(height, width);
    QCOMPARE(size.has_value(), taken);
    if (size) {
        QCOMPARE(size->height, heightMm);
        QCOMPARE(size->width, widthMm);
    }
}

void TestPreviewSetup::storedPaper_data() {
    QTest::addColumn<int>("pageSize");
    QTest::addColumn<QString>("height");
    QTest::addColumn<QString>("width");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<int>("storedSize");
    QTest::addColumn<double>("storedHeight");
    QTest::addColumn<double>("storedWidth");
    // Custom choice 8 stores the typed size as given.
    QTest::newRow("custom paper") << 8 << "250.5"
                                  << "180" << true << 8 << 250.5 << 180.0;
    // The letters make storing fail, and the record written just before (choice 0, 420 × 297)
    // stays unchanged.
    QTest::newRow("letters keep the earlier paper") << 8 << "abc"
                                                    << "180" << false << 0 << 420.0 << 297.0;
    // Choice 20 is past the list and is stored as its last entry, paperChoiceCount − 1.
    QTest::newRow("a choice beyond the list reads as the last")
        << 20 << "297"
        << "210" << true << paperChoiceCount - 1 << 297.0 << 210.0;
}

void TestPreviewSetup::storedPaper() {
    QFETCH(int, pageSize);
    QFETCH(QString, height);
    QFETCH(QString, width);
    QFETCH(bool, kept);
    QFETCH(int, storedSize);
    QFETCH(double, storedHeight);
    QFETCH(double, storedWidth);

    TempDatabase temp;
    // A new data file holds no paper setting.
    QVERIFY(!storedPreviewPaper());
    // Every case starts from this earlier record: choice 0, 420 × 297.
    QVERIFY(storePreviewPaper(0, QStringLiteral("420"), QStringLiteral("297")));
    QCOMPARE(storePreviewPaper(pageSize, height, width), kept);
    const std::optional<PreviewPaper> paper = storedPreviewPaper();
    QVERIFY(paper);
    QCOMPARE(paper->pageSize, storedSize);
    QCOMPARE(paper->height, storedHeight);
    QCOMPARE(paper->width, storedWidth);
    // One record, whatever was stored before.
    dbCursor<PrintPreviewSetup> all;
    // The second store overwrites the first instead of adding a record.
    QCOMPARE(all.select(), 1);
}

void TestPreviewSetup::noDataFile() {
    // With this TempDatabase (false), storing reports failure and reading gives nothing, without
    // an exception.
    TempDatabase closed(false);
    QVERIFY(!storePreviewPaper(1, QStringLiteral("297"), QStringLiteral("210")));
    QVERIFY(!storedPreviewPaper());
}

DOSARIX_TEST_MAIN(TestPreviewSetup)
#include "test_previewsetup.moc"
