#pragma once
// The dialers' installer: the comm engine's dialer, and the operator's dialer, opened by the
// main window's Dialer button ("ctrl_modem") and by the map's (IDialerWindow); polling pauses
// while it is open and comes back as it was.

class TPlugContext;

void InstallDialers(TPlugContext &context);
