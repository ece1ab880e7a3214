#pragma once
// The main form's part of the people-location reports: the transaction monitor made at
// start while the newer online grid is off, the area trace window kept from its first use,
// the staff movement analysis with its kept detail list, and "Locate Card Holder", which
// marks readers on the floor-plan window.

#include <QWidget>
#include <memory>

class TKamuWinMain;

// The transaction monitor, hidden, with the live table's writes refreshing it; the caller
// keeps it for the life of the program. Made once.
std::unique_ptr<QWidget> MakeTransMonitorForm(TKamuWinMain &main);
// Focuses the monitor when it is showing, shows it otherwise; false when there is none.
bool ShowTransMonitor(TKamuWinMain &main);
