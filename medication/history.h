#pragma once

// The history of a resident's medication, kept in the data file: what the resident form
// changed (lines added, changed, stopped, restored, removed, the allergy text) and what a
// change of the drug catalogue changed for the residents taking the drug, each with the person
// who saved it; and the record of residents deleted. The drug and the resident windows both
// write it; the resident windows show and print it.

#include "storage/storage.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class QWidget;

enum class MedicationChangeKind : std::int8_t {
    Added = 1,
    Changed = 2,
    Stopped = 3,
    Restored = 4,
    Removed = 5,
    Allergy = 6,
    Catalogue = 7,      // the drug of a line changed in the catalogue
    AllergyOverride = 8 // a 禁用 or 注意 allergy warning confirmed past for the line
};
// "加入", "更改", "停用", "恢復使用", "刪除", "更改過敏藥物", "藥物目錄更改", "確認過敏警告".
QString changeKindText(int kind);

// A medication line's values as texts, the way the history keeps them.
struct LineValues {
    QString drug;
    QString transDate;
    QString function;
    QString remark;
    QString day;
    QString quantity;
    QString m1, m2, a1, a2;
    QString po;
};
// The line's values; the drug's name from the catalogue.
LineValues lineValues(const DrugTake& line);
// The non-empty values after the drug name, "處方日期 2026/01/02, 每天次數 3, ...".
QString lineSummary(const LineValues& line);

struct FieldChange {
    QString field; // its label
    QString before;
    QString after;
    friend bool operator==(const FieldChange&, const FieldChange&) = default;
};
// Every field that differs between the two versions of a line, in the drug form's order.
std::vector<FieldChange> lineChanges(const LineValues& before, const LineValues& after);

// One change made in the form, not yet stored.
struct PendingChange {
    MedicationChangeKind kind;
    dbReference<DrugTake> take;
    QString drug;
    QString field;
    QString oldValue;
    QString newValue;
    QString note;
};

// What the resident form did to the lines, in order, until it is saved. Kept in memory only,
// so a cancelled form leaves nothing behind.
class MedicationJournal {
public:
    void added(dbReference<DrugTake> take, const LineValues& line);
    void changed(dbReference<DrugTake> take, const LineValues& before, const LineValues& after);
    void stopped(dbReference<DrugTake> take, const QString& drug, const QString& stopDate,
                 const QString& reason);
    void restored(dbReference<DrugTake> take, const QString& drug, const QString& stopDate,
                  const QString& reason);
    void removed(dbReference<DrugTake> take, const LineValues& line);
    // Nothing when the text is the same.
    void allergyChanged(const QString& before, const QString& after);
    // A warning confirmed past: the allergy entry, its level (禁用, 注意), what the check said
    // and the reason the user gave.
    void overridden(dbReference<DrugTake> take, const QString& drug, const QString& entry,
                    const QString& level, const QString& finding, const QString& reason);

    const std::vector<PendingChange>& changes() const { return changes_; }
    void clear() { changes_.clear(); }

private:
    std::vector<PendingChange> changes_;
};

// Asks "經手人:", the person answering for a change (required; it starts as the name given
// last in this run, so Enter accepts it). nullopt when cancelled.
std::optional<QString> askHandler(QWidget* owner);

// Writes the changes as history of resident, in order, stamped with when and the person. No
// commit: the rows belong to the save that commits the resident.
void storeMedicationChanges(dbReference<Patient> resident,
                            const std::vector<PendingChange>& changes, dbDateTime when,
                            const QString& person);

// A resident (not 已離開) with current lines of a drug.
struct ResidentTaking {
    dbReference<Patient> resident;
    QString bed;
    QString name;
    std::vector<dbReference<DrugTake>> lines;
};
// The residents who take the drug on `day`: present in the home, with a line of it among their
// current lines (a line stopped ahead counts until its stop date). By bed.
std::vector<ResidentTaking> residentsTaking(dbReference<Drug> drug, const QDate& day);
// "床 1 陳大文, 床 3 黃志強": the first ten, then "等 N 位".
QString residentsTakingText(const std::vector<ResidentTaking>& residents);

// What a change of a catalogue drug changes on the sheet of everybody taking it: its name, its
// unit, and its being marked 停用.
std::vector<FieldChange> catalogueChanges(const Drug& before, const Drug& after);
// The question before such a change is saved, naming the residents taking the drug.
QString catalogueChangeQuestion(const QString& drugName,
                                const std::vector<ResidentTaking>& residents);
// A "藥物目錄更改" history row for every change and every line of each resident. No commit.
void storeCatalogueChanges(const std::vector<ResidentTaking>& residents, const QString& drugName,
                           const std::vector<FieldChange>& changes, dbDateTime when,
                           const QString& person);

// The record of a resident deleted: particulars and current lines. No commit.
void recordDeletion(const Patient& resident, dbDateTime when, const QString& person);
// The deletion records, newest first: 日期時間, 經手人, 床號, 姓名, 身份證, 藥物.
std::vector<QStringList> deletionRecords();

// One line of the history as shown and printed.
struct HistoryRow {
    QString time;
    QString user;
    QString action;
    QString drug;
    QString detail;
    friend bool operator==(const HistoryRow&, const HistoryRow&) = default;
};
// What a stored change says: "每次數量: 1 → 2", "停用日期: ..., 原因: ...", a line's values.
QString changeDetail(const MedicationChange& change);
// The history of resident: newest save first, the changes of one save in the order made.
std::vector<HistoryRow> medicationHistory(dbReference<Patient> resident);
