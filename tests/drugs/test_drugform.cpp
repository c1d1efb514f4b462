/*
 * Qt Test cases for the drug form dialog, covering its default field values, its focus order and
 * its Enter and Tab handling. They check how fillDrug and loadDrug move a drug's fields between
 * the widgets and a Drug record, and the medication-line mode that reads and writes a DrugTake
 * instead. They also cover the ingredient label and the ingredient picker it opens. Cases that
 * store records open a TempDatabase and a dbEdit, insert through insert(), and read back through a
 * dbCursor. Modal dialogs opened by the code under test are handled by ModalDriver::expect
 * handlers, and cleanup requires that none are left pending.
 */
#include "drugs/drugform.h"
#include "drugs/ingredientform.h"
#include "medication/dictionary.h"
#include "storage/storage.h"
#include "tests/support/testsupport.h"
#include "ui/datebox.h"
#include "ui/dialogforms.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

// Each private slot is run by Qt Test as one case; a slot with a matching _data slot runs once per
// row added there.
class TestDrugForm : public QObject {
    Q_OBJECT

private slots:
    // Clears queued dialog handlers before every case so handlers left by a failed case never act
    // on the next one's dialogs.
    void init() { ModalDriver::clear(); }
    // Fails the case when a handler it queued was never used, that is, when an expected dialog
    // never appeared.
    void cleanup() { QCOMPARE(ModalDriver::pending(), 0); }

    void newFormShowsUsualDosage();
    void tabOrder();
    void tabLeavesThePrescriptionDate_data();
    void tabLeavesThePrescriptionDate();
    void enterMovesOnInOneLineEdits_data();
    void enterMovesOnInOneLineEdits();
    void enterInNameStartsNewLine();
    void storedName_data();
    void storedName();
    void blankNameRefused_data();
    void blankNameRefused();
    void drugRoundTrip();
    void newMedicationLine();
    void existingMedicationLine();
    void keys_data();
    void keys();
    void helpOpensManualOnlyWhenPresent();
    void ingredientsMatchedByName();
    void ingredientsPicked();
    void ingredientTheDictionaryLacks();
};

// Checks the texts a fresh form starts with, then that fillDrug stores those same defaults along
// with the typed name.
void TestDrugForm::newFormShowsUsualDosage() {
    TDrugForm form;
    QCOMPARE(form.windowTitle(), QStringLiteral("藥物資料表格"));
    QCOMPARE(form.name->toPlainText(), QString());
    QCOMPARE(form.function->text(), QString());
    QCOMPARE(form.remark->text(), QString());
    QCOMPARE(form.day->text(), QStringLiteral("3"));
    QCOMPARE(form.quantity->text(), QStringLiteral("1"));
    QCOMPARE(form.unit->text(), QStringLiteral("粒"));
    QCOMPARE(form.po->text(), QString());
    QCOMPARE(form.m1->text(), QStringLiteral("7"));
    QCOMPARE(form.m2->text(), QStringLiteral("77"));
    QCOMPARE(form.a1->text(), QStringLiteral("5"));
    QCOMPARE(form.a2->text(), QString());
    QVERIFY(!form.stopUse->isChecked());
    QVERIFY(!form.isMedicationLineMode());
    QVERIFY(form.name->isEnabled());
    QVERIFY(form.unit->isEnabled());
    QCOMPARE(form.saveAction->text(), QStringLiteral("儲存 F8"));
    QCOMPARE(form.saveButton->toolTip(), QStringLiteral("儲存資料"));
    QCOMPARE(form.cancelAction->text(), QStringLiteral("取消 Esc"));
    QCOMPARE(form.helpAction->text(), QStringLiteral("說明 F1"));

    // A new drug typed into the fresh form is stored with the usual dosage.
    TempDatabase temp;
    dbEdit edit; // the edit the form is opened in, never confirmed
    form.name->setPlainText(QStringLiteral("panadol"));
    Drug drug;
    // fillDrug returns true here because the name is not blank; it copies every widget's text into
    // the record, upper-casing the name ("panadol" is read back below as all capitals).
    QVERIFY(form.fillDrug(drug));
    dbCursor<Drug> cursor;
    // insert() returns a reference to the new row, and at() positions the cursor on it, so the
    // fields checked below are the ones read back from storage.
    cursor.at(insert(drug));
    QCOMPARE(QString::fromUtf8(cursor->name), QStringLiteral("PANADOL"));
    QCOMPARE(QString::fromUtf8(cursor->day), QStringLiteral("3"));
    QCOMPARE(QString::fromUtf8(cursor->quantity), QStringLiteral("1"));
    QCOMPARE(QString::fromUtf8(cursor->unit), QStringLiteral("粒"));
    QCOMPARE(QString::fromUtf8(cursor->m1), QStringLiteral("7"));
    QCOMPARE(QString::fromUtf8(cursor->m2), QStringLiteral("77"));
    QCOMPARE(QString::fromUtf8(cursor->a1), QStringLiteral("5"));
    QCOMPARE(QString::fromUtf8(cursor->a2), QString());
    QVERIFY(!cursor->stopUse);
}

// Walks the focus chain from the name box and keeps only the listed widgets, so inner children of
// composite widgets and any other focusable widgets are skipped. The expected order puts stopUse
// and unit after the buttons, not beside the other dosage fields.
void TestDrugForm::tabOrder() {
    TDrugForm form;
    const QList<QWidget*> expected = {
        form.name,       form.function,     form.remark,  form.transDate, form.day, form.quantity,
        form.po,         form.m1,           form.m2,      form.a1,        form.a2,  form.helpButton,
        form.saveButton, form.cancelButton, form.stopUse, form.unit};
    QList<QWidget*> chain;
    QWidget* w = form.name;
    do {
        if (expected.contains(w))
            chain.append(w);
        // The loop ends when the chain returns to the name box; the 50-entry cap stops it if the
        // chain keeps passing listed widgets without coming back.
        w = w->nextInFocusChain();
    } while (w != form.name && chain.size() < 50);
    QCOMPARE(chain, expected);
}

// The prescription date is one Tab stop: the next Tab goes on to the dosage (or back to
// the remark) and never into the date's month or year, where typing would change the date.
void TestDrugForm::tabLeavesThePrescriptionDate_data() {
    // The modifiers sent with the second Tab; with Shift the focus must go back rather than on.
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    // The object name of the widget that must hold the focus after the Tab that leaves the date.
    QTest::addColumn<QString>("to");
    QTest::newRow("Tab") << Qt::KeyboardModifiers(Qt::NoModifier) << "day";
    QTest::newRow("Shift+Tab") << Qt::KeyboardModifiers(Qt::ShiftModifier) << "remark";
}

// Puts the form in medication-line mode, which shows the date panel, so the prescription date
// takes part in the Tab order.
void TestDrugForm::tabLeavesThePrescriptionDate() {
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, to);
    TDrugForm form;
    form.setMedicationLineMode();
    const QDateTime prescribed(QDate(2024, 5, 17), QTime(9, 30));
    form.setPrescriptionDate(prescribed);
    QVERIFY(showAndActivate(&form));
    form.remark->setFocus();
    // The first Tab from the remark must land on the date box itself.
    QTest::keyClick(form.remark, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form.transDate);
    QTest::keyClick(form.transDate, Qt::Key_Tab, modifiers);
    QCOMPARE(QApplication::focusWidget(), form.findChild<QWidget*>(to));
    // Typing a digit after leaving the date box must not reach the date: prescriptionDate() still
    // equals the value set, with its time of day, so the key went to the day or remark field.
    QTest::keyClicks(QApplication::focusWidget(), "2");
    QCOMPARE(form.prescriptionDate(), prescribed);
}

// Each row names a one-line edit and the widget that Enter must move the focus to. The unit row
// wraps around to the name box.
void TestDrugForm::enterMovesOnInOneLineEdits_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::newRow("function") << "function"
                              << "remark";
    QTest::newRow("remark") << "remark"
                            << "transDate";
    QTest::newRow("day") << "day"
                         << "quantity";
    QTest::newRow("quantity") << "quantity"
                              << "po";
    QTest::newRow("po") << "po"
                        << "m1";
    QTest::newRow("m2") << "m2"
                        << "a1";
    QTest::newRow("unit wraps to name") << "unit"
                                        << "name";
}

void TestDrugForm::enterMovesOnInOneLineEdits() {
    QFETCH(QString, from);
    QFETCH(QString, to);
    TDrugForm form;
    QVERIFY(showAndActivate(&form));
    auto* edit = form.findChild<QLineEdit*>(from);
    QVERIFY(edit);
    edit->setFocus();
    const QString before = edit->text();
    // Return is sent to the focused edit itself; the form must stay open and the edit's text
    // unchanged, so Enter only moves the focus.
    QTest::keyClick(edit, Qt::Key_Return);
    QVERIFY(form.isVisible()); // Enter never saves
    QCOMPARE(edit->text(), before);
    QVERIFY(QApplication::focusWidget());
    // The focus may land on the target widget or on a child of it, as with a composite date box
    // whose inner editor takes the focus.
    QVERIFY(QApplication::focusWidget() == form.findChild<QWidget*>(to) ||
            QApplication::focusWidget()->parentWidget() == form.findChild<QWidget*>(to));
}

// The name is a multi-line QPlainTextEdit, so Enter in it inserts a line break and the focus stays
// put, unlike the one-line edits.
void TestDrugForm::enterInNameStartsNewLine() {
    TDrugForm form;
    QVERIFY(showAndActivate(&form));
    form.name->setFocus();
    QTest::keyClicks(form.name, "ab");
    QTest::keyClick(form.name, Qt::Key_Return);
    QTest::keyClicks(form.name, "cd");
    QVERIFY(form.isVisible());
    QCOMPARE(QApplication::focusWidget(), form.name);
    QCOMPARE(form.name->toPlainText(), QStringLiteral("ab\ncd"));
}

// Rows pair what is typed with what fillDrug stores. Only the case changes: blanks anywhere are
// kept, a typed "\n" is stored as "\r\n", accented Latin letters are upper-cased too, and Chinese
// characters pass through unchanged.
void TestDrugForm::storedName_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::newRow("trailing blank kept") << "panadol "
                                         << "PANADOL ";
    QTest::newRow("inner and leading blanks kept") << "  vit  b"
                                                   << "  VIT  B";
    QTest::newRow("line break kept") << "amoxil\n250mg"
                                     << "AMOXIL\r\n250MG";
    QTest::newRow("chinese untouched") << "維他命c"
                                       << "維他命C";
    QTest::newRow("accented letters") << "café"
                                      << "CAFÉ";
}

void TestDrugForm::storedName() {
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    TempDatabase temp;
    dbEdit edit; // the edit the form is opened in, never confirmed
    TDrugForm form;
    form.name->setPlainText(typed);
    Drug drug;
    QVERIFY(form.fillDrug(drug));
    dbCursor<Drug> cursor;
    cursor.at(insert(drug));
    QCOMPARE(QString::fromUtf8(cursor->name), stored);

    // Shown again for editing, the name reads as it was typed, in upper case.
    TDrugForm again;
    // A second form loads the stored record, as when a drug is opened again for editing.
    again.loadDrug(*cursor);
    // loadDrug shows each stored "\r\n" as "\n", so the expected text is the stored text with that
    // pair replaced, such as "AMOXIL\r\n250MG" shown as "AMOXIL\n250MG".
    QCOMPARE(again.name->toPlainText(), QString(stored).replace("\r\n", "\n"));
}

// Every row holds only blanks or line breaks, which fillDrug must treat as an empty name.
void TestDrugForm::blankNameRefused_data() {
    QTest::addColumn<QString>("typed");
    QTest::newRow("empty") << "";
    QTest::newRow("blanks") << "   ";
    QTest::newRow("line breaks and blanks") << " \n  \n";
}

void TestDrugForm::blankNameRefused() {
    QFETCH(QString, typed);
    TDrugForm form;
    form.name->setPlainText(typed);
    form.remark->setText(QStringLiteral("kept"));
    Drug drug;
    drug.remark = "before";
    QString message;
    // The handler is queued before fillDrug because the message box opens inside that call and
    // would otherwise block; it records the dialog's text.
    ModalDriver::expect([&](QWidget* dialog) { message = dialogMessage(dialog); });
    // A refused name makes fillDrug return false without writing anything: the record's remark
    // keeps its earlier value even though the form's remark holds another text.
    QVERIFY(!form.fillDrug(drug));
    QVERIFY(ModalDriver::waitDone());
    QCOMPARE(message, QStringLiteral("名稱錯誤"));
    QCOMPARE(QString::fromUtf8(drug.remark), QStringLiteral("before"));
    // The input stays for the user to correct.
    QCOMPARE(form.name->toPlainText(), typed);
    QCOMPARE(form.remark->text(), QStringLiteral("kept"));
}

// Loads a fully filled drug, edits two fields, and writes the form back over a stored copy through
// an update cursor. Every field untouched by the user must come back as loaded, including the
// "\r\n" in the name and the empty m2.
void TestDrugForm::drugRoundTrip() {
    TempDatabase temp;
    dbEdit edit; // the edit the form is opened in, never confirmed
    Drug original;
    original.name = "ASPIRIN\r\n100MG";
    original.function = "醫院";
    original.remark = "飯後";
    original.day = "2";
    original.quantity = "1/2";
    original.unit = "片";
    original.m1 = "8";
    original.m2 = "";
    original.a1 = "6";
    original.a2 = "10";
    original.po = "PO";
    original.stopUse = true;
    original.oid = 42;

    TDrugForm form;
    form.loadDrug(original);
    QVERIFY(form.stopUse->isChecked());
    QCOMPARE(form.quantity->text(), QStringLiteral("1/2"));
    // The form's day is changed to a word, and the edits it receives reach the record in place of
    // the loaded values.
    form.day->setText(QStringLiteral("two")); // dosage texts are free text
    form.stopUse->setChecked(false);

    // An update cursor is needed for update() below; a plain dbCursor is used for reading only.
    dbCursor<Drug> cursor(dbCursorForUpdate);
    {
        const auto ref = insert(original);
        cursor.at(ref);
        QVERIFY(form.fillDrug(*cursor));
        cursor.update();
        // Positions on the row again after update() so the checks read the stored values, not the
        // cursor's in-memory copy.
        cursor.at(ref);
    }
    QCOMPARE(QString::fromUtf8(cursor->name), QStringLiteral("ASPIRIN\r\n100MG"));
    QCOMPARE(QString::fromUtf8(cursor->function), QStringLiteral("醫院"));
    QCOMPARE(QString::fromUtf8(cursor->remark), QStringLiteral("飯後"));
    QCOMPARE(QString::fromUtf8(cursor->day), QStringLiteral("two"));
    QCOMPARE(QString::fromUtf8(cursor->quantity), QStringLiteral("1/2"));
    QCOMPARE(QString::fromUtf8(cursor->unit), QStringLiteral("片"));
    QCOMPARE(QString::fromUtf8(cursor->m1), QStringLiteral("8"));
    QCOMPARE(QString::fromUtf8(cursor->m2), QString());
    QCOMPARE(QString::fromUtf8(cursor->a1), QStringLiteral("6"));
    QCOMPARE(QString::fromUtf8(cursor->a2), QStringLiteral("10"));
    QCOMPARE(QString::fromUtf8(cursor->po), QStringLiteral("PO"));
    QVERIFY(!cursor->stopUse);
    // The oid field set on the original still reads 42 after fillDrug, so the form leaves that
    // field alone.
    QCOMPARE(cursor->oid, 42);
}

// A new medication line starts from a drug loaded into the form; in line mode the drug's name and
// unit are locked, stopUse is hidden and the date panel appears.
void TestDrugForm::newMedicationLine() {
    TempDatabase temp;
    dbEdit edit; // the edit the form is opened in, never confirmed
    Drug drug;
    drug.name = "PANADOL";
    drug.unit = "粒";
    drug.day = "4";
    drug.quantity = "2";
    drug.m1 = "9";
    const auto drugRef = insert(drug);

    TDrugForm form;
    form.loadDrug(drug);
    form.setMedicationLineMode();
    const QDateTime prescribed(QDate(2024, 5, 6), QTime(14, 35, 12));
    form.setPrescriptionDate(prescribed);
    QVERIFY(form.isMedicationLineMode());
    QVERIFY(!form.name->isEnabled());
    QVERIFY(!form.unit->isEnabled());
    QVERIFY(form.stopUse->isHidden());
    QVERIFY(!form.datePanel->isHidden());

    form.remark->setText(QStringLiteral("睡前"));
    form.po->setText(QStringLiteral("PRN"));
    // The caller sets the line's drug reference; fillMedicationLine keeps it and copies the dosage
    // texts from the widgets, here the drug's values plus the edited remark and po.
    DrugTake line;
    line.drug = drugRef;
    form.fillMedicationLine(line);
    dbCursor<DrugTake> cursor;
    cursor.at(insert(line));
    QCOMPARE(cursor->drug, drugRef);
    QCOMPARE(QString::fromUtf8(cursor->day), QStringLiteral("4"));
    QCOMPARE(QString::fromUtf8(cursor->quantity), QStringLiteral("2"));
    QCOMPARE(QString::fromUtf8(cursor->m1), QStringLiteral("9"));
    QCOMPARE(QString::fromUtf8(cursor->remark), QStringLiteral("睡前"));
    QCOMPARE(QString::fromUtf8(cursor->po), QStringLiteral("PRN"));
    // The time of day goes with the date, though the picker shows the date only.
    QCOMPARE(cursor->transDate, toDbDateTime(prescribed));
}

// An existing line is loaded straight from storage: loadMedicationLine switches to line mode on
// its own, shows the name and unit of the line's drug, and shows the line's own dosage texts in
// place of the drug's.
void TestDrugForm::existingMedicationLine() {
    TempDatabase temp;
    dbEdit edit; // the edit the form is opened in, never confirmed
    Drug drug;
    drug.name = "AMOXIL\r\n250MG";
    drug.unit = "cap";
    drug.day = "3";
    const auto drugRef = insert(drug);
    DrugTake line;
    line.drug = drugRef;
    line.day = "1";
    line.quantity = "2";
    line.function = "醫生";
    line.remark = "早餐後";
    line.m1 = "8";
    line.m2 = "";
    line.a1 = "";
    line.a2 = "";
    line.po = "";
    line.transDate = dbDateTime(2023, 12, 31, 9, 15, 0);
    const auto lineRef = insert(line);

    TDrugForm form;
    {
        // The read cursor lives only for the load; the update below uses a cursor of its own
        // opened for update.
        dbCursor<DrugTake> lines;
        lines.at(lineRef);
        form.loadMedicationLine(*lines);
    }
    QVERIFY(form.isMedicationLineMode());
    QVERIFY(!form.name->isEnabled());
    QVERIFY(!form.unit->isEnabled());
    QVERIFY(form.stopUse->isHidden());
    QCOMPARE(form.name->toPlainText(), QStringLiteral("AMOXIL\n250MG"));
    QCOMPARE(form.unit->text(), QStringLiteral("cap"));
    QCOMPARE(form.day->text(), QStringLiteral("1")); // the line's, not the drug's
    QCOMPARE(form.function->text(), QStringLiteral("醫生"));
    // The date the form shows is the line's stored transDate converted with toTDateTime.
    QCOMPARE(form.prescriptionDate(), toTDateTime(line.transDate));

    form.quantity->setText(QStringLiteral("3"));
    form.setPrescriptionDate(QDateTime(QDate(2024, 1, 2), QTime(10, 0)));
    dbCursor<DrugTake> lines(dbCursorForUpdate);
    lines.at(lineRef);
    // Writing the line back stores the changed quantity and the new date with its time, while the
    // remark, the drug reference and the drug row itself stay as they were.
    form.fillMedicationLine(*lines);
    lines.update();
    lines.at(lineRef);
    QCOMPARE(lines->drug, drugRef);
    QCOMPARE(QString::fromUtf8(lines->quantity), QStringLiteral("3"));
    QCOMPARE(QString::fromUtf8(lines->remark), QStringLiteral("早餐後"));
    QCOMPARE(lines->transDate, dbDateTime(2024, 1, 2, 10, 0, 0));
    // The drug itself is not touched by editing a line.
    dbCursor<Drug> drugs;
    drugs.at(drugRef);
    QCOMPARE(QString::fromUtf8(drugs->unit), QStringLiteral("cap"));
}

// Each row gives the key pressed in the running form and the result exec() must return. A key of 0
// makes the handler call close() on the dialog, as a title bar's close button does.
void TestDrugForm::keys_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("result");
    QTest::newRow("F8 saves") << int(Qt::Key_F8) << int(mrOk);
    QTest::newRow("Esc cancels") << int(Qt::Key_Escape) << int(mrCancel);
    QTest::newRow("title bar cancels") << 0 << int(mrCancel);
}

// The handler runs while exec() is blocked; closedByKey records that the dialog was already hidden
// right after the key or close(), not only when exec() returned.
void TestDrugForm::keys() {
    QFETCH(int, key);
    QFETCH(int, result);
    TDrugForm form;
    bool closedByKey = false;
    ModalDriver::expect([&](QWidget* dialog) {
        // From inside an edit, where the keys are normally pressed.
        auto* f = static_cast<TDrugForm*>(dialog);
        f->remark->setFocus();
        if (key)
            pressKey(dialog, Qt::Key(key));
        else
            dialog->close();
        closedByKey = !dialog->isVisible();
    });
    QCOMPARE(form.exec(), result);
    QVERIFY(closedByKey);
}

// Runs F1 twice, first with no manual.doc in the database directory and then with an empty one.
// Without the file, a message beginning with the expected text appears and nothing reaches the
// shell; with it, the shell is asked to open it.
void TestDrugForm::helpOpensManualOnlyWhenPresent() {
    TempDatabase temp;
    ShellRecorder shell;
    // The order matters: the file is created only on the second pass and never removed, and the
    // recorder keeps every request from both passes, so a count of 1 on the second pass also shows
    // the first pass recorded none.
    for (bool present : {false, true}) {
        if (present) {
            QFile manual(temp.filePath(QStringLiteral("manual.doc")));
            // Opening a QFile for writing creates the empty file; it is closed when the QFile
            // leaves this block.
            QVERIFY(manual.open(QIODevice::WriteOnly));
        }
        TDrugForm form;
        QString told;
        ModalDriver::expect([](QWidget* dialog) { pressKey(dialog, Qt::Key_F1); });
        if (!present) // no manual: the user is told
            ModalDriver::expect([&](QWidget* dialog) { told = dialogMessage(dialog); });
        form.exec();
        QVERIFY(ModalDriver::waitDone());
        QCOMPARE(shell.opened().size(), present ? 1 : 0);
        // told stays empty when no message box is queued, so startsWith is false on the pass with
        // the file present.
        QCOMPARE(told.startsWith(QStringLiteral("無法開啟說明文件 manual.doc")), !present);
    }
    // Canonical paths are compared so the path given to the shell matches the file however the
    // directory path is spelled.
    QCOMPARE(QFileInfo(shell.opened().first()).canonicalFilePath(),
             QFileInfo(temp.filePath(QStringLiteral("manual.doc"))).canonicalFilePath());
}

namespace {

// Looks each id up in the stored allergy dictionary and collects the ingredient names in the order
// of the ids. The result of findIngredient is dereferenced, so every id must be known to the
// dictionary.
QStringList ingredientNames(const std::vector<oid_t>& ids) {
    const AllergyDictionary d = AllergyDictionary::stored();
    QStringList names;
    for (oid_t id : ids)
        names << d.findIngredient(id)->name;
    return names;
}

// Collects the oid of each ingredient reference stored with the drug, keeping their stored order,
// and names them through the overload above.
QStringList ingredientNames(const Drug& drug) {
    std::vector<oid_t> ids;
    for (const auto& ref : drug.ingredients.items())
        ids.push_back(ref.oid);
    return ingredientNames(ids);
}

} // namespace

// A drug without stored links shows what its name matches, marked 自動配對, following the
// name as it is typed; saving stores no links (the name keeps deciding).
void TestDrugForm::ingredientsMatchedByName() {
    // updateStoredDictionary must succeed first so that name matching has ingredients to find.
    TempDatabase temp;
    dbEdit edit; // the edit the form is opened in, never confirmed
    QVERIFY(updateStoredDictionary());
    Drug drug;
    drug.name = "AUGMENTIN 375MG";
    TDrugForm form;
    form.loadDrug(drug);
    // With no stored links, loadDrug fills the label from what the name matches, followed by the
    // mark.
    QCOMPARE(form.ingredients->text(), QStringLiteral("AMOXICILLIN, CLAVULANIC ACID (自動配對)"));
    QVERIFY(form.ingredientsAutomatic());
    // Changing the name text alone updates the label, with no save in between; an unmatched name
    // shows the prompt for F6 instead.
    form.name->setPlainText(QStringLiteral("PANADOL 500MG"));
    QCOMPARE(form.ingredients->text(), QStringLiteral("PARACETAMOL (自動配對)"));
    form.name->setPlainText(QStringLiteral("CASTOR OIL"));
    QCOMPARE(form.ingredients->text(), QStringLiteral("未配對成分 (按 F6 選擇)"));
    // Saving an automatically matched drug leaves its ingredient list empty, so the name goes on
    // deciding.
    QVERIFY(form.fillDrug(drug));
    QVERIFY(drug.ingredients.empty());
    // A line's drug shows its ingredients but they are changed in the catalogue only.
    form.setMedicationLineMode();
    QVERIFY(!form.ingredientsAction->isEnabled());
}

// F6 picks ingredients by brand (PANA finds PARACETAMOL through Panadol) and removes one;
// OK stores them with the drug and they no longer follow the name.
void TestDrugForm::ingredientsPicked() {
    TempDatabase temp;
    dbEdit edit; // the edit the form is opened in, never confirmed
    QVERIFY(updateStoredDictionary());
    Drug drug;
    drug.name = "AUGMENTIN 375MG";
    const auto ref = insert(drug);
    dbCursor<Drug> cursor(dbCursorForUpdate);
    cursor.at(ref);
    TDrugForm form;
    form.loadDrug(*cursor);
    // The drug form is run with exec() so that F6 opens the picker as a second modal dialog; this
    // outer handler queues the picker's handler before pressing F6.
    ModalDriver::expect([&](QWidget* dialog) {
        auto* f = static_cast<TDrugForm*>(dialog);
        f->remark->setFocus();
        ModalDriver::expect([&](QWidget* dialog) {
            auto* picker = qobject_cast<TIngredientForm*>(dialog);
            QVERIFY(picker);
            // The picker starts with the two ingredients matched from the drug's name.
            QCOMPARE(picker->current->rowCount(), 2);
            QTest::keyClicks(picker->search, "pana");
            QVERIFY(picker->found->rowCount() >= 1);
            QCOMPARE(picker->found->item(0, 1)->text(), QStringLiteral("PARACETAMOL"));
            // Enter in the search box adds the first found ingredient, raising the current list to
            // three; removing row 0 with F5 leaves two before F8 accepts.
            QTest::keyClick(picker->search, Qt::Key_Return);
            QCOMPARE(picker->current->rowCount(), 3);
            picker->current->selectRow(0);
            pressKey(picker, Qt::Key_F5);
            QCOMPARE(picker->current->rowCount(), 2);
            pressKey(picker, Qt::Key_F8);
        });
        pressKey(f, Qt::Key_F6);
        QVERIFY(ModalDriver::waitDone());
        // The drug form is activated again after the picker closes so the following key presses
        // reach it.
        QVERIFY(activate(f));
        QCOMPARE(f->ingredients->text(), QStringLiteral("CLAVULANIC ACID, PARACETAMOL"));
        // Once ingredients are picked, the label no longer follows the name and drops the mark.
        f->name->setPlainText(QStringLiteral("OTHER NAME"));
        QCOMPARE(f->ingredients->text(), QStringLiteral("CLAVULANIC ACID, PARACETAMOL"));
        pressKey(f, Qt::Key_F8);
    });
    QCOMPARE(form.exec(), int(mrOk));
    // After exec() returns mrOk, fillDrug writes the picked links into the cursor's record and
    // update() stores them.
    QVERIFY(form.fillDrug(*cursor));
    cursor.update();
    cursor.at(ref);
    QCOMPARE(ingredientNames(*cursor), (QStringList{"CLAVULANIC ACID", "PARACETAMOL"}));
    // Loaded again, the stored links show without the mark.
    TDrugForm again;
    again.loadDrug(*cursor);
    // Stored links make ingredientsAutomatic() false when the drug is loaded again.
    QVERIFY(!again.ingredientsAutomatic());
    QCOMPARE(again.ingredients->text(), QStringLiteral("CLAVULANIC ACID, PARACETAMOL"));
}

// A name the dictionary does not know becomes the home's own ingredient after asking.
void TestDrugForm::ingredientTheDictionaryLacks() {
    TempDatabase temp;
    dbEdit edit; // the edit the form is opened in, never confirmed
    QVERIFY(updateStoredDictionary());
    // The picker is built directly, with an empty starting list and no parent, and run on its own.
    TIngredientForm picker({}, nullptr);
    ModalDriver::expect([&](QWidget* dialog) {
        auto* p = qobject_cast<TIngredientForm*>(dialog);
        QVERIFY(p);
        // The typed name finds no row in the dictionary, so Enter asks a question first; F4
        // answers it before the new ingredient is added.
        QTest::keyClicks(p->search, "fish oil");
        QCOMPARE(p->found->rowCount(), 0);
        ModalDriver::expect([](QWidget* question) { pressKey(question, Qt::Key_F4); });
        QTest::keyClick(p->search, Qt::Key_Return);
        QVERIFY(ModalDriver::waitDone());
        QCOMPARE(p->current->rowCount(), 1);
        // Column 3 of the added row shows the marker for an ingredient added here rather than
        // taken from the dictionary.
        QCOMPARE(p->current->item(0, 3)->text(), QStringLiteral("院舍自訂"));
        QVERIFY(activate(p));
        pressKey(p, Qt::Key_F8);
    });
    QCOMPARE(picker.exec(), int(mrOk));
    // The typed lower-case name is stored upper-cased, and the stored dictionary now holds it with
    // fromDictionary false.
    QCOMPARE(ingredientNames(picker.ingredients()), QStringList{"FISH OIL"});
    QVERIFY(
        !AllergyDictionary::stored().findIngredient(QStringLiteral("FISH OIL"))->fromDictionary);
}

DOSARIX_TEST_MAIN(TestDrugForm)
#include "test_drugform.moc"
