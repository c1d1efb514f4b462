#pragma once

// The resident list's spreadsheet layout, the same both ways: row 1 the headers, one resident
// per row from row 2, thirteen columns.

#include "office/listtransfer.h"
#include "storage/reference.h"

#include <QStringList>

#include <vector>

class TTavroExcel;

const QStringList& residentSheetHeaders();

// Writes the headers and the residents ids, in that order, from row 2.
void writeResidents(TTavroExcel& excel, const std::vector<oid_t>& ids,
                    const TransferProgress& progress = {});

// Inserts one new resident per row from row 2 until column 1 is blank, and returns how many,
// from the first sheet whose first cell is "床號". Does not commit. Throws transferError when
// no sheet starts with "床號" (naming what the file's first cell holds) and, naming the row
// and column, for a date that is not a date (a text date not in the user's order nor year
// first, a two-digit year, a date outside 1900-2100); officeError for a read that failed;
// transferCancelled when progress says so. The caller then rolls back.
int readResidents(TTavroExcel& excel, const TransferProgress& progress = {});
