#include "cards/plug/CardHolderWindowsPlug.h"

#include "access/CardCache.h"
#include "cards/DeviceFamilyLinks.h"
#include "cards/OneCardSender.h"
#include "cards/SqlCardHolders.h"
#include "cards/forms/CardDetailForms.h"
#include "cards/forms/CardHolderDlg.h"
#include "cards/forms/SQLCardHolderDlg.h"
#include "comm/commands/CardSender.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/LineJobs.h"
#include "comm/poll/MainTimerWork.h"
#include "core/AttendanceUpkeep.h"
#include "core/CardHolderWindow.h"
#include "core/Globals.h"
#include "core/HookNotes.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "core/ReportWindows.h"
#include "core/StationServices.h"
#include "core/TransOnlineWindow.h"
#include "core/PictureBlobStore.h"
#include "cards/CardHolderDialogs.h"
#include "access/AccessWindows.h"
#include "core/TypedServices.h"
#include "host/PlugContext.h"
#include "platform/forms/ModalDialog.h"
#include "readers/CardDetailWindow.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QUrl>
#include <memory>

namespace {
// The editor as the main window and the live windows open it.
class TCardHolderWindows final : public ICardHolderWindows {
public:
    explicit TCardHolderWindows(TPlugContext &context) : ctx_(context) {}
    // Opens the editor in the main window's work area (or, the alternative card screen set,
    // as a window of its own); nullptr when it could not be opened.
    QWidget *OpenCardHolders() override;

private:
    TPlugContext &ctx_;
};
} // namespace

QWidget *TCardHolderWindows::OpenCardHolders()
{
    TPlugContext &ctx = ctx_;
    TCommStation &comm = ctx.Comm;
    TUserCommands &commands = ctx.Commands;
    TOneCardSender *sender = ctx.Part<TOneCardSender>();
    if (!sender) return nullptr;
    try {
        // Polling goes on while the editor is open: its saves, deletes and sends are jobs on the
        // line, taken in their turn, and so is each read of a desk reader on the controllers'
        // own port.
        TLineJobs *line = &comm.LineJobs();
        if (DBType != QLatin1String("S")) {
            auto *dlg = new TCardHolderDlg(ctx.Db, commands, *sender);
            dlg->setAttribute(Qt::WA_DeleteOnClose);
            dlg->Line = line;
            NoteHooks(QStringLiteral("card holder editor"), dlg->Holders().Hooks, dlg);
            ctx.Main.ShowChild(dlg, false);
            if (TransOnlineSnapped()) ShowTransOnline(false);
            return dlg;
        }
        TSqlCardHolderHooks hooks;
        hooks.DeptList = [dept = ctx.Main.GetARDeptList] {
            QString departments, controllers;
            dept(departments, controllers);
            return departments;
        };
        hooks.OpenSpreadsheet = [](const QString &path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
        // The number of holders on the map window's status bar (networked edition).
        hooks.MapStatusPanel = [panel = ctx.Status.MapPanel](const QString &text) { panel(2, text); };
        auto *dlg = new TSQL_CardHolderDlg(ctx.Db, commands, *sender, hooks);
        dlg->Line = line;
        NoteHooks(QStringLiteral("SQL card holder editor"), dlg->Holders().Hooks, dlg);
        dlg->setAttribute(Qt::WA_DeleteOnClose);
        if (IniCfg.Cards.AltCardScreen) {
            dlg->resize(800, 600);
            dlg->setWindowModality(Qt::ApplicationModal);
            dlg->show();
        } else {
            ctx.Main.ShowChild(dlg, false);
            if (TransOnlineSnapped()) ShowTransOnline(false);
        }
        return dlg;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Card.Open>") + ExceptionText(e));
        return nullptr;
    }
}

namespace {
// One holder's read-only view (the card number) on the edition's database, above the modal
// window that asked for it.
class TCardDetailWindowAnswer final : public ICardDetailWindow {
public:
    TCardDetailWindowAnswer(StationDb &db, QWidget *mainWindow) : db_(db), mainWindow_(mainWindow) {}
    void ShowCardDetail(const QString &cardNumber) override
    {
        QWidget *parent = QApplication::activeModalWidget();
        if (!parent) parent = mainWindow_;
        std::unique_ptr<TCardDetailView> view;
        if (DBType == QLatin1String("S")) view = std::make_unique<TSQL_CardDetailForm>(db_, parent);
        else view = std::make_unique<TCardDetailForm>(db_, parent);
        view->CardNumber = cardNumber;
        ShowModal(*view);
    }

private:
    StationDb &db_;
    QWidget *mainWindow_;
};
} // namespace

void InstallCardHolderWindows(TPlugContext &ctx)
{
    // The card holder editors keep the main window's card cache in step.
    NeedService<ICardCache>(QStringLiteral("card holder windows"));
    // Changed holders are brought into the attendance programs.
    NeedService<IAttendanceUpkeep>(QStringLiteral("card holder windows"));
    auto *windows = new TCardHolderWindows(ctx);
    PublishService<ICardHolderWindows>(windows, QStringLiteral("card holder windows"));
    ctx.AtEnd([windows] {
        WithdrawService<ICardHolderWindows>(windows);
        delete windows;
    });
    if (QAction *item = ctx.Menus.Find ? ctx.Menus.Find(QStringLiteral("Cardholders1")) : nullptr)
        QObject::connect(item, &QAction::triggered, ctx.Parent, [windows] { windows->OpenCardHolders(); });
    // An editor opened over the transaction window snapped to the floor plan hides it.
    NeedService<ITransOnlineWindow>(QStringLiteral("card holder windows"));
    // The editors' list editors, temporary cards, picture picker and snapshot; the photos kept
    // in the database; the card upkeep's notices brought up to date after a save.
    NeedService<ICardHolderDialogs>(QStringLiteral("card holder windows"));
    NeedService<IPictureBlobs>(QStringLiteral("card holder windows"));
    NeedService<IAccessWindows>(QStringLiteral("card holder windows"));
    // The card holder windows print through the report windows.
    NeedService<IReportWindows>(QStringLiteral("card holder windows"));
    // The card holder editors open the desk reader and keep its duplicate card list in step.
    NeedService<IDeskReader>(QStringLiteral("card holder windows"));
    auto *detail = new TCardDetailWindowAnswer(ctx.Db, ctx.Parent);
    PublishService<ICardDetailWindow>(detail, QStringLiteral("card holder windows"));
    ctx.AtEnd([detail] {
        WithdrawService<ICardDetailWindow>(detail);
        delete detail;
    });
}
