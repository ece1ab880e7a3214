#pragma once
// The station core's installer: what the settings, the logger and the operator log-in ask of
// the station once it runs. A settings change reaches the communication driver, its port and
// timers, the port panels, the card upkeep's inactivity list, the mailer's account and the
// master-unit lists of the fingerprint families; a read failure logged in the networked
// edition reconnects both databases; an operator's log-in and log-out are saved as
// transactions; the database starts the companion programs through the main window.
// It fills core's hooks from the parts above core, so it is a library of its own above them.

class TPlugContext;

void InstallStationCore(TPlugContext &context);
