// The main form installs the named calls that the station's windows make of each other:
// one installer per library, and its own for what only the main form can do. The calls
// still without an owner are the later services (app/LaterServices.h).
#include "app/KamuWinMain.h"
#include "app/HookWiring.h"

#include "access/SlotCompiler.h"
#include "access/forms/AccessFormServices.h"
#include "cards/forms/CardCompanionForms.h"
#include "comm/commands/UserCommands.h"
#include "core/StationServices.h"
#include "readers/forms/ReaderFormServices.h"
#include "reports/forms/ReportForms.h"
#include "reports/forms/XpExportTrForm.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/LineJobs.h"
#include "comm/wire/OVRACommDrv.h"

#include <QToolBar>

namespace {
const char *const MainFormServices[] = {"OpenCardHolders", "BuildCardList", "OpenCardCommForm", "IsMaster8KS", "ShowMainPanel"};
}

void TKamuWinMain::InstallNamedCalls()
{
    TReaderFormServices readers;
    readers.EditTimer = [this](const QString &timerTag) { return ShowSysTmrForm(timerTag); };
    InstallReaderForms(db_, this, readers);

    TAccessFormServices access;
    access.SendCommand = [this](quint8 code, const TReaderTarget &t) { return commands_->Send_Command(code, t); };
    access.OnLine = LineJobGiver(comm_->LineJobs());
    access.GenerateTimer = [this](const QString &reader, bool sql) {
        TSlotCompiler *c = plug_ ? plug_->Part<TSlotCompiler>() : nullptr;
        return c && (sql ? c->SQL_GenerateTimer(reader) : c->GenerateTimer(reader));
    };
    access.RetrieveNotice = [this] { RetrieveNotice(); };
    InstallAccessForms(db_, this, access);

    InstallCardCompanionForms(db_, this);
    const auto operatorLists = [this](QString &departments, QString &controllers) { GetARDeptList(departments, controllers); };
    InstallReportForms(db_, this, operatorLists);
    TExportFormHooks exports;
    exports.GetARDeptList = operatorLists;
    exports.UnitOf = [this](const QString &device) { return comm_->CommDrv1().ScanList().GetUnitNo(device); };
    InstallExportForms(db_, this, exports);
    NoteHooksMaker<TExportFormHooks>(QStringLiteral("transaction export"), [exports] { return exports; });

    SetServiceHandler(QStringLiteral("OpenCardHolders"), [this](const QStringList &) { return QVariant(OpenCardHolders() != nullptr); });
    // The card holder editors refresh the card cache by name after they store a holder.
    SetServiceHandler(QStringLiteral("BuildCardList"), [this](const QStringList &args) {
        BuildCardList(args.value(0, QStringLiteral("_ALL_")));
        return QVariant(true);
    });
    SetServiceHandler(QStringLiteral("OpenCardCommForm"), [this](const QStringList &args) {
        OpenCardCommForm(args.value(0), args.value(1, QStringLiteral("2")).toInt());
        return QVariant(true);
    });
    // Without the fingerprint controllers no reader is one of their masters.
    SetServiceHandler(QStringLiteral("IsMaster8KS"), [this](const QStringList &args) { return QVariant(IsFpCtrlMaster(args.value(0))); });
    // The bar of speed buttons gives way to a configuration window and comes back after the
    // last one open closes, as it was before the first: a bar the edition hides stays hidden.
    SetServiceHandler(QStringLiteral("ShowMainPanel"), [this](const QStringList &args) {
        QToolBar *bar = findChild<QToolBar *>(QStringLiteral("MainPanel"));
        if (!bar) return QVariant(false);
        if (args.value(0) == QLatin1String("N")) {
            if (mainPanelHiders_++ == 0) mainPanelWasShown_ = !bar->isHidden();
            bar->hide();
        } else if (mainPanelHiders_ > 0 && --mainPanelHiders_ == 0) {
            bar->setVisible(mainPanelWasShown_);
        }
        return QVariant(true);
    });
}

void TKamuWinMain::RemoveNamedCalls()
{
    RemoveReaderForms();
    RemoveAccessForms();
    RemoveCardCompanionForms();
    RemoveReportForms();
    RemoveExportForms();
    for (const char *name : MainFormServices) SetServiceHandler(QLatin1String(name), nullptr);
}
