// Card runs to simulated controllers: every card of a range on every reader of a range,
// with its time-zone slot, PIN, dates and the progress window's lines, counters and
// summary, on both kinds of database.

#include "CommandFixture.h"
#include "comm/commands/CardSender.h"
#include "comm/commands/CommandData.h"
#include "core/Conversions.h"
#include "platform/Clock.h"

namespace {

const QByteArray Blanks(12, ' ');

class CardRuns : public CommandsOnPtyBothKinds {
protected:
    void SetUp() override
    {
        CommandsOnPtyBothKinds::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        RepliesIndependentOfLoad();
        TestClock::Set(QDateTime(QDate(2024, 6, 16), QTime(10, 0, 0)));
        for (auto [tag, unit] : {std::pair{"R1", 1}, {"R2", 2}, {"R3", 3}}) {
            Add(tag, unit);
            setReader(tag, {{"Acc_TZ0", "Day"}, {"Acc_TZ2", "Late"}});
            exec("insert into acclvl (acc_tag, reader_tag, acc_Tz) values ('Staff', :r, 'Day'), ('Night', :r, 'Late')", {{"r", tag}});
        }
        card("000101", "Staff");
        card("000102", "Staff");
    }
    void TearDown() override
    {
        TestClock::Release();
        TenDigitCard = false;
        MagicCardOn = false;
        RejectExitList.clear();
        SecondCardOn = false;
        CommandsOnPtyBothKinds::TearDown();
    }
    void card(const QString &number, const QString &level, const QString &pin = "1111", const QVariantMap &more = {})
    {
        exec("insert into cards (staff_number, card_number, access_level, pin) values (:s, :c, :l, :p)",
             {{"s", "S" + number}, {"c", number}, {"l", level}, {"p", pin}});
        for (auto it = more.constBegin(); it != more.constEnd(); ++it)
            exec("update cards set " + it.key() + " = :v where card_number = :c", {{"v", it.value()}, {"c", number}});
    }
    bool run(quint8 code, const QString &from, const QString &to, const QString &cardFrom, const QString &cardTo, quint8 force = 0)
    {
        TReaderTarget t;
        t.FromReader = from;
        t.ToReader = to;
        t.ForceSend = force;
        TSendCommandArgs args;
        args.FromCard = cardFrom;
        args.ToCard = cardTo;
        return cmds.Send_Command(code, t, args);
    }
    TCardProgress &progress() { return cmds.Cards().Progress; }
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Kinds, CardRuns, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

TEST_P(CardRuns, ThreeReadersWithOneRefusingCountsListsAndFails)
{
    bus.Controller(2)->CardCapacity = 0;
    ScanningOn = true;
    EXPECT_FALSE(run(0, "R1", "R3", "000101", "000102"));
    const QByteArray a = "000101" + Blanks + "01", b = "000102" + Blanks + "01";
    EXPECT_EQ(bus.AllFrames, (QList<QByteArray>{Frame(1, "AC", a), Frame(1, "AC", b), Frame(2, "AC", a), Frame(2, "AC", b),
                                                Frame(3, "AC", a), Frame(3, "AC", b)}));
    EXPECT_EQ(progress().Lines,
              (QStringList{"R2 : DB FULL - Failed to Install : 000101", "R2 : DB FULL - Failed to Install : 000102"}));
    EXPECT_EQ(progress().SuccEdit, "4");
    EXPECT_EQ(progress().FailEdit, "2");
    EXPECT_EQ(progress().Caption, "Installing Cards");
    EXPECT_EQ(progress().ButtonCaption, "&Close");
    EXPECT_FALSE(progress().Running);
    EXPECT_FALSE(progress().MemoYellow);
    EXPECT_TRUE(progress().Visible);
    EXPECT_EQ(progress().Edit1, "R3");
    EXPECT_EQ(progress().Edit2, "000102");
    EXPECT_EQ(progress().Edit3, "Successful");
    EXPECT_TRUE(Status.contains("R2 : Failed to Install : 000101"));
    EXPECT_TRUE(Status.contains("R1 : 000101 Installed"));
    EXPECT_EQ(Status.last(), "INSTALL CARD : SENT=4   FAILED=2");
    EXPECT_TRUE(ScanningOn);
    // The first reader failing and the last succeeding is still a failed run; the counters
    // run on until the window is cleared.
    bus.AllFrames.clear();
    bus.Controller(2)->CardCapacity = 1000;
    bus.Controller(1)->Faults.silent = true;
    EXPECT_FALSE(run(1, "R1", "R3", "000101", "000101"));
    EXPECT_EQ(progress().SuccEdit, "6");
    EXPECT_EQ(progress().FailEdit, "3");
    progress().ClearDisplay();
    bus.Controller(1)->Faults.silent = false;
    EXPECT_TRUE(run(1, "R2", "R3", "000101", "000101"));
    EXPECT_EQ(Status.last(), "Successful.");
}

TEST_P(CardRuns, PinRulesEmptyPinForceSendAndModelsWithoutPins)
{
    card("000201", "Staff", "");
    EXPECT_TRUE(run(2, "R1", "", "000201", "000201"));
    EXPECT_TRUE(run(2, "R1", "", "000201", "000201", 1));
    EXPECT_EQ(bus.AllFrames, (QList<QByteArray>{Frame(1, "VP", "000201" + Blanks + "01" "7351" "1"),
                                                Frame(1, "VP", "000201" + Blanks + "01" "0000" "1")}));
    EXPECT_EQ(progress().Caption, "Installing PIN");
    // Install with PIN: the card, then its PIN.
    bus.AllFrames.clear();
    EXPECT_TRUE(run(38, "R1", "", "000101", "000101"));
    EXPECT_EQ(bus.AllFrames, (QList<QByteArray>{Frame(1, "AC", "000101" + Blanks + "01"), Frame(1, "VP", "000101" + Blanks + "01" "1111" "1")}));
    // A model without a programmable PIN.
    bus.AllFrames.clear();
    Add("R4", 4, "OV4500");
    setReader("R4", {{"Acc_TZ0", "Day"}});
    exec("insert into acclvl (acc_tag, reader_tag, acc_Tz) values ('Staff', 'R4', 'Day')");
    EXPECT_TRUE(run(2, "R4", "", "000101", "000102"));
    EXPECT_TRUE(bus.AllFrames.isEmpty());
    EXPECT_EQ(progress().Lines.last(), "R4 : Programmable PIN not supported");
    // With install-with-PIN the card goes and the PIN step is left out without a line.
    const int lines = int(progress().Lines.size());
    EXPECT_TRUE(run(38, "R4", "", "000101", "000101"));
    EXPECT_EQ(bus.AllFrames, QList<QByteArray>{Frame(4, "AC", "000101" + Blanks + "01")});
    EXPECT_EQ(progress().Lines.size(), lines);
}

TEST_P(CardRuns, NoAccessDatesAndTheCardsBetween)
{
    card("000301", "Visitors");
    card("000401", "Staff", "1111", {{"starting_date", "20250101"}});
    card("000402", "Staff", "1111", {{"expiry_date", "20240615"}});
    card("000403", "Night", "1111", {{"expiry_date", "20240617"}});
    // Its expiry date is today: the first day it no longer opens.
    card("000404", "Night", "1111", {{"expiry_date", "20240616"}});
    EXPECT_TRUE(run(0, "R1", "", "000301", "000404"));
    // A card that may not open the reader is taken off it, so an earlier grant does not stay.
    EXPECT_EQ(bus.AllFrames, (QList<QByteArray>{Frame(1, "DC", "000301"), Frame(1, "DC", "000401"), Frame(1, "DC", "000402"),
                                                 Frame(1, "AC", "000403" + Blanks + "03"), Frame(1, "DC", "000404")}));
    EXPECT_EQ(progress().Lines.mid(progress().Lines.size() - 4),
              (QStringList{"000301 : No Access to R1", server() ? "R1 : 000401 Invalid Before 01/01/2025" : "R1 : 000401 Invalid Before 01/01/25",
                           "R1 : 000402 Expired.", "R1 : 000404 Expired."}));
    // A removal that does not reach the reader is a failure of the run, listed for the rectify.
    bus.AllFrames.clear();
    bus.Controller(1)->Faults.silent = true;
    EXPECT_FALSE(run(0, "R1", "", "000301", "000301"));
    EXPECT_EQ(progress().Lines.last(), "R1 : Failed to Delete : 000301");
    bus.Controller(1)->Faults.silent = false;
    // Without access the card still goes with ForceSend, and a delete always goes.
    bus.AllFrames.clear();
    EXPECT_TRUE(run(0, "R1", "", "000301", "000301", 1));
    EXPECT_TRUE(run(1, "R1", "", "000301", "000301"));
    EXPECT_EQ(bus.AllFrames, (QList<QByteArray>{Frame(1, "AC", "000301" + Blanks + "00"), Frame(1, "DC", "000301")}));
    // The range walks from its start to the cards that exist: 000300 and 000301 only.
    bus.AllFrames.clear();
    EXPECT_TRUE(run(1, "R1", "", "000300", "000305"));
    EXPECT_EQ(bus.AllFrames, (QList<QByteArray>{Frame(1, "DC", "000300"), Frame(1, "DC", "000301")}));
    // Card ranges that are not valid send nothing.
    for (auto [from, to] : {std::pair{"", "000100"}, {"00A100", "000200"}, {"000200", "000100"}, {"000100", "00010x"}})
        EXPECT_FALSE(run(0, "R1", "", from, to)) << from << "-" << to;
    EXPECT_TRUE(logged("Invalid card number range!"));
    EXPECT_EQ(bus.AllFrames.size(), 2);
}

TEST_P(CardRuns, VisitorsAndAntiPassbackBitsOnTheOV5300)
{
    Add("V5", 5, "OV5300");
    setReader("V5", {{"Acc_TZ2", "Late"}});
    exec("insert into acclvl (acc_tag, reader_tag, acc_Tz) values ('Night', 'V5', 'Late')");
    card("000501", "Night", "1111", {{"user1", "Visitor"}, {"spare2", "01"}});
    RejectExitList = {"V5"};
    EXPECT_TRUE(run(0, "V5", "", "000501", "000501"));
    IniCfg.Cards.CardBasedBits = true;
    EXPECT_TRUE(run(43, "V5", "", "000501", "000501"));
    EXPECT_EQ(bus.AllFrames, (QList<QByteArray>{Frame(5, "AC", "000501" + Blanks + "R3"), Frame(5, "UT", "000501A3")}));
}

TEST_P(CardRuns, StopButtonEndsTheRunAfterTheCurrentCard)
{
    cmds.Hooks.ShowUserStatus = [this](const QString &t) {
        Status.append(t);
        if (t == "R1 : 000101 Installed") progress().StopClick();
    };
    EXPECT_TRUE(run(0, "R1", "R3", "000101", "000102"));
    EXPECT_EQ(bus.AllFrames, QList<QByteArray>{Frame(1, "AC", "000101" + Blanks + "01")});
    EXPECT_EQ(Status.last(), "Successful.");
    EXPECT_FALSE(progress().Running);
    // Stopping after the run hides the window.
    EXPECT_TRUE(progress().Visible);
    progress().StopClick();
    EXPECT_FALSE(progress().Visible);
}

TEST_P(CardRuns, TenDigitCardsGoPacked)
{
    TenDigitCard = true;
    card("4000000001", "Staff");
    EXPECT_TRUE(run(0, "R1", "", "4000000001", "4000000001"));
    EXPECT_EQ(bus.AllFrames, QList<QByteArray>{Frame(1, "AC", Conv10to6("4000000001").toLatin1() + Blanks + "01")});
}

TEST_P(CardRuns, MagicCardSecondCardsAndDuplicates)
{
    // The magic card goes to every reader with slot 9 and leaves no lines or counts.
    MagicCardOn = true;
    card("999999", "Nobody");
    EXPECT_TRUE(run(0, "R1", "R2", "999999", "999999"));
    EXPECT_EQ(bus.AllFrames, (QList<QByteArray>{Frame(1, "AC", "999999" + Blanks + "09"), Frame(2, "AC", "999999" + Blanks + "09")}));
    EXPECT_TRUE(progress().Lines.isEmpty());
    EXPECT_EQ(progress().SuccEdit, "0");
    MagicCardOn = false;
    // A holder's second card takes the time zone of its own access level.
    NetEdition = true;
    cmds.Role = TStationRoleKind::Server;
    StdEdition = false;
    SecondCardOn = true;
    card("000601", "Staff");
    exec("insert into CardExt (staff_number, cp_card, cp_access) values ('S000101', '000601', 'Night')");
    bus.AllFrames.clear();
    EXPECT_TRUE(run(0, "R1", "", "000601", "000601"));
    EXPECT_EQ(bus.AllFrames, QList<QByteArray>{Frame(1, "AC", "000601" + Blanks + "03")});
    NetEdition = false;
    cmds.Role = TStationRoleKind::Single;
    StdEdition = true;
    // A card known as a duplicate goes once more to the duplicate-card store.
    IniCfg.Cards.MIFAREDupCardDB = true;
    cmds.Cards().Hooks.IsDupCard = [](const QString &c) { return c == "000101"; };
    bus.AllFrames.clear();
    EXPECT_TRUE(run(0, "R3", "", "000101", "000102"));
    EXPECT_EQ(bus.AllFrames, (QList<QByteArray>{Frame(3, "AC", "000101" + Blanks + "01"), Frame(3, "ID", "000101" + Blanks + "01"),
                                                Frame(3, "AC", "000102" + Blanks + "01")}));
    EXPECT_EQ(bus.Controller(3)->DupCards.size(), 1);
}

TEST_P(CardRuns, CardDirectInstallsTheCardsWithAccessAndTakesTheOthersOff)
{
    IniCfg.Server.CardDirect = true;
    card("000701", "Visitors");
    card("000702", "Night");
    // 000701 has no access at R1: an earlier grant there must not stay.
    EXPECT_TRUE(run(0, "R1", "", "000000", "999999"));
    EXPECT_EQ(bus.AllFrames, (QList<QByteArray>{Frame(1, "AC", "000101" + Blanks + "01"), Frame(1, "AC", "000102" + Blanks + "01"),
                                                Frame(1, "DC", "000701"), Frame(1, "AC", "000702" + Blanks + "03")}));
    EXPECT_TRUE(logged("Svr.CardDirect.InstALL to R1"));
    // A delete in the same mode walks the card range as usual.
    bus.AllFrames.clear();
    EXPECT_TRUE(run(1, "R1", "", "000701", "000702"));
    EXPECT_EQ(bus.AllFrames, (QList<QByteArray>{Frame(1, "DC", "000701"), Frame(1, "DC", "000702")}));
}

TEST_P(CardRuns, FingerprintControllersTakeTheirTemplatesFirst)
{
    IniCfg.OV8KS.Enable = true;
    for (auto [tag, unit] : {std::pair{"M4", 4}, {"M5", 5}}) {
        Add(tag, unit, "OV8000");
        setReader(tag, {{"Acc_TZ0", "Day"}});
        exec("insert into acclvl (acc_tag, reader_tag, acc_Tz) values ('Staff', :r, 'Day')", {{"r", tag}});
    }
    // A master unit ends the run, as a success.
    cmds.Cards().Hooks.IsMaster8KS = [](const QString &r) { return r == "M4"; };
    EXPECT_TRUE(run(0, "M4", "M5", "000101", "000101"));
    EXPECT_EQ(progress().Lines.last(), "M4: MasterUnit - Skipped.");
    EXPECT_TRUE(bus.AllFrames.isEmpty());
    // Without the template window the card is not installed, and says so.
    EXPECT_FALSE(run(0, "M5", "", "000101", "000101"));
    EXPECT_EQ(progress().Lines.last(), "M5 : Failed to Install : 000101");
    EXPECT_TRUE(logged("<SCC> OV8KS not available for M5"));
    EXPECT_TRUE(bus.AllFrames.isEmpty());
    QStringList templates;
    cmds.Cards().Hooks.OV8KSTemplate = [&](const QString &r, const QString &c, const QString &op) {
        templates.append(r + " " + c + " " + op);
        return true;
    };
    EXPECT_TRUE(run(0, "M5", "", "000101", "000101"));
    EXPECT_EQ(templates, (QStringList{"M5 000101 D", "M5 000101 A"}));
    EXPECT_EQ(bus.AllFrames, QList<QByteArray>{Frame(5, "AC", "000101" + Blanks + "01")});
}

// The two terminal families take a card through their own windows: each gets the reader's
// device as its row gives it (tag, type, unit and the terminal's address), nothing on the bus.
TEST_P(CardRuns, TerminalFamiliesGetTheReadersDeviceAsItsRowGivesIt)
{
    struct Family {
        const char *tag, *type;
        int unit;
        const char *address;
    };
    const Family families[] = {{"T7", "YBF7", 7, "192168001007:4370"}, {"J8", "JW764", 8, "192168001008"}};
    for (const Family &f : families) {
        reader(f.tag, f.type, f.unit, f.address);
        setReader(f.tag, {{"Acc_TZ0", "Day"}});
        exec("insert into acclvl (acc_tag, reader_tag, acc_Tz) values ('Staff', :r, 'Day')", {{"r", f.tag}});
    }
    QStringList sent;
    const auto note = [&sent](const char *family) {
        return [&sent, family](const TAddressedDevice &d, const QString &tz, const QString &card, const QString &op) {
            sent << QStringList{QString::fromLatin1(family), d.Name, d.Model, QString::number(d.Unit), d.Address, tz, card, op}.join(' ');
            return true;
        };
    };
    cmds.Cards().Hooks.ZKF7Send = note("first");
    cmds.Cards().Hooks.JWSend = note("second");
    EXPECT_TRUE(run(0, "J8", "", "000101", "000101"));
    EXPECT_TRUE(run(0, "T7", "", "000101", "000101"));
    EXPECT_TRUE(run(1, "T7", "", "000102", "000102"));
    EXPECT_EQ(sent, (QStringList{"second J8 JW764 8 192168001008 01 000101 INS", "first T7 YBF7 7 192168001007:4370 01 000101 INS",
                                 "first T7 YBF7 7 192168001007:4370 01 000102 DEL"}));
    EXPECT_TRUE(bus.AllFrames.isEmpty());
}
