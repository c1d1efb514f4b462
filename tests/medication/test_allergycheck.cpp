// The allergy dictionary, the reading of allergy texts into coded entries and the check of a
// drug against them; the dictionary loaded into a data file, old and new.
#include "medication/allergies.h"
#include "medication/dictionary.h"
#include "storage/storage.h"
#include "tests/support/testsupport.h"

#include <sqlite3.h>

namespace {

// Tests that need no data file read, match and check against the built-in dictionary through this.
// The database tests below compare the stored copy with it, for example its version and its row
// counts.
const AllergyDictionary& dictionary() {
    return AllergyDictionary::builtIn();
}

// Maps each verdict to the name the check rows expect. The two strongest map to the same words
// that end the warning reasons (注意, 禁用), so the expected column reads like the warnings.
QString verdictName(AllergyVerdict v) {
    switch (v) {
    case AllergyVerdict::None:
        return QStringLiteral("none");
    case AllergyVerdict::CannotCheck:
        return QStringLiteral("cannot check");
    case AllergyVerdict::Caution:
        return QStringLiteral("注意");
    case AllergyVerdict::Forbidden:
        return QStringLiteral("禁用");
    }
    // Reached only for a value outside the four enumerators. The empty name then differs from each
    // expected verdict, all of which are non-empty.
    return QString();
}

// "kind:text" for each entry, with ":reaction" when there is one.
QStringList entryList(const ResidentAllergies& allergies) {
    // Worked example: "PENICILLIN (皮疹)" reads to one class entry, which lists as
    // "類別:PENICILLIN=PENICILLINS:皮疹". An uncoded "Fish oil" gets neither an '=' part nor a
    // reaction and lists as "未編碼:Fish oil".
    QStringList list;
    for (const AllergyEntry& e : allergies.entries) {
        QString item = entryKindName(e.kind) + QLatin1Char(':') + e.text;
        if (e.kind == AllergyEntryKind::Class)
            item += QLatin1Char('=') + e.classKey;
        if (e.kind == AllergyEntryKind::Ingredient)
            item += QLatin1Char('=') + e.ingredients.join(QLatin1Char('+'));
        if (!e.reaction.isEmpty())
            item += QLatin1Char(':') + e.reaction;
        list << item;
    }
    return list;
}

// A catalogue drug with no stored links: the check matches its name against the dictionary.
Drug drugNamed(const QString& name) {
    // Ingredients are left empty, so drugIngredients has no stored links and falls back to the
    // name. matchesDrugNames checks that the result is then marked automatic.
    Drug d;
    d.name = name;
    return d;
}

// Takes the single COUNT(*) column from the first step of the statement on the current database.
// The table name is appended to the SQL as given.
int rows(const char* table) {
    dbStatement count(tavroDatabase::current(), std::string("SELECT COUNT(*) FROM ") + table);
    count.step();
    return sqlite3_column_int(count.get(), 0);
}

// Keeps the order of found.ingredients, so each QCOMPARE of these lists also checks order, e.g.
// AMOXICILLIN before CLAVULANIC ACID.
QStringList ingredientNames(const DrugIngredients& found) {
    QStringList names;
    for (const IngredientInfo& i : found.ingredients)
        names << i.name;
    return names;
}

} // namespace

// The slots up to warningLines work in memory on the built-in dictionary. The last three open a
// TempDatabase and work on the stored copy, with links held as object ids.
class TestAllergyCheck : public QObject {
    Q_OBJECT

private slots:
    // Checks four things: a positive version, the listed class keys, one owner per normalised
    // name, and the shape of each ATC code.
    void builtInDictionaryIsSound() {
        const AllergyDictionary& d = dictionary();
        QVERIFY(d.version > 0);
        // The classes that matter in old age are all there.
        for (const char* key :
             {"PENICILLINS", "CEPHALOSPORINS", "SULFONAMIDES", "NSAIDS", "SALICYLATES", "OPIOIDS",
              "ACE_INHIBITORS", "MACROLIDES", "FLUOROQUINOLONES", "TETRACYCLINES", "STATINS",
              "SULFONYLUREAS", "AROMATIC_ANTICONVULSANTS", "IODINATED_CONTRAST"})
            QVERIFY2(d.findClass(QString::fromLatin1(key)), key);
        // Every name leads to one meaning: a name that is two ingredients' (not a combination's
        // brand) or both a class's and an ingredient's would code an entry by chance.
        QHash<QString, QString> owner;
        // Names are compared by their words joined with one blank, so "co-trimoxazole" and "CO
        // TRIMOXAZOLE" are the same name. A second claim by another owner fails; a repeat by the
        // same owner passes, as when a synonym repeats the name.
        auto claim = [&](const QString& name, const QString& who) {
            const QString words = nameWords(name).join(QLatin1Char(' '));
            QVERIFY2(!owner.contains(words) || owner[words] == who,
                     qPrintable(name + QStringLiteral(": ") + owner[words] + QStringLiteral(", ") +
                                who));
            owner[words] = who;
        };
        // Class aliases are claimed under the class key, and ingredient names under the ingredient
        // name. Brands are not claimed, since a combination brand such as AUGMENTIN names two
        // ingredients by design.
        for (const ClassInfo& c : d.classes)
            for (const QString& alias : c.aliases)
                claim(alias, c.key);
        for (const IngredientInfo& i : d.ingredients)
            for (const QString& n : QStringList{i.name} + i.synonyms + i.chiNames)
                claim(n, i.name);
        // An ATC code is a WHO code or nothing.
        static const QRegularExpression atc(
            QStringLiteral("^([A-Z][0-9]{2}[A-Z]{0,2}([0-9]{2})?)?$"));
        // The pattern takes an empty code, or a letter, two digits, up to two letters and an
        // optional two digits. "J01CA04" splits as J, 01, CA, 04; "J01C" also passes.
        for (const IngredientInfo& i : d.ingredients)
            QVERIFY2(atc.match(i.atc).hasMatch(), qPrintable(i.name));
    }

    // Each text has one defect: no version line, an ingredient naming class NOSUCH, a class naming
    // B as a cross-reaction although B is never declared, an ingredient row cut after its name, or
    // a first field that is no known row kind.
    void malformedDictionaryIsRefused_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("no version") << QStringLiteral("class\tA\t\tA\t\tA\t\n");
        QTest::newRow("unknown class")
            << QStringLiteral("version\t1\ningredient\tX\t\t\t\t\tNOSUCH\tsource\n");
        QTest::newRow("unknown cross-reaction")
            << QStringLiteral("version\t1\nclass\tA\t\tA\t\tA\tB\tsource\n");
        QTest::newRow("short row") << QStringLiteral("version\t1\ningredient\tX\n");
        QTest::newRow("unknown row") << QStringLiteral("version\t1\nbrand\tX\n");
    }
    void malformedDictionaryIsRefused() {
        QFETCH(QString, text);
        // Fails when parse returns normally or throws something other than dbException.
        QVERIFY_THROWS_EXCEPTION(dbException, AllergyDictionary::parse(text));
    }

    // nameWords upper-cases Latin letters and splits at blanks, hyphens and '+'. It also splits
    // where a Chinese run meets Latin letters or digits, and keeps the Chinese run whole. The last
    // row checks that a character stored as two UTF-16 units stays with its run.
    void words_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("strength") << "Augmentin 375mg" << QStringList{"AUGMENTIN", "375MG"};
        QTest::newRow("hyphen and plus")
            << "CO-TRIMOXAZOLE+X" << QStringList{"CO", "TRIMOXAZOLE", "X"};
        QTest::newRow("Chinese run kept whole")
            << QStringLiteral("必理痛 500毫克")
            << QStringList{QStringLiteral("必理痛"), "500", QStringLiteral("毫克")};
        QTest::newRow("Chinese after Latin")
            << QStringLiteral("維他命C") << QStringList{QStringLiteral("維他命"), "C"};
        QTest::newRow("rare character outside the basic plane")
            << QStringLiteral("𠀋丸 X") << QStringList{QStringLiteral("𠀋丸"), "X"};
    }
    void words() {
        QFETCH(QString, text);
        QFETCH(QStringList, words);
        QCOMPARE(nameWords(text), words);
    }

    // Statuses go in as int because the enum is not a registered QTest column type;
    // readsAllergyTexts compares them the same way.
    void readsAllergyTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("entries");
        const int notAsked = int(AllergyStatus::NotAsked);
        const int none = int(AllergyStatus::NoKnownAllergy);
        const int recorded = int(AllergyStatus::Recorded);
        QTest::newRow("blank is not asked") << " " << notAsked << QStringList{};
        // "nkda" in lower case reads like the stored no-allergy text, so the reading ignores case.
        QTest::newRow("no known drug allergy") << noKnownAllergyText << none << QStringList{};
        QTest::newRow("NKDA") << "nkda" << none << QStringList{};
        QTest::newRow("classes in English and Chinese, one uncoded")
            << QStringLiteral("PENICILLIN, 青黴、Fish oil") << recorded
            << QStringList{QStringLiteral("類別:PENICILLIN=PENICILLINS"),
                           QStringLiteral("類別:青黴=PENICILLINS"),
                           QStringLiteral("未編碼:Fish oil")};
        QTest::newRow("a brand is its ingredients")
            << "AUGMENTIN" << recorded
            << QStringList{QStringLiteral("成分:AUGMENTIN=AMOXICILLIN+CLAVULANIC ACID")};
        QTest::newRow("synonym and Chinese brand")
            << QStringLiteral("acetaminophen；必理痛") << recorded
            << QStringList{QStringLiteral("成分:acetaminophen=PARACETAMOL"),
                           QStringLiteral("成分:必理痛=PARACETAMOL")};
        QTest::newRow("blank-separated names that each code")
            << "PENICILLIN SULPHA" << recorded
            << QStringList{QStringLiteral("類別:PENICILLIN=PENICILLINS"),
                           QStringLiteral("類別:SULPHA=SULFONAMIDES")};
        QTest::newRow("reactions in brackets")
            << QStringLiteral("PENICILLIN (皮疹)；磺胺（氣喘）") << recorded
            << QStringList{QStringLiteral("類別:PENICILLIN=PENICILLINS:皮疹"),
                           QStringLiteral("類別:磺胺=SULFONAMIDES:氣喘")};
        // The run is one word and no dictionary name equals all of it. The whole run therefore
        // stays uncoded, although it begins with the coded 青黴 from the row above.
        QTest::newRow("a Chinese fragment is not a name")
            << QStringLiteral("青黴素類藥物") << recorded
            << QStringList{QStringLiteral("未編碼:青黴素類藥物")};
        // Matching is by whole words. ACETAMINOPHEN is never read as ACE followed by more letters,
        // and ACE alone is the class.
        QTest::newRow("ACE is the class, ACETAMINOPHEN the ingredient")
            << "ACE / ACETAMINOPHEN" << recorded
            << QStringList{QStringLiteral("類別:ACE=ACE_INHIBITORS"),
                           QStringLiteral("成分:ACETAMINOPHEN=PARACETAMOL")};
        // The no-allergy text stands beside another entry here, so it becomes an uncoded entry of
        // its own and the status is Recorded, not NoKnownAllergy.
        QTest::newRow("no allergy beside an allergy keeps both")
            << QStringLiteral("無已知藥物過敏, SULFA") << recorded
            << QStringList{QStringLiteral("未編碼:無已知藥物過敏"),
                           QStringLiteral("類別:SULFA=SULFONAMIDES")};
    }
    // The second reading of allergyText(read) checks that the saved text loses nothing. The same
    // status and the same entry list must come back for each row.
    void readsAllergyTexts() {
        QFETCH(QString, text);
        QFETCH(int, status);
        QFETCH(QStringList, entries);
        const ResidentAllergies read = readAllergies(text, dictionary());
        QCOMPARE(int(read.status), status);
        QCOMPARE(entryList(read), entries);
        // The readable text reads back into the same entries.
        const ResidentAllergies again = readAllergies(allergyText(read), dictionary());
        QCOMPARE(int(again.status), status);
        QCOMPARE(entryList(again), entries);
    }

    // The allergy window's edits: typed entries are read like a text, kept once, removed; "no
    // known allergy" is a state apart from blank and never hides recorded entries.
    void editsEntries() {
        ResidentAllergies a;
        // A default ResidentAllergies is in the not-asked state, shown as 未問 like a blank box.
        QCOMPARE(allergyStatusText(a), QStringLiteral("未問"));
        QVERIFY(setNoKnownAllergy(a, true));
        QCOMPARE(allergyText(a), noKnownAllergyText);
        QCOMPARE(allergyStatusText(a), noKnownAllergyText);
        // The reaction given in one call goes to each entry of that call, as the next text shows,
        // and the entries replace the no-allergy state.
        addAllergyEntries(a, QStringLiteral("PENICILLIN, Fish oil"), QStringLiteral("皮疹"),
                          dictionary());
        QCOMPARE(int(a.status), int(AllergyStatus::Recorded));
        QCOMPARE(allergyText(a), QStringLiteral("PENICILLIN (皮疹), Fish oil (皮疹)"));
        QCOMPARE(allergyStatusText(a), QStringLiteral("1 項未編碼"));
        // A name already entered, in any case, adds nothing, and a blank-only text adds nothing,
        // so two entries remain.
        addAllergyEntries(a, QStringLiteral("penicillin"), QString(), dictionary());
        addAllergyEntries(a, QStringLiteral("  "), QString(), dictionary());
        QCOMPARE(a.entries.size(), std::size_t(2));
        // Returns false now that entries are recorded: the no-allergy state cannot be set over
        // them.
        QVERIFY(!setNoKnownAllergy(a, true));
        QCOMPARE(entryMeaning(a.entries[0], dictionary()), QStringLiteral("青黴素類 (J01C)"));
        QCOMPARE(entryMeaning(a.entries[1], dictionary()), QStringLiteral("未編碼"));
        addAllergyEntries(a, QStringLiteral("AUGMENTIN"), QString(), dictionary());
        QCOMPARE(entryMeaning(a.entries[2], dictionary()),
                 QStringLiteral("AMOXICILLIN + CLAVULANIC ACID"));
        // Removing the uncoded "Fish oil" leaves only coded entries, so the status text turns from
        // "1 項未編碼" to 已編碼.
        removeAllergyEntry(a, 1);
        QCOMPARE(allergyText(a), QStringLiteral("PENICILLIN (皮疹), AUGMENTIN"));
        QCOMPARE(allergyStatusText(a), QStringLiteral("已編碼"));
        // Index 5 is past the end of the two entries. The two removals at index 0 then empty the
        // list, and the status goes back to NotAsked, not to NoKnownAllergy.
        removeAllergyEntry(a, 5);
        removeAllergyEntry(a, 0);
        removeAllergyEntry(a, 0);
        QCOMPARE(int(a.status), int(AllergyStatus::NotAsked));
        QCOMPARE(allergyText(a), QString());
    }

    // The state beside the 過敏藥物 box, and whether it is shown in red for a nurse to look
    // again: a blank box was never asked, an uncoded entry cannot be checked.
    void statusBesideBox_data() {
        // needsLook is true for a blank box and whenever any entry is uncoded. The count in "N
        // 項未編碼" is the number of uncoded entries, e.g. 2 for "Fish oil, 海鮮".
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("needsLook");
        QTest::newRow("blank") << QString() << QStringLiteral("未問") << true;
        QTest::newRow("blanks only") << QStringLiteral("  ") << QStringLiteral("未問") << true;
        QTest::newRow("no known allergy") << noKnownAllergyText << noKnownAllergyText << false;
        QTest::newRow("class coded")
            << QStringLiteral("PENICILLIN") << QStringLiteral("已編碼") << false;
        QTest::newRow("brand coded")
            << QStringLiteral("AUGMENTIN (皮疹)") << QStringLiteral("已編碼") << false;
        QTest::newRow("one uncoded among coded")
            << QStringLiteral("PENICILLIN, Fish oil") << QStringLiteral("1 項未編碼") << true;
        QTest::newRow("all uncoded")
            << QStringLiteral("Fish oil, 海鮮") << QStringLiteral("2 項未編碼") << true;
    }
    // Both the state text and the red flag come from the read entries, not from the raw text.
    void statusBesideBox() {
        QFETCH(QString, text);
        QFETCH(QString, status);
        QFETCH(bool, needsLook);
        const ResidentAllergies read = readAllergies(text, dictionary());
        QCOMPARE(allergyStatusText(read), status);
        QCOMPARE(allergiesNeedLook(read), needsLook);
    }

    // Realistic entries of Hong Kong records against catalogue drugs, the strongest verdict
    // over the entries and what the warning says for it.
    void check_data() {
        QTest::addColumn<QString>("allergies");
        QTest::addColumn<QString>("drug");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<QString>("reason");
        // Row names are "allergies x drug", and the verdict literal is read as UTF-8 because of
        // the Chinese verdicts. The reason defaults to empty, and check tests it with contains, so
        // a row without a reason checks only the verdict.
        auto row = [](const QString& a, const QString& d, const char* v, const QString& r = {}) {
            QTest::addRow("%s x %s", qPrintable(a), qPrintable(d))
                << a << d << QString::fromUtf8(v) << r;
        };
        row("PENICILLIN", "AUGMENTIN 375MG", "禁用",
            QStringLiteral("AMOXICILLIN 屬青黴素類，禁用"));
        row("PENICILLIN", "AMOXICILLIN 500MG CAP", "禁用");
        // A cross-reacting class gives 注意, not 禁用, and the reason names both classes.
        row("PENICILLIN", "CEFALEXIN 250MG", "注意",
            QStringLiteral("CEFALEXIN 屬頭孢菌素類，與青黴素類可有交叉過敏，注意"));
        row("Penicillin", "TAZOCIN 4.5G INJ", "禁用", QStringLiteral("PIPERACILLIN 屬青黴素類"));
        row("PENICILLINS", "PENICILLIN V 250MG", "禁用");
        row(QStringLiteral("青黴"), "AMOXIL 250MG", "禁用");
        row(QStringLiteral("盤尼西林"), "CLOXACILLIN 500MG", "禁用");
        row(QStringLiteral("青黴素"), "FLUCLOXACILLIN 250MG", "禁用");
        row("PENICILLIN (RASH)", "AUGMENTIN 625MG", "禁用");
        row("PENICILLIN", "PARACETAMOL 500MG", "none");
        row("SULPHA", "SEPTRIN", "禁用", QStringLiteral("SULFAMETHOXAZOLE 屬磺胺類，禁用"));
        row("SULFA DRUGS", "BACTRIM DS", "禁用");
        row(QStringLiteral("磺胺"), "CO-TRIMOXAZOLE 480MG", "禁用");
        row("SULPHA", "TRIMETHOPRIM 100MG", "none");
        row("SULPHA", "GLICLAZIDE 80MG", "none");
        row("PENICILLIN SULPHA", "SEPTRIN", "禁用");
        row(QStringLiteral("必理痛"), "PANADOL 500MG", "禁用",
            QStringLiteral("含 PARACETAMOL，禁用"));
        row("ACETAMINOPHEN", QStringLiteral("必理痛"), "禁用");
        row("ASPIRIN", "IBUPROFEN 200MG", "注意",
            QStringLiteral("IBUPROFEN 屬非類固醇消炎藥，與 ASPIRIN 可有交叉過敏，注意"));
        row("ASPIRIN", "CARDIPRIN 100MG", "禁用");
        row(QStringLiteral("阿士匹靈"), "ASPIRIN 80MG", "禁用");
        // The side matters: an NSAID entry against CARDIPRIN gives 注意, while an ASPIRIN entry
        // against the same drug (508) gives 禁用.
        row("NSAID", "CARDIPRIN 100MG", "注意");
        row("NSAIDS", "DICLOFENAC 50MG", "禁用");
        row("NSAID", "ARCOXIA 90MG", "禁用");
        row("ACE INHIBITOR", "ENALAPRIL 5MG", "禁用",
            QStringLiteral("ENALAPRIL 屬血管緊張素轉換酶抑制劑，禁用"));
        row("ACE", "CAPTOPRIL 25MG", "禁用");
        // Whole words again: the ACE class entry does not catch ACETAMINOPHEN.
        row("ACE", "ACETAMINOPHEN 500MG", "none");
        row("CODEINE", "MORPHINE 10MG", "禁用",
            QStringLiteral("MORPHINE 與 CODEINE 同屬鴉片類，禁用"));
        row("OPIOID", "TRAMADOL 50MG", "禁用");
        row("AMOXICILLIN", "AMPICILLIN 500MG", "禁用");
        row("AUGMENTIN", "ZINNAT 250MG", "注意");
        row("CEPHALOSPORIN", "AMOXIL 250MG", "注意");
        row("TETRACYCLINE", "DOXYCYCLINE 100MG", "禁用");
        row("MACROLIDES", "KLACID 500MG", "禁用");
        row("QUINOLONE", "CIPROFLOXACIN 500MG", "禁用");
        row("STATIN", "LIPITOR 20MG", "禁用");
        row("CARBAMAZEPINE", "PHENYTOIN 100MG", "禁用");
        row("ALLOPURINOL", "ZYLORIC 100MG", "禁用");
        row("CONTRAST", "OMNIPAQUE 300", "禁用");
        // Never a false alarm from a word inside another, nor a 禁用 the dictionary cannot back.
        row("FISH OIL", "CASTOR OIL", "cannot check", unlinkedDrugText);
        row("FISH OIL", "FISH OIL 1000MG CAP", "禁用");
        // Here the drug is matched, but the entry is uncoded, so the reason names the entry
        // instead of the drug.
        row("SEAFOOD", "PANADOL 500MG", "cannot check", QStringLiteral("「SEAFOOD」未編碼"));
        row(QStringLiteral("海鮮"), "PANADOL 500MG", "cannot check");
        row("ALLOPURINOL", "COLCHICINE 0.5MG", "cannot check", unlinkedDrugText);
        row("IODINE", "POVIDONE IODINE SOLUTION", "禁用");
        // The no-allergy text and a blank text have no entries, so nothing is checked and the
        // verdict stays none even for unmatched drugs.
        row(noKnownAllergyText, "AUGMENTIN 375MG", "none");
        row("NKDA", "CASTOR OIL", "none");
        row("", "AUGMENTIN 375MG", "none");
        // Two entries, each checked on its own. The strongest of their verdicts decides, here 注意.
        row("SULPHA, PENICILLIN", "ZINNAT 250MG", "注意");
    }
    void check() {
        QFETCH(QString, allergies);
        QFETCH(QString, drug);
        QFETCH(QString, verdict);
        QFETCH(QString, reason);
        const ResidentAllergies read = readAllergies(allergies, dictionary());
        const DrugIngredients found = drugIngredients(drugNamed(drug), dictionary());
        const std::vector<EntryCheck> results =
            checkAllergies(read, drug, found.ingredients, dictionary());
        // One EntryCheck per read entry: each entry gets its own verdict and reason.
        QCOMPARE(results.size(), read.entries.size());
        AllergyVerdict strongest = AllergyVerdict::None;
        QStringList reasons;
        for (const EntryCheck& r : results) {
            // std::max relies on the order None, CannotCheck, Caution, Forbidden. A CannotCheck
            // from one entry therefore yields to a Caution from another.
            strongest = std::max(strongest, r.verdict);
            reasons << r.reason;
        }
        QCOMPARE(verdictName(strongest), verdict);
        const QString all = reasons.join(QLatin1Char('\n'));
        // The joined reasons are printed when the expected wording is not among them.
        QVERIFY2(all.contains(reason), qPrintable(all));
    }

    // Names match as whole consecutive words anywhere in the drug name. "CLAVULANIC 125MG" holds
    // only the first word of CLAVULANIC ACID and matches nothing. A name given twice is listed
    // once.
    void matchesDrugNames_data() {
        QTest::addColumn<QString>("drug");
        QTest::addColumn<QStringList>("ingredients");
        QTest::newRow("name") << "AMOXICILLIN 500MG CAP" << QStringList{"AMOXICILLIN"};
        QTest::newRow("combination brand")
            << "AUGMENTIN 375MG" << QStringList{"AMOXICILLIN", "CLAVULANIC ACID"};
        QTest::newRow("two names")
            << "PARACETAMOL + CODEINE" << QStringList{"PARACETAMOL", "CODEINE"};
        QTest::newRow("word inside a word") << "ACETAMINOPHENOL" << QStringList{};
        QTest::newRow("Chinese brand whole")
            << QStringLiteral("必理痛 500毫克") << QStringList{"PARACETAMOL"};
        QTest::newRow("Chinese fragment") << QStringLiteral("必理痛特強") << QStringList{};
        QTest::newRow("two words at the end")
            << "TAB CLAVULANIC ACID" << QStringList{"CLAVULANIC ACID"};
        QTest::newRow("first of two words only") << "CLAVULANIC 125MG" << QStringList{};
        QTest::newRow("named twice, listed once")
            << "AMOXICILLIN / AMOXICILLIN" << QStringList{"AMOXICILLIN"};
        QTest::newRow("lower case") << "amoxicillin 250mg" << QStringList{"AMOXICILLIN"};
        QTest::newRow("nothing but separators") << " - / " << QStringList{};
    }
    // Alone and with the matcher a review of the whole catalogue makes once.
    void matchesDrugNames() {
        QFETCH(QString, drug);
        QFETCH(QStringList, ingredients);
        const DrugIngredients found = drugIngredients(drugNamed(drug), dictionary());
        // automatic is true because drugNamed gives no links. The second path, through a
        // DrugNameMatcher built once, must give the same names in the same order.
        QVERIFY(found.automatic);
        QCOMPARE(ingredientNames(found), ingredients);
        const DrugNameMatcher matcher(dictionary());
        QCOMPARE(ingredientNames(drugIngredients(drugNamed(drug), dictionary(), matcher)),
                 ingredients);
    }

    // Every name of the built-in dictionary, in a drug's name, matches what comparing the drug's
    // words with every name of the dictionary in turn matches.
    void matcherFindsWhatEveryNameFinds() {
        // Builds each drug name three ways from each name of each ingredient, brands included: the
        // name alone, with words around it, and with X stuck to its last word plus "5ML".
        const AllergyDictionary& d = dictionary();
        const DrugNameMatcher matcher(d);
        int compared = 0;
        for (const IngredientInfo& ingredient : d.ingredients) {
            QStringList names = QStringList{ingredient.name} + ingredient.synonyms +
                                ingredient.chiNames + ingredient.brands;
            for (const QString& name : names) {
                for (const QString& drug : {name, QStringLiteral("TAB ") + name + " 500MG",
                                            name + QStringLiteral("X 5ML")}) {
                    // The expected list is brute force. It holds each ingredient, in dictionary
                    // order, having any name whose words containsWords finds among the drug's
                    // words.
                    const QStringList words = nameWords(drug);
                    std::vector<const IngredientInfo*> expected;
                    for (const IngredientInfo& i : d.ingredients) {
                        const QStringList all =
                            QStringList{i.name} + i.synonyms + i.chiNames + i.brands;
                        if (std::any_of(all.begin(), all.end(), [&](const QString& n) {
                                return containsWords(words, nameWords(n));
                            }))
                            expected.push_back(&i);
                    }
                    // The vectors hold addresses inside d.ingredients. The matcher must return
                    // pointers into the dictionary it was built from, in the same order.
                    QCOMPARE(matcher.match(drug), expected);
                    ++compared;
                }
            }
        }
        // Three drug names per name, so more than 300 comparisons means over 100 names were tried.
        // This keeps a near-empty dictionary from passing.
        QVERIFY(compared > 300);
    }

    // The warning before a drug is added: one line per concern, and the unlinked drug said.
    void warningLines() {
        // A concern is written as 過敏「entry」 followed by the entry's reason. A drug matched by
        // nothing gives just the unlinked-drug text. A matched drug with no concern, or no entries
        // at all, gives no lines.
        QCOMPARE(allergyWarningLines("PENICILLIN", drugNamed("AUGMENTIN 375MG"), dictionary()),
                 QStringList{QStringLiteral("過敏「PENICILLIN」: AMOXICILLIN 屬青黴素類，禁用")});
        QCOMPARE(allergyWarningLines("PENICILLIN", drugNamed("CASTOR OIL"), dictionary()),
                 QStringList{unlinkedDrugText});
        QCOMPARE(allergyWarningLines("PENICILLIN", drugNamed("PANADOL"), dictionary()),
                 QStringList{});
        QCOMPARE(allergyWarningLines(noKnownAllergyText, drugNamed("CASTOR OIL"), dictionary()),
                 QStringList{});
        QCOMPARE(allergyWarningLines("", drugNamed("CASTOR OIL"), dictionary()), QStringList{});
    }

    // Links the user confirmed win over the name: a drug linked to nothing the allergy names
    // passes, although its name would have matched.
    void storedLinksOverName() {
        TempDatabase db;
        dbEdit edit; // what the test writes is never kept
        QVERIFY(updateStoredDictionary());
        const AllergyDictionary stored = AllergyDictionary::stored();
        Drug drug = drugNamed("AUGMENTIN 375MG");
        // The link holds the stored row's id, so findIngredient on the stored dictionary must find
        // PARACETAMOL.
        drug.ingredients.append(dbReference<Ingredient>(stored.findIngredient("PARACETAMOL")->id));
        const DrugIngredients found = drugIngredients(drug, stored);
        // The stored link wins: not automatic, and only PARACETAMOL, although the name AUGMENTIN
        // alone gives AMOXICILLIN and CLAVULANIC ACID.
        QVERIFY(!found.automatic);
        QCOMPARE(ingredientNames(found), QStringList{"PARACETAMOL"});
        const dbReference<Ingredient> home = addHomeIngredient(QStringLiteral("fish oil"));
        // Read again after adding the home's ingredient, which is stored upper-cased and marked as
        // not from the dictionary.
        const AllergyDictionary withHome = AllergyDictionary::stored();
        QVERIFY(withHome.findIngredient(home.oid));
        QCOMPARE(withHome.findIngredient(home.oid)->name, QStringLiteral("FISH OIL"));
        QVERIFY(!withHome.findIngredient(home.oid)->fromDictionary);
        // The home's ingredient codes the entry, and the check finds it by the link.
        Drug capsule = drugNamed("OMEGA-3 CAPSULE");
        capsule.ingredients.append(home);
        QCOMPARE(allergyWarningLines("FISH OIL", capsule, withHome),
                 QStringList{QStringLiteral("過敏「FISH OIL」: 含 FISH OIL，禁用")});
    }

    // Loaded once per dictionary version; a newer one updates rows in place, so the drug
    // keeps its links, and leaves the home's own ingredients as they were.
    void newerDictionaryKeepsLinks() {
        TempDatabase db;
        dbEdit edit; // what the test writes is never kept
        QVERIFY(updateStoredDictionary());
        // A second load of the same version returns false, and the row counts still equal the
        // built-in dictionary's sizes.
        QVERIFY(!updateStoredDictionary());
        QCOMPARE(rows("Ingredient"), int(dictionary().ingredients.size()));
        QCOMPARE(rows("AllergyClass"), int(dictionary().classes.size()));
        const AllergyDictionary first = AllergyDictionary::stored();
        QCOMPARE(first.version, dictionary().version);
        const oid_t amoxicillin = first.findIngredient("AMOXICILLIN")->id;
        const dbReference<Ingredient> home = addHomeIngredient(QStringLiteral("FISH OIL"));
        Drug drug = drugNamed("MY AMOXICILLIN");
        drug.ingredients.append(dbReference<Ingredient>(amoxicillin));
        drug.ingredients.append(home);
        const dbReference<Drug> ref = insert(drug);

        const AllergyDictionary newer = AllergyDictionary::parse(
            QStringLiteral("version\t%1\n"
                           "class\tPENICILLINS\tJ01C\tPENICILLINS\t青黴素類\tPENICILLIN\t\tsource\n"
                           "ingredient\tAMOXICILLIN\tJ01CA04\t\t\tNEWBRAND\tPENICILLINS\tsource\n"
                           "ingredient\tNEWCILLIN\t\t\t\t\tPENICILLINS\tsource\n")
                .arg(dictionary().version + 1));
        // The newer text holds AMOXICILLIN with a new brand and adds NEWCILLIN. Ingredient rows
        // grow by 2, the home's FISH OIL and NEWCILLIN, because AMOXICILLIN is updated in its old
        // row.
        QVERIFY(updateStoredDictionary(newer));
        const AllergyDictionary second = AllergyDictionary::stored();
        QCOMPARE(second.version, dictionary().version + 1);
        QCOMPARE(rows("Ingredient"), int(dictionary().ingredients.size()) + 2);
        dbCursor<Drug> stored;
        stored.at(ref);
        // The drug's links hold the old ids, and they still lead to AMOXICILLIN and FISH OIL after
        // the update.
        QCOMPARE(ingredientNames(drugIngredients(*stored, second)),
                 (QStringList{"AMOXICILLIN", "FISH OIL"}));
        // The brands are replaced by the newer row's list, not merged with the old one.
        QCOMPARE(second.findIngredient(amoxicillin)->brands, QStringList{"NEWBRAND"});
        QVERIFY(second.findIngredient("NEWCILLIN"));
        QVERIFY(second.findIngredient("CEFALEXIN")); // dropped by the newer one, kept
        QVERIFY(!second.findIngredient(home.oid)->fromDictionary);
    }

    // A data file from before the dictionary: open adds the tables and the drugs' links
    // column; once the dictionary is loaded its allergy texts read coded and its drugs are
    // matched by name, and nothing of the home's text changes.
    void olderDataFileReadsCoded() {
        TempDatabase db;
        Patient p;
        p.sid = "3";
        // The allergy text is kept in the resident's engName field, and the test reads it back
        // from there.
        p.engName = QStringLiteral("PENICILLIN, 磺胺 (皮疹), FISH OIL");
        dbReference<Patient> resident;
        dbReference<Drug> augmentin;
        dbWrite([&] {
            resident = insert(p);
            augmentin = insert(drugNamed("AUGMENTIN 375MG"));
        });
        // Closed before runSqlOnFile changes the file outside this connection. Reopening then runs
        // the upgrade described above.
        db.db().close();
        QString error;
        QVERIFY2(
            runSqlOnFile(db.filePath("Dosarix.tvr"),
                         "DROP TABLE Ingredient; DROP TABLE AllergyClass;"
                         "DROP TABLE DictionaryInfo; ALTER TABLE Drug DROP COLUMN ingredients;",
                         &error),
            qPrintable(error));
        QVERIFY(db.db().open());
        bool loaded = false;
        dbWrite([&] { loaded = updateStoredDictionary(); });
        QVERIFY(loaded);
        const AllergyDictionary stored = AllergyDictionary::stored();
        dbCursor<Patient> patient;
        patient.at(resident);
        // Upgrading and loading leave the stored text exactly as written.
        QCOMPARE(patient->engName.toQString(), QStringLiteral("PENICILLIN, 磺胺 (皮疹), FISH OIL"));
        QCOMPARE(entryList(readAllergies(patient->engName.toQString(), stored)),
                 (QStringList{QStringLiteral("類別:PENICILLIN=PENICILLINS"),
                              QStringLiteral("類別:磺胺=SULFONAMIDES:皮疹"),
                              QStringLiteral("未編碼:FISH OIL")}));
        dbCursor<Drug> drug;
        drug.at(augmentin);
        // The re-added links column is empty, so the check falls back to the name and marks the
        // result automatic.
        QVERIFY(drug->ingredients.empty());
        const DrugIngredients found = drugIngredients(*drug, stored);
        QVERIFY(found.automatic);
        QCOMPARE(ingredientNames(found), (QStringList{"AMOXICILLIN", "CLAVULANIC ACID"}));
        // Of the three entries, only the penicillin one gives a line for AUGMENTIN.
        QCOMPARE(allergyWarningLines(patient->engName.toQString(), *drug, stored),
                 QStringList{QStringLiteral("過敏「PENICILLIN」: AMOXICILLIN 屬青黴素類，禁用")});
    }
};

DOSARIX_TEST_MAIN(TestAllergyCheck)
#include "test_allergycheck.moc"
