/*
 * Builds the warning shown before a drug is given. The stored dictionary reads the resident's
 * allergy text, and the drug's ingredients are checked against the entries. Concerns the line's
 * override already covers are dropped, and what remains goes into one confirmation. The user's
 * answer to it becomes the recorded reason.
 */
#include "residents/allergy.h"

#include "medication/allergies.h"
#include "medication/overrides.h"
#include "storage/records.h"
#include "ui/dialogs.h"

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
    // A status other than Recorded, such as a blank record or no known allergy, gives an empty
    // confirmation without asking anything.
    if (read.status != AllergyStatus::Recorded)
        return ConfirmedConcerns{};
    const DrugIngredients composition = drugIngredients(drug, dictionary);
    ConfirmedConcerns confirmed;
    confirmed.concerns = unconfirmedConcerns(
        allergyConcerns(read, drug.name.toQString(), composition.ingredients, dictionary),
        lineOverride);
    QStringList lines = concernLines(confirmed.concerns);
    // A drug without ingredient links still adds the cannot-check line, so the user is asked even
    // when no concern was found.
    if (composition.ingredients.empty())
        lines << unlinkedDrugText;
    if (lines.isEmpty())
        return confirmed;
    const std::optional<QString> reason =
        confirmPastWarning(drugAllergyWarningText(drug.name.toQString(), lines, question),
                           !confirmed.concerns.empty(), owner);
    // nullopt only when the user refused; a confirmation with no concerns still carries the reason
    // text returned.
    if (!reason)
        return std::nullopt;
    confirmed.reason = *reason;
    return confirmed;
}
