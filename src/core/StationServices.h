#pragma once
// Named entry points for services that windows and subsystems above this library own (the
// station link, the status window, the map and console openers, photo blobs, the listing
// reports, the timer-slot compilation). The owner installs a handler
// for a name; until it does, a call does the least: it is recorded with its arguments,
// logged at level 10, and answers an invalid value, so no caller takes it for work done.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

struct TServiceCall {
    QString Name;
    QStringList Args;
};

using TServiceHandler = std::function<QVariant(const QStringList &args)>;

// Installs (or, with an empty handler, removes) the handler of a service name.
void SetServiceHandler(const QString &name, TServiceHandler handler);
// Runs the named service: its handler's answer, or the recorded stand-in's invalid value.
QVariant CallService(const QString &name, const QStringList &args = {});
// Whether a handler answers the name.
bool HasServiceHandler(const QString &name);
// Calls made without a handler since the last TakeServiceCalls.
QList<TServiceCall> TakeServiceCalls();
void ClearServiceHandlers();

// ---- the monitoring console ----
void RefreshMainScreen();
void ShowStatusMessage(const QString &text);
void RestoreStatusMessage();
void ShowMainPanel(bool visible);
// The on-line transaction window while it is "Snapped to floor plan": hidden under a
// configuration window and shown again when it closes. False when it is not snapped.
bool TransOnlineSnapped();
void ShowTransOnline(bool visible);
// The latest-photo window: shown, or hidden when it is showing.
void ShowLatestPhoto();
bool SaveBlobToFile(const QString &kind, const QString &key, const QString &fileName);
void LoadBlobFromFile(const QString &kind, const QString &key, const QString &fileName);

