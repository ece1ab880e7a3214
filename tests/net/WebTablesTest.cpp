// The setup table pages in the browser: paging by boundary key, the reserved rows, the edit
// forms and their drop-downs, the searches, the stores with their validation and the deletes
// with their in-use checks, on both database kinds and through the dispatcher.
#include "WebPagesSupport.h"

#include "net/web/WebTables.h"
#include "net/web/WebText.h"

#include "core/IniSettings.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {

// The first cells of the shown rows, and the number of blank rows.
struct ShownPage {
    QStringList Keys;
    int Blank = 0;
};
// Reads a list page back from its HTML, in page order. The cell text is kept as the page writes
// it, so a key with markup in it would appear here in its escaped form.
ShownPage shown(const QString &page)
{
    ShownPage s;
    // A row counts only when its first cell has one of these four colours, written exactly like
    // this. If the page's colours or markup change, Keys and Blank come out empty without an
    // error, and the comparisons in the tests fail instead.
    static const QRegularExpression row(QStringLiteral("<tr><td bgcolor=#(BBBBFF|9999FF|AACCFF|AADDFF)>([^<]*)</td>"));
    for (auto it = row.globalMatch(page); it.hasNext();) {
        const QString cell = it.next().captured(2);
        // Short pages are filled up with rows holding only this text, so on a list page Keys and
        // Blank together make ten.
        if (cell == QLatin1String("&nbsp&nbsp")) ++s.Blank;
        else s.Keys << cell;
    }
    return s;
}
// range("D", 1, 3) gives D01, D02, D03. The two digits make the text order of the database agree
// with the number order, which holds up to 99.
QStringList range(const char *prefix, int from, int to)
{
    QStringList out;
    for (int i = from; i <= to; ++i) out << QLatin1String(prefix) + QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
    return out;
}
// The link of a navigation button ("left1.jpg", "right1.jpg"), without the leading "/".
QString navLink(const QString &page, const char *image)
{
    // The link must stand directly before its picture. A greyed arrow uses another picture name
    // (left1_x.jpg), so nothing matches and the result is empty; tests use that to tell that there
    // is no further page. The ampersand entity is turned back as a browser would do before
    // following the link.
    const QRegularExpression re(QStringLiteral("<a href=\"([^\"]*)\"><img src=") + QLatin1String(image));
    return re.match(page).captured(1).replace(QStringLiteral("&amp;"), QStringLiteral("&"));
}

// Gives each test its own station, tables and logged-in session, and runs it once for each
// database kind. Requests go in through the web server's get and post, so rights, parsing and
// storing are tested together, while one() looks at the database behind the page.
class WebTablesDb : public ::testing::TestWithParam<DbKind> {
protected:
    void SetUp() override
    {
        // On a skip, f and tables stay empty; GoogleTest still calls TearDown afterwards.
        if (GetParam() == DbKind::Server) SKIP_WITHOUT_POSTGRES();
        f = std::make_unique<WebPagesFixture>(GetParam());
        ASSERT_TRUE(f->web.dbOk());
        tables = std::make_unique<TWebTables>(*f->web.server);
        InstallWebTables(*f->web.server, *tables);
        // The session text holds one letter for each right, and nineteen Ys grant them all. Tests
        // about missing rights open a second session of their own.
        token = f->session(QStringLiteral("Bob"), QString(19, QLatin1Char('Y')));
    }
    void TearDown() override
    {
        // The tables refer to the server inside f, so they have to go before it. After a skipped
        // SetUp both pointers are empty and reset does nothing.
        tables.reset();
        f.reset();
    }
    void departments(int from, int to)
    {
        for (const QString &d : range("D", from, to)) f->exec(QStringLiteral("insert into user1 (tag_name) values (:t)"), {{QStringLiteral("t"), d}});
    }
    // A link taken from a page already carries its question mark and session text; only a bare
    // command gets the token added. Adding it twice would spoil the link.
    QString get(const QString &path) { return f->body(f->web.get(path + (path.contains(QLatin1Char('?')) ? QString() : token))); }
    QString post(const QString &command, const QByteArray &body) { return f->body(f->web.post(command + token, body)); }
    // Gives the first column of the first row, trimmed so that padding in a column does not
    // matter. When exec answers false a marker text comes back, which cannot be mistaken for an
    // empty field.
    QString one(const QString &sql, const QVariantMap &p = {})
    {
        // q is the query that exec fills, so its field has to be read before the next exec
        // replaces the result.
        TQuery &q = f->web.kindDb().q;
        return f->web.kindDb().exec(sql, p, true) ? q.Fields(0).AsString().trimmed() : QStringLiteral("<none>");
    }

    std::unique_ptr<WebPagesFixture> f;
    std::unique_ptr<TWebTables> tables;
    QString token;
};

TEST_P(WebTablesDb, TenRowsFitOnePageWithBothArrowsGreyedAndAnEleventhMakesASecondPage)
{
    // Ten rows are exactly one page, the case where an off-by-one would offer an empty second
    // page.
    departments(1, 10);
    QString page = get(QStringLiteral("dptlist"));
    EXPECT_EQ(shown(page).Keys, range("D", 1, 10));
    EXPECT_EQ(shown(page).Blank, 0);
    EXPECT_TRUE(page.contains(QStringLiteral("<img src=left1_x.jpg>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<img src=right1_x.jpg>")));
    EXPECT_TRUE(page.contains(QStringLiteral("List of Department (10)")));

    departments(11, 11);
    page = get(QStringLiteral("dptlist"));
    const QString next = navLink(page, "right1.jpg");
    ASSERT_FALSE(next.isEmpty());
    const QString second = get(next);
    EXPECT_EQ(shown(second).Keys, QStringList{QStringLiteral("D11")});
    // The second page holds only the one row left and is filled up to ten with blanks.
    EXPECT_EQ(shown(second).Blank, 9);
    EXPECT_TRUE(second.contains(QStringLiteral("<img src=right1_x.jpg>")));
    // Going back from D11 must give the full first page, not a page that overlaps it by the
    // boundary row.
    EXPECT_EQ(shown(get(navLink(second, "left1.jpg"))).Keys, range("D", 1, 10));
}

TEST_P(WebTablesDb, TheLastPageOfTwentyFiveAndThePagesBeforeIt)
{
    departments(1, 25);
    // The link is built like the table's row links: a key, here 0, followed by the two digits 04
    // for the department table.
    const QString last = get(QStringLiteral("_[004]_LSPAG"));
    // The last page is counted back from the end, so it holds 16 to 25 and not just the five rows
    // left after two pages of ten. The page before it is therefore 6 to 15.
    EXPECT_EQ(shown(last).Keys, range("D", 16, 25));
    EXPECT_EQ(shown(get(navLink(last, "left1.jpg"))).Keys, range("D", 6, 15));
    // Previous from a page that begins at row 4 holds the rows up to and including it.
    const QString early = get(QStringLiteral("_[D0404]_PRPAG"));
    // The key D0404 is row D04 of table 04. Only four rows go up to it, so the page shows them and
    // six blanks.
    EXPECT_EQ(shown(early).Keys, range("D", 1, 4));
    EXPECT_EQ(shown(early).Blank, 6);
    // A boundary that no longer exists still pages.
    EXPECT_EQ(shown(get(QStringLiteral("_[D05504]_NXPAG"))).Keys.value(0), QStringLiteral("D15"));
}

TEST_P(WebTablesDb, ALevelWithRowsForTwelveReadersPagesWithoutLoss)
{
    // All twelve rows share the level name, so a boundary made of the name alone could not tell
    // where the first page ended. The link has to carry the reader as well.
    for (const QString &r : range("R", 1, 12))
        f->exec(QStringLiteral("insert into acclvl (acc_tag, reader_tag, acc_tz) values ('L1', :r, 'Z')"), {{QStringLiteral("r"), r}});
    const QString first = get(QStringLiteral("acclist"));
    EXPECT_EQ(shown(first).Keys.size(), 10);
    const QString second = get(navLink(first, "right1.jpg"));
    // The reader is not in the first cell, which would read L1 twelve times; this pattern picks
    // the reader cells out by their text.
    static const QRegularExpression readerCell(QStringLiteral("<td bgcolor=#(?:BBBBFF|9999FF)>(R\\d\\d)</td>"));
    QStringList readers;
    for (const QString &page : {first, second})
        for (auto it = readerCell.globalMatch(page); it.hasNext();) readers << it.next().captured(1);
    // Comparing the whole list in order shows that no reader is lost, repeated or moved between
    // the two pages.
    EXPECT_EQ(readers, range("R", 1, 12));
    EXPECT_EQ(shown(get(navLink(second, "left1.jpg"))).Keys.size(), 10);
}

TEST_P(WebTablesDb, TheCardListByNameContinuesByStaffNumber)
{
    // Names run against staff numbers: by name the first ten are S25..S16.
    for (int i = 1; i <= 25; ++i)
        f->exec(QStringLiteral("insert into cards (staff_number, card_number, name) values (:s, :c, :n)"),
                {{QStringLiteral("s"), QStringLiteral("S%1").arg(i, 2, 10, QLatin1Char('0'))},
                 {QStringLiteral("c"), QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0'))},
                 {QStringLiteral("n"), QStringLiteral("N%1").arg(26 - i, 2, 10, QLatin1Char('0'))}});
    const QString byName = get(QStringLiteral("cardlist1"));
    EXPECT_EQ(shown(byName).Keys.first(), QStringLiteral("S25"));
    EXPECT_EQ(shown(byName).Keys.last(), QStringLiteral("S16"));
    // The boundary is S25; the next page begins ten staff numbers after it (none left).
    EXPECT_TRUE(byName.contains(QStringLiteral("<img src=right1_x.jpg>")));
    // Ordered by staff number the list and its boundary agree, so the first page is S01 to S10 and
    // the next one S11 to S20.
    const QString byStaff = get(QStringLiteral("cardlist2"));
    EXPECT_EQ(shown(get(navLink(byStaff, "right1.jpg"))).Keys, range("S", 11, 20));
}

TEST_P(WebTablesDb, ReservedRowsCarryNoButtonsAndWithoutWebControlThereIsNoActionColumn)
{
    // "Free" and "No Entry" are there from the start.
    f->exec(QStringLiteral("insert into timers (tag_name) values ('T1')"));
    QString page = get(QStringLiteral("tmlist"));
    // Three timers are listed, but only T1 may be edited; the two reserved rows show a blank
    // picture in place of the button.
    EXPECT_EQ(page.count(QStringLiteral("edit1.jpg")), 1);
    // The key is the timer's name followed by 03, the number of the timers table.
    EXPECT_TRUE(page.contains(QStringLiteral("_[T103]_AX02")));
    EXPECT_TRUE(page.contains(QStringLiteral("blank1.jpg")));
    for (const char *t : {"Acc All", "No Acc", "Free Acc"})
        f->exec(QStringLiteral("insert into acclvl (acc_tag, reader_tag) values (:t, 'R1')"), {{QStringLiteral("t"), QLatin1String(t)}});
    page = get(QStringLiteral("acclist"));
    // Acc All and No Acc are reserved, while Free Acc is an ordinary level and keeps its delete
    // button.
    EXPECT_EQ(page.count(QStringLiteral("trash1.jpg")), 1);
    // A level row is keyed by level and reader together, joined by a comma, and then the table
    // number: Free Acc, R1 and 01.
    EXPECT_TRUE(page.contains(QStringLiteral("_[Free%20Acc,R101]_AX02")));

    // The setting is looked at again for each request, so the next page already follows it without
    // restarting the server.
    IniCfg.WebServer.WebControl = false;
    page = get(QStringLiteral("tmlist"));
    EXPECT_FALSE(page.contains(QStringLiteral("edit1.jpg")));
    EXPECT_FALSE(page.contains(QStringLiteral("blank1.jpg")));
    EXPECT_FALSE(page.contains(QStringLiteral("name=\"FLD1\"")));
    EXPECT_FALSE(get(QStringLiteral("cardlist2")).contains(QStringLiteral("name=\"stf\"")));
    // Stores and deletes are refused for web control being off, and nothing is written.
    EXPECT_TRUE(post(QStringLiteral("UPDDP"), "HIDTAG=&FLD1=New").contains(QStringLiteral("Web control is off at this station !")));
    // Hiding the buttons is not enough: a delete link typed in or kept from before has to be
    // refused as well, which the counts below confirm.
    EXPECT_TRUE(get(QStringLiteral("_[T103]_AX01")).contains(QStringLiteral("Web control is off at this station !")));
    EXPECT_EQ(one(QStringLiteral("select count(*) from timers where tag_name='T1'")), QStringLiteral("1"));
    EXPECT_EQ(one(QStringLiteral("select count(*) from user1")), QStringLiteral("0"));
}

TEST_P(WebTablesDb, AnEditNeedsTheTablesOwnRight)
{
    // Only the fifth letter is Y. It lets Eve store access levels, but neither departments nor
    // cards.
    const QString levelsOnly = f->session(QStringLiteral("Eve"), QStringLiteral("NNNNYNNNNNNNNNNNNNN"));
    EXPECT_TRUE(f->body(f->web.post(QStringLiteral("UPDDP") + levelsOnly, "HIDTAG=&FLD1=New")).contains(QStringLiteral("No right")));
    EXPECT_TRUE(f->body(f->web.post(QStringLiteral("UPDCARD") + levelsOnly, "STF=1&CRD=1&SDT=1/1/2024&EDT=1/1/2030")).contains(QStringLiteral("No right")));
    f->body(f->web.post(QStringLiteral("UPDAC") + levelsOnly, "HIDTAG=&FLD1=L1&FLD2=R1&FLD3=Z"));
    // AX02 opens the edit form and AX01 deletes; both take the same key, here level L1 with reader
    // R1 in table 01.
    const QString edit = f->body(f->web.get(QStringLiteral("_[L1,R101]_AX02") + levelsOnly));
    EXPECT_TRUE(edit.contains(QStringLiteral("name=\"HIDTAG\" value=\"L1\"")));
    // Without readers the controller drop-down falls back to a text field.
    EXPECT_TRUE(edit.contains(QStringLiteral("name=\"FLD2\" maxlength=25 value=\"R1\"")));
    // The reply to the store was not looked at, so the database has to show that the level was
    // written.
    EXPECT_EQ(one(QStringLiteral("select acc_tz from acclvl where acc_tag='L1'")), QStringLiteral("Z"));
    // Storing a level also enters its name in accmain, once for the level.
    EXPECT_EQ(one(QStringLiteral("select count(*) from accmain where tag_name='L1'")), QStringLiteral("1"));
}

TEST_P(WebTablesDb, TheNewCardFormHoldsTheDefaultsAndEmptyTablesGiveTheirFallbacks)
{
    // Without holders the list is the "No Data" page.
    EXPECT_TRUE(get(QStringLiteral("cardlist2")).contains(QStringLiteral("No Data")));
    // The form for a new card is part of the list page, so one holder is needed before it can be
    // looked at.
    f->addCard(QStringLiteral("000001"), QStringLiteral("Ann"), QStringLiteral("L"));
    const QString page = get(QStringLiteral("cardlist2"));
    // With no departments or positions to choose from, the form gives a text field with a default
    // in it instead of a drop-down.
    EXPECT_TRUE(page.contains(QStringLiteral("<input type=\"text\" name=\"dpt\" maxlength=25 value=\"Marketing\">")));
    EXPECT_TRUE(page.contains(QStringLiteral("<input type=\"text\" name=\"pos\" maxlength=25 value=\"Executive\">")));
    // The two access fields stay drop-downs even without levels, with No Acc as their one choice.
    EXPECT_TRUE(page.contains(QStringLiteral("<select name=\"acc\"><option selected value=\"No Acc\">No Acc</option></select>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<select name=\"fac\"><option selected value=\"No Acc\">No Acc</option></select>")));
    const QDate today = Now().date();
    // The default end date is 10950 days ahead, which is 30 times 365 with no leap days added, so
    // it falls some days short of the same date thirty years on.
    EXPECT_TRUE(page.contains(QStringLiteral("name=\"edt\" maxlength=10 value=\"") + today.addDays(10950).toString(QStringLiteral("dd/MM/yyyy"))));
    EXPECT_TRUE(page.contains(QStringLiteral("name=\"sdt\" maxlength=10 value=\"") + today.toString(QStringLiteral("dd/MM/yyyy"))));
    f->exec(QStringLiteral("insert into acclvl (acc_tag, reader_tag) values ('Acc All', 'R1')"));
    f->exec(QStringLiteral("insert into acclvl (acc_tag, reader_tag) values ('Staff', 'R1')"));
    // The arguments are the table, the name of the form field, the column that fills the list and
    // the value to mark as selected.
    const QString levels = tables->GetTableDDBox(QStringLiteral("acclvl"), QStringLiteral("acc"), QStringLiteral("acc_tag"), QStringLiteral("Acc All"));
    EXPECT_EQ(levels, QStringLiteral("<div><select name=\"acc\"><option selected value=\"Acc All\">Acc All</option>"
                                     "<option value=\"Staff\">Staff</option></select></div>"));
}

TEST_P(WebTablesDb, TimersAreCheckedAndStoredInTheTablesForm)
{
    // The built-in timers go first, so that the counts below start from zero and the single-row
    // query can only find T1.
    f->exec(QStringLiteral("delete from timers"));
    // The hour needs both digits: 8:30 is refused, 08:30 is taken. The other fields are valid, so
    // the answer can only be about this one.
    EXPECT_TRUE(post(QStringLiteral("UPDTM"), "HIDTAG=&FLD1=T1&FLD2=8:30&FLD3=17:00&FLD4=00:00&FLD5=00:00").contains(QStringLiteral("Invalid Time ! [8:30]")));
    EXPECT_EQ(one(QStringLiteral("select count(*) from timers")), QStringLiteral("0"));
    // The refused text is shown back to the operator, so it must be escaped on the way out.
    EXPECT_TRUE(post(QStringLiteral("UPDTM"), "HIDTAG=&FLD1=T1&FLD2=08:30&FLD3=17:00&FLD4=<b>&FLD5=00:00").contains(QStringLiteral("Invalid Time ! [&lt;b&gt;]")));
    // The colon may come percent-encoded, as browsers post it; it is decoded before the time is
    // checked.
    const QString page = post(QStringLiteral("UPDTM"), "HIDTAG=&FLD1=T1&FLD2=08%3A30&FLD3=17:00&FLD4=00:00&FLD5=00:00");
    EXPECT_TRUE(page.contains(QStringLiteral(">08:30</td>")));
    // The server table keeps 08:30 as 0830. For the local kind only the page is compared, and both
    // kinds must show the colon again.
    if (GetParam() == DbKind::Server) {
        EXPECT_EQ(one(QStringLiteral("select starttimer1 from timers")), QStringLiteral("0830"));
    }
    // A second store changes the row.
    post(QStringLiteral("UPDTM"), "HIDTAG=T1&FLD1=T1&FLD2=09:15&FLD3=17:00&FLD4=00:00&FLD5=00:00");
    // HIDTAG names the row being edited, so the second post changes T1 and does not add another
    // timer.
    EXPECT_EQ(one(QStringLiteral("select count(*) from timers")), QStringLiteral("1"));
    EXPECT_TRUE(get(QStringLiteral("tmlist")).contains(QStringLiteral(">09:15</td>")));
}

TEST_P(WebTablesDb, HolidaysNeedARealDate)
{
    // The day comes first, so 1/13/2024 asks for month 13, and 31/02/2024 has the right shape but
    // no such day. Each is refused before anything is written.
    for (const char *bad : {"FLD1=31/02/2024", "FLD1=x", "FLD1=1/13/2024", "FLD1=..%2F..%2Fx"})
        EXPECT_TRUE(post(QStringLiteral("UPDHL"), QByteArray("HIDTAG=&") + bad + "&FLD2=New").contains(QStringLiteral("Invalid Date !"))) << bad;
    // An empty date counts as a missing field and gets a different answer from a wrong one.
    EXPECT_TRUE(post(QStringLiteral("UPDHL"), "HIDTAG=&FLD1=&FLD2=New").contains(QStringLiteral("No Data")));
    EXPECT_EQ(one(QStringLiteral("select count(*) from holdate")), QStringLiteral("0"));
    const QString page = post(QStringLiteral("UPDHL"), "HIDTAG=&FLD1=25/12/2024&FLD2=Christmas");
    EXPECT_TRUE(page.contains(QStringLiteral(">25/12/2024</td>")));
    // The holiday's key is its date as yyyyMMdd, followed by table number 06: 25/12/2024 becomes
    // 20241225 and then 06.
    EXPECT_TRUE(page.contains(QStringLiteral("_[2024122506]_AX02")));
    // The edit form turns the key back into the day-first form that the store accepts, so an
    // unchanged form can be posted again.
    EXPECT_TRUE(get(QStringLiteral("_[2024122506]_AX02")).contains(QStringLiteral("name=\"FLD1\" maxlength=25 value=\"25/12/2024\"")));
    get(QStringLiteral("_[2024122506]_AX01"));
    EXPECT_EQ(one(QStringLiteral("select count(*) from holdate")), QStringLiteral("0"));
}

TEST_P(WebTablesDb, CardHoldersAreCheckedAndStored)
{
    // Each of these posts has one thing wrong and the rest valid, so the answer shows which check
    // refused it. None may leave a row behind.
    EXPECT_TRUE(post(QStringLiteral("UPDCARD"), "STF=A1&CRD=x&NAM=Ann&SDT=01/01/2024&EDT=01/01/2030").contains(QStringLiteral("Invalid Card Number : [x]")));
    EXPECT_TRUE(post(QStringLiteral("UPDCARD"), "STF=A1&CRD=12a&NAM=Ann&SDT=01/01/2024&EDT=01/01/2030").contains(QStringLiteral("Invalid Card Number : [12a]")));
    EXPECT_TRUE(post(QStringLiteral("UPDCARD"), "STF=A1&CRD=123&NAM=Ann&SDT=31/02/2024&EDT=01/01/2030").contains(QStringLiteral("Invalid date !")));
    EXPECT_TRUE(post(QStringLiteral("UPDCARD"), "STF=&CRD=123&NAM=Ann&SDT=01/01/2024&EDT=01/01/2030").contains(QStringLiteral("No Data")));
    // A name of sixty characters is refused with the same answer as a missing staff number.
    EXPECT_TRUE(post(QStringLiteral("UPDCARD"), "STF=A1&CRD=123&NAM=" + QByteArray(60, 'n') + "&SDT=01/01/2024&EDT=01/01/2030").contains(QStringLiteral("No Data")));
    EXPECT_EQ(one(QStringLiteral("select count(*) from cards")), QStringLiteral("0"));

    // Form encoding is undone before storing: plus becomes a blank, %27 a quote and %3C an angle
    // bracket.
    const QString page = post(QStringLiteral("UPDCARD"), "STF=A1&CRD=123&NAM=O%27Neil+%3Cb%3E&DPT=Sales&POS=Boss&ACC=L1&FAC=No+Acc&SDT=01/01/2024&EDT=31/12/2030");
    // Card numbers are filled with zeros to six digits, so 123 is stored as 000123. Searches and
    // comparisons have to use that form.
    EXPECT_EQ(one(QStringLiteral("select card_number from cards where staff_number='A1'")), QStringLiteral("000123"));
    // No PIN was posted, so the new holder gets 0000.
    EXPECT_EQ(one(QStringLiteral("select pin from cards where staff_number='A1'")), QStringLiteral("0000"));
    EXPECT_EQ(one(QStringLiteral("select name from cards where staff_number='A1'")), QStringLiteral("O'Neil <b>"));
    // The name is stored as typed and escaped only when shown. The quote may appear either way,
    // but the angle brackets must be escaped.
    EXPECT_TRUE(page.contains(QStringLiteral(">O&#39;Neil &lt;b&gt;</td>")) || page.contains(QStringLiteral(">O'Neil &lt;b&gt;</td>")));
    EXPECT_TRUE(page.contains(QStringLiteral(">31/12/2030</td>")));
    // The same staff number again changes the holder.
    post(QStringLiteral("UPDCARD"), "STF=A1&CRD=456&NAM=Ann&DPT=Sales&POS=Boss&ACC=L1&FAC=No+Acc&SDT=01/01/2024&EDT=31/12/2030");
    // The staff number is the holder's key: posting A1 again replaces card 000123 with 000456 and
    // the table still has one row.
    EXPECT_EQ(one(QStringLiteral("select card_number from cards where staff_number='A1'")), QStringLiteral("000456"));
    EXPECT_EQ(one(QStringLiteral("select count(*) from cards")), QStringLiteral("1"));
    // The edit form of the holder holds its values.
    const QString edit = get(QStringLiteral("_[A1]_CX02"));
    // Holder links use CX commands and carry the staff number alone, without the two table digits
    // that AX keys end in.
    EXPECT_TRUE(edit.contains(QStringLiteral("name=\"stf\" maxlength=12 value=\"A1\"")));
    EXPECT_TRUE(edit.contains(QStringLiteral("name=\"sdt\" maxlength=10 value=\"01/01/2024\"")));
    get(QStringLiteral("_[A1]_CX01"));
    EXPECT_EQ(one(QStringLiteral("select count(*) from cards")), QStringLiteral("0"));
}

// A name, tag or text is one line on every face: a post that puts a line break or another
// control character inside one is refused and stores nothing.
TEST_P(WebTablesDb, ALineBreakInsideANameOrTagIsRefused)
{
    // Each body puts one kind of forbidden character inside a value: CR with LF, LF alone, the
    // line separator U+2028 and the bell. The line separator is three bytes in UTF-8 (E2 80 A8),
    // so it is only found once the text is decoded.
    const struct {
        const char *command;
        QByteArray body;
    } cases[] = {
        {"UPDCARD", "STF=A1&CRD=123&NAM=Two%0D%0Alines&SDT=01/01/2024&EDT=01/01/2030"},
        {"UPDCARD", "STF=A1&CRD=123&NAM=Ann&DPT=Sa%0Ales&SDT=01/01/2024&EDT=01/01/2030"},
        {"UPDCARD", "STF=A1&CRD=123&NAM=Line%E2%80%A8separator&SDT=01/01/2024&EDT=01/01/2030"},
        {"UPDCARD", "STF=A1&CRD=123&NAM=Bell%07&SDT=01/01/2024&EDT=01/01/2030"},
        {"UPDDP", "HIDTAG=&FLD1=Sa%0Ales"},
    };
    for (const auto &c : cases) {
        const QString page = post(QLatin1String(c.command), c.body);
        EXPECT_TRUE(page.contains(QStringLiteral("A line break or control character is not allowed"))) << c.body.toStdString();
    }
    // The right message alone would not prove that the store was stopped, so both tables are
    // looked at as well.
    EXPECT_EQ(one(QStringLiteral("select count(*) from cards")), QStringLiteral("0"));
    EXPECT_EQ(one(QStringLiteral("select count(*) from user1")), QStringLiteral("0"));
    // Blanks around a value are no line break: the value is taken without them.
    post(QStringLiteral("UPDCARD"), "STF=A1&CRD=123&NAM=%0D%0A%E5%BC%A0%E4%BC%9F%E6%98%8E%0A&SDT=01/01/2024&EDT=01/01/2030");
    // The nine percent-encoded bytes are the UTF-8 form of these three characters, so this also
    // shows that trimming does not harm text outside ASCII.
    EXPECT_EQ(one(QStringLiteral("select name from cards where staff_number='A1'")), QStringLiteral("张伟明"));
    // A tab inside a name keeps it on one line: it is stored as it is, as the windows and
    // the card import store it.
    post(QStringLiteral("UPDCARD"), "STF=A2&CRD=124&NAM=Tab%09here&SDT=01/01/2024&EDT=01/01/2030");
    EXPECT_EQ(one(QStringLiteral("select name from cards where staff_number='A2'")), QStringLiteral("Tab\there"));
}

TEST_P(WebTablesDb, SearchesShowThePageThatHoldsTheRecord)
{
    // The built-in zones would shift the pages, so only Z01 to Z25 are left and each position is
    // known.
    f->exec(QStringLiteral("delete from tzones"));
    for (const QString &z : range("Z", 1, 25)) f->exec(QStringLiteral("insert into tzones (tag_name) values (:t)"), {{QStringLiteral("t"), z}});
    EXPECT_TRUE(post(QStringLiteral("SRHTZ"), "srh=Nowhere").contains(QStringLiteral("Search Item Not Found.")));
    // Only three rows go up to Z03, so the search shows the full first page. Here it differs from
    // the Previous link, which would leave the other rows blank.
    EXPECT_EQ(shown(post(QStringLiteral("SRHTZ"), "srh=Z03")).Keys, range("Z", 1, 10));
    // Further down, the page ends with the record found: ten rows up to Z15 begin at Z06.
    EXPECT_EQ(shown(post(QStringLiteral("SRHTZ"), "srh=Z15")).Keys, range("Z", 6, 15));
    EXPECT_EQ(shown(post(QStringLiteral("SRHTZ"), "srh=Z25")).Keys, range("Z", 16, 25));
    // A key with quotes or markup is only a value.
    EXPECT_TRUE(post(QStringLiteral("SRHTZ"), "srh=%27+or+1%3D1+--").contains(QStringLiteral("Search Item Not Found.")));
    f->addReader(QStringLiteral("Door1"));
    EXPECT_EQ(shown(post(QStringLiteral("SRHCTRL"), "srh=Door1")).Keys, QStringList{QStringLiteral("Door1")});
    f->addCard(QStringLiteral("000777"), QStringLiteral("Ann"), QStringLiteral("L"));
    // opt says what is searched for, N for the name and C for the card number. The row found is
    // recognised by its staff number, which addCard makes from an S and the card number.
    EXPECT_EQ(shown(post(QStringLiteral("SRHCARD"), "srh=Ann&opt=N")).Keys, QStringList{QStringLiteral("S000777")});
    EXPECT_EQ(shown(post(QStringLiteral("SRHCARD"), "srh=000777&opt=C")).Keys, QStringList{QStringLiteral("S000777")});
}

TEST_P(WebTablesDb, DeletesRefuseWhatIsStillInUse)
{
    // The rows form a chain: the card uses level L, L uses zone K and K uses timer T. Deleting a
    // link of the chain is refused with the name of what uses it.
    f->exec(QStringLiteral("insert into acclvl (acc_tag, reader_tag, acc_tz) values ('L', 'R1', 'K')"));
    f->exec(QStringLiteral("insert into acclvl (acc_tag, reader_tag, acc_tz) values ('L', 'R2', 'K')"));
    f->exec(QStringLiteral("insert into tzones (tag_name, monday_timer) values ('K', 'T')"));
    f->exec(QStringLiteral("insert into timers (tag_name) values ('T')"));
    f->addCard(QStringLiteral("000001"), QStringLiteral("Ann"), QStringLiteral("L"));
    // K02 is zone K in table 02, and T03 below is timer T in table 03.
    EXPECT_TRUE(get(QStringLiteral("_[K02]_AX01")).contains(QStringLiteral("K is used by L")));
    EXPECT_TRUE(get(QStringLiteral("_[T03]_AX01")).contains(QStringLiteral("T is used by K")));
    // One of two rows of a used level may go; the last may not.
    get(QStringLiteral("_[L,R101]_AX01"));
    // L still exists through its row for R2, so the card keeps a valid level after the first row
    // is gone.
    EXPECT_EQ(one(QStringLiteral("select count(*) from acclvl")), QStringLiteral("1"));
    EXPECT_TRUE(get(QStringLiteral("_[L,R201]_AX01")).contains(QStringLiteral("L is in use.")));
    EXPECT_EQ(one(QStringLiteral("select count(*) from acclvl")), QStringLiteral("1"));
    f->exec(QStringLiteral("insert into facclvl (facc_tag, reader_tag) values ('F', 'R1')"));
    // There is one card, so the update needs no condition; it makes F a floor level in use.
    f->exec(QStringLiteral("update cards set floor_access='F'"));
    // Floor levels are keyed like access levels, by level and reader, with table number 07. F has
    // a single row, which is also its last, so it has to stay.
    EXPECT_TRUE(get(QStringLiteral("_[F,R107]_AX01")).contains(QStringLiteral("F is use.")));
    // Without its users a zone goes.
    f->exec(QStringLiteral("delete from acclvl"));
    get(QStringLiteral("_[K02]_AX01"));
    // Once no level names K any more, the same link that was refused above removes it.
    EXPECT_EQ(one(QStringLiteral("select count(*) from tzones where tag_name='K'")), QStringLiteral("0"));
    // A vanished or malformed key answers a page and changes nothing.
    for (const char *bad : {"_[x]_AX01", "_[]_AX01", "_[abc99]_AX01", "_[%27%3B09]_AX01", "_[Nothing04]_AX01"})
        EXPECT_FALSE(get(QLatin1String(bad)).isEmpty()) << bad;
    // The keys above fail in different ways: too short for table digits, empty, table numbers 99
    // and 09 that do not exist, and a well-formed key whose department is not there.
    EXPECT_EQ(one(QStringLiteral("select count(*) from timers where tag_name='T'")), QStringLiteral("1"));
}

TEST_P(WebTablesDb, ADepartmentWithQuotesAndMarkupIsEscapedAndCanBeRemoved)
{
    post(QStringLiteral("UPDDP"), "HIDTAG=&FLD1=O%27Brien+%3Cb%3E");
    // The name goes into the database exactly as typed; escaping is left to the page.
    EXPECT_EQ(one(QStringLiteral("select tag_name from user1")), QStringLiteral("O'Brien <b>"));
    const QString page = get(QStringLiteral("dptlist"));
    EXPECT_FALSE(page.contains(QStringLiteral("<b>")));
    // In a link the name is percent-encoded, not HTML-escaped, and the table number 04 follows the
    // encoded text.
    EXPECT_TRUE(page.contains(QStringLiteral("_[O%27Brien%20%3Cb%3E04]_AX02")));
    // In the networked edition a new name renames the department found by its old name.
    post(QStringLiteral("UPDDP"), "HIDTAG=O%27Brien+%3Cb%3E&FLD1=Sales");
    // The edition decides here, not the database kind: with StdEdition set, the post adds Sales
    // beside the old department, which makes two rows.
    EXPECT_EQ(one(QStringLiteral("select count(*) from user1")), StdEdition ? QStringLiteral("2") : QStringLiteral("1"));
    get(QStringLiteral("_[Sales04]_AX01"));
    get(QStringLiteral("_[O%27Brien%20%3Cb%3E04]_AX01"));
    // Both names are deleted in either edition. Where the old row was renamed, the second delete
    // finds nothing, and the table ends up empty all the same.
    EXPECT_EQ(one(QStringLiteral("select count(*) from user1")), QStringLiteral("0"));
}

TEST_P(WebTablesDb, ControllerTimeZonesAndThePhotoWall)
{
    f->addReader(QStringLiteral("Door1"));
    f->exec(QStringLiteral("insert into tzones (tag_name) values ('Z1')"));
    // Controllers have RX commands that take the controller's name alone. Z1 is offered but not
    // yet selected, because Door1 has no zone set.
    EXPECT_TRUE(get(QStringLiteral("_[Door1]_RX02")).contains(QStringLiteral("<option value=\"Z1\">Z1</option>")));
    post(QStringLiteral("UPDCTRL"), "CTR=Door1&ALR=Z1&PIN=Z1");
    // CTR names the controller to change, and ALR ends up in the auto_lr_tz column.
    EXPECT_EQ(one(QStringLiteral("select auto_lr_tz from rdrmain")), QStringLiteral("Z1"));
    EXPECT_TRUE(get(QStringLiteral("_[Door1]_RX02")).contains(QStringLiteral("<option selected value=\"Z1\">Z1</option>")));

    EXPECT_TRUE(get(QStringLiteral("photolist")).contains(QStringLiteral("No Data")));
    for (int i = 1; i <= 105; ++i)
        f->exec(QStringLiteral("insert into cards (staff_number, name, spare1) values (:s, :s, :p)"),
                {{QStringLiteral("s"), QStringLiteral("P%1").arg(i, 3, 10, QLatin1Char('0'))}, {QStringLiteral("p"), QStringLiteral("p %1.jpg").arg(i)}});
    // Half of the photos named are in the photo folder; the others show as no photo, not as
    // pictures the browser cannot load.
    ASSERT_TRUE(QDir().mkpath(HolderPhotoFolder()));
    // Holders 1 to 50 get a file and 51 to 105 do not, so the first hundred split evenly into the
    // two cases.
    for (int i = 1; i <= 50; ++i) {
        QFile photo(HolderPhotoFolder() + QStringLiteral("p %1.jpg").arg(i));
        ASSERT_TRUE(photo.open(QIODevice::WriteOnly));
        photo.write("\xFF\xD8\xFF");
    }
    const QString wall = get(QStringLiteral("photolist"));
    // The wall shows 100 of the 105 holders, 50 with a picture and, as counted below, 50 marked as
    // having no photo.
    EXPECT_EQ(wall.count(QStringLiteral("<img src=\"photo/")), 50);
    EXPECT_TRUE(wall.contains(QStringLiteral("<img src=\"photo/p%201.jpg?")));
    // A photo without a file must not be named anywhere in the page, or the browser would ask for
    // it and show a broken picture.
    EXPECT_FALSE(wall.contains(QStringLiteral("p%2051.jpg")));
    EXPECT_EQ(wall.count(QStringLiteral(">No photo</td>")), 50);
    // The 39 table rows are 13 groups of three, which fits eight holders to a group: twelve full
    // groups and one with the last four.
    EXPECT_EQ(wall.count(QStringLiteral("<tr>")), 3 * 13);
}

// GoogleTest expands the suite at start-up, so the WebTablesDb test defined further down runs for
// both kinds too.
INSTANTIATE_TEST_SUITE_P(BothKinds, WebTablesDb, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

} // namespace

TEST(WebTablePaging, WhereAPageBegins)
{
    // Start is the index of the first row to show among Count rows read. For Next, the rows read
    // follow the first row of the current page: nine belong to that page, so with 10 or 19 the new
    // page begins at index 9, and with 9 or fewer there is no further page and it begins at 0.
    // Without a key, Previous with 11 rows begins at 9 as well.
    struct Case {
        int Mode, Count;
        bool Key;
        int Start;
    } cases[] = {
        {WebNext, 19, true, 9},  {WebNext, 10, true, 9}, {WebNext, 9, true, 0}, {WebNext, 1, true, 0},  {WebPrevious, 11, true, 0},
        {WebPrevious, 4, true, 0}, {WebLast, 10, false, 0}, {WebLast, 3, false, 0}, {WebFirst, 10, false, 0}, {WebPrevious, 11, false, 9},
    };
    for (const Case &c : cases) EXPECT_EQ(WebPageStart(c.Mode, c.Count, c.Key), c.Start) << c.Mode << " " << c.Count;
}

TEST(WebTableForms, CardNumbersAndPairedKeys)
{
    QString card;
    // The long ones mark the limits: 12345678901 has eleven digits, and 4294967296 is one more
    // than 32 bits can hold. %31 is refused because the check expects text that is already
    // decoded.
    for (const char *bad : {"", "x", "12a", "-5", "1 2", "12345678901", "4294967296", "%31"}) EXPECT_FALSE(WebCardNumber(QLatin1String(bad), card)) << bad;
    ASSERT_TRUE(WebCardNumber(QStringLiteral("123"), card));
    EXPECT_EQ(card, QStringLiteral("000123"));
    ASSERT_TRUE(WebCardNumber(QStringLiteral("4294967295"), card));
    // The largest number accepted has ten digits and gets no zeros added.
    EXPECT_EQ(card, QStringLiteral("4294967295"));
    QString tag, reader;
    // The first half holds a comma of its own, which must not be taken for the one between the
    // halves.
    WebSplitPairedArgument(WebPairedArgument(QStringLiteral("A,b'"), QStringLiteral("R 1")), tag, reader);
    EXPECT_EQ(tag, QStringLiteral("A,b'"));
    EXPECT_EQ(reader, QStringLiteral("R 1"));
    EXPECT_TRUE(WebReservedRow(3, QStringLiteral("No Entry")));
    // A name is reserved only in its own table: No Entry is a timer, table 3, while a department,
    // table 4, may well be called No Acc.
    EXPECT_FALSE(WebReservedRow(4, QStringLiteral("No Acc")));
    EXPECT_EQ(WebTableOfCommand(QStringLiteral("UPDFZ")), 8);
}

TEST(WebTableForms, AnEditFormStartsANewRowAfterEveryFourthField)
{
    QList<TWebFormField> fields;
    for (int i = 1; i <= 9; ++i) fields << TWebFormField{QStringLiteral("L"), QStringLiteral("FLD%1").arg(i), QStringLiteral("\"v\""), 25, {}, {}};
    const QString form = WebEditForm(QStringLiteral("UPDTZ?x"), {{QStringLiteral("HIDTAG"), QStringLiteral("a\"b")}}, fields, QStringLiteral("main?x"));
    // Nine fields break after the fourth and the eighth, which gives the first 2; the other 2 do
    // not depend on the number of fields.
    EXPECT_EQ(form.count(QStringLiteral("</tr><tr>")), 2 + 2);
    // A quote in a value has to be escaped, or it would end the attribute early. That holds for
    // the hidden fields as well as for the visible ones.
    EXPECT_TRUE(form.contains(QStringLiteral("name=\"HIDTAG\" value=\"a&quot;b\"")));
    EXPECT_TRUE(form.contains(QStringLiteral("value=\"&quot;v&quot;\"")));
}

namespace {
// Stores one level twice with different zones and reads the reader's slots after each post, to see
// that the level's zone is entered and the old one released.
TEST_P(WebTablesDb, ALevelsZoneFollowsItIntoTheReadersSlots)
{
    f->addReader(QStringLiteral("R1"));
    for (const char *z : {"Z1", "Z2"})
        f->exec(QStringLiteral("insert into tzones (tag_name, sunday_timer, monday_timer, tuesday_timer, wednesday_timer, thursday_timer, "
                               "friday_timer, saturday_timer, holiday_timer) values (:z, 'Free', 'Free', 'Free', 'Free', 'Free', 'Free', 'Free', 'Free')"),
                {{QStringLiteral("z"), QLatin1String(z)}});
    // Collects the ten columns Acc_TZ0 to Acc_TZ9 as trimmed texts. If the reader is not found the
    // list is empty.
    const auto slots = [this] {
        QStringList out;
        TQuery &q = f->web.kindDb().q;
        if (f->web.kindDb().exec(QStringLiteral("select * from rdrmain where tag_name='R1'"), {}, true))
            for (int i = 0; i < 10; ++i) out << q.FieldByName(QStringLiteral("Acc_TZ%1").arg(i)).AsString().trimmed();
        return out;
    };
    post(QStringLiteral("UPDAC"), "HIDTAG=&FLD1=L1&FLD2=R1&FLD3=Z1");
    EXPECT_TRUE(slots().contains(QStringLiteral("Z1")));
    post(QStringLiteral("UPDAC"), "HIDTAG=L1&FLD1=L1&FLD2=R1&FLD3=Z2");
    // This check has to stand beside the next one: an empty list would also be without Z1, so only
    // Z2 being present shows that the slots were really read.
    EXPECT_TRUE(slots().contains(QStringLiteral("Z2")));
    EXPECT_FALSE(slots().contains(QStringLiteral("Z1")));
    // HIDTAG=L1 made the second post an edit, so the level still has one row for R1.
    EXPECT_EQ(one(QStringLiteral("select count(*) from acclvl")), QStringLiteral("1"));
}
} // namespace
