/*
 * Keeps a month grid, a year spinner and a month spinner on the same date. SetDate is the one path
 * that moves all three: the spinners' change signals reach it with day 1 of the chosen month, and
 * callers use it directly. The moving_ flag keeps those signals from calling back in while SetDate
 * writes the spinners.
 */
#include "access/forms/HolidayCalendar.h"

#include "core/LocalText.h"
#include "platform/Clock.h"

#include <QCalendarWidget>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QSpinBox>
#include <QTableView>

THolidayCalendar::THolidayCalendar(QWidget *parent) : QWidget(parent)
{
    Calendar = new QCalendarWidget(this);
    Calendar->setFirstDayOfWeek(Qt::Sunday);
    Calendar->setNavigationBarVisible(false);
    YearSpin = new QSpinBox(this);
    YearSpin->setRange(1995, 9999);
    MonthSpin = new QSpinBox(this);
    MonthSpin->setRange(1, 12);
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(new QLabel(InIntern(182, QStringLiteral("Calendar")), this), 0, 0);
    grid->addWidget(new QLabel(InIntern(183, QStringLiteral("Year")), this), 0, 1);
    grid->addWidget(YearSpin, 0, 2);
    grid->addWidget(new QLabel(InIntern(184, QStringLiteral("Month")), this), 0, 3);
    grid->addWidget(MonthSpin, 0, 4);
    grid->addWidget(Calendar, 1, 0, 1, 5);
    const auto spun = [this] {
        if (moving_) return;
        SetDate(QDate(YearSpin->value(), MonthSpin->value(), 1));
    };
    connect(YearSpin, &QSpinBox::valueChanged, this, spun);
    connect(MonthSpin, &QSpinBox::valueChanged, this, spun);
    // Mouse events go to the viewport of the inner table, not to the QCalendarWidget, so the
    // filter has to sit there.
    if (auto *view = Calendar->findChild<QTableView *>()) view->viewport()->installEventFilter(this);
    SetDate(Now().date());
}

QDate THolidayCalendar::Date() const { return Calendar->selectedDate(); }

void THolidayCalendar::SetDate(const QDate &date)
{
    if (!date.isValid()) return;
    // Otherwise setting the year alone would first jump to day 1 of the new year with the old
    // month.
    moving_ = true;
    YearSpin->setValue(qBound(1995, date.year(), 9999));
    MonthSpin->setValue(date.month());
    Calendar->setCurrentPage(date.year(), date.month());
    Calendar->setSelectedDate(date);
    moving_ = false;
}

bool THolidayCalendar::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonDblClick && DayDoubleClicked) DayDoubleClicked(Calendar->selectedDate());
    return QWidget::eventFilter(watched, event);
}
