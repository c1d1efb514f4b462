// Dates typed as people type them: the reading of a typed text (a table under several
// locales), and the date box driven with real key presses under the locale this program
// runs in (CTest runs it under C and under zh_HK).
#include "storage/datetime.h"
#include "tests/support/testsupport.h"
#include "ui/datebox.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

const QDateTime startValue(QDate(2003, 3, 4), QTime(9, 15));

// A dialog with a date box and a box after it, shown and active, the date box focused with
// its text selected (as Tab leaves it).
struct DateDialog {
    QDialog dialog;
    DateBox* box;
    QLineEdit* next;
    DateDialog() {
        auto* layout = new QVBoxLayout(&dialog);
        box = new DateBox(&dialog);
        next = new QLineEdit(&dialog);
        layout->addWidget(box);
        layout->addWidget(next);
        box->setDateTime(startValue);
    }
    bool ready() {
        if (!showAndActivate(&dialog))
            return false;
        box->setFocus(Qt::TabFocusReason);
        box->selectAll();
        return QApplication::focusWidget() == box;
    }
};

} // namespace

class TestDateBox : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { ModalDriver::clear(); }

    void readTypedDate_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("date"); // invalid: refused
        QTest::addColumn<QString>("problem");
        const QDate feb1(1940, 2, 1);
        const QDate jun15(1935, 6, 15);
        const QString dayFirst = QStringLiteral("請按 日/月/年 輸入, 例如 15/6/1935.");
        for (const char* name : {"zh_HK", "C"}) {
            const QString l = QString::fromLatin1(name);
            auto row = [&](const char* what) -> QTestData& {
                return QTest::addRow("%s %s", name, what) << l;
            };
            row("leading zeros") << "01/02/1940" << feb1 << QString();
            row("no zeros") << "1/2/1940" << feb1 << QString();
            row("dashes") << "1-2-1940" << feb1 << QString();
            row("dots") << "01.02.1940" << feb1 << QString();
            row("eight digits") << "01021940" << feb1 << QString();
            row("mixed zeros") << "15/06/1935" << jun15 << QString();
            row("blanks around") << " 15/6/1935 " << jun15 << QString();
            row("full-width") << QStringLiteral("１５／６／１９３５") << jun15 << QString();
            row("year first") << "1935-06-15" << jun15 << QString();
            row("leap day") << "29/02/2000" << QDate(2000, 2, 29) << QString();
            row("31 February") << "31/02/1940" << QDate()
                               << QStringLiteral("1940 年 2 月沒有 31 日. 請輸入正確的日期.");
            row("29 February 1900") << "29021900" << QDate()
                                    << QStringLiteral("1900 年 2 月沒有 29 日. 請輸入正確的日期.");
            row("31 April") << "31.04.1940" << QDate()
                            << QStringLiteral("1940 年 4 月沒有 31 日. 請輸入正確的日期.");
            row("day zero") << "0/2/1940" << QDate()
                            << QStringLiteral("1940 年 2 月沒有 0 日. 請輸入正確的日期.");
            row("month 13") << "15/13/1935" << QDate()
                            << QStringLiteral("「15/13/1935」的月份不正確, 沒有 13 月. ") +
                                   dayFirst;
            row("two-digit year") << "1/2/40" << QDate()
                                  << QStringLiteral("「1/2/40」的年份要寫足四位數字. ") + dayFirst;
            row("half-typed year")
                << "01/02/194" << QDate()
                << QStringLiteral("「01/02/194」的年份要寫足四位數字. ") + dayFirst;
            row("year 0194") << "1/2/0194" << QDate()
                             << QStringLiteral("「1/2/0194」的年份 194 不合理. 請輸入 1800 至 "
                                               "2999 年之間的日期.");
            row("seven digits") << "0102194" << QDate()
                                << QStringLiteral("「0102194」不是日期. ") + dayFirst;
            row("two numbers") << "1/2" << QDate()
                               << QStringLiteral("「1/2」不是日期. ") + dayFirst;
            row("letters") << "abc" << QDate() << QStringLiteral("「abc」不是日期. ") + dayFirst;
            row("empty") << "" << QDate() << QStringLiteral("沒有輸入日期. ") + dayFirst;
        }
        // The box's own text where the locale writes the month as a word.
        QTest::newRow("C as shown") << "C"
                                    << "1 Feb 1940" << QDate(1940, 2, 1) << QString();
        QTest::newRow("zh_HK as shown") << "zh_HK"
                                        << "1/2/1940" << QDate(1940, 2, 1) << QString();
        // Elsewhere the locale's own order.
        const QString monthFirst = QStringLiteral("請按 月/日/年 輸入, 例如 6/15/1935.");
        QTest::newRow("en_US month first") << "en_US"
                                           << "02/01/1940" << QDate(1940, 2, 1) << QString();
        QTest::newRow("en_US eight digits") << "en_US"
                                            << "06151935" << QDate(1935, 6, 15) << QString();
        QTest::newRow("en_US month 15")
            << "en_US"
            << "15/06/1935" << QDate()
            << QStringLiteral("「15/06/1935」的月份不正確, 沒有 15 月. ") + monthFirst;
        QTest::newRow("zh_TW year first") << "zh_TW"
                                          << "1935/6/15" << QDate(1935, 6, 15) << QString();
        QTest::newRow("zh_TW eight digits") << "zh_TW"
                                            << "19350615" << QDate(1935, 6, 15) << QString();
    }
    void readTypedDate() {
        QFETCH(QString, locale);
        QFETCH(QString, text);
        QFETCH(QDate, date);
        QFETCH(QString, problem);
        const TypedDate typed = ::readTypedDate(text, QLocale(locale));
        QCOMPARE(typed.date, date);
        QCOMPARE(typed.ok(), date.isValid());
        QCOMPARE(typed.problem, problem);
    }

    // Real key presses, then Tab: a whole date is taken and shown in the locale's way; one
    // that is not a date is refused with its message, the text stays for correcting, the
    // focus comes back and the date is what it was.
    void typedKeys_data() {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QDate>("date"); // invalid: refused
        QTest::newRow("01/02/1940") << "01/02/1940" << QDate(1940, 2, 1);
        QTest::newRow("15/06/1935 over the default") << "15/06/1935" << QDate(1935, 6, 15);
        QTest::newRow("1-2-1940") << "1-2-1940" << QDate(1940, 2, 1);
        QTest::newRow("01.02.1940") << "01.02.1940" << QDate(1940, 2, 1);
        QTest::newRow("01021940") << "01021940" << QDate(1940, 2, 1);
        QTest::newRow("31/02/1940") << "31/02/1940" << QDate();
        QTest::newRow("1/2/40") << "1/2/40" << QDate();
    }
    void typedKeys() {
        QFETCH(QString, keys);
        QFETCH(QDate, date);
        DateDialog d;
        QVERIFY(d.ready());
        QTest::keyClicks(d.box, keys);
        if (date.isValid()) {
            QTest::keyClick(d.box, Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), d.next);
            QCOMPARE(d.box->date(), date);
            QCOMPARE(d.box->dateTime().time(), startValue.time()); // the time of day is kept
            QCOMPARE(d.box->text(), dateText(date));
            return;
        }
        QString shown;
        ModalDriver::expect([&](QWidget* m) { shown = dialogMessage(m); });
        QTest::keyClick(d.box, Qt::Key_Tab);
        QVERIFY(ModalDriver::waitDone());
        QCOMPARE(shown, ::readTypedDate(keys).problem);
        QTRY_COMPARE(QApplication::focusWidget(), d.box);
        QCOMPARE(d.box->text(), keys);
        QCOMPARE(d.box->dateTime(), startValue);
        QCOMPARE(d.box->selectedText(), keys); // ready to be typed over
    }

    // The calendar stays: Alt+Down opens it on the box's date, the arrow keys and Enter
    // choose; Up and Down in the box move the date a day.
    void calendarAndArrows() {
        DateDialog d;
        QVERIFY(d.ready());
        QTest::keyClick(d.box, Qt::Key_Up);
        QCOMPARE(d.box->date(), QDate(2003, 3, 5));
        QTest::keyClick(d.box, Qt::Key_Down);
        QTest::keyClick(d.box, Qt::Key_Down);
        QCOMPARE(d.box->date(), QDate(2003, 3, 3));

        QTest::keyClick(d.box, Qt::Key_Down, Qt::AltModifier);
        QCalendarWidget* calendar = d.box->calendar();
        QTRY_VERIFY(calendar->isVisible());
        QCOMPARE(calendar->selectedDate(), QDate(2003, 3, 3));
        QTRY_VERIFY(QApplication::focusWidget() &&
                    calendar->isAncestorOf(QApplication::focusWidget()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down); // a week later
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(!calendar->isVisible());
        QCOMPARE(d.box->date(), QDate(2003, 3, 10));
        QCOMPARE(d.box->dateTime().time(), startValue.time());
        QCOMPARE(d.box->text(), dateText(QDate(2003, 3, 10)));
        QTRY_COMPARE(QApplication::focusWidget(), d.box);
    }

    // Saving checks through acceptTyped: an impossible date is refused and nothing else is
    // taken for it. Esc still closes the window without a word.
    void acceptTypedRefuses() {
        DateDialog d;
        QVERIFY(d.ready());
        QTest::keyClicks(d.box, "30/02/2001");
        QCOMPARE(d.box->date(), startValue.date()); // a half-typed or impossible date waits
        QString shown;
        ModalDriver::expect([&](QWidget* m) { shown = dialogMessage(m); });
        QVERIFY(!d.box->acceptTyped());
        QVERIFY(ModalDriver::waitDone());
        QCOMPARE(shown, QStringLiteral("2001 年 2 月沒有 30 日. 請輸入正確的日期."));
        QCOMPARE(d.box->dateTime(), startValue);
        d.box->selectAll();
        QTest::keyClicks(d.box, "28/02/2001");
        QVERIFY(d.box->acceptTyped());
        QCOMPARE(d.box->date(), QDate(2001, 2, 28));

        d.box->selectAll();
        QTest::keyClicks(d.box, "30/02/2001");
        QTest::keyClick(d.box, Qt::Key_Escape);
        QTRY_VERIFY(!d.dialog.isVisible());
        QTest::qWait(50);
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(d.box->date(), QDate(2001, 2, 28));
    }
};

DOSARIX_TEST_MAIN(TestDateBox)
#include "test_datebox.moc"
