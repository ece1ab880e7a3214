// Controller commands from the browser: rights, audit rows, results, the verify comparison
// and its correction list, and the form commands of the command screens.
#include "WebPagesSupport.h"

#include "comm/poll/LineJobs.h"
#include "comm/trans/IORunList.h"
#include "net/web/WebText.h"

#include <QRandomGenerator>

namespace {
const QString kAll = QString(19, QLatin1Char('Y'));

class WebControlDb : public ::testing::TestWithParam<DbKind> {
protected:
    void SetUp() override
    {
        if (GetParam() == DbKind::Server) SKIP_WITHOUT_POSTGRES();
        f = std::make_unique<WebPagesFixture>(GetParam());
        ASSERT_TRUE(f->web.dbOk());
        f->addReader(QStringLiteral("Door1"), QStringLiteral("OV4880"), {QStringLiteral("TZ-A"), QStringLiteral("TZ-B"), QStringLiteral("No Acc")});
        f->addReader(QStringLiteral("Door2"), QStringLiteral("OV8000"));
        token = f->session(QStringLiteral("Bob"), kAll);
    }
    QString get(const QString &path) { return f->body(f->web.get(path + token)); }
    QString post(const QString &command, const QByteArray &body) { return f->body(f->web.post(command + token, body)); }
    QList<int> codes() const
    {
        QList<int> out;
        for (const SentCommand &c : f->sent) out << c.Code;
        return out;
    }
    std::unique_ptr<WebPagesFixture> f;
    QString token;
};
} // namespace

TEST_P(WebControlDb, PulseDoorOpenSendsAuditsAndReports)
{
    const QString page = get(QStringLiteral("_[Door1]_WX001"));
    ASSERT_EQ(f->sent.size(), 1);
    EXPECT_EQ(f->sent.at(0).Code, 13);
    EXPECT_EQ(f->sent.at(0).From, QStringLiteral("Door1"));
    EXPECT_FALSE(f->sent.at(0).All);
    EXPECT_TRUE(page.contains(QStringLiteral("Pulse Door Open - Success !")));
    EXPECT_EQ(f->auditTargets(), QStringList{QStringLiteral("Door1: PD Open by [BOB]")});
    f->failFor << QStringLiteral("Door1");
    EXPECT_TRUE(get(QStringLiteral("_[Door1]_WX001")).contains(QStringLiteral("Pulse Door Open - Failed !")));
}

// A reader named in another script is commanded from the browser by the link its page
// gives (its name percent-escaped as UTF-8), and the page and the audit name it as it is.
TEST_P(WebControlDb, AReaderNamedInAnotherScriptIsCommandedByItsLink)
{
    for (const QString &tag : {QStringLiteral("北京大门"), QStringLiteral("ประตูหน้า"), QStringLiteral("Entrée Süd")}) {
        SCOPED_TRACE(tag.toStdString());
        f->addReader(tag, QStringLiteral("OV4880"));
        f->sent.clear();
        const QString page = get(QStringLiteral("_[") + WebLinkArgument(tag) + QStringLiteral("]_WX001"));
        ASSERT_EQ(f->sent.size(), 1);
        EXPECT_EQ(f->sent.at(0).From, tag);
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
    EXPECT_TRUE(f->sent.isEmpty());
    // Install needs right 12 and delete right 13, read from the form.
    const QString withoutDelete = f->session(QStringLiteral("Ann"), QString(kAll).replace(12, 1, QStringLiteral("N")));
    EXPECT_TRUE(f->body(f->web.post(QStringLiteral("WC004") + withoutDelete, "CDB=2&cb1=Door1&TCT=1&CFR=000001&CTO=000002")).contains(QStringLiteral("No right")));
    EXPECT_TRUE(f->sent.isEmpty());
    // With web control off even a user with every right is refused, and told why.
    IniCfg.WebServer.WebControl = false;
    const QString off = get(QStringLiteral("_[Door1]_WX001"));
    EXPECT_TRUE(off.contains(QStringLiteral("Web control is off at this station !")));
    EXPECT_FALSE(off.contains(QStringLiteral("No right")));
    EXPECT_TRUE(f->sent.isEmpty());
    EXPECT_TRUE(f->auditTargets().isEmpty());
}

TEST_P(WebControlDb, EachSingleCommandSendsItsNumberWithItsAuditText)
{
    f->exec(QStringLiteral("insert into output (Tag_Name) values ('Out1')"));
    const struct {
        const char *path;
        int code;
        const char *audit;
        const char *result;
    } cases[] = {
        {"_[Door1]_WX002", 5, "Door1: Send Date/Time by [BOB]", "Send Date/Time - Success !"},
        {"_[Door1]_WX003", 14, "Door1: PLR ON by [BOB]", "PLR ON - Success !"},
        {"_[Door1]_WX004", 14, "Door1: PLR OFF by [BOB]", "PLR OFF - Success !"},
        {"_[Out1]_WX005", 30, "Out1: Output ON by [BOB]", "ON Output - Success !"},
        {"_[Out1]_WX006", 31, "Out1: Output OFF by [BOB]", "OFF Output - Success !"},
        {"_[000123]_WX010", 38, "All: Install Card by [BOB]", "Install 000123 - Success !"},
        {"_[000123]_WX011", 1, "All: Delete Card by [BOB]", "Remove 000123 - Success !"},
    };
    for (const auto &c : cases) {
        f->sent.clear();
        const QString page = get(QLatin1String(c.path));
        ASSERT_EQ(f->sent.size(), 1) << c.path;
        EXPECT_EQ(f->sent.at(0).Code, c.code) << c.path;
        EXPECT_TRUE(f->auditTargets().contains(QLatin1String(c.audit))) << c.path;
        EXPECT_TRUE(page.contains(QLatin1String(c.result))) << c.path << page.toStdString();
    }
    EXPECT_TRUE(f->sent.at(0).All);
    EXPECT_EQ(f->sent.at(0).FromCard, QStringLiteral("000123"));
    EXPECT_EQ(f->sent.at(0).ToCard, QStringLiteral("000123"));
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
    f->exec(QStringLiteral("insert into output (Tag_Name) values ('Out1')"));
    enum class End { Done, Failed, Unanswered };
    End end = End::Done;
    f->control.Hooks.LastSendUnanswered = [&] { return end == End::Unanswered; };
    const struct {
        const char *path;
        End end;
        const char *result;
    } cases[] = {
        {"_[Door1]_WX001", End::Unanswered, "Pulse Door Open - NO ANSWER - CHECK !"},
        {"_[Door1]_WX001", End::Failed, "Pulse Door Open - Failed !"},
        {"_[Door1]_WX001", End::Done, "Pulse Door Open - Success !"},
        {"_[Out1]_WX005", End::Unanswered, "ON Output - NO ANSWER - CHECK !"},
        {"_[Out1]_WX006", End::Failed, "OFF Output - Failed !"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        end = c.end;
        f->failFor = c.end == End::Done ? QStringList{} : QStringList{QStringLiteral("Door1"), QStringLiteral("Out1")};
        f->sent.clear();
        const QString page = get(QLatin1String(c.path));
        EXPECT_EQ(f->sent.size(), 1);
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
    EXPECT_TRUE(f->sent.isEmpty());
}

TEST_P(WebControlDb, AcknowledgeStopsTheAlarmWithoutAuditOrCommand)
{
    const QString page = get(QStringLiteral("_[In1]_WX009"));
    EXPECT_TRUE(page.contains(QStringLiteral("<br>Success !")));
    EXPECT_EQ(f->buzzerOff, 1);
    EXPECT_EQ(f->pointOff, 1);
    EXPECT_TRUE(f->sent.isEmpty());
    EXPECT_TRUE(f->auditTargets().isEmpty());
}

TEST_P(WebControlDb, ArmGoesThroughTheLivePointListFirst)
{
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
    ASSERT_EQ(f->sent.size(), 1);
    EXPECT_EQ(f->sent.at(0).Code, 33);
    EXPECT_EQ(f->sent.at(0).Table, QStringLiteral("input"));
    EXPECT_TRUE(page.contains(QStringLiteral("Arm Sensor - Success !")));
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
    f->upload = UploadLine(QStringLiteral("000200"), 1) + UploadLine(QStringLiteral("000300"), 1) + UploadLine(QStringLiteral("000400"), 2) +
                UploadLine(QStringLiteral("000999"), 3) + "short\r\n" + UploadLine(QStringLiteral("12ab56"), 1);
    const QString page = get(QStringLiteral("_[Door1]_WX012"));
    EXPECT_EQ(codes(), QList<int>{19});
    EXPECT_TRUE(page.contains(QStringLiteral("<tr bgcolor=#FF9999><td>000123</td><td>Not There</td><td>&nbsp;</td><td>01</td><td>Not In Controller</td></tr>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<tr bgcolor=#FF9999><td>000200</td><td>Moved</td><td>01</td><td>02</td><td>Wrong TZ</td></tr>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<tr bgcolor=#99FF99><td>000300</td><td>Fine</td><td>01</td><td>01</td><td>OK</td></tr>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<td>000400</td><td>&lt;script&gt;x&lt;/script&gt;</td><td>02</td><td>00</td><td>Wrong TZ</td>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<tr bgcolor=#FF6666><td>000999</td><td>Unknown</td><td>03</td><td>&nbsp;</td><td>Card Not Found</td></tr>")));
    EXPECT_FALSE(page.contains(QStringLiteral("000500")));
    EXPECT_FALSE(page.contains(QStringLiteral("<script>x")));
    EXPECT_TRUE(page.contains(QStringLiteral("<a href=\"_[Door1]_WX013?")));
    EXPECT_TRUE(f->auditTargets().contains(QStringLiteral("Door1: Verify Card by [BOB]")));

    f->sent.clear();
    const QString rectified = get(QStringLiteral("_[Door1]_WX013"));
    QList<int> expected{38, 43, 1, 1};
    EXPECT_EQ(codes(), expected);
    EXPECT_TRUE(rectified.contains(QStringLiteral("Install Card 000123 - Success.<br>")));
    EXPECT_TRUE(rectified.contains(QStringLiteral("Update Time Zone 000200 - Success.<br>")));
    EXPECT_TRUE(rectified.contains(QStringLiteral("Delete Card 000999 - Success.<br>")));
    EXPECT_TRUE(f->auditTargets().contains(QStringLiteral("Rectify.Inst.Card 000123 by [BOB]")));
    // The list is emptied: a second rectify finds nothing to do.
    f->sent.clear();
    EXPECT_TRUE(get(QStringLiteral("_[Door1]_WX013")).contains(QStringLiteral("Failed to Rectify Card !")));
    EXPECT_TRUE(f->sent.isEmpty());
}

TEST_P(WebControlDb, AMatchingListHasNoRectifyButtonAndOtherDevicesCannotRectifyIt)
{
    f->exec(QStringLiteral("insert into acclvl (acc_tag, reader_tag, acc_Tz) values ('LA', 'Door1', 'TZ-A')"));
    f->addCard(QStringLiteral("000300"), QStringLiteral("Fine"), QStringLiteral("LA"));
    f->upload = UploadLine(QStringLiteral("000300"), 1);
    const QString page = get(QStringLiteral("_[Door1]_WX012"));
    EXPECT_TRUE(page.contains(QStringLiteral("#99FF99")));
    EXPECT_FALSE(page.contains(QStringLiteral("WX013")));
    // A list of Door1 with something to do, rectified for Door2: refused, nothing sent.
    f->upload = UploadLine(QStringLiteral("000777"), 1);
    get(QStringLiteral("_[Door1]_WX012"));
    f->sent.clear();
    EXPECT_TRUE(get(QStringLiteral("_[Door2]_WX013")).contains(QStringLiteral("Failed to Rectify Card !")));
    EXPECT_TRUE(f->sent.isEmpty());
    // Nor by another session.
    const QString other = f->session(QStringLiteral("Eve"), kAll);
    EXPECT_TRUE(f->body(f->web.get(QStringLiteral("_[Door1]_WX013") + other)).contains(QStringLiteral("Failed to Rectify Card !")));
    EXPECT_TRUE(f->sent.isEmpty());
}

TEST_P(WebControlDb, VerifyWithoutUploadOrWithAFailedCommand)
{
    EXPECT_TRUE(get(QStringLiteral("_[Door1]_WX012")).contains(QStringLiteral("No Cards Uploaded from Door1 !")));
    f->failFor << QStringLiteral("Door1");
    EXPECT_TRUE(get(QStringLiteral("_[Door1]_WX012")).contains(QStringLiteral("Failed to Verify Card !")));
    QFile::remove(TWebControl::RectifyListPath());
    EXPECT_TRUE(get(QStringLiteral("_[Door1]_WX013")).contains(QStringLiteral("Failed to Rectify Card !")));
}

TEST_P(WebControlDb, FormCommandsReportOneLinePerDevice)
{
    EXPECT_TRUE(post(QStringLiteral("WC001"), "TCT=1").contains(QStringLiteral("Failed to execute.")));
    EXPECT_TRUE(f->sent.isEmpty());
    const QString page = post(QStringLiteral("WC001"), "all1=Y&cb1=Door1&cb2=Door2&TCT=2");
    EXPECT_TRUE(page.contains(QStringLiteral("*  Door1 (Pulse Door Open) - Success !<BR>*  Door2 (Pulse Door Open) - Success !<BR>")));
    EXPECT_EQ(codes(), (QList<int>{13, 13}));
}

TEST_P(WebControlDb, SendParametersSendsTheTickedTablesPerDeviceInOrder)
{
    post(QStringLiteral("WC002"), "pm1=Y&pm4=Y&cb1=Door1&cb2=Door2&TCT=2");
    ASSERT_EQ(f->sent.size(), 4);
    EXPECT_EQ(codes(), (QList<int>{5, 7, 5, 7}));
    EXPECT_EQ(f->sent.at(0).From, QStringLiteral("Door1"));
    EXPECT_EQ(f->sent.at(2).From, QStringLiteral("Door2"));
    EXPECT_TRUE(f->auditTargets().contains(QStringLiteral("Door2: Timers Sent by [BOB]")));
    // Holidays by model: 4 for models handled like the OV4800 (the OV4880 is one), 3 for the others.
    f->sent.clear();
    post(QStringLiteral("WC002"), "pm2=Y&cb1=Door1&cb2=Door2&TCT=2");
    EXPECT_EQ(codes(), (QList<int>{4, 3}));
    // Nothing ticked: each device reports Failed, never another device's result.
    f->sent.clear();
    const QString none = post(QStringLiteral("WC002"), "cb1=Door1&cb2=Door2&TCT=2");
    EXPECT_TRUE(none.contains(QStringLiteral("*  Door1 (Send Parameters) - Failed !<BR>*  Door2 (Send Parameters) - Failed !<BR>")));
    EXPECT_TRUE(f->sent.isEmpty());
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
    EXPECT_TRUE(f->sent.isEmpty());
    // TCT beyond the boxes sent and a repeated field: the first value counts, once.
    const QString page = post(QStringLiteral("WC001"), "cb1=Door1&cb1=Door2&TCT=5000");
    EXPECT_EQ(page.count(QStringLiteral("*  ")), 1);
    EXPECT_EQ(codes(), QList<int>{13});
    // Card ranges that are not numbers.
    f->sent.clear();
    EXPECT_TRUE(post(QStringLiteral("WC004"), "CDB=1&CFR=No%20Card%20Defined&CTO=1&cb1=Door1&TCT=1").contains(QStringLiteral("(Install Card) - Failed !")));
    EXPECT_TRUE(f->sent.isEmpty());
}

TEST_P(WebControlDb, ControlSignalsStoreThenSendAndResetAntiPassback)
{
    const QString page = post(QStringLiteral("WC003"), "SCS=Y&PM1=Y&PM2=N&PM3=N&PM4=2&PM5=Y&cb1=Door1&TCT=1");
    EXPECT_EQ(codes(), (QList<int>{14, 25}));
    EXPECT_TRUE(page.contains(QStringLiteral("*  Door1 (Send Control Signals) - Success !<BR>")));
    TQuery &q = f->web.kindDb().q;
    ASSERT_TRUE(f->web.kindDb().exec(QStringLiteral("select * from rdrmain where tag_name='Door1'"), {}, true));
    EXPECT_EQ(q.FieldByName(DBType == QLatin1String("S") ? QStringLiteral("Anti_PB") : QStringLiteral("Anti PB")).AsString(), QStringLiteral("0"));
    EXPECT_TRUE(f->auditTargets().contains(QStringLiteral("Door1: Control Signal by [BOB]")));
    EXPECT_TRUE(f->auditTargets().contains(QStringLiteral("Door1: Reset Anti-PB by [BOB]")));
    // A value no radio button offers stores and sends nothing.
    f->sent.clear();
    EXPECT_TRUE(post(QStringLiteral("WC003"), "SCS=Y&PM1=Y&PM2=N&PM3=N&PM4=9&cb1=Door1&TCT=1").contains(QStringLiteral("Failed !")));
    EXPECT_TRUE(f->sent.isEmpty());
}

TEST_P(WebControlDb, CardRangesInstallAndDelete)
{
    post(QStringLiteral("WC004"), "CDB=1&CFR=000001&CTO=000003&cb1=Door1&TCT=1");
    ASSERT_EQ(f->sent.size(), 1);
    EXPECT_EQ(f->sent.at(0).Code, 0);
    EXPECT_EQ(f->sent.at(0).FromCard, QStringLiteral("000001"));
    EXPECT_EQ(f->sent.at(0).ToCard, QStringLiteral("000003"));
    EXPECT_FALSE(f->sent.at(0).AllCards);
    EXPECT_TRUE(f->auditTargets().contains(QStringLiteral("Door1: Install Card (000001,000003) by [BOB]")));
    f->sent.clear();
    post(QStringLiteral("WC004"), "CDB=2&ALC=Y&CFR=No%20Card%20Defined&CTO=x&cb1=Door1&TCT=1");
    ASSERT_EQ(f->sent.size(), 1);
    EXPECT_EQ(f->sent.at(0).Code, 1);
    EXPECT_TRUE(f->sent.at(0).AllCards);
}

TEST_P(WebControlDb, TheVerifyFormAnswersWithTheVerifyPage)
{
    f->upload = UploadLine(QStringLiteral("000999"), 3);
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
    ASSERT_TRUE(f.web.dbOk());
    f.addReader(QStringLiteral("Door1"), QStringLiteral("OV4880"));
    const QString token = f.session(QStringLiteral("Bob"), kAll);
    TLineJobs jobs;
    bool lineFree = false;
    jobs.LineFree = [&lineFree] { return lineFree; };
    f.web.server->Hooks.LineJob = [&jobs](std::function<void()> run, std::function<void()> down) {
        jobs.Give(QStringLiteral("web command"), std::move(run), std::move(down));
    };
    ASSERT_TRUE(f.web.server->WSControl(QLatin1Char('S')));
    struct Case {
        const char *name;
        bool lineGoesDown;
        const char *page;
        int sent;
    };
    const Case cases[] = {
        {"line goes down", true, "Failed to execute.", 0},
        {"line freed", false, "Pulse Door Open - Success !", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        f.sent.clear();
        lineFree = false;
        WebClient browser(f.web.server->ListeningPort());
        ASSERT_TRUE(browser.connected());
        browser.send("GET /_[Door1]_WX001" + token.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        ASSERT_TRUE(PumpUntil([&jobs] { return jobs.Waiting() == 1; }));
        PumpFor(100);
        EXPECT_TRUE(browser.received.isEmpty());
        EXPECT_TRUE(f.sent.isEmpty());
        if (c.lineGoesDown) {
            jobs.LineDown();
        } else {
            lineFree = true;
            jobs.Kick();
        }
        const WebReply reply = browser.next();
        EXPECT_TRUE(reply.head.startsWith("HTTP/1.1 200")) << reply.head.toStdString();
        EXPECT_TRUE(f.body(reply).contains(QLatin1String(c.page))) << reply.body.toStdString();
        EXPECT_EQ(f.sent.size(), c.sent);
        EXPECT_EQ(jobs.Waiting(), 0);
        browser.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        EXPECT_TRUE(browser.next().head.startsWith("HTTP/1.1 200"));
    }
    f.web.server->WSControl(QLatin1Char('E'));
}
