// Allergy warnings confirmed past: which concerns a line's record of them still leaves to ask,
// how the record grows, and the history row that keeps who confirmed what and why.
#include "medication/overrides.h"
#include "storage/storage.h"
#include "tests/support/testsupport.h"

namespace {

const AllergyDictionary& dictionary() {
    return AllergyDictionary::builtIn();
}

// The concerns of `drug` (matched to its ingredients by its name) for `allergies`.
std::vector<EntryCheck> concernsOf(const QString& allergies, const QString& drug) {
    Drug d;
    d.name = drug;
    return allergyConcerns(readAllergies(allergies, dictionary()), drug,
                           drugIngredients(d, dictionary()).ingredients, dictionary());
}

QStringList entries(const std::vector<EntryCheck>& concerns) {
    QStringList list;
    for (const EntryCheck& c : concerns)
        list << verdictText(c.verdict) + QLatin1Char(':') + c.entry;
    return list;
}

} // namespace

class TestOverrides : public QObject {
    Q_OBJECT

private slots:
    // Only 禁用 and 注意 need a reason; what cannot be checked and what does not concern the
    // drug are no concern; no record or 無已知藥物過敏 has none.
    void concerns_data() {
        QTest::addColumn<QString>("allergies");
        QTest::addColumn<QString>("drug");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("class, forbidden")
            << "PENICILLIN"
            << "AMOXIL 250MG" << QStringList{QStringLiteral("禁用:PENICILLIN")};
        QTest::newRow("cross-reacting class")
            << "PENICILLIN"
            << "CEFALEXIN 250MG" << QStringList{QStringLiteral("注意:PENICILLIN")};
        QTest::newRow("two entries, one concerns")
            << "SULPHA, PENICILLIN"
            << "AUGMENTIN 375MG" << QStringList{QStringLiteral("禁用:PENICILLIN")};
        QTest::newRow("unlinked drug") << "PENICILLIN"
                                       << "CASTOR OIL" << QStringList{};
        QTest::newRow("no known allergy")
            << QStringLiteral("無已知藥物過敏") << "AMOXIL 250MG" << QStringList{};
        QTest::newRow("blank") << ""
                               << "AMOXIL 250MG" << QStringList{};
    }
    void concerns() {
        QFETCH(QString, allergies);
        QFETCH(QString, drug);
        QFETCH(QStringList, expected);
        QCOMPARE(entries(concernsOf(allergies, drug)), expected);
    }

    // A line's record covers an entry confirmed at the same or a higher level, by its words
    // (case and blanks aside); a 注意 confirmed does not cover a 禁用, nor one entry another.
    void unconfirmed_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("allergies");
        QTest::addColumn<QString>("drug");
        QTest::addColumn<QStringList>("left");
        const QStringList forbidden{QStringLiteral("禁用:PENICILLIN")};
        QTest::newRow("nothing confirmed") << ""
                                           << "PENICILLIN"
                                           << "AMOXIL 250MG" << forbidden;
        QTest::newRow("confirmed at 禁用") << QStringLiteral("禁用\tPENICILLIN") << "PENICILLIN"
                                           << "AMOXIL 250MG" << QStringList{};
        QTest::newRow("other case and blanks")
            << QStringLiteral("禁用\tpenicillin ") << "PENICILLIN"
            << "AMOXIL 250MG" << QStringList{};
        QTest::newRow("禁用 covers 注意") << QStringLiteral("禁用\tPENICILLIN") << "PENICILLIN"
                                          << "CEFALEXIN 250MG" << QStringList{};
        QTest::newRow("注意 does not cover 禁用")
            << QStringLiteral("注意\tPENICILLIN") << "PENICILLIN"
            << "AMOXIL 250MG" << forbidden;
        QTest::newRow("another entry") << QStringLiteral("禁用\tSULPHA") << "PENICILLIN"
                                       << "AMOXIL 250MG" << forbidden;
        QTest::newRow("a row without its level") << QStringLiteral("PENICILLIN") << "PENICILLIN"
                                                 << "AMOXIL 250MG" << forbidden;
    }
    void unconfirmed() {
        QFETCH(QString, record);
        QFETCH(QString, allergies);
        QFETCH(QString, drug);
        QFETCH(QStringList, left);
        QCOMPARE(entries(unconfirmedConcerns(concernsOf(allergies, drug), record)), left);
    }

    // Confirming again replaces the entry's row (its new level); other rows stay; what the
    // record then holds covers what was confirmed.
    void mergesRecord() {
        const auto caution = concernsOf("PENICILLIN", "CEFALEXIN 250MG");
        const QString first = mergedOverride(QStringLiteral("禁用\tSULPHA"), caution);
        QCOMPARE(first, QStringLiteral("禁用\tSULPHA\n注意\tPENICILLIN"));
        const auto forbidden = concernsOf("PENICILLIN", "AMOXIL 250MG");
        QCOMPARE(unconfirmedConcerns(forbidden, first).size(), std::size_t(1));
        const QString second = mergedOverride(first, forbidden);
        QCOMPARE(second, QStringLiteral("禁用\tSULPHA\n禁用\tPENICILLIN"));
        QVERIFY(unconfirmedConcerns(forbidden, second).empty());
        QCOMPARE(mergedOverride(second, {}), second);
    }

    // Many lines concerned: the first rows are shown, the rest counted, and the question
    // always ends the warning so it is seen in the box.
    void longWarningsKeepTheQuestion() {
        const auto concerns = concernsOf("PENICILLIN", "AMOXIL 250MG");
        std::vector<LineConcerns> lines;
        for (int i = 1; i <= 6; ++i)
            lines.push_back({dbReference<DrugTake>(), QStringLiteral("DRUG%1").arg(i), concerns});
        const QString text = allergyChangeWarningText(lines, QStringLiteral("確定仍要儲存嗎?"));
        QVERIFY(text.contains(QStringLiteral("「DRUG4」過敏「PENICILLIN」")));
        QVERIFY(!text.contains(QStringLiteral("DRUG5")));
        QVERIFY(text.endsWith(QStringLiteral("另有 2 項\n確定仍要儲存嗎?")));
        std::vector<ResidentConcerns> residents;
        for (int bed = 1; bed <= 3; ++bed)
            residents.push_back({dbReference<Patient>(),
                                 QString::number(bed),
                                 QStringLiteral("院友%1").arg(bed),
                                 {lines[0]}});
        const QString catalogue =
            catalogueAllergyWarningText("AMOXIL 250MG", residents, QStringLiteral("確定要儲存嗎?"));
        QVERIFY(catalogue.contains(QStringLiteral("3 位院友")));
        QVERIFY(catalogue.contains(QStringLiteral("床 2 院友2 過敏「PENICILLIN」")));
        QVERIFY(!catalogue.contains(QStringLiteral("院友3")));
        QVERIFY(catalogue.endsWith(QStringLiteral("另有 1 項\n確定要儲存嗎?")));
    }

    // The history row of an override names the entry, its level, what the check found and the
    // reason, with the person given at the save.
    void historyRow() {
        TempDatabase db;
        dbEdit edit; // the resident form's save, never kept
        Patient p;
        p.sid = "1";
        const auto resident = insert(p);
        MedicationJournal journal;
        const auto concerns = concernsOf("PENICILLIN", "AMOXIL 250MG");
        journalOverride(journal, dbReference<DrugTake>(), "AMOXIL 250MG", concerns,
                        QStringLiteral("醫生已知悉"));
        storeMedicationChanges(resident, journal.changes(), dbDateTime(2026, 12, 1), "陳姑娘");
        const std::vector<HistoryRow> rows = medicationHistory(resident);
        QCOMPARE(rows.size(), std::size_t(1));
        QCOMPARE(rows[0].user, QStringLiteral("陳姑娘"));
        QCOMPARE(rows[0].action, QStringLiteral("確認過敏警告"));
        QCOMPARE(rows[0].drug, QStringLiteral("AMOXIL 250MG"));
        QCOMPARE(rows[0].detail, QStringLiteral("過敏「PENICILLIN」禁用 (%1), 原因: 醫生已知悉")
                                     .arg(concerns[0].reason));
    }
};

DOSARIX_TEST_MAIN(TestOverrides)
#include "test_overrides.moc"
