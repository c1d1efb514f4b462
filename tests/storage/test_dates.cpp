/*
 * Checks the storage date-and-time helpers: reading and writing "hh:mm" times, date text and its
 * parsing, round trips through QDateTime, the real-number day count, and reading typed dates by
 * locale order. Each data-driven slot pairs a _data function that adds rows with a test slot that
 * runs once per row and takes its values through QFETCH. Every case builds its own values, so no
 * slot depends on another having run first.
 */
#include "storage/datetime.h"
#include "tests/support/testsupport.h"

#include <QRegularExpression>
#include <cstring>
#include <limits>

class TestDates : public QObject {
    Q_OBJECT
private slots:
    void setTimeText_data();
    void setTimeText();
    void timeTextWithoutDate();
    void stampAfter2038();
    void dateTextHasFourDigitYear_data();
    void dateTextHasFourDigitYear();
    void dateTextParsesBack();
    void calendarReal_data();
    void calendarReal();
    void calendarRealOutOfRange();
    void readDateTextByLocale_data();
    void readDateTextByLocale();
    void twoDigitYearsRefusedInEveryLocale_data();
    void twoDigitYearsRefusedInEveryLocale();
};

// A row with applied false expects the starting time 10:15:20 unchanged, so a refused text must
// not leave the time partly set.
void TestDates::setTimeText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("applied");
    QTest::addColumn<int>("hour");
    QTest::addColumn<int>("minute");
    QTest::addColumn<int>("second");
    // Only the 23:59 row expects second 59; the other accepted rows expect second 0.
    QTest::newRow("23:59 keeps 59 seconds") << "23:59" << true << 23 << 59 << 59;
    QTest::newRow("08:30") << "08:30" << true << 8 << 30 << 0;
    QTest::newRow("00:00") << "00:00" << true << 0 << 0 << 0;
    // 8:30 is refused like text that is no time at all, so a one-digit hour is not accepted.
    QTest::newRow("8:30 no colon third") << "8:30" << false << 10 << 15 << 20;
    QTest::newRow("ab:cd") << "ab:cd" << false << 10 << 15 << 20;
    QTest::newRow("empty") << "" << false << 10 << 15 << 20;
    QTest::newRow("25:00 out of range") << "25:00" << false << 10 << 15 << 20;
}

void TestDates::setTimeText() {
    QFETCH(QString, text);
    QFETCH(bool, applied);
    QFETCH(int, hour);
    QFETCH(int, minute);
    QFETCH(int, second);
    // The start date is 29 February of a leap year, and every row checks that it stays 2024-02-29
    // whatever the time text does.
    dbDateTime value(2024, 2, 29, 10, 15, 20);
    QCOMPARE(::setTimeText(text, value), applied);
    QCOMPARE(value.year(), 2024);
    QCOMPARE(value.month(), 2);
    QCOMPARE(value.day(), 29);
    QCOMPARE(value.hour(), hour);
    QCOMPARE(value.minute(), minute);
    QCOMPARE(value.second(), second);
}

// A default dbDateTime has no date, yet timeText still gives "00:00"; setTimeText puts today's
// date in first, so the year and day of year compared against todayStamp come from the clock.
void TestDates::timeTextWithoutDate() {
    QCOMPARE(timeText(dbDateTime()), QStringLiteral("00:00"));
    QCOMPARE(timeText(dbDateTime(2020, 1, 2, 7, 5)), QStringLiteral("07:05"));
    // A value without a date takes today first.
    dbDateTime none;
    QVERIFY(::setTimeText(QStringLiteral("06:45"), none));
    QCOMPARE(none.year(), todayStamp().year());
    QCOMPARE(none.dayOfYear(), todayStamp().dayOfYear());
    QCOMPARE(timeText(none), QStringLiteral("06:45"));
}

void TestDates::stampAfter2038() {
    const dbDateTime late(2045, 7, 1, 9, 30, 0);
    // 2045 lies past 2147483647 seconds, the largest signed 32-bit count, so stamp must hold a
    // wider value; the round trip through QDateTime then shows that no part of the date or time
    // was cut off.
    QVERIFY(late.stamp > 2147483647LL);
    const QDateTime back = toTDateTime(late);
    QCOMPARE(back.date(), QDate(2045, 7, 1));
    QCOMPARE(back.time(), QTime(9, 30));
    QCOMPARE(toDbDateTime(back), late);
    QCOMPARE(late.dayOfWeek(), 7); // a Saturday
}

void TestDates::dateTextHasFourDigitYear_data() {
    QTest::addColumn<QDate>("date");
    QTest::newRow("1935") << QDate(1935, 3, 4);
    QTest::newRow("2003") << QDate(2003, 12, 31);
    QTest::newRow("2045") << QDate(2045, 1, 9);
}

// The year must appear in all four digits, before and after 2000 alike; the second compare shows
// that a dbDateTime at noon on that date gives the same text as the QDate.
void TestDates::dateTextHasFourDigitYear() {
    QFETCH(QDate, date);
    const QString text = dateText(date);
    QVERIFY2(text.contains(QString::number(date.year())), qPrintable(text));
    QCOMPARE(dateText(toDbDateTime(QDateTime(date, QTime(12, 0)))), text);
}

// The text dateText makes must be read back by parseDateTimeText as the same day; text that is not
// a date and an empty string give no value.
void TestDates::dateTextParsesBack() {
    const QDate date(1935, 3, 4);
    const auto parsed = parseDateTimeText(dateText(date));
    QVERIFY(parsed.has_value());
    QCOMPARE(parsed->date(), date);
    QVERIFY(!parseDateTimeText(QStringLiteral("abc")).has_value());
    QVERIFY(!parseDateTimeText(QString()).has_value());
}

void TestDates::calendarReal_data() {
    QTest::addColumn<QDateTime>("value");
    QTest::addColumn<double>("real");
    // Day 0 is 30 December 1899. 2003-03-04 is 37684 days later, and noon adds half a day, giving
    // 37684.5.
    QTest::newRow("epoch") << QDateTime(QDate(1899, 12, 30), QTime(0, 0)) << 0.0;
    QTest::newRow("2003-03-04") << QDateTime(QDate(2003, 3, 4), QTime(0, 0)) << 37684.0;
    QTest::newRow("noon") << QDateTime(QDate(2003, 3, 4), QTime(12, 0)) << 37684.5;
}

void TestDates::calendarReal() {
    QFETCH(QDateTime, value);
    QFETCH(double, real);
    QCOMPARE(toCalendarReal(value), real);
    QCOMPARE(fromCalendarReal(real), value);
    QCOMPARE(tavroTDateTime(real).year(), value.date().year());
    // tavroTDateTime numbers weekdays from Sunday as 1. Qt's Monday 1 becomes 1 % 7 + 1 = 2, and
    // Qt's Sunday 7 becomes 7 % 7 + 1 = 1, so Saturday is 7.
    QCOMPARE(tavroTDateTime(real).dayOfWeek(), value.date().dayOfWeek() % 7 + 1);
}

void TestDates::calendarRealOutOfRange() {
    // A sheet's 1e20 shown as a date: no calendar has it, and no day count may be made of it.
    for (double days : {1e20, -1e20, std::numeric_limits<double>::infinity(),
                        std::numeric_limits<double>::quiet_NaN(), maxCalendarDays + 1})
        QVERIFY(!fromCalendarReal(days).isValid());
    // maxCalendarDays - 1 still lies inside the calendar and lands on 31 December 9999. One day
    // past maxCalendarDays is refused, as infinity and NaN are.
    QCOMPARE(fromCalendarReal(maxCalendarDays - 1).date(), QDate(9999, 12, 31));
}

// Each row gives a locale name, the typed text and the expected date. It also says whether the
// text would be a date only if day and month were read in the other order.
void TestDates::readDateTextByLocale_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("date");      // invalid: no value
    QTest::addColumn<bool>("otherOrder"); // a date only in another order
    const QDate none;
    // Month first.
    QTest::newRow("en_US 04/03/1935") << "en_US"
                                      << "04/03/1935" << QDate(1935, 4, 3) << false;
    QTest::newRow("en_US 4/3/1935") << "en_US"
                                    << "4/3/1935" << QDate(1935, 4, 3) << false;
    QTest::newRow("en_US 12-31-2020") << "en_US"
                                      << "12-31-2020" << QDate(2020, 12, 31) << false;
    // 13 cannot be a month, so en_US's month-first reading fails. Read day first it would be 13
    // March, so the row expects no value and otherOrder true.
    QTest::newRow("en_US 13/03/1935") << "en_US"
                                      << "13/03/1935" << none << true;
    QTest::newRow("en_US 31.12.2020") << "en_US"
                                      << "31.12.2020" << none << true;
    // Year-first texts, with dashes or with slashes, give the same date under en_US, zh_HK and C
    // alike.
    QTest::newRow("en_US ISO") << "en_US"
                               << "1935-03-13" << QDate(1935, 3, 13) << false;
    QTest::newRow("en_US year first /") << "en_US"
                                        << "1935/3/13" << QDate(1935, 3, 13) << false;
    QTest::newRow("en_US with time") << "en_US"
                                     << "4/3/1935 09:30" << QDate(1935, 4, 3) << false;
    QTest::newRow("en_US not a date") << "en_US"
                                      << "abc" << none << false;
    // Neither 32 nor 13 fits as a day or a month in either order, so otherOrder stays false.
    QTest::newRow("en_US 32/13/1935") << "en_US"
                                      << "32/13/1935" << none << false;
    // Day first, as Hong Kong writes dates.
    QTest::newRow("zh_HK 04/03/1935") << "zh_HK"
                                      << "04/03/1935" << QDate(1935, 3, 4) << false;
    QTest::newRow("zh_HK 13/03/1935") << "zh_HK"
                                      << "13/03/1935" << QDate(1935, 3, 13) << false;
    QTest::newRow("zh_HK 13.3.1935") << "zh_HK"
                                     << "13.3.1935" << QDate(1935, 3, 13) << false;
    QTest::newRow("zh_HK ISO") << "zh_HK"
                               << "1935-03-04" << QDate(1935, 3, 4) << false;
    QTest::newRow("zh_HK year first /") << "zh_HK"
                                        << "1935/3/4" << QDate(1935, 3, 4) << false;
    QTest::newRow("zh_HK 03/13/1935") << "zh_HK"
                                      << "03/13/1935" << none << true;
    QTest::newRow("zh_HK empty") << "zh_HK"
                                 << "" << none << false;
    // C: day first too ("4 Mar 1935").
    QTest::newRow("C 4 Mar 1935") << "C"
                                  << "4 Mar 1935" << QDate(1935, 3, 4) << false;
    QTest::newRow("C 13/03/1935") << "C"
                                  << "13/03/1935" << QDate(1935, 3, 13) << false;
    QTest::newRow("C 04/03/1935") << "C"
                                  << "04/03/1935" << QDate(1935, 3, 4) << false;
    QTest::newRow("C ISO") << "C"
                           << "1935-03-04" << QDate(1935, 3, 4) << false;
    QTest::newRow("C 03/13/1935") << "C"
                                  << "03/13/1935" << none << true;
}

void TestDates::readDateTextByLocale() {
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QFETCH(QDate, date);
    QFETCH(bool, otherOrder);
    // QLocale is built from the row's name, so the same text is read month first under en_US and
    // day first under zh_HK and C.
    const DateTextReading read = readDateText(text, QLocale(locale));
    // When no date is expected only the absence of a value is checked; read.value is dereferenced
    // only when a date is expected.
    QCOMPARE(read.value.has_value(), date.isValid());
    if (date.isValid())
        QCOMPARE(read.value->date(), date);
    QCOMPARE(read.otherOrder, otherOrder);
}

// Every row has a two-digit year, in the locale's own order or in another. Each must give no value
// and set twoDigitYear, however its day, month and year could be read.
void TestDates::twoDigitYearsRefusedInEveryLocale_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    // en_US's own short format is M/d/yy: it read 1/13/19 as 1919.
    QTest::newRow("en_US 1/13/19") << "en_US"
                                   << "1/13/19";
    QTest::newRow("en_US 4/3/35") << "en_US"
                                  << "4/3/35";
    QTest::newRow("en_US with time") << "en_US"
                                     << "1/13/19 09:30";
    QTest::newRow("zh_HK 13/1/19") << "zh_HK"
                                   << "13/1/19";
    QTest::newRow("zh_HK 1/13/19") << "zh_HK"
                                   << "1/13/19";
    QTest::newRow("en_GB 13/01/19") << "en_GB"
                                    << "13/01/19";
    QTest::newRow("de_DE 13.01.19") << "de_DE"
                                    << "13.01.19";
    QTest::newRow("ja_JP 19/01/13") << "ja_JP"
                                    << "19/01/13";
    QTest::newRow("C 13-1-19") << "C"
                               << "13-1-19";
}

void TestDates::twoDigitYearsRefusedInEveryLocale() {
    QFETCH(QString, locale);
    QFETCH(QString, text);
    const DateTextReading read = readDateText(text, QLocale(locale));
    // The failure message shows, in ISO form, the date that was wrongly read, or nothing when no
    // value came back.
    QVERIFY2(!read.value, qPrintable(read.value ? read.value->toString(Qt::ISODate) : QString()));
    QVERIFY(read.twoDigitYear);
}

DOSARIX_TEST_MAIN(TestDates)
#include "test_dates.moc"
