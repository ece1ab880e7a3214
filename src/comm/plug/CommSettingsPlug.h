#pragma once
// The communication side's part of the settings: a settings change closes the main serial
// port and applies the driver's settings, opens the port again, and sets the poll tick's
// speed with the port panels that show it; an operator's log-in and log-out are saved as
// transactions of their own. Listed after the station core's installer, whose settings hooks
// it completes and whose end clears them.

class TPlugContext;

void InstallCommSettings(TPlugContext &context);
