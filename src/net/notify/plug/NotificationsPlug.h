#pragma once
// The alerts' installer: the notifier that sends e-mail and SMS off the GUI thread, the action
// queue's alert senders, and its stop once the engine has stopped: the sends still in flight
// get what the stop's time bound leaves them. Publishes the TNotifier as a part.

class TPlugContext;

void InstallNotifications(TPlugContext &context);
