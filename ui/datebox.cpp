/*
 * Reads dates typed as a whole and provides `DateBox`, a line edit that holds a `QDateTime` in
 * `value_`. `readTypedDate` normalises the text and picks the locale's order of day, month and
 * year. It splits numeric forms or falls back to the locale's short format, then `checked`
 * validates the range and the calendar date. Every path into the box goes through `readTypedDate`
 * or `takeDate`: typing, Up/Down, the popup calendar, `acceptTyped` and focus-out. `setDateTime`
 * emits `dateTimeChanged` only on a real change.
 */
#include "ui/datebox.h"

#include "storage/datetime.h"
#include "ui/dialogs.h"

#include <QAction>
#include <QCalendarWidget>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QStyle>
#include <QTimer>

namespace {

enum class DateOrder { DayMonthYear, MonthDayYear, YearMonthDay };

// The order of day, month and year in the locale's short date.
DateOrder dateOrder(const QLocale& locale) {
    // The format is judged by where 'd', 'M' and 'y' first occur. "dd/MM/yyyy" gives d=0, M=3,
    // y=6, so day-first. "yyyy/M/d" has y=0, so year-first. "M/d/yy" gives m=0 < d=2, so
    // month-first. Anything without both day and month defaults to day-first.
    const QString format = locale.dateFormat(QLocale::ShortFormat);
    const qsizetype d = format.indexOf(QLatin1Char('d'));
    const qsizetype m = format.indexOf(QLatin1Char('M'));
    const qsizetype y = format.indexOf(QLatin1Char('y'));
    if (y >= 0 && (d < 0 || y < d) && (m < 0 || y < m))
        return DateOrder::YearMonthDay;
    if (m >= 0 && d >= 0 && m < d)
        return DateOrder::MonthDayYear;
    return DateOrder::DayMonthYear;
}

// "請按 日/月/年 輸入, 例如 15/6/1935." in the locale's order.
QString howToType(DateOrder order) {
    switch (order) {
    case DateOrder::MonthDayYear:
        return QStringLiteral("請按 月/日/年 輸入, 例如 6/15/1935.");
    case DateOrder::YearMonthDay:
        return QStringLiteral("請按 年/月/日 輸入, 例如 1935/6/15.");
    default:
        return QStringLiteral("請按 日/月/年 輸入, 例如 15/6/1935.");
    }
}

// Years outside 1800 to 2999 are refused after parsing, even when `QDate` would accept them.
const int firstYear = 1800;
const int lastYear = 2999;

// An invalid `QDate` makes `ok()` false, so the problem text is the only result.
TypedDate refused(const QString& problem) {
    return TypedDate{QDate(), problem};
}

// Checks run in this order: year range, then month 1 to 12, then the day through `QDate` validity.
// For "31/2/1935", the year and the month pass, but `QDate(1935, 2, 31)` is invalid, giving the
// third message. `shown` is the trimmed text as typed, quoted back in the messages.
TypedDate checked(const QString& shown, int year, int month, int day, DateOrder order) {
    if (year < firstYear || year > lastYear)
        return refused(QStringLiteral("「%1」的年份 %2 不合理. 請輸入 %3 至 %4 年之間的日期.")
                           .arg(shown)
                           .arg(year)
                           .arg(firstYear)
                           .arg(lastYear));
    if (month < 1 || month > 12)
        return refused(QStringLiteral("「%1」的月份不正確, 沒有 %2 月. %3")
                           .arg(shown)
                           .arg(month)
                           .arg(howToType(order)));
    const QDate date(year, month, day);
    if (!date.isValid())
        return refused(QStringLiteral("%1 年 %2 月沒有 %3 日. 請輸入正確的日期.")
                           .arg(year)
                           .arg(month)
                           .arg(day));
    return TypedDate{date, QString()};
}

} // namespace

TypedDate readTypedDate(const QString& typed, const QLocale& locale) {
    // Messages quote `shown`, so the user sees the text as typed, not the normalised one. NFKC
    // turns full-width digits and slashes into ASCII ones.
    const QString shown = typed.trimmed();
    // A Chinese input method may give full-width digits and slashes.
    const QString text = shown.normalized(QString::NormalizationForm_KC);
    const DateOrder order = dateOrder(locale);
    const QString notADate = QStringLiteral("「%1」不是日期. %2").arg(shown, howToType(order));
    if (text.isEmpty())
        return refused(QStringLiteral("沒有輸入日期. ") + howToType(order));

    // Accepts digit groups separated by single '/', '.' or '-'; mixed separators such as
    // "15/6-1935" also match. Empty groups, letters and spaces fall to the locale format below.
    static const QRegularExpression numeric(QStringLiteral("^[0-9]+([/.-][0-9]+)*$"));
    if (!numeric.match(text).hasMatch()) {
        // The box's own text in a locale that writes the month as a word ("1 Feb 1940").
        const QDate date = locale.toDate(text, shortDateFormat(locale));
        if (!date.isValid())
            return refused(notADate);
        return checked(shown, date.year(), date.month(), date.day(), order);
    }

    QString day, month, year;
    // With no separator, only exactly eight digits are accepted. Day-first "15061935" gives day
    // "15", month "06", year "1935"; year-first expects "19350615".
    if (!text.contains(QRegularExpression(QStringLiteral("[/.-]")))) {
        if (text.size() != 8)
            return refused(notADate);
        if (order == DateOrder::YearMonthDay) {
            year = text.mid(0, 4);
            month = text.mid(4, 2);
            day = text.mid(6, 2);
        } else {
            const QString first = text.mid(0, 2);
            const QString second = text.mid(2, 2);
            year = text.mid(4, 4);
            day = order == DateOrder::MonthDayYear ? second : first;
            month = order == DateOrder::MonthDayYear ? first : second;
        }
    } else {
        // "15/6/1935" splits into ["15", "6", "1935"]. Two or four parts are refused.
        const QStringList parts = text.split(QRegularExpression(QStringLiteral("[/.-]")));
        if (parts.size() != 3)
            return refused(notADate);
        // A four-digit first part forces year, month, day even in a day-first locale. A year-first
        // locale always reads the parts that way.
        if (parts[0].size() == 4 || order == DateOrder::YearMonthDay) {
            // A year written first is always year, month, day (1935-06-15).
            year = parts[0];
            month = parts[1];
            day = parts[2];
        } else if (order == DateOrder::MonthDayYear) {
            month = parts[0];
            day = parts[1];
            year = parts[2];
        } else {
            day = parts[0];
            month = parts[1];
            year = parts[2];
        }
    }
    // "15/6/35" is refused here. So is "15/6/1935" in a year-first locale, where the year would be
    // "15".
    if (year.size() != 4)
        return refused(
            QStringLiteral("「%1」的年份要寫足四位數字. %2").arg(shown, howToType(order)));
    // "015/6/1935" is refused. Up to two digits with leading zeros pass, and `toInt` turns "06"
    // into 6.
    if (day.size() > 2 || month.size() > 2)
        return refused(notADate);
    return checked(shown, year.toInt(), month.toInt(), day.toInt(), order);
}

// ---------------------------------------------------------------------------------------------

DateBox::DateBox(QWidget* parent) : QLineEdit(parent), value_(QDate::currentDate(), QTime(0, 0)) {
    // The calendar is a popup child, hidden until `showCalendar`. Both `activated` and `clicked`
    // choose a date through `calendarChosen`.
    calendar_ = new QCalendarWidget(this);
    calendar_->setObjectName(QStringLiteral("calendar"));
    calendar_->setWindowFlags(Qt::Popup);
    calendar_->setGridVisible(true);
    calendar_->hide();
    connect(calendar_, &QCalendarWidget::activated, this, &DateBox::calendarChosen);
    connect(calendar_, &QCalendarWidget::clicked, this, &DateBox::calendarChosen);

    // The down-arrow button at the box's right end opens the calendar, like Alt+Down.
    QAction* open =
        addAction(style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
    open->setObjectName(QStringLiteral("openCalendar"));
    open->setToolTip(QStringLiteral("月曆 (Alt+↓)"));
    connect(open, &QAction::triggered, this, &DateBox::showCalendar);

    // `textEdited` fires only for user edits, not `setText`, so `showValue` cannot re-enter here.
    // A half-typed "15/6/19" fails to read and leaves `value_` unchanged.
    connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
        // A whole date counts at once; a half-typed one waits for the user to finish.
        const TypedDate typed = readTypedDate(text);
        if (typed.ok() && typed.date != value_.date()) {
            value_.setDate(typed.date);
            emit dateTimeChanged(value_);
        }
    });
    // The value starts as today at midnight and is shown at once.
    showValue();
}

// An invalid value is ignored. The text is rewritten even when nothing changed, but the signal is
// only emitted for a real change.
void DateBox::setDateTime(const QDateTime& value) {
    if (!value.isValid())
        return;
    const bool changed = value != value_;
    value_ = value;
    showValue();
    if (changed)
        emit dateTimeChanged(value_);
}

void DateBox::setDate(const QDate& date) {
    if (date.isValid())
        setDateTime(QDateTime(date, value_.time()));
}

void DateBox::showValue() {
    setText(dateText(value_.date()));
}

// Rewrites the text in the box's own format even when the date did not change. For example, typed
// "15061935" is redisplayed formatted.
void DateBox::takeDate(const QDate& date) {
    setDate(date);
    showValue();
}

bool DateBox::acceptTyped() {
    const TypedDate typed = readTypedDate(text());
    if (typed.ok()) {
        takeDate(typed.date);
        return true;
    }
    // The text is left as typed, and `value_` keeps its last valid date.
    messageBox(typed.problem, window());
    // Back to the box, ready to be corrected (the message took the window's activation).
    window()->activateWindow();
    setFocus(Qt::OtherFocusReason);
    selectAll();
    return false;
}

void DateBox::showCalendar() {
    const TypedDate typed = readTypedDate(text());
    // Opens on the typed date when it reads; otherwise on the stored value.
    calendar_->setSelectedDate(typed.ok() ? typed.date : value_.date());
    calendar_->adjustSize();
    // The popup is top-level, so its position is the box's bottom-left corner mapped to global
    // coordinates.
    calendar_->move(mapToGlobal(QPoint(0, height())));
    calendar_->show();
    calendar_->setFocus(Qt::PopupFocusReason);
}

void DateBox::calendarChosen(const QDate& date) {
    calendar_->hide();
    takeDate(date);
    // The focus returns from the closed popup to the box, with the text selected for retyping.
    setFocus(Qt::PopupFocusReason);
    selectAll();
}

void DateBox::keyPressEvent(QKeyEvent* event) {
    // The keypad modifier is ignored, so the keypad's Up/Down arrows count as plain.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (event->key() == Qt::Key_Down && event->modifiers() & Qt::AltModifier) {
        showCalendar();
        return;
    }
    // Up adds a day and Down subtracts one, starting from the typed text. If the text is not a
    // date, the key is swallowed with no change.
    if (plain && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
        const TypedDate typed = readTypedDate(text());
        if (typed.ok()) {
            takeDate(typed.date.addDays(event->key() == Qt::Key_Up ? 1 : -1));
            selectAll();
        }
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void DateBox::focusOutEvent(QFocusEvent* event) {
    // The base handler runs first, so the line edit finishes its own focus-out handling whatever
    // follows.
    QLineEdit::focusOutEvent(event);
    // Leaving by the keyboard with a date that is not one: say so at once. A click elsewhere
    // (perhaps on 取消) is let through; saving checks the date again.
    if (event->reason() != Qt::TabFocusReason && event->reason() != Qt::BacktabFocusReason)
        return;
    // A valid date is taken and redisplayed in the box's format.
    const TypedDate typed = readTypedDate(text());
    if (typed.ok()) {
        takeDate(typed.date);
        return;
    }
    QPointer<DateBox> self(this);
    // Deferred to the next event-loop pass, so the focus change completes before a modal message
    // appears. The conditions are checked again at that moment, since the text or window may have
    // changed.
    QTimer::singleShot(0, this, [self] {
        // Not when the window went away meanwhile (Esc, a shortcut that closed it).
        if (self && self->isVisible() && self->window()->isActiveWindow() &&
            !readTypedDate(self->text()).ok())
            self->acceptTyped();
    });
}
