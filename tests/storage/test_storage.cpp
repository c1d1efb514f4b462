#include "storage/storage.h"
#include "storage/testaccess.h"
#include "tests/support/smallfs.h"
#include "tests/support/testsupport.h"

#include <QCollator>
#include <QCryptographicHash>
#include <QProcess>
#include <QRegularExpression>
#include <sqlite3.h>

#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <utility>

namespace {

// Runs SQL on a data file outside the program, as an older version of it would have left it.
void rawSql(const QString& file, const QString& sql) {
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error);
    const QString message = error ? QString::fromUtf8(error) : QString();
    sqlite3_free(error);
    sqlite3_close(db);
    QVERIFY2(rc == SQLITE_OK, qPrintable(message));
}

dbReference<Patient> addPatient(const char* sid, const char* name, bool left = false,
                                const char* tel = "", const char* mobile = "") {
    Patient p;
    p.sid = sid;
    p.chiName = name;
    p.isLeave = left;
    p.tel = tel;
    p.mobile = mobile;
    dbReference<Patient> ref;
    dbWrite([&] { ref = insert(p); });
    return ref;
}

dbReference<Drug> addDrug(const char* name) {
    Drug d;
    d.name = name;
    dbReference<Drug> ref;
    dbWrite([&] { ref = insert(d); });
    return ref;
}

QStringList names(tavroCursor<Patient>& c, int count) {
    QStringList out;
    for (int i = 0; i < count; ++i) {
        out << QString::fromUtf8(c->chiName);
        c.next();
    }
    return out;
}

// Residents in name order, as the resident list asks for them.
QStringList namesInNameOrder() {
    QStringList out;
    for (const QStringList& row :
         columnTexts<Patient>({"chiName"}, selectIds<Patient>(dbQuery().orderBy("chiName"))))
        out << row[0];
    return out;
}

// Rows whose stored sort key is not the one their name gives (0 when all are right).
int staleStrokeKeys(tavroDatabase& db) {
    dbStatement stale(db, "SELECT COUNT(*) FROM Patient WHERE chiNameStrokeKey IS NOT "
                          "strokekey(chiName)");
    stale.step();
    return sqlite3_column_int(stale.get(), 0);
}

QStringList drugNames(const dbQuery& q) {
    tavroCursor<Drug> c;
    QStringList out;
    if (c.select(q) > 0) {
        do
            out << QString::fromUtf8(c->name);
        while (c.next());
    }
    return out;
}

// The drug list's search: drugs in use whose name begins with prefix, by name.
dbQuery drugsInUse(const QString& prefix = QString()) {
    return dbQuery().equals("stopUse", false).startsWith("name", prefix).orderBy("name");
}

// What the drug list shows for a search: the names of the identifiers selectIds gives (a
// record no longer there shows as an empty name).
QStringList listedDrugs(const dbQuery& query) {
    QStringList out;
    for (const QStringList& row : columnTexts<Drug>({"name"}, selectIds<Drug>(query)))
        out << row[0];
    return out;
}

// How many times the data file was searched with the statement of query.
int walks(tavroDatabase& db, const dbQuery& query) {
    return sqlite3_stmt_status(
        dbTestAccess::statement(db, storage_detail::selectSql(Drug::descriptor(), &query)),
        SQLITE_STMTSTATUS_RUN, 0);
}

void execOn(tavroDatabase& db, const char* sql) {
    char* error = nullptr;
    const int rc = sqlite3_exec(dbTestAccess::handle(db), sql, nullptr, nullptr, &error);
    const QString message = error ? QString::fromUtf8(error) : QString();
    sqlite3_free(error);
    QVERIFY2(rc == SQLITE_OK, qPrintable(message));
}

} // namespace

Q_DECLARE_METATYPE(dbQuery)

// What a test leaves in the data file's place before the program opens it.
enum class Planted { NewerWithColumn, SameVersionWithColumn, Empty, NotADatabase, DamagedHeader };
Q_DECLARE_METATYPE(Planted)

class TestStorage : public QObject {
    Q_OBJECT
private slots:
    void reconcilesStoredTable();
    void refusesDroppingColumnsUnlessPermitted();
    void refusesTextColumnTurnedNumber();
    void roundTripsEveryFieldType();
    void literalSearch_data();
    void literalSearch();
    void prefixSearchInNameOrder();
    void strokeOrderAndBedOrder();
    void strokeKeyOrderIsCollatorOrder_data();
    void strokeKeyOrderIsCollatorOrder();
    void strokeKeyFollowsInsertAndUpdate();
    void strokeKeysFollowTheCollation_data();
    void strokeKeysFollowTheCollation();
    void listSearchesWalkIndexes_data();
    void listSearchesWalkIndexes();
    void listRowsInOneStatement();
    void pagesReadTheWholeSelection_data();
    void pagesReadTheWholeSelection();
    void pagesKeepTheirPlaceAcrossChanges_data();
    void pagesKeepTheirPlaceAcrossChanges();
    void pagesRefuseOrdersTheyCannotFollow();
    void densePartSearchWalksTheListOrder_data();
    void densePartSearchWalksTheListOrder();
    void partSearchFindsWhatAScanFinds_data();
    void partSearchFindsWhatAScanFinds();
    void partSearchReadsThePieces_data();
    void partSearchReadsThePieces();
    void partSearchesCombine();
    void selectionRememberedWhileUnchanged_data();
    void selectionRememberedWhileUnchanged();
    void selectionReadingTheClockIsAlwaysWalked_data();
    void selectionReadingTheClockIsAlwaysWalked();
    void rememberedSelectionFollowsEveryChange_data();
    void rememberedSelectionFollowsEveryChange();
    void phoneBoxSearchesBothNumbers();
    void rollbackAndVisibility();
    void objectIdsNeverReused();
    void cursorErrors();
    void referenceChecksAreSingleQueries();
    void selectionSurvivesRemoveWhileWalking();
    void refusesNetworkAndReadOnlyFolders_data();
    void refusesNetworkAndReadOnlyFolders();
    void refusedDataFileStaysUnchanged_data();
    void refusedDataFileStaysUnchanged();
    void newDataFileAppearsWhole();
    void userCountSeesSecondProcess();
    void copiesAttachingTogetherCountedInTurn();
    void dataFileIsWholeAfterCommit();
    void editKeepsOrUndoesItsOwnWrites_data();
    void editKeepsOrUndoesItsOwnWrites();
    void nestedEdits_data();
    void nestedEdits();
    void exceptionLeavingAnEditUndoesIt();
    void writeScopeKeepsOrUndoesAsAWhole_data();
    void writeScopeKeepsOrUndoesAsAWhole();
    void transactionControlOnlyThroughScopes_data();
    void transactionControlOnlyThroughScopes();
    void commitRefusedInsideAnEdit();
    void failedStepUndoesOnlyItself_data();
    void failedStepUndoesOnlyItself();
    void fullDiskSaveKeepsEditOpen();
};

void TestStorage::reconcilesStoredTable() {
    TempDatabase temp(false);
    // A Patient table from an older program: no "mobile" column, an extra "fax" column.
    QStringList cols;
    for (const ColumnInfo& c : Patient::descriptor().columns())
        if (c.name != "mobile")
            cols << QString::fromStdString('"' + c.name + '"');
    rawSql(
        temp.filePath("Dosarix.tvr"),
        "CREATE TABLE Patient (_id INTEGER PRIMARY KEY AUTOINCREMENT, " + cols.join(", ") +
            ", fax TEXT);"
            "INSERT INTO Patient (id, chiName, sid, tel, takes, regDate, birthDate, sex, "
            "isLeave, fax, engName, hkid, address, contactPerson, contactTel, remark) VALUES "
            "(7, '陳大文', '12', '2345', '[3,1]', 5, 37684.0, 1, 0, 'x', '', '', '', '', '', '');");
    temp.db().setPermitColumnDeletion(true);
    QVERIFY(temp.db().open());

    tavroCursor<Patient> c;
    QCOMPARE(c.select(), 1);
    QCOMPARE(c->id, 7);
    QCOMPARE(QString::fromUtf8(c->chiName), QStringLiteral("陳大文"));
    QCOMPARE(QByteArray(c->mobile), QByteArray(""));
    QCOMPARE(c->takes.length(), std::size_t(2));
    QCOMPARE(c->takes[0].oid, oid_t(3));
    QVERIFY(c->sex);

    dbStatement info(temp.db(),
                     "SELECT COUNT(*) FROM pragma_table_info('Patient') WHERE name='fax'");
    QVERIFY(info.step());
    QCOMPARE(sqlite3_column_int(info.get(), 0), 0);
}

void TestStorage::refusesDroppingColumnsUnlessPermitted() {
    TempDatabase temp(false);
    rawSql(temp.filePath("Dosarix.tvr"),
           "CREATE TABLE ColWidth (_id INTEGER PRIMARY KEY AUTOINCREMENT, type INTEGER, col "
           "INTEGER, width INTEGER, old TEXT); INSERT INTO ColWidth VALUES (1, 0, 1, 80, 'a');");
    QVERIFY(!temp.db().open());
    QVERIFY(!temp.db().isOpen());
    temp.db().setPermitColumnDeletion(true);
    QVERIFY(temp.db().open());
    tavroCursor<ColWidth> c;
    QCOMPARE(c.select(), 1);
    QCOMPARE(c->width, std::int16_t(80));
}

void TestStorage::refusesTextColumnTurnedNumber() {
    TempDatabase temp(false);
    rawSql(temp.filePath("Dosarix.tvr"),
           "CREATE TABLE AboutConfig (_id INTEGER PRIMARY KEY AUTOINCREMENT, regName INTEGER, "
           "version INTEGER)");
    QVERIFY(!temp.db().open());
}

void TestStorage::roundTripsEveryFieldType() {
    TempDatabase temp;
    BackupRecord b;
    b.lastBackupDate = dbDateTime(2050, 6, 1, 23, 59, 59);
    b.everyday = true;
    b.lastBackup = 126;
    b.totalBackup = 127;
    b.path = "/媒體/備份 1";
    b.hour = -3;
    LabelSetup l;
    l.width = 101.6f;
    dbWrite([&] {
        insert(b);
        insert(l);
    });

    tavroCursor<BackupRecord> c;
    QCOMPARE(c.select(), 1);
    QCOMPARE(c->lastBackupDate, b.lastBackupDate);
    QVERIFY(c->everyday);
    QVERIFY(!c->everytime);
    QCOMPARE(c->lastBackup, std::int8_t(126));
    QCOMPARE(c->totalBackup, std::int8_t(127));
    QCOMPARE(QString::fromUtf8(c->path), QStringLiteral("/媒體/備份 1"));
    QCOMPARE(c->hour, std::int8_t(-3));
    tavroCursor<LabelSetup> lc;
    QCOMPARE(lc.select(), 1);
    QCOMPARE(lc->width, 101.6f);
}

void TestStorage::literalSearch_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("found");
    QTest::newRow("quote") << "O'" << QStringList{"O'BRIEN"};
    QTest::newRow("percent") << "50%" << QStringList{"50% OFF"};
    QTest::newRow("underscore") << "A_B" << QStringList{"A_B"};
    QTest::newRow("backslash") << "C\\D" << QStringList{"C\\D"};
    QTest::newRow("case-sensitive") << "abc" << QStringList{};
    QTest::newRow("upper") << "ABC" << QStringList{"ABC"};
}

void TestStorage::literalSearch() {
    QFETCH(QString, text);
    QFETCH(QStringList, found);
    TempDatabase temp;
    for (const char* n :
         {"O'BRIEN", "OBRIEN", "50% OFF", "500 OFF", "A_B", "AXB", "C\\D", "CD", "ABC"})
        addDrug(n);
    dbQuery q;
    q.contains("name", text).orderBy("name");
    QCOMPARE(drugNames(q), found);
}

void TestStorage::prefixSearchInNameOrder() {
    TempDatabase temp;
    for (const char* n : {"PANADOL", "ASPIRIN", "PARACETAMOL", "APANA", "PA_X", "pan"})
        addDrug(n);
    dbQuery q;
    q.startsWith("name", QStringLiteral("PA")).orderBy("name");
    QCOMPARE(drugNames(q), (QStringList{"PANADOL", "PARACETAMOL", "PA_X"}));
    dbQuery exact;
    exact.startsWith("name", QStringLiteral("PA_")).orderBy("name");
    QCOMPARE(drugNames(exact), QStringList{"PA_X"});
}

void TestStorage::strokeOrderAndBedOrder() {
    TempDatabase temp;
    const QStringList expected = {"王", "何", "吳", "李", "林", "張", "陳", "黃"};
    const char* beds[] = {"9", "10", "2", "1", "11", "3", "8", "20"};
    int i = 0;
    for (const char* name : {"黃", "陳", "李", "王", "林", "吳", "張", "何"})
        addPatient(beds[i++], name);

    tavroCursor<Patient> c;
    dbQuery byName;
    byName.orderBy("chiName");
    QCOMPARE(c.select(byName), 8);
    QCOMPARE(names(c, 8), expected);

    dbQuery byBed;
    byBed.orderBy("sid");
    QCOMPARE(c.select(byBed), 8);
    QStringList bedsSeen;
    do
        bedsSeen << QString::fromUtf8(c->sid);
    while (c.next());
    QCOMPARE(bedsSeen, (QStringList{"1", "10", "11", "2", "20", "3", "8", "9"}));
}

// The indexed key sorts exactly as the stroke collation compares: Han by strokes, Latin,
// digits, blanks, look-alike forms and names that are prefixes of others.
void TestStorage::strokeKeyOrderIsCollatorOrder_data() {
    QTest::addColumn<QStringList>("names");
    QTest::newRow("surnames") << QStringList{"黃", "陳", "李", "王", "林", "吳", "張", "何", "丁"};
    QTest::newRow("whole names") << QStringList{"陳大文", "陳大", "陳小文",   "李美玉", "李美",
                                                "王志明", "王",   "歐陽志明", "司徒美"};
    QTest::newRow("mixed scripts") << QStringList{
        "CHAN TAI MAN", "chan tai man", "陳 大文", "陳大文", "123", "", " ", "Ａ", "A", "a",
        "陳大文 (2)"};
    QTest::newRow("Hong Kong characters") << QStringList{"㗎", "嘅", "啲", "乜", "冇", "佢"};
}

void TestStorage::strokeKeyOrderIsCollatorOrder() {
    QFETCH(QStringList, names);
    TempDatabase temp;
    int bed = 0;
    for (const QString& name : names) {
        const QByteArray utf8 = name.toUtf8();
        const QByteArray sid = QByteArray::number(++bed);
        addPatient(sid.constData(), utf8.constData());
    }
    QStringList expected = names;
    QCollator stroke(
        QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::HongKong));
    std::stable_sort(expected.begin(), expected.end(), [&](const QString& a, const QString& b) {
        const int c = stroke.compare(a, b);
        return c != 0 ? c < 0 : a.toUtf8() < b.toUtf8();
    });
    QCOMPARE(namesInNameOrder(), expected);
}

// Every write of a name writes its key: the order follows an insert and an update at once,
// before any commit.
void TestStorage::strokeKeyFollowsInsertAndUpdate() {
    TempDatabase temp;
    dbEdit edit;
    addPatient("1", "陳");
    const auto wong = addPatient("2", "黃");
    addPatient("3", "王");
    QCOMPARE(namesInNameOrder(), (QStringList{"王", "陳", "黃"}));
    {
        tavroCursor<Patient> c(dbCursorForUpdate);
        c.at(wong);
        c->chiName = "丁";
        c.update();
    }
    addPatient("4", "李");
    QCOMPARE(namesInNameOrder(), (QStringList{"丁", "王", "李", "陳"}));
    QCOMPARE(staleStrokeKeys(temp.db()), 0);
    edit.cancel();
    QCOMPARE(namesInNameOrder(), QStringList());
}

// Keys that order names are made when a file gains the key column, and all made again when
// the collation's version differs from the one the file recorded; otherwise an open reads
// no name (a name another program changed keeps its key until then).
void TestStorage::strokeKeysFollowTheCollation_data() {
    QTest::addColumn<QString>("change"); // SQL run by another program on the closed file
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<int>("staleAfterOpen");
    QTest::newRow("older program: no key column")
        << "DROP INDEX Patient_isLeave_chiNameStrokeKey;"
           "ALTER TABLE Patient DROP COLUMN chiNameStrokeKey;"
           "INSERT INTO Patient (sid, chiName) VALUES ('3', '王');"
        << QStringList{"王", "陳", "黃"} << 0;
    QTest::newRow("another collation version")
        << "UPDATE Patient SET chiName = '丁' WHERE sid = '1'; PRAGMA user_version = 7;"
        << QStringList{"丁", "陳"} << 0;
    QTest::newRow("same collation: no name is read")
        << "UPDATE Patient SET chiName = '丁' WHERE sid = '1';" << QStringList{"陳", "丁"} << 1;
}
void TestStorage::strokeKeysFollowTheCollation() {
    QFETCH(QString, change);
    QFETCH(QStringList, order);
    QFETCH(int, staleAfterOpen);
    TempDatabase temp(false);
    QVERIFY(temp.db().open());
    addPatient("1", "黃");
    addPatient("2", "陳");
    temp.db().close();
    rawSql(temp.filePath("Dosarix.tvr"), change);
    QVERIFY(temp.db().open());
    QCOMPARE(staleStrokeKeys(temp.db()), staleAfterOpen);
    QCOMPARE(namesInNameOrder(), order);
    // The version is recorded: the next open reads no name.
    temp.db().close();
    QVERIFY(temp.db().open());
    QCOMPARE(staleStrokeKeys(temp.db()), staleAfterOpen);
}

// The list searches read only an index, in its order: no table rows, no sorting.
void TestStorage::listSearchesWalkIndexes_data() {
    QTest::addColumn<QString>("table");
    QTest::addColumn<dbQuery>("query");
    QTest::addColumn<QString>("index");
    QTest::newRow("drugs in use") << "Drug" << dbQuery().equals("stopUse", false).orderBy("name")
                                  << "Drug_stopUse_name";
    QTest::newRow("drugs by prefix") << "Drug"
                                     << dbQuery()
                                            .equals("stopUse", false)
                                            .startsWith("name", QStringLiteral("PA"))
                                            .orderBy("name")
                                     << "Drug_stopUse_name";
    QTest::newRow("residents by bed")
        << "Patient" << dbQuery().equals("isLeave", false).orderBy("sid") << "Patient_isLeave_sid";
    QTest::newRow("residents by name")
        << "Patient" << dbQuery().equals("isLeave", true).orderBy("chiName")
        << "Patient_isLeave_chiNameStrokeKey";
    QTest::newRow("residents by identity card")
        << "Patient" << dbQuery().equals("isLeave", false).orderBy("hkid")
        << "Patient_isLeave_hkid";
}

void TestStorage::listSearchesWalkIndexes() {
    QFETCH(QString, table);
    QFETCH(dbQuery, query);
    QFETCH(QString, index);
    TempDatabase temp;
    const TableDescriptorBase& descriptor =
        table == "Drug" ? static_cast<const TableDescriptorBase&>(Drug::descriptor())
                        : Patient::descriptor();
    dbStatement plan(temp.db(),
                     "EXPLAIN QUERY PLAN " + storage_detail::selectSql(descriptor, &query));
    storage_detail::bindParams(plan, descriptor, query);
    QStringList steps;
    while (plan.step())
        steps << QString::fromUtf8(
            reinterpret_cast<const char*>(sqlite3_column_text(plan.get(), 3)));
    const QString all = steps.join('\n');
    QVERIFY2(all.contains("USING COVERING INDEX " + index), qPrintable(all));
    QVERIFY2(!all.contains("TEMP B-TREE"), qPrintable(all));
}

namespace {

const QString longName = QString(5000, QChar(0x7532)) + QStringLiteral("乙丙丁");

// Residents whose names, identity cards and telephone numbers the searches below look through:
// some written by the program, some by another program (the sqlite3 shell) before the pieces
// were kept and after, some changed and removed afterwards.
void buildPieceFixture(TempDatabase& temp) {
    QVERIFY(temp.db().open());
    {
        dbEdit edit;
        for (const char* name :
             {"陳大文", "陳小文", "陳大明", "大文", "文", "李%明", "王_五", "張\\三", "O'Neil",
              "o'neil", "Mary Ann", "MaryAnn", "𠝹文", "", "  前後有空格 "})
            addPatient("1", name);
        addPatient("2", "陳大文", /*left=*/true);
        addPatient("3", longName.toUtf8().constData());
        for (int i = 0; i < 150; ++i)
            addPatient("4", QStringLiteral("陳氏%1").arg(i).toUtf8().constData(), false,
                       i % 2 ? "23456789" : "", i % 3 ? "" : "91234567");
        Patient card;
        card.chiName = "卡";
        card.hkid = "A123456(7)";
        dbWrite([&] { insert(card); });
        edit.confirm();
    }
    temp.db().close();
    // A file from before the pieces were kept, with rows another program wrote since.
    QString drop;
    for (const char* column : {"chiName", "hkid", "tel", "mobile"})
        drop += QStringLiteral("DROP TRIGGER Patient_%1_pieces_insert;"
                               "DROP TRIGGER Patient_%1_pieces_update;"
                               "DROP TRIGGER Patient_%1_pieces_delete;"
                               "DROP TABLE Patient_%1_pieces;")
                    .arg(column);
    rawSql(temp.filePath("Dosarix.tvr"),
           drop + "INSERT INTO Patient (sid, chiName, tel) VALUES ('5', '陳大文舊', '3456');"
                  "INSERT INTO Patient (sid, chiName) VALUES ('5', '陳大');");
    QVERIFY(temp.db().open());
    temp.db().close();
    // Another program writing while the pieces are kept.
    rawSql(temp.filePath("Dosarix.tvr"),
           "INSERT INTO Patient (sid, chiName) VALUES ('6', '新陳大文');"
           "UPDATE Patient SET chiName = '陳小芬' WHERE chiName = '陳小文';"
           "DELETE FROM Patient WHERE chiName = '陳大明';");
    QVERIFY(temp.db().open());
    // And the program itself.
    dbWrite([&] {
        tavroCursor<Patient> c(dbCursorForUpdate);
        QVERIFY(c.select(dbQuery().equals("chiName", QStringLiteral("大文"))) == 1);
        c->chiName = "林大文";
        c.update();
        QVERIFY(c.select(dbQuery().equals("chiName", QStringLiteral("o'neil"))) == 1);
        c.remove();
        QVERIFY(c.select(dbQuery().equals("chiName", QStringLiteral("陳氏7"))) == 1);
        c->mobile = "99345";
        c.update();
    });
    temp.db().close();
}

// The fixture is made once; every case opens its own copy of the file.
void openPieceFixture(TempDatabase& temp) {
    static QByteArray file;
    if (file.isEmpty()) {
        TempDatabase made(false);
        buildPieceFixture(made);
        if (QTest::currentTestFailed())
            return;
        QFile f(made.filePath("Dosarix.tvr"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        file = f.readAll();
    }
    QFile f(temp.filePath("Dosarix.tvr"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(file), file.size());
    f.close();
    QVERIFY(temp.db().open());
}

// The identifiers a plain walk of every row finds: instr, which knows no wildcards, in the
// list's order.
std::vector<oid_t> scanned(tavroDatabase& db, const QStringList& fields, const QString& text) {
    QString any;
    for (const QString& f : fields)
        any += (any.isEmpty() ? "" : " OR ") + QStringLiteral("instr(\"%1\", ?1) > 0").arg(f);
    dbStatement scan(db, ("SELECT _id FROM Patient NOT INDEXED WHERE isLeave = 0 AND (" + any +
                          ") ORDER BY chiNameStrokeKey, _id")
                             .toStdString());
    scan.bind(1, dbValue(text));
    std::vector<oid_t> ids;
    while (scan.step())
        ids.push_back(sqlite3_column_int64(scan.get(), 0));
    return ids;
}

dbQuery partQuery(const QStringList& fields, const QString& text, const char* order = "chiName") {
    dbQuery q;
    q.equals("isLeave", false);
    if (fields.size() == 1)
        q.contains(fields[0].toStdString(), text);
    else
        q.containsInAny({"tel", "mobile"}, text);
    return q.orderBy(order);
}

} // namespace

// A search by part of a text, narrowed by the pieces' index, finds exactly the rows, in the
// same order, that walking every row finds: whatever the length, the script, the characters
// LIKE would take for wildcards, and whoever wrote the rows.
void TestStorage::partSearchFindsWhatAScanFinds_data() {
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("count");
    const QStringList name{"chiName"};
    QTest::newRow("one Chinese, many") << name << "陳" << 155;
    QTest::newRow("one Chinese, few") << name << "文" << 6;
    QTest::newRow("two Chinese") << name << "大文" << 4;
    QTest::newRow("two, written before the index") << name << "陳大" << 4;
    QTest::newRow("three Chinese") << name << "陳大文" << 3;
    QTest::newRow("four, none") << name << "陳大文x" << 0;
    QTest::newRow("changed by another program") << name << "小芬" << 1;
    QTest::newRow("removed by another program") << name << "大明" << 0;
    QTest::newRow("changed by the program") << name << "林大" << 1;
    QTest::newRow("many, longer") << name << "陳氏1" << 61;
    QTest::newRow("one, none") << name << "無" << 0;
    QTest::newRow("beyond the kept positions") << name << "乙丙丁" << 1;
    QTest::newRow("inside a long name") << name << QString(10, QChar(0x7532)) << 1;
    QTest::newRow("outside the BMP") << name << "𠝹" << 1;
    QTest::newRow("outside the BMP, two") << name << "𠝹文" << 1;
    QTest::newRow("percent") << name << "%" << 1;
    QTest::newRow("percent inside") << name << "%明" << 1;
    QTest::newRow("underscore") << name << "_" << 1;
    QTest::newRow("underscore inside") << name << "王_五" << 1;
    QTest::newRow("backslash") << name << "\\" << 1;
    QTest::newRow("quote") << name << "'" << 1;
    QTest::newRow("quote inside") << name << "O'N" << 1;
    QTest::newRow("case-sensitive") << name << "o'n" << 0;
    QTest::newRow("Latin, one") << name << "a" << 2;
    QTest::newRow("Latin, case") << name << "M" << 2;
    QTest::newRow("blank") << name << " " << 2;
    QTest::newRow("blank inside") << name << "y A" << 1;
    QTest::newRow("two blanks") << name << "  " << 1;
    QTest::newRow("whole blanks name") << name << "  前後有空格 " << 1;
    QTest::newRow("Latin, none") << name << "Zed" << 0;
    QTest::newRow("identity card") << QStringList{"hkid"} << "(7)" << 1;
    QTest::newRow("identity card, longer") << QStringList{"hkid"} << "123456" << 1;
    QTest::newRow("telephones") << QStringList{"tel", "mobile"} << "345" << 101;
    QTest::newRow("telephones, longer") << QStringList{"tel", "mobile"} << "2345678" << 75;
    QTest::newRow("mobile changed") << QStringList{"tel", "mobile"} << "993" << 1;
    QTest::newRow("telephones, none") << QStringList{"tel", "mobile"} << "000" << 0;
}

void TestStorage::partSearchFindsWhatAScanFinds() {
    QFETCH(QStringList, fields);
    QFETCH(QString, text);
    QFETCH(int, count);
    TempDatabase temp(false);
    openPieceFixture(temp);
    if (QTest::currentTestFailed())
        return;
    const std::vector<oid_t> walked = scanned(temp.db(), fields, text);
    QCOMPARE(int(walked.size()), count);
    QCOMPARE(selectIds<Patient>(partQuery(fields, text)), walked);
    tavroCursor<Patient> c;
    QCOMPARE(c.select(partQuery(fields, text)), count);
}

// The searches by part of a name look up the pieces' index instead of reading every row.
void TestStorage::partSearchReadsThePieces_data() {
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QString>("text");
    QTest::newRow("one") << QStringList{"chiName"} << "陳";
    QTest::newRow("two") << QStringList{"chiName"} << "大文";
    QTest::newRow("three") << QStringList{"chiName"} << "陳大文";
    QTest::newRow("longer") << QStringList{"chiName"} << "Mary Ann";
    QTest::newRow("identity card") << QStringList{"hkid"} << "A12";
    QTest::newRow("telephones") << QStringList{"tel", "mobile"} << "3456";
}

void TestStorage::partSearchReadsThePieces() {
    QFETCH(QStringList, fields);
    QFETCH(QString, text);
    TempDatabase temp;
    // In either order of the list: walking an index in that order and looking each row up in
    // the pieces would read every row's index entry.
    for (const char* order : {"chiName", "sid"}) {
        const dbQuery query = partQuery(fields, text, order);
        dbStatement plan(temp.db(), "EXPLAIN QUERY PLAN " +
                                        storage_detail::selectSql(Patient::descriptor(), &query));
        storage_detail::bindParams(plan, Patient::descriptor(), query);
        QStringList steps;
        while (plan.step())
            steps << QString::fromUtf8(
                reinterpret_cast<const char*>(sqlite3_column_text(plan.get(), 3)));
        const QString all = steps.join('\n');
        for (const QString& f : fields)
            QVERIFY2(all.contains(QStringLiteral("Patient_%1_pieces").arg(f)), qPrintable(all));
        QVERIFY2(all.contains("SEARCH Patient USING INTEGER PRIMARY KEY"), qPrintable(all));
        QVERIFY2(!all.contains(QRegularExpression("SCAN Patient( |$)")), qPrintable(all));
        QVERIFY2(!all.contains("INDEX Patient_isLeave"), qPrintable(all));
    }
}

// Two boxes filled at once: each narrows, and both decide, as the walk of every row would.
void TestStorage::partSearchesCombine() {
    TempDatabase temp(false);
    openPieceFixture(temp);
    if (QTest::currentTestFailed())
        return;
    const auto both = [&](const QString& name, const QString& phone) {
        dbQuery q;
        q.equals("isLeave", false)
            .contains("chiName", name)
            .containsInAny({"tel", "mobile"}, phone)
            .orderBy("sid");
        return selectIds<Patient>(q);
    };
    const auto walked = [&](const QString& name, const QString& phone) {
        dbStatement scan(temp.db(), "SELECT _id FROM Patient NOT INDEXED WHERE isLeave = 0 AND "
                                    "instr(chiName, ?1) > 0 AND (instr(tel, ?2) > 0 OR "
                                    "instr(mobile, ?2) > 0) ORDER BY sid, _id");
        scan.bind(1, dbValue(name));
        scan.bind(2, dbValue(phone));
        std::vector<oid_t> ids;
        while (scan.step())
            ids.push_back(sqlite3_column_int64(scan.get(), 0));
        return ids;
    };
    QCOMPARE(both("陳", "345").size(), std::size_t(101));
    QCOMPARE(both("陳", "345"), walked("陳", "345"));
    QCOMPARE(both("陳氏1", "9123"), walked("陳氏1", "9123"));
    QCOMPARE(both("大文舊", "3456").size(), std::size_t(1));
    QCOMPARE(both("大文", "000"), std::vector<oid_t>());
    dbQuery card;
    card.contains("hkid", QStringLiteral("(7)")).contains("chiName", QStringLiteral("卡"));
    QCOMPARE(selectIds<Patient>(card).size(), std::size_t(1));
}

// Read page by page, a list is the whole selection in its order: records ordered alike (kept in
// the order they were made) are neither skipped nor repeated at a page's edge, in name order,
// stroke order and the order records were made in.
void TestStorage::pagesReadTheWholeSelection_data() {
    QTest::addColumn<QString>("order");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<int>("rows");
    for (const char* order : {"name", "stroke", "made"}) {
        for (int rows : {1, 2, 3, 100, 0})
            QTest::addRow("%s order, pages of %d", order, rows) << order << QString() << rows;
        QTest::addRow("%s order, a prefix, pages of 2", order)
            << order << QStringLiteral("陳") << 2;
    }
    QTest::newRow("name order, a prefix finding nothing") << "name" << QStringLiteral("無") << 2;
}

void TestStorage::pagesReadTheWholeSelection() {
    QFETCH(QString, order);
    QFETCH(QString, prefix);
    QFETCH(int, rows);
    TempDatabase temp;
    int bed = 0;
    for (const char* name : {"黃", "陳大", "陳", "陳", "B", "王", "陳", "A%", "陳大"}) {
        const QByteArray sid = QByteArray::number(++bed);
        addPatient(sid.constData(), name);
        addDrug(name);
    }
    const bool drugs = order == "name";
    dbQuery query;
    if (!prefix.isEmpty())
        query.startsWith(drugs ? "name" : "chiName", prefix);
    if (order != "made")
        query.orderBy(drugs ? "name" : "chiName");
    const std::vector<oid_t> whole = drugs ? selectIds<Drug>(query) : selectIds<Patient>(query);
    dbPages pages = drugs ? pagesOf<Drug>(query) : pagesOf<Patient>(query);
    std::vector<oid_t> paged;
    for (int guard = 0; !pages.atEnd() && guard < 20; ++guard) {
        const std::vector<oid_t> page = pages.next(rows);
        QVERIFY(rows == 0 || int(page.size()) <= rows);
        paged.insert(paged.end(), page.begin(), page.end());
    }
    QVERIFY(pages.atEnd());
    QVERIFY(pages.next(rows).empty());
    QCOMPARE(paged, whole);
    QCOMPARE(whole.empty(), prefix == QStringLiteral("無"));
}

// A page continues from where the last one ended as it was read: the last row read renamed or
// removed meanwhile neither ends the list nor skips the rows after it; a row renamed to a later
// name is listed again at its new place, as a new search would list it.
void TestStorage::pagesKeepTheirPlaceAcrossChanges_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("rest");
    const QStringList after{"C", "D", "E"};
    QTest::newRow("unchanged") << "none" << after;
    QTest::newRow("last row read renamed to an earlier name") << "rename A" << after;
    QTest::newRow("last row read renamed to a later name")
        << "rename Z" << after + QStringList{"Z"};
    QTest::newRow("last row read removed") << "remove" << after;
    QTest::newRow("a drug added after it") << "add BB" << QStringList{"BB", "C", "D", "E"};
    QTest::newRow("a drug added before it") << "add AA" << after;
}

void TestStorage::pagesKeepTheirPlaceAcrossChanges() {
    QFETCH(QString, change);
    QFETCH(QStringList, rest);
    TempDatabase temp;
    std::vector<dbReference<Drug>> made;
    for (const char* name : {"E", "B", "D", "AB", "C"})
        made.push_back(addDrug(name));
    dbPages pages = pagesOf<Drug>(dbQuery().orderBy("name"));
    const std::vector<oid_t> first = pages.next(2);
    QCOMPARE(first, (std::vector<oid_t>{made[3].oid, made[1].oid}));
    const dbReference<Drug> last = made[1];
    dbWrite([&] {
        if (change.startsWith("rename")) {
            dbCursor<Drug> drug(dbCursorForUpdate);
            drug.at(last);
            drug->name = change.mid(7).toUtf8().constData();
            drug.update();
        } else if (change == "remove") {
            dbCursor<Drug> drug(dbCursorForUpdate);
            drug.at(last);
            drug.remove();
        } else if (change.startsWith("add")) {
            Drug drug;
            drug.name = change.mid(4).toUtf8().constData();
            insert(drug);
        }
    });
    QStringList names;
    for (const QStringList& row : columnTexts<Drug>({"name"}, pages.next(0)))
        names << row.front();
    QCOMPARE(names, rest);
}

// Pages follow one ascending order; anything else is a mistake of the caller, said at once.
void TestStorage::pagesRefuseOrdersTheyCannotFollow() {
    TempDatabase temp;
    QVERIFY_THROWS_EXCEPTION(dbException, pagesOf<Drug>(dbQuery().orderBy("name", true)));
    QVERIFY_THROWS_EXCEPTION(dbException,
                             pagesOf<Drug>(dbQuery().orderBy("name").orderBy("remark")));
    QVERIFY_THROWS_EXCEPTION(dbException, pagesOf<Drug>(dbQuery().orderBy("name").limit(5)));
    QVERIFY_THROWS_EXCEPTION(dbException, pagesOf<Drug>(dbQuery().orderBy("nothing")));
}

// A page of a search by part of a name that most residents match walks the list's order and
// stops at the page's end; one that few match reads the pieces. Either way the pages are the
// whole selection in its order.
void TestStorage::densePartSearchWalksTheListOrder_data() {
    QTest::addColumn<int>("matching"); // of 200 residents
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("walks");
    QTest::newRow("most match, pages of 4") << 150 << 4 << true;
    QTest::newRow("all match, pages of 100") << 200 << 100 << true;
    QTest::newRow("half match, pages of 100") << 100 << 100 << false;
    QTest::newRow("few match") << 10 << 4 << false;
    QTest::newRow("none match") << 0 << 4 << false;
}

void TestStorage::densePartSearchWalksTheListOrder() {
    QFETCH(int, matching);
    QFETCH(int, page);
    QFETCH(bool, walks);
    TempDatabase temp;
    dbWrite([&] {
        for (int i = 0; i < 200; ++i) {
            Patient p;
            // Beds in another order than the records were made in.
            p.sid = QByteArray::number(1000 + (i * 37) % 200).constData();
            p.chiName = (i % 200 < matching ? QStringLiteral("陳%1") : QStringLiteral("李%1"))
                            .arg(i)
                            .toUtf8()
                            .constData();
            insert(p);
        }
    });
    dbQuery query;
    query.equals("isLeave", false).contains("chiName", QStringLiteral("陳")).orderBy("sid");
    const std::vector<oid_t> whole = selectIds<Patient>(query);
    QCOMPARE(int(whole.size()), matching);
    dbPages pages = pagesOf<Patient>(query);
    std::vector<oid_t> paged;
    for (int guard = 0; !pages.atEnd() && guard < 300; ++guard) {
        const std::vector<oid_t> next = pages.next(page);
        paged.insert(paged.end(), next.begin(), next.end());
    }
    QCOMPARE(paged, whole);
    // Which statement read the first page.
    dbQuery first = query;
    first.limit(page);
    const dbQuery plain = first.withoutPieces();
    const auto runs = [&](const dbQuery& q) {
        return sqlite3_stmt_status(
            dbTestAccess::statement(temp.db(),
                                    storage_detail::selectSql(Patient::descriptor(), &q)),
            SQLITE_STMTSTATUS_RUN, 0);
    };
    QCOMPARE(runs(plain) > 0, walks);
    QCOMPARE(runs(first) > 0, !walks);
}

// The texts of a batch of rows come back in the order asked for, a removed record as
// empty texts.
void TestStorage::listRowsInOneStatement() {
    TempDatabase temp;
    const auto a = addDrug("ASPIRIN");
    const auto b = addDrug("BRUFEN");
    const auto c = addDrug("CODEINE");
    dbWrite([&] {
        tavroCursor<Drug> cursor(dbCursorForUpdate);
        cursor.at(b);
        cursor.remove();
    });
    const auto rows = columnTexts<Drug>({"name", "stopUse"}, {c.oid, a.oid, b.oid, c.oid});
    QCOMPARE(rows.size(), std::size_t(4));
    QCOMPARE(rows[0], (QStringList{"CODEINE", "0"}));
    QCOMPARE(rows[1], (QStringList{"ASPIRIN", "0"}));
    QCOMPARE(rows[2], (QStringList{"", ""}));
    QCOMPARE(rows[3], (QStringList{"CODEINE", "0"}));
    QCOMPARE(selectIds<Drug>(dbQuery().orderBy("name", true)), (std::vector<oid_t>{c.oid, a.oid}));
    QVERIFY_THROWS_EXCEPTION(dbException, columnTexts<Drug>({"nosuch"}, {a.oid}));
}

// A search repeated on unchanged data gives the identifiers of its last walk; a few searches
// are kept, the least recently used is walked again.
void TestStorage::selectionRememberedWhileUnchanged_data() {
    // "commit" commits; "widths" writes a list's column widths as a closing list does,
    // "other write" the same row without saying it is bookkeeping.
    QTest::addColumn<QStringList>("steps"); // name prefixes searched, or the steps above
    QTest::addColumn<int>("walks");
    QTest::newRow("one search repeated") << QStringList{"A", "A", "A"} << 1;
    QTest::newRow("repeated after a commit") << QStringList{"A", "commit", "A"} << 1;
    QTest::newRow("repeated after column widths") << QStringList{"A", "widths", "A"} << 1;
    QTest::newRow("repeated after another write") << QStringList{"A", "other write", "A"} << 2;
    QTest::newRow("two searches in turn") << QStringList{"A", "B", "A", "B"} << 2;
    QTest::newRow("as many as are kept") << QStringList{"A", "B", "C", "D", "E", "F", "A"} << 6;
    QTest::newRow("one more than kept") << QStringList{"A", "B", "C", "D", "E", "F", "G", "A"} << 8;
    QTest::newRow("the least recently used goes")
        << QStringList{"A", "B", "C", "D", "E", "F", "A", "G", "A", "B"} << 8;
}

void TestStorage::selectionRememberedWhileUnchanged() {
    QFETCH(QStringList, steps);
    QFETCH(int, walks);
    TempDatabase temp;
    for (const char* name : {"A1", "A2", "B1", "C1", "D1", "E1", "F1", "G1", "G2"})
        addDrug(name);
    Drug stopped;
    stopped.name = "A3";
    stopped.stopUse = true;
    dbWrite([&] { insert(stopped); });
    const int before = ::walks(temp.db(), drugsInUse());
    for (const QString& step : steps) {
        if (step == "commit") {
            dbTestAccess::commit(temp.db());
            continue;
        }
        if (step == "widths" || step == "other write") {
            const auto write = [] {
                ColWidth width;
                width.width = 90;
                insert(width);
            };
            dbWrite([&] {
                if (step == "widths")
                    temp.db().keepSelectionsAcross(write);
                else
                    write();
            });
            continue;
        }
        QStringList expected;
        for (const char* name : {"A1", "A2", "B1", "C1", "D1", "E1", "F1", "G1", "G2"})
            if (QString::fromLatin1(name).startsWith(step))
                expected << name;
        QCOMPARE(listedDrugs(drugsInUse(step)), expected);
    }
    QCOMPARE(::walks(temp.db(), drugsInUse()) - before, walks);
}

// What the clock or chance decides is never taken from an earlier walk.
void TestStorage::selectionReadingTheClockIsAlwaysWalked_data() {
    QTest::addColumn<QString>("condition");
    QTest::newRow("date function") << "julianday('now') > 2400000";
    QTest::newRow("time keyword") << "CURRENT_TIMESTAMP > '2000'";
    QTest::newRow("random") << "random () IS NOT NULL";
}

void TestStorage::selectionReadingTheClockIsAlwaysWalked() {
    QFETCH(QString, condition);
    TempDatabase temp;
    addDrug("A1");
    const dbQuery query = dbQuery().where(condition.toStdString()).equals("stopUse", false);
    const int before = walks(temp.db(), query);
    QCOMPARE(listedDrugs(query), QStringList{"A1"});
    QCOMPARE(listedDrugs(query), QStringList{"A1"});
    QCOMPARE(walks(temp.db(), query) - before, 2);
}

// Whatever changes what a search finds, by this program or another, the next search shows
// it: the selection is walked again, never taken from before the change.
void TestStorage::rememberedSelectionFollowsEveryChange_data() {
    QTest::addColumn<QString>("event");
    QTest::addColumn<QStringList>("seenBefore");
    QTest::addColumn<QStringList>("seenAfter");
    const QStringList three{"ASPIRIN", "BRUFEN", "CODEINE"};
    const QStringList four{"ASPIRIN", "BRUFEN", "CODEINE", "DIGOXIN"};
    QTest::newRow("insert") << "insert" << three << four;
    QTest::newRow("update that reorders")
        << "rename" << three << QStringList{"BRUFEN", "CODEINE", "ZINC"};
    QTest::newRow("update out of the search")
        << "stop" << three << QStringList{"ASPIRIN", "CODEINE"};
    QTest::newRow("delete") << "delete" << three << QStringList{"ASPIRIN", "CODEINE"};
    QTest::newRow("delete every row") << "delete all" << three << QStringList{};
    QTest::newRow("rollback of rows the search saw") << "rollback" << four << three;
    QTest::newRow("ROLLBACK TO a savepoint") << "rollback to savepoint" << four << three;
    QTest::newRow("ROLLBACK TO on the raw handle, after a comment")
        << "raw rollback to savepoint" << four << three;
    QTest::newRow("rollback made by SQLite") << "rollback by SQLite" << four << three;
    QTest::newRow("table replaced")
        << "replace table" << three << QStringList{"ASPIRIN", "CODEINE"};
    QTest::newRow("commit by another connection") << "other connection" << three << four;
    QTest::newRow("commit by another program") << "other program" << three << four;
    QTest::newRow("close and reopen") << "reopen" << three << four;
}

void TestStorage::rememberedSelectionFollowsEveryChange() {
    QFETCH(QString, event);
    QFETCH(QStringList, seenBefore);
    QFETCH(QStringList, seenAfter);
    TempDatabase temp;
    tavroDatabase& db = temp.db();
    const QString file = temp.filePath("Dosarix.tvr");
    // The drugs are written by another connection while the program is closed, so that
    // this connection's own counters start from nothing, as after a reopen.
    db.close();
    rawSql(file, "INSERT INTO Drug (name) VALUES ('ASPIRIN'), ('BRUFEN'), ('CODEINE')");
    QVERIFY(db.open());
    const oid_t aspirin = selectIds<Drug>(dbQuery().equals("name", "ASPIRIN")).at(0);
    const oid_t brufen = selectIds<Drug>(dbQuery().equals("name", "BRUFEN")).at(0);

    // Work the search sees before the event, not committed (in the transaction the reads
    // above began).
    if (event == "rollback" || event == "rollback by SQLite") {
        execOn(db, "INSERT INTO Drug (name) VALUES ('DIGOXIN')");
    } else if (event == "rollback to savepoint" || event == "raw rollback to savepoint") {
        execOn(db, "SAVEPOINT edit; INSERT INTO Drug (name) VALUES ('DIGOXIN')");
    } else if (event == "replace table") {
        execOn(db, "CREATE TABLE Replacement AS SELECT * FROM Drug WHERE name <> 'BRUFEN'");
    }
    // A table whose conflicts make SQLite undo the whole transaction by itself; the
    // statement that meets it does not name a rollback.
    if (event == "rollback by SQLite")
        execOn(db, "CREATE TEMP TABLE refused (x UNIQUE ON CONFLICT ROLLBACK)");

    QCOMPARE(listedDrugs(drugsInUse()), seenBefore);
    const int walked = walks(db, drugsInUse());
    QCOMPARE(listedDrugs(drugsInUse()), seenBefore);
    QCOMPARE(walks(db, drugsInUse()), walked); // remembered until the event

    if (event == "insert") {
        addDrug("DIGOXIN");
    } else if (event == "rename" || event == "stop" || event == "delete") {
        dbWrite([&] {
            tavroCursor<Drug> cursor(dbCursorForUpdate);
            cursor.at(dbReference<Drug>(event == "rename" ? aspirin : brufen));
            if (event == "delete") {
                cursor.remove();
            } else {
                if (event == "rename")
                    cursor->name = "ZINC";
                else
                    cursor->stopUse = true;
                cursor.update();
            }
        });
    } else if (event == "delete all") {
        execOn(db, "DELETE FROM Drug");
    } else if (event == "rollback") {
        dbTestAccess::rollback(db);
    } else if (event == "rollback to savepoint") {
        dbTestAccess::exec(db, "ROLLBACK TO edit");
        dbTestAccess::exec(db, "RELEASE edit");
    } else if (event == "raw rollback to savepoint") {
        execOn(db, "/* the edit is given up */ rollback to edit; RELEASE edit");
    } else if (event == "rollback by SQLite") {
        QCOMPARE(sqlite3_exec(dbTestAccess::handle(db), "INSERT INTO refused VALUES (1), (1)",
                              nullptr, nullptr, nullptr),
                 SQLITE_CONSTRAINT);
        QVERIFY(
            sqlite3_get_autocommit(dbTestAccess::handle(db))); // the whole transaction is undone
    } else if (event == "replace table") {
        execOn(db, "DROP TABLE Drug; ALTER TABLE Replacement RENAME TO Drug");
    } else if (event == "other connection") {
        dbTestAccess::commit(db); // lets the other writer in
        rawSql(file, "INSERT INTO Drug (name) VALUES ('DIGOXIN')");
    } else if (event == "other program") {
        dbTestAccess::commit(db);
        QProcess other;
        other.setWorkingDirectory(temp.dir());
        other.start(QCoreApplication::applicationFilePath(), {"--add-drug", "DIGOXIN"});
        QVERIFY(other.waitForFinished(20000));
        QCOMPARE(other.exitCode(), 0);
    } else if (event == "reopen") {
        db.close();
        rawSql(file, "INSERT INTO Drug (name) VALUES ('DIGOXIN')");
        QVERIFY(db.open());
    } else {
        QFAIL(qPrintable("unknown event " + event));
    }

    QCOMPARE(listedDrugs(drugsInUse()), seenAfter);
}

void TestStorage::phoneBoxSearchesBothNumbers() {
    TempDatabase temp;
    addPatient("1", "甲", false, "23456789", "");
    addPatient("2", "乙", false, "", "91234567");
    addPatient("3", "丙", true, "", "91234500");
    dbQuery q;
    q.equals("isLeave", false)
        .containsInAny({"tel", "mobile"}, QStringLiteral("345"))
        .orderBy("sid");
    tavroCursor<Patient> c;
    QCOMPARE(c.select(q), 2);
    QCOMPARE(names(c, 2), (QStringList{"甲", "乙"}));
}

void TestStorage::rollbackAndVisibility() {
    TempDatabase temp;
    const auto kept = addDrug("KEPT");
    const auto removed = addDrug("REMOVED");

    dbEdit edit;
    const auto added = addDrug("ADDED");
    {
        tavroCursor<Drug> c(dbCursorForUpdate);
        c.at(kept);
        c->name = "CHANGED";
        c.update();
        c.at(removed);
        c.remove();
    }
    // The same connection sees its own uncommitted work.
    QCOMPARE(drugNames(dbQuery().orderBy("name")), (QStringList{"ADDED", "CHANGED"}));

    edit.cancel();
    QCOMPARE(drugNames(dbQuery().orderBy("name")), (QStringList{"KEPT", "REMOVED"}));
    tavroCursor<Drug> c;
    QVERIFY_THROWS_EXCEPTION(dbException, c.at(added));
}

void TestStorage::objectIdsNeverReused() {
    TempDatabase temp;
    const auto first = addDrug("A");
    const auto second = addDrug("B");
    dbWrite([&] {
        tavroCursor<Drug> c(dbCursorForUpdate);
        c.at(second);
        c.remove();
    });
    const auto third = addDrug("C");
    QVERIFY(third.oid > second.oid);
    QVERIFY(first.oid < second.oid);
    // A stale reference to the removed record reaches nothing.
    tavroCursor<Drug> c;
    QVERIFY_THROWS_EXCEPTION(dbException, c.at(second));
}

void TestStorage::cursorErrors() {
    TempDatabase temp;
    tavroCursor<Drug> c;
    QCOMPARE(c.select(), 0);
    QVERIFY_THROWS_EXCEPTION(dbException, c.get());
    QVERIFY_THROWS_EXCEPTION(dbException, c.currentId());

    addDrug("X");
    QCOMPARE(c.select(), 1);
    QVERIFY(!c.next());
    QVERIFY_THROWS_EXCEPTION(dbException, c.get());

    QCOMPARE(c.select(), 1);
    QVERIFY_THROWS_EXCEPTION(dbException, c.update()); // view-only

    // Every write belongs to an edit or a write scope: none waits for another's commit.
    tavroCursor<Drug> forUpdate(dbCursorForUpdate);
    QCOMPARE(forUpdate.select(), 1);
    QVERIFY_THROWS_EXCEPTION(dbException, insert(Drug{}));
    QVERIFY_THROWS_EXCEPTION(dbException, forUpdate.update());
    QVERIFY_THROWS_EXCEPTION(dbException, forUpdate.remove());
    QCOMPARE(c.select(), 1);

    dbArray<Drug> a;
    a.append(dbReference<Drug>(5));
    QCOMPARE(a[0].oid, oid_t(5));
    QVERIFY_THROWS_EXCEPTION(dbException, a[1]);
    QVERIFY_THROWS_EXCEPTION(dbException, a.remove(1));

    // A condition the program wrote wrongly is a fault of the program, reported as such.
    dbQuery broken("name = = ?", {"X"});
    QVERIFY_THROWS_EXCEPTION(dbException, c.select(broken));
}

void TestStorage::referenceChecksAreSingleQueries() {
    TempDatabase temp;
    const auto used = addDrug("USED");
    const auto unused = addDrug("UNUSED");
    dbWrite([&] {
        DrugTake take;
        take.drug = used;
        Patient p;
        p.sid = "1";
        p.takes.append(insert(take));
        insert(p);
        Ill ill;
        ill.drugs.append(unused);
        ill.drugs.append(used);
        insert(ill);
    });

    auto count = [](auto table, dbQuery q) {
        tavroCursor<decltype(table)> c;
        return c.select(q);
    };
    QCOMPARE(count(Patient(), dbQuery().arrayElementHas("takes", "DrugTake", "drug", used)), 1);
    QCOMPARE(count(Patient(), dbQuery().arrayElementHas("takes", "DrugTake", "drug", unused)), 0);
    QCOMPARE(count(Ill(), dbQuery().arrayHas("drugs", unused)), 1);
    QCOMPARE(count(Ill(), dbQuery().arrayHas("drugs", dbReference<Drug>(999))), 0);
    QCOMPARE(count(Checking(), dbQuery().arrayElementHas("drugTakes", "DrugTake", "drug", used)),
             0);
}

void TestStorage::selectionSurvivesRemoveWhileWalking() {
    TempDatabase temp;
    for (const char* n : {"A", "B", "C", "D"})
        addDrug(n);
    tavroCursor<Drug> c(dbCursorForUpdate);
    QCOMPARE(c.select(dbQuery().orderBy("name")), 4);
    c.next(); // B
    dbWrite([&] { c.remove(); });
    QCOMPARE(QByteArray(c->name), QByteArray("C"));
    QCOMPARE(drugNames(dbQuery().orderBy("name")), (QStringList{"A", "C", "D"}));
}

void TestStorage::refusesNetworkAndReadOnlyFolders_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("network share") << int(FileSystemKind::Network);
    QTest::newRow("read-only media") << int(FileSystemKind::ReadOnly);
}

void TestStorage::refusesNetworkAndReadOnlyFolders() {
    QFETCH(int, kind);
    TempDatabase temp(false);
    QString probed;
    auto previous = tavroDatabase::setFileSystemProbe([&](const std::string& dir) {
        probed = QString::fromStdString(dir);
        return static_cast<FileSystemKind>(kind);
    });
    const bool opened = temp.db().open();
    tavroDatabase::setFileSystemProbe(previous);
    QVERIFY(!opened);
    QCOMPARE(QDir(probed).canonicalPath(), QDir(temp.dir()).canonicalPath());
    QVERIFY(!QFile::exists(temp.filePath("Dosarix.tvr")));
}

namespace {

// A data file the program wrote at schema version `version`, with one drug.
void writeDataFile(TempDatabase& temp, int version) {
    QVERIFY(temp.db().open());
    AboutConfig about;
    about.regName = "測試護老院";
    about.version = static_cast<std::int16_t>(version);
    dbWrite([&] { insert(about); });
    addDrug("PANADOL");
    temp.db().close();
}

QByteArray sha256(const QString& file) {
    return QCryptographicHash::hash(fileBytes(file), QCryptographicHash::Sha256).toHex();
}

} // namespace

void TestStorage::refusedDataFileStaysUnchanged_data() {
    QTest::addColumn<Planted>("planted");
    QTest::addColumn<int>("failure"); // dbOpenFailure; None: it opens
    QTest::newRow("newer version, a column this version lacks")
        << Planted::NewerWithColumn << int(dbOpenFailure::NewerSchema);
    QTest::newRow("empty file") << Planted::Empty << int(dbOpenFailure::EmptyFile);
    QTest::newRow("text, not a database") << Planted::NotADatabase << int(dbOpenFailure::Damaged);
    QTest::newRow("damaged header") << Planted::DamagedHeader << int(dbOpenFailure::Damaged);
    // The check refuses only what is newer: a file of this version opens and loses the
    // column it no longer declares.
    QTest::newRow("this version, a column no longer declared")
        << Planted::SameVersionWithColumn << int(dbOpenFailure::None);
}

void TestStorage::refusedDataFileStaysUnchanged() {
    QFETCH(Planted, planted);
    QFETCH(int, failure);
    constexpr int newest = 4;
    TempDatabase temp(false);
    const QString file = temp.filePath("Dosarix.tvr");
    switch (planted) {
    case Planted::NewerWithColumn:
    case Planted::SameVersionWithColumn:
        writeDataFile(temp, planted == Planted::NewerWithColumn ? newest + 1 : newest);
        rawSql(file, "ALTER TABLE Drug ADD COLUMN ingredient TEXT NOT NULL DEFAULT '';"
                     "UPDATE Drug SET ingredient = 'PARACETAMOL'");
        break;
    case Planted::Empty: {
        QFile empty(file);
        QVERIFY(empty.open(QIODevice::WriteOnly));
        break;
    }
    case Planted::NotADatabase: {
        QFile text(file);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write(QByteArray("名稱,來源\n").repeated(400));
        break;
    }
    case Planted::DamagedHeader: {
        writeDataFile(temp, newest);
        QFile damaged(file);
        QVERIFY(damaged.open(QIODevice::ReadWrite));
        damaged.write("not a header any more");
        break;
    }
    }
    const QByteArray before = sha256(file);

    temp.db().setPermitColumnDeletion(true);
    temp.db().setNewestSchemaVersion(newest);
    const bool opened = temp.db().open();
    QCOMPARE(int(temp.db().openFailure()), failure);
    QCOMPARE(opened, failure == int(dbOpenFailure::None));
    if (!opened) {
        QVERIFY(!temp.db().isOpen());
        QCOMPARE(sha256(file), before);
        QVERIFY(!QFile::exists(file + "-journal"));
        if (planted == Planted::NewerWithColumn)
            QCOMPARE(temp.db().storedSchemaVersion(), newest + 1);
        // Its place in the lock file is given up: nothing of this program holds the folder.
        QCOMPARE(temp.db().userCount(), 0);
        return;
    }
    QCOMPARE(temp.db().storedSchemaVersion(), newest);
    dbStatement info(temp.db(),
                     "SELECT COUNT(*) FROM pragma_table_info('Drug') WHERE name='ingredient'");
    QVERIFY(info.step());
    QCOMPARE(sqlite3_column_int(info.get(), 0), 0);
}

// A first start killed before its tables were committed left its half-made file under
// another name; the next start removes it and makes the data file anew.
void TestStorage::newDataFileAppearsWhole() {
    TempDatabase temp(false);
    const QString leftover = temp.filePath(".Dosarix.tvr.new-AbC123");
    {
        QFile half(leftover);
        QVERIFY(half.open(QIODevice::WriteOnly));
    }
    QVERIFY(temp.db().open());
    QVERIFY(!QFile::exists(leftover));
    QVERIFY(QFileInfo(temp.filePath("Dosarix.tvr")).size() > 0);
    // Readable by others, as a file SQLite makes itself.
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(temp.filePath("Dosarix.tvr")).constData(), &st), 0);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    QCOMPARE(st.st_mode & 0777, 0644 & ~mask);
    QCOMPARE(QDir(temp.dir()).entryList({".Dosarix.tvr.new-*"}, QDir::Files | QDir::Hidden),
             QStringList());
    addDrug("FIRST");
    temp.db().close();
    QVERIFY(temp.db().open());
    QCOMPARE(drugNames(dbQuery()), QStringList{"FIRST"});
}

void TestStorage::userCountSeesSecondProcess() {
    TempDatabase temp;
    QCOMPARE(temp.db().userCount(), 1);
    QProcess other;
    other.setWorkingDirectory(temp.dir());
    other.start(QCoreApplication::applicationFilePath(), {"--hold-database"});
    QVERIFY(other.waitForReadyRead(10000));
    QCOMPARE(other.readLine().trimmed(), QByteArray("open 2"));
    QCOMPARE(temp.db().userCount(), 2);
    other.closeWriteChannel(); // lets it close and exit
    QVERIFY(other.waitForFinished(10000));
    QCOMPARE(temp.db().userCount(), 1);
}

// Two copies that take their places at the same moment: each used to take its place and then
// count the other, so both turned away. A second copy attaches right after the first has taken
// its place and before it counts: exactly one of them finds the other.
void TestStorage::copiesAttachingTogetherCountedInTurn() {
    TempDatabase temp(false);
    tavroDatabase first;
    tavroDatabase second;
    std::thread secondStart;
    std::atomic<bool> secondDone = false;
    bool hooked = false;
    auto previous = tavroDatabase::setPlaceTakenHook([&] {
        if (std::exchange(hooked, true))
            return; // the second copy's own attach
        secondStart = std::thread([&] {
            second.attach();
            secondDone = true;
        });
        // Time for the second copy to get as far as it can.
        QElapsedTimer waited;
        waited.start();
        while (!secondDone && waited.elapsed() < 500)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    QVERIFY(first.attach());
    secondStart.join();
    tavroDatabase::setPlaceTakenHook(previous);
    QCOMPARE(first.usersAtAttach(), 1);
    QCOMPARE(second.usersAtAttach(), 2);
    second.close();
    first.close();
}

void TestStorage::dataFileIsWholeAfterCommit() {
    TempDatabase temp;
    addDrug("COMMITTED");
    dbEdit pending;
    addDrug("PENDING");
    // Another reader of the file (a copy made by hand) sees exactly the committed data.
    sqlite3* other = nullptr;
    QCOMPARE(sqlite3_open_v2(temp.filePath("Dosarix.tvr").toUtf8().constData(), &other,
                             SQLITE_OPEN_READONLY, nullptr),
             SQLITE_OK);
    sqlite3_stmt* count = nullptr;
    QCOMPARE(sqlite3_prepare_v2(other, "SELECT name FROM Drug", -1, &count, nullptr), SQLITE_OK);
    QCOMPARE(sqlite3_step(count), SQLITE_ROW);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(count, 0))),
             QByteArray("COMMITTED"));
    QCOMPARE(sqlite3_step(count), SQLITE_DONE);
    sqlite3_finalize(count);
    sqlite3_close(other);
    QVERIFY(!QFile::exists(temp.filePath("Dosarix.tvr-wal")));
    pending.confirm();
    QVERIFY(!QFile::exists(temp.filePath("Dosarix.tvr-journal")));
}

namespace {
// What another reader of the data file (a copy made by hand) sees: the committed drug names.
QStringList committedDrugs(const QString& file) {
    QStringList out;
    sqlite3* other = nullptr;
    if (sqlite3_open_v2(file.toUtf8().constData(), &other, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* names = nullptr;
        if (sqlite3_prepare_v2(other, "SELECT name FROM Drug ORDER BY name", -1, &names, nullptr) ==
            SQLITE_OK)
            while (sqlite3_step(names) == SQLITE_ROW)
                out << QString::fromUtf8(
                    reinterpret_cast<const char*>(sqlite3_column_text(names, 0)));
        sqlite3_finalize(names);
    }
    sqlite3_close(other);
    return out;
}
} // namespace

// A form's edit: what was written before it (in a write scope of its own) stays committed, its
// cancel undoes exactly its own writes; its confirm commits them.
void TestStorage::editKeepsOrUndoesItsOwnWrites_data() {
    QTest::addColumn<QString>("end");
    QTest::addColumn<QStringList>("after");
    QTest::newRow("confirm") << "confirm" << QStringList{"BEFORE", "CHANGED", "FORM"};
    QTest::newRow("cancel") << "cancel" << QStringList{"BEFORE", "KEPT"};
    QTest::newRow("scope left") << "leave" << QStringList{"BEFORE", "KEPT"};
}
void TestStorage::editKeepsOrUndoesItsOwnWrites() {
    QFETCH(QString, end);
    QFETCH(QStringList, after);
    TempDatabase temp;
    const auto kept = addDrug("KEPT");
    addDrug("BEFORE"); // a write scope of its own, like remembered column widths
    {
        dbEdit edit;
        QVERIFY(edit.isOpen());
        QCOMPARE(temp.db().openEdits(), 1);
        QCOMPARE(committedDrugs(temp.filePath("Dosarix.tvr")), (QStringList{"BEFORE", "KEPT"}));
        addDrug("FORM");
        tavroCursor<Drug> c(dbCursorForUpdate);
        c.at(kept);
        c->name = "CHANGED";
        c.update();
        if (end == QLatin1String("confirm"))
            edit.confirm();
        else if (end == QLatin1String("cancel"))
            edit.cancel();
        if (end != QLatin1String("leave"))
            QVERIFY(!edit.isOpen());
    }
    QCOMPARE(temp.db().openEdits(), 0);
    QCOMPARE(drugNames(dbQuery().orderBy("name")), after);
    QCOMPARE(committedDrugs(temp.filePath("Dosarix.tvr")), after);
}

// A form opened from a form (a drug added from the resident form): the inner edit's cancel
// undoes only its writes; its confirm keeps them only as long as the outer edit does.
void TestStorage::nestedEdits_data() {
    QTest::addColumn<bool>("innerConfirmed");
    QTest::addColumn<bool>("outerConfirmed");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QStringList>("committedWhileOuterOpen");
    QTest::newRow("both confirmed")
        << true << true << QStringList{"INNER", "OUTER", "OUTER2"} << QStringList{};
    QTest::newRow("inner cancelled")
        << false << true << QStringList{"OUTER", "OUTER2"} << QStringList{};
    QTest::newRow("outer cancelled") << true << false << QStringList{} << QStringList{};
    QTest::newRow("both cancelled") << false << false << QStringList{} << QStringList{};
}
void TestStorage::nestedEdits() {
    QFETCH(bool, innerConfirmed);
    QFETCH(bool, outerConfirmed);
    QFETCH(QStringList, after);
    QFETCH(QStringList, committedWhileOuterOpen);
    TempDatabase temp;
    {
        dbEdit outer;
        addDrug("OUTER");
        {
            dbEdit inner;
            QCOMPARE(temp.db().openEdits(), 2);
            addDrug("INNER");
            if (innerConfirmed)
                inner.confirm();
        }
        QCOMPARE(temp.db().openEdits(), 1);
        // The inner confirm committed nothing: the outer edit can still undo it.
        QCOMPARE(committedDrugs(temp.filePath("Dosarix.tvr")), committedWhileOuterOpen);
        addDrug("OUTER2");
        // A second inner edit after the first one ended.
        {
            dbEdit again;
            addDrug("DROPPED");
        }
        if (outerConfirmed)
            outer.confirm();
    }
    QCOMPARE(drugNames(dbQuery().orderBy("name")), after);
    QCOMPARE(committedDrugs(temp.filePath("Dosarix.tvr")), after);
}

void TestStorage::exceptionLeavingAnEditUndoesIt() {
    TempDatabase temp;
    addDrug("BEFORE");
    try {
        dbEdit edit;
        addDrug("HALF DONE");
        tavroCursor<Drug> c;
        c.at(dbReference<Drug>(9999)); // raises: no such record
        edit.confirm();
        QFAIL("no exception");
    } catch (const dbException&) {
    }
    QCOMPARE(temp.db().openEdits(), 0);
    QCOMPARE(drugNames(dbQuery()), QStringList{"BEFORE"});
    QCOMPARE(committedDrugs(temp.filePath("Dosarix.tvr")), QStringList{"BEFORE"});
    // The database goes on working: a later edit commits.
    dbEdit next;
    addDrug("NEXT");
    next.confirm();
    QCOMPARE(committedDrugs(temp.filePath("Dosarix.tvr")), (QStringList{"BEFORE", "NEXT"}));
}

// A one-off write (a setting, the backup record): committed when it returns, undone as a whole
// when it throws; begun inside a form's edit it is kept or undone with that edit.
void TestStorage::writeScopeKeepsOrUndoesAsAWhole_data() {
    QTest::addColumn<QString>("around"); // "" alone, "confirm" or "cancel": inside an edit
    QTest::addColumn<bool>("throws");
    QTest::addColumn<QStringList>("committedAfterWrite");
    QTest::addColumn<QStringList>("after");
    const QStringList both{"FIRST", "SECOND"};
    QTest::newRow("alone, returns") << "" << false << both << both;
    QTest::newRow("alone, throws") << "" << true << QStringList() << QStringList();
    QTest::newRow("in an edit confirmed") << "confirm" << false << QStringList() << both;
    QTest::newRow("in an edit cancelled") << "cancel" << false << QStringList() << QStringList();
    QTest::newRow("in an edit, throws") << "confirm" << true << QStringList() << QStringList();
}
void TestStorage::writeScopeKeepsOrUndoesAsAWhole() {
    QFETCH(QString, around);
    QFETCH(bool, throws);
    QFETCH(QStringList, committedAfterWrite);
    QFETCH(QStringList, after);
    TempDatabase temp;
    const QString file = temp.filePath("Dosarix.tvr");
    std::optional<dbEdit> edit;
    if (!around.isEmpty())
        edit.emplace();
    const auto write = [&] {
        addDrug("FIRST");
        addDrug("SECOND");
        if (throws)
            tavroCursor<Drug>().at(dbReference<Drug>(9999)); // raises: no such record
    };
    if (throws)
        QVERIFY_THROWS_EXCEPTION(dbException, dbWrite(write));
    else
        dbWrite(write);
    QCOMPARE(temp.db().openEdits(), around.isEmpty() ? 0 : 1);
    QCOMPARE(committedDrugs(file), committedAfterWrite);
    if (around == QLatin1String("confirm"))
        edit->confirm();
    else if (around == QLatin1String("cancel"))
        edit->cancel();
    QCOMPARE(drugNames(dbQuery().orderBy("name")), after);
    QCOMPARE(committedDrugs(file), after);
}

// Statements cannot begin or end a transaction: only storage's scopes do.
void TestStorage::transactionControlOnlyThroughScopes_data() {
    QTest::addColumn<QString>("sql");
    for (const char* sql : {"COMMIT", "  rollback", "/* keep */ END TRANSACTION", "BEGIN",
                            "-- a note\nSAVEPOINT x", "RELEASE x", "Commit;"})
        QTest::newRow(sql) << QString::fromLatin1(sql);
}
void TestStorage::transactionControlOnlyThroughScopes() {
    QFETCH(QString, sql);
    TempDatabase temp;
    dbEdit edit;
    addDrug("FORM");
    QVERIFY_THROWS_EXCEPTION(dbException, dbStatement(temp.db(), sql.toStdString()));
    QCOMPARE(temp.db().openEdits(), 1);
    edit.cancel();
    QCOMPARE(drugNames(dbQuery()), QStringList());
    // A statement that only mentions the words is not refused.
    dbStatement named(temp.db(), "SELECT 'commit' AS rollback_note");
    QVERIFY(named.step());
}

// Inside an edit nothing may commit or roll back past it; out of order ends are refused.
void TestStorage::commitRefusedInsideAnEdit() {
    TempDatabase temp;
    dbEdit outer;
    addDrug("FORM");
    QVERIFY_THROWS_EXCEPTION(dbException, dbTestAccess::commit(temp.db()));
    QVERIFY_THROWS_EXCEPTION(dbException, dbTestAccess::rollback(temp.db()));
    {
        dbEdit inner;
        QVERIFY_THROWS_EXCEPTION(dbException, outer.confirm());
        inner.confirm();
    }
    QCOMPARE(committedDrugs(temp.filePath("Dosarix.tvr")), QStringList{});
    outer.cancel();
    QCOMPARE(drugNames(dbQuery()), QStringList{});
    QVERIFY_THROWS_EXCEPTION(dbException, outer.confirm());
}

// A step of an edit (a line added, the record saved) that fails undoes its own writes only:
// what the form wrote before it stays, and the edit can still be confirmed or cancelled.
void TestStorage::failedStepUndoesOnlyItself_data() {
    QTest::addColumn<bool>("confirming");
    QTest::newRow("step") << false;
    QTest::newRow("save") << true;
}
void TestStorage::failedStepUndoesOnlyItself() {
    QFETCH(bool, confirming);
    TempDatabase temp;
    dbEdit outer;
    addDrug("FORM LINE");
    {
        dbEdit form;
        addDrug("EARLIER");
        const auto failing = [] {
            addDrug("HALF SAVED");
            tavroCursor<Drug> c;
            c.at(dbReference<Drug>(9999)); // raises: no such record
        };
        QVERIFY_THROWS_EXCEPTION(dbException,
                                 confirming ? form.confirmWith(failing) : writeStep(failing));
        QVERIFY(form.isOpen());
        QCOMPARE(temp.db().openEdits(), 2);
        QCOMPARE(drugNames(dbQuery().orderBy("name")), (QStringList{"EARLIER", "FORM LINE"}));
        QCOMPARE(form.confirmWith([] { addDrug("SAVED"); }), dbSaveResult::Saved);
        QVERIFY(!form.isOpen());
    }
    QCOMPARE(temp.db().openEdits(), 1);
    outer.confirm();
    QCOMPARE(committedDrugs(temp.filePath("Dosarix.tvr")),
             (QStringList{"EARLIER", "FORM LINE", "SAVED"}));
}

// The disk fills while a form is open: the save is undone, the edit stays open with the
// form's earlier writes, and once there is room again the same edit saves everything.
void TestStorage::fullDiskSaveKeepsEditOpen() {
    SmallFileSystem disk(1 << 20);
    QVERIFY2(disk.isMounted(), qPrintable(disk.error()));
    TempDatabase temp(disk.path());
    addDrug("STORED");
    dbEdit edit;
    addDrug("LINE");
    QVERIFY(disk.fill());
    // Enough to need new pages of the data file and its journal.
    const auto save = [] {
        for (int i = 0; i < 400; ++i)
            addDrug(QByteArray("SAVED ")
                        .append(QByteArray::number(i))
                        .append(QByteArray(200, 'X'))
                        .constData());
    };
    const dbSaveResult full = edit.confirmWith(save);
    QVERIFY(full != dbSaveResult::Saved);
    QVERIFY(edit.isOpen());
    QCOMPARE(temp.db().openEdits(), 1);
    QCOMPARE(committedDrugs(temp.filePath("Dosarix.tvr")), QStringList{"STORED"});
    const QStringList left = drugNames(dbQuery().orderBy("name"));
    QCOMPARE(left, full == dbSaveResult::DiskFull ? (QStringList{"LINE", "STORED"})
                                                  : QStringList{"STORED"});
    disk.release();
    QCOMPARE(edit.confirmWith(save), dbSaveResult::Saved);
    QVERIFY(!edit.isOpen());
    QCOMPARE(temp.db().openEdits(), 0);
    const QStringList committed = committedDrugs(temp.filePath("Dosarix.tvr"));
    QCOMPARE(committed.size(), left.size() + 400);
    QCOMPARE(committed.contains("LINE"), full == dbSaveResult::DiskFull);
}

int main(int argc, char** argv) {
    // Child mode for the instance count test: hold the database until stdin closes.
    if (argc == 2 && QByteArray(argv[1]) == "--hold-database") {
        QCoreApplication app(argc, argv);
        tavroDatabase db;
        if (!db.open())
            return 1;
        std::printf("open %d\n", db.userCount());
        std::fflush(stdout);
        char buffer[16];
        while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
        }
        return 0;
    }
    // Child mode for the selection test: another program adds a drug and commits.
    if (argc == 3 && QByteArray(argv[1]) == "--add-drug") {
        QCoreApplication app(argc, argv);
        tavroDatabase db;
        if (!db.open("Dosarix", nullptr, 10000))
            return 1;
        Drug drug;
        drug.name = argv[2];
        dbWrite([&] { insert(drug, db); }, db);
        return 0;
    }
    QApplication app(argc, argv);
    dosarixTestSetup(app);
    TestStorage tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "test_storage.moc"
