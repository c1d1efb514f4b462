/*
 * Lists residents in a paged grid and opens the resident form to insert or change them.
 * patientQuery turns the search panel's fields into a query, and refreshList runs it; the check
 * box and the sort combo search again as soon as they change. Insert and update run the form
 * inside one edit, so closing it without saving undoes the medication lines that the form wrote
 * meanwhile, and a full disk shows the form again. Delete checks for other records that still
 * refer to the resident, then records who deleted them. Export, print and labels work on the
 * listed rows.
 */
#include "residents/patientlistform.h"

#include "residents/medication_history.h"

#include "office/listtransfer.h"
#include "residents/labelsetupform.h"
#include "residents/medication_sheet.h"
#include "residents/patient_transfer.h"
#include "residents/patientform.h"
#include "ui/dialogforms.h"
#include "ui/dialogs.h"
#include "ui/shell.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

// A bed number wins: when one is given, the query holds only that exact sid, and the leave flag,
// the other fields and the sort are ignored, so " 12 " finds bed 12 among current and former
// residents alike. Otherwise each non-empty field adds a condition, and the phone text is searched
// in both tel and mobile. sortBy follows the combo's order: 1 sorts by chiName, 2 by hkid, and 0
// or any other value by sid.
dbQuery patientQuery(const PatientSearch& search) {
    dbQuery query;
    const QString bed = search.id.trimmed();
    if (!bed.isEmpty())
        return query.equals("sid", bed);
    query.equals("isLeave", search.isLeave);
    if (const QString text = search.chiName.trimmed(); !text.isEmpty())
        query.contains("chiName", text);
    if (const QString text = search.hkid.trimmed(); !text.isEmpty())
        query.contains("hkid", text);
    if (const QString text = search.tel.trimmed(); !text.isEmpty())
        query.containsInAny({"tel", "mobile"}, text);
    if (const QString text = search.remark.trimmed(); !text.isEmpty())
        query.contains("remark", text);
    switch (search.sortBy) {
    case 1:
        query.orderBy("chiName");
        break;
    case 2:
        query.orderBy("hkid");
        break;
    default:
        query.orderBy("sid");
        break;
    }
    return query;
}

TPatientListForm::TPatientListForm(QWidget* owner) : TListForm(owner, /*colWidthType=*/0) {
    // The search boxes and the grid must exist before openList loads the first page.
    setupUi();
    openList();
}

void TPatientListForm::setupUi() {
    setWindowTitle(QStringLiteral("院友列表"));
    resize(802, 565);

    // The caption promises F7, so the key prints the labels too.
    envAction = addListAction("envAction", QStringLiteral("信封 F7"), Qt::Key_F7, QString(), true,
                              [this] { envActionExecute(); });
    deletedAction =
        addListAction("deletedAction", QStringLiteral("已刪除院友 F9"), Qt::Key_F9,
                      QStringLiteral("已刪除院友的記錄"), true, [this] { deletedActionExecute(); });

    addEditingButtons();
    addToolbarButton(envAction, "cEnvelope", QString(), QStyle::SP_FileIcon);
    addToolbarButton(printAction, "printButton", QStringLiteral("列印藥紙"),
                     QStyle::SP_DialogSaveButton);
    addToolbarButton(closeAction, "closeButton", QString(), QStyle::SP_DialogCloseButton);

    // Row 0 holds the captions and row 1 the boxes; col moves one column for each control, and the
    // check box has no caption, so its row 0 cell stays empty.
    searchPanel->setFixedHeight(64);
    auto* layout = new QGridLayout(searchPanel);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setHorizontalSpacing(6);
    layout->setVerticalSpacing(1);
    int col = 0;
    auto addEdit = [&](QLineEdit*& edit, const char* name, const QString& label, int width,
                       bool upperCase) {
        edit = new QLineEdit(searchPanel);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setFixedWidth(width);
        makeSearchEdit(edit, upperCase);
        layout->addWidget(new QLabel(label, searchPanel), 0, col);
        layout->addWidget(edit, 1, col++);
    };
    addEdit(id, "id", QStringLiteral("床號:"), 100, true);
    addEdit(chiName, "chiName", QStringLiteral("院友姓名:"), 100, false);
    addEdit(hkid, "hkid", QStringLiteral("身份證:"), 89, true);
    addEdit(tel, "tel", QStringLiteral("電話號碼:"), 89, true);
    addEdit(remark, "remark", QStringLiteral("備註:"), 169, true);

    isLeave = new QCheckBox(QStringLiteral("已離開"), searchPanel);
    isLeave->setObjectName(QStringLiteral("isLeave"));
    layout->addWidget(isLeave, 1, col++);

    sortBy = new QComboBox(searchPanel);
    sortBy->setObjectName(QStringLiteral("sortBy"));
    sortBy->addItems({QStringLiteral("編號"), QStringLiteral("名稱"), QStringLiteral("身份證")});
    sortBy->setCurrentIndex(0);
    layout->addWidget(new QLabel(QStringLiteral("排序:"), searchPanel), 0, col);
    layout->addWidget(sortBy, 1, col++);

    // The search button spans both rows, and the stretch on the column after it keeps every
    // control packed to the left.
    layout->addWidget(addSearchButton(QSize(73, 49)), 0, col++, 2, 1);
    layout->setColumnStretch(col, 1);

    // The grid shows the same five fields, in the same order, as the RowTexts that
    // updateActionExecute returns.
    setupGrid({{QStringLiteral("床號"), 80},
               {QStringLiteral("院友姓名"), 100},
               {QStringLiteral("身份證"), 100},
               {QStringLiteral("電話"), 100},
               {QStringLiteral("備註"), 100}},
              /*rangeSelection=*/true,
              columnTextsOf<Patient>({"sid", "chiName", "hkid", "tel", "remark"}));

    // These connect after setCurrentIndex(0), so building the panel starts no search; clicked
    // fires only on the user's click.
    connectAction(isLeave, &QCheckBox::clicked, this, [this] { searchButtonClick(); });
    connectAction(sortBy, &QComboBox::currentIndexChanged, this, [this] { searchButtonClick(); });
    // A bed number typed at once goes to the search, not to the grid's type-ahead.
    id->setFocus();
}

PatientSearch TPatientListForm::currentSearch() const {
    PatientSearch search;
    search.id = id->text();
    search.chiName = chiName->text();
    search.hkid = hkid->text();
    search.tel = tel->text();
    search.remark = remark->text();
    search.isLeave = isLeave->isChecked();
    search.sortBy = sortBy->currentIndex();
    return search;
}

void TPatientListForm::refreshList() {
    // showPages returns false when the query found nothing, and the user is told so.
    if (!showPages(pagesOf<Patient>(patientQuery(currentSearch()))))
        reportNothingFound();
}

void TPatientListForm::deleteActionExecute() {
    // The first callback builds the prompt from the bed number, the second lists the records that
    // block the delete, and the last runs before the delete: without a handler it returns false
    // and nothing is deleted.
    deleteRecord<Patient>(
        [](const Patient& p) {
            return QStringLiteral("刪除 '") + QString::fromUtf8(p.sid) + QStringLiteral("' 嗎?");
        },
        [](dbReference<Patient> ref) {
            return std::vector<ReferenceCheck>{
                {[ref] { return anyRecord<Checking>(dbQuery().equals("patient", ref)); },
                 QStringLiteral("有診斷使用這資料, 不能刪除.")},
                {[ref] { return anyRecord<Booking>(dbQuery().equals("patient", ref)); },
                 QStringLiteral("有預約使用這資料, 不能刪除.")}};
        },
        [this](const Patient& p) {
            // Who they were and what they took stays on record, with who deleted them.
            const std::optional<QString> person = askHandler(this);
            if (!person)
                return false;
            recordDeletion(p, nowStamp(), *person);
            return true;
        });
}

void TPatientListForm::deletedActionExecute() {
    TDeletedResidentsForm records(this);
    records.exec();
}

void TPatientListForm::helpActionExecute() {
    openHelp(QStringLiteral("help/patient.htm"), this);
}

void openPatientList(QWidget* owner) {
    TPatientListForm list(owner);
    list.exec();
}

namespace {

// After SQLite undid the form's uncommitted medication lines: the form shows the lines as
// they are stored, and the user is told when that changed what the form showed.
QString medicationLinesUndone(TPatientForm& form) {
    return form.reloadMedicationLines()
               ? QStringLiteral(" 這次加入或更改的藥物亦已取消, 請重新輸入.")
               : QString();
}

} // namespace

void TPatientListForm::insertActionExecute() {
    // One edit for the form: its cancel undoes the medication lines it wrote, and nothing
    // confirmed before (label sheet, paper, column widths).
    dbEdit edit;
    TPatientForm form(this);
    // The proposed bed number is only a starting value; the user can change it before saving.
    form.id->setText(proposedBedNumber());
    // Each pass shows the form again. Only a saved record leaves the loop by returning; a cancel
    // ends the loop.
    while (form.exec() == mrOk) {
        Patient record;
        if (!form.fillResident(record))
            continue; // shown again with everything typed still there
        // The new id, the insert and the medication history are saved together, and the history is
        // written against the reference the insert returns.
        const dbSaveResult saved = edit.confirmWith([&] {
            record.id = nextResidentId();
            form.writeMedicationHistory(insert(record));
        });
        if (saved == dbSaveResult::Saved) {
            refreshList();
            return;
        }
        // A full disk: shown again with everything typed still there.
        sayDiskFull(this, saved == dbSaveResult::DiskFullWorkUndone ? medicationLinesUndone(form)
                                                                    : QString());
    }
    // Closed without saving (any way): leaving the edit undoes the medication lines.
}

void TPatientListForm::updateActionExecute() {
    // Closed without saving (any way), the edit undoes the medication lines the form wrote.
    updateRecord<Patient, TPatientForm>(
        &TPatientForm::loadResident, &TPatientForm::fillResident,
        [](const Patient& p) {
            return RowTexts{p.sid, p.chiName, p.hkid, p.tel, p.remark};
        },
        medicationLinesUndone,
        [](TPatientForm& form, dbReference<Patient> ref) { form.resident = ref; },
        [](TPatientForm& form, dbReference<Patient> ref) { form.writeMedicationHistory(ref); });
}

// Monthly sheets, labels and the spreadsheet transfer attach here.
void TPatientListForm::exportActionExecute() {
    // All rows are fetched first, so the export covers the whole list and not only the pages seen
    // so far.
    model->fetchAll();
    const std::vector<oid_t> ids = model->ids();
    runListExport(this, model->rowCount(),
                  [&](TTavroExcel& excel, const TransferProgress& progress) {
                      writeResidents(excel, ids, progress);
                  });
}

void TPatientListForm::importActionExecute() {
    runListImport(this, readResidents, [this] { refreshList(); });
}
void TPatientListForm::printActionExecute() {
    // Every listed resident's sheet from the stored records, in list order; the month is asked
    // once for the whole run.
    QString year, month;
    if (!askSheetMonth(this, year, month))
        return;
    // The month is read once and shared by every sheet of the run.
    const SheetMonth sheetMonth = *readSheetMonth(year, month);
    model->fetchAll();
    std::vector<dbReference<Patient>> residents;
    for (int row = 0; row < model->rowCount(); ++row)
        residents.emplace_back(model->id(row));
    runMedicationPrint(
        this, static_cast<int>(residents.size()),
        [&](int i) {
            // Each resident is read from storage only when its sheet is built, in list order by
            // index.
            dbCursor<Patient> cursor;
            cursor.at(residents[static_cast<std::size_t>(i)]);
            return medicationSheet(sheetResident(*cursor), sheetMonth);
        },
        true);
}
void TPatientListForm::envActionExecute() {
    printResidentLabels(grid, this);
}
