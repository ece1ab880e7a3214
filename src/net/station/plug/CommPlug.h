#pragma once
// The communication side's installers. It wires the command layer, the poll engine and the
// client poll to the windows, the station link and the device families of the higher
// libraries, so it is a library of its own above them all.
//
// InstallClientPoll: a networked client's poll of the server: the station link it shares with
// the command layer, the engine's poll steps, and the answers from the server shown in the
// windows they belong to (job progress and results, the forced logout, the map window's
// scan and transaction panels, the interchange view, the input points).
//
// InstallCommEvents: when the line is free for its jobs, the waits of the senders, the
// operator line of the events the station makes, a client's alarm acknowledgement to its
// server, a server's auto-restart, the user label, the server's memo and poll panel and the
// controller auto-detection window.

class TPlugContext;

void InstallClientPoll(TPlugContext &context);
void InstallCommEvents(TPlugContext &context);
