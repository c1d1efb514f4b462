#pragma once

// Stopped medication lines: a line the doctor stopped leaves the resident's current lines (and
// so the medication sheet) and is kept with its stop date and reason until it is put back.

#include "storage/storage.h"
#include "ui/dialogforms.h"

#include <QDate>
#include <QString>

class DateBox;
class QLineEdit;
class QTableWidget;

// Asks the stop date and the reason for stopping one line ("停用藥物").
class TStopLineForm : public TSmallDialog {
    Q_OBJECT
public:
    // prescribed: the line's prescription date (none: any stop date is taken).
    TStopLineForm(QWidget* owner, const QString& drugName, const QDate& prescribed = QDate());

    QLabel* msg = nullptr;
    DateBox* stopDate = nullptr;
    QLineEdit* reason = nullptr;
    QPushButton* YesButton = nullptr;
    QPushButton* NoButton = nullptr;
    QAction* YesAction = nullptr;
    QAction* NoAction = nullptr;

    // F4 (or Enter in the reason box): a stop date before the prescription or a blank reason
    // is refused with a message.
    void YesActionExecute();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QDate prescribed_;
};

// The stop date (today at first; a later day stops the line ahead) and the reason the user
// gave; false when cancelled.
bool askStopLine(const QString& drugName, const QDate& prescribed, QDate& date, QString& reason,
                 QWidget* owner);

// Marks the line stopped from the date on (the first day it is no longer given), or current
// again, in the data file at once. No commit: the resident form's save makes it last and its
// cancel undoes it, as with every line change.
void markLineStopped(dbReference<DrugTake> take, const QDate& date, const QString& reason);
void markLineCurrent(dbReference<DrugTake> take);

// The 已停用藥物 grid: hidden ID, drug name, prescription date, stop date, reason.
void setupStoppedGrid(QTableWidget& grid);
void appendStoppedRow(QTableWidget& grid, dbReference<DrugTake> take);
