#pragma once

// The drug list's spreadsheet files: the export writes the list's grid (header row included,
// columns 1-5, the hidden ID column left out); the import reads rows 2 onward, columns 1-11.

#include "office/listtransfer.h"

class QTableView;
class TTavroExcel;

// The grid's header row, then its rows a block per call to the office (writeListRows).
void writeDrugGrid(TTavroExcel& excel, const QTableView& grid,
                   const TransferProgress& progress = {});

// Inserts one drug per row from row 2 until column 1 is blank, and returns how many, from the
// first sheet whose first cell is "名稱". Names are kept as read; stopUse is false. Does not
// commit. Throws transferError, naming what the file's first cell holds, when no sheet starts
// with "名稱"; officeError for a read that failed; transferCancelled when progress says so.
int readDrugs(TTavroExcel& excel, const TransferProgress& progress = {});
