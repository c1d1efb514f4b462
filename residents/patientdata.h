#pragma once

#include "storage/storage.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <vector>

// What the resident form reads and proposes, without the window.

// Resident creation defaults: a birth date nobody would keep by accident.
QDateTime defaultBirthDate();
// The bed number proposed for a new resident: the most recently added resident's bed plus
// one, "1" for the first, empty when that bed is not a whole number.
QString proposedBedNumber();
// The next creation sequence number (highest id + 1; 1 for the first resident).
std::int32_t nextResidentId();

// A bed number of blanks only (spaces, tabs, the full-width space of a Chinese keyboard) is
// no bed number: the form refuses to save it.
bool bedNumberBlank(const QString& bed);
// The quick-add list's row after the key (Qt::Key_Up or Qt::Key_Down) from `row` (-1 when none
// is selected) in a list of `rows`: one up or down, staying at either end; none stays none.
int quickAddRowAfter(int key, int row, int rows);

// "男" or "女", as the form and every list show a resident's sex.
QString sexText(bool male);

// The texts of a medication line in the form's grid, after its hidden id column: drug name
// (empty for a line without a drug), prescription date, source, remark, quantity, and the stop
// date of a line stopped ahead (blank for the others).
QStringList medicationLineCells(const DrugTake& line);

// The resident's lines as the form shows them on `day`: the current ones in their order, and
// the stopped ones (those stopped in the form, then those whose stop date has come since).
struct LinesOnDay {
    std::vector<dbReference<DrugTake>> current;
    std::vector<dbReference<DrugTake>> stopped;
};
LinesOnDay linesOnDay(const Patient& record, const QDate& day);

// The quick-add list is read a page at a time, so that opening the form and every key in its
// box cost the same whatever the size of the catalogue: the drugs whose name starts with
// prefix (stopped ones too), by name.
dbPages quickAddPages(const QString& prefix);
