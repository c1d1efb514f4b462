// The resident list driven as a nurse uses it: search boxes, keys, delete, widths, help.
#include "residents/patientlistform.h"
#include "storage/testaccess.h"
#include "tests/support/testsupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

namespace {

// One register row; the defaults let a resident be given by bed and name alone, as the delete test
// does with {"1", "甲"}, and isLeave true marks a former resident.
struct Resident {
    const char* sid;
    const char* chiName;
    bool isLeave = false;
    const char* hkid = "";
    const char* tel = "";
    const char* mobile = "";
    const char* remark = "";
};

// Copies the row into a Patient, stores it inside dbWrite and returns the oid that insert gave it,
// taken out of the lambda through the captured id.
oid_t addResident(const Resident& r) {
    Patient p;
    p.sid = r.sid;
    p.chiName = r.chiName;
    p.isLeave = r.isLeave;
    p.hkid = r.hkid;
    p.tel = r.tel;
    p.mobile = r.mobile;
    p.remark = r.remark;
    oid_t id = 0;
    dbWrite([&] { id = insert(p).oid; });
    return id;
}

// A small register: current residents in beds 9, 10, 2, one former resident in bed 3.
void addRegister() {
    // Bed 9 has both a fixed line and a mobile, so the phone box finds it by "3456" (tel) and by
    // "1234" (mobile).
    addResident({"9", "陳大文", false, "A123456(7)", "23456789", "91234567", "DIABETES"});
    addResident({"10", "李小明", false, "B222222(2)", "", "", ""});
    // The remarks "50% DOSE" and "A_B" and the name "O'Neil" hold %, _ and a quote, so the search
    // rows can check that these characters match only themselves.
    addResident({"2", "王美", false, "C333333(3)", "", "", "50% DOSE"});
    // The only resident with isLeave set: it is listed only when the has-left box is ticked, or
    // when its bed is searched.
    addResident({"3", "張三", true, "D444444(4)", "", "98887777", ""});
    addResident({"12", "O'Neil", false, "", "", "", "A_B"});
}

// Display text of one column for every row, in the grid's row order; the tests read column 1, the
// bed number.
QStringList column(const QTableView* grid, int col) {
    QStringList values;
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        values << grid->model()->index(r, col).data().toString();
    return values;
}

// Looks a box up by object name; findChild gives null for an unknown name, and callers use the
// result unchecked.
QLineEdit* edit(QWidget* form, const char* name) {
    return form->findChild<QLineEdit*>(QString::fromLatin1(name));
}

QTableView* grid(QWidget* form) {
    return form->findChild<QTableView*>(QStringLiteral("grid"));
}

// Number of Patient records, taken as the count that select() without a query returns.
int patients() {
    dbCursor<Patient> cursor;
    return cursor.select();
}

} // namespace

class TestPatientList : public QObject {
    Q_OBJECT

private slots:
    // Drops dialog handlers a failed row left queued, so they cannot answer the next test's
    // dialogs, then lets pending events run.
    void cleanup() {
        ModalDriver::clear();
        QTest::qWait(5);
    }

    // box is the object name of the search box to fill (empty: nothing typed, so the grid is
    // filled from the sort and has-left settings alone); sortBy is the sort combo's index; beds is
    // the expected bed column, top to bottom.
    void search_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isLeave");
        QTest::addColumn<int>("sortBy");
        QTest::addColumn<QStringList>("beds");
        // Sort 0 compares bed text, not numbers, so "10" and "12" come before "2" and "9".
        const QStringList current{"10", "12", "2", "9"};
        QTest::newRow("empty boxes: current residents by bed text")
            << QString() << QString() << false << 0 << current;
        QTest::newRow("has left") << QString() << QString() << true << 0 << QStringList{"3"};
        // Finds bed 3 although it is a former resident and the has-left box is clear.
        QTest::newRow("bed of a former resident ignores the rest")
            << "id"
            << "3" << false << 1 << QStringList{"3"};
        // "1" is part of "10" and "12" but equals no bed, so nothing is found and the not-found
        // message is expected.
        QTest::newRow("bed is exact, not contains") << "id"
                                                    << "1" << false << 0 << QStringList{};
        QTest::newRow("bed trimmed") << "id"
                                     << " 10 " << false << 0 << QStringList{"10"};
        QTest::newRow("name contains") << "chiName"
                                       << "小" << false << 0 << QStringList{"10"};
        QTest::newRow("phone box finds a mobile") << "tel"
                                                  << "1234" << false << 0 << QStringList{"9"};
        QTest::newRow("phone box finds a fixed line") << "tel"
                                                      << "3456" << false << 0 << QStringList{"9"};
        QTest::newRow("identity card") << "hkid"
                                       << "B222" << false << 0 << QStringList{"10"};
        QTest::newRow("remark % found literally") << "remark"
                                                  << "50%" << false << 0 << QStringList{"2"};
        QTest::newRow("remark _ found literally") << "remark"
                                                  << "A_B" << false << 0 << QStringList{"12"};
        QTest::newRow("quote in a name") << "chiName"
                                         << "O'N" << false << 0 << QStringList{"12"};
        // Chinese names by stroke count (王 4, 李 7, 陳 16); Latin after Han.
        QTest::newRow("sort by name in stroke order")
            << QString() << QString() << false << 1 << QStringList{"2", "10", "9", "12"};
        // O'Neil has an empty identity card and so sorts first, then A…, B…, C…; bed 3 is absent
        // because it has left.
        QTest::newRow("sort by identity card")
            << QString() << QString() << false << 2 << QStringList{"12", "9", "10", "2"};
    }
    void search() {
        QFETCH(QString, box);
        QFETCH(QString, text);
        QFETCH(bool, isLeave);
        QFETCH(int, sortBy);
        QFETCH(QStringList, beds);
        TempDatabase db;
        addRegister();
        TPatientListForm form(nullptr);
        QVERIFY(showAndActivate(&form));
        // Sort and has-left are set before any search, so the search and any reload they cause use
        // them.
        form.findChild<QComboBox*>(QStringLiteral("sortBy"))->setCurrentIndex(sortBy);
        if (isLeave)
            form.findChild<QCheckBox*>(QStringLiteral("isLeave"))->click();
        // Queued before the key press, because the not-found message is modal and must be answered
        // for the search to return.
        if (beds.isEmpty())
            ModalDriver::expect([](QWidget* d) { QCOMPARE(dialogMessage(d), "找不到資料."); });
        if (!box.isEmpty()) {
            QLineEdit* e = edit(&form, box.toLatin1().constData());
            e->setText(text);
            e->setFocus();
            pressKey(&form, Qt::Key_Return);
            // After a search the box's text is selected, so the next typing replaces it.
            QCOMPARE(e->selectedText(), text);
        }
        QVERIFY(ModalDriver::waitDone());
        QCOMPARE(column(grid(&form), 1), beds);
        // The hidden ID column ties each row to its record.
        for (int r = 0; r < grid(&form)->model()->rowCount(); ++r) {
            dbCursor<Patient> c;
            // Loads the record that the row's hidden ID points to; a matching bed number shows
            // that the ID and the shown bed belong to the same record.
            c.at(dbReference<Patient>(rowId(*grid(&form), r)));
            QCOMPARE(QString::fromUtf8(c->sid), beds[r]);
        }
    }

    // Opened, the list is ready for a bed number: "10" and Enter find bed 10, not a grid row.
    void opensReadyToSearchByBed() {
        TempDatabase db;
        addRegister();
        TPatientListForm form(nullptr);
        QVERIFY(showAndActivate(&form));
        // Focus starts in the bed box, so keys sent to the focus widget go there and not to the
        // grid.
        QCOMPARE(QApplication::focusWidget(), edit(&form, "id"));
        QTest::keyClicks(QApplication::focusWidget(), "10");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(column(grid(&form), 1), QStringList{QStringLiteral("10")});
        QCOMPARE(edit(&form, "id")->selectedText(), QStringLiteral("10"));
    }

    // Every search box except the name box upper-cases Latin letters as they are typed: "ab1"
    // becomes "AB1", while the name box keeps "ab1".
    void upperCaseBoxes() {
        TempDatabase db;
        TPatientListForm form(nullptr);
        QVERIFY(showAndActivate(&form));
        for (const char* name : {"id", "chiName", "hkid", "tel", "remark"}) {
            QLineEdit* e = edit(&form, name);
            e->setFocus();
            QTest::keyClicks(e, "ab1");
            // qstrcmp gives 0 only for "chiName", so that box alone expects lower case.
            QCOMPARE(e->text(), QString::fromLatin1(qstrcmp(name, "chiName") ? "AB1" : "ab1"));
        }
    }

    // Nothing found in a shown window: the message, the header row only, and no record to
    // change or delete.
    void nothingFoundThenNoSelection() {
        TempDatabase db;
        addRegister();
        TPatientListForm form(nullptr);
        QVERIFY(showAndActivate(&form));
        QStringList messages;
        auto record = [&](QWidget* d) { messages << dialogMessage(d); };
        ModalDriver::expect(record);
        // Only the search button starts this search; no key is pressed in the box.
        edit(&form, "chiName")->setText(QStringLiteral("無此人"));
        form.findChild<QPushButton*>(QStringLiteral("searchButton"))->click();
        QVERIFY(ModalDriver::waitDone());
        QCOMPARE(grid(&form)->model()->rowCount(), 0);
        QCOMPARE(grid(&form)->model()->headerData(1, Qt::Horizontal).toString(),
                 QStringLiteral("床號"));
        // Change (F3) and delete (F4) on an empty grid each give the no-selection message; the
        // form is reactivated first so the key reaches it and not the closed dialog.
        for (Qt::Key key : {Qt::Key_F3, Qt::Key_F4}) {
            QVERIFY(activate(&form));
            ModalDriver::expect(record);
            pressKey(&form, key);
            QVERIFY(ModalDriver::waitDone());
        }
        QCOMPARE(messages, (QStringList{"找不到資料.", "沒有選擇資料.", "沒有選擇資料."}));
        // All five residents are still stored, so F4 removed nothing.
        QCOMPARE(patients(), 5);
    }

    // Building the form alone stores six default widths of type 0; after a close, a later form
    // reads the user's widths back from the database.
    void columnWidthsPersist() {
        TempDatabase db;
        {
            TPatientListForm form(nullptr);
            dbCursor<ColWidth> c;
            QCOMPARE(c.select(dbQuery().equals("type", 0).orderBy("col")), 6);
            QList<int> widths;
            // A do-while, because select() already stands on the first record, and the count of 6
            // above shows there is one.
            do
                widths << c->width;
            while (c.next());
            // Column 0, the hidden ID, is 1 pixel wide; columns 1 to 5 are the bed (80) and the
            // other columns (100 each).
            QCOMPARE(widths, (QList<int>{1, 80, 100, 100, 100, 100}));
            QVERIFY(showAndActivate(&form));
            // Widens the name column from 100 to 180; Escape then closes the form, which stores
            // the width.
            grid(&form)->horizontalHeader()->resizeSection(2, 180);
            pressKey(&form, Qt::Key_Escape);
            QTRY_VERIFY(!form.isVisible());
        }
        // Drops anything not yet committed, so the new form sees only what the close committed.
        dbTestAccess::rollback(db.db()); // the close committed them
        TPatientListForm again(nullptr);
        QCOMPARE(grid(&again)->columnWidth(2), 180);
        QCOMPARE(grid(&again)->columnWidth(1), 80);
        QCOMPARE(grid(&again)->columnWidth(0), 1);
    }

    // consultation and appointment add a Checking or a Booking that points at bed 5; yes is the
    // answer to the delete question; message is the refusal expected after it.
    void deleteChecksReferences_data() {
        QTest::addColumn<bool>("consultation");
        QTest::addColumn<bool>("appointment");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("removed");
        QTest::newRow("consultation and appointment")
            << true << true << true << "有診斷使用這資料, 不能刪除." << false;
        QTest::newRow("appointment")
            << false << true << true << "有預約使用這資料, 不能刪除." << false;
        QTest::newRow("free, Yes") << false << false << true << QString() << true;
        QTest::newRow("free, No") << false << false << false << QString() << false;
    }
    // Bed 5 is confirmed first and checked for references only after the answer, so the question
    // is asked in every row.
    void deleteChecksReferences() {
        QFETCH(bool, consultation);
        QFETCH(bool, appointment);
        QFETCH(bool, yes);
        QFETCH(QString, message);
        QFETCH(bool, removed);
        TempDatabase db;
        dbWrite([&] {
            addResident({"1", "甲"});
            Patient p;
            p.sid = "5";
            p.chiName = "乙";
            DrugTake line;
            const auto take = insert(line);
            p.takes.append(take);
            const auto target = insert(p);
            addResident({"7", "丙"});
            if (consultation) {
                Checking c;
                c.patient = target;
                insert(c);
            }
            if (appointment) {
                Booking b;
                b.patient = target;
                insert(b);
            }
        });

        TPatientListForm form(nullptr);
        QVERIFY(showAndActivate(&form));
        // In bed-text order the rows are "1", "5", "7", so row 1 is the resident with references.
        grid(&form)->selectRow(1);
        QCOMPARE(column(grid(&form), 1)[1], QStringLiteral("5"));
        QString question;
        ModalDriver::expect([&](QWidget* d) {
            question = dialogMessage(d);
            pressKey(d, yes ? Qt::Key_Y : Qt::Key_N);
        });
        QString said;
        if (!message.isEmpty())
            ModalDriver::expect([&](QWidget* d) { said = dialogMessage(d); });
        if (removed)
            expectHandler();
        pressKey(&form, Qt::Key_F4);
        QVERIFY(ModalDriver::waitDone());
        QCOMPARE(question, QStringLiteral("刪除 '5' 嗎?"));
        QCOMPARE(said, message);
        dbTestAccess::rollback(db.db()); // a removal is committed at once
        // Removal leaves beds 1 and 7; every other case keeps all three residents.
        QCOMPARE(patients(), removed ? 2 : 3);
        QCOMPARE(column(grid(&form), 1),
                 removed ? QStringList({"1", "7"}) : QStringList({"1", "5", "7"}));
        // The resident's medication lines stay in their table.
        dbCursor<DrugTake> lines;
        // Deleting bed 5 leaves its one medication line stored.
        QCOMPARE(lines.select(), 1);
    }

    // F1 looks for help/patient.htm under the database folder: when it is missing, a message names
    // it and nothing opens; when it exists, it opens through the shell without any dialog.
    void helpOpensThePageWhenPresent() {
        TempDatabase db;
        ShellRecorder shell;
        TPatientListForm form(nullptr);
        QVERIFY(showAndActivate(&form));
        QString told;
        ModalDriver::expect([&](QWidget* dialog) { told = dialogMessage(dialog); });
        pressKey(&form, Qt::Key_F1);
        QVERIFY(ModalDriver::waitDone());
        QVERIFY(shell.opened().isEmpty()); // no page: the user is told
        QVERIFY2(told.startsWith(QStringLiteral("無法開啟說明文件 patient.htm")), qPrintable(told));
        QVERIFY(activate(&form));
        // An empty page is enough; only whether the file exists changes the outcome.
        QDir(db.dir()).mkpath(QStringLiteral("help"));
        QFile page(db.filePath(QStringLiteral("help/patient.htm")));
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.close();
        pressKey(&form, Qt::Key_F1);
        QCOMPARE(shell.opened().size(), 1);
        QVERIFY(shell.opened().first().endsWith(QStringLiteral("help/patient.htm")));
    }

    // No residents are added, so the grid is empty; its six headers still show, and the eight
    // action buttons appear in panel order.
    void windowLayout() {
        TempDatabase db;
        TPatientListForm form(nullptr);
        QCOMPARE(form.windowTitle(), QStringLiteral("院友列表"));
        QVERIFY(showAndActivate(&form));
        QVERIFY(form.windowState() & Qt::WindowMaximized);
        QStringList buttons;
        for (QPushButton* b :
             form.findChild<QWidget*>(QStringLiteral("actionPanel"))->findChildren<QPushButton*>())
            buttons << b->text();
        QCOMPARE(buttons, (QStringList{"加入 F2", "更改 F3", "刪除 F4", "匯出 F5", "匯入 F6",
                                       "信封 F7", "列印藥紙", "關閉 Esc"}));
        QCOMPARE(grid(&form)->model()->rowCount(), 0);
        QStringList headers;
        for (int c = 0; c < grid(&form)->model()->columnCount(); ++c)
            headers << grid(&form)->model()->headerData(c, Qt::Horizontal).toString();
        QCOMPARE(headers, (QStringList{"ID", "床號", "院友姓名", "身份證", "電話", "備註"}));
        QCOMPARE(grid(&form)->selectionMode(), QAbstractItemView::ExtendedSelection);
    }
};

DOSARIX_TEST_MAIN(TestPatientList)
#include "test_patientlist.moc"
