#include "devices/plug/DialersPlug.h"

#include "comm/poll/CommStation.h"
#include "comm/poll/MainTimerWork.h"
#include "comm/wire/BusPorts.h"
#include "comm/wire/OVRACommDrv.h"
#include "comm/wire/PollState.h"
#include "core/Globals.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "core/StationServices.h"
#include "core/StationSleep.h"
#include "devices/dialer/forms/DialerForm.h"
#include "host/PlugContext.h"
#include "platform/MessageBox.h"
#include "platform/QueryFields.h"
#include "platform/forms/ModalDialog.h"
#include "readers/forms/ModemForm.h"
#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

void InstallDialers(TPlugContext &ctx)
{
    InstallDialer(ctx.Db, ctx.Comm, ctx.Parent);
    // The operator's dialer takes the controller port: polling pauses while it is open and
    // comes back as it was.
    const auto open = [&db = ctx.Db, &comm = ctx.Comm, parent = ctx.Parent] {
        const bool wasScanning = ScanningOn;
        comm.TimerWork().PauseScanning();
        OpenOperatorDialer(db, comm, parent);
        ScanningOn = wasScanning;
        comm.CommDrv1().SetAbortFlag(false);
    };
    // The main window's Dialer button, and the map's by name.
    OnMenuAction(ctx, QStringLiteral("ctrl_modem"), open);
    ctx.SetService(QStringLiteral("OpenDialer"), [open](const QStringList &) {
        open();
        return QVariant(true);
    });
}
