// Mailing labels: the label dialog, the placement of labels on pages, and the print from a list.

#include "preview/pagemodel.h"
#include "preview/printpreview.h"
#include "residents/labelsetupform.h"
#include "residents/patientlistform.h"
#include "storage/storage.h"
#include "tests/support/testsupport.h"
#include "ui/dialogforms.h"

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

namespace {

struct Placed {
    int page;
    double x; // mm
    double y;
    QString text;
};

// Walks pages in order, and each page's items in their stored order, keeping only Text items. The
// tests index into the result, so drawing order is what they assert, for example a name followed
// by its address lines.
std::vector<Placed> textsOf(const PageModel& pages) {
    std::vector<Placed> placed;
    for (int p = 0; p < pages.pageCount(); ++p)
        for (const PageItem& item : pages.page(p).items)
            if (item.kind == PageItem::Text)
                placed.push_back({p, pxToMm(item.rect.left()), pxToMm(item.rect.top()), item.text});
    return placed;
}

bool near(double a, double b) {
    // Positions pass through a pixel-to-mm conversion, so exact equality on doubles is avoided. A
    // tolerance of 1e-6 mm still tells 131.6 apart from any neighbouring label position.
    return qAbs(a - b) < 1e-6;
}

// Inserts a resident with only a name and an address inside a write transaction. The returned
// reference is what listGrid later reads back to fill a row.
dbReference<Patient> addPatient(const QString& name, const QString& address) {
    Patient p;
    p.chiName = name.toUtf8().constData();
    p.address = address.toUtf8().constData();
    dbReference<Patient> ref;
    dbWrite([&] { ref = insert(p); });
    return ref;
}

// A list grid as the resident list fills it: hidden ID column, then the name.
std::unique_ptr<QTableWidget> listGrid(const std::vector<dbReference<Patient>>& residents) {
    // Makes one row per resident and two columns. An empty vector gives a zero-row grid, which
    // emptyListDoesNothing relies on.
    auto grid = std::make_unique<QTableWidget>(static_cast<int>(residents.size()), 2);
    // The minimum section size is lowered to 1 so that the one-pixel width set for the ID column
    // next is within it.
    grid->horizontalHeader()->setMinimumSectionSize(1);
    grid->setColumnWidth(0, 1);
    grid->setHorizontalHeaderLabels({QStringLiteral("ID"), QStringLiteral("姓名")});
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    for (int r = 0; r < grid->rowCount(); ++r) {
        const dbReference<Patient> ref = residents[static_cast<std::size_t>(r)];
        dbCursor<Patient> p;
        // Each row is read back from the database by reference, so the grid shows the stored name
        // and carries the record's oid in the ID column.
        p.at(ref);
        setGridRow(*grid, r, ref.oid, {QString::fromUtf8(p->chiName)});
    }
    return grid;
}

void selectRows(QTableView& grid, int top, int bottom) {
    // Clearing first makes the given rows the whole selection. The rectangle spans every column,
    // so the rows count as fully selected.
    grid.clearSelection();
    const QAbstractItemModel* model = grid.model();
    grid.selectionModel()->select(
        QItemSelection(model->index(top, 0), model->index(bottom, model->columnCount() - 1)),
        QItemSelectionModel::Select);
}

// F7 in the resident list: the label dialog's range caption, set up by `set` before its print
// button, and the texts of the labels the preview then shows.
struct ListLabels {
    QString caption;
    QStringList names;
};
ListLabels labelsFromList(TPatientListForm& list,
                          const std::function<void(TLabelSetupForm*)>& set) {
    ListLabels seen;
    // Expectations are consumed in the order they are queued: the label dialog first, then the
    // preview its print button opens.
    ModalDriver::expect([&](QWidget* dialog) {
        auto* form = qobject_cast<TLabelSetupForm*>(dialog);
        QVERIFY(form);
        seen.caption = form->range->text();
        set(form);
        // The print button is clicked only after `set` has run, so choices made there, such as
        // printAll, are the ones the print uses.
        form->LMDShapeButton1->click();
    });
    ModalDriver::expect([&](QWidget* dialog) {
        auto* preview = qobject_cast<TPrintPreviewForm*>(dialog);
        QVERIFY(preview);
        // The preview must be parented to the list form itself.
        QCOMPARE(preview->parentWidget(), &list);
        for (const Placed& p : textsOf(preview->pages()))
            seen.names << p.text;
    });
    // F7 is sent only when the list could be activated. Otherwise no dialog opens and the caption
    // and names stay empty, so the caller's comparisons fail without a wait.
    if (activate(&list)) {
        pressKey(&list, Qt::Key_F7);
        ModalDriver::waitDone();
    }
    return seen;
}

} // namespace

class TestLabels : public QObject {
    Q_OBJECT

private slots:
    // Drops expectations a test left unconsumed, such as the one emptyListDoesNothing leaves
    // pending, so they cannot answer dialogs in the next test.
    void cleanup() { ModalDriver::clear(); }

    void fifteenLabelsOnTwoPages();
    void rowsBelowOneTakenAsOne_data();
    void rowsBelowOneTakenAsOne();
    void addressLines_data();
    void addressLines();
    void dialogFirstAndLaterOpenings();
    void printSavesWithTheOpenEdit();
    void badNumberChangesNothing_data();
    void badNumberChangesNothing();
    void cancelPrintsNothing();
    void selectedRangeInGridOrder();
    void printAllTakesTheListedRows();
    void emptyListDoesNothing_data();
    void emptyListDoesNothing();
    void labelsPrintToPdf();
    void fromTheResidentList();
    void fromALongResidentList_data();
    void fromALongResidentList();
};

void TestLabels::fifteenLabelsOnTwoPages() {
    PageModel pages;
    std::vector<LabelResident> residents;
    for (int i = 0; i < 15; ++i)
        residents.push_back({QStringLiteral("院友%1").arg(i), QString()});
    // The default geometry is top 20, left 30, width 101.6, height 38.1 and seven rows, as the
    // dialog test shows. Seven rows of two make 14 labels a page.
    drawLabels(pages, LabelGeometry(), residents);
    QCOMPARE(pages.pageCount(), 2); // no empty page after the last label
    const auto placed = textsOf(pages);
    QCOMPARE(placed.size(), std::size_t(15));
    for (int i = 0; i < 14; ++i) {
        QCOMPARE(placed[i].page, 0);
        QCOMPARE(placed[i].text, QStringLiteral("院友%1").arg(i));
        // Labels fill across, then down. Even indices sit at the left margin of 30, odd ones one
        // label width further along: 30 + 101.6 = 131.6.
        QVERIFY2(near(placed[i].x, i % 2 ? 131.6 : 30), qPrintable(QString::number(placed[i].x)));
        // Each row i/2 starts one label height lower. For i = 6, row 3 gives 20 + 3 × 38.1 =
        // 134.3.
        QVERIFY(near(placed[i].y, 20 + 38.1 * (i / 2)));
    }
    // The last label on the first page is i = 13 in row 6: 20 + 6 × 38.1 = 248.6.
    QVERIFY(near(placed[13].y, 248.6));
    QCOMPARE(placed[14].page, 1);
    // The fifteenth label starts page 2 back at the top-left corner.
    QVERIFY(near(placed[14].x, 30) && near(placed[14].y, 20));
}

// A label sheet saved with no rows (or fewer) still puts one row of two labels on each page,
// neither a page per label nor one endless page.
void TestLabels::rowsBelowOneTakenAsOne_data() {
    QTest::addColumn<float>("rows");
    QTest::newRow("0") << 0.0f;
    QTest::newRow("-3") << -3.0f;
    QTest::newRow("1") << 1.0f;
}
void TestLabels::rowsBelowOneTakenAsOne() {
    QFETCH(float, rows);
    LabelSetup setup;
    setup.top = 20;
    setup.left = 30;
    // The row count is held as a float here. labelGeometry has to turn 0 and -3 into one row.
    setup.row = rows;
    setup.width = 101.6f;
    setup.height = 38.1f;
    PageModel pages;
    std::vector<LabelResident> residents;
    for (int i = 0; i < 5; ++i)
        residents.push_back({QStringLiteral("院友%1").arg(i), QString()});
    drawLabels(pages, labelGeometry(setup), residents);
    // Five labels at two per page need ceil(5 / 2) = 3 pages, and every label sits on the first
    // row at y = 20.
    QCOMPARE(pages.pageCount(), 3);
    const auto placed = textsOf(pages);
    QCOMPARE(placed.size(), std::size_t(5));
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(placed[i].page, i / 2);
        QVERIFY(near(placed[i].y, 20));
        QVERIFY(near(placed[i].x, i % 2 ? 131.6 : 30));
    }
}

void TestLabels::addressLines_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QList<double>>("offsets"); // mm below the name, of each text after it
    QTest::newRow("three lines") << QStringLiteral("九龍\r\n旺角道1號\r\n3樓")
                                 << QList<double>{6, 11, 16};
    // The blank middle line still gets a text item at 11 mm. That is why three offsets are
    // expected and 3樓 stays at 16.
    QTest::newRow("empty line keeps its place")
        << QStringLiteral("九龍\r\n\r\n3樓") << QList<double>{6, 11, 16};
    QTest::newRow("no address") << QString() << QList<double>{};
    // An address made only of spaces and line breaks adds no text at all, the same as no address.
    QTest::newRow("blank address") << QStringLiteral(" \r\n ") << QList<double>{};
}

void TestLabels::addressLines() {
    QFETCH(QString, address);
    QFETCH(QList<double>, offsets);
    PageModel pages;
    LabelGeometry geometry;
    // One row a page means two labels a page, so the third resident lands on page index 1.
    geometry.rows = 1;
    drawLabels(pages, geometry,
               {{QStringLiteral("陳大文"), address},
                {QStringLiteral("李小明"), QString()},
                {QStringLiteral("黃美玉"), QString()}});
    const auto placed = textsOf(pages);
    // The expected count is three names plus one text for each expected address line.
    QCOMPARE(placed.size(), std::size_t(3 + offsets.size()));
    QCOMPARE(placed[0].text, QStringLiteral("陳大文"));
    for (int k = 0; k < offsets.size(); ++k) {
        QVERIFY(near(placed[k + 1].x, 30));
        QVERIFY(near(placed[k + 1].y - placed[0].y, offsets[k]));
    }
    // The name is at index 0, so the last address text is at index offsets.size(), which is
    // placed[3] for three lines.
    if (address.contains(QStringLiteral("3樓")))
        QCOMPARE(placed[offsets.size()].text, QStringLiteral("3樓"));
    // The next resident takes the next position whether or not there was an address,
    // and with one row a page the third goes to page 2.
    const Placed& second = placed[offsets.size() + 1];
    QCOMPARE(second.text, QStringLiteral("李小明"));
    QVERIFY(near(second.x, 131.6) && near(second.y, 20));
    QCOMPARE(placed.back().page, 1);
    QVERIFY(near(placed.back().x, 30) && near(placed.back().y, 20));
}

void TestLabels::dialogFirstAndLaterOpenings() {
    TempDatabase db;
    {
        // The first opening, against an empty temporary database, shows the defaults as plain
        // numbers.
        TLabelSetupForm dialog(nullptr);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("郵寄標籤列印"));
        QCOMPARE(dialog.size(), QSize(609, 438));
        QCOMPARE(dialog.top->text(), QStringLiteral("20"));
        QCOMPARE(dialog.left->text(), QStringLiteral("30"));
        QCOMPARE(dialog.width->text(), QStringLiteral("101.6"));
        QCOMPARE(dialog.height->text(), QStringLiteral("38.1"));
        QCOMPARE(dialog.row->text(), QStringLiteral("7"));
        QVERIFY(dialog.range->isChecked() && !dialog.printAll->isChecked());
        // The PDF choice is the last entry in the printer list, and the selection starts at the
        // default choice computed from the available printers.
        QCOMPARE(dialog.printer->itemText(dialog.printer->count() - 1), pdfPrinterName());
        QCOMPARE(dialog.printer->currentIndex(), defaultPrinterChoice(printerChoices()));
    }
    {
        dbCursor<LabelSetup> setup;
        // Constructing and destroying the first dialog leaves exactly one setup record, holding
        // the defaults.
        QCOMPARE(setup.select(), 1);
        const LabelGeometry g = labelGeometry(*setup);
        QCOMPARE(g.top, 20.0);
        QCOMPARE(g.width, 101.6);
        QCOMPARE(g.height, 38.1);
        QCOMPARE(g.rows, 7);
    }
    TLabelSetupForm again(nullptr);
    // A later opening reads the saved record and shows lengths with two decimals and rows as a
    // whole number. select() still finding one record shows that reopening adds none.
    QCOMPARE(again.top->text(), QStringLiteral("20.00"));
    QCOMPARE(again.left->text(), QStringLiteral("30.00"));
    QCOMPARE(again.width->text(), QStringLiteral("101.60"));
    QCOMPARE(again.height->text(), QStringLiteral("38.10"));
    QCOMPARE(again.row->text(), QStringLiteral("7"));
    dbCursor<LabelSetup> setup;
    QCOMPARE(setup.select(), 1);
}

// 列印 opened from a form keeps the sheet within the form's edit: the form's cancel undoes it.
void TestLabels::printSavesWithTheOpenEdit() {
    TempDatabase db;
    // This dialog is constructed before the edit begins, so the setup record already exists
    // outside it. The final check then finds that record back at its default top of 20.
    TLabelSetupForm first(nullptr);
    {
        dbEdit edit; // the resident form's edit
        TLabelSetupForm dialog(nullptr);
        dialog.top->setText(QStringLiteral("12.5"));
        dialog.row->setText(QStringLiteral("8"));
        // Calling the click handler directly saves the sheet inside the open edit and closes the
        // dialog with mrOk.
        dialog.LMDShapeButton1Click();
        QCOMPARE(dialog.result(), int(mrOk));
        {
            dbCursor<LabelSetup> setup;
            QCOMPARE(setup.select(), 1);
            QCOMPARE(labelGeometry(*setup).top, 12.5);
            QCOMPARE(labelGeometry(*setup).rows, 8);
        }
        // Cancelling the resident form's edit discards the saved 12.5 and 8.
        edit.cancel();
    }
    dbCursor<LabelSetup> setup;
    QCOMPARE(setup.select(), 1);
    QCOMPARE(labelGeometry(*setup).top, 20.0);
}

void TestLabels::badNumberChangesNothing_data() {
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("top letters") << "top"
                                 << "abc"
                                 << "「上緣距離 (mm)」要輸入數字, 例如 20.5. 請更正後再按列印.";
    QTest::newRow("height empty") << "height"
                                  << ""
                                  << "「高度 (mm)」要輸入數字, 例如 20.5. 請更正後再按列印.";
    QTest::newRow("row not whole") << "row"
                                   << "7.5"
                                   << "「行數」要輸入整數, 例如 7. 請更正後再按列印.";
}

void TestLabels::badNumberChangesNothing() {
    QFETCH(QString, edit);
    QFETCH(QString, text);
    QFETCH(QString, message);
    TempDatabase db;
    TLabelSetupForm dialog(nullptr);
    QVERIFY(showAndActivate(&dialog));
    // This is a valid change to another box. The check at the end shows it is not saved either
    // when one box is bad, so the left margin stays 30.
    dialog.left->setText(QStringLiteral("44"));
    auto* box = dialog.findChild<QLineEdit*>(edit);
    box->setText(text);
    // The user is told in Chinese which box needs a number, then finds the focus there.
    QString shown;
    // The driver captures the message shown when the print button meets the bad box.
    ModalDriver::expect([&](QWidget* d) { shown = dialogMessage(d); });
    QTest::mouseClick(dialog.LMDShapeButton1, Qt::LeftButton);
    QVERIFY(ModalDriver::waitDone());
    QCOMPARE(shown, message);
    // The dialog stays open after the message, so the user can correct the box.
    QVERIFY(dialog.isVisible());
    QTRY_COMPARE(QApplication::focusWidget(), box);
    dbCursor<LabelSetup> setup;
    QCOMPARE(setup.select(), 1);
    QCOMPARE(labelGeometry(*setup).left, 30.0);
    // Closes the dialog that is still shown.
    dialog.reject();
}

void TestLabels::cancelPrintsNothing() {
    TempDatabase db;
    const auto a = addPatient(QStringLiteral("陳大文"), QString());
    auto grid = listGrid({a});
    selectRows(*grid, 0, 0);
    QString caption;
    ModalDriver::expect([&](QWidget* dialog) {
        auto* form = qobject_cast<TLabelSetupForm*>(dialog);
        QVERIFY(form);
        caption = form->range->text();
        // A changed top that must not be saved once the dialog is cancelled.
        form->top->setText(QStringLiteral("99"));
        // Button 3 acts as cancel. Afterwards no modal widget remains, no preview was expected,
        // and the saved top is still 20.
        form->LMDShapeButton3->click();
    });
    // The grid's selection decides the count in the range caption.
    printResidentLabels(grid.get(), nullptr);
    QVERIFY(ModalDriver::waitDone());
    QCOMPARE(caption, QStringLiteral("只列印選擇範圍 (1個)"));
    QVERIFY(!QApplication::activeModalWidget());
    dbCursor<LabelSetup> setup;
    QCOMPARE(setup.select(), 1);
    QCOMPARE(labelGeometry(*setup).top, 20.0);
}

void TestLabels::selectedRangeInGridOrder() {
    TempDatabase db;
    std::vector<dbReference<Patient>> refs;
    for (int i = 0; i < 6; ++i)
        refs.push_back(
            addPatient(QStringLiteral("院友%1").arg(i), QStringLiteral("地址%1").arg(i)));
    auto grid = listGrid(refs);
    selectRows(*grid, 2, 4);
    QString caption;
    ModalDriver::expect([&](QWidget* dialog) {
        auto* form = qobject_cast<TLabelSetupForm*>(dialog);
        QVERIFY(form);
        caption = form->range->text();
        form->LMDShapeButton1->click();
    });
    std::vector<Placed> placed;
    bool maximised = true;
    bool exportVisible = true;
    ModalDriver::expect([&](QWidget* dialog) {
        auto* preview = qobject_cast<TPrintPreviewForm*>(dialog);
        QVERIFY(preview);
        placed = textsOf(preview->pages());
        // The preview for labels opens in its normal window state, with its export button hidden.
        maximised = preview->windowState() & Qt::WindowMaximized;
        exportVisible = preview->exportButton->isVisible();
        // Labels print in a 12-point, non-bold font.
        QCOMPARE(preview->pages().font().pointSize(), 12);
        QVERIFY(!preview->pages().font().bold());
    });
    printResidentLabels(grid.get(), nullptr);
    QVERIFY(ModalDriver::waitDone());
    QCOMPARE(caption, QStringLiteral("只列印選擇範圍 (3個)"));
    QVERIFY(!maximised && !exportVisible);
    // Rows 2 to 4 each give a name and one address line: 3 × 2 = 6 texts.
    QCOMPARE(placed.size(), std::size_t(6));
    QCOMPARE(placed[0].text, QStringLiteral("院友2"));
    QCOMPARE(placed[1].text, QStringLiteral("地址2"));
    QCOMPARE(placed[2].text, QStringLiteral("院友3"));
    QVERIFY(near(placed[2].x, 131.6));
    QCOMPARE(placed[4].text, QStringLiteral("院友4"));
    // The third selected resident starts the second row, at the left margin and 20 + 38.1 = 58.1.
    QVERIFY(near(placed[4].y, 58.1));
}

void TestLabels::printAllTakesTheListedRows() {
    TempDatabase db;
    // Only the listed residents print, not everyone in the data file.
    addPatient(QStringLiteral("不在名單"), QString());
    std::vector<dbReference<Patient>> refs;
    for (int i = 0; i < 3; ++i)
        refs.push_back(addPatient(QStringLiteral("院友%1").arg(i), QString()));
    auto grid = listGrid(refs);
    // A single selected row, which printAll must override.
    selectRows(*grid, 1, 1);
    ModalDriver::expect([&](QWidget* dialog) {
        auto* form = qobject_cast<TLabelSetupForm*>(dialog);
        QVERIFY(form);
        form->printAll->setChecked(true);
        form->LMDShapeButton1->click();
    });
    QStringList names;
    ModalDriver::expect([&](QWidget* dialog) {
        auto* preview = qobject_cast<TPrintPreviewForm*>(dialog);
        QVERIFY(preview);
        for (const Placed& p : textsOf(preview->pages()))
            names << p.text;
    });
    printResidentLabels(grid.get(), nullptr);
    QVERIFY(ModalDriver::waitDone());
    QCOMPARE(names, (QStringList{QStringLiteral("院友0"), QStringLiteral("院友1"),
                                 QStringLiteral("院友2")}));
    // The list keeps every row selected.
    QCOMPARE(grid->selectionModel()->selectedRows().size(), 3);
}

void TestLabels::emptyListDoesNothing_data() {
    QTest::addColumn<bool>("all");
    QTest::newRow("range") << false;
    QTest::newRow("all") << true;
}

void TestLabels::emptyListDoesNothing() {
    QFETCH(bool, all);
    TempDatabase db;
    // A grid with no rows: the caption reports 0 and neither choice prints anything.
    auto grid = listGrid({});
    QString caption;
    ModalDriver::expect([&](QWidget* dialog) {
        auto* form = qobject_cast<TLabelSetupForm*>(dialog);
        QVERIFY(form);
        caption = form->range->text();
        form->printAll->setChecked(all);
        form->LMDShapeButton1->click();
    });
    bool previewShown = false;
    // A catch-all second expectation that would record any dialog that opened, including a
    // preview.
    ModalDriver::expect([&](QWidget*) { previewShown = true; });
    printResidentLabels(grid.get(), nullptr);
    // Gives a preview time to open. If the catch-all is still pending afterwards, none did.
    QTest::qWait(200);
    QCOMPARE(ModalDriver::pending(), 1); // the preview never came
    QVERIFY(!previewShown);
    QCOMPARE(caption, QStringLiteral("只列印選擇範圍 (0個)"));
}

void TestLabels::labelsPrintToPdf() {
    TempDatabase db;
    const QString pdf = db.filePath(QStringLiteral("labels.pdf"));
    // Replaces the file chooser so the PDF is written to the temporary database's folder without
    // asking. The previous chooser is restored once the print is done.
    const PdfFileChooser previous = setPdfFileChooser([&](QWidget*) { return pdf; });
    std::vector<dbReference<Patient>> refs;
    for (int i = 0; i < 15; ++i)
        refs.push_back(
            addPatient(QStringLiteral("院友%1").arg(i), QStringLiteral("旺角道%1號").arg(i)));
    auto grid = listGrid(refs);
    ModalDriver::expect([&](QWidget* dialog) {
        auto* form = qobject_cast<TLabelSetupForm*>(dialog);
        QVERIFY(form);
        // Picks the PDF entry by its text rather than by a fixed index.
        form->printer->setCurrentIndex(form->printer->findText(pdfPrinterName()));
        form->printAll->setChecked(true);
        form->LMDShapeButton1->click();
    });
    ModalDriver::expect([&](QWidget* dialog) {
        auto* preview = qobject_cast<TPrintPreviewForm*>(dialog);
        QVERIFY(preview);
        // The printer chosen in the label dialog is the preview's.
        QCOMPARE(preview->printer->currentText(), pdfPrinterName());
        // Fifteen residents at 14 a page with the default geometry make two pages, so the
        // preview's last page is 2.
        QCOMPARE(preview->toPage->text(), QStringLiteral("2"));
        preview->printButtonClick();
    });
    printResidentLabels(grid.get(), nullptr);
    QVERIFY(ModalDriver::waitDone());
    setPdfFileChooser(previous);
    QProcess text;
    // Given "-" as the output, pdftotext writes the extracted text to standard output.
    text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    QVERIFY(text.waitForFinished(30000));
    const QString content = QString::fromUtf8(text.readAllStandardOutput());
    // pdftotext ends each page with a form feed, so two form feeds mean two pages.
    QCOMPARE(content.count(QChar(0x0C)), 2); // two pages
    // Checks the first label, the last label and an address from the middle of the list.
    for (const char* expected : {"院友0", "旺角道13號", "院友14"})
        QVERIFY2(content.contains(QString::fromUtf8(expected)), expected);
}

void TestLabels::fromTheResidentList() {
    TempDatabase db;
    // Residents are inserted out of bed order, so any order the list shows comes from sorting by
    // sid, not from insertion.
    for (const char* bed : {"3", "1", "2"}) {
        Patient p;
        p.sid = bed;
        p.chiName = QStringLiteral("床%1").arg(QLatin1String(bed)).toUtf8().constData();
        dbWrite([&] { insert(p); });
    }
    TPatientListForm list(nullptr);
    QVERIFY(showAndActivate(&list));
    QTableView* grid = list.gridWidget();
    QCOMPARE(grid->model()->rowCount(), 3);
    // Selects the second and third rows of the sorted list.
    selectRows(*grid, 1, 2);
    // F7, as the button's caption says.
    const ListLabels seen = labelsFromList(list, [](TLabelSetupForm*) {});
    // Both queued dialogs were met: the label dialog and then the preview.
    QCOMPARE(ModalDriver::pending(), 0);
    QCOMPARE(seen.caption, QStringLiteral("只列印選擇範圍 (2個)"));
    // Listed by bed number: 1, 2, 3; rows 2 and 3 of the list print.
    QCOMPARE(seen.names, (QStringList{QStringLiteral("床2"), QStringLiteral("床3")}));
}

// A resident list longer than the rows read onto the screen: "print all" and Ctrl+A take every
// listed resident, not only those read so far.
void TestLabels::fromALongResidentList_data() {
    QTest::addColumn<bool>("selectAllKey");
    QTest::newRow("print all") << false;
    QTest::newRow("Ctrl+A, then the selection") << true;
}

void TestLabels::fromALongResidentList() {
    QFETCH(bool, selectAllKey);
    TempDatabase db;
    // There are 44 more residents than ListModel::pageRows, the number the list model holds at
    // first, so 44 are not yet in the model.
    const int residents = ListModel::pageRows + 44;
    // Beds are zero-padded to four digits so that text order matches number order, for example
    // 0009 before 0010.
    const auto bed = [](int i) { return QStringLiteral("%1").arg(i, 4, 10, QChar('0')); };
    dbWrite([&] {
        // Residents are inserted from the highest bed down, so a correct order can only come from
        // the list's sort.
        for (int i = residents; i > 0; --i) {
            Patient p;
            p.sid = bed(i).toUtf8().constData();
            p.chiName = (QStringLiteral("床") + bed(i)).toUtf8().constData();
            insert(p);
        }
    });
    TPatientListForm list(nullptr);
    QVERIFY(showAndActivate(&list));
    QTableView* grid = list.gridWidget();
    QCOMPARE(grid->model()->rowCount(), ListModel::pageRows);
    if (selectAllKey) {
        grid->setFocus();
        // Ctrl+A on the grid has to select every listed resident, including those not yet read
        // into the model.
        QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
    }
    const ListLabels seen = labelsFromList(
        list, [&](TLabelSetupForm* form) { form->printAll->setChecked(!selectAllKey); });
    QCOMPARE(ModalDriver::pending(), 0);
    if (selectAllKey)
        QCOMPARE(seen.caption, QStringLiteral("只列印選擇範圍 (%1個)").arg(residents));
    QCOMPARE(seen.names.size(), residents);
    // The first and last names show that the whole list printed in bed order.
    QCOMPARE(seen.names.front(), QStringLiteral("床") + bed(1));
    QCOMPARE(seen.names.back(), QStringLiteral("床") + bed(residents));
}

DOSARIX_TEST_MAIN(TestLabels)
#include "test_labels.moc"
