// The main form's part of the companion-program links: the three shared views polled by the
// action timer, the attendance database mirror, the re-process requests of saved
// transactions, the attendance programs and the daily first-in/last-out export.
#include "app/KamuWinMain.h"
#include "app/HookWiring.h"

#include "comm/commands/UserCommands.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/MainTimerWork.h"
#include "comm/trans/TransFanOut.h"
#include "console/forms/MainMenus.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "core/StationRole.h"
#include "core/StationServices.h"
#include "net/attendance/AttendanceFiles.h"
#include "net/attendance/AttendanceMirror.h"
#include "net/attendance/AttendancePrograms.h"
#include "net/attendance/ShiftGroups.h"
#include "net/shm/CompanionViews.h"
#include "net/shm/ShmLinks.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/SharedMemoryView.h"

#include <QAction>
#include <QMenu>
#include <QToolButton>

namespace kamuwinattend_detail {
// Lives as a child of the main form, so it goes when the form goes.
class TAttendanceSide : public QObject {
public:
    // All three parts work on the one database object passed in, so it has to outlive them. The
    // parent argument gives the form ownership through Qt, which is why nothing here is deleted by
    // hand.
    TAttendanceSide(StationDb &db, QObject *parent) : QObject(parent), Links(db), Mirror(db), Programs(db)
    {
        // This name is the key by which sideOf finds the object again. Changing it here alone
        // would make CloseAttendanceLinks return without doing its work.
        setObjectName(QStringLiteral("AttendanceLinks"));
    }
    TShmLinks Links;
    TAttendanceMirror Mirror;
    TAttendancePrograms Programs;
};

// The search is by object name and plain QObject because the class has no Q_OBJECT macro of its
// own for findChild to match on. The cast therefore relies on no other child of the form using
// this name. The answer is null until InstallAttendanceLinks has run.
TAttendanceSide *sideOf(QObject *form) { return static_cast<TAttendanceSide *>(form->findChild<QObject *>(QStringLiteral("AttendanceLinks"))); }
} // namespace kamuwinattend_detail

// Connects the companion links, the mirror and the programs to the form, the timer work, the
// transaction fan-out and the named services. The communication station must exist by now, since
// its hooks are filled here; the lambdas keep raw pointers to the form and to the side object.
void TKamuWinMain::InstallAttendanceLinks()
{
    using namespace kamuwinattend_detail;
    auto *side = new TAttendanceSide(db_, this);
    TShmLinkHooks &h = side->Links.Hooks;
    NoteHooks(QStringLiteral("companion links"), h, side);
    NoteHooks(QStringLiteral("attendance mirror"), side->Mirror.Hooks, side);
    NoteHooks(QStringLiteral("attendance programs"), side->Programs.Hooks, side);
    // Both ends of the reader range and of the card range are set to the same value, so the
    // command covers one controller and one card. The command number is cut to eight bits, so it
    // has to lie within 0 to 255.
    h.SendCommand = [this](int commandNo, const QString &card) {
        TReaderTarget target;
        target.FromReader = QStringLiteral("CTRL001");
        target.ToReader = QStringLiteral("CTRL001");
        TSendCommandArgs args;
        args.FromCard = card;
        args.ToCard = card;
        args.CardTable = CardTableName();
        args.ReaderTable = QStringLiteral("rdrmain");
        return commands_->Send_Command(static_cast<quint8>(commandNo), target, args);
    };
    h.ImportCard = [this](const QString &file) { return INT_ImportCard(file); };
    h.SetScanning = [](bool on) { ScanningOn = on; };
    h.DeleteSendOneCard = [this](bool install, const QString &card, const QString &reader) { return DeleteSendOneCard(install, card, reader); };
    h.WriteToAuditTrail = [this](const QString &action, const QString &target) { WriteToAuditTrail(action, target); };
    // The view pointers are fetched again before each poll because the links only borrow them from
    // the form. A view made or replaced since the last round is thus picked up, and one that is
    // gone arrives as null.
    comm_->TimerWork().Hooks.CompanionRequests = [this, side] {
        side->Links.InterChange = interChange_.get();
        side->Links.Interfacer = interfMap_.get();
        side->Links.Attendance = attendMap_.get();
        side->Links.Poll();
    };
    comm_->FanOut().Hooks.reprocessThis = [this, side](const QString &staff, const QString &date) {
        ReprocessThis(db_, side->Links.AttendanceBuffer, staff, date);
    };
    // The export covers the day before the current one, as that day is complete: a run on 1 March
    // 2023 writes 28 February.
    comm_->TimerWork().Hooks.DumpFILOToThatFolder = [this] {
        DumpFILOToThatFolder(db_, IniCfg.Options.AutoFILOPath, Date().addDays(-1));
    };
    side->Mirror.Hooks.ShowProgress = [](const QString &text) { ShowStatusMessage(text); };
    side->Mirror.Hooks.RestorePanel = [] { RestoreStatusMessage(); };
    side->Mirror.Hooks.Confirm = [](const QString &question) { return MsgBox::AskYesNo(EditionName, question, MsgBox::NoByDefault); };
    // Writing an empty array clears the view's content while leaving the view itself in place. The
    // pointer is read when the hook runs, not when it is set.
    side->Programs.Hooks.ClearAttendanceView = [this] { WriteView(attendMap_.get(), QByteArray()); };

    // The mobile leave request asks the same re-processing as a stored transaction.
    SetServiceHandler(QStringLiteral("ReprocessThis"), [this, side](const QStringList &a) {
        // The size test comes first, so a request without both staff and date answers false and
        // never indexes past the list.
        return QVariant(a.size() >= 2 && ReprocessThis(db_, side->Links.AttendanceBuffer, a[0], a[1]));
    });
    SetServiceHandler(QStringLiteral("GenPZPFlagFile"), [](const QStringList &) { return QVariant(WritePZPFlagFile()); });
    // Only an exact "Y" switches the first argument on; "y" or a missing argument counts as false,
    // since value() gives an empty string beyond the end of the list.
    SetServiceHandler(QStringLiteral("UpdateSulcrinDB"), [side](const QStringList &a) {
        side->Mirror.UpdateSulcrinDB(a.value(0) == QLatin1String("Y"), a.value(1));
        return QVariant(true);
    });
    SetServiceHandler(QStringLiteral("UpdateZolunDB"), [side](const QStringList &) {
        side->Mirror.UpdateZolunDB();
        return QVariant(true);
    });
    // Two service names share one handler, so a caller using either gets the same deletion. The
    // answer is true whatever the deletion did.
    for (const char *name : {"DelAttendanceHolder", "PZPDeleteCard"})
        SetServiceHandler(QLatin1String(name), [this](const QStringList &a) {
            DelAttendanceHolder(db_, a.value(0));
            return QVariant(true);
        });

    // The network status window's Terminate.
    SetServiceHandler(QStringLiteral("CloseAttendanceProgram"), [side](const QStringList &) {
        // The option is tested on each call, so a changed setting takes effect without installing
        // again. True is answered even when the option is off and nothing was closed.
        if (IniCfg.Options.Sulcrin_Link) side->Programs.CloseAttendanceProgram();
        return QVariant(true);
    });

    if (auto *button = findChild<QToolButton *>(QStringLiteral("NI_TMS_button")))
        connect(button, &QToolButton::clicked, this, [side] { side->Programs.NI_TMS_buttonClick(CurUserID, Date()); });
    if (QAction *menu = FindControlAction(this, QStringLiteral("TMS1")))
        connect(menu, &QAction::triggered, this, [side] { side->Programs.TMS1Click(CurUserID, Date()); });
    if (QAction *refresh = FindControlAction(this, QStringLiteral("RefreshSulcrin1"))) {
        connect(refresh, &QAction::triggered, this, [side] { side->Mirror.RefreshSulcrin(); });
        // Offered on a client station only when the settings ask for it, and they are read
        // after the window is made.
        refresh->setVisible(IniWindow.RefreshSulcrin1Visible);
        // The visibility set above may predate the settings, so it is worked out again each time
        // the menu is about to open. With the action as context object, Qt drops the connection
        // when the action is destroyed.
        if (auto *utilities = findChild<QMenu *>(QStringLiteral("Utilities1Menu")))
            connect(utilities, &QMenu::aboutToShow, refresh, [refresh] { refresh->setVisible(IniWindow.RefreshSulcrin1Visible); });
    }
}

void TKamuWinMain::StartAttendanceLinks()
{
    using namespace kamuwinattend_detail;
    if (IniCfg.Options.Sulcrin_Link) UpdateDefShiftGroup(db_, Date());
}

// Closing has two separate forms: with false only the attendance program is closed, with true only
// the shared views are let go. A caller that wants both has to call twice.
void TKamuWinMain::CloseAttendanceLinks(bool removeViews)
{
    using namespace kamuwinattend_detail;
    TAttendanceSide *side = sideOf(this);
    if (!side) return;
    if (!removeViews) {
        // With only Sulcrin_Link on, a client station closes the program and any other role leaves
        // it running. Vandrel_Link closes it on every role.
        if ((station_role::clientStation() && IniCfg.Options.Sulcrin_Link) || IniCfg.Options.Vandrel_Link) side->Programs.CloseAttendanceProgram();
        return;
    }
    // The borrowed pointers are dropped before the view names are unlinked. The companion poll
    // would set them again from the form's members, so it must not run after this.
    side->Links.InterChange = side->Links.Interfacer = side->Links.Attendance = nullptr;
    for (const char *name : {InterChangeViewName, InterfacerViewName, AttendanceViewName}) UnlinkCompanionView(name);
}
