#pragma once
// The communication windows' installer: the modem tester ("ModemTester1") on the station's
// present serial ports, and the server's text console, whose pulse open is a command to one
// reader, taken as a job on the line (published as ITextConsole, core/TextConsole.h).

class TPlugContext;

void InstallCommWindows(TPlugContext &context);
