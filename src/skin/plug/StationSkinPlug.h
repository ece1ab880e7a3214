#pragma once
// The station's skin. PrepareSkinEngine makes the skin engine and its control painters the
// application's before the main window builds its first panels (their sizes are measured
// through the style as they are made), and keeps the plain style's scroll-bar width for the
// skinned scroll bars. Its installer makes the skin component, switched off and without a
// skin, with the ten built-in skins beside it, and publishes them as the part TStationSkin.
//
// Its start, as the creation dresses the window, loads the skin the settings choose: the
// built-in skin of its number, or the skin file named, on the standard edition and a
// networked client; a skin that does not load leaves the plain look, with the reason in the
// log and no box, so a station starting unattended goes on to poll.

#include "skin/container/SkinStore.h"
#include "skin/data/SkinData.h"

class QWidget;
class TPlugContext;

class TStationSkin {
public:
    TSkinData Data;
    TSkinStore Store;
    // The built-in skin chosen for the run (1 to 9); 0 before a skin is chosen.
    int Number = 0;
};

void PrepareSkinEngine(QWidget *mainWindow);
void InstallStationSkin(TPlugContext &context);
