// A server job on a line shared with the door controllers: when the unit does not take the
// switch to module mode, the job fails and the line goes back to the comm engine, which
// polls the controller again.

#include "EnrolFixture.h"
#include "SimBus.h"

#include "comm/poll/CommEngine.h"
#include "comm/wire/PollState.h"
#include "core/IniSettings.h"

#include <gtest/gtest.h>

namespace {
// The controller bus and the enrolment units on one line: both hear every byte.
class TSharedLine : public TSimLine {
public:
    TSharedLine(TSimLine &a, TSimLine &b) : a_(a), b_(b)
    {
        a.Write = [this](const QByteArray &x) {
            if (Write) Write(x);
        };
        b.Write = a.Write;
    }
    void Feed(const QByteArray &bytes) override
    {
        a_.Feed(bytes);
        b_.Feed(bytes);
    }

private:
    TSimLine &a_, &b_;
};
} // namespace

using EnrolMend = EnrolKindTest;

TEST_P(EnrolMend, AServerJobWhoseModuleSwitchGetsNoAnswerHandsTheLineBackToTheEngine)
{
    TSimBus bus;
    TEnrolSim sim;
    TEnrolSimUnit &unit = sim.AddUnit(1);
    unit.Unanswered << 'F';
    TSharedLine line(bus, sim);
    TSimPty pty(&line);
    ASSERT_NO_FATAL_FAILURE(openEngineOn(pty));
    addDoor(QStringLiteral("M1"), QStringLiteral("01"), QStringLiteral("Y"), QStringLiteral("N"), QString());
    const bool scanning = ScanningOn;
    ScanningOn = true;
    ResetPollState();
    TCommEngine engine(drv);
    drv.TmpPath = folder.path();
    drv.TimeOutReload = 8;
    engine.State = TLineState::Start;
    engine.Hooks.Sleep = [](int ms) { PumpFor(qMin(ms, 5)); };
    drv.ScanList().AddDevice(QStringLiteral("R7"), QStringLiteral("OV5500"), QString(), 7, 0, "", "", "", "");
    bus.AddController(7, QStringLiteral("OV5500"));
    const auto polls = [&bus] {
        int n = 0;
        for (const QByteArray &f : bus.AllFrames) n += f.size() > 1 && quint8(f[0]) != 0xB5;
        return n;
    };
    const auto pollUntil = [&](int above) {
        for (int i = 0; i < 400 && polls() <= above; ++i) {
            engine.CommTimerTimer();
            PumpFor(4);
        }
        return polls() > above;
    };
    ASSERT_TRUE(pollUntil(0));
    // The engine is idle between polls when the command queue runs a job.
    for (int i = 0; i < 400 && engine.State != TLineState::Start; ++i) {
        engine.CommTimerTimer();
        PumpFor(4);
    }
    EXPECT_FALSE(units->ServerDownloadATemplate(QLatin1Char('A'), QString(), QStringLiteral("192168000010")));
    EXPECT_TRUE(logHas(folder, QStringLiteral("Svr.QJ804: Failed to Switch")));
    EXPECT_TRUE(unit.Letters.contains('F'));
    EXPECT_EQ(unit.Letters.count('C'), 1); // the unit took the controller mode command
    EXPECT_TRUE(drv.Connected());
    EXPECT_FALSE(units->SerialOpen());
    const int before = polls();
    EXPECT_TRUE(pollUntil(before));
    ScanningOn = scanning;
    ResetPollState();
}

INSTANTIATE_TEST_SUITE_P(Kinds, EnrolMend, ::testing::Values(DbKind::Local, DbKind::Server), KindName);
