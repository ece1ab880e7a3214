// The link token scrambler and the session table.
#include "TestSupport.h"

#include "net/web/WebSessions.h"
#include "net/web/WebToken.h"
#include "platform/Clock.h"

#include <QSet>

TEST(WebToken, ATextScramblesDifferentlyEachTimeAndRoundTrips)
{
    const QString text = QStringLiteral("12345678901234OVRA");
    QSet<QString> tokens;
    for (int i = 0; i < 20; ++i) {
        const QString token = WebEncrypt(text);
        // Three characters for each byte of the text and for six more: 18 letters give 3 * (6 +
        // 18) = 72.
        EXPECT_EQ(token.size(), 3 * (6 + text.size()));
        EXPECT_EQ(WebDecrypt(token), text);
        tokens.insert(token);
    }
    // The scrambling is random, so a few repeats among the 20 are tolerated.
    EXPECT_GT(tokens.size(), 15);
    // A name in another script travels as its UTF-8 bytes.
    const QString wide = QString::fromUtf8("20240101120000ÖZLEM");
    EXPECT_EQ(WebDecrypt(WebEncrypt(wide)), wide);
}

TEST(WebToken, FourteenCharactersGiveAnEmptyTokenAndBadTokensAnEmptyText)
{
    // Fourteen characters are the length of the secret alone, with no user name after it, so there
    // is nothing to make a token of.
    EXPECT_EQ(WebEncrypt(QStringLiteral("20240101120000")), QString());
    EXPECT_EQ(WebEncrypt(QString()), QString());
    EXPECT_EQ(WebDecrypt(QStringLiteral("short")), QString());
    QString token = WebEncrypt(QStringLiteral("20240101120000OVRA"));
    // One foreign character voids the whole token; no part of the text is given back.
    token[10] = QLatin1Char('!');
    EXPECT_EQ(WebDecrypt(token), QString());
    EXPECT_EQ(WebDecrypt(QString(MaxWebTokenChars + 3, QLatin1Char('5'))), QString());
    // A 72-character token with one more is no longer a whole number of groups of three.
    EXPECT_EQ(WebDecrypt(WebEncrypt(QStringLiteral("20240101120000OVRA")) + QLatin1Char('5')), QString());
}

// The clock stands still at 10:00:00 and moves only by Advance, so the limits can be tested to the
// millisecond. The table is used directly, without a server.
class WebSessionTable : public ProgramFolderTest {
protected:
    void SetUp() override { TestClock::Set(QDateTime(QDate(2024, 3, 1), QTime(10, 0, 0))); }
    void TearDown() override { TestClock::Release(); }
    TWebSessions s;
};

TEST_F(WebSessionTable, IdleExactlyTheLimitIsAliveASecondMoreExpires)
{
    // 1 means a new session, 2 that the user already has one and 0 that the table is full. Names
    // are kept in upper case: ovra is found as OVRA.
    ASSERT_EQ(s.ManageThisUser(QStringLiteral("ovra"), QString()), 1);
    // Idle time counts in whole seconds: 60.999 still reads as 60, and one millisecond more makes
    // 61.
    TestClock::Advance(60 * 1000 + 999);
    EXPECT_EQ(s.Check(QStringLiteral("OVRA"), 60), TWebSessions::State::Alive);
    TestClock::Advance(1);
    EXPECT_EQ(s.Check(QStringLiteral("OVRA"), 60), TWebSessions::State::Expired);
    EXPECT_EQ(s.Check(QStringLiteral("NOBODY"), 60), TWebSessions::State::None);
    // Check only reports an expired session; Sweep removes it and returns the name.
    EXPECT_EQ(s.Sweep(60), QStringList{QStringLiteral("OVRA")});
    EXPECT_EQ(s.Count(), 0);
}

TEST_F(WebSessionTable, SlotsAreFreedInPlaceAndTakenFirstFree)
{
    ASSERT_EQ(s.ManageThisUser(QStringLiteral("A"), QString()), 1);
    ASSERT_EQ(s.ManageThisUser(QStringLiteral("B"), QString()), 1);
    EXPECT_EQ(s.ManageThisUser(QStringLiteral("B"), QString()), 2);
    EXPECT_TRUE(s.DeleteFromWebUser(QStringLiteral("A")));
    // B keeps slot 2 after A has left, because the entries do not move up.
    EXPECT_EQ(s.GetWebUserIdx(QStringLiteral("B")), 2);
    // Free slots must not be found under an empty name.
    EXPECT_EQ(s.GetWebUserIdx(QString()), 0);
    ASSERT_EQ(s.ManageThisUser(QStringLiteral("C"), QString()), 1);
    EXPECT_EQ(s.GetWebUserIdx(QStringLiteral("C")), 1);
    // B and C hold two slots, so this fills exactly the rest.
    for (int i = 0; i < TWebSessions::Capacity - 2; ++i) ASSERT_EQ(s.ManageThisUser(QStringLiteral("U%1").arg(i), QString()), 1);
    EXPECT_EQ(s.Count(), TWebSessions::Capacity);
    EXPECT_EQ(s.ManageThisUser(QStringLiteral("LATE"), QString()), 0);
}

TEST_F(WebSessionTable, ALinkTextNamesItsUserOnlyWithAllOfTheSessionsSecret)
{
    ASSERT_EQ(s.ManageThisUser(QStringLiteral("OVRA"), QString()), 1);
    const QString link = s.LinkText(QStringLiteral("OVRA"));
    ASSERT_EQ(link.size(), 14 + 4);
    EXPECT_EQ(s.UserOfLinkText(link), QStringLiteral("OVRA"));
    // Changes each of the 14 characters of the secret in turn, always to a different digit, so a
    // check that skipped one position would show.
    for (int i = 0; i < 14; ++i) {
        QString forged = link;
        forged[i] = forged[i] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
        EXPECT_EQ(s.UserOfLinkText(forged), QString()) << i;
    }
    EXPECT_EQ(s.UserOfLinkText(QStringLiteral("20240301100000OVRA")), QString());
    EXPECT_EQ(s.UserOfLinkText(link.left(14)), QString());
    // A new login of the same user gets a new secret: the old links name nobody.
    s.DeleteFromWebUser(QStringLiteral("OVRA"));
    s.ManageThisUser(QStringLiteral("OVRA"), QString());
    EXPECT_EQ(s.UserOfLinkText(link), QString());
}

TEST_F(WebSessionTable, ASessionWithARequestWaitingForTheLineDoesNotIdleUntilItsTurn)
{
    ASSERT_EQ(s.ManageThisUser(QStringLiteral("OVRA"), QString()), 1);
    ASSERT_EQ(s.ManageThisUser(QStringLiteral("IDLE"), QString()), 1);
    // Two requests of the session wait; the session outlasts its idle time several times.
    s.HoldIdleClock(QStringLiteral("OVRA"));
    s.HoldIdleClock(QStringLiteral("OVRA"));
    // More than three times the limit of 60 seconds.
    TestClock::Advance(200 * 1000);
    EXPECT_EQ(s.Check(QStringLiteral("OVRA"), 60), TWebSessions::State::Alive);
    EXPECT_EQ(s.Sweep(60), QStringList{QStringLiteral("IDLE")});
    // The first one's turn: the other still holds the clock.
    s.ReleaseIdleClock(QStringLiteral("OVRA"));
    // Holds are counted: two were taken and one given back, so the clock still stands.
    TestClock::Advance(200 * 1000);
    EXPECT_TRUE(s.Sweep(60).isEmpty());
    // The last one's turn counts as activity: the idle time runs from there.
    s.ReleaseIdleClock(QStringLiteral("OVRA"));
    TestClock::Advance(30 * 1000);
    EXPECT_EQ(s.Check(QStringLiteral("OVRA"), 60), TWebSessions::State::Alive);
    // 30 and 31 make 61 seconds since the last release, just over the limit.
    TestClock::Advance(31 * 1000);
    EXPECT_EQ(s.Check(QStringLiteral("OVRA"), 60), TWebSessions::State::Expired);
    // A release with nothing held, or for a session gone, changes nothing else.
    s.ReleaseIdleClock(QStringLiteral("NOBODY"));
    EXPECT_EQ(s.Sweep(60), QStringList{QStringLiteral("OVRA")});
}

TEST_F(WebSessionTable, AChallengeCountsOnceAndOnlyWhileFresh)
{
    const QString a = s.NewChallenge(), b = s.NewChallenge();
    // Always six characters, with zeros in front: 597 reads 000597.
    ASSERT_EQ(a.size(), 6);
    EXPECT_GE(a.toInt(), 597);
    EXPECT_LE(a.toInt(), 999596);
    EXPECT_TRUE(s.TakeChallenge(b));
    EXPECT_FALSE(s.TakeChallenge(b));
    // Below the smallest value given out, so it can never be a real challenge.
    EXPECT_FALSE(s.TakeChallenge(QStringLiteral("000000")));
    TestClock::Advance(301 * 1000);
    EXPECT_FALSE(s.TakeChallenge(a));
    // Without an address these all count for the same one, so its own limit applies.
    for (int i = 0; i < 150; ++i) s.NewChallenge();
    EXPECT_EQ(s.ChallengeCount(), TWebSessions::MaxChallengesPerAddress);
    // A different address each time, so no single limit is reached and the size of the whole table
    // decides.
    for (int i = 0; i < 150; ++i) s.NewChallenge(QStringLiteral("10.0.0.%1").arg(i));
    EXPECT_EQ(s.ChallengeCount(), TWebSessions::MaxChallenges);
}

TEST_F(WebSessionTable, OneAddressAskingForLoginPagesCannotVoidAnotherAddressChallenge)
{
    const QString mine = s.NewChallenge(QStringLiteral("10.0.0.7"));
    // Fills the table, then keeps asking: it gives way from its own challenges only.
    for (int i = 0; i < 5 * TWebSessions::MaxChallenges; ++i) s.NewChallenge(QStringLiteral("10.0.0.9"));
    EXPECT_EQ(s.ChallengeCount(), 1 + TWebSessions::MaxChallengesPerAddress);
    // Many addresses together fill the table: the one holding the most gives way first.
    for (int i = 0; i < 2 * TWebSessions::MaxChallenges; ++i) s.NewChallenge(QStringLiteral("10.1.%1.1").arg(i % 40));
    EXPECT_EQ(s.ChallengeCount(), TWebSessions::MaxChallenges);
    EXPECT_TRUE(s.TakeChallenge(mine));
}

TEST(WebRights, ARightIsGrantedByItsYPosition)
{
    // Right 2 reads the second letter, a Y, and hands the text back; an N gives an empty text. So
    // does a right past the end of the string, as 19 of two letters.
    EXPECT_EQ(CheckWebAcc(2, QStringLiteral("NYN"), QStringLiteral("x")), QStringLiteral("x"));
    EXPECT_EQ(CheckWebAcc(3, QStringLiteral("NYN"), QStringLiteral("x")), QString());
    EXPECT_EQ(CheckWebAcc(19, QStringLiteral("NY"), QStringLiteral("x")), QString());
}
