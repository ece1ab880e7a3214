// A client station's device command on the server is a job on the line: it waits while the
// line is taken and runs in its turn, while polls and live lines of every client are answered
// at once. The polling switch a client holds ("SX") lasts for its next command only: it ends
// when that command ends, when the client's connection closes, or after the command's time-out.

#include "StationLinkTestSupport.h"

#include "comm/commands/StationWithdraw.h"
#include "comm/poll/LineJobs.h"
#include "LinkRecorders.h"
#include "core/StationLinkService.h"
#include "platform/Clock.h"

#include <algorithm>
#include <random>
#include <utility>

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
        if (!line) ASSERT_NO_FATAL_FAILURE(readers({"D1", "D2", "D3"}));
        start();
        jobs.LineFree = [this] { return !lineTaken; };
        server->Line = &jobs;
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
    scanList.AddDevice(QStringLiteral("D1"), QStringLiteral("OV5500"), QString(), 1, 0, QString(), QString(), QString(), QString());
    scanList.SetDoorStatus(QStringLiteral("D1"), QStringLiteral("100000"));
    auto commander = client();
    auto poller = client();
    lineTaken = true;
    commander->sendPlain(DeviceRequest("D1", "PR"));
    ASSERT_TRUE(PumpUntil([this] { return jobs.Waiting() == 1; }));
    EXPECT_TRUE(sent().isEmpty());
    // While the command waits, another station's polls and service codes are answered.
    poller->sendPlain("\x01\r" + QByteArray(10, ' ') + "D1");
    EXPECT_EQ(poller->reply(), "\x06" "100000\r");
    poller->sendPlain(ServiceRequest("AK"));
    poller->sendPlain("\x01\r" + QByteArray(10, ' ') + "D1");
    EXPECT_EQ(poller->reply(), "\x06" "100000\r");
    // Its client has no answer yet, only the keep-alive bytes that say it waits.
    EXPECT_EQ(commander->received().count('\r'), 0);
    EXPECT_GE(commander->received().count('\0'), 1);
    EXPECT_TRUE(sent().isEmpty()) << "the command is still waiting for the line";
    lineTaken = false;
    jobs.Kick();
    EXPECT_EQ(commander->reply(), "\x06" "          D1OK\r");
    EXPECT_EQ(sent(), QStringList{"D1 PR"});
    PumpFor(100);
    EXPECT_EQ(sent().size(), 1) << "run once";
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
    EXPECT_EQ(sent(), (QStringList{"D1 PR", "D2 PR"}));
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
    EXPECT_TRUE(sent().isEmpty()) << sent().join('|').toStdString();
    EXPECT_EQ(server->ScanHolds(), 0);
    EXPECT_TRUE(ScanningOn);
    // The line is back: the same connection's next command is carried out.
    lineTaken = false;
    first->sendPlain(DeviceRequest("D1", "PR"));
    EXPECT_EQ(first->reply(), "\x06" "          D1OK\r");
    EXPECT_EQ(sent(), QStringList{"D1 PR"});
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
        line->clear();
        ScanningOn = true;
        auto c = client();
        c->sendPlain(ServiceRequest("SX"));
        ASSERT_TRUE(PumpUntil([this] { return server->ScanHolds() == 1; }));
        EXPECT_FALSE(ScanningOn);
        k.end(c);
        EXPECT_TRUE(PumpUntil([] { return ScanningOn; }, 10000));
        EXPECT_EQ(server->ScanHolds(), 0);
        EXPECT_EQ(sent().size(), k.commands);
        if (*k.logged) EXPECT_TRUE(logHas(folder, QStringLiteral("Client's polling switch ended: ") + QLatin1String(k.logged)));
        TestClock::Release();
        server.reset();
    }

    // A batch: "SX" before each command, no "SY" between them; polling comes back after each.
    startWithLine();
    line->clear();
    ScanningOn = true;
    auto c = client();
    // Whether polling was on as a controller answered each frame it received, and after each command.
    QList<bool> during, after;
    line->bus.Sent = [&](const QByteArray &) { during << ScanningOn; };
    for (const char *tag : {"D1", "D2"}) {
        c->sendPlain(ServiceRequest("SX"));
        c->sendPlain(DeviceRequest(tag, "PR"));
        EXPECT_EQ(c->reply(), "\x06" + QByteArray(10, ' ') + tag + "OK\r");
        after << ScanningOn;
    }
    EXPECT_EQ(sent(), (QStringList{"D1 PR", "D2 PR"}));
    EXPECT_FALSE(during.isEmpty());
    EXPECT_FALSE(during.contains(true));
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

// A client that took the converter with its J3 and then says nothing keeps the line's jobs
// waiting only for the loan's bound: then the converter comes back, polling comes back, the
// pulse open that waited runs once and the log names the bound. The client's late J4 changes
// nothing; its next J3 takes the converter anew and its J4 gives it back.
TEST_F(StationLinkLine, AConverterHeldPastItsBoundComesBackAndTheWaitingCommandRuns)
{
    startWithLine();
    jobs.LineFree = [this] { return !lineTaken && !server->Commands().ConverterLent(); };
    scanList.AddDevice(QStringLiteral("D1"), QStringLiteral("OV5500"), QString(), 1, 0, QString(), QString(), QString(), QString());
    ScanningOn = true;
    TestClock::Set(QDateTime::currentDateTime());
    auto holder = client();
    auto commander = client();
    holder->sendPlain(DeviceRequest("XX", "J3"));
    EXPECT_NE(LoanOfJ3Answer(holder->reply()), 0u);
    ASSERT_TRUE(server->Commands().ConverterLent());
    EXPECT_FALSE(ScanningOn);
    commander->sendPlain(DeviceRequest("D1", "PR"));
    ASSERT_TRUE(PumpUntil([this] { return jobs.Waiting() == 1; }));

    // A second short of the bound the command still waits, through the sweeps.
    TestClock::Advance(int(TClientCommandRunner::ConverterLoanBoundMs) - 1000);
    PumpFor(1300);
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_TRUE(server->Commands().ConverterLent());
    EXPECT_FALSE(ScanningOn);

    TestClock::Advance(1000);
    EXPECT_EQ(commander->reply(), "\x06" "          D1OK\r");
    EXPECT_EQ(sent(), QStringList{"D1 PR"});
    EXPECT_FALSE(server->Commands().ConverterLent());
    EXPECT_FALSE(server->Commands().ScanHold);
    EXPECT_TRUE(ScanningOn);
    EXPECT_TRUE(logHas(folder, QStringLiteral("not given back within ") +
                                   QString::number(TClientCommandRunner::ConverterLoanBoundMs / 1000) + QStringLiteral(" s")));

    holder->sendPlain(DeviceRequest("XX", "J4"));
    EXPECT_EQ(holder->reply(), "\x06" "          XXXX\r");
    EXPECT_FALSE(server->Commands().ConverterLent());
    EXPECT_TRUE(ScanningOn);
    holder->sendPlain(DeviceRequest("XX", "J3"));
    EXPECT_NE(LoanOfJ3Answer(holder->reply()), 0u);
    EXPECT_TRUE(server->Commands().ConverterLent());
    EXPECT_FALSE(ScanningOn);
    holder->sendPlain(DeviceRequest("XX", "J4"));
    EXPECT_EQ(holder->reply(), "\x06" "          XXXX\r");
    EXPECT_FALSE(server->Commands().ConverterLent());
    EXPECT_TRUE(ScanningOn);
    EXPECT_EQ(sent(), QStringList{"D1 PR"});
}

// While a client holds the converter, a J4 ends the loan only when it is the holder's: one that
// names the loan's mark, on whichever connection it comes, or one without a mark (an older
// client's) on the connection whose J3 took the converter. Any other (another station's, one
// naming an earlier loan, such as a client's late one after its loan was taken back) is
// answered at once and changes nothing: the converter stays lent and polling stays off.
TEST_F(StationLinkLine, OnlyTheHoldersGivingBackEndsAConverterLoan)
{
    startWithLine();
    jobs.LineFree = [this] { return !lineTaken && !server->Commands().ConverterLent(); };
    ScanningOn = true;
    enum class From { Holder, AnotherConnection, AnotherStation };
    enum class Mark { None, Loans, Earlier };
    const struct {
        const char *name;
        From from;
        Mark mark;
        bool ends;
    } cases[] = {
        {"the holder's, no mark", From::Holder, Mark::None, true},
        {"the holder's, its mark", From::Holder, Mark::Loans, true},
        {"the holder's connection, an earlier loan's mark", From::Holder, Mark::Earlier, false},
        {"another connection, the loan's mark", From::AnotherConnection, Mark::Loans, true},
        {"another connection, no mark", From::AnotherConnection, Mark::None, false},
        {"another station, no mark", From::AnotherStation, Mark::None, false},
        {"another station, an earlier loan's mark", From::AnotherStation, Mark::Earlier, false},
    };
    quint32 earlier = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto holder = client();
        holder->sendPlain(DeviceRequest("XX", "J3"));
        const quint32 mark = LoanOfJ3Answer(holder->reply());
        ASSERT_NE(mark, 0u);
        EXPECT_NE(mark, earlier);
        ASSERT_TRUE(server->Commands().ConverterLent());
        EXPECT_FALSE(ScanningOn);

        std::unique_ptr<LinkClient> other;
        if (c.from == From::AnotherConnection) other = client();
        if (c.from == From::AnotherStation) other = std::make_unique<LinkClient>(server->Port(), QStringLiteral("127.0.0.2"));
        LinkClient &giver = other ? *other : *holder;
        const qsizetype logged = folder.logLines().size();
        const QByteArray field = c.mark == Mark::None ? QByteArray("XX") : QByteArray::number(c.mark == Mark::Loans ? mark : earlier);
        giver.sendPlain(DeviceRequest(field, "J4"));
        EXPECT_EQ(giver.reply(), "\x06" + QByteArray(12 - field.size(), ' ') + field + "XX\r");
        EXPECT_EQ(server->Commands().ConverterLent(), !c.ends);
        EXPECT_EQ(ScanningOn, c.ends);
        EXPECT_EQ(!folder.logLines().mid(logged).filter(QStringLiteral("J004: a late giving back")).isEmpty(), !c.ends);
        // The loan ends with its holder's connection when its giving back did not end it.
        holder.reset();
        ASSERT_TRUE(PumpUntil([this] { return !server->Commands().ConverterLent(); }));
        ASSERT_TRUE(PumpUntil([] { return ScanningOn; }));
        earlier = mark;
    }
}

// A loan's mark is read only from one to nine digits with blanks about them; any other field
// (an older client's "XX", a tag, noise of any length) names no loan. Seeded random fields never
// name one unless they are such digits, and a mark read back is the number written.
TEST(ConverterLoanMarkFuzz, SeededRandomFields)
{
    const struct {
        const char *field;
        quint32 mark;
    } cases[] = {
        {"XX", 0},        {"", 0},          {"          ", 0}, {"0", 0},          {"1", 1},
        {"  42", 42},     {"999999999", 999999999},            {"1234567890", 0}, {"12 34", 0},
        {"-5", 0},        {"+5", 0},        {"4a", 0},         {"\xd9\xa3", 0},
    };
    for (const auto &c : cases) EXPECT_EQ(ConverterLoanMark(QString::fromUtf8(c.field)), c.mark) << c.field;
    std::mt19937 rnd(3041);
    const QString alphabet = QStringLiteral("0123456789 X-+.\r\x06") + QChar(0x0663) + QChar(0xFF11);
    for (int i = 0; i < 20000; ++i) {
        QString field;
        for (int n = int(rnd() % 16); n > 0; --n) field += alphabet.at(int(rnd() % alphabet.size()));
        const quint32 mark = ConverterLoanMark(field);
        if (mark == 0) continue;
        const QString t = field.trimmed();
        EXPECT_LE(t.size(), 9) << field.toStdString();
        EXPECT_EQ(QString::number(mark), t.mid(int(t.size() - QString::number(mark).size()))) << field.toStdString();
        EXPECT_TRUE(std::all_of(t.begin(), t.end(), [](QChar ch) { return ch >= QLatin1Char('0') && ch <= QLatin1Char('9'); }))
            << field.toStdString();
    }
}

// A client withdraws the command it waits for, on the command's own connection: one still
// waiting for the line is dropped unrun and its polling switch ends; one that runs already
// finishes and its client hears both that and its outcome; a withdrawal that names another
// command, or comes when nothing waits, changes nothing. Each is answered at once, and the
// connection goes on with its next command.
TEST_F(StationLinkLine, AWithdrawnCommandIsDroppedUnrunOrFinishesWhenItRunsAlready)
{
    enum class When { Waiting, OtherCommandNamed, Running, NothingWaits };
    struct Case {
        const char *name;
        When when;
        QByteArray withdraw;     // the withdrawal's device and code
        QByteArray answer;       // the server's answer to it
        QStringList sentForIt;   // what the first command sent in the end
    };
    const QList<Case> cases = {
        {"still waiting for the line", When::Waiting, "D1", "\x06          D1WD\r", {}},
        {"another device named", When::OtherCommandNamed, "D2", "\x06          D2WN\r", {"D1 PR"}},
        {"running already", When::Running, "D1", "\x06          D1WR\r", {"D1 PR"}},
        {"nothing waits", When::NothingWaits, "D1", "\x06          D1WN\r", {"D1 PR"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        startWithLine();
        ScanningOn = true;
        line->clear();
        auto commander = client();
        const QByteArray withdrawal = StationWithdrawRequest(QString::fromLatin1(c.withdraw), "PR");
        bool withdrawWhileRunning = c.when == When::Running;
        // The command takes its time on the line, letting events in at its waits: its client
        // withdraws it then, and hears the answer before the command ends.
        const std::function<void()> turn = line->cmds.Hooks.ProcessMessages;
        line->cmds.Hooks.ProcessMessages = [&, turn] {
            if (std::exchange(withdrawWhileRunning, false)) {
                commander->sendPlain(withdrawal);
                PumpUntil([&] { return commander->received().contains('\r'); }, 10000);
            }
            turn();
        };
        commander->sendPlain(ServiceRequest("SX"));
        ASSERT_TRUE(PumpUntil([this] { return server->ScanHolds() == 1; }));
        lineTaken = c.when != When::Running && c.when != When::NothingWaits;
        commander->sendPlain(DeviceRequest("D1", "PR"));
        if (c.when == When::NothingWaits) {
            EXPECT_EQ(commander->reply(), "\x06" "          D1OK\r");
        } else if (c.when != When::Running) {
            ASSERT_TRUE(PumpUntil([this] { return jobs.Waiting() == 1; }));
        }
        if (c.when != When::Running) commander->sendPlain(withdrawal);
        EXPECT_EQ(commander->reply(), c.answer);
        if (c.when == When::Running || c.when == When::OtherCommandNamed) {
            lineTaken = false;
            jobs.Kick();
            EXPECT_EQ(commander->reply(), "\x06" "          D1OK\r");
        } else if (c.when == When::Waiting) {
            EXPECT_EQ(server->ScanHolds(), 0) << "the withdrawn command's polling switch ended with it";
            EXPECT_TRUE(ScanningOn);
            lineTaken = false;
            jobs.Kick();
            PumpFor(150);
            EXPECT_TRUE(commander->received().isEmpty()) << "a withdrawn command is not answered again";
        }
        EXPECT_EQ(sent(), c.sentForIt);
        // The connection's next command is carried out as any other.
        line->clear();
        commander->sendPlain(DeviceRequest("D3", "PR"));
        EXPECT_EQ(commander->reply(), "\x06" "          D3OK\r");
        EXPECT_EQ(sent(), QStringList{"D3 PR"});
        EXPECT_EQ(jobs.Waiting(), 0);
        line->cmds.Hooks.ProcessMessages = turn;
        commander.reset();
        server.reset();
    }
}

// A withdrawal is read only in its own shape; anything else is not one.
TEST(StationWithdrawText, OnlyAWholeWithdrawalOfOneCommandIsReadAsOne)
{
    struct Case {
        const char *name;
        QByteArray text;
        bool read;
        QString device;
        QByteArray code;
        QString origin = {}, id = {}; // a queued job's key
    };
    const QList<Case> cases = {
        {"as a client builds it", StationWithdrawRequest(QStringLiteral("Gate3"), "PR"), true, QStringLiteral("Gate3"), "PR"},
        {"without its CR", StationWithdrawRequest(QStringLiteral("Gate3"), "PR").chopped(1), true, QStringLiteral("Gate3"), "PR"},
        {"a tag in another script", StationWithdrawRequest(QStringLiteral("Kapı3"), "_D"), true, QStringLiteral("Kapı3"), "_D"},
        {"a twelve-character tag", StationWithdrawRequest(QStringLiteral("ABCDEFGHIJKL"), "ON"), true, QStringLiteral("ABCDEFGHIJKL"), "ON"},
        {"another service code", "\x02" "00SX" "       Gate3PR\r", false, {}, {}},
        {"a device command", DeviceRequest("Gate3", "PR"), false, {}, {}},
        {"another kind", "\x03" "00WD" "       Gate3PR\r", false, {}, {}},
        {"no code", "\x02" "00WD" "       Gate3\r", false, {}, {}},
        {"a code cut short", "\x02" "00WD" "       Gate3P\r", false, {}, {}},
        {"data after the code", "\x02" "00WD" "       Gate3PR01\r", false, {}, {}},
        {"a blank device", "\x02" "00WD" "            PR\r", false, {}, {}},
        {"a control character in the device", "\x02" "00WD" "     Ga\x01te3PR\r", false, {}, {}},
        {"a control character in the code", "\x02" "00WD" "       Gate3P\x7f\r", false, {}, {}},
        {"bytes that are no UTF-8", "\x02" "00WD" "     Gat\xff\xfe" "3PR\r", false, {}, {}},
        {"too long", "\x02" "00WD" + QByteArray(200, 'A') + "PR\r", false, {}, {}},
        {"empty", "", false, {}, {}},
        {"a queued job's", StationWithdrawJobRequest(QStringLiteral("Kapı3"), "8U", QStringLiteral("127000000001"), QStringLiteral("13101112345")),
         true, QStringLiteral("Kapı3"), "8U", QStringLiteral("127000000001"), QStringLiteral("13101112345")},
        {"a queued job's key cut short", "\x02" "00WD" "       Gate38U12700000000113101112\r", false, {}, {}},
        {"a queued job's key too long", "\x02" "00WD" "       Gate38U1270000000011310111234567\r", false, {}, {}},
        {"a queued job's key not digits", "\x02" "00WD" "       Gate38U127000000001131011123x5\r", false, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TWithdrawRequest w;
        EXPECT_EQ(ParseStationWithdraw(c.text, w), c.read);
        if (!c.read) continue;
        EXPECT_EQ(w.Device, c.device);
        EXPECT_EQ(w.Code, QString::fromLatin1(c.code));
        EXPECT_EQ(w.Origin, c.origin);
        EXPECT_EQ(w.Id, c.id);
        EXPECT_EQ(w.QueuedJob(), !c.id.isEmpty());
    }
    // Mangled withdrawals: read within the bound, or refused, never more.
    std::mt19937 rnd(4711);
    const QByteArray wholes[] = {StationWithdrawRequest(QStringLiteral("Kapı3"), "PR"),
                                 StationWithdrawJobRequest(QStringLiteral("Kapı3"), "8U", QStringLiteral("127000000001"), QStringLiteral("13101112345"))};
    int read = 0;
    for (int round = 0; round < 10000; ++round) {
        QByteArray t = wholes[round % 2];
        const int changes = 1 + int(rnd() % 4);
        for (int i = 0; i < changes; ++i) {
            const int at = int(rnd() % (t.size() + 1));
            switch (rnd() % 3) {
            case 0: if (at < t.size()) t[at] = char(rnd() % 256); break;
            case 1: t.insert(at, QByteArray(int(rnd() % 80), char(rnd() % 256))); break;
            default: t.truncate(at); break;
            }
        }
        TWithdrawRequest w;
        if (!ParseStationWithdraw(t, w)) continue;
        ++read;
        EXPECT_LE(t.size(), MaxWithdrawBytes);
        EXPECT_FALSE(w.Device.isEmpty());
        EXPECT_LE(w.Device.size(), 12);
        EXPECT_EQ(w.Code.size(), 2);
        EXPECT_TRUE(w.Id.isEmpty() || (w.Id.size() == 11 && w.Origin.size() == 12));
    }
    EXPECT_GT(read, 0);
}

} // namespace
