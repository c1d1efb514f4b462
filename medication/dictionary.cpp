/*
 * Holds the allergy dictionary in memory and the word matching that every name comparison relies
 * on. parse reads and validates a tab-separated text such as the built-in one.
 * updateStoredDictionary copies a newer dictionary into the database, matching classes by key and
 * ingredients by name so that drug links keep pointing at the same records. stored reads it back
 * together with the ingredient record ids. drugIngredients prefers a drug's stored links and falls
 * back to name matching unless the drug is flagged as having none.
 */
#include "medication/dictionary.h"

#include "storage/cursor.h"
#include "storage/edit.h"
#include "storage/records.h"

#include <QChar>

#include <algorithm>

const char* builtInDictionaryText();

namespace {

enum class CharKind { Separator, Word, Han };

// Han characters are a kind of their own, so a Han run forms a word apart from the Latin letters
// or digits next to it. Everything that is neither counts as a separator.
CharKind charKind(char32_t c) {
    if (QChar::script(c) == QChar::Script_Han)
        return CharKind::Han;
    return QChar::isLetterOrNumber(c) ? CharKind::Word : CharKind::Separator;
}

// For example, "A| |B " gives [A, B]: items are trimmed and empty ones are dropped.
QStringList listField(const QString& field) {
    QStringList items;
    for (const QString& item : field.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        const QString trimmed = item.trimmed();
        if (!trimmed.isEmpty())
            items << trimmed;
    }
    return items;
}

QString joined(const QStringList& list) {
    return list.join(QLatin1Char('|'));
}

[[noreturn]] void badRow(int line, const char* why) {
    throw dbException(dbException::SchemaError,
                      "allergy dictionary line " + std::to_string(line) + ": " + why);
}

bool sameWords(const QString& a, const QStringList& bWords) {
    const QStringList aWords = nameWords(a);
    // An empty word list never matches, so a blank name or alias cannot match anything.
    return !aWords.isEmpty() && aWords == bWords;
}

IngredientInfo ingredientInfo(oid_t id, const Ingredient& r) {
    IngredientInfo info;
    info.id = id;
    info.name = r.name.toQString();
    info.atc = r.atc.toQString();
    info.synonyms = listField(r.synonyms.toQString());
    info.chiNames = listField(r.chiNames.toQString());
    info.brands = listField(r.brands.toQString());
    info.classes = listField(r.classes.toQString());
    info.fromDictionary = r.fromDictionary;
    return info;
}

} // namespace

QStringList nameWords(const QString& text) {
    QStringList words;
    QString word;
    CharKind wordKind = CharKind::Separator;
    // A word ends wherever the character kind changes. Separators are dropped and everything is
    // uppercased. For example, "Co-Amoxiclav 625mg" gives [CO, AMOXICLAV, 625MG], because letters
    // and digits are the same kind.
    for (char32_t c : text.toUcs4()) {
        const CharKind kind = charKind(c);
        if (kind != wordKind && !word.isEmpty()) {
            words << word;
            word.clear();
        }
        wordKind = kind;
        if (kind != CharKind::Separator)
            word += QString::fromUcs4(&c, 1).toUpper();
    }
    if (!word.isEmpty())
        words << word;
    return words;
}

bool containsWords(const QStringList& words, const QStringList& part) {
    if (part.isEmpty() || part.size() > words.size())
        return false;
    // Looks for `part` as consecutive whole words. In [CO, AMOXICLAV, 625MG], [AMOXICLAV] is found
    // but [AMOX] is not.
    for (qsizetype start = 0; start + part.size() <= words.size(); ++start)
        if (std::equal(part.begin(), part.end(), words.begin() + start))
            return true;
    return false;
}

AllergyDictionary AllergyDictionary::parse(const QString& text) {
    AllergyDictionary d;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int n = 0; n < lines.size(); ++n) {
        QString line = lines[n];
        // Stripping the CR lets CRLF files parse. Reported line numbers are 1-based.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList f = line.split(QLatin1Char('\t'));
        const QString& kind = f[0];
        if (kind == QLatin1String("version")) {
            bool ok = false;
            d.version = f.value(1).toInt(&ok);
            if (!ok || d.version <= 0)
                badRow(n + 1, "version is not a positive number");
        } else if (kind == QLatin1String("class")) {
            // A row needs at least seven fields and a non-empty second field. Further fields are
            // ignored.
            if (f.size() < 7 || f[1].isEmpty())
                badRow(n + 1,
                       "a class needs key, ATC, name, Chinese name, aliases, cross-reactions");
            d.classes.push_back(ClassInfo{f[1].trimmed(), f[2].trimmed(), f[3].trimmed(),
                                          f[4].trimmed(), listField(f[5]), listField(f[6])});
        } else if (kind == QLatin1String("ingredient")) {
            if (f.size() < 7 || f[1].isEmpty())
                badRow(n + 1,
                       "an ingredient needs name, ATC, synonyms, Chinese names, brands, classes");
            IngredientInfo i;
            // Ingredient names are uppercased, as addHomeIngredient does for home ones, so stored
            // names share one spelling.
            i.name = f[1].trimmed().toUpper();
            i.atc = f[2].trimmed();
            i.synonyms = listField(f[3]);
            i.chiNames = listField(f[4]);
            i.brands = listField(f[5]);
            i.classes = listField(f[6]);
            d.ingredients.push_back(i);
        } else {
            badRow(n + 1, "unknown kind of row");
        }
    }
    // These checks run after all rows because a row may name a class defined further down.
    if (d.version <= 0)
        badRow(0, "no version row");
    for (const IngredientInfo& i : d.ingredients)
        for (const QString& key : i.classes)
            if (!d.findClass(key))
                badRow(0, "an ingredient names a class the dictionary lacks");
    for (const ClassInfo& c : d.classes)
        for (const QString& key : c.crossReacts)
            if (!d.findClass(key))
                badRow(0, "a class cross-reacts with a class the dictionary lacks");
    return d;
}

const AllergyDictionary& AllergyDictionary::builtIn() {
    // The dictionary is parsed on the first call and shared afterwards. A malformed text throws
    // from that first call.
    static const AllergyDictionary d = parse(QString::fromUtf8(builtInDictionaryText()));
    return d;
}

AllergyDictionary AllergyDictionary::stored(tavroDatabase& db) {
    AllergyDictionary d;
    dbCursor<DictionaryInfo> info(db, dbCursorViewOnly);
    // Without a DictionaryInfo record the version stays at its default. Ingredients carry their
    // record oid, so findIngredient(oid) resolves drug links.
    if (info.select() > 0)
        d.version = info->version;
    dbCursor<AllergyClass> classes(db, dbCursorViewOnly);
    if (classes.select() > 0)
        do {
            d.classes.push_back(ClassInfo{classes->key.toQString(), classes->atc.toQString(),
                                          classes->name.toQString(), classes->chiName.toQString(),
                                          listField(classes->aliases.toQString()),
                                          listField(classes->crossReacts.toQString())});
        } while (classes.next());
    dbCursor<Ingredient> ingredients(db, dbCursorViewOnly);
    if (ingredients.select() > 0)
        do {
            d.ingredients.push_back(ingredientInfo(ingredients.currentId().oid, *ingredients));
        } while (ingredients.next());
    return d;
}

const ClassInfo* AllergyDictionary::findClass(const QString& key) const {
    for (const ClassInfo& c : classes)
        if (c.key == key)
            return &c;
    return nullptr;
}

const IngredientInfo* AllergyDictionary::findIngredient(oid_t id) const {
    for (const IngredientInfo& i : ingredients)
        if (i.id == id)
            return &i;
    return nullptr;
}

const IngredientInfo* AllergyDictionary::findIngredient(const QString& name) const {
    const QStringList words = nameWords(name);
    for (const IngredientInfo& i : ingredients)
        if (sameWords(i.name, words))
            return &i;
    return nullptr;
}

AllergyDictionary::Named AllergyDictionary::lookup(const QString& name) const {
    Named named;
    const QStringList words = nameWords(name);
    if (words.isEmpty())
        return named;
    auto any = [&](const QStringList& names) {
        return std::any_of(names.begin(), names.end(),
                           [&](const QString& n) { return sameWords(n, words); });
    };
    // A class is preferred over an ingredient, and a single named ingredient over brands. A brand
    // can return several ingredients at once.
    for (const ClassInfo& c : classes)
        if (sameWords(c.key, words) || sameWords(c.name, words) || sameWords(c.chiName, words) ||
            any(c.aliases)) {
            named.cls = &c;
            return named;
        }
    for (const IngredientInfo& i : ingredients)
        if (sameWords(i.name, words) || any(i.synonyms) || any(i.chiNames)) {
            named.ingredients.push_back(&i);
            return named;
        }
    for (const IngredientInfo& i : ingredients)
        if (any(i.brands))
            named.ingredients.push_back(&i);
    return named;
}

std::vector<const IngredientInfo*> AllergyDictionary::matchDrugName(const QString& drugName) const {
    // This builds a fresh index on every call; loops over many drugs build one DrugNameMatcher and
    // reuse it.
    return DrugNameMatcher(*this).match(drugName);
}

DrugNameMatcher::DrugNameMatcher(const AllergyDictionary& dictionary) : dictionary_(&dictionary) {
    // Each name is filed under its first word together with the ingredient's index in
    // dictionary.ingredients. The matcher depends on that vector staying as it was.
    for (std::size_t i = 0; i < dictionary.ingredients.size(); ++i) {
        const IngredientInfo& ingredient = dictionary.ingredients[i];
        const auto add = [&](const QString& name) {
            QStringList words = nameWords(name);
            if (!words.isEmpty())
                byFirstWord_[words.front()].push_back({std::move(words), i});
        };
        add(ingredient.name);
        for (const QStringList* names :
             {&ingredient.synonyms, &ingredient.chiNames, &ingredient.brands})
            for (const QString& name : *names)
                add(name);
    }
}

std::vector<const IngredientInfo*> DrugNameMatcher::match(const QString& drugName) const {
    const QStringList words = nameWords(drugName);
    std::vector<std::size_t> found;
    // Each start position is tried, and only names sharing that first word are compared word by
    // word. "CLAVULANIC ACID" needs both words, in order, inside the drug's name.
    for (qsizetype start = 0; start < words.size(); ++start) {
        const auto candidates = byFirstWord_.constFind(words[start]);
        if (candidates == byFirstWord_.cend())
            continue;
        for (const Name& name : *candidates)
            if (start + name.words.size() <= words.size() &&
                std::equal(name.words.begin(), name.words.end(), words.begin() + start))
                found.push_back(name.ingredient);
    }
    // In dictionary order, each once.
    std::sort(found.begin(), found.end());
    // Sorting the indices gives dictionary order, and unique drops repeats when several names of
    // one ingredient match.
    found.erase(std::unique(found.begin(), found.end()), found.end());
    std::vector<const IngredientInfo*> ingredients;
    ingredients.reserve(found.size());
    for (std::size_t i : found)
        ingredients.push_back(&dictionary_->ingredients[i]);
    return ingredients;
}

std::vector<const IngredientInfo*> AllergyDictionary::search(const QString& typed) const {
    const QString text = typed.trimmed();
    std::vector<const IngredientInfo*> starting, containing;
    if (text.isEmpty())
        return starting;
    // Comparison is case-insensitive and by plain substring. Ingredients with a name starting with
    // the text come before those that only contain it, each ingredient once.
    for (const IngredientInfo& i : ingredients) {
        const QStringList names = QStringList{i.name} + i.synonyms + i.chiNames + i.brands;
        if (std::any_of(names.begin(), names.end(),
                        [&](const QString& n) { return n.startsWith(text, Qt::CaseInsensitive); }))
            starting.push_back(&i);
        else if (std::any_of(names.begin(), names.end(), [&](const QString& n) {
                     return n.contains(text, Qt::CaseInsensitive);
                 }))
            containing.push_back(&i);
    }
    starting.insert(starting.end(), containing.begin(), containing.end());
    return starting;
}

namespace {
void storeDictionary(const AllergyDictionary& dictionary, tavroDatabase& db) {
    dbCursor<DictionaryInfo> info(db, dbCursorForUpdate);
    const bool hasInfo = info.select() > 0;

    dbCursor<AllergyClass> cls(db, dbCursorForUpdate);
    for (const ClassInfo& c : dictionary.classes) {
        AllergyClass record;
        record.key = c.key;
        record.atc = c.atc;
        record.name = c.name;
        record.chiName = c.chiName;
        record.aliases = joined(c.aliases);
        record.crossReacts = joined(c.crossReacts);
        // Classes are matched by key, so an existing class keeps its record and the others are
        // inserted.
        if (cls.select(dbQuery("key = ?", {c.key})) > 0) {
            *cls = record;
            cls.update();
        } else {
            insert(record, db);
        }
    }

    // Updated in place by name: the record, and every drug's link to it, stays.
    const AllergyDictionary before = AllergyDictionary::stored(db);
    dbCursor<Ingredient> ingredient(db, dbCursorForUpdate);
    for (const IngredientInfo& i : dictionary.ingredients) {
        Ingredient record;
        record.name = i.name;
        record.atc = i.atc;
        record.synonyms = joined(i.synonyms);
        record.chiNames = joined(i.chiNames);
        record.brands = joined(i.brands);
        record.classes = joined(i.classes);
        record.fromDictionary = true;
        if (const IngredientInfo* old = before.findIngredient(i.name)) {
            ingredient.at(dbReference<Ingredient>(old->id));
            *ingredient = record;
            ingredient.update();
        } else {
            insert(record, db);
        }
    }

    // The version is written last, after all the dictionary's classes and ingredients.
    if (hasInfo) {
        info->version = dictionary.version;
        info.update();
    } else {
        DictionaryInfo record;
        record.version = dictionary.version;
        insert(record, db);
    }
}
} // namespace

bool updateStoredDictionary(const AllergyDictionary& dictionary, tavroDatabase& db) {
    {
        dbCursor<DictionaryInfo> info(db, dbCursorViewOnly);
        // A stored version equal to or newer than this one writes nothing: stored 3 and new 3
        // returns false.
        if (info.select() > 0 && info->version >= dictionary.version)
            return false;
    }
    // The whole dictionary or nothing: a half-loaded one would check against half the facts.
    dbWrite([&] { storeDictionary(dictionary, db); }, db);
    return true;
}

dbReference<Ingredient> addHomeIngredient(const QString& name) {
    Ingredient record;
    record.name = name.trimmed().toUpper();
    // The false flag marks the ingredient as the home's own rather than a dictionary one.
    record.fromDictionary = false;
    dbReference<Ingredient> ref;
    dbWrite([&] { ref = insert(record); });
    return ref;
}

namespace {

// A drug's stored links, or the ingredients its name matches (with `matcher` when given).
DrugIngredients ingredientsOf(const Drug& drug, const AllergyDictionary& dictionary,
                              const DrugNameMatcher* matcher) {
    DrugIngredients result;
    // Links whose ingredient is not in the dictionary are skipped.
    for (const dbReference<Ingredient>& ref : drug.ingredients.items())
        if (const IngredientInfo* i = dictionary.findIngredient(ref.oid))
            result.ingredients.push_back(*i);
    // Any stored link, even one that no longer resolves, or the noIngredients flag, stops name
    // matching and leaves automatic false.
    if (!drug.ingredients.empty() || drug.noIngredients)
        return result;
    result.automatic = true;
    const QString name = drug.name.toQString();
    // The given matcher is used when there is one; otherwise matchDrugName builds a fresh one for
    // this call.
    for (const IngredientInfo* i : matcher ? matcher->match(name) : dictionary.matchDrugName(name))
        result.ingredients.push_back(*i);
    return result;
}

} // namespace

DrugIngredients drugIngredients(const Drug& drug, const AllergyDictionary& dictionary) {
    return ingredientsOf(drug, dictionary, nullptr);
}

DrugIngredients drugIngredients(const Drug& drug, const AllergyDictionary& dictionary,
                                const DrugNameMatcher& matcher) {
    return ingredientsOf(drug, dictionary, &matcher);
}
