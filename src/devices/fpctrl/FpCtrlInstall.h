#pragma once
// The fingerprint controllers put to work: the driver object the main form keeps while the
// family is enabled, and the installer that sets the card senders' template and master
// hooks and the server's "2U"/"2N" job service from it.

#include "devices/fpctrl/FpControllers.h"

#include <QObject>
#include <QStringList>

class TCommStation;
class TUserCommands;

class TFpCtrlDriver : public QObject {
    Q_OBJECT
public:
    TFpCtrlDriver(StationDb &db, const QString &templatesFolder, QObject *parent = nullptr);
    ~TFpCtrlDriver() override;

    TFpControllers Ctrl;
    QStringList Memo; // the dialog's memo, kept while the dialog is closed
    void ClearMemo();

Q_SIGNALS:
    void MemoLine(const QString &text);
    void MemoCleared();
};

std::unique_ptr<TFpCtrlDriver> InstallFpControllers(StationDb &db, TCommStation &comm, TUserCommands &commands,
                                                    const QString &exeDir, const QStringList &masterList);
