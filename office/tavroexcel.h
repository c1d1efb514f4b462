#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "office/officeplugin.h"

class OfficeApplication;

// The office suite could not be used: it is not installed, would not start, or could neither
// open nor create a workbook. The text is for the user.
class officeError : public std::runtime_error {
public:
    explicit officeError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString text() const { return QString::fromUtf8(what()); }
};

// The program's link to the spreadsheet application (LibreOffice Calc, driven through the
// office plugin). One object per use: open a workbook, or start a new one when the file cannot
// be opened, read and write cells of the active sheet, save, print, close. Cells are addressed
// (column, row), both counted from 1. Writes are collected and sent to the office in blocks
// before save and print; reads come from one read of the sheet's used area.
class TTavroExcel {
public:
    enum class OpenMode {
        // fileName, or a new workbook when it cannot be opened (writers, templates).
        OpenOrNew,
        // fileName exactly as it is, for reading: a workbook through the office, a text file
        // (comma-separated, UTF-8 or Big5) read here. Throws officeError, with a text for the
        // user, for a file that is not a spreadsheet; never starts a new workbook instead.
        Existing,
    };

    // Starts the office (or joins the one already running for the program), opens fileName or
    // starts a new workbook, and makes sheet 1 active. Throws officeError when no workbook can
    // be had. officeStarting is called just before the office is started (not when it runs
    // already, nor for a text file read here), so the caller can say why the wait is long.
    explicit TTavroExcel(const QString& fileName, OpenMode mode = OpenMode::OpenOrNew,
                         const std::function<void()>& officeStarting = {});
    ~TTavroExcel();
    TTavroExcel(const TTavroExcel&) = delete;
    TTavroExcel& operator=(const TTavroExcel&) = delete;

    // The office runs without windows here; kept for its callers.
    void setVisible(bool visible);
    // Makes sheet n (from 1) active when the workbook has it.
    void selectSheet(int n);
    // How many sheets the workbook has; 0 without a workbook. Throws officeError when the
    // office cannot say.
    int sheetCount();
    // The cell's text as the sheet displays it (an error cell's "#DIV/0!" included), without
    // surrounding blanks; empty without a workbook. Cells are read from the office in blocks of
    // rows, only where asked for. Throws officeError when the read fails (the office stopped,
    // the file could not be read): a failed read is never an empty cell.
    QString getCellText(int column, int row);
    // Whether the cell holds a number the sheet shows as a date.
    bool isDateCell(int column, int row);
    // The date such a cell shows, counted from the workbook's own day zero (1904 workbooks
    // included); nullopt for any other cell and for a number no calendar reaches (1e20).
    std::optional<QDateTime> getCellDate(int column, int row);
    // How many rows from firstRow on have a non-blank cell in column, up to the first blank
    // one; read in a few calls, for a progress count.
    int rowsUntilBlank(int column, int firstRow);
    // Writes value as text: "007", "1/2" and "=1+1" stay exactly what they are.
    void setCell(int column, int row, const QString& value);
    // Writes rows of texts, as setCell does, from (column, row) on, sent to the office at once
    // in one call: how a list goes out a block of rows at a time. Every row is as wide as the
    // first (shorter ones end in empty cells). A write the office fails is remembered: save()
    // then answers false and nothing more is written.
    void writeRows(int column, int row, const std::vector<QStringList>& rows);
    // ".xls" exactly: Excel 97-2003; any other extension: Excel 2007+ XML. Saves in place when
    // fileName is the opened file. false when the office could not save.
    bool save(const QString& fileName);
    // Prints the active sheet where printDestination() says. false when that failed.
    bool printSheet();
    // The next page of a run: a copy of the active sheet with everything written to it so far
    // is inserted after it and becomes the active sheet. false when the office failed.
    bool addPageSheet();
    // Pages first..last of the workbook (from 1; a sheet of the templates prints as one page)
    // into one PDF file, or onto the printer as one print job that the print queue lists as
    // jobTitle. false when that failed (the office, or the print server refused the job).
    bool exportPdf(const QString& path, int firstPage, int lastPage);
    bool printPages(const QString& printer, int firstPage, int lastPage, const QString& jobTitle);
    // Closes the workbook without saving.
    void closeWorkbook();
    // Closes the workbook and quits the office when no workbook is left open in it (and no
    // OfficeKeepAlive holds it). Calling it twice is harmless.
    void close();

    bool isStarted() const { return started_; }
    bool isWorkbookOpen() const { return workbookOpen_; }
    // The file the workbook came from; empty for a new workbook.
    const QString& fileName() const { return fileName_; }
    // The workbook itself, for the programs that lay out our templates; null when none.
    office::Document* document();

private:
    void startApplication(const std::function<void()>& officeStarting);
    void openWorkbook();
    void openExisting(const std::function<void()>& officeStarting);
    void newWorkbook();
    void flushWrites();
    // Cells are read in blocks of this many rows and columns.
    static constexpr int blockRows = 256;
    static constexpr int blockColumns = 16;
    struct Block {
        std::vector<std::vector<office::CellValue>> cells;
        std::vector<bool> shown; // a number's displayed text has been asked for
    };
    // The cell from its block (read when needed); nullptr outside the sheet.
    office::CellValue* cellValue(int column, int row, bool needShown);
    bool isPending(int column, int row) const;
    // Runs a read of the workbook; turns its failure into an officeError for the user.
    template <class F> auto reading(F&& read) -> decltype(read());
    QString readFailureText() const;

    bool started_ = false;
    bool workbookOpen_ = false;
    bool writeFailed_ = false;
    std::shared_ptr<OfficeApplication> application_;
    std::unique_ptr<office::Document> workbook_;
    QString fileName_;
    QString startError_;
    int activeSheet_ = 0;
    std::optional<QDate> nullDate_;
    // Per sheet: (row, column) from 0 -> text waiting to be written.
    std::map<int, std::map<std::pair<int, int>, QString>> pending_;
    // Per sheet: blocks read, by (first row, first column) from 0.
    std::map<int, std::map<std::pair<int, int>, Block>> blocks_;
};

// Keeps the office running between spreadsheet objects while it lives, so a run that fills
// many sheets one after another starts the office once.
class OfficeKeepAlive {
public:
    OfficeKeepAlive();
    ~OfficeKeepAlive();
    OfficeKeepAlive(const OfficeKeepAlive&) = delete;
    OfficeKeepAlive& operator=(const OfficeKeepAlive&) = delete;
};

// A rectangle of texts to write in one call: top-left cell (from 0) and its rows.
struct CellBlock {
    int col = 0;
    int row = 0;
    std::vector<std::vector<QString>> rows;
};
// Groups single-cell writes into as few full rectangles as possible: runs of neighbouring
// cells in a row, and runs of the same columns in neighbouring rows.
std::vector<CellBlock> groupCellWrites(const std::map<std::pair<int, int>, QString>& cells);

// Where the office is and how long it may take to start.
struct OfficeSetup {
    QString program; // the office program; empty: where Debian installs it
    QString plugin;  // the UNO plugin; empty: officePluginCandidates
    int startTimeoutMs = 60000;
};
OfficeSetup& officeSetup();
// Where the program looks for the UNO plugin, first found first: the installed program's own
// library folder (../lib/dosarix from the program's folder), then the build's plugin folder.
QStringList officePluginCandidates(const QString& programDir);
// The office process the program runs now; 0 when none.
qint64 officeProcessId();

// Where printSheet sends the pages: to a printer by name, or into a PDF file.
struct PrintDestination {
    QString printer;
    QString pdfFile;
};
using PrintDestinationChooser = std::function<PrintDestination()>;
// Replaces the choice (tests send pages to PDF files); returns the previous chooser. An empty
// chooser restores the default.
PrintDestinationChooser setPrintDestinationChooser(PrintDestinationChooser chooser);
PrintDestination printDestination();
// The default: the system's default printer; without one, a new PDF file in
// noPrinterFolder().
PrintDestination defaultPrintDestination();
// A new PDF file in noPrinterFolder().
PrintDestination noPrinterDestination();
// The folder "列印" in the database directory: where printed pages go as PDF files.
QString noPrinterFolder();
