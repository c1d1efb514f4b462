// Print preview of a 5,000-drug catalogue: time from F11 in the drug list to the preview on
// screen (every page laid out, the first one drawn), and to a PDF file of all pages.
#include "drugs/druglistform.h"
#include "preview/printpreview.h"
#include "storage/storage.h"
#include "ui/look.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Sorts its own copy and takes the element at index size / 2, which for the five runs below is the
// third of the sorted times, the middle one.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    setupApplicationLook(app);
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    tavroDatabase db;
    if (!db.open())
        return 1;
    // The whole catalogue goes in as one write before the list window exists, so the list finds
    // all 5,000 drugs when it is first shown.
    dbWrite([&] {
        {
            for (int i = 0; i < 5000; ++i) {
                Drug d;
                d.name = QStringLiteral("PARACETAMOL %1 MG").arg(i).toUtf8().constData();
                d.function = "醫院";
                d.remark = "飯後服";
                d.day = "3";
                d.quantity = "1";
                insert(d);
            }
        }
        AboutConfig about;
        about.regName = "仁愛護老院";
        insert(about);
    });

    TDrugListForm list;
    list.show();
    QAction* print = list.findChild<QAction*>(QStringLiteral("printAction"));
    // Exit code 2 stops the run if the print action is not found or the grid does not hold every
    // drug, so no timing comes from a partial list.
    if (!print || list.gridWidget()->model()->rowCount() != 5000)
        return 2;
    const QString pdf = QDir(dir.path()).filePath(QStringLiteral("list.pdf"));
    // The file chooser is replaced by one that always answers the same path, so printing needs no
    // dialog; each run overwrites the file, and the size printed is that of the last run.
    setPdfFileChooser([&](QWidget*) { return pdf; });

    std::vector<double> shownMs, pdfMs;
    int pages = 0;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer clock;
        // Runs inside the preview's modal loop: first once it is on screen, then the PDF.
        QTimer poll;
        // With interval zero the timer fires each time the event loop has nothing else to do,
        // including inside the modal loop that trigger enters, until the preview is visible.
        poll.setInterval(0);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* form = qobject_cast<TPrintPreviewForm*>(QApplication::activeModalWidget());
            if (!form || !form->isVisible())
                return;
            // Stopped first, so the handler does its work just once per run even though it runs
            // events while printing.
            poll.stop();
            form->GmPreview1->grab(); // the first page drawn
            shownMs.push_back(clock.nsecsElapsed() / 1e6);
            pages = form->pages().pageCount();
            // Picks the PDF entry of the printer box by its name, so the print button writes the
            // file set above.
            form->printer->setCurrentIndex(form->printer->findText(pdfPrinterName()));
            QElapsedTimer printing;
            printing.start();
            form->printButtonClick();
            pdfMs.push_back(printing.nsecsElapsed() / 1e6);
            // Closing the modal preview ends its loop, so trigger returns and the next run builds
            // a fresh timer and preview.
            form->reject();
        });
        poll.start();
        clock.start();
        // Blocks until the handler above has rejected the form, so both times of this run are
        // pushed before the loop goes on.
        print->trigger(); // F11
    }
    std::printf("drug list of 5000 drugs, %d pages, %lld bytes of PDF\n", pages,
                static_cast<long long>(QFileInfo(pdf).size()));
    std::printf("F11 to preview shown:  median %.0f ms (of %zu)\n", median(shownMs),
                shownMs.size());
    std::printf("PDF of all pages:      median %.0f ms (of %zu)\n", median(pdfMs), pdfMs.size());
    return 0;
}
