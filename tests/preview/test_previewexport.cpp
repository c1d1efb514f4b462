// Export of the print preview's table to xls, csv, htm and doc files.

#include "office/tavroexcel.h"
#include "preview/exportfiles.h"
#include "preview/printpreview.h"
#include "tests/support/testsupport.h"
#include "ui/dialogforms.h"
#include "ui/look.h"

#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

namespace {

// Hidden ID column, two texts, a visible 5 px column, a last text column.
std::unique_ptr<QTableWidget> makeGrid(int rows) {
    // Five columns: 0 ID, 1 name, 2 use, 3 narrow, 4 remark.
    auto grid = std::make_unique<QTableWidget>(rows, 5);
    // Lowers the header's minimum so that the 1 px and 5 px widths set below hold.
    grid->horizontalHeader()->setMinimumSectionSize(1);
    grid->setHorizontalHeaderLabels({QStringLiteral("ID"), QStringLiteral("名稱"),
                                     QStringLiteral("用途"), QStringLiteral("窄"),
                                     QStringLiteral("備註")});
    for (int c = 0; c < 5; ++c)
        grid->setColumnWidth(c, c == 0 ? 1 : c == 3 ? 5 : 120);
    // Row r takes names[r % 4]. Row 1 ("007") checks a leading zero is kept as text. Row 2 checks
    // CSV quoting and HTML quotes. Row 3 checks HTML escaping of markup and an entity.
    const QStringList names{QStringLiteral("PANADOL"), QStringLiteral("007"),
                            QStringLiteral("A, \"B\""), QStringLiteral("<b>&amp;</b>")};
    for (int r = 0; r < rows; ++r) {
        // IDs start at 10, so row r has ID 10 + r.
        grid->setItem(r, 0, new QTableWidgetItem(QString::number(10 + r)));
        grid->setItem(r, 1, new QTableWidgetItem(names[r % names.size()]));
        grid->setItem(r, 2, new QTableWidgetItem(QStringLiteral("止痛%1").arg(r)));
        // Every cell of the 5 px column holds "hidden…", so any export can be searched for that
        // word to prove the column was left out.
        grid->setItem(r, 3, new QTableWidgetItem(QStringLiteral("hidden%1").arg(r)));
        grid->setItem(r, 4, new QTableWidgetItem(QStringLiteral("飯後")));
    }
    return grid;
}

// Builds the answer for the export's save dialog. It checks that the dialog is the export's own,
// by its object name, before filling it.
ModalDriver::Action chooseFile(const QString& path, int filterIndex) {
    return [=](QWidget* dialog) {
        auto* files = qobject_cast<QFileDialog*>(dialog);
        QVERIFY(files);
        QCOMPARE(files->objectName(), QStringLiteral("SaveDialog2"));
        // In fileNames, filter indexes 1, 2 and 3 give csv, htm and doc.
        files->selectNameFilter(files->nameFilters().at(filterIndex));
        // The dialog reads its folder in the background: type the name as a user would.
        auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        name->setText(path);
        // accept() takes the typed name and closes the dialog. The next check proves the name was
        // taken rather than the dialog staying open.
        static_cast<QDialog*>(files)->accept();
        QCOMPARE(files->result(), int(QDialog::Accepted));
    };
}

// Answers one TYesNoForm. The export asks such a question twice: whether to replace an existing
// file, and, after writing, whether to open the file. When message is given, the question's text
// is copied before the click closes the form.
ModalDriver::Action answer(bool yes, QString* message = nullptr) {
    return [=](QWidget* dialog) {
        auto* question = qobject_cast<TYesNoForm*>(dialog);
        QVERIFY(question);
        if (message)
            *message = question->msg->text();
        (yes ? question->YesButton : question->NoButton)->click();
    };
}

// Reads a written CSV back as lines. A missing file gives an empty list. A file without the
// leading UTF-8 mark gives a one-line list naming the problem, so a comparison fails with a
// readable value.
QStringList csvLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    if (!bytes.startsWith("\xEF\xBB\xBF"))
        return {QStringLiteral("no byte-order mark")};
    QString text = QString::fromUtf8(bytes.mid(3));
    // Rows end in CRLF, so the text after the last one is empty and is dropped: "a\r\nb\r\n" gives
    // {"a", "b"}.
    QStringList lines = text.split(QStringLiteral("\r\n"));
    if (lines.back().isEmpty())
        lines.removeLast();
    return lines;
}

// A form with headings A, B and an empty third over grid, never shown.
struct Preview {
    explicit Preview(QTableWidget* grid) : form(nullptr) {
        form.drawHeadings(QStringLiteral("A"), QStringLiteral("B"), QString());
        // 50 and 130 are the grid's left and top on the page, the same place printListGrid puts
        // the header row.
        form.drawGrid(grid, 50, 130);
    }
    TPrintPreviewForm form;
};

} // namespace

class TestPreviewExport : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { ModalDriver::clear(); }

    void tableRows();
    void fileNames_data();
    void fileNames();
    void csvExport();
    void csvFieldQuoting_data();
    void csvFieldQuoting();
    void unknownExtensionTakesTheFilter();
    void replaceQuestion_data();
    void replaceQuestion();
    void emptyGridCountsZero();
    void cancelWritesNothing();
    void htmlExport();
    void xlsExport();
    void docExport();
};

void TestPreviewExport::tableRows() {
    auto grid = makeGrid(2);
    const ExportTable table =
        exportTable(*grid, {QStringLiteral("A"), QStringLiteral("B"), QString()});
    // Two non-empty headings, then two blank rows, then the header row and two data rows: 2 + 2 +
    // 1 + 2 = 7.
    QCOMPARE(table.size(), std::size_t(7));
    // Every row is as wide as the grid, here 5. Rows with fewer values are padded with empty
    // cells.
    for (const QStringList& row : table)
        QCOMPARE(row.size(), 5);
    QCOMPARE(table[0], (QStringList{QStringLiteral("A"), "", "", "", ""}));
    QCOMPARE(table[1], (QStringList{QStringLiteral("B"), "", "", "", ""}));
    QCOMPARE(table[2], (QStringList{"", "", "", "", ""}));
    QCOMPARE(table[3], (QStringList{"", "", "", "", ""}));
    // ID (1 px) and the 5 px column are left out; one empty cell per column left out.
    QCOMPARE(table[4], (QStringList{QStringLiteral("名稱"), QStringLiteral("用途"),
                                    QStringLiteral("備註"), "", ""}));
    QCOMPARE(table[5], (QStringList{QStringLiteral("PANADOL"), QStringLiteral("止痛0"),
                                    QStringLiteral("飯後"), "", ""}));
    // Without headings the header row comes first.
    QCOMPARE(exportTable(*grid, {QString(), QString(), QString()}).front().front(),
             QStringLiteral("名稱"));
    // A blank heading is not empty: it takes its row.
    QCOMPARE(exportTable(*grid, {QStringLiteral(" "), QString(), QString()}).size(),
             std::size_t(6));
}

void TestPreviewExport::fileNames_data() {
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<int>("filter");
    QTest::addColumn<QString>("written");
    // A lowercase known extension is kept whatever the filter. Any other ending, "A.XLS" included,
    // keeps the name and gets the filter's extension appended.
    QTest::newRow("csv kept") << "/t/a.csv" << 0 << "/t/a.csv";
    QTest::newRow("no extension") << "/t/a" << 2 << "/t/a.htm";
    QTest::newRow("other extension") << "/t/a.txt" << 1 << "/t/a.txt.csv";
    QTest::newRow("upper case is other") << "/t/a.XLS" << 3 << "/t/a.XLS.doc";
    QTest::newRow("xls") << "/t/a.xls" << 3 << "/t/a.xls";
}

void TestPreviewExport::fileNames() {
    QFETCH(QString, chosen);
    QFETCH(int, filter);
    QFETCH(QString, written);
    QCOMPARE(exportFileName(chosen, filter), written);
}

void TestPreviewExport::csvExport() {
    TempDatabase db;
    ShellRecorder shell;
    auto grid = makeGrid(4);
    Preview preview(grid.get());
    const QString path = db.filePath(QStringLiteral("list.csv"));
    QString success;
    // The two answers are given in the order the dialogs appear: first the file name, then the
    // question after writing.
    ModalDriver::expect(chooseFile(path, 1));
    ModalDriver::expect(answer(true, &success));
    preview.form.exportButtonClick();
    QVERIFY(ModalDriver::waitDone());
    // The count is the number of grid rows, 4, not of written lines; the path in the message is
    // the one written.
    QCOMPARE(success, QStringLiteral("4 個資料已成功輸出到%1, 開啟嗎?").arg(path));
    // ShellRecorder notes what would have been opened. Answering Yes opens exactly the written
    // file.
    QCOMPARE(shell.opened(), QStringList{path});
    const QStringList lines = csvLines(path);
    QCOMPARE(lines.mid(0, 5),
             (QStringList{"A,,,,", "B,,,,", ",,,,", ",,,,", QStringLiteral("名稱,用途,備註,,")}));
    // 4 heading lines + 1 header + 4 data rows = 9.
    QCOMPARE(lines.size(), 9);
    QCOMPARE(lines[5], QStringLiteral("PANADOL,止痛0,飯後,,"));
    // Row 2's name has a comma and quotes, so the field is quoted and each inner quote doubled.
    QCOMPARE(lines[7], QStringLiteral("\"A, \"\"B\"\"\",止痛2,飯後,,"));
    QVERIFY(!lines.join("").contains(QStringLiteral("hidden")));
}

// Blanks at either end of a field survive a spreadsheet's reading only inside quotes.
void TestPreviewExport::csvFieldQuoting_data() {
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("written");
    // A comma, a quote or a line break also forces quotes, and a quote inside is doubled: 5"
    // becomes "5""". An empty cell stays empty.
    QTest::newRow("plain") << "PANADOL"
                           << "PANADOL";
    QTest::newRow("inner blank") << "A B"
                                 << "A B";
    QTest::newRow("leading blank") << " 飯後"
                                   << "\" 飯後\"";
    QTest::newRow("trailing blank") << "飯後 "
                                    << "\"飯後 \"";
    QTest::newRow("only blanks") << "  "
                                 << "\"  \"";
    QTest::newRow("comma") << "A,B"
                           << "\"A,B\"";
    QTest::newRow("quote") << "5\""
                           << "\"5\"\"\"";
    QTest::newRow("line break") << "A\r\nB"
                                << "\"A\r\nB\"";
    QTest::newRow("empty") << ""
                           << "";
}
void TestPreviewExport::csvFieldQuoting() {
    QFETCH(QString, cell);
    QFETCH(QString, written);
    // Each case is one row of two cells. The expected bytes are the UTF-8 mark, the field, then
    // ",X" and CRLF.
    const QByteArray text = csvText(ExportTable{{cell, QStringLiteral("X")}});
    QCOMPARE(text, QByteArray("\xEF\xBB\xBF") + written.toUtf8() + QByteArray(",X\r\n"));
}

void TestPreviewExport::unknownExtensionTakesTheFilter() {
    TempDatabase db;
    ShellRecorder shell;
    auto grid = makeGrid(1);
    Preview preview(grid.get());
    ModalDriver::expect(chooseFile(db.filePath(QStringLiteral("list.txt")), 1));
    QString success;
    ModalDriver::expect(answer(false, &success));
    preview.form.exportButtonClick();
    QVERIFY(ModalDriver::waitDone());
    // "list.txt" with the csv filter becomes "list.txt.csv", and the success message names that
    // path, not the typed one.
    const QString written = db.filePath(QStringLiteral("list.txt.csv"));
    QCOMPARE(success, QStringLiteral("1 個資料已成功輸出到%1, 開啟嗎?").arg(written));
    // One data row: 4 heading lines + header + 1 = 6.
    QCOMPARE(csvLines(written).size(), 6);
    QVERIFY(!QFile::exists(db.filePath(QStringLiteral("list.txt"))));
    // Answering No to the opening question opens nothing.
    QVERIFY(shell.opened().isEmpty());
}

void TestPreviewExport::replaceQuestion_data() {
    QTest::addColumn<bool>("replace");
    QTest::newRow("no keeps the file") << false;
    QTest::newRow("yes replaces it") << true;
}

void TestPreviewExport::replaceQuestion() {
    QFETCH(bool, replace);
    TempDatabase db;
    ShellRecorder shell;
    auto grid = makeGrid(1);
    Preview preview(grid.get());
    const QString path = db.filePath(QStringLiteral("old.csv"));
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    QString question;
    ModalDriver::expect(chooseFile(path, 1));
    // The first answer goes to the replace question. Only when it is Yes does the export write and
    // then ask whether to open the file, which gets No. When it is No, only one dialog is
    // expected.
    ModalDriver::expect(answer(replace, &question));
    if (replace)
        ModalDriver::expect(answer(false));
    preview.form.exportButtonClick();
    QVERIFY(ModalDriver::waitDone());
    QCOMPARE(question, QStringLiteral("檔案存在, 取代它嗎?"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    // The file still reads "old" exactly when replacing was declined.
    QCOMPARE(content == "old", !replace);
}

void TestPreviewExport::emptyGridCountsZero() {
    TempDatabase db;
    ShellRecorder shell;
    auto grid = makeGrid(0);
    Preview preview(grid.get());
    const QString path = db.filePath(QStringLiteral("empty.htm"));
    QString success;
    ModalDriver::expect(chooseFile(path, 0));
    ModalDriver::expect(answer(false, &success));
    preview.form.exportButtonClick();
    QVERIFY(ModalDriver::waitDone());
    // An empty grid still writes a file; its message reports 0 rows.
    QCOMPARE(success, QStringLiteral("0 個資料已成功輸出到%1, 開啟嗎?").arg(path));
    QVERIFY(QFile::exists(path));
}

void TestPreviewExport::cancelWritesNothing() {
    TempDatabase db;
    auto grid = makeGrid(1);
    Preview preview(grid.get());
    // Cancelling the file dialog ends the export before anything is written.
    ModalDriver::expect([](QWidget* dialog) { static_cast<QDialog*>(dialog)->reject(); });
    preview.form.exportButtonClick();
    QVERIFY(ModalDriver::waitDone());
    QCOMPARE(QDir(db.dir()).entryList({QStringLiteral("*.xls"), QStringLiteral("*.csv")}),
             QStringList());
}

void TestPreviewExport::htmlExport() {
    QTemporaryDir dir;
    auto grid = makeGrid(4);
    const QString path = dir.filePath(QStringLiteral("t.htm"));
    // writeExport is called directly, without dialogs. The extension of the path picks the format.
    writeExport(path, exportTable(*grid, {QStringLiteral("護老院"), QString(), QString()}));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(file.readAll());
    QVERIFY(html.contains(QStringLiteral("<meta charset=\"utf-8\">")));
    // A heading row puts the heading in its first cell and leaves the rest empty.
    QVERIFY(html.contains(QStringLiteral("<tr><td>護老院</td><td></td>")));
    // Each character is escaped once, so the "&amp;" in the cell becomes "&amp;amp;".
    QVERIFY(html.contains(QStringLiteral("<td>&lt;b&gt;&amp;amp;&lt;/b&gt;</td>")));
    QVERIFY(html.contains(QStringLiteral("<td>A, &quot;B&quot;</td>")));
    // 1 heading + 2 blank rows + 1 header + 4 data rows = 8 table rows.
    QCOMPARE(html.count(QStringLiteral("<tr>")), 1 + 2 + 1 + 4);
}

void TestPreviewExport::xlsExport() {
    TempDatabase db;
    ShellRecorder shell;
    auto grid = makeGrid(4);
    Preview preview(grid.get());
    const QString path = db.filePath(QStringLiteral("list.xls"));
    ModalDriver::expect(chooseFile(path, 0));
    ModalDriver::expect(answer(false));
    preview.form.exportButtonClick();
    // Writing this format takes long, hence the 120 s wait.
    QVERIFY(ModalDriver::waitDone(120000));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.read(8).startsWith("\xD0\xCF\x11\xE0")); // Excel 97-2003 compound file
    file.close();
    TTavroExcel excel(path);
    // getCellText takes the column first, then the row, both from 1. Sheet row n holds table row n
    // − 1: the header is at row 5 and data row 0 at row 6.
    QCOMPARE(excel.getCellText(1, 1), QStringLiteral("A"));
    QCOMPARE(excel.getCellText(1, 2), QStringLiteral("B"));
    QCOMPARE(excel.getCellText(1, 3), QString());
    QCOMPARE(excel.getCellText(1, 5), QStringLiteral("名稱"));
    QCOMPARE(excel.getCellText(3, 5), QStringLiteral("備註"));
    // Column 4 of the header row is padding for a left-out column and holds nothing.
    QCOMPARE(excel.getCellText(4, 5), QString());
    QCOMPARE(excel.getCellText(1, 6), QStringLiteral("PANADOL"));
    QCOMPARE(excel.getCellText(1, 7), QStringLiteral("007")); // text, not the number 7
    QCOMPARE(excel.getCellText(2, 9), QStringLiteral("止痛3"));
    // Row 10 is past the four data rows (6 to 9).
    QCOMPARE(excel.getCellText(1, 10), QString());
    excel.close();
}

void TestPreviewExport::docExport() {
    QTemporaryDir dir;
    auto grid = makeGrid(2);
    const QString path = dir.filePath(QStringLiteral("list.doc"));
    writeExport(path, exportTable(*grid, {QStringLiteral("仁愛護老院"), QString(), QString()}));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.read(8).startsWith("\xD0\xCF\x11\xE0")); // Word 97 compound file
    file.close();
    // Read it back through the word processor as plain text.
    QProcess office;
    // soffice runs without a window, with its profile in the temporary folder. "--convert-to"
    // writes a UTF-8 text file named after the input, here txt/list.txt, into "--outdir".
    office.start(QStringLiteral("soffice"),
                 {QStringLiteral("--headless"), QStringLiteral("--norestore"),
                  QStringLiteral("-env:UserInstallation=file://") + dir.filePath("profile"),
                  QStringLiteral("--convert-to"), QStringLiteral("txt:Text (encoded):UTF8"),
                  QStringLiteral("--outdir"), dir.filePath(QStringLiteral("txt")), path});
    // Starting the office suite can be slow, hence the 180 s wait.
    QVERIFY(office.waitForFinished(180000));
    QFile text(dir.filePath(QStringLiteral("txt/list.txt")));
    QVERIFY(text.open(QIODevice::ReadOnly));
    const QString content = QString::fromUtf8(text.readAll());
    // "007" checks the leading zero survives.
    for (const char* expected : {"仁愛護老院", "名稱", "備註", "PANADOL", "止痛1", "007"})
        QVERIFY2(content.contains(QString::fromUtf8(expected)), expected);
    QVERIFY(!content.contains(QStringLiteral("hidden")));
}

DOSARIX_TEST_MAIN(TestPreviewExport)
#include "test_previewexport.moc"
