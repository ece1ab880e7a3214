#include "app/ProgramEntry.h"

int main(int argc, char **argv)
{
    TStationApplication app(argc, argv);
    return RunStation(app);
}
