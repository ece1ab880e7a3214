// With departmental access rights on, a web operator limited to some departments and
// controllers sees and commands only those, each one of his list (a department that sorts
// between two of his is not his); an operator of the group "All" sees everything. Through
// HTTP on 127.0.0.1, on both database kinds.
#include "AttendanceDb.h"
#include "WebPagesSupport.h"

#include "comm/trans/TransDayTables.h"
#include "core/DBIniSettings.h"
#include "core/DeptAccess.h"
#include "net/web/WebReports.h"
#include "net/web/WebTables.h"

namespace web_limits_test {

// Builds a small station whose three departments, two doors and three holders are laid out so that
// a department limit and a controller limit each hide something the other would let through.
// LIMITED belongs to group G1 (Alpha and Gamma, Door1) and BOSS to All; the tests send the same
// requests as both and compare pages, commands received by the simulated controllers, table
// contents and log lines. SetUp fills the database before the server starts to listen. A test must
// open a session for an operator before it calls ask for him, because ask puts that operator's
// token into the request.
class WebLimits : public ::testing::TestWithParam<DbKind> {
protected:
    void SetUp() override
    {
        // Leaving here means f was never built, which is why TearDown tests it before stopping the
        // server.
        if (GetParam() == DbKind::Server) SKIP_WITHOUT_POSTGRES();
        f = std::make_unique<WebPagesFixture>(GetParam());
        ASSERT_TRUE(f->ok());
        // The tables and the reports are built on f's server and installed in it before it
        // listens, so no request can arrive while their pages are absent.
        tables = std::make_unique<TWebTables>(*f->web.server);
        InstallWebTables(*f->web.server, *tables);
        reports = std::make_unique<TWebReports>(*f->web.server, f->pages);
        InstallWebReports(*f->web.server, *reports);
        for (const char *dept : {"Alpha", "Beta", "Gamma"}) ASSERT_TRUE(f->exec(QStringLiteral("insert into user1 (tag_name) values (:t)"), {{QStringLiteral("t"), QLatin1String(dept)}}));
        f->addReader(QStringLiteral("Door1"));
        f->addReader(QStringLiteral("Door2"));
        for (const auto &[staff, card, name, dept] : {std::tuple{"S1", "000001", "Ann Alpha", "Alpha"}, std::tuple{"S2", "000002", "Ben Beta", "Beta"},
                                                       std::tuple{"S3", "000003", "Gil Gamma", "Gamma"}})
            ASSERT_TRUE(f->exec(QStringLiteral("insert into cards (staff_number, card_number, name, user1) values (:s, :c, :n, :d)"),
                                {{QStringLiteral("s"), QLatin1String(staff)}, {QStringLiteral("c"), QLatin1String(card)},
                                 {QStringLiteral("n"), QLatin1String(name)}, {QStringLiteral("d"), QLatin1String(dept)}}));
        TDeptAccess groups(f->web.stationDb);
        groups.Prepare();
        // Beta is left out although it lies between the two in the alphabet: a filter written as a
        // range from Alpha to Gamma would let Ben Beta through and fail the tests.
        ASSERT_TRUE(groups.SaveGroup(QStringLiteral("G1"), {QStringLiteral("Alpha"), QStringLiteral("Gamma")}, {QStringLiteral("Door1")}));
        // The operator's group name goes into the Photo column of sysopr. The password 'x' is only
        // a filler, since no test here posts a login.
        for (const auto &[user, group] : {std::pair{"LIMITED", "G1"}, std::pair{"BOSS", "All"}})
            ASSERT_TRUE(f->exec(QStringLiteral("insert into sysopr (UserID, Name, Password, FileName, Priority_Lvl, Photo) values (:u, :u, 'x', '', 'All', :g)"),
                                {{QStringLiteral("u"), QLatin1String(user)}, {QStringLiteral("g"), QLatin1String(group)}}));
        // Today's transactions: one per department at Door1, and Gamma's at Door2.
        tran("Door1", "0800", "Ann Alpha", "000001", "Alpha");
        tran("Door1", "0801", "Ben Beta", "000002", "Beta");
        tran("Door1", "0802", "Gil Gamma", "000003", "Gamma");
        // Gamma is one of LIMITED's departments but Door2 is not one of his controllers, so this
        // row must stay hidden from him on account of the door alone.
        tran("Door2", "0803", "Gil Gamma", "000003", "Gamma");
        // These lines go to the live feed, apart from the rows tran stores for the reports. Ben is
        // at a permitted door but in a foreign department, Gil in a permitted department but at a
        // foreign door; only Ann passes both limits.
        for (const auto &[device, card, name] : {std::tuple{"Door1", "000001", "Ann Alpha"}, std::tuple{"Door1", "000002", "Ben Beta"},
                                                 std::tuple{"Door2", "000003", "Gil Gamma"}})
            f->web.server->InsertWebTran(QLatin1String(device), QStringLiteral("01/03/2024"), QStringLiteral("08:00"), QStringLiteral("Lobby"),
                                         QLatin1String(card), QLatin1String(name), QStringLiteral("Valid"), false);
        // DeptFilterOn is a global that outlives the fixture, so its value is kept here and put
        // back in TearDown; otherwise later tests would run with the limits on.
        savedFilter_ = DeptFilterOn;
        DeptFilterOn = true;
        ASSERT_TRUE(f->web.server->WSControl(QLatin1Char('S')));
    }
    // The order matters: the server stops first, so that no request is served while its parts go
    // away, then reports and tables are destroyed, and f last, because both were built on its
    // server.
    void TearDown() override
    {
        if (f) f->web.server->WSControl(QLatin1Char('E'));
        DeptFilterOn = savedFilter_;
        reports.reset();
        tables.reset();
        f.reset();
    }
    bool sql() const { return GetParam() == DbKind::Server; }
    // Stores one of today's transactions in the layout of the database kind. The server kind has a
    // single trans table, underscored column names, the date as yyyyMMdd text and the time as
    // given, such as 0800. The local kind has a table chosen by date, column names with spaces
    // that need quoting, a real date value and a time with a colon. A failed ASSERT leaves only
    // this helper, not SetUp.
    void tran(const char *device, const char *hhmm, const char *name, const char *card, const char *dept)
    {
        const QDate day = Now().date();
        QVariantMap p{{QStringLiteral("d"), QLatin1String(device)}, {QStringLiteral("n"), QLatin1String(name)}, {QStringLiteral("k"), QLatin1String(card)},
                      {QStringLiteral("u"), QLatin1String(dept)}};
        if (sql()) {
            p.insert(QStringLiteral("dt"), day.toString(QStringLiteral("yyyyMMdd")));
            p.insert(QStringLiteral("t"), QLatin1String(hhmm));
            ASSERT_TRUE(f->exec(QStringLiteral("insert into trans (Device_Name, Date, Time, Trans_Code, Name, Card_No, User1) values (:d, :dt, :t, '0', :n, :k, :u)"), p));
            return;
        }
        const QString table = TTransDayTables::TableFor(day, Now().date());
        // The day's table may not exist yet, and the insert below needs it.
        ASSERT_TRUE(TTransDayTables(f->web.stationDb).EnsureDayTable(table));
        p.insert(QStringLiteral("dt"), day);
        // The first two characters, a colon and the rest: 0801 becomes 08:01.
        p.insert(QStringLiteral("t"), QString::fromLatin1(hhmm).left(2) + QLatin1Char(':') + QString::fromLatin1(hhmm).mid(2));
        ASSERT_TRUE(f->exec(QStringLiteral("insert into ") + table +
                                QStringLiteral(" (\"Device Name\", \"Date\", \"Time\", \"Trans Code\", Name, \"Card No\", User1) values (:d, :dt, :t, '0', :n, :k, :u)"),
                            p));
    }
    // The page body of a request over HTTP.
    QString ask(const QString &user, const QString &path, const QByteArray &body = QByteArray())
    {
        // Each call uses a connection of its own, which ends when c goes out of scope, so nothing
        // but the token ties one request to the next.
        WebClient c(f->web.server->ListeningPort());
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns a QString.
        EXPECT_TRUE(c.connected());
        const QByteArray target = "/" + path.toUtf8() + f->web.token(user).toLatin1();
        // A null body means GET. The empty braces in the case tables give a null QByteArray; an
        // empty body that is not null would go out as a POST with Content-Length 0.
        if (body.isNull()) c.send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        else c.send("POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        return QString::fromUtf8(c.next().body);
    }

    // Declared before tables and reports, so that even without TearDown it would be destroyed
    // after them.
    std::unique_ptr<WebPagesFixture> f;
    std::unique_ptr<TWebTables> tables;
    std::unique_ptr<TWebReports> reports;

private:
    bool savedFilter_ = false;
};

} // namespace web_limits_test
using web_limits_test::WebLimits;

TEST_P(WebLimits, ListsReportsAndTheFeedShowOnlyTheOperatorsOwn)
{
    // One letter for each web right, with all 19 granted, so whatever LIMITED is denied below
    // comes from his departments and controllers and not from a missing right.
    const QString all(19, QLatin1Char('Y'));
    for (const char *user : {"LIMITED", "BOSS"}) f->session(QLatin1String(user), all);
    const QString today = Now().date().toString(QStringLiteral("dd/MM/yyyy"));
    const QByteArray atDoor1 = "Ctrl_opt=Door1&d_date1=" + today.toLatin1() + "&Tran_opt=All";
    const QByteArray atDoor2 = "Ctrl_opt=Door2&d_date1=" + today.toLatin1() + "&Tran_opt=All";
    // A level of Door1, so that the levels' page lists one and offers its form.
    ASSERT_TRUE(f->exec(QStringLiteral("insert into acclvl (acc_tag, reader_tag, acc_Tz) values ('LA', 'Door1', 'Free')")));
    struct Case {
        const char *what;
        QString path;
        QByteArray body;
        QStringList own, others; // texts the limited operator sees / does not see
    };
    // Texts in angle brackets match a whole cell or option: a bare Gamma would also be found
    // inside the name Gil Gamma. The two searches check the value that was not sent, the name when
    // searching by number and the number when searching by name, so a page that repeats the search
    // term cannot decide the result.
    const Case cases[] = {
        {"card list", QStringLiteral("cardlist1"), {}, {"Ann Alpha", "Gil Gamma"}, {"Ben Beta"}},
        {"cards by department", QStringLiteral("cardlist3"), {}, {"Ann Alpha", "Gil Gamma"}, {"Ben Beta"}},
        {"photo list", QStringLiteral("photolist"), {}, {"Ann Alpha"}, {"Ben Beta"}},
        {"controller list", QStringLiteral("rdrlist"), {}, {">Door1<"}, {">Door2<"}},
        {"department list", QStringLiteral("dptlist"), {}, {">Alpha<", ">Gamma<"}, {">Beta<"}},
        {"access report at Door1", QStringLiteral("tranlist1"), atDoor1, {"Ann Alpha", "Gil Gamma"}, {"Ben Beta"}},
        {"access report at Door2", QStringLiteral("tranlist1"), atDoor2, {}, {"Gil Gamma"}},
        {"access report filter", QStringLiteral("accrep"), {}, {">Door1<"}, {">Door2<"}},
        {"live feed", QStringLiteral("data.xml"), {}, {"Ann Alpha"}, {"Ben Beta", "Gil Gamma"}},
        {"install screen", QStringLiteral("inscrd"), {}, {"000001", "000003"}, {"000002", "Door2"}},
        {"card form's departments", QStringLiteral("cardlist2"), {}, {">Alpha</option>", ">Gamma</option>"}, {">Beta</option>"}},
        {"access level form's controllers", QStringLiteral("acclist"), {}, {">Door1</option>"}, {">Door2</option>"}},
        {"card search for another department's card", QStringLiteral("srhcard"), "OPT=C&SRH=000002", {}, {"Ben Beta"}},
        {"card search by name", QStringLiteral("srhcard"), "OPT=N&SRH=Ben+Beta", {}, {"000002"}},
    };
    for (const Case &c : cases) {
        const QString limited = ask(QStringLiteral("LIMITED"), c.path, c.body);
        const QString boss = ask(QStringLiteral("BOSS"), c.path, c.body);
        for (const QString &t : c.own) EXPECT_TRUE(limited.contains(t)) << c.what << ": " << t.toStdString();
        // Each hidden text must also appear on the page of BOSS. Without that, an empty page or a
        // mistyped path would count as correct filtering.
        for (const QString &t : c.others) {
            EXPECT_FALSE(limited.contains(t)) << c.what << ": " << t.toStdString();
            EXPECT_TRUE(boss.contains(t)) << c.what << " (all): " << t.toStdString();
        }
    }
}

// A holder's picture is served within a session whose operator may see the photos, and
// only of a holder in his departments; without a session, nobody's.
TEST_P(WebLimits, PicturesOnlyOfTheOperatorsOwnHoldersAndOnlyWithinASession)
{
    f->session(QStringLiteral("LIMITED"), QString(19, QLatin1Char('Y')));
    f->session(QStringLiteral("BOSS"), QString(19, QLatin1Char('Y')));
    // NOPHOTO sees every department but lacks the cards' web right, which the photo wall needs.
    ASSERT_TRUE(f->exec(QStringLiteral("insert into sysopr (UserID, Name, Password, FileName, Priority_Lvl, Photo) values ('NOPHOTO', 'NOPHOTO', 'x', '', 'All', 'All')")));
    // The first letter is the cards' right; the other 18 stay granted, so a refusal can only come
    // from that one.
    f->session(QStringLiteral("NOPHOTO"), QStringLiteral("N") + QString(18, QLatin1Char('Y')));
    // The spare1 column of a card names its holder's picture, and this links a file in the Photo
    // folder to a department.
    ASSERT_TRUE(f->exec(QStringLiteral("update cards set spare1='ann.jpg' where staff_number='S1'")));
    ASSERT_TRUE(f->exec(QStringLiteral("update cards set spare1='Ben.jpg' where staff_number='S2'")));
    // The contents are plain markers, so the reply body alone tells whether the file was served.
    f->web.folder.write(QStringLiteral("Photo/ann.jpg"), "ANNJPEG");
    f->web.folder.write(QStringLiteral("Photo/Ben.jpg"), "BENJPEG");
    // The wall's links carry the session.
    EXPECT_TRUE(ask(QStringLiteral("LIMITED"), QStringLiteral("photolist")).contains(QStringLiteral("<img src=\"photo/ann.jpg?")));
    // Sends the bare path with no token; ask cannot serve here, as it appends one to every
    // request.
    const auto without = [this](const QString &path) {
        WebClient c(f->web.server->ListeningPort());
        EXPECT_TRUE(c.connected());
        c.send("GET /" + path.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        return QString::fromUtf8(c.next().body);
    };
    // The path as a browser may spell it: the folder's name or its slash in percent escapes
    // names the same picture and is judged as such.
    for (const QString &spelling : {QStringLiteral("photo/"), QStringLiteral("photo%2F"), QStringLiteral("photo%2f"), QStringLiteral("%50hoto/"),
                                    QStringLiteral("%70%68%6F%74%6F%2F")}) {
        // Decoded, %50hoto/ is Photo/ and the last spelling is photo/ with each character escaped.
        // The refusals have to hold for all five, and the permitted requests show that the
        // spelling really reaches the picture.
        SCOPED_TRACE(spelling.toStdString());
        EXPECT_FALSE(without(spelling + QStringLiteral("ann.jpg")).contains(QStringLiteral("ANNJPEG")));
        EXPECT_TRUE(ask(QStringLiteral("LIMITED"), spelling + QStringLiteral("ann.jpg")).contains(QStringLiteral("ANNJPEG")));
        EXPECT_FALSE(ask(QStringLiteral("LIMITED"), spelling + QStringLiteral("Ben.jpg")).contains(QStringLiteral("BENJPEG")));
        EXPECT_TRUE(ask(QStringLiteral("BOSS"), spelling + QStringLiteral("Ben.jpg")).contains(QStringLiteral("BENJPEG")));
        // NOPHOTO may see Ann's department, so this refusal rests on the missing right alone,
        // while LIMITED's refusal for Ben rests on the department alone.
        EXPECT_FALSE(ask(QStringLiteral("NOPHOTO"), spelling + QStringLiteral("ann.jpg")).contains(QStringLiteral("ANNJPEG")));
    }
}

TEST_P(WebLimits, CommandsAndChangesReachOnlyTheOperatorsControllersAndDepartments)
{
    const QString all(19, QLatin1Char('Y'));
    for (const char *user : {"LIMITED", "BOSS"}) f->session(QLatin1String(user), all);
    const auto cardsOf = [this](const char *dept) {
        TQuery &q = f->web.kindDb().q;
        // A failed query gives -1, which no expected count can equal, so it is not mistaken for an
        // empty department.
        return f->web.kindDb().exec(QStringLiteral("select count(*) from cards where user1=:d"), {{QStringLiteral("d"), QLatin1String(dept)}}, true)
                   ? q.Fields(0).AsInteger()
                   : -1;
    };
    struct Case {
        const char *what;
        QString path;
        QByteArray body;
        bool sends;      // a controller command (else a change of a table)
        bool limitedMay; // the limited operator may
    };
    // Some refusals are less obvious: 000001 is the card of LIMITED's own holder, but sending it
    // to every controller would include Door2; and S1 is his holder too, but the form would move
    // her to Beta, which is not his.
    const Case cases[] = {
        {"pulse own door", QStringLiteral("_[Door1]_WX001"), {}, true, true},
        {"pulse other door", QStringLiteral("_[Door2]_WX001"), {}, true, false},
        {"card to every controller", QStringLiteral("_[000001]_WX010"), {}, true, false},
        {"form command, other door", QStringLiteral("wc001"), "TCT=1&CB1=Door2", true, false},
        {"form command, own door", QStringLiteral("wc001"), "TCT=1&CB1=Door1", true, true},
        {"edit other controller", QStringLiteral("updctrl"), "CTR=Door2&ALR=&PIN=", false, false},
        {"delete other department's holder", QStringLiteral("_[S2]_CX01"), {}, false, false},
        {"move a holder to another department", QStringLiteral("updcard"),
         "stf=S1&crd=000001&nam=Ann+Alpha&dpt=Beta&pos=&acc=Acc+All&fac=No+Acc&sdt=01/01/2024&edt=01/01/2050", false, false},
    };
    // The limited operator first, then the one of the group "All" (whose changes stand).
    for (const char *user : {"LIMITED", "BOSS"}) {
        const bool limited = QLatin1String(user) == QLatin1String("LIMITED");
        for (const Case &c : cases) {
            // Commands left from the case before would otherwise make this one look as if it had
            // reached a controller.
            f->clearReceived();
            const QString page = ask(QLatin1String(user), c.path, c.body);
            const bool may = !limited || c.limitedMay;
            // A command counts as done when a simulated controller received something, a table
            // change when the page does not carry the refusal text.
            const bool done = c.sends ? !f->received().isEmpty() : !page.contains(QLatin1String("No right for this command"));
            EXPECT_EQ(done, may) << c.what << " by " << user << ": " << page.left(300).toStdString();
        }
        // The page text alone does not prove that the tables were left as they were. Both counts
        // are needed: if S2 were deleted and S1 moved to Beta, Beta would still count 1, but Alpha
        // would count 0.
        if (limited) {
            EXPECT_EQ(cardsOf("Beta"), 1);
            EXPECT_EQ(cardsOf("Alpha"), 1);
        }
    }
}

// The verify page lists and its rectify touches only the holders of the operator's
// departments: a card of another department on the reader is neither shown (name nor number)
// nor taken for a stray card to delete; a stray card (no holder at all) is shown and removed.
TEST_P(WebLimits, VerifyAndRectifyKeepToTheOperatorsDepartments)
{
    const QString all(19, QLatin1Char('Y'));
    for (const char *user : {"LIMITED", "BOSS"}) f->session(QLatin1String(user), all);
    // These three statements give every holder the level LA, valid at Door1 in zone TZ-A, which
    // the controller keeps in Acc_TZ0. All three cards are therefore expected on the door, and the
    // verify has something to compare with.
    ASSERT_TRUE(f->exec(QStringLiteral("insert into acclvl (acc_tag, reader_tag, acc_Tz) values ('LA', 'Door1', 'TZ-A')")));
    ASSERT_TRUE(f->exec(QStringLiteral("update rdrmain set Acc_TZ0='TZ-A' where Tag_Name='Door1'")));
    ASSERT_TRUE(f->exec(QStringLiteral("update cards set access_level='LA'")));
    // Alpha's card is missing, Beta's and Gamma's are there in the wrong slot, 000099 is nobody's.
    struct Case {
        const char *user;
        QStringList shown, hidden;
        QList<QByteArray> rectified; // the commands the rectify sends, in order
        QList<QByteArray> cards;     // and their cards
    };
    // 000001 is missing and gets AC and VP, the cards in the wrong slot get UT, and the stray
    // 000099 gets DC. For LIMITED, 000002 must be in neither list: not corrected as a misplaced
    // card, and not deleted as a stray one.
    const Case cases[] = {
        // A card installed goes with its PIN.
        {"LIMITED", {"Ann Alpha", "000001", "Gil Gamma", "000003", "000099"}, {"Ben Beta", "000002"}, {"AC", "VP", "UT", "DC"},
         {"000001", "000001", "000003", "000099"}},
        {"BOSS", {"Ann Alpha", "Ben Beta", "Gil Gamma", "000099"}, {}, {"AC", "VP", "UT", "UT", "DC"}, {"000001", "000001", "000002", "000003", "000099"}},
    };
    TSimController *door = f->controller(QStringLiteral("Door1"));
    ASSERT_TRUE(door);
    // Each user starts from a door set up anew, because the first rectify changes what it holds.
    // The new controller is assigned into the same object, so the pointer door stays valid.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.user);
        // Alpha's card is missing, Beta's and Gamma's are there in the wrong slot, 000099 is nobody's.
        *door = TSimController(door->Unit(), door->Model());
        door->InstallCard("000002", HeldCard("000002", 2));
        door->InstallCard("000003", HeldCard("000003", 2));
        door->InstallCard("000099", HeldCard("000099", 1));
        const QString page = ask(QLatin1String(c.user), QStringLiteral("_[Door1]_WX012"));
        for (const QString &t : c.shown) EXPECT_TRUE(page.contains(t)) << t.toStdString() << "\n" << page.toStdString();
        for (const QString &t : c.hidden) EXPECT_FALSE(page.contains(t)) << t.toStdString();
        // Cleared after the verify, so that only what the rectify sends is compared below.
        f->clearReceived();
        ask(QLatin1String(c.user), QStringLiteral("_[Door1]_WX013"));
        QList<QByteArray> commands, cards;
        for (const ReceivedCommand &r : f->received()) {
            commands << r.Command;
            // The card number is the first six characters of the data; what follows it is not
            // compared.
            cards << r.Data.left(6);
        }
        // Whole lists are compared, so an extra command, a missing one or a changed order fails
        // the test.
        EXPECT_EQ(commands, c.rectified);
        EXPECT_EQ(cards, c.cards);
    }
}

// The attendance report's filter names only the holders of the operator's departments.
TEST_P(WebLimits, TheAttendanceFilterNamesOnlyTheOperatorsHolders)
{
    const QString all(19, QLatin1Char('Y'));
    for (const char *user : {"LIMITED", "BOSS"}) f->session(QLatin1String(user), all);
    AttendanceDb attendance(f->web.folder, GetParam(), f->web.stationDb);
    ASSERT_TRUE(attendance.ok());
    // No department is passed here; the names are those SetUp gave to the rows of cards, where
    // each has its department. The first three letters, such as Ann, serve as the identifier,
    // unlike the staff number S1.
    for (const char *name : {"Ann Alpha", "Ben Beta", "Gil Gamma"}) attendance.holder(QLatin1String(name).left(3), QLatin1String(name), QStringLiteral("20501231"));
    const QString limited = ask(QStringLiteral("LIMITED"), QStringLiteral("tmsrep"));
    const QString boss = ask(QStringLiteral("BOSS"), QStringLiteral("tmsrep"));
    for (const char *name : {">Ann Alpha<", ">Gil Gamma<"}) EXPECT_TRUE(limited.contains(QLatin1String(name))) << name << limited.toStdString();
    // The bare name is looked for, so that Ben is missed nowhere on the page, whereas the names
    // that must appear are matched as whole entries.
    EXPECT_FALSE(limited.contains(QStringLiteral("Ben Beta")));
    EXPECT_TRUE(boss.contains(QStringLiteral(">Ben Beta<"))) << boss.toStdString();
}

// A command the operator's limits do not reach is answered as refused, never as failed, and
// logged with operator and target.
TEST_P(WebLimits, ACommandOutsideTheLimitsIsRefusedNotFailed)
{
    DebugLevel = 100;
    const QString all(19, QLatin1Char('Y'));
    f->session(QStringLiteral("LIMITED"), all);
    struct Case {
        const char *what;
        QString path;
        QByteArray body;
        QString answer, logged;
    };
    // The range case is refused on a door LIMITED may command, because of the cards it would
    // reach. The last two name a point instead of a controller, so the limit has to be applied to
    // the door the point is attached to.
    const Case cases[] = {
        {"pulse other door", QStringLiteral("_[Door2]_WX001"), {}, QStringLiteral("Pulse Door Open - Refused !"),
         QStringLiteral("command on Door2 by [LIMITED] refused: a controller outside his access group")},
        {"card to every controller", QStringLiteral("_[000001]_WX010"), {}, QStringLiteral("Install 000001 - Refused !"),
         QStringLiteral("command on card 000001 by [LIMITED] refused: not every controller is within his access group")},
        {"form command, other door", QStringLiteral("wc001"), "TCT=1&CB1=Door2", QStringLiteral("*  Door2 (Pulse Door Open) - Refused !"),
         QStringLiteral("command on Door2 by [LIMITED] refused")},
        {"card range on own door", QStringLiteral("wc004"), "TCT=1&CB1=Door1&CDB=1&ALC=Y", QStringLiteral("(Install Card) - Refused !"),
         QStringLiteral("command on Door1 by [LIMITED] refused: a card range reaches departments outside his own")},
        {"verify other door", QStringLiteral("_[Door2]_WX012"), {}, QStringLiteral("Verify and Rectify - Refused !"),
         QStringLiteral("command on Door2 by [LIMITED] refused")},
        {"output of other door", QStringLiteral("_[Out2]_WX005"), {}, QStringLiteral("ON Output - Refused !"),
         QStringLiteral("command on Out2 by [LIMITED] refused: a point of a controller outside his access group")},
        {"sensor of other door", QStringLiteral("_[In2]_WX007"), {}, QStringLiteral("Arm Sensor - Refused !"),
         QStringLiteral("command on In2 by [LIMITED] refused: a point of a controller outside his access group")},
    };
    // AttachDevice ties both points to Door2, the controller outside G1.
    ASSERT_TRUE(f->exec(QStringLiteral("insert into output (Tag_Name, AttachDevice) values ('Out2', 'Door2')")));
    ASSERT_TRUE(f->exec(QStringLiteral("insert into input (Tag_Name, AttachDevice) values ('In2', 'Door2')")));
    for (const Case &c : cases) {
        f->clearReceived();
        const QString page = ask(QStringLiteral("LIMITED"), c.path, c.body);
        EXPECT_TRUE(page.contains(c.answer)) << c.what << ": " << page.toStdString();
        EXPECT_FALSE(page.contains(QStringLiteral("Failed"))) << c.what;
        // The refusal must come before anything is sent: a page that says Refused after the
        // controller got the command would fail here.
        EXPECT_TRUE(f->received().isEmpty()) << c.what;
        EXPECT_TRUE(logHas(f->web.folder, c.logged)) << c.what;
    }
}

// Every test runs once for each database kind, with KindName supplying the suffix of its name; the
// server runs are skipped where PostgreSQL is not available.
INSTANTIATE_TEST_SUITE_P(Kinds, WebLimits, ::testing::Values(DbKind::Local, DbKind::Server), KindName);
