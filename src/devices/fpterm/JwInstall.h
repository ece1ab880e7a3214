#pragma once
// The second fingerprint terminal family put to work: the driver object the families' installer keeps
// while the family is enabled, and the installer that sets the poll engine's log reader,
// the card and door senders' command hooks and the server's "HU"/"HN" job service from it.

#include "devices/fpterm/JwTerminals.h"

#include "devices/DeviceMemo.h"

#include <QStringList>
#include <QTimer>

class TCommStation;
class TUserCommands;

class TJwTermDriver : public TDeviceMemo {
    Q_OBJECT
public:
    TJwTermDriver(StationDb &db, const QString &templatesFolder, QObject *parent = nullptr);
    ~TJwTermDriver() override;

    TJwTerminals Terms;
private:
    QTimer timer1_;
};

std::unique_ptr<TJwTermDriver> InstallJwTerminals(StationDb &db, TCommStation &comm, TUserCommands &commands, const QString &exeDir);
