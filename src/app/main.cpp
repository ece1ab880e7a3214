#include "app/ProgramEntry.h"
#include "platform/LocalZone.h"

int main(int argc, char **argv)
{
    ReadLocalZoneOnce();
    TStationApplication app(argc, argv);
    return RunStation(app);
}
