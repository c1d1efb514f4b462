#pragma once

// The allergy dictionary: ingredients, the classes they belong to and the names a home writes
// for them. One is built into the program (medication/dictionary.tsv); the data file keeps a
// copy in its tables, so the catalogue's drugs can be linked to its ingredients.

#include "storage/database.h"
#include "storage/reference.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

struct Drug;
struct Ingredient;

// A class of ingredients (penicillins, NSAIDs) as the dictionary describes it.
struct ClassInfo {
    QString key; // the dictionary's own name for it (PENICILLINS)
    QString atc;
    QString name;
    QString chiName;
    QStringList aliases;     // what a home writes for it (PENICILLIN, 青黴素, 盤尼西林)
    QStringList crossReacts; // keys of the classes it cross-reacts with
    // How a warning names the class: in Chinese where the dictionary has it.
    QString shownName() const { return chiName.isEmpty() ? name : chiName; }
};

// An ingredient: from the dictionary, or one the home added (fromDictionary false).
struct IngredientInfo {
    oid_t id = 0; // its record in the data file; 0 for the built-in dictionary's rows
    QString name; // INN, upper case
    QString atc;
    QStringList synonyms;
    QStringList chiNames;
    QStringList brands; // a combination's brand is listed under each of its ingredients
    QStringList classes;
    bool fromDictionary = true;
};

// The words a name is compared by: runs of letters and digits upper-cased, a run of Chinese
// characters kept whole as one word; anything else separates words. "Co-trimoxazole 480mg"
// reads CO TRIMOXAZOLE 480MG; "必理痛 500毫克" reads 必理痛 500 毫克.
QStringList nameWords(const QString& text);
// `words` holds `part` as consecutive whole words.
bool containsWords(const QStringList& words, const QStringList& part);

class AllergyDictionary {
public:
    int version = 0;
    std::vector<ClassInfo> classes;
    std::vector<IngredientInfo> ingredients;

    // Reads the data file format of medication/dictionary.tsv. A malformed row raises
    // dbException (a program built with a broken dictionary must not start checking).
    static AllergyDictionary parse(const QString& text);
    // The dictionary built into the program.
    static const AllergyDictionary& builtIn();
    // The dictionary as the data file holds it, the home's own ingredients included.
    static AllergyDictionary stored(tavroDatabase& db = tavroDatabase::current());

    const ClassInfo* findClass(const QString& key) const;
    const IngredientInfo* findIngredient(oid_t id) const;
    const IngredientInfo* findIngredient(const QString& name) const;

    // What a whole name means: a class (by its name or alias), or the ingredients it names
    // (by name, synonym or Chinese name: one; by a brand: each of the brand's ingredients).
    // Both empty when the dictionary does not know the name. Never matches a fragment.
    struct Named {
        const ClassInfo* cls = nullptr;
        std::vector<const IngredientInfo*> ingredients;
        bool known() const { return cls || !ingredients.empty(); }
    };
    Named lookup(const QString& name) const;

    // The ingredients whose name, a synonym, a Chinese name or a brand stands in the drug's
    // name as whole words (AMOXICILLIN 500MG CAP: amoxicillin; AUGMENTIN 375MG: amoxicillin
    // and clavulanic acid), in dictionary order.
    std::vector<const IngredientInfo*> matchDrugName(const QString& drugName) const;

    // The ingredients to offer for a typed text: those one of whose names (English, Chinese or
    // a brand) holds it, without case; those a name of which starts with it first.
    std::vector<const IngredientInfo*> search(const QString& typed) const;
};

// The dictionary's names (each ingredient's name, synonyms, Chinese names and brands) split
// into words once and found by their first word: matching a whole catalogue (the review of its
// links) splits each drug's name once instead of every dictionary name again for every drug.
// Valid while the dictionary it was made from is alive and unchanged.
class DrugNameMatcher {
public:
    explicit DrugNameMatcher(const AllergyDictionary& dictionary);
    // As AllergyDictionary::matchDrugName.
    std::vector<const IngredientInfo*> match(const QString& drugName) const;

private:
    struct Name {
        QStringList words;
        std::size_t ingredient; // index in the dictionary's ingredients
    };
    const AllergyDictionary* dictionary_;
    QHash<QString, std::vector<Name>> byFirstWord_;
};

// Loads `dictionary` into the data file when its version is newer than the one stored:
// classes and ingredients are updated in place by name (so every drug keeps its links) or
// added; the home's own ingredients and rows a newer dictionary dropped are kept. Writes in
// the caller's dbEdit or dbWrite (the start-up's edit). true when it loaded.
bool updateStoredDictionary(const AllergyDictionary& dictionary = AllergyDictionary::builtIn(),
                            tavroDatabase& db = tavroDatabase::current());

// Adds an ingredient the dictionary lacks, as the home's own; returns its record.
dbReference<Ingredient> addHomeIngredient(const QString& name);

// The ingredients of a catalogue drug: the links stored with it, or (none stored, and not
// reviewed as having none) those its name matches, marked automatic.
struct DrugIngredients {
    std::vector<IngredientInfo> ingredients;
    bool automatic = false;
};
DrugIngredients drugIngredients(const Drug& drug, const AllergyDictionary& dictionary);
// The same for many drugs, names matched with one matcher made from `dictionary`.
DrugIngredients drugIngredients(const Drug& drug, const AllergyDictionary& dictionary,
                                const DrugNameMatcher& matcher);
