#include "app/upgrade.h"

#include "storage/query.h"

#include <string>

namespace {

// Removes the elements `exists` does not find, keeping the order of the others. A removed
// element's place is looked at again, as the next element has moved into it.
template <class T, class Exists> void removeDangling(dbArray<T>& array, Exists exists) {
    std::size_t i = 0;
    while (i < array.length()) {
        if (exists(array[i]))
            ++i;
        else
            array.remove(i);
    }
}

template <class T, class Step> void forEach(dbCursor<T>& cursor, Step step) {
    if (cursor.select() == 0)
        return;
    do {
        step();
    } while (cursor.next());
}

void setVersion(dbCursor<AboutConfig>& about, int version) {
    about->version = static_cast<std::int16_t>(version);
    about.update();
}

// Version 2: every drug and illness knows its own object identifier, and references to
// drugs and illnesses deleted in the past are dropped.
void upgradeTo2(dbCursor<AboutConfig>& about) {
    setVersion(about, 2);

    dbCursor<Drug> drugs(dbCursorForUpdate);
    forEach(drugs, [&] {
        drugs->oid = static_cast<std::int32_t>(drugs.currentId().oid);
        drugs.update();
    });

    dbCursor<Drug> drugFinder;
    const auto drugExists = [&](dbReference<Drug> ref) {
        return drugFinder.select(dbQuery("oid = ?", {ref})) > 0;
    };

    dbCursor<Ill> ills(dbCursorForUpdate);
    forEach(ills, [&] {
        ills->oid = static_cast<std::int32_t>(ills.currentId().oid);
        removeDangling(ills->drugs, drugExists);
        ills.update();
    });

    dbCursor<Ill> illFinder;
    dbCursor<DrugTake> takes;
    dbCursor<Checking> checkings(dbCursorForUpdate);
    forEach(checkings, [&] {
        removeDangling(checkings->ills, [&](dbReference<Ill> ref) {
            return illFinder.select(dbQuery("oid = ?", {ref})) > 0;
        });
        removeDangling(checkings->drugTakes, [&](dbReference<DrugTake> ref) {
            // A line that is itself gone is as dangling as one whose drug is gone.
            if (takes.select(dbQuery("_id = ?", {ref})) == 0)
                return false;
            return drugExists(takes->drug);
        });
        checkings.update();
    });
}

// Version 3: drugs gained "stop use"; every drug starts in use.
void upgradeTo3(dbCursor<AboutConfig>& about) {
    setVersion(about, 3);
    dbCursor<Drug> drugs(dbCursorForUpdate);
    forEach(drugs, [&] {
        drugs->stopUse = false;
        drugs.update();
    });
}

// Version 4: the bed number became the key of the resident lists; it starts as the old
// sequence number.
void upgradeTo4(dbCursor<AboutConfig>& about) {
    setVersion(about, 4);
    dbCursor<Patient> patients(dbCursorForUpdate);
    forEach(patients, [&] {
        const std::string sid = std::to_string(patients->id);
        patients->sid = sid.c_str();
        patients.update();
    });
}

// Version 5: medication lines are current or stopped by their stop date (a line may be stopped
// ahead), so a stop date must be one the user gave: the zero an older version left in lines it
// never stopped (1 January 1970) becomes "no date". The data file also remembers which print
// template version the user was told about (none yet), and gains the record of deleted
// residents, the allergy dictionary's tables, the drugs' ingredient links and the lines' record
// of allergy warnings confirmed past (blank: none). Open adds those
// (empty links: every drug is matched by its name until the user confirms its ingredients);
// the dictionary itself is loaded by updateStoredDictionary at every open that brings a newer
// one.
void upgradeTo5(dbCursor<AboutConfig>& about) {
    setVersion(about, 5);
    about->templateNotice = 0;
    about.update();
    dbCursor<DrugTake> lines(dbCursorForUpdate);
    if (lines.select(dbQuery("stopDate = ?", {std::int64_t(0)})) == 0)
        return;
    do {
        lines->stopDate = dbDateTime();
        lines.update();
    } while (lines.next());
}

// Version 6: the resident's name, identity card and telephone numbers keep a table of their
// texts' pieces, kept by triggers, so a search by part of them reads no other rows. Open (in
// storage) makes the tables and their triggers and fills them from the rows already there;
// an older program, which knows nothing of them, is kept from the file by this version.
void upgradeTo6(dbCursor<AboutConfig>& about) {
    setVersion(about, 6);
}

} // namespace

void selectAboutConfig(dbCursor<AboutConfig>& about) {
    if (about.select() > 0)
        return;
    AboutConfig config;
    config.regName = "";
    config.version = 1;
    insert(config);
    about.select();
}

void upgradeSchema(dbCursor<AboutConfig>& about) {
    if (about->version < 2)
        upgradeTo2(about);
    if (about->version < 3)
        upgradeTo3(about);
    if (about->version < 4)
        upgradeTo4(about);
    if (about->version < 5)
        upgradeTo5(about);
    if (about->version < 6)
        upgradeTo6(about);
}
