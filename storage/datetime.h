#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

// A moment as seconds since 1970-01-01 00:00 UTC, built from local calendar time the way
// mktime does. -1 means "no date". Stored as a 64-bit integer.
struct dbDateTime {
    std::int64_t stamp = -1;

    dbDateTime() = default;
    explicit dbDateTime(std::int64_t s) : stamp(s) {}
    // Local calendar time; daylight saving is left for the conversion to decide.
    dbDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

    bool isValid() const { return stamp != -1; }

    int year() const;
    int month() const;
    int day() const;
    int dayOfYear() const;
    int dayOfWeek() const; // 1 = Sunday ... 7 = Saturday
    int hour() const;
    int minute() const;
    int second() const;

    friend bool operator==(const dbDateTime&, const dbDateTime&) = default;
};

// A date as days since 1899-12-30 00:00 local time, the fraction being the time of day.
// -1.0 means "no date".
struct tavroTDateTime {
    double stamp = -1.0;

    tavroTDateTime() = default;
    explicit tavroTDateTime(double s) : stamp(s) {}

    bool isValid() const { return stamp != -1.0; }
    QDateTime toQDateTime() const;

    int year() const;
    int month() const;
    int day() const;
    int dayOfYear() const;
    int dayOfWeek() const; // 1 = Sunday ... 7 = Saturday
    int hour() const;
    int minute() const;
    int second() const;

    friend bool operator==(const tavroTDateTime&, const tavroTDateTime&) = default;
};

dbDateTime nowStamp();
dbDateTime todayStamp();

// The day the medication lines are judged by (a line stopped ahead leaves the current lines on
// its stop date): the calendar's day unless a test set a clock of its own.
QDate currentDay();
// Replaces the clock (tests move the day forward); returns the previous one. An empty clock
// gives the calendar back.
using DayClock = std::function<QDate()>;
DayClock setDayClock(DayClock clock);

// Between the windows' QDateTime and the stored types. Milliseconds are dropped.
dbDateTime toDbDateTime(const QDateTime& value);
QDateTime toTDateTime(const dbDateTime& value);
// The local calendar day of value; an invalid date when value holds no date.
QDate calendarDay(const dbDateTime& value);
double toCalendarReal(const QDateTime& value);
// Invalid for a day count beyond the years 1-9999 (and for NaN and infinities).
QDateTime fromCalendarReal(double days);
inline constexpr double maxCalendarDays = 2958466.0; // 9999-12-31 is day 2958465

// The user's short date format, always with a four-digit year.
QString shortDateFormat();
// The same for another locale.
QString shortDateFormat(const QLocale& locale);
// Blank when value holds no date.
QString dateText(const dbDateTime& value);
QString dateText(const QDate& date);
// A date text (optionally followed by a time) read in the locale's own order of day, month
// and year (its short date format, or numbers with / - or . between them) or year first
// (yyyy-MM-dd, yyyy/M/d), always with a four-digit year. A text that is a date only in
// another order (13/03/1935 where month/day/year is the rule) gives no value and otherOrder;
// one with a two-digit year (1/13/19, whatever the locale's own short format says) gives no
// value and twoDigitYear: neither is ever guessed.
struct DateTextReading {
    std::optional<QDateTime> value;
    bool otherOrder = false;
    bool twoDigitYear = false;
};
DateTextReading readDateText(const QString& text, const QLocale& locale = QLocale::system());
// readDateText's value.
std::optional<QDateTime> parseDateTimeText(const QString& text);

// "HH:mm" of the local time; "00:00" when the value has no date.
QString timeText(const dbDateTime& value);
// Applies "HH:mm" to value, keeping its date. Seconds become 59 when the minute is 59.
// A value without a date first takes the current time. False (value unchanged) when the
// text is not a time.
bool setTimeText(const QString& text, dbDateTime& value);
