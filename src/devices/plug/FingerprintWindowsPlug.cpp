#include "devices/plug/FingerprintWindowsPlug.h"

#include "comm/commands/UserCommands.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/LineJobs.h"
#include "core/Globals.h"
#include "core/HookNotes.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "devices/plug/EnrolmentUnitsPlug.h"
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

// Shows a templates window: modal on a single station, on its own in the networked edition.
void showTemplates(QDialog *form)
{
    if (NetEdition) {
        form->setAttribute(Qt::WA_DeleteOnClose);
        form->show();
    } else {
        ShowModal(*form);
        delete form;
    }
}

// A terminal family's templates window; without a reader of the family there is nothing to
// open. Polling goes on while it is open: each read of a terminal is a job on the line, and a
// terminal's own log read and a read of its templates take turns.
void openTerminalTemplates(TPlugContext &ctx, const QString &readersSql, const QString &noneText,
                           const std::function<QDialog *(const TTemplatesJob &, TLineJobs *)> &makeForm)
{
    try {
        TQuery q(ctx.Db.Query1.DatabaseName);
        if (!ctx.Db.RunSQL(q, readersSql, true)) {
            MsgBox::Inform(ctx.Parent->windowTitle(), noneText);
            return;
        }
        showTemplates(makeForm(queueJob(ctx.Commands), &ctx.Comm.LineJobs()));
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<UpTmpl>") + QString::fromUtf8(e.what()));
    }
}

void openJwTemplates(TPlugContext &ctx, TJwTermDriver &terms)
{
    openTerminalTemplates(ctx, QStringLiteral("select * from rdrmain where controller_type='JW764'"), QStringLiteral("No JWFP Defined."),
                          [&ctx, &terms](const TTemplatesJob &queue, TLineJobs *line) -> QDialog * {
                              auto *form = new TJwTemplatesForm(terms, ctx.Db, ctx.Parent);
                              form->QueueJob = queue;
                              form->Line = line;
                              return form;
                          });
}

// The fingerprint controllers' window. Polling goes on while it is open: each read of a
// master is a job on the line that pauses polling and takes the master's link for itself
// only while it reads.
void openFpCtrlTemplates(TPlugContext &ctx, TFpCtrlDriver &ctrls)
{
    QWidget *parent = ctx.Parent;
    try {
        TQuery q(ctx.Db.Query1.DatabaseName);
        if (!ctx.Db.RunSQL(q, QStringLiteral("select * from rdrmain where controller_type='OV8000'"), true)) {
            MsgBox::Inform(parent->windowTitle(), InIntern(673, QStringLiteral("No OV8000 Defined.")));
            return;
        }
        auto *form = new TFpCtrlTemplatesForm(ctrls, parent);
        form->QueueJob = queueJob(ctx.Commands);
        form->Confirm = [parent](const QString &text) { return MsgBox::AskYesNo(parent->windowTitle(), text); };
        form->Line = &ctx.Comm.LineJobs();
        showTemplates(form);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<UpTmpl>") + QString::fromUtf8(e.what()));
    }
}

// The families in the order of precedence of "Download Templates".
void openTemplates(TPlugContext &ctx)
{
    TFpTermDriver *terms = ctx.Part<TFpTermDriver>();
    if (!terms) {
        if (TJwTermDriver *jw = ctx.Part<TJwTermDriver>()) return openJwTemplates(ctx, *jw);
        if (TFpCtrlDriver *ctrls = ctx.Part<TFpCtrlDriver>()) return openFpCtrlTemplates(ctx, *ctrls);
        return;
    }
    openTerminalTemplates(ctx, QStringLiteral("select * from rdrmain where controller_type='YBF7' or controller_type='YBF18'"),
                          InIntern(673, QStringLiteral("No YBF7 Defined.")), [&ctx, terms](const TTemplatesJob &queue, TLineJobs *line) -> QDialog * {
                              auto *form = new TFpTemplatesForm(*terms, ctx.Db, ctx.Parent);
                              form->QueueJob = queue;
                              form->Line = line;
                              return form;
                          });
}

// The terminals' recovery window, modal, its recovery a job on the line while polling goes
// on; nothing while the terminal family is off.
void openF8Recover(TPlugContext &ctx)
{
    try {
        TFpTermDriver *terms = ctx.Part<TFpTermDriver>();
        if (!terms) return;
        // Polling goes on while the window is open: the recovery is a job on the line, and
        // the terminal's own log read and the recovery take turns.
        TF8RecoverForm form(terms->Terms, ctx.Db, ctx.Parent);
        form.Line = &ctx.Comm.LineJobs();
        ShowModal(form);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<F8Rec>") + QString::fromUtf8(e.what()));
    }
}
} // namespace

void InstallFingerprintWindows(TPlugContext &ctx)
{
    installDrivers(ctx);
    // Shown once a fingerprint family is enabled; opened within the Utilities menu's right.
    if (QAction *a = ctx.Menus.Find(QStringLiteral("UploadTemplates1"))) {
        QObject::connect(a, &QAction::triggered, ctx.Parent, [&ctx] {
            // The enrolment units take the item when their family is on.
            if (ctx.Part<TEnrolDriver>()) OpenEnrolUnits(ctx);
            else openTemplates(ctx);
        });
        a->setVisible(false);
    }
    // The UX8400 terminals' templates, copied into the template folder one user at a time.
    OnMenuAction(ctx, QStringLiteral("UX8400Templates1"), [&ctx] {
        TUX8400Form form(ctx.Db, ExeDir, ExeDir + QStringLiteral("tasvoll.exe"), ctx.Parent);
        if (form.Fill()) ShowModal(form);
    });
    // The server window's "Recover F8", where the settings ask for it.
    ctx.AddServerPanel([&ctx](QWidget *parent) -> QWidget * {
        if (!NetEdition || !IniCfg.ZKFP.Recover) return nullptr;
        auto *recover = new QPushButton(QStringLiteral("Recover F8"), parent);
        recover->setObjectName(QStringLiteral("F8Recov_Btn"));
        QObject::connect(recover, &QPushButton::clicked, recover, [&ctx] { openF8Recover(ctx); });
        return recover;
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
