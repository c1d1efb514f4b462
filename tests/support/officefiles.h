#pragma once

// Spreadsheet files made by the office suite itself, as a home's own files are: the test
// writes a flat ODF workbook and the office's command line converts it.

#include <QList>
#include <QString>
#include <QStringList>

// One row per list; each cell one of:
//   "t:text"        a text cell
//   "d:yyyy-mm-dd"  a date cell (shown as d.m.yyyy)
//   "dn:number"     a number in a date-formatted cell
//   "f:of:=1/0"     a formula cell (the office computes it)
//   "skip:n"        n empty cells
//   ""              one empty cell
// A row whose only cell is "rows:n" stands for n empty rows.
struct FlatSheet {
    QList<QStringList> rows;
    bool dates1904 = false; // day zero is 1904-01-01, as older Mac workbooks count
    // Sheets of the workbook before the one of `rows` (a cover page, notes), in order.
    QList<QList<QStringList>> sheetsBefore = {};
};
QString writeFlatSpreadsheet(const QString& path, const FlatSheet& sheet);

// Converts source with `soffice --convert-to filter` in a private profile (made once per
// test program) into outDir; returns the new file (its name: the source's with extension),
// or an empty text when the office failed. filter as the command line takes it: "xlsx",
// "xls", "csv:Text - txt - csv (StarCalc):44,34,76".
QString officeConvert(const QString& source, const QString& filter, const QString& extension,
                      const QString& outDir);
