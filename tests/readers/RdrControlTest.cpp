// Control signals (stored, then sent), the anti-passback reset, erase, pulse open and the
// reader operation window's logic, on both database kinds.

#include "LinkRecorders.h"
#include "CommandFixture.h"
#include "core/AuditTrail.h"
#include "core/StationServices.h"
#include "readers/RdrControl.h"
#include "readers/ReaderMenus.h"

#include <QDate>

namespace {

// Exercises control signals, anti-passback reset, erase and pulse open through a command sender
// that records instead of talking to a line. Each send lands in Sent as "code>tag", messages land
// in Shown, and FailCodes names the codes that answer failure. OnSend runs while a send is under
// way, so a test can read the reader's row as it stood at that moment and prove the order of
// storing and sending. The tests share three readers whose controller types differ, because the
// reset chooses its second mode by type.
class RdrControl : public ReaderCommandTest {
protected:
    void SetUp() override
    {
        ReaderCommandTest::SetUp();
        // A fatal failure or skip in the base SetUp only returns from that function, so it is
        // asked for here before rows are added to a database that may not be ready.
        if (HasFatalFailure() || IsSkipped()) return;
        reader("R1", "OV5500", 1);
        reader("R2", "PD4000", 2);
        reader("R3", "OV5800", 3);
    }
    // Reads through a fresh TRdrControl, so the value comes from the stored row and not from the
    // object under test.
    QString apb(const QString &tag) { return QString::number(TRdrControl(db).Load(tag).AntiPB); }
    // Sets the tag alone. Tests add AllReaders or SelectedOnly on top, and the tag then stays as
    // the reader shown.
    TTargetChoice one(const QString &tag) const
    {
        TTargetChoice c;
        c.Tag = tag;
        return c;
    }
};

} // namespace

TEST(ControlSignalText, NamesTheFourSettings)
{
    // The last number picks the AP text: 1 gives Rdr, 2 gives Tmr, 3 gives 4Rdr. The trailing
    // blank belongs to the text.
    EXPECT_EQ(ControlSignalText({true, false, true, 1}, false), "PL=On IA=Off PM=On AP=Rdr ");
    EXPECT_EQ(ControlSignalText({false, true, false, 3}, false), "PL=Off IA=On PM=Off AP=4Rdr ");
    EXPECT_EQ(ControlSignalText({false, false, false, 2}, false), "PL=Off IA=Off PM=Off AP=Tmr ");
}

TEST_P(RdrControl, SendStoresTheSettingsThenSendsTheDoorParametersAndThePinZone)
{
    struct Case {
        const char *name;
        TDoorSettings s;
        QSet<quint8> fail;
        QStringList sent;
    } cases[] = {
        {"pin mode on", {true, false, true, 1}, {}, {"14>R1", "12>R1"}},
        {"door parameters fail", {true, false, true, 1}, {14}, {"14>R1"}},
        {"pin mode off", {false, true, false, 2}, {}, {"14>R1"}},
    };
    // 14 goes first in each case. 12 follows only when the third setting is on and 14 succeeded.
    for (const Case &c : cases) {
        Sent.clear();
        Shown.clear();
        FailCodes = c.fail;
        TRdrControl ctl(db);
        ctl.Commands = commands();
        TDoorSettings atSend;
        // The hook refers to this pass's ctl and atSend, so it has to be set anew in each pass
        // before Send.
        OnSend = [&](quint8, const TReaderTarget &) { atSend = ctl.Load("R1"); };
        EXPECT_EQ(ctl.Send(c.s, one("R1")), c.fail.isEmpty()) << c.name;
        EXPECT_EQ(Sent, c.sent) << c.name;
        // The controller's data is built from the row: it is stored before the send.
        EXPECT_EQ(atSend, c.s) << c.name;
        EXPECT_EQ(Shown.contains("Success !"), c.fail.isEmpty()) << c.name;
    }
    // The signal text ends in a blank and the target begins with one, hence the two blanks before
    // "to".
    EXPECT_EQ(auditTargets().first(), "Send Ctrl Signal|PL=On IA=Off PM=On AP=Rdr  to R1");
    // Other readers keep theirs.
    EXPECT_EQ(TRdrControl(db).Load("R2"), TDoorSettings{});
}

TEST_P(RdrControl, SavingStoresTheChoicesInTheTargetsReaders)
{
    // R1 and R3 are selected while the choice names R2, so the checks below show that SelectedOnly
    // overrides the tag.
    ASSERT_TRUE(kind->exec("update rdrmain set selected=:y where tag_name<>'R2'", {{"y", yes(true)}}));
    TRdrControl ctl(db);
    const TDoorSettings s{true, true, false, 3};
    TTargetChoice sel = one("R2");
    sel.SelectedOnly = true;
    ASSERT_TRUE(ctl.Save(s, sel));
    EXPECT_EQ(ctl.Load("R1"), s);
    EXPECT_EQ(ctl.Load("R3"), s);
    EXPECT_EQ(ctl.Load("R2"), TDoorSettings{});
    TTargetChoice all = one("R2");
    all.AllReaders = true;
    ASSERT_TRUE(ctl.Save({}, all));
    for (const char *r : {"R1", "R2", "R3"}) EXPECT_EQ(ctl.Load(r), TDoorSettings{}) << r;
}

TEST_P(RdrControl, AFailedSaveIsReportedAndNothingIsSent)
{
    // Without its table the save must fail, while the audit table stays as it was.
    ASSERT_TRUE(kind->exec("alter table rdrmain rename to rdrmain_gone"));
    TRdrControl ctl(db);
    ctl.Commands = commands();
    EXPECT_FALSE(ctl.Send({true, false, true, 1}, one("R1")));
    EXPECT_FALSE(ctl.ResetAntiPB({true, false, true, 1}, one("R1")));
    EXPECT_TRUE(Sent.isEmpty());
    EXPECT_TRUE(Shown.contains("Reader settings not saved, nothing sent."));
    EXPECT_FALSE(Shown.contains("Success !"));
    // No audit row tells of a change that did not take.
    const QString table = server() ? QStringLiteral("audit_trail") : AuditTableName(QDate::currentDate());
    TQuery q(db.Database1.DatabaseName);
    // A select that fails also counts as no audit row, since && stops before RecordCount is asked.
    EXPECT_FALSE(db.RunSQL(q, "select * from " + table, true) && q.RecordCount() > 0);
}

TEST_P(RdrControl, ResetSendsOffThenTheSecondModeAndTheRowKeepsIt)
{
    struct Case {
        const char *tag;
        bool selected;
        QString second; // on the local tables always "1"
    } cases[] = {
        {"R1", false, "2"}, // OV55..: the chosen mode on the SQL database
        {"R2", false, "1"}, // PD4000
        {"R3", false, "2"}, // OV58..
        {"R2", true, "1"},  // the second mode follows the reader shown
    };
    ASSERT_TRUE(kind->exec("update rdrmain set selected=:y where tag_name<>'R2'", {{"y", yes(true)}}));
    for (const Case &c : cases) {
        Sent.clear();
        QStringList stored;
        TTargetChoice t = one(c.tag);
        t.SelectedOnly = c.selected;
        // Notes every target's stored mode at each send. For the last case, R2 shown with R1 and
        // R3 selected, the list is R1=0, R3=0, R1=1, R3=1: the 1 comes from R2's type although R2
        // is no target.
        OnSend = [&](quint8, const TReaderTarget &) {
            for (const QString &r : TargetReaderTags(db, t)) stored << r + "=" + apb(r);
        };
        TRdrControl ctl(db);
        ctl.Commands = commands();
        EXPECT_TRUE(ctl.ResetAntiPB({false, false, false, 2}, t));
        const QString second = server() ? c.second : "1";
        QStringList expected;
        for (const QString &r : TargetReaderTags(db, t)) expected << r + "=0";
        for (const QString &r : TargetReaderTags(db, t)) expected << r + "=" + second;
        EXPECT_EQ(stored, expected) << c.tag;
        // Both sends use the same code; only the mode stored in the row differs between them.
        EXPECT_EQ(codes(), (QStringList{"25", "25"}));
        // Closing the dialog stores the chosen mode again.
        ctl.Save({false, false, false, 2}, t);
        for (const QString &r : TargetReaderTags(db, t)) EXPECT_EQ(apb(r), "2") << r.toStdString();
    }
    // The hook refers to variables of the loop above, which no longer exist, so it must go before
    // the next send.
    OnSend = nullptr;
    // A failed first reset sends no second mode.
    Sent.clear();
    FailCodes = {25};
    TRdrControl ctl(db);
    ctl.Commands = commands();
    EXPECT_FALSE(ctl.ResetAntiPB({false, false, false, 1}, one("R1")));
    EXPECT_EQ(Sent, QStringList{"25>R1"});
}

TEST_P(RdrControl, EraseSendsOnlyStoredTransactionsAndNeverToAll)
{
    TTargetChoice t = one("R1");
    t.AllReaders = true;
    // AllReaders is set, yet 18 goes to R1 alone.
    EXPECT_TRUE(EraseReaderDB(db, commands(), true, t));
    EXPECT_EQ(Sent, QStringList{"18>R1"});
    Sent.clear();
    Shown.clear();
    // With false nothing is sent, but the operator still sees success and the audit row is still
    // written.
    EXPECT_TRUE(EraseReaderDB(db, commands(), false, one("R1")));
    EXPECT_TRUE(Sent.isEmpty());
    EXPECT_EQ(Shown, QStringList{"Success !"});
    EXPECT_EQ(auditTargets().first(), "Erase DB| to R1");
}

TEST_P(RdrControl, PulseOpenWithTheMiniServerHandsTheJobToTheServer)
{
    // R2 and R3 are DOWN on the map and R1 is NORMAL, so just the first two may be named as
    // failed.
    for (const char *r : {"R2", "R3"})
        ASSERT_TRUE(kind->exec("insert into flrdet (Tag_Name, Point_Tag, Point_Type, State) values ('Map', :t, 'Reader', 'DOWN')", {{"t", r}}));
    ASSERT_TRUE(kind->exec("insert into flrdet (Tag_Name, Point_Tag, Point_Type, State) values ('Map', 'R1', 'Reader', 'NORMAL')"));
    MiniSvrOn = true;
    // Starts off so that the check below proves the hand-over turned it on.
    ScanningOn = false;
    TTargetChoice all = one("R1");
    all.AllReaders = true;
    QStringList calls;
    TStationLinkRecorder link(&calls);
    TStatusWindowRecorder status(&calls);
    EXPECT_TRUE(PulseDoorOpen(db, commands(), all));
    EXPECT_EQ(calls, (QStringList{"ShowStatus()", "StatusLine(> Pulse Open to All Controllers:)", "SendToServer($7,)",
                                  "StatusLine(> > Failed to connect: R2, R3)"}));
    EXPECT_TRUE(ScanningOn);
    EXPECT_TRUE(Sent.isEmpty());
    EXPECT_TRUE(auditTargets().isEmpty());
    // One reader: the audit row and 13.
    EXPECT_TRUE(PulseDoorOpen(db, commands(), one("R1")));
    EXPECT_EQ(Sent, QStringList{"13>R1"});
    EXPECT_EQ(auditTargets(), QStringList{"Pulse Door Open| to R1"});
}

TEST_P(RdrControl, TheOperationWindowsReaderAndItsPulseOpen)
{
    const TReaderOpInfo car = ReadReaderOpInfo(db, "R2");
    EXPECT_TRUE(car.Found);
    EXPECT_TRUE(car.CarPark());
    EXPECT_FALSE(ReadReaderOpInfo(db, "R1").CarPark());
    EXPECT_FALSE(ReadReaderOpInfo(db, "R9").Found);
    FailCodes = {13};
    EXPECT_FALSE(PulseOneReader(db, commands(), "R1"));
    EXPECT_EQ(Sent, QStringList{"13>R1"});
    EXPECT_FALSE(Shown.contains("Success !"));
}

TEST(CardHolderReport, StatementBindsEveryTickedRange)
{
    TCardReportFilter f;
    // The doubled blanks are part of the statement, as the text is compared exactly.
    EXPECT_EQ(CardHolderReportStatement(f).Sql, "select * from cards  order by  staff_number");
    EXPECT_TRUE(CardHolderReportStatement(f).Params.isEmpty());
    // A reader range reaches the cards through two nested selects, from reader to access level to
    // card.
    f.Reader = {true, "R1", "R1"};
    f.Name = {true, "A'", "M"};
    f.Sort = 2;
    const TBoundStatement s = CardHolderReportStatement(f);
    EXPECT_EQ(s.Sql, "select * from cards  where  access_level in ( select acc_tag from acclvl where reader_tag in ( select "
                     "tag_name from rdrmain where tag_name >=:rf and tag_name <=:rt) ) and name >=:f3 and name <=:t3 order by  name");
    // The apostrophe travels as a bound value and never enters the SQL text.
    EXPECT_EQ(s.Params.value("f3").toString(), "A'");
    EXPECT_EQ(s.Params.value("rt").toString(), "R1");
}

// Runs each TEST_P above once per database kind; the plain TESTs run once.
INSTANTIATE_TEST_SUITE_P(Kinds, RdrControl, ::testing::Values(DbKind::Local, DbKind::Server), KindName);
