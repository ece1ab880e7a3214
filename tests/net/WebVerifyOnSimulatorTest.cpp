// Verify and rectify from the browser's commands against a simulated controller on both
// kinds: the upload is compared with the database, the corrections go out over the wire,
// and a second verify finds the controller matching the database.

#include "../comm/PlainStation.h"
#include "WebPagesSupport.h"

#include "readers/ReaderCommand.h"

namespace {

class WebVerifyOnSimulator : public ::testing::TestWithParam<DbKind> {
protected:
    void SetUp() override
    {
        PlainStation();
        if (GetParam() == DbKind::Server) SKIP_WITHOUT_POSTGRES();
        f = std::make_unique<WebPagesFixture>(GetParam());
        ASSERT_TRUE(f->ok());
        f->addReader(QStringLiteral("R1"), QStringLiteral("OV5500"), {QStringLiteral("Day"), QStringLiteral("Night")});
        f->exec(QStringLiteral("insert into acclvl (acc_tag, reader_tag, acc_Tz) values ('Staff', 'R1', 'Day')"));
        f->exec(QStringLiteral("insert into acclvl (acc_tag, reader_tag, acc_Tz) values ('Late', 'R1', 'Night')"));
        f->addCard(QStringLiteral("000101"), QStringLiteral("Holder 1"), QStringLiteral("Staff"));
        f->addCard(QStringLiteral("000202"), QStringLiteral("Holder 2"), QStringLiteral("Late"));
        sim = f->controller(QStringLiteral("R1"));
        sim->InstallCard("777777", "777777            01");
        sim->InstallCard("000202", "000202            01");
        token = f->session(QStringLiteral("Bob"), QString(19, QLatin1Char('Y')));
    }
    void TearDown() override
    {
        f.reset();
        PlainStation();
    }

    std::unique_ptr<WebPagesFixture> f;
    TSimController *sim = nullptr;
    QString token;
};

} // namespace

TEST_P(WebVerifyOnSimulator, VerifyThenRectifyMakesTheControllerMatchTheDatabase)
{
    const QString page = f->body(f->web.get(QStringLiteral("_[R1]_WX012") + token));
    EXPECT_TRUE(page.contains(QStringLiteral("<td>000101</td><td>Holder 1</td><td>&nbsp;</td><td>01</td><td>Not In Controller</td>"))) << page.toStdString();
    EXPECT_TRUE(page.contains(QStringLiteral("<td>000202</td><td>Holder 2</td><td>01</td><td>02</td><td>Wrong TZ</td>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<td>777777</td><td>Unknown</td><td>01</td><td>&nbsp;</td><td>Card Not Found</td>")));
    EXPECT_TRUE(page.contains(QStringLiteral("WX013")));

    const QString rectified = f->body(f->web.get(QStringLiteral("_[R1]_WX013") + token));
    EXPECT_TRUE(rectified.contains(QStringLiteral("Install Card 000101 - Success.<br>"))) << rectified.toStdString();
    EXPECT_TRUE(rectified.contains(QStringLiteral("Delete Card 777777 - Success.<br>")));
    EXPECT_FALSE(sim->Cards().contains("777777"));
    EXPECT_TRUE(sim->Cards().contains("000101"));
    // The time-zone update carries the card's slot of the database (the simulated unit keeps
    // the data as sent rather than in its upload layout, so the second upload is not read for it).
    EXPECT_TRUE(rectified.contains(QStringLiteral("Update Time Zone 000202 - Success.<br>")));
    EXPECT_TRUE(sim->Cards().value("000202").endsWith("02"));

    const QString again = f->body(f->web.get(QStringLiteral("_[R1]_WX012") + token));
    EXPECT_TRUE(again.contains(QStringLiteral("<td>000101</td><td>Holder 1</td><td>01</td><td>01</td><td>OK</td>"))) << again.toStdString();
    EXPECT_FALSE(again.contains(QStringLiteral("777777")));
}

// A browser's door command that fails is answered on its page and shows no box at the
// station, where nobody waits to answer it; the same command given at the station shows its
// box (on a single station), and the browser's command leaves the station's boxes on.
TEST_P(WebVerifyOnSimulator, ABrowsersFailedCommandShowsNoBoxAtTheStation)
{
    f->addReader(QStringLiteral("R2"), QStringLiteral("OV5500"));
    // Off the modem line that is down: the command cannot reach it.
    f->drv.ScanList().SetModemLinked("R2", 1);
    const QString page = f->body(f->web.get(QStringLiteral("_[R2]_WX001") + token));
    EXPECT_TRUE(page.contains(QStringLiteral("Pulse Door Open - Failed !"))) << page.toStdString();
    EXPECT_TRUE(f->boxes.isEmpty()) << f->boxes.join('|').toStdString();
    EXPECT_FALSE(f->commands.Quiet());

    // A server station logs such failures; a single station's operator is shown them.
    TReaderTarget door = TReaderTarget::One(QStringLiteral("R2"));
    EXPECT_FALSE(f->commands.Send_Command(13, door));
    if (GetParam() == DbKind::Local) EXPECT_EQ(f->boxes, QStringList{QStringLiteral("Fail to Send: R2")});
    else EXPECT_TRUE(f->boxes.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(BothKinds, WebVerifyOnSimulator, ::testing::Values(DbKind::Local, DbKind::Server), KindName);
