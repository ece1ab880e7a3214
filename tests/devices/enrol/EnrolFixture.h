#pragma once
// The enrolment units on a station database of either kind, with the engine's serial port
// (a driver on COM5) and the unit simulator behind a pseudo-terminal. Waits pump the event
// loop until something arrives (at most a few milliseconds) and step the units' timers by
// the time asked for.

#include "EnrolSim.h"
#include "KindDb.h"
#include "SimTransport.h"

#include "comm/commands/CardProgress.h"
#include "comm/poll/CommEngine.h"
#include "comm/poll/MainTimerWork.h"
#include "comm/wire/OVRACommDrv.h"
#include "core/Globals.h"
#include "devices/enrol/EnrolUnits.h"
#include "platform/SerialPortNames.h"

#include <QFile>
#include <memory>

class EnrolKindTest : public StationKindTest {
protected:
    void SetUp() override
    {
        StationKindTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        DebugLevel = 99;
        units = std::make_unique<TEnrolUnits>(db, folder.path());
        units->PortNo = 5;
        units->Baud = 9600;
        units->Hooks.Sleep = [this](int ms) {
            ++sleeps;
            PumpUntil([this] { return !units->Ring.Empty(); }, 10);
            units->Advance(ms);
        };
        units->Progress = &progress;
        // The form's memo, or in the networked edition the main window's server memo.
        units->Hooks.MemoLine = [this](const QString &t) { lines << t; };
        units->Timers = &stationTimers;
        stationTimers.Hooks.ServerMemoLine = [this](const QString &t) { lines << t; };
        units->Hooks.Inform = [this](const QString &t) { Shown << t; };
        units->Hooks.Ask = [this](const QString &t) {
            Shown << t;
            return Answers.isEmpty() ? true : Answers.takeFirst() == 0;
        };
        // The engine's serial port the units borrow.
        units->EnginePort = &drv;
    }
    void TearDown() override
    {
        units.reset();
        drv.Close();
        ResetComPortPaths();
        StationKindTest::TearDown();
    }
    // The engine's port on the pseudo-terminal of line.
    void openEngineOn(TSimPty &pty)
    {
        ASSERT_TRUE(pty.IsOpen());
        SetComPortPath(5, pty.SlavePath());
        drv.SetPort(4);
        ASSERT_NO_THROW(drv.Open());
    }
    // Waits up to n steps of ms for done.
    bool waitFor(const std::function<bool()> &done, int n = 200, int ms = 50)
    {
        for (int i = 0; i < n && !done(); ++i) units->Hooks.Sleep(ms);
        return done();
    }
    void addDoor(const QString &tag, const QString &inUnit, const QString &master, const QString &outRdr, const QString &outUnit,
                 const QString &inIp = QString(), const QString &outIp = QString())
    {
        ASSERT_TRUE(kind->exec(QStringLiteral("insert into QJDev (Tag_Name, InRdr, InUnitNo, InAsMaster, OutRdr, OutUnitNo, In_IPAddr, Out_IPAddr) "
                                              "values (:t, 'Y', :iu, :m, :o, :ou, :ia, :oa)"),
                               {{QStringLiteral("t"), tag}, {QStringLiteral("iu"), inUnit}, {QStringLiteral("m"), master},
                                {QStringLiteral("o"), outRdr}, {QStringLiteral("ou"), outUnit},
                                {QStringLiteral("ia"), inIp.isNull() ? QStringLiteral("") : inIp},
                                {QStringLiteral("oa"), outIp.isNull() ? QStringLiteral("") : outIp}}));
    }
    bool memoHas(const QString &line) const { return lines.contains(line); }
    static QByteArray tmpl(int size, char fill) { return QByteArray(size, fill); }

    TOVRACommDrv drv;
    // The station's timer work, whose server memo a networked station's messages reach.
    TOVRACommDrv stationWire;
    TCommEngine stationEngine{stationWire};
    TMainTimerWork stationTimers{stationEngine};
    std::unique_ptr<TEnrolUnits> units;
    // The command layer's card-install progress window.
    TCardProgress progress;
    QStringList lines;
    int sleeps = 0;
};
