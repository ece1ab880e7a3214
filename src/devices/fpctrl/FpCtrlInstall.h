#pragma once
// The fingerprint controllers put to work: the driver object the families' installer keeps while the
// family is enabled, and the installer that sets the card senders' template and master
// hooks from it (the server's "2U"/"2N" jobs reach ServerDownloadATemplate through the driver
// part).

#include "devices/fpctrl/FpControllers.h"

#include "devices/DeviceMemo.h"

#include <QStringList>

class TCommStation;
class TUserCommands;

class TFpCtrlDriver : public TDeviceMemo {
    Q_OBJECT
public:
    TFpCtrlDriver(StationDb &db, const QString &templatesFolder, QObject *parent = nullptr);
    ~TFpCtrlDriver() override;

    TFpControllers Ctrl;
};

std::unique_ptr<TFpCtrlDriver> InstallFpControllers(StationDb &db, TCommStation &comm, TUserCommands &commands,
                                                    const QString &exeDir, const QStringList &masterList);
