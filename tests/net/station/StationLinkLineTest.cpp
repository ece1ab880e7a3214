// A client station's device command on the server is a job on the line: it waits while the
// line is taken and runs in its turn, while polls and live lines of every client are answered
// at once. The polling switch a client holds ("SX") lasts for its next command only: it ends
// when that command ends, when the client's connection closes, or after the command's time-out.

#include "StationLinkTestSupport.h"

#include "comm/poll/LineJobs.h"
#include "platform/Clock.h"

namespace {

class StationLinkLine : public StationLinkFixture {
protected:
    void TearDown() override
    {
        TestClock::Release();
        StationLinkFixture::TearDown();
    }
    void startWithLine()
    {
        start();
        jobs.LineFree = [this] { return !lineTaken; };
        server->Hooks.LineJob = [this](std::function<void()> run, std::function<void()> down) {
            jobs.Give(QStringLiteral("client command"), std::move(run), std::move(down));
        };
    }
    bool lineTaken = false;
    TLineJobs jobs;
};

// A long upload holds the line: a client's pulse open waits for it, and meanwhile that
// client's and another client's polls and service codes are answered; when the line comes
// free the command runs once and its client gets its answer.
TEST_F(StationLinkLine, ACommandWaitsForTheLineWhilePollsAreAnsweredAtOnce)
{
    startWithLine();
    server->Hooks.DoorStatus = [](const QString &, QString &status) {
        status = QStringLiteral("100000");
        return true;
    };
    auto commander = client();
    auto poller = client();
    lineTaken = true;
    commander->sendPlain(DeviceRequest("D1", "PR"));
    ASSERT_TRUE(PumpUntil([this] { return jobs.Waiting() == 1; }));
    EXPECT_TRUE(sent.isEmpty());
    // While the command waits, another station's polls and service codes are answered.
    poller->sendPlain("\x01\r" + QByteArray(10, ' ') + "D1");
    EXPECT_EQ(poller->reply(), "\x06" "100000\r");
    poller->sendPlain(ServiceRequest("AK"));
    poller->sendPlain("\x01\r" + QByteArray(10, ' ') + "D1");
    EXPECT_EQ(poller->reply(), "\x06" "100000\r");
    EXPECT_TRUE(commander->received().isEmpty());
    EXPECT_TRUE(sent.isEmpty()) << "the command is still waiting for the line";
    lineTaken = false;
    jobs.Kick();
    EXPECT_EQ(commander->reply(), "\x06" "          D1OK\r");
    EXPECT_EQ(sent, QStringList{"13 D1  output"});
    PumpFor(100);
    EXPECT_EQ(sent.size(), 1) << "run once";
    EXPECT_EQ(jobs.Waiting(), 0);
}

// Two clients' commands that come while the line is taken both run, in the order they came,
// instead of the second being turned away as busy.
TEST_F(StationLinkLine, CommandsOfTwoClientsRunInTurn)
{
    startWithLine();
    auto first = client();
    auto second = client();
    lineTaken = true;
    first->sendPlain(DeviceRequest("D1", "PR"));
    ASSERT_TRUE(PumpUntil([this] { return jobs.Waiting() == 1; }));
    second->sendPlain(DeviceRequest("D2", "PR"));
    ASSERT_TRUE(PumpUntil([this] { return jobs.Waiting() == 2; }));
    lineTaken = false;
    jobs.Kick();
    EXPECT_EQ(first->reply(), "\x06" "          D1OK\r");
    EXPECT_EQ(second->reply(), "\x06" "          D2OK\r");
    EXPECT_EQ(sent, (QStringList{"13 D1  output", "13 D2  output"}));
}

// The line goes down while a client's command waits for it (the port closed or changed, the
// station stops): the client is answered failed at once, with nothing sent, its polling
// switch ends with it, and its connection goes on; another client's command behind it is
// answered the same way.
TEST_F(StationLinkLine, ACommandWhoseLineGoesDownBeforeItsTurnIsAnsweredFailed)
{
    startWithLine();
    ScanningOn = true;
    auto first = client();
    auto second = client();
    lineTaken = true;
    first->sendPlain(ServiceRequest("SX"));
    ASSERT_TRUE(PumpUntil([this] { return server->ScanHolds() == 1; }));
    first->sendPlain(DeviceRequest("D1", "PR"));
    ASSERT_TRUE(PumpUntil([this] { return jobs.Waiting() == 1; }));
    second->sendPlain(DeviceRequest("D2", "PR"));
    ASSERT_TRUE(PumpUntil([this] { return jobs.Waiting() == 2; }));
    jobs.LineDown();
    EXPECT_EQ(first->reply(), "\x06" "          D1XX\r");
    EXPECT_EQ(second->reply(), "\x06" "          D2XX\r");
    EXPECT_TRUE(sent.isEmpty()) << sent.join('|').toStdString();
    EXPECT_EQ(server->ScanHolds(), 0);
    EXPECT_TRUE(ScanningOn);
    // The line is back: the same connection's next command is carried out.
    lineTaken = false;
    first->sendPlain(DeviceRequest("D1", "PR"));
    EXPECT_EQ(first->reply(), "\x06" "          D1OK\r");
    EXPECT_EQ(sent, QStringList{"13 D1  output"});
}

// Each way a client's polling switch ends gives polling back, and says why; a batch (no "SY"
// between its commands) holds it only for each command.
TEST_F(StationLinkLine, AClientsPollingSwitchEndsWithItsCommandItsConnectionOrItsTimeOut)
{
    struct Case {
        const char *name;
        const char *logged; // the reason written, empty: none
        int commands;       // commands carried out
        std::function<void(std::unique_ptr<LinkClient> &)> end;
    };
    const Case cases[] = {
        {"the command ends", "its command ended", 1,
         [](std::unique_ptr<LinkClient> &c) {
             c->sendPlain(DeviceRequest("D1", "PR"));
             EXPECT_EQ(c->reply(), "\x06" "          D1OK\r");
         }},
        {"the connection closes", "connection closed", 0, [](std::unique_ptr<LinkClient> &c) { c.reset(); }},
        {"the time-out passes", "no command in time", 0,
         [](std::unique_ptr<LinkClient> &) {
             TestClock::Set(QDateTime::currentDateTime());
             TestClock::Advance(int(TStationLinkServer::ScanHoldTimeoutMs()) + 1000);
         }},
        {"the client says SY", "", 0, [](std::unique_ptr<LinkClient> &c) { c->sendPlain(ServiceRequest("SY")); }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        startWithLine();
        sent.clear();
        ScanningOn = true;
        auto c = client();
        c->sendPlain(ServiceRequest("SX"));
        ASSERT_TRUE(PumpUntil([this] { return server->ScanHolds() == 1; }));
        EXPECT_FALSE(ScanningOn);
        k.end(c);
        EXPECT_TRUE(PumpUntil([] { return ScanningOn; }, 10000));
        EXPECT_EQ(server->ScanHolds(), 0);
        EXPECT_EQ(sent.size(), k.commands);
        if (*k.logged) EXPECT_TRUE(logHas(folder, QStringLiteral("Client's polling switch ended: ") + QLatin1String(k.logged)));
        TestClock::Release();
        server.reset();
    }

    // A batch: "SX" before each command, no "SY" between them; polling comes back after each.
    startWithLine();
    sent.clear();
    ScanningOn = true;
    auto c = client();
    QList<bool> during, after;
    server->Commands().Hooks.SendCommand = [&](quint8, const TReaderTarget &, const TSendCommandArgs &) {
        during << ScanningOn;
        return true;
    };
    for (const char *tag : {"D1", "D2"}) {
        c->sendPlain(ServiceRequest("SX"));
        c->sendPlain(DeviceRequest(tag, "PR"));
        EXPECT_EQ(c->reply(), "\x06" + QByteArray(10, ' ') + tag + "OK\r");
        after << ScanningOn;
    }
    EXPECT_EQ(during, (QList<bool>{false, false}));
    EXPECT_EQ(after, (QList<bool>{true, true}));
}

// Another client's switch keeps polling off when one client's ends; a J code's hold is not
// ended by a client's switch either.
TEST_F(StationLinkLine, PollingComesBackOnlyWhenNoClientHoldsIt)
{
    startWithLine();
    ScanningOn = true;
    auto a = client();
    auto b = client();
    a->sendPlain(ServiceRequest("SX"));
    b->sendPlain(ServiceRequest("SX"));
    ASSERT_TRUE(PumpUntil([this] { return server->ScanHolds() == 2; }));
    a.reset();
    ASSERT_TRUE(PumpUntil([this] { return server->ScanHolds() == 1; }));
    EXPECT_FALSE(ScanningOn);
    b->sendPlain(DeviceRequest("XX", "J1"));
    EXPECT_EQ(b->reply(), "\x06" "          XXXX\r");
    b->sendPlain(ServiceRequest("SX"));
    b.reset();
    ASSERT_TRUE(PumpUntil([this] { return server->ScanHolds() == 0; }));
    PumpFor(50);
    EXPECT_FALSE(ScanningOn) << "the J code still holds it";
    server->Commands().ScanHold = false;
}

} // namespace
