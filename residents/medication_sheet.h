#pragma once

// The monthly medication sheet (藥紙): the resident's particulars and regular medication lines
// filled into the print.xls template and printed, seven lines per page. The sheet is built from
// records by one function that the resident form and the resident list both call.

#include "office/printtemplate.h"
#include "residents/sheetmonth.h"
#include "storage/records.h"
#include "storage/reference.h"

class AllergyDictionary;

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

// One medication line as the sheet prints it.
struct MedicationLine {
    QString drugName;   // the drug's name
    QString prescribed; // prescription date text, as the form's grid shows it
    QString day;        // times per day
    QString m1, m2, a1, a2;
    QString po;
    QString function; // source
    QString remark;
    QString quantity; // the line's own amount per dose, as the form shows it
    QString unit;     // the drug's unit (a line has none of its own)
    // Given past a 禁用 or 注意 allergy warning: "過敏已覆核" is printed before the remark.
    bool allergyReviewed = false;
    // The days of the month it is given; the others are marked across its block so nobody
    // initials a day the drug was not due.
    SheetDays given = SheetDays().set();
};

struct MedicationSheet {
    QString allergies; // as the allergy box prints it (sheetAllergyText)
    QString name;
    QString bed;
    QString year;
    QString month;
    QString homeName;
    QString birth; // the date of birth with the age in years
    QString sex;
    std::vector<MedicationLine> lines;
};

// What a sheet prints of a resident: particulars and medication lines. The form gives what it
// shows (lines not yet saved included); the list gives the stored record.
struct SheetResident {
    QString allergies; // Patient.engName
    QString name;      // Patient.chiName
    QString bed;       // Patient.sid
    QDate birthDate;
    QString sex;
    // The current lines in their order, then the stopped ones: each is printed on the sheet of
    // every month it was given in.
    std::vector<dbReference<DrugTake>> lines;
    std::vector<dbReference<DrugTake>> stopped;
};
SheetResident sheetResident(const Patient& record);

// What the allergy box prints for an allergy text: its entries as read against the data file's
// dictionary (with their reactions), "無已知藥物過敏", or "過敏記錄未填" for a blank record,
// which would otherwise read as "no allergy".
QString sheetAllergyText(const QString& allergies, const AllergyDictionary& dictionary);

// The one way a sheet is made: the resident's particulars, and the lines given in the month,
// each read from its DrugTake and that line's Drug with the days it is given.
MedicationSheet medicationSheet(const SheetResident& resident, const SheetMonth& month);
// One line from its DrugTake record and the line's Drug, given on every day.
MedicationLine medicationLine(dbReference<DrugTake> take);
// "15/06/1935 (91歲)": the date of birth and the age in years on `on`; blank without a date.
QString birthWithAge(const QDate& birth, const QDate& on);

struct SheetCell {
    int column = 0;
    int row = 0;
    QString text;
    friend bool operator==(const SheetCell&, const SheetCell&) = default;
};
// The cells written for each page: page 1 the header and its blocks, every later page its page
// number and its blocks (the header stays from page 1); the unused blocks of the last page are
// emptied. Our own template (templateVersion 2 or later) also gets the home's name, the date of
// birth and sex, and the days each line is not given marked; a template of the home's own
// (version 0) only the cells every print.xls has.
std::vector<std::vector<SheetCell>>
medicationSheetPages(const MedicationSheet& sheet, int templateVersion = printTemplateVersion);
// What marks a day the line is not given.
inline constexpr char16_t dayNotGivenMark = u'─';

// print.xls in the database directory.
QString medicationTemplatePath();

// Where a print run's pages go: one print job per resident on a printer, or one PDF file per
// resident in pdfFolder.
struct SheetTarget {
    QString printer;        // empty: PDF files
    QString pdfFolder;      // for PDF files
    bool noPrinter = false; // PDF files because no printer is installed
};

// The printers known to the system and the default one (empty when none is set).
struct PrinterList {
    QStringList names;
    QString defaultName;
};
PrinterList systemPrinters();

// The run's target: the default printer when there is one; when there are printers but no
// default, ask(names) says which (an index into names; names.size() for PDF files; nullopt when
// the user cancelled, which prints nothing); with no printer, PDF files in pdfFolder.
std::optional<SheetTarget>
chooseSheetTarget(const PrinterList& printers, const QString& pdfFolder,
                  const std::function<std::optional<int>(const QStringList&)>& ask);

// The PDF file name of a resident's sheet: "2026-12 床3 陳大文.pdf", made safe for file names.
QString sheetFileName(const MedicationSheet& sheet);
// The combined file of a list print: "2026-12 全部院友.pdf".
QString combinedSheetFileName(const QString& year, const QString& month);

// What a print run did.
struct SheetPrintReport {
    int residents = 0;           // residents whose pages were printed or written
    int pages = 0;               // their pages
    int failed = 0;              // residents whose pages could not be printed or written
    QStringList failedResidents; // those residents in order, as "床3 陳大文"
    QStringList files;           // PDF files written: per resident in order, then the combined one
    bool combinedWritten = false;
};

// The title of a resident's print job, as the print queue lists it: "2026-12 床3 陳大文".
QString sheetPrintTitle(const MedicationSheet& sheet);

// Fills the template once per page, every page its own sheet of one workbook, and sends each
// resident's pages to the target as they are done: one print job of all the resident's pages
// titled by sheetPrintTitle, or a PDF file named by sheetFileName in the target's folder (an
// earlier file of that name is replaced). With
// combined (a list print) and PDF files, also one file of every page in order. The template
// file is only read. Throws officeError when the office cannot be used or the template cannot
// be opened.
SheetPrintReport printMedicationSheets(int count,
                                       const std::function<MedicationSheet(int)>& sheetFor,
                                       const QString& templatePath, const SheetTarget& target,
                                       bool combined);

// The message that tells the user what a run did: where the pages went and how many, and which
// residents' sheets failed (empty only when nothing was to be printed).
QString sheetPrintMessage(const SheetTarget& target, const SheetPrintReport& report);

// false, after telling the user "找不到檔案" + path, when the template is missing.
bool medicationTemplateReady(QWidget* owner);

// Asks "年份:" then "月份:", starting at the current year and month; a text that is not a year
// 1900-2100 or a month 1-12 is refused with a message and asked again. false when either is
// cancelled. year and month change, to the numbers read, only when both were answered.
bool askSheetMonth(QWidget* owner, QString& year, QString& month);

// Asks which printer when printers are installed but none is the default: the printers, then
// "PDF 檔案". The index chosen (names.size() for PDF files), nullopt when cancelled.
std::optional<int> askPrinter(QWidget* owner, const QStringList& names);

// One print run (the form's button, or every resident of the list): chooses the target once
// (asking which printer when there are printers but no default), then prints sheetFor(0) ...
// sheetFor(count - 1) with one office start under the busy cursor, and tells the user what was
// written where. listPrint adds the combined PDF file. Returns false when nothing was printed
// because the template is missing or the printer question was cancelled.
bool runMedicationPrint(QWidget* owner, int count,
                        const std::function<MedicationSheet(int)>& sheetFor,
                        bool listPrint = false);
