// Imports of files the office suite made itself (a flat ODF workbook written here, converted
// by `soffice --convert-to`), as homes bring them: each is read right or refused with a
// message, and a refused or cancelled import leaves nothing behind.

#include "drugs/drug_transfer.h"
#include "office/listtransfer.h"
#include "office/tavroexcel.h"
#include "residents/patient_transfer.h"
#include "storage/storage.h"
#include "storage/testaccess.h"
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
#include <utility>

namespace {

QStringList headerRow() {
    QStringList r;
    for (const QString& h : residentSheetHeaders())
        r << "t:" + h;
    return r;
}

// A resident row: bed, name, the two date cells as given, sex; the other columns filled.
QStringList residentRow(const QString& bed, const QString& name, const QString& reg,
                        const QString& birth, const QString& sex = QStringLiteral("t:男")) {
    return {"t:" + bed,   "t:盤尼西林", "t:" + name,  "t:A123456(7)", "t:007",
            "t:91234567", "t:陳小明",   "t:98765432", "t:九龍彌敦道", "t:備註",
            reg,          birth,        sex};
}

struct Stored {
    QString sid, chiName, tel, remark;
    QDate regDate, birthDate;
    bool sex = false;
};

std::vector<Stored> storedResidents() {
    std::vector<Stored> all;
    dbCursor<Patient> c;
    if (c.select(dbQuery().orderBy("id")) == 0)
        return all;
    do {
        all.push_back({QString::fromUtf8(c->sid), QString::fromUtf8(c->chiName),
                       QString::fromUtf8(c->tel), QString::fromUtf8(c->remark),
                       toTDateTime(c->regDate).date(), c->birthDate.toQDateTime().date(), c->sex});
    } while (c.next());
    return all;
}

int residentCount() {
    dbCursor<Patient> c;
    return c.select();
}

// Runs the list import on file as F6 does and returns the message it ends with.
QString importFile(const QString& file, const ListReader& read) {
    setFileNameChooser([file](QWidget*, bool) { return file; });
    QString told;
    ModalDriver::expect([&told](QWidget* d) { told = dialogMessage(d); });
    QWidget owner;
    runListImport(&owner, read, [] {});
    if (!ModalDriver::waitDone(120000))
        return QStringLiteral("(no message)");
    dbTestAccess::rollback(tavroDatabase::current()); // whatever was not committed is gone
    return told;
}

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

// Writes bytes into a new file name in the database directory and returns its path.
QString plantFile(TempDatabase& db, const QString& name, const QByteArray& bytes) {
    const QString file = db.filePath(name);
    QFile f(file);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return file;
}

// The text each progress window shows as it appears.
struct ProgressShown : QObject {
    QStringList texts;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show)
            if (auto* window = qobject_cast<QProgressDialog*>(watched))
                texts << window->labelText();
        return false;
    }
};

} // namespace

class TestImportFiles : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        keep_ = std::make_unique<OfficeKeepAlive>();
    }
    void cleanupTestCase() { keep_.reset(); }
    // The progress window would stand in for the message the tests wait for.
    void init() { setProgressDelay(std::numeric_limits<int>::max()); }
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
        FlatSheet sheet{{headerRow(), residentRow("A1", "陳大文", "t:2020-05-01", "t:04/03/1935"),
                         residentRow("A2", "李美玲", "t:2020-05-01", "t:13/03/1935")}};
        const QString file = made(sheet, "textdates", "xls", "xls");
        QVERIFY(!file.isEmpty());
        const QString told = importFile(file, readResidents);
        const QString locale = QLocale::system().name();
        if (locale == QLatin1String("en_US")) {
            // Month first: 04/03 is 3 April, so 13/03 is in another order and stops it all.
            // The way to write it is shown by example, in the user's own order.
            QCOMPARE(told, QStringLiteral("匯入失敗: 第 3 行第 12 欄 (出生日期) 的 \"13/03/1935\" "
                                          "不是預期的日期格式: 日期應寫成 6/15/1935 或 "
                                          "1935-06-15. 沒有匯入任何資料."));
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

    void textFileUnderSpreadsheetName() {
        QFETCH(int, encoding);
        QFETCH(bool, bom);
        TempDatabase db;
        // 𨋢 (lift) is one of Hong Kong's own characters, in Big5-HKSCS and not in Big5.
        FlatSheet sheet{{headerRow(), residentRow("A1", "陳𨋢", "t:2020-05-01", "t:1935-03-04"),
                         residentRow("007", "李美玲", "t:2021-12-31", "t:1940-11-03", "t:女")}};
        const QString name = QStringLiteral("text%1%2").arg(encoding).arg(bom ? "bom" : "");
        const QString csv =
            made(sheet, name,
                 QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,%1").arg(encoding), "csv");
        QVERIFY(!csv.isEmpty());
        QByteArray bytes = fileBytes(csv);
        QVERIFY(bytes.contains("1935-03-04"));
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
        QVERIFY(all[0].sex);
        QCOMPARE(all[0].tel, QStringLiteral("007"));
        QCOMPARE(all[0].birthDate, QDate(1935, 3, 4));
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
        const QString file = made(sheet, "stray", "xlsx", "xlsx");
        QVERIFY(!file.isEmpty());
        qint64 before = 0;
        qint64 after = 0;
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
        const QString told = importFile(file, [&](TTavroExcel& excel, const TransferProgress& p) {
            return readResidents(excel, [&](int done, int total) {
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
        // The next import starts a new office, and says so from the start: the progress window
        // is up before the office is, whatever the progress delay.
        FlatSheet small{{headerRow(), residentRow("A1", "陳大文", "d:2020-01-01", "d:1935-03-04")}};
        const QString next = made(small, "after", "xlsx", "xlsx");
        QCOMPARE(officeProcessId(), 0);
        ProgressShown shown;
        qApp->installEventFilter(&shown);
        QCOMPARE(importFile(next, readResidents), success(1, next));
        qApp->removeEventFilter(&shown);
        QCOMPARE(shown.texts,
                 QStringList{QStringLiteral("正在啟動試算表程式 LibreOffice, 請稍候 ...")});
    }

    void notASpreadsheet_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected"); // %1: the file
        const QString notOne =
            QStringLiteral("檔案 %1 不是程式能讀取的試算表檔案 (xls, xlsx, ods, 或 "
                           "UTF-8 / Big5 編碼的 csv). 沒有匯入任何資料.");
        QByteArray random(4096, '\0');
        QRandomGenerator generator(17);
        for (char& b : random)
            b = static_cast<char>(generator.bounded(256));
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
        // A PDF written in plain ASCII decodes as text; it is still no list.
        QTest::newRow("ASCII PDF named .csv")
            << "letter.csv"
            << QByteArray("%PDF-1.1\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                          "trailer\n<< /Root 1 0 R >>\n%%EOF\n")
            << notOne;
    }

    void notASpreadsheet() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        TempDatabase db;
        const QString file = plantFile(db, name, bytes);
        QCOMPARE(importFile(file, readResidents), expected.arg(file));
        QCOMPARE(residentCount(), 0);
    }

    void errorCellsReadAsShown() {
        TempDatabase db;
        QStringList bed = residentRow("", "李美玲", "d:2020-01-01", "d:1935-03-04");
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
        QVERIFY2(told.startsWith(QStringLiteral("匯入失敗: 第 3 行第 12 欄 (出生日期) 的 \"")) &&
                     told.endsWith(QStringLiteral("\" 不是日期. 沒有匯入任何資料.")),
                 qPrintable(told));
        QCOMPARE(residentCount(), 0);
    }

    // Cancel pressed in the progress window at row 1,500 of 3,000, from inside the import:
    // it always lands mid-import, whatever the speed of the machine.
    void cancelLeavesNothing() {
        TempDatabase db;
        FlatSheet sheet{{headerRow()}};
        for (int i = 1; i <= 3000; ++i)
            sheet.rows << residentRow(QString::number(i), "院友", "d:2020-01-01", "d:1935-03-04");
        const QString file = made(sheet, "cancel", "xlsx", "xlsx");
        QVERIFY(!file.isEmpty());
        setProgressDelay(0);
        setFileNameChooser([file](QWidget*, bool) { return file; });
        QString shown;
        QString cancelCaption;
        int lastAsked = 0;
        QWidget owner;
        const ListReader read = [&](TTavroExcel& excel, const TransferProgress& progress) {
            return readResidents(excel, [&](int done, int total) {
                lastAsked = done;
                if (done == 1500) {
                    // The user presses Cancel in the window on screen.
                    auto* window = owner.findChild<QProgressDialog*>();
                    QPushButton* cancel = window ? window->findChild<QPushButton*>() : nullptr;
                    if (window && cancel && window->isVisible()) {
                        shown = window->labelText();
                        cancelCaption = cancel->text();
                        QTest::mouseClick(cancel, Qt::LeftButton);
                    }
                }
                return progress(done, total);
            });
        };
        QString told;
        ModalDriver::expect([&told](QWidget* d) { told = dialogMessage(d); });
        bool refreshed = false;
        runListImport(&owner, read, [&] { refreshed = true; });
        QVERIFY(ModalDriver::waitDone(120000));
        // The window counted the rows: "正在匯入 第 n 行, 共 3000 行."; the import stopped at
        // the first question after the cancel.
        QVERIFY2(shown.contains(QStringLiteral("共 3000 行")), qPrintable(shown));
        QCOMPARE(cancelCaption, QStringLiteral("取消 Esc"));
        QCOMPARE(lastAsked, 1500);
        QCOMPARE(told, QStringLiteral("匯入已取消, 沒有匯入任何資料."));
        QVERIFY(!refreshed);
        dbTestAccess::rollback(tavroDatabase::current());
        QCOMPARE(residentCount(), 0);
    }

    // Lists saved as text, as the office writes them in different locales, and files that
    // are not the list asked for: each is read at its own separator or refused with a reason.
    void textListsReadOrRefused_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("drugs");         // the drug import; else the resident import
        QTest::addColumn<QString>("expected");   // %1: the file
        QTest::addColumn<QStringList>("stored"); // drug names or residents' names, sorted
        const QStringList residentHeaders = residentSheetHeaders();
        auto drugList = [](const char* sep) {
            const QByteArray s(sep);
            return "名稱" + s + "來源" + s + "備註" + s + "每天次數" + s + "每次數量\r\n" +
                   "PANADOL" + s + "醫院" + s + s + "3" + s + "2\r\n" + "\"ASPIRIN" + s +
                   " 100MG\"" + s + "\"診所, 九龍\"" + s + "飯後" + s + "1" + s + "1\r\n";
        };
        auto residentList = [&](const char* sep, const QByteArray& birth) {
            const QByteArray s(sep);
            QByteArray out = residentHeaders.join(QString::fromLatin1(sep)).toUtf8() + "\n";
            for (const char* name : {"陳大文", "李美玲"})
                out += "A1" + s + "\"盤尼西林; 阿士匹靈\"" + s + name + s + "A123456(7)" + s +
                       "007" + s + "91234567" + s + "陳小明" + s + "98765432" + s + "九龍彌敦道" +
                       s + "備註" + s + "2020-05-01" + s + birth + s + "男\n";
            return out;
        };
        const QString done = QStringLiteral("%1資料已成功由%2輸入.");
        for (const auto& [label, sep] :
             {std::pair{"comma", ","}, std::pair{"semicolon", ";"}, std::pair{"tab", "\t"}}) {
            QTest::addRow("drugs, %s", label)
                << QStringLiteral("drugs-%1.csv").arg(label) << drugList(sep) << true
                << done.arg(2).arg(QStringLiteral("%1"))
                << QStringList{QStringLiteral("ASPIRIN%1 100MG").arg(QLatin1String(sep)),
                               QStringLiteral("PANADOL")};
            QTest::addRow("residents, %s", label)
                << QStringLiteral("residents-%1.txt").arg(label) << residentList(sep, "1935-03-04")
                << false << done.arg(2).arg(QStringLiteral("%1"))
                << QStringList{QStringLiteral("李美玲"), QStringLiteral("陳大文")};
        }
        QTest::newRow("drug header only") << "header.csv" << QByteArray("名稱;來源;備註\n") << true
                                          << done.arg(0).arg(QStringLiteral("%1")) << QStringList();
        QTest::newRow("drug list imported as residents")
            << "drugs.csv" << drugList(";") << false
            << QStringLiteral("匯入失敗: 檔案 %1 不是院友清單: 它的第一格是 \"名稱\", "
                              "院友清單的第一格應該是 \"床號\". 沒有匯入任何資料.")
            << QStringList();
        QTest::newRow("resident list imported as drugs")
            << "residents.csv" << residentList(",", "1935-03-04") << true
            << QStringLiteral("匯入失敗: 檔案 %1 不是藥物清單: 它的第一格是 \"床號\", "
                              "藥物清單的第一格應該是 \"名稱\". 沒有匯入任何資料.")
            << QStringList();
        QTest::newRow("a header of another program")
            << "english.csv" << QByteArray("Name|Source|Remark\nPANADOL|Hospital|\n") << true
            << QStringLiteral("匯入失敗: 檔案 %1 不是藥物清單: 它的第一格是 "
                              "\"Name|Source|Remark\", 藥物清單的第一格應該是 \"名稱\". "
                              "沒有匯入任何資料.")
            << QStringList();
        // en_US's own short format has a two-digit year; no locale's may be used for it.
        QTest::newRow("two-digit year")
            << "twodigits.csv" << residentList(",", "1/13/19") << false
            << QStringLiteral("匯入失敗: 第 2 行第 12 欄 (出生日期) 的 \"1/13/19\" 年份只有兩位"
                              "數字, 不知道是哪一個世紀: 日期應寫成 %1 (四位數字的年份) 或 "
                              "1935-06-15. 沒有匯入任何資料.")
                   .arg(dateText(QDate(1935, 6, 15)))
            << QStringList();
        QTest::newRow("a year before 1900")
            << "old.csv" << residentList(",", "1899-12-29") << false
            << QStringLiteral("匯入失敗: 第 2 行第 12 欄 (出生日期) 的 \"1899-12-29\" 不在 1900 "
                              "年至 2100 年之間, 不是有效的日期. 沒有匯入任何資料.")
            << QStringList();
    }

    void textListsReadOrRefused() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, drugs);
        QFETCH(QString, expected);
        QFETCH(QStringList, stored);
        TempDatabase db;
        const QString file = plantFile(db, name, bytes);
        // Messages that name no file have no %1.
        QCOMPARE(importFile(file, drugs ? ListReader(readDrugs) : ListReader(readResidents)),
                 expected.contains(QLatin1String("%1")) ? expected.arg(file) : expected);
        QStringList names;
        if (drugs) {
            dbCursor<Drug> c;
            if (c.select() > 0)
                do
                    names << QString::fromUtf8(c->name);
                while (c.next());
        } else {
            for (const Stored& r : storedResidents())
                names << r.chiName;
        }
        names.sort();
        QCOMPARE(names, stored);
        if (!drugs && !stored.isEmpty())
            QCOMPARE(storedResidents().front().birthDate, QDate(1935, 3, 4));
    }

    // A workbook whose list is not on its first sheet (a cover page first) is read from the
    // first sheet that starts with the list's heading.
    void workbookListOnALaterSheet() {
        TempDatabase db;
        const QStringList header{"t:名稱", "t:來源", "t:備註", "t:每天次數", "t:每次數量"};
        FlatSheet sheet{{header,
                         {"t:PANADOL", "t:醫院", "", "t:3", "t:2"},
                         {"t:ASPIRIN", "t:診所", "", "t:1", "t:1"}}};
        sheet.sheetsBefore = {{{"t:藥物清單", "t:2026 年 12 月"}}, {{"t:說明"}, {"t:見下頁"}}};
        const QString file = made(sheet, "later-sheet", "xlsx", "xlsx");
        QVERIFY(!file.isEmpty());
        QCOMPARE(importFile(file, readDrugs), success(2, file));
        QCOMPARE(residentCount(), 0);
        dbCursor<Drug> c;
        QCOMPARE(c.select(), 2);

        // No sheet starts with the heading: refused, naming what the first sheet holds.
        FlatSheet none{{{"t:Drug"}, {"t:PANADOL"}}};
        none.sheetsBefore = {{{"t:藥物清單"}}};
        const QString other = made(none, "no-list", "xlsx", "xlsx");
        QCOMPARE(importFile(other, readDrugs),
                 QStringLiteral("匯入失敗: 檔案 %1 不是藥物清單: 沒有一頁的第一格是 \"名稱\" "
                                "(第一頁的第一格是 \"藥物清單\"). 沒有匯入任何資料.")
                     .arg(other));
    }

    // Date serials no register holds: refused with the row, never stored as "no date" or as
    // a date centuries away.
    void dateSerialsOutOfRange_data() {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("says");
        QTest::newRow("-1") << "-1"
                            << "不在 1900 年至 2100 年之間, 不是有效的日期.";
        QTest::newRow("0") << "0"
                           << "不在 1900 年至 2100 年之間, 不是有效的日期.";
        QTest::newRow("year 2200") << "110000"
                                   << "不在 1900 年至 2100 年之間, 不是有效的日期.";
        QTest::newRow("10^9") << "1000000000"
                              << "不是日期.";
    }

    void dateSerialsOutOfRange() {
        QFETCH(QString, serial);
        QFETCH(QString, says);
        TempDatabase db;
        FlatSheet sheet{{headerRow(), residentRow("A1", "陳大文", "d:2020-01-01", "d:1935-03-04"),
                         residentRow("A2", "李美玲", "d:2020-01-01", "dn:" + serial)}};
        const QString file = made(sheet, "serial" + serial, "xls", "xls");
        QVERIFY(!file.isEmpty());
        const QString told = importFile(file, readResidents);
        QVERIFY2(told.startsWith(QStringLiteral("匯入失敗: 第 3 行第 12 欄 (出生日期) 的 \"")) &&
                     told.endsWith(says + QStringLiteral(" 沒有匯入任何資料.")),
                 qPrintable(told));
        QCOMPARE(residentCount(), 0);
    }

    void drugImportStopsAtBlankName() {
        TempDatabase db;
        const QStringList header{"t:名稱", "t:來源", "t:備註", "t:每天次數", "t:每次數量"};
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
        names.sort();
        QCOMPARE(names, (QStringList{"ASPIRIN", "PANADOL"}));
    }

    void importDialogOffersSpreadsheets() {
        const QString xlsx = dir_.filePath(QStringLiteral("list.xlsx"));
        QFile f(xlsx);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("PK\x03\x04");
        f.close();
        QStringList filters;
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
        QCOMPARE(filters,
                 (QStringList{QStringLiteral("試算表檔案 (*.xls *.xlsx *.ods *.csv *.txt)"),
                              QStringLiteral("所有檔案 (*)")}));
        QCOMPARE(chosen, xlsx);
    }

private:
    // Made by the office from source in format; empty when the office could not.
    QString made(const FlatSheet& sheet, const QString& name, const QString& filter,
                 const QString& extension) {
        const QString source = writeFlatSpreadsheet(dir_.filePath(name + ".fods"), sheet);
        return officeConvert(source, filter, extension, dir_.path());
    }

    QTemporaryDir dir_;
    std::unique_ptr<OfficeKeepAlive> keep_;
};

DOSARIX_TEST_MAIN(TestImportFiles)
#include "test_importfiles.moc"
