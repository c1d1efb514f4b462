#pragma once

#include "storage/datetime.h"
#include "storage/descriptor.h"
#include "storage/reference.h"
#include "storage/text.h"

#include <cstdint>
#include <vector>

// The tables of the data file. Records own their texts (dbText); a fresh record has empty
// texts, no dates, null references and empty arrays.

struct Drug;
struct DrugTake;
struct Ill;
struct Ingredient;
struct Patient;

// A resident of the home.
struct Patient {
    std::int32_t id = 0; // creation sequence number
    dbText engName;      // drug allergies ("過敏藥物")
    dbText chiName;      // name
    dbText hkid;         // identity card number
    dbText address;      // lines separated by CR LF
    dbText tel;
    dbText mobile;
    dbText contactPerson;
    dbText contactTel;
    dbDateTime regDate;
    tavroTDateTime birthDate;
    bool sex = false; // true = male
    dbText remark;
    dbText sid;              // bed number: the key in every list
    dbArray<DrugTake> takes; // regular medication lines, in the form's order
    bool isLeave = false;    // has left the home
    // Lines no longer given, kept with their stop date and reason, in the order they stopped.
    dbArray<DrugTake> stopped;

    static const TableDescriptor<Patient>& descriptor();
};

// A drug of the catalogue, also the starting dosage of a new medication line.
struct Drug {
    dbText name;     // upper case, never blank
    dbText function; // source
    dbText remark;
    std::int32_t oid = 0; // written by the version 2 upgrade only
    bool stopUse = false;
    dbText day;      // doses per day
    dbText quantity; // amount per dose
    dbText unit;
    dbText m1; // dose hours, morning and afternoon
    dbText m2;
    dbText a1;
    dbText a2;
    dbText po; // free-text line printed on the sheet
    // What the drug is made of, as the user confirmed it in the drug form; empty until then
    // (the allergy check then matches the name against the dictionary).
    dbArray<Ingredient> ingredients;
    // Reviewed: none of its ingredients is in the dictionary, so its name is not matched either
    // (the check says it cannot check the drug).
    bool noIngredients = false;

    static const TableDescriptor<Drug>& descriptor();
};

// One medication line: a drug as prescribed to a resident or in a consultation.
struct DrugTake {
    dbReference<Drug> drug;
    dbText quantity;
    dbDateTime transDate; // prescription date
    dbText function;
    dbText remark;
    dbText day;
    dbText m1;
    dbText m2;
    dbText a1;
    dbText a2;
    dbText po;
    // Set while the line is among its resident's stopped lines.
    dbDateTime stopDate;
    dbText stopReason;
    // Allergy warnings a nurse confirmed past for this line: one "LEVEL<TAB>ENTRY" a line
    // (禁用 or 注意), and the reason she gave. Blank: none.
    dbText allergyOverride;
    dbText overrideReason;

    static const TableDescriptor<DrugTake>& descriptor();
};

struct Ill {
    std::int32_t id = 0;
    dbText name;
    dbText description;
    dbText remark;
    dbArray<Drug> drugs;
    std::int32_t oid = 0;

    static const TableDescriptor<Ill>& descriptor();
};

struct Checking {
    dbDateTime transDate;
    dbReference<Patient> patient;
    dbArray<Ill> ills;
    dbArray<DrugTake> drugTakes;
    dbText remark;

    static const TableDescriptor<Checking>& descriptor();
};

struct Booking {
    dbDateTime transDate;
    dbReference<Patient> patient;
    dbText remark;

    static const TableDescriptor<Booking>& descriptor();
};

// Remembered column widths of the list windows (type 0 residents, 1 drugs).
struct ColWidth {
    std::int8_t type = 0;
    std::int8_t col = 0;
    std::int16_t width = 0;

    static const TableDescriptor<ColWidth>& descriptor();
};

struct LabelSetup {
    float top = 0;
    float left = 0;
    float row = 0;
    float width = 0;
    float height = 0;

    static const TableDescriptor<LabelSetup>& descriptor();
};

struct PrintPreviewSetup {
    std::int8_t pageSize = 0;
    double pageHeight = 0;
    double pageWidth = 0;

    static const TableDescriptor<PrintPreviewSetup>& descriptor();
};

struct BackupRecord {
    dbDateTime lastBackupDate;
    bool everytime = false;
    bool everyday = false;
    std::int8_t lastBackup = 0;
    std::int8_t totalBackup = 0;
    dbText path;
    dbText path2;
    bool backupPath = false;
    bool backupPath2 = false;
    bool everyhour = false;
    std::int8_t hour = 0;
    bool isEveryTime = false;

    static const TableDescriptor<BackupRecord>& descriptor();
};

struct AboutConfig {
    dbText regName;           // the name of the home
    std::int16_t version = 0; // schema version of the data file
    // The print template version the user was told about when the home's own print.xls was
    // kept instead of the program's newer one (told once).
    std::int16_t templateNotice = 0;

    static const TableDescriptor<AboutConfig>& descriptor();
};

// One recorded change to a resident's medication lines or allergy text, written when the
// resident form is saved. Texts are kept as they read at the time, so the record stays
// readable after the drug is renamed or the line removed.
struct MedicationChange {
    dbReference<Patient> patient;
    dbDateTime stamp;           // when the form was saved
    dbText user;                // the person who saved it (經手人)
    std::int8_t kind = 0;       // MedicationChangeKind
    dbReference<DrugTake> take; // the line (none for the allergy text)
    dbText drug;                // drug name
    dbText field;               // the field that changed
    dbText oldValue;
    dbText newValue;
    dbText note; // the stop reason

    static const TableDescriptor<MedicationChange>& descriptor();
};

// An ingredient of the allergy dictionary, or one the home added. Lists are "|" separated,
// names upper case; classes are AllergyClass keys.
struct Ingredient {
    dbText name; // international name (INN)
    dbText atc;  // WHO ATC code, blank where none
    dbText synonyms;
    dbText chiNames;
    dbText brands;
    dbText classes;
    bool fromDictionary = false; // false: added by the home, never changed by a dictionary load

    static const TableDescriptor<Ingredient>& descriptor();
};

// A class of ingredients a resident can be allergic to as a whole (penicillins, NSAIDs).
struct AllergyClass {
    dbText key; // the dictionary's own name for it
    dbText atc; // WHO ATC group, blank where none fits
    dbText name;
    dbText chiName;
    dbText aliases;     // the names a home writes for the class
    dbText crossReacts; // keys of the classes it cross-reacts with

    static const TableDescriptor<AllergyClass>& descriptor();
};

// The version of the allergy dictionary loaded into the data file (one record).
struct DictionaryInfo {
    std::int32_t version = 0;

    static const TableDescriptor<DictionaryInfo>& descriptor();
};

// A resident deleted from the register, kept for the home's records: who they were, the
// medication lines they had, when and by whom.
struct DeletedResident {
    dbDateTime stamp; // when the resident was deleted
    dbText user;      // the person who deleted them (經手人)
    dbText sid;       // bed number
    dbText chiName;
    dbText hkid;
    dbText lines; // their current medication lines, one a line: drug, dose, hours

    static const TableDescriptor<DeletedResident>& descriptor();
};

// The home's name as the user gave it at the first start; empty before that.
QString homeName();

// Every table of the data file, in declaration order.
const std::vector<const TableDescriptorBase*>& allTables();
