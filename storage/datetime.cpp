/*
 * Converts between three clocks: dbDateTime, which holds a Unix second count read and built in
 * local time through the C library; tavroTDateTime, which holds days since 1899-12-30 as a real
 * number with the time of day as its fraction; and Qt's QDate/QDateTime. It also formats and reads
 * dates as text. Reading tries the locale's short format first, then fixed year-first forms, then
 * numeric forms in the locale's own day/month order. It reports two-digit years and other orders
 * as refusals instead of guessing. The current day comes from a replaceable clock so tests can fix
 * it.
 */
#include "storage/datetime.h"

#include "storage/seam.h"

#include <QLocale>
#include <QTimeZone>
#include <cmath>
#include <ctime>
#include <utility>

namespace {

// Splits a second count into local calendar fields, so every dbDateTime accessor follows the
// machine's time zone and daylight saving.
std::tm localParts(std::int64_t stamp) {
    std::time_t t = static_cast<std::time_t>(stamp);
    std::tm parts{};
    localtime_r(&t, &parts);
    return parts;
}

// tm_isdst = -1 lets mktime decide whether daylight saving applies on that day. mktime also
// normalises out-of-range fields and returns -1 when it cannot represent the time.
std::int64_t makeLocal(int year, int month, int day, int hour, int minute, int second) {
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    parts.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&parts));
}

// Day zero of the real-number calendar: 1900-01-01 is day 2.
const QDate calendarEpoch(1899, 12, 30);

} // namespace

dbDateTime::dbDateTime(int year, int month, int day, int hour, int minute, int second)
    : stamp(makeLocal(year, month, day, hour, minute, second)) {}

int dbDateTime::year() const {
    return localParts(stamp).tm_year + 1900;
}
int dbDateTime::month() const {
    return localParts(stamp).tm_mon + 1;
}
int dbDateTime::day() const {
    return localParts(stamp).tm_mday;
}
int dbDateTime::dayOfYear() const {
    return localParts(stamp).tm_yday + 1;
}
int dbDateTime::dayOfWeek() const {
    return localParts(stamp).tm_wday + 1;
}
int dbDateTime::hour() const {
    return localParts(stamp).tm_hour;
}
int dbDateTime::minute() const {
    return localParts(stamp).tm_min;
}
int dbDateTime::second() const {
    return localParts(stamp).tm_sec;
}

QDateTime tavroTDateTime::toQDateTime() const {
    return fromCalendarReal(stamp);
}
int tavroTDateTime::year() const {
    return toQDateTime().date().year();
}
int tavroTDateTime::month() const {
    return toQDateTime().date().month();
}
int tavroTDateTime::day() const {
    return toQDateTime().date().day();
}
int tavroTDateTime::dayOfYear() const {
    return toQDateTime().date().dayOfYear();
}
int tavroTDateTime::dayOfWeek() const {
    // QDate numbers Monday 1 to Sunday 7; the modulo shifts this to Sunday 1 to Saturday 7, as
    // dbDateTime::dayOfWeek gives from tm_wday. Sunday: 7 % 7 + 1 = 1; Monday: 1 % 7 + 1 = 2.
    return toQDateTime().date().dayOfWeek() % 7 + 1;
}
int tavroTDateTime::hour() const {
    return toQDateTime().time().hour();
}
int tavroTDateTime::minute() const {
    return toQDateTime().time().minute();
}
int tavroTDateTime::second() const {
    return toQDateTime().time().second();
}

dbDateTime nowStamp() {
    return dbDateTime(static_cast<std::int64_t>(std::time(nullptr)));
}

// Keeps only today's local date fields; the time parts are left to the constructor.
dbDateTime todayStamp() {
    std::tm parts = localParts(std::time(nullptr));
    return dbDateTime(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
}

namespace {
DayClock& dayClock() {
    static DayClock clock;
    return clock;
}
} // namespace

// An installed clock wins over the system date.
QDate currentDay() {
    const DayClock& clock = dayClock();
    return clock ? clock() : QDate::currentDate();
}

// Installs clock through swapSeam and returns its result; an empty clock makes currentDay use the
// system date again.
DayClock setDayClock(DayClock clock) {
    return swapSeam(dayClock(), std::move(clock));
}

dbDateTime toDbDateTime(const QDateTime& value) {
    if (!value.isValid())
        return dbDateTime();
    // Takes the value's own wall-clock fields and rebuilds them as local time, so a value in
    // another zone is not converted.
    const QDate d = value.date();
    const QTime t = value.time();
    return dbDateTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
}

QDateTime toTDateTime(const dbDateTime& value) {
    std::tm parts = localParts(value.stamp);
    return QDateTime(QDate(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday),
                     QTime(parts.tm_hour, parts.tm_min, parts.tm_sec));
}

QDate calendarDay(const dbDateTime& value) {
    return value.isValid() ? toTDateTime(value).date() : QDate();
}

// An invalid value gives -1.0. Example: 1900-01-01 12:00 is 2 days plus 0.5, so 2.5.
double toCalendarReal(const QDateTime& value) {
    if (!value.isValid())
        return -1.0;
    const double days = static_cast<double>(calendarEpoch.daysTo(value.date()));
    const double fraction = value.time().msecsSinceStartOfDay() / 86400000.0;
    return days + fraction;
}

QDateTime fromCalendarReal(double days) {
    // No calendar reaches this far (a sheet's 1e20); converting it to a day count would be
    // undefined.
    if (!std::isfinite(days) || std::fabs(days) > maxCalendarDays)
        return QDateTime();
    // floor keeps negative values right. For -0.25, whole is -1, giving 1899-12-29, and the
    // fraction is 0.75, giving 18:00.
    const double whole = std::floor(days);
    const QDate date = calendarEpoch.addDays(static_cast<qint64>(whole));
    const int msecs = static_cast<int>(std::llround((days - whole) * 86400000.0));
    // Whole seconds only: the fraction of a stored day never carries milliseconds.
    const int secs = std::min(86399, (msecs + 500) / 1000);
    return QDateTime(date, QTime(0, 0).addSecs(secs));
}

QString shortDateFormat() {
    return shortDateFormat(QLocale::system());
}

QString shortDateFormat(const QLocale& locale) {
    QString format = locale.dateFormat(QLocale::ShortFormat);
    // Example: en_US "M/d/yy" becomes "M/d/yyyy"; a lone "y" is widened only when no "yy" was
    // found.
    if (!format.contains(QLatin1String("yyyy"))) {
        // A two-digit year would move a birth date by a century on the way back in.
        format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
        if (!format.contains(QLatin1String("yyyy")))
            format.replace(QLatin1Char('y'), QLatin1String("yyyy"));
    }
    return format;
}

QString dateText(const QDate& date) {
    return QLocale::system().toString(date, shortDateFormat());
}

QString dateText(const dbDateTime& value) {
    // No date stored (a line or record that never had one): blank, not the clock's origin.
    if (!value.isValid())
        return QString();
    return dateText(toTDateTime(value).date());
}

namespace {

// The order of day, month and year in a date format: "dMy", "Mdy" or "ydM"/"yMd".
QString fieldOrder(const QString& format) {
    // Keeps each letter at its first appearance: "dd.MM.yyyy" gives "dMy".
    QString order;
    for (const QChar c : format) {
        if ((c == QLatin1Char('d') || c == QLatin1Char('M') || c == QLatin1Char('y')) &&
            !order.contains(c))
            order += c;
    }
    return order;
}

// Numeric dates in one field order with a four-digit year, for each usual separator.
QStringList numericFormats(const QString& order) {
    // Example for "dMy": "d/M/yyyy", "d-M-yyyy" and "d.M.yyyy".
    QStringList formats;
    for (const char* sep : {"/", "-", "."}) {
        QStringList fields;
        for (const QChar c : order)
            fields << (c == QLatin1Char('y') ? QStringLiteral("yyyy") : QString(c));
        formats << fields.join(QLatin1String(sep));
    }
    return formats;
}

std::optional<QDateTime> readInFormats(const QString& text, const QLocale& locale,
                                       const QStringList& dateFormats) {
    // The empty suffix comes first, so a bare date is tried before any time form.
    static const QStringList timeFormats = {QString(), QStringLiteral(" HH:mm:ss"),
                                            QStringLiteral(" H:mm:ss"), QStringLiteral(" HH:mm"),
                                            QStringLiteral(" H:mm")};
    for (const QString& df : dateFormats) {
        for (const QString& tf : timeFormats) {
            // The locale is tried first, then Qt's locale-independent parser. The first date
            // format, then time format, that parses wins, so the order of dateFormats sets
            // precedence.
            QDateTime value = locale.toDateTime(text, df + tf);
            if (!value.isValid())
                value = QDateTime::fromString(text, df + tf);
            if (value.isValid())
                return value;
        }
    }
    return std::nullopt;
}

} // namespace

DateTextReading readDateText(const QString& text, const QLocale& locale) {
    const QString trimmed = text.trimmed();
    // Blank text gives an empty reading with no value and neither refusal flag set.
    if (trimmed.isEmpty())
        return {};
    const QString shortFormat = shortDateFormat(locale);
    const QString order = fieldOrder(shortFormat);
    // The user's own order, and year first (what the office shows and our files hold). The
    // locale's own short format is taken only with a four-digit year: en_US's M/d/yy would
    // read 1/13/19 as 1919.
    QStringList accepted = {shortFormat, QStringLiteral("yyyy-MM-dd"), QStringLiteral("yyyy/M/d")};
    if (locale.dateFormat(QLocale::ShortFormat).contains(QLatin1String("yyyy")))
        accepted << locale.dateFormat(QLocale::ShortFormat);
    // Numeric forms with other separators are added only for day-first or month-first locales.
    // Year-first locales rely on the two fixed ISO-like forms.
    if (order == QLatin1String("dMy") || order == QLatin1String("Mdy"))
        accepted << numericFormats(order);
    if (std::optional<QDateTime> value = readInFormats(trimmed, locale, accepted))
        return {value, false, false};
    DateTextReading refused;
    // A two-digit year names no century: 19 may be 1919 or 2019.
    QStringList twoDigits;
    // The two-digit check is made in all three orders, so the flag is set whatever the locale's
    // order.
    for (const char* any : {"dMy", "Mdy", "yMd"})
        for (QString format : numericFormats(QLatin1String(any)))
            twoDigits << format.replace(QLatin1String("yyyy"), QLatin1String("yy"));
    refused.twoDigitYear = readInFormats(trimmed, locale, twoDigits).has_value();
    // A date only in another order (13/03/1935 where month first is the rule) is not
    // guessed: the same file's 04/03/1935 would then mean April.
    QStringList others;
    // For a year-first locale both day-first and month-first are tried here.
    for (const char* other : {"dMy", "Mdy"}) {
        if (order != QLatin1String(other))
            others << numericFormats(QLatin1String(other));
    }
    refused.otherOrder = readInFormats(trimmed, locale, others).has_value();
    return refused;
}

std::optional<QDateTime> parseDateTimeText(const QString& text) {
    // Uses readDateText's default locale and drops the refusal flags.
    return readDateText(text).value;
}

QString timeText(const dbDateTime& value) {
    // A negative stamp, no time stored, shows as midnight.
    if (value.stamp < 0)
        return QStringLiteral("00:00");
    std::tm parts = localParts(value.stamp);
    return QStringLiteral("%1:%2")
        .arg(parts.tm_hour, 2, 10, QLatin1Char('0'))
        .arg(parts.tm_min, 2, 10, QLatin1Char('0'));
}

bool setTimeText(const QString& text, dbDateTime& value) {
    // Only the first five characters are checked: "HH:MM", with anything after them ignored.
    if (text.size() < 5 || text.at(2) != QLatin1Char(':'))
        return false;
    // The ASCII bound keeps out digits of other scripts that isDigit accepts.
    auto digit = [&](int i) { return text.at(i).isDigit() && text.at(i).unicode() < 128; };
    if (!digit(0) || !digit(1) || !digit(3) || !digit(4))
        return false;
    const int hour = text.left(2).toInt();
    const int minute = text.mid(3, 2).toInt();
    // 25:70 would silently roll the backup time into another day.
    if (hour > 23 || minute > 59)
        return false;
    // With no stored stamp the time is set on today's date; otherwise the stored date is kept.
    if (value.stamp < 0)
        value = nowStamp();
    std::tm parts = localParts(value.stamp);
    // A time at minute 59 gets 59 seconds, any other minute 0: "23:59" gives 23:59:59, "08:30"
    // gives 08:30:00.
    value = dbDateTime(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, hour, minute,
                       minute == 59 ? 59 : 0);
    return true;
}
