/*
 * Decides which 禁用 or 注意 allergy warnings on a resident's drug lines still need a nurse's
 * confirmation, asks for it, and stores it. A line's override is text with one "verdict\tentry"
 * row per confirmed entry: readOverride parses it, unconfirmedConcerns drops the concerns it
 * covers, and mergedOverride writes new confirmations into it. linesConcerned (new allergy text
 * against current lines) and residentsConcerned (a changed catalogue drug against the residents
 * taking it) gather the remaining concerns through lineConcerns. Their results feed the warning
 * texts, then confirmPastWarning, then recordOverride and journalOverride; none of these commit.
 */
#include "medication/overrides.h"

#include "ui/dialogs.h"

#include <algorithm>

namespace {

// One parsed override row: its verdict and its entry as nameWords gives them, so it compares
// directly with a concern's entry.
struct Confirmed {
    AllergyVerdict verdict;
    QStringList entryWords;
};

// The inverse of verdictText; any other text maps to None.
AllergyVerdict verdictOf(const QString& text) {
    if (text == QStringLiteral("禁用"))
        return AllergyVerdict::Forbidden;
    if (text == QStringLiteral("注意"))
        return AllergyVerdict::Caution;
    return AllergyVerdict::None;
}

// Rows without a tab are skipped; the verdict is the text before the first tab and the entry
// everything after it. For example, "禁用\tPENICILLIN" gives {Forbidden, nameWords("PENICILLIN")}.
std::vector<Confirmed> readOverride(const QString& lineOverride) {
    std::vector<Confirmed> read;
    for (const QString& row : lineOverride.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const qsizetype tab = row.indexOf(QLatin1Char('\t'));
        if (tab < 0)
            continue;
        read.push_back({verdictOf(row.left(tab)), nameWords(row.mid(tab + 1))});
    }
    return read;
}

// The concerns of one line, given as `drug`, not covered by its override.
std::vector<EntryCheck> lineConcerns(const ResidentAllergies& allergies, const DrugTake& line,
                                     const Drug& drug, const AllergyDictionary& dictionary) {
    // Uses the ingredients the dictionary gives for `drug`; residentsConcerned passes the changed
    // drug here, not the one stored on the line.
    return unconfirmedConcerns(allergyConcerns(allergies, drug.name.toQString(),
                                               drugIngredients(drug, dictionary).ingredients,
                                               dictionary),
                               line.allergyOverride.toQString());
}

// The warning box holds about eleven lines and a row often takes two: the first `shown` rows,
// the rest counted, so the question at the end is always seen.
QString listedWarning(const QString& heading, const QStringList& rows, const QString& question,
                      qsizetype shown) {
    // For example, with 6 rows and shown 4 the text is the heading, four rows, "另有 2 項", then the
    // question; with 3 rows there is no count line.
    QString text = heading + QLatin1Char('\n');
    for (qsizetype i = 0; i < rows.size() && i < shown; ++i)
        text += rows[i] + QLatin1Char('\n');
    if (rows.size() > shown)
        text += QStringLiteral("另有 %1 項\n").arg(rows.size() - shown);
    return text + question;
}

} // namespace

QString verdictText(AllergyVerdict verdict) {
    switch (verdict) {
    case AllergyVerdict::Forbidden:
        return QStringLiteral("禁用");
    case AllergyVerdict::Caution:
        return QStringLiteral("注意");
    default:
        return QString();
    }
}

std::vector<EntryCheck> allergyConcerns(const ResidentAllergies& allergies, const QString& drugName,
                                        const std::vector<IngredientInfo>& ingredients,
                                        const AllergyDictionary& dictionary) {
    std::vector<EntryCheck> concerns;
    // Without recorded allergies nothing is found, so nothing has to be confirmed.
    if (allergies.status != AllergyStatus::Recorded)
        return concerns;
    // Other verdicts need no reason and are dropped.
    for (const EntryCheck& c : checkAllergies(allergies, drugName, ingredients, dictionary))
        if (c.verdict == AllergyVerdict::Forbidden || c.verdict == AllergyVerdict::Caution)
            concerns.push_back(c);
    return concerns;
}

std::vector<EntryCheck> unconfirmedConcerns(const std::vector<EntryCheck>& concerns,
                                            const QString& lineOverride) {
    const std::vector<Confirmed> confirmed = readOverride(lineOverride);
    std::vector<EntryCheck> left;
    for (const EntryCheck& c : concerns) {
        // Compared as word lists, in the same form readOverride stores.
        const QStringList words = nameWords(c.entry);
        const bool covered =
            std::any_of(confirmed.begin(), confirmed.end(), [&](const Confirmed& o) {
                // Covered only by a row for the same entry whose verdict compares at least as high
                // as the concern's.
                return o.entryWords == words && o.verdict >= c.verdict;
            });
        if (!covered)
            left.push_back(c);
    }
    return left;
}

QString mergedOverride(const QString& lineOverride, const std::vector<EntryCheck>& confirmed) {
    QStringList rows;
    for (const QString& row : lineOverride.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // A row without a tab gives indexOf -1, so mid(0) compares the whole row.
        const QStringList words = nameWords(row.mid(row.indexOf(QLatin1Char('\t')) + 1));
        // A row confirmed again (at a higher level) is replaced by the new one.
        const bool again =
            std::any_of(confirmed.begin(), confirmed.end(),
                        [&](const EntryCheck& c) { return nameWords(c.entry) == words; });
        // Rows for entries not confirmed again keep their order; every new confirmation is
        // appended after them. For example, "注意\tA" merged with a 禁用 concern for A becomes
        // "禁用\tA".
        if (!again)
            rows << row;
    }
    for (const EntryCheck& c : confirmed)
        rows << verdictText(c.verdict) + QLatin1Char('\t') + c.entry;
    return rows.join(QLatin1Char('\n'));
}

std::vector<LineConcerns> linesConcerned(const QString& allergyText,
                                         const std::vector<dbReference<DrugTake>>& lines,
                                         const AllergyDictionary& dictionary) {
    std::vector<LineConcerns> found;
    // The allergies come from the text being saved, not from what the resident has stored.
    const ResidentAllergies allergies = readAllergies(allergyText, dictionary);
    if (allergies.status != AllergyStatus::Recorded)
        return found;
    // Both cursors are reused for every line; each line's drug is looked up through it.
    dbCursor<DrugTake> line;
    dbCursor<Drug> drug;
    for (const dbReference<DrugTake>& ref : lines) {
        line.at(ref);
        drug.at(line->drug);
        std::vector<EntryCheck> concerns = lineConcerns(allergies, *line, *drug, dictionary);
        if (!concerns.empty())
            found.push_back({ref, drug->name.toQString(), std::move(concerns)});
    }
    return found;
}

QStringList concernLines(const std::vector<EntryCheck>& concerns) {
    QStringList lines;
    for (const EntryCheck& c : concerns)
        lines << QStringLiteral("過敏「%1」: %2").arg(c.entry, c.reason);
    return lines;
}

QString allergyChangeWarningText(const std::vector<LineConcerns>& lines, const QString& question) {
    QStringList rows;
    for (const LineConcerns& l : lines)
        for (const QString& concern : concernLines(l.concerns))
            rows << QStringLiteral("「%1」%2").arg(l.drug, concern);
    return listedWarning(QStringLiteral("過敏藥物更改後, 院友正在服用的以下藥物有過敏警告:"), rows,
                         question, 4);
}

std::vector<ResidentConcerns> residentsConcerned(const std::vector<ResidentTaking>& residents,
                                                 const Drug& changed,
                                                 const AllergyDictionary& dictionary) {
    std::vector<ResidentConcerns> found;
    dbCursor<Patient> patient;
    dbCursor<DrugTake> line;
    for (const ResidentTaking& taking : residents) {
        patient.at(taking.resident);
        const ResidentAllergies allergies = readAllergies(patient->engName.toQString(), dictionary);
        if (allergies.status != AllergyStatus::Recorded)
            continue;
        // Filled per line and kept only if at least one line has concerns.
        ResidentConcerns concerned{taking.resident, taking.bed, taking.name, {}};
        for (const dbReference<DrugTake>& ref : taking.lines) {
            line.at(ref);
            // Checks the changed drug, so its new name and ingredients decide the concerns.
            std::vector<EntryCheck> concerns = lineConcerns(allergies, *line, changed, dictionary);
            if (!concerns.empty())
                concerned.lines.push_back({ref, changed.name.toQString(), std::move(concerns)});
        }
        if (!concerned.lines.empty())
            found.push_back(std::move(concerned));
    }
    return found;
}

QString catalogueAllergyWarningText(const QString& drugName,
                                    const std::vector<ResidentConcerns>& residents,
                                    const QString& question) {
    QStringList rows;
    for (const ResidentConcerns& r : residents)
        for (const LineConcerns& l : r.lines)
            for (const QString& concern : concernLines(l.concerns))
                rows << QStringLiteral("床 %1 %2 %3").arg(r.bed, r.name, concern);
    // The count in the heading is of residents, not of rows.
    return listedWarning(QStringLiteral("更改後的藥物「%1」令 %2 位院友有過敏警告:")
                             .arg(drugName)
                             .arg(residents.size()),
                         // The question after the rows may name everybody taking the drug.
                         rows, question, 2);
}

void storeCatalogueOverrides(const std::vector<ResidentConcerns>& residents, const QString& reason,
                             dbDateTime when, const QString& person) {
    for (const ResidentConcerns& r : residents) {
        // One journal per resident, so each resident's history gets only their own rows.
        MedicationJournal journal;
        for (const LineConcerns& l : r.lines) {
            // Updates the line's override and reason, then adds one history row per concern.
            recordOverride(l.take, l.concerns, reason);
            journalOverride(journal, l.take, l.drug, l.concerns, reason);
        }
        // Every resident's rows share the same time and person.
        storeMedicationChanges(r.resident, journal.changes(), when, person);
    }
}

std::optional<QString> askOverrideReason(QWidget* owner) {
    QString reason;
    // Asks again while the answer is blank; only a cancel leaves without a reason, and the reason
    // returned is trimmed.
    for (;;) {
        if (!askText(QStringLiteral("確認過敏警告的原因:"), reason, owner))
            return std::nullopt;
        if (!reason.trimmed().isEmpty())
            return reason.trimmed();
    }
}

std::optional<QString> confirmPastWarning(const QString& warning, bool reasonNeeded,
                                          QWidget* owner) {
    // nullopt means refused; an empty string means confirmed with no reason asked.
    if (!confirmWarning(warning, owner))
        return std::nullopt;
    if (!reasonNeeded)
        return QString();
    return askOverrideReason(owner);
}

void recordOverride(dbReference<DrugTake> take, const std::vector<EntryCheck>& confirmed,
                    const QString& reason) {
    // With nothing confirmed, the line is not written.
    if (confirmed.empty())
        return;
    dbCursor<DrugTake> line(dbCursorForUpdate);
    line.at(take);
    // The merged override keeps earlier confirmations, while the reason replaces the line's
    // previous one.
    line->allergyOverride = mergedOverride(line->allergyOverride.toQString(), confirmed);
    line->overrideReason = reason;
    line.update();
}

void journalOverride(MedicationJournal& journal, dbReference<DrugTake> take, const QString& drug,
                     const std::vector<EntryCheck>& confirmed, const QString& reason) {
    for (const EntryCheck& c : confirmed)
        journal.overridden(take, drug, c.entry, verdictText(c.verdict), c.reason, reason);
}
