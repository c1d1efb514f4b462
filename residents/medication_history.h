#pragma once

// The history of a resident's medication: what the resident form changed (lines added,
// changed, stopped, restored, removed, the allergy text), recorded when the form is saved,
// shown newest save first and printed through the print preview.

#include "storage/storage.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <vector>

class QAction;
class QPushButton;
class QTableWidget;

enum class MedicationChangeKind : std::int8_t {
    Added = 1,
    Changed = 2,
    Stopped = 3,
    Restored = 4,
    Removed = 5,
    Allergy = 6
};
// "加入", "更改", "停用", "恢復使用", "刪除", "更改過敏藥物".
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

    const std::vector<PendingChange>& changes() const { return changes_; }
    void clear() { changes_.clear(); }

private:
    std::vector<PendingChange> changes_;
};

// The name the system knows the person at the keyboard by.
QString systemUserName();

// Writes the changes as history of resident, in order, stamped with when and user. No commit:
// the rows belong to the save that commits the resident.
void storeMedicationChanges(dbReference<Patient> resident,
                            const std::vector<PendingChange>& changes, dbDateTime when,
                            const QString& user);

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

// The printout's three heading lines: the home's name, "藥物記錄", the resident and bed.
QStringList historyHeadings(const QString& homeName, const QString& residentName,
                            const QString& bed);
// The grid of the history window (and of its printout): columns and rows.
void setupHistoryGrid(QTableWidget& grid);
void fillHistoryGrid(QTableWidget& grid, const std::vector<HistoryRow>& rows);

// The history window: the resident's history, F11 prints it, Esc closes.
class TMedicationHistoryForm : public QDialog {
    Q_OBJECT
public:
    TMedicationHistoryForm(QWidget* owner, dbReference<Patient> resident,
                           const QString& residentName, const QString& bed);

    QTableWidget* grid = nullptr;
    QPushButton* printButton = nullptr;
    QPushButton* closeButton = nullptr;
    QAction* printAction = nullptr;
    QAction* closeAction = nullptr;

public slots:
    void printActionExecute();

private:
    QString residentName_;
    QString bed_;
};
