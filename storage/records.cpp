/*
 * Declares the table of every stored record type. Each descriptor() builds a TableDescriptor once,
 * naming the table and each field's column and member, some fields with an index kind. It then
 * adds compound indexes, a piece index for part-of-text searches, or a mark that older data files
 * may lack the table. Each result is a function-local static shared by all callers. allTables
 * gathers the sixteen descriptors, and homeName reads AboutConfig's regName.
 */
#include "storage/records.h"

#include "storage/cursor.h"

namespace {
// The fields declared with it (regDate, birthDate, each transDate, lastBackupDate) share this one
// index kind, so changing it here changes them all.
constexpr int dateIndex = TreeHashIndex;
}

// The lambda runs on the first call only, and only once even if threads reach it together, as for
// any function-local static. Every later call returns the same object, whose address allTables
// keeps.
const TableDescriptor<Patient>& Patient::descriptor() {
    // Building inside an immediately called lambda lets t grow step by step while d itself stays
    // const, so nothing can add to it afterwards.
    static const TableDescriptor<Patient> d = [] {
        // This is the name statements use for the table, quoted, as in the FROM clauses of
        // listrows.cpp; changing it points them at a different table.
        TableDescriptor<Patient> t("Patient");
        // Field names are the column names that conditions, orders and columnTexts use.
        // columnTexts and dbPages throw a QueryError for a name not declared here.
        t.field("id", &Patient::id, TreeIndex)
            .field("engName", &Patient::engName)
            .field("chiName", &Patient::chiName, NoIndex, true)
            .field("hkid", &Patient::hkid)
            .field("address", &Patient::address)
            .field("tel", &Patient::tel)
            .field("mobile", &Patient::mobile)
            .field("contactPerson", &Patient::contactPerson)
            .field("contactTel", &Patient::contactTel)
            .field("regDate", &Patient::regDate, dateIndex)
            .field("birthDate", &Patient::birthDate, dateIndex)
            .field("sex", &Patient::sex)
            .field("remark", &Patient::remark)
            .field("sid", &Patient::sid)
            .field("takes", &Patient::takes)
            .field("isLeave", &Patient::isLeave)
            .field("stopped", &Patient::stopped);
        // The resident list: current or former residents in bed, name or identity card
        // order, and a bed number alone.
        t.index({"isLeave", "sid"})
            .index({"isLeave", "chiNameStrokeKey"})
            .index({"isLeave", "hkid"})
            .index({"sid"});
        // The resident list's search boxes find any part of a name, an identity card
        // number or a telephone number.
        t.pieceIndex({"chiName", "hkid", "tel", "mobile"});
        // t is returned complete, so the static is fully built before descriptor() hands it to any
        // caller.
        return t;
    }();
    return d;
}

// Built the same way as Patient's: once, on the first call, and then shared.
const TableDescriptor<Drug>& Drug::descriptor() {
    static const TableDescriptor<Drug> d = [] {
        TableDescriptor<Drug> t("Drug");
        // name is the only field here given an index kind; the other fourteen are declared without
        // one.
        t.field("name", &Drug::name, TreeIndex)
            .field("function", &Drug::function)
            .field("remark", &Drug::remark)
            .field("day", &Drug::day)
            .field("quantity", &Drug::quantity)
            .field("unit", &Drug::unit)
            .field("m1", &Drug::m1)
            .field("m2", &Drug::m2)
            .field("a1", &Drug::a1)
            .field("a2", &Drug::a2)
            .field("po", &Drug::po)
            .field("oid", &Drug::oid)
            .field("stopUse", &Drug::stopUse)
            .field("ingredients", &Drug::ingredients)
            .field("noIngredients", &Drug::noIngredients);
        // The drug list: drugs in use (or stopped ones) by name, and a typed prefix of it.
        t.index({"stopUse", "name"});
        return t;
    }();
    return d;
}

const TableDescriptor<DrugTake>& DrugTake::descriptor() {
    static const TableDescriptor<DrugTake> d = [] {
        TableDescriptor<DrugTake> t("DrugTake");
        // transDate alone takes an index kind (the date kind), and this table declares no compound
        // or piece index.
        t.field("drug", &DrugTake::drug)
            .field("quantity", &DrugTake::quantity)
            .field("transDate", &DrugTake::transDate, dateIndex)
            .field("function", &DrugTake::function)
            .field("remark", &DrugTake::remark)
            .field("day", &DrugTake::day)
            .field("m1", &DrugTake::m1)
            .field("m2", &DrugTake::m2)
            .field("a1", &DrugTake::a1)
            .field("a2", &DrugTake::a2)
            .field("po", &DrugTake::po)
            .field("stopDate", &DrugTake::stopDate)
            .field("stopReason", &DrugTake::stopReason)
            .field("allergyOverride", &DrugTake::allergyOverride)
            .field("overrideReason", &DrugTake::overrideReason);
        return t;
    }();
    return d;
}

const TableDescriptor<Ill>& Ill::descriptor() {
    static const TableDescriptor<Ill> d = [] {
        TableDescriptor<Ill> t("Ill");
        // id takes a TreeIndex, as Patient's id does, and the other five fields take none.
        t.field("id", &Ill::id, TreeIndex)
            .field("name", &Ill::name)
            .field("description", &Ill::description)
            .field("remark", &Ill::remark)
            .field("drugs", &Ill::drugs)
            .field("oid", &Ill::oid);
        return t;
    }();
    return d;
}

const TableDescriptor<Checking>& Checking::descriptor() {
    static const TableDescriptor<Checking> d = [] {
        TableDescriptor<Checking> t("Checking");
        // Only transDate has an index kind (the date kind); patient, ills and drugTakes are
        // declared without one.
        t.field("transDate", &Checking::transDate, dateIndex)
            .field("patient", &Checking::patient)
            .field("ills", &Checking::ills)
            .field("drugTakes", &Checking::drugTakes)
            .field("remark", &Checking::remark);
        return t;
    }();
    return d;
}

const TableDescriptor<Booking>& Booking::descriptor() {
    static const TableDescriptor<Booking> d = [] {
        TableDescriptor<Booking> t("Booking");
        // Three fields: transDate with the date kind, and patient and remark without an index
        // kind.
        t.field("transDate", &Booking::transDate, dateIndex)
            .field("patient", &Booking::patient)
            .field("remark", &Booking::remark);
        return t;
    }();
    return d;
}

const TableDescriptor<ColWidth>& ColWidth::descriptor() {
    static const TableDescriptor<ColWidth> d = [] {
        TableDescriptor<ColWidth> t("ColWidth");
        // No field here has an index kind: type, col and width are all declared plainly.
        t.field("type", &ColWidth::type)
            .field("col", &ColWidth::col)
            .field("width", &ColWidth::width);
        return t;
    }();
    return d;
}

const TableDescriptor<LabelSetup>& LabelSetup::descriptor() {
    static const TableDescriptor<LabelSetup> d = [] {
        TableDescriptor<LabelSetup> t("LabelSetup");
        // left and row are SQL keywords; the double quotes of sqlName and columnTexts let them
        // stand as column names.
        t.field("top", &LabelSetup::top)
            .field("left", &LabelSetup::left)
            .field("row", &LabelSetup::row)
            .field("width", &LabelSetup::width)
            .field("height", &LabelSetup::height);
        return t;
    }();
    return d;
}

const TableDescriptor<PrintPreviewSetup>& PrintPreviewSetup::descriptor() {
    static const TableDescriptor<PrintPreviewSetup> d = [] {
        TableDescriptor<PrintPreviewSetup> t("PrintPreviewSetup");
        // Three fields, none of them with an index kind.
        t.field("pageSize", &PrintPreviewSetup::pageSize)
            .field("pageHeight", &PrintPreviewSetup::pageHeight)
            .field("pageWidth", &PrintPreviewSetup::pageWidth);
        return t;
    }();
    return d;
}

const TableDescriptor<BackupRecord>& BackupRecord::descriptor() {
    static const TableDescriptor<BackupRecord> d = [] {
        TableDescriptor<BackupRecord> t("BackupRecord");
        // lastBackupDate takes the date kind, and the eleven other fields take none.
        t.field("lastBackupDate", &BackupRecord::lastBackupDate, dateIndex)
            .field("everytime", &BackupRecord::everytime)
            .field("everyday", &BackupRecord::everyday)
            .field("lastBackup", &BackupRecord::lastBackup)
            .field("totalBackup", &BackupRecord::totalBackup)
            .field("path", &BackupRecord::path)
            .field("path2", &BackupRecord::path2)
            .field("backupPath", &BackupRecord::backupPath)
            .field("backupPath2", &BackupRecord::backupPath2)
            .field("everyhour", &BackupRecord::everyhour)
            .field("hour", &BackupRecord::hour)
            .field("isEveryTime", &BackupRecord::isEveryTime);
        return t;
    }();
    return d;
}

const TableDescriptor<AboutConfig>& AboutConfig::descriptor() {
    static const TableDescriptor<AboutConfig> d = [] {
        TableDescriptor<AboutConfig> t("AboutConfig");
        // regName is the field homeName returns.
        t.field("regName", &AboutConfig::regName)
            .field("version", &AboutConfig::version)
            .field("templateNotice", &AboutConfig::templateNotice);
        return t;
    }();
    return d;
}

const TableDescriptor<MedicationChange>& MedicationChange::descriptor() {
    static const TableDescriptor<MedicationChange> d = [] {
        TableDescriptor<MedicationChange> t("MedicationChange");
        // patient takes a HashIndex, the only index kind in this table and the only HashIndex in
        // this file.
        t.field("patient", &MedicationChange::patient, HashIndex)
            .field("stamp", &MedicationChange::stamp)
            .field("user", &MedicationChange::user)
            .field("kind", &MedicationChange::kind)
            .field("take", &MedicationChange::take)
            .field("drug", &MedicationChange::drug)
            .field("field", &MedicationChange::field)
            .field("oldValue", &MedicationChange::oldValue)
            .field("newValue", &MedicationChange::newValue)
            .field("note", &MedicationChange::note);
        // Data files from before the medication history have no such table; open creates it.
        t.markAddedLater();
        return t;
    }();
    return d;
}

const TableDescriptor<Ingredient>& Ingredient::descriptor() {
    static const TableDescriptor<Ingredient> d = [] {
        TableDescriptor<Ingredient> t("Ingredient");
        // name alone takes a TreeIndex.
        t.field("name", &Ingredient::name, TreeIndex)
            .field("atc", &Ingredient::atc)
            .field("synonyms", &Ingredient::synonyms)
            .field("chiNames", &Ingredient::chiNames)
            .field("brands", &Ingredient::brands)
            .field("classes", &Ingredient::classes)
            .field("fromDictionary", &Ingredient::fromDictionary);
        // Data files from before the allergy dictionary have no such table; open creates it.
        t.markAddedLater();
        return t;
    }();
    return d;
}

const TableDescriptor<AllergyClass>& AllergyClass::descriptor() {
    static const TableDescriptor<AllergyClass> d = [] {
        TableDescriptor<AllergyClass> t("AllergyClass");
        // key alone takes a TreeIndex.
        t.field("key", &AllergyClass::key, TreeIndex)
            .field("atc", &AllergyClass::atc)
            .field("name", &AllergyClass::name)
            .field("chiName", &AllergyClass::chiName)
            .field("aliases", &AllergyClass::aliases)
            .field("crossReacts", &AllergyClass::crossReacts);
        // Marked in the same way as Ingredient, so a data file without this table is given one on
        // open.
        t.markAddedLater();
        return t;
    }();
    return d;
}

const TableDescriptor<DictionaryInfo>& DictionaryInfo::descriptor() {
    static const TableDescriptor<DictionaryInfo> d = [] {
        TableDescriptor<DictionaryInfo> t("DictionaryInfo");
        // A single field, version, with no index kind.
        t.field("version", &DictionaryInfo::version);
        // Marked like AllergyClass, so an older data file gets this table on open.
        t.markAddedLater();
        return t;
    }();
    return d;
}

const TableDescriptor<DeletedResident>& DeletedResident::descriptor() {
    static const TableDescriptor<DeletedResident> d = [] {
        TableDescriptor<DeletedResident> t("DeletedResident");
        // No field here has an index kind.
        t.field("stamp", &DeletedResident::stamp)
            .field("user", &DeletedResident::user)
            .field("sid", &DeletedResident::sid)
            .field("chiName", &DeletedResident::chiName)
            .field("hkid", &DeletedResident::hkid)
            .field("lines", &DeletedResident::lines);
        // Data files from before deletion records have no such table; open creates it.
        t.markAddedLater();
        return t;
    }();
    return d;
}

// Returns the sixteen descriptors in the order this file declares them. Each one is a
// function-local static, so the pointers stay valid for the rest of the program.
const std::vector<const TableDescriptorBase*>& allTables() {
    // Calling every descriptor() here builds any not yet built, so the first call to allTables
    // builds them all. A record type left out of this list is missed by every walk of allTables.
    static const std::vector<const TableDescriptorBase*> tables = {
        &Patient::descriptor(),           &Drug::descriptor(),
        &DrugTake::descriptor(),          &Ill::descriptor(),
        &Checking::descriptor(),          &Booking::descriptor(),
        &ColWidth::descriptor(),          &LabelSetup::descriptor(),
        &PrintPreviewSetup::descriptor(), &BackupRecord::descriptor(),
        &AboutConfig::descriptor(),       &MedicationChange::descriptor(),
        &Ingredient::descriptor(),        &AllergyClass::descriptor(),
        &DictionaryInfo::descriptor(),    &DeletedResident::descriptor()};
    return tables;
}

// Gives an empty QString when select() returns 0 or less, as with a data file that has no
// AboutConfig record. Otherwise it gives the regName of the record the cursor stands on, as a
// QString.
QString homeName() {
    dbCursor<AboutConfig> about;
    return about.select() > 0 ? about->regName.toQString() : QString();
}
