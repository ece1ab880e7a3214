#include "readers/plug/CardHolderControlPlug.h"

#include "access/TurboDownload.h"
#include "comm/commands/CardSender.h"
#include "comm/commands/CommandGlobals.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommEngine.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/LineJobs.h"
#include "comm/wire/OVRACommDrv.h"
#include "core/DeptAccess.h"
#include "core/Globals.h"
#include "core/HookNotes.h"
#include "core/IniSettings.h"
#include "core/StationLinkService.h"
#include "core/StationSleep.h"
#include "core/StatusWindow.h"
#include "core/TypedServices.h"
#include "host/PlugContext.h"
#include "platform/forms/ModalDialog.h"
#include "readers/CardCommWindow.h"
#include "readers/CardDetailWindow.h"
#include "readers/CardVerifyDb.h"
#include "readers/EnrolTemplates.h"
#include "readers/FingerprintMasters.h"
#include "readers/ReaderMenus.h"
#include "readers/forms/CardCommForm.h"
#include "readers/forms/OptInsAllForm.h"
#include "readers/forms/ReaderTargetBox.h"
#include "readers/forms/ViewDataForm.h"

#include <QPushButton>

#include <memory>

namespace {
void openCardCommForm(TPlugContext &ctx, const QString &readerTag, int mode)
{
    StationDb &db = ctx.Db;
    TCommStation &comm = ctx.Comm;
    TUserCommands &commands = ctx.Commands;
    // The window outlives its closing while an operation of it goes on (see DeleteWhenIdle).
    auto *window = new TCardCommForm(db, ctx.Parent);
    TCardCommForm &form = *window;
    form.Tag = mode == 1 ? 1 : 2;
    if (!readerTag.isEmpty()) form.Target->SetReader(readerTag);
    // Each operation is a job on the line, taken in its turn.
    form.Line = &comm.LineJobs();
    TCardComm &c = form.Comm;
    NoteHooks(QStringLiteral("card holder control"), c.Hooks, window);
    c.Progress = &commands.Cards().Progress;
    TCardCommHooks &h = c.Hooks;
    c.Commands = &commands;
    c.Wire = &comm.CommDrv1();
    c.Turbo = ctx.Part<TTurboDownload>();
    // The link of the station's line: a client's download takes the server's controller over
    // it for its time.
    c.Engine = &comm.Engine();
    // The fingerprint controllers' installer answers whether a reader is one of their masters.
    h.IsMaster8KS = [](const QString &r) {
        IFingerprintMasters *masters = Service<IFingerprintMasters>();
        return masters && masters->IsMaster(r);
    };
    // The enrolment units' installer answers these while their family is on.
    h.QJ804KeepTemplates = [](bool keep) {
        if (IEnrolTemplates *enrol = Service<IEnrolTemplates>()) enrol->KeepTemplates(keep);
    };
    h.QJ804Template = [](const QString &op, const QString &reader, const QString &card) {
        IEnrolTemplates *enrol = Service<IEnrolTemplates>();
        return enrol && !op.isEmpty() && enrol->Template(op.at(0), reader, card);
    };
    h.SetUserLabel = [&commands](const QString &text) {
        if (commands.Hooks.SetUserLabel) commands.Hooks.SetUserLabel(text);
    };
    h.StatusPanel2 = ctx.Status.Message;
    h.OperatorDepartments = [operatorLists = ctx.Main.GetARDeptList] {
        QString departments, controllers;
        if (operatorLists) operatorLists(departments, controllers);
        return departments.trimmed() == QLatin1String("_ALL_") ? QStringList() : QuotedListValues(departments);
    };
    h.ProcessMessages = [] { ServeEventsOnce(); };
    h.Sleep = [](int ms) { ZW_Sleep(ms); };
    h.OpenVerifyView = [](const QString &reader, int count) { ::OpenVerifyView(reader, count); };
    h.OptInsAllSetDevice = [](const QString &reader) {
        if (TOptInsAllForm *f = OptInsAllForm()) f->SetDevice(reader);
    };
    // The card holder windows' installer shows the holder, above this dialog.
    h.OpenCardDetail = [](const QString &card) {
        if (ICardDetailWindow *detail = Service<ICardDetailWindow>()) detail->ShowCardDetail(card);
    };
    if (CardDirectMode) form.move(form.pos() + QPoint(200, -100));
    ShowModal(form);
    window->DeleteWhenIdle();
}
} // namespace

namespace {
class TCardCommWindowAnswer final : public ICardCommWindow {
public:
    explicit TCardCommWindowAnswer(TPlugContext &ctx) : ctx_(ctx) {}
    void OpenCardCommForm(const QString &readerTag, int mode) override { openCardCommForm(ctx_, readerTag, mode); }

private:
    TPlugContext &ctx_;
};
} // namespace

void InstallCardHolderControl(TPlugContext &ctx)
{
    // Card jobs handed to the server are followed in the Status window.
    NeedService<IStatusWindow>(QStringLiteral("card holder control"));
    // A client's card sends are handed to the server station.
    NeedService<IStationLink>(QStringLiteral("card holder control"));
    NeedService<ICardDetailWindow>(QStringLiteral("card holder control"));
    NeedService<IEnrolTemplates>(QStringLiteral("card holder control"));
    NeedService<IFingerprintMasters>(QStringLiteral("card holder control"));
    // The reader menus' dialog; it points into the main window's parts and goes with them.
    auto window = std::make_shared<TCardCommWindowAnswer>(ctx);
    PublishService<ICardCommWindow>(window.get(), QStringLiteral("card holder control"));
    ctx.AtEnd([window] { WithdrawService<ICardCommWindow>(window.get()); });
    NoteHooksMaker<TReaderMenuHooks>(QStringLiteral("reader menus"), [] { return ReaderMenuHooks(); });
    const auto openDirect = [&ctx, open = std::make_shared<bool>(false)] {
        // Polling goes on while the dialog is open: each of its operations is a job on the
        // line, taken in its turn between two polls. A second click while it is open opens
        // no second dialog.
        if (*open) return;
        *open = true;
        CardDirectMode = true;
        openCardCommForm(ctx, QString(), 2);
        CardDirectMode = false;
        *open = false;
    };
    // The server window's "Card.Direct", where the settings ask for it.
    ctx.AddServerPanel([openDirect](QWidget *parent) -> QWidget * {
        if (!NetEdition || !(IniCfg.Server.CardDirect || IniCfg.Server.RemoveNoAcc)) return nullptr;
        auto *direct = new QPushButton(QStringLiteral("Card.Direct"), parent);
        direct->setObjectName(QStringLiteral("CardDirect_Btn"));
        QObject::connect(direct, &QPushButton::clicked, direct, openDirect);
        return direct;
    });
}
