#include "net/attendance/plug/AttendanceLinksPlug.h"
#include "core/AttendanceUpkeep.h"
#include "net/attendance/CompanionViewSet.h"

#include "access/CardSteps.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/LineJobs.h"
#include "comm/poll/MainTimerWork.h"
#include "comm/trans/TransFanOut.h"
#include "core/Globals.h"
#include "core/HookNotes.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "core/StationRole.h"
#include "core/StationServices.h"
#include "core/TypedServices.h"
#include "host/PlugContext.h"
#include "net/attendance/AttendanceFiles.h"
#include "net/attendance/AttendanceMirror.h"
#include "net/attendance/AttendanceService.h"
#include "net/attendance/AttendancePrograms.h"
#include "net/attendance/ShiftGroups.h"
#include "net/shm/CompanionViews.h"
#include "net/shm/ShmLinks.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/SharedMemoryView.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QPointer>
#include <QToolButton>
#include <QWidget>
#include <memory>

namespace {
// Lives as a child of the main window, so it goes when the window goes.
class TAttendanceSide : public QObject {
public:
    TAttendanceSide(StationDb &db, QObject *parent) : QObject(parent), Links(db), Mirror(db), Programs(db)
    {
        setObjectName(QStringLiteral("AttendanceLinks"));
    }
    TShmLinks Links;
    TAttendanceMirror Mirror;
    TAttendancePrograms Programs;
    // The shared views the companion programs read, opened at the main window's creation.
    std::unique_ptr<SharedMemoryView> AttendMap, InterfMap, InterChange;
    TCompanionViewSet Views{[this] { return AttendMap.get(); }, [this] { return InterfMap.get(); }, [this] { return InterChange.get(); }};
    void OpenViews();
};

// A view of the given name, or nullptr (the failure logged with its own lines).
std::unique_ptr<SharedMemoryView> openView(const QString &name, const QString &objectFailure, const QString &viewFailure)
{
    auto view = std::make_unique<SharedMemoryView>();
    if (view->Create(name, 10000, IniCfg.System.CompanionGroup)) return view;
    // The object that could not be made, or the view that could not be had.
    err_log(view->failure() == SharedMemoryView::Failure::Object ? objectFailure : viewFailure);
    DText(999, QStringLiteral("<MapFile> ") + view->errorText());
    return nullptr;
}

void TAttendanceSide::OpenViews()
{
    if ((NetEdition && StationRole == QLatin1String("C")) || (StdEdition && IniCfg.Options.UseZwinDLL)) {
        InterChange = std::make_unique<SharedMemoryView>();
        if (!InterChange->Create(QStringLiteral("ZwinInterChange"), 10000, IniCfg.System.CompanionGroup)) {
            DText(999, QStringLiteral("<StartMemMap>") + InterChange->errorText());
            InterChange.reset();
        }
    }
    if (AttendanceLinkOn())
        AttendMap = openView(QStringLiteral("PZ3MapFile"), QStringLiteral("Failed to create Map2 File"), QStringLiteral("Nil AttendMapFilePointer"));
    if (IniCfg.Options.Interfacer) {
        InterfMap = openView(QStringLiteral("ZWInterfaceMapFile"), QStringLiteral("Failed to create Map3 File"), QStringLiteral("Nil InterfMapFilePointer"));
        if (InterfMap) DText(10, QStringLiteral("Inter.MM created."));
    }
}

SharedMemoryView *viewOf(const std::function<SharedMemoryView *()> &get) { return get ? get() : nullptr; }

// The re-processing of a holder's day and the attendance program's close.
class TAttendanceAnswer final : public IAttendanceLinks {
public:
    TAttendanceAnswer(StationDb &db, TAttendanceSide &side) : db_(db), side_(&side) {}
    bool Reprocess(const QString &staffNumber, const QString &date) override
    {
        return side_ && ReprocessThis(db_, side_->Links.AttendanceBuffer, staffNumber, date);
    }
    void CloseAttendanceProgram() override
    {
        if (side_ && IniCfg.Options.Sulcrin_Link) side_->Programs.CloseAttendanceProgram();
    }

private:
    StationDb &db_;
    QPointer<TAttendanceSide> side_;
};

// The attendance programs kept in step as holders change.
class TAttendanceUpkeepAnswer final : public IAttendanceUpkeep {
public:
    TAttendanceUpkeepAnswer(StationDb &db, TAttendanceSide &side) : db_(db), side_(&side) {}
    bool WriteFlagFile() override { return WritePZPFlagFile(); }
    void UpdateSulcrin(bool sqlLink, const QString &staffNumber) override
    {
        if (side_) side_->Mirror.UpdateSulcrinDB(sqlLink, staffNumber);
    }
    void UpdateZolun() override
    {
        if (side_) side_->Mirror.UpdateZolunDB();
    }
    void DeleteHolder(const QString &staffNumber) override { DelAttendanceHolder(db_, staffNumber); }

private:
    StationDb &db_;
    QPointer<TAttendanceSide> side_;
};
} // namespace

void InstallAttendanceLinks(TPlugContext &ctx)
{
    StationDb &db = ctx.Db;
    TCommStation &comm = ctx.Comm;
    auto *side = new TAttendanceSide(db, ctx.Parent);
    TShmLinkHooks &h = side->Links.Hooks;
    NoteHooks(QStringLiteral("companion links"), h, side);
    NoteHooks(QStringLiteral("attendance mirror"), side->Mirror.Hooks, side);
    NoteHooks(QStringLiteral("attendance programs"), side->Programs.Hooks, side);
    // A companion program's controller command goes out through the station's command layer.
    side->Links.Commands = &ctx.Commands;
    h.CardTableName = ctx.Main.CardTableName;
    // The companion programs' commands and card sends are jobs on the line, in their turn.
    side->Links.Line = &comm.LineJobs();
    h.ImportCard = ctx.Main.ImportCardFile;
    h.DeleteSendOneCard = [](bool install, const QString &card, const QString &reader) {
        return CardSteps().DeleteSendOneCard && CardSteps().DeleteSendOneCard(install, card, reader, TCommandReport::Operator);
    };
    h.WriteToAuditTrail = ctx.Main.WriteToAuditTrail;
    // The views are opened by the main window's creation step; the poll takes them as they are.
    ctx.SetPart(&side->Views);
    const TCompanionViewSet set = side->Views;
    comm.TimerWork().Hooks.CompanionRequests = [side, set] {
        side->Links.InterChange = viewOf(set.InterChange);
        side->Links.Interfacer = viewOf(set.Interfacer);
        side->Links.Attendance = viewOf(set.Attendance);
        side->Links.Poll();
    };
    comm.FanOut().Hooks.reprocessThis = [&db, side](const QString &staff, const QString &date) {
        ReprocessThis(db, side->Links.AttendanceBuffer, staff, date);
    };
    comm.TimerWork().Hooks.DumpFILOToThatFolder = [&db] { DumpFILOToThatFolder(db, IniCfg.Options.AutoFILOPath, Date().addDays(-1)); };
    side->Mirror.Hooks.ShowProgress = [](const QString &text) { ShowStatusMessage(text); };
    side->Mirror.Hooks.RestorePanel = [] { RestoreStatusMessage(); };
    side->Mirror.Hooks.Confirm = [](const QString &question) { return MsgBox::AskYesNo(EditionName, question, MsgBox::NoByDefault); };
    side->Programs.Hooks.ClearAttendanceView = [set] { WriteView(viewOf(set.Attendance), QByteArray()); };

    // The mobile leave request asks the same re-processing as a stored transaction; the
    // network status window's Terminate closes the attendance program.
    auto attendance = std::make_shared<TAttendanceAnswer>(db, *side);
    PublishService<IAttendanceLinks>(attendance.get(), QStringLiteral("companion links"));
    ctx.AtEnd([attendance] { WithdrawService<IAttendanceLinks>(attendance.get()); });
    // The card holder windows and the web pages keep the attendance programs in step.
    auto upkeep = std::make_shared<TAttendanceUpkeepAnswer>(db, *side);
    PublishService<IAttendanceUpkeep>(upkeep.get(), QStringLiteral("companion links"));
    ctx.AtEnd([upkeep] { WithdrawService<IAttendanceUpkeep>(upkeep.get()); });
    // The role start: the time clock's reports need an attendance program in its folder; without
    // one they are switched off for the run.
    const auto checkProgram = [] {
        if (!IniCfg.AccessReport.TimeClock) return true;
        const QString folder = AttendanceFolder();
        for (const char *exe : {"peskar.exe", "peskarp.exe", "zwtms.exe", "zarvtime.exe", "vandrel.exe", "sulcrin.exe"})
            if (!folder.isEmpty() && QFile::exists(FindFileNoCase(folder + QLatin1String(exe)))) return true;
        err_log(QStringLiteral("TMS disabled: Exe not found in ") + (folder.isEmpty() ? IniCfg.AccessReport.PeskarPath : folder));
        IniCfg.AccessReport.TimeClock = false;
        return false;
    };
    const auto startLinks = [&db, side] {
        if (AttendanceLinkOn()) WriteView(side->AttendMap.get(), QByteArray());
        if (IniCfg.Options.Sulcrin_Link) UpdateDefShiftGroup(db, Date());
    };
    const auto closeLinks = [side](const QString &step) {
        if (step == QLatin1String("close") || step == QLatin1String("free")) {
            if (side->AttendMap) side->AttendMap->Close();
            if (side->InterfMap) side->InterfMap->Close();
            if (step == QLatin1String("free")) {
                side->AttendMap.reset();
                side->InterfMap.reset();
                side->InterChange.reset();
            }
            return;
        }
        if (step != QLatin1String("views")) {
            if (AttendanceLinkOn()) WriteView(side->AttendMap.get(), "ZWX");
            if ((station_role::clientStation() && IniCfg.Options.Sulcrin_Link) || IniCfg.Options.Vandrel_Link) side->Programs.CloseAttendanceProgram();
            return;
        }
        if (AttendanceLinkOn() && IniCfg.Options.EnableAttendAgent) WriteView(side->AttendMap.get(), "END");
        if (NetEdition && IniCfg.Options.Interfacer) WriteView(side->InterfMap.get(), "_#EX#_");
        side->Links.InterChange = side->Links.Interfacer = side->Links.Attendance = nullptr;
        for (const char *name : {InterChangeViewName, InterfacerViewName, AttendanceViewName}) UnlinkCompanionView(name);
    };
    // The creation opens the shared views the companion programs read; the role start opens
    // the companion links first, then looks for the time clock's program.
    ctx.OnStart([side, startLinks, checkProgram](const TStartStep &step) {
        if (step.Stage == TStartStage::CreatedViews) {
            side->OpenViews();
            step.Did(QStringLiteral("companion views opened"));
        } else if (step.Stage == TStartStage::Opening) {
            startLinks();
            step.Did(QStringLiteral("companion links opened"));
        } else if (step.Stage == TStartStage::DiskChecked) {
            checkProgram();
            step.Did(QStringLiteral("attendance program looked for"));
        }
    });
    // The stop: the companions are told first, their views go while the engine still runs,
    // and the links close last. A creation that failed closes and frees the views it opened.
    ctx.OnStop([closeLinks](const TStopStep &step) {
        if (step.Stage == TStopStage::Abandoned) {
            closeLinks(QStringLiteral("free"));
            step.Did(QStringLiteral("companion views freed"));
        } else if (step.Stage == TStopStage::Leaving) {
            closeLinks(QString());
            step.Did(QStringLiteral("companions told"));
        } else if (step.Stage == TStopStage::BeforeEngine) {
            closeLinks(QStringLiteral("views"));
            step.Did(QStringLiteral("companion views ended"));
        } else if (step.Stage == TStopStage::Closing) {
            closeLinks(QStringLiteral("close"));
            step.Did(QStringLiteral("companion links closed"));
        }
    });

    QWidget *parent = ctx.Parent;
    if (auto *button = parent->findChild<QToolButton *>(QStringLiteral("NI_TMS_button")))
        QObject::connect(button, &QToolButton::clicked, side, [side] { side->Programs.NI_TMS_buttonClick(CurUserID, Date()); });
    if (QAction *menu = ctx.Menus.Find(QStringLiteral("TMS1")))
        QObject::connect(menu, &QAction::triggered, side, [side] { side->Programs.TMS1Click(CurUserID, Date()); });
    if (QAction *refresh = ctx.Menus.Find(QStringLiteral("RefreshSulcrin1"))) {
        QObject::connect(refresh, &QAction::triggered, side, [side] { side->Mirror.RefreshSulcrin(); });
        // Offered on a client station only when the settings ask for it, and they are read
        // after the window is made.
        refresh->setVisible(IniWindow.RefreshSulcrin1Visible);
        if (auto *utilities = parent->findChild<QMenu *>(QStringLiteral("Utilities1Menu")))
            QObject::connect(utilities, &QMenu::aboutToShow, refresh, [refresh] { refresh->setVisible(IniWindow.RefreshSulcrin1Visible); });
    }
}
