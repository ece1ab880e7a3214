#pragma once
// The reader windows that the windows of other subsystems open: a reader's zone slots, timer
// slots and floor zones, the details of one time zone or floor zone, the time-zone finder, a
// reader's PIN codes and its setting dialog. Their installer publishes them once and
// withdraws them when the main window goes.

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;
class StationDb;
class TPlugContext;

struct TReaderFormServices {
    // The timer window on a tag (the "Edit" buttons of a time zone's details); true when it
    // saved the timer.
    std::function<bool(const QString &timerTag)> EditTimer;
};

// Publishes the reader windows (IReaderWindows) and the zone windows (IZoneWindows) over
// parent; RemoveReaderForms withdraws them.
void InstallReaderForms(StationDb &db, QWidget *parent, TReaderFormServices services);
void RemoveReaderForms();
// The reader windows' installer: the services above, the timer window reached through the
// time model's ITimeWindows; they are withdrawn as the main window goes.
void InstallReaderWindows(TPlugContext &context);
