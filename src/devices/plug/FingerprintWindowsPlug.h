#pragma once
// The fingerprint families: their drivers, made as the start finds each family on (the table
// of device families, devices/plug/DeviceFamilies; each fills its own hooks in the poll
// engine, the command senders and the timer work), owned here and published as parts, ended
// in the exit's freeing step and at the latest as the main window goes; the controllers'
// masters (the service IFingerprintMasters, readers/FingerprintMasters.h).
// Their windows: "Download Templates" of the Utilities menu opens the
// enrolment units' window while their family is on, else the templates window of the first
// family enabled (the terminals, the second terminal family, the controllers); the server
// window's "Recover F8"; the UX8400 terminals' template
// upload ("UX8400Templates1"). Scanning pauses while a templates
// window is open; the networked edition keeps the window beside the main one, the single
// station shows it modally. It wires the families to each other's windows, so it is a library
// of its own above them.

class TPlugContext;

void InstallFingerprintWindows(TPlugContext &context);

// A family's driver made (false when it already is, or the windows are not installed), and
// ended.
bool MakeFpTerminals(TPlugContext &context);
bool MakeJwTerminals(TPlugContext &context);
bool MakeFpControllers(TPlugContext &context);
void EndFpTerminals(TPlugContext &context);
void EndJwTerminals(TPlugContext &context);
void EndFpControllers(TPlugContext &context);
