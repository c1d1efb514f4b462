// Reading the resident sheet's rows into residents, without the office: which rows are taken,
// which cells are refused and with what sentence, and how the taken ones are numbered.
#include "residents/patient_transfer.h"
#include "residents/patientdata.h"
#include "tests/support/testsupport.h"

#include <QtTest>

namespace {

// Builds a cell that holds text only. The date-cell rows in dates_data set the second member to
// true and the third to a date instead, so a cell made here has to be read from its text.
TransferCell textCell(const QString& text) {
    return {text, false, std::nullopt};
}

// A row of the sheet with these two date cells and the other columns filled.
ResidentSheetRow sheetRow(const TransferCell& regDate, const TransferCell& birthDate,
                          const QString& bed = QStringLiteral("3")) {
    // The order of the thirteen cells sets the column numbers that the error messages use. The bed
    // comes first and is read back as sid, the registration date is column 11, the birth date is
    // column 12, and the sex cell is last, which lets fieldsOfARow swap it through row.back().
    ResidentSheetRow row{textCell(bed),
                         textCell(QStringLiteral("PENICILLIN")),
                         textCell(QStringLiteral("陳大文")),
                         textCell(QStringLiteral("A123456(7)")),
                         textCell(QStringLiteral("23456789")),
                         textCell(QStringLiteral("98765432")),
                         textCell(QStringLiteral("陳小明")),
                         textCell(QStringLiteral("91234567")),
                         textCell(QStringLiteral("九龍\n彌敦道1號")),
                         textCell(QStringLiteral("輪椅")),
                         regDate,
                         birthDate,
                         textCell(sexText(true))};
    return row;
}

// Midnight at the start of the local day, so that the date part of a date cell's value is exactly
// the day the row expects.
QDateTime day(int y, int m, int d) {
    return QDate(y, m, d).startOfDay();
}

// The prefix of every refusal: the sheet row, the 1-based column and that column's header, as in
// "第 2 行第 12 欄 (出生日期)" for the birth date of the first data row.
QString cell(int row, int column, const QString& header) {
    return QStringLiteral("匯入失敗: 第 %1 行第 %2 欄 (%3)").arg(row).arg(column).arg(header);
}

// Appended to each expected message in dates_data. Every row there is a single sheet row, so a
// refusal leaves nothing imported.
const QString nothing = QStringLiteral(" 沒有匯入任何資料.");

} // namespace

// QTest::addColumn and QFETCH only accept types known to the meta-type system, so TransferCell has
// to be declared before dates_data can carry it.
Q_DECLARE_METATYPE(TransferCell)

class TestPatientTransfer : public QObject {
    Q_OBJECT

private slots:
    void dates_data();
    void dates();
    void fieldsOfARow();
    void badRowLeftOutOthersKept();
    void insertNumbersOnFromHighest();
};

// Only the two date cells vary from row to row. A valid expectedBirth means the row is taken with
// that birth date. The errors column holds the exact messages in the order they are reported.
void TestPatientTransfer::dates_data() {
    QTest::addColumn<TransferCell>("regDate");
    QTest::addColumn<TransferCell>("birthDate");
    QTest::addColumn<QDate>("expectedBirth"); // none when the row is refused
    QTest::addColumn<QStringList>("errors");

    // Row 2 because parseResidentRows numbers the first given row 2 when no start is passed.
    // Columns 11 and 12 are where sheetRow puts the two dates.
    const QString reg = cell(2, 11, QStringLiteral("登記日期"));
    const QString birth = cell(2, 12, QStringLiteral("出生日期"));
    const TransferCell goodReg = textCell(QStringLiteral("2020-05-01"));

    // dateText gives the user's own day and month order, so this row is taken whatever that order
    // is.
    QTest::newRow("text in the user's order")
        << textCell(dateText(QDate(2020, 5, 1))) << textCell(dateText(QDate(1935, 2, 28)))
        << QDate(1935, 2, 28) << QStringList();
    QTest::newRow("text year first")
        << goodReg << textCell(QStringLiteral("1935-02-28")) << QDate(1935, 2, 28) << QStringList();
    // A date cell is taken by its value whatever its display shows.
    QTest::newRow("date cell") << goodReg
                               << TransferCell{QStringLiteral("28/2/35"), true, day(1935, 2, 28)}
                               << QDate(1935, 2, 28) << QStringList();
    // A real date value is still range-checked. 1899-12-30 lies below 1900, and the message quotes
    // the displayed text, not the value.
    QTest::newRow("date cell before 1900")
        << goodReg << TransferCell{QStringLiteral("30/12/1899"), true, day(1899, 12, 30)} << QDate()
        << QStringList{
               birth +
               QStringLiteral(" 的 \"30/12/1899\" 不在 1900 年至 2100 年之間, 不是有效的日期.") +
               nothing};
    // A cell flagged as a date but carrying no value is refused as "not a date", again quoting
    // what the cell displays.
    QTest::newRow("date cell no calendar reaches")
        << goodReg << TransferCell{QStringLiteral("99999999999"), true, std::nullopt} << QDate()
        << QStringList{birth + QStringLiteral(" 的 \"99999999999\" 不是日期.") + nothing};
    // "2101-01-01" reads as a date but lies past 2100, so it gets the range message and not the
    // format one.
    QTest::newRow("text after 2100")
        << goodReg << textCell(QStringLiteral("2101-01-01")) << QDate()
        << QStringList{
               birth +
               QStringLiteral(" 的 \"2101-01-01\" 不在 1900 年至 2100 年之間, 不是有效的日期.") +
               nothing};
    // An empty cell has its own sentence, separate from text that fails to read.
    QTest::newRow("blank") << goodReg << textCell(QString()) << QDate()
                           << QStringList{birth + QStringLiteral(" 是空的, 應該是日期.") + nothing};
    QTest::newRow("not a date") << goodReg << textCell(QStringLiteral("abc")) << QDate()
                                << QStringList{birth + QStringLiteral(" 的 \"abc\" 不是日期.") +
                                               nothing};
    // 35 may be 1935 or 2035: a birth date must not move by a century.
    QTest::newRow("two-digit year")
        << goodReg << textCell(QStringLiteral("28/2/35")) << QDate()
        << QStringList{birth +
                       QStringLiteral(" 的 \"28/2/35\" 年份只有兩位數字, 不知道是哪一個世紀: "
                                      "日期應寫成 %1 (四位數字的年份) 或 1935-06-15.")
                           .arg(dateText(QDate(1935, 6, 15))) +
                       nothing};
    // Day and month the other way round from the user's order are not guessed.
    const QString otherOrder = readDateText(QStringLiteral("28/2/1935")).value
                                   ? QStringLiteral("2/28/1935")
                                   : QStringLiteral("28/2/1935");
    // otherOrder is chosen by asking readDateText. If "28/2/1935" is accepted, the user's order is
    // day first and the swapped form is "2/28/1935". Otherwise the swapped form is "28/2/1935"
    // itself.
    QTest::newRow("other order")
        << goodReg << textCell(otherOrder) << QDate()
        << QStringList{birth +
                       QStringLiteral(" 的 \"%1\" 不是預期的日期格式: 日期應寫成 %2 或 1935-06-15.")
                           .arg(otherOrder, dateText(QDate(1935, 6, 15))) +
                       nothing};
    // Both dates wrong: both cells are named, the registration date first.
    QTest::newRow("both dates") << textCell(QStringLiteral("xyz")) << textCell(QString()) << QDate()
                                << QStringList{
                                       reg + QStringLiteral(" 的 \"xyz\" 不是日期.") + nothing,
                                       birth + QStringLiteral(" 是空的, 應該是日期.") + nothing};
}

// Each error must name row 2, and the messages must match in order. A resident is expected exactly
// when expectedBirth is valid, and its birth date is compared by its calendar day.
void TestPatientTransfer::dates() {
    QFETCH(TransferCell, regDate);
    QFETCH(TransferCell, birthDate);
    QFETCH(QDate, expectedBirth);
    QFETCH(QStringList, errors);

    const ResidentRows parsed = parseResidentRows({sheetRow(regDate, birthDate)});
    QStringList told;
    for (const ResidentRowError& e : parsed.errors) {
        QCOMPARE(e.row, 2);
        told << e.message;
    }
    QCOMPARE(told, errors);
    QCOMPARE(parsed.residents.size(), std::size_t(expectedBirth.isValid() ? 1 : 0));
    if (expectedBirth.isValid())
        QCOMPARE(parsed.residents[0].birthDate.toQDateTime().date(), expectedBirth);
}

// One accepted row checked field by field. The bed "12A" becomes sid, and contactTel comes from
// the eighth cell, not from the two earlier phone-like cells. With sexText(false) in the last
// cell, sex comes out false, and isLeave is false for a fresh import.
void TestPatientTransfer::fieldsOfARow() {
    ResidentSheetRow row = sheetRow(textCell(QStringLiteral("2020-05-01")),
                                    textCell(QStringLiteral("1935-02-28")), QStringLiteral("12A"));
    row.back() = textCell(sexText(false));
    const ResidentRows parsed = parseResidentRows({row});
    QVERIFY(parsed.errors.empty());
    QCOMPARE(parsed.residents.size(), std::size_t(1));
    const Patient& p = parsed.residents[0];
    QCOMPARE(p.sid.toQString(), QStringLiteral("12A"));
    QCOMPARE(p.engName.toQString(), QStringLiteral("PENICILLIN"));
    QCOMPARE(p.chiName.toQString(), QStringLiteral("陳大文"));
    QCOMPARE(p.contactTel.toQString(), QStringLiteral("91234567"));
    // The office's LF becomes the address's CR LF.
    QCOMPARE(p.address.toQString(), QStringLiteral("九龍\r\n彌敦道1號"));
    QCOMPARE(p.remark.toQString(), QStringLiteral("輪椅"));
    QCOMPARE(calendarDay(p.regDate), QDate(2020, 5, 1));
    QVERIFY(!p.sex);
    QVERIFY(!p.isLeave);
    // A row cut short (the file has fewer columns) reads its missing cells as blank.
    ResidentSheetRow shortRow(row.begin(), row.begin() + 11);
    const ResidentRows cut = parseResidentRows({shortRow}, 7);
    QCOMPARE(cut.errors.size(), std::size_t(1));
    QCOMPARE(cut.errors[0].row, 7);
    QCOMPARE(cut.errors[0].column, 12);
}

// The middle row's bad birth date refuses only that row. The kept residents stay in sheet order,
// and the error says row 3 because numbering starts at 2.
void TestPatientTransfer::badRowLeftOutOthersKept() {
    const TransferCell reg = textCell(QStringLiteral("2020-05-01"));
    const ResidentRows parsed =
        parseResidentRows({sheetRow(reg, textCell(QStringLiteral("1935-02-28")), "1"),
                           sheetRow(reg, textCell(QStringLiteral("abc")), "2"),
                           sheetRow(reg, textCell(QStringLiteral("1940-11-03")), "3")});
    QCOMPARE(parsed.residents.size(), std::size_t(2));
    QCOMPARE(parsed.residents[0].sid.toQString(), QStringLiteral("1"));
    QCOMPARE(parsed.residents[1].sid.toQString(), QStringLiteral("3"));
    QCOMPARE(parsed.errors.size(), std::size_t(1));
    QCOMPARE(parsed.errors[0].row, 3);
    QCOMPARE(parsed.errors[0].column, 12);
}

// A patient already stored with id 41 sets the start. insertResidents gives the new rows 42 and 43
// in their sheet order, without reusing or skipping ids.
void TestPatientTransfer::insertNumbersOnFromHighest() {
    TempDatabase db;
    Patient there;
    there.id = 41;
    there.sid = "1";
    dbWrite([&] { insert(there); });
    const TransferCell reg = textCell(QStringLiteral("2020-05-01"));
    const TransferCell birth = textCell(QStringLiteral("1935-02-28"));
    ResidentRows parsed = parseResidentRows({sheetRow(reg, birth, "2"), sheetRow(reg, birth, "3")});
    dbWrite([&] { insertResidents(parsed.residents); }); // the import's edit, confirmed
    dbCursor<Patient> stored;
    // select returns the count and leaves the cursor on the first record. The do-while therefore
    // reads that record before next() moves on, and next() returns false after the last one.
    QCOMPARE(stored.select(dbQuery().orderBy("id")), 3);
    QStringList seen;
    do {
        seen << QStringLiteral("%1:%2").arg(stored->id).arg(stored->sid.toQString());
    } while (stored.next());
    QCOMPARE(seen, (QStringList{"41:1", "42:2", "43:3"}));
}

DOSARIX_TEST_MAIN(TestPatientTransfer)
#include "test_patient_transfer.moc"
