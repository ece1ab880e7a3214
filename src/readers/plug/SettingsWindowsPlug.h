#pragma once
// The station settings windows that reach the readers: the preferences ("Preferences1"),
// whose reader choices and transaction masks open the reader pickers and whose scan choice
// rebuilds the scan list; the communication setup ("CommunicationSetup1") on the present
// serial ports; and the command queue ("CommandQueue1"), shown in the Utilities menu only with
// the mini-server link or the send-and-forget mode.
//
// Publishes the preferences and the communication setup for the system picker
// (ISettingsWindows, core/SetupWindows.h).

class TPlugContext;

void InstallSettingsWindows(TPlugContext &context);
