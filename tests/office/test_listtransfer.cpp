// Resident and drug lists to and from spreadsheet files, through the real LibreOffice: round
// trips, files the office made itself, where an import stops, and imports that are all or
// nothing.

#include "drugs/drug_transfer.h"
#include "drugs/druglistform.h"
#include "office/listtransfer.h"
#include "office/tavroexcel.h"
#include "residents/patient_transfer.h"
#include "residents/patientlistform.h"
#include "storage/storage.h"
#include "storage/testaccess.h"
#include "tests/support/officefiles.h"
#include "tests/support/testsupport.h"

#include <QFile>
#include <QProgressDialog>
#include <QTableWidget>
#include <QTest>

#include <algorithm>
#include <limits>
#include <vector>

namespace {

// One resident as plain Qt values, the form the tests build fixtures in and compare against;
// makePatient turns it into a stored Patient, and readBack turns a stored Patient back into this
// form.
struct ResidentData {
    QString sid, engName, chiName, hkid, tel, mobile, contactPerson, contactTel, address, remark;
    QDate regDate, birthDate;
    bool sex;
};

// Each text field goes through dbText. The registration date gets a fixed time of 9:30 and the
// birth date gets none, so only the day of each date is carried.
Patient makePatient(const ResidentData& d, std::int32_t id) {
    auto s = [](const QString& t) { return dbText(t); };
    Patient p;
    p.id = id;
    p.sid = s(d.sid);
    p.engName = s(d.engName);
    p.chiName = s(d.chiName);
    p.hkid = s(d.hkid);
    p.tel = s(d.tel);
    p.mobile = s(d.mobile);
    p.contactPerson = s(d.contactPerson);
    p.contactTel = s(d.contactTel);
    p.address = s(d.address);
    p.remark = s(d.remark);
    // The 9:30 does not matter to the comparisons: readBack keeps only the date part of regDate.
    p.regDate = toDbDateTime(QDateTime(d.regDate, QTime(9, 30)));
    p.birthDate = tavroTDateTime(toCalendarReal(QDateTime(d.birthDate, QTime())));
    p.sex = d.sex;
    return p;
}

// The insert runs inside dbWrite. The record's oid is returned so a test can name the residents to
// export, in any order it likes.
oid_t addResident(const ResidentData& d, std::int32_t id) {
    oid_t stored = 0;
    dbWrite([&] { stored = insert(makePatient(d, id)).oid; });
    return stored;
}

// Stored byte strings are read as UTF-8, and both dates are cut down to their day. This makes the
// result directly comparable with the ResidentData that was stored.
ResidentData readBack(const Patient& p) {
    auto q = [](const char* t) { return QString::fromUtf8(t); };
    return {q(p.sid),
            q(p.engName),
            q(p.chiName),
            q(p.hkid),
            q(p.tel),
            q(p.mobile),
            q(p.contactPerson),
            q(p.contactTel),
            q(p.address),
            q(p.remark),
            toTDateTime(p.regDate).date(),
            p.birthDate.toQDateTime().date(),
            p.sex};
}

// The fields that differ, for the failure message; empty when none.
QString differences(const ResidentData& a, const ResidentData& b) {
    QStringList out;
    auto check = [&](const char* name, const QString& x, const QString& y) {
        if (x != y)
            out << QStringLiteral("%1: '%2' != '%3'").arg(QLatin1String(name), x, y);
    };
    check("sid", a.sid, b.sid);
    check("engName", a.engName, b.engName);
    check("chiName", a.chiName, b.chiName);
    check("hkid", a.hkid, b.hkid);
    check("tel", a.tel, b.tel);
    check("mobile", a.mobile, b.mobile);
    check("contactPerson", a.contactPerson, b.contactPerson);
    check("contactTel", a.contactTel, b.contactTel);
    check("address", a.address, b.address);
    check("remark", a.remark, b.remark);
    // Dates are compared as ISO text, so a mismatch reads as yyyy-mm-dd in the failure message.
    check("regDate", a.regDate.toString(Qt::ISODate), b.regDate.toString(Qt::ISODate));
    check("birthDate", a.birthDate.toString(Qt::ISODate), b.birthDate.toString(Qt::ISODate));
    // Sex is shown as "m" or "f" so it can go through the same text comparison.
    check("sex", a.sex ? "m" : "f", b.sex ? "m" : "f");
    return out.join(QStringLiteral("; "));
}

// Every field is filled here, including an address with a CRLF line break and a 1935 birth date
// whose four-digit year the export must keep.
const ResidentData chan{"A1",         "盤尼西林",   "陳大文",
                        "A123456(7)", "23456789",   "91234567",
                        "陳小明",     "98765432",   "九龍彌敦道 1 號\r\n3 樓 A 室",
                        "糖尿病",     {2020, 5, 1}, {1935, 2, 28},
                        true};
// Mostly empty fields and sex false, to check that empty cells and the other sex survive the round
// trip.
const ResidentData lee{"A2",     "", "李美玲",       "B765432(1)",  "",   "", "", "",
                       "香港仔", "", {2021, 12, 31}, {1940, 11, 3}, false};
// Texts that look like numbers ("007", "6000 0000") must come back as the same text.
const ResidentData wong{"B7", "亞士匹靈", "黃志強", "C111111(1)", "",           "6000 0000", "黃太",
                        "",   "",         "007",    {2024, 1, 5}, {1950, 1, 1}, true};

// Any table name other than "Patient" counts drugs. select() returns the number of records it
// found.
int countOf(const char* table) {
    if (QByteArray(table) == "Patient") {
        dbCursor<Patient> c;
        return c.select();
    }
    dbCursor<Drug> c;
    return c.select();
}

// Answers the next file dialog with path.
void chooseFile(const QString& path) {
    // path is captured by value, so the chooser still answers after this call returns.
    setFileNameChooser([path](QWidget*, bool) { return path; });
}

// into is captured by reference, so the caller's string must live until ModalDriver::waitDone has
// returned.
void expectMessage(QString& into) {
    ModalDriver::expect([&into](QWidget* d) { into = dialogMessage(d); });
}

// F5 in a list window, its file dialog answered with file: what the list then says (the offer
// to open the file declined).
QString pressExport(QWidget* list, const QString& file) {
    // Handles the single dialog that follows the export. It records the message and presses N, so
    // the file is not opened.
    QString told;
    chooseFile(file);
    ModalDriver::expect([&](QWidget* d) {
        told = dialogMessage(d);
        QTest::keyClick(d, Qt::Key_N);
    });
    pressKey(list, Qt::Key_F5);
    // If no dialog is answered within 60 s, a fixed text is returned instead, and the caller's
    // comparison fails with that text in its message.
    return ModalDriver::waitDone(60000) ? told : QStringLiteral("(nothing said)");
}

// F6 in a list window, its file dialog answered with file: what the list then says.
QString pressImport(QWidget* list, const QString& file) {
    QString told;
    chooseFile(file);
    expectMessage(told);
    pressKey(list, Qt::Key_F6);
    return ModalDriver::waitDone(60000) ? told : QStringLiteral("(nothing said)");
}

// The row count is the number of rows the model has loaded. In listExportsEveryRow this is one
// page (ListModel::pageRows), not every record.
int gridRows(const QWidget& list) {
    return list.findChild<QTableView*>(QStringLiteral("grid"))->model()->rowCount();
}

// A flat ODF workbook: rows of cells, each "t:text" or "d:yyyy-mm-dd" (a date cell).
QString writeFods(const QString& path, const QList<QStringList>& rows) {
    return writeFlatSpreadsheet(path, FlatSheet{rows});
}

// Thirteen cells in the sheet's column order. The two dates are passed through unchanged, so a
// caller chooses text cells ("t:") or real date cells ("d:"). Sex becomes 男 for true and 女 for
// false.
QStringList residentRow(const ResidentData& d, const QString& reg, const QString& birth) {
    return {"t:" + d.sid,
            "t:" + d.engName,
            "t:" + d.chiName,
            "t:" + d.hkid,
            "t:" + d.tel,
            "t:" + d.mobile,
            "t:" + d.contactPerson,
            "t:" + d.contactTel,
            "t:" + d.address,
            "t:" + d.remark,
            reg,
            birth,
            d.sex ? "t:男" : "t:女"};
}

// The sheet's own headings as text cells, so a written file has the same first row as an exported
// one.
QStringList headerRow() {
    QStringList r;
    for (const QString& h : residentSheetHeaders())
        r << "t:" + h;
    return r;
}

} // namespace

// Each slot builds its own TempDatabase. The office is held open across all slots by keep_, and
// cleanup resets the modal and file-dialog hooks between slots.
class TestListTransfer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Created once, so every test function runs against the same office until cleanupTestCase
        // releases it.
        keep_ = std::make_unique<OfficeKeepAlive>();
        // The progress window would stand in for the messages the tests wait for.
        setProgressDelay(std::numeric_limits<int>::max());
    }
    void cleanupTestCase() {
        keep_.reset();
        // Puts the progress delay back to 1000 once the whole run is over.
        setProgressDelay(1000);
    }
    // Clears dialog handlers a test did not use up, and the file chooser, so neither answers a
    // dialog in the next test.
    void cleanup() {
        ModalDriver::clear();
        setFileNameChooser({});
    }

    // Three residents are stored; two are exported and imported again. The imports are added, so
    // five records must exist afterwards.
    void residentsRoundTrip() {
        TempDatabase db;
        const oid_t a = addResident(chan, 1);
        addResident(lee, 2);
        const oid_t c = addResident(wong, 3);
        const QString file = db.filePath(QStringLiteral("residents.xls"));
        {
            // A search result: the first and third resident, third first.
            TTavroExcel excel(file);
            // Rows go in the given order: row 2 holds wong (oid c) and row 3 holds chan (oid a).
            writeResidents(excel, {c, a});
            QVERIFY(excel.save(file));
        }
        int imported = 0;
        {
            TTavroExcel excel(file);
            // getCellText takes column and then row: column 13 of row 1 is the sex heading.
            QCOMPARE(excel.getCellText(13, 1), QStringLiteral("性別"));
            // Birth dates keep their four-digit year in the file.
            QVERIFY(excel.getCellText(12, 3).contains(QStringLiteral("1935")));
            dbWrite([&] { imported = readResidents(excel); });
        }
        QCOMPARE(imported, 2);
        dbCursor<Patient> cursor;
        // The three originals have ids 1 to 3 and the two imports follow, so ordering by id puts
        // the imports at indexes 3 and 4.
        QCOMPARE(cursor.select(dbQuery().orderBy("id")), 5);
        std::vector<Patient> all;
        std::vector<ResidentData> data;
        // select() has already placed the cursor on the first record, so it is read before next()
        // is called.
        do {
            data.push_back(readBack(*cursor));
            all.push_back(*cursor);
        } while (cursor.next());
        // New records, in file order, with the next ids, every field as it was.
        QCOMPARE(all[3].id, 4);
        QCOMPARE(all[4].id, 5);
        QCOMPARE(differences(data[3], wong), QString());
        QCOMPARE(differences(data[4], chan), QString());
        QCOMPARE(data[4].birthDate.year(), 1935);
        QCOMPARE(data[4].address, QStringLiteral("九龍彌敦道 1 號\r\n3 樓 A 室"));
        // Fields the sheet does not carry start at their defaults: not on leave, and no takes.
        QVERIFY(!all[3].isLeave);
        QVERIFY(all[3].takes.empty());
    }

    // The same source sheet, saved by the office in the format its extension names.
    void officeMadeFilesImport_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("xlsx") << "office.xlsx";
        QTest::newRow("xls") << "office.xls";
    }

    void officeMadeFilesImport() {
        QFETCH(QString, name);
        TempDatabase db;
        // Real date cells shown as d.m.yyyy, saved by the office in its own formats.
        const QString fods =
            writeFods(db.filePath(QStringLiteral("source.fods")),
                      {headerRow(), residentRow(chan, "d:2020-05-01", "d:1935-02-28"),
                       residentRow(lee, "d:2021-12-31", "d:1940-11-03")});
        const QString file = db.filePath(name);
        {
            TTavroExcel excel(fods);
            // A non-empty file name shows that the office opened the .fods file.
            QVERIFY(!excel.fileName().isEmpty());
            // Row 2 is chan. The cell holds a date, and its shown text is the office's d.m.yyyy
            // form.
            QCOMPARE(excel.getCellText(12, 2), QStringLiteral("28.2.1935"));
            QVERIFY(excel.save(file));
        }
        TTavroExcel excel(file);
        int imported = 0;
        dbWrite([&] { imported = readResidents(excel); });
        QCOMPARE(imported, 2);
        dbCursor<Patient> cursor;
        // The database started empty, so the two imported residents are the only records.
        QCOMPARE(cursor.select(dbQuery().orderBy("id")), 2);
        QCOMPARE(differences(readBack(*cursor), chan), QString());
        cursor.next();
        QCOMPARE(readBack(*cursor).birthDate, lee.birthDate);
    }

    // The middle row has an empty first cell (bed number). Reading stops there, so lee, on the row
    // after it, is not counted.
    void importStopsAtFirstBlankBed() {
        TempDatabase db;
        const QString file =
            writeFods(db.filePath(QStringLiteral("gap.fods")),
                      {headerRow(), residentRow(chan, "t:2020/05/01", "t:1935/02/28"),
                       residentRow(ResidentData{"",
                                                "",
                                                "無床號",
                                                "",
                                                "",
                                                "",
                                                "",
                                                "",
                                                "",
                                                "",
                                                {2020, 1, 1},
                                                {1930, 1, 1},
                                                true},
                                   "t:2020/01/01", "t:1930/01/01"),
                       residentRow(lee, "t:2021/12/31", "t:1940/11/03")});
        dbEdit edit; // the import's edit, never confirmed
        TTavroExcel excel(file);
        // Only chan, on row 2, is read before the blank row.
        QCOMPARE(readResidents(excel), 1);
    }

    // Each row writes a bad birth date into lee's row, row 3 of the sheet (heading, chan, lee),
    // column 12. Both messages end by saying that nothing was imported.
    void badDateImportsNothing_data() {
        QTest::addColumn<QString>("birth");
        QTest::addColumn<QString>("expected");
        QTest::newRow("not a date") << "t:abc"
                                    << "匯入失敗: 第 3 行第 12 欄 (出生日期) 的 \"abc\" 不是日期. "
                                       "沒有匯入任何資料.";
        // An empty string in place of a typed cell leaves the cell empty; the message then reports
        // it as empty instead of naming a text.
        QTest::newRow("empty") << ""
                               << "匯入失敗: 第 3 行第 12 欄 (出生日期) 是空的, 應該是日期. "
                                  "沒有匯入任何資料.";
    }

    // wong and a LabelSetup are committed before the import. The file holds a good row, a bad one,
    // and another good one, so rows before and after the failure must both be left out.
    void badDateImportsNothing() {
        QFETCH(QString, birth);
        QFETCH(QString, expected);
        TempDatabase db;
        addResident(wong, 1);
        // Confirmed in the list before the import (committed at once, like a label sheet): the
        // failed import must not take it away.
        LabelSetup sheet;
        sheet.top = 25;
        // Committed by dbWrite, apart from the import's own edit.
        dbWrite([&] { insert(sheet); });
        const QString file =
            writeFods(db.filePath(QStringLiteral("bad.fods")),
                      {headerRow(), residentRow(chan, "t:2020/05/01", "t:1935/02/28"),
                       residentRow(lee, "t:2021/12/31", birth),
                       residentRow(chan, "t:2020/05/01", "t:1935/02/28")});
        QWidget owner;
        QString told;
        bool refreshed = false;
        chooseFile(file);
        expectMessage(told);
        // runListImport takes the owner, the reader, and a refresh callback that is run only after
        // an import succeeds.
        runListImport(&owner, readResidents, [&] { refreshed = true; });
        QVERIFY(ModalDriver::waitDone(30000));
        QCOMPARE(told, expected);
        // A failed import leaves the list unrefreshed.
        QVERIFY(!refreshed);
        // Discards whatever is still uncommitted. One resident (wong) and the one label sheet must
        // remain, so the failed import added nothing and took nothing away.
        dbTestAccess::rollback(db.db());
        QCOMPARE(countOf("Patient"), 1);
        dbCursor<LabelSetup> kept;
        QCOMPARE(kept.select(), 1);
    }

    // A successful import reports its row count and refreshes the list. The rollback afterwards
    // must not lower the count, because the import was committed.
    void importReportsCount() {
        TempDatabase db;
        const QString file =
            writeFods(db.filePath(QStringLiteral("two.fods")),
                      {headerRow(), residentRow(chan, "t:2020/05/01", "t:1935/02/28"),
                       residentRow(lee, "t:2021/12/31", "t:1940/11/03")});
        QWidget owner;
        QString told;
        bool refreshed = false;
        chooseFile(file);
        expectMessage(told);
        runListImport(&owner, readResidents, [&] { refreshed = true; });
        QVERIFY(ModalDriver::waitDone(30000));
        // The count comes right before the message text, with no space: for example, "2" for two
        // rows.
        QCOMPARE(told, QStringLiteral("2資料已成功由") + file + QStringLiteral("輸入."));
        QVERIFY(refreshed);
        dbTestAccess::rollback(db.db()); // committed already: nothing to undo
        QCOMPARE(countOf("Patient"), 2);
    }

    // With a row count of 0, the export says there is no data. It neither asks for a file nor
    // calls the writer.
    void exportOfEmptyListWritesNothing() {
        TempDatabase db;
        QWidget owner;
        QString told;
        bool wrote = false;
        expectMessage(told);
        // The second argument is the number of rows the export will report; the callback does the
        // writing.
        runListExport(&owner, 0, [&](TTavroExcel&, const TransferProgress&) { wrote = true; });
        QVERIFY(ModalDriver::waitDone());
        QCOMPARE(told, QStringLiteral("沒有資料."));
        QVERIFY(!wrote);
    }

    // The target exists already. Answering No to the replace question must leave it exactly as it
    // was, and the writer must not run.
    void exportAsksBeforeReplacing() {
        TempDatabase db;
        const QString file = db.filePath(QStringLiteral("old.xls"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("keep me");
        f.close();
        QWidget owner;
        QString asked;
        bool wrote = false;
        chooseFile(file);
        // The only dialog expected is the replace question; it is answered No.
        ModalDriver::expect([&](QWidget* d) {
            asked = dialogMessage(d);
            d->findChild<QWidget*>(QStringLiteral("NoButton"))->setFocus();
            QTest::keyClick(d, Qt::Key_N);
        });
        runListExport(&owner, 3, [&](TTavroExcel&, const TransferProgress&) { wrote = true; });
        QVERIFY(ModalDriver::waitDone());
        QCOMPARE(asked, QStringLiteral("檔案存在, 取代它嗎?"));
        QVERIFY(!wrote);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("keep me"));
    }

    // Two dialogs in order: the replace question, answered Y, then the success message offering to
    // open the file, also answered Y. ShellRecorder records what was opened.
    void exportReplacesAndOffersToOpen() {
        TempDatabase db;
        ShellRecorder shell;
        const QString file = db.filePath(QStringLiteral("out.xls"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("old");
        f.close();
        QWidget owner;
        QString asked;
        chooseFile(file);
        // Handlers are used in the order they are added, so this one answers the replace question.
        ModalDriver::expect([&](QWidget* d) { QTest::keyClick(d, Qt::Key_Y); });
        ModalDriver::expect([&](QWidget* d) {
            asked = dialogMessage(d);
            QTest::keyClick(d, Qt::Key_Y);
        });
        // The 1 in the expected message comes from the row count passed here, not from the cells
        // the writer sets.
        runListExport(&owner, 1, [](TTavroExcel& excel, const TransferProgress&) {
            excel.setCell(1, 1, QStringLiteral("床號"));
        });
        QVERIFY(ModalDriver::waitDone(30000));
        QCOMPARE(asked, QStringLiteral("1資料已成功輸出到") + file + QStringLiteral(", 開啟嗎?"));
        // Exactly the exported file is handed to the shell, once.
        QCOMPARE(shell.opened(), QStringList{file});
        TTavroExcel excel(file);
        QCOMPARE(excel.getCellText(1, 1), QStringLiteral("床號"));
    }

    // The office cannot write the chosen file (its folder is gone): the user is told, and no
    // "exported" question offers to open a file that is not there.
    void exportThatCannotBeSavedSaysSo() {
        TempDatabase db;
        // A plain file named "notes" makes "notes/…" a path whose parent is not a folder, so
        // saving there cannot succeed.
        QFile notAFolder(db.filePath(QStringLiteral("notes")));
        QVERIFY(notAFolder.open(QIODevice::WriteOnly));
        notAFolder.close();
        const QString file = db.filePath(QStringLiteral("notes/list.xls"));
        chooseFile(file);
        QString told;
        expectMessage(told);
        QWidget owner;
        ShellRecorder shell;
        runListExport(&owner, 1, [](TTavroExcel& excel, const TransferProgress&) {
            excel.setCell(1, 1, QStringLiteral("床號"));
        });
        QVERIFY(ModalDriver::waitDone(30000));
        // The message names the path. No file appears and nothing is opened.
        QCOMPARE(told, QStringLiteral("無法儲存檔案 ") + file);
        QVERIFY(!QFile::exists(file));
        QVERIFY(shell.opened().isEmpty());
    }

    // The progress window is shown at once and cancelled with Escape. The export must then stop
    // early, say so, and write no file.
    void cancelledExportWritesNoFile() {
        TempDatabase db;
        const QString file = db.filePath(QStringLiteral("cancelled.xls"));
        // A delay of 0 makes the progress window appear as soon as reporting starts.
        setProgressDelay(0);
        chooseFile(file);
        QString shown;
        // Reads the progress label before cancelling, so the test can check that it names the
        // total.
        ModalDriver::expectProgress([&shown](QWidget* d) {
            auto* progress = qobject_cast<QProgressDialog*>(d);
            QVERIFY(progress);
            shown = progress->labelText();
            QTest::keyClick(progress, Qt::Key_Escape);
        });
        QString told;
        expectMessage(told);
        QWidget owner;
        int written = 0;
        runListExport(&owner, 500, [&](TTavroExcel& excel, const TransferProgress& progress) {
            // Rows that take a while each, so the window is up before the last.
            for (int row = 0; row < 500; ++row) {
                // Each row reports its progress before writing, so a cancel is heard between rows.
                reportProgress(progress, row, 500);
                excel.setCell(1, row + 1, QStringLiteral("x"));
                ++written;
                QTest::qSleep(4);
            }
        });
        // Back to the value initTestCase set, so later tests get no progress window.
        setProgressDelay(std::numeric_limits<int>::max());
        QVERIFY(ModalDriver::waitDone(30000));
        QVERIFY2(shown.contains(QStringLiteral("共 500 行")), qPrintable(shown));
        // The cancel ended the writer before all 500 rows were written.
        QVERIFY(written < 500);
        QCOMPARE(told, QStringLiteral("匯出已取消, 沒有寫入檔案 ") + file + QStringLiteral("."));
        QVERIFY(!QFile::exists(file));
    }

    // Rows go to the office a block at a time: every cell lands in its place, whatever the
    // blocks' boundaries, and stays the text it was.
    void blockWrites_data() {
        // blockRows is the block size. reports lists the done counts the progress callback must
        // hear: 0 first, then the running total after each block. For example, 9 rows in blocks of
        // 4 give 0, 4, 8, 9.
        QTest::addColumn<int>("blockRows");
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::addColumn<QList<int>>("reports");
        const QList<QStringList> nine{{"1", "a"}, {"2", "b"}, {"3", "c"}, {"4", "d"}, {"5", "e"},
                                      {"6", "f"}, {"7", "g"}, {"8", "h"}, {"9", "i"}};
        QTest::newRow("one full block") << 9 << nine << QList<int>{0, 9};
        QTest::newRow("blocks and a short last one") << 4 << nine << QList<int>{0, 4, 8, 9};
        // Three rows of one row each give a report per row: 0, 1, 2, 3.
        QTest::newRow("one row a block") << 1 << nine.mid(0, 3) << QList<int>{0, 1, 2, 3};
        // The empty second row ends the first block of two, so a block boundary falls right after
        // it.
        QTest::newRow("empty cells and an empty row across a boundary")
            << 2 << QList<QStringList>{{"a", "", "c"}, {"", "", ""}, {"", "b", ""}, {"d", "e", "f"}}
            << QList<int>{0, 2, 4};
        QTest::newRow("line breaks")
            << 1
            << QList<QStringList>{{"地址一\n地址二", "九龍彌敦道 1 號\r\n3 樓"}, {"x", "a\nb\nc"}}
            << QList<int>{0, 1, 2};
        // Each of these must stay the same text and must not become a date cell.
        QTest::newRow("texts that look like numbers, dates and formulas")
            << 2
            << QList<QStringList>{{"007", "1e5", "=1+1"},
                                  {"3.50", "TRUE", "2024-01-05"},
                                  {"'quoted", "1/2", "-0"}}
            << QList<int>{0, 2, 3};
        // The middle row has one cell. Its other two columns must read back empty, not carry over
        // from the row above.
        QTest::newRow("a shorter row ends in empty cells")
            << 2 << QList<QStringList>{{"a", "b", "c"}, {"d"}, {"e", "f", "g"}}
            << QList<int>{0, 2, 3};
    }

    void blockWrites() {
        QFETCH(int, blockRows);
        QFETCH(QList<QStringList>, rows);
        QFETCH(QList<int>, reports);
        TempDatabase db;
        const QString file = db.filePath(QStringLiteral("blocks.xls"));
        // Width is taken from the first row. In the shorter-row case that is 3, so the checks
        // cover the cells that row leaves out.
        const int width = int(rows.front().size());
        QList<int> heard;
        {
            TTavroExcel excel(file);
            // A heading in row 1. Rows are written from row 2, so the heading must be left as it
            // is.
            excel.setCell(1, 1, QStringLiteral("標題"));
            writeListRows(
                excel, 2, int(rows.size()), [&](int i) { return rows[i]; },
                [&](int done, int total) {
                    heard << done;
                    return total == int(rows.size());
                },
                blockRows);
            QVERIFY(excel.save(file));
        }
        QCOMPARE(heard, reports);
        TTavroExcel excel(file, TTavroExcel::OpenMode::Existing);
        QCOMPARE(excel.getCellText(1, 1), QStringLiteral("標題"));
        // Column 2 of the heading row stays empty, so no data row was written over row 1.
        QCOMPARE(excel.getCellText(2, 1), QString());
        for (int r = 0; r < rows.size(); ++r) {
            for (int c = 0; c < width; ++c) {
                // The office keeps a line break as LF.
                const QString written =
                    rows[r].value(c).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
                QCOMPARE(excel.getCellText(c + 1, r + 2), written);
                QVERIFY(!excel.isDateCell(c + 1, r + 2));
            }
            // The column after the widest row stays empty.
            QCOMPARE(excel.getCellText(width + 1, r + 2), QString());
        }
        // The row after the last one stays empty across every column checked.
        for (int c = 0; c <= width; ++c)
            QCOMPARE(excel.getCellText(c + 1, int(rows.size()) + 2), QString());
    }

    // A cancel heard between two blocks ends the export with the cancel's message: no file.
    void cancelBetweenBlocksWritesNoFile() {
        TempDatabase db;
        const QString file = db.filePath(QStringLiteral("cancelled.xls"));
        chooseFile(file);
        QString told;
        expectMessage(told);
        QWidget owner;
        QList<int> heard;
        runListExport(&owner, 10, [&](TTavroExcel& excel, const TransferProgress& progress) {
            // Ten rows in blocks of 2. The callback goes on only while done is under 4. Reports 0
            // and 2 go on, and report 4 stops it, after rows 0 to 3.
            writeListRows(
                excel, 1, 10, [](int i) { return QStringList{QString::number(i)}; },
                [&](int done, int total) {
                    heard << done;
                    // The && keeps the real progress from being asked once done reaches 4, so the
                    // stop comes from this check.
                    return done < 4 && progress(done, total);
                },
                2);
        });
        QVERIFY(ModalDriver::waitDone(30000));
        QCOMPARE(heard, (QList<int>{0, 2, 4}));
        QCOMPARE(told, QStringLiteral("匯出已取消, 沒有寫入檔案 ") + file + QStringLiteral("."));
        QVERIFY(!QFile::exists(file));
    }

    // More residents than one block: each row holds its own resident, in the list's order,
    // on both sides of the boundary.
    void residentsAcrossBlocks() {
        TempDatabase db;
        // Two rows past one block, so rows on both sides of the block boundary are checked.
        const int count = listBlockRows + 2;
        const ResidentData kinds[3] = {chan, lee, wong};
        std::vector<ResidentData> expected;
        std::vector<oid_t> ids;
        dbWrite([&] {
            for (int i = 0; i < count; ++i) {
                // The fixtures repeat in turn, and each gets its own bed number S<i> so a
                // misplaced row is seen.
                ResidentData d = kinds[i % 3];
                d.sid = QStringLiteral("S%1").arg(i);
                expected.push_back(d);
                ids.push_back(insert(makePatient(d, i + 1)).oid);
            }
        });
        // The list's order is not the ids' order.
        std::reverse(ids.begin(), ids.end());
        // Both lists are reversed together, so expected[i] is still the resident written to row i
        // + 2.
        std::reverse(expected.begin(), expected.end());
        const QString file = db.filePath(QStringLiteral("many.xls"));
        {
            TTavroExcel excel(file);
            writeResidents(excel, ids);
            QVERIFY(excel.save(file));
        }
        int imported = 0;
        {
            TTavroExcel excel(file, TTavroExcel::OpenMode::Existing);
            QCOMPARE(excel.getCellText(13, 1), QStringLiteral("性別"));
            // Row count + 2 comes after the heading and all count rows, so it must be empty.
            QCOMPARE(excel.getCellText(1, count + 2), QString());
            dbWrite([&] { imported = readResidents(excel); });
        }
        QCOMPARE(imported, count);
        dbCursor<Patient> cursor;
        // The imports get ids from count + 1 upwards. In id order they follow the file's rows,
        // which is the reversed list.
        QCOMPARE(cursor.select(dbQuery().where("id > ?", {count}).orderBy("id")), count);
        // The cursor moves on in the loop header, together with i.
        for (int i = 0; i < count; ++i, cursor.next())
            QVERIFY2(differences(readBack(*cursor), expected[std::size_t(i)]).isEmpty(),
                     qPrintable(QStringLiteral("row %1: ").arg(i + 2) +
                                differences(readBack(*cursor), expected[std::size_t(i)])));
    }

    void drugsRoundTrip() {
        TempDatabase db;
        // The first grid column is ID, followed by the five columns the file carries.
        QTableWidget grid(2, 6);
        const QStringList headers{"ID", "名稱", "來源", "備註", "每天次數", "每次數量"};
        grid.setHorizontalHeaderLabels(headers);
        const QStringList rows[2] = {{"11", "Panadol", "醫院", "痛時服", "3", "2"},
                                     {"12", "阿莫西林", "診所", "", "4", "1/2"}};
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 6; ++c)
                grid.setItem(r, c, new QTableWidgetItem(rows[r][c]));
        const QString file = db.filePath(QStringLiteral("drugs.xls"));
        {
            TTavroExcel excel(file);
            // Written from the grid as it is shown, so the columns come from the grid's headings.
            writeDrugGrid(excel, grid);
            QVERIFY(excel.save(file));
        }
        dbEdit edit; // the import's edit, never confirmed
        TTavroExcel excel(file);
        QCOMPARE(excel.getCellText(1, 1), QStringLiteral("名稱"));
        QCOMPARE(excel.getCellText(5, 1), QStringLiteral("每次數量"));
        QCOMPARE(excel.getCellText(6, 1), QString()); // the hidden ID column is not written
        // Returns the number of drugs read from the rows below the heading.
        QCOMPARE(readDrugs(excel), 2);
        dbCursor<Drug> cursor;
        QCOMPARE(cursor.select(), 2);
        QCOMPARE(QString::fromUtf8(cursor->name), QStringLiteral("Panadol")); // kept as read
        QCOMPARE(QString::fromUtf8(cursor->function), QStringLiteral("醫院"));
        QCOMPARE(QString::fromUtf8(cursor->remark), QStringLiteral("痛時服"));
        QCOMPARE(QString::fromUtf8(cursor->day), QStringLiteral("3"));
        QCOMPARE(QString::fromUtf8(cursor->quantity), QStringLiteral("2"));
        // The file has no column for unit, m1 or po, so they are empty after the import.
        QCOMPARE(QString::fromUtf8(cursor->unit), QString());
        QCOMPARE(QString::fromUtf8(cursor->m1), QString());
        QCOMPARE(QString::fromUtf8(cursor->po), QString());
        QVERIFY(!cursor->stopUse);
        cursor.next();
        // A fraction stays the same text, not a number.
        QCOMPARE(QString::fromUtf8(cursor->quantity), QStringLiteral("1/2"));
    }

    // A file with only a heading imports nothing, yet still reports success with a count of 0.
    void drugFileWithHeaderOnlyImportsNone() {
        TempDatabase db;
        const QString file =
            writeFods(db.filePath(QStringLiteral("header.fods")),
                      {{"t:名稱", "t:來源", "t:備註", "t:每天次數", "t:每次數量"}});
        QWidget owner;
        QString told;
        chooseFile(file);
        expectMessage(told);
        // The import gets an empty refresh callback, since no list is involved.
        runListImport(&owner, readDrugs, [] {});
        QVERIFY(ModalDriver::waitDone(30000));
        QCOMPARE(told, QStringLiteral("0資料已成功由") + file + QStringLiteral("輸入."));
        QCOMPARE(countOf("Drug"), 0);
    }

    // After a one-cell heading row, a row of eleven cells. Columns 6 to 11 must land in unit, m1,
    // m2, a1, a2 and po, in that order.
    void drugImportReadsElevenColumns() {
        TempDatabase db;
        const QString file = writeFods(db.filePath(QStringLiteral("full.fods")),
                                       {{"t:名稱"},
                                        {"t:PANADOL", "t:醫院", "t:備", "t:3", "t:2", "t:粒",
                                         "t:08:00", "t:13:00", "t:18:00", "t:22:00", "t:飯後"}});
        dbEdit edit; // the import's edit, never confirmed
        TTavroExcel excel(file);
        QCOMPARE(readDrugs(excel), 1);
        dbCursor<Drug> cursor;
        QCOMPARE(cursor.select(), 1);
        QCOMPARE(QString::fromUtf8(cursor->unit), QStringLiteral("粒"));
        QCOMPARE(QString::fromUtf8(cursor->m1), QStringLiteral("08:00"));
        QCOMPARE(QString::fromUtf8(cursor->m2), QStringLiteral("13:00"));
        QCOMPARE(QString::fromUtf8(cursor->a1), QStringLiteral("18:00"));
        QCOMPARE(QString::fromUtf8(cursor->a2), QStringLiteral("22:00"));
        QCOMPARE(QString::fromUtf8(cursor->po), QStringLiteral("飯後"));
    }

    // F5 and F6 in the resident list: the two exported residents are imported again, giving four,
    // and the grid shows all four.
    void residentListKeys() {
        TempDatabase db;
        addResident(chan, 1);
        addResident(lee, 2);
        const QString file = db.filePath(QStringLiteral("list.xls"));
        TPatientListForm form(nullptr);
        // The grid loads both residents when shown.
        QVERIFY(showAndActivate(&form));
        QCOMPARE(gridRows(form), 2);
        QCOMPARE(pressExport(&form, file),
                 QStringLiteral("2資料已成功輸出到") + file + QStringLiteral(", 開啟嗎?"));
        // Activated again after the dialogs, so the F6 key goes to the list.
        QVERIFY(activate(&form));
        QCOMPARE(pressImport(&form, file),
                 QStringLiteral("2資料已成功由") + file + QStringLiteral("輸入."));
        QCOMPARE(countOf("Patient"), 4);
        QCOMPARE(gridRows(form), 4);
    }

    // F5 exports the whole list, also the rows not yet read onto the screen.
    void listExportsEveryRow_data() {
        QTest::addColumn<bool>("residents");
        QTest::newRow("drug list") << false;
        QTest::newRow("resident list") << true;
    }
    void listExportsEveryRow() {
        QFETCH(bool, residents);
        TempDatabase db;
        // More rows than one page, so rows beyond the loaded page must also be exported.
        const int rows = ListModel::pageRows + 44;
        // Zero-padded to four digits, so the text order of the names matches their numbers: D0001
        // before D0010.
        const auto name = [](int i) { return QStringLiteral("D%1").arg(i, 4, 10, QChar('0')); };
        dbWrite([&] {
            // Inserted from the highest number down, so insertion order is the reverse of the name
            // order the list shows.
            for (int i = rows; i > 0; --i) {
                if (residents) {
                    Patient p;
                    p.sid = name(i).toUtf8().constData();
                    insert(p);
                } else {
                    Drug d;
                    d.name = name(i).toUtf8().constData();
                    insert(d);
                }
            }
        });
        const QString file = db.filePath(QStringLiteral("list.xls"));
        std::unique_ptr<TListForm> form;
        if (residents)
            form = std::make_unique<TPatientListForm>(nullptr);
        else
            form = std::make_unique<TDrugListForm>(nullptr);
        QVERIFY(showAndActivate(form.get()));
        // Only one page is loaded onto the screen before the export.
        QCOMPARE(gridRows(*form), ListModel::pageRows);
        QCOMPARE(pressExport(form.get(), file), QString::number(rows) +
                                                    QStringLiteral("資料已成功輸出到") + file +
                                                    QStringLiteral(", 開啟嗎?"));
        // The first column, heading and then a row a drug or resident, in the list's order.
        TTavroExcel excel(file, TTavroExcel::OpenMode::Existing);
        // Row 2 holds the first name and row rows + 1 the last, with nothing after it.
        QCOMPARE(excel.getCellText(1, 2), name(1));
        QCOMPARE(excel.getCellText(1, rows + 1), name(rows));
        QCOMPARE(excel.getCellText(1, rows + 2), QString());
    }

    void drugListKeys() {
        TempDatabase db;
        // The same Drug is inserted twice; only the name changes, and the unit stays TAB.
        dbWrite([] {
            Drug d;
            d.name = "ASPIRIN";
            d.unit = "TAB";
            insert(d);
            d.name = "PANADOL";
            insert(d);
        });
        const QString file = db.filePath(QStringLiteral("drugs.xls"));
        TDrugListForm form(nullptr);
        QVERIFY(showAndActivate(&form));
        QCOMPARE(gridRows(form), 2);
        QCOMPARE(pressExport(&form, file),
                 QStringLiteral("2資料已成功輸出到") + file + QStringLiteral(", 開啟嗎?"));
        QVERIFY(activate(&form));
        QCOMPARE(pressImport(&form, file),
                 QStringLiteral("2資料已成功由") + file + QStringLiteral("輸入."));
        QCOMPARE(countOf("Drug"), 4);

        // A picker neither exports nor imports: its caller's changes are not committed yet.
        form.setPicker(true);
        QVERIFY(activate(&form));
        int asked = 0;
        // Counts every request for a file name; the empty answer would cancel any that came.
        setFileNameChooser([&](QWidget*, bool) {
            ++asked;
            return QString();
        });
        pressKey(&form, Qt::Key_F5);
        // Lets any queued handling of the key run before the check.
        QCoreApplication::processEvents();
        QCOMPARE(asked, 0);
        pressKey(&form, Qt::Key_F6);
        QCoreApplication::processEvents();
        QCOMPARE(asked, 0);
        // The count is still the four from before.
        QCOMPARE(countOf("Drug"), 4);
    }

private:
    // Created in initTestCase and released in cleanupTestCase.
    std::unique_ptr<OfficeKeepAlive> keep_;
};

DOSARIX_TEST_MAIN(TestListTransfer)
#include "test_listtransfer.moc"
