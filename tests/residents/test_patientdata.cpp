/*
 * Tests the resident-data helpers. They cover the six cells a medication line shows, the quick-add
 * drug list filtered by a name prefix and read whole or page by page, what counts as a blank bed
 * number, and how arrow keys move the quick-add selection. The tests that need drugs build them
 * with addCatalogueDrug inside a TempDatabase made for each data row. The rest compare pure
 * functions with their data rows. Each test slot reads its rows from the matching _data slot.
 */
#include "residents/patientdata.h"
#include "tests/support/testsupport.h"

#include <QtTest>

class TestPatientData : public QObject {
    Q_OBJECT

private slots:
    void lineCells_data();
    void lineCells();
    void quickAdd_data();
    void quickAdd();
    void quickAddPages_data();
    void quickAddPages();
    void blankBed_data();
    void blankBed();
    void quickAddKeys_data();
    void quickAddKeys();
};

// An invalid date in prescribed or stopped means the line has no such date, and the expected cell
// is then an empty string.
void TestPatientData::lineCells_data() {
    QTest::addColumn<QString>("drug"); // empty: a line without a drug
    QTest::addColumn<QDate>("prescribed");
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("remark");
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<QDate>("stopped");

    QTest::newRow("whole line") << "ASPIRIN" << QDate(2026, 3, 7) << "心臟"
                                << "飯後"
                                << "1/2" << QDate();
    QTest::newRow("no drug") << "" << QDate(2025, 12, 31) << ""
                             << ""
                             << "1" << QDate();
    // A line stored without a prescription date shows a blank date, not the clock's origin.
    QTest::newRow("no prescription date") << "ASPIRIN" << QDate() << ""
                                          << ""
                                          << "1" << QDate();
    // A line stopped ahead shows the day it stops.
    QTest::newRow("stopped ahead") << "ASPIRIN" << QDate(2026, 12, 1) << ""
                                   << ""
                                   << "1" << QDate(2026, 12, 20);
}

void TestPatientData::lineCells() {
    QFETCH(QString, drug);
    QFETCH(QDate, prescribed);
    QFETCH(QString, function);
    QFETCH(QString, remark);
    QFETCH(QString, quantity);
    QFETCH(QDate, stopped);

    TempDatabase temp;
    // Another drug first, so that a wrong reference shows a wrong name.
    addCatalogueDrug("OTHER");
    // The UTF-8 arrays are named locals so the constData pointers given to the line remain valid
    // at least until medicationLineCells has read them.
    const QByteArray fn = function.toUtf8(), rm = remark.toUtf8(), qty = quantity.toUtf8();
    DrugTake line;
    if (!drug.isEmpty())
        line.drug = addCatalogueDrug(drug.toUtf8().constData());
    if (prescribed.isValid())
        line.transDate = dbDateTime(prescribed.year(), prescribed.month(), prescribed.day(), 0, 0);
    line.function = fn.constData();
    line.remark = rm.constData();
    line.quantity = qty.constData();

    if (stopped.isValid())
        line.stopDate = dbDateTime(stopped.year(), stopped.month(), stopped.day());

    const QStringList cells = medicationLineCells(line);
    const QString date = prescribed.isValid() ? dateText(prescribed) : QString();
    const QString stop = stopped.isValid() ? dateText(stopped) : QString();
    // The expected cell order is drug name, prescription date, function, remark, quantity, stop
    // date. A line without a drug shows an empty name.
    QCOMPARE(cells, (QStringList{drug, date, function, remark, quantity, stop}));
}

void TestPatientData::quickAdd_data() {
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QStringList>("names");

    // Names sort by character code, so "A_B" comes after "ASPIRIN": '_' sorts after 'S'. "%" and
    // "_" must match only themselves, not as wildcards, so "%" finds nothing and "A_" finds only
    // "A_B".
    QTest::newRow("empty lists every drug")
        << "" << QStringList{"AMLODIPINE", "AMOXIL", "ASPIRIN", "A_B", "BETALOC 50%"};
    QTest::newRow("shared start, by name") << "AM" << QStringList{"AMLODIPINE", "AMOXIL"};
    QTest::newRow("whole name") << "ASPIRIN" << QStringList{"ASPIRIN"};
    QTest::newRow("inside a name is no start") << "LOC" << QStringList{};
    QTest::newRow("longer than any name") << "ASPIRINS" << QStringList{};
    QTest::newRow("percent is a character") << "%" << QStringList{};
    QTest::newRow("underscore is a character") << "A_" << QStringList{"A_B"};
}

void TestPatientData::quickAdd() {
    QFETCH(QString, prefix);
    QFETCH(QStringList, names);

    TempDatabase temp;
    // The drugs are added out of order, so any ordering in the result has to come from sorting by
    // name.
    for (const char* name : {"BETALOC 50%", "ASPIRIN", "AMOXIL", "A_B", "AMLODIPINE"})
        addCatalogueDrug(name);
    QStringList found;
    // A row count of 0 is expected to return every match in the first page, which is why each list
    // here is compared whole.
    for (oid_t id : ::quickAddPages(prefix).next(0)) {
        dbCursor<Drug> drug;
        drug.at(dbReference<Drug>(id));
        found << QString::fromUtf8(drug->name);
    }
    QCOMPARE(found, names);
}

void TestPatientData::quickAddPages_data() {
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<int>("rows");
    QTest::newRow("all, pages of one") << "" << 1;
    QTest::newRow("all, pages of three") << "" << 3;
    QTest::newRow("a prefix, pages of two") << "A" << 2;
    QTest::newRow("one page holds all") << "A" << 100;
}

// The quick-add list read page by page is every drug starting with the typed text, stopped ones
// too, by name.
void TestPatientData::quickAddPages() {
    QFETCH(QString, prefix);
    QFETCH(int, rows);

    TempDatabase temp;
    // Repeated names ("A" three times, "AB" twice) and a literal "A%" make ties. Paging must
    // neither skip nor repeat them between pages.
    for (const char* name : {"B", "AB", "A", "A", "C", "A", "AB", "A%"})
        addCatalogueDrug(name);
    // The drug at reference 3 is marked stopUse. The find check below requires stopped drugs to
    // stay in the quick-add list.
    dbWrite([] {
        dbCursor<Drug> stopped(dbCursorForUpdate);
        stopped.at(dbReference<Drug>(3));
        stopped->stopUse = true;
        stopped.update();
    });
    const std::vector<oid_t> whole =
        selectIds<Drug>(dbQuery().startsWith("name", prefix).orderBy("name"));
    dbPages pages = ::quickAddPages(prefix);
    std::vector<oid_t> paged;
    // Pages are joined until an empty page comes back. The joined list must equal a single
    // startsWith query ordered by name, so that pages of 1, 2, 3 or 100 rows all give the same
    // sequence.
    for (std::vector<oid_t> page = pages.next(rows); !page.empty(); page = pages.next(rows))
        paged.insert(paged.end(), page.begin(), page.end());
    QVERIFY(std::find(paged.begin(), paged.end(), oid_t(3)) != paged.end());
    QCOMPARE(paged, whole);
}

// A bed is blank when it holds only whitespace, including a tab and the full-width space U+3000.
// Any other character, even among spaces or a full-width digit, makes it not blank.
void TestPatientData::blankBed_data() {
    QTest::addColumn<QString>("bed");
    QTest::addColumn<bool>("blank");
    QTest::newRow("empty") << QString() << true;
    QTest::newRow("spaces") << QStringLiteral("   ") << true;
    QTest::newRow("tab") << QStringLiteral("\t") << true;
    // What a Chinese keyboard types for a space.
    QTest::newRow("full-width space") << QStringLiteral("\u3000") << true;
    QTest::newRow("number") << QStringLiteral("12") << false;
    QTest::newRow("number among blanks") << QStringLiteral(" 3A ") << false;
    QTest::newRow("full-width digit") << QStringLiteral("\uFF13") << false;
}

void TestPatientData::blankBed() {
    QFETCH(QString, bed);
    QFETCH(bool, blank);
    QCOMPARE(bedNumberBlank(bed), blank);
}

// The columns are the key, the selected row (-1 for none), the row count and the expected row. The
// selection stays within 0 to rows−1. For example, Down from row 2 of 3 stays at 2. With nothing
// selected it stays at -1, and keys other than Up and Down leave it unchanged.
void TestPatientData::quickAddKeys_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("after");
    QTest::newRow("down") << int(Qt::Key_Down) << 0 << 3 << 1;
    QTest::newRow("up") << int(Qt::Key_Up) << 2 << 3 << 1;
    QTest::newRow("up at the top stays") << int(Qt::Key_Up) << 0 << 3 << 0;
    QTest::newRow("down at the bottom stays") << int(Qt::Key_Down) << 2 << 3 << 2;
    QTest::newRow("one drug") << int(Qt::Key_Down) << 0 << 1 << 0;
    QTest::newRow("none selected, down") << int(Qt::Key_Down) << -1 << 3 << -1;
    QTest::newRow("none selected, up") << int(Qt::Key_Up) << -1 << 3 << -1;
    QTest::newRow("empty list") << int(Qt::Key_Down) << -1 << 0 << -1;
    QTest::newRow("another key") << int(Qt::Key_Left) << 1 << 3 << 1;
}

void TestPatientData::quickAddKeys() {
    QFETCH(int, key);
    QFETCH(int, row);
    QFETCH(int, rows);
    QFETCH(int, after);
    QCOMPARE(quickAddRowAfter(key, row, rows), after);
}

DOSARIX_TEST_MAIN(TestPatientData)
#include "test_patientdata.moc"
