#pragma once
// The first fingerprint terminal family put to work: the driver object the families' installer keeps
// while the family is enabled, and the installer that sets the poll engine's log reader,
// the card and door senders' command hooks, the timer work's scanner hook and the server's
// template job service from it.

#include "devices/fpterm/FpTerminals.h"

#include "devices/DeviceMemo.h"

#include <QStringList>
#include <QTimer>

class StationDb;
class TCommStation;
class TUserCommands;

class TFpTermDriver : public TDeviceMemo {
    Q_OBJECT
public:
    TFpTermDriver(StationDb &db, const QString &templatesFolder, QObject *parent = nullptr);
    ~TFpTermDriver() override;

    TFpTerminals Terms;
private:
    QTimer timer1_;
};

// Builds the driver (the unit table from the reader table), starts its retry countdown and
// sets the hooks. The hooks are cleared again when the driver is destroyed.
std::unique_ptr<TFpTermDriver> InstallFpTerminals(StationDb &db, TCommStation &comm, TUserCommands &commands,
                                                  const QString &exeDir, const QStringList &masterList);
