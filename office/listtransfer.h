#pragma once

// What the resident list and the drug list share when they export their records to a
// spreadsheet file or import them from one: the file dialogs, the questions and messages,
// the busy cursor, and an import that is all or nothing.

#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>

class QWidget;
class TTavroExcel;

// How far a long export or import has come: called with the rows done and the rows in all;
// answers false once the user has cancelled.
using TransferProgress = std::function<bool(int done, int total)>;

// Thrown by a reader or writer when its progress says the user cancelled.
class transferCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

// Throws transferCancelled when progress says the user cancelled; nothing without progress.
inline void reportProgress(const TransferProgress& progress, int done, int total) {
    if (progress && !progress(done, total))
        throw transferCancelled();
}

// How many rows of a list go to the office in one call: each call costs a round trip, and
// the progress window answers (and a cancel is seen) between two.
constexpr int listBlockRows = 1000;

// Writes `rows` rows of a list from sheet row firstRow on, column 1 first: rowAt(i) gives row i
// (from 0). A block of blockRows rows goes to the office in one call; progress hears the rows
// written of all before the first block and after each, and a cancel there throws
// transferCancelled.
void writeListRows(TTavroExcel& excel, int firstRow, int rows,
                   const std::function<QStringList(int)>& rowAt, const TransferProgress& progress,
                   int blockRows = listBlockRows);

// A row of an import file that cannot be taken; the text names row and column for the user.
class transferError : public std::runtime_error {
public:
    explicit transferError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString text() const { return QString::fromUtf8(what()); }
};

// Makes the first sheet whose first cell is `heading` (the list's first column heading) the
// active one. Throws transferError when no sheet starts with it, naming what the file's first
// cell holds and which list (listName, "藥物清單") was expected: a list saved with another
// separator or a file of the other list is never read as rows.
void selectListSheet(TTavroExcel& excel, const QString& heading, const QString& listName);

// The list windows' file dialogs, empty when cancelled. Export: "Excel File" (*.xls), default
// extension ".xls"; it asks nothing about replacing: the caller does. Import: spreadsheets
// (*.xls *.xlsx *.ods *.csv *.txt), then all files.
QString askExportFileName(QWidget* owner);
QString askImportFileName(QWidget* owner);
// Replaces both dialogs (tests answer them with a file name); returns the previous chooser.
// An empty chooser restores the dialogs.
using FileNameChooser = std::function<QString(QWidget* owner, bool forSaving)>;
FileNameChooser setFileNameChooser(FileNameChooser chooser);

// How long an export or import runs before its progress window shows, in milliseconds
// (1000); returns the previous delay. Tests shorten it.
int setProgressDelay(int ms);

using ListWriter = std::function<void(TTavroExcel&, const TransferProgress&)>;
using ListReader = std::function<int(TTavroExcel&, const TransferProgress&)>;

// An export: "沒有資料." for a list without data rows; the file dialog; "檔案存在, 取代它嗎?"
// for an existing file; write(excel) into a new workbook under the busy cursor, with a
// progress window (rows written, a cancel) once it runs longer than a second; save; then
// n + "資料已成功輸出到" + file + ", 開啟嗎?" and the file opened with the shell on Yes.
void runListExport(QWidget* owner, int dataRows, const ListWriter& write);

// An import: the file dialog; read(excel) inserts the rows and returns how many, with a
// progress window (rows read of all, a cancel) once it runs longer than a second; commit,
// refresh() and n + "資料已成功由" + file + "輸入.". A file that is not a spreadsheet, a read
// that fails, a row read() refuses with transferError, or a cancel is told in a message and
// nothing is imported.
void runListImport(QWidget* owner, const ListReader& read, const std::function<void()>& refresh);
