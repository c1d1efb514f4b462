/*
 * Turns typed year and month text into a sheet month, gives the messages shown when that text is
 * refused, and works out on which days of a month a medication line is given. The readers take
 * plain digits within a range only. daysGiven walks every calendar day of the month and sets a
 * day's bit only when the day is on or after the prescription date and before the stop date.
 */
#include "residents/sheetmonth.h"

#include "storage/datetime.h"

namespace {

// Blank text passes the digit loop, but toInt fails on it, so it gives nullopt. A digit run too
// long for an int makes toInt report failure, so it is refused too.
std::optional<int> wholeNumberIn(const QString& text, int low, int high) {
    bool number = false;
    const QString digits = text.trimmed();
    // Only plain digits: "+3", "0x1" or "1e3" are not what a nurse means by a month.
    for (QChar c : digits)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    const int value = digits.toInt(&number);
    if (!number || value < low || value > high)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<int> readSheetYear(const QString& text) {
    return wholeNumberIn(text, firstSheetYear, lastSheetYear);
}

std::optional<int> readSheetMonth(const QString& text) {
    return wholeNumberIn(text, 1, 12);
}

std::optional<SheetMonth> readSheetMonth(const QString& year, const QString& month) {
    const std::optional<int> y = readSheetYear(year);
    const std::optional<int> m = readSheetMonth(month);
    if (!y || !m)
        return std::nullopt;
    return SheetMonth{*y, *m};
}

QString badSheetYearText() {
    return QStringLiteral("年份要是 %1 至 %2 之間的數字 (例如 %3), 請再輸入.")
        .arg(firstSheetYear)
        .arg(lastSheetYear)
        .arg(currentDay().year());
}

QString badSheetMonthText() {
    return QStringLiteral("月份要是 1 至 12 之間的數字, 請再輸入.");
}

// For February 2024 (29 days), prescribed on the 10th and stopped on the 20th, bits 9 to 18 are
// set (days 10 to 19). Bits 29 and 30 always stay clear.
SheetDays daysGiven(const SheetMonth& month, const QDate& prescribed, const QDate& stopped) {
    SheetDays given;
    const QDate first = month.firstDay();
    const int days = first.daysInMonth();
    for (int d = 1; d <= days; ++d) {
        const QDate day = first.addDays(d - 1);
        const bool started = !prescribed.isValid() || prescribed <= day;
        const bool ended = stopped.isValid() && stopped <= day;
        given[static_cast<std::size_t>(d - 1)] = started && !ended;
    }
    return given;
}

// Same test as `ended` in daysGiven, so a line is counted as stopped from the first day the sheet
// leaves it out.
bool isStoppedOn(const QDate& stopped, const QDate& day) {
    return stopped.isValid() && stopped <= day;
}

// A stop date on the prescription day itself is taken, even though the line is then given on no
// day.
QString stopDateProblem(const QDate& prescribed, const QDate& stopped) {
    if (prescribed.isValid() && stopped.isValid() && stopped < prescribed)
        return QStringLiteral("停用日期不能早於處方日期 %1, 請再輸入.").arg(dateText(prescribed));
    return {};
}
