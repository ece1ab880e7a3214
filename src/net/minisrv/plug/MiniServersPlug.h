#pragma once
// The mini servers' installer: the monitor window and its server, made at the role start of
// a server station with [MiniServer] Enable on (its start, before the operator logs in; they
// then poll in the station's place), its hooks
// into the station link, the result list, the message channel, the transaction store, the
// scan list, the alarm I/O modules and the map, and its window for the server window's
// controls (IMiniServerWindow: the double click on "Total Trans:"). Publishes TMiniSvrForm as a part once it is made.
// It wires the link to the station link, the I/O modules and its window (net/forms), so it is
// a library of its own above them.

class TPlugContext;

void InstallMiniServers(TPlugContext &context);
// The monitor window and its server made whatever the settings say, as the role start makes
// them (nothing when they already are); false where the mini servers are not installed.
bool MakeMiniServers(TPlugContext &context);
