#pragma once

// Allergy warnings a nurse confirms past, at every door a drug reaches a resident: a line added,
// a stopped line put back, the allergies changed while lines are given, a catalogue drug's
// ingredients changed while residents take it. A 禁用 or 注意 warning needs a reason; the line
// keeps what was confirmed, so the same warning is not asked again, and the history keeps who
// confirmed it and why.

#include "medication/allergies.h"
#include "medication/history.h"

#include <optional>
#include <vector>

class QWidget;

// "禁用", "注意"; empty for the other verdicts.
QString verdictText(AllergyVerdict verdict);

// The 禁用 and 注意 results of the check of a drug: what must be confirmed with a reason.
std::vector<EntryCheck> allergyConcerns(const ResidentAllergies& allergies, const QString& drugName,
                                        const std::vector<IngredientInfo>& ingredients,
                                        const AllergyDictionary& dictionary);

// The concerns a line's override (DrugTake::allergyOverride) does not cover: an entry never
// confirmed, or confirmed at 注意 and now 禁用.
std::vector<EntryCheck> unconfirmedConcerns(const std::vector<EntryCheck>& concerns,
                                            const QString& lineOverride);
// The line's override once `confirmed` is confirmed too.
QString mergedOverride(const QString& lineOverride, const std::vector<EntryCheck>& confirmed);

// What the check of one line found that was not confirmed before.
struct LineConcerns {
    dbReference<DrugTake> take;
    QString drug;
    std::vector<EntryCheck> concerns;
};
// The current lines `lines` against the allergy text: those with concerns their override does
// not cover, in the order given.
std::vector<LineConcerns> linesConcerned(const QString& allergyText,
                                         const std::vector<dbReference<DrugTake>>& lines,
                                         const AllergyDictionary& dictionary);
// "過敏「PENICILLIN」: AMOXICILLIN 屬青黴素類，禁用", one a concern.
QStringList concernLines(const std::vector<EntryCheck>& concerns);
// The warning when a resident's allergies changed while lines found by linesConcerned are
// given: the drug and each concern (the first four), then `question`.
QString allergyChangeWarningText(const std::vector<LineConcerns>& lines, const QString& question);

// A resident taking a catalogue drug whose lines the drug as changed (`changed`: its new name
// and ingredient links) concerns.
struct ResidentConcerns {
    dbReference<Patient> resident;
    QString bed;
    QString name;
    std::vector<LineConcerns> lines;
};
std::vector<ResidentConcerns> residentsConcerned(const std::vector<ResidentTaking>& residents,
                                                 const Drug& changed,
                                                 const AllergyDictionary& dictionary);
// The warning before such a change is saved: each resident and concern (the first two, as the
// question may name everybody taking the drug), then `question`.
QString catalogueAllergyWarningText(const QString& drugName,
                                    const std::vector<ResidentConcerns>& residents,
                                    const QString& question);
// Records the override on every line concerned and a "確認過敏警告" history row in each
// resident's history. No commit.
void storeCatalogueOverrides(const std::vector<ResidentConcerns>& residents, const QString& reason,
                             dbDateTime when, const QString& person);

// Asks "確認過敏警告的原因:" (required). nullopt when cancelled.
std::optional<QString> askOverrideReason(QWidget* owner);
// The red warning, then (when `reasonNeeded`) the reason. nullopt: refused; an empty text
// when confirmed without a reason needed.
std::optional<QString> confirmPastWarning(const QString& warning, bool reasonNeeded,
                                          QWidget* owner);

// Writes the confirmed concerns and the reason on the line. No commit: it belongs to the save
// that keeps the line.
void recordOverride(dbReference<DrugTake> take, const std::vector<EntryCheck>& confirmed,
                    const QString& reason);
// The history rows of an override: one a concern ("確認過敏警告").
void journalOverride(MedicationJournal& journal, dbReference<DrugTake> take, const QString& drug,
                     const std::vector<EntryCheck>& confirmed, const QString& reason);
