#pragma once

// The drug allergy check: a resident's 過敏藥物 text against the names of the drugs given.

#include "medication/allergies.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class QWidget;
struct Drug;

// The entries of an allergy text: pieces between commas (, ，), 、, semicolons (; ；),
// blanks and line breaks, empty pieces dropped, in the order written.
QStringList allergyEntries(const QString& allergies);

// An allergy entry found in a drug's name.
struct AllergyMatch {
    QString entry;
    QString drug;
    friend bool operator==(const AllergyMatch&, const AllergyMatch&) = default;
};

// Shorter entries ("V", "鈣") would find far too many drugs by chance.
constexpr int shortestAllergyEntry = 3;

// Each entry of at least shortestAllergyEntry characters (a Chinese character counts as one)
// that a drug name contains, compared without case; drugs and entries in their given order,
// each pair once.
std::vector<AllergyMatch> allergyMatches(const QString& allergies, const QStringList& drugNames);
// Pairs of `matches` that are not in `known`: what a changed allergy text newly names.
std::vector<AllergyMatch> newAllergyMatches(const std::vector<AllergyMatch>& matches,
                                            const std::vector<AllergyMatch>& known);

// The warning, naming each matching entry and drug; `question` ends it.
QString allergyWarningText(const std::vector<AllergyMatch>& matches, const QString& question);

// The red warning when anything matched; true when nothing matched or the user confirmed.
bool confirmAllergyMatches(const std::vector<AllergyMatch>& matches, const QString& question,
                           QWidget* owner);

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
