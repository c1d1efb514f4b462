#pragma once

// The review of the catalogue's ingredient links: the drugs whose ingredients are only matched
// by their name ("自動配對") and the drugs the dictionary matches nothing in ("未配對"), so a
// nurse or pharmacist confirms each match or picks the ingredients, by keyboard.

#include "storage/records.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class AllergyDictionary;
class QAction;
class QTableWidget;

struct LinkReviewRow {
    dbReference<Drug> drug;
    QString name;
    std::vector<oid_t> matched; // the ingredients its name matches; none: 未配對
    QStringList matchedNames;
};
// The catalogue drugs in use (not 停用) without links of their own: those their name matches
// first, then those it matches nothing in, each group by name.
std::vector<LinkReviewRow> linksToReview(const AllergyDictionary& dictionary);
// What the first start with the dictionary says: how many drugs were matched by name, how many
// to nothing, and where to review them. Empty when there is nothing to review.
QString linkReviewNotice(const std::vector<LinkReviewRow>& rows);
// Stores the ingredients the name matched as the drug's own links (the check does not change:
// it already used them). No commit.
void confirmMatchedLinks(const LinkReviewRow& row);
// Records that none of the drug's ingredients is in the dictionary: its name is no longer
// matched, and the check says it cannot check the drug. No commit.
void removeMatchedLinks(const LinkReviewRow& row);

// F4 confirms the selected match, F5 removes it (after asking), F6 opens the drug form to pick
// the ingredients (the check of the residents taking the drug runs at its F8), Esc closes.
class TLinkReviewForm : public QDialog {
    Q_OBJECT
public:
    explicit TLinkReviewForm(QWidget* owner);
    ~TLinkReviewForm() override;

    QTableWidget* grid = nullptr; // hidden ID, 名稱, 狀態, 成分
    QAction* confirmAction = nullptr;
    QAction* removeAction = nullptr;
    QAction* changeAction = nullptr;

    void refresh();

private:
    void confirmSelected();
    void removeSelected();
    void changeSelected();
    const LinkReviewRow* selectedRow() const;
    // The selected drug is settled (confirmed or its match removed): its row leaves the review
    // and the next one is selected, without matching the whole catalogue again.
    void dropSelectedRow();

    std::unique_ptr<AllergyDictionary> dictionary_;
    std::vector<LinkReviewRow> rows_;
};
