#pragma once

// The history window of a resident's medication, and its printout.

#include "medication/history.h"
#include "storage/storage.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <vector>

class QAction;
class QPushButton;
class QTableWidget;

// The printout's three heading lines: the home's name, "藥物記錄", the resident and bed.
QStringList historyHeadings(const QString& homeName, const QString& residentName,
                            const QString& bed);
// The grid of the history window (and of its printout): columns and rows.
void setupHistoryGrid(QTableWidget& grid);
void fillHistoryGrid(QTableWidget& grid, const std::vector<HistoryRow>& rows);

// A read-only list of records in a window: F11 prints it through the print preview under its
// headings (long values wrap, every page numbered and dated), Esc closes.
class TRecordListForm : public QDialog {
    Q_OBJECT
public:
    TRecordListForm(QWidget* owner, const QString& objectName, const QString& title,
                    const QStringList& printHeadings);

    QTableWidget* grid = nullptr;
    QPushButton* printButton = nullptr;
    QPushButton* closeButton = nullptr;
    QAction* printAction = nullptr;
    QAction* closeAction = nullptr;

public slots:
    void printActionExecute();

private:
    QStringList printHeadings_;
};

// The history window: the resident's history.
class TMedicationHistoryForm : public TRecordListForm {
    Q_OBJECT
public:
    TMedicationHistoryForm(QWidget* owner, dbReference<Patient> resident,
                           const QString& residentName, const QString& bed);
};

// The residents deleted from the register, newest first: when, by whom, who they were and
// the lines they had.
class TDeletedResidentsForm : public TRecordListForm {
    Q_OBJECT
public:
    explicit TDeletedResidentsForm(QWidget* owner);
};
// Its grid: columns and rows.
void setupDeletionGrid(QTableWidget& grid);
void fillDeletionGrid(QTableWidget& grid, const std::vector<QStringList>& rows);
