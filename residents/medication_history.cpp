/*
 * Provides two read-only record windows that share one base. TRecordListForm supplies a grid with
 * print and close, and the medication history and deleted-residents forms set up and fill that
 * grid. Each fill function writes an empty first cell and then the values in every row, sizes rows
 * to their text and makes the first row current. Printing hands three headings and the grid to the
 * print preview, in landscape when the columns are wider than portrait allows.
 */
#include "residents/medication_history.h"

#include "preview/gridprint.h"
#include "preview/printpreview.h"
#include "ui/dialogforms.h"
#include "ui/dialogs.h"
#include "ui/listform.h"
#include "ui/look.h"

#include <QAction>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>

QStringList historyHeadings(const QString& homeName, const QString& residentName,
                            const QString& bed) {
    // The three headings are the home, the title, and the resident's name and bed on one line.
    return {homeName, QStringLiteral("藥物記錄"),
            QStringLiteral("院友姓名: %1    床號: %2").arg(residentName, bed)};
}

void setupHistoryGrid(QTableWidget& grid) {
    // Five captions, while fillHistoryGrid writes six cells a row with an empty one first.
    setupListGrid(grid,
                  {{QStringLiteral("日期時間"), 130},
                   {QStringLiteral("使用者"), 70},
                   {QStringLiteral("動作"), 90},
                   {QStringLiteral("藥物名稱"), 180},
                   {QStringLiteral("內容"), 380}},
                  false);
}

void fillHistoryGrid(QTableWidget& grid, const std::vector<HistoryRow>& rows) {
    grid.setRowCount(0);
    grid.setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < grid.rowCount(); ++r) {
        const HistoryRow& row = rows[static_cast<std::size_t>(r)];
        // Column 0 gets an empty cell; the history values start at column 1.
        const QString cells[] = {QString(), row.time, row.user, row.action, row.drug, row.detail};
        for (int col = 0; col < 6; ++col)
            grid.setItem(r, col, new QTableWidgetItem(cells[col]));
    }
    // Long values show whole, as they print.
    grid.resizeRowsToContents();
    // Row 0 becomes current on column 1, the first value column.
    if (grid.rowCount() > 0)
        grid.setCurrentCell(0, 1);
}

TRecordListForm::TRecordListForm(QWidget* owner, const QString& objectName, const QString& title,
                                 const QStringList& printHeadings)
    : QDialog(owner), printHeadings_(printHeadings) {
    setObjectName(objectName);
    setWindowTitle(title);
    setFont(mingFont(16));
    setFixedSize(900, 520);

    grid = placed(new QTableWidget(this), "grid", QRect(10, 10, 880, 430));
    grid->setFont(mingFont(13));
    grid->horizontalHeader()->setFont(mingFont(13));

    auto button = [this](QPushButton*& b, const char* name, const QString& caption, int x) {
        b = placed(new QPushButton(caption, this), name, QRect(x, 452, 110, 59));
        b->setAutoDefault(false);
    };
    button(printButton, "printButton", QStringLiteral("列印 F11"), 665);
    button(closeButton, "closeButton", QStringLiteral("關閉 Esc"), 780);

    // F11 and the print button both trigger printAction; Esc and the close button both reject the
    // dialog.
    printAction = addKeyAction(this, nullptr, QStringLiteral("列印 F11"), Qt::Key_F11,
                               &TRecordListForm::printActionExecute);
    closeAction = addKeyAction(this, nullptr, QStringLiteral("關閉 Esc"), Qt::Key_Escape);
    connect(closeAction, &QAction::triggered, this, &QDialog::reject);
    connect(printButton, &QPushButton::clicked, printAction, &QAction::trigger);
    connect(closeButton, &QPushButton::clicked, closeAction, &QAction::trigger);
    grid->setFocus();
}

void TRecordListForm::printActionExecute() {
    TPrintPreviewForm preview(this);
    // Landscape only when the grid's total column width exceeds portraitWidthLimit.
    if (totalColumnWidth(*grid) > portraitWidthLimit)
        preview.setOrientation(QPageLayout::Landscape);
    // value() gives an empty string for a missing heading, so fewer than three headings still
    // print.
    preview.drawHeadings(printHeadings_.value(0), printHeadings_.value(1), printHeadings_.value(2));
    // The grid is placed at 50, 130 on the page, below the headings.
    preview.drawGrid(grid, 50, 130, GridRows::FitText);
    preview.numberPages(dateText(currentDay()));
    // No commit here: the resident form this window was opened from may still be cancelled,
    // and its cancel must undo its own line changes (and only those).
    preview.exec();
}

TMedicationHistoryForm::TMedicationHistoryForm(QWidget* owner, dbReference<Patient> resident,
                                               const QString& residentName, const QString& bed)
    : TRecordListForm(owner, QStringLiteral("MedicationHistoryForm"),
                      QStringLiteral("藥物記錄 - %1 (床號 %2)").arg(residentName, bed),
                      historyHeadings(homeName(), residentName, bed)) {
    setupHistoryGrid(*grid);
    // The grid is filled once, when the window is made, and does not refresh while it stays open.
    fillHistoryGrid(*grid, medicationHistory(resident));
}

void setupDeletionGrid(QTableWidget& grid) {
    setupListGrid(grid,
                  {{QStringLiteral("日期時間"), 130},
                   {QStringLiteral("經手人"), 70},
                   {QStringLiteral("床號"), 50},
                   {QStringLiteral("姓名"), 80},
                   {QStringLiteral("身份證"), 100},
                   {QStringLiteral("藥物"), 420}},
                  false);
}

void fillDeletionGrid(QTableWidget& grid, const std::vector<QStringList>& rows) {
    grid.setRowCount(0);
    grid.setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < grid.rowCount(); ++r) {
        const QStringList& row = rows[static_cast<std::size_t>(r)];
        grid.setItem(r, 0, new QTableWidgetItem());
        // Value k of a record goes to column k + 1; value() leaves a cell empty when a record has
        // fewer values than columns.
        for (int col = 1; col < grid.columnCount(); ++col)
            grid.setItem(r, col, new QTableWidgetItem(row.value(col - 1)));
    }
    // Every line they had shows on screen as it prints.
    grid.resizeRowsToContents();
    if (grid.rowCount() > 0)
        grid.setCurrentCell(0, 1);
}

TDeletedResidentsForm::TDeletedResidentsForm(QWidget* owner)
    : TRecordListForm(owner, QStringLiteral("DeletedResidentsForm"),
                      QStringLiteral("已刪除院友記錄"),
                      {homeName(), QStringLiteral("已刪除院友記錄"), QString()}) {
    setupDeletionGrid(*grid);
    fillDeletionGrid(*grid, deletionRecords());
}
