#include "residents/allergy.h"

#include "medication/allergies.h"
#include "medication/overrides.h"
#include "storage/records.h"
#include "ui/dialogs.h"

#include <QRegularExpression>

#include <algorithm>

QStringList allergyEntries(const QString& allergies) {
    static const QRegularExpression separators(QStringLiteral("[,，、;；\\s]+"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    return allergies.split(separators, Qt::SkipEmptyParts);
}

std::vector<AllergyMatch> allergyMatches(const QString& allergies, const QStringList& drugNames) {
    QStringList entries;
    for (const QString& entry : allergyEntries(allergies))
        // Counted in characters, not UTF-16 units: a rare Hong Kong character is one.
        if (entry.toUcs4().size() >= shortestAllergyEntry &&
            !entries.contains(entry, Qt::CaseInsensitive))
            entries << entry;
    std::vector<AllergyMatch> matches;
    for (const QString& drug : drugNames)
        for (const QString& entry : entries)
            if (drug.contains(entry, Qt::CaseInsensitive)) {
                const AllergyMatch match{entry, drug};
                if (std::find(matches.begin(), matches.end(), match) == matches.end())
                    matches.push_back(match);
            }
    return matches;
}

std::vector<AllergyMatch> newAllergyMatches(const std::vector<AllergyMatch>& matches,
                                            const std::vector<AllergyMatch>& known) {
    std::vector<AllergyMatch> fresh;
    for (const AllergyMatch& m : matches) {
        const bool wasKnown = std::any_of(known.begin(), known.end(), [&](const AllergyMatch& k) {
            return k.drug == m.drug && k.entry.compare(m.entry, Qt::CaseInsensitive) == 0;
        });
        if (!wasKnown)
            fresh.push_back(m);
    }
    return fresh;
}

QString allergyWarningText(const std::vector<AllergyMatch>& matches, const QString& question) {
    // The warning box holds about eight lines; the rest are counted.
    constexpr std::size_t shown = 5;
    QString text = QStringLiteral("院友對以下藥物過敏:\n");
    for (std::size_t i = 0; i < matches.size() && i < shown; ++i)
        text += QStringLiteral("過敏「%1」: 藥物「%2」\n").arg(matches[i].entry, matches[i].drug);
    if (matches.size() > shown)
        text += QStringLiteral("另有 %1 項相符\n").arg(matches.size() - shown);
    return text + question;
}

bool confirmAllergyMatches(const std::vector<AllergyMatch>& matches, const QString& question,
                           QWidget* owner) {
    return matches.empty() || confirmWarning(allergyWarningText(matches, question), owner);
}

QString drugAllergyWarningText(const QString& drugName, const QStringList& lines,
                               const QString& question) {
    constexpr qsizetype shown = 5;
    QString text = QStringLiteral("藥物「%1」的過敏核對:\n").arg(drugName);
    for (qsizetype i = 0; i < lines.size() && i < shown; ++i)
        text += lines[i] + QLatin1Char('\n');
    if (lines.size() > shown)
        text += QStringLiteral("另有 %1 項\n").arg(lines.size() - shown);
    return text + question;
}

std::optional<ConfirmedConcerns> confirmDrugAllergies(const QString& allergies, const Drug& drug,
                                                      const QString& lineOverride,
                                                      const QString& question, QWidget* owner) {
    const AllergyDictionary dictionary = AllergyDictionary::stored();
    const ResidentAllergies read = readAllergies(allergies, dictionary);
    if (read.status != AllergyStatus::Recorded)
        return ConfirmedConcerns{};
    const DrugIngredients composition = drugIngredients(drug, dictionary);
    ConfirmedConcerns confirmed;
    confirmed.concerns = unconfirmedConcerns(
        allergyConcerns(read, drug.name.toQString(), composition.ingredients, dictionary),
        lineOverride);
    QStringList lines = concernLines(confirmed.concerns);
    if (composition.ingredients.empty())
        lines << unlinkedDrugText;
    if (lines.isEmpty())
        return confirmed;
    const std::optional<QString> reason =
        confirmPastWarning(drugAllergyWarningText(drug.name.toQString(), lines, question),
                           !confirmed.concerns.empty(), owner);
    if (!reason)
        return std::nullopt;
    confirmed.reason = *reason;
    return confirmed;
}
