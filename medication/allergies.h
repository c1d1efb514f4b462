#pragma once

// A resident's allergies read against the dictionary, and the check of a drug against them.
// The 過敏藥物 text stays the record (lists, exports, imports and the sheet use it): its
// entries are read the same way whether typed, imported or found in an older data file.

#include "medication/dictionary.h"

#include <QString>

#include <vector>

// The text that records "no known drug allergy": a state of its own, not a blank box.
inline const QString noKnownAllergyText = QStringLiteral("無已知藥物過敏");

enum class AllergyStatus {
    NotAsked,       // the box is blank: nobody recorded anything (未問)
    NoKnownAllergy, // 無已知藥物過敏
    Recorded,       // one or more entries
};

enum class AllergyEntryKind { Class, Ingredient, Uncoded };

// One entry of the text: what the resident reacts to, as written, and what it means.
struct AllergyEntry {
    QString text;     // as written, without the reaction
    QString reaction; // written in brackets after it: "PENICILLIN (皮疹)"
    AllergyEntryKind kind = AllergyEntryKind::Uncoded;
    QString classKey;        // a class
    QStringList ingredients; // ingredient names: one, or a brand's ingredients
    bool coded() const { return kind != AllergyEntryKind::Uncoded; }
};

struct ResidentAllergies {
    AllergyStatus status = AllergyStatus::NotAsked;
    std::vector<AllergyEntry> entries;
};

// Reads an allergy text. Entries are separated by commas, 、, semicolons, slashes and line
// breaks; a reaction may follow an entry in brackets. An entry that equals a class name or
// alias, an ingredient's name, synonym or Chinese name, or a brand is coded; an entry of
// several words that is none of these is split at its blanks only when every word is one of
// them ("PENICILLIN SULPHA"), so "FISH OIL" stays one entry. The rest stay uncoded, as written.
ResidentAllergies readAllergies(const QString& text, const AllergyDictionary& dictionary);
// The readable text of the entries, read back by readAllergies into the same entries.
QString allergyText(const ResidentAllergies& allergies);
// How an entry is shown in lists of entries: "類別", "成分" or "未編碼".
QString entryKindName(AllergyEntryKind kind);
// What a coded entry stands for, as the allergy window shows it: the class ("青黴素類 (J01C)"),
// the ingredients ("AMOXICILLIN + CLAVULANIC ACID"), or "未編碼".
QString entryMeaning(const AllergyEntry& entry, const AllergyDictionary& dictionary);

// Editing the entries (the allergy window). Adds what was typed, read as readAllergies reads
// a text (so "PENICILLIN, SULPHA" is two entries), each with `reaction` when one is given;
// an entry already there (the same words) is not added again. "無已知藥物過敏" typed with no
// entries sets that state. Nothing typed adds nothing.
void addAllergyEntries(ResidentAllergies& allergies, const QString& typed, const QString& reaction,
                       const AllergyDictionary& dictionary);
// Removes an entry; without entries left the record is blank again (未問).
void removeAllergyEntry(ResidentAllergies& allergies, std::size_t index);
// "無已知藥物過敏" on, or off (blank); false, changing nothing, while entries are recorded.
bool setNoKnownAllergy(ResidentAllergies& allergies, bool on);
// The short state beside the 過敏藥物 box: "未問", "無已知藥物過敏", "已編碼" or
// "N 項未編碼".
QString allergyStatusText(const ResidentAllergies& allergies);
// Whether that state asks a nurse to look again (shown in red): nothing recorded (未問) or an
// entry the program cannot check (未編碼).
bool allergiesNeedLook(const ResidentAllergies& allergies);

// What the check says for one entry, in rising order of concern.
enum class AllergyVerdict {
    None,        // nothing in the drug concerns the entry
    CannotCheck, // the drug has no ingredient link, or the entry is uncoded and matches nothing
    Caution,     // 注意: an ingredient of a class that cross-reacts with the allergy
    Forbidden,   // 禁用: the ingredient itself, or one of its own class
};

struct EntryCheck {
    QString entry;
    AllergyVerdict verdict = AllergyVerdict::None;
    QString reason; // "AMOXICILLIN 屬青黴素類，禁用"
};

// The check: each entry of `allergies` against a drug (its name and its ingredients; no
// ingredients means the drug has no link), one result per entry in the entries' order.
// Uncoded entries are compared as whole words with the drug's name and its ingredients'
// names, so ACE never finds ACETAMINOPHEN.
std::vector<EntryCheck> checkAllergies(const ResidentAllergies& allergies, const QString& drugName,
                                       const std::vector<IngredientInfo>& ingredients,
                                       const AllergyDictionary& dictionary);

// What the warning before adding a drug says: one line per entry the drug concerns
// ("過敏「PENICILLIN」: AMOXICILLIN 屬青黴素類，禁用"), and when the resident has an allergy
// recorded and the drug has no ingredient link, unlinkedDrugText. Empty: nothing to warn of.
inline const QString unlinkedDrugText = QStringLiteral("此藥物未配對成分，未能核對過敏");
QStringList allergyWarningLines(const QString& allergyText, const Drug& drug,
                                const AllergyDictionary& dictionary);
