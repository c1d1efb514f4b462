/*
 * Moves the drug list between the program and a spreadsheet: writeDrugGrid copies the grid's
 * visible columns under a header row, and readDrugs turns each row of the list sheet into a new
 * catalogue drug. Both report through the shared list-transfer helpers, which also let progress
 * cancel the transfer.
 */
#include "drugs/drug_transfer.h"

#include "office/tavroexcel.h"
#include "storage/storage.h"

#include <QTableView>

#include <algorithm>

void writeDrugGrid(TTavroExcel& excel, const QTableView& grid, const TransferProgress& progress) {
    const QAbstractItemModel* model = grid.model();
    if (!model)
        return;
    // Columns 1 to 5 of the grid; column 0 holds the hidden ID.
    const int columns = std::min(6, model->columnCount());
    QStringList headers;
    for (int c = 1; c < columns; ++c)
        headers << model->headerData(c, Qt::Horizontal).toString();
    // The header takes row 1, so the grid's rows start at row 2.
    excel.writeRows(1, 1, {headers});
    auto rowAt = [&](int r) {
        QStringList cells;
        for (int c = 1; c < columns; ++c)
            cells << model->index(r, c).data().toString();
        return cells;
    };
    writeListRows(excel, 2, model->rowCount(), rowAt, progress);
}

int readDrugs(TTavroExcel& excel, const TransferProgress& progress) {
    selectListSheet(excel, QStringLiteral("名稱"), QStringLiteral("藥物清單"));
    // The total only feeds progress, so without a callback the file is not counted.
    const int total = progress ? excel.rowsUntilBlank(1, 2) : 0;
    int count = 0;
    for (int row = 2;; ++row) {
        // Reported before each row, the blank one included, so the last report is count equal to
        // total.
        reportProgress(progress, count, total);
        if (excel.getCellText(1, row).isEmpty())
            break;
        auto text = [&](int column) { return excel.getCellText(column, row); };
        Drug d;
        d.name = text(1);
        d.function = text(2);
        d.remark = text(3);
        d.day = text(4);
        d.quantity = text(5);
        d.unit = text(6);
        d.m1 = text(7);
        d.m2 = text(8);
        d.a1 = text(9);
        d.a2 = text(10);
        d.po = text(11);
        // Every imported drug starts in use, whatever the file holds.
        d.stopUse = false;
        // Each row is a new insert: importing the same file twice gives each drug twice.
        insert(d);
        ++count;
    }
    return count;
}
