/*
 * Turns the free 過敏藥物 text into coded entries and checks a drug against them. readAllergies splits
 * the text into pieces and recognises a text that only says "no known allergy". It then removes a
 * trailing bracketed reaction from each piece and codes the piece through the dictionary's lookup,
 * splitting a several-word piece when every word codes. checkAllergies compares each entry with
 * each of the drug's ingredients and keeps the most serious verdict per entry in a Finding.
 * allergyWarningLines chains reading, drugIngredients and the check for the warning shown before a
 * drug is added. The editing helpers keep the status in step with the entries.
 */
#include "medication/allergies.h"

#include "storage/records.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// What homes write for "no known drug allergy"; the whole text must say only that.
bool saysNoKnownAllergy(const QString& piece) {
    // Each phrase is compared as nameWords, so case, spacing and punctuation do not matter:
    // "nkda." equals "NKDA".
    static const QStringList phrases{
        noKnownAllergyText, QStringLiteral("沒有已知藥物過敏"), QStringLiteral("NKDA"),
        QStringLiteral("NO KNOWN DRUG ALLERGY"), QStringLiteral("NO KNOWN DRUG ALLERGIES")};
    const QStringList words = nameWords(piece);
    return std::any_of(phrases.begin(), phrases.end(),
                       [&](const QString& p) { return nameWords(p) == words; });
}

AllergyEntry codedEntry(const QString& text, const QString& reaction,
                        const AllergyDictionary& dictionary) {
    AllergyEntry entry;
    entry.text = text;
    entry.reaction = reaction;
    // lookup tries classes first, then one ingredient by name, synonym or Chinese name, then every
    // ingredient with a matching brand. A class gives a Class entry, any ingredients give an
    // Ingredient entry, and otherwise the kind stays Uncoded.
    const AllergyDictionary::Named named = dictionary.lookup(text);
    if (named.cls) {
        entry.kind = AllergyEntryKind::Class;
        entry.classKey = named.cls->key;
    } else if (!named.ingredients.empty()) {
        entry.kind = AllergyEntryKind::Ingredient;
        for (const IngredientInfo* i : named.ingredients)
            entry.ingredients << i->name;
    }
    return entry;
}

// " 名稱" for a class without a Chinese name, so the sentence around it reads.
QString className(const ClassInfo& c) {
    return c.chiName.isEmpty() ? QLatin1Char(' ') + c.name : c.chiName;
}

bool crossReact(const ClassInfo& a, const ClassInfo& b) {
    // The cross-reaction is tested both ways, so listing it on either class is enough.
    return a.crossReacts.contains(b.key) || b.crossReacts.contains(a.key);
}

// Every name an ingredient goes by.
QStringList allNames(const IngredientInfo& i) {
    return QStringList{i.name} + i.synonyms + i.chiNames + i.brands;
}

struct Finding {
    AllergyVerdict verdict = AllergyVerdict::None;
    QString reason;
    // Only a strictly higher verdict replaces the current one (None < CannotCheck < Caution <
    // Forbidden). For example, Caution followed by Forbidden ends as Forbidden with the Forbidden
    // reason, while a second Forbidden keeps the first reason.
    void raise(AllergyVerdict v, const QString& why) {
        if (v > verdict) {
            verdict = v;
            reason = why;
        }
    }
};

// A class entry against one ingredient of the drug.
void checkClass(const ClassInfo& allergy, const IngredientInfo& i,
                const AllergyDictionary& dictionary, Finding& finding) {
    // Membership in the allergy's own class is the top verdict, so nothing else needs to be looked
    // at.
    if (i.classes.contains(allergy.key)) {
        finding.raise(AllergyVerdict::Forbidden,
                      QStringLiteral("%1 屬%2，禁用").arg(i.name, className(allergy)));
        return;
    }
    // Otherwise, each of the ingredient's classes that cross-reacts with the allergy class gives
    // Caution. Keys missing from the dictionary are skipped.
    for (const QString& key : i.classes)
        if (const ClassInfo* own = dictionary.findClass(key); own && crossReact(*own, allergy))
            finding.raise(AllergyVerdict::Caution,
                          QStringLiteral("%1 屬%2，與%3可有交叉過敏，注意")
                              .arg(i.name, className(*own), className(allergy)));
}

// An ingredient (or a brand's ingredients) against one ingredient of the drug.
void checkIngredients(const QStringList& allergens, const IngredientInfo& i,
                      const AllergyDictionary& dictionary, Finding& finding) {
    // The entry's names are the dictionary names that lookup returned, so plain equality with
    // i.name finds the ingredient itself.
    if (allergens.contains(i.name)) {
        finding.raise(AllergyVerdict::Forbidden, QStringLiteral("含 %1，禁用").arg(i.name));
        return;
    }
    // Otherwise each allergen is related through its classes: sharing a class gives Forbidden, and
    // a cross-reacting class gives Caution. Allergen names the dictionary no longer has are
    // skipped.
    for (const QString& name : allergens) {
        const IngredientInfo* allergen = dictionary.findIngredient(name);
        if (!allergen)
            continue;
        for (const QString& key : allergen->classes) {
            const ClassInfo* cls = dictionary.findClass(key);
            if (!cls)
                continue;
            if (i.classes.contains(key))
                finding.raise(AllergyVerdict::Forbidden,
                              QStringLiteral("%1 與 %2 同屬%3，禁用")
                                  .arg(i.name, allergen->name, className(*cls)));
            for (const QString& ownKey : i.classes)
                if (const ClassInfo* own = dictionary.findClass(ownKey);
                    own && crossReact(*own, *cls))
                    finding.raise(AllergyVerdict::Caution,
                                  QStringLiteral("%1 屬%2，與 %3 可有交叉過敏，注意")
                                      .arg(i.name, className(*own), allergen->name));
        }
    }
}

} // namespace

ResidentAllergies readAllergies(const QString& text, const AllergyDictionary& dictionary) {
    // Commas, 、, semicolons, slashes and line breaks count as separators in both their ASCII and
    // full-width forms. A run of them splits only once.
    static const QRegularExpression separators(QStringLiteral("[,，、;；/／\\r\\n]+"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    // Only a bracket pair at the very end is taken, in either bracket style, even mixed. For
    // example, "PENICILLIN (皮疹)" gives the name "PENICILLIN" and the reaction "皮疹".
    static const QRegularExpression withReaction(
        QStringLiteral("^(.*?)\\s*[（(]([^()（）]*)[)）]$"),
        QRegularExpression::UseUnicodePropertiesOption);
    ResidentAllergies allergies;
    QStringList pieces;
    for (const QString& piece : text.split(separators, Qt::SkipEmptyParts))
        if (!piece.trimmed().isEmpty())
            pieces << piece.trimmed();
    // Blank text, or text made only of separators, stays NotAsked.
    if (pieces.isEmpty())
        return allergies;
    // Every piece must say "no known allergy". "NKDA, PENICILLIN" is Recorded, and its NKDA piece
    // becomes an entry of its own.
    if (std::all_of(pieces.begin(), pieces.end(), saysNoKnownAllergy)) {
        allergies.status = AllergyStatus::NoKnownAllergy;
        return allergies;
    }
    allergies.status = AllergyStatus::Recorded;
    for (const QString& piece : pieces) {
        QString name = piece;
        QString reaction;
        if (const QRegularExpressionMatch m = withReaction.match(piece);
            m.hasMatch() && !m.captured(1).trimmed().isEmpty()) {
            name = m.captured(1).trimmed();
            reaction = m.captured(2).trimmed();
        }
        AllergyEntry whole = codedEntry(name, reaction, dictionary);
        const QStringList parts = name.split(blanks, Qt::SkipEmptyParts);
        // Splitting happens only at blanks, never between a Han run and Latin letters. If any part
        // fails to code, as in "PENICILLIN XYZ", the whole piece stays one uncoded entry.
        if (!whole.coded() && parts.size() > 1) {
            std::vector<AllergyEntry> split;
            for (const QString& part : parts)
                split.push_back(codedEntry(part, reaction, dictionary));
            if (std::all_of(split.begin(), split.end(),
                            [](const AllergyEntry& e) { return e.coded(); })) {
                allergies.entries.insert(allergies.entries.end(), split.begin(), split.end());
                continue;
            }
        }
        allergies.entries.push_back(whole);
    }
    return allergies;
}

QString allergyText(const ResidentAllergies& allergies) {
    switch (allergies.status) {
    case AllergyStatus::NotAsked:
        return QString();
    case AllergyStatus::NoKnownAllergy:
        return noKnownAllergyText;
    case AllergyStatus::Recorded:
        break;
    }
    QStringList parts;
    for (const AllergyEntry& e : allergies.entries)
        parts << (e.reaction.isEmpty() ? e.text
                                       : QStringLiteral("%1 (%2)").arg(e.text, e.reaction));
    return parts.join(QStringLiteral(", "));
}

QString entryKindName(AllergyEntryKind kind) {
    switch (kind) {
    case AllergyEntryKind::Class:
        return QStringLiteral("類別");
    case AllergyEntryKind::Ingredient:
        return QStringLiteral("成分");
    case AllergyEntryKind::Uncoded:
        break;
    }
    return QStringLiteral("未編碼");
}

QString entryMeaning(const AllergyEntry& entry, const AllergyDictionary& dictionary) {
    if (entry.kind == AllergyEntryKind::Class) {
        const ClassInfo* cls = dictionary.findClass(entry.classKey);
        if (!cls)
            return entry.classKey;
        return cls->atc.isEmpty() ? cls->shownName()
                                  : QStringLiteral("%1 (%2)").arg(cls->shownName(), cls->atc);
    }
    if (entry.kind == AllergyEntryKind::Ingredient)
        return entry.ingredients.join(QStringLiteral(" + "));
    return entryKindName(AllergyEntryKind::Uncoded);
}

void addAllergyEntries(ResidentAllergies& allergies, const QString& typed, const QString& reaction,
                       const AllergyDictionary& dictionary) {
    // The typed text is split the same way readAllergies splits stored text. A "no known allergy"
    // text only takes effect while there are no entries; setNoKnownAllergy changes nothing
    // otherwise.
    const ResidentAllergies read = readAllergies(typed, dictionary);
    if (read.status == AllergyStatus::NoKnownAllergy) {
        setNoKnownAllergy(allergies, true);
        return;
    }
    for (AllergyEntry entry : read.entries) {
        // A reaction given separately replaces any bracketed one. A blank reaction keeps the
        // bracketed one.
        if (!reaction.trimmed().isEmpty())
            entry.reaction = reaction.trimmed();
        const QStringList words = nameWords(entry.text);
        // Duplicates are judged by words, so "penicillin" matches "PENICILLIN". Because each added
        // entry joins the list, a repeat within the same typed text is also skipped.
        const bool known =
            std::any_of(allergies.entries.begin(), allergies.entries.end(),
                        [&](const AllergyEntry& e) { return nameWords(e.text) == words; });
        if (known)
            continue;
        // The status changes only when something is added. Adding to a record marked 無已知藥物過敏 turns
        // it into Recorded.
        allergies.status = AllergyStatus::Recorded;
        allergies.entries.push_back(entry);
    }
}

void removeAllergyEntry(ResidentAllergies& allergies, std::size_t index) {
    // An index out of range is ignored.
    if (index >= allergies.entries.size())
        return;
    allergies.entries.erase(allergies.entries.begin() + static_cast<std::ptrdiff_t>(index));
    if (allergies.entries.empty())
        allergies.status = AllergyStatus::NotAsked;
}

bool setNoKnownAllergy(ResidentAllergies& allergies, bool on) {
    if (!allergies.entries.empty())
        return false;
    allergies.status = on ? AllergyStatus::NoKnownAllergy : AllergyStatus::NotAsked;
    return true;
}

QString allergyStatusText(const ResidentAllergies& allergies) {
    switch (allergies.status) {
    case AllergyStatus::NotAsked:
        return QStringLiteral("未問");
    case AllergyStatus::NoKnownAllergy:
        return noKnownAllergyText;
    case AllergyStatus::Recorded:
        break;
    }
    const auto uncoded = std::count_if(allergies.entries.begin(), allergies.entries.end(),
                                       [](const AllergyEntry& e) { return !e.coded(); });
    // For example, three entries with one uncoded give "1 項未編碼".
    return uncoded == 0 ? QStringLiteral("已編碼") : QStringLiteral("%1 項未編碼").arg(uncoded);
}

bool allergiesNeedLook(const ResidentAllergies& allergies) {
    // A record marked 無已知藥物過敏 needs no look, because it has no entries.
    return allergies.status == AllergyStatus::NotAsked ||
           std::any_of(allergies.entries.begin(), allergies.entries.end(),
                       [](const AllergyEntry& e) { return !e.coded(); });
}

std::vector<EntryCheck> checkAllergies(const ResidentAllergies& allergies, const QString& drugName,
                                       const std::vector<IngredientInfo>& ingredients,
                                       const AllergyDictionary& dictionary) {
    std::vector<EntryCheck> results;
    const QStringList drugWords = nameWords(drugName);
    for (const AllergyEntry& entry : allergies.entries) {
        // Each entry starts from a fresh Finding, so verdicts never carry from one entry to the
        // next.
        Finding finding;
        const QStringList entryWords = nameWords(entry.text);
        for (const IngredientInfo& i : ingredients) {
            switch (entry.kind) {
            case AllergyEntryKind::Class:
                // A class key missing from the dictionary yields nothing from the ingredients for
                // that entry.
                if (const ClassInfo* cls = dictionary.findClass(entry.classKey))
                    checkClass(*cls, i, dictionary, finding);
                break;
            case AllergyEntryKind::Ingredient:
                checkIngredients(entry.ingredients, i, dictionary, finding);
                break;
            case AllergyEntryKind::Uncoded:
                // An uncoded entry must appear as whole consecutive words in one of the
                // ingredient's names. The first hit is enough for that ingredient.
                for (const QString& name : allNames(i))
                    if (containsWords(nameWords(name), entryWords)) {
                        finding.raise(AllergyVerdict::Forbidden,
                                      QStringLiteral("%1 即「%2」，禁用").arg(i.name, entry.text));
                        break;
                    }
                break;
            }
        }
        // The drug's own name naming the entry is always worth a warning, linked or not; the
        // ingredients' reason, when there is one, says more.
        if (containsWords(drugWords, entryWords))
            finding.raise(AllergyVerdict::Forbidden,
                          QStringLiteral("藥名含「%1」，禁用").arg(entry.text));
        // CannotCheck is used only when nothing was found. A coded entry against a linked drug
        // that nothing concerns stays None, while an uncoded "FISH OIL" against such a drug
        // becomes CannotCheck.
        if (finding.verdict == AllergyVerdict::None && (ingredients.empty() || !entry.coded()))
            finding.raise(AllergyVerdict::CannotCheck,
                          ingredients.empty()
                              ? unlinkedDrugText
                              : QStringLiteral("「%1」未編碼，未能核對").arg(entry.text));
        // There is one result per entry, None included, in the entries' order.
        results.push_back(EntryCheck{entry.text, finding.verdict, finding.reason});
    }
    return results;
}

QStringList allergyWarningLines(const QString& text, const Drug& drug,
                                const AllergyDictionary& dictionary) {
    const ResidentAllergies allergies = readAllergies(text, dictionary);
    // A blank record or one marked 無已知藥物過敏 gives no lines, even for an unlinked drug.
    if (allergies.status != AllergyStatus::Recorded)
        return {};
    const DrugIngredients composition = drugIngredients(drug, dictionary);
    QStringList lines;
    // Only Forbidden and Caution become lines. An unlinked drug adds one unlinkedDrugText line
    // instead of one line per CannotCheck entry.
    for (const EntryCheck& c :
         checkAllergies(allergies, drug.name.toQString(), composition.ingredients, dictionary))
        if (c.verdict == AllergyVerdict::Forbidden || c.verdict == AllergyVerdict::Caution)
            lines << QStringLiteral("過敏「%1」: %2").arg(c.entry, c.reason);
    if (composition.ingredients.empty())
        lines << unlinkedDrugText;
    return lines;
}
