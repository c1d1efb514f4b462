#include "preview/printers.h"

#include "storage/seam.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QPrinter>
#include <QPrinterInfo>

namespace {

QString defaultPdfFileName(QWidget* owner) {
    QString name = QFileDialog::getSaveFileName(owner, QStringLiteral("列印到 PDF 檔案"), QString(),
                                                QStringLiteral("PDF (*.pdf)"));
    if (!name.isEmpty() && QFileInfo(name).suffix().isEmpty())
        name += QStringLiteral(".pdf");
    return name;
}

PdfFileChooser& pdfChooser() {
    static PdfFileChooser chooser = defaultPdfFileName;
    return chooser;
}

} // namespace

QString pdfPrinterName() {
    return QStringLiteral("PDF 檔案");
}

QStringList printerChoices() {
    QStringList names = QPrinterInfo::availablePrinterNames();
    names.removeAll(pdfPrinterName());
    names << pdfPrinterName();
    return names;
}

int defaultPrinterChoice(const QStringList& choices) {
    const int index = choices.indexOf(QPrinterInfo::defaultPrinterName());
    return index >= 0 ? index : 0;
}

PdfFileChooser setPdfFileChooser(PdfFileChooser chooser) {
    return swapSeam(pdfChooser(), std::move(chooser), PdfFileChooser(defaultPdfFileName));
}

std::unique_ptr<QPrinter> printerFor(const QString& choice, QWidget* owner) {
    auto device = std::make_unique<QPrinter>(QPrinter::HighResolution);
    if (choice == pdfPrinterName()) {
        const QString file = pdfChooser()(owner);
        if (file.isEmpty())
            return nullptr;
        device->setOutputFormat(QPrinter::PdfFormat);
        device->setOutputFileName(file);
    } else {
        device->setPrinterName(choice);
    }
    device->setColorMode(QPrinter::Color);
    device->setDuplex(QPrinter::DuplexNone);
    device->setCollateCopies(false);
    device->setDocName(QStringLiteral("<document>"));
    return device;
}
