// The dispatcher: replies and their headers, login, sessions, the live feeds and the static
// files, on a station database of either kind.
#include "WebTestSupport.h"

#include "core/StreamCipher.h"
#include "core/TextScramblers.h"
#include "platform/Clock.h"

#include <sys/stat.h>

namespace {
// Each test gets a new station and server, once per database kind. The text of web->token() is
// appended straight to a path, so it brings its own question mark.
class WebDispatch : public ::testing::TestWithParam<DbKind> {
protected:
    void SetUp() override
    {
        // A skip leaves web null, which the reset in TearDown tolerates.
        if (GetParam() == DbKind::Server) SKIP_WITHOUT_POSTGRES();
        web = std::make_unique<WebServerFixture>(GetParam());
        ASSERT_TRUE(web->dbOk());
    }
    void TearDown() override
    {
        // The clock is released here and not at the end of a test, so a failed ASSERT cannot leave
        // a frozen clock to the tests that follow. Releasing it when it was never set has to be
        // harmless, as many tests do not set it.
        web.reset();
        TestClock::Release();
    }
    std::unique_ptr<WebServerFixture> web;
};

// A file that cannot be opened reads the same as an empty one.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

TEST_P(WebDispatch, RepliesCarryTheFixedHeadersAndTheBodyLengthWithItsLineEnd)
{
    const QByteArray raw = web->server->ProcessWebRequest("GET / HTTP/1.1\r\n\r\n");
    const WebReply r = SplitReply(raw);
    ASSERT_TRUE(r.complete);
    // Takes off the line end the server adds after the page. The length header counts those two
    // bytes: a page of 100 bytes is announced as 102.
    const QByteArray page = r.body.left(r.body.size() - 2);
    // The head is compared as a whole, so the order, spacing and fixed values of the headers are
    // part of the rule.
    EXPECT_EQ(r.head, "HTTP/1.1 200 OK\r\nCache-Control: no-cache, must-revalidate\r\nExpires: Mon, 26 Jul 1997 05:00:00 GMT\r\n"
                      "Content-Type: text/html; charset=UTF-8\r\nContent-Length: " +
                          QByteArray::number(page.size() + 2) + "\r\n");
    EXPECT_TRUE(r.body.endsWith("\r\n"));

    // No login comes before these requests: the pictures of the web folder are served without a
    // session.
    const WebReply gif = web->get(QStringLiteral("dot.gif"));
    EXPECT_EQ(gif.header("Content-Type"), "image/gif");
    EXPECT_EQ(gif.body, fileBytes(web->folder.file(QStringLiteral("web/dot.gif"))) + "\r\n");
    // The extension decides the type whatever its case.
    EXPECT_EQ(web->get(QStringLiteral("TITLE2.JPG")).header("Content-Type"), "image/jpg");

    // The applet class is deciphered from its stored form and sent at its exact size.
    const QByteArray klass("\xCA\xFE\xBA\xBE class bytes", 17);
    // The name on disk differs from the one asked for: the server maps lgg1.class to this stored
    // file.
    web->folder.write(QStringLiteral("web/_$JJJ$_"), StreamCipherBytes(klass, FileCipherKey, true));
    const WebReply cla = web->get(QStringLiteral("lgg1.class"));
    EXPECT_EQ(cla.header("Content-Type"), "image/jpg");
    // 17 bytes: the 16 written out and the literal's closing zero byte. The count shows that no
    // line end is added here, unlike for pages and pictures, and that a zero byte does not cut the
    // body short.
    EXPECT_EQ(cla.header("Content-Length"), QByteArray::number(klass.size()));
    EXPECT_EQ(cla.body, klass);
    // Serving the class leaves no file under this second name in the web folder.
    EXPECT_FALSE(QFile::exists(web->folder.file(QStringLiteral("web/_$KKK$_"))));

    // A request that is neither GET nor POST: an empty page.
    EXPECT_EQ(SplitReply(web->server->ProcessWebRequest("OPTIONS / HTTP/1.1\r\n\r\n")).body, "\r\n");
}

TEST_P(WebDispatch, TheRootAndLoginInAnyCaseGiveTheLoginPage)
{
    // The empty path is the root.
    for (const char *path : {"", "login", "LoGiN"}) {
        const WebReply r = web->get(QLatin1String(path));
        // The size of the challenge tells a real login page, whose challenge has been filled in,
        // from the bare template.
        EXPECT_EQ(WebServerFixture::ChallengeOf(r.body).size(), 6) << path;
        EXPECT_TRUE(r.body.contains("name=\"us\"") && r.body.contains("id=\"pw\"") && r.body.contains("name=\"phash\"")) << path;
    }
}

TEST_P(WebDispatch, LoginChecksTheDoubleHashAndOpensASessionWithItsRights)
{
    const WebReply bad = web->login(QStringLiteral("OVRA"), QStringLiteral("wrong"));
    EXPECT_TRUE(bad.body.contains("<br>Invalid Username/Password !</body>")) << bad.body.toStdString();
    // An unknown user gets the same message as a wrong password, so the reply does not tell which
    // names exist.
    const WebReply unknown = web->login(QStringLiteral("NOBODY"), WebTestPassword);
    EXPECT_TRUE(unknown.body.contains("Invalid Username/Password !"));
    // Neither failed attempt may take a slot in the session table.
    EXPECT_EQ(web->server->Sessions().Count(), 0);

    const WebReply ok = web->login();
    EXPECT_TRUE(ok.body.contains("Main page")) << ok.body.toStdString();
    ASSERT_EQ(web->server->Sessions().Count(), 1);
    // The default operator's level "All" has every web right in the single-station edition;
    // the networked edition takes the table's row.
    EXPECT_EQ(web->server->Sessions().GetWebAccessString(QStringLiteral("OVRA")), QString(19, QLatin1Char('Y')));

    // The open session wins: a second correct login is turned away and the first one stays as it
    // was.
    const WebReply again = web->login();
    EXPECT_TRUE(again.body.contains("<br>You have logged on other session.</body>"));
    EXPECT_EQ(web->server->Sessions().Count(), 1);

    // Logging out and in again works at once.
    EXPECT_TRUE(web->get(QStringLiteral("LOGOUT1") + web->token()).body.contains("name=\"hts\""));
    EXPECT_EQ(web->server->Sessions().Count(), 0);
    EXPECT_TRUE(web->login().body.contains("Main page"));
}

TEST_P(WebDispatch, TheTwentySixthLoginMeetsTheLimit)
{
    // Fills all the slots directly in the table, without 25 logins. The names U0 to U24 differ
    // from OVRA, so the login below meets the full table and not the rule of one session per user.
    for (int i = 0; i < TWebSessions::Capacity; ++i) web->server->Sessions().ManageThisUser(QStringLiteral("U%1").arg(i), QString());
    EXPECT_TRUE(web->login().body.contains("<br>Web access limit reached : 25<br></body>"));
}

TEST_P(WebDispatch, TwoLoginPagesBothLogInAndAChallengeIsUsedOnce)
{
    // A second operator is needed because one user cannot hold two sessions. The password is
    // stored the way each kind keeps it, through EncID only on the server.
    ASSERT_TRUE(web->kindDb().exec(QStringLiteral("insert into sysopr (UserID, Name, Password, FileName, Priority_Lvl, Photo) "
                                                   "values ('SECOND', 'Second', :pw, '', 'All', '')"),
                                    {{QStringLiteral("pw"), GetParam() == DbKind::Server ? EncID(QStringLiteral("pw2")) : QStringLiteral("pw2")}}));
    // Both pages are fetched before either login, as with two browsers open at once. Handing out
    // c2 must not cancel c1.
    const QString c1 = WebServerFixture::ChallengeOf(web->get(QString()).body);
    const QString c2 = WebServerFixture::ChallengeOf(web->get(QString()).body);
    ASSERT_NE(c1, c2);
    EXPECT_TRUE(web->post(QStringLiteral("login"), WebServerFixture::LoginBody(QStringLiteral("OVRA"), WebTestPassword, c1)).body.contains("Main page"));
    EXPECT_TRUE(web->post(QStringLiteral("login"), WebServerFixture::LoginBody(QStringLiteral("SECOND"), QStringLiteral("pw2"), c2)).body.contains("Main page"));
    EXPECT_EQ(web->server->Sessions().Count(), 2);
    // A captured login sent again fails, even after the session ended.
    web->server->Sessions().DeleteFromWebUser(QStringLiteral("OVRA"));
    // The hash is still correct and OVRA has no session any more, so the refusal can only come
    // from c1 having been spent by the first login.
    EXPECT_TRUE(web->post(QStringLiteral("login"), WebServerFixture::LoginBody(QStringLiteral("OVRA"), WebTestPassword, c1))
                    .body.contains("Invalid Username/Password !"));
}

TEST_P(WebDispatch, CommandsKeepTheirArgumentAndUnknownOnesGiveTheMainFile)
{
    ASSERT_TRUE(web->login().body.contains("Main page"));
    QString seenArg, seenCommand, seenUser;
    // Puts the test's own handler under WX001. It writes to local variables by reference, so they
    // have to outlive the requests that call it.
    web->server->SetGetCommand(QStringLiteral("WX001"), [&](TWebRequestContext &c, QString &) {
        seenArg = c.Argument;
        seenCommand = c.Command;
        seenUser = c.User;
        return QByteArray("door page");
    });
    bool listCalled = false;
    // CARDLIST1 gets a handler too, to show below that the form with brackets does not reach it.
    web->server->SetGetCommand(QStringLiteral("CARDLIST1"), [&](TWebRequestContext &, QString &) {
        listCalled = true;
        return QByteArray();
    });
    // In _[Door1]_WX001 the brackets hold the argument and the rest is the command. The server
    // adds the line end to what the handler returns.
    EXPECT_EQ(web->get(QStringLiteral("_[Door1]_WX001") + web->token()).body, "door page\r\n");
    EXPECT_EQ(seenArg, QStringLiteral("Door1"));
    EXPECT_EQ(seenCommand, QStringLiteral("WX001"));
    // The user comes from the session behind the token; the path does not name one.
    EXPECT_EQ(seenUser, QStringLiteral("OVRA"));
    // CARDLIST1 is a known name, but not as a command with an argument in brackets, so the main
    // file is sent instead.
    EXPECT_TRUE(web->get(QStringLiteral("_[x]_CARDLIST1") + web->token()).body.contains("Main page"));
    EXPECT_FALSE(listCalled);
    // A POST command without its handler answers an empty page once the session is checked.
    EXPECT_EQ(web->post(QStringLiteral("TRANLIST1") + web->token(), "a=1").body, "\r\n");
    // The session is checked before the handler is looked for: without a token the answer is the
    // expired page and not the empty one.
    EXPECT_TRUE(web->post(QStringLiteral("TRANLIST1"), "a=1").body.contains("Session Expired ! (Code 2)"));
}

TEST_P(WebDispatch, SessionsExpireAfterTheIdleLimitAndWithoutATokenThereIsNone)
{
    // Set before the login, so that the session's idle time starts at exactly 10:00:00.
    TestClock::Set(QDateTime(QDate(2024, 3, 1), QTime(10, 0, 0)));
    ASSERT_TRUE(web->login().body.contains("Main page"));
    const QString tok = web->token();
    // The session is still alive at exactly 60 seconds. Had the feed request counted as activity,
    // the one-second step that follows would not end the session.
    TestClock::Advance(60 * 1000);
    EXPECT_EQ(web->get(QStringLiteral("live.xml") + tok).body, "*\r\n"); // the feed does not count as activity
    TestClock::Advance(1000);
    // Code 1 means that a session was found but had idled too long, here 61 seconds, and it is
    // removed by this very request. Code 2 means that the link names no session, which is why the
    // same link gives Code 2 next time.
    EXPECT_TRUE(web->get(QStringLiteral("MAIN") + tok).body.contains("Session Expired ! (Code 1)"));
    EXPECT_EQ(web->server->Sessions().Count(), 0);
    EXPECT_TRUE(web->get(QStringLiteral("MAIN") + tok).body.contains("Session Expired ! (Code 2)"));
    EXPECT_TRUE(web->get(QStringLiteral("MAIN")).body.contains("Session Expired ! (Code 2)"));

    // 500 seconds in the settings count as 300.
    IniCfg.WebServer.WebExpiredSec = 500;
    ASSERT_TRUE(web->login().body.contains("Main page"));
    // Alive at 300 seconds and gone at 301, although the setting says 500.
    TestClock::Advance(300 * 1000);
    EXPECT_EQ(web->get(QStringLiteral("live.xml") + web->token()).body, "*\r\n");
    TestClock::Advance(1000);
    // The timer removes idle sessions by itself, without a request from the user.
    web->server->Timer1Timer();
    EXPECT_EQ(web->server->Sessions().Count(), 0);
}

TEST_P(WebDispatch, AForgedOrMissingTokenNeverReachesASession)
{
    ASSERT_TRUE(web->login().body.contains("Main page"));
    // A token with the right user but not the session's secret, as an old clock-based one.
    const QString forged = QLatin1Char('?') + WebEncrypt(QStringLiteral("20240301100000OVRA"));
    // This token is well formed and names a user who is logged in; only its first 14 characters
    // are wrong. That must look the same as having no session.
    EXPECT_TRUE(web->get(QStringLiteral("MAIN") + forged).body.contains("Session Expired ! (Code 2)"));
    // The feeds answer in one character: an underscore without a session, an asterisk for a live
    // one with nothing new.
    EXPECT_EQ(web->get(QStringLiteral("live.xml")).body, "_\r\n");
    EXPECT_EQ(web->get(QStringLiteral("livem.xml") + forged).body, "_\r\n");
    EXPECT_EQ(web->get(QStringLiteral("live.xml") + QStringLiteral("?") + QString(5000, QLatin1Char('q'))).body, "_\r\n");
    // The real session goes on.
    EXPECT_EQ(web->server->Sessions().Count(), 1);
    EXPECT_EQ(web->get(QStringLiteral("live.xml") + web->token()).body, "*\r\n");
}

TEST_P(WebDispatch, TheIconFeedReportsEachChangeOnce)
{
    ASSERT_TRUE(web->login().body.contains("Main page"));
    QHash<QString, QString> states;
    // The hook reports a change only for a device already seen whose status differs. Door1's first
    // OK therefore returns false and the later DOWN returns true.
    web->server->Hooks.RefreshIconStatus = [&](const QString &device, const QString &status) {
        const bool known = states.contains(device), changed = known && states.value(device) != status;
        states.insert(device, status);
        return changed;
    };
    const QString tok = web->token();
    EXPECT_EQ(web->get(QStringLiteral("livem.xml") + tok).header("Content-Type"), "text/xml; charset=UTF-8");
    web->server->RefreshIconStatus(QStringLiteral("Door1"), QStringLiteral("OK"));
    EXPECT_EQ(web->get(QStringLiteral("livem.xml") + tok).body, "*\r\n");
    web->server->RefreshIconStatus(QStringLiteral("Door1"), QStringLiteral("DOWN"));
    // The hash sign reports the change and reading it uses it up, so the same request right after
    // gets the asterisk again.
    EXPECT_EQ(web->get(QStringLiteral("livem.xml") + tok).body, "#\r\n");
    EXPECT_EQ(web->get(QStringLiteral("livem.xml") + tok).body, "*\r\n");
}

TEST_P(WebDispatch, TheLiveListShowsTheLatestFifteenOldestFirstInSlotColours)
{
    ASSERT_TRUE(web->login().body.contains("Main page"));
    const QString tok = web->token();
    const WebReply empty = web->get(QStringLiteral("DATA.XML") + tok);
    EXPECT_EQ(empty.header("Content-Type"), "text/xml; charset=UTF-8");
    // With nothing to show there is still the heading row, with its seven cells.
    EXPECT_EQ(empty.body.count("<tr>"), 1);
    EXPECT_EQ(empty.body.count("<td bgcolor=#DDDD00><font color=#FFFFFF>"), 7);
    // One more than the list shows, so that the oldest drops out. The last argument marks an
    // alarm, here only for Door16, and the holder's name carries markup on purpose.
    for (int i = 1; i <= 16; ++i)
        web->server->InsertWebTran(QStringLiteral("Door%1").arg(i), QStringLiteral("01/03/2024"), QStringLiteral("10:00"),
                                   QStringLiteral("Lobby"), QStringLiteral("000123"), QStringLiteral("Holder <b>%1</b>").arg(i),
                                   QStringLiteral("Valid"), i == 16);
    const QByteArray body = web->get(QStringLiteral("DATA.XML") + tok).body;
    // The heading and 15 transactions.
    EXPECT_EQ(body.count("<tr>"), 16);
    // The bracket after Door1 matters: without it Door10 to Door16 would match as well.
    EXPECT_FALSE(body.contains("&nbsp;&nbsp;Door1<"));
    const qsizetype first = body.indexOf("&nbsp;&nbsp;Door2<"), last = body.indexOf("&nbsp;&nbsp;Door16<");
    ASSERT_GE(first, 0);
    EXPECT_GT(last, first);
    // Door2 sits in slot 2, Door16 (the alarm) in slot 16... the ring's slots give the colours.
    EXPECT_TRUE(body.contains("<tr><td bgcolor=#DDFFBB><font color=#009900>&nbsp;&nbsp;Door2</td>"));
    // The background goes by slot and the text by alarm: slots 2 and 16 share a background while
    // slot 3 has another, and only the alarm's text is red.
    EXPECT_TRUE(body.contains("<tr><td bgcolor=#DDFFBB><font color=#FF0000>&nbsp;&nbsp;Door16</td>"));
    EXPECT_TRUE(body.contains("<tr><td bgcolor=#DDFFAA><font color=#009900>&nbsp;&nbsp;Door3</td>"));
    // Text from the database is escaped on its way into the page, so a name cannot bring in tags
    // of its own.
    EXPECT_TRUE(body.contains("Holder &lt;b&gt;5&lt;/b&gt;"));
    EXPECT_FALSE(body.contains("<b>"));
}

// Every page, feed and text the station writes says it is UTF-8 and is; a file of the web
// folder says so only when it is, so a page kept in another code page is read by its own meta.
TEST_P(WebDispatch, RepliesDeclareTheCharsetTheirBodiesAreIn)
{
    const int savedLanguage = LangIDs.LanguageID;
    LangIDs.LanguageID = 1;
    ASSERT_TRUE(web->login().body.contains("Main page"));
    const QString tok = web->token();
    web->server->InsertWebTran(QStringLiteral("大门"), QStringLiteral("01/03/2024"), QStringLiteral("10:00"), QStringLiteral("Lobby"),
                               QStringLiteral("000123"), QStringLiteral("张伟明"), QStringLiteral("Valid"), false);
    const WebReply feed = web->get(QStringLiteral("DATA.XML") + tok);
    // The language is a global shared by the whole test program, so it is put back before the feed
    // is checked.
    LangIDs.LanguageID = savedLanguage;
    EXPECT_EQ(feed.header("Content-Type"), "text/xml; charset=UTF-8");
    EXPECT_TRUE(feed.body.startsWith("<?xml version=\"1.0\"  encoding=\"UTF-8\" ?>"));
    EXPECT_TRUE(QString::fromUtf8(feed.body).contains(QStringLiteral("张伟明")));
    EXPECT_TRUE(QString::fromUtf8(feed.body).contains(QStringLiteral("大门")));

    const WebReply login = web->get(QString());
    EXPECT_EQ(login.header("Content-Type"), "text/html; charset=UTF-8");
    EXPECT_TRUE(login.body.contains("charset=utf-8"));

    // Plain ASCII is valid UTF-8. In gbk.js the byte D5 opens a two-byte sequence but C5 cannot
    // continue it, and cut.js ends after two bytes of a three-byte character, so neither may claim
    // UTF-8. The last row asks for an unknown name and gets the main file, zw1.htm.
    const struct {
        const char *file;
        QByteArray bytes;
        const char *path;
        QByteArray type;
    } files[] = {
        {"web/plain.js", "var a = 1;", "plain.js", "text/html; charset=UTF-8"},
        {"web/names.js", QStringLiteral("var n = '张伟明 José';").toUtf8(), "names.js", "text/html; charset=UTF-8"},
        {"web/gbk.js", QByteArray("var n = '\xD5\xC5\xCE\xB0';"), "gbk.js", "text/html"},
        {"web/cut.js", QByteArray("var n = 1; // \xE5\xBC"), "cut.js", "text/html"},
        {"web/zw1.htm", QByteArray("<html><meta charset=gbk>\xD5\xC5\xCE\xB0</html>"), "nosuch", "text/html"},
    };
    for (const auto &f : files) {
        web->folder.write(QLatin1String(f.file), f.bytes);
        const WebReply r = web->get(QLatin1String(f.path) + tok);
        EXPECT_EQ(r.header("Content-Type"), f.type) << f.file;
        // Shows that the reply is the file just written and not some other page with the same
        // type.
        EXPECT_TRUE(r.body.startsWith(f.bytes.left(8))) << f.file;
    }
}

TEST_P(WebDispatch, StaticPathsStayInTheirFolders)
{
    // Lies one level above the web folder and holds a word that is easy to spot if it ever reaches
    // a reply.
    web->folder.write(QStringLiteral("ZarvPro.ini"), "[Secret]\r\nPassword=x\r\n");
    web->folder.write(QStringLiteral("Photo/my photo.jpg"), "JPEGDATA");
    // The ways out tried here are parent folders written plainly and with %2F or %5c, a %00 before
    // the extension, an absolute path and a drive letter. Each name also carries an extension of a
    // static file.
    for (const char *path : {"x.jpg/..%5c..%5cZarvPro.ini", "x.jpg/../../ZarvPro.ini", "..%2FZarvPro.ini%00.jpg", "%2F/etc/passwd.js",
                             "c:%5cwindows.gif", "photo/..%2F..%2FZarvPro.ini.jpg"}) {
        const WebReply r = web->get(QLatin1String(path));
        EXPECT_FALSE(r.body.contains("Secret")) << path;
        // A refused path answers with an empty page, typed as text even when the name ends like a
        // picture.
        EXPECT_EQ(r.body, "\r\n") << path;
        EXPECT_EQ(r.header("Content-Type"), "text/html; charset=UTF-8") << path;
    }
    // A holder's picture only within a session.
    EXPECT_EQ(web->get(QStringLiteral("photo/my%20photo.jpg")).body, "\r\n");
    ASSERT_TRUE(web->login().complete);
    // The %20 is decoded to a space, and photo finds the folder although it is written Photo on
    // disk.
    const WebReply photo = web->get(QStringLiteral("photo/my%20photo.jpg") + web->token());
    EXPECT_EQ(photo.body, "JPEGDATA\r\n");
    EXPECT_EQ(photo.header("Content-Type"), "image/jpg");
    // A link out of the web folder is refused as a missing file.
    ASSERT_TRUE(QFile::link(web->folder.file(QStringLiteral("ZarvPro.ini")), web->folder.file(QStringLiteral("web/link.js"))));
    // The name link.js looks harmless, so checking the path's text is not enough: what counts is
    // where the link leads.
    EXPECT_EQ(web->get(QStringLiteral("link.js")).body, "\r\n");
}

TEST_P(WebDispatch, TheWebLogKeepsTheLatestHundredLinesInViewAndAllInTheMonthFile)
{
    // The log names operators and what they did: it is the station's user's alone, whatever the umask.
    const mode_t savedMask = ::umask(022);
    // Five lines more than the view keeps.
    for (int i = 1; i <= 105; ++i) web->server->WSMemo_Show(QStringLiteral("line %1").arg(i));
    ::umask(savedMask);
    // Under a umask of 022 a file created the ordinary way would be readable by everybody, so the
    // log has to set its own permissions. Qt reports the current user's rights beside the owner's,
    // hence the four flags for read and write.
    EXPECT_EQ(QFile::permissions(web->folder.file(QStringLiteral("ZWeb") + Now().toString(QStringLiteral("yyMM")) + QStringLiteral(".log"))),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    const QStringList view = web->server->LogView();
    ASSERT_EQ(view.size(), TWebServer::LogViewLines);
    EXPECT_TRUE(view.first().endsWith(QStringLiteral(" line 6")));
    EXPECT_TRUE(view.last().endsWith(QStringLiteral(" line 105")));
    const QStringList file = fileLines(web->folder.file(QStringLiteral("ZWeb") + Now().toString(QStringLiteral("yyMM")) + QStringLiteral(".log")));
    ASSERT_EQ(file.size(), 105);
    // In the file the text follows the time without a space, while the view has one between them.
    // A reader of the month file depends on this layout.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\dline 1$")).match(file.first()).hasMatch()) << file.first().toStdString();
}


TEST_P(WebDispatch, ATransactionCodeReadsItsDescriptionOrItself)
{
    // The local table's column has a space in its name and needs the quotes; the server's has an
    // underscore.
    const QString column = GetParam() == DbKind::Server ? QStringLiteral("trans_code") : QStringLiteral("\"trans code\"");
    // Clears the code in case the station's table already has it. The result is not checked, since
    // having nothing to delete is fine.
    web->kindDb().exec(QStringLiteral("delete from trcode where ") + column + QStringLiteral("='q'"));
    ASSERT_TRUE(web->kindDb().exec(QStringLiteral("insert into trcode (") + column + QStringLiteral(", description) values ('q', 'Door it''s open')")));
    // The doubled quote in the SQL above stands for a single one in the stored text.
    EXPECT_EQ(web->server->GetTranText(QStringLiteral("q")), QStringLiteral("Door it's open"));
    // A code without a row comes back as it is. A quote as the code also shows that it does not
    // break the query.
    EXPECT_EQ(web->server->GetTranText(QStringLiteral("'")), QStringLiteral("'"));
    EXPECT_EQ(web->server->GetTranText(QString()), QString());
}

INSTANTIATE_TEST_SUITE_P(BothKinds, WebDispatch, ::testing::Values(DbKind::Local, DbKind::Server), KindName);
