#pragma once

#include "preview/gridprint.h"
#include "preview/pagemodel.h"
#include "preview/pagepreview.h"
#include "preview/printers.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <QTableView>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStatusBar;

// The print preview: lays headings and a list grid out on pages (or lets a caller draw on
// them), shows them, prints them on a printer or into a PDF file, and exports the grid.
class TPrintPreviewForm : public QDialog {
    Q_OBJECT
public:
    explicit TPrintPreviewForm(QWidget* owner);
    ~TPrintPreviewForm() override;

    // The page preview and its pages (callers that draw on the pages themselves use these).
    PagePreview* GmPreview1 = nullptr;
    PageModel& pages() { return GmPreview1->pages(); }
    void setOrientation(QPageLayout::Orientation orientation);
    // Selects the printer by its index in printerChoices().
    void setPrinterIndex(int index);

    void drawHeadings(const QString& heading1, const QString& heading2, const QString& heading3);
    void drawGrid(QTableView* grid, int left, int top, GridRows rows = GridRows::AsShown);
    // The page number of every page and the printing date (after everything is drawn).
    void numberPages(const QString& printedOn);

    // Handlers, public so that tests drive them as the user would.
    void uFirstClick();
    void uPreviousClick();
    void uNextClick();
    void uLastClick();
    void fromPageKeyPress();
    void zoomInClick();
    void zoomOutClick();
    void pageSizeChange(int index);
    void pageHeightKeyPress();
    void printButtonClick();
    void printCurrentButtonClick();
    void exportButtonClick();

    QComboBox* printer = nullptr;
    QLineEdit* fromPage = nullptr;
    QLineEdit* toPage = nullptr;
    QPushButton* uFirst = nullptr;
    QPushButton* uPrevious = nullptr;
    QPushButton* uNext = nullptr;
    QPushButton* uLast = nullptr;
    QPushButton* zoomIn = nullptr;
    QPushButton* zoomOut = nullptr;
    QPushButton* printCurrentButton = nullptr;
    QPushButton* printButton = nullptr;
    QPushButton* exportButton = nullptr;
    QPushButton* Button1 = nullptr;
    QComboBox* pageSize = nullptr;
    QLineEdit* pageHeight = nullptr;
    QLineEdit* pageWidth = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* statusPages = nullptr; // panel 0
    QLabel* statusPage = nullptr;  // panel 1

    QStringList headings() const { return headings_; }

    void done(int result) override; // FormClose

protected:
    void showEvent(QShowEvent* event) override; // FormShow
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setupUi();
    void loadSetup();
    void saveSetup();
    void updateNavigation();
    void displayPage(int number);
    void showPageNumber();
    void setSizeEditsEditable(bool editable);
    void printPages(int from, int to);

    QScrollArea* scroller_ = nullptr;
    QStringList headings_;
    QPointer<QTableView> sourceGrid_;
    bool shown_ = false;
};

// The printout of a list window: the grid under the home's name and the window's caption,
// landscape when its columns are wider than portrait paper takes. Shows the preview modally.
void printListGrid(QTableView* grid, const QString& caption, QWidget* owner);
