// The unit table, the selection of a terminal and the retry wait.

#include "../JobAnswersKept.h"
#include "FpTermFixture.h"
#include "core/DbTransaction.h"
#include "devices/fpterm/FpTermClient.h"

#include <QTcpServer>

namespace {
using Units = FpTermTest;

// One address text with the result expected of it. The address and port are compared only when ok
// is true, so rejected rows carry an empty address and port 0 as fillers.
struct AddressCase {
    const char *spare3;
    // Handed to ParseFpAddress to choose the form: false expects twelve digits, true a host name.
    bool domain;
    bool ok;
    const char *address;
    int port;
};

TEST(FpAddress, TwelveDigitsHostNamesAndPorts)
{
    // Twelve digits are four groups of three with leading zeros dropped: 192168001010 becomes
    // 192.168.1.10. Without a colon the port is 4370, but a colon with nothing after it is
    // refused. 192300001010 fails because its second group, 300, is above 255.
    const AddressCase cases[] = {
        {"192168001010:123", false, true, "192.168.1.10", 123},
        {"192168001010", false, true, "192.168.1.10", 4370},
        {" 010000000001 ", false, true, "10.0.0.1", 4370},
        {"192168001010:65535", false, true, "192.168.1.10", 65535},
        {"192168001010:65536", false, false, "", 0},
        {"192168001010:99999", false, false, "", 0},
        {"192168001010:", false, false, "", 0},
        {"192168001010:12a", false, false, "", 0},
        {"192168001010:123456", false, false, "", 0},
        {"19216800101", false, false, "", 0},
        {"1921680010100", false, false, "", 0},
        {"192168A01010", false, false, "", 0},
        {"192300001010", false, false, "", 0},
        {"", false, false, "", 0},
        {"term-1.example:4000", true, true, "term-1.example", 4000},
        {"term 1", true, false, "", 0},
        {"host/../x", true, false, "", 0},
    };
    for (const AddressCase &c : cases) {
        QString address;
        int port = 0;
        EXPECT_EQ(ParseFpAddress(c.spare3, c.domain, address, port), c.ok) << c.spare3;
        if (c.ok) {
            EXPECT_EQ(address, c.address) << c.spare3;
            EXPECT_EQ(port, c.port) << c.spare3;
        }
    }
}

// FormCreate builds the table from the reader rows, so they are inserted first. Of the five, A1,
// A2 and A4 become units; a skipped row leaves no gap, which is why A2 is at index 1.
TEST_P(Units, TableFromTheReaderRows)
{
    readerRow("A1", "YBF7", 3, "192168001010:123");
    readerRow("A2", "YBF18", 4, "192168001011");
    readerRow("A3", "YBF7", 5, "1921680010xx:1");  // malformed: skipped
    readerRow("A4", "YBF7", 6, "1234");            // short: kept, logged
    readerRow("C1", "OV4000", 7, "192168001012");  // another family
    terms->FormCreate();
    ASSERT_EQ(terms->Units().size(), 3u);
    EXPECT_EQ(terms->Units()[0].Address, "192.168.1.10");
    EXPECT_EQ(terms->Units()[0].Port, 123);
    EXPECT_EQ(terms->Units()[1].Address, "192.168.1.11");
    EXPECT_EQ(terms->Units()[1].Port, 4370);
    EXPECT_EQ(terms->Units()[1].ControllerType, "YBF18");
    EXPECT_TRUE(logHas(folder, "ZKF8: A3 - bad address"));
    EXPECT_TRUE(logHas(folder, "ZKF8: A4 - IP not defined."));
}

TEST_P(Units, AtMost256Units)
{
    TDbTransaction tx(db);
    // Both numbers are zero-padded to a fixed width: i = 7 gives tag R007 and address
    // 010000000007.
    for (int i = 0; i < 300; ++i) readerRow(QString("R%1").arg(i, 3, 10, QChar('0')), "YBF7", i, QString("010000%1").arg(i, 6, 10, QChar('0')).left(12));
    ASSERT_TRUE(tx.TryCommit("<test>"));
    terms->FormCreate();
    EXPECT_EQ(terms->Units().size(), 256u);
    // The limit is logged once for the whole load, not once per surplus row.
    EXPECT_EQ(logCount("ZKF8: Total F8 exceeded 256"), 1);
}

// The tag passed, x, matches neither row, so the unit is found by address and port alone. The
// differing controller types show which row was taken.
TEST_P(Units, TwoRowsOneAddressSelectTheFirst)
{
    const quint16 p = simServer.Listen('A');
    const QString address = "127000000001:" + QString::number(p);
    readerRow("First", "YBF18", 1, address);
    readerRow("Second", "YBF7", 2, address);
    terms->FormCreate();
    bool connected = false;
    EXPECT_TRUE(terms->SwitchToCurrentF8("x", "127.0.0.1", p, connected));
    EXPECT_TRUE(connected);
    EXPECT_EQ(terms->CurCtrlType, "YBF18");
    EXPECT_TRUE(terms->IsF18);
    // The open connection is reused.
    EXPECT_TRUE(terms->SwitchToCurrentF8("x", "127.0.0.1", p, connected));
    EXPECT_EQ(sims.FindA("127.0.0.1:" + QString::number(p))->Connects, 1);
    // No row has this port, so the selection fails.
    EXPECT_FALSE(terms->SwitchToCurrentF8("x", "127.0.0.1", p + 1, connected));
}

// Connections counted on the station's side, for a terminal nobody answers on.
struct CountingTerm : TNetFpTermA {
    // Static because the units own the instances and the test holds no pointer to one. It outlives
    // a test, so each run resets it.
    static inline int connects = 0;
    TDevTask<bool> TermConnectAsync(QString a, int p) override
    {
        // Counted before the attempt, so failed connections are included.
        ++connects;
        co_return co_await TNetFpTermA::TermConnectAsync(a, p);
    }
};

// Time here is the number of Timer1Timer calls, one per second of waiting, so the two minutes pass
// without real delay.
TEST_P(Units, RetryWaitAfterAFailedConnect)
{
    // A port that was free a moment ago: nothing listens there.
    quint16 p;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        p = probe.serverPort();
    }
    readerRow("Dead", "YBF7", 1, "127000000001:" + QString::number(p));
    IniCfg.ZKFP.RetryWaitSec = 120;
    CountingTerm::connects = 0;
    // Must be in place before FormCreate, which makes the terminals; it is cleared straight
    // afterwards so that later tests do not get the counting kind.
    SetFpTermFactories([] { return std::make_unique<CountingTerm>(); }, nullptr);
    terms->FormCreate();
    SetFpTermFactories(nullptr, nullptr);
    // Starts as true so that the check below proves the failed call cleared it.
    bool connected = true;
    EXPECT_FALSE(terms->SwitchToCurrentF8("Dead", "127.0.0.1", p, connected)); // 10:00:00
    EXPECT_FALSE(connected);
    EXPECT_EQ(CountingTerm::connects, 1);
    EXPECT_TRUE(logHas(folder, "IP.Failed to Connect to 127.0.0.1 Retry in 120 sec."));
    // Ticks 1 to 119 fall inside the wait: each selection fails without a new connection, and the
    // count stays at 1.
    for (int s = 1; s < 120; ++s) { // until 10:01:59
        terms->Timer1Timer();
        EXPECT_FALSE(terms->SwitchToCurrentF8("Dead", "127.0.0.1", p, connected));
    }
    EXPECT_EQ(CountingTerm::connects, 1);
    EXPECT_TRUE(logHas(folder, "Retry wait : 1"));
    // Tick 120 ends the wait, so the next selection tries the terminal again.
    terms->Timer1Timer(); // 10:02:00
    EXPECT_FALSE(terms->SwitchToCurrentF8("Dead", "127.0.0.1", p, connected));
    EXPECT_EQ(CountingTerm::connects, 2);
}

// With SingleInst set, selecting the unit already selected connects again, where the default
// setting reuses the open connection.
TEST_P(Units, SingleInstanceReconnectsEverySelection)
{
    const QString address = terminal("S1");
    IniCfg.ZKFP.SingleInst = true;
    terms->FormCreate();
    bool connected = false;
    EXPECT_TRUE(terms->SwitchToCurrentF8("S1", "127.0.0.1", port(address), connected));
    EXPECT_TRUE(terms->SwitchToCurrentF8("S1", "127.0.0.1", port(address), connected));
    EXPECT_TRUE(PumpUntil([&] { return sim(address)->Connects == 2; }));
    EXPECT_TRUE(logHas(folder, "Sw.Same: IP.Connect to 127.0.0.1"));
}

// Without a client address a progress line goes to the memo; with one, on a server station, it
// becomes an answer to that client.
TEST_P(Units, ProgressLinesGoToTheMemoOrTheClient)
{
    terms->RedirMessage("one");
    if (server()) {
        // Created before the second message so that it is there to collect the answer.
        TJobAnswersKept answers;
        terms->ClientAddress = "192168001020";
        terms->RedirMessage("two");
        EXPECT_EQ(answers.Entries, QStringList{"192168001020_S_8Utwo"});
    }
    EXPECT_EQ(memo.first(), "one");
}

// Runs each TEST_P above once per database kind; server() tells the kinds apart inside a test.
INSTANTIATE_TEST_SUITE_P(Kinds, Units, ::testing::Values(DbKind::Local, DbKind::Server), KindName);
}
