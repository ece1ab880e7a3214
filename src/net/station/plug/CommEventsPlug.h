#pragma once
// The communication side's events: when the line is free for its jobs, the waits of the
// senders, the operator line of the events the station makes, a client's alarm acknowledgement
// to its server, a server's auto-restart, the user label, the server's memo and poll panel and
// the controller auto-detection window. It wires the command layer and the poll engine to the
// windows and the station link of the higher libraries, so it is a library of its own above
// them all.

class TPlugContext;

void InstallCommEvents(TPlugContext &context);
