// What a web operator may open and do follows his web rights, whatever link he types: a
// running station (the real main window, its web server started by the form) on either
// database kind, operators logged in over HTTP on 127.0.0.1, and every page, list, feed,
// report and command asked for by an operator who holds only its right (served) and by one
// who holds every right but it (refused).
#include "ScratchServerDb.h"
#include "core/TypedServices.h"
#include "core/WebServerSwitch.h"
#include "StationGuard.h"
#include "WebTestSupport.h"

#include "app/KamuWinMain.h"
#include "core/TextScramblers.h"
#include "net/web/WebServer.h"

#include <QDir>

#include <memory>

namespace web_rights_test {

// The path is joined at compile time, so STATION_SOURCE_DIR has to be a string literal. SetUp
// appends bare file names to it and relies on the closing slash.
QString rightsWebFolder() { return QStringLiteral(STATION_SOURCE_DIR "/web/"); }
// Searched for as a substring of the reply body, so it must match the server's wording to the
// letter, the space before the exclamation mark included. A reply that merely words the refusal
// differently would count as served.
const QByteArray rightsRefusal = "No right for this command !";

// One request and the right it needs. The same path can stand for two rights when the body
// decides: wc004 needs right 12 with CDB=1 and right 13 with CDB=0.
struct PageCase {
    // Counted from 1 as a position in the 19-letter rights string, so right 2 is the letter at
    // index 1.
    int Right; // 0: a live session is enough
    // Written without the leading slash and the token; ask() adds both.
    const char *Path;
    const char *Body; // null for a GET
};

// Device tags that name nothing: a command that is let through fails without reaching a line.
const PageCase rightsCases[] = {
    {1, "cardlist1", nullptr},          {1, "cardlist2", nullptr},          {1, "cardlist3", nullptr},
    {1, "photolist", nullptr},          {1, "_[001001]_CNPAG", nullptr},    {1, "_[001001]_CX02", nullptr},
    {1, "srhcard", "srh=Ann"},          {2, "rdrlist", nullptr},            {2, "_[Door1]_RNPAG", nullptr},
    {2, "_[Door1]_RX02", nullptr},      {2, "srhctrl", "srh=Door"},         {3, "tmlist", nullptr},
    {3, "srhtm", "srh=x"},              {4, "tzlist", nullptr},             {4, "_[A02]_NXPAG", nullptr},
    {5, "acclist", nullptr},            {5, "_[A01]_FRPAG", nullptr},       {6, "dptlist", nullptr},
    {7, "poslist", nullptr},            {8, "hollist", nullptr},            {9, "puldr", nullptr},
    {9, "dashbrd", nullptr},            {9, "_[NOPE]_WX001", nullptr},      {9, "wc001", "dev1=NOPE"},
    {10, "sparam", nullptr},            {10, "_[NOPE]_WX002", nullptr},     {10, "wc002", "dev1=NOPE"},
    {11, "scsignal", nullptr},          {11, "_[NOPE]_WX003", nullptr},     {11, "_[NOPE]_WX005", nullptr},
    {11, "_[NOPE]_WX006", nullptr},     {11, "_[NOPE]_WX007", nullptr},     {11, "_[NOPE]_WX008", nullptr},
    {11, "_[NOPE]_WX009", nullptr},     {11, "wc003", "dev1=NOPE"},         {12, "inscrd", nullptr},
    {12, "_[NOPE]_WX010", nullptr},     {12, "wc004", "CDB=1&dev1=NOPE"},   {13, "delcrd", nullptr},
    {13, "_[NOPE]_WX011", nullptr},     {13, "wc004", "CDB=0&dev1=NOPE"},   {14, "vercrd", nullptr},
    {14, "_[NOPE]_WX012", nullptr},     {14, "wc005", "dev1=NOPE"},         {15, "accrep", nullptr},
    {15, "tranlist1", "Ctrl_opt=Door1&d_date1=01/03/2024&Tran_opt=All"}, {16, "tmsrep", nullptr},
    {16, "tmsrp2", nullptr},            {16, "attend", "Dept1=Sales&Dept2=Sales&d_date1=01/03/2024&d_date2=01/03/2024"},
    {16, "attnd2", "D_DATE1=Mar&D_DATE2=2024"}, {17, "fzlist", nullptr}, {18, "facclist", nullptr},
    {19, "oltran1", nullptr},           {19, "data.xml", nullptr},          {0, "main", nullptr},
    {0, "qvabt", nullptr},              {0, "qvhlp", nullptr},
};

class WebRights : public ::testing::TestWithParam<DbKind> {
protected:
    void SetUp() override
    {
        // Only the server kind needs PostgreSQL. After a skip or a failed assertion in here
        // TearDown still runs, possibly with no form made.
        if (server()) {
            SKIP_WITHOUT_POSTGRES();
            serverDb = std::make_unique<ScratchServerDb>(folder, ScratchServerDb::StationTables);
        }
        // The station gets its own copy of the web files, so nothing it does there touches the
        // source tree. Only plain files at the top level are copied, not subfolders.
        const QString web = folder.file(QStringLiteral("web/"));
        QDir().mkpath(web);
        for (const QString &name : QDir(rightsWebFolder()).entryList(QDir::Files)) QFile::copy(rightsWebFolder() + name, web + name);
        // Written before FormCreate so that the settings are there when the station starts.
        // IPPort=0 names no fixed port, which is why the tests ask ListeningPort() where to
        // connect.
        folder.write(server() ? QStringLiteral("ZarvPro.ini") : QStringLiteral("Zarvwin.ini"),
                     ("[Web Server]\r\nWebEnabled=1\r\nIPPort=0\r\nWebControl=1\r\n[Folders]\r\nWEB=" + web + "\r\n").toUtf8());
        // Answers each message box with 0, so the run does not wait for somebody at the screen.
        MsgBox::SetResponder([](const MsgBox::Request &) { return 0; });
        form = std::make_unique<TKamuWinMain>();
        // The kind decides both the ini name above and the command line here, and the two have to
        // stay in step. The log lines are printed because a failed start says little by itself.
        ASSERT_TRUE(form->FormCreate(server() ? QStringList{"kamuwin", "/ZQP"} : QStringList{"kamuwin"}))
            << folder.logLines().join('\n').toStdString();
        ASSERT_TRUE(Service<IWebServerSwitch>()->StartServer());
        ASSERT_NE(form->Part<TWebServer>(), nullptr);
        ASSERT_TRUE(form->Part<TWebServer>()->IsListening());
        // These rows are what the case table refers to: Door1 in the reader pages, 001001 in the
        // card pages and Sales in the attendance reports.
        for (const char *sql : {"insert into rdrmain (Tag_Name, Controller_Type) values ('Door1', 'OV4800')",
                                "insert into user1 (tag_name) values ('Sales')",
                                "insert into cards (staff_number, card_number, name, user1) values ('S1001', '001001', 'Ann Lee', 'Sales')"})
            ASSERT_TRUE(form->RunSQL(QString::fromLatin1(sql), {}, false)) << sql;
    }
    void TearDown() override
    {
        // The server is a part of the form, so it is stopped while the form still exists. The test
        // for null covers a SetUp that ended early.
        if (form) Service<IWebServerSwitch>()->StopServer();
        form.reset();
    }
    bool server() const { return GetParam() == DbKind::Server; }

    // An operator of a level of its own with these web rights.
    void addOperator(const QString &user, const QString &rights)
    {
        // The password follows from the name, ONLY3 giving only3-pw9, and login() derives it the
        // same way. Change both together.
        const QString password = user.toLower() + QStringLiteral("-pw9");
        // The server database holds the password in its EncID form, the local one holds it as
        // typed.
        const QString stored = server() ? EncID(password) : password;
        // The user name doubles as the priority level, which gives each operator a level nobody
        // else shares unless a test moves him.
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into sysopr (UserID, Name, Password, FileName, Priority_Lvl, Photo) values (:u, :u, :p, '', :l, 'All')"),
                                 {{QStringLiteral("u"), user}, {QStringLiteral("p"), stored}, {QStringLiteral("l"), user}}, false));
        // Web rights belong to the level, not to the operator, so this row is keyed by the level
        // name stored in sysopr above.
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into webacc (tag_name, optionlist) values (:l, :o)"),
                                 {{QStringLiteral("l"), user}, {QStringLiteral("o"), rights}}, false));
    }
    // Logs the operator in over HTTP; the token of his links.
    QString login(WebClient &c, const QString &user)
    {
        // The login page has to be fetched first: it carries the challenge that goes into the
        // login body, and a challenge is good for one login.
        c.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        const QString challenge = WebServerFixture::ChallengeOf(c.next().body);
        const QByteArray body = WebServerFixture::LoginBody(user, user.toLower() + QStringLiteral("-pw9"), challenge);
        c.send("POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        const WebReply r = c.next();
        EXPECT_TRUE(r.body.contains("id=\"mainpage\"")) << user.toStdString() << ": " << r.body.left(300).toStdString();
        // The token is built from the server's own session table instead of being picked out of
        // the page. This works because the server runs in the same process.
        return WebEncrypt(form->Part<TWebServer>()->Sessions().LinkText(user.toUpper()));
    }
    WebReply ask(WebClient &c, const PageCase &p, const QString &token)
    {
        // The token is the whole query string, as in /rdrlist?token, for a POST as well as for a
        // GET.
        const QByteArray path = "/" + QByteArray(p.Path) + "?" + token.toLatin1();
        if (!p.Body) {
            c.send("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        } else {
            // Content-Length is counted from the bytes sent: srh=Ann gives 7. A wrong count would
            // put the following requests on this connection out of step.
            const QByteArray body(p.Body);
            c.send("POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        }
        return c.next();
    }
    void logout(WebClient &c, const QString &token)
    {
        // Ending the session frees its slot. The first test logs in 38 operators in turn, more
        // than the 25 sessions the server allows at once.
        c.send("GET /LOGOUT1?" + token.toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        EXPECT_TRUE(IsLoginPage(c.next()));
    }

    // Members are destroyed from the last to the first, so the form goes before the database and
    // the folder it works on, and the guard goes last. Keep this order.
    StationGlobalsGuard guard;
    TempProgramFolder folder;
    std::unique_ptr<ScratchServerDb> serverDb;
    std::unique_ptr<TKamuWinMain> form;
};

} // namespace web_rights_test
using namespace web_rights_test;

TEST_P(WebRights, EveryPageAndCommandIsServedWithItsRightAndRefusedWithoutIt)
{
    // One connection carries all the requests of the test, so each reply has to be read before the
    // next request is sent.
    WebClient c(form->Part<TWebServer>()->ListeningPort());
    ASSERT_TRUE(c.connected());
    for (int right = 1; right <= 19; ++right) {
        // For right 3 the first string becomes NNYNN and so on, the second YYNYY and so on, each
        // 19 letters long. Together they show that the letter at this position alone decides.
        QString only(19, QLatin1Char('N')), but(19, QLatin1Char('Y'));
        only[right - 1] = QLatin1Char('Y');
        but[right - 1] = QLatin1Char('N');
        const QString onlyUser = QStringLiteral("ONLY%1").arg(right), butUser = QStringLiteral("BUT%1").arg(right);
        addOperator(onlyUser, only);
        addOperator(butUser, but);
        for (const auto &[user, holds] : {std::pair{onlyUser, true}, std::pair{butUser, false}}) {
            const QString token = login(c, user);
            for (const PageCase &p : rightsCases) {
                // Cases that need only a session run once, in the round for right 1, for both of
                // its operators. They are not repeated for the other 18 rights.
                if (p.Right != right && !(p.Right == 0 && right == 1)) continue;
                const WebReply r = ask(c, p, token);
                const bool served = p.Right == 0 || holds;
                // Fatal, since after a cut reply the later ones could no longer be matched to
                // their requests.
                ASSERT_TRUE(r.complete) << user.toStdString() << " " << p.Path;
                // The login page does not contain the refusal either, so without this check a lost
                // session would pass for a served page.
                EXPECT_FALSE(IsLoginPage(r)) << user.toStdString() << " " << p.Path;
                // Served means no more than not refused: a command for the device NOPE gets past
                // the rights check and then finds no such device.
                EXPECT_EQ(r.body.contains(rightsRefusal), !served) << user.toStdString() << " " << p.Path << ": " << r.body.left(200).toStdString();
            }
            logout(c, token);
        }
    }
    // A refused command reached no controller and left no audit row.
    EXPECT_FALSE(logHas(folder, QStringLiteral("Sensor disarmed by")));
}

TEST_P(WebRights, ACardsOnlyOperatorSeesOnlyTheCardPanelsAndMenus)
{
    // One Y and 18 N: right 1, the card pages, and nothing else.
    addOperator(QStringLiteral("CARDS"), QStringLiteral("Y") + QString(18, QLatin1Char('N')));
    WebClient c(form->Part<TWebServer>()->ListeningPort());
    ASSERT_TRUE(c.connected());
    for (const bool control : {false, true}) {
        // Changed in the running station's settings, without a restart; the operator logs in anew
        // for each value.
        IniCfg.WebServer.WebControl = control;
        const QString token = login(c, QStringLiteral("CARDS"));
        const WebReply r = ask(c, PageCase{0, "main", nullptr}, token);
        // The page is put in lower case, so the texts searched for below must be in lower case too
        // or they could never be found.
        const QString page = QString::fromUtf8(r.body).toLower();
        for (const char *hidden : {"system configuration", "time attendance", "tranlist1", "rdrlist", "tmlist", "tzlist", "acclist",
                                   "oltran1", "puldr", "accrep", "tmsrep", "menu_o1.jpg", "menu_s1.jpg", "menu_1.jpg"})
            EXPECT_FALSE(page.contains(QLatin1String(hidden))) << hidden << (control ? " (web control on)" : " (web control off)");
        // Without web control the main page's panels are the operator's way in.
        if (!control) EXPECT_TRUE(page.contains(QLatin1String("cardlist1")));
        // Needed before the second round, because a login while the same user's session is open is
        // turned away.
        logout(c, token);
    }
}

// The rights of a live session are its operator's as they stand at each request: a right
// withdrawn, a level changed or the operator deleted counts at his next request, not at his
// next login.
TEST_P(WebRights, ARightWithdrawnALevelChangedOrTheOperatorDeletedCountsAtTheNextRequest)
{
    addOperator(QStringLiteral("LIVE"), QString(19, QLatin1Char('Y')));
    addOperator(QStringLiteral("OTHER"), QString(19, QLatin1Char('Y')));
    WebClient c(form->Part<TWebServer>()->ListeningPort());
    ASSERT_TRUE(c.connected());
    const QString token = login(c, QStringLiteral("LIVE"));
    // rdrlist needs right 2, so the second letter of the rights strings below is the one that
    // decides.
    const PageCase readers{2, "rdrlist", nullptr};
    // A null sql changes nothing and asks with the rights as they stand.
    struct Step {
        const char *what;
        const char *sql;
        bool served;
    };
    // The steps build on each other, so their order matters. LIVE's own row still has N at right 2
    // when the operator moves to OTHER; being served then proves that the new level is read. From
    // there on only OTHER's row counts.
    const Step steps[] = {
        {"as logged in", nullptr, true},
        {"its right withdrawn", "update webacc set optionlist='YNYYYYYYYYYYYYYYYYY' where tag_name='LIVE'", false},
        {"moved to a level that has it", "update sysopr set Priority_Lvl='OTHER' where UserID='LIVE'", true},
        {"that level's right withdrawn", "update webacc set optionlist='YNYYYYYYYYYYYYYYYYY' where tag_name='OTHER'", false},
        {"given back", "update webacc set optionlist='YYYYYYYYYYYYYYYYYYY' where tag_name='OTHER'", true},
    };
    for (const Step &step : steps) {
        if (step.sql) ASSERT_TRUE(form->RunSQL(QString::fromLatin1(step.sql), {}, false)) << step.what;
        // The token from the single login is used throughout, so a changed answer cannot come from
        // a new session.
        const WebReply r = ask(c, readers, token);
        ASSERT_TRUE(r.complete) << step.what;
        // A refusal must leave the session open, or the later steps would fail for another reason.
        EXPECT_FALSE(IsLoginPage(r)) << step.what;
        EXPECT_EQ(r.body.contains(rightsRefusal), !step.served) << step.what << ": " << r.body.left(200).toStdString();
    }
    // The operator deleted: his session ends at its next request, and no page is served.
    ASSERT_TRUE(form->RunSQL(QStringLiteral("delete from sysopr where UserID='LIVE'"), {}, false));
    const WebReply r = ask(c, readers, token);
    ASSERT_TRUE(r.complete);
    EXPECT_TRUE(r.body.contains("Session Expired")) << r.body.left(300).toStdString();
    // Index 0 means that no session has this name: the request above removed it, it did not merely
    // answer with an error.
    EXPECT_EQ(form->Part<TWebServer>()->Sessions().GetWebUserIdx(QStringLiteral("LIVE")), 0);
    // The main page needs no right, so this refusal is about the session and not about rights.
    EXPECT_TRUE(ask(c, PageCase{0, "main", nullptr}, token).body.contains("Session Expired"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, WebRights, ::testing::Values(DbKind::Local, DbKind::Server), KindName);
