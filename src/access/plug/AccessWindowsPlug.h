#pragma once
// What the access rights model answers for the windows of the subsystems above it: the door
// and floor access level editors opened on a holder's level, a reader's detail and the modem
// finder and the notices of the card upkeep (the service IAccessWindows, access/AccessWindows.h).
// The main form installs them once and removes them when it goes.

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;
class StationDb;
class TLineJobs;
class TPlugContext;
class TUserCommands;

struct TAccessFormServices {
    // The station's command layer, for the level editors' sends.
    TUserCommands *Commands = nullptr;
    // The line's job queue: the level editors' sends are jobs there.
    TLineJobs *Line = nullptr;
    // Lists the card upkeep's notices (expired and inactive cards) for the operator.
    std::function<void()> RetrieveNotice;
};

void InstallAccessForms(StationDb &db, QWidget *parent, TAccessFormServices services);
void RemoveAccessForms();
// The access windows' installer: the calls above with the station's command layer and the
// card upkeep's notices; removed as the main window goes. It
// opens the holidays too ("Holiday1", through the time model's ITimeWindows).
void InstallAccessWindows(TPlugContext &context);
