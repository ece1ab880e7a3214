#pragma once
// The fingerprint families' windows: "Download Templates" of the Utilities menu opens the
// enrolment units' window while their family is on, else the templates window of the first
// family enabled (the terminals, the second terminal family, the controllers); and the named
// service "F8Recover" (the server window's "Recover F8"). Scanning pauses while a templates
// window is open; the networked edition keeps the window beside the main one, the single
// station shows it modally. It wires the families to each other's windows, so it is a library
// of its own above them.

class TPlugContext;

void InstallFingerprintWindows(TPlugContext &context);
