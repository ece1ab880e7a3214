// The server's list of logged-in client stations: registration on the wire, the alive
// countdown, the token modes and what ends an entry.

#include "StationLinkTestSupport.h"

#include "net/station/ClientLoginList.h"
#include "net/station/StationLinkClient.h"
#include "platform/Compat.h"

namespace client_login_list_test {

// Exercises the login list in two ways: over a loopback connection, where a started server passes
// registrations to it, and by calling LoginUpdate, LoginCheck and Countdown directly with no
// server started. Each test sets the token mode first, and the wire tests give the list to the
// server with SetLogins after start(). An entry is one string: a letter, a three-digit count, then
// user, computer and address right-aligned in 12, 15 and 15 characters. Fields builds that
// 42-character tail, which serves for the wire message as well as for the stored entry.
QString Fields(const QString &user, const QString &computer, const QString &ip)
{
    return Format(QStringLiteral("%12s%15s%15s"), user, computer, ip);
}

class LoginListTest : public StationLinkFixture {
protected:
    void SetUp() override
    {
        StationLinkFixture::SetUp();
        TokenLogin = true;
        // A new entry starts with this count: 60 seconds are stored as the "060" in "N060".
        IniCfg.Server.AliveTimeOutSec = 60;
    }
    TClientLoginList list;
};

TEST_F(LoginListTest, RegistrationOnTheWireIsAnsweredAndListed)
{
    IniCfg.Server.TokenMode = 0;
    start();
    server->SetLogins(&list);
    auto c = client();
    const QByteArray reg = TStationLinkClient::Registration(true, QStringLiteral("ALICE"), QStringLiteral("DESK1"), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(reg, QByteArray("\x02" "XX" "UT") + Fields(QStringLiteral("ALICE"), QStringLiteral("DESK1"), QStringLiteral("127.0.0.1")).toLatin1() + '\r');
    c->sendPlain(reg);
    // The literal is split after \x06 because a hex escape takes in all hex digits that follow, so
    // "\x0600" would be read as one character. The reply repeats the "UT" of the request.
    EXPECT_EQ(c->reply(), QByteArray("\x06" "00UT\r"));
    ASSERT_EQ(list.Entries().size(), 1);
    EXPECT_EQ(list.Entries().first(), QStringLiteral("N060") + Fields(QStringLiteral("ALICE"), QStringLiteral("DESK1"), QStringLiteral("127.0.0.1")));
    EXPECT_TRUE(memo.contains(QStringLiteral("Login:  ALICE (DESK1)")));
    EXPECT_EQ(list.ServerUserRefresh(), QStringList{QStringLiteral("1. ") + Format(QStringLiteral("%-12s  %-15s"), QStringLiteral("ALICE"), QStringLiteral("DESK1"))});
    // In mode 0 a closed connection ends the entry.
    c.reset();
    // The server learns of the close through the event loop, so the list has to be polled while
    // events run.
    EXPECT_TRUE(PumpUntil([this] { return list.Entries().isEmpty(); }));
}

TEST_F(LoginListTest, ModeOneKeepsTheEntryWhenTheConnectionCloses)
{
    IniCfg.Server.TokenMode = 1;
    start();
    server->SetLogins(&list);
    {
        auto c = client();
        c->sendPlain(TStationLinkClient::Registration(true, QStringLiteral("ALICE"), QStringLiteral("DESK1"), QStringLiteral("127.0.0.1")));
        EXPECT_EQ(c->reply(), QByteArray("\x06" "00UT\r"));
    }
    // That nothing happens cannot be waited for, so events run for a fixed time. Without it the
    // check would pass before the server had seen the close.
    PumpFor(50);
    EXPECT_EQ(list.Entries().size(), 1);
    // A deregistration ends it, and one for nobody is still acknowledged.
    auto c = client();
    // The false argument turns the registration into a deregistration, answered with "UX" in place
    // of "UT".
    c->sendPlain(TStationLinkClient::Registration(false, QStringLiteral("ALICE"), QStringLiteral("DESK1"), QStringLiteral("127.0.0.1")));
    EXPECT_EQ(c->reply(), QByteArray("\x06" "00UX\r"));
    EXPECT_TRUE(list.Entries().isEmpty());
    c->sendPlain(TStationLinkClient::Registration(false, QStringLiteral("ALICE"), QStringLiteral("DESK1"), QStringLiteral("127.0.0.1")));
    EXPECT_EQ(c->reply(), QByteArray("\x06" "00UX\r"));
}

TEST_F(LoginListTest, APollEverySecondKeepsTheEntryAliveSilenceEndsIt)
{
    IniCfg.Server.TokenMode = 0;
    list.LoginUpdate(QLatin1Char('N'), Fields(QStringLiteral("ALICE"), QStringLiteral("DESK1"), QStringLiteral("10.0.0.1")));
    list.LoginUpdate(QLatin1Char('N'), Fields(QStringLiteral("BOB"), QStringLiteral("DESK2"), QStringLiteral("10.0.0.2")));
    for (int second = 0; second < 300; ++second) {
        // ALICE is polled before each countdown step while BOB stays silent. These 'A' checks do
        // not use up the notice of BOB's removal: the 'R' check after the loop still gets it.
        list.LoginCheck(QLatin1Char('A'), QStringLiteral("10.0.0.1"));
        list.Countdown();
        // In the round with second 59 the sixtieth countdown has just run and both entries must
        // still be there. BOB may go in any later round, as long as he is gone after 300.
        if (second < 60) {
            ASSERT_EQ(list.Entries().size(), 2) << second;
        }
    }
    ASSERT_EQ(list.Entries().size(), 1);
    EXPECT_TRUE(list.FromExistingIPs(QStringLiteral("10.0.0.1")));
    EXPECT_TRUE(logHas(folder, QStringLiteral("10.0.0.2: Client no news, removed from list")));
    // The removal is a change every remaining station is told of.
    EXPECT_TRUE(list.LoginCheck(QLatin1Char('R'), QStringLiteral("10.0.0.1")));
}

// Computer and address are the same in both registrations and only the user differs, so the second
// one must overwrite the entry and not add to it.
TEST_F(LoginListTest, ARepeatedRegistrationReplacesTheStationsEntry)
{
    IniCfg.Server.TokenMode = 0;
    list.LoginUpdate(QLatin1Char('N'), Fields(QStringLiteral("ALICE"), QStringLiteral("DESK1"), QStringLiteral("10.0.0.1")));
    list.LoginUpdate(QLatin1Char('N'), Fields(QStringLiteral("CAROL"), QStringLiteral("DESK1"), QStringLiteral("10.0.0.1")));
    ASSERT_EQ(list.Entries().size(), 1);
    EXPECT_TRUE(list.Entries().first().contains(QStringLiteral("CAROL")));
}

TEST_F(LoginListTest, ModeTwoWorksOnTheFixedList)
{
    IniCfg.Server.TokenMode = 2;
    list.FillLoginList(QStringLiteral("127.0.0.1, 10.0.0.9"));
    ASSERT_EQ(list.Entries().size(), 2);
    // The 27 blanks are the empty user and computer fields, 12 + 15. The blank after the comma in
    // the configured list is not part of the second address.
    EXPECT_EQ(list.Entries().first(), QStringLiteral("A999") + QString(27, QLatin1Char(' ')) + Format(QStringLiteral("%15s"), QStringLiteral("127.0.0.1")));
    start();
    server->SetLogins(&list);
    auto c = client();
    // Listed: served. Its registration adds nothing; closing removes nothing.
    c->sendPlain(DeviceRequest("D1", "VN"));
    EXPECT_TRUE(c->reply().startsWith('\x06'));
    c->sendPlain(TStationLinkClient::Registration(true, QStringLiteral("ALICE"), QStringLiteral("DESK1"), QStringLiteral("127.0.0.1")));
    EXPECT_EQ(c->reply(), QByteArray("\x06" "00UT\r"));
    EXPECT_EQ(list.Entries().size(), 2);
    c.reset();
    PumpFor(50);
    EXPECT_EQ(list.Entries().size(), 2);
    // The countdown runs down to 000 and stays there; nothing is removed.
    for (int i = 0; i < 1100; ++i) list.Countdown();
    EXPECT_EQ(list.Entries().size(), 2);
    // 1100 steps are 101 more than the starting 999, so a count that did not stop at zero would
    // show here.
    EXPECT_TRUE(list.Entries().first().startsWith(QStringLiteral("A000")));
    // Each listed station is told of the list once, not on every idle poll.
    EXPECT_TRUE(list.LoginCheck(QLatin1Char('R'), QStringLiteral("127.0.0.1")));
    // The first 'R' leaves the notice standing for 'C'. Once both have asked, the next 'R' gets
    // false.
    EXPECT_TRUE(list.LoginCheck(QLatin1Char('C'), QStringLiteral("127.0.0.1")));
    EXPECT_FALSE(list.LoginCheck(QLatin1Char('R'), QStringLiteral("127.0.0.1")));
    // A station outside the list is refused and logged.
    EXPECT_FALSE(list.FromExistingIPs(QStringLiteral("10.0.0.77")));
    EXPECT_TRUE(logHas(folder, QStringLiteral("IP is not part of list: 10.0.0.77")));
}

TEST_F(LoginListTest, ModeTwoRefusesAStationOutsideTheListWithTheForcedLogout)
{
    IniCfg.Server.TokenMode = 2;
    list.FillLoginList(QStringLiteral("10.0.0.8,10.0.0.9"));
    start();
    server->SetLogins(&list);
    auto c = client();
    c->sendPlain(DeviceRequest("D1", "VN"));
    EXPECT_EQ(c->reply(), QByteArray("\x01_XMENU_\r"));
    EXPECT_TRUE(logHas(folder, QStringLiteral("IP is not part of list: 127.0.0.1")));
    // The registration is acknowledged even for an unlisted station, but the list keeps its two
    // fixed entries. An acknowledgement is therefore no sign of being listed in this mode.
    c->sendPlain(TStationLinkClient::Registration(true, QStringLiteral("ALICE"), QStringLiteral("DESK1"), QStringLiteral("127.0.0.1")));
    EXPECT_EQ(c->reply(), QByteArray("\x06" "00UT\r"));
    EXPECT_EQ(list.Entries().size(), 2);
}

} // namespace
