#pragma once

// Which medication lines a month's sheet holds, and on which of its days each line is given.
// Decided from the lines' prescription and stop dates alone, so the sheet of a past month is
// the sheet of what was given in it, and a line stopped ahead stays until its stop date.

#include <QDate>
#include <QString>

#include <bitset>
#include <optional>

// The month a sheet is printed for.
struct SheetMonth {
    int year = 0;
    int month = 0;

    QDate firstDay() const { return QDate(year, month, 1); }
    QDate lastDay() const { return firstDay().addMonths(1).addDays(-1); }
    friend bool operator==(const SheetMonth&, const SheetMonth&) = default;
};

inline constexpr int firstSheetYear = 1900;
inline constexpr int lastSheetYear = 2100;

// A year from 1900 to 2100, or a month 1-12, as typed (blanks around it allowed); nullopt for
// any other text.
std::optional<int> readSheetYear(const QString& text);
std::optional<int> readSheetMonth(const QString& text);
std::optional<SheetMonth> readSheetMonth(const QString& year, const QString& month);
// What the user is told when the text is refused.
QString badSheetYearText();
QString badSheetMonthText();

// The sheet's day columns: days 1-31 whatever the month.
inline constexpr int sheetDays = 31;
using SheetDays = std::bitset<sheetDays>; // bit d - 1 stands for day d

// The days of the month a line is given: a day the month has, on or after the prescription
// date (a line without one is given from always) and before the stop date (the first day the
// drug is no longer given; none: never stopped). A line with no such day is not on the sheet.
SheetDays daysGiven(const SheetMonth& month, const QDate& prescribed, const QDate& stopped);

// Whether a line whose stop date is `stopped` is among the stopped lines on `day`: its stop
// date has come. A line without a stop date is current.
bool isStoppedOn(const QDate& stopped, const QDate& day);

// Why a stop date cannot be taken for a line prescribed on `prescribed`: it is before the
// prescription. Empty when it can.
QString stopDateProblem(const QDate& prescribed, const QDate& stopped);
