// Imports of files the office suite made itself (a flat ODF workbook written here, converted
// by `soffice --convert-to`), as homes bring them: each is read right or refused with a
// message, and a refused or cancelled import leaves nothing behind.

#include "drugs/drug_transfer.h"
#include "output/listtransfer.h"
#include "output/tavroexcel.h"
#include "residents/patient_transfer.h"
#include "storage/storage.h"
#include "tests/support/officefiles.h"
#include "tests/support/testsupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>

#include <csignal>
#include <limits>
#include <map>
#include <memory>

namespace {

// Each heading from residentSheetHeaders becomes a "t:" cell, the same text prefix the rows below
// use, so the generated sheet opens with those names in that order.
QStringList headerRow() {
    QStringList r;
    for (const QString& h : residentSheetHeaders())
        r << "t:" + h;
    return r;
}

// A resident row: bed, name, the two date cells as given, sex; the other columns filled.
QStringList residentRow(const QString& bed, const QString& name, const QString& reg,
                        const QString& birth, const QString& sex = QStringLiteral("t:男")) {
    // Thirteen cells: bed at index 0, remark at index 9 and the birth date at index 11, which is
    // the 12th column named in the refusal messages. The "t:007" cell tests that leading zeros
    // survive as text.
    return {"t:" + bed,   "t:盤尼西林", "t:" + name,  "t:A123456(7)", "t:007",
            "t:91234567", "t:陳小明",   "t:98765432", "t:九龍彌敦道", "t:備註",
            reg,          birth,        sex};
}

// Plain Qt copies of the stored fields, so tests can compare them after the cursor is gone.
struct Stored {
    QString sid, chiName, tel, remark;
    QDate regDate, birthDate;
    bool sex = false;
};

// Ordered by id, so all[0] is the resident that the tests expect from the sheet's first data row.
std::vector<Stored> storedResidents() {
    std::vector<Stored> all;
    dbCursor<Patient> c;
    // select returns 0 on an empty table; returning there avoids reading a cursor that holds no
    // record.
    if (c.select(dbQuery().orderBy("id")) == 0)
        return all;
    // do/while because a successful select already stands on the first record. Each date is
    // converted from its own stored type.
    do {
        all.push_back({QString::fromUtf8(c->sid), QString::fromUtf8(c->chiName),
                       QString::fromUtf8(c->tel), QString::fromUtf8(c->remark),
                       toTDateTime(c->regDate).date(), c->birthDate.toQDateTime().date(), c->sex});
    } while (c.next());
    return all;
}

// select with no query returns the number of stored residents; 0 after a refused or cancelled
// import.
int residentCount() {
    dbCursor<Patient> c;
    return c.select();
}

// Runs the list import on file as F6 does and returns the message it ends with.
QString importFile(const QString& file, const ListReader& read) {
    // The chooser hands back the file without a dialog, and the first modal that appears is taken
    // as the final message. If no modal closes within 120000 ms (two minutes), "(no message)" is
    // returned, which fails every comparison.
    setFileNameChooser([file](QWidget*, bool) { return file; });
    QString told;
    ModalDriver::expect([&told](QWidget* d) { told = dialogMessage(d); });
    QWidget owner;
    runListImport(&owner, read, [] {});
    if (!ModalDriver::waitDone(120000))
        return QStringLiteral("(no message)");
    // The rollback runs after the message, so residentCount then sees only what the import itself
    // committed.
    tavroDatabase::current().rollback(); // whatever was not committed is gone
    return told;
}

// For example, success(2, "/tmp/a.xls") is "2資料已成功由/tmp/a.xls輸入.", the exact text the import must
// end with.
QString success(int rows, const QString& file) {
    return QString::number(rows) + QStringLiteral("資料已成功由") + file + QStringLiteral("輸入.");
}

// The peak memory of a process in kB (VmHWM), 0 when it cannot be read.
qint64 peakMemoryKb(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

} // namespace

class TestImportFiles : public QObject {
    Q_OBJECT

private slots:
    // Every generated file is written into dir_, and one office is kept alive across all tests.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        keep_ = std::make_unique<OfficeKeepAlive>();
    }
    void cleanupTestCase() { keep_.reset(); }
    // The progress window would stand in for the message the tests wait for.
    void init() { setProgressDelay(std::numeric_limits<int>::max()); }
    // Clears leftover modal expectations and the chooser so that neither reaches the next test,
    // and sets the progress delay to 1000.
    void cleanup() {
        ModalDriver::clear();
        setFileNameChooser({});
        setProgressDelay(1000);
    }

    void workbookCountingFrom1904_data() {
        QTest::addColumn<QString>("format");
        QTest::newRow("xlsx") << "xlsx";
        QTest::newRow("xls") << "xls";
    }

    // Each row of format converts the same flat sheet, so the xlsx and xls readers both face a
    // workbook with the 1904 day zero.
    void workbookCountingFrom1904() {
        QFETCH(QString, format);
        TempDatabase db;
        FlatSheet sheet{{headerRow(), residentRow("A1", "陳大文", "d:2020-01-01", "d:1935-03-04"),
                         residentRow("A2", "李美玲", "d:2021-12-31", "d:1940-11-03")},
                        true};
        const QString file = made(sheet, "mac1904-" + format, format, format);
        QVERIFY(!file.isEmpty());
        {
            // The file really counts from 1904: the office keeps that day zero.
            TTavroExcel excel(file, TTavroExcel::OpenMode::Existing);
            QCOMPARE(excel.document()->nullDate(), QDate(1904, 1, 1));
        }
        QCOMPARE(importFile(file, readResidents), success(2, file));
        const auto all = storedResidents();
        QCOMPARE(all.size(), std::size_t(2));
        QCOMPARE(all[0].regDate, QDate(2020, 1, 1));
        QCOMPARE(all[0].birthDate, QDate(1935, 3, 4));
        QCOMPARE(all[1].regDate, QDate(2021, 12, 31));
        QCOMPARE(all[1].birthDate, QDate(1940, 11, 3));
    }

    // Registered once per locale (en_US, zh_HK, C): the same text dates are read in the
    // locale's own order or refused, never guessed.
    void textDatesFollowLocale() {
        TempDatabase db;
        // The registration dates are ISO text; the birth dates are slashed text, where 13/03 can
        // only be day-first.
        FlatSheet sheet{{headerRow(), residentRow("A1", "陳大文", "t:2020-05-01", "t:04/03/1935"),
                         residentRow("A2", "李美玲", "t:2020-05-01", "t:13/03/1935")}};
        const QString file = made(sheet, "textdates", "xls", "xls");
        QVERIFY(!file.isEmpty());
        const QString told = importFile(file, readResidents);
        const QString locale = QLocale::system().name();
        if (locale == QLatin1String("en_US")) {
            // Month first: 04/03 is 3 April, so 13/03 is in another order and stops it all.
            QCOMPARE(told, QStringLiteral("匯入失敗: 第 3 行第 12 欄 (出生日期) 的 \"13/03/1935\" "
                                          "不是預期的日期格式: 日期應寫成 M/d/yyyy 或 "
                                          "yyyy-MM-dd. 沒有匯入任何資料."));
            QCOMPARE(residentCount(), 0);
        } else if (locale == QLatin1String("zh_HK") || locale == QLatin1String("C")) {
            QCOMPARE(told, success(2, file));
            const auto all = storedResidents();
            QCOMPARE(all.size(), std::size_t(2));
            QCOMPARE(all[0].birthDate, QDate(1935, 3, 4));
            QCOMPARE(all[1].birthDate, QDate(1935, 3, 13));
            QCOMPARE(all[0].regDate, QDate(2020, 5, 1));
        } else {
            QFAIL(qPrintable("run under en_US, zh_HK or C, not " + locale));
        }
    }

    void textFileUnderSpreadsheetName_data() {
        QTest::addColumn<int>("encoding"); // the office's number for the text encoding
        QTest::addColumn<bool>("bom");
        QTest::newRow("UTF-8") << 76 << false;
        QTest::newRow("UTF-8 with BOM") << 76 << true;
        QTest::newRow("Big5-HKSCS") << 86 << false;
    }

    // The office writes the csv in the chosen encoding; the bytes are then checked, given a BOM if
    // needed, and saved under an .xls name. The import must recognise the file as text whatever
    // its name says.
    void textFileUnderSpreadsheetName() {
        QFETCH(int, encoding);
        QFETCH(bool, bom);
        TempDatabase db;
        // 𨋢 (lift) is one of Hong Kong's own characters, in Big5-HKSCS and not in Big5.
        FlatSheet sheet{{headerRow(), residentRow("A1", "陳𨋢", "t:2020-05-01", "t:1935-03-04"),
                         residentRow("007", "李美玲", "t:2021-12-31", "t:1940-11-03", "t:女")}};
        // For example, encoding 76 with a BOM gives "text76bom", so each data row keeps its own
        // files.
        const QString name = QStringLiteral("text%1%2").arg(encoding).arg(bom ? "bom" : "");
        const QString csv =
            made(sheet, name,
                 QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,%1").arg(encoding), "csv");
        QVERIFY(!csv.isEmpty());
        QByteArray bytes = fileBytes(csv);
        QVERIFY(bytes.contains("1935-03-04"));
        // If 李 appeared as UTF-8 bytes, the office would not have written the chosen encoding, and
        // this row would test nothing.
        if (encoding == 86)
            QVERIFY(!bytes.contains("\xE6\x9D\x8E")); // 李 in UTF-8: really Big5
        if (bom)
            bytes.prepend("\xEF\xBB\xBF");
        const QString file = dir_.filePath(name + ".xls");
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        out.close();
        QCOMPARE(importFile(file, readResidents), success(2, file));
        const auto all = storedResidents();
        QCOMPARE(all.size(), std::size_t(2));
        QCOMPARE(all[0].chiName, QStringLiteral("陳𨋢"));
        // The first row uses residentRow's default sex cell, so it is stored as true. The second
        // row's 女 is stored as false.
        QVERIFY(all[0].sex);
        QCOMPARE(all[0].tel, QStringLiteral("007"));
        QCOMPARE(all[0].birthDate, QDate(1935, 3, 4));
        // A bed of "007" must keep its zeros through csv and import, as the tel cell does.
        QCOMPARE(all[1].sid, QStringLiteral("007"));
        QCOMPARE(all[1].chiName, QStringLiteral("李美玲"));
        QVERIFY(!all[1].sex);
    }

    void farStrayCell() {
        TempDatabase db;
        // Three residents, a blank row, and one "x" far down and to the right: the import needs
        // the three rows only, not the whole used range up to the stray cell.
        FlatSheet sheet{{headerRow(),
                         residentRow("A1", "陳大文", "d:2020-01-01", "d:1935-03-04"),
                         residentRow("A2", "李美玲", "d:2020-01-01", "d:1935-03-04"),
                         residentRow("A3", "黃志強", "d:2020-01-01", "d:1935-03-04"),
                         {"rows:499995"},
                         {"skip:2000", "t:x"}}};
        // Header, 3 residents, 499995 blank rows and the stray row make 500,000 rows. Skipping
        // 2000 columns puts "x" in column 2,001.
        const QString file = made(sheet, "stray", "xlsx", "xlsx");
        QVERIFY(!file.isEmpty());
        qint64 before = 0;
        qint64 after = 0;
        // Peak memory of the office process is sampled around the read alone, so conversion and
        // startup do not count.
        const QString told = importFile(file, [&](TTavroExcel& excel, const TransferProgress& p) {
            before = peakMemoryKb(officeProcessId());
            const int rows = readResidents(excel, p);
            after = peakMemoryKb(officeProcessId());
            return rows;
        });
        QCOMPARE(told, success(3, file));
        QCOMPARE(residentCount(), 3);
        // Reading the used range (500,000 rows by 2,001 columns) would take gigabytes.
        QVERIFY(before > 0);
        // 100 * 1024 kB is a 100 MB ceiling on the office's growth during the read.
        QVERIFY2(after - before < 100 * 1024,
                 qPrintable(QStringLiteral("%1 kB -> %2 kB").arg(before).arg(after)));
    }

    void officeStopsDuringImport() {
        TempDatabase db;
        FlatSheet sheet{{headerRow()}};
        for (int i = 1; i <= 1500; ++i)
            sheet.rows << residentRow(QString::number(i), "院友", "d:2020-01-01", "d:1935-03-04");
        const QString file = made(sheet, "long", "xlsx", "xlsx");
        QVERIFY(!file.isEmpty());
        bool killed = false;
        // The reader is wrapped so its progress callback can kill the office midway while still
        // passing each step on through p.
        const QString told = importFile(file, [&](TTavroExcel& excel, const TransferProgress& p) {
            return readResidents(excel, [&](int done, int total) {
                // killed keeps the kill to one attempt, at row 600 of 1500, which is well before
                // the read ends.
                if (done == 600 && !killed) {
                    killed = ::kill(static_cast<pid_t>(officeProcessId()), SIGKILL) == 0;
                }
                return p(done, total);
            });
        });
        QVERIFY(killed);
        QCOMPARE(told,
                 QStringLiteral("試算表程式 LibreOffice 在讀取檔案 %1 時停止了, 檔案沒有讀完. "
                                "沒有匯入任何資料.")
                     .arg(file));
        QCOMPARE(residentCount(), 0);
        // The next import starts a new office.
        FlatSheet small{{headerRow(), residentRow("A1", "陳大文", "d:2020-01-01", "d:1935-03-04")}};
        const QString next = made(small, "after", "xlsx", "xlsx");
        // A fresh sheet converts and imports after the kill, so both officeConvert and the import
        // must start a new office.
        QCOMPARE(importFile(next, readResidents), success(1, next));
    }

    void notASpreadsheet_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected"); // %1: the file
        const QString notOne =
            QStringLiteral("檔案 %1 不是程式能讀取的試算表檔案 (xls, xlsx, ods, 或 "
                           "UTF-8 / Big5 編碼的 csv). 沒有匯入任何資料.");
        // Seeded with 17, the "random" bytes are the same on every run, so a failure can be
        // repeated.
        QByteArray random(4096, '\0');
        QRandomGenerator generator(17);
        for (char& b : random)
            b = static_cast<char>(generator.bounded(256));
        // All three files carry an .xls name, so only the content decides the refusal. An empty
        // file has its own message.
        QTest::newRow("random bytes") << "random.xls" << random << notOne;
        QTest::newRow("zero bytes") << "empty.xls" << QByteArray()
                                    << QStringLiteral("檔案 %1 是空的, 不是試算表檔案. "
                                                      "沒有匯入任何資料.");
        QImage picture(32, 32, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QByteArray png;
        {
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            picture.save(&buffer, "PNG");
        }
        QTest::newRow("picture") << "picture.xls" << png << notOne;
    }

    void notASpreadsheet() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        TempDatabase db;
        // Written beside the temporary database rather than in dir_. %1 in the expected text
        // becomes this path.
        const QString file = db.filePath(name);
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        QCOMPARE(importFile(file, readResidents), expected.arg(file));
        QCOMPARE(residentCount(), 0);
    }

    void errorCellsReadAsShown() {
        TempDatabase db;
        QStringList bed = residentRow("", "李美玲", "d:2020-01-01", "d:1935-03-04");
        // An error cell in the bed column still counts as filled, so reading does not stop there
        // and the row is stored with the shown text.
        bed[0] = "f:of:=1/0"; // the bed number shows #DIV/0!: not blank, the rows go on
        QStringList remark = residentRow("A3", "黃志強", "d:2020-01-01", "d:1935-03-04");
        remark[9] = "f:of:=1/0";
        FlatSheet sheet{{headerRow(), residentRow("A1", "陳大文", "d:2020-01-01", "d:1935-03-04"),
                         bed, remark}};
        const QString file = made(sheet, "errors", "xls", "xls");
        QVERIFY(!file.isEmpty());
        QCOMPARE(importFile(file, readResidents), success(3, file));
        const auto all = storedResidents();
        QCOMPARE(all.size(), std::size_t(3));
        // all[1] is the row whose bed is an error; its sid holds the error text as shown.
        QCOMPARE(all[1].sid, QStringLiteral("#DIV/0!"));
        QCOMPARE(all[2].remark, QStringLiteral("#DIV/0!"));

        // In a date column an error is not a date.
        QStringList badDate = residentRow("A4", "何", "d:2020-01-01", "f:of:=1/0");
        const QString refused = made(FlatSheet{{headerRow(), badDate}}, "errordate", "xls", "xls");
        QCOMPARE(importFile(refused, readResidents),
                 QStringLiteral("匯入失敗: 第 2 行第 12 欄 (出生日期) 的 \"#DIV/0!\" 不是日期. "
                                "沒有匯入任何資料."));
    }

    void dateNumberOutOfRange() {
        TempDatabase db;
        FlatSheet sheet{{headerRow(), residentRow("A1", "陳大文", "d:2020-01-01", "d:1935-03-04"),
                         residentRow("A2", "李美玲", "d:2020-01-01", "dn:1e20")}};
        const QString file = made(sheet, "huge", "xls", "xls");
        QVERIFY(!file.isEmpty());
        const QString told = importFile(file, readResidents);
        // Only the start and end are compared, so the quoted cell text between them is left
        // unchecked.
        QVERIFY2(told.startsWith(QStringLiteral("匯入失敗: 第 3 行第 12 欄 (出生日期) 的 \"")) &&
                     told.endsWith(QStringLiteral("\" 不是日期. 沒有匯入任何資料.")),
                 qPrintable(told));
        QCOMPARE(residentCount(), 0);
    }

    // Two modals are expected in order: first the progress window, whose cancel is clicked, then
    // the final message.
    void cancelLeavesNothing() {
        TempDatabase db;
        FlatSheet sheet{{headerRow()}};
        for (int i = 1; i <= 3000; ++i)
            sheet.rows << residentRow(QString::number(i), "院友", "d:2020-01-01", "d:1935-03-04");
        const QString file = made(sheet, "cancel", "xlsx", "xlsx");
        QVERIFY(!file.isEmpty());
        // A zero delay shows the progress window at once, before the 3000 rows are read.
        setProgressDelay(0);
        setFileNameChooser([file](QWidget*, bool) { return file; });
        QString shown;
        ModalDriver::expect([&shown](QWidget* d) {
            auto* progress = qobject_cast<QProgressDialog*>(d);
            QVERIFY(progress);
            shown = progress->labelText();
            QPushButton* cancel = progress->findChild<QPushButton*>();
            QVERIFY(cancel);
            QCOMPARE(cancel->text(), QStringLiteral("取消 Esc"));
            QTest::mouseClick(cancel, Qt::LeftButton);
        });
        QString told;
        ModalDriver::expect([&told](QWidget* d) { told = dialogMessage(d); });
        QWidget owner;
        bool refreshed = false;
        // The refresh callback runs only on success; on cancel, refreshed must stay false.
        runListImport(&owner, readResidents, [&] { refreshed = true; });
        QVERIFY(ModalDriver::waitDone(120000));
        // The window counted the rows: "正在匯入 第 n 行, 共 3000 行."
        QVERIFY2(shown.contains(QStringLiteral("共 3000 行")), qPrintable(shown));
        QCOMPARE(told, QStringLiteral("匯入已取消, 沒有匯入任何資料."));
        QVERIFY(!refreshed);
        // The rollback comes after the dialogs, so the count reflects only what the cancelled
        // import committed.
        tavroDatabase::current().rollback();
        QCOMPARE(residentCount(), 0);
    }

    void drugImportStopsAtBlankName() {
        TempDatabase db;
        const QStringList header{"t:名稱", "t:來源", "t:備註", "t:每天次數", "t:每次數量"};
        // The third data row has no name. Reading stops there, so LATER, after it, is never
        // imported.
        FlatSheet sheet{{header,
                         {"t:PANADOL", "t:醫院", "", "t:3", "t:2"},
                         {"t:ASPIRIN", "t:診所", "", "t:1", "t:1"},
                         {"", "t:診所", "t:沒有名稱", "t:1", "t:1"},
                         {"t:LATER", "t:醫院", "", "t:2", "t:1"}}};
        const QString file = made(sheet, "drugs", "xls", "xls");
        QVERIFY(!file.isEmpty());
        QCOMPARE(importFile(file, readDrugs), success(2, file));
        dbCursor<Drug> c;
        QCOMPARE(c.select(), 2);
        QStringList names;
        do
            names << QString::fromUtf8(c->name);
        while (c.next());
        // The cursor has no order, so the names are sorted before they are compared.
        names.sort();
        QCOMPARE(names, (QStringList{"ASPIRIN", "PANADOL"}));
    }

    void importDialogOffersSpreadsheets() {
        const QString xlsx = dir_.filePath(QStringLiteral("list.xlsx"));
        QFile f(xlsx);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Only the zip signature is written, enough for the file to exist under an .xlsx name.
        f.write("PK\x03\x04");
        f.close();
        QStringList filters;
        // The dialog is pointed at dir_ and given the name, and Return accepts it. Its filters are
        // kept for the check below.
        ModalDriver::expect([&](QWidget* d) {
            auto* dialog = qobject_cast<QFileDialog*>(d);
            QVERIFY(dialog);
            filters = dialog->nameFilters();
            dialog->setDirectory(dir_.path());
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            name->setText(QStringLiteral("list.xlsx"));
            QTest::keyClick(name, Qt::Key_Return);
        });
        QWidget owner;
        const QString chosen = askImportFileName(&owner);
        QVERIFY(ModalDriver::waitDone(30000));
        QCOMPARE(filters, (QStringList{QStringLiteral("試算表檔案 (*.xls *.xlsx *.ods *.csv)"),
                                       QStringLiteral("所有檔案 (*)")}));
        QCOMPARE(chosen, xlsx);
    }

private:
    // Made by the office from source in format; empty when the office could not.
    QString made(const FlatSheet& sheet, const QString& name, const QString& filter,
                 const QString& extension) {
        // The sheet is written as flat ODF in dir_, then converted by the office to filter with
        // extension. The result is empty when conversion fails.
        const QString source = writeFlatSpreadsheet(dir_.filePath(name + ".fods"), sheet);
        return officeConvert(source, filter, extension, dir_.path());
    }

    // Holds every generated file for the lifetime of the test class; initTestCase checks that it
    // is valid.
    QTemporaryDir dir_;
    // Created in initTestCase and released in cleanupTestCase, so one office serves all tests,
    // apart from the restart that officeStopsDuringImport forces.
    std::unique_ptr<OfficeKeepAlive> keep_;
};

DOSARIX_TEST_MAIN(TestImportFiles)
#include "test_importfiles.moc"
