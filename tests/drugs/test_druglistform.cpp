/*
 * Qt Test cases for the drug list window. They cover its layout, searching by name prefix on every
 * key release, the switch between drugs in use and stopped drugs, and inserting, changing and
 * deleting drugs through the drug form. They also cover picker mode, column widths written within
 * an open dbEdit, help, Tab handling, and a long catalogue that is read page by page. Helpers in
 * the anonymous namespace insert drugs with fixed dosage texts and read the grid's model back as
 * names or ids. Where the list commits its own changes, a case calls dbTestAccess::rollback before
 * reading, so the reads show only what was committed.
 */
#include "drugs/drugform.h"
#include "drugs/druglistform.h"
#include "storage/storage.h"
#include "storage/testaccess.h"
#include "tests/support/smallfs.h"
#include "tests/support/testsupport.h"
#include "ui/dialogforms.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

namespace {

// Inserts one drug with fixed dosage texts inside dbWrite and returns its reference; by default it
// is in use with an empty remark.
dbReference<Drug> addDrug(const char* name, bool stopped = false, const char* remark = "") {
    Drug d;
    d.name = name;
    d.stopUse = stopped;
    d.remark = remark;
    d.day = "3";
    d.quantity = "1";
    d.unit = "粒";
    dbReference<Drug> ref;
    dbWrite([&] { ref = insert(d); });
    return ref;
}

// Reads the display text of one column for every row the model holds at the moment, which for a
// long list is only the rows read so far.
QStringList column(const TDrugListForm& form, int col) {
    QStringList texts;
    const QAbstractItemModel* model = form.gridWidget()->model();
    for (int row = 0; row < model->rowCount(); ++row)
        texts << model->index(row, col).data().toString();
    return texts;
}

// Returns each row's id as a decimal string so lists and sets compare directly with
// QString::number(ref.oid).
QStringList ids(const TDrugListForm& form) {
    QStringList ids;
    for (int row = 0; row < form.gridWidget()->model()->rowCount(); ++row)
        ids << QString::number(rowId(*form.gridWidget(), row));
    return ids;
}

// A set of the listed ids, for checks where the row order does not matter.
QSet<QString> idSet(const TDrugListForm& form) {
    const QStringList listed = ids(form);
    return QSet<QString>(listed.begin(), listed.end());
}

// Returns -1 when the drug is not among the listed rows.
int rowOf(const TDrugListForm& form, dbReference<Drug> drug) {
    return ids(form).indexOf(QString::number(drug.oid));
}

// Makes the drug's row current at column 1, the name column; for an unlisted drug rowOf gives -1
// and the index is invalid.
void selectDrug(TDrugListForm& form, dbReference<Drug> drug) {
    form.gridWidget()->setCurrentIndex(form.gridWidget()->model()->index(rowOf(form, drug), 1));
}

// select() with no query selects every Drug row and returns how many there are, stopped or not.
int drugCount() {
    dbCursor<Drug> cursor;
    return cursor.select();
}

} // namespace

class TestDrugListForm : public QObject {
    Q_OBJECT

private slots:
    // Clears queued dialog handlers before every case so a failed case cannot leave handlers for
    // the next.
    void init() { ModalDriver::clear(); }
    // Fails the case when an expected dialog never appeared and its handler is still pending.
    void cleanup() { QCOMPARE(ModalDriver::pending(), 0); }

    void layout();
    void typingSearchesByPrefix_data();
    void typingSearchesByPrefix();
    void nothingFound();
    void stopUseListsDisjointSets();
    void stoppedThroughFormStaysUntilNextSearch();
    void insertRetriesAfterBlankName();
    void fullDiskKeepsForm_data();
    void fullDiskKeepsForm();
    void insertCancelled();
    void deleteChecksReferences_data();
    void deleteChecksReferences();
    void pickerEnter_data();
    void pickerEnter();
    void columnWidthsGoWithTheOpenEdit();
    void helpOpensManual();
    void tabLeavesTheGrid_data();
    void tabLeavesTheGrid();
    void longListReadAsItIsWalked_data();
    void longListReadAsItIsWalked();
};

// Checks the window title, that it opens maximized, the action buttons in their child order, the
// absence of any envAction, the grid's headers and widths, and single selection. The ID column is
// one pixel wide.
void TestDrugListForm::layout() {
    TempDatabase temp;
    TDrugListForm form;
    QCOMPARE(form.windowTitle(), QStringLiteral("藥物資料列表"));
    QVERIFY(form.windowState() & Qt::WindowMaximized);

    QStringList buttons;
    for (auto* b : form.findChild<QWidget*>(QStringLiteral("actionPanel"))
                       ->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly))
        buttons << b->objectName();
    QCOMPARE(buttons, QStringList({"insertButton", "updateButton", "deleteButton", "exportButton",
                                   "importButton", "reviewButton", "printButton", "helpButton",
                                   "closeButton"}));
    QCOMPARE(form.findChild<QPushButton*>("reviewButton")->text(), QStringLiteral("核對成分 F7"));
    QCOMPARE(form.findChild<QPushButton*>("printButton")->text(), QStringLiteral("列印 F11"));
    QVERIFY(!form.findChild<QAction*>("envAction"));

    const QTableView* grid = form.gridWidget();
    QStringList headers;
    QList<int> widths;
    for (int c = 0; c < grid->model()->columnCount(); ++c) {
        headers << grid->model()->headerData(c, Qt::Horizontal).toString();
        widths << grid->columnWidth(c);
    }
    QCOMPARE(headers, QStringList({"ID", "名稱", "來源", "備註", "每天次數", "每次數量"}));
    QCOMPARE(widths, QList<int>({1, 460, 80, 80, 80, 80}));
    QCOMPARE(grid->selectionMode(), QAbstractItemView::SingleSelection);
}

// Rows pair the typed text with the names listed, in order. Typed text is upper-cased and trimmed,
// an empty box lists every drug in use, and a quote or percent sign matches only itself.
void TestDrugListForm::typingSearchesByPrefix_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("listed");
    QTest::newRow("two letters, upper-cased, by name")
        << "pa" << QStringList({"PANADOL", "PARACETAMOL"});
    QTest::newRow("blank around the text ignored")
        << " pa " << QStringList({"PANADOL", "PARACETAMOL"});
    // The order is by bytes: "50% GEL" comes before "500MG TAB" because '%' sorts before '0', and
    // the lower-case "pamol" comes after every upper-case name.
    QTest::newRow("empty lists every drug in use")
        << ""
        << QStringList(
               {"50% GEL", "500MG TAB", "APAP", "O'NEIL", "PANADOL", "PARACETAMOL", "pamol"});
    QTest::newRow("quote found literally") << "o'" << QStringList({"O'NEIL"});
    QTest::newRow("percent found literally") << "50%" << QStringList({"50% GEL"});
}

void TestDrugListForm::typingSearchesByPrefix() {
    QFETCH(QString, typed);
    QFETCH(QStringList, listed);
    TempDatabase temp;
    addDrug("PARACETAMOL");
    addDrug("APAP");  // holds the letters, but not at the start
    addDrug("pamol"); // imported in lower case: never found by typed letters
    // Stopped, so it never appears in these in-use lists even though it starts with the letters.
    addDrug("PAX", true);
    addDrug("PANADOL");
    addDrug("O'NEIL");
    addDrug("500MG TAB");
    addDrug("50% GEL");

    TDrugListForm form;
    QVERIFY(showAndActivate(&form));
    form.name->setFocus();
    // Every key release searches: no Enter, no button.
    QTest::keyClick(form.name, Qt::Key_P);
    // A single P already lists the matching drugs; Backspace then empties the box before the row's
    // text is typed.
    QCOMPARE(column(form, 1), QStringList({"PANADOL", "PARACETAMOL"}));
    QTest::keyClick(form.name, Qt::Key_Backspace);
    QTest::keyClicks(form.name, typed);
    // The box itself shows the typed text upper-cased, blanks included.
    QCOMPARE(form.name->text(), typed.toUpper());
    QCOMPARE(column(form, 1), listed);
}

// A search that finds nothing shows a message and empties the grid; F3 with no row then shows a
// second message instead of opening the drug form.
void TestDrugListForm::nothingFound() {
    TempDatabase temp;
    addDrug("PANADOL");
    TDrugListForm form;
    QVERIFY(showAndActivate(&form));
    form.name->setFocus();
    QStringList messages;
    auto record = [&](QWidget* dialog) { messages << dialogMessage(dialog); };
    ModalDriver::expect(record); // "q" finds nothing
    QTest::keyClick(form.name, Qt::Key_Q);
    QVERIFY(ModalDriver::waitDone());
    QCOMPARE(form.gridWidget()->model()->rowCount(), 0);
    // The list is activated again after the message box so that F3 reaches it.
    QVERIFY(activate(&form));
    ModalDriver::expect(record);
    pressKey(&form, Qt::Key_F3);
    QVERIFY(ModalDriver::waitDone());
    QCOMPARE(messages, QStringList({"找不到資料.", "沒有選擇資料."}));
}

// Inserts three drugs in use and two stopped ones. The stopUse box switches the grid to the
// stopped drugs only, and a second click switches back, each list in name order.
void TestDrugListForm::stopUseListsDisjointSets() {
    TempDatabase temp;
    QSet<QString> inUse, stopped;
    for (const char* n : {"A1", "B2", "C3"})
        inUse << QString::number(addDrug(n).oid);
    for (const char* n : {"A0", "D4"})
        stopped << QString::number(addDrug(n, true).oid);
    TDrugListForm form;
    QVERIFY(showAndActivate(&form));
    QCOMPARE(idSet(form), inUse);
    form.stopUse->click();
    QCOMPARE(column(form, 1), QStringList({"A0", "D4"}));
    QCOMPARE(idSet(form), stopped);
    form.stopUse->click();
    QCOMPARE(column(form, 1), QStringList({"A1", "B2", "C3"}));
}

// Changing a drug through F3 so that it is stopped and renamed keeps its row in place, showing the
// new upper-cased name and remark, until the list is searched again.
void TestDrugListForm::stoppedThroughFormStaysUntilNextSearch() {
    TempDatabase temp;
    addDrug("ASPIRIN");
    const auto panadol = addDrug("PANADOL");
    addDrug("ZANTAC");
    TDrugListForm form;
    QVERIFY(showAndActivate(&form));
    form.name->setFocus(); // F8's release comes back to the search box
    selectDrug(form, panadol);
    ModalDriver::expect([](QWidget* dialog) {
        auto* f = qobject_cast<TDrugForm*>(dialog);
        QVERIFY(f);
        QCOMPARE(f->name->toPlainText(), QStringLiteral("PANADOL"));
        f->stopUse->setChecked(true);
        f->remark->setText(QStringLiteral("停產"));
        f->name->setPlainText(QStringLiteral("panadol extra"));
        f->remark->setFocus();
        pressKey(dialog, Qt::Key_F8);
    });
    pressKey(&form, Qt::Key_F3);
    QVERIFY(ModalDriver::waitDone());
    // In real use the release of F8 arrives at the search box once the form has gone.
    QTest::keyRelease(form.name, Qt::Key_F8);

    const int row = rowOf(form, panadol);
    // PANADOL EXTRA keeps row 1, between the other two, where the drug was before the change.
    QCOMPARE(row, 1);
    QCOMPARE(column(form, 1)[row], QStringLiteral("PANADOL EXTRA"));
    QCOMPARE(column(form, 3)[row], QStringLiteral("停產"));
    dbTestAccess::rollback(temp.db()); // the update was committed
    {
        dbCursor<Drug> cursor;
        cursor.at(panadol);
        QVERIFY(cursor->stopUse);
        QCOMPARE(QString::fromUtf8(cursor->name), QStringLiteral("PANADOL EXTRA"));
    }
    // A new search drops the now stopped drug from the in-use list.
    form.searchButton->click();
    QCOMPARE(column(form, 1), QStringList({"ASPIRIN", "ZANTAC"}));
}

// F2 opens the drug form; F8 with a blank name shows the name message, and the form opens again
// holding the same texts. A valid name then saves one drug, with its trailing blank kept and the
// default unit.
void TestDrugListForm::insertRetriesAfterBlankName() {
    TempDatabase temp;
    TDrugListForm form;
    QVERIFY(showAndActivate(&form));
    QString message;
    ModalDriver::expect([](QWidget* dialog) {
        auto* f = qobject_cast<TDrugForm*>(dialog);
        QVERIFY(f);
        f->name->setPlainText(QStringLiteral("   "));
        f->remark->setText(QStringLiteral("kept"));
        pressKey(dialog, Qt::Key_F8);
    });
    // Handlers run in the order queued: the first form, the name message, then the form shown
    // again.
    ModalDriver::expect([&](QWidget* dialog) { message = dialogMessage(dialog); });
    ModalDriver::expect([](QWidget* dialog) {
        auto* f = qobject_cast<TDrugForm*>(dialog);
        QVERIFY(f);
        QCOMPARE(f->name->toPlainText(), QStringLiteral("   "));
        QCOMPARE(f->remark->text(), QStringLiteral("kept"));
        f->name->setPlainText(QStringLiteral("panadol "));
        pressKey(dialog, Qt::Key_F8);
    });
    pressKey(&form, Qt::Key_F2);
    QVERIFY(ModalDriver::waitDone());
    QCOMPARE(message, QStringLiteral("名稱錯誤"));

    dbTestAccess::rollback(temp.db()); // the insert was committed
    dbCursor<Drug> cursor;
    QCOMPARE(cursor.select(), 1);
    QCOMPARE(QString::fromUtf8(cursor->name), QStringLiteral("PANADOL "));
    QCOMPARE(QString::fromUtf8(cursor->remark), QStringLiteral("kept"));
    QCOMPARE(QString::fromUtf8(cursor->unit), QStringLiteral("粒"));
    QCOMPARE(column(form, 1), QStringList({"PANADOL "}));
}

// Each row runs the full-disk case through insert (F2) and through change (F3).
void TestDrugListForm::fullDiskKeepsForm_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("new drug, F2") << int(Qt::Key_F2);
    QTest::newRow("changed drug, F3") << int(Qt::Key_F3);
}

// F8 on a full disk: told in Chinese, the drug form stays with what was typed; once space is
// freed, F8 saves it.
void TestDrugListForm::fullDiskKeepsForm() {
    QFETCH(int, key);
    // A file system of 1 << 20 bytes, 1 MiB, that the handler can fill while the drug form is
    // open.
    SmallFileSystem disk(1 << 20);
    QVERIFY2(disk.isMounted(), qPrintable(disk.error()));
    TempDatabase temp(disk.path());
    addDrug("ASPIRIN");
    TDrugListForm form;
    QVERIFY(showAndActivate(&form));
    // Makes the first row current so that F3 has a drug to change; F2 does not depend on it.
    form.gridWidget()->setCurrentIndex(form.gridWidget()->model()->index(0, 1));
    QString message;
    ModalDriver::expect([&](QWidget* dialog) {
        auto* f = qobject_cast<TDrugForm*>(dialog);
        QVERIFY(f);
        QVERIFY(disk.fill()); // while the user types
        f->name->setPlainText(QStringLiteral("PANADOL"));
        f->remark->setText(QStringLiteral("飯後服"));
        pressKey(dialog, Qt::Key_F8);
    });
    ModalDriver::expect([&](QWidget* dialog) { message = dialogMessage(dialog); });
    // The form shown again after the message must hold the typed name and remark; freeing the
    // space before F8 lets the second save succeed.
    ModalDriver::expect([&](QWidget* dialog) {
        auto* f = qobject_cast<TDrugForm*>(dialog);
        QVERIFY(f);
        QCOMPARE(f->name->toPlainText(), QStringLiteral("PANADOL"));
        QCOMPARE(f->remark->text(), QStringLiteral("飯後服"));
        disk.release();
        pressKey(dialog, Qt::Key_F8);
    });
    pressKey(&form, static_cast<Qt::Key>(key));
    QVERIFY(ModalDriver::waitDone());
    QCOMPARE(message, QStringLiteral("磁碟已滿, 資料沒有儲存. 請清出磁碟空間, 然後再按 F8 儲存."));
    QVERIFY(form.isVisible());

    // Saved and committed: a connection of its own reads it from the file.
    sqlite3* other = nullptr;
    // A separate read-only SQLite connection on the database file sees only what was committed to
    // disk.
    QCOMPARE(sqlite3_open_v2(temp.filePath("Dosarix.tvr").toUtf8().constData(), &other,
                             SQLITE_OPEN_READONLY, nullptr),
             SQLITE_OK);
    sqlite3_stmt* names = nullptr;
    QCOMPARE(sqlite3_prepare_v2(other, "SELECT name, remark FROM Drug ORDER BY name", -1, &names,
                                nullptr),
             SQLITE_OK);
    QStringList stored;
    while (sqlite3_step(names) == SQLITE_ROW)
        stored << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(names, 0))) +
                      "/" +
                      QString::fromUtf8(
                          reinterpret_cast<const char*>(sqlite3_column_text(names, 1)));
    sqlite3_finalize(names);
    sqlite3_close(other);
    // With F2 the new drug is added beside ASPIRIN; with F3 the ASPIRIN row itself becomes
    // PANADOL.
    QCOMPARE(stored, key == Qt::Key_F2 ? QStringList({"ASPIRIN/", "PANADOL/飯後服"})
                                       : QStringList({"PANADOL/飯後服"}));
    QVERIFY(column(form, 1).contains(QStringLiteral("PANADOL")));
}

// Esc in the drug form opened by F2 discards the typed drug, so no row is stored.
void TestDrugListForm::insertCancelled() {
    TempDatabase temp;
    TDrugListForm form;
    QVERIFY(showAndActivate(&form));
    ModalDriver::expect([](QWidget* dialog) {
        static_cast<TDrugForm*>(dialog)->name->setPlainText(QStringLiteral("X"));
        pressKey(dialog, Qt::Key_Escape);
    });
    pressKey(&form, Qt::Key_F2);
    QVERIFY(ModalDriver::waitDone());
    QCOMPARE(drugCount(), 0);
}

// The booleans choose which records also point at the drug: a consultation's lines, a resident's
// lines in use, an illness's drugs, and a resident's stopped lines. answerYes picks F4 or Esc for
// the confirmation, and message is the refusal expected after F4, empty when the delete goes
// ahead.
void TestDrugListForm::deleteChecksReferences_data() {
    QTest::addColumn<bool>("consultation");
    QTest::addColumn<bool>("resident");
    QTest::addColumn<bool>("illness");
    QTest::addColumn<bool>("answerYes");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("stoppedLine");
    QTest::newRow("unused") << false << false << false << true << QString() << false;
    QTest::newRow("answered no") << false << false << false << false << QString() << false;
    QTest::newRow("resident's line")
        << false << true << false << true << "有院友使用這資料, 不能刪除." << false;
    // A stopped line may be put back in use: its drug must stay.
    QTest::newRow("resident's stopped line")
        << false << false << false << true << "有院友使用這資料, 不能刪除." << true;
    // With both a consultation and a resident using the drug, only the consultation message is
    // shown.
    QTest::newRow("consultation before resident")
        << true << true << false << true << "有診斷使用這資料, 不能刪除." << false;
    QTest::newRow("illness") << false << false << true << true << "有病患使用這資料, 不能刪除."
                             << false;
}

// Every record also points at a second drug, so the checks must count only references to the drug
// being deleted.
void TestDrugListForm::deleteChecksReferences() {
    QFETCH(bool, consultation);
    QFETCH(bool, resident);
    QFETCH(bool, illness);
    QFETCH(bool, answerYes);
    QFETCH(QString, message);
    QFETCH(bool, stoppedLine);
    TempDatabase temp;
    const auto other = addDrug("ASPIRIN");
    const auto drug = addDrug("PANADOL");
    // References to another drug must not count against this one.
    auto lineOf = [](dbReference<Drug> d) {
        DrugTake line;
        line.drug = d;
        return insert(line);
    };
    // All records are written in one dbWrite; lineOf inserts a DrugTake for the given drug and
    // returns its reference.
    dbWrite([&] {
        Patient p;
        p.sid = "1";
        p.takes.append(lineOf(other));
        if (resident)
            p.takes.append(lineOf(drug));
        p.stopped.append(lineOf(other));
        if (stoppedLine)
            p.stopped.append(lineOf(drug));
        insert(p);
        Checking c;
        c.drugTakes.append(lineOf(other));
        if (consultation)
            c.drugTakes.append(lineOf(drug));
        insert(c);
        Ill i;
        i.drugs.append(other);
        if (illness)
            i.drugs.append(drug);
        insert(i);
    });

    TDrugListForm form;
    QVERIFY(showAndActivate(&form));
    selectDrug(form, drug);
    QString question, told;
    // The confirmation always comes first and names the drug; F4 answers yes and Esc answers no.
    ModalDriver::expect([&](QWidget* dialog) {
        question = dialogMessage(dialog);
        pressKey(dialog, answerYes ? Qt::Key_F4 : Qt::Key_Escape);
    });
    // The refusal handler is queued only for rows that expect a message.
    if (!message.isEmpty())
        ModalDriver::expect([&](QWidget* dialog) { told = dialogMessage(dialog); });
    pressKey(&form, Qt::Key_F4);
    QVERIFY(ModalDriver::waitDone());
    QCOMPARE(question, QStringLiteral("刪除 'PANADOL' 嗎?"));
    QCOMPARE(told, message);

    dbTestAccess::rollback(temp.db()); // a removal was committed
    // The drug is gone only when the answer was yes and nothing referred to it; the other drug is
    // always kept, in storage and in the grid.
    const bool removed = answerYes && message.isEmpty();
    QCOMPARE(drugCount(), removed ? 1 : 2);
    QCOMPARE(rowOf(form, drug) < 0, removed);
    QVERIFY(rowOf(form, other) >= 0);
}

// Enter picks only when the search leaves exactly one row: "pan" lists one drug and "pa" lists
// two.
void TestDrugListForm::pickerEnter_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("picked");
    QTest::newRow("one hit") << "pan" << true;
    QTest::newRow("two hits") << "pa" << false;
}

// In picker mode F2 opens nothing: after a 30 ms wait the list is still the active modal widget.
// Enter with one hit closes the list with mrOk and selectedDrug() gives that drug; with two hits
// it stays open and Esc cancels.
void TestDrugListForm::pickerEnter() {
    QFETCH(QString, typed);
    QFETCH(bool, picked);
    TempDatabase temp;
    addDrug("PARACETAMOL");
    const auto panadol = addDrug("PANADOL");
    TDrugListForm form;
    form.setPicker(true);
    bool stayedOpen = false;
    bool insertBlocked = false;
    ModalDriver::expect([&](QWidget* dialog) {
        // Insert does nothing in a picker, also by its key.
        pressKey(dialog, Qt::Key_F2);
        QTest::qWait(30);
        insertBlocked = QApplication::activeModalWidget() == dialog;
        auto* list = static_cast<TDrugListForm*>(dialog);
        list->name->setFocus();
        QTest::keyClicks(list->name, typed);
        QTest::keyClick(list->name, Qt::Key_Return);
        stayedOpen = dialog->isVisible();
        if (stayedOpen)
            pressKey(dialog, Qt::Key_Escape);
    });
    const int result = form.exec();
    QVERIFY(ModalDriver::waitDone());
    QVERIFY(insertBlocked);
    QCOMPARE(stayedOpen, !picked);
    QCOMPARE(result, picked ? int(mrOk) : int(mrCancel));
    if (picked)
        QCOMPARE(form.selectedDrug(), panadol);
}

// The list picked from inside a form's edit writes its widths into that edit: the form's
// cancel undoes them.
void TestDrugListForm::columnWidthsGoWithTheOpenEdit() {
    TempDatabase temp;
    {
        dbEdit edit; // the resident form's edit
        {
            TDrugListForm form;
            QVERIFY(showAndActivate(&form));
            form.gridWidget()->setColumnWidth(1, 300);
            pressKey(&form, Qt::Key_Escape);
            QVERIFY(!form.isVisible());
        }
        {
            // Within the edit: the widths are there, for the edit to keep or undo.
            dbCursor<ColWidth> cursor;
            QCOMPARE(cursor.select(dbQuery().equals("type", 1).equals("col", 1)), 1);
            QCOMPARE(int(cursor->width), 300);
            dbCursor<ColWidth> residents;
            // No ColWidth row of type 0 is written by the drug list.
            QCOMPARE(residents.select(dbQuery().equals("type", 0)), 0);
        }
        edit.cancel();
    }
    dbCursor<ColWidth> cursor;
    QCOMPARE(cursor.select(), 0);
}

// F1 opens the manual through the shell even in picker mode; the file is created empty beforehand.
void TestDrugListForm::helpOpensManual() {
    TempDatabase temp;
    ShellRecorder shell;
    QFile manual(temp.filePath(QStringLiteral("manual.doc")));
    QVERIFY(manual.open(QIODevice::WriteOnly));
    manual.close();
    TDrugListForm form;
    form.setPicker(true); // help stays available to a picker
    QVERIFY(showAndActivate(&form));
    pressKey(&form, Qt::Key_F1);
    QCOMPARE(shell.opened().size(), 1);
    QVERIFY(shell.opened().first().endsWith(QStringLiteral("manual.doc")));
}

// Tab and Shift+Tab take the focus out of the grid (back to the search box, on to the
// buttons) instead of walking its cells, and the selected drug stays selected.
void TestDrugListForm::tabLeavesTheGrid_data() {
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::newRow("Tab") << Qt::KeyboardModifiers(Qt::NoModifier);
    QTest::newRow("Shift+Tab") << Qt::KeyboardModifiers(Qt::ShiftModifier);
}

// Tab is pressed with the grid focused and a drug selected; the focus must leave the grid while
// selectedDrug() still gives that drug.
void TestDrugListForm::tabLeavesTheGrid() {
    QFETCH(Qt::KeyboardModifiers, modifiers);
    TempDatabase temp;
    addDrug("ASPIRIN");
    const auto panadol = addDrug("PANADOL");
    addDrug("ZANTAC");
    TDrugListForm form;
    QVERIFY(showAndActivate(&form));
    QTableView* grid = form.gridWidget();
    grid->setFocus();
    selectDrug(form, panadol);
    pressKey(&form, Qt::Key_Tab, modifiers);
    QVERIFY(QApplication::focusWidget() != grid);
    QCOMPARE(form.selectedDrug().oid, panadol.oid);
}

// A catalogue longer than a page opens with its first page read; walking down the grid with the
// keys reads the rest as it is reached, and Ctrl+End goes to the last drug of the whole list.
void TestDrugListForm::longListReadAsItIsWalked_data() {
    // Rows give the key, its modifiers, how many times it is pressed, and the row where the walk
    // must end.
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<int>("presses");
    QTest::addColumn<int>("row"); // where the walk ends; -1: the last drug
    // pageRows + 44 Down presses end 44 rows beyond the first page read, so reaching them needs
    // more rows read.
    const int past = ListModel::pageRows + 44;
    QTest::newRow("Down past the rows read")
        << int(Qt::Key_Down) << Qt::KeyboardModifiers(Qt::NoModifier) << past << past;
    QTest::newRow("Page Down to the end")
        << int(Qt::Key_PageDown) << Qt::KeyboardModifiers(Qt::NoModifier) << 200 << -1;
    // A single Ctrl+End must reach the last drug of the whole list.
    QTest::newRow("Ctrl+End") << int(Qt::Key_End) << Qt::KeyboardModifiers(Qt::ControlModifier) << 1
                              << -1;
}

void TestDrugListForm::longListReadAsItIsWalked() {
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(int, presses);
    QFETCH(int, row);
    TempDatabase temp;
    // Names are D0001 upward, zero-padded to four digits so text order matches numeric order while
    // drugs stays below 10000. Inserting them in reverse shows that the grid follows name order,
    // not insertion order.
    const int drugs = 2 * ListModel::pageRows + 88;
    dbWrite([&] {
        for (int i = drugs; i > 0; --i) {
            Drug d;
            d.name = QStringLiteral("D%1").arg(i, 4, 10, QChar('0')).toUtf8().constData();
            insert(d);
        }
    });
    TDrugListForm form;
    QVERIFY(showAndActivate(&form));
    QTableView* grid = form.gridWidget();
    // Only the first page is read when the window opens.
    QCOMPARE(grid->model()->rowCount(), ListModel::pageRows);
    grid->setFocus();
    for (int i = 0; i < presses; ++i)
        QTest::keyClick(grid, Qt::Key(key), modifiers);
    const int last = drugs - 1;
    QCOMPARE(grid->currentIndex().row(), row < 0 ? last : row);
    const int at = grid->currentIndex().row();
    dbCursor<Drug> selected;
    selected.at(form.selectedDrug());
    // Row r holds the drug named with r + 1; for example row 0 is D0001.
    QCOMPARE(QString::fromUtf8(selected->name),
             QStringLiteral("D%1").arg(at + 1, 4, 10, QChar('0')));
    // The rows read are the catalogue's first rows in name order.
    QStringList expected;
    // Whatever number of rows has been read, they are the catalogue's first rows in order; after
    // reaching the last drug, every row has been read.
    for (int i = 1; i <= grid->model()->rowCount(); ++i)
        expected << QStringLiteral("D%1").arg(i, 4, 10, QChar('0'));
    QCOMPARE(column(form, 1), expected);
    if (row < 0)
        QCOMPARE(grid->model()->rowCount(), drugs);
}

DOSARIX_TEST_MAIN(TestDrugListForm)
#include "test_druglistform.moc"
