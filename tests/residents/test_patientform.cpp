// The resident form as the resident list opens it: particulars, medication lines written at
// once and undone on cancel, the quick-add box, and the list's insert and update loops.
#include "drugs/drugform.h"
#include "drugs/druglistform.h"
#include "residents/labelsetupform.h"
#include "residents/patientform.h"
#include "residents/patientlistform.h"
#include "storage/testaccess.h"
#include "tests/support/smallfs.h"
#include "tests/support/testsupport.h"
#include "ui/datebox.h"
#include "ui/listmodel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

namespace {

// Looks a child widget up by its object name and type. Callers use the result without a null
// check, so the named widget must exist under that name.
template <class T> T* child(QWidget* w, const char* name) {
    return w->findChild<T*>(QString::fromLatin1(name));
}

// Builds a catalogue drug with fixed unit, function and m1 values, so every line made from it
// inherits the same values; keyboardOnlyQuickAdd checks that function and m1 reach the stored
// line. It inserts, so callers run it inside dbWrite.
dbReference<Drug> addDrug(const char* name, const char* day, const char* quantity,
                          bool stopped = false) {
    Drug d;
    d.name = name;
    d.day = day;
    d.quantity = quantity;
    d.unit = "粒";
    d.function = "醫院";
    d.m1 = "8";
    d.stopUse = stopped;
    return insert(d);
}

// Makes a medication line for `drug` dated 2020-01-02, which medicationSheetFromTheForm expects
// back as the sheet's prescribed date. The line belongs to no resident until the caller appends it
// to a takes list.
dbReference<DrugTake> addLine(dbReference<Drug> drug, const char* quantity) {
    DrugTake t;
    t.drug = drug;
    t.quantity = quantity;
    t.transDate = dbDateTime(2020, 1, 2);
    return insert(t);
}

// Keeps the references so tests can compare a stored line's drug with the drug they expect.
struct Catalogue {
    dbReference<Drug> panadol, paracetamol, aspirin, stopped;
};

// Three drugs in use and a stopped one; resident bed 5 with one line of ASPIRIN.
Catalogue addCatalogue(dbReference<Patient>* resident = nullptr) {
    Catalogue c;
    // The four drugs, the line and the resident are written in one dbWrite, so a test starts with
    // all of them stored.
    dbWrite([&] {
        c.panadol = addDrug("PANADOL", "4", "2");
        c.paracetamol = addDrug("PARACETAMOL", "3", "1");
        c.aspirin = addDrug("ASPIRIN", "1", "1");
        c.stopped = addDrug("PAXIL", "1", "1", true);
        Patient p;
        // Id 1 and bed "5" are what updateRewritesRow and medicationSheetFromTheForm read back.
        p.id = 1;
        p.sid = "5";
        p.chiName = "陳大文";
        p.sex = true;
        // The resident starts with exactly one line, ASPIRIN with quantity 1. The cancel tests
        // expect the line count to return to 1 after every undo.
        p.takes.append(addLine(c.aspirin, "1"));
        const auto ref = insert(p);
        // The reference is handed out only when the caller asks for it.
        if (resident)
            *resident = ref;
    });
    return c;
}

// Uses the argument only for its type. It declares a cursor on that table and returns what
// select() returns, the number of records. For example, count(DrugTake{}) counts every stored
// line, whichever resident lists it.
int count(auto table) {
    dbCursor<decltype(table)> cursor;
    return cursor.select();
}

// Reads the resident's takes list in stored order. Tests rely on that order: ids[1] is the line
// added after the catalogue's ASPIRIN line at ids[0].
std::vector<oid_t> takesOf(dbReference<Patient> ref) {
    dbCursor<Patient> c;
    c.at(ref);
    std::vector<oid_t> ids;
    for (const auto& t : c->takes.items())
        ids.push_back(t.oid);
    return ids;
}

// Reads display text through the model, row by row. It therefore works for the form's QTableWidget
// as well as for plain views. In both the drug grid and the lines grid, column 1 holds the drug
// name.
QStringList gridColumn(QTableView* grid, int col) {
    QStringList values;
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        values << grid->model()->index(r, col).data().toString();
    return values;
}

// Opens the resident list, selects data row `row` and presses `key`; `act` gets the
// resident form.
void openFromList(Qt::Key key, std::function<void(QWidget*)> act, int row = 0) {
    TPatientListForm list(nullptr);
    QVERIFY(showAndActivate(&list));
    // Selection is skipped when the row is negative or the grid has too few rows, for example the
    // empty table that blankBedIsRefused opens with F2.
    if (row >= 0 && child<QTableView>(&list, "grid")->model()->rowCount() > row)
        child<QTableView>(&list, "grid")->selectRow(row);
    // The handler is registered before the key press that opens the form, and waitDone then checks
    // that it ran. A failing QVERIFY here only leaves this helper.
    ModalDriver::expect(std::move(act));
    pressKey(&list, key);
    QVERIFY(ModalDriver::waitDone());
}

} // namespace

// Each slot builds its own TempDatabase, so no test sees another's records.
class TestPatientForm : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls cleanup after every test function, so ModalDriver::clear runs between tests.
    void cleanup() { ModalDriver::clear(); }

    // A catalogue longer than the list reads at once: Down walks on past what was read, to the
    // last drug, and Enter adds the drug of the row reached.
    void quickAddBeyondFirstPage() {
        TempDatabase db;
        addCatalogue();
        // Five more than a page, so the PZ drugs alone cannot all be read at once.
        const int extra = ListModel::pageRows + 5;
        dbWrite([&] {
            // Names are zero-padded to four digits, so text order equals number order: PZ0009
            // sorts before PZ0010.
            for (int i = 0; i < extra; ++i)
                addDrug(QStringLiteral("PZ%1").arg(i, 4, 10, QLatin1Char('0')).toUtf8().constData(),
                        "1", "1");
        });
        openFromList(Qt::Key_F3, [&](QWidget* w) {
            auto* form = static_cast<TPatientForm*>(w);
            // "pz" leaves only the PZ drugs. The other names start with A or PA, which is why the
            // row count below is exactly `extra`.
            QTest::keyClicks(form->drug, "pz");
            // Three more Downs than there are rows. The selection must stop on the last row, extra
            // - 1, without wrapping round.
            for (int i = 0; i < extra + 3; ++i)
                pressKey(form, Qt::Key_Down);
            // All `extra` rows are present after the walk, so the rows beyond the first page were
            // read as Down reached them.
            QCOMPARE(rowCount(*form->drugs), extra);
            const int row = topSelectedRow(*form->drugs);
            QCOMPARE(row, extra - 1);
            QCOMPARE(form->drugs->model()->index(row, 1).data().toString(),
                     QStringLiteral("PZ%1").arg(extra - 1, 4, 10, QLatin1Char('0')));
            ModalDriver::expect([&](QWidget* d) {
                auto* drugForm = static_cast<TDrugForm*>(d);
                QCOMPARE(drugForm->name->toPlainText(),
                         QStringLiteral("PZ%1").arg(extra - 1, 4, 10, QLatin1Char('0')));
                pressKey(drugForm, Qt::Key_Escape);
            });
            // Return opens the line form for the selected drug; the handler closes it with Escape,
            // so no line is added.
            pressKey(form, Qt::Key_Return);
            QVERIFY(ModalDriver::waitDone());
            // Escape on the resident form closes it without saving.
            pressKey(form, Qt::Key_Escape);
        });
    }

    // Type, Down, Enter, F8, F8: the line is stored where its row is, with the catalogue's
    // dosage and today's date, and the box is ready for the next drug.
    void keyboardOnlyQuickAdd() {
        TempDatabase db;
        dbReference<Patient> resident;
        const Catalogue c = addCatalogue(&resident);
        openFromList(Qt::Key_F3, [&](QWidget* w) {
            auto* form = static_cast<TPatientForm*>(w);
            // A form opened with F3 for an existing resident starts in the quick-add box. A new
            // resident's form starts in engName instead.
            QCOMPARE(QApplication::focusWidget(), form->drug);
            // Every drug is offered at first, stopped ones too.
            QCOMPARE(gridColumn(form->drugs, 1),
                     (QStringList{"ASPIRIN", "PANADOL", "PARACETAMOL", "PAXIL"}));
            QTest::keyClicks(form->drug, "pa");
            // The box upper-cases what is typed.
            QCOMPARE(form->drug->text(), QStringLiteral("PA"));
            // Typing "PA" drops ASPIRIN but keeps the stopped PAXIL.
            QCOMPARE(gridColumn(form->drugs, 1), (QStringList{"PANADOL", "PARACETAMOL", "PAXIL"}));
            // One Down moves the grid selection from PANADOL to PARACETAMOL while the focus stays
            // in the typing box.
            pressKey(form, Qt::Key_Down);
            QCOMPARE(form->drug, QApplication::focusWidget());
            ModalDriver::expect([&](QWidget* d) {
                auto* drugForm = static_cast<TDrugForm*>(d);
                // In medication-line mode the drug's name and unit are shown but locked. The day
                // comes from the catalogue's "3" and the prescription date defaults to today.
                QVERIFY(drugForm->isMedicationLineMode());
                QVERIFY(!drugForm->name->isEnabled());
                QVERIFY(!drugForm->unit->isEnabled());
                QCOMPARE(drugForm->name->toPlainText(), QStringLiteral("PARACETAMOL"));
                QCOMPARE(drugForm->day->text(), QStringLiteral("3"));
                QCOMPARE(drugForm->prescriptionDate().date(), QDate::currentDate());
                pressKey(drugForm, Qt::Key_F8);
            });
            pressKey(form, Qt::Key_Return);
            QVERIFY(ModalDriver::waitDone());
            // The resident form must be active again once the line form is gone, before the next
            // key press.
            QVERIFY(activate(form));
            // After a line is added the box is emptied and the drug grid shows all four drugs
            // again.
            QVERIFY(form->drug->text().isEmpty());
            QCOMPARE(rowCount(*form->drugs), 4);
            // The new line is appended after the existing ASPIRIN line, and column 2 shows its
            // date.
            QCOMPARE(gridColumn(form->takes, 1), (QStringList{"ASPIRIN", "PARACETAMOL"}));
            QCOMPARE(form->takes->item(1, 2)->text(), dateText(QDate::currentDate()));
            expectHandler();
            pressKey(form, Qt::Key_F8);
        });
        // The form is closed by now. Rolling back discards anything not committed, so what is read
        // below must have been committed by the F8 save.
        dbTestAccess::rollback(db.db()); // the save was committed
        const std::vector<oid_t> ids = takesOf(resident);
        QCOMPARE(ids.size(), std::size_t(2));
        dbCursor<DrugTake> line;
        // ids[1] is the line added through the quick-add box.
        line.at(dbReference<DrugTake>(ids[1]));
        QCOMPARE(line->drug, c.paracetamol);
        // Day, quantity, function and m1 all come from PARACETAMOL's catalogue record, as
        // addCatalogue wrote it.
        QCOMPARE(QString::fromUtf8(line->day), QStringLiteral("3"));
        QCOMPARE(QString::fromUtf8(line->quantity), QStringLiteral("1"));
        QCOMPARE(QString::fromUtf8(line->function), QStringLiteral("醫院"));
        QCOMPARE(QString::fromUtf8(line->m1), QStringLiteral("8"));
        QCOMPARE(toTDateTime(line->transDate).date(), QDate::currentDate());
    }

    // Whatever the form did to medication lines is undone when it is not saved.
    void cancelUndoesLineChanges_data() {
        // Rows cross a new or existing resident (F2 or F3) with a removed or added line and with
        // three ways of closing: Escape, the cancel button and the window's close.
        QTest::addColumn<bool>("newResident");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("close");
        QTest::newRow("remove, Esc") << false << "remove"
                                     << "esc";
        QTest::newRow("remove, cancel button") << false << "remove"
                                               << "button";
        QTest::newRow("add, title bar") << false << "add"
                                        << "title";
        QTest::newRow("new resident: add, title bar") << true << "add"
                                                      << "title";
        QTest::newRow("new resident: add, Esc") << true << "add"
                                                << "esc";
    }
    void cancelUndoesLineChanges() {
        QFETCH(bool, newResident);
        QFETCH(QString, change);
        QFETCH(QString, close);
        TempDatabase db;
        dbReference<Patient> resident;
        addCatalogue(&resident);
        openFromList(newResident ? Qt::Key_F2 : Qt::Key_F3, [&](QWidget* w) {
            auto* form = static_cast<TPatientForm*>(w);
            if (change == QLatin1String("remove")) {
                // Row 0 is the resident's only line, ASPIRIN. F5 asks for confirmation and Y
                // answers it.
                form->takes->selectRow(0);
                ModalDriver::expect([](QWidget* d) {
                    QCOMPARE(dialogMessage(d), QStringLiteral("刪除藥物 'ASPIRIN' 嗎?"));
                    pressKey(d, Qt::Key_Y);
                });
                pressKey(form, Qt::Key_F5);
                QVERIFY(ModalDriver::waitDone());
                QCOMPARE(form->takes->rowCount(), 0);
                // The removal is already in the database while the form is still open, which is
                // what the close must undo.
                QCOMPARE(count(DrugTake{}), 0);
            } else {
                // A new resident's form starts in engName, so the focus is moved to the quick-add
                // box first.
                form->drug->setFocus();
                // "PAN" matches only PANADOL, so Return opens it without a Down.
                QTest::keyClicks(form->drug, "PAN");
                ModalDriver::expect([](QWidget* d) { pressKey(d, Qt::Key_F8); });
                pressKey(form, Qt::Key_Return);
                QVERIFY(ModalDriver::waitDone());
                // The added line is stored at once, next to the resident's ASPIRIN line.
                QCOMPARE(count(DrugTake{}), 2);
            }
            QVERIFY(activate(form));
            if (close == QLatin1String("esc"))
                pressKey(form, Qt::Key_Escape);
            else if (close == QLatin1String("button"))
                form->cancelButton->click();
            else
                form->close();
        });
        // After closing without saving, only the original line is left. A single Patient also
        // shows that the F2 path created no resident.
        QCOMPARE(count(DrugTake{}), 1);
        QCOMPARE(count(Patient{}), 1);
        QCOMPARE(takesOf(resident).size(), std::size_t(1));
        // Reopening shows the line as it was.
        TPatientForm again(nullptr);
        // A fresh form loaded from the stored resident must show the ASPIRIN line again, not a
        // cached grid.
        dbCursor<Patient> c;
        c.at(resident);
        again.loadResident(*c);
        QCOMPARE(gridColumn(again.takes, 1), QStringList{"ASPIRIN"});
    }

    // The form's own cancel undoes its lines, whoever opened it.
    void formCancelRollsBack() {
        TempDatabase db;
        dbReference<Patient> resident;
        addCatalogue(&resident);
        // The form is built and loaded directly, without the resident list, to show that the undo
        // belongs to the form itself.
        TPatientForm form(nullptr);
        {
            dbCursor<Patient> c;
            c.at(resident);
            form.loadResident(*c);
        }
        QVERIFY(showAndActivate(&form));
        // A loaded resident puts the focus in the quick-add box.
        QCOMPARE(QApplication::focusWidget(), form.drug);
        QTest::keyClicks(form.drug, "ASP");
        ModalDriver::expect([](QWidget* d) { pressKey(d, Qt::Key_F8); });
        pressKey(&form, Qt::Key_Return);
        QVERIFY(ModalDriver::waitDone());
        QCOMPARE(count(DrugTake{}), 2);
        QVERIFY(activate(&form));
        pressKey(&form, Qt::Key_Escape);
        QCOMPARE(form.result(), 2);
        // Escape took the stored line count back from 2 to 1.
        QCOMPARE(count(DrugTake{}), 1);
    }

    // A label sheet confirmed with 列印 (committed at once) survives a resident form closed
    // without saving, from insert as from update.
    void cancelKeepsConfirmedLabelSheet_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("insert") << int(Qt::Key_F2);
        QTest::newRow("update") << int(Qt::Key_F3);
    }
    void cancelKeepsConfirmedLabelSheet() {
        QFETCH(int, key);
        TempDatabase db;
        addCatalogue(nullptr);
        {
            // The label form lives only in this block and is destroyed before the resident form
            // opens. Its handler LMDShapeButton1Click is called directly, with top set to 25.
            TLabelSetupForm labels(nullptr);
            labels.top->setText(QStringLiteral("25"));
            labels.LMDShapeButton1Click();
        }
        openFromList(static_cast<Qt::Key>(key),
                     [](QWidget* w) { pressKey(static_cast<TPatientForm*>(w), Qt::Key_Escape); });
        dbCursor<LabelSetup> setup;
        // Exactly one LabelSetup record, holding the 25 typed above, so the sheet was neither lost
        // nor stored twice.
        QCOMPARE(setup.select(), 1);
        QCOMPARE(labelGeometry(*setup).top, 25.0);
    }

    // F8 on a full disk: told in Chinese, the form stays with what was typed; once space is
    // freed, F8 saves it. A medication line the form wrote before the disk filled is either
    // kept or, when SQLite had to undo it, gone from the form too: the saved resident never
    // lists a line that is not stored.
    void fullDiskKeepsForm_data() {
        // Rows cover a new resident, a changed resident, and a changed resident with a line
        // written before the disk fills.
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("addLine");
        QTest::newRow("new resident, F2") << int(Qt::Key_F2) << false;
        QTest::newRow("changed resident, F3") << int(Qt::Key_F3) << false;
        QTest::newRow("changed resident with a new line") << int(Qt::Key_F3) << true;
    }
    void fullDiskKeepsForm() {
        QFETCH(int, key);
        QFETCH(bool, addLine);
        // 2 << 20 is 2,097,152 bytes, small enough for fill() to exhaust. The database file lives
        // on this file system.
        SmallFileSystem disk(2 << 20);
        QVERIFY2(disk.isMounted(), qPrintable(disk.error()));
        TempDatabase db(disk.path());
        addCatalogue(nullptr);
        QString message;
        // Starts at -1, a count the takes list can never have, so the check on line lengths fails
        // if the form is never shown again.
        int linesShownAgain = -1;
        openFromList(static_cast<Qt::Key>(key), [&](QWidget* w) {
            auto* form = static_cast<TPatientForm*>(w);
            // Typed values that must survive the failed save and the re-shown form.
            form->chiName->setText(QStringLiteral("李小明"));
            form->tel->setText(QStringLiteral("23456789"));
            // The line is stored while space remains, before fill(). Whether it survives the
            // failed save is what linesShownAgain records.
            if (addLine) {
                QTest::keyClicks(form->drug, "PAN");
                ModalDriver::expect([](QWidget* d) { pressKey(d, Qt::Key_F8); });
                pressKey(form, Qt::Key_Return);
                QVERIFY(ModalDriver::waitDone());
                QVERIFY(activate(form));
            }
            QVERIFY(disk.fill());
            if (addLine)
                expectHandler(); // asked once: the save shown again keeps the name
            // The handlers nest in the order the windows appear: first the message box, then the
            // resident form shown again.
            ModalDriver::expect([&](QWidget* box) {
                message = dialogMessage(box);
                // The form again, with everything typed.
                ModalDriver::expect([&](QWidget* again) {
                    auto* f = qobject_cast<TPatientForm*>(again);
                    QVERIFY(f);
                    QCOMPARE(f->chiName->text(), QStringLiteral("李小明"));
                    QCOMPARE(f->tel->text(), QStringLiteral("23456789"));
                    // May be 1 or 2 depending on whether the line written before the disk filled
                    // survived. The stored list must agree with what the form showed.
                    linesShownAgain = f->takes->rowCount();
                    // Space is freed before the second F8, so that save can succeed.
                    disk.release();
                    pressKey(f, Qt::Key_F8);
                });
            });
            // This F8 hits the full disk and starts the chain of handlers above.
            pressKey(form, Qt::Key_F8);
        });
        QVERIFY(ModalDriver::waitDone());
        // Only the start is compared, since the message may carry more text after it.
        QVERIFY2(message.startsWith(
                     QStringLiteral("磁碟已滿, 資料沒有儲存. 請清出磁碟空間, 然後再按 F8 儲存.")),
                 qPrintable(message));
        dbTestAccess::rollback(db.db());
        dbCursor<Patient> saved;
        // F2 creates a resident with this name and F3 renames the bed-5 resident, so in both cases
        // exactly one record matches.
        QCOMPARE(saved.select(dbQuery().equals("chiName", "李小明")), 1);
        QCOMPARE(QString::fromUtf8(saved->tel), QStringLiteral("23456789"));
        // The stored list's length must equal the count the re-shown form displayed.
        QCOMPARE(int(saved->takes.length()), linesShownAgain);
        for (const auto& take : saved->takes.items()) {
            dbCursor<DrugTake> line;
            line.at(take); // raises when the resident lists a line that is not stored
        }
        // F2 adds a second resident; F3 only changed the existing one.
        QCOMPARE(count(Patient{}), key == Qt::Key_F2 ? 2 : 1);
    }

    // A medication line confirmed with F8 on a full disk: told, the line form stays with what
    // was typed, and F8 once space is freed adds the line.
    void fullDiskKeepsLineForm() {
        SmallFileSystem disk(2 << 20);
        QVERIFY2(disk.isMounted(), qPrintable(disk.error()));
        TempDatabase db(disk.path());
        dbReference<Patient> resident;
        addCatalogue(&resident);
        QString message;
        openFromList(Qt::Key_F3, [&](QWidget* w) {
            auto* form = static_cast<TPatientForm*>(w);
            // The disk is full before the line form is opened, so the line's own F8 is the save
            // that fails.
            QVERIFY(disk.fill());
            QTest::keyClicks(form->drug, "PAN");
            ModalDriver::expect([&](QWidget* d) {
                auto* lineForm = qobject_cast<TDrugForm*>(d);
                QVERIFY(lineForm);
                // The typed quantity must survive the failure and be the one stored in the end.
                lineForm->quantity->setText(QStringLiteral("3"));
                ModalDriver::expect([&](QWidget* box) {
                    message = dialogMessage(box);
                    ModalDriver::expect([&](QWidget* again) {
                        auto* f = qobject_cast<TDrugForm*>(again);
                        QVERIFY(f);
                        QCOMPARE(f->quantity->text(), QStringLiteral("3"));
                        disk.release();
                        pressKey(f, Qt::Key_F8);
                    });
                });
                // This F8 fails. The nested handlers then read the message, check the re-shown
                // line form, free space and press F8 again.
                pressKey(d, Qt::Key_F8);
            });
            pressKey(form, Qt::Key_Return);
            QVERIFY(ModalDriver::waitDone());
            // After the retry, the line is in the resident's grid after ASPIRIN.
            QCOMPARE(gridColumn(form->takes, 1), (QStringList{"ASPIRIN", "PANADOL"}));
            QVERIFY(activate(form));
            expectHandler();
            // The resident is saved, so after rollback the line is read back from committed data.
            pressKey(form, Qt::Key_F8);
        });
        QCOMPARE(message,
                 QStringLiteral("磁碟已滿, 資料沒有儲存. 請清出磁碟空間, 然後再按 F8 儲存."));
        dbTestAccess::rollback(db.db());
        const std::vector<oid_t> ids = takesOf(resident);
        QCOMPARE(ids.size(), std::size_t(2));
        dbCursor<DrugTake> line;
        line.at(dbReference<DrugTake>(ids[1]));
        QCOMPARE(QString::fromUtf8(line->quantity), QStringLiteral("3"));
    }

    void addThenRemoveLeavesNothing() {
        TempDatabase db;
        dbReference<Patient> resident;
        addCatalogue(&resident);
        openFromList(Qt::Key_F3, [&](QWidget* w) {
            auto* form = static_cast<TPatientForm*>(w);
            QTest::keyClicks(form->drug, "PAN");
            ModalDriver::expect([](QWidget* d) { pressKey(d, Qt::Key_F8); });
            pressKey(form, Qt::Key_Return);
            QVERIFY(ModalDriver::waitDone());
            QVERIFY(activate(form));
            // Row 1 is the PANADOL line just added. The confirmation that F5 raises is answered
            // with F4.
            form->takes->selectRow(1);
            ModalDriver::expect([](QWidget* d) { pressKey(d, Qt::Key_F4); });
            pressKey(form, Qt::Key_F5);
            QVERIFY(ModalDriver::waitDone());
            QVERIFY(activate(form));
            expectHandler();
            pressKey(form, Qt::Key_F8);
        });
        dbTestAccess::rollback(db.db());
        // Only the original line is left, so a line added and then removed in the same session
        // leaves no record behind.
        QCOMPARE(count(DrugTake{}), 1);
        QCOMPARE(takesOf(resident).size(), std::size_t(1));
    }

    void changeLine_data() {
        QTest::addColumn<bool>("doubleClick");
        QTest::newRow("更改 button") << false;
        QTest::newRow("double-click on the line") << true;
    }
    void changeLine() {
        QFETCH(bool, doubleClick);
        TempDatabase db;
        dbReference<Patient> resident;
        addCatalogue(&resident);
        openFromList(Qt::Key_F3, [&](QWidget* w) {
            auto* form = static_cast<TPatientForm*>(w);
            // The change acts on the selected row, the only line, ASPIRIN.
            form->takes->selectRow(0);
            ModalDriver::expect([](QWidget* d) {
                auto* drugForm = static_cast<TDrugForm*>(d);
                QCOMPARE(drugForm->name->toPlainText(), QStringLiteral("ASPIRIN"));
                // The drug cannot be changed, only the line's own fields.
                QVERIFY(!drugForm->name->isEnabled());
                QCOMPARE(drugForm->quantity->text(), QStringLiteral("1"));
                drugForm->quantity->setText(QStringLiteral("5"));
                drugForm->remark->setText(QStringLiteral("飯後"));
                pressKey(drugForm, Qt::Key_F8);
            });
            if (doubleClick) {
                QWidget* cells = form->takes->viewport();
                const QPoint at =
                    form->takes->visualRect(form->takes->model()->index(0, 1)).center();
                // A click before the double-click gives the press, release and second press
                // sequence that a real double-click produces.
                QTest::mouseClick(cells, Qt::LeftButton, {}, at);
                QTest::mouseDClick(cells, Qt::LeftButton, {}, at);
            } else {
                form->updateButton->click();
            }
            QVERIFY(ModalDriver::waitDone());
            // Column 5 shows the quantity and column 4 the remark, both updated in the grid before
            // any save.
            QCOMPARE(form->takes->item(0, 5)->text(), QStringLiteral("5"));
            QCOMPARE(form->takes->item(0, 4)->text(), QStringLiteral("飯後"));
            QVERIFY(activate(form));
            expectHandler();
            pressKey(form, Qt::Key_F8);
        });
        dbTestAccess::rollback(db.db());
        dbCursor<DrugTake> line;
        // The changed line is still the first in the resident's list, so it was changed in place.
        line.at(dbReference<DrugTake>(takesOf(resident)[0]));
        QCOMPARE(QString::fromUtf8(line->quantity), QStringLiteral("5"));
        QCOMPARE(QString::fromUtf8(line->remark), QStringLiteral("飯後"));
    }

    // F4 picks the drug from the drug list in picker mode.
    void addLineFromPicker() {
        TempDatabase db;
        dbReference<Patient> resident;
        const Catalogue c = addCatalogue(&resident);
        openFromList(Qt::Key_F3, [&](QWidget* w) {
            auto* form = static_cast<TPatientForm*>(w);
            ModalDriver::expect([&](QWidget* p) {
                auto* picker = qobject_cast<TDrugListForm*>(p);
                QVERIFY(picker);
                // F4 opens the drug list as a picker rather than as the plain catalogue.
                QVERIFY(picker->isPicker());
                QTableView* grid = picker->gridWidget();
                int row = 0;
                // The row is found by name, since the picker's order is not fixed here. The
                // QVERIFY below fails when PANADOL is absent.
                while (row < grid->model()->rowCount() &&
                       grid->model()->index(row, 1).data().toString() != "PANADOL")
                    ++row;
                QVERIFY(row < grid->model()->rowCount());
                grid->selectRow(row);
                // The line form opens from the double-click, so its handler must be registered
                // first.
                ModalDriver::expect([](QWidget* d) {
                    auto* drugForm = qobject_cast<TDrugForm*>(d);
                    QVERIFY2(drugForm, qPrintable(d->metaObject()->className() +
                                                  QStringLiteral(" ") + dialogMessage(d)));
                    QCOMPARE(drugForm->name->toPlainText(), QStringLiteral("PANADOL"));
                    pressKey(d, Qt::Key_F8);
                });
                const QRect cell = grid->visualRect(grid->model()->index(row, 1));
                // A double-click is a press, a release and the second press.
                QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
                QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
            });
            pressKey(form, Qt::Key_F4);
            QVERIFY(ModalDriver::waitDone());
            QCOMPARE(gridColumn(form->takes, 1), (QStringList{"ASPIRIN", "PANADOL"}));
            QVERIFY(activate(form));
            expectHandler();
            pressKey(form, Qt::Key_F8);
        });
        dbTestAccess::rollback(db.db());
        const std::vector<oid_t> ids = takesOf(resident);
        QCOMPARE(ids.size(), std::size_t(2));
        dbCursor<DrugTake> line;
        line.at(dbReference<DrugTake>(ids[1]));
        QCOMPARE(line->drug, c.panadol);
        // Day "4" is PANADOL's catalogue value, copied into the new line.
        QCOMPARE(QString::fromUtf8(line->day), QStringLiteral("4"));
    }

    // Without lines, F5 and "更改" ask nothing and change nothing.
    void noLineNoAction() {
        TempDatabase db;
        // A resident with no lines, and no catalogue at all.
        Patient p;
        p.sid = "1";
        p.chiName = "李";
        dbWrite([&] { insert(p); });
        openFromList(Qt::Key_F3, [&](QWidget* w) {
            auto* form = static_cast<TPatientForm*>(w);
            QCOMPARE(form->takes->rowCount(), 0);
            pressKey(form, Qt::Key_F5);
            form->updateButton->click();
            // A short wait gives any dialog time to appear. The resident form still being the
            // active modal widget shows that neither F5 nor the button opened one.
            QTest::qWait(30);
            QCOMPARE(QApplication::activeModalWidget(), w);
            pressKey(form, Qt::Key_Escape);
        });
    }

    // A bed number of blanks is refused; the form comes back with everything typed.
    void blankBedIsRefused() {
        TempDatabase db;
        openFromList(Qt::Key_F2, [&](QWidget* w) {
            auto* form = static_cast<TPatientForm*>(w);
            // On an empty table the form proposes bed "1" and starts in engName, skipping the bed
            // box.
            QCOMPARE(form->id->text(), QStringLiteral("1"));
            QCOMPARE(QApplication::focusWidget(), form->engName);
            // Three blanks count as an empty bed number.
            form->id->setText(QStringLiteral("   "));
            form->chiName->setText(QStringLiteral("何美"));
            // Index 1 is stored as false, and the form shows it back as 女 when reloaded.
            form->sex->setCurrentIndex(1);
            ModalDriver::expect([](QWidget* m) {
                QCOMPARE(dialogMessage(m), QStringLiteral("編號錯誤"));
                ModalDriver::expect([](QWidget* again) {
                    auto* form = static_cast<TPatientForm*>(again);
                    QCOMPARE(form->chiName->text(), QStringLiteral("何美"));
                    QCOMPARE(form->id->text(), QStringLiteral("   "));
                    // A trailing blank is accepted, since the number is not all blanks, and it is
                    // kept in the stored bed.
                    form->id->setText(QStringLiteral("7 "));
                    pressKey(form, Qt::Key_F8);
                });
            });
            pressKey(form, Qt::Key_F8);
        });
        QVERIFY(ModalDriver::waitDone());
        dbTestAccess::rollback(db.db());
        dbCursor<Patient> c;
        QCOMPARE(c.select(), 1);
        QCOMPARE(QString::fromUtf8(c->sid), QStringLiteral("7 ")); // stored as typed
        // The id is 1 because the table was empty, as in proposedBed.
        QCOMPARE(c->id, 1);
        QVERIFY(!c->sex);
        // The birth date was never typed, so this is the form's default value.
        QCOMPARE(fromCalendarReal(c->birthDate.stamp).date(), QDate(2003, 3, 4));
        QCOMPARE(toTDateTime(c->regDate).date(), QDate::currentDate());
        // Reloading shows "女".
        TPatientForm again(nullptr);
        again.loadResident(*c);
        QCOMPARE(again.sex->currentText(), QStringLiteral("女"));
    }

    // A birth date typed as people write it is stored as typed; an impossible one keeps the
    // form open with the typed text and is never stored as another date.
    void typedBirthDate() {
        TempDatabase db;
        openFromList(Qt::Key_F2, [&](QWidget* w) {
            auto* form = static_cast<TPatientForm*>(w);
            form->chiName->setText(QStringLiteral("何美"));
            form->birthDate->setFocus();
            // Selecting all makes the typed text replace what the date box held.
            form->birthDate->selectAll();
            // There is no 31 February, so the save must stop before anything is written.
            QTest::keyClicks(form->birthDate, "31/02/1940");
            QString shown;
            ModalDriver::expect([&](QWidget* m) { shown = dialogMessage(m); });
            pressKey(form, Qt::Key_F8);
            QVERIFY(ModalDriver::waitDone());
            QCOMPARE(shown, QStringLiteral("1940 年 2 月沒有 31 日. 請輸入正確的日期."));
            // The form stays open with the impossible date as typed, not adjusted to another day.
            QVERIFY(form->isVisible());
            QCOMPARE(form->birthDate->text(), QStringLiteral("31/02/1940"));
            // QTRY_COMPARE waits, because the focus may return to the date box only after pending
            // events are handled.
            QTRY_COMPARE(QApplication::focusWidget(), form->birthDate);
            QTest::keyClick(form->birthDate, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(form->birthDate, "15/06/1935");
            pressKey(form, Qt::Key_F8);
        });
        QVERIFY(ModalDriver::waitDone());
        dbTestAccess::rollback(db.db());
        dbCursor<Patient> c;
        QCOMPARE(c.select(), 1);
        // Typed as day/month/year, the date is stored as 15 June 1935.
        QCOMPARE(fromCalendarReal(c->birthDate.stamp).date(), QDate(1935, 6, 15));
    }

    void proposedBed_data() {
        QTest::addColumn<QStringList>("beds");
        QTest::addColumn<QString>("proposed");
        QTest::newRow("empty table") << QStringList{} << "1";
        // Beds are inserted as 30 then 9. The proposal is 9 + 1 = 10, not 31, so the last added
        // record counts, not the highest number.
        QTest::newRow("last added plus one") << QStringList{"30", "9"} << "10";
        // The last added bed "A1" has no number to add to, so nothing is proposed.
        QTest::newRow("last added is not a number") << QStringList{"9", "A1"} << "";
    }
    void proposedBed() {
        QFETCH(QStringList, beds);
        QFETCH(QString, proposed);
        TempDatabase db;
        int id = 0;
        for (const QString& bed : beds) {
            const QByteArray text = bed.toUtf8();
            Patient p;
            // Ids run 1, 2, … in insert order, so the next id is one more: 3 after two beds, 1 on
            // an empty table.
            p.id = ++id;
            p.sid = text.constData();
            dbWrite([&] { insert(p); });
        }
        QCOMPARE(proposedBedNumber(), proposed);
        QCOMPARE(nextResidentId(), id + 1);
    }

    // Update writes the record, rewrites its row and keeps the grid where it was.
    void updateRewritesRow() {
        TempDatabase db;
        dbReference<Patient> resident;
        addCatalogue(&resident);
        TPatientListForm list(nullptr);
        QVERIFY(showAndActivate(&list));
        // The handler is registered directly, since the list is driven by hand here rather than
        // through openFromList.
        ModalDriver::expect([](QWidget* w) {
            auto* form = static_cast<TPatientForm*>(w);
            QCOMPARE(form->chiName->text(), QStringLiteral("陳大文"));
            QCOMPARE(form->sex->currentText(), QStringLiteral("男"));
            form->tel->setText(QStringLiteral("21234567"));
            // The address is typed with a bare newline; it is stored with CR LF, as the check
            // below shows.
            form->address->setPlainText(QStringLiteral("九龍\n彌敦道"));
            pressKey(form, Qt::Key_F8);
        });
        pressKey(&list, Qt::Key_F3);
        QVERIFY(ModalDriver::waitDone());
        auto* grid = child<QTableView>(&list, "grid");
        // Column 4 of the list grid is the telephone. Row 0 shows the new value without reopening
        // the list.
        QCOMPARE(gridColumn(grid, 4)[0], QStringLiteral("21234567"));
        dbTestAccess::rollback(db.db());
        dbCursor<Patient> c;
        c.at(resident);
        QCOMPARE(QString::fromUtf8(c->tel), QStringLiteral("21234567"));
        QCOMPARE(QString::fromUtf8(c->address), QStringLiteral("九龍\r\n彌敦道"));
        // Updating particulars left the resident's single line in place.
        QCOMPARE(c->takes.length(), std::size_t(1));
    }

    // The sheet is built from what the form shows, lines in grid order.
    void medicationSheetFromTheForm() {
        TempDatabase db;
        dbReference<Patient> resident;
        const Catalogue c = addCatalogue(&resident);
        TPatientForm form(nullptr);
        dbWrite([&] {
            // The resident is changed and reloaded into the form within one write, so the form
            // shows the new engName and the added PANADOL line.
            dbCursor<Patient> p(dbCursorForUpdate);
            p.at(resident);
            p->engName = "PENICILLIN";
            p->takes.append(addLine(c.panadol, "3"));
            p.update();
            form.loadResident(*p);
        });
        // Year and month are set directly, without the month question the print button asks.
        form.sheetYear = QStringLiteral("2025");
        form.sheetMonth = QStringLiteral("7");
        const MedicationSheet sheet = form.medicationSheet();
        // The sheet's allergies come from engName.
        QCOMPARE(sheet.allergies, QStringLiteral("PENICILLIN"));
        QCOMPARE(sheet.name, QStringLiteral("陳大文"));
        QCOMPARE(sheet.bed, QStringLiteral("5"));
        QCOMPARE(sheet.year + "/" + sheet.month, QStringLiteral("2025/7"));
        QCOMPARE(sheet.lines.size(), std::size_t(2));
        QCOMPARE(sheet.lines[0].drugName, QStringLiteral("ASPIRIN"));
        QCOMPARE(sheet.lines[1].drugName, QStringLiteral("PANADOL"));
        QCOMPARE(sheet.lines[1].prescribed, dateText(dbDateTime(2020, 1, 2)));
        // The line's own dose as the form shows it, not the catalogue's "2".
        QCOMPARE(sheet.lines[1].quantity, QStringLiteral("3"));
    }

    // "列印藥紙": without the template the user is told which file is missing; with it, the
    // month is asked first and a cancelled question prints nothing.
    void printButtonAsksOrExplains() {
        TempDatabase db;
        TPatientForm form(nullptr);
        QVERIFY(showAndActivate(&form));
        ModalDriver::expect([&](QWidget* d) {
            QCOMPARE(dialogMessage(d),
                     QStringLiteral("找不到檔案") + db.filePath(QStringLiteral("print.xls")));
        });
        form.printButton->click();
        QVERIFY(ModalDriver::waitDone());
        QFile sheet(db.filePath(QStringLiteral("print.xls")));
        // An empty file is enough to pass the check; the month question comes next.
        QVERIFY(sheet.open(QIODevice::WriteOnly));
        sheet.close();
        QStringList asked;
        ModalDriver::expect([&](QWidget* d) {
            asked << dialogMessage(d);
            // Escape cancels the question.
            pressKey(d, Qt::Key_Escape);
        });
        form.printButton->click();
        QVERIFY(ModalDriver::waitDone());
        // Only one dialog appeared, and sheetYear staying empty shows that nothing went on to
        // print.
        QCOMPARE(asked.size(), 1);
        QVERIFY(form.sheetYear.isEmpty());
        QVERIFY(form.isVisible());
    }

    void helpOpensTheManualWhenPresent() {
        TempDatabase db;
        // ShellRecorder records the paths the form asks to open, which opened() lists below.
        ShellRecorder shell;
        TPatientForm form(nullptr);
        QVERIFY(showAndActivate(&form));
        QString told;
        ModalDriver::expect([&](QWidget* dialog) { told = dialogMessage(dialog); });
        pressKey(&form, Qt::Key_F1);
        QVERIFY(ModalDriver::waitDone());
        // Nothing is opened when manual.doc is missing; a message is shown instead.
        QVERIFY(shell.opened().isEmpty()); // no manual: the user is told
        QVERIFY2(told.startsWith(QStringLiteral("無法開啟說明文件 manual.doc")), qPrintable(told));
        QVERIFY(activate(&form));
        QFile manual(db.filePath(QStringLiteral("manual.doc")));
        QVERIFY(manual.open(QIODevice::WriteOnly));
        manual.close();
        // With the file present, F1 hands its path on and no dialog is expected.
        pressKey(&form, Qt::Key_F1);
        QCOMPARE(shell.opened().size(), 1);
        QVERIFY(shell.opened().first().endsWith(QStringLiteral("manual.doc")));
        QVERIFY(form.isVisible());
    }

    void enterMovesOn() {
        TempDatabase db;
        TPatientForm form(nullptr);
        QVERIFY(showAndActivate(&form));
        // A blank form starts in engName.
        QCOMPARE(QApplication::focusWidget(), form.engName);
        // Return moves to chiName, skipping the bed number.
        pressKey(&form, Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), form.chiName); // the bed number is skipped
        QTest::keyClicks(form.engName, "x");
        form.hkid->setFocus();
        QTest::keyClicks(form.hkid, "a1");
        // The HKID box upper-cases what is typed.
        QCOMPARE(form.hkid->text(), QStringLiteral("A1"));
        pressKey(&form, Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), form.birthDate);
    }

    // Tab walks the particulars, the memos and the medication grid without getting stuck:
    // a memo does not take the Tab as text, a grid with lines hands the focus on.
    void tabWalksTheForm() {
        TempDatabase db;
        dbReference<Patient> resident;
        addCatalogue(&resident);
        dbCursor<Patient> cursor;
        cursor.at(resident);
        TPatientForm form(nullptr);
        form.loadResident(*cursor);
        // With the name cleared, the form starts in engName as for a new resident, so the first
        // Tab lands on chiName.
        form.chiName->clear(); // start in the first box, as for a new resident
        QVERIFY(showAndActivate(&form));
        QCOMPARE(QApplication::focusWidget(), form.engName);
        // The birth date picker is one stop, not one per day, month and year.
        QWidget* const order[] = {
            form.chiName, form.hkid,          form.birthDate,    form.sex,          form.tel,
            form.mobile,  form.contactPerson, form.contactTel,   form.address,      form.remark,
            form.takes,   form.insertButton,  form.updateButton, form.deleteButton, form.isLeave};
        // Each Tab must land on the next widget in `order`. The bed number and registration date
        // are not in it.
        for (QWidget* next : order) {
            pressKey(&form, Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
        form.birthDate->setFocus();
        // Shift+Tab from the date box reaches hkid in one step, so the date picker is a single
        // stop.
        pressKey(&form, Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), form.hkid);
        // Walking through the date box changed nothing: it shows the stored birth date when valid,
        // otherwise the form's default.
        QCOMPARE(form.birthDate->dateTime(), cursor->birthDate.isValid()
                                                 ? fromCalendarReal(cursor->birthDate.stamp)
                                                 : defaultBirthDate());
        // No Tab was typed into the memos as text.
        QCOMPARE(form.address->toPlainText(), QString());
        QCOMPARE(form.remark->toPlainText(), QString());
        QCOMPARE(form.takes->rowCount(), 1);
    }

    // The two boxes Tab skips answer the shortcut shown on their label, from anywhere in the
    // form, and the typed value is kept; Tab then goes on in the usual order.
    void labelShortcutsReachSkippedBoxes_data() {
        // Each row names the object name of a box that Tab skips, the caption its label must show,
        // and text to type into it.
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("typed");
        QTest::newRow("bed, Alt+B") << int(Qt::Key_B) << "id"
                                    << "床號(&B):"
                                    << "12A";
        QTest::newRow("registration date, Alt+R") << int(Qt::Key_R) << "regDate"
                                                  << "登記日期(&R)"
                                                  << "3/2/2026";
    }
    void labelShortcutsReachSkippedBoxes() {
        QFETCH(int, key);
        QFETCH(QString, box);
        QFETCH(QString, caption);
        QFETCH(QString, typed);
        TempDatabase db;
        TPatientForm form(nullptr);
        QVERIFY(showAndActivate(&form));
        // The box is looked up by object name, and its label is the QLabel whose buddy it is.
        auto* target = form.findChild<QLineEdit*>(box);
        QVERIFY(target);
        QLabel* shown = nullptr;
        for (QLabel* label : form.findChildren<QLabel*>())
            if (label->buddy() == target)
                shown = label;
        QVERIFY(shown);
        // The & in the caption marks the Alt shortcut letter.
        QCOMPARE(shown->text(), caption);
        form.remark->setFocus(); // far from either box
        QTRY_COMPARE(QApplication::focusWidget(), form.remark);
        // The shortcut works even when the focus is in a distant widget.
        pressKey(&form, Qt::Key(key), Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), target);
        target->selectAll();
        QTest::keyClicks(target, typed);
        QCOMPARE(target->text(), typed);
        // The shortcut changed nothing of the Tab order.
        form.engName->setFocus();
        pressKey(&form, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), form.chiName);
        // "3/2/2026" is read day first, giving 3 February 2026.
        if (box == QLatin1String("regDate"))
            QCOMPARE(form.regDate->date(), QDate(2026, 2, 3));
    }
};

DOSARIX_TEST_MAIN(TestPatientForm)
#include "test_patientform.moc"
