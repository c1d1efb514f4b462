// The history of a resident's medication: what the resident form changed, recorded when it is
// saved (and never when it is not), shown newest save first under F7 and printed through the
// print preview; a data file from before the history gains its table and columns at open.
#include "backup/archive.h"
#include "drugs/drugform.h"
#include "drugs/druglistform.h"
#include "preview/printpreview.h"
#include "residents/medication_history.h"
#include "residents/patientform.h"
#include "residents/patientlistform.h"
#include "residents/stopped_lines.h"
#include "storage/testaccess.h"
#include "tests/support/testsupport.h"
#include "ui/datebox.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

#include <sqlite3.h>

namespace {

// The home, PARACETAMOL in the catalogue, resident 陳大文 bed 5 with ASPIRIN (1 a dose) and
// PANADOL.
dbReference<Patient> addResident() {
    dbReference<Patient> ref;
    dbWrite([&] {
        AboutConfig about;
        about.regName = "仁愛護老院";
        insert(about);
        // PARACETAMOL is only in the catalogue, not on a line, so typing PARA in the quick-add box
        // finds it and the Added change can be made.
        addCatalogueDrug("PARACETAMOL", "3");
        Patient p;
        p.id = 1;
        p.sid = "5";
        p.chiName = "陳大文";
        // The 3 given to a catalogue drug turns up as 每天次數 3 on a line quick-added from it. The 1
        // here is the dose, seen as 每次數量 1 in the stored records.
        p.takes.append(addMedicationLine(addCatalogueDrug("ASPIRIN", "3"), "1"));
        p.takes.append(addMedicationLine(addCatalogueDrug("PANADOL", "3"), "1"));
        ref = insert(p);
    });
    return ref;
}

// One stored history row, with its text fields read back as QString and the kind cast back to the
// enum.
struct Stored {
    MedicationChangeKind kind;
    QString drug, field, oldValue, newValue, note;
};

// Reads every MedicationChange in cursor order. If select finds none, it returns at once and
// leaves the optional outputs untouched. Those outputs are overwritten for each row, so they end
// with the last row's resident, user and time. That is enough when all rows come from one save.
std::vector<Stored> storedChanges(dbReference<Patient>* resident = nullptr, QString* user = nullptr,
                                  dbDateTime* stamp = nullptr) {
    std::vector<Stored> rows;
    dbCursor<MedicationChange> c;
    if (c.select() == 0)
        return rows;
    do {
        rows.push_back({static_cast<MedicationChangeKind>(c->kind), QString::fromUtf8(c->drug),
                        QString::fromUtf8(c->field), QString::fromUtf8(c->oldValue),
                        QString::fromUtf8(c->newValue), QString::fromUtf8(c->note)});
        if (resident)
            *resident = c->patient;
        if (user)
            *user = QString::fromUtf8(c->user);
        if (stamp)
            *stamp = c->stamp;
    } while (c.next());
    return rows;
}

// Column 1 of the medication grid holds the drug name; the names are returned top to bottom.
QStringList drugNames(QTableWidget* grid) {
    QStringList names;
    for (int r = 0; r < grid->rowCount(); ++r)
        names << grid->item(r, 1)->text();
    return names;
}

// Selects each row whose name matches. If none does, the selection is left as it was.
void selectLine(QTableWidget* grid, const QString& drug) {
    for (int r = 0; r < grid->rowCount(); ++r)
        if (grid->item(r, 1)->text() == drug)
            grid->selectRow(r);
}

// act runs while the resident form opened by the key is shown, and the cast takes the first dialog
// to be that form. The list exists only for this call, so each call loads the residents afresh.
void openFromList(Qt::Key key, std::function<void(TPatientForm*)> act) {
    TPatientListForm list(nullptr);
    QVERIFY(showAndActivate(&list));
    ModalDriver::expect([&](QWidget* w) { act(static_cast<TPatientForm*>(w)); });
    pressKey(&list, key);
    QVERIFY(ModalDriver::waitDone(20000));
}

// Adds PARACETAMOL with the quick-add box, changes ASPIRIN to 2 a dose, stops PANADOL and
// puts it back, removes PARACETAMOL and names an allergy: one of each change.
void changeEverything(TPatientForm* form) {
    // Typing PARA and pressing Return brings up a dialog that F8 accepts, which adds the
    // PARACETAMOL line.
    QTest::keyClicks(form->drug, "PARA");
    ModalDriver::expect([](QWidget* d) { pressKey(d, Qt::Key_F8); });
    pressKey(form, Qt::Key_Return);
    QVERIFY(ModalDriver::waitDone());
    // Focus is given back to the form after each dialog so that the next key press reaches it.
    QVERIFY(activate(form));

    // The update button opens the drug dialog for the selected ASPIRIN line. Setting the dose to 2
    // gives the change 每次數量 1 → 2.
    selectLine(form->takes, "ASPIRIN");
    ModalDriver::expect([](QWidget* d) {
        static_cast<TDrugForm*>(d)->quantity->setText("2");
        pressKey(d, Qt::Key_F8);
    });
    form->updateButton->click();
    QVERIFY(ModalDriver::waitDone());
    QVERIFY(activate(form));

    // F6 opens the stop dialog for PANADOL. The date and reason set here come back as the new
    // value and the note of the Stopped row, and F4 confirms them.
    selectLine(form->takes, "PANADOL");
    ModalDriver::expect([](QWidget* d) {
        auto* stop = static_cast<TStopLineForm*>(d);
        stop->stopDate->setDate(QDate(2026, 11, 30));
        stop->reason->setText(QStringLiteral("覆診停藥"));
        pressKey(d, Qt::Key_F4);
    });
    pressKey(form, Qt::Key_F6);
    QVERIFY(ModalDriver::waitDone());
    QVERIFY(activate(form));

    // F9, confirmed with Y, puts the stopped line back. This gives the Restored row, which holds
    // the stop date as its old value.
    ModalDriver::expect([](QWidget* d) { pressKey(d, Qt::Key_Y); });
    pressKey(form, Qt::Key_F9);
    QVERIFY(ModalDriver::waitDone());
    QVERIFY(activate(form));

    // F5, confirmed with Y, removes the line added at the start, so one drug is both added and
    // removed within the same save.
    selectLine(form->takes, "PARACETAMOL");
    ModalDriver::expect([](QWidget* d) { pressKey(d, Qt::Key_Y); });
    pressKey(form, Qt::Key_F5);
    QVERIFY(ModalDriver::waitDone());
    QVERIFY(activate(form));

    // The allergy box is only edited here; it becomes a recorded change when the form is saved.
    form->engName->setText(QStringLiteral("PENICILLIN"));
}

// select returns the number of rows found, which is the count wanted here.
int historyCount() {
    dbCursor<MedicationChange> c;
    return c.select();
}

// Edits the file straight through SQLite, below the app's storage layer. The error text is copied
// and freed, and the handle closed, before the check, because QVERIFY2 returns from the function
// when it fails.
void rawSql(const QString& file, const char* sql) {
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    const QString message = QString::fromUtf8(error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
    QVERIFY2(rc == SQLITE_OK, qPrintable(message));
}

bool hasColumn(tavroDatabase& db, const char* table, const char* column) {
    dbStatement info(db, std::string("SELECT COUNT(*) FROM pragma_table_info('") + table +
                             "') WHERE name = '" + column + "'");
    return info.step() && sqlite3_column_int(info.get(), 0) == 1;
}

// Flattens the preview into every non-empty text, in page and item order. Page boundaries are
// lost, so only the presence of a text can be checked.
QStringList pageTexts(const PageModel& pages) {
    QStringList texts;
    for (const Page& page : pages.pages())
        for (const PageItem& item : page.items)
            if (!item.text.isEmpty())
                texts << item.text;
    return texts;
}

} // namespace

class TestMedicationHistory : public QObject {
    Q_OBJECT

private slots:
    // Clears dialog handlers a failed test left queued, so none carries over into the next test.
    void cleanup() { ModalDriver::clear(); }

    void lineChanges_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("changed");
        QTest::newRow("same") << "quantity"
                              << "1"
                              << "1" << false;
        QTest::newRow("quantity") << "quantity"
                                  << "1"
                                  << "2" << true;
        // Emptying a time that had a value counts as a change.
        QTest::newRow("hour emptied") << "a2"
                                      << "21"
                                      << "" << true;
        QTest::newRow("source filled") << "function"
                                       << "" << QStringLiteral("醫院") << true;
        // A single space against an empty value is a change: values are compared as they stand,
        // with no trimming.
        QTest::newRow("blank is a change") << "remark"
                                           << ""
                                           << " " << true;
    }
    void lineChanges() {
        QFETCH(QString, field);
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(bool, changed);
        // Member pointers let each data row set whichever field it names. labels gives the name
        // that lineChanges reports for that field.
        const QHash<QString, QString LineValues::*> members{{"quantity", &LineValues::quantity},
                                                            {"a2", &LineValues::a2},
                                                            {"function", &LineValues::function},
                                                            {"remark", &LineValues::remark}};
        const QHash<QString, QString> labels{{"quantity", QStringLiteral("每次數量")},
                                             {"a2", QStringLiteral("下午時間二")},
                                             {"function", QStringLiteral("來源")},
                                             {"remark", QStringLiteral("備註")}};
        LineValues old{"ASPIRIN", "2026/10/01", "", "", "3", "1", "8", "", "17", "21", ""};
        LineValues now = old;
        // Only the field under test differs between old and now, so at most one change can result.
        old.*members[field] = before;
        now.*members[field] = after;
        const auto changes = ::lineChanges(old, now);
        if (!changed) {
            QVERIFY(changes.empty());
            return;
        }
        QCOMPARE(changes.size(), std::size_t(1));
        // A change carries the field's label, the old value and the new one, in that order.
        QCOMPARE(changes[0], (FieldChange{labels[field], before, after}));
    }

    void severalFieldsInFormOrder() {
        const LineValues old{"ASPIRIN", "2026/10/01", "", "", "3", "1", "8", "", "", "", ""};
        LineValues now = old;
        now.po = "PO";
        now.quantity = "2";
        now.transDate = "2026/12/01";
        // The fields were set in the order po, quantity, transDate, yet they come back as 處方日期,
        // 每次數量, 服法. The order is that of lineChanges itself, not of the assignments.
        const auto changes = ::lineChanges(old, now);
        QCOMPARE(changes.size(), std::size_t(3));
        QCOMPARE(changes[0].field, QStringLiteral("處方日期"));
        QCOMPARE(changes[1].field, QStringLiteral("每次數量"));
        QCOMPARE(changes[2].field, QStringLiteral("服法"));
    }

    // One of each change, saved: stored in the order made with old and new values, the time of
    // the save and the system's user; F7 lists them and F11 prints them under the headings.
    void everyChangeRecordedOnSave() {
        TempDatabase db;
        const auto resident = addResident();
        // before and after bracket the save, so the stored time must fall between them.
        const dbDateTime before = nowStamp();
        openFromList(Qt::Key_F3, [&](TPatientForm* form) {
            changeEverything(form);
            QCOMPARE(historyCount(), 0); // nothing before the save
            // The save asks who handles it. This queues the answer, and that name, not the
            // computer account, is stored as the user.
            expectHandler(QStringLiteral("陳姑娘"));
            pressKey(form, Qt::Key_F8);
        });
        const dbDateTime after = nowStamp();
        dbTestAccess::rollback(db.db()); // the save was committed

        dbReference<Patient> owner;
        QString user;
        dbDateTime stamp;
        const auto rows = storedChanges(&owner, &user, &stamp);
        // Six rows, one per change, in the order the changes were made: Added, Changed, Stopped,
        // Restored, Removed, Allergy.
        QCOMPARE(rows.size(), std::size_t(6));
        QCOMPARE(owner, resident);
        // The person named at the save, not the computer's account.
        QCOMPARE(user, QStringLiteral("陳姑娘"));
        QVERIFY(stamp.stamp >= before.stamp && stamp.stamp <= after.stamp);

        QCOMPARE(rows[0].kind, MedicationChangeKind::Added);
        QCOMPARE(rows[0].drug, QStringLiteral("PARACETAMOL"));
        QVERIFY2(rows[0].newValue.contains(QStringLiteral("每天次數 3")),
                 qPrintable(rows[0].newValue));
        QCOMPARE(rows[1].kind, MedicationChangeKind::Changed);
        QCOMPARE(rows[1].drug, QStringLiteral("ASPIRIN"));
        // Field, old value and new value are joined: 每次數量 with 1 and 2 gives 每次數量12.
        QCOMPARE(rows[1].field + rows[1].oldValue + rows[1].newValue, QStringLiteral("每次數量12"));
        QCOMPARE(rows[2].kind, MedicationChangeKind::Stopped);
        QCOMPARE(rows[2].drug, QStringLiteral("PANADOL"));
        // The stop date is stored as the dateText of the date chosen in the stop dialog. The
        // restore carries the same text as its old value.
        QCOMPARE(rows[2].newValue, dateText(QDate(2026, 11, 30)));
        QCOMPARE(rows[2].note, QStringLiteral("覆診停藥"));
        QCOMPARE(rows[3].kind, MedicationChangeKind::Restored);
        QCOMPARE(rows[3].oldValue, dateText(QDate(2026, 11, 30)));
        QCOMPARE(rows[4].kind, MedicationChangeKind::Removed);
        QCOMPARE(rows[4].drug, QStringLiteral("PARACETAMOL"));
        QCOMPARE(rows[5].kind, MedicationChangeKind::Allergy);
        // Old and new values are joined with | so that an empty old value still shows: empty and
        // PENICILLIN give |PENICILLIN.
        QCOMPARE(rows[5].oldValue + "|" + rows[5].newValue, QStringLiteral("|PENICILLIN"));

        QStringList printed;
        QStringList headings;
        // Reopened from the list, the form shows the history under F7. Column 3 holds the action,
        // and column 5 holds a description in the form label: old → new, with (空白) for an empty
        // value.
        openFromList(Qt::Key_F3, [&](TPatientForm* form) {
            ModalDriver::expect([&](QWidget* d) {
                auto* history = qobject_cast<TMedicationHistoryForm*>(d);
                QVERIFY(history);
                QCOMPARE(history->grid->rowCount(), 6);
                QStringList actions;
                for (int r = 0; r < 6; ++r)
                    actions << history->grid->item(r, 3)->text();
                QCOMPARE(actions,
                         (QStringList{"加入", "更改", "停用", "恢復使用", "刪除", "更改過敏藥物"}));
                QCOMPARE(history->grid->item(1, 5)->text(), QStringLiteral("每次數量: 1 → 2"));
                QCOMPARE(history->grid->item(2, 5)->text(),
                         QStringLiteral("停用日期 %1, 原因: 覆診停藥")
                             .arg(dateText(QDate(2026, 11, 30))));
                QCOMPARE(history->grid->item(5, 5)->text(),
                         QStringLiteral("過敏藥物: (空白) → PENICILLIN"));
                // The preview handler is queued before F11 so that it answers the dialog F11
                // opens. It keeps the headings and page texts, then closes the preview with
                // Escape.
                ModalDriver::expect([&](QWidget* p) {
                    auto* preview = qobject_cast<TPrintPreviewForm*>(p);
                    QVERIFY(preview);
                    headings = preview->headings();
                    printed = pageTexts(preview->pages());
                    pressKey(p, Qt::Key_Escape);
                });
                pressKey(d, Qt::Key_F11);
                QVERIFY(ModalDriver::waitDone());
                // After the preview, the history form and then the resident form are closed in
                // turn, each given focus back first.
                QVERIFY(activate(d));
                pressKey(d, Qt::Key_Escape);
            });
            pressKey(form, Qt::Key_F7);
            QVERIFY(ModalDriver::waitDone());
            QVERIFY(activate(form));
            pressKey(form, Qt::Key_Escape);
        });
        // The headings are the home's name taken from AboutConfig, the title, and a line with the
        // resident's name and bed.
        QCOMPARE(headings, (QStringList{QStringLiteral("仁愛護老院"), QStringLiteral("藥物記錄"),
                                        QStringLiteral("院友姓名: 陳大文    床號: 5")}));
        // Each heading must also appear among the printed texts.
        for (const QString& text : headings)
            QVERIFY2(printed.contains(text), qPrintable(printed.join('|')));
        QVERIFY(printed.contains(QStringLiteral("每次數量: 1 → 2")));
        QVERIFY(printed.contains(QStringLiteral("恢復使用")));
        // user holds the handler name read from the stored rows, so the print must show it.
        QVERIFY(printed.contains(user));
    }

    // SQLite undid the whole transaction on a full disk (as it may when the disk fills in the
    // middle of a write): the form shows the lines as stored and forgets what it did, so the
    // good save after it records exactly what was stored, nothing invented.
    void undoneWorkLeavesNoHistory() {
        TempDatabase db;
        const auto resident = addResident();
        QString told;
        openFromList(Qt::Key_F3, [&](TPatientForm* form) {
            // Quick-adds PARACETAMOL and removes ASPIRIN; the form holds both changes but has not
            // yet stored them.
            QTest::keyClicks(form->drug, "PARA");
            ModalDriver::expect([](QWidget* d) { pressKey(d, Qt::Key_F8); });
            pressKey(form, Qt::Key_Return);
            QVERIFY(ModalDriver::waitDone());
            QVERIFY(activate(form));
            selectLine(form->takes, "ASPIRIN");
            ModalDriver::expect([](QWidget* d) { pressKey(d, Qt::Key_Y); });
            pressKey(form, Qt::Key_F5);
            QVERIFY(ModalDriver::waitDone());
            QVERIFY(activate(form));
            QCOMPARE(drugNames(form->takes), (QStringList{"PANADOL", "PARACETAMOL"}));

            // The step rolls back the connection's open transaction itself and then throws
            // DiskFull, as SQLite does when it undoes a whole transaction on a full disk.
            // writeStep reports this as DiskFullWorkUndone.
            const dbSaveResult undone = writeStep([] {
                sqlite3_exec(dbTestAccess::handle(tavroDatabase::current()), "ROLLBACK", nullptr,
                             nullptr, nullptr);
                throw dbException(dbException::DiskFull, "database or disk is full");
            });
            QCOMPARE(undone, dbSaveResult::DiskFullWorkUndone);
            ModalDriver::expect([&](QWidget* d) { told = dialogMessage(d); });
            // Passing the result to the form shows a message, which is captured here, and reloads
            // the lines as stored.
            form->lineNotSaved(undone);
            QVERIFY(ModalDriver::waitDone());
            QVERIFY(activate(form));
            // Both undone: ASPIRIN is back, PARACETAMOL gone.
            QCOMPARE(drugNames(form->takes), (QStringList{"ASPIRIN", "PANADOL"}));

            // One real change follows the undo: PANADOL goes from 1 to 2 a dose, then the form is
            // saved. It is the only change that must be recorded.
            selectLine(form->takes, "PANADOL");
            ModalDriver::expect([](QWidget* d) {
                static_cast<TDrugForm*>(d)->quantity->setText("2");
                pressKey(d, Qt::Key_F8);
            });
            form->updateButton->click();
            QVERIFY(ModalDriver::waitDone());
            QVERIFY(activate(form));
            expectHandler();
            pressKey(form, Qt::Key_F8);
        });
        QVERIFY2(told.contains(QStringLiteral("這次加入或更改的藥物亦已取消")), qPrintable(told));
        dbTestAccess::rollback(db.db());
        const auto rows = storedChanges();
        QCOMPARE(rows.size(), std::size_t(1));
        QCOMPARE(rows[0].kind, MedicationChangeKind::Changed);
        // Drug, old value and new value are joined: PANADOL, 1 and 2.
        QCOMPARE(rows[0].drug + rows[0].oldValue + rows[0].newValue, QStringLiteral("PANADOL12"));
        dbCursor<Patient> p;
        p.at(resident);
        // The resident still has ASPIRIN and PANADOL: the undone addition and removal were never
        // stored.
        QCOMPARE(p->takes.length(), std::size_t(2));
    }

    // A catalogue drug renamed, its unit changed or marked 停用 while residents take it: a
    // warning names the current residents (not one who has left), and each of them gets a
    // "藥物目錄更改" row with the person named; refusing changes nothing. A change the sheet
    // does not show (a remark) asks nothing.
    void catalogueChange_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QString>("oldValue");
        QTest::addColumn<QString>("newValue");
        // field is the label stored in the history row, and the old and new values are what that
        // row must record.
        QTest::newRow("renamed") << "藥物名稱" << true << "ASPIRIN"
                                 << "ASPIRIN 80MG";
        QTest::newRow("renamed, refused") << "藥物名稱" << false << "ASPIRIN"
                                          << "ASPIRIN 80MG";
        QTest::newRow("unit") << "單位" << true << "粒"
                              << "包";
        QTest::newRow("停用") << "停用" << true << "否"
                              << "是";
        // With an empty field the test edits the remark instead, which raises no question and
        // stores no rows.
        QTest::newRow("remark only") << "" << true << ""
                                     << "";
    }

    void catalogueChange() {
        QFETCH(QString, field);
        QFETCH(bool, confirm);
        QFETCH(QString, oldValue);
        QFETCH(QString, newValue);
        TempDatabase db;
        const auto first = addResident(); // bed 5 陳大文: ASPIRIN, PANADOL
        dbReference<Drug> aspirin;
        dbReference<Patient> secondRef, leftRef;
        // The first resident's first line is ASPIRIN. Its drug's unit is set to 粒 so that the unit
        // change has a known old value.
        dbWrite([&] {
            dbCursor<DrugTake> line;
            dbCursor<Patient> p;
            p.at(first);
            line.at(p->takes[0]);
            aspirin = line->drug;
            dbCursor<Drug> drug(dbCursorForUpdate);
            drug.at(aspirin);
            drug->unit = "粒";
            drug.update();
            Patient second;
            second.sid = "7";
            second.chiName = "李小明";
            second.takes.append(addMedicationLine(aspirin, "2"));
            secondRef = insert(second);
            Patient left;
            left.sid = "9";
            left.chiName = "黃大仙";
            // A resident marked as left also takes ASPIRIN; it must be neither named in the
            // question nor given a row.
            left.isLeave = true;
            left.takes.append(addMedicationLine(aspirin, "1"));
            leftRef = insert(left);
        });

        TDrugListForm list;
        QVERIFY(showAndActivate(&list));
        // Makes the grid row whose id matches ASPIRIN's the current one, so that F3 opens that
        // drug.
        for (int r = 0; r < list.gridWidget()->model()->rowCount(); ++r)
            if (rowId(*list.gridWidget(), r) == aspirin.oid)
                list.gridWidget()->setCurrentIndex(list.gridWidget()->model()->index(r, 1));
        QString question;
        ModalDriver::expect([&](QWidget* d) {
            auto* form = qobject_cast<TDrugForm*>(d);
            QVERIFY(form);
            if (field == QStringLiteral("藥物名稱"))
                form->name->setPlainText(newValue);
            else if (field == QStringLiteral("單位"))
                form->unit->setText(newValue);
            else if (field == QStringLiteral("停用"))
                form->stopUse->setChecked(true);
            else
                form->remark->setText(QStringLiteral("飯後"));
            // The question handler is queued only when a shown field changed, and the handler name
            // only when the answer is yes.
            if (!field.isEmpty())
                ModalDriver::expect([&](QWidget* q) {
                    question = dialogMessage(q);
                    pressKey(q, confirm ? Qt::Key_Y : Qt::Key_N);
                });
            if (!field.isEmpty() && confirm)
                expectHandler(QStringLiteral("何護士"));
            pressKey(d, Qt::Key_F8);
            QVERIFY(ModalDriver::waitDone());
            // A refusal leaves the drug form open; Escape then closes it without saving.
            if (!confirm) {
                QVERIFY(d->isVisible()); // refused: the form stays with what was typed
                QVERIFY(activate(d));
                pressKey(d, Qt::Key_Escape);
            }
        });
        pressKey(&list, Qt::Key_F3);
        QVERIFY(ModalDriver::waitDone(20000));
        // Throws away anything not committed, so what is read below was really stored.
        dbTestAccess::rollback(db.db());

        if (!field.isEmpty()) {
            // The question counts the current residents and names them by bed, separated by
            // commas.
            QVERIFY2(question.contains(QStringLiteral("有 2 位院友")), qPrintable(question));
            QVERIFY2(question.contains(QStringLiteral("床 5 陳大文, 床 7 李小明")),
                     qPrintable(question));
            QVERIFY(!question.contains(QStringLiteral("黃大仙")));
        }
        dbCursor<Drug> drug;
        drug.at(aspirin);
        // The drug is changed, and rows are stored, only when a shown field changed and the answer
        // was yes.
        const bool changed = confirm && !field.isEmpty();
        QCOMPARE(drug->name.toQString(), changed && field == QStringLiteral("藥物名稱")
                                             ? newValue
                                             : QStringLiteral("ASPIRIN"));
        dbCursor<MedicationChange> rows;
        // Either one Catalogue row per current resident taking the drug (two here) or none.
        QCOMPARE(rows.select(dbQuery().equals("kind", int(MedicationChangeKind::Catalogue))),
                 changed ? 2 : 0);
        if (!changed)
            return;
        std::vector<dbReference<Patient>> owners;
        do {
            owners.push_back(rows->patient);
            QCOMPARE(rows->field.toQString(), field);
            QCOMPARE(rows->oldValue.toQString(), oldValue);
            QCOMPARE(rows->newValue.toQString(), newValue);
            QCOMPARE(rows->user.toQString(), QStringLiteral("何護士"));
        } while (rows.next());
        // The rows come back first resident first, then the second.
        QCOMPARE(owners, (std::vector<dbReference<Patient>>{first, secondRef}));
        // The resident who left has no history, and the second resident's first row is the
        // catalogue change.
        QVERIFY(medicationHistory(leftRef).empty());
        QCOMPARE(medicationHistory(secondRef).at(0).action, QStringLiteral("藥物目錄更改"));
    }

    // Deleting a resident asks who answers for it (required: a blank name is not taken) and
    // keeps a record of who they were and the lines they had, listed with F9 and printed.
    void deletionRecorded() {
        TempDatabase db;
        addResident();
        // A second resident keeps the list from being empty after the deletion.
        Patient other; // the list is not left empty
        other.sid = "6";
        dbWrite([&] { insert(other); });
        TPatientListForm list(nullptr);
        QVERIFY(showAndActivate(&list));
        // The first dialog confirms the deletion with Y.
        ModalDriver::expect([](QWidget* d) { pressKey(d, Qt::Key_Y); });
        bool blankRefused = false;
        ModalDriver::expect([&](QWidget* d) {
            QCOMPARE(dialogMessage(d), QStringLiteral("經手人:"));
            auto* box = d->findChild<QLineEdit*>(QStringLiteral("inputText"));
            // A name of two spaces is refused, which shows as the dialog still being visible after
            // F4. The real name is then given.
            box->setText(QStringLiteral("  "));
            pressKey(d, Qt::Key_F4);
            blankRefused = d->isVisible();
            box->setText(QStringLiteral("林主任"));
            pressKey(d, Qt::Key_F4);
        });
        pressKey(&list, Qt::Key_F4);
        QVERIFY(ModalDriver::waitDone());
        QVERIFY(blankRefused);
        dbTestAccess::rollback(db.db());
        dbCursor<Patient> residents;
        // Only the other resident remains.
        QCOMPARE(residents.select(), 1);
        const std::vector<QStringList> records = deletionRecords();
        QCOMPARE(records.size(), std::size_t(1));
        // Entries 1 to 4 of the record are the handler, the bed, the name and an empty entry.
        // Entry 5 describes the lines the resident had.
        QCOMPARE(records[0].mid(1, 4), (QStringList{"林主任", "5", "陳大文", ""}));
        QVERIFY2(records[0][5].contains(QStringLiteral("ASPIRIN")) &&
                     records[0][5].contains(QStringLiteral("PANADOL")) &&
                     records[0][5].contains(QStringLiteral("每次數量 1")),
                 qPrintable(records[0][5]));

        QVERIFY(activate(&list));
        QStringList printed;
        // F9 opens the deleted residents list. Its column 4 holds the name, and F11 in it opens
        // the print preview.
        ModalDriver::expect([&](QWidget* d) {
            auto* shown = qobject_cast<TDeletedResidentsForm*>(d);
            QVERIFY(shown);
            QCOMPARE(shown->grid->rowCount(), 1);
            QCOMPARE(shown->grid->item(0, 4)->text(), QStringLiteral("陳大文"));
            ModalDriver::expect([&](QWidget* p) {
                printed = pageTexts(static_cast<TPrintPreviewForm*>(p)->pages());
                pressKey(p, Qt::Key_Escape);
            });
            pressKey(d, Qt::Key_F11);
            QVERIFY(ModalDriver::waitDone());
            QVERIFY(activate(d));
            pressKey(d, Qt::Key_Escape);
        });
        pressKey(&list, Qt::Key_F9);
        QVERIFY(ModalDriver::waitDone());
        QVERIFY2(printed.contains(QStringLiteral("已刪除院友記錄")), qPrintable(printed.join('|')));
        // One record fits on one page, and the print carries today's date and the handler.
        QVERIFY(printed.contains(QStringLiteral("第 1 頁 / 共 1 頁")));
        QVERIFY(printed.contains(QStringLiteral("列印日期: %1").arg(dateText(currentDay()))));
        QVERIFY(printed.contains(QStringLiteral("林主任")));
    }

    // Changes in a form closed without saving leave no history, nor does a save the allergy
    // warning turned back before the form was cancelled.
    void cancelledFormLeavesNoHistory_data() {
        QTest::addColumn<bool>("refusedSaveFirst");
        QTest::newRow("Esc") << false;
        QTest::newRow("save refused, then Esc") << true;
    }
    void cancelledFormLeavesNoHistory() {
        QFETCH(bool, refusedSaveFirst);
        TempDatabase db;
        const auto resident = addResident();
        openFromList(Qt::Key_F3, [&](TPatientForm* form) {
            changeEverything(form);
            // Naming ASPIRIN, a drug the resident takes, as the allergy makes F8 raise a warning,
            // which Escape turns back. Escape then closes the form.
            if (refusedSaveFirst) {
                form->engName->setText(QStringLiteral("ASPIRIN"));
                ModalDriver::expect([](QWidget* d) { pressKey(d, Qt::Key_Escape); });
                pressKey(form, Qt::Key_F8);
                QVERIFY(ModalDriver::waitDone());
                QVERIFY(activate(form));
            }
            pressKey(form, Qt::Key_Escape);
        });
        // Nothing reached storage: no history, both lines as before, nothing stopped and no
        // allergy.
        QCOMPARE(historyCount(), 0);
        dbCursor<Patient> p;
        p.at(resident);
        QCOMPARE(p->takes.length(), std::size_t(2));
        QVERIFY(p->stopped.empty());
        QCOMPARE(QByteArray(p->engName), QByteArray());
    }

    // A new resident's lines are recorded under the record the list inserted.
    void newResidentHistory() {
        TempDatabase db;
        addResident();
        // F2 opens the form for a new resident, and the quick-added PARACETAMOL is saved with it.
        openFromList(Qt::Key_F2, [&](TPatientForm* form) {
            form->chiName->setText(QStringLiteral("李小明"));
            form->drug->setFocus();
            QTest::keyClicks(form->drug, "PARA");
            ModalDriver::expect([](QWidget* d) { pressKey(d, Qt::Key_F8); });
            pressKey(form, Qt::Key_Return);
            QVERIFY(ModalDriver::waitDone());
            QVERIFY(activate(form));
            expectHandler();
            pressKey(form, Qt::Key_F8);
        });
        dbTestAccess::rollback(db.db());
        dbReference<Patient> owner;
        // owner is the resident of the one stored row; it is read back to check that it is the new
        // resident and not the first.
        const auto rows = storedChanges(&owner);
        QCOMPARE(rows.size(), std::size_t(1));
        QCOMPARE(rows[0].kind, MedicationChangeKind::Added);
        dbCursor<Patient> p;
        p.at(owner);
        QCOMPARE(QString::fromUtf8(p->chiName), QStringLiteral("李小明"));
    }

    // Newest save first; within a save, the order the changes were made; other residents'
    // history is not shown.
    void newestSaveFirst() {
        TempDatabase db;
        const auto resident = addResident();
        // Every change here is a removal, told apart only by its drug name.
        auto change = [](const char* drug) {
            return PendingChange{MedicationChangeKind::Removed, {}, drug, {}, "x", {}, {}};
        };
        dbWrite([&] {
            Patient other;
            other.sid = "6";
            const auto otherRef = insert(other);
            // Three saves made out of time order: the resident's earlier save, another resident's
            // save (the latest of all), and the resident's later save, dated between the other
            // two.
            storeMedicationChanges(resident, {change("A1"), change("A2")},
                                   dbDateTime(2026, 1, 1, 9), "amy");
            storeMedicationChanges(otherRef, {change("X")}, dbDateTime(2026, 1, 3, 9), "amy");
            storeMedicationChanges(resident, {change("B1"), change("B2")},
                                   dbDateTime(2026, 1, 2, 9), "ben");
        });
        QStringList drugs, users;
        for (const HistoryRow& row : medicationHistory(resident)) {
            drugs << row.drug;
            users << row.user;
        }
        // The later save comes first, and within each save the order given is kept. The other
        // resident's save does not appear, though it is the newest.
        QCOMPARE(drugs, (QStringList{"B1", "B2", "A1", "A2"}));
        QCOMPARE(users, (QStringList{"ben", "ben", "amy", "amy"}));
        // The time is shown as the date text followed by the hour and minute.
        QCOMPARE(medicationHistory(resident)[0].time,
                 dateText(dbDateTime(2026, 1, 2, 9)) + QStringLiteral(" 09:00"));
        // A null reference has no history.
        QVERIFY(medicationHistory(dbReference<Patient>()).empty());
    }

    // A data file from before stopped lines and the history: still a sound file for a restore;
    // open adds the table and the columns, the old records read as before with nothing stopped,
    // and the resident form works on them.
    void olderDataFileGainsTables() {
        TempDatabase db;
        const auto resident = addResident();
        // The file is closed before SQLite edits it directly into the shape of an older file,
        // without the history table and the stop columns.
        db.db().close();
        rawSql(db.filePath("Dosarix.tvr"), "DROP TABLE MedicationChange;"
                                           "ALTER TABLE Patient DROP COLUMN stopped;"
                                           "ALTER TABLE DrugTake DROP COLUMN stopDate;"
                                           "ALTER TABLE DrugTake DROP COLUMN stopReason;");
        QString why;
        // why receives the reason if the file is judged unsound.
        QVERIFY2(isSoundDataFile(db.filePath("Dosarix.tvr"), &why), qPrintable(why));

        // Reopening the file adds the dropped table and columns back.
        QVERIFY(db.db().open());
        QVERIFY(hasColumn(db.db(), "Patient", "stopped"));
        QVERIFY(hasColumn(db.db(), "DrugTake", "stopDate"));
        QVERIFY(hasColumn(db.db(), "DrugTake", "stopReason"));
        QVERIFY(hasColumn(db.db(), "MedicationChange", "patient"));
        {
            dbCursor<Patient> p;
            p.at(resident);
            QCOMPARE(p->takes.length(), std::size_t(2));
            // Old records read back with nothing stopped and an empty stop reason.
            QVERIFY(p->stopped.empty());
            dbCursor<DrugTake> line;
            line.at(p->takes[0]);
            QCOMPARE(QString::fromUtf8(line->quantity), QStringLiteral("1"));
            QCOMPARE(QByteArray(line->stopReason), QByteArray());
        }
        openFromList(Qt::Key_F3, [&](TPatientForm* form) {
            QCOMPARE(form->stoppedTakes->rowCount(), 0);
            selectLine(form->takes, "PANADOL");
            // Stops PANADOL with only a reason given, then saves, to show that the restored table
            // and columns accept writes.
            ModalDriver::expect([](QWidget* d) {
                static_cast<TStopLineForm*>(d)->reason->setText(QStringLiteral("停藥"));
                pressKey(d, Qt::Key_F4);
            });
            pressKey(form, Qt::Key_F6);
            QVERIFY(ModalDriver::waitDone());
            QVERIFY(activate(form));
            expectHandler();
            pressKey(form, Qt::Key_F8);
        });
        dbTestAccess::rollback(db.db());
        // One history row is recorded and one stopped line is stored.
        QCOMPARE(historyCount(), 1);
        dbCursor<Patient> p;
        p.at(resident);
        QCOMPARE(p->stopped.length(), std::size_t(1));
    }
};

DOSARIX_TEST_MAIN(TestMedicationHistory)
#include "test_medication_history.moc"
