// A mini server's serial line (a pseudo-terminal) that stops taking bytes: its output held
// as a reader holding off the line would, either for the poll's request or for the
// acknowledgement of the text it answered. While the frame waits in the station, the
// scheduler's tick is under way and the event loop runs (another timer gets its turns);
// once the line takes bytes again the frame goes out once and the text is stored once. A
// frame the line never takes fails at the write's time-out: it is reported, dropped with
// the line and not counted as sent, so the mini server sends its text again and the text
// is still stored once.

#include "MiniServerStore.h"
#include "KindDb.h"
#include "MsvSim.h"
#include "SimTransport.h"

#include "net/minisrv/MiniServer.h"
#include "platform/SerialPortNames.h"

#include <QTimer>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace mini_server_stalled_line_test {

const TMsvKey kSimKey{5, 7, 11, 13, 17, 19, 23, 29, 31};

enum class Held { Poll, Ack };
struct StallCase {
    const char *name;
    Held held;       // the frame the line holds back
    bool neverLeaves; // the line takes nothing until after the write's time-out
};

class MiniServerStalledLine : public ::testing::TestWithParam<StallCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.IsOpen());
        // Opened before the station takes the line for itself: through it the line's output
        // is held and let go (the terminal's own flow control, as a reader holding off).
        flow = ::open(pty.SlavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(flow, 0);
        SetComPortPath(7, pty.SlavePath());
        SetMsvKey(kSimKey);
        sim.Key = kSimKey;
        kind = std::make_unique<KindDb>(folder, DbKind::Local, db);
        ASSERT_TRUE(kind->ok());
        ASSERT_TRUE(kind->exec(QStringLiteral("insert into MSvr (M_ID, M_IP, M_Port) values ('MS1', '7:115200', '4001')")));
        ASSERT_TRUE(kind->exec(QStringLiteral("insert into MSvrDev (M_ID, DevName) values ('MS1', 'R1')")));
        ASSERT_TRUE(kind->exec(QStringLiteral("insert into rdrmain (Tag_Name, Spare3, Logical_Point, Controller_Type) values ('R1','010000000009','2','OV5500')")));
        ms = std::make_unique<TMiniServer>(db);
        ms->Hooks.Pause = [](int) { PumpFor(1); };
        ms->Hooks.Folder = [this] { return folder.path(); };
        ms->Engine = &store;
        ms->Start();
        ASSERT_NE(ms->Link(1), nullptr);
        ASSERT_TRUE(ms->Link(1)->Line()->IsOpen());
        // Another timer of the station: it counts its turns that came while a frame waited.
        other.setInterval(10);
        QObject::connect(&other, &QTimer::timeout, [this] {
            const ILine *line = ms ? ms->Link(1)->Line() : nullptr;
            if (line && line->Pending() > 0) ++turnsWhilePending;
        });
        other.start();
    }
    void TearDown() override
    {
        other.stop();
        hold(false);
        ms.reset();
        if (flow >= 0) ::close(flow);
        SetComPortPath(7, QString());
        SetMsvKey(TMsvKey{});
    }
    void hold(bool on)
    {
        if (flow >= 0) ::tcflow(flow, on ? TCOOFF : TCOON);
    }
    int requests(const char *verb) const
    {
        int n = 0;
        for (const QByteArray &r : sim.Requests) n += r.split('|').value(0) == verb;
        return n;
    }
    // One tick of the scheduler, started as its timer starts it.
    void startTick()
    {
        ASSERT_FALSE(ms->TickBusy());
        ms->Timer1Timer();
    }
    void tick()
    {
        startTick();
        ASSERT_TRUE(PumpUntil([this] { return !ms->TickBusy(); }, 60000));
    }

    TempProgramFolder folder;
    StationDb db;
    std::unique_ptr<KindDb> kind;
    TMsvSim sim;
    TSimPty pty{&sim};
    int flow = -1;
    TMiniServerStoreEngine store;
    std::unique_ptr<TMiniServer> ms;
    QTimer other;
    int turnsWhilePending = 0;
    TMiniServerStatusPanel panel;
    QStringList &statuses = panel.Shown;
    QStringList &saved = store.Saved;
};

TEST_P(MiniServerStalledLine, TheTickWaitsInTheEventLoopAndTheTextIsStoredOnce)
{
    const StallCase c = GetParam();
    const QByteArray rec = "131214051234561";
    sim.Transactions << "TRN" + QByteArray("R1").leftJustified(12, ' ') + "002" + "NORMAL" + rec;
    const QStringList once{QStringLiteral("K1=") + QString::fromLatin1(rec)};
    TMiniServerLink *link = ms->Link(1);
    // A frame that leaves late must not be given up meanwhile, however slow the machine.
    link->WriteWaitMs = c.neverLeaves ? 1500 : 600000;
    if (c.held == Held::Poll) hold(true);
    else
        QObject::connect(&sim, &TMsvSim::RequestSeen, [this](const QByteArray &r) {
            if (r.startsWith("GETTR") && requests("GETTR") == 1) hold(true);
        });

    startTick();
    // The frame waits in the station while the event loop runs: the other timer has turns.
    ASSERT_TRUE(PumpUntil([this] { return turnsWhilePending >= 3; }, 30000));
    const char *heldVerb = c.held == Held::Poll ? "GETTR" : "ACK";
    EXPECT_EQ(requests(heldVerb), 0);
    EXPECT_EQ(sim.Acks, 0);
    EXPECT_EQ(saved, c.held == Held::Poll ? QStringList() : once);

    if (c.neverLeaves) {
        // The write's time-out: reported, the line closed and the frame dropped with it.
        ASSERT_TRUE(PumpUntil([this] { return !ms->TickBusy(); }, 60000));
        if (c.held == Held::Poll) {
            EXPECT_EQ(statuses.value(statuses.size() - 1), QStringLiteral("MS1 - Error"));
            EXPECT_EQ(link->Health, 2);
        }
        EXPECT_FALSE(link->Line()->IsOpen());
        hold(false);
        PumpFor(300);
        EXPECT_EQ(requests(heldVerb), 0);
        EXPECT_EQ(sim.Acks, 0);
        // The next poll: the mini server, unacknowledged, sends the same text again.
        tick();
    } else {
        EXPECT_TRUE(ms->TickBusy());
        hold(false);
        ASSERT_TRUE(PumpUntil([this] { return !ms->TickBusy(); }, 60000));
    }
    // The tick ends once the ACK has left the station; the mini server reads it as the line
    // brings it.
    PumpUntil([this] { return sim.Acks >= 1; }, 30000);
    EXPECT_EQ(sim.Acks, 1);
    EXPECT_EQ(requests("ACK"), 1);
    EXPECT_EQ(saved, once);
    EXPECT_EQ(statuses.value(statuses.size() - 1), QStringLiteral("MS1 - OK"));
    // The request that was held went out once: every later poll finds no text.
    const int polls = requests("GETTR");
    EXPECT_EQ(polls, c.neverLeaves && c.held == Held::Ack ? 2 : 1);
    tick();
    EXPECT_EQ(requests("GETTR"), polls + 1);
    EXPECT_EQ(sim.Acks, 1);
    EXPECT_EQ(saved, once);
}

INSTANTIATE_TEST_SUITE_P(MiniServer, MiniServerStalledLine,
                         ::testing::Values(StallCase{"PollLeavesLate", Held::Poll, false}, StallCase{"PollNeverLeaves", Held::Poll, true},
                                           StallCase{"AckLeavesLate", Held::Ack, false}, StallCase{"AckNeverLeaves", Held::Ack, true}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace mini_server_stalled_line_test
