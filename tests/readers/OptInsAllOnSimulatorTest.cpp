// The install-all over a controller's own TCP port against the simulated unit on
// 127.0.0.1: the card list, the frames byte for byte, the replies, the connection attempts
// and the result lines.

#include "ReaderFixture.h"
#include "SimController.h"
#include "SimInstallPort.h"

#include "core/Conversions.h"
#include "readers/OptInsAll.h"

#include <QTcpServer>

namespace {
// Runs TOptInsAll against a simulated controller whose install port listens on this machine, and
// compares what the run reports with what the unit received. SetUp stores reader T1 with zones in
// its first and tenth slots, four levels and four cards, of which two have a zone the reader
// holds. Go then builds the card list, connects, sends one frame per card and turns each echo into
// a result line. The tests read run->Lines for the report, port.Frames for the bytes, unit.Cards()
// for what the controller kept and the log for rejected cards.
class OptInsAll : public ReaderKindTest {
protected:
    void SetUp() override
    {
        ReaderKindTest::SetUp();
        // A failed ASSERT or a skip in the base SetUp ends only that function, so it has to be
        // tested here before the database is used.
        if (HasFatalFailure() || IsSkipped()) return;
        // The address is stored as twelve digits, three to each part: 127000000001 is reported by
        // the run as 127.0.0.1.
        reader("T1", "OV5500", 1, {{"sp3", "127000000001"}});
        // The slot number sent is the column's index plus one in two digits: Acc_TZ0 goes out as
        // 01 and Acc_TZ9 as 10.
        ASSERT_TRUE(kind->exec("update rdrmain set Acc_TZ0='Z1', Acc_TZ9='Z10' where Tag_Name='T1'"));
        level("L1", "Z1");
        level("L10", "Z10");
        // The two levels without a usable zone differ in the report: a zone missing from the
        // reader gives a "skipped" line, while "No Acc" leaves the card out without one.
        level("LOut", "Elsewhere");
        level("LNo", "No Acc");
        card("100001", "L1", "1234");
        card("100002", "L10", "0000");
        card("100003", "LOut", "0000");
        card("100004", "LNo", "0000");
        run = std::make_unique<TOptInsAll>(db);
        run->Reader = "T1";
        run->Port = port.Port();
        run->Sleep = [](int ms) { PumpFor(ms); };
    }
    void TearDown() override
    {
        run.reset();
        // The card list test switches this global on. Resetting it here keeps ten-digit handling
        // out of later tests even when an assertion ended that one early.
        TenDigitCard = false;
        ReaderKindTest::TearDown();
    }
    void level(const QString &tag, const QString &tz, const QString &rdr = "T1")
    {
        ASSERT_TRUE(kind->exec("insert into acclvl (acc_tag, reader_tag, acc_Tz) values (:a, :r, :z)",
                               {{"a", tag}, {"r", rdr}, {"z", tz}}));
    }
    void card(const QString &no, const QString &lvl, const QString &pin, const QString &floor = "")
    {
        ASSERT_TRUE(kind->exec("insert into cards (staff_number, card_number, name, access_level, pin, floor_access) "
                               "values (:s, :c, :n, :l, :p, :f)",
                               {{"s", "S" + no}, {"c", no}, {"n", "N" + no}, {"l", lvl}, {"p", pin}, {"f", floor}}));
    }
    TSimController unit{1, "OV5500"};
    TSimInstallPort port{unit};
    std::unique_ptr<TOptInsAll> run;
};
} // namespace

TEST_P(OptInsAll, EveryCardGoesOutAsOneACFrameAndItsEchoInstallsIt)
{
    ASSERT_TRUE(port.IsListening());
    EXPECT_TRUE(run->Go(false));
    // The skip line comes before "Connected" because the card list is complete before the
    // connection is tried. Skipped cards take no number, so the results run 0001, 0002.
    EXPECT_EQ(run->Lines, QStringList({"100003 skipped: time zone Elsewhere not in the reader", "Connected: 127.0.0.1",
                                       "0001 : 100001 installed", "0002 : 100002 installed", "Done, took 0 sec"}));
    ASSERT_EQ(port.Frames.size(), 2);
    // 0xD0 + "AC" + card + 12 blanks + slot + the data's sum in hex + CR.
    EXPECT_EQ(port.Frames.at(0), QByteArray("\xD0" "AC100001            0103\r"));
    // The sum keeps only its low byte: the digits 100002 give 0x123, twelve blanks 0x180 and the
    // slot "10" 0x61, together 0x304, hence "04". The literal is split after \xD0 because A and C
    // would otherwise be read as further hex digits of the escape.
    EXPECT_EQ(port.Frames.at(1), QByteArray("\xD0" "AC100002            1004\r"));
    EXPECT_EQ(unit.Cards().value("100002"), QByteArray("100002            10"));
    EXPECT_FALSE(unit.Cards().contains("100003"));
    EXPECT_TRUE(folder.logLines().filter("<Opt.PrepC> Err: Time Zone for 100003 not in reader - Elsewhere").size() == 1);
    EXPECT_EQ(port.Connections, 1);
}

TEST_P(OptInsAll, AFirstReplyThatIsNoAcknowledgementDoesNotSpoilTheNext)
{
    port.FirstReply = QByteArray("\xD0" "NO\r");
    run->Go(false);
    EXPECT_EQ(run->Lines.mid(2, 2), QStringList({"0001 : 100001 XX", "0002 : 100002 installed"}));
}

TEST_P(OptInsAll, ThreeAttemptsThenTheFailureLine)
{
    quint16 closed = 0;
    {
        // Listening on port 0 lets the system choose a free port. The probe closes at the end of
        // the block, which leaves a port number where nothing answers.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closed = probe.serverPort();
    }
    run->Port = closed;
    run->Go(false);
    EXPECT_EQ(run->ConnectAttempts, 3);
    // Index 0 is the skip line for 100003. The failure line must be the last one, with no card
    // result or "Done" after it.
    EXPECT_EQ(run->Lines.mid(1), QStringList({"Failed to connect 127.0.0.1"}));
}

TEST_P(OptInsAll, ThePinPassIsReportedAsNotDone)
{
    run->Go(true);
    EXPECT_EQ(port.Frames.size(), 2);
    EXPECT_EQ(run->Lines.last(), "PINs not installed: the direct connection sends cards only");
    EXPECT_TRUE(run->Lines.filter("PIN installed").isEmpty());
}

TEST_P(OptInsAll, CancelStopsBeforeTheNextCardAndStillSaysDone)
{
    // ResultLine is called while the run is going, so the flag is set between the first card's
    // result and the second card's frame.
    run->ResultLine = [this](const QString &line) {
        if (line.startsWith("0001")) run->CancelFlag = true;
    };
    run->Go(false);
    EXPECT_EQ(port.Frames.size(), 1);
    EXPECT_TRUE(run->Lines.last().startsWith("Done, took "));
    // The run clears the flag itself, so a cancelled run does not cancel the next one on the same
    // object.
    EXPECT_FALSE(run->CancelFlag);
}

TEST_P(OptInsAll, NoCardWithAccessNoConnection)
{
    // Only 100003 and 100004 remain, neither with a zone in the reader, so the list is empty and
    // no connection is opened.
    ASSERT_TRUE(kind->exec("delete from cards where card_number in ('100001', '100002')"));
    run->Go(false);
    EXPECT_EQ(port.Connections, 0);
    EXPECT_TRUE(run->Lines.filter("Connected").isEmpty());

    run->Reader = "Nowhere";
    EXPECT_FALSE(run->Go(false));
    EXPECT_EQ(folder.logLines().filter("Undefined Ctrl: Nowhere").size(), 1);
}

TEST_P(OptInsAll, CardListSlotsFloorsAndTenDigitCards)
{
    // A lift controller with more than ten levels: each level keeps its own slot; a card
    // whose floor level is not one of the reader's is left out.
    reader("LIFT", "OV60L", 2);
    ASSERT_TRUE(kind->exec("update rdrmain set Acc_TZ0='Z1', Acc_TZ2='Z3', Acc_TZ9='Z10' where Tag_Name='LIFT'"));
    // M11 gets Z10, the other odd levels Z1 and the even ones Z3, so M2 leads to slot 03 and M11
    // to slot 10.
    for (int i = 1; i <= 11; ++i) level(QString("M%1").arg(i), i == 11 ? "Z10" : i % 2 ? "Z1" : "Z3", "LIFT");
    ASSERT_TRUE(kind->exec("insert into facclvl (Facc_Tag, Reader_Tag, Flr_zone, FzNo) values ('F1', 'LIFT', 'FZ', '3')"));
    card("200002", "M2", "2222", "F1");
    card("200011", "M11", "1111", "F1");
    card("200012", "M11", "1212", "FX");
    QStringList list;
    EXPECT_TRUE(run->PrepareCardList("LIFT", list, true));
    // An entry is card, slot, floor zone and PIN joined together: 200002 + 03 + 03 + 2222. The
    // stored floor number 3 is widened to two digits.
    EXPECT_EQ(list, QStringList({"20000203032222", "20001110031111"}));
    EXPECT_EQ(folder.logLines().filter("<MS.PrepC> Err: Floor Access for 200012 not found - FX").size(), 1);

    // Ten digits go out in the six-character form the controller keeps.
    TenDigitCard = true;
    ASSERT_TRUE(kind->exec("delete from cards"));
    card("4294967295", "L1", "0000");
    EXPECT_TRUE(run->PrepareCardList("T1", list, false));
    // The list still held two entries from the LIFT call, so a size of one also shows that
    // PrepareCardList starts it afresh.
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.at(0), Conv10to6("4294967295") + "01990000");
}

INSTANTIATE_TEST_SUITE_P(Kinds, OptInsAll, ::testing::Values(DbKind::Local, DbKind::Server), KindName);
