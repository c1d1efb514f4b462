#pragma once

// The resident list's spreadsheet layout, the same both ways: row 1 the headers, one resident
// per row from row 2, thirteen columns.

#include "office/listtransfer.h"
#include "storage/storage.h"

#include <QDateTime>
#include <QStringList>

#include <optional>
#include <vector>

class TTavroExcel;

const QStringList& residentSheetHeaders();

// A resident's thirteen cells as the sheet holds them: texts as stored, the dates in the short
// date format with a four-digit year, "男" or "女".
QStringList residentSheetRow(const Patient& p);

// Writes the headers and the residents ids, in that order, from row 2: a block of rows per
// call to the office, progress told and a cancel heard between blocks (writeListRows).
void writeResidents(TTavroExcel& excel, const std::vector<oid_t>& ids,
                    const TransferProgress& progress = {});

// One cell of the resident sheet as the office read it: its text and, for a cell the file
// formats as a date, that it is one and its value (none for a number no calendar reaches).
struct TransferCell {
    QString text;
    bool isDate = false;
    std::optional<QDateTime> date;
};
// A row of the resident sheet: its thirteen columns in order (a missing cell reads as blank).
using ResidentSheetRow = std::vector<TransferCell>;

// A cell that cannot be imported, with the sentence the user is shown (which says that nothing
// was imported).
struct ResidentRowError {
    int row = 0; // the sheet's row number
    int column = 0;
    QString message;
};
// The residents of a sheet's rows, in their order and not yet numbered, and every cell that
// cannot be read, in the order of the sheet.
struct ResidentRows {
    std::vector<Patient> residents;
    std::vector<ResidentRowError> errors;
};
// Reads the rows (the first being the sheet's row firstRow): a date that is not a date (a text
// date not in the user's order nor year first, a two-digit year, a date outside 1900-2100, a
// blank date) is an error naming the row and column, and its row is left out.
ResidentRows parseResidentRows(const std::vector<ResidentSheetRow>& rows, int firstRow = 2);
// Inserts the residents as new ones, numbered on from the highest creation number. Does not
// commit.
void insertResidents(std::vector<Patient>& residents);

// Inserts one new resident per row from row 2 until column 1 is blank, and returns how many,
// from the first sheet whose first cell is "床號". Does not commit. Throws transferError when
// no sheet starts with "床號" (naming what the file's first cell holds) and, naming the row
// and column, for the first cell parseResidentRows refuses (and then inserts nothing);
// officeError for a read that failed; transferCancelled when progress says so. The caller then
// rolls back.
int readResidents(TTavroExcel& excel, const TransferProgress& progress = {});
