// The monthly medication sheet: the cells of each page, the lines from their records, the
// printer choice, and sheets filled into the real template, written by LibreOffice as one PDF
// file per resident and read back.

#include "output/tavroexcel.h"
#include "residents/medication_sheet.h"
#include "storage/storage.h"
#include "tests/support/testsupport.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

namespace {

MedicationLine line(int n) {
    MedicationLine l;
    l.drugName = QStringLiteral("DRUG%1").arg(n);
    l.prescribed = QStringLiteral("2026/%1/01").arg(n % 12 + 1);
    l.day = QStringLiteral("3");
    l.m1 = QStringLiteral("08:00");
    l.m2 = QStringLiteral("12:00");
    l.a1 = QStringLiteral("17:00");
    l.a2 = QStringLiteral("21:00");
    l.po = QStringLiteral("PO%1").arg(n);
    l.function = QStringLiteral("SRC%1").arg(n);
    l.remark = QStringLiteral("REM%1").arg(n);
    l.quantity = QStringLiteral("2");
    l.unit = QStringLiteral("粒");
    return l;
}

MedicationSheet sheetWith(int lines, const QString& name = QStringLiteral("陳大文")) {
    MedicationSheet s;
    s.allergies = QStringLiteral("盤尼西林");
    s.name = name;
    s.bed = QStringLiteral("A12");
    s.year = QStringLiteral("2026");
    s.month = QStringLiteral("12");
    for (int i = 1; i <= lines; ++i)
        s.lines.push_back(line(i));
    return s;
}

QString cellText(const std::vector<SheetCell>& page, int column, int row) {
    QString found = QStringLiteral("<not written>");
    for (const SheetCell& c : page)
        if (c.column == column && c.row == row)
            found = c.text;
    return found;
}

QByteArray md5(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5);
}

// "共 <total> 頁 第 <page> 頁" as the template lays it out.
bool showsPage(const QString& text, int page, int total) {
    return text.contains(QRegularExpression(
        QStringLiteral("共\\s*%1\\s*頁\\s*第\\s*%2\\s*頁").arg(total).arg(page)));
}

void answerText(QWidget* dialog, const QString& expectedPrompt, const QString& expectedStart,
                const QString& answer) {
    QCOMPARE(dialogMessage(dialog), expectedPrompt);
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("inputText"));
    QVERIFY(edit);
    QCOMPARE(edit->text(), expectedStart);
    edit->setText(answer);
    dialog->findChild<QPushButton*>(QStringLiteral("YesButton"))->click();
}

} // namespace

class TestMedicationSheet : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(QFile::exists(QStringLiteral(DOSARIX_TEMPLATE)));
        keep_ = std::make_unique<OfficeKeepAlive>();
    }

    void cleanupTestCase() { keep_.reset(); }

    void totalPages_data() {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("pages");
        QTest::newRow("none") << 0 << 1;
        QTest::newRow("one") << 1 << 1;
        QTest::newRow("seven") << 7 << 1;
        QTest::newRow("eight") << 8 << 2;
        QTest::newRow("fourteen") << 14 << 2;
        QTest::newRow("fifteen") << 15 << 3;
    }

    void totalPages() {
        QFETCH(int, lines);
        QFETCH(int, pages);
        const auto written = medicationSheetPages(sheetWith(lines));
        QCOMPARE(static_cast<int>(written.size()), pages);
        QCOMPARE(cellText(written[0], 31, 3), QString::number(pages));
        QCOMPARE(cellText(written[0], 34, 3), QStringLiteral("1"));
        for (int p = 1; p < pages; ++p)
            QCOMPARE(cellText(written[static_cast<std::size_t>(p)], 34, 3), QString::number(p + 1));
        // Every block of every page is written, used or emptied: 12 cells each.
        int blockCells = 0;
        for (const auto& page : written)
            for (const SheetCell& c : page)
                blockCells += c.row >= 7 ? 1 : 0;
        QCOMPARE(blockCells, pages * 7 * 12);
    }

    void pageCells() {
        const auto pages = medicationSheetPages(sheetWith(8));
        const auto& first = pages[0];
        QCOMPARE(cellText(first, 3, 3), QStringLiteral("盤尼西林"));
        QCOMPARE(cellText(first, 7, 3), QStringLiteral("陳大文"));
        QCOMPARE(cellText(first, 23, 3), QStringLiteral("A12"));
        QCOMPARE(cellText(first, 39, 3), QStringLiteral("12"));
        QCOMPARE(cellText(first, 41, 3), QStringLiteral("2026"));
        // Block 6 (rows 31-34) of page 1 holds line 7.
        const MedicationLine l7 = line(7);
        const int r = 31;
        QCOMPARE(cellText(first, 2, r), l7.drugName);
        QCOMPARE(cellText(first, 8, r), l7.day);
        QCOMPARE(cellText(first, 12, r), l7.m1);
        QCOMPARE(cellText(first, 8, r + 1), l7.quantity);
        QCOMPARE(cellText(first, 10, r + 1), l7.unit);
        QCOMPARE(cellText(first, 12, r + 1), l7.m2);
        QCOMPARE(cellText(first, 1, r + 2), l7.prescribed);
        QCOMPARE(cellText(first, 7, r + 2), l7.po);
        QCOMPARE(cellText(first, 12, r + 2), l7.a1);
        QCOMPARE(cellText(first, 3, r + 3), l7.function);
        QCOMPARE(cellText(first, 6, r + 3), l7.remark);
        QCOMPARE(cellText(first, 12, r + 3), l7.a2);
        // Page 2: line 8 in block 0, blocks 1-6 emptied, the header left as it was.
        const auto& second = pages[1];
        QCOMPARE(cellText(second, 2, 7), QStringLiteral("DRUG8"));
        QCOMPARE(cellText(second, 6, 10), QStringLiteral("REM8"));
        QCOMPARE(cellText(second, 2, 11), QString());
        QCOMPARE(cellText(second, 12, 34), QString());
        QCOMPARE(cellText(second, 7, 3), QStringLiteral("<not written>"));
    }

    // The sheet from records: each line's own amount per dose (not the catalogue's), the
    // drug's name and unit, and a line the open form has not saved yet.
    void lineTakesItsOwnQuantityAndUnsavedLines() {
        TempDatabase db;
        tavroBuffer arena;
        Drug drug;
        drug.name = "PANADOL";
        drug.quantity = "2";
        drug.unit = arena.store("粒");
        const auto drugRef = insert(drug);
        db.db().commit();
        DrugTake take;
        take.drug = drugRef;
        take.quantity = "9"; // the resident's own dose, changed from the catalogue's 2
        take.transDate = dbDateTime(2026, 12, 1);
        take.day = "3";
        take.m1 = "08:00";
        take.m2 = "13:00";
        take.a1 = "18:00";
        take.a2 = "22:00";
        take.po = "飯後";
        take.function = "醫院";
        take.remark = "痛時服";
        // Not committed: a line just added in the open form.
        const auto takeRef = insert(take);
        const MedicationLine l = medicationLine(takeRef);
        QCOMPARE(l.quantity, QStringLiteral("9"));
        QCOMPARE(l.unit, QStringLiteral("粒"));
        QCOMPARE(l.day, QStringLiteral("3"));
        QCOMPARE(l.m1, QStringLiteral("08:00"));
        QCOMPARE(l.m2, QStringLiteral("13:00"));
        QCOMPARE(l.a1, QStringLiteral("18:00"));
        QCOMPARE(l.a2, QStringLiteral("22:00"));
        QCOMPARE(l.po, QStringLiteral("飯後"));
        QCOMPARE(l.function, QStringLiteral("醫院"));
        QCOMPARE(l.remark, QStringLiteral("痛時服"));
        QCOMPARE(l.drugName, QStringLiteral("PANADOL"));
        QCOMPARE(l.prescribed, dateText(dbDateTime(2026, 12, 1)));

        // The whole sheet from the resident's particulars and lines, in the order given.
        SheetResident resident{QStringLiteral("盤尼西林"),
                               QStringLiteral("陳大文"),
                               QStringLiteral("3"),
                               {takeRef, takeRef}};
        const MedicationSheet sheet = medicationSheet(resident, "2026", "12");
        QCOMPARE(sheet.allergies + sheet.name + sheet.bed + sheet.year + sheet.month,
                 QStringLiteral("盤尼西林陳大文3202612"));
        QCOMPARE(sheet.lines.size(), std::size_t(2));
        QCOMPARE(sheet.lines[1].quantity, QStringLiteral("9"));
        db.db().rollback();
    }

    void fileNames_data() {
        QTest::addColumn<QString>("year");
        QTest::addColumn<QString>("month");
        QTest::addColumn<QString>("bed");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("file");
        QTest::newRow("plain") << "2026"
                               << "12"
                               << "3"
                               << "陳大文"
                               << "2026-12 床3 陳大文.pdf";
        QTest::newRow("month padded") << "2027"
                                      << "1"
                                      << "A12"
                                      << "李小明"
                                      << "2027-01 床A12 李小明.pdf";
        QTest::newRow("unsafe characters") << "2026"
                                           << "12"
                                           << "3/B"
                                           << "陳:大*文?"
                                           << "2026-12 床3_B 陳_大_文_.pdf";
        QTest::newRow("no name") << "2026"
                                 << "12"
                                 << "7"
                                 << ""
                                 << "2026-12 床7.pdf";
        QTest::newRow("dots and blanks") << "2026"
                                         << "十二"
                                         << " 5 "
                                         << "..\t黃  美玲 "
                                         << "2026-十二 床5 黃 美玲.pdf";
    }

    void fileNames() {
        QFETCH(QString, year);
        QFETCH(QString, month);
        QFETCH(QString, bed);
        QFETCH(QString, name);
        QFETCH(QString, file);
        MedicationSheet s;
        s.year = year;
        s.month = month;
        s.bed = bed;
        s.name = name;
        QCOMPARE(sheetFileName(s), file);
        QCOMPARE(combinedSheetFileName("2026", "3"), QStringLiteral("2026-03 全部院友.pdf"));
        // A name too long for the file system is cut, keeping ".pdf".
        s.name = QString(200, QChar(0x9673));
        const QString longName = sheetFileName(s);
        QVERIFY(longName.toUtf8().size() <= 240);
        QVERIFY(longName.endsWith(QStringLiteral(".pdf")));
    }

    // The default printer when there is one; printers without a default: ask, and the answer
    // decides (a printer, or PDF files, or nothing when cancelled); no printer: PDF files.
    void printTarget_data() {
        QTest::addColumn<QStringList>("printers");
        QTest::addColumn<QString>("defaultPrinter");
        QTest::addColumn<int>("answer"); // -1: cancelled
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("printed");
        QTest::addColumn<QString>("printer");
        QTest::addColumn<bool>("noPrinter");
        const QStringList two{QStringLiteral("Office"), QStringLiteral("Ward")};
        QTest::newRow("no printer") << QStringList() << "" << 0 << false << true << "" << true;
        QTest::newRow("default") << two << "Ward" << 0 << false << true << "Ward" << false;
        QTest::newRow("no default, first") << two << "" << 0 << true << true << "Office" << false;
        QTest::newRow("no default, second") << two << "" << 1 << true << true << "Ward" << false;
        QTest::newRow("no default, PDF") << two << "" << 2 << true << true << "" << false;
        QTest::newRow("no default, cancelled") << two << "" << -1 << true << false << "" << false;
        QTest::newRow("default not installed")
            << two << "Gone" << 1 << true << true << "Ward" << false;
    }

    void printTarget() {
        QFETCH(QStringList, printers);
        QFETCH(QString, defaultPrinter);
        QFETCH(int, answer);
        QFETCH(bool, asked);
        QFETCH(bool, printed);
        QFETCH(QString, printer);
        QFETCH(bool, noPrinter);
        PrinterList list{printers, defaultPrinter};
        if (!printers.contains(defaultPrinter))
            list.defaultName.clear(); // as systemPrinters() gives it
        int questions = 0;
        const auto target = chooseSheetTarget(list, "/folder", [&](const QStringList& names) {
            ++questions;
            [&] { QCOMPARE(names, printers); }();
            return answer < 0 ? std::nullopt : std::optional<int>(answer);
        });
        QCOMPARE(questions, asked ? 1 : 0);
        QCOMPARE(target.has_value(), printed);
        if (!target)
            return;
        QCOMPARE(target->printer, printer);
        QCOMPARE(target->noPrinter, noPrinter);
        QCOMPARE(target->pdfFolder, QStringLiteral("/folder"));
    }

    // The question lists the printers, then "PDF 檔案"; Enter takes the highlighted one.
    void printerQuestion() {
        QWidget owner;
        QStringList shown;
        ModalDriver::expect([&](QWidget* d) {
            auto* list = d->findChild<QListWidget*>(QStringLiteral("printers"));
            QVERIFY(list);
            for (int i = 0; i < list->count(); ++i)
                shown << list->item(i)->text();
            QCOMPARE(list->currentRow(), 0);
            pressKey(d, Qt::Key_Down);
            pressKey(d, Qt::Key_Down);
            pressKey(d, Qt::Key_Return);
        });
        QCOMPARE(askPrinter(&owner, {"Office", "Ward"}), std::optional<int>(2));
        QVERIFY(ModalDriver::waitDone());
        QCOMPARE(shown, (QStringList{"Office", "Ward", QStringLiteral("PDF 檔案")}));
        ModalDriver::expect([&](QWidget* d) { pressKey(d, Qt::Key_Escape); });
        QCOMPARE(askPrinter(&owner, {"Office"}), std::nullopt);
        QVERIFY(ModalDriver::waitDone());
    }

    // One file per resident holding that resident's pages, every page filled as the cells say.
    void printsPages_data() {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("pages");
        QTest::newRow("no lines") << 0 << 1;
        QTest::newRow("eight lines") << 8 << 2;
    }

    void printsPages() {
        QFETCH(int, lines);
        QFETCH(int, pages);
        TempDatabase db;
        const QString templatePath = installTemplate(db);
        const QByteArray before = md5(templatePath);
        const SheetTarget target{QString(), db.filePath("out"), false};
        const SheetPrintReport report = printMedicationSheets(
            1, [&](int) { return sheetWith(lines); }, templatePath, target, false);
        QCOMPARE(report.residents, 1);
        QCOMPARE(report.pages, pages);
        QCOMPARE(report.failed, 0);
        const QString file = db.filePath(QStringLiteral("out/2026-12 床A12 陳大文.pdf"));
        QCOMPARE(report.files, QStringList{file});
        QCOMPARE(QDir(db.filePath("out")).entryList(QDir::Files),
                 QStringList{QFileInfo(file).fileName()});
        QCOMPARE(pdfPageCount(file), pages);
        for (int p = 0; p < pages; ++p) {
            const QString text = pdfPageText(file, p + 1);
            QVERIFY2(text.contains(QStringLiteral("陳大文")), qPrintable(text));
            QVERIFY(text.contains(QStringLiteral("盤尼西林")));
            QVERIFY(text.contains(QStringLiteral("A12")));
            QVERIFY(text.contains(QStringLiteral("每月服藥紀錄")));
            QVERIFY2(showsPage(text, p + 1, pages), qPrintable(text));
            for (int n = 1; n <= lines; ++n) {
                const bool onThisPage = (n - 1) / 7 == p;
                QCOMPARE(text.contains(QRegularExpression(QStringLiteral("\\bDRUG%1\\b").arg(n))),
                         onThisPage);
                QCOMPARE(text.contains(QRegularExpression(QStringLiteral("\\bREM%1\\b").arg(n))),
                         onThisPage);
            }
        }
        // The template is only ever read.
        QCOMPARE(md5(templatePath), before);
        QCOMPARE(QDir(db.dir()).entryList({QStringLiteral(".~lock*")}, QDir::Hidden | QDir::Files),
                 QStringList());
    }

    // Beds "A/12" and "A_12" give the same file name ("/" cannot be in one): both sheets are
    // kept, the second under "(2)", each holding its own resident's bed.
    void collidingFileNamesKeepBothSheets() {
        TempDatabase db;
        const QString templatePath = installTemplate(db);
        MedicationSheet slash = sheetWith(1);
        slash.bed = QStringLiteral("A/12");
        MedicationSheet underscore = sheetWith(1);
        underscore.bed = QStringLiteral("A_12");
        const MedicationSheet sheets[] = {slash, underscore};
        const SheetTarget target{QString(), db.filePath("out"), false};
        const SheetPrintReport report = printMedicationSheets(
            2, [&](int i) { return sheets[i]; }, templatePath, target, false);
        QCOMPARE(report.residents, 2);
        QCOMPARE(report.failed, 0);
        const QString first = db.filePath(QStringLiteral("out/2026-12 床A_12 陳大文.pdf"));
        const QString second = db.filePath(QStringLiteral("out/2026-12 床A_12 陳大文 (2).pdf"));
        QCOMPARE(report.files, (QStringList{first, second}));
        QCOMPARE(QDir(db.filePath("out")).entryList(QDir::Files).size(), 2);
        QVERIFY2(pdfPageText(first, 1).contains(QStringLiteral("A/12")),
                 qPrintable(pdfPageText(first, 1)));
        QVERIFY2(pdfPageText(second, 1).contains(QStringLiteral("A_12")),
                 qPrintable(pdfPageText(second, 1)));
    }

    // What carers read in a block: the line's own dose beside the drug's unit, the four hours
    // labelled morning and afternoon, and long names and remarks whole.
    void blockReadsWhole() {
        TempDatabase db;
        const QString templatePath = installTemplate(db);
        MedicationSheet sheet = sheetWith(2);
        const QString longName =
            QStringLiteral("AMOXICILLIN/CLAVULANIC ACID 625MG TABLET (AUGMENTIN)");
        const QString longRemark = QStringLiteral(
            "飯後半小時用溫水送服如有皮疹腹瀉或嘔吐請立即停藥並通知護士長及主診醫生即跟進處理");
        QCOMPARE(longRemark.size(), 40);
        sheet.lines[0].drugName = longName;
        sheet.lines[0].remark = longRemark;
        sheet.lines[1].drugName = QStringLiteral("LACTULOSE");
        sheet.lines[1].quantity = QStringLiteral("10");
        sheet.lines[1].unit = QStringLiteral("ml");
        const SheetTarget target{QString(), db.filePath("out"), false};
        const SheetPrintReport report = printMedicationSheets(
            1, [&](int) { return sheet; }, templatePath, target, false);
        QCOMPARE(report.files.size(), 1);
        const std::vector<PdfWord> words = pdfWords(report.files[0], 1);
        QVERIFY(!words.empty());
        // The words inside block b (rows 7 + 4b .. 10 + 4b), top to bottom, left to right.
        auto rowOf = [&](const QString& w) {
            for (const PdfWord& word : words)
                if (word.text == w)
                    return word.box;
            return QRectF();
        };
        const QRectF label0 = rowOf(QStringLiteral("每次份量:"));
        QVERIFY(label0.isValid());
        // Block 1's dose row: "10" then "ml" on the line of its "每次份量:" label.
        std::vector<QRectF> labels;
        for (const PdfWord& word : words)
            if (word.text == QStringLiteral("每次份量:"))
                labels.push_back(word.box);
        QCOMPARE(labels.size(), std::size_t(7));
        // The words right of a label on its line, left to right.
        auto onLine = [&](const QRectF& label) {
            std::vector<const PdfWord*> line;
            for (const PdfWord& word : words)
                if (std::abs(word.box.center().y() - label.center().y()) < label.height() / 2 &&
                    word.box.left() > label.right() && word.box.left() < label.right() + 200)
                    line.push_back(&word);
            std::sort(line.begin(), line.end(), [](const PdfWord* a, const PdfWord* b) {
                return a->box.left() < b->box.left();
            });
            QStringList texts;
            for (const PdfWord* word : line)
                texts << word->text;
            return texts;
        };
        QCOMPARE(onLine(labels[1]).mid(0, 2), (QStringList{"10", "ml"}));
        QCOMPARE(onLine(labels[0]).mid(0, 2), (QStringList{"2", QStringLiteral("粒")}));
        // Hours: each block's four hour rows carry 上午, 上午, 下午, 下午 before the time.
        const QString text = pdfPageText(report.files[0], 1);
        QVERIFY2(text.contains(QRegularExpression(QStringLiteral("上午\\s+08:00"))),
                 qPrintable(text));
        QVERIFY(text.contains(QRegularExpression(QStringLiteral("上午\\s+12:00"))));
        QVERIFY(text.contains(QRegularExpression(QStringLiteral("下午\\s+17:00"))));
        QVERIFY(text.contains(QRegularExpression(QStringLiteral("下午\\s+21:00"))));
        QCOMPARE(text.count(QStringLiteral("上午")), 14);
        QCOMPARE(text.count(QStringLiteral("下午")), 14);
        // Whole: every character of the name and the remark is on the page, in order.
        QString all;
        for (const PdfWord& word : words)
            all += word.text;
        QVERIFY2(all.contains(QString(longName).remove(QLatin1Char(' '))), qPrintable(all));
        QVERIFY2(all.contains(longRemark), qPrintable(all));
    }

    // A list print with no printer installed: one file per resident and one of them all, in
    // list order, and a message that says so and where.
    void printRunWithoutPrinterTellsOnce() {
        TempDatabase db;
        installTemplate(db);
        QCOMPARE(systemPrinters().names, QStringList());
        const QStringList names{QStringLiteral("陳大文"), QStringLiteral("李小明"),
                                QStringLiteral("黃美玲")};
        QString told;
        ModalDriver::expect([&](QWidget* dialog) { told = dialogMessage(dialog); });
        QWidget owner;
        // 0, 4 and 8 lines: one, one and two pages.
        QVERIFY(runMedicationPrint(
            &owner, 3,
            [&](int i) {
                MedicationSheet s = sheetWith(4 * i, names[i]);
                s.bed = QString::number(i + 1);
                return s;
            },
            true));
        QVERIFY(ModalDriver::waitDone());
        QCOMPARE(noPrinterFolder(), db.filePath(QStringLiteral("列印")));
        QCOMPARE(told, QStringLiteral("沒有安裝打印機, 藥紙改為存成 PDF 檔案. 3 位院友共 4 頁藥紙"
                                      "已存成 PDF 檔案 (每位院友一個檔案, 另有一個全部院友的合併"
                                      "檔案), 放在資料夾 ") +
                           noPrinterFolder());
        QDir folder(noPrinterFolder());
        const QStringList files = folder.entryList({QStringLiteral("*")}, QDir::Files, QDir::Name);
        QCOMPARE(files, (QStringList{QStringLiteral("2026-12 全部院友.pdf"),
                                     QStringLiteral("2026-12 床1 陳大文.pdf"),
                                     QStringLiteral("2026-12 床2 李小明.pdf"),
                                     QStringLiteral("2026-12 床3 黃美玲.pdf")}));
        QCOMPARE(pdfPageCount(folder.filePath(files[1])), 1);
        QCOMPARE(pdfPageCount(folder.filePath(files[2])), 1);
        QCOMPARE(pdfPageCount(folder.filePath(files[3])), 2);
        // The combined file: every page in list order.
        const QString all = folder.filePath(files[0]);
        QCOMPARE(pdfPageCount(all), 4);
        QStringList order;
        for (int p = 1; p <= 4; ++p) {
            const QString text = pdfPageText(all, p);
            for (const QString& n : names)
                if (text.contains(n))
                    order << n;
        }
        QCOMPARE(order, (QStringList{names[0], names[1], names[2], names[2]}));
        QVERIFY(showsPage(pdfPageText(all, 4), 2, 2));
        QVERIFY(pdfPageText(all, 4).contains(QStringLiteral("DRUG8")));

        // Printed again: the files of the month are replaced, not duplicated.
        ModalDriver::expect([&](QWidget* dialog) { told = dialogMessage(dialog); });
        QVERIFY(runMedicationPrint(
            &owner, 1, [&](int) { return sheetWith(1, names[1]); }, false));
        QVERIFY(ModalDriver::waitDone());
        QVERIFY(told.contains(QStringLiteral("1 位院友共 1 頁藥紙")));
        QVERIFY(!told.contains(QStringLiteral("合併")));
        QCOMPARE(folder.entryList({QStringLiteral("*")}, QDir::Files).size(), 5);
        QCOMPARE(QDir(noPrinterFolder()).entryList({QStringLiteral("*.part")}, QDir::Files),
                 QStringList());
    }

    void missingTemplateIsTold() {
        TempDatabase db;
        QString told;
        ModalDriver::expect([&](QWidget* dialog) { told = dialogMessage(dialog); });
        QWidget owner;
        QVERIFY(!runMedicationPrint(&owner, 1, [](int) { return sheetWith(1); }));
        QVERIFY(ModalDriver::waitDone());
        QCOMPARE(told, QStringLiteral("找不到檔案") + db.filePath(QStringLiteral("print.xls")));
        QVERIFY(!QFileInfo::exists(noPrinterFolder()));
    }

    void emptyRunPrintsNothing() {
        TempDatabase db;
        QWidget owner;
        bool asked = false;
        QVERIFY(runMedicationPrint(&owner, 0, [&](int) {
            asked = true;
            return MedicationSheet();
        }));
        QVERIFY(!asked);
        QCOMPARE(ModalDriver::pending(), 0);
    }

    void asksYearThenMonth() {
        const QDate today = QDate::currentDate();
        QWidget owner;
        QString year = QStringLiteral("old"), month = QStringLiteral("old");
        ModalDriver::expect([&](QWidget* d) {
            answerText(d, QStringLiteral("年份:"), QString::number(today.year()), "2025");
        });
        ModalDriver::expect([&](QWidget* d) {
            answerText(d, QStringLiteral("月份:"), QString::number(today.month()), "2");
        });
        QVERIFY(askSheetMonth(&owner, year, month));
        QVERIFY(ModalDriver::waitDone());
        QCOMPARE(year, QStringLiteral("2025"));
        QCOMPARE(month, QStringLiteral("2"));

        // Cancel at the month: nothing changes.
        ModalDriver::expect([&](QWidget* d) {
            answerText(d, QStringLiteral("年份:"), QString::number(today.year()), "2030");
        });
        ModalDriver::expect([&](QWidget* d) {
            QCOMPARE(dialogMessage(d), QStringLiteral("月份:"));
            d->findChild<QPushButton*>(QStringLiteral("NoButton"))->click();
        });
        QVERIFY(!askSheetMonth(&owner, year, month));
        QVERIFY(ModalDriver::waitDone());
        QCOMPARE(year, QStringLiteral("2025"));
        QCOMPARE(month, QStringLiteral("2"));
    }

private:
    static QString installTemplate(TempDatabase& db) {
        const QString path = db.filePath(QStringLiteral("print.xls"));
        QFile::copy(QStringLiteral(DOSARIX_TEMPLATE), path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        return path;
    }

    std::unique_ptr<OfficeKeepAlive> keep_;
};

DOSARIX_TEST_MAIN(TestMedicationSheet)
#include "test_medication_sheet.moc"
