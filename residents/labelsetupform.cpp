/*
 * Prints mailing labels for the residents of a list. The dialog loads the sheet geometry from the
 * single LabelSetup record and saves it back. printResidentLabels turns the chosen rows into names
 * and addresses, and drawLabels places them two across on the preview's pages. The geometry is
 * stored as floats, so fieldValue rounds each one back to the typed number before it is shown or
 * used. OK must save before drawing, because printResidentLabels reads the record again after the
 * dialog closes.
 */
#include "residents/labelsetupform.h"

#include "preview/pagemodel.h"
#include "preview/printpreview.h"
#include "storage/storage.h"
#include "ui/dialogs.h"
#include "ui/listform.h"
#include "ui/look.h"
#include "ui/numbers.h"

#include <QComboBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <tuple>

namespace {

// A single-precision field as the number it was typed as (101.6, not 101.59999847).
double fieldValue(float value) {
    // Seven significant digits match float precision: 101.6f prints as "101.6", which reads back
    // as exactly 101.6 in double.
    return QString::number(value, 'g', 7).toDouble();
}

// The number in one of the dialog's boxes (a whole number when whole). When the box holds no
// such number the user is told which box needs one and is taken back to it.
std::optional<double> boxNumber(QLineEdit* edit, bool whole, QWidget* owner) {
    // whole asks typedNumber for an integer; on failure refuseTyped names the box by its
    // accessible name and nullopt is returned.
    if (const std::optional<double> value = typedNumber(edit->text(), whole))
        return value;
    refuseTyped(edit,
                (whole ? QStringLiteral("「%1」要輸入整數, 例如 7. 請更正後再按列印.")
                       : QStringLiteral("「%1」要輸入數字, 例如 20.5. 請更正後再按列印."))
                    .arg(edit->accessibleName()),
                owner);
    return std::nullopt;
}

} // namespace

// Each float field is rounded through fieldValue; row is truncated toward zero to an int.
LabelGeometry labelGeometry(const LabelSetup& setup) {
    LabelGeometry g;
    g.top = fieldValue(setup.top);
    g.left = fieldValue(setup.left);
    g.width = fieldValue(setup.width);
    g.height = fieldValue(setup.height);
    g.rows = static_cast<int>(setup.row);
    return g;
}

void drawLabels(PageModel& pages, const LabelGeometry& geometry,
                const std::vector<LabelResident>& residents) {
    // Fewer than one row a page would put each label on a page of its own, or never turn
    // the page at all.
    const int rows = std::max(geometry.rows, 1);
    // c is the column, 0 or 1, and r the row on the current page.
    int c = 0;
    int r = 0;
    for (const LabelResident& resident : residents) {
        // The page turns only before a label that would not fit, so no blank page follows the last
        // label. With 7 rows, the fifteenth label starts page two at column 0, row 0.
        if (r == rows) {
            pages.newPage();
            c = 0;
            r = 0;
        }
        // With left 30 and width 101.6, column 1 starts at 131.6 mm; with top 20 and height 38.1,
        // row 2 starts at 96.2 mm.
        const double x = geometry.left + geometry.width * c;
        const double y = geometry.top + geometry.height * r;
        pages.textOutMm(x, y, resident.chiName);
        if (!resident.address.trimmed().isEmpty()) {
            const QStringList lines = resident.address.split(QStringLiteral("\r\n"));
            for (int k = 1; k <= lines.size(); ++k)
                pages.textOutMm(x, y + 5 * k + 1, lines[k - 1]);
        }
        // Only after the right-hand label does the row advance.
        if (c == 0) {
            c = 1;
        } else {
            c = 0;
            ++r;
        }
    }
}

// ---------------------------------------------------------------------------------------------

TLabelSetupForm::TLabelSetupForm(QWidget* owner) : TSmallDialog(owner) {
    // The widgets exist before the printers fill the choice box, and loadSetup then replaces the
    // default texts with the stored record's values.
    setupUi();
    const QStringList printers = printerChoices();
    printer->addItems(printers);
    printer->setCurrentIndex(defaultPrinterChoice(printers));
    loadSetup();
}

void TLabelSetupForm::setupUi() {
    setObjectName(QStringLiteral("LabelSetupForm"));
    setWindowTitle(QStringLiteral("郵寄標籤列印"));
    setFixedSize(609, 438);
    setFont(mingFont(16));

    const auto edit = [this](const char* caption, const char* name, const char* text, int y) {
        auto* label = new QLabel(QString::fromUtf8(caption), this);
        label->setGeometry(40, y, 150, 26);
        auto* e = new QLineEdit(QString::fromUtf8(text), this);
        e->setObjectName(QString::fromLatin1(name));
        // The box's name as the user sees it, for the message about a bad number.
        e->setAccessibleName(QString::fromUtf8(caption).remove(QLatin1Char(':')));
        e->setGeometry(200, y, 120, 26);
        return e;
    };
    // These starting texts equal LabelGeometry's defaults, and loadSetup stores them on the first
    // run.
    top = edit("上緣距離 (mm):", "top", "20", 30);
    left = edit("左緣距離 (mm):", "left", "30", 70);
    width = edit("闊度 (mm):", "width", "101.6", 110);
    height = edit("高度 (mm):", "height", "38.1", 150);
    row = edit("行數:", "row", "7", 190);
    auto* note = new QLabel(QStringLiteral("(只可以列印兩列)"), this);
    note->setGeometry(330, 190, 200, 26);

    auto* printerLabel = new QLabel(QStringLiteral("列印機:"), this);
    printerLabel->setGeometry(40, 240, 150, 26);
    printer = placed(new QComboBox(this), "printer", QRect(200, 240, 360, 28));

    printAll = placed(new QRadioButton(QStringLiteral("列印所有"), this), "printAll",
                      QRect(40, 290, 200, 26));
    range = placed(new QRadioButton(QStringLiteral("只列印選擇範圍"), this), "range",
                   QRect(250, 290, 320, 26));
    // The range choice is preselected, so OK with no change prints only the selection.
    range->setChecked(true);

    LMDShapeButton1 = new QPushButton(QStringLiteral("列印"), this);
    LMDShapeButton1->setObjectName(QStringLiteral("LMDShapeButton1"));
    LMDShapeButton1->setFont(mingFont(19, true));
    LMDShapeButton1->setGeometry(150, 350, 130, 50);
    LMDShapeButton3 = placed(new QPushButton(QStringLiteral("關閉"), this), "LMDShapeButton3",
                             QRect(330, 350, 130, 50));
    for (QPushButton* b : {LMDShapeButton1, LMDShapeButton3})
        b->setAutoDefault(false);

    connectAction(LMDShapeButton1, &QPushButton::clicked, this,
                  &TLabelSetupForm::LMDShapeButton1Click);
    connectAction(LMDShapeButton3, &QPushButton::clicked, this,
                  &TLabelSetupForm::LMDShapeButton3Click);
}

void TLabelSetupForm::loadSetup() {
    dbCursor<LabelSetup> setup;
    // A selected record fills the boxes and nothing is written.
    if (setup.select() > 0) {
        top->setText(formatNumber(fieldValue(setup->top)));
        left->setText(formatNumber(fieldValue(setup->left)));
        width->setText(formatNumber(fieldValue(setup->width)));
        height->setText(formatNumber(fieldValue(setup->height)));
        row->setText(QString::number(static_cast<int>(setup->row)));
        return;
    }
    // The first run keeps the sheet the edits start with.
    LabelSetup record;
    // The starting texts are converted with toFloat; row is kept as a float like the other fields.
    record.top = top->text().toFloat();
    record.left = left->text().toFloat();
    record.width = width->text().toFloat();
    record.height = height->text().toFloat();
    record.row = row->text().toFloat();
    dbWrite([&] { insert(record); });
}

void TLabelSetupForm::LMDShapeButton1Click() {
    // Every edit is read before anything changes, so a bad one leaves the record as it was.
    std::optional<double> read[5];
    QLineEdit* const boxes[5] = {top, left, width, height, row};
    // Only the row box must be whole. The first bad box returns before the database is touched,
    // and the dialog stays open.
    for (int i = 0; i < 5; ++i)
        if (!(read[i] = boxNumber(boxes[i], boxes[i] == row, this)))
            return;
    const double t = *read[0];
    const double l = *read[1];
    const double w = *read[2];
    const double h = *read[3];
    const int r = static_cast<int>(*read[4]);
    dbWrite([&] {
        dbCursor<LabelSetup> setup(dbCursorForUpdate);
        // With no record stored yet, a default one is inserted and selected so that update has a
        // record to change.
        if (setup.select() == 0) {
            insert(LabelSetup{});
            setup.select();
        }
        setup->top = static_cast<float>(t);
        setup->left = static_cast<float>(l);
        setup->width = static_cast<float>(w);
        setup->height = static_cast<float>(h);
        setup->row = static_cast<float>(r);
        setup.update();
    });
    done(mrOk);
}

void TLabelSetupForm::LMDShapeButton3Click() {
    done(mrCancel);
}

// ---------------------------------------------------------------------------------------------

void printResidentLabels(QTableView* grid, QWidget* owner) {
    QAbstractItemModel* model = grid->model();
    // The rows the model holds at this moment; a null model counts as zero.
    int rows = model ? model->rowCount() : 0;
    // The selection as one block of rows, top to bottom, as the list shows it.
    const auto selectedRows = [grid] {
        int first = -1;
        int last = -1;
        if (grid->selectionModel())
            for (const QItemSelectionRange& block : grid->selectionModel()->selection()) {
                // first and last span every selection block, so separate blocks print as one
                // range, together with the rows between them.
                first = first < 0 ? block.top() : std::min(first, block.top());
                last = std::max(last, block.bottom());
            }
        // With no selection the current row alone counts; with neither, first stays -1 and the
        // count shown is 0.
        if (first < 0 && grid->currentIndex().row() >= 0)
            first = last = grid->currentIndex().row();
        return std::pair<int, int>(first, last);
    };

    TLabelSetupForm dialog(owner);
    auto [first, last] = selectedRows();
    // A selection from row 3 to row 7 shows as 5.
    const int count = first < 0 ? 0 : last - first + 1;
    dialog.range->setText(QStringLiteral("只列印選擇範圍 (%1個)").arg(count));
    if (dialog.exec() != mrOk)
        return;
    // Print-all replaces the selection with every row after fetching them all, so the range
    // becomes 0 to rows - 1.
    if (dialog.printAll->isChecked()) {
        grid->clearSelection();
        if (model) {
            fetchAllRows(*model); // every listed resident, not only those read onto the screen
            rows = model->rowCount();
        }
        if (rows > 0)
            grid->selectionModel()->select(
                QItemSelection(model->index(0, 0),
                               model->index(rows - 1, model->columnCount() - 1)),
                QItemSelectionModel::Select);
        std::tie(first, last) = selectedRows();
    }
    // An empty list has no resident to print.
    if (first < 0 || rows == 0)
        return;

    // The preview's printer follows the dialog's choice by index; both lists come from
    // printerChoices.
    TPrintPreviewForm preview(owner);
    preview.setPrinterIndex(dialog.printer->currentIndex());
    QFont font = preview.pages().font();
    // Labels use a plain 12-point font, whatever style the pages started with.
    font.setPointSize(12);
    font.setBold(false);
    font.setItalic(false);
    font.setUnderline(false);
    preview.pages().setFont(font);

    // Without a stored record, LabelGeometry's defaults are used.
    LabelGeometry geometry;
    {
        dbCursor<LabelSetup> setup;
        if (setup.select() > 0)
            geometry = labelGeometry(*setup);
    }
    std::vector<LabelResident> residents;
    dbCursor<Patient> patient;
    for (int i = first; i <= last; ++i) {
        // rowId gives the row's resident id; a row without one stops printing with an error naming
        // the row counted from 1.
        const oid_t oid = rowId(*grid, i);
        if (!oid)
            throw std::invalid_argument(
                QStringLiteral("列表第 %1 行沒有院友編號, 請關閉院友列表再開啟.")
                    .arg(i + 1)
                    .toStdString());
        // One cursor visits each resident in turn; the name and address are converted from UTF-8
        // before it moves on.
        patient.at(dbReference<Patient>(oid));
        residents.push_back(
            {QString::fromUtf8(patient->chiName), QString::fromUtf8(patient->address)});
    }
    drawLabels(preview.pages(), geometry, residents);
    preview.exec();
}
