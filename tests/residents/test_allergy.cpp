// The allergy warning: which allergy entries match which drug names, and the red warning when
// a line is added to a resident allergic to its drug or the allergy text comes to name a drug
// the resident is given.
#include "drugs/drugform.h"
#include "drugs/druglistform.h"
#include "medication/allergies.h"
#include "medication/dictionary.h"
#include "residents/allergy.h"
#include "residents/allergyform.h"
#include "residents/patientform.h"
#include "residents/patientlistform.h"
#include "tests/support/testsupport.h"
#include "ui/dialogforms.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>

namespace {

// Resident bed 5 allergic to `allergies`, given ASPIRIN 80MG; two more drugs in the catalogue
// and the allergy dictionary loaded, as the program does at open.
dbReference<Patient> addResident(const char* allergies) {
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
    const auto ref = insert(p);
    tavroDatabase::current().commit();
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

class TestAllergy : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { ModalDriver::clear(); }

    void entries_data() {
        QTest::addColumn<QString>("allergies");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("empty") << QString() << QStringList();
        QTest::newRow("commas and blanks")
            << " ASPIRIN,PENICILLIN ,  SULFA " << QStringList{"ASPIRIN", "PENICILLIN", "SULFA"};
        QTest::newRow("Chinese separators") << QStringLiteral("青黴素、阿士匹靈；磺胺，海鮮")
                                            << QStringList{"青黴素", "阿士匹靈", "磺胺", "海鮮"};
        QTest::newRow("line breaks, semicolon, full-width blank")
            << QStringLiteral("ASPIRIN\r\nPENICILLIN;SULFA\u3000CODEINE\tMORPHINE")
            << QStringList{"ASPIRIN", "PENICILLIN", "SULFA", "CODEINE", "MORPHINE"};
    }
    void entries() {
        QFETCH(QString, allergies);
        QFETCH(QStringList, entries);
        QCOMPARE(allergyEntries(allergies), entries);
    }

    // "entry|drug" for each match: drugs in their order, for each the entries as written.
    void matches_data() {
        QTest::addColumn<QString>("allergies");
        QTest::addColumn<QStringList>("drugs");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("name with strength")
            << "ASPIRIN" << QStringList{"ASPIRIN 80MG"} << QStringList{"ASPIRIN|ASPIRIN 80MG"};
        QTest::newRow("longer name") << "PENICILLIN" << QStringList{"PENICILLIN V 250MG"}
                                     << QStringList{"PENICILLIN|PENICILLIN V 250MG"};
        QTest::newRow("typed in lower case")
            << "aspirin" << QStringList{"ASPIRIN 80MG"} << QStringList{"aspirin|ASPIRIN 80MG"};
        QTest::newRow("drug name in lower case")
            << "ASPIRIN" << QStringList{"Aspirin"} << QStringList{"ASPIRIN|Aspirin"};
        QTest::newRow("several entries, several drugs")
            << "SULFA, ASPIRIN、PENICILLIN"
            << QStringList{"PANADOL", "PENICILLIN V", "ASPIRIN 80MG", "AMOXIL"}
            << QStringList{"PENICILLIN|PENICILLIN V", "ASPIRIN|ASPIRIN 80MG"};
        QTest::newRow("two entries in one drug")
            << "CODEINE；PARACETAMOL" << QStringList{"PARACETAMOL + CODEINE"}
            << QStringList{"CODEINE|PARACETAMOL + CODEINE", "PARACETAMOL|PARACETAMOL + CODEINE"};
        QTest::newRow("entry written twice counts once")
            << "ASPIRIN aspirin" << QStringList{"ASPIRIN"} << QStringList{"ASPIRIN|ASPIRIN"};
        QTest::newRow("Chinese entry")
            << QStringLiteral("青黴素、阿士匹靈") << QStringList{QStringLiteral("阿士匹靈 80毫克")}
            << QStringList{QStringLiteral("阿士匹靈|阿士匹靈 80毫克")};
        QTest::newRow("three Chinese characters")
            << QStringLiteral("維他命") << QStringList{QStringLiteral("維他命C")}
            << QStringList{QStringLiteral("維他命|維他命C")};
        QTest::newRow("two Chinese characters are too short")
            << QStringLiteral("磺胺 鈣") << QStringList{QStringLiteral("磺胺類 鈣片")}
            << QStringList{};
        // Characters outside the basic plane take two UTF-16 units but are one character.
        QTest::newRow("three rare characters")
            << QStringLiteral("𠀋𠀋𠀋") << QStringList{QStringLiteral("𠀋𠀋𠀋丸")}
            << QStringList{QStringLiteral("𠀋𠀋𠀋|𠀋𠀋𠀋丸")};
        QTest::newRow("two rare characters are too short")
            << QStringLiteral("𠀋𠀋") << QStringList{QStringLiteral("𠀋𠀋丸")} << QStringList{};
        QTest::newRow("short fragments do not match")
            << "V, MG 80 AS" << QStringList{"PENICILLIN V 250MG", "ASPIRIN 80MG"} << QStringList{};
        QTest::newRow("exactly three letters")
            << "ABC" << QStringList{"XABCX"} << QStringList{"ABC|XABCX"};
        QTest::newRow("other drug") << "ASPIRIN" << QStringList{"PANADOL"} << QStringList{};
        QTest::newRow("no allergies") << "" << QStringList{"ASPIRIN"} << QStringList{};
        QTest::newRow("entry longer than the name")
            << "ASPIRINE" << QStringList{"ASPIRIN"} << QStringList{};
    }
    void matches() {
        QFETCH(QString, allergies);
        QFETCH(QStringList, drugs);
        QFETCH(QStringList, expected);
        QStringList found;
        for (const AllergyMatch& m : allergyMatches(allergies, drugs))
            found << m.entry + QLatin1Char('|') + m.drug;
        QCOMPARE(found, expected);
    }

    void newMatchesOnly() {
        const QStringList drugs{"ASPIRIN 80MG", "PENICILLIN V"};
        const auto before = allergyMatches("aspirin", drugs);
        const auto after = allergyMatches("ASPIRIN, PENICILLIN", drugs);
        const auto fresh = newAllergyMatches(after, before);
        QCOMPARE(fresh.size(), std::size_t(1));
        QCOMPARE(fresh[0], (AllergyMatch{"PENICILLIN", "PENICILLIN V"}));
    }

    // Adding a drug the resident is allergic to: the red warning names entry and drug; F4
    // goes on to the drug form, Esc adds nothing. Quick add and the F4 picker alike.
    void warnsWhenLineAdded_data() {
        QTest::addColumn<bool>("picker");
        QTest::addColumn<bool>("confirm");
        QTest::newRow("quick add, confirmed") << false << true;
        QTest::newRow("quick add, refused") << false << false;
        QTest::newRow("picker, confirmed") << true << true;
        QTest::newRow("picker, refused") << true << false;
    }
    void warnsWhenLineAdded() {
        QFETCH(bool, picker);
        QFETCH(bool, confirm);
        TempDatabase db;
        const auto resident = addResident("ASPIRIN、PENICILLIN");
        QString warning;
        bool red = false, drugFormShown = false;
        openResident([&](TPatientForm* form) {
            auto warn = [&](QWidget* d) {
                red = qobject_cast<TWarningForm*>(d) != nullptr;
                warning = dialogMessage(d);
                pressKey(d, confirm ? Qt::Key_F4 : Qt::Key_Escape);
            };
            if (picker) {
                ModalDriver::expect([&](QWidget* d) {
                    // One drug found: Enter in the name box picks it.
                    auto* list = static_cast<TDrugListForm*>(d);
                    list->name->setFocus();
                    QTest::keyClicks(list->name, "PEN");
                    QTest::keyClick(list->name, Qt::Key_Return);
                });
                ModalDriver::expect(warn);
                if (confirm)
                    ModalDriver::expect([&](QWidget* d) {
                        drugFormShown = qobject_cast<TDrugForm*>(d) != nullptr;
                        pressKey(d, Qt::Key_F8);
                    });
                pressKey(form, Qt::Key_F4);
            } else {
                QTest::keyClicks(form->drug, "PEN");
                ModalDriver::expect(warn);
                if (confirm)
                    ModalDriver::expect([&](QWidget* d) {
                        drugFormShown = qobject_cast<TDrugForm*>(d) != nullptr;
                        pressKey(d, Qt::Key_F8);
                    });
                pressKey(form, Qt::Key_Return);
            }
            QVERIFY(ModalDriver::waitDone());
            QVERIFY(activate(form));
            QCOMPARE(form->takes->rowCount(), confirm ? 2 : 1);
            if (confirm)
                expectHandler();
            pressKey(form, Qt::Key_F8);
        });
        QVERIFY(red);
        QVERIFY2(warning.contains(QStringLiteral("藥物「PENICILLIN V 250MG」的過敏核對")) &&
                     warning.contains(QStringLiteral(
                         "過敏「PENICILLIN」: PHENOXYMETHYLPENICILLIN 屬青黴素類，禁用")),
                 qPrintable(warning));
        QVERIFY(!warning.contains(QStringLiteral("ASPIRIN")));
        QCOMPARE(drugFormShown, confirm);
        db.db().rollback();
        QCOMPARE(lineDrugs(resident), confirm ? (QStringList{"ASPIRIN 80MG", "PENICILLIN V 250MG"})
                                              : QStringList{"ASPIRIN 80MG"});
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
        db.db().commit();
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
        db.db().rollback();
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
        db.db().rollback();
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
        db.db().rollback();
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
        db.db().rollback();
        QCOMPARE(lineDrugs(resident), (QStringList{"ASPIRIN 80MG", "PANADOL"}));
    }

    // On save: the allergy text changed to name a drug on the resident's lines warns; refused,
    // the form stays open with the text; an allergy already known does not warn again.
    void warnsOnSaveWhenAllergyNamesCurrentDrug_data() {
        QTest::addColumn<QString>("loaded");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("warns");
        QTest::addColumn<bool>("confirm");
        QTest::newRow("newly named, confirmed") << ""
                                                << "PENICILLIN, ASPIRIN" << true << true;
        QTest::newRow("newly named, refused") << ""
                                              << "ASPIRIN" << true << false;
        QTest::newRow("known before") << "ASPIRIN"
                                      << "ASPIRIN, SULFA" << false << true;
        QTest::newRow("names no current drug") << ""
                                               << "PENICILLIN" << false << true;
    }
    void warnsOnSaveWhenAllergyNamesCurrentDrug() {
        QFETCH(QString, loaded);
        QFETCH(QString, typed);
        QFETCH(bool, warns);
        QFETCH(bool, confirm);
        TempDatabase db;
        const auto resident = addResident(loaded.toUtf8().constData());
        QString warning;
        openResident([&](TPatientForm* form) {
            form->engName->setText(typed);
            if (warns)
                ModalDriver::expect([&](QWidget* d) {
                    QVERIFY(qobject_cast<TWarningForm*>(d));
                    warning = dialogMessage(d);
                    pressKey(d, confirm ? Qt::Key_F4 : Qt::Key_Escape);
                });
            if (confirm && typed != loaded)
                expectHandler();
            pressKey(form, Qt::Key_F8);
            QVERIFY(ModalDriver::waitDone());
            if (!confirm) {
                QVERIFY(form->isVisible());
                QCOMPARE(form->engName->text(), typed);
                QVERIFY(activate(form));
                pressKey(form, Qt::Key_Escape);
            }
        });
        if (warns)
            QVERIFY2(warning.contains(QStringLiteral("過敏「ASPIRIN」: 藥物「ASPIRIN 80MG」")),
                     qPrintable(warning));
        else
            QVERIFY(warning.isEmpty());
        db.db().rollback();
        QCOMPARE(allergiesOf(resident), confirm ? typed : loaded);
    }
};

DOSARIX_TEST_MAIN(TestAllergy)
#include "test_allergy.moc"
