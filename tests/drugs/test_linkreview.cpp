// The review of ingredient links: which drugs it lists and in what order, F4 storing the
// match, F6 picking the ingredients through the drug form (with its check of the residents
// taking the drug), all from the drug list's F7.
#include "drugs/drugform.h"
#include "drugs/druglistform.h"
#include "drugs/ingredientform.h"
#include "drugs/linkreview.h"
#include "medication/dictionary.h"
#include "storage/testaccess.h"
#include "tests/support/testsupport.h"

#include <QLineEdit>
#include <QTableWidget>

namespace {

QStringList linkNames(dbReference<Drug> ref) {
    dbCursor<Drug> drug;
    drug.at(ref);
    dbCursor<Ingredient> ingredient;
    QStringList names;
    for (const auto& i : drug->ingredients.items()) {
        ingredient.at(i);
        names << ingredient->name.toQString();
    }
    return names;
}

QStringList column(QTableWidget* grid, int col) {
    QStringList texts;
    for (int r = 0; r < grid->rowCount(); ++r)
        texts << grid->item(r, col)->text();
    return texts;
}

} // namespace

class TestLinkReview : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { ModalDriver::clear(); }

    // Matched by name first, then matched by nothing, each by name; drugs with links of their
    // own and drugs marked 停用 are not listed.
    void listsDrugsToReview() {
        TempDatabase db;
        bool loaded = false;
        dbWrite([&] { loaded = updateStoredDictionary(); });
        QVERIFY(loaded);
        addCatalogueDrug("MIXTURE A");
        addCatalogueDrug("PANADOL 500MG");
        addCatalogueDrug("AMOXIL 250MG");
        const auto linked = addCatalogueDrug("AUGMENTIN 375MG");
        const auto stopped = addCatalogueDrug("CEFALEXIN 250MG");
        dbWrite([&] {
            dbCursor<Drug> drug(dbCursorForUpdate);
            drug.at(linked);
            drug->ingredients.append(dbReference<Ingredient>(1));
            drug.update();
            drug.at(stopped);
            drug->stopUse = true;
            drug.update();
        });
        QStringList listed;
        for (const LinkReviewRow& row : linksToReview(AllergyDictionary::stored()))
            listed << row.name + QLatin1Char(':') + row.matchedNames.join(QLatin1Char('+'));
        QCOMPARE(listed, (QStringList{"AMOXIL 250MG:AMOXICILLIN", "PANADOL 500MG:PARACETAMOL",
                                      "MIXTURE A:"}));
    }

    // F7 in the drug list opens the review; F4 stores the selected match and the drug leaves
    // the list; F4 on a drug matched by nothing says to pick with F6 and stores nothing; F6
    // picks through the drug form and stores what was picked.
    void confirmsAndPicksByKeyboard() {
        TempDatabase db;
        bool loaded = false;
        dbWrite([&] { loaded = updateStoredDictionary(); });
        QVERIFY(loaded);
        const auto amoxil = addCatalogueDrug("AMOXIL 250MG");
        const auto mixture = addCatalogueDrug("MIXTURE A");
        TDrugListForm list;
        QVERIFY(showAndActivate(&list));
        QString told;
        ModalDriver::expect([&](QWidget* d) {
            auto* review = qobject_cast<TLinkReviewForm*>(d);
            QVERIFY(review);
            QCOMPARE(column(review->grid, 1), (QStringList{"AMOXIL 250MG", "MIXTURE A"}));
            QCOMPARE(column(review->grid, 2),
                     (QStringList{QStringLiteral("自動配對"), QStringLiteral("未配對")}));
            review->grid->selectRow(0);
            pressKey(review, Qt::Key_F4);
            QCOMPARE(column(review->grid, 1), QStringList{"MIXTURE A"});
            ModalDriver::expect([&](QWidget* m) {
                told = dialogMessage(m);
                pressKey(m, Qt::Key_Return);
            });
            pressKey(review, Qt::Key_F4);
            QVERIFY(ModalDriver::waitDone());
            QVERIFY(activate(review));
            ModalDriver::expect([&](QWidget* f) {
                auto* form = qobject_cast<TDrugForm*>(f);
                QVERIFY(form);
                ModalDriver::expect([&](QWidget* p) {
                    auto* picker = qobject_cast<TIngredientForm*>(p);
                    QVERIFY(picker);
                    QTest::keyClicks(picker->search, "paracet");
                    QTest::keyClick(picker->search, Qt::Key_Return);
                    pressKey(picker, Qt::Key_F8);
                });
                form->remark->setFocus();
                pressKey(form, Qt::Key_F6);
                QVERIFY(ModalDriver::waitDone());
                QVERIFY(activate(form));
                pressKey(form, Qt::Key_F8);
            });
            pressKey(review, Qt::Key_F6);
            QVERIFY(ModalDriver::waitDone());
            QCOMPARE(review->grid->rowCount(), 0);
            QVERIFY(activate(review));
            pressKey(review, Qt::Key_Escape);
        });
        pressKey(&list, Qt::Key_F7);
        QVERIFY(ModalDriver::waitDone(20000));
        QVERIFY2(told.contains(QStringLiteral("'MIXTURE A' 未配對任何成分")), qPrintable(told));
        dbTestAccess::rollback(db.db()); // what was saved was committed
        QCOMPARE(linkNames(amoxil), QStringList{"AMOXICILLIN"});
        QCOMPARE(linkNames(mixture), QStringList{"PARACETAMOL"});
    }

    // F5 removes a wrong match after asking: the drug is no longer matched by its name (so the
    // check says it cannot check it) and leaves the review; No keeps it. Picking ingredients in
    // the drug form later links it again.
    void removesAMatch_data() {
        QTest::addColumn<bool>("yes");
        QTest::newRow("removed") << true;
        QTest::newRow("kept") << false;
    }

    void removesAMatch() {
        QFETCH(bool, yes);
        TempDatabase db;
        bool loaded = false;
        dbWrite([&] { loaded = updateStoredDictionary(); });
        QVERIFY(loaded);
        // A cough mixture whose name happens to match an ingredient's name.
        const auto syrup = addCatalogueDrug("CODEINE FREE SYRUP");
        const AllergyDictionary dictionary = AllergyDictionary::stored();
        auto matched = [&] {
            dbCursor<Drug> drug;
            drug.at(syrup);
            return drugIngredients(*drug, dictionary);
        };
        QVERIFY(matched().automatic);
        QVERIFY(!matched().ingredients.empty());
        TLinkReviewForm review(nullptr);
        QVERIFY(showAndActivate(&review));
        QCOMPARE(column(review.grid, 1), QStringList{"CODEINE FREE SYRUP"});
        review.grid->selectRow(0);
        QString asked;
        ModalDriver::expect([&](QWidget* d) {
            asked = dialogMessage(d);
            pressKey(d, yes ? Qt::Key_Y : Qt::Key_N);
        });
        pressKey(&review, Qt::Key_F5);
        QVERIFY(ModalDriver::waitDone());
        QVERIFY2(asked.contains(QStringLiteral("'CODEINE FREE SYRUP'")), qPrintable(asked));
        QCOMPARE(review.grid->rowCount(), yes ? 0 : 1);
        dbTestAccess::rollback(db.db());
        QCOMPARE(matched().automatic, !yes);
        QCOMPARE(matched().ingredients.empty(), yes);
        QCOMPARE(linksToReview(dictionary).size(), yes ? std::size_t(0) : std::size_t(1));
    }

    // A drug settled by F4 or F5 leaves the review and the next drug is selected; the other
    // rows stay as they were (the catalogue is not matched again for every key), in the order
    // a new review lists them.
    void settledRowLeavesTheReview_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("row");
        QTest::newRow("F4 in the middle") << int(Qt::Key_F4) << 1;
        QTest::newRow("F5 in the middle") << int(Qt::Key_F5) << 1;
        QTest::newRow("F4 on the last row") << int(Qt::Key_F4) << 2;
        QTest::newRow("F5 on the first row") << int(Qt::Key_F5) << 0;
    }

    void settledRowLeavesTheReview() {
        QFETCH(int, key);
        QFETCH(int, row);
        TempDatabase db;
        dbWrite([] { updateStoredDictionary(); });
        for (const char* name : {"AMOXIL 250MG", "ASPIRIN 80MG", "PANADOL 500MG"})
            addCatalogueDrug(name);
        TLinkReviewForm review(nullptr);
        QVERIFY(showAndActivate(&review));
        QCOMPARE(column(review.grid, 1),
                 (QStringList{"AMOXIL 250MG", "ASPIRIN 80MG", "PANADOL 500MG"}));
        QStringList left = column(review.grid, 1);
        left.removeAt(row);
        const int kept = row == 0 ? 1 : 0;
        const QTableWidgetItem* keptItem = review.grid->item(kept, 1);
        review.grid->selectRow(row);
        if (key == Qt::Key_F5)
            ModalDriver::expect([](QWidget* d) { pressKey(d, Qt::Key_Y); });
        pressKey(&review, Qt::Key(key));
        if (key == Qt::Key_F5)
            QVERIFY(ModalDriver::waitDone());
        QCOMPARE(column(review.grid, 1), left);
        QCOMPARE(review.grid->currentRow(), std::min(row, 1));
        QCOMPARE(review.grid->item(row == 0 ? 0 : kept, 1), keptItem);
        QStringList fresh;
        for (const LinkReviewRow& r : linksToReview(AllergyDictionary::stored()))
            fresh << r.name;
        QCOMPARE(fresh, left);
    }
};

DOSARIX_TEST_MAIN(TestLinkReview)
#include "test_linkreview.moc"
