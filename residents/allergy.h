#pragma once

// The drug allergy check: a resident's 過敏藥物 text against the names of the drugs given.

#include <QString>
#include <QStringList>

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

// The warning before `drug` is added for a resident whose allergy text is `allergies`: the
// entries checked against the drug's ingredients with the data file's dictionary. true when
// there is nothing to warn of or the user confirmed.
bool confirmDrugAllergies(const QString& allergies, const Drug& drug, const QString& question,
                          QWidget* owner);
// The warning's text: the drug, one line per concern (at most five shown), the question.
QString drugAllergyWarningText(const QString& drugName, const QStringList& lines,
                               const QString& question);
