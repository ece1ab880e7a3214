// Controller commands from the browser: rights, audit rows, results, the verify comparison
// and its correction list, and the form commands of the command screens, each going out
// through the station's command layer to simulated controllers that hold what they were sent.
#include "WebPagesSupport.h"

#include "comm/poll/LineJobs.h"
#include "comm/trans/IORunList.h"
#include "net/web/WebText.h"

#include <QRandomGenerator>

namespace {
const QString kAll = QString(19, QLatin1Char('Y'));

// What a controller received: its device and wire command.
using WebSentTo = QPair<QString, QByteArray>;

// How a reader's line takes the command: it carries it and the controller answers, the
// controller never answers (the command may have been carried out), or the reader's line
// is down so nothing goes out at all.
enum class WebDoorLine { Answers, Silent, Down };

class WebControlDb : public ::testing::TestWithParam<DbKind> {
protected:
    void SetUp() override
    {
        if (GetParam() == DbKind::Server) SKIP_WITHOUT_POSTGRES();
        f = std::make_unique<WebPagesFixture>(GetParam());
        ASSERT_TRUE(f->ok());
        f->addReader(QStringLiteral("Door1"), QStringLiteral("OV4880"), {QStringLiteral("TZ-A"), QStringLiteral("TZ-B"), QStringLiteral("No Acc")});
        f->addReader(QStringLiteral("Door2"), QStringLiteral("OV8000"));
        door1 = f->controller(QStringLiteral("Door1"));
        door2 = f->controller(QStringLiteral("Door2"));
        ASSERT_TRUE(door1 && door2);
        token = f->session(QStringLiteral("Bob"), kAll);
    }
    QString get(const QString &path) { return f->body(f->web.get(path + token)); }
    QString post(const QString &command, const QByteArray &body) { return f->body(f->web.post(command + token, body)); }
    // The devices and wire commands received, with runs of one command to one device (a
    // table's rows, a retry) as one.
    QList<WebSentTo> sent() const
    {
        QList<WebSentTo> out;
        for (const ReceivedCommand &r : f->received())
            if (out.isEmpty() || out.last() != WebSentTo{r.Device, r.Command}) out.append({r.Device, r.Command});
        return out;
    }
    // The cards of the card commands received, in order.
    QList<QByteArray> cardsSent() const
    {
        QList<QByteArray> out;
        for (const ReceivedCommand &r : f->received()) out << r.Data.left(6);
        return out;
    }
    void lineEnds(const QString &tag, WebDoorLine end)
    {
        f->controller(tag)->Faults.unplugged = end == WebDoorLine::Silent;
        f->drv.ScanList().SetModemLinked(tag, end == WebDoorLine::Down ? 1 : 0);
    }
    std::unique_ptr<WebPagesFixture> f;
    TSimController *door1 = nullptr, *door2 = nullptr;
    QString token;
};
} // namespace

TEST_P(WebControlDb, PulseDoorOpenSendsAuditsAndReports)
{
    const QString page = get(QStringLiteral("_[Door1]_WX001"));
    EXPECT_EQ(sent(), (QList<WebSentTo>{{QStringLiteral("Door1"), "PR"}}));
    EXPECT_TRUE(page.contains(QStringLiteral("Pulse Door Open - Success !"))) << page.toStdString();
    EXPECT_EQ(f->auditTargets(), QStringList{QStringLiteral("Door1: PD Open by [BOB]")});
    lineEnds(QStringLiteral("Door1"), WebDoorLine::Down);
    f->clearReceived();
    EXPECT_TRUE(get(QStringLiteral("_[Door1]_WX001")).contains(QStringLiteral("Pulse Door Open - Failed !")));
    EXPECT_TRUE(f->received().isEmpty());
}

// A reader named in another script is commanded from the browser by the link its page
// gives (its name percent-escaped as UTF-8), and the page and the audit name it as it is.
TEST_P(WebControlDb, AReaderNamedInAnotherScriptIsCommandedByItsLink)
{
    for (const QString &tag : {QStringLiteral("北京大门"), QStringLiteral("ประตูหน้า"), QStringLiteral("Entrée Süd")}) {
        SCOPED_TRACE(tag.toStdString());
        f->addReader(tag, QStringLiteral("OV4880"));
        f->clearReceived();
        const QString page = get(QStringLiteral("_[") + WebLinkArgument(tag) + QStringLiteral("]_WX001"));
        EXPECT_EQ(sent(), (QList<WebSentTo>{{tag, "PR"}}));
        EXPECT_TRUE(page.contains(QStringLiteral("Pulse Door Open - Success !")));
        EXPECT_TRUE(f->auditTargets().contains(tag + QStringLiteral(": PD Open by [BOB]")));
    }
    // The pulse screen offers them under the names they have.
    const QString screen = get(QStringLiteral("PULDR"));
    for (const QString &tag : {QStringLiteral("北京大门"), QStringLiteral("ประตูหน้า"), QStringLiteral("Entrée Süd")})
        EXPECT_TRUE(screen.contains(WebHtmlEscape(tag))) << tag.toStdString() << screen.toStdString();
}

TEST_P(WebControlDb, CommandsNeedWebControlAndTheirRight)
{
    const QString withoutNine = f->session(QStringLiteral("Eve"), QString(kAll).replace(8, 1, QStringLiteral("N")));
    const WebReply refused = f->web.get(QStringLiteral("_[Door1]_WX001") + withoutNine);
    EXPECT_TRUE(refused.head.startsWith("HTTP/1.1 200 OK"));
    EXPECT_TRUE(refused.body.contains("No right for this command"));
    EXPECT_TRUE(f->body(f->web.get(QStringLiteral("puldr") + withoutNine)).contains(QStringLiteral("No right for this command")));
    EXPECT_TRUE(f->body(f->web.post(QStringLiteral("WC001") + withoutNine, "cb1=Door1&TCT=1")).contains(QStringLiteral("No right")));
    EXPECT_TRUE(f->received().isEmpty());
    // Install needs right 12 and delete right 13, read from the form.
    const QString withoutDelete = f->session(QStringLiteral("Ann"), QString(kAll).replace(12, 1, QStringLiteral("N")));
    EXPECT_TRUE(f->body(f->web.post(QStringLiteral("WC004") + withoutDelete, "CDB=2&cb1=Door1&TCT=1&CFR=000001&CTO=000002")).contains(QStringLiteral("No right")));
    EXPECT_TRUE(f->received().isEmpty());
    // With web control off even a user with every right is refused, and told why.
    IniCfg.WebServer.WebControl = false;
    const QString off = get(QStringLiteral("_[Door1]_WX001"));
    EXPECT_TRUE(off.contains(QStringLiteral("Web control is off at this station !")));
    EXPECT_FALSE(off.contains(QStringLiteral("No right")));
    EXPECT_TRUE(f->received().isEmpty());
    EXPECT_TRUE(f->auditTargets().isEmpty());
}

TEST_P(WebControlDb, EachSingleCommandSendsItsCommandWithItsAuditText)
{
    f->exec(QStringLiteral("insert into output (Tag_Name, AttachDevice, AttachDevicePointNo, AttachToRdr) values ('Out1', 'Door1', '2', 'Yes')"));
    // The card reaches every controller its level opens.
    f->exec(QStringLiteral("insert into acclvl (acc_tag, reader_tag, acc_Tz) values ('LA', 'Door1', 'TZ-A')"));
    f->exec(QStringLiteral("insert into acclvl (acc_tag, reader_tag, acc_Tz) values ('LA', 'Door2', 'TZ-A')"));
    f->exec(QStringLiteral("update rdrmain set Acc_TZ0='TZ-A' where Tag_Name='Door2'"));
    f->addCard(QStringLiteral("000123"), QStringLiteral("Card Holder"), QStringLiteral("LA"));
    const QString door1Tag = QStringLiteral("Door1"), door2Tag = QStringLiteral("Door2");
    const struct {
        const char *path;
        QList<WebSentTo> sent;
        const char *audit;
        const char *result;
    } cases[] = {
        {"_[Door1]_WX002", {{door1Tag, "SC"}}, "Door1: Send Date/Time by [BOB]", "Send Date/Time - Success !"},
        // The door's parameters carry its anti-passback mode after them.
        {"_[Door1]_WX003", {{door1Tag, "SP"}, {door1Tag, "PB"}}, "Door1: PLR ON by [BOB]", "PLR ON - Success !"},
        {"_[Door1]_WX004", {{door1Tag, "SP"}, {door1Tag, "PB"}}, "Door1: PLR OFF by [BOB]", "PLR OFF - Success !"},
        {"_[Out1]_WX005", {{door1Tag, "ON"}}, "Out1: Output ON by [BOB]", "ON Output - Success !"},
        {"_[Out1]_WX006", {{door1Tag, "OF"}}, "Out1: Output OFF by [BOB]", "OFF Output - Success !"},
        // A card installed goes with its PIN.
        {"_[000123]_WX010", {{door1Tag, "AC"}, {door1Tag, "VP"}, {door2Tag, "AC"}, {door2Tag, "VP"}}, "All: Install Card by [BOB]", "Install 000123 - Success !"},
        {"_[000123]_WX011", {{door1Tag, "DC"}, {door2Tag, "DC"}}, "All: Delete Card by [BOB]", "Remove 000123 - Success !"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        f->clearReceived();
        const QString page = get(QLatin1String(c.path));
        EXPECT_EQ(sent(), c.sent);
        EXPECT_TRUE(f->auditTargets().contains(QLatin1String(c.audit)));
        EXPECT_TRUE(page.contains(QLatin1String(c.result))) << page.toStdString();
        // What the controllers finally hold.
        if (QLatin1String(c.path) == QLatin1String("_[Out1]_WX005")) EXPECT_TRUE(door1->OutputStatus & (1 << 2));
        if (QLatin1String(c.path) == QLatin1String("_[Out1]_WX006")) EXPECT_FALSE(door1->OutputStatus & (1 << 2));
        if (QLatin1String(c.path) == QLatin1String("_[000123]_WX010")) {
            EXPECT_TRUE(door1->Cards().contains("000123"));
            EXPECT_TRUE(door2->Cards().contains("000123"));
        }
    }
    EXPECT_EQ(cardsSent(), (QList<QByteArray>{"000123", "000123"})); // the removals of the last case
    EXPECT_FALSE(door1->Cards().contains("000123"));
    EXPECT_FALSE(door2->Cards().contains("000123"));
    // The lock release is stored before it is sent.
    TQuery &q = f->web.kindDb().q;
    ASSERT_TRUE(f->web.kindDb().exec(QStringLiteral("select * from rdrmain where tag_name='Door1'"), {}, true));
    const QString plr = q.FieldByName(DBType == QLatin1String("S") ? QStringLiteral("Permanent_Lock_Release") : QStringLiteral("Permanent Lock Release")).AsString();
    EXPECT_TRUE(plr == QLatin1String("N") || plr == QLatin1String("false") || plr == QLatin1String("0")) << plr.toStdString();
}

// A command that went out to its controller and was never answered may have been carried
// out: the browser's page asks to check it instead of saying it failed; one that failed
// outright still says so, and a success is a success.
TEST_P(WebControlDb, ACommandLeftUnansweredIsToldAsToBeChecked)
{
    f->exec(QStringLiteral("insert into output (Tag_Name, AttachDevice, AttachDevicePointNo, AttachToRdr) values ('Out1', 'Door1', '1', 'Yes')"));
    const struct {
        const char *path;
        WebDoorLine end;
        const char *result;
        QByteArray wentOut; // the command Door1's controller was sent, empty for none
    } cases[] = {
        {"_[Door1]_WX001", WebDoorLine::Silent, "Pulse Door Open - NO ANSWER - CHECK !", "PR"},
        {"_[Door1]_WX001", WebDoorLine::Down, "Pulse Door Open - Failed !", ""},
        {"_[Door1]_WX001", WebDoorLine::Answers, "Pulse Door Open - Success !", "PR"},
        {"_[Out1]_WX005", WebDoorLine::Silent, "ON Output - NO ANSWER - CHECK !", "ON"},
        {"_[Out1]_WX006", WebDoorLine::Down, "OFF Output - Failed !", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        lineEnds(QStringLiteral("Door1"), c.end);
        f->clearReceived();
        const QString page = get(QLatin1String(c.path));
        EXPECT_EQ(f->commandsSent(QStringLiteral("Door1")).isEmpty(), c.wentOut.isEmpty());
        for (const QByteArray &command : f->commandsSent()) EXPECT_EQ(command, c.wentOut);
        EXPECT_TRUE(page.contains(QLatin1String(c.result))) << page.toStdString();
    }
}

TEST_P(WebControlDb, BadTargetsSendNothing)
{
    const char *paths[] = {"_[Nope]_WX001", "_[Door1]_WX005", "_[12ab]_WX010", "_[]_WX002", "_[Door1Door1Door1Door1Door1]_WX001", "_[In9]_WX007"};
    for (const char *p : paths) {
        const QString page = get(QLatin1String(p));
        EXPECT_TRUE(page.contains(QStringLiteral("Failed !"))) << p;
    }
    EXPECT_TRUE(f->received().isEmpty());
}

TEST_P(WebControlDb, AcknowledgeStopsTheAlarmWithoutAuditOrCommand)
{
    const QString page = get(QStringLiteral("_[In1]_WX009"));
    EXPECT_TRUE(page.contains(QStringLiteral("<br>Success !")));
    EXPECT_EQ(f->buzzerOff, 1);
    EXPECT_EQ(f->pointOff, 1);
    EXPECT_TRUE(f->received().isEmpty());
    EXPECT_TRUE(f->auditTargets().isEmpty());
}

TEST_P(WebControlDb, ArmGoesThroughTheLivePointListFirst)
{
    f->exec(QStringLiteral("insert into input (Tag_Name, AttachDevice, AttachDevicePointNo, AttachToRdr) values ('In1', 'Door1', '1', 'Yes')"));
    TIORunList list;
    TIORunList *saved = IORunList;
    IORunList = &list;
    IOInputRec rec;
    rec.Name = QStringLiteral("In1");
    rec.Device = QStringLiteral("Door1");
    rec.PointNo = 1;
    rec.State = IODisarm;
    rec.AlarmMode = true;
    list.AddInput(rec);
    const QString page = get(QStringLiteral("_[In1]_WX007"));
    IORunList = saved;
    // The input's own controller is armed.
    EXPECT_EQ(sent(), (QList<WebSentTo>{{QStringLiteral("Door1"), "AR"}}));
    EXPECT_TRUE(page.contains(QStringLiteral("Arm Sensor - Success !"))) << page.toStdString();
    EXPECT_TRUE(f->auditTargets().contains(QStringLiteral("In1: Sensor armed by [BOB]")));
}

TEST_P(WebControlDb, VerifyComparesRectifiesAndEmptiesTheList)
{
    f->exec(QStringLiteral("insert into acclvl (acc_tag, reader_tag, acc_Tz) values ('LA', 'Door1', 'TZ-A')"));
    f->exec(QStringLiteral("insert into acclvl (acc_tag, reader_tag, acc_Tz) values ('LB', 'Door1', 'TZ-B')"));
    f->exec(QStringLiteral("insert into acclvl (acc_tag, reader_tag, acc_Tz) values ('LN', 'Door1', 'No Acc')"));
    f->addCard(QStringLiteral("000123"), QStringLiteral("Not There"), QStringLiteral("LA")); // I
    f->addCard(QStringLiteral("000200"), QStringLiteral("Moved"), QStringLiteral("LB"));     // T
    f->addCard(QStringLiteral("000300"), QStringLiteral("Fine"), QStringLiteral("LA"));      // OK
    f->addCard(QStringLiteral("000400"), QStringLiteral("<script>x</script>"), QStringLiteral("LN")); // D
    f->addCard(QStringLiteral("000500"), QStringLiteral("Nothing"), QStringLiteral("LN"));   // no row
    // The controller holds some of them, a card nobody holds and two records that are not cards.
    for (const auto &[card, slot] : {std::pair{"000200", 1}, std::pair{"000300", 1}, std::pair{"000400", 2}, std::pair{"000999", 3}, std::pair{"12ab56", 1}})
        door1->InstallCard(card, HeldCard(card, slot));
    door1->InstallCard("short", "short");
    const QString page = get(QStringLiteral("_[Door1]_WX012"));
    EXPECT_EQ(sent(), (QList<WebSentTo>{{QStringLiteral("Door1"), "RC"}}));
    EXPECT_TRUE(page.contains(QStringLiteral("<tr bgcolor=#FF9999><td>000123</td><td>Not There</td><td>&nbsp;</td><td>01</td><td>Not In Controller</td></tr>")))
        << page.toStdString();
    EXPECT_TRUE(page.contains(QStringLiteral("<tr bgcolor=#FF9999><td>000200</td><td>Moved</td><td>01</td><td>02</td><td>Wrong TZ</td></tr>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<tr bgcolor=#99FF99><td>000300</td><td>Fine</td><td>01</td><td>01</td><td>OK</td></tr>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<td>000400</td><td>&lt;script&gt;x&lt;/script&gt;</td><td>02</td><td>00</td><td>Wrong TZ</td>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<tr bgcolor=#FF6666><td>000999</td><td>Unknown</td><td>03</td><td>&nbsp;</td><td>Card Not Found</td></tr>")));
    EXPECT_FALSE(page.contains(QStringLiteral("000500")));
    EXPECT_FALSE(page.contains(QStringLiteral("12ab56")));
    EXPECT_FALSE(page.contains(QStringLiteral("<script>x")));
    EXPECT_TRUE(page.contains(QStringLiteral("<a href=\"_[Door1]_WX013?")));
    EXPECT_TRUE(f->auditTargets().contains(QStringLiteral("Door1: Verify Card by [BOB]")));

    f->clearReceived();
    const QString rectified = get(QStringLiteral("_[Door1]_WX013"));
    const QString door = QStringLiteral("Door1");
    // The card installed goes with its PIN.
    EXPECT_EQ(sent(), (QList<WebSentTo>{{door, "AC"}, {door, "VP"}, {door, "UT"}, {door, "DC"}}));
    EXPECT_EQ(cardsSent(), (QList<QByteArray>{"000123", "000123", "000200", "000400", "000999"}));
    EXPECT_TRUE(rectified.contains(QStringLiteral("Install Card 000123 - Success.<br>"))) << rectified.toStdString();
    EXPECT_TRUE(rectified.contains(QStringLiteral("Update Time Zone 000200 - Success.<br>")));
    EXPECT_TRUE(rectified.contains(QStringLiteral("Delete Card 000999 - Success.<br>")));
    EXPECT_TRUE(f->auditTargets().contains(QStringLiteral("Rectify.Inst.Card 000123 by [BOB]")));
    // The controller now holds what the database gives it.
    EXPECT_EQ(door1->ZoneSlotOf("000123"), QByteArray("01"));
    // (The simulated unit keeps a time-zone update's data as sent, its slot at the end.)
    EXPECT_TRUE(door1->Cards().value("000200").endsWith("02")) << door1->Cards().value("000200").toStdString();
    EXPECT_EQ(door1->ZoneSlotOf("000300"), QByteArray("01"));
    EXPECT_FALSE(door1->Cards().contains("000400"));
    EXPECT_FALSE(door1->Cards().contains("000999"));
    // The list is emptied: a second rectify finds nothing to do.
    f->clearReceived();
    EXPECT_TRUE(get(QStringLiteral("_[Door1]_WX013")).contains(QStringLiteral("Failed to Rectify Card !")));
    EXPECT_TRUE(f->received().isEmpty());
}

TEST_P(WebControlDb, AMatchingListHasNoRectifyButtonAndOtherDevicesCannotRectifyIt)
{
    f->exec(QStringLiteral("insert into acclvl (acc_tag, reader_tag, acc_Tz) values ('LA', 'Door1', 'TZ-A')"));
    f->addCard(QStringLiteral("000300"), QStringLiteral("Fine"), QStringLiteral("LA"));
    door1->InstallCard("000300", HeldCard("000300", 1));
    const QString page = get(QStringLiteral("_[Door1]_WX012"));
    EXPECT_TRUE(page.contains(QStringLiteral("#99FF99"))) << page.toStdString();
    EXPECT_FALSE(page.contains(QStringLiteral("WX013")));
    // A list of Door1 with something to do, rectified for Door2: refused, nothing sent.
    door1->InstallCard("000777", HeldCard("000777", 1));
    EXPECT_TRUE(get(QStringLiteral("_[Door1]_WX012")).contains(QStringLiteral("WX013")));
    f->clearReceived();
    EXPECT_TRUE(get(QStringLiteral("_[Door2]_WX013")).contains(QStringLiteral("Failed to Rectify Card !")));
    EXPECT_TRUE(f->received().isEmpty());
    // Nor by another session.
    const QString other = f->session(QStringLiteral("Eve"), kAll);
    EXPECT_TRUE(f->body(f->web.get(QStringLiteral("_[Door1]_WX013") + other)).contains(QStringLiteral("Failed to Rectify Card !")));
    EXPECT_TRUE(f->received().isEmpty());
    EXPECT_TRUE(door1->Cards().contains("000777"));
}

TEST_P(WebControlDb, VerifyWithoutUploadOrWithAFailedCommand)
{
    EXPECT_TRUE(get(QStringLiteral("_[Door1]_WX012")).contains(QStringLiteral("No Cards Uploaded from Door1 !")));
    lineEnds(QStringLiteral("Door1"), WebDoorLine::Down);
    EXPECT_TRUE(get(QStringLiteral("_[Door1]_WX012")).contains(QStringLiteral("Failed to Verify Card !")));
    QFile::remove(TWebControl::RectifyListPath());
    EXPECT_TRUE(get(QStringLiteral("_[Door1]_WX013")).contains(QStringLiteral("Failed to Rectify Card !")));
}

TEST_P(WebControlDb, FormCommandsReportOneLinePerDevice)
{
    EXPECT_TRUE(post(QStringLiteral("WC001"), "TCT=1").contains(QStringLiteral("Failed to execute.")));
    EXPECT_TRUE(f->received().isEmpty());
    const QString page = post(QStringLiteral("WC001"), "all1=Y&cb1=Door1&cb2=Door2&TCT=2");
    EXPECT_TRUE(page.contains(QStringLiteral("*  Door1 (Pulse Door Open) - Success !<BR>*  Door2 (Pulse Door Open) - Success !<BR>")));
    EXPECT_EQ(sent(), (QList<WebSentTo>{{QStringLiteral("Door1"), "PR"}, {QStringLiteral("Door2"), "PR"}}));
}

TEST_P(WebControlDb, SendParametersSendsTheTickedTablesPerDeviceInOrder)
{
    // A timer each door uses.
    const bool sql = DBType == QLatin1String("S");
    f->exec(QStringLiteral("insert into timers (Tag_Name, StartTimer1, EndTimer1, StartTimer2, EndTimer2) values ('Open', :a, :b, :c, :c)"),
            {{QStringLiteral("a"), sql ? QStringLiteral("0800") : QStringLiteral("08:00")}, {QStringLiteral("b"), sql ? QStringLiteral("1800") : QStringLiteral("18:00")},
             {QStringLiteral("c"), sql ? QStringLiteral("0000") : QStringLiteral("00:00")}});
    f->exec(QStringLiteral("update rdrmain set Timer0='Open'"));
    const QString door1Tag = QStringLiteral("Door1"), door2Tag = QStringLiteral("Door2");
    post(QStringLiteral("WC002"), "pm1=Y&pm4=Y&cb1=Door1&cb2=Door2&TCT=2");
    EXPECT_EQ(sent(), (QList<WebSentTo>{{door1Tag, "SC"}, {door1Tag, "ST"}, {door2Tag, "SC"}, {door2Tag, "ST"}}));
    EXPECT_TRUE(f->auditTargets().contains(QStringLiteral("Door2: Timers Sent by [BOB]")));
    // Holidays by model: the holiday table of the models handled like the OV4800 (the OV4880
    // is one), the holiday list of the others.
    f->clearReceived();
    post(QStringLiteral("WC002"), "pm2=Y&cb1=Door1&cb2=Door2&TCT=2");
    EXPECT_EQ(sent(), (QList<WebSentTo>{{door1Tag, "HD"}, {door2Tag, "SH"}}));
    // Nothing ticked: each device reports Failed, never another device's result.
    f->clearReceived();
    const QString none = post(QStringLiteral("WC002"), "cb1=Door1&cb2=Door2&TCT=2");
    EXPECT_TRUE(none.contains(QStringLiteral("*  Door1 (Send Parameters) - Failed !<BR>*  Door2 (Send Parameters) - Failed !<BR>")));
    EXPECT_TRUE(f->received().isEmpty());
}

TEST_P(WebControlDb, BadFormFieldsGiveFailedLinesAndSendNothingForThem)
{
    const QByteArray longTag = "cb1=" + QByteArray(300, 'x');
    const struct {
        QByteArray body;
        const char *expect;
    } cases[] = {
        {"cb1=Nope&TCT=1", "*  Nope (Pulse Door Open) - Failed !"},
        {longTag + "&TCT=1", "(Pulse Door Open) - Failed !"},
        {"cb1=Door1&TCT=abc", "<hr></body>"},
        {"cb1=Door1&TCT=-4", "<hr></body>"},
        {"cb1=%3Cb%3E&TCT=1", "*  &lt;b&gt; (Pulse Door Open) - Failed !"},
    };
    for (const auto &c : cases) {
        const QString page = post(QStringLiteral("WC001"), c.body);
        EXPECT_TRUE(page.contains(QLatin1String(c.expect))) << c.body.left(40).toStdString() << "\n" << page.toStdString();
    }
    EXPECT_TRUE(f->received().isEmpty());
    // TCT beyond the boxes sent and a repeated field: the first value counts, once.
    const QString page = post(QStringLiteral("WC001"), "cb1=Door1&cb1=Door2&TCT=5000");
    EXPECT_EQ(page.count(QStringLiteral("*  ")), 1);
    EXPECT_EQ(sent(), (QList<WebSentTo>{{QStringLiteral("Door1"), "PR"}}));
    // Card ranges that are not numbers.
    f->clearReceived();
    EXPECT_TRUE(post(QStringLiteral("WC004"), "CDB=1&CFR=No%20Card%20Defined&CTO=1&cb1=Door1&TCT=1").contains(QStringLiteral("(Install Card) - Failed !")));
    EXPECT_TRUE(f->received().isEmpty());
}

TEST_P(WebControlDb, ControlSignalsStoreThenSendAndResetAntiPassback)
{
    const QString page = post(QStringLiteral("WC003"), "SCS=Y&PM1=Y&PM2=N&PM3=N&PM4=2&PM5=Y&cb1=Door1&TCT=1");
    // The door's parameters with its anti-passback mode, then the reset of the anti-passback.
    EXPECT_EQ(f->commandsSent(QStringLiteral("Door1")), (QList<QByteArray>{"SP", "PB", "PB"}));
    EXPECT_EQ(f->received().value(1).Data, QByteArray("02"));
    EXPECT_EQ(f->received().value(2).Data, QByteArray("00"));
    EXPECT_TRUE(page.contains(QStringLiteral("*  Door1 (Send Control Signals) - Success !<BR>"))) << page.toStdString();
    TQuery &q = f->web.kindDb().q;
    ASSERT_TRUE(f->web.kindDb().exec(QStringLiteral("select * from rdrmain where tag_name='Door1'"), {}, true));
    EXPECT_EQ(q.FieldByName(DBType == QLatin1String("S") ? QStringLiteral("Anti_PB") : QStringLiteral("Anti PB")).AsString(), QStringLiteral("0"));
    EXPECT_TRUE(f->auditTargets().contains(QStringLiteral("Door1: Control Signal by [BOB]")));
    EXPECT_TRUE(f->auditTargets().contains(QStringLiteral("Door1: Reset Anti-PB by [BOB]")));
    // A value no radio button offers stores and sends nothing.
    f->clearReceived();
    EXPECT_TRUE(post(QStringLiteral("WC003"), "SCS=Y&PM1=Y&PM2=N&PM3=N&PM4=9&cb1=Door1&TCT=1").contains(QStringLiteral("Failed !")));
    EXPECT_TRUE(f->received().isEmpty());
}

TEST_P(WebControlDb, CardRangesInstallAndDelete)
{
    f->exec(QStringLiteral("insert into acclvl (acc_tag, reader_tag, acc_Tz) values ('LA', 'Door1', 'TZ-A')"));
    for (const char *card : {"000001", "000002", "000003", "000004"}) f->addCard(QLatin1String(card), QStringLiteral("Holder"), QStringLiteral("LA"));
    const QString installed = post(QStringLiteral("WC004"), "CDB=1&CFR=000001&CTO=000003&cb1=Door1&TCT=1");
    EXPECT_TRUE(installed.contains(QStringLiteral("(Install Card) - Success !"))) << installed.toStdString();
    EXPECT_EQ(sent(), (QList<WebSentTo>{{QStringLiteral("Door1"), "AC"}}));
    EXPECT_EQ(cardsSent(), (QList<QByteArray>{"000001", "000002", "000003"}));
    EXPECT_EQ(door1->Cards().keys(), (QList<QByteArray>{"000001", "000002", "000003"}));
    EXPECT_TRUE(f->auditTargets().contains(QStringLiteral("Door1: Install Card (000001,000003) by [BOB]")));
    // Every card, whatever the range fields hold.
    f->clearReceived();
    post(QStringLiteral("WC004"), "CDB=2&ALC=Y&CFR=No%20Card%20Defined&CTO=x&cb1=Door1&TCT=1");
    EXPECT_EQ(f->commandsSent(QStringLiteral("Door1")).value(0), QByteArray("DC"));
    EXPECT_TRUE(door1->Cards().isEmpty()) << door1->Cards().keys().size();
}

TEST_P(WebControlDb, TheVerifyFormAnswersWithTheVerifyPage)
{
    door1->InstallCard("000999", HeldCard("000999", 3));
    const QString page = post(QStringLiteral("WC005"), "CB1=Door1&TCT=1");
    EXPECT_TRUE(page.contains(QStringLiteral("Card Verify and Recify for Controller: [Door1]")));
    EXPECT_TRUE(page.contains(QStringLiteral("Card Not Found")));
}

INSTANTIATE_TEST_SUITE_P(BothKinds, WebControlDb, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

// Seeded random upload files: no crash, every row and correction well formed.
TEST(WebVerifyFuzz, RandomUploadsGiveWellFormedRowsAndCorrections)
{
    QRandomGenerator rng(5004);
    QList<TWebVerifyCard> cards;
    for (int i = 0; i < 50; ++i) cards.append({QStringLiteral("%1").arg(rng.bounded(1000), 6, 10, QLatin1Char('0')), QStringLiteral("n"), QStringLiteral("L%1").arg(rng.bounded(3))});
    const QList<QPair<QString, int>> slots{{QStringLiteral("TZ-A"), 1}, {QStringLiteral("TZ-B"), 2}, {QStringLiteral("No Acc"), 3}};
    const QList<QPair<QString, QString>> levels{{QStringLiteral("L0"), QStringLiteral("TZ-A")}, {QStringLiteral("L1"), QStringLiteral("TZ-B")},
                                                {QStringLiteral("L2"), QStringLiteral("No Acc")}};
    static const QRegularExpression correction(QStringLiteral("^[IDT]\\d+$"));
    for (int round = 0; round < 300; ++round) {
        QByteArray upload;
        const int lines = int(rng.bounded(40));
        for (int l = 0; l < lines; ++l) {
            switch (rng.bounded(4)) {
            case 0: upload += UploadLine(QStringLiteral("%1").arg(rng.bounded(1000), 6, 10, QLatin1Char('0')), int(rng.bounded(100))); break;
            case 1: {
                QByteArray junk(int(rng.bounded(40)), '\0');
                for (char &c : junk) c = char(rng.bounded(256));
                upload += junk + "\n";
                break;
            }
            case 2: upload += QByteArray(int(rng.bounded(25)), '9') + "\r\n"; break;
            default: upload += "\n"; break;
            }
        }
        const TWebVerifyResult r = CompareWebVerify(cards, slots, levels, upload);
        EXPECT_LE(r.Rows.size(), cards.size() + upload.count('\n') + 1);
        EXPECT_EQ(r.AllCorrect, r.Rectify.isEmpty());
        for (const QString &c : r.Rectify) EXPECT_TRUE(correction.match(c).hasMatch()) << c.toStdString();
        for (const TWebVerifyRow &row : r.Rows) EXPECT_EQ(row.Cells.size(), 5);
        const QString table = WebVerifyTable(QStringLiteral("D"), r);
        EXPECT_TRUE(table.endsWith(QStringLiteral("</tr></table>")));
    }
}

// A browser's door command, given while another command holds the line, waits its turn on
// the line's queue with nothing answered and nothing sent. When the line goes down before
// that turn the browser gets the page of a failed command and nothing is sent; when the
// line is freed the command runs once. Either way the connection goes on.
TEST(WebCommandOnLine, AWaitingCommandRunsInItsTurnOrIsAnsweredFailedWhenTheLineGoesDown)
{
    WebPagesFixture f;
    ASSERT_TRUE(f.ok());
    f.addReader(QStringLiteral("Door1"), QStringLiteral("OV4880"));
    const QString token = f.session(QStringLiteral("Bob"), kAll);
    TLineJobs jobs;
    bool lineFree = false;
    jobs.LineFree = [&lineFree] { return lineFree; };
    f.web.server->Line = &jobs;
    ASSERT_TRUE(f.web.server->WSControl(QLatin1Char('S')));
    struct Case {
        const char *name;
        bool lineGoesDown;
        const char *page;
        QList<QByteArray> sent; // what the controller received
    };
    const Case cases[] = {
        {"line goes down", true, "Failed to execute.", {}},
        {"line freed", false, "Pulse Door Open - Success !", {"PR"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        f.clearReceived();
        lineFree = false;
        WebClient browser(f.web.server->ListeningPort());
        ASSERT_TRUE(browser.connected());
        browser.send("GET /_[Door1]_WX001" + token.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        ASSERT_TRUE(PumpUntil([&jobs] { return jobs.Waiting() == 1; }));
        PumpFor(100);
        EXPECT_TRUE(browser.received.isEmpty());
        EXPECT_TRUE(f.received().isEmpty());
        if (c.lineGoesDown) {
            jobs.LineDown();
        } else {
            lineFree = true;
            jobs.Kick();
        }
        const WebReply reply = browser.next();
        EXPECT_TRUE(reply.head.startsWith("HTTP/1.1 200")) << reply.head.toStdString();
        EXPECT_TRUE(f.body(reply).contains(QLatin1String(c.page))) << reply.body.toStdString();
        EXPECT_EQ(f.commandsSent(QStringLiteral("Door1")), c.sent);
        EXPECT_EQ(jobs.Waiting(), 0);
        browser.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        EXPECT_TRUE(browser.next().head.startsWith("HTTP/1.1 200"));
    }
    f.web.server->WSControl(QLatin1Char('E'));
}
