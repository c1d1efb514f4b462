// The allergy warning at every door a drug reaches a resident: a line added (quick add, F4
// picker), a stopped line put back, the allergies changed while lines are given, a catalogue
// drug's ingredients changed while residents take it; the reason a confirmed warning needs, the
// line's record of it and the history row.
#include "drugs/drugform.h"
#include "drugs/druglistform.h"
#include "drugs/ingredientform.h"
#include "medication/allergies.h"
#include "medication/dictionary.h"
#include "medication/history.h"
#include "residents/allergy.h"
#include "residents/allergyform.h"
#include "residents/patientform.h"
#include "residents/patientlistform.h"
#include "storage/testaccess.h"
#include "tests/support/testsupport.h"
#include "ui/dialogforms.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableWidget>

namespace {

// Resident bed 5 allergic to `allergies`, given ASPIRIN 80MG; two more drugs in the catalogue
// and the allergy dictionary loaded, as the program does at open.
dbReference<Patient> addResident(const char* allergies) {
    dbReference<Patient> ref;
    dbWrite([&] {
        updateStoredDictionary();
        const auto aspirin = addCatalogueDrug("ASPIRIN 80MG");
        addCatalogueDrug("PANADOL");
        addCatalogueDrug("PENICILLIN V 250MG");
        DrugTake line;
        line.drug = aspirin;
        line.quantity = "1";
        line.transDate = dbDateTime(2020, 1, 2);
        Patient p;
        p.id = 1;
        p.sid = "5";
        p.chiName = "陳大文";
        p.engName = allergies;
        p.takes.append(insert(line));
        ref = insert(p);
    });
    return ref;
}

QStringList lineDrugs(dbReference<Patient> resident) {
    dbCursor<Patient> p;
    p.at(resident);
    QStringList names;
    dbCursor<DrugTake> line;
    dbCursor<Drug> drug;
    for (const auto& ref : p->takes.items()) {
        line.at(ref);
        drug.at(line->drug);
        names << QString::fromUtf8(drug->name);
    }
    return names;
}

// The line of `drug` among the resident's current (or stopped) lines.
dbReference<DrugTake> lineOf(dbReference<Patient> resident, const QString& drugName,
                             bool stopped = false) {
    dbCursor<Patient> p;
    p.at(resident);
    dbCursor<DrugTake> line;
    dbCursor<Drug> drug;
    for (const auto& ref : (stopped ? p->stopped : p->takes).items()) {
        line.at(ref);
        drug.at(line->drug);
        if (QString::fromUtf8(drug->name) == drugName)
            return ref;
    }
    return {};
}

// "LEVEL\tENTRY|reason": what the line carries of warnings confirmed past.
QString overrideOf(dbReference<DrugTake> take) {
    dbCursor<DrugTake> line;
    line.at(take);
    return line->allergyOverride.toQString() + QLatin1Char('|') + line->overrideReason.toQString();
}

// The resident's history rows of overrides: "person|drug|detail".
QStringList overrideHistory(dbReference<Patient> resident) {
    QStringList rows;
    for (const HistoryRow& r : medicationHistory(resident))
        if (r.action == QStringLiteral("確認過敏警告"))
            rows << r.user + QLatin1Char('|') + r.drug + QLatin1Char('|') + r.detail;
    return rows;
}

// How a test answers a warning: go on and give the reason, refuse it, or go on and then cancel
// the reason question.
enum class Answer { Confirm, Refuse, NoReason };

// Answers the red warning (keeping its text in *shown), and the reason question after it.
void expectWarning(Answer answer, QString* shown) {
    ModalDriver::expect([answer, shown](QWidget* d) {
        QVERIFY(qobject_cast<TWarningForm*>(d));
        *shown = dialogMessage(d);
        pressKey(d, answer == Answer::Refuse ? Qt::Key_Escape : Qt::Key_F4);
    });
    if (answer != Answer::Refuse)
        expectOverrideReason(answer == Answer::Confirm ? QStringLiteral("醫生已知悉") : QString());
}

QString allergiesOf(dbReference<Patient> resident) {
    dbCursor<Patient> p;
    p.at(resident);
    return QString::fromUtf8(p->engName);
}

// Opens the first resident of the list with F3; act gets the resident form.
void openResident(std::function<void(TPatientForm*)> act) {
    TPatientListForm list(nullptr);
    QVERIFY(showAndActivate(&list));
    ModalDriver::expect([&](QWidget* w) { act(static_cast<TPatientForm*>(w)); });
    pressKey(&list, Qt::Key_F3);
    QVERIFY(ModalDriver::waitDone(10000));
}

} // namespace

Q_DECLARE_METATYPE(Answer)

class TestAllergy : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { ModalDriver::clear(); }

    // Adding a drug the resident is allergic to: the red warning names entry and drug; F4
    // and a reason go on to the drug form, and the new line carries the override, recorded in
    // the history with the person given at the save; Esc, or no reason, adds nothing. Quick add
    // and the F4 picker alike.
    void warnsWhenLineAdded_data() {
        QTest::addColumn<bool>("picker");
        QTest::addColumn<Answer>("answer");
        QTest::newRow("quick add, confirmed") << false << Answer::Confirm;
        QTest::newRow("quick add, refused") << false << Answer::Refuse;
        QTest::newRow("quick add, no reason") << false << Answer::NoReason;
        QTest::newRow("picker, confirmed") << true << Answer::Confirm;
        QTest::newRow("picker, refused") << true << Answer::Refuse;
        QTest::newRow("picker, no reason") << true << Answer::NoReason;
    }
    void warnsWhenLineAdded() {
        QFETCH(bool, picker);
        QFETCH(Answer, answer);
        const bool confirm = answer == Answer::Confirm;
        TempDatabase db;
        const auto resident = addResident("ASPIRIN、PENICILLIN");
        QString warning;
        bool drugFormShown = false;
        openResident([&](TPatientForm* form) {
            if (picker)
                ModalDriver::expect([&](QWidget* d) {
                    // One drug found: Enter in the name box picks it.
                    auto* list = static_cast<TDrugListForm*>(d);
                    list->name->setFocus();
                    QTest::keyClicks(list->name, "PEN");
                    QTest::keyClick(list->name, Qt::Key_Return);
                });
            else
                QTest::keyClicks(form->drug, "PEN");
            expectWarning(answer, &warning);
            if (confirm)
                ModalDriver::expect([&](QWidget* d) {
                    drugFormShown = qobject_cast<TDrugForm*>(d) != nullptr;
                    pressKey(d, Qt::Key_F8);
                });
            pressKey(form, picker ? Qt::Key_F4 : Qt::Key_Return);
            QVERIFY(ModalDriver::waitDone());
            QVERIFY(activate(form));
            QCOMPARE(form->takes->rowCount(), confirm ? 2 : 1);
            if (confirm)
                expectHandler();
            pressKey(form, Qt::Key_F8);
        });
        QVERIFY2(warning.contains(QStringLiteral("藥物「PENICILLIN V 250MG」的過敏核對")) &&
                     warning.contains(QStringLiteral(
                         "過敏「PENICILLIN」: PHENOXYMETHYLPENICILLIN 屬青黴素類，禁用")),
                 qPrintable(warning));
        QVERIFY(!warning.contains(QStringLiteral("ASPIRIN")));
        QCOMPARE(drugFormShown, confirm);
        dbTestAccess::rollback(db.db());
        QCOMPARE(lineDrugs(resident), confirm ? (QStringList{"ASPIRIN 80MG", "PENICILLIN V 250MG"})
                                              : QStringList{"ASPIRIN 80MG"});
        if (!confirm) {
            QVERIFY(overrideHistory(resident).isEmpty());
            return;
        }
        QCOMPARE(overrideOf(lineOf(resident, "PENICILLIN V 250MG")),
                 QStringLiteral("禁用\tPENICILLIN|醫生已知悉"));
        QCOMPARE(overrideHistory(resident),
                 QStringList{QStringLiteral("陳姑娘|PENICILLIN V 250MG|過敏「PENICILLIN」禁用 "
                                            "(PHENOXYMETHYLPENICILLIN 屬青黴素類，禁用), 原因: "
                                            "醫生已知悉")});
        // Carried by the line: a later change of the allergies asks nothing about it.
        openResident([&](TPatientForm* form) {
            form->engName->setText(QStringLiteral("PENICILLIN (皮疹)"));
            expectHandler();
            pressKey(form, Qt::Key_F8);
            QVERIFY(ModalDriver::waitDone());
        });
        QCOMPARE(allergiesOf(resident), QStringLiteral("PENICILLIN (皮疹)"));
        QCOMPARE(overrideHistory(resident).size(), 1);
    }

    // Putting back a stopped line gives the drug again: checked as when it is added. Refused
    // (or no reason), the line stays stopped; confirmed, it is current and carries the
    // override. A line whose override covers the warning is put back without it.
    void restoreChecksAllergies_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<bool>("warns");
        QTest::newRow("confirmed") << QString() << Answer::Confirm << true;
        QTest::newRow("refused") << QString() << Answer::Refuse << true;
        QTest::newRow("no reason") << QString() << Answer::NoReason << true;
        QTest::newRow("confirmed before")
            << QStringLiteral("禁用\tPENICILLIN") << Answer::Confirm << false;
    }
    void restoreChecksAllergies() {
        QFETCH(QString, record);
        QFETCH(Answer, answer);
        QFETCH(bool, warns);
        TempDatabase db;
        const auto resident = addResident("PENICILLIN");
        dbWrite([&] {
            DrugTake line;
            line.drug = addCatalogueDrug("AMOXICILLIN 250MG");
            line.transDate = dbDateTime(2026, 1, 2);
            line.stopDate = dbDateTime(2026, 2, 1);
            line.stopReason = "醫生停藥";
            line.allergyOverride = record;
            dbCursor<Patient> p(dbCursorForUpdate);
            p.at(resident);
            p->stopped.append(insert(line));
            p.update();
        });
        const bool restored = answer == Answer::Confirm;
        QString warning;
        openResident([&](TPatientForm* form) {
            form->takesTabs->setCurrentIndex(1);
            form->stoppedTakes->selectRow(0);
            ModalDriver::expect([](QWidget* d) {
                QCOMPARE(dialogMessage(d), QStringLiteral("恢復使用 'AMOXICILLIN 250MG' 嗎?"));
                pressKey(d, Qt::Key_Y);
            });
            if (warns)
                expectWarning(answer, &warning);
            pressKey(form, Qt::Key_F9);
            QVERIFY(ModalDriver::waitDone());
            QVERIFY(activate(form));
            QCOMPARE(form->stoppedTakes->rowCount(), restored ? 0 : 1);
            if (restored)
                expectHandler();
            pressKey(form, Qt::Key_F8);
            QVERIFY(ModalDriver::waitDone());
        });
        if (warns)
            QVERIFY2(warning.contains(
                         QStringLiteral("過敏「PENICILLIN」: AMOXICILLIN 屬青黴素類，禁用")) &&
                         warning.contains(QStringLiteral("確定仍要恢復使用嗎?")),
                     qPrintable(warning));
        dbTestAccess::rollback(db.db());
        QCOMPARE(lineDrugs(resident), restored ? (QStringList{"ASPIRIN 80MG", "AMOXICILLIN 250MG"})
                                               : QStringList{"ASPIRIN 80MG"});
        if (!restored) {
            QVERIFY(!lineOf(resident, "AMOXICILLIN 250MG", true).isNull());
            QVERIFY(overrideHistory(resident).isEmpty());
            return;
        }
        const auto line = lineOf(resident, "AMOXICILLIN 250MG");
        QCOMPARE(overrideOf(line),
                 warns ? QStringLiteral("禁用\tPENICILLIN|醫生已知悉") : record + QLatin1Char('|'));
        QCOMPARE(overrideHistory(resident).size(), warns ? 1 : 0);
    }

    // Quick add checks the drug's ingredients, matched by its name: the warning names the
    // entry, the ingredient and why, or says the drug cannot be checked; refused, nothing is
    // added. No warning for a drug the allergies do not concern, nor without an allergy.
    void quickAddChecksIngredients_data() {
        QTest::addColumn<QString>("allergies");
        QTest::addColumn<QString>("drug");
        QTest::addColumn<QString>("warning");
        QTest::newRow("PENICILLIN x AUGMENTIN")
            << "PENICILLIN"
            << "AUGMENTIN 375MG"
            << QStringLiteral("過敏「PENICILLIN」: AMOXICILLIN 屬青黴素類，禁用");
        QTest::newRow("青黴 x AMOXIL")
            << QStringLiteral("青黴") << "AMOXIL 250MG"
            << QStringLiteral("過敏「青黴」: AMOXICILLIN 屬青黴素類，禁用");
        QTest::newRow("PENICILLIN x CEFALEXIN")
            << "PENICILLIN"
            << "CEFALEXIN 250MG"
            << QStringLiteral("CEFALEXIN 屬頭孢菌素類，與青黴素類可有交叉過敏，注意");
        QTest::newRow("drug without ingredients") << "FISH OIL"
                                                  << "CASTOR OIL" << unlinkedDrugText;
        QTest::newRow("ACE x ACETAMINOPHEN") << "ACE"
                                             << "ACETAMINOPHEN 500MG" << QString();
        QTest::newRow("no known allergy") << noKnownAllergyText << "CASTOR OIL" << QString();
        QTest::newRow("not asked") << ""
                                   << "CASTOR OIL" << QString();
    }
    void quickAddChecksIngredients() {
        QFETCH(QString, allergies);
        QFETCH(QString, drug);
        QFETCH(QString, warning);
        TempDatabase db;
        const auto resident = addResident(allergies.toUtf8().constData());
        addCatalogueDrug(drug.toUtf8().constData());
        QString shown;
        bool added = false;
        openResident([&](TPatientForm* form) {
            form->drug->setText(drug);
            form->lookupDrugs();
            if (!warning.isEmpty())
                ModalDriver::expect([&](QWidget* d) {
                    QVERIFY(qobject_cast<TWarningForm*>(d));
                    shown = dialogMessage(d);
                    pressKey(d, Qt::Key_Escape);
                });
            else
                ModalDriver::expect([&](QWidget* d) {
                    QVERIFY(qobject_cast<TDrugForm*>(d));
                    pressKey(d, Qt::Key_F8);
                });
            form->drug->setFocus();
            pressKey(form, Qt::Key_Return);
            QVERIFY(ModalDriver::waitDone());
            QVERIFY(activate(form));
            added = form->takes->rowCount() == 2;
            if (added)
                expectHandler();
            pressKey(form, Qt::Key_F8);
        });
        if (!warning.isEmpty())
            QVERIFY2(shown.contains(warning), qPrintable(shown));
        QCOMPARE(added, warning.isEmpty());
        dbTestAccess::rollback(db.db());
        QCOMPARE(lineDrugs(resident), warning.isEmpty() ? (QStringList{"ASPIRIN 80MG", drug})
                                                        : QStringList{"ASPIRIN 80MG"});
    }

    // F2 in the 過敏藥物 box: the entries one a row, coded or 未編碼; one added with its
    // reaction by Enter, one removed with F5; F8 gives the box the readable text, and the
    // state beside the box follows. Enter in the box itself still moves on.
    void editsAllergiesEntryByEntry() {
        TempDatabase db;
        const auto resident = addResident("PENICILLIN, FISH OIL");
        QStringList kinds;
        openResident([&](TPatientForm* form) {
            QCOMPARE(form->allergyStatus->text(), QStringLiteral("1 項未編碼"));
            form->engName->setFocus();
            pressKey(form, Qt::Key_Return);
            QVERIFY(form->chiName->hasFocus());
            form->engName->setFocus();
            ModalDriver::expect([&](QWidget* d) {
                auto* allergies = qobject_cast<TAllergyForm*>(d);
                QVERIFY(allergies);
                QCOMPARE(allergies->entries->rowCount(), 2);
                for (int row = 0; row < 2; ++row)
                    kinds << allergies->entries->item(row, 2)->text();
                QTest::keyClicks(allergies->name, "sulpha");
                // The completion list is open; Enter reaches it first, as on a real screen.
                QWidget* list = allergies->name->completer()->popup();
                QTRY_VERIFY(list->isVisible());
                QTest::keyClick(list, Qt::Key_Return);
                QVERIFY(allergies->reaction->hasFocus());
                QCOMPARE(allergies->name->text(), QStringLiteral("SULPHA"));
                QTest::keyClicks(allergies->reaction, "RASH");
                QTest::keyClick(allergies->reaction, Qt::Key_Return);
                QCOMPARE(allergies->entries->rowCount(), 3);
                QCOMPARE(allergies->entries->item(2, 3)->text(), QStringLiteral("磺胺類 (J01E)"));
                allergies->entries->selectRow(1);
                ModalDriver::expect([](QWidget* q) { pressKey(q, Qt::Key_F4); });
                pressKey(allergies, Qt::Key_F5);
                QCOMPARE(allergies->entries->rowCount(), 2);
                QVERIFY(activate(allergies));
                pressKey(allergies, Qt::Key_F8);
            });
            pressKey(form, Qt::Key_F2);
            QVERIFY(ModalDriver::waitDone());
            QVERIFY(activate(form));
            QCOMPARE(form->engName->text(), QStringLiteral("PENICILLIN, SULPHA (RASH)"));
            QCOMPARE(form->allergyStatus->text(), QStringLiteral("已編碼"));
            expectHandler();
            pressKey(form, Qt::Key_F8);
        });
        QCOMPARE(kinds, (QStringList{QStringLiteral("類別"), QStringLiteral("未編碼")}));
        dbTestAccess::rollback(db.db());
        QCOMPARE(allergiesOf(resident), QStringLiteral("PENICILLIN, SULPHA (RASH)"));
    }

    // "無已知藥物過敏" is chosen, not typed into a blank: blank reads 未問.
    void noKnownAllergyIsAState() {
        TempDatabase db;
        const auto resident = addResident("");
        openResident([&](TPatientForm* form) {
            QCOMPARE(form->allergyStatus->text(), QStringLiteral("未問"));
            form->engName->setFocus();
            ModalDriver::expect([&](QWidget* d) {
                auto* allergies = qobject_cast<TAllergyForm*>(d);
                QVERIFY(allergies);
                allergies->noKnownAllergy->click();
                pressKey(allergies, Qt::Key_F8);
            });
            pressKey(form, Qt::Key_F2);
            QVERIFY(ModalDriver::waitDone());
            QVERIFY(activate(form));
            QCOMPARE(form->engName->text(), noKnownAllergyText);
            QCOMPARE(form->allergyStatus->text(), noKnownAllergyText);
            // Esc in the allergy window leaves the box as it was.
            form->engName->setFocus();
            ModalDriver::expect([&](QWidget* d) {
                auto* allergies = qobject_cast<TAllergyForm*>(d);
                QVERIFY(allergies);
                allergies->noKnownAllergy->click();
                pressKey(allergies, Qt::Key_Escape);
            });
            pressKey(form, Qt::Key_F2);
            QVERIFY(ModalDriver::waitDone());
            QVERIFY(activate(form));
            QCOMPARE(form->engName->text(), noKnownAllergyText);
            expectHandler();
            pressKey(form, Qt::Key_F8);
        });
        dbTestAccess::rollback(db.db());
        QCOMPARE(allergiesOf(resident), noKnownAllergyText);
    }

    // A drug that matches nothing is added without a warning.
    void noWarningForOtherDrugs() {
        TempDatabase db;
        const auto resident = addResident("ASPIRIN");
        openResident([&](TPatientForm* form) {
            QTest::keyClicks(form->drug, "PAN");
            ModalDriver::expect([](QWidget* d) {
                QVERIFY(qobject_cast<TDrugForm*>(d));
                pressKey(d, Qt::Key_F8);
            });
            pressKey(form, Qt::Key_Return);
            QVERIFY(ModalDriver::waitDone());
            QVERIFY(activate(form));
            expectHandler();
            pressKey(form, Qt::Key_F8);
        });
        dbTestAccess::rollback(db.db());
        QCOMPARE(lineDrugs(resident), (QStringList{"ASPIRIN 80MG", "PANADOL"}));
    }

    // On save after the allergies changed, every current line is checked against them: one
    // warning names each line concerned; refused (or no reason), the form stays open with the
    // text; confirmed, the lines carry the override and the history records it. A line whose
    // override covers the concern, and allergies that concern no line, ask nothing.
    void warnsOnSaveWhenAllergyConcernsCurrentLine_data() {
        QTest::addColumn<QString>("loaded");
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("warns");
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<QString>("concern");
        const QString aspirin = QStringLiteral("「ASPIRIN 80MG」過敏「ASPIRIN」");
        QTest::newRow("newly concerned, confirmed")
            << ""
            << ""
            << "PENICILLIN, ASPIRIN" << true << Answer::Confirm << aspirin;
        QTest::newRow("newly concerned, refused") << ""
                                                  << ""
                                                  << "ASPIRIN" << true << Answer::Refuse << aspirin;
        QTest::newRow("a cross-reacting class, no reason")
            << ""
            << ""
            << "NSAID" << true << Answer::NoReason
            << QStringLiteral("「ASPIRIN 80MG」過敏「NSAID」");
        QTest::newRow("known before, never confirmed")
            << "ASPIRIN"
            << ""
            << "ASPIRIN, SULPHA" << true << Answer::Confirm << aspirin;
        QTest::newRow("confirmed on the line")
            << "ASPIRIN" << QStringLiteral("禁用\tASPIRIN") << "ASPIRIN, SULPHA" << false
            << Answer::Confirm << QString();
        QTest::newRow("concerns no current line")
            << ""
            << ""
            << "PENICILLIN" << false << Answer::Confirm << QString();
    }
    void warnsOnSaveWhenAllergyConcernsCurrentLine() {
        QFETCH(QString, loaded);
        QFETCH(QString, record);
        QFETCH(QString, typed);
        QFETCH(bool, warns);
        QFETCH(Answer, answer);
        QFETCH(QString, concern);
        TempDatabase db;
        const auto resident = addResident(loaded.toUtf8().constData());
        const auto aspirin = lineOf(resident, "ASPIRIN 80MG");
        dbWrite([&] {
            dbCursor<DrugTake> line(dbCursorForUpdate);
            line.at(aspirin);
            line->allergyOverride = record;
            line.update();
        });
        const bool saved = answer == Answer::Confirm;
        QString warning;
        openResident([&](TPatientForm* form) {
            form->engName->setText(typed);
            if (warns)
                expectWarning(answer, &warning);
            if (saved)
                expectHandler();
            pressKey(form, Qt::Key_F8);
            QVERIFY(ModalDriver::waitDone());
            if (!saved) {
                QVERIFY(form->isVisible());
                QCOMPARE(form->engName->text(), typed);
                QVERIFY(activate(form));
                pressKey(form, Qt::Key_Escape);
            }
        });
        if (warns)
            QVERIFY2(warning.contains(concern) &&
                         warning.contains(QStringLiteral("確定仍要儲存嗎?")),
                     qPrintable(warning));
        else
            QVERIFY(warning.isEmpty());
        dbTestAccess::rollback(db.db());
        QCOMPARE(allergiesOf(resident), saved ? typed : loaded);
        QCOMPARE(overrideHistory(resident).size(), saved && warns ? 1 : 0);
        if (saved && warns)
            QVERIFY2(overrideOf(aspirin).endsWith(QStringLiteral("\tASPIRIN|醫生已知悉")),
                     qPrintable(overrideOf(aspirin)));
        else
            QCOMPARE(overrideOf(aspirin), record + QLatin1Char('|'));
    }

    // Ingredients linked to a catalogue drug residents take: one warning names each resident
    // the drug as changed concerns (one with no known allergy is not named), together with the
    // question a renaming asks; refused (or no reason), nothing is stored; confirmed, the links
    // are stored, the line carries the override and the resident's history records it.
    void catalogueLinkChangeChecksResidents_data() {
        QTest::addColumn<bool>("rename");
        QTest::addColumn<Answer>("answer");
        QTest::newRow("linked, confirmed") << false << Answer::Confirm;
        QTest::newRow("linked, refused") << false << Answer::Refuse;
        QTest::newRow("linked, no reason") << false << Answer::NoReason;
        QTest::newRow("linked and renamed, one question") << true << Answer::Confirm;
    }
    void catalogueLinkChangeChecksResidents() {
        QFETCH(bool, rename);
        QFETCH(Answer, answer);
        TempDatabase db;
        const auto allergic = addResident("PENICILLIN");
        const auto mixture = addCatalogueDrug("MIXTURE A");
        dbReference<Patient> otherRef;
        dbWrite([&] {
            dbCursor<Patient> p(dbCursorForUpdate);
            p.at(allergic);
            p->takes.append(addMedicationLine(mixture, "1"));
            p.update();
            Patient other;
            other.sid = "7";
            other.chiName = "李小明";
            other.engName = noKnownAllergyText;
            other.takes.append(addMedicationLine(mixture, "1"));
            otherRef = insert(other);
        });
        const bool saved = answer == Answer::Confirm;

        TDrugListForm list;
        QVERIFY(showAndActivate(&list));
        auto* grid = list.gridWidget();
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            if (rowId(*grid, r) == mixture.oid)
                grid->setCurrentIndex(grid->model()->index(r, 1));
        QString warning;
        ModalDriver::expect([&](QWidget* d) {
            auto* form = qobject_cast<TDrugForm*>(d);
            QVERIFY(form);
            ModalDriver::expect([&](QWidget* dialog) {
                auto* picker = qobject_cast<TIngredientForm*>(dialog);
                QVERIFY(picker);
                QTest::keyClicks(picker->search, "amoxi");
                QCOMPARE(picker->found->item(0, 1)->text(), QStringLiteral("AMOXICILLIN"));
                QTest::keyClick(picker->search, Qt::Key_Return);
                pressKey(picker, Qt::Key_F8);
            });
            form->remark->setFocus();
            pressKey(form, Qt::Key_F6);
            QVERIFY(ModalDriver::waitDone());
            QVERIFY(activate(form));
            if (rename)
                form->name->setPlainText(QStringLiteral("AMOXICILLIN MIXTURE"));
            expectWarning(answer, &warning);
            if (saved)
                expectHandler(QStringLiteral("何護士"));
            pressKey(form, Qt::Key_F8);
            QVERIFY(ModalDriver::waitDone());
            if (!saved) {
                QVERIFY(form->isVisible());
                QVERIFY(activate(form));
                pressKey(form, Qt::Key_Escape);
            }
        });
        pressKey(&list, Qt::Key_F3);
        QVERIFY(ModalDriver::waitDone(20000));
        dbTestAccess::rollback(db.db());

        QVERIFY2(warning.contains(QStringLiteral(
                     "床 5 陳大文 過敏「PENICILLIN」: AMOXICILLIN 屬青黴素類，禁用")),
                 qPrintable(warning));
        QVERIFY(!warning.contains(QStringLiteral("李小明")) || rename);
        // Renamed too: the same box asks about the sheets of both residents.
        QCOMPARE(warning.contains(QStringLiteral("有 2 位院友")), rename);
        dbCursor<Drug> drug;
        drug.at(mixture);
        QCOMPARE(drug->ingredients.length(), std::size_t(saved ? 1 : 0));
        const auto line = lineOf(allergic, rename && saved ? "AMOXICILLIN MIXTURE" : "MIXTURE A");
        QCOMPARE(overrideOf(line),
                 saved ? QStringLiteral("禁用\tPENICILLIN|醫生已知悉") : QStringLiteral("|"));
        const QStringList history = overrideHistory(allergic);
        QCOMPARE(history.size(), saved ? 1 : 0);
        if (saved)
            QVERIFY2(history[0].startsWith(QStringLiteral("何護士|")), qPrintable(history[0]));
        QVERIFY(overrideHistory(otherRef).isEmpty());
    }
};

DOSARIX_TEST_MAIN(TestAllergy)
#include "test_allergy.moc"
