#pragma once
// The calendar of the holiday dialogs: weeks from Sunday, with a year spinner (1995 to
// 9999) and a month spinner that move it to day 1 of the chosen year or month.

#include <QDate>
#include <QWidget>
#include <functional>

class QCalendarWidget;
class QSpinBox;

class THolidayCalendar : public QWidget {
    Q_OBJECT
public:
    explicit THolidayCalendar(QWidget *parent = nullptr);

    QCalendarWidget *Calendar;
    QSpinBox *YearSpin, *MonthSpin;

    QDate Date() const;
    // Moves the calendar and both spinners to a date.
    void SetDate(const QDate &date);
    // A day double-clicked.
    std::function<void(const QDate &)> DayDoubleClicked;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool moving_ = false;
};
