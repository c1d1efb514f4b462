// The drug list's printout (F11) through the print preview.

#include "drugs/druglistform.h"
#include "preview/printpreview.h"
#include "storage/storage.h"
#include "tests/support/testsupport.h"
#include "ui/listmodel.h"

#include <QComboBox>
#include <QProcess>
#include <QTableWidget>

namespace {

// Writes all the drugs and the home's settings record inside one dbWrite. Each drug gets the
// function, day and quantity the printout tests look for. The AboutConfig's regName is what the
// printout shows as its first heading.
void addDrugs(int count) {
    dbWrite([&] {
        for (int i = 0; i < count; ++i) {
            Drug d;
            // The index is padded to three digits, so i = 7 gives "DRUG 007". The first drug is
            // always "DRUG 000", and every name holds "DRUG " exactly once, which printsToPdf
            // counts.
            d.name = QStringLiteral("DRUG %1").arg(i, 3, 10, QLatin1Char('0')).toUtf8().constData();
            d.function = "醫院";
            d.day = "3";
            d.quantity = "1";
            insert(d);
        }
        AboutConfig about;
        about.regName = "仁愛護老院";
        insert(about);
    });
}

// What pressPrint read from the preview. All fields keep their defaults when no preview dialog
// appeared, so shown = false means F11 opened nothing.
struct Printout {
    bool shown = false;
    bool landscape = false;
    QStringList headings;
    int pages = 0;
};

// Presses F11 in the list and reads the preview it shows.
Printout pressPrint(TDrugListForm& list, const std::function<void(TPrintPreviewForm*)>& more = {}) {
    // Filled by reference from inside the modal action, while the preview is still open; by the
    // time the action returns, it holds everything checked afterwards.
    Printout seen;
    ModalDriver::expect([&](QWidget* dialog) {
        auto* preview = qobject_cast<TPrintPreviewForm*>(dialog);
        // A dialog of any other kind leaves seen untouched, so shown stays false.
        if (!preview)
            return;
        seen.shown = true;
        // Orientation and page count come from the preview's page model, as laid out before
        // anything is printed.
        seen.landscape = preview->pages().orientation() == QPageLayout::Landscape;
        seen.headings = preview->headings();
        seen.pages = preview->pages().pageCount();
        // The extra step runs only after the readings are taken, so a print it starts cannot
        // change what pressPrint reports.
        if (more)
            more(preview);
    });
    // The list must be the active window for F11 to reach it.
    activate(&list);
    pressKey(&list, Qt::Key_F11);
    // The result of the wait is not checked. When no dialog comes, as for a picker, the wait
    // simply runs out after 3000 ms and seen is returned unfilled.
    ModalDriver::waitDone(3000);
    // Drops an expectation that no dialog took, so it cannot fire on a dialog in a later test.
    ModalDriver::clear();
    return seen;
}

} // namespace

class TestPreviewDrugList : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls this after every test function, also after a failed check, so no expectation
    // left by one test leaks into the next.
    void cleanup() { ModalDriver::clear(); }
    void initialWidthsPrintLandscape();
    void orientationFollowsTheColumns_data();
    void orientationFollowsTheColumns();
    void pickerDoesNotPrint();
    void printsToPdf();
};

void TestPreviewDrugList::initialWidthsPrintLandscape() {
    TempDatabase db;
    addDrugs(3);
    TDrugListForm list(nullptr);
    QVERIFY(showAndActivate(&list));
    // The widths the columns were given (on screen the last one fills the window).
    int total = 0;
    for (int c = 0; c < list.gridWidget()->model()->columnCount(); ++c)
        total += chosenColumnWidth(*list.gridWidget(), c);
    // 781 is well past the 701 px that orientationFollowsTheColumns shows still prints portrait,
    // so these initial widths must give landscape.
    QCOMPARE(total, 781);
    const Printout seen = pressPrint(list);
    QVERIFY(seen.shown);
    QVERIFY(seen.landscape);
    // The second line says when the list was printed.
    QCOMPARE(seen.headings, (QStringList{QStringLiteral("仁愛護老院"),
                                         QStringLiteral("藥物資料列表    列印日期: ") +
                                             dateText(QDate::currentDate()),
                                         QString()}));
}

void TestPreviewDrugList::orientationFollowsTheColumns_data() {
    QTest::addColumn<int>("nameWidth");
    QTest::addColumn<bool>("landscape");
    // ID 1 + name + four columns of 80 px.
    QTest::newRow("701") << 380 << false;
    QTest::newRow("702") << 381 << true;
}

void TestPreviewDrugList::orientationFollowsTheColumns() {
    QFETCH(int, nameWidth);
    QFETCH(bool, landscape);
    TempDatabase db;
    addDrugs(3);
    TDrugListForm list(nullptr);
    QVERIFY(showAndActivate(&list));
    // Column 0 is the hidden ID, so column 1 is the name; only its width changes between the two
    // rows.
    list.gridWidget()->setColumnWidth(1, nameWidth);
    const Printout seen = pressPrint(list);
    QVERIFY(seen.shown);
    QCOMPARE(seen.landscape, landscape);
}

void TestPreviewDrugList::pickerDoesNotPrint() {
    TempDatabase db;
    addDrugs(3);
    TDrugListForm list(nullptr);
    // Set before showing. In picker mode F11 must open no preview, which pressPrint reports as
    // shown = false once its wait runs out.
    list.setPicker(true);
    QVERIFY(showAndActivate(&list));
    const Printout seen = pressPrint(list);
    QVERIFY(!seen.shown);
}

// The whole list is printed, also the rows past those read onto the screen so far.
void TestPreviewDrugList::printsToPdf() {
    TempDatabase db;
    // 44 rows beyond one ListModel page. If only the rows read so far were printed, the count of
    // "DRUG " below would come out 44 short.
    const int drugs = ListModel::pageRows + 44;
    addDrugs(drugs);
    const QString pdf = db.filePath(QStringLiteral("drugs.pdf"));
    // The chooser answers with the test's path instead of asking. The previous chooser is kept so
    // it can be put back once printing is done.
    const PdfFileChooser previous = setPdfFileChooser([&](QWidget*) { return pdf; });
    TDrugListForm list(nullptr);
    QVERIFY(showAndActivate(&list));
    const Printout seen = pressPrint(list, [](TPrintPreviewForm* preview) {
        // Chooses the PDF printer by its name in the printer box, then prints while the preview is
        // still open.
        preview->printer->setCurrentIndex(preview->printer->findText(pdfPrinterName()));
        preview->printButtonClick();
    });
    setPdfFileChooser(previous);
    QVERIFY(seen.pages >= 2);
    QProcess text;
    // "-layout" keeps the columns in place, and "-" sends the text to standard output instead of a
    // file.
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    QVERIFY(text.waitForFinished(30000));
    const QString content = QString::fromUtf8(text.readAllStandardOutput());
    // pdftotext ends each page with a form feed (0x0C), so the number of form feeds is the number
    // of pages in the PDF.
    QCOMPARE(content.count(QChar(0x0C)), seen.pages);
    const QByteArray lastDrug = "DRUG " + QByteArray::number(drugs - 1);
    for (const char* expected :
         {"仁愛護老院", "藥物資料列表", "DRUG 000", lastDrug.constData(), "醫院"})
        QVERIFY2(content.contains(QString::fromUtf8(expected)), expected);
    // Headings hold no "DRUG ", so this equals the number of drug rows; a row lost or printed
    // twice at a page break changes it.
    QCOMPARE(content.count(QStringLiteral("DRUG ")), drugs);
    QVERIFY(content.contains(QStringLiteral("列印日期: ") + dateText(QDate::currentDate())));
    // The header row heads every page.
    QCOMPARE(content.count(QStringLiteral("名稱")), seen.pages);
}

DOSARIX_TEST_MAIN(TestPreviewDrugList)
#include "test_preview_druglist.moc"
