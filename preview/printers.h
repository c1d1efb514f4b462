#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QPrinter;
class QWidget;

// The entry of the printer list that prints into a PDF file; it follows the platform's printers.
QString pdfPrinterName();
// The platform's printer names, then the PDF entry.
QStringList printerChoices();
// The index in printerChoices() of the platform's current printer (the first when none is).
int defaultPrinterChoice(const QStringList& choices);

// Asks the name of the PDF file a print goes to; an empty name cancels the print. Tests put in
// their own chooser; an empty chooser restores the save dialog.
using PdfFileChooser = std::function<QString(QWidget* owner)>;
PdfFileChooser setPdfFileChooser(PdfFileChooser chooser);

// The device a print goes to for the entry chosen in printerChoices(): that printer, or a PDF
// file whose name the chooser asks; none when the user gives no file name.
std::unique_ptr<QPrinter> printerFor(const QString& choice, QWidget* owner);
