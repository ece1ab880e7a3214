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
#include "core/TypedServices.h"
#include "devices/dialer/DialerWindow.h"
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
#include <memory>

namespace {
// The operator's dialer takes the controller port for its dial and hang-up only, each a job
// on the line that holds polling while it runs: the controllers are polled while the window
// stands open.
class TDialerWindowAnswer final : public IDialerWindow {
public:
    explicit TDialerWindowAnswer(TPlugContext &ctx) : ctx_(ctx) {}
    void OpenDialer() override { OpenOperatorDialer(ctx_.Db, ctx_.Comm, ctx_.Parent); }

private:
    TPlugContext &ctx_;
};
} // namespace

void InstallDialers(TPlugContext &ctx)
{
    InstallDialer(ctx.Db, ctx.Comm, ctx.Parent);
    auto dialer = std::make_shared<TDialerWindowAnswer>(ctx);
    PublishService<IDialerWindow>(dialer.get(), QStringLiteral("dialers"));
    ctx.AtEnd([dialer] { WithdrawService<IDialerWindow>(dialer.get()); });
    // The main window's Dialer button, and the map's.
    OnMenuAction(ctx, QStringLiteral("ctrl_modem"), [dialer] { dialer->OpenDialer(); });
}
