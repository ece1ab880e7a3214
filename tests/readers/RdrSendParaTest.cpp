// The parameter send plan: the groups in order under the codes of each reader's type,
// passed-over groups, the stop at the first failure, the audit text and the client
// station's hold on the server's polling.

#include "LinkRecorders.h"
#include "CommandFixture.h"
#include "comm/commands/CommandGlobals.h"
#include "core/StationServices.h"
#include "readers/RdrSendPara.h"

namespace {

TParamTicks ticks(std::initializer_list<int> groups)
{
    TParamTicks t{};
    for (int g : groups) t[g - 1] = true;
    return t;
}
TParamTicks allTicks()
{
    TParamTicks t;
    t.fill(true);
    return t;
}

class SendPara : public ReaderCommandTest {
protected:
    void SetUp() override
    {
        ReaderCommandTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        reader("R1", "OV5500", 1);
        reader("R2", "OV4800", 2);
        reader("R3", "OV60", 3);
    }
    TRdrSendPara::Result send(const TParamTicks &t, const QString &tag, bool all = false, bool selected = false)
    {
        TRdrSendPara plan(db);
        plan.Commands = commands();
        TTargetChoice c;
        c.Tag = tag;
        c.AllReaders = all;
        c.SelectedOnly = selected;
        return plan.Send(t, c);
    }
};

} // namespace

TEST_P(SendPara, GroupsGoInOrderUnderTheCodesOfTheReadersType)
{
    IniCfg.Options.DaylightSaving = "03,1,0,0200,10,1,0,0300";
    IniCfg.Options.KeylockRetry = true;
    struct Case {
        const char *name;
        TParamTicks ticked;
        QString tag;
        bool pinOnly20;
        QSet<quint8> fail;
        QStringList codes;
        bool success;
    } cases[] = {
        {"every group, OV5500", allTicks(), "R1", false, {}, {"5", "3", "6", "7", "8", "11", "12", "9", "26", "39", "15", "16", "24", "47", "52"}, true},
        {"holidays and pins, OV4800", ticks({2, 11}), "R2", false, {}, {"4", "42"}, true},
        {"pins, OV4800 with 20PinOnly", ticks({11}), "R2", true, {}, {"15", "42"}, true},
        {"L.R.Time passed over, OV60", ticks({10, 12}), "R3", false, {}, {"24"}, true},
        {"Timers fail: nothing after", ticks({1, 4, 5, 6, 12}), "R1", false, {7}, {"5", "7"}, false},
        {"first PIN command fails", ticks({11, 12}), "R1", false, {15}, {"15"}, false},
    };
    for (const Case &c : cases) {
        Sent.clear();
        Shown.clear();
        FailCodes = c.fail;
        IniCfg.Options.PinOnly20 = c.pinOnly20;
        EXPECT_EQ(send(c.ticked, c.tag), c.success ? TRdrSendPara::Succeeded : TRdrSendPara::Failed) << c.name;
        EXPECT_EQ(codes(), c.codes) << c.name;
        EXPECT_EQ(Shown.contains("Success !"), c.success) << c.name;
    }
}

TEST_P(SendPara, TheSettingGroupsGoOnlyUnderTheirSettings)
{
    EXPECT_EQ(send(ticks({13, 14}), "R1"), TRdrSendPara::Succeeded);
    EXPECT_TRUE(Sent.isEmpty());
}

TEST_P(SendPara, NothingTickedWarnsAndWritesNoAuditRow)
{
    EXPECT_EQ(send(TParamTicks{}, "R1"), TRdrSendPara::NothingTicked);
    EXPECT_EQ(Shown, QStringList{"Please select a command !"});
    EXPECT_TRUE(Sent.isEmpty());
    EXPECT_TRUE(auditTargets().isEmpty());
}

TEST_P(SendPara, TheAuditRowNamesTheGroupsAndTheTarget)
{
    TParamTicks twelve = allTicks();
    twelve[12] = twelve[13] = false;
    send(twelve, "R1");
    ASSERT_TRUE(kind->exec("update rdrmain set selected=:y where tag_name='R3'", {{"y", yes(true)}}));
    send(ticks({1, 12, 11}), "R1", false, true);
    send(ticks({4}), "R1", true);
    EXPECT_EQ(auditTargets(), (QStringList{"Send Parameters|DT HD CC TM TZ AT PT AD FZ LR RT PC  to R1",
                                           "Send Parameters|DT RT PC  to selected: R3", "Send Parameters|TM  to ALL"}));
}

TEST(SendParaText, InternationalTextNamesTheGroupsOrTheOnesLeftOut)
{
    const ITextArrayType saved = ITextTable;
    for (int n : {68, 322, 835, 24, 25, 836, 837, 838, 27, 839, 840, 841, 320, 842})
        ITextTable[n - 1] = {QStringLiteral("t%1").arg(n), QStringLiteral("t%1").arg(n)};
    TParamTicks twelve{};
    for (int i = 0; i < 12; ++i) twelve[i] = true;
    EXPECT_EQ(ParamAuditText(twelve, true), "t320");
    EXPECT_EQ(ParamAuditText(ticks({1, 4}), true), "t68,t24");
    EXPECT_EQ(ParamAuditText(ticks({12, 11}), true), "t840t841");
    // Too long for the row: "all but" the groups left out.
    TParamTicks most = twelve;
    most[3] = false;
    EXPECT_EQ(ParamAuditText(most, true), "t320,t842t24");
    ITextTable = saved;
}

TEST_P(SendPara, EachReaderOfAllTakesTheCodeOfItsOwnTypeAndFailuresAreNamedOnce)
{
    // A networked server station names no failures; this is the single station.
    NetEdition = false;
    // Holiday dates: 3 to R1 and R3, 4 to R2.
    FailAt = {"3>R3", "39>R1"};
    EXPECT_EQ(send(ticks({2}), "R2", true), TRdrSendPara::Failed);
    EXPECT_EQ(Sent, (QStringList{"3>R1", "3>R3", "4>R2"}));
    EXPECT_EQ(Shown, QStringList{"Fail to Send: R3"});
    Sent.clear();
    Shown.clear();
    // The readers that take L.R.Time share its code: the dialog's target, Send_Command
    // passes the others over.
    EXPECT_EQ(send(ticks({10, 12}), "R2", true), TRdrSendPara::Succeeded);
    EXPECT_EQ(Sent, (QStringList{"39>*", "24>*"}));
    // One type across the target: the dialog's own target.
    ASSERT_TRUE(kind->exec("update rdrmain set controller_type='OV5500'"));
    Sent.clear();
    EXPECT_EQ(send(ticks({2, 10, 11}), "R2", true), TRdrSendPara::Succeeded);
    EXPECT_EQ(Sent, (QStringList{"3>*", "39>*", "15>*", "16>*"}));
}

TEST_P(SendPara, AClientStationHoldsTheServersPollingForTheWholeSeries)
{
    NetEdition = true;
    StationRole = "C";
    TStationLinkRecorder link;
    for (bool fail : {false, true}) {
        FailCodes = fail ? QSet<quint8>{5} : QSet<quint8>{};
        bool heldDuringSends = true;
        OnSend = [&](quint8, const TReaderTarget &) { heldDuringSends = heldDuringSends && ClientBatchHold; };
        send(ticks({1, 4}), "R1");
        EXPECT_EQ(link.Take(), (QStringList{"SendToServer(J1,XX)", "SendToServer(J2,XX)", "SendScanOnRequest()"})) << fail;
        EXPECT_TRUE(heldDuringSends);
        EXPECT_FALSE(ClientBatchHold);
    }
}

// The operator withdrew the server's polling hold while it waited behind the server's busy
// line: the series ends there, no parameter sent, no audit row and no release of a hold the
// server never took. A hold the server could not be asked for (away, no answer) still lets
// the series go, as the commands themselves tell their own failures.
TEST_P(SendPara, AWithdrawnPollingHoldSendsNothing)
{
    NetEdition = true;
    StationRole = "C";
    TStationLinkRecorder link;
    link.Answer = [&](const QString &code, const QString &) { return code != QLatin1String("J1"); };
    link.Withdrawn = true;
    Shown.clear();
    EXPECT_EQ(send(ticks({1, 4}), "R1"), TRdrSendPara::Withdrawn);
    EXPECT_EQ(Shown, QStringList{"Withdrawn, not carried out: R1"});
    EXPECT_TRUE(Sent.isEmpty());
    EXPECT_EQ(link.Take(), QStringList{"SendToServer(J1,XX)"});
    EXPECT_FALSE(ClientBatchHold);
    EXPECT_TRUE(auditTargets().isEmpty());
    link.Withdrawn = false;
    Shown.clear();
    EXPECT_EQ(send(ticks({1, 4}), "R1"), TRdrSendPara::Succeeded);
    EXPECT_EQ(Shown, QStringList{"Success !"});
    EXPECT_FALSE(Sent.isEmpty());
    EXPECT_EQ(link.Take(), (QStringList{"SendToServer(J1,XX)", "SendToServer(J2,XX)", "SendScanOnRequest()"}));
}

TEST(SendParaRules, FingerprintTerminalsOfferTwoGroupsOnlyWithoutATargetBox)
{
    EXPECT_TRUE(FingerprintGroupsOnly(true, false, "YBF18"));
    EXPECT_TRUE(FingerprintGroupsOnly(true, false, "YBF7"));
    EXPECT_FALSE(FingerprintGroupsOnly(true, true, "YBF18"));
    EXPECT_FALSE(FingerprintGroupsOnly(false, false, "YBF18"));
    EXPECT_FALSE(FingerprintGroupsOnly(true, false, "OV5500"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, SendPara, ::testing::Values(DbKind::Local, DbKind::Server), KindName);
