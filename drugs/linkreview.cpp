/*
 * Lists the in-use drugs that have no stored ingredient links and are not flagged as having none,
 * shows them in a keyboard-driven dialog, and settles them one row at a time. linksToReview
 * matches every drug's name through one shared DrugNameMatcher. The dialog keeps those rows in
 * rows_, at the same indices as the grid's rows. F4 and F5 write the drug record through
 * confirmMatchedLinks or removeMatchedLinks inside a dbEdit and then drop just that row. F6 opens
 * the drug form, after which refresh matches the whole catalogue again. The dictionary is read
 * from storage once, on the first refresh, and reused.
 */
#include "drugs/linkreview.h"

#include "drugs/drugform.h"
#include "medication/dictionary.h"
#include "storage/storage.h"
#include "ui/dialogforms.h"
#include "ui/dialogs.h"
#include "ui/listform.h"
#include "ui/look.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

std::vector<LinkReviewRow> linksToReview(const AllergyDictionary& dictionary) {
    std::vector<LinkReviewRow> rows;
    // One matcher serves the whole loop. It indexes every dictionary name by its first word once,
    // whereas drugIngredients without a matcher goes through matchDrugName, which builds a new
    // index for each drug.
    const DrugNameMatcher matcher(dictionary);
    dbCursor<Drug> drugs;
    // The do/while below starts on the cursor's current record, so when nothing is selected the
    // empty list is returned at once.
    if (drugs.select(dbQuery().equals("stopUse", false).orderBy("name")) == 0)
        return rows;
    do {
        // Drugs with stored links, or flagged noIngredients, are already settled. Only drugs whose
        // allergy check depends on name matching are listed.
        if (drugs->ingredients.length() > 0 || drugs->noIngredients)
            continue;
        LinkReviewRow row{drugs.currentId(), drugs->name.toQString(), {}, {}};
        // With no links and no flag, drugIngredients falls through to name matching, so these are
        // the automatic matches. An empty result makes the row 未配對.
        for (const IngredientInfo& i : drugIngredients(*drugs, dictionary, matcher).ingredients) {
            row.matched.push_back(i.id);
            row.matchedNames << i.name;
        }
        rows.push_back(std::move(row));
    } while (drugs.next());
    // Matched first: those are the ones a confirmation settles.
    std::stable_partition(rows.begin(), rows.end(),
                          [](const LinkReviewRow& r) { return !r.matched.empty(); });
    return rows;
}

QString linkReviewNotice(const std::vector<LinkReviewRow>& rows) {
    if (rows.empty())
        return QString();
    // The remaining rows are the unmatched ones. For example, 10 rows with 7 matched give %1 = 7
    // and %2 = 3.
    const auto matched = std::count_if(rows.begin(), rows.end(),
                                       [](const LinkReviewRow& r) { return !r.matched.empty(); });
    return QStringLiteral("藥物成分表已加入資料檔: %1 種藥物已按名稱自動配對成分, %2 種未能配對. "
                          "過敏核對按這些成分進行; 請在藥物管理 (F3) 按 核對成分 F7 逐一確認或"
                          "選擇成分.")
        .arg(matched)
        .arg(qsizetype(rows.size()) - matched);
}

void confirmMatchedLinks(const LinkReviewRow& row) {
    dbCursor<Drug> drug(dbCursorForUpdate);
    drug.at(row.drug);
    // Existing links are cleared first, so the stored list is exactly the matched ingredients in
    // dictionary order. The caller commits, as confirmSelected does through confirmWith.
    drug->ingredients.clear();
    for (oid_t id : row.matched)
        drug->ingredients.append(dbReference<Ingredient>(id));
    drug.update();
}

void removeMatchedLinks(const LinkReviewRow& row) {
    dbCursor<Drug> drug(dbCursorForUpdate);
    drug.at(row.drug);
    drug->ingredients.clear();
    // Because of the flag, ingredientsOf stops matching this drug by name and linksToReview no
    // longer lists it.
    drug->noIngredients = true;
    drug.update();
}

TLinkReviewForm::TLinkReviewForm(QWidget* owner) : QDialog(owner) {
    setWindowTitle(QStringLiteral("核對藥物成分"));
    resize(760, 520);
    auto* layout = new QVBoxLayout(this);
    auto* hint = new QLabel(
        QStringLiteral("F4 確認自動配對的成分　F5 移除配對　F6 選擇成分　Esc 關閉"), this);
    hint->setFont(mingFont(14));
    layout->addWidget(hint);
    // Column 0 is hidden and carries the drug's oid through setGridRow. The visible columns start
    // at 1.
    grid = new QTableWidget(this);
    grid->setObjectName(QStringLiteral("grid"));
    grid->setColumnCount(4);
    grid->setHorizontalHeaderLabels(
        {QString(), QStringLiteral("名稱"), QStringLiteral("狀態"), QStringLiteral("成分")});
    grid->setColumnHidden(0, true);
    grid->setColumnWidth(1, 300);
    grid->setColumnWidth(2, 90);
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->verticalHeader()->hide();
    layout->addWidget(grid);
    confirmAction = addKeyAction(this, "confirmAction", QStringLiteral("確認 F4"), Qt::Key_F4,
                                 &TLinkReviewForm::confirmSelected);
    removeAction = addKeyAction(this, "removeAction", QStringLiteral("移除配對 F5"), Qt::Key_F5,
                                &TLinkReviewForm::removeSelected);
    changeAction = addKeyAction(this, "changeAction", QStringLiteral("選擇成分 F6"), Qt::Key_F6,
                                &TLinkReviewForm::changeSelected);
    refresh();
}

TLinkReviewForm::~TLinkReviewForm() = default;

void TLinkReviewForm::refresh() {
    // The dictionary is built on the first refresh and kept for later ones. The constructor's call
    // to refresh is what creates it.
    if (!dictionary_)
        dictionary_ = std::make_unique<AllergyDictionary>(AllergyDictionary::stored());
    const int keep = std::max(0, topSelectedRow(*grid));
    rows_ = linksToReview(*dictionary_);
    grid->setRowCount(int(rows_.size()));
    for (int r = 0; r < int(rows_.size()); ++r) {
        const LinkReviewRow& row = rows_[std::size_t(r)];
        setGridRow(*grid, r, row.drug.oid,
                   {row.name,
                    row.matched.empty() ? QStringLiteral("未配對") : QStringLiteral("自動配對"),
                    row.matchedNames.join(QStringLiteral(", "))});
    }
    if (!rows_.empty())
        grid->selectRow(std::min(keep, int(rows_.size()) - 1));
    grid->setFocus();
}

const LinkReviewRow* TLinkReviewForm::selectedRow() const {
    const int row = topSelectedRow(*grid);
    // Returns null when nothing is selected or the index is outside rows_, so every action checks
    // before use.
    return row < 0 || row >= int(rows_.size()) ? nullptr : &rows_[std::size_t(row)];
}

void TLinkReviewForm::confirmSelected() {
    const LinkReviewRow* row = selectedRow();
    if (!row)
        return;
    // Confirming an empty match would store no links and leave the drug unflagged, so it would
    // stay listed. The user is sent to F6 instead.
    if (row->matched.empty()) {
        messageBox(QStringLiteral("'%1' 未配對任何成分, 請按 F6 選擇成分.").arg(row->name), this);
        return;
    }
    dbEdit edit;
    // Any result other than Saved is reported as a full disk and the row stays, so the user can
    // try again.
    if (edit.confirmWith([&] { confirmMatchedLinks(*row); }) != dbSaveResult::Saved) {
        sayDiskFull(this);
        return;
    }
    dropSelectedRow();
}

void TLinkReviewForm::removeSelected() {
    const LinkReviewRow* row = selectedRow();
    if (!row)
        return;
    // The question comes first because the flag switches name matching off for this drug for good.
    if (!confirmYesNo(QStringLiteral("'%1' 不含成分表內的成分嗎? 移除後不再按名稱配對, "
                                     "過敏核對會說未能核對這藥物.")
                          .arg(row->name),
                      this))
        return;
    dbEdit edit;
    if (edit.confirmWith([&] { removeMatchedLinks(*row); }) != dbSaveResult::Saved) {
        sayDiskFull(this);
        return;
    }
    dropSelectedRow();
}

void TLinkReviewForm::dropSelectedRow() {
    const int row = topSelectedRow(*grid);
    if (row < 0 || row >= int(rows_.size()))
        return;
    // rows_ and the grid share indices, so both lose the same index. The row that moves up, or the
    // new last row, is then selected.
    rows_.erase(rows_.begin() + row);
    grid->removeRow(row);
    if (!rows_.empty())
        grid->selectRow(std::min(row, int(rows_.size()) - 1));
    grid->setFocus();
}

void TLinkReviewForm::changeSelected() {
    const LinkReviewRow* row = selectedRow();
    if (!row)
        return;
    // The reference is copied because row points into rows_, and refresh rebuilds that vector at
    // the end.
    const dbReference<Drug> ref = row->drug;
    dbEdit edit; // before the form: the form's own edit ends first
    TDrugForm form(this);
    {
        dbCursor<Drug> drug;
        drug.at(ref);
        form.loadDrug(*drug);
    }
    // F8 asks about the residents taking the drug, as in the drug list.
    form.setCatalogueDrug(ref);
    // The form opens again when fillDrug rejects the input or the save fails. The loop ends on
    // cancel or after a successful save.
    while (form.exec() == mrOk) {
        dbCursor<Drug> drug(dbCursorForUpdate);
        drug.at(ref);
        if (!form.fillDrug(*drug))
            continue;
        // The drug update and the catalogue history are both written through the same confirmWith
        // call.
        const dbSaveResult saved = edit.confirmWith([&] {
            drug.update();
            form.writeCatalogueHistory();
        });
        if (saved == dbSaveResult::Saved)
            break;
        sayDiskFull(this);
    }
    // The whole list is rebuilt because the form may have given the drug links, the flag or a new
    // name.
    refresh();
}
