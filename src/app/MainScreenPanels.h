#pragma once
// The main window's alternative screen of large buttons ("Panel4") and its status pictures
// ("Panel1") with the view items that show and hide them. The companion programs of the view
// and help menus plug themselves in (host/plug/CompanionProgramsPlug).

#include <QString>

class TKamuWinMain;

// Makes both panels and the view items, and connects each to its command.
void InstallMainScreenPanels(TKamuWinMain &main);

// The new interface on the status pictures, once the station is shown: the pictures get a bar
// of their own, and the communication side's installer draws on them (INewInterfaceStart,
// comm/plug/NewInterfacePlug), beginning with the panel line given.
void StartNewInterfacePanels(TKamuWinMain &main, const QString &firstLine);
