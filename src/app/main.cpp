#include "app/ProgramEntry.h"
#include "core/CommandLine.h"
#include "platform/LocalZone.h"

int main(int argc, char **argv)
{
    // Taken first: a launch token leaves the process's arguments at once.
    const QStringList arguments = TakeProgramArguments(argc, argv);
    ReadLocalZoneOnce();
    TStationApplication app(argc, argv);
    return RunStation(app, arguments);
}
