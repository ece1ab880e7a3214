#pragma once
// The dialers' installer: the comm engine's dialer, and the named service "OpenDialer" (the
// operator's dialer; polling pauses while it is open and comes back as it was).

class TPlugContext;

void InstallDialers(TPlugContext &context);
