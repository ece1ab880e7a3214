#pragma once
// The station core's installer: what the settings and the logger ask of the station once it
// runs. A settings change reaches the master-unit lists of the fingerprint families, the
// server's memo and the shared query; a read failure logged in the networked edition
// reconnects both databases; the database starts the companion programs through the main
// window. The settings' members that reach the communication driver, its port and timers,
// the card upkeep's inactivity list and the mailer's account, and the operator's log-in and
// log-out saved as transactions, are filled by the installers of those libraries, listed
// after this one; its end clears them all with its own.

class TPlugContext;

void InstallStationCore(TPlugContext &context);
