// Stopping a medication line (F6) keeps it as a stopped line with its date and reason, out of
// the current lines and so off the medication sheet; 恢復使用 (F9) puts it back. A form closed
// without saving leaves everything as it was.
#include "residents/patientform.h"
#include "residents/patientlistform.h"
#include "residents/sheetmonth.h"
#include "residents/stopped_lines.h"
#include "storage/testaccess.h"
#include "tests/support/smallfs.h"
#include "tests/support/testsupport.h"
#include "ui/datebox.h"
#include "ui/dialogforms.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableWidget>

#ifdef DOSARIX_TEMPLATE
#include "office/tavroexcel.h"
#endif

namespace {

// Resident bed 5 with ASPIRIN then WARFARIN.
dbReference<Patient> addResident() {
    // The resident starts with two current lines and no stopped ones, ASPIRIN in row 0 and
    // WARFARIN in row 1 of the form's grid. The tests expect each line to be prescribed on 1
    // October 2026, as stopSaveRestore checks in the stopped grid and
    // stopBeforePrescriptionRefused relies on.
    Patient p;
    p.id = 1;
    p.sid = "5";
    p.chiName = "陳大文";
    p.takes.append(addMedicationLine(addCatalogueDrug("ASPIRIN"), "1"));
    p.takes.append(addMedicationLine(addCatalogueDrug("WARFARIN"), "2"));
    dbReference<Patient> ref;
    // The insert runs inside dbWrite, and ref is captured by reference so the new record's
    // reference comes back out of the lambda.
    dbWrite([&] { ref = insert(p); });
    return ref;
}

// Follows each line reference to its DrugTake and then to its Drug, reusing the two cursors. It
// keeps the array's order so tests can check where a restored line lands.
QStringList names(const dbArray<DrugTake>& lines) {
    QStringList list;
    dbCursor<DrugTake> line;
    dbCursor<Drug> drug;
    for (const auto& ref : lines.items()) {
        line.at(ref);
        drug.at(line->drug);
        list << QString::fromUtf8(drug->name);
    }
    return list;
}

QStringList column(QTableWidget* grid, int col) {
    QStringList values;
    // Every row must have an item in column col, since item() is used without a check.
    for (int r = 0; r < grid->rowCount(); ++r)
        values << grid->item(r, col)->text();
    return values;
}

int historyCount() {
    // An unfiltered select counts every MedicationChange record. Tests compare these counts to
    // show that a save adds history and a form closed without saving adds none.
    dbCursor<MedicationChange> c;
    return c.select();
}

void openResident(std::function<void(TPatientForm*)> act) {
    // The handler is registered before F3 so it receives the patient form when it opens modally.
    // act must end the form with F8, Esc or close() within the 60-second wait.
    TPatientListForm list(nullptr);
    QVERIFY(showAndActivate(&list));
    ModalDriver::expect([&](QWidget* w) { act(static_cast<TPatientForm*>(w)); });
    pressKey(&list, Qt::Key_F3);
    QVERIFY(ModalDriver::waitDone(60000));
}

// Selects the line of `drug` and stops it with F6, dated `date`, for `reason`.
void stopLine(TPatientForm* form, const QString& drug, const QDate& date, const QString& reason) {
    // Each row whose drug column matches is selected in turn, so the last match wins; with no
    // match the current selection stays.
    for (int r = 0; r < form->takes->rowCount(); ++r)
        if (form->takes->item(r, 1)->text() == drug)
            form->takes->selectRow(r);
    // The stop dialog must open on currentDay(), which DayIs can move, and must name the drug in
    // its message. F4 confirms once the date and reason are set.
    ModalDriver::expect([&](QWidget* d) {
        auto* stop = qobject_cast<TStopLineForm*>(d);
        QVERIFY(stop);
        QCOMPARE(stop->stopDate->date(), currentDay());
        QCOMPARE(dialogMessage(d), QStringLiteral("停用藥物 '%1'").arg(drug));
        stop->stopDate->setDate(date);
        stop->reason->setText(reason);
        pressKey(d, Qt::Key_F4);
    });
    pressKey(form, Qt::Key_F6);
    QVERIFY(ModalDriver::waitDone());
    // Gives focus back to the form so the next key presses reach it.
    QVERIFY(activate(form));
}

// This date is later than the lines' 1 October 2026 prescription date, so stopDateProblem accepts
// it.
const QDate stopDay(2026, 11, 30);

// The program's today for one test.
class DayIs {
public:
    // previous_ is declared before day_, so the old clock is saved first. The installed lambda
    // reads day_ through this on each call, so set() moves the program's today without installing
    // a new clock. The destructor puts the old clock back when the test ends.
    explicit DayIs(QDate day) : previous_(setDayClock([this] { return day_; })), day_(day) {}
    ~DayIs() { setDayClock(previous_); }
    void set(QDate day) { day_ = day; }

private:
    DayClock previous_;
    QDate day_;
};

// Writes the year and month into the form as text, then builds the sheet through the form, so it
// shows the form's state before F8. storedSheetDrugs gives the saved record's view instead.
QString sheetDrugs(TPatientForm* form, int year, int month) {
    form->sheetYear = QString::number(year);
    form->sheetMonth = QString::number(month);
    QStringList drugs;
    for (const MedicationLine& line : form->medicationSheet().lines)
        drugs << line.drugName;
    return drugs.join(QLatin1Char(' '));
}

QString storedSheetDrugs(dbReference<Patient> resident, int year, int month) {
    dbCursor<Patient> p;
    p.at(resident);
    QStringList drugs;
    // Reads the resident from the database, so only what has been committed shows up here.
    for (const MedicationLine& line : medicationSheet(sheetResident(*p), {year, month}).lines)
        drugs << line.drugName;
    return drugs.join(QLatin1Char(' '));
}

} // namespace

class TestStoppedLines : public QObject {
    Q_OBJECT

private slots:
    // Runs after each test function. Clearing ModalDriver stops a handler that one test left
    // unused from answering a dialog in the next test.
    void cleanup() {
        ModalDriver::clear();
#ifdef DOSARIX_TEMPLATE
        setPrintDestinationChooser({});
#endif
    }

    // F6, save: the line leaves the current lines, is listed as stopped with its date and
    // reason; reopened, F9 puts it back at the end of the current lines.
    void stopSaveRestore() {
        TempDatabase db;
        const auto resident = addResident();
        openResident([&](TPatientForm* form) {
            stopLine(form, "ASPIRIN", stopDay, QStringLiteral("醫生覆診停藥"));
            // Grid columns used here are 1 for the drug name, 2 for the prescription date, 3 for
            // the stop date and 4 for the reason. The form's sheet already drops ASPIRIN before
            // anything is saved.
            QCOMPARE(column(form->takes, 1), QStringList{"WARFARIN"});
            QCOMPARE(column(form->stoppedTakes, 1), QStringList{"ASPIRIN"});
            QCOMPARE(form->stoppedTakes->item(0, 2)->text(), dateText(QDate(2026, 10, 1)));
            QCOMPARE(form->stoppedTakes->item(0, 3)->text(), dateText(stopDay));
            QCOMPARE(form->stoppedTakes->item(0, 4)->text(), QStringLiteral("醫生覆診停藥"));
            QCOMPARE(form->medicationSheet().lines.size(), std::size_t(1));
            // Registered before each F8 that follows a change made in the form; the second save in
            // stopAhead, with nothing changed by hand, goes without it.
            expectHandler();
            pressKey(form, Qt::Key_F8);
        });
        // Rolling back drops anything not committed, so the checks below see only what F8 stored.
        dbTestAccess::rollback(db.db()); // the save was committed
        dbReference<DrugTake> stopped;
        {
            dbCursor<Patient> p;
            p.at(resident);
            QCOMPARE(names(p->takes), QStringList{"WARFARIN"});
            QCOMPARE(names(p->stopped), QStringList{"ASPIRIN"});
            // Kept so that after the restore the test can show the same DrugTake record returns to
            // the current lines, not a new copy.
            stopped = p->stopped[0];
            dbCursor<DrugTake> line;
            line.at(stopped);
            QCOMPARE(toTDateTime(line->stopDate).date(), stopDay);
            QCOMPARE(QString::fromUtf8(line->stopReason), QStringLiteral("醫生覆診停藥"));
        }

        openResident([&](TPatientForm* form) {
            QCOMPARE(column(form->stoppedTakes, 1), QStringList{"ASPIRIN"});
            QCOMPARE(form->takesTabs->currentIndex(), 0);
            ModalDriver::expect([](QWidget* d) {
                QCOMPARE(dialogMessage(d), QStringLiteral("恢復使用 'ASPIRIN' 嗎?"));
                pressKey(d, Qt::Key_Y);
            });
            pressKey(form, Qt::Key_F9);
            QVERIFY(ModalDriver::waitDone());
            QVERIFY(activate(form));
            // The form opened on tab 0, and restoring switches takesTabs to index 1.
            QCOMPARE(form->takesTabs->currentIndex(), 1);
            QCOMPARE(form->stoppedTakes->rowCount(), 0);
            QCOMPARE(column(form->takes, 1), (QStringList{"WARFARIN", "ASPIRIN"}));
            expectHandler();
            pressKey(form, Qt::Key_F8);
        });
        dbTestAccess::rollback(db.db());
        dbCursor<Patient> p;
        p.at(resident);
        QCOMPARE(names(p->takes), (QStringList{"WARFARIN", "ASPIRIN"}));
        QVERIFY(p->stopped.empty());
        QCOMPARE(p->takes[1], stopped);
        dbCursor<DrugTake> line;
        line.at(stopped);
        // Restoring clears both the stop date and the stop reason in the stored record.
        QVERIFY(!line->stopDate.isValid());
        QCOMPARE(QByteArray(line->stopReason), QByteArray());
    }

    // Stopping or restoring, then closing without saving: lines, stopped lines and history as
    // they were.
    void cancelLeavesNoTrace_data() {
        QTest::addColumn<bool>("restore");
        QTest::addColumn<bool>("titleBar");
        QTest::newRow("stop, Esc") << false << false;
        // The title-bar close is tried only for a stop; both it and Esc must discard the session.
        QTest::newRow("stop, title bar") << false << true;
        QTest::newRow("restore, Esc") << true << false;
    }
    void cancelLeavesNoTrace() {
        QFETCH(bool, restore);
        QFETCH(bool, titleBar);
        TempDatabase db;
        const auto resident = addResident();
        // In the restore case a first session stops and saves ASPIRIN. historyBefore is read after
        // that session, so only the discarded session is measured.
        if (restore) {
            openResident([&](TPatientForm* form) {
                stopLine(form, "ASPIRIN", stopDay, QStringLiteral("停藥"));
                expectHandler();
                pressKey(form, Qt::Key_F8);
            });
        }
        const int historyBefore = historyCount();
        openResident([&](TPatientForm* form) {
            if (restore) {
                // F4 on the restore question acts as a yes here: the stopped grid is empty before
                // the form is discarded.
                ModalDriver::expect([](QWidget* d) { pressKey(d, Qt::Key_F4); });
                pressKey(form, Qt::Key_F9);
                QVERIFY(ModalDriver::waitDone());
                QVERIFY(activate(form));
                QCOMPARE(form->stoppedTakes->rowCount(), 0);
            } else {
                stopLine(form, "WARFARIN", stopDay, QStringLiteral("停藥"));
            }
            // close() takes the route of the title-bar close and Esc the form's own key; both must
            // leave the database untouched.
            if (titleBar)
                form->close();
            else
                pressKey(form, Qt::Key_Escape);
        });
        QCOMPARE(historyCount(), historyBefore);
        dbCursor<Patient> p;
        p.at(resident);
        if (restore) {
            QCOMPARE(names(p->takes), QStringList{"WARFARIN"});
            QCOMPARE(names(p->stopped), QStringList{"ASPIRIN"});
            dbCursor<DrugTake> line;
            line.at(p->stopped[0]);
            QCOMPARE(toTDateTime(line->stopDate).date(), stopDay);
        } else {
            QCOMPARE(names(p->takes), (QStringList{"ASPIRIN", "WARFARIN"}));
            QVERIFY(p->stopped.empty());
            dbCursor<DrugTake> line;
            // takes[1] is WARFARIN, the line stopped in the discarded session, and it must still
            // have no stop date.
            line.at(p->takes[1]);
            QVERIFY(!line->stopDate.isValid());
        }
    }

    // A stop without a reason is not taken; Esc in the stop dialog stops nothing; F6 and F9
    // with nothing to act on do nothing.
    void refusedStops() {
        TempDatabase db;
        addResident();
        openResident([&](TPatientForm* form) {
            form->takes->selectRow(0);
            QString told;
            // The handlers nest. The inner one is registered inside the stop dialog's handler,
            // before its F4, and answers the message box that F4 raises for a reason made only of
            // blanks. The dialog must still be open afterwards, and Esc then leaves it with
            // nothing stopped.
            ModalDriver::expect([&](QWidget* d) {
                ModalDriver::expect([&](QWidget* m) {
                    told = dialogMessage(m);
                    pressKey(m, Qt::Key_Return);
                });
                static_cast<TStopLineForm*>(d)->reason->setText(QStringLiteral("   "));
                pressKey(d, Qt::Key_F4);
                QVERIFY(ModalDriver::waitDone());
                QVERIFY(d->isVisible());
                pressKey(d, Qt::Key_Escape);
            });
            pressKey(form, Qt::Key_F6);
            QVERIFY(ModalDriver::waitDone());
            QCOMPARE(told, QStringLiteral("請輸入停用原因."));
            QVERIFY(activate(form));
            QCOMPARE(form->takes->rowCount(), 2);
            QCOMPARE(form->stoppedTakes->rowCount(), 0);
            // No stopped line: F9 asks nothing.
            pressKey(form, Qt::Key_F9);
            // The short wait gives any dialog time to appear; the form still being the active
            // modal widget shows that F9 asked nothing.
            QTest::qWait(30);
            QCOMPARE(QApplication::activeModalWidget(), form);
            pressKey(form, Qt::Key_Escape);
        });
    }

    // F6 dated ahead: the line stays among the current lines with its stop date, and on the
    // sheets of the months before it; once the day comes it is among the stopped lines and off
    // the next month's sheet, without the form having been opened in between.
    void stopAhead() {
        TempDatabase db;
        // Today is 13 December 2026, so the stop on the 20th is a week ahead.
        DayIs today(QDate(2026, 12, 13));
        const auto resident = addResident();
        const QDate ahead(2026, 12, 20);
        openResident([&](TPatientForm* form) {
            stopLine(form, "ASPIRIN", ahead, QStringLiteral("療程完結"));
            QCOMPARE(column(form->takes, 1), (QStringList{"ASPIRIN", "WARFARIN"}));
            // Column 6 of the current grid shows a stop date set ahead; WARFARIN has none.
            QCOMPARE(column(form->takes, 6), (QStringList{dateText(ahead), QString()}));
            QCOMPARE(form->stoppedTakes->rowCount(), 0);
            // December's sheet keeps ASPIRIN because days 1 to 19 are still given; January's sheet
            // drops it.
            QCOMPARE(sheetDrugs(form, 2026, 12), QStringLiteral("ASPIRIN WARFARIN"));
            QCOMPARE(sheetDrugs(form, 2027, 1), QStringLiteral("WARFARIN"));
            expectHandler();
            pressKey(form, Qt::Key_F8);
        });
        dbTestAccess::rollback(db.db());
        {
            dbCursor<Patient> p;
            p.at(resident);
            QCOMPARE(names(p->takes), (QStringList{"ASPIRIN", "WARFARIN"}));
            dbCursor<DrugTake> line;
            line.at(p->takes[0]);
            QCOMPARE(calendarDay(line->stopDate), ahead);
        }
        // The list prints from the stored record: the same months.
        QCOMPARE(storedSheetDrugs(resident, 2026, 12), QStringLiteral("ASPIRIN WARFARIN"));
        QCOMPARE(storedSheetDrugs(resident, 2027, 1), QStringLiteral("WARFARIN"));

        // On the day before the stop date the line is still current. On the stop date itself it
        // moves, matching isStoppedOn.
        today.set(ahead.addDays(-1));
        openResident([&](TPatientForm* form) {
            QCOMPARE(column(form->takes, 1), (QStringList{"ASPIRIN", "WARFARIN"}));
            pressKey(form, Qt::Key_Escape);
        });
        today.set(ahead);
        openResident([&](TPatientForm* form) {
            QCOMPARE(column(form->takes, 1), QStringList{"WARFARIN"});
            QCOMPARE(column(form->stoppedTakes, 1), QStringList{"ASPIRIN"});
            QCOMPARE(form->stoppedTakes->item(0, 3)->text(), dateText(ahead));
            QCOMPARE(form->stoppedTakes->item(0, 4)->text(), QStringLiteral("療程完結"));
            // Once ASPIRIN is among the stopped lines, December's sheet lists it after WARFARIN
            // instead of before.
            QCOMPARE(sheetDrugs(form, 2026, 12), QStringLiteral("WARFARIN ASPIRIN"));
            QCOMPARE(sheetDrugs(form, 2027, 1), QStringLiteral("WARFARIN"));
            // Nothing changed by hand: no one is asked to answer for the save.
            pressKey(form, Qt::Key_F8);
        });
        dbTestAccess::rollback(db.db());
        dbCursor<Patient> p;
        p.at(resident);
        // This save stores the move to the stopped lines even though nothing was changed by hand.
        QCOMPARE(names(p->takes), QStringList{"WARFARIN"});
        QCOMPARE(names(p->stopped), QStringList{"ASPIRIN"});
    }

    // F6 on a line stopped ahead offers to take the stop back; No keeps it.
    void stopAheadCancelled_data() {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("stop taken back") << true;
        QTest::newRow("kept") << false;
    }

    void stopAheadCancelled() {
        QFETCH(bool, cancel);
        TempDatabase db;
        DayIs today(QDate(2026, 12, 13));
        const auto resident = addResident();
        // 5 January 2027 is after today, 13 December, so the stopped line stays current in row 1.
        // F6 on it then asks about the existing stop instead of opening the stop dialog.
        const QDate ahead(2027, 1, 5);
        openResident([&](TPatientForm* form) {
            stopLine(form, "WARFARIN", ahead, QStringLiteral("療程完結"));
            form->takes->selectRow(1);
            QString asked;
            ModalDriver::expect([&](QWidget* d) {
                asked = dialogMessage(d);
                pressKey(d, cancel ? Qt::Key_Y : Qt::Key_N);
            });
            pressKey(form, Qt::Key_F6);
            QVERIFY(ModalDriver::waitDone());
            QVERIFY(activate(form));
            QCOMPARE(asked,
                     QStringLiteral("'WARFARIN' 定於 %1 停用. 取消停用嗎?").arg(dateText(ahead)));
            // Y clears the stop date from column 6; N leaves it there.
            QCOMPARE(form->takes->item(1, 6)->text(), cancel ? QString() : dateText(ahead));
            expectHandler();
            pressKey(form, Qt::Key_F8);
        });
        dbTestAccess::rollback(db.db());
        dbCursor<Patient> p;
        p.at(resident);
        QCOMPARE(names(p->takes), (QStringList{"ASPIRIN", "WARFARIN"}));
        dbCursor<DrugTake> line;
        line.at(p->takes[1]);
        QCOMPARE(line->stopDate.isValid(), !cancel);
        // February 2027 falls wholly after the 5 January stop, so a kept stop takes WARFARIN off
        // that sheet and a cancelled one leaves it on.
        QCOMPARE(storedSheetDrugs(resident, 2027, 2),
                 cancel ? QStringLiteral("ASPIRIN WARFARIN") : QStringLiteral("ASPIRIN"));
    }

    // F6 and F9 on a full disk: the program's message about the disk (not the general error
    // box), the form as it was; once space is freed, the same key works and F8 saves.
    void fullDiskStopAndRestore_data() {
        QTest::addColumn<bool>("restore");
        QTest::newRow("F6") << false;
        QTest::newRow("F9") << true;
    }

    void fullDiskStopAndRestore() {
        QFETCH(bool, restore);
        // 2 << 20 is 2,097,152 bytes, the size of the small disk that holds the database.
        SmallFileSystem disk(2 << 20);
        QVERIFY2(disk.isMounted(), qPrintable(disk.error()));
        TempDatabase db(disk.path());
        const auto resident = addResident();
        if (restore)
            openResident([&](TPatientForm* form) {
                stopLine(form, "ASPIRIN", stopDay, QStringLiteral("停藥"));
                expectHandler();
                pressKey(form, Qt::Key_F8);
            });
        const Qt::Key key = restore ? Qt::Key_F9 : Qt::Key_F6;
        // act only selects a row and registers the answer to the key's dialog, so it must be
        // called again before each press of the key.
        auto act = [&](TPatientForm* form) {
            if (restore) {
                form->stoppedTakes->selectRow(0);
                ModalDriver::expect([](QWidget* d) { pressKey(d, Qt::Key_Y); });
            } else {
                form->takes->selectRow(0);
                ModalDriver::expect([](QWidget* d) {
                    static_cast<TStopLineForm*>(d)->reason->setText(QStringLiteral("停藥"));
                    pressKey(d, Qt::Key_F4);
                });
            }
        };
        QString told;
        openResident([&](TPatientForm* form) {
            // The disk is filled once the form is open, so only the key's own write meets the full
            // disk.
            QVERIFY(disk.fill());
            act(form);
            // Registered after act's handler, so the key's dialog is answered first and the disk
            // message second. Handlers are taken in the order they were queued, as with the year,
            // month and message in sheetsAroundAStop.
            ModalDriver::expect([&](QWidget* d) {
                told = dialogMessage(d);
                pressKey(d, Qt::Key_Return);
            });
            pressKey(form, key);
            QVERIFY(ModalDriver::waitDone());
            QVERIFY(activate(form));
            // As before the key.
            QCOMPARE(column(form->takes, 1),
                     restore ? QStringList{"WARFARIN"} : (QStringList{"ASPIRIN", "WARFARIN"}));
            QCOMPARE(form->stoppedTakes->rowCount(), restore ? 1 : 0);
            // With space released, the same selection and key must now succeed before F8 saves.
            disk.release();
            act(form);
            pressKey(form, key);
            QVERIFY(ModalDriver::waitDone());
            QVERIFY(activate(form));
            expectHandler();
            pressKey(form, Qt::Key_F8);
        });
        // The message must open with the disk-full text and name the key to press again, F9 or F6.
        QVERIFY2(told.startsWith(QStringLiteral("磁碟已滿, 資料沒有儲存.")), qPrintable(told));
        QVERIFY2(told.contains(restore ? QStringLiteral("F9") : QStringLiteral("F6")),
                 qPrintable(told));
        dbTestAccess::rollback(db.db());
        dbCursor<Patient> p;
        p.at(resident);
        QCOMPARE(names(p->takes),
                 restore ? (QStringList{"WARFARIN", "ASPIRIN"}) : QStringList{"WARFARIN"});
        QCOMPARE(names(p->stopped), restore ? QStringList() : QStringList{"ASPIRIN"});
        // A restore counts two saved changes, the earlier stop and the restore, while a stop
        // counts one. The failed attempt adds nothing.
        QCOMPARE(historyCount(), restore ? 2 : 1);
    }

    // A stop date before the line's prescription date is refused, and the dialog stays.
    void stopBeforePrescriptionRefused() {
        TempDatabase db;
        addResident(); // prescribed 1/10/2026
        openResident([&](TPatientForm* form) {
            form->takes->selectRow(0);
            QString told;
            ModalDriver::expect([&](QWidget* d) {
                auto* stop = static_cast<TStopLineForm*>(d);
                ModalDriver::expect([&](QWidget* m) {
                    told = dialogMessage(m);
                    pressKey(m, Qt::Key_Return);
                });
                // 30 September 2026 is one day before the line's prescription date of 1 October.
                stop->stopDate->setDate(QDate(2026, 9, 30));
                stop->reason->setText(QStringLiteral("停藥"));
                pressKey(d, Qt::Key_F4);
                QVERIFY(ModalDriver::waitDone());
                QVERIFY(d->isVisible());
                pressKey(d, Qt::Key_Escape);
            });
            pressKey(form, Qt::Key_F6);
            QVERIFY(ModalDriver::waitDone());
            // The dialog's message must be exactly stopDateProblem's text for the same two dates,
            // so the form and the function agree.
            QCOMPARE(told, stopDateProblem(QDate(2026, 10, 1), QDate(2026, 9, 30)));
            QVERIFY(activate(form));
            QCOMPARE(form->takes->rowCount(), 2);
            // The refused stop leaves ASPIRIN with no stop date.
            QCOMPARE(form->takes->item(0, 6)->text(), QString());
            pressKey(form, Qt::Key_Escape);
        });
    }

#ifdef DOSARIX_TEMPLATE
    // Printed from the list after a line was stopped this week: last month's sheet and this
    // month's still have it (this month's with the days from the stop marked), next month's
    // no longer does.
    void sheetsAroundAStop_data() {
        QTest::addColumn<int>("year");
        QTest::addColumn<int>("month");
        QTest::addColumn<bool>("aspirin");
        QTest::newRow("last month") << 2026 << 11 << true;
        QTest::newRow("this month") << 2026 << 12 << true;
        QTest::newRow("next month") << 2027 << 1 << false;
    }

    void sheetsAroundAStop() {
        QFETCH(int, year);
        QFETCH(int, month);
        QFETCH(bool, aspirin);
        TempDatabase db;
        // Today is 13 December 2026 and the stop is on the 10th, so ASPIRIN is already among the
        // stopped lines when the list prints.
        DayIs today(QDate(2026, 12, 13));
        // F11 prints from a copy of the template placed in the database's folder as print.xls.
        QVERIFY(QFile::copy(QStringLiteral(DOSARIX_TEMPLATE), db.filePath("print.xls")));
        addResident();
        openResident([&](TPatientForm* form) {
            stopLine(form, "ASPIRIN", QDate(2026, 12, 10), QStringLiteral("停藥"));
            expectHandler();
            pressKey(form, Qt::Key_F8);
        });
        TPatientListForm list(nullptr);
        QVERIFY(showAndActivate(&list));
        auto answer = [](QWidget* d, const QString& text) {
            d->findChild<QLineEdit*>(QStringLiteral("inputText"))->setText(text);
            pressKey(d, Qt::Key_F4);
        };
        // F11 asks for the year and then the month through a field named inputText, and ends with
        // a message. The handlers are queued in that order.
        ModalDriver::expect([&](QWidget* d) { answer(d, QString::number(year)); });
        ModalDriver::expect([&](QWidget* d) { answer(d, QString::number(month)); });
        QString told;
        ModalDriver::expect([&](QWidget* d) { told = dialogMessage(d); });
        pressKey(&list, Qt::Key_F11);
        QVERIFY(ModalDriver::waitDone(60000));
        // No printer here: the run's sheets are PDF files, one of them all.
        QVERIFY2(told.contains(QStringLiteral("1 位院友")), qPrintable(told));
        // The month is padded to two digits in the file name, so January gives "2027-01 全部院友.pdf".
        const QString pdf =
            QDir(db.filePath(QStringLiteral("列印")))
                .filePath(
                    QStringLiteral("%1-%2 全部院友.pdf").arg(year).arg(month, 2, 10, QChar('0')));
        const QString text = pdfText(pdf);
        QVERIFY2(text.contains(QStringLiteral("WARFARIN")), qPrintable(text));
        QCOMPARE(text.contains(QStringLiteral("ASPIRIN")), aspirin);
        // Days not given are struck through: December's ASPIRIN from the 10th; every line's
        // days past the 30th of November. The footer explains the mark once.
        QCOMPARE(text.count(QChar(dayNotGivenMark)) > 1, month != 1);
    }
#endif
};

DOSARIX_TEST_MAIN(TestStoppedLines)
#include "test_stopped_lines.moc"
