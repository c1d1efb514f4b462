#pragma once

// The warning before a drug is given to a resident: the allergy check of the drug against the
// resident's 過敏藥物, asked with the reason a 禁用 or 注意 warning needs.

#include "medication/allergies.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class QWidget;
struct Drug;

// What the user confirmed past before a drug is given: the 禁用 and 注意 concerns (maybe none)
// and the reason given for them.
struct ConfirmedConcerns {
    std::vector<EntryCheck> concerns;
    QString reason;
};
// The warning before `drug` is given to a resident whose allergy text is `allergies` (a line
// added, a stopped line put back): the entries checked against the drug's ingredients with the
// data file's dictionary, less what the line's override `lineOverride` already covers; a drug
// without ingredient links is named as one the program cannot check. A 禁用 or 注意 concern
// asks the reason. nullopt when the user refused.
std::optional<ConfirmedConcerns> confirmDrugAllergies(const QString& allergies, const Drug& drug,
                                                      const QString& lineOverride,
                                                      const QString& question, QWidget* owner);
// The warning's text: the drug, one line per concern (at most five shown), the question.
QString drugAllergyWarningText(const QString& drugName, const QStringList& lines,
                               const QString& question);
