// The login page the web server serves, the device icon states and the applet's credentials.
#include "WebTestSupport.h"

#include "core/LoginGuard.h"
#include "net/web/FirstPage.h"
#include "net/web/JVWCipher.h"
#include "net/web/WebIconStatus.h"

#include <QRandomGenerator>
#include <QRegularExpression>

namespace {
// Googletest builds a new object of this class for each test, so every test here has a web server
// fixture of its own, and the exact session and challenge counts below include only what that test
// did.
class WebLoginPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp makes googletest skip the test body, so no test runs against
        // tables that did not open.
        ASSERT_TRUE(web.dbOk());
        InstallFirstPage(*web.server);
    }
    // Asks for the message and for an empty session table together. It can therefore hold only
    // while nobody is logged in, and a test that has opened a session must delete it first.
    bool refused(const WebReply &r) { return r.body.contains("Invalid Username/Password") && web.server->Sessions().Count() == 0; }
    WebServerFixture web;
};
} // namespace

TEST_F(WebLoginPage, ThePageHasItsFieldsPicturesBannerAndAFreshChallenge)
{
    const QString page = QString::fromUtf8(web.get(QString()).body);
    // The script pieces belong together: the submit handler, the hash formula and the clearing of
    // the typed password. The posts built in the later tests follow the same formula.
    for (const char *piece : {"src=\"md5.js\"", "src=\"title2.jpg\"", "src=\"ovra.jpg\"", "bgcolor=\"#33337F\"", "method=\"post\" action=\"login\"",
                              "name=\"us\" size=20", "type=\"password\" id=\"pw\" size=20", "name=\"phash\" value=\"abc\"",
                              "id=\"txt\"", "substring(0,25)", "Username:", " Password:", "value=\"Login\"",
                              "md5(md5(p.value)+f.hts.value)", "p.value=''", "onsubmit=\"return zwHash(this)\"",
                              "if(typeof md5!='function'||!p)", "id=\"nomd5\" style=\"display:none"})
        EXPECT_TRUE(page.contains(QLatin1String(piece))) << piece;
    // The password field has no name: a form sent without the hashing script carries no password.
    EXPECT_FALSE(page.contains(QLatin1String("name=\"pw\"")));
    // The search above is satisfied by one occurrence, so the exact counts are checked apart.
    EXPECT_EQ(page.count(QStringLiteral("ovra.jpg")), 2);
    EXPECT_EQ(page.count(QStringLiteral("#33337F")), 2);
    // Every page its own six-digit challenge from 597 to 999596, all open at once.
    QSet<QString> seen;
    // Alternates between the empty path and "login", since both must serve the page with a
    // challenge in it.
    for (int i = 0; i < 50; ++i) {
        const QString c = WebServerFixture::ChallengeOf(web.get(i % 2 ? QStringLiteral("login") : QString()).body);
        // Six characters even for small numbers, which are padded with zeros: "000597" reads as
        // 597. A text that is no number would give 0 from toInt and fail the lower bound.
        ASSERT_EQ(c.size(), 6);
        EXPECT_GE(c.toInt(), 597);
        EXPECT_LE(c.toInt(), 999596);
        seen << c;
    }
    EXPECT_EQ(web.server->Sessions().ChallengeCount(), 51); // and the first page's
    // The draws may repeat now and then: at least 41 different values out of 50 are enough, while
    // a constant challenge would give 1.
    EXPECT_GT(seen.size(), 40);
    // The caption is escaped into the title.
    EXPECT_TRUE(FirstPage(QStringLiteral("<b>"), QStringLiteral("000597")).contains(QStringLiteral("<title>&lt;b&gt; Web Client")));
}

TEST_F(WebLoginPage, TheRightHashLogsInAndBadPostsAreRefused)
{
    // The same sum the page's script makes. The inner digest is hashed again as text, so its
    // lower-case letters matter: upper-case hex would give another result.
    const auto hashFor = [](const QString &password, const QString &challenge) { return Md5Lower(Md5Lower(password) + challenge).toUtf8(); };
    // Each post is made for a page of its own (a refusal uses up its challenge).
    const struct {
        const char *name;
        // Builds the post from the challenge of the page just fetched. Through std::function,
        // lambdas that capture hashFor and lambdas that capture nothing fit in one table.
        std::function<QByteArray(const QByteArray &c)> body;
    } bad[] = {
        {"no phash", [](const QByteArray &c) { return "us=OVRA&pw=&hts=" + c; }},
        {"no hts", [&](const QByteArray &c) { return "us=OVRA&pw=&phash=" + hashFor(WebTestPassword, QString::fromUtf8(c)); }},
        {"long phash", [&](const QByteArray &c) { return "us=OVRA&pw=&phash=" + hashFor(WebTestPassword, QString::fromUtf8(c)) + QByteArray(5000, 'a') + "&hts=" + c; }},
        {"non-hex phash", [](const QByteArray &c) { return "us=OVRA&pw=&phash=" + QByteArray(32, 'z') + "&hts=" + c; }},
        {"unknown challenge", [&](const QByteArray &) { return "us=OVRA&pw=&phash=" + hashFor(WebTestPassword, QStringLiteral("123456")) + "&hts=123456"; }},
        {"wrong password", [](const QByteArray &c) { return WebServerFixture::LoginBody(QStringLiteral("OVRA"), QStringLiteral("nope"), QString::fromUtf8(c)); }},
    };
    for (const auto &b : bad) {
        const QByteArray c = WebServerFixture::ChallengeOf(web.get(QString()).body).toUtf8();
        // Without a real challenge the posts would be refused for that reason alone, and the cases
        // would prove nothing about their own damage.
        ASSERT_EQ(c.size(), 6);
        EXPECT_TRUE(refused(web.post(QStringLiteral("login"), b.body(c)))) << b.name;
    }
    // Those were wrong logins of OVRA enough to hold him: the right hash is refused as well
    // until the hold is over.
    const QString held = WebServerFixture::ChallengeOf(web.get(QString()).body);
    EXPECT_TRUE(refused(web.post(QStringLiteral("login"), WebServerFixture::LoginBody(QStringLiteral("OVRA"), WebTestPassword, held))));
    // Drops the hold the wrong logins built up. Without this the good login below would be refused
    // just as the one above was.
    StationLoginGuard().Forget();
    const QString c = WebServerFixture::ChallengeOf(web.get(QString()).body);
    // Kept in a variable because the very same bytes are posted twice, first as a good login and
    // then as the replay.
    const QByteArray login = WebServerFixture::LoginBody(QStringLiteral("OVRA"), WebTestPassword, c);
    EXPECT_TRUE(web.post(QStringLiteral("login"), login).body.contains("Main page"));
    EXPECT_EQ(web.server->Sessions().Count(), 1);
    // The session has to go before the replay, because refused() also wants a count of zero and
    // would fail whatever the server answered.
    web.server->Sessions().DeleteFromWebUser(QStringLiteral("OVRA"));
    EXPECT_TRUE(refused(web.post(QStringLiteral("login"), login))); // replayed
}

// The installation's default password is public: the right one is refused with what to do,
// by the form and by the applet, and opens no session; once changed, the login works.
TEST_F(WebLoginPage, TheDefaultPasswordIsRefusedUntilChangedAtTheStation)
{
    ASSERT_TRUE(SetOperatorPassword(web.kindDb(), QStringLiteral("OVRA"), QString::fromLatin1(DefaultOperatorPassword)));
    // MD5 tells upper from lower case, so only the first spelling gives the stored password's hash
    // and gets the advice. The second must get the ordinary refusal, which does not reveal that
    // the default is still set.
    for (const QString &typed : {QStringLiteral("qebw"), QStringLiteral("QEBW")}) {
        const WebReply r = web.login(QStringLiteral("OVRA"), typed);
        if (typed == QLatin1String("qebw")) {
            EXPECT_TRUE(r.body.contains("<br>This operator's password is still the installation's default. Change it at the station first.</body>"))
                << r.body.toStdString();
        } else {
            EXPECT_TRUE(refused(r)) << "a wrong hash stays a wrong password";
        }
        EXPECT_EQ(web.server->Sessions().Count(), 0);
    }
    const QString c = WebServerFixture::ChallengeOf(web.get(QString()).body);
    // The applet sends the same challenge hash as the form. Scrambling is only a layer over it,
    // with a different key for each value.
    const QString hash = Md5Lower(Md5Lower(QStringLiteral("qebw")) + c);
    const QByteArray body = "Username=" + JVWEncrypt(QStringLiteral("OVRA"), 0x3C).toUtf8() + "&password=" + JVWEncrypt(hash, 0xA1).toUtf8() +
                            "&hts=" + c.toUtf8();
    EXPECT_TRUE(web.post(QStringLiteral("JVLG"), body).body.contains("*This operator's password is still the installation's default."));
    EXPECT_EQ(web.server->Sessions().Count(), 0);

    ASSERT_TRUE(SetOperatorPassword(web.kindDb(), QStringLiteral("OVRA"), QStringLiteral("qebw-changed")));
    // The same operator now gets in, which shows that the refusals above hung on the password and
    // not on the operator.
    EXPECT_TRUE(web.login(QStringLiteral("OVRA"), QStringLiteral("qebw-changed")).body.contains("Main page"));
}

TEST_F(WebLoginPage, TheAppletLogsInWithScrambledValues)
{
    const QString c = WebServerFixture::ChallengeOf(web.get(QString()).body);
    const QString hash = Md5Lower(Md5Lower(WebTestPassword) + c);
    const QByteArray body = "Username=" + JVWEncrypt(QStringLiteral("OVRA"), 0x3C).toUtf8() + "&password=" + JVWEncrypt(hash, 0xA1).toUtf8() +
                            "&hts=" + c.toUtf8();
    // A good applet login is answered with an address after the asterisk, where the form gets the
    // main page.
    EXPECT_TRUE(web.post(QStringLiteral("JVLG"), body).body.contains("*http://"));
    EXPECT_EQ(web.server->Sessions().Count(), 1);
    const QString c2 = WebServerFixture::ChallengeOf(web.get(QString()).body);
    // Neither value is good here: the user name is too short to decode, and the hash was made for
    // the first challenge, not for c2. The applet must get its own form of the refusal.
    EXPECT_TRUE(web.post(QStringLiteral("JVLG"), "Username=ZZ&password=" + JVWEncrypt(hash, 1).toUtf8() + "&hts=" + c2.toUtf8())
                    .body.contains("*Invalid Username/Password.#"));
}

TEST(JVWCipher, RoundTripsAndRefusesDamagedTexts)
{
    // Made before the first decoding, because the log searched at the end of the test is looked up
    // in this folder.
    TempProgramFolder folder;
    for (const QString &plain : {QStringLiteral("OVRA"), QStringLiteral("a"), QStringLiteral("Zoë 東京"), QString(200, QLatin1Char('x'))})
        for (int key : {0, 0x5A, 0xFF}) EXPECT_EQ(JVWDecrypt(JVWEncrypt(plain, quint8(key))), plain);
    const struct {
        QString in;
        bool logged;
    } cases[] = {
        {QString(), false},
        {QStringLiteral("7"), false},
        {QStringLiteral("AB"), false},
        {QStringLiteral("AB123"), false},             // 2 to 5 characters: nothing
        {JVWEncrypt(QStringLiteral("OVRA"), 9) + QStringLiteral("12"), false}, // trailing digits passed over
        {QStringLiteral("ZZ000000"), true},           // key not hexadecimal
        {QStringLiteral("0A0B0C"), true},             // check byte wrong
        {QStringLiteral("00") + QString(4 * 1100, QLatin1Char('0')), true}, // too long
        {QStringLiteral("0000G1"), true},
    };
    for (const auto &c : cases) {
        const QString out = JVWDecrypt(c.in);
        // The scrambling gives the same text for the same input and key, so making it again here
        // picks out the one case that still decodes.
        if (c.in.startsWith(JVWEncrypt(QStringLiteral("OVRA"), 9))) EXPECT_EQ(out, QStringLiteral("OVRA"));
        else EXPECT_TRUE(out.isEmpty()) << c.in.left(20).toStdString();
    }
    EXPECT_TRUE(logHas(folder, QStringLiteral("<W.JVWDCP>:")));
}

TEST(JVWCipher, SeededFuzz)
{
    TempProgramFolder folder;
    // The fixed seed repeats the same draws on each run, so a failing round can be reproduced.
    QRandomGenerator random(61);
    const QString alphabet = QStringLiteral("0123456789ABCDEFabcdefGz %\u00e9");
    for (int round = 0; round < 5000; ++round) {
        // Odd rounds start from a well-formed text and damage it, even rounds build one from
        // nothing but random characters.
        QString in = round % 2 ? JVWEncrypt(QString::number(random.generate()), quint8(random.bounded(256))) : QString();
        const int extra = int(random.bounded(12));
        // The position may equal the current length, which appends. For an empty text bounded(1)
        // can give only 0. Up to 11 characters go in, and with none an odd round decodes an intact
        // text.
        for (int i = 0; i < extra; ++i) in.insert(qsizetype(random.bounded(int(in.size()) + 1)), alphabet.at(qsizetype(random.bounded(int(alphabet.size())))));
        const QString out = JVWDecrypt(in);
        // Two characters carry the key and four each character of the result, so 20 characters in
        // allow at most (20 - 2) / 4 = 4 out. An incomplete group adds nothing.
        EXPECT_LE(out.size(), qMax<qsizetype>(0, (in.size() - 2) / 4));
    }
}

TEST(WebIconStatus, OnlyAChangeInTheFirstSixCharactersOfAKnownDeviceCounts)
{
    TWebIconStatusList list;
    // The first status of an unknown device is stored but is not reported as a change.
    EXPECT_FALSE(list.RefreshIconStatus(QStringLiteral("Door1"), QStringLiteral("ABCDEF-1")));
    // The tag is right-aligned in a column of 12, here seven blanks and "Door1", and the status
    // follows at once.
    EXPECT_EQ(list.Entries(), QStringList{QStringLiteral("       Door1ABCDEF-1")});
    const struct {
        const char *status;
        bool raised;
    } steps[] = {{"ABCDEF-2", false}, {"ABCDEF", false}, {"ABCDEX-1", true}, {"ABCDEX-1", false}, {"AB", true}, {"", true}, {"", false}};
    // The order of the steps matters, as each status is compared with what the earlier ones left
    // stored. "AB" differs from "ABCDEX", the empty status differs from "AB", and a second empty
    // one changes nothing.
    for (const auto &s : steps) EXPECT_EQ(list.RefreshIconStatus(QStringLiteral("Door1"), QLatin1String(s.status)), s.raised) << s.status;
    // A change beyond position 6 leaves the entry as it was.
    EXPECT_FALSE(list.RefreshIconStatus(QStringLiteral("Door2"), QStringLiteral("OK0000A")));
    EXPECT_FALSE(list.RefreshIconStatus(QStringLiteral("Door2"), QStringLiteral("OK0000B")));
    QString status;
    ASSERT_TRUE(list.StatusOf(QStringLiteral("Door2"), status));
    EXPECT_EQ(status, QStringLiteral("OK0000A"));
    // A tag longer than the column keeps one entry.
    for (int i = 0; i < 3; ++i) list.RefreshIconStatus(QStringLiteral("AVeryLongDoorTag"), QStringLiteral("S%1").arg(i));
    // Door1, Door2 and the long tag. Its 16 characters overflow the column uncut, and the second
    // and third calls must still find the entry the first one made.
    EXPECT_EQ(list.Entries().size(), 3);
    EXPECT_EQ(list.Entries().last(), QStringLiteral("AVeryLongDoorTagS2"));
}

TEST(WebIconStatus, TheServersFlagRisesOnlyForAKnownDevicesChange)
{
    WebServerFixture web;
    ASSERT_TRUE(web.dbOk());
    TWebIconStatusList list;
    InstallWebIconStatus(*web.server, list);
    // Makes Door1 known, which must leave the flag down. The test never lowers the flag, so both
    // checks for false have to come before the real change to "ALARM".
    web.server->RefreshIconStatus(QStringLiteral("Door1"), QStringLiteral("NORMAL"));
    EXPECT_FALSE(web.server->IconChanged());
    web.server->RefreshIconStatus(QStringLiteral("Door1"), QStringLiteral("NORMALX"));
    EXPECT_FALSE(web.server->IconChanged());
    web.server->RefreshIconStatus(QStringLiteral("Door1"), QStringLiteral("ALARM"));
    EXPECT_TRUE(web.server->IconChanged());
}
