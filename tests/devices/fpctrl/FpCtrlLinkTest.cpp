// The fingerprint controllers against the simulated controller line on a loopback port,
// with the template store on both database kinds.

#include "AuditRows.h"
#include "KindDb.h"
#include "SimFpCtrl.h"
#include "TestSupport.h"
#include "comm/commands/CardProgress.h"
#include "comm/poll/CommEngine.h"
#include "comm/poll/MainTimerWork.h"
#include "comm/wire/OVRACommDrv.h"
#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/TextScramblers.h"
#include "devices/fpctrl/FpControllers.h"
#include "devices/fpterm/FpTemplateStore.h"

#include <QDir>
#include <QFile>

namespace {
// Runs TFpControllers against a simulated controller line and checks what went over the wire, what
// the simulated units hold, and what reached the template store, the memo, the progress lines and
// the audit rows. SetUp starts the simulator first, because its port becomes part of the address
// in the reader rows, and calls Init8KS last, when settings, rows and hooks are in place. M1 is
// the master and answers as unit 1, R3 as unit 3, both on the same address. The global settings
// replaced here are put back in TearDown.
class FpCtrl : public StationKindTest {
protected:
    void SetUp() override
    {
        StationKindTest::SetUp();
        // A skip or fatal failure in the base SetUp returns just from that function, so it has to
        // be checked here before the database is used.
        if (IsSkipped() || HasFatalFailure()) return;
        DebugLevel = 50;
        saved_ = IniCfg.OV8KS;
        savedDomain_ = IPByDomainName;
        // Starts from default values, so that a setting such as QVCCardOnly cannot carry over from
        // an earlier test.
        IniCfg.OV8KS = decltype(IniCfg.OV8KS){};
        IniCfg.OV8KS.Enable = true;
        IniCfg.OV8KS.Master = "M1";
        IPByDomainName = false;
        port = sim.Listen();
        ASSERT_NE(port, 0);
        address = "127000000001:" + QString::number(port);
        row("M1", 1);
        // Logical point 19 is reached as unit 3, which is why the tests look for this reader's
        // users in sim.Users[3].
        row("R3", 19);
        ctl = std::make_unique<TFpControllers>(db, folder.path() + "templates/");
        ctl->Hooks.MemoLine = [this](const QString &l) { memo << l; };
        // A networked station's messages reach the server memo through the timer work.
        ctl->Timers = &stationTimers;
        stationTimers.Hooks.ServerMemoLine = [this](const QString &l) { memo << l; };
        ctl->Progress = &progress;
        ctl->Init8KS();
    }
    void TearDown() override
    {
        // The controllers go first, while the database, the timers and the progress object they
        // were given still exist. Left to the member order, progress would be destroyed before
        // them.
        ctl.reset();
        IniCfg.OV8KS = saved_;
        IPByDomainName = savedDomain_;
        StationKindTest::TearDown();
    }
    void row(const QString &tag, int point)
    {
        ASSERT_TRUE(kind->exec("insert into rdrmain (Tag_Name, Controller_Type, Logical_Point, Spare3) values (:t, 'OV8000', :p, :s)",
                               {{"t", tag}, {"p", QString::number(point)}, {"s", address}}));
    }
    int messages(const char *command) const
    {
        int n = 0;
        // Byte 0 is the lead byte and the two letters after it are the command, so "WU" counts
        // install packets and "DU" download requests.
        for (const QByteArray &m : sim.Received)
            if (m.mid(1, 2) == command) ++n;
        return n;
    }
    // Entries are kept under the six-digit ID and in coded form, so callers pass them through
    // DecID. An unknown ID gives an empty string.
    QString stored(const QString &id6) { return ctl->Store.CurrentEntries().value(id6); }

    // The engine refers to the wire and the timers to the engine, so these three must stay in this
    // order.
    TOVRACommDrv stationWire;
    TCommEngine stationEngine{stationWire};
    TMainTimerWork stationTimers{stationEngine};
    SimFpCtrl sim;
    quint16 port = 0;
    QString address;
    std::unique_ptr<TFpControllers> ctl;
    QStringList memo;
    TCardProgress progress;

private:
    decltype(IniCfg.OV8KS) saved_;
    bool savedDomain_ = false;
};

TEST_P(FpCtrl, EraseOfUnitThreeGoesOutFramedAndRemovesTheUser)
{
    sim.Users[3].insert("000000123456", SimFpCtrl::MakeRecord(123456, 1));
    EXPECT_TRUE(ctl->AddDelTemplate('D', "R3", "123456"));
    ASSERT_EQ(sim.Received.size(), 1);
    // The check is the low byte of the sum of the data characters: twelve digits give 12 * 0x30 +
    // 21 = 597 = 0x255, hence 55. The literal is split after \xE2 because the E that follows would
    // be read as part of the hex escape.
    EXPECT_EQ(sim.Received[0], QByteArray("\xE2" "EU000000123456" "55"));
    EXPECT_FALSE(sim.Users[3].contains("000000123456"));
    // Again: no such ID, a failure.
    EXPECT_FALSE(ctl->AddDelTemplate('D', "R3", "123456"));
    EXPECT_TRUE(logHas(folder, "Remove: No Such ID - 000000123456"));
    EXPECT_FALSE(ctl->Link.IsOpen());
}

TEST_P(FpCtrl, InstallWritesThirteenPacketsForTwoFingers)
{
    const QByteArray record = SimFpCtrl::MakeRecord(42, 2);
    ASSERT_TRUE(ctl->Store.SaveRecord("000000000042", record));
    EXPECT_TRUE(ctl->AddDelTemplate('A', "R3", "42"));
    EXPECT_EQ(messages("WU"), 13);
    // The packet data starts with the packet total and the packet number, two digits each. The
    // second message is therefore 13 and 01; numbering starts at 00.
    EXPECT_TRUE(sim.Received[1].mid(3).startsWith("1301"));
    EXPECT_EQ(sim.Users[3].value("000000000042"), record);
}

// Packet zero carries the user ID, so its answer already tells that the user exists. The other
// twelve packets are not sent and the install still returns true.
TEST_P(FpCtrl, AnExistingUserAnswersPacketZeroAndCountsAsDone)
{
    ASSERT_TRUE(ctl->Store.SaveRecord("000000000042", SimFpCtrl::MakeRecord(42, 2)));
    sim.Users[3].insert("000000000042", SimFpCtrl::MakeRecord(42, 1));
    EXPECT_TRUE(ctl->UploadOneTemplate("42", address, 3));
    EXPECT_EQ(messages("WU"), 1);
    EXPECT_EQ(progress.Lines, QStringList{"000000000042 : template exists."});
}

TEST_P(FpCtrl, TheMasterIsNeverWrittenNorErased)
{
    ASSERT_TRUE(ctl->IsMaster8KS("M1"));
    ASSERT_TRUE(ctl->Store.SaveRecord("000000000042", SimFpCtrl::MakeRecord(42, 1)));
    // The user really exists on the master, so the refused erase is visible in the data as well as
    // in the missing message.
    sim.Users[1].insert("000000000042", SimFpCtrl::MakeRecord(42, 1));
    EXPECT_FALSE(ctl->AddDelTemplate('A', "M1", "42"));
    EXPECT_FALSE(ctl->AddDelTemplate('D', "M1", "42"));
    // Not even when the caller names the master's address and unit itself.
    EXPECT_FALSE(ctl->UploadOneTemplate("42", address, 1));
    EXPECT_FALSE(ctl->RemoveOneTemplate("42", address, 1));
    EXPECT_TRUE(sim.Received.isEmpty());
    EXPECT_TRUE(sim.Users[1].contains("000000000042"));
}

TEST_P(FpCtrl, CardOnlyFallbackSendsTheHeaderAlone)
{
    // With no stored template and QVCCardOnly off, the upload fails before anything is sent.
    EXPECT_FALSE(ctl->UploadOneTemplate("77", address, 3));
    EXPECT_TRUE(sim.Received.isEmpty());
    EXPECT_TRUE(logHas(folder, "Template Not Found: 000000000077T_UX8400.efm"));
    IniCfg.OV8KS.QVCCardOnly = true;
    EXPECT_TRUE(ctl->UploadOneTemplate("77", address, 3));
    ASSERT_EQ(sim.Received.size(), 1);
    // One packet in total (01), number 00, then the twelve-digit ID and the fixed tail. The check
    // covers this data but not the lead byte and the command.
    const QByteArray data = "0100000000000077" + QByteArray("90000000000000000000");
    EXPECT_EQ(sim.Received[0], QByteArray("\xE2WU") + data + fpctrl::HexSumCheck(data));
}

TEST_P(FpCtrl, DownloadAllStoresEveryUserAndStopsAtTheShortReply)
{
    sim.Users[1].insert("000000000042", SimFpCtrl::MakeRecord(42, 2));
    sim.Users[1].insert("000000000043", SimFpCtrl::MakeRecord(43, 0, '9'));
    EXPECT_TRUE(ctl->DownloadAllTemplates(address, 1));
    // Two users take three requests: one for each user, and a last one whose short reply ends the
    // listing.
    EXPECT_EQ(messages("DU"), 3);
    QByteArray back;
    ASSERT_TRUE(ctl->Store.ReadRecord("000000000042", back));
    EXPECT_EQ(back, sim.Users[1].value("000000000042"));
    // The last two digits of the decoded entry are the finger count and the seven before them the
    // ID: D, 0000042, 02 for two fingers. User 43 has no finger and ends in 00.
    EXPECT_EQ(DecID(stored("000042")), "D000004202");
    EXPECT_EQ(DecID(stored("000043")), "9000004300");
    EXPECT_EQ(ctl->Store.CurrentEntries().size(), 2);
    EXPECT_TRUE(memo.contains("      Total IDs = 2"));
    EXPECT_EQ(TodaysAuditRows(db, server()), QStringList{"Temp.UpAll|Total 2 ID Uploaded."});
    const QStringList view = ctl->IdListLines();
    // value() gives an empty string when the line is missing, so a short view fails the comparison
    // without an out-of-range access.
    EXPECT_EQ(view.value(1), "   1: 000042  FG Only  000042 FG=2");
    EXPECT_EQ(view.last(), "      Total: 2 Users.");
}

// Whichever way the controller sums its reply, the listing is read; a listing that breaks
// off leaves the users stored before in place.
TEST_P(FpCtrl, DownloadAllReadsEitherReplyCheckAndKeepsTheStoreWhenTheListingFails)
{
    for (const bool coversCode : {false, true}) {
        SCOPED_TRACE(coversCode);
        // Selects whether the simulator's check also covers the reply code; the same listing must
        // be read either way.
        sim.CheckCoversCode = coversCode;
        sim.Users[1].clear();
        sim.Users[1].insert("000000000042", SimFpCtrl::MakeRecord(42, 1));
        sim.Users[1].insert("000000000043", SimFpCtrl::MakeRecord(43, 1));
        memo.clear();
        ASSERT_TRUE(ctl->DownloadAllTemplates(address, 1));
        EXPECT_TRUE(memo.contains("      Total IDs = 2"));
        EXPECT_EQ(ctl->Store.CurrentEntries().keys(), (QStringList{"000042", "000043"}));
        // The line is cut after the first user of the next listing.
        sim.Users[1].remove("000000000042");
        // The limit counts from the first message of the test, so the number already received is
        // added.
        sim.CloseAfterMessages = sim.Received.size() + 3;
        memo.clear();
        EXPECT_FALSE(ctl->DownloadAllTemplates(address, 1));
        EXPECT_TRUE(memo.contains("> Failed."));
        // A broken line must not be reported as a unit without users.
        EXPECT_FALSE(memo.contains("> No ID Found."));
        EXPECT_EQ(ctl->Store.CurrentEntries().keys(), (QStringList{"000042", "000043"}));
        sim.CloseAfterMessages = -1;
        // Drops the cut connection so that the next round starts on a new one.
        ctl->Link.Close();
    }
}

TEST_P(FpCtrl, DownloadOneStoresTheUserAndReportsAMissingOne)
{
    sim.Users[1].insert("000000000042", SimFpCtrl::MakeRecord(42, 1));
    EXPECT_TRUE(ctl->DownloadOneTemplate("42", address, 1));
    EXPECT_TRUE(memo.contains("> 42 Downloaded (FG=1)"));
    // The ID is given as "42" but stored under its six-digit form, with the finger count 01 at the
    // end.
    EXPECT_EQ(DecID(stored("000042")), "D000004201");
    EXPECT_FALSE(ctl->DownloadOneTemplate("44", address, 1));
    EXPECT_TRUE(memo.contains("> No Such ID : 44"));
}

TEST_P(FpCtrl, UnknownCodesSilenceAndAClosedLineFailWithoutACrash)
{
    sim.Users[3].insert("000000000042", SimFpCtrl::MakeRecord(42, 1));
    // A reply code that the controllers do not know must count as a failure, even though user 42
    // exists on unit 3.
    sim.ForceCode = "QQ";
    EXPECT_FALSE(ctl->RemoveOneTemplate("42", address, 3));
    sim.ForceCode.clear();
    // Closed in the middle of a two-finger install.
    ASSERT_TRUE(ctl->Store.SaveRecord("000000000050", SimFpCtrl::MakeRecord(50, 2)));
    // Two fingers need 13 packets, so a cut after a few messages falls inside the install. The
    // unit must not be left with a partial user.
    sim.CloseAfterMessages = sim.Received.size() + 4;
    ctl->Link.Close();
    EXPECT_FALSE(ctl->AddDelTemplate('A', "R3", "50"));
    EXPECT_FALSE(sim.Users[3].contains("000000000050"));
    sim.CloseAfterMessages = -1;
    // Silence: given up after the counted ticks.
    sim.Silent = true;
    // Three ticks of 1 ms keep the wait for the missing reply short.
    ctl->Link.TickMs = 1;
    ctl->Link.ReplyTicks = 3;
    EXPECT_FALSE(ctl->RemoveOneTemplate("42", address, 3));
    EXPECT_FALSE(ctl->Link.IsOpen());
}

TEST_P(FpCtrl, ServerJobRefusesNonMastersAndRunsForTheMaster)
{
    sim.Users[1].insert("000000000042", SimFpCtrl::MakeRecord(42, 1));
    // R3 is not the master, so the job is turned down before a message goes out or an audit row is
    // written.
    EXPECT_FALSE(ctl->ServerDownloadATemplate('A', "R3", address, 3, QString(), "192168000001"));
    EXPECT_TRUE(sim.Received.isEmpty());
    EXPECT_TRUE(TodaysAuditRows(db, server()).isEmpty());
    // The station's polling pauses for the master's own link and comes back as it was, the
    // wire's abort flag cleared.
    TOVRACommDrv drv;
    TCommEngine engine{drv};
    TMainTimerWork timers{engine};
    ctl->Timers = &timers;
    const bool scanningWas = ScanningOn;
    ScanningOn = true;
    QStringList during;
    // Stands in for the waiting and notes both flags in the middle of the job. "0/1" means
    // scanning is off and the wire's abort flag is set.
    ctl->Hooks.Sleep = [&](int) { during << QString("%1/%2").arg(int(ScanningOn)).arg(int(drv.AbortFlag)); };
    EXPECT_TRUE(ctl->ServerDownloadATemplate('A', "M1", address, 1, QString(), "192168000001"));
    // Must hold before first() is called, which needs a list that is not empty.
    ASSERT_FALSE(during.isEmpty());
    EXPECT_EQ(during.first(), "0/1");
    EXPECT_TRUE(ScanningOn);
    EXPECT_FALSE(drv.AbortFlag);
    ScanningOn = scanningWas;
    EXPECT_EQ(ctl->Store.CurrentEntries().size(), 1);
    EXPECT_FALSE(ctl->Link.IsOpen());
    EXPECT_TRUE(ctl->ClientAddress.isEmpty());
    EXPECT_EQ(TodaysAuditRows(db, server()), (QStringList{"Svr.Temp Download|M1 Mode=A", "Temp.UpAll|Total 1 ID Uploaded."}));
}

// A full read of one family turns only its own rows into previous ones.
TEST_P(FpCtrl, ZKListRowsAreScopedPerFamily)
{
    TZKListRows controllers(db, TZKListRows::Controllers), first(db, TZKListRows::FirstTerminals),
        second(db, TZKListRows::SecondTerminals);
    // The three families store rows under the same ID, so the ID alone cannot tell them apart and
    // a rotation that went by it would touch the others.
    ASSERT_TRUE(controllers.Update("000042", EncID("D000004202"), "<t>"));
    ASSERT_TRUE(first.Update("000042", EncID("0000012345F1234"), "<t>"));
    ASSERT_TRUE(second.Update("000042", "0*********0000000000A3E8", "<t>"));
    ASSERT_TRUE(first.Rotate("<t>"));
    EXPECT_EQ(DecID(controllers.Get("000042")), "D000004202");
    EXPECT_EQ(second.Get("000042"), "0*********0000000000A3E8");
    EXPECT_TRUE(first.Get("000042").isEmpty());
    EXPECT_EQ(controllers.Current().size(), 1);
    // The first family's store reads none of the others' rows.
    TFpTemplateStore store(db, folder.path() + "templates/");
    EXPECT_TRUE(store.GetZKList("000042").isEmpty());
    // The same check from the other side: rotating the controllers' rows must leave the second
    // family's row current.
    ASSERT_TRUE(controllers.Rotate("<t>"));
    EXPECT_EQ(second.Current().size(), 1);
    EXPECT_TRUE(controllers.Current().isEmpty());
}

// Each test runs on both database kinds, since the store, the list rows and the audit rows all go
// through the database.
INSTANTIATE_TEST_SUITE_P(Kinds, FpCtrl, ::testing::Values(DbKind::Local, DbKind::Server), KindName);
} // namespace
