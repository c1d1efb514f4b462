#include "drugs/druglistform.h"

#include "drugs/drug_transfer.h"
#include "drugs/drugform.h"
#include "drugs/linkreview.h"
#include "office/listtransfer.h"
#include "preview/printpreview.h"
#include "ui/dialogforms.h"
#include "ui/dialogs.h"
#include "ui/shell.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

dbQuery drugQuery(const QString& nameText, bool stopped) {
    dbQuery query;
    query.equals("stopUse", stopped);
    if (const QString text = nameText.trimmed(); !text.isEmpty())
        query.startsWith("name", text);
    query.orderBy("name");
    return query;
}

std::vector<ReferenceCheck> drugReferenceChecks(dbReference<Drug> drug) {
    return {
        {[drug] {
             return anyRecord<Checking>(
                 dbQuery().arrayElementHas("drugTakes", "DrugTake", "drug", drug));
         },
         QStringLiteral("有診斷使用這資料, 不能刪除.")},
        {[drug] {
             // A stopped line still names its drug: it may be put back in use.
             return anyRecord<Patient>(
                        dbQuery().arrayElementHas("takes", "DrugTake", "drug", drug)) ||
                    anyRecord<Patient>(
                        dbQuery().arrayElementHas("stopped", "DrugTake", "drug", drug));
         },
         QStringLiteral("有院友使用這資料, 不能刪除.")},
        {[drug] { return anyRecord<Ill>(dbQuery().arrayHas("drugs", drug)); },
         QStringLiteral("有病患使用這資料, 不能刪除.")},
    };
}

TDrugListForm::TDrugListForm(QWidget* owner) : TListForm(owner, /*colWidthType=*/1) {
    setupUi();
    openList();
}

void TDrugListForm::setupUi() {
    setWindowTitle(QStringLiteral("藥物資料列表"));
    // The designed size is what the window returns to when it is restored.
    resize(799, 567);
    setWindowState(windowState() | Qt::WindowMaximized);

    // The drugs whose ingredients are matched by name only, or not at all, for review.
    reviewAction = addListAction("reviewAction", QStringLiteral("核對成分 F7"), Qt::Key_F7,
                                 QStringLiteral("核對自動配對及未配對成分的藥物"), true, [this] {
                                     TLinkReviewForm review(this);
                                     review.exec();
                                     refreshList();
                                 });

    addEditingButtons();
    addToolbarButton(reviewAction, "reviewButton", QString(), QStyle::SP_FileDialogContentsView);
    addToolbarButton(printAction, "printButton", QString(), QStyle::SP_DialogSaveButton);
    addToolbarButton(helpAction, "helpButton", QString(), QStyle::SP_DialogHelpButton);
    addToolbarButton(closeAction, "closeButton", QString(), QStyle::SP_DialogCloseButton);

    searchPanel->setFixedHeight(41);
    auto* layout = new QHBoxLayout(searchPanel);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(6);
    layout->addWidget(new QLabel(QStringLiteral("名稱:"), searchPanel));
    name = new QLineEdit(searchPanel);
    name->setObjectName(QStringLiteral("name"));
    name->setFixedWidth(553);
    makeSearchEdit(name, /*upperCase=*/true);
    layout->addWidget(name);
    stopUse = new QCheckBox(QStringLiteral("停用"), searchPanel);
    stopUse->setObjectName(QStringLiteral("stopUse"));
    layout->addWidget(stopUse);
    layout->addWidget(addSearchButton(QSize(73, 25)));
    layout->addStretch(1);

    setupGrid({{QStringLiteral("名稱"), 460},
               {QStringLiteral("來源"), 80},
               {QStringLiteral("備註"), 80},
               {QStringLiteral("每天次數"), 80},
               {QStringLiteral("每次數量"), 80}},
              /*rangeSelection=*/false,
              columnTextsOf<Drug>({"name", "function", "remark", "day", "quantity"}));

    connectAction(stopUse, &QCheckBox::clicked, this, [this] { searchButtonClick(); });
    name->setFocus();
}

void TDrugListForm::setPicker(bool picker) {
    actionPanel->setVisible(!picker);
}

void TDrugListForm::refreshList() {
    // Half a million drugs open at the speed of five hundred: the rows are read as they are
    // scrolled to.
    if (!showPages(pagesOf<Drug>(drugQuery(name->text(), stopUse->isChecked()))))
        reportNothingFound();
}

bool TDrugListForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == name) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            keysDownInName_.insert(key);
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                searchKeyPress();
                return true;
            }
        } else if (event->type() == QEvent::KeyRelease) {
            // Only keys pressed here: the release of F8 that closed the drug form, or of a
            // shortcut, must not search again and drop the row just edited.
            if (keysDownInName_.remove(static_cast<QKeyEvent*>(event)->key()))
                nameKeyUp();
        }
    }
    return TListForm::eventFilter(watched, event);
}

void TDrugListForm::searchKeyPress() {
    refreshList();
    // The picker takes a search with a single hit at once.
    if (isPicker() && model->rowCount() == 1)
        done(mrOk);
}

void TDrugListForm::nameKeyUp() {
    // Search as the user types.
    refreshList();
}

void TDrugListForm::insertActionExecute() {
    // Begun before the form: what was written before it is kept then, not at the save.
    dbEdit edit;
    TDrugForm form(this);
    for (;;) {
        if (form.exec() != mrOk)
            return;
        Drug drug;
        if (!form.fillDrug(drug))
            continue; // told "名稱錯誤"; the input is still in the form
        if (edit.confirmWith([&] { insert(drug); }) != dbSaveResult::Saved) {
            sayDiskFull(this); // the input is still in the form
            continue;
        }
        refreshList();
        return;
    }
}

void TDrugListForm::updateActionExecute() {
    // A drug just marked stopped stays listed until the next search.
    updateRecord<Drug, TDrugForm>(
        &TDrugForm::loadDrug, &TDrugForm::fillDrug,
        [](const Drug& d) {
            return RowTexts{d.name, d.function, d.remark, d.day, d.quantity};
        },
        {}, [](TDrugForm& form, dbReference<Drug> ref) { form.setCatalogueDrug(ref); },
        [](TDrugForm& form, dbReference<Drug>) { form.writeCatalogueHistory(); });
}

void TDrugListForm::deleteActionExecute() {
    deleteRecord<Drug>(
        [](const Drug& d) {
            return QStringLiteral("刪除 '") + QString::fromUtf8(d.name) + QStringLiteral("' 嗎?");
        },
        drugReferenceChecks);
}

void TDrugListForm::helpActionExecute() {
    openHelp(QStringLiteral("manual.doc"), this);
}

void TDrugListForm::exportActionExecute() {
    model->fetchAll();
    runListExport(this, model->rowCount(),
                  [this](TTavroExcel& excel, const TransferProgress& progress) {
                      writeDrugGrid(excel, *grid, progress);
                  });
}

void TDrugListForm::importActionExecute() {
    runListImport(this, readDrugs, [this] { refreshList(); });
}

QString drugListHeading(const QDate& printed) {
    return QStringLiteral("藥物資料列表    列印日期: %1").arg(dateText(printed));
}

void TDrugListForm::printActionExecute() {
    // A printed catalogue says when it was printed: an old copy in a drawer is seen to be old.
    model->fetchAll();
    printListGrid(grid, drugListHeading(QDate::currentDate()), this);
}
