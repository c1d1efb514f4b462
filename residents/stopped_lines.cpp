/*
 * Provides the dialog that asks when a medication line stops and why, the writes that mark a line
 * stopped or current again, and the rows of the stopped-lines grid. askStopLine runs TStopLineForm
 * modally and reads its boxes only when it ends with mrOk. The caller then passes that date and
 * reason to markLineStopped. markLineStopped and markLineCurrent each reload the line through an
 * update cursor and write it back at once. appendStoppedRow reads a line and its drug to fill one
 * row of the grid.
 */
#include "residents/stopped_lines.h"

#include "residents/sheetmonth.h"

#include "ui/datebox.h"
#include "ui/dialogs.h"
#include "ui/listform.h"
#include "ui/look.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

TStopLineForm::TStopLineForm(QWidget* owner, const QString& drugName, const QDate& prescribed)
    : TSmallDialog(owner), prescribed_(prescribed) {
    setObjectName(QStringLiteral("StopLineForm"));
    setWindowTitle(QStringLiteral("停用藥物"));
    setFont(mingFont(16));
    setFixedSize(560, 230);

    msg = placed(new QLabel(QStringLiteral("停用藥物 '%1'").arg(drugName), this), "msg",
                 QRect(24, 16, 512, 48));
    msg->setFont(mingFont(18, true));
    msg->setWordWrap(true);

    auto* dateLabel = new QLabel(QStringLiteral("停用日期:"), this);
    dateLabel->setGeometry(24, 76, 100, 28);
    stopDate = new DateBox(this);
    stopDate->setObjectName(QStringLiteral("stopDate"));
    stopDate->setDate(currentDay());
    stopDate->setGeometry(130, 76, 160, 28);
    auto* reasonLabel = new QLabel(QStringLiteral("原因:"), this);
    reasonLabel->setGeometry(24, 116, 100, 28);
    reason = placed(new QLineEdit(this), "reason", QRect(130, 116, 400, 28));

    YesButton = placed(new QPushButton(this), "YesButton", QRect(150, 166, 150, 40));
    NoButton = placed(new QPushButton(this), "NoButton", QRect(316, 166, 150, 40));
    // With auto-default off, Enter does not press whichever button has the focus; eventFilter
    // decides what Enter does.
    for (QPushButton* b : {YesButton, NoButton})
        b->setAutoDefault(false);
    YesAction = addDialogAction(QStringLiteral("確定 F4"), QKeySequence(Qt::Key_F4));
    NoAction = addDialogAction(QStringLiteral("取消 Esc"), QKeySequence(Qt::Key_Escape));
    connectAction(YesAction, &QAction::triggered, this, &TStopLineForm::YesActionExecute);
    // Esc ends the dialog with mrCancel, so askStopLine returns false and leaves its
    // out-parameters untouched.
    connect(NoAction, &QAction::triggered, this, [this] { done(mrCancel); });
    bindButton(YesButton, YesAction);
    bindButton(NoButton, NoAction);

    setTabOrder(stopDate, reason);
    setTabOrder(reason, YesButton);
    setTabOrder(YesButton, NoButton);
    stopDate->installEventFilter(this);
    reason->installEventFilter(this);
    // The date is today in most cases: the reason is what is typed.
    reason->setFocus();
}

// Checks run in order: the date box's typed text, then the date against the prescription date,
// then a non-blank reason. Each refusal puts the focus back in the box at fault and keeps the
// dialog open. For example, with a prescription on 10 March, a stop on 9 March is refused.
void TStopLineForm::YesActionExecute() {
    if (!stopDate->acceptTyped())
        return; // told why; the date box has the focus again
    const QString problem = stopDateProblem(prescribed_, stopDate->date());
    if (!problem.isEmpty()) {
        messageBox(problem, this);
        stopDate->setFocus();
        return;
    }
    if (reason->text().trimmed().isEmpty()) {
        messageBox(QStringLiteral("請輸入停用原因."), this);
        reason->setFocus();
        return;
    }
    done(mrOk);
}

// Enter is always consumed here. In the reason box it confirms. In the date box it moves to the
// reason box only when the typed date is accepted. Other keys go on to TSmallDialog.
bool TStopLineForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == reason)
                YesActionExecute();
            else if (stopDate->acceptTyped())
                reason->setFocus();
            return true;
        }
    }
    return TSmallDialog::eventFilter(watched, event);
}

bool askStopLine(const QString& drugName, const QDate& prescribed, QDate& date, QString& reason,
                 QWidget* owner) {
    TStopLineForm form(owner, drugName, prescribed);
    if (form.exec() != mrOk)
        return false;
    date = form.stopDate->date();
    // Trimmed, like the blank check in YesActionExecute.
    reason = form.reason->text().trimmed();
    return true;
}

void markLineStopped(dbReference<DrugTake> take, const QDate& date, const QString& reason) {
    dbCursor<DrugTake> line(dbCursorForUpdate);
    // at throws dbException when the line no longer exists, so nothing is written.
    line.at(take);
    line->stopDate = toDbDateTime(date.startOfDay());
    line->stopReason = reason;
    line.update();
}

void markLineCurrent(dbReference<DrugTake> take) {
    dbCursor<DrugTake> line(dbCursorForUpdate);
    line.at(take);
    line->stopDate = dbDateTime();
    line->stopReason = "";
    line.update();
}

void setupStoppedGrid(QTableWidget& grid) {
    setupListGrid(grid,
                  {{QStringLiteral("藥物名稱"), 150},
                   {QStringLiteral("處方日期"), 80},
                   {QStringLiteral("停用日期"), 80},
                   {QStringLiteral("原因"), 150}},
                  false);
}

// A line without a drug gets an empty name. The row is added at the end and made current, so the
// grid shows the newest row.
void appendStoppedRow(QTableWidget& grid, dbReference<DrugTake> take) {
    dbCursor<DrugTake> line;
    line.at(take);
    QString name;
    if (!line->drug.isNull()) {
        dbCursor<Drug> drug;
        drug.at(line->drug);
        name = drug->name.toQString();
    }
    const int row = grid.rowCount();
    grid.setRowCount(row + 1);
    setGridRow(grid, row, take.oid,
               {name, dateText(line->transDate),
                line->stopDate.isValid() ? dateText(line->stopDate) : QString(),
                line->stopReason.toQString()});
    grid.setCurrentCell(row, 1);
}
