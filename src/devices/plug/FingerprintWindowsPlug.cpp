#include "devices/plug/FingerprintWindowsPlug.h"

#include "comm/commands/UserCommands.h"
#include "comm/poll/CommEngine.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/MainTimerWork.h"
#include "comm/wire/OVRACommDrv.h"
#include "core/Globals.h"
#include "core/HookNotes.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "core/StationServices.h"
#include "core/TypedServices.h"
#include "devices/enrol/EnrolInstall.h"
#include "devices/fpctrl/FpCtrlInstall.h"
#include "devices/fpctrl/forms/FpCtrlTemplatesForm.h"
#include "devices/fpctrl/forms/UX8400UploadForm.h"
#include "devices/fpterm/FpTermInstall.h"
#include "devices/fpterm/JwInstall.h"
#include "devices/fpterm/forms/FpRecoverForm.h"
#include "devices/fpterm/forms/FpTemplatesForm.h"
#include "devices/fpterm/forms/JwTemplatesForm.h"
#include "host/PlugContext.h"
#include "platform/MessageBox.h"
#include "platform/Query.h"
#include "platform/forms/ModalDialog.h"
#include "readers/FingerprintMasters.h"

#include <QAction>
#include <QDialog>
#include <QPushButton>
#include <QTimer>

#include <memory>

namespace {
// The drivers of the families that are on; they go with the main window at the latest.
class TFingerprintParts : public QObject, public IFingerprintMasters {
public:
    using QObject::QObject;
    std::unique_ptr<TFpTermDriver> Terms;
    std::unique_ptr<TJwTermDriver> JwTerms;
    std::unique_ptr<TFpCtrlDriver> Ctrls;
    // Without the fingerprint controllers no reader is one of their masters.
    bool IsMaster(const QString &readerTag) override { return Ctrls && Ctrls->Ctrl.IsMaster8KS(readerTag); }
    void End()
    {
        Terms.reset();
        JwTerms.reset();
        Ctrls.reset();
    }
};

// "Download Templates" is offered once a family is on.
void offerTemplates(TPlugContext &ctx)
{
    if (QAction *a = ctx.Menus.Find(QStringLiteral("UploadTemplates1"))) a->setVisible(true);
}

void installDrivers(TPlugContext &ctx)
{
    auto *parts = new TFingerprintParts(ctx.Parent);
    ctx.SetPartGetter<TFpTermDriver>([parts] { return parts->Terms.get(); });
    ctx.SetPartGetter<TJwTermDriver>([parts] { return parts->JwTerms.get(); });
    ctx.SetPartGetter<TFpCtrlDriver>([parts] { return parts->Ctrls.get(); });
    ctx.SetPart(parts);
    PublishService<IFingerprintMasters>(parts, QStringLiteral("fingerprint windows"));
    ctx.AtEnd([parts] { WithdrawService<IFingerprintMasters>(parts); });
    // Each driver clears its hooks in the command layer as it goes: at the latest they go
    // before the layer.
    ctx.AtEnd([parts] { parts->End(); });
}


using TTemplatesJob = std::function<bool(const QString &, const QString &, const QString &, const QString &, int)>;

TTemplatesJob queueJob(TUserCommands &commands)
{
    return [&commands](const QString &tag, const QString &code, const QString &address, const QString &card, int unit) {
        return commands.QueueDeviceCommand(tag, code, address, card, unit);
    };
}

// The line's moment to finish the frame in flight once polling paused, and after the engine's
// LAN link closed for the fingerprint controllers, before a templates window opens.
constexpr int TemplatesSettleMs = 200;
constexpr int LinkSettleMs = 300;

// Opens the window ms later from the event loop, the station serving meanwhile; while one
// waits, "Download Templates" again opens nothing more.
void afterSettle(TPlugContext &ctx, const std::shared_ptr<bool> &opening, int ms, std::function<void()> open)
{
    *opening = true;
    QTimer::singleShot(ms, ctx.Parent, [opening, open = std::move(open)] {
        *opening = false;
        try {
            open();
        } catch (const std::exception &e) {
            DText(999, QStringLiteral("<UpTmpl>") + QString::fromUtf8(e.what()));
        }
    });
}

// Scanning pauses while a terminal family's templates window is open; without a reader of
// the family there is nothing to open.
void openTerminalTemplates(TPlugContext &ctx, const std::shared_ptr<bool> &opening, const QString &readersSql, const QString &noneText,
                           const std::function<QDialog *(const TTemplatesJob &)> &makeForm)
{
    try {
        SavedScanningOn = ScanningOn;
        ctx.Comm.TimerWork().PauseScanning();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<UpTmpl>") + QString::fromUtf8(e.what()));
        return;
    }
    afterSettle(ctx, opening, TemplatesSettleMs, [&ctx, readersSql, noneText, makeForm] {
        TCommStation &comm = ctx.Comm;
        auto restore = [&comm] {
            ScanningOn = SavedScanningOn;
            comm.CommDrv1().SetAbortFlag(false);
        };
        TQuery q(ctx.Db.Query1.DatabaseName);
        if (!ctx.Db.RunSQL(q, readersSql, true)) {
            restore();
            MsgBox::Inform(ctx.Parent->windowTitle(), noneText);
            return;
        }
        QDialog *form = makeForm(queueJob(ctx.Commands));
        if (NetEdition) {
            form->setAttribute(Qt::WA_DeleteOnClose);
            form->show();
        } else {
            ShowModal(*form);
            delete form;
        }
        restore();
    });
}

void openJwTemplates(TPlugContext &ctx, const std::shared_ptr<bool> &opening, TJwTermDriver &terms)
{
    openTerminalTemplates(ctx, opening, QStringLiteral("select * from rdrmain where controller_type='JW764'"), QStringLiteral("No JWFP Defined."),
                          [&ctx, &terms](const TTemplatesJob &queue) -> QDialog * {
                              auto *form = new TJwTemplatesForm(terms, ctx.Db, ctx.Parent);
                              form->QueueJob = queue;
                              return form;
                          });
}

void openFpCtrlTemplates(TPlugContext &ctx, const std::shared_ptr<bool> &opening, TFpCtrlDriver &ctrls)
{
    TCommStation &comm = ctx.Comm;
    QWidget *parent = ctx.Parent;
    try {
        TQuery q(ctx.Db.Query1.DatabaseName);
        if (!ctx.Db.RunSQL(q, QStringLiteral("select * from rdrmain where controller_type='OV8000'"), true)) {
            MsgBox::Inform(parent->windowTitle(), InIntern(673, QStringLiteral("No OV8000 Defined.")));
            return;
        }
        const TTemplatesJob queue = queueJob(ctx.Commands);
        auto confirm = [parent](const QString &text) { return MsgBox::AskYesNo(parent->windowTitle(), text); };
        if (NetEdition) {
            ScanningOn = true;
            auto *form = new TFpCtrlTemplatesForm(ctrls, parent);
            form->setAttribute(Qt::WA_DeleteOnClose);
            form->QueueJob = queue;
            form->Confirm = confirm;
            form->show();
            return;
        }
        SavedScanningOn = ScanningOn;
        comm.TimerWork().PauseScanning();
        auto open = [&comm, &ctrls, parent, queue, confirm] {
            {
                TFpCtrlTemplatesForm form(ctrls, parent);
                form.QueueJob = queue;
                form.Confirm = confirm;
                ShowModal(form);
            }
            ScanningOn = SavedScanningOn;
            comm.CommDrv1().SetAbortFlag(false);
        };
        if (!comm.Engine().socketActive()) {
            open();
            return;
        }
        comm.Engine().socketClose();
        afterSettle(ctx, opening, LinkSettleMs, open);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<UpTmpl>") + QString::fromUtf8(e.what()));
    }
}

// The families in the order of precedence of "Download Templates".
void openTemplates(TPlugContext &ctx, const std::shared_ptr<bool> &opening)
{
    if (*opening) return;
    TFpTermDriver *terms = ctx.Part<TFpTermDriver>();
    if (!terms) {
        if (TJwTermDriver *jw = ctx.Part<TJwTermDriver>()) return openJwTemplates(ctx, opening, *jw);
        if (TFpCtrlDriver *ctrls = ctx.Part<TFpCtrlDriver>()) return openFpCtrlTemplates(ctx, opening, *ctrls);
        return;
    }
    openTerminalTemplates(ctx, opening, QStringLiteral("select * from rdrmain where controller_type='YBF7' or controller_type='YBF18'"),
                          InIntern(673, QStringLiteral("No YBF7 Defined.")), [&ctx, terms](const TTemplatesJob &queue) -> QDialog * {
                              auto *form = new TFpTemplatesForm(*terms, ctx.Db, ctx.Parent);
                              form->QueueJob = queue;
                              return form;
                          });
}
} // namespace

void InstallFingerprintWindows(TPlugContext &ctx)
{
    installDrivers(ctx);
    // Shown once a fingerprint family is enabled; opened within the Utilities menu's right.
    if (QAction *a = ctx.Menus.Find(QStringLiteral("UploadTemplates1"))) {
        QObject::connect(a, &QAction::triggered, ctx.Parent, [&ctx, opening = std::make_shared<bool>(false)] {
            // The enrolment units take the item when their family is on.
            if (ctx.Part<TEnrolDriver>()) CallService(QStringLiteral("OpenEnrolUnits"));
            else openTemplates(ctx, opening);
        });
        a->setVisible(false);
    }
    // The UX8400 terminals' templates, copied into the template folder one user at a time.
    OnMenuAction(ctx, QStringLiteral("UX8400Templates1"), [&ctx] {
        TUX8400Form form(ctx.Db, ExeDir, ExeDir + QStringLiteral("tasvoll.exe"), ctx.Parent);
        if (form.Fill()) ShowModal(form);
    });
    // The server window's "Recover F8", where the settings ask for it.
    ctx.AddServerPanel([](QWidget *parent) -> QWidget * {
        if (!NetEdition || !IniCfg.ZKFP.Recover) return nullptr;
        auto *recover = new QPushButton(QStringLiteral("Recover F8"), parent);
        recover->setObjectName(QStringLiteral("F8Recov_Btn"));
        QObject::connect(recover, &QPushButton::clicked, recover, [] { CallService(QStringLiteral("F8Recover")); });
        return recover;
    });
    ctx.SetService(QStringLiteral("F8Recover"), [&ctx](const QStringList &) {
        try {
            TFpTermDriver *terms = ctx.Part<TFpTermDriver>();
            if (!terms) return QVariant(false);
            ScanningOn = false;
            TF8RecoverForm form(terms->Terms, ctx.Db, ctx.Parent);
            ShowModal(form);
            ScanningOn = true;
            return QVariant(true);
        } catch (const std::exception &e) {
            DText(999, QStringLiteral("<F8Rec>") + QString::fromUtf8(e.what()));
            return QVariant(false);
        }
    });
}

// Each family's driver is made once, when the start finds the family on; its hooks are noted
// for the start-up check.
bool MakeFpTerminals(TPlugContext &ctx)
{
    auto *parts = ctx.Part<TFingerprintParts>();
    if (!parts || parts->Terms) return false;
    const QStringList masters = ctx.Main.F8MasterList ? ctx.Main.F8MasterList() : QStringList();
    parts->Terms = InstallFpTerminals(ctx.Db, ctx.Comm, ctx.Commands, ExeDir, masters);
    NoteHooks(QStringLiteral("fingerprint terminals"), parts->Terms->Terms.Hooks, parts->Terms.get());
    offerTemplates(ctx);
    return true;
}

bool MakeJwTerminals(TPlugContext &ctx)
{
    auto *parts = ctx.Part<TFingerprintParts>();
    if (!parts || parts->JwTerms) return false;
    parts->JwTerms = InstallJwTerminals(ctx.Db, ctx.Comm, ctx.Commands, ExeDir);
    NoteHooks(QStringLiteral("second terminal family"), parts->JwTerms->Terms.Hooks, parts->JwTerms.get());
    offerTemplates(ctx);
    return true;
}

bool MakeFpControllers(TPlugContext &ctx)
{
    auto *parts = ctx.Part<TFingerprintParts>();
    if (!parts || parts->Ctrls) return false;
    const QStringList masters = ctx.Main.OV8KSMasterList ? ctx.Main.OV8KSMasterList() : QStringList();
    parts->Ctrls = InstallFpControllers(ctx.Db, ctx.Comm, ctx.Commands, ExeDir, masters);
    NoteHooks(QStringLiteral("fingerprint controllers"), parts->Ctrls->Ctrl.Hooks, parts->Ctrls.get());
    offerTemplates(ctx);
    return true;
}

void EndFpTerminals(TPlugContext &ctx)
{
    if (auto *parts = ctx.Part<TFingerprintParts>()) parts->Terms.reset();
}

void EndJwTerminals(TPlugContext &ctx)
{
    if (auto *parts = ctx.Part<TFingerprintParts>()) parts->JwTerms.reset();
}

void EndFpControllers(TPlugContext &ctx)
{
    if (auto *parts = ctx.Part<TFingerprintParts>()) parts->Ctrls.reset();
}
