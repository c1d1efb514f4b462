#pragma once

#include <QDateTime>
#include <QLineEdit>
#include <QLocale>
#include <QString>

class QCalendarWidget;

// What a typed date text means: the date, or why it is not one (a Chinese sentence that says
// what to type instead). Never a different date from the one typed.
struct TypedDate {
    QDate date;
    QString problem;
    bool ok() const { return date.isValid(); }
};

// Reads a date as people type it, in the locale's order of day, month and year (day first in
// Hong Kong): d/M/yyyy with or without leading zeros, "/", "-" or "." between the numbers,
// eight digits (ddMMyyyy in a day-first locale), yyyy-M-d, or the locale's own short date as the
// box shows it. The year has four digits; an impossible date (31/2) is refused.
TypedDate readTypedDate(const QString& text, const QLocale& locale = QLocale::system());

// A date box: the date is typed as a whole (readTypedDate) instead of field by field, and a
// calendar opens below it (the button at its right end, or Alt+Down). Up and Down move the date
// by a day. It keeps the time of day of the value it was given.
class DateBox : public QLineEdit {
    Q_OBJECT
public:
    explicit DateBox(QWidget* parent = nullptr);

    void setDateTime(const QDateTime& value);
    // The last date typed or chosen; what is typed counts once it is a whole date.
    QDateTime dateTime() const { return value_; }
    QDate date() const { return value_.date(); }
    void setDate(const QDate& date);

    // Takes the typed text. When it is not a date: tells the user why, keeps the text, puts the
    // focus back here and returns false; the date stays what it was.
    bool acceptTyped();

    void showCalendar();
    QCalendarWidget* calendar() const { return calendar_; }

signals:
    void dateTimeChanged(const QDateTime& value);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void showValue();
    void takeDate(const QDate& date);
    void calendarChosen(const QDate& date);

    QDateTime value_;
    QCalendarWidget* calendar_ = nullptr;
};
