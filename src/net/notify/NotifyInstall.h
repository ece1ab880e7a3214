#pragma once
// The alerts' installer: the notifier that sends e-mail and SMS off the GUI thread, the action
// queue's alert senders, and the named service "EndNotifications" the exit calls with the
// milliseconds its stop has taken so far. Publishes the TNotifier as a part.

class TPlugContext;

void InstallNotifications(TPlugContext &context);
