#pragma once
// The new interface on the main window's status pictures ("Panel1", in the bar "Panel1Bar"
// the main window gives them once the station is shown): the service INewInterfaceStart
// (comm/trans/NewInterfaceStart.h) draws the clock (Image1), the 4-by-4 LED panel that the polls draw on
// (Image3, drawn anew with a new base colour at each start), the last-transaction panel or
// the transaction-rate chart (Image4) with the holder's photo beside it (Image5), connects the
// two buttons that switch the panel (connected once), and shows the text given as the first
// panel line. The panel gives up width where the screen has too little for the whole bar.

class TPlugContext;

void InstallNewInterface(TPlugContext &context);
