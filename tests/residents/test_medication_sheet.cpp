// The monthly medication sheet: the cells of each page, the lines from their records, the
// printer choice, and sheets filled into the real template, written by LibreOffice as one PDF
// file per resident and read back.

#include "medication/dictionary.h"
#include "office/tavroexcel.h"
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

Q_DECLARE_METATYPE(SheetMonth)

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
        // A template of the home's own: only the cells every print.xls has.
        const auto written = medicationSheetPages(sheetWith(lines), 0);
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

    // Our template gets the home's name, the date of birth with the age and the sex; a home's
    // own template (no version mark) never has cells written where it may keep its own texts.
    void particularsByTemplate_data() {
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("extra");
        QTest::newRow("ours") << printTemplateVersion << true;
        QTest::newRow("home's own") << 0 << false;
    }

    void particularsByTemplate() {
        QFETCH(int, version);
        QFETCH(bool, extra);
        MedicationSheet sheet = sheetWith(8);
        sheet.homeName = QStringLiteral("安康護老院");
        sheet.birth = QStringLiteral("15/06/1935 (91歲)");
        sheet.sex = QStringLiteral("男");
        const auto pages = medicationSheetPages(sheet, version);
        const QString notWritten = QStringLiteral("<not written>");
        QCOMPARE(cellText(pages[0], 1, 1), extra ? sheet.homeName : notWritten);
        QCOMPARE(cellText(pages[0], 7, 4), extra ? sheet.birth : notWritten);
        QCOMPARE(cellText(pages[0], 17, 4), extra ? sheet.sex : notWritten);
        QCOMPARE(cellText(pages[0], 13, 7), extra ? QString() : notWritten);
        // Later pages keep the header of page 1.
        QCOMPARE(cellText(pages[1], 1, 1), notWritten);
    }

    // The days a line is not given are marked across its four rows; the given ones, and every
    // day of an unused block, are emptied (a page starts as a copy of the one before).
    void daysNotGivenMarked() {
        MedicationSheet sheet = sheetWith(2);
        sheet.lines[1].given = daysGiven(SheetMonth{2027, 2}, QDate(2027, 2, 10), QDate());
        const auto pages = medicationSheetPages(sheet);
        const QString mark{QChar(dayNotGivenMark)};
        auto day = [&](int block, int row, int d) {
            return cellText(pages[0], 12 + d, 7 + 4 * block + row);
        };
        for (int row = 0; row < 4; ++row) {
            for (int d = 1; d <= 31; ++d) {
                QCOMPARE(day(0, row, d), QString());
                // February 2027 from the 10th: 1-9 and the days February lacks are marked.
                const bool given = d >= 10 && d <= 28;
                QCOMPARE(day(1, row, d), given ? QString() : mark);
                QCOMPARE(day(6, row, d), QString());
            }
        }
    }

    // A blank allergy box never reads as "no allergy"; units print as written, millilitres as
    // "mL" ("ml" reads like "m1").
    void printedTexts_data() {
        QTest::addColumn<QString>("allergies");
        QTest::addColumn<QString>("printedAllergies");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("printedUnit");
        QTest::newRow("empty") << ""
                               << "過敏記錄未填"
                               << "ml"
                               << "mL";
        QTest::newRow("blanks") << "  "
                                << "過敏記錄未填"
                                << "ML"
                                << "mL";
        QTest::newRow("named") << "PENICILLIN"
                               << "PENICILLIN"
                               << "粒"
                               << "粒";
        QTest::newRow("ml in a longer unit") << "青黴素"
                                             << "青黴素"
                                             << "ml/dose"
                                             << "mL/dose";
        QTest::newRow("not millilitres") << "ASPIRIN"
                                         << "ASPIRIN"
                                         << "mls"
                                         << "mls";
        QTest::newRow("mL as written") << "磺胺"
                                       << "磺胺"
                                       << "mL"
                                       << "mL";
    }

    void printedTexts() {
        QFETCH(QString, allergies);
        QFETCH(QString, printedAllergies);
        QFETCH(QString, unit);
        QFETCH(QString, printedUnit);
        MedicationSheet sheet = sheetWith(1);
        sheet.allergies = allergies;
        sheet.lines[0].unit = unit;
        const auto pages = medicationSheetPages(sheet);
        QCOMPARE(cellText(pages[0], 3, 3), printedAllergies);
        QCOMPARE(cellText(pages[0], 10, 8), printedUnit);
    }

    // The allergy box from the resident's record: the entries read against the dictionary
    // (with their reactions, separators made plain), 無已知藥物過敏 for that state, and
    // "過敏記錄未填" for a blank one; entries the dictionary does not know are printed as
    // written, never dropped.
    void allergyBoxFromRecord_data() {
        QTest::addColumn<QString>("allergies");
        QTest::addColumn<QString>("printed");
        QTest::newRow("coded entries") << QStringLiteral("PENICILLIN (皮疹)、磺胺")
                                       << QStringLiteral("PENICILLIN (皮疹), 磺胺");
        QTest::newRow("coded and uncoded") << "ASPIRIN; FISH OIL"
                                           << "ASPIRIN, FISH OIL";
        QTest::newRow("no known allergy")
            << QStringLiteral("無已知藥物過敏") << QStringLiteral("無已知藥物過敏");
        QTest::newRow("blank") << "" << QStringLiteral("過敏記錄未填");
        QTest::newRow("blanks only") << "  " << QStringLiteral("過敏記錄未填");
    }
    void allergyBoxFromRecord() {
        QFETCH(QString, allergies);
        QFETCH(QString, printed);
        TempDatabase db;
        dbWrite([] { updateStoredDictionary(); });
        SheetResident resident;
        resident.allergies = allergies;
        resident.name = QStringLiteral("陳大文");
        const MedicationSheet sheet = medicationSheet(resident, SheetMonth{2026, 12});
        QCOMPARE(cellText(medicationSheetPages(sheet)[0], 3, 3), printed);
    }

    // A line given past an allergy warning says so in its block, before its remark; the
    // other lines print their remark alone.
    void overrideMarked() {
        TempDatabase db;
        const auto drug = addCatalogueDrug("AMOXIL 250MG");
        dbEdit edit; // the lines of an open form, undone at the end
        DrugTake reviewed;
        reviewed.drug = drug;
        reviewed.transDate = dbDateTime(2026, 12, 1);
        reviewed.remark = "飯後";
        reviewed.allergyOverride = QStringLiteral("禁用\tPENICILLIN");
        reviewed.overrideReason = "醫生已知悉";
        DrugTake bare = reviewed;
        bare.remark = "";
        DrugTake plain = reviewed;
        plain.allergyOverride = "";
        plain.overrideReason = "";
        SheetResident resident;
        resident.allergies = "PENICILLIN";
        resident.lines = {insert(reviewed), insert(bare), insert(plain)};
        const MedicationSheet sheet = medicationSheet(resident, SheetMonth{2026, 12});
        const auto page = medicationSheetPages(sheet)[0];
        QCOMPARE(cellText(page, 6, 7 + 3), QStringLiteral("過敏已覆核 飯後"));
        QCOMPARE(cellText(page, 6, 11 + 3), QStringLiteral("過敏已覆核"));
        QCOMPARE(cellText(page, 6, 15 + 3), QStringLiteral("飯後"));
    }

    void birthAndAge_data() {
        QTest::addColumn<QDate>("birth");
        QTest::addColumn<QDate>("on");
        QTest::addColumn<int>("age"); // -1: no age shown
        QTest::newRow("birthday passed") << QDate(1935, 6, 15) << QDate(2026, 12, 1) << 91;
        QTest::newRow("birthday to come") << QDate(1935, 12, 15) << QDate(2026, 12, 1) << 90;
        QTest::newRow("birthday that day") << QDate(1935, 12, 1) << QDate(2026, 12, 1) << 91;
        QTest::newRow("29 February") << QDate(1936, 2, 29) << QDate(2027, 2, 1) << 90;
        QTest::newRow("born after") << QDate(2027, 1, 5) << QDate(2026, 12, 1) << -1;
        QTest::newRow("no date") << QDate() << QDate(2026, 12, 1) << -2;
    }

    void birthAndAge() {
        QFETCH(QDate, birth);
        QFETCH(QDate, on);
        QFETCH(int, age);
        const QString text = birthWithAge(birth, on);
        if (age == -2)
            QCOMPARE(text, QString());
        else if (age == -1)
            QCOMPARE(text, dateText(birth));
        else
            QCOMPARE(text, QStringLiteral("%1 (%2歲)").arg(dateText(birth)).arg(age));
    }

    // The sheet of a month holds the lines given in it, from their dates: last month leaves
    // out a line prescribed this month and keeps one stopped this week; a line stopped ahead
    // stays until its stop date. The particulars come from the record and the home.
    void linesByMonth_data() {
        QTest::addColumn<SheetMonth>("month");
        QTest::addColumn<QString>("lines"); // name:given days of each line printed
        QTest::newRow("October 2026")
            << SheetMonth{2026, 10} << "CURRENT:1-31 AHEAD:1-31 STOPPED_THIS_WEEK:1-31 OLD:1-14";
        QTest::newRow("November 2026, last month")
            << SheetMonth{2026, 11} << "CURRENT:1-30 AHEAD:1-30 STOPPED_THIS_WEEK:1-30";
        QTest::newRow("December 2026, this month")
            << SheetMonth{2026, 12} << "CURRENT:1-31 NEW:20-31 AHEAD:1-31 STOPPED_THIS_WEEK:1-9";
        QTest::newRow("January 2027") << SheetMonth{2027, 1} << "CURRENT:1-31 NEW:1-31 AHEAD:1-14";
        QTest::newRow("February 2027") << SheetMonth{2027, 2} << "CURRENT:1-28 NEW:1-28";
        QTest::newRow("before anything") << SheetMonth{2020, 1} << "CURRENT:1-31";
    }

    void linesByMonth() {
        QFETCH(SheetMonth, month);
        QFETCH(QString, lines);
        TempDatabase db;
        {
            dbEdit edit;
            AboutConfig about;
            about.regName = "安康護老院";
            insert(about);
            auto line = [](const char* name, QDate prescribed, QDate stopped) {
                DrugTake take;
                take.drug = addCatalogueDrug(name);
                take.quantity = "1";
                if (prescribed.isValid())
                    take.transDate = toDbDateTime(prescribed.startOfDay());
                if (stopped.isValid()) {
                    take.stopDate = toDbDateTime(stopped.startOfDay());
                    take.stopReason = "停藥";
                }
                return insert(take);
            };
            Patient p;
            p.sid = "5";
            p.chiName = "陳大文";
            p.sex = true;
            p.birthDate = tavroTDateTime(toCalendarReal(QDateTime(QDate(1935, 6, 15), QTime())));
            p.takes.append(line("CURRENT", QDate(), QDate()));
            p.takes.append(line("NEW", QDate(2026, 12, 20), QDate()));
            p.takes.append(line("AHEAD", QDate(2026, 9, 1), QDate(2027, 1, 15)));
            p.stopped.append(line("STOPPED_THIS_WEEK", QDate(2026, 10, 1), QDate(2026, 12, 10)));
            p.stopped.append(line("OLD", QDate(2026, 9, 1), QDate(2026, 10, 15)));
            // A stopped line that lost its date cannot say when it was given: never printed.
            p.stopped.append(line("UNDATED", QDate(2026, 9, 1), QDate()));
            insert(p);
            edit.confirm();
        }
        dbCursor<Patient> resident;
        QCOMPARE(resident.select(), 1);
        const MedicationSheet sheet = medicationSheet(sheetResident(*resident), month);
        QStringList printed;
        for (const MedicationLine& l : sheet.lines) {
            int first = 0;
            int last = 0;
            for (int d = 1; d <= 31; ++d) {
                if (!l.given.test(static_cast<std::size_t>(d - 1)))
                    continue;
                if (first == 0)
                    first = d;
                last = d;
            }
            printed << QStringLiteral("%1:%2-%3").arg(l.drugName).arg(first).arg(last);
        }
        QCOMPARE(printed.join(QLatin1Char(' ')), lines);
        QCOMPARE(sheet.year, QString::number(month.year));
        QCOMPARE(sheet.month, QString::number(month.month));
        QCOMPARE(sheet.homeName, QStringLiteral("安康護老院"));
        QCOMPARE(sheet.sex, QStringLiteral("男"));
        QCOMPARE(sheet.birth, birthWithAge(QDate(1935, 6, 15), month.firstDay()));
        // The page count follows the lines printed.
        const int expectedPages = printed.size() > 7 ? 2 : 1;
        QCOMPARE(static_cast<int>(medicationSheetPages(sheet).size()), expectedPages);
    }

    // The sheet from records: each line's own amount per dose (not the catalogue's), the
    // drug's name and unit, and a line the open form has not saved yet.
    void lineTakesItsOwnQuantityAndUnsavedLines() {
        TempDatabase db;
        Drug drug;
        drug.name = "PANADOL";
        drug.quantity = "2";
        drug.unit = "粒";
        dbReference<Drug> drugRef;
        dbWrite([&] { drugRef = insert(drug); });
        dbEdit edit; // the open form's edit, undone at the end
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
        SheetResident resident;
        resident.allergies = QStringLiteral("盤尼西林");
        resident.name = QStringLiteral("陳大文");
        resident.bed = QStringLiteral("3");
        resident.lines = {takeRef, takeRef};
        const MedicationSheet sheet = medicationSheet(resident, SheetMonth{2026, 12});
        QCOMPARE(sheet.allergies + sheet.name + sheet.bed + sheet.year + sheet.month,
                 QStringLiteral("盤尼西林陳大文3202612"));
        QCOMPARE(sheet.lines.size(), std::size_t(2));
        QCOMPARE(sheet.lines[1].quantity, QStringLiteral("9"));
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

    // What a run on a printer says at its end: where how much went, and whose sheets did not
    // (the first five by bed and name).
    void printerMessage_data() {
        QTest::addColumn<int>("sent");
        QTest::addColumn<int>("pages");
        QTest::addColumn<QStringList>("failed");
        QTest::addColumn<QString>("message");
        QTest::newRow("all sent") << 3 << 4 << QStringList()
                                  << "已送往打印機 Ward：3 位院友，共 4 頁";
        QTest::newRow("one failed")
            << 2 << 3 << QStringList{"床2 李小明"}
            << "已送往打印機 Ward：2 位院友，共 3 頁。床2 李小明的藥紙未能送到打印機，"
               "其他院友的藥紙已送出；請檢查打印機，然後再列印這位院友的藥紙。";
        QTest::newRow("two failed")
            << 1 << 1 << QStringList{"床1 陳大文", "床3"}
            << "已送往打印機 Ward：1 位院友，共 1 頁。床1 陳大文、床3的藥紙未能送到打印機，"
               "其他院友的藥紙已送出；請檢查打印機，然後再列印這些院友的藥紙。";
        QTest::newRow("none sent")
            << 0 << 0 << QStringList{"床2 李小明"}
            << "床2 李小明的藥紙未能送到打印機 Ward，沒有藥紙送出；請檢查打印機，然後再列印一次。";
        QTest::newRow("seven failed")
            << 5 << 9 << QStringList{"床1", "床2", "床3", "床4", "床5", "床6", "床7"}
            << "已送往打印機 Ward：5 位院友，共 9 頁。床1、床2、床3、床4、床5 等 7 位院友的藥紙"
               "未能送到打印機，其他院友的藥紙已送出；請檢查打印機，然後再列印這些院友的藥紙。";
        QTest::newRow("nothing to print") << 0 << 0 << QStringList() << "";
    }
    void printerMessage() {
        QFETCH(int, sent);
        QFETCH(int, pages);
        QFETCH(QStringList, failed);
        QFETCH(QString, message);
        SheetPrintReport report;
        report.residents = sent;
        report.pages = pages;
        report.failed = static_cast<int>(failed.size());
        report.failedResidents = failed;
        QCOMPARE(sheetPrintMessage(
                     SheetTarget{QStringLiteral("Ward"), QStringLiteral("/folder"), false}, report),
                 message);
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
        // Millilitres print as "mL": "ml" reads like "m1" in the Ming face.
        QCOMPARE(onLine(labels[1]).mid(0, 2), (QStringList{"10", "mL"}));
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

    // The header on paper: the home's name, the date of birth with the age, the sex, and three
    // allergies at full size (not shrunk to fit), in the Hong Kong Ming face.
    void headerReadsAtAGlance() {
        TempDatabase db;
        const QString templatePath = installTemplate(db);
        MedicationSheet sheet = sheetWith(1);
        sheet.homeName = QStringLiteral("安康護老院");
        sheet.allergies = QStringLiteral("PENICILLIN, SULPHA DRUGS, ASPIRIN");
        sheet.birth = QStringLiteral("15/06/1935 (91歲)");
        sheet.sex = QStringLiteral("女");
        const SheetTarget target{QString(), db.filePath("out"), false};
        const SheetPrintReport report = printMedicationSheets(
            1, [&](int) { return sheet; }, templatePath, target, false);
        QCOMPARE(report.files.size(), 1);
        const QString text = pdfPageText(report.files[0], 1);
        for (const QString& shown :
             {sheet.homeName, QStringLiteral("15/06/1935"), QStringLiteral("(91歲)"),
              QStringLiteral("出生日期"), QStringLiteral("性別")})
            QVERIFY2(text.contains(shown), qPrintable(shown + QLatin1Char('\n') + text));
        const std::vector<PdfWord> words = pdfWords(report.files[0], 1);
        QStringList allergyWords;
        for (const PdfWord& word : words) {
            if (word.text.startsWith(QStringLiteral("PENICILLIN")) ||
                word.text.startsWith(QStringLiteral("SULPHA")) ||
                word.text.startsWith(QStringLiteral("ASPIRIN"))) {
                allergyWords << word.text;
                // 10 pt type is about 10 pt high; a shrunk one would be smaller.
                QVERIFY2(word.box.height() >= 9.5,
                         qPrintable(QStringLiteral("%1 %2").arg(word.text).arg(word.box.height())));
            }
        }
        QCOMPARE(allergyWords.size(), 3);
        QProcess fonts;
        fonts.start(QStringLiteral("pdffonts"), {report.files[0]});
        QVERIFY(fonts.waitForFinished(30000));
        const QString used = QString::fromUtf8(fonts.readAllStandardOutput());
        QVERIFY2(used.contains(QStringLiteral("UMing")), qPrintable(used));
    }

    // A page starts as a copy of the page before it, also across residents: a resident whose
    // lines are given every day shows no mark left from the one printed before, while a day
    // not given still shows its mark.
    void marksDoNotCarryOver() {
        TempDatabase db;
        const QString templatePath = installTemplate(db);
        MedicationSheet marked = sheetWith(2);
        marked.name = QStringLiteral("陳大文");
        marked.lines[1].given = daysGiven(SheetMonth{2026, 12}, QDate(2026, 12, 20), QDate());
        MedicationSheet plain = sheetWith(2, QStringLiteral("李小明"));
        MedicationSheet markedAgain = marked;
        markedAgain.name = QStringLiteral("黃美玲");
        const std::vector<MedicationSheet> sheets{marked, plain, markedAgain};
        const SheetTarget target{QString(), db.filePath("out"), false};
        const SheetPrintReport report = printMedicationSheets(
            3, [&](int i) { return sheets[static_cast<std::size_t>(i)]; }, templatePath, target,
            false);
        QCOMPARE(report.files.size(), 3);
        const QChar mark(dayNotGivenMark);
        // The footer explains the mark once; days 1-19 of one line carry it four rows each.
        QCOMPARE(pdfText(report.files[0]).count(mark), 1 + 19 * 4);
        QCOMPARE(pdfText(report.files[1]).count(mark), 1);
        QCOMPARE(pdfText(report.files[2]).count(mark), 1 + 19 * 4);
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

        // What is not a year 1900-2100 or a month 1-12 is refused with a message and asked
        // again, starting from what was typed; the numbers read are what the sheet prints.
        QStringList told;
        auto tell = [&](QWidget* d) {
            told << dialogMessage(d);
            pressKey(d, Qt::Key_Return);
        };
        ModalDriver::expect([&](QWidget* d) {
            answerText(d, QStringLiteral("年份:"), QString::number(today.year()), "26");
        });
        ModalDriver::expect(tell);
        ModalDriver::expect([&](QWidget* d) {
            answerText(d, QStringLiteral("年份:"), QStringLiteral("26"), " 2027 ");
        });
        ModalDriver::expect([&](QWidget* d) {
            answerText(d, QStringLiteral("月份:"), QString::number(today.month()), "13");
        });
        ModalDriver::expect(tell);
        ModalDriver::expect([&](QWidget* d) {
            answerText(d, QStringLiteral("月份:"), QStringLiteral("13"), "03");
        });
        QVERIFY(askSheetMonth(&owner, year, month));
        QVERIFY(ModalDriver::waitDone());
        QCOMPARE(told, (QStringList{badSheetYearText(), badSheetMonthText()}));
        QCOMPARE(year, QStringLiteral("2027"));
        QCOMPARE(month, QStringLiteral("3"));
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
