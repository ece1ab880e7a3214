// The role start and the stop of the real main window, run by the installers stage by stage:
// for each edition, with every device family and link switched on, the libraries' steps come
// in the order the station needs (the companion links before the disk question's answer, the
// card queue read before anything can send a card, the server's links and families before
// its operator logs in and its listener once it polls, a client's connection first of all,
// the alerts ended once the engine has stopped, the listener closed after the database; the
// controller line's scan list built before the families that need it, its engine run once they
// are made, and at the stop the jobs waiting for the line answered first, the engine stopped
// before the alerts end, the controllers' state kept after the links close and the serial
// port closed last), and
// a station that is not a server makes only the first of its one-of-a-kind device families
// that is on, a client in its own order.

#include "LoggedInForm.h"
#include "ScratchServerDb.h"
#include "StationGuard.h"
#include "TestSupport.h"

#include "app/KamuWinMain.h"
#include "comm/commands/ClientPoll.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommStation.h"
#include "core/StationDb.h"
#include "devices/fpctrl/FpCtrlInstall.h"
#include "devices/fpterm/FpTermInstall.h"
#include "devices/iomodule/IOModuleStation.h"
#include "devices/plug/DeviceFamiliesPlug.h"
#include "host/PlugContext.h"
#include "core/Globals.h"
#include "core/HookNotes.h"
#include "host/InstallerRegistry.h"
#include "platform/MessageBox.h"

#include <QFile>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace start_stop_order_test {

struct TOrderCase {
    const char *Name;
    QStringList Args;
    QByteArray Role; // [Server] CSMode of a networked station
    QStringList StartSteps;
    QStringList StopSteps;
};

// companions: the attendance agent and the update check switched on.
QByteArray everyFamilyOn(const QByteArray &role, const QByteArray &families, bool companions = false)
{
    QByteArray ini = "[Options]\r\nDebug=31\r\nZWTMS=1\r\nEnableAttendAgent=" + QByteArray(companions ? "1" : "0") +
                     "\r\n"
                     "[Comm Setting]\r\nCommPort=1\r\nOnLine=0\r\n" +
                     families +
                     "[Web Server]\r\nWebEnabled=1\r\nIPPort=0\r\n"
                     "[Notifications]\r\nEnable=1\r\n[System]\r\nNewUI=1\r\n";
    if (companions) ini += "AutoUpdate=1\r\nAutoUpdateURL=http://updates.example/station\r\n";
    if (!role.isEmpty()) ini += "[Server]\r\nCSMode=" + role + "\r\nServerPort=0\r\n";
    return ini;
}

const QByteArray kAllFamilies = "[ZKFP]\r\nEnable=1\r\n[JWFP]\r\nEnable=1\r\n[OV8KS]\r\nEnable=1\r\n[QJ804]\r\nEnable=1\r\n";

// The main window made and started as the program does; networked stations get the settings
// table's switches (mini servers, I/O modules, the automatic login).
class TStartedStation {
public:
    // companions: the programs that start with the station are switched on and are scripts
    // that leave a file "<program>.ran" holding their arguments.
    TStartedStation(const QStringList &args, const QByteArray &role, const QByteArray &families, bool ioModules, bool companions = false)
    {
        const bool net = !role.isEmpty();
        if (net) server_ = std::make_unique<ScratchServerDb>(folder_);
        folder_.write(net ? "ZarvPro.ini" : "Zarvwin.ini", everyFamilyOn(role, families, companions));
        if (companions)
            for (const char *program : {"um_eki.exe", "ZORuzid.exe", "Yarbel.Exe"}) {
                // Written whole before it takes its name: the test never reads it half made.
                folder_.write(program, "#!/bin/sh\necho \"$@\" > \"$0.part\" && mv \"$0.part\" \"$0.ran\"\n");
                QFile::setPermissions(folder_.file(program), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            }
        MsgBox::SetResponder([](const MsgBox::Request &) { return 0; });
        Form = std::make_unique<LoggedInForm>();
        Created = Form->FormCreate(QStringList{QStringLiteral("kamuwin")} + args);
        if (!Created) return;
        if (net) {
            TKamuWinMain &f = *Form;
            f.Db().DBIni_Write(QStringLiteral("-"), QStringLiteral("MiniServer"), QStringLiteral("Enable"), QStringLiteral("1"));
            f.Db().DBIni_Write(QStringLiteral("-"), QStringLiteral("UMZ"), QStringLiteral("Enable"), ioModules ? QStringLiteral("1") : QStringLiteral("0"));
            f.Db().DBIni_Write(QStringLiteral("-"), QStringLiteral("Server"), QStringLiteral("AutoLogin"), QStringLiteral("1"));
            f.Db().DBIni_Write(QStringLiteral("-"), QStringLiteral("Server"), QStringLiteral("AutoLoginUser"), QString::fromLatin1(DefaultOperatorID));
        }
        Form->ShowStart();
    }
    ~TStartedStation()
    {
        if (Form) Form->FreeThemUp();
        Form.reset();
    }
    TStartedStation(const TStartedStation &) = delete;
    TStartedStation &operator=(const TStartedStation &) = delete;

    StationGlobalsGuard Guard;
    std::unique_ptr<LoggedInForm> Form;
    bool Created = false;
    // What a companion script was run with, once it has run ("<none>" until then).
    QString RanWith(const char *program) const
    {
        QFile f(folder_.file(QLatin1String(program) + QStringLiteral(".ran")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QStringLiteral("<none>");
    }

private:
    TempProgramFolder folder_;
    std::unique_ptr<ScratchServerDb> server_;
};

// The creation's own steps, every edition's first.
const QStringList kCreated = {QStringLiteral("companion links: companion views opened"), QStringLiteral("map windows: map and photo windows made")};

const QStringList kServerStart = kCreated + QStringList{
    QStringLiteral("companion links: companion links opened"),
    QStringLiteral("companion links: attendance program looked for"),
    QStringLiteral("card queue: card queue read"),
    QStringLiteral("card queue: unsent level cards queued again"),
    QStringLiteral("web server: web server started"),
    QStringLiteral("mini servers: mini servers made"),
    QStringLiteral("device families: TZKF7Form made"),
    QStringLiteral("device families: TJWFPForm made"),
    QStringLiteral("device families: TUMZForm made"),
    QStringLiteral("device families: TOV8KSForm made"),
    // The operator logs in; then the enrolment units, the scan list and the engine, whose
    // polling the mini servers have taken over.
    QStringLiteral("device families: TQJ804Form made"),
    QStringLiteral("controller line: scan list built"),
    QStringLiteral("controller line: engine started, polling taken over"),
    QStringLiteral("device families: TUMZForm started"),
    QStringLiteral("card upkeep: scheduled imports timed"),
    QStringLiteral("station link: server job journal opened"),
    QStringLiteral("station link: station link listening"),
};

const QStringList kServerStop = {
    QStringLiteral("controller line: waiting jobs answered"),
    QStringLiteral("companion links: companions told"),
    QStringLiteral("companion links: companion views ended"),
    // The engine finishes the batch in hand.
    QStringLiteral("controller line: engine stopped"),
    QStringLiteral("notifications: alerts in flight ended"),
    QStringLiteral("device families: TUMZForm ended"),
    QStringLiteral("companion links: companion links closed"),
    QStringLiteral("web server: web server stopped"),
    QStringLiteral("controller line: controller state kept"),
    QStringLiteral("device families: TOV8KSForm ended"),
    QStringLiteral("device families: TJWFPForm ended"),
    QStringLiteral("device families: TZKF7Form ended"),
    QStringLiteral("device families: TQJ804Form ended"),
    // The database is closed.
    QStringLiteral("station link: station link closed"),
    QStringLiteral("controller line: serial port closed"),
};

const TOrderCase kOrderCases[] = {
    {"single station", {}, {},
     kCreated + QStringList{QStringLiteral("companion links: companion links opened"), QStringLiteral("companion links: attendance program looked for"),
      QStringLiteral("card queue: card queue read"), QStringLiteral("card queue: unsent level cards queued again"),
      // The scan list; the operator logs in; the first family on is made, then the engine
      // runs, polling held until the serial port is closed for want of a serial controller.
      QStringLiteral("controller line: scan list built"), QStringLiteral("device families: TQJ804Form made"),
      QStringLiteral("controller line: engine started, polling held"), QStringLiteral("controller line: serial port closed: no controller on it"),
      QStringLiteral("card upkeep: removals an import left queued"),
      QStringLiteral("card upkeep: expired cards deleted"), QStringLiteral("card upkeep: card notices retrieved"),
      QStringLiteral("web server: web server started")},
     {QStringLiteral("controller line: waiting jobs answered"), QStringLiteral("companion links: companions told"),
      QStringLiteral("companion links: companion views ended"), QStringLiteral("controller line: engine stopped"),
      QStringLiteral("notifications: alerts in flight ended"), QStringLiteral("companion links: companion links closed"),
      QStringLiteral("web server: web server stopped"), QStringLiteral("controller line: controller state kept"),
      QStringLiteral("device families: TOV8KSForm ended"), QStringLiteral("device families: TJWFPForm ended"),
      QStringLiteral("device families: TZKF7Form ended"), QStringLiteral("device families: TQJ804Form ended"),
      QStringLiteral("station link: station link closed"), QStringLiteral("controller line: serial port closed")}},
    {"plain", {QStringLiteral("/KMW")}, {},
     kCreated + QStringList{QStringLiteral("companion links: companion links opened"), QStringLiteral("companion links: attendance program looked for"),
      QStringLiteral("card queue: card queue read"), QStringLiteral("card queue: unsent level cards queued again"),
      QStringLiteral("controller line: scan list built"), QStringLiteral("controller line: engine started, polling held"),
      QStringLiteral("controller line: serial port closed: no controller on it"),
      // The plain edition reads no notification settings.
      QStringLiteral("card upkeep: removals an import left queued"), QStringLiteral("card upkeep: expired cards deleted")},
     {QStringLiteral("controller line: waiting jobs answered"), QStringLiteral("companion links: companions told"),
      QStringLiteral("companion links: companion views ended"), QStringLiteral("controller line: engine stopped"),
      QStringLiteral("notifications: alerts in flight ended"), QStringLiteral("companion links: companion links closed"),
      QStringLiteral("web server: web server stopped"), QStringLiteral("controller line: controller state kept"),
      QStringLiteral("station link: station link closed"), QStringLiteral("controller line: serial port closed")}},
    {"networked server", {QStringLiteral("/ZQP")}, "S", kServerStart, kServerStop},
    {"communication station", {QStringLiteral("/CST")}, "S", kServerStart, kServerStop},
    {"networked client", {QStringLiteral("/ZQP")}, "C",
     kCreated + QStringList{QStringLiteral("companion links: companion links opened"), QStringLiteral("companion links: attendance program looked for"),
      QStringLiteral("one card sender: card sends kept for the server read"), QStringLiteral("station link: connecting to the server"),
      // Its scan list is built: its I/O modules and its first family on, before its operator logs in.
      QStringLiteral("controller line: scan list built"), QStringLiteral("device families: TUMZForm made"),
      QStringLiteral("device families: TQJ804Form made"), QStringLiteral("controller line: engine started, polling held"),
      QStringLiteral("controller line: serial port closed: no controller on it"), QStringLiteral("card upkeep: expired cards deleted"), QStringLiteral("console live windows: photo wall started"),
      QStringLiteral("card upkeep: card notices retrieved")},
     {QStringLiteral("controller line: waiting jobs answered"), QStringLiteral("companion links: companions told"),
      QStringLiteral("companion links: companion views ended"), QStringLiteral("controller line: engine stopped"),
      QStringLiteral("notifications: alerts in flight ended"), QStringLiteral("device families: TUMZForm ended"),
      QStringLiteral("companion links: companion links closed"), QStringLiteral("web server: web server stopped"),
      QStringLiteral("controller line: controller state kept"), QStringLiteral("device families: TOV8KSForm ended"), QStringLiteral("device families: TJWFPForm ended"),
      QStringLiteral("device families: TZKF7Form ended"), QStringLiteral("device families: TQJ804Form ended"),
      QStringLiteral("station link: station link closed"), QStringLiteral("controller line: serial port closed")}},
};

} // namespace start_stop_order_test

TEST(StartStopOrder, EachEditionStartsAndStopsItsLibrariesInTheOrderTheStationNeeds)
{
    for (const start_stop_order_test::TOrderCase &c : start_stop_order_test::kOrderCases) {
        SCOPED_TRACE(c.Name);
        start_stop_order_test::TStartedStation station(c.Args, c.Role, start_stop_order_test::kAllFamilies, true);
        ASSERT_TRUE(station.Created);
        ASSERT_FALSE(station.Form->ExitRequested());
        // Only the installers of the edition installed: one of another edition registered
        // nothing (the mini servers' window is made on a server alone, the device families'
        // windows on every edition but the plain one), yet the station starts and stops.
        const unsigned edition = CurrentHookEdition();
        for (const TInstaller &installer : station.Form->Installers().Installers())
            EXPECT_EQ(installer.Installed, (installer.Editions & edition) != 0) << installer.Name.toStdString();
        const auto installed = [&station](const QString &name) {
            for (const TInstaller &installer : station.Form->Installers().Installers())
                if (installer.Name == name) return installer.Installed;
            return false;
        };
        EXPECT_EQ(installed(QStringLiteral("mini servers")), (edition & (heServer | heCommStation)) != 0);
        EXPECT_EQ(installed(QStringLiteral("device families")), edition != hePlain);
        // Every family's own installer runs in every edition, the plain one too.
        for (const char *own : {"enrolment units", "fingerprint windows", "alarm I/O modules"})
            EXPECT_TRUE(installed(QLatin1String(own))) << own;
        const QStringList started = station.Form->Installers().StepsTaken();
        EXPECT_EQ(started, c.StartSteps) << "started:\n  " << started.join(QStringLiteral("\n  ")).toStdString();

        // The operator's stop, through the window's close.
        station.Form->close();
        ASSERT_TRUE(station.Form->isHidden());
        const QStringList stopped = station.Form->Installers().StepsTaken().mid(started.size());
        EXPECT_EQ(stopped, c.StopSteps) << "stopped:\n  " << stopped.join(QStringLiteral("\n  ")).toStdString();
    }
}

// The programs that start with the station are run by the start: the attendance agent once a
// server polls or a station shows its main screen, ZORuzid on a server where it is installed,
// and the update check on the single station; each with its arguments, the others not at all.
TEST(StartStopOrder, TheProgramsThatStartWithTheStationAreRun)
{
    struct TProgramsCase {
        const char *Name;
        QStringList Args;
        QByteArray Role;
        QStringList Steps;
        const char *Agent, *ZORuzid, *Update;
    } const cases[] = {
        {"single station", {}, {},
         {QStringLiteral("companion programs: attendance agent started"), QStringLiteral("companion programs: update check started")},
         "/s", "<none>", "/A ZarvWin ZQW 2.1.2.10 http://updates.example/station/data"},
        {"networked server", {QStringLiteral("/ZQP")}, "S",
         {QStringLiteral("companion programs: attendance agent started"), QStringLiteral("companion programs: ZORuzid started")}, "/s", "",
         "<none>"},
    };
    for (const TProgramsCase &c : cases) {
        SCOPED_TRACE(c.Name);
        start_stop_order_test::TStartedStation station(c.Args, c.Role, {}, false, true);
        ASSERT_TRUE(station.Created);
        ASSERT_FALSE(station.Form->ExitRequested());
        QStringList steps;
        for (const QString &step : station.Form->Installers().StepsTaken())
            if (step.startsWith(QStringLiteral("companion programs: "))) steps << step;
        EXPECT_EQ(steps, c.Steps);
        const auto ran = [&station](const char *program, const char *with) {
            if (QLatin1String(with) != QLatin1String("<none>"))
                PumpUntil([&] { return station.RanWith(program) != QLatin1String("<none>"); }, 10000);
            return station.RanWith(program);
        };
        EXPECT_EQ(ran("um_eki.exe", c.Agent), QLatin1String(c.Agent));
        EXPECT_EQ(ran("ZORuzid.exe", c.ZORuzid), QLatin1String(c.ZORuzid));
        EXPECT_EQ(ran("Yarbel.Exe", c.Update), QLatin1String(c.Update));
    }
}

// Of the one-of-a-kind families, a station other than the server makes only the first that is
// on: the single station in the table's order, a client in its own (the fingerprint
// controllers before the second terminal family); the server makes every one that is on.
TEST(StartStopOrder, AStationMakesTheFirstOfItsFamiliesThatIsOn)
{
    struct TFamilyCase {
        const char *Name;
        QStringList Args;
        QByteArray Role;
        QByteArray Families;
        QStringList Made;
    } const cases[] = {
        {"single station, every family", {}, {}, start_stop_order_test::kAllFamilies, {QStringLiteral("TQJ804Form")}},
        {"single station, no enrolment units", {}, {}, "[ZKFP]\r\nEnable=1\r\n[JWFP]\r\nEnable=1\r\n[OV8KS]\r\nEnable=1\r\n",
         {QStringLiteral("TZKF7Form")}},
        {"single station, the second terminal family and the controllers", {}, {}, "[JWFP]\r\nEnable=1\r\n[OV8KS]\r\nEnable=1\r\n",
         {QStringLiteral("TJWFPForm")}},
        {"client, the second terminal family and the controllers", {QStringLiteral("/ZQP")}, "C",
         "[JWFP]\r\nEnable=1\r\n[OV8KS]\r\nEnable=1\r\n", {QStringLiteral("TOV8KSForm")}},
        {"client, the second terminal family alone", {QStringLiteral("/ZQP")}, "C", "[JWFP]\r\nEnable=1\r\n",
         {QStringLiteral("TJWFPForm")}},
        {"plain, every family", {QStringLiteral("/KMW")}, {}, start_stop_order_test::kAllFamilies, {}},
        {"server, the second terminal family and the controllers", {QStringLiteral("/ZQP")}, "S",
         "[JWFP]\r\nEnable=1\r\n[OV8KS]\r\nEnable=1\r\n", {QStringLiteral("TJWFPForm"), QStringLiteral("TOV8KSForm")}},
        {"no family", {}, {}, {}, {}},
    };
    for (const TFamilyCase &c : cases) {
        SCOPED_TRACE(c.Name);
        start_stop_order_test::TStartedStation station(c.Args, c.Role, c.Families, false);
        ASSERT_TRUE(station.Created);
        ASSERT_FALSE(station.Form->ExitRequested());
        QStringList made;
        const QString prefix = QStringLiteral("device families: ");
        for (const QString &step : station.Form->Installers().StepsTaken())
            if (step.startsWith(prefix) && step.endsWith(QStringLiteral(" made"))) made << step.mid(prefix.size()).chopped(5);
        EXPECT_EQ(made, c.Made);
    }
}

// A family is made by its typed id whatever the settings say, in an edition that drives it;
// where the edition does not drive it, or the families are not installed (the plain edition),
// nothing is made and the caller is told.
TEST(StartStopOrder, AFamilyIsMadeByItsIdOnlyWhereTheEditionDrivesIt)
{
    struct TMadeCase {
        const char *Name;
        QStringList Args;
        TDeviceFamily Family;
        bool Made;
    } const cases[] = {
        {"single station, the fingerprint controllers", {}, TDeviceFamily::FpControllers, true},
        {"single station, the terminals", {}, TDeviceFamily::FpTerminals, true},
        {"single station, the I/O modules (networked editions alone)", {}, TDeviceFamily::IOModules, false},
        {"plain, the terminals", {QStringLiteral("/KMW")}, TDeviceFamily::FpTerminals, false},
        {"plain, the I/O modules", {QStringLiteral("/KMW")}, TDeviceFamily::IOModules, false},
    };
    for (const TMadeCase &c : cases) {
        SCOPED_TRACE(c.Name);
        start_stop_order_test::TStartedStation station(c.Args, {}, {}, false);
        ASSERT_TRUE(station.Created);
        TKamuWinMain &form = *station.Form;
        const auto made = [&form, &c] {
            switch (c.Family) {
            case TDeviceFamily::FpControllers: return form.Part<TFpCtrlDriver>() != nullptr;
            case TDeviceFamily::FpTerminals: return form.Part<TFpTermDriver>() != nullptr;
            case TDeviceFamily::IOModules: return form.Part<TIOModuleStation>() && form.Part<TIOModuleStation>()->Created();
            default: return false;
            }
        };
        // No family is on in the settings: nothing was made by the start.
        ASSERT_FALSE(made());
        EXPECT_EQ(MakeDeviceFamily(form.Plug(), c.Family), c.Made);
        EXPECT_EQ(made(), c.Made);
    }
}

// An end the exit's steps did not carry out still stops the controller line in order: a start
// whose login is cancelled, and an exit whose confirming login is cancelled before the program
// ends another way. The freeing then stops the engine and keeps the controllers' state before
// the port closes, and the jobs waiting for the line are not answered by an exit that never ran.
TEST(StartStopOrder, AnEndWithoutTheExitStillStopsTheLineInOrder)
{
    class TCancellingForm : public LoggedInForm {
    public:
        bool CancelStartLogin = false;
        bool ShowLogin(int kind, const QString &title, QString &priority) override
        {
            if (kind == 1 && CancelStartLogin) return false;
            return LoggedInForm::ShowLogin(kind, title, priority);
        }
    };
    const QString line = QStringLiteral("controller line: ");
    const QString stoppedAndKept = line + QStringLiteral("engine stopped and controller state kept");
    const QString portClosed = line + QStringLiteral("serial port closed");
    struct TEndCase {
        const char *Name;
        bool CancelStart;
        QStringList LineSteps;
    } const cases[] = {
        {"the start's login cancelled", true, {line + QStringLiteral("scan list built"), stoppedAndKept, portClosed}},
        {"the exit's login cancelled, then the end", false,
         {line + QStringLiteral("scan list built"), line + QStringLiteral("engine started, polling held"),
          line + QStringLiteral("serial port closed: no controller on it"), stoppedAndKept, portClosed}},
    };
    for (const TEndCase &c : cases) {
        SCOPED_TRACE(c.Name);
        StationGlobalsGuard guard;
        TempProgramFolder folder;
        folder.write("Zarvwin.ini", start_stop_order_test::everyFamilyOn({}, {}));
        MsgBox::SetResponder([](const MsgBox::Request &) { return 0; });
        TCancellingForm form;
        form.CancelStartLogin = c.CancelStart;
        form.CancelExitLogin = true;
        ASSERT_TRUE(form.FormCreate({QStringLiteral("kamuwin")}));
        form.ShowStart();
        EXPECT_EQ(form.ExitRequested(), c.CancelStart);
        if (!c.CancelStart) {
            form.close();
            // The operator cancelled the exit: the station runs on, nothing of the line stopped.
            EXPECT_TRUE(form.LoginsAsked.contains(2));
            EXPECT_FALSE(form.Installers().StepsTaken().contains(line + QStringLiteral("waiting jobs answered")));
            EXPECT_FALSE(form.Installers().StepsTaken().contains(stoppedAndKept));
            form.FreeThemUp();
        }
        QStringList steps;
        for (const QString &step : form.Installers().StepsTaken())
            if (step.startsWith(line)) steps << step;
        EXPECT_EQ(steps, c.LineSteps);
    }
}

// The registry runs each installer's start in its order and its stop in the reverse, only for
// the editions it serves; each installer keeps the start and stop it gave (one that gives none
// has none), a stop that fails does not hold the others', and an installer without a name,
// an edition or an install, or with a name taken, is refused.
TEST(StartStopOrder, TheRegistryRunsEachPhaseInOrderForTheEditionsServed)
{
    StationGlobalsGuard guard;
    TempProgramFolder folder;
    QObject owner;
    StationDb db;
    TCommStation comm(db, nullptr, &owner);
    TUserCommands commands(comm.Engine(), &db);
    TClientPoll poll(comm.Engine(), &db);
    TPlugContext context(db, comm, commands, poll, nullptr);
    TInstallerRegistry registry;
    const auto withLifecycle = [](const QString &name, bool stopFails) {
        return [name, stopFails](TPlugContext &c) {
            c.OnStart([name](const TStartStep &step) {
                if (step.Stage == TStartStage::ServerLinks) step.Did(QStringLiteral("start"));
            });
            c.OnStop([name, stopFails](const TStopStep &step) {
                if (stopFails) throw std::runtime_error("the stop failed");
                if (step.Stage == TStopStage::AfterEngine) step.Did(QStringLiteral("stop"));
            });
        };
    };
    registry.Add(QStringLiteral("first"), heAll, withLifecycle(QStringLiteral("first"), false));
    registry.Add(QStringLiteral("server only"), heServer | heCommStation, withLifecycle(QStringLiteral("server only"), false));
    int plainInstalls = 0;
    registry.Add(QStringLiteral("nothing to start"), heAll, [&plainInstalls](TPlugContext &) { ++plainInstalls; });
    registry.Add(QStringLiteral("failing stop"), heAll, withLifecycle(QStringLiteral("failing stop"), true));
    registry.Add(QStringLiteral("last"), heAll, withLifecycle(QStringLiteral("last"), false));
    // An installer of another edition is not installed at all: nothing of it is registered,
    // and it is neither started nor stopped.
    int singleOnlyInstalls = 0;
    registry.Add(QStringLiteral("single station only"), heSingle, [&](TPlugContext &c) {
        ++singleOnlyInstalls;
        withLifecycle(QStringLiteral("single station only"), false)(c);
    });
    registry.RunAll(context, heServer);
    EXPECT_FALSE(registry.Installers()[2].Start);
    EXPECT_FALSE(registry.Installers()[2].Stop);
    EXPECT_EQ(singleOnlyInstalls, 0);
    EXPECT_FALSE(registry.Installers()[5].Installed);
    EXPECT_FALSE(registry.Installers()[5].Start);
    // Installing again installs nothing twice.
    registry.RunAll(context, heServer);
    EXPECT_EQ(plainInstalls, 1);
    EXPECT_EQ(singleOnlyInstalls, 0);

    struct TPhaseCase {
        const char *Name;
        unsigned Edition;
        QStringList Taken;
    } const phases[] = {
        {"server", heServer,
         {QStringLiteral("first: start"), QStringLiteral("server only: start"), QStringLiteral("failing stop: start"), QStringLiteral("last: start"),
          QStringLiteral("last: stop"), QStringLiteral("server only: stop"), QStringLiteral("first: stop")}},
        {"single station", heSingle,
         {QStringLiteral("first: start"), QStringLiteral("failing stop: start"), QStringLiteral("last: start"), QStringLiteral("last: stop"),
          QStringLiteral("first: stop")}},
    };
    qsizetype before = 0;
    for (const TPhaseCase &c : phases) {
        SCOPED_TRACE(c.Name);
        registry.Start(TStartStage::ServerLinks, c.Edition);
        registry.Stop(TStopStage::AfterEngine, c.Edition, 0);
        EXPECT_EQ(registry.StepsTaken().mid(before), c.Taken);
        before = registry.StepsTaken().size();
    }

    struct TRefusedCase {
        const char *Name;
        QString Installer;
        unsigned Editions;
        bool WithInstall;
    } const refused[] = {
        {"no name", QString(), heAll, true},
        {"a blank name", QStringLiteral("  "), heAll, true},
        {"no edition", QStringLiteral("nowhere"), 0, true},
        {"no install", QStringLiteral("empty"), heAll, false},
        {"a name taken", QStringLiteral("first"), heAll, true},
    };
    for (const TRefusedCase &c : refused) {
        SCOPED_TRACE(c.Name);
        EXPECT_THROW(registry.Add(c.Installer, c.Editions, c.WithInstall ? TInstallRoutine([](TPlugContext &) {}) : TInstallRoutine()),
                     std::logic_error);
    }
    EXPECT_EQ(registry.Installers().size(), 6u);
}
