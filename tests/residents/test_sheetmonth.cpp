// Which lines a month's sheet holds and which of their days are given, from the lines' dates:
// the year and month typed, the days of a line started, stopped or stopped ahead, February.

#include "residents/sheetmonth.h"
#include "tests/support/testsupport.h"

#include <QTest>

// Registers SheetMonth with Qt's meta-type system so it can be a column type in daysOfLine_data
// and be read back with QFETCH.
Q_DECLARE_METATYPE(SheetMonth)

namespace {

// "1-19,25": the days set, as ranges.
QString dayRanges(const SheetDays& days) {
    // Bit d-1 holds day d. Each set day starts a run that grows while the next day is set, and a
    // run of one prints as the bare day. Example: days 1 to 19 and 25 set give the parts "1-19"
    // and "25", joined as "1-19,25". With no day set the list stays empty and the result is "".
    QStringList parts;
    for (int d = 1; d <= sheetDays; ++d) {
        if (!days.test(static_cast<std::size_t>(d - 1)))
            continue;
        int last = d;
        // Bit index last is day last+1, and the bound keeps the scan within the sheet's sheetDays
        // bits.
        while (last < sheetDays && days.test(static_cast<std::size_t>(last)))
            ++last;
        parts << (last == d ? QString::number(d) : QStringLiteral("%1-%2").arg(d).arg(last));
        // Jumping to the run's last day lets the loop's ++d resume at the day after it, which is
        // either unset or past the sheet.
        d = last;
    }
    return parts.join(QLatin1Char(','));
}

} // namespace

class TestSheetMonth : public QObject {
    Q_OBJECT

private slots:
    // Accepted years run from 1900 to 2100 inclusive and months from 1 to 12, with blanks around
    // the digits and a leading zero allowed. A sign, a fraction, a blank field, a month written as
    // a name, a two-digit year and a year with trailing text are all refused.
    void readTyped_data() {
        QTest::addColumn<QString>("year");
        QTest::addColumn<QString>("month");
        QTest::addColumn<bool>("read");
        QTest::newRow("this month") << "2026"
                                    << "12" << true;
        QTest::newRow("blanks around") << " 2026 "
                                       << " 3" << true;
        QTest::newRow("leading zero") << "2026"
                                      << "03" << true;
        QTest::newRow("first year") << "1900"
                                    << "1" << true;
        QTest::newRow("last year") << "2100"
                                   << "12" << true;
        QTest::newRow("year before") << "1899"
                                     << "12" << false;
        QTest::newRow("year after") << "2101"
                                    << "1" << false;
        QTest::newRow("two-digit year") << "26"
                                        << "12" << false;
        QTest::newRow("month 0") << "2026"
                                 << "0" << false;
        QTest::newRow("month 13") << "2026"
                                  << "13" << false;
        QTest::newRow("month name") << "2026"
                                    << "十二" << false;
        QTest::newRow("sign") << "2026"
                              << "+3" << false;
        QTest::newRow("fraction") << "2026"
                                  << "3.5" << false;
        QTest::newRow("blank") << "2026"
                               << " " << false;
        QTest::newRow("year with text") << "2026年"
                                        << "12" << false;
    }

    void readTyped() {
        QFETCH(QString, year);
        QFETCH(QString, month);
        QFETCH(bool, read);
        const std::optional<SheetMonth> m = readSheetMonth(year, month);
        QCOMPARE(m.has_value(), read);
        // The expected month comes from the trimmed text, so " 3" and "03" must both read as month
        // 3.
        if (read)
            QCOMPARE(*m, (SheetMonth{year.trimmed().toInt(), month.trimmed().toInt()}));
    }

    // December 2026 unless said; "" for a line not on the sheet.
    void daysOfLine_data() {
        // The prescription day is given and the stop day is not. Example: prescribed on 5 December
        // and stopped on the 12th gives days 5 to 11. A stop on the 1st leaves no day in the
        // month, while a stop on 1 January still gives all 31 days of December.
        QTest::addColumn<SheetMonth>("month");
        QTest::addColumn<QDate>("prescribed");
        QTest::addColumn<QDate>("stopped");
        QTest::addColumn<QString>("given");
        const SheetMonth dec{2026, 12};
        // A null QDate stands for a date not recorded. With no prescription date the line is given
        // from the 1st, and with no stop date up to the month's last day.
        const QDate none;
        QTest::newRow("no dates") << dec << none << none << "1-31";
        QTest::newRow("prescribed before") << dec << QDate(2026, 10, 1) << none << "1-31";
        QTest::newRow("prescribed on the 1st") << dec << QDate(2026, 12, 1) << none << "1-31";
        QTest::newRow("prescribed on the 20th") << dec << QDate(2026, 12, 20) << none << "20-31";
        QTest::newRow("prescribed on the last day") << dec << QDate(2026, 12, 31) << none << "31";
        QTest::newRow("prescribed after") << dec << QDate(2027, 1, 1) << none << "";
        QTest::newRow("stopped before") << dec << QDate(2026, 10, 1) << QDate(2026, 11, 20) << "";
        QTest::newRow("stopped on the 1st: not given in the month")
            << dec << QDate(2026, 10, 1) << QDate(2026, 12, 1) << "";
        QTest::newRow("stopped on the 2nd")
            << dec << QDate(2026, 10, 1) << QDate(2026, 12, 2) << "1";
        QTest::newRow("stopped on the 15th")
            << dec << QDate(2026, 10, 1) << QDate(2026, 12, 15) << "1-14";
        QTest::newRow("stopped after") << dec << QDate(2026, 10, 1) << QDate(2027, 1, 10) << "1-31";
        QTest::newRow("stopped the day after the month")
            << dec << QDate(2026, 10, 1) << QDate(2027, 1, 1) << "1-31";
        QTest::newRow("started and stopped in the month")
            << dec << QDate(2026, 12, 5) << QDate(2026, 12, 12) << "5-11";
        QTest::newRow("stopped the day it was prescribed")
            << dec << QDate(2026, 12, 5) << QDate(2026, 12, 5) << "";
        QTest::newRow("stop ahead, no prescription date")
            << dec << none << QDate(2026, 12, 20) << "1-19";
        // The month's length follows the calendar: 28 or 29 days in February (2028 is a leap year)
        // and 30 in April, so days past the end stay unset.
        QTest::newRow("February") << SheetMonth{2027, 2} << none << none << "1-28";
        QTest::newRow("February of a leap year") << SheetMonth{2028, 2} << none << none << "1-29";
        QTest::newRow("February, stopped in March")
            << SheetMonth{2027, 2} << QDate(2027, 2, 10) << QDate(2027, 3, 3) << "10-28";
        QTest::newRow("April has 30 days") << SheetMonth{2027, 4} << none << none << "1-30";
    }

    void daysOfLine() {
        QFETCH(SheetMonth, month);
        QFETCH(QDate, prescribed);
        QFETCH(QDate, stopped);
        QFETCH(QString, given);
        // Comparing range text rather than the bitset makes a failure print readable days such as
        // "5-11".
        QCOMPARE(dayRanges(daysGiven(month, prescribed, stopped)), given);
    }

    // A line counts as stopped from its stop date on, which matches daysGiven not giving the stop
    // day. A null stop date never counts as stopped.
    void stoppedOnDay_data() {
        QTest::addColumn<QDate>("stopped");
        QTest::addColumn<QDate>("day");
        QTest::addColumn<bool>("isStopped");
        QTest::newRow("no stop date") << QDate() << QDate(2026, 12, 13) << false;
        QTest::newRow("stopped ahead") << QDate(2026, 12, 15) << QDate(2026, 12, 13) << false;
        QTest::newRow("the day before") << QDate(2026, 12, 15) << QDate(2026, 12, 14) << false;
        QTest::newRow("its stop date") << QDate(2026, 12, 15) << QDate(2026, 12, 15) << true;
        QTest::newRow("after") << QDate(2026, 12, 15) << QDate(2027, 1, 2) << true;
    }

    void stoppedOnDay() {
        QFETCH(QDate, stopped);
        QFETCH(QDate, day);
        QFETCH(bool, isStopped);
        QCOMPARE(isStoppedOn(stopped, day), isStopped);
    }

    // An empty string from stopDateProblem means the stop is accepted. Only a stop strictly before
    // the prescription date is refused: the same day passes, and with no prescription date any
    // stop passes, even one in 1990.
    void stopBeforePrescription_data() {
        QTest::addColumn<QDate>("prescribed");
        QTest::addColumn<QDate>("stopped");
        QTest::addColumn<bool>("refused");
        QTest::newRow("before") << QDate(2026, 12, 10) << QDate(2026, 12, 9) << true;
        QTest::newRow("same day") << QDate(2026, 12, 10) << QDate(2026, 12, 10) << false;
        QTest::newRow("after") << QDate(2026, 12, 10) << QDate(2027, 1, 9) << false;
        QTest::newRow("no prescription date") << QDate() << QDate(1990, 1, 1) << false;
    }

    void stopBeforePrescription() {
        QFETCH(QDate, prescribed);
        QFETCH(QDate, stopped);
        QFETCH(bool, refused);
        const QString problem = stopDateProblem(prescribed, stopped);
        QCOMPARE(!problem.isEmpty(), refused);
        // The refusal must quote the prescription date as dateText writes it, so the user sees
        // which date the stop falls before.
        if (refused)
            QVERIFY(problem.contains(dateText(prescribed)));
    }
};

DOSARIX_TEST_MAIN(TestSheetMonth)
#include "test_sheetmonth.moc"
