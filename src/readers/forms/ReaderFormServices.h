#pragma once
// The named calls the reader windows answer for the windows of other subsystems: a reader's
// zone slots, timer slots and floor zones, the details of one time zone or floor zone, the
// time-zone finder, a reader's PIN codes and its setting dialog. The main form installs them
// once and removes them when it goes.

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

// The names answered: "OpenRdrTzForm", "OpenRdrTmrForm", "OpenRdrFzForm" (a reader tag),
// "OpenTzDetail" (a zone; answers whether a day timer was changed), "OpenFzDetail" (a floor
// zone), "LocateTz" (a tag to start from; answers the chosen tag, nothing when cancelled),
// "OpenPinCodeDlg", "OpenRdrDB1Form" and "OpenReaderSetting" (a reader tag).
QStringList ReaderFormServiceNames();
void InstallReaderForms(StationDb &db, QWidget *parent, TReaderFormServices services);
void RemoveReaderForms();
// The reader windows' installer: the calls above, the timer window reached through the time
// model's "ShowSysTmrForm"; they are removed as the main window goes.
void InstallReaderWindows(TPlugContext &context);
