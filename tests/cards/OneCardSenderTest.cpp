// One card holder's card to simulated controllers: removal then install, the second card,
// reader by reader where fingerprint controllers exist, the expiry test, the hand-over to
// the server, related readers, stop, and the main form's one-reader and pure-card sends.

#include "LinkRecorders.h"
#include "../comm/PlainStation.h"
#include "CardFixture.h"
#include "SimBus.h"
#include "SimTransport.h"
#include "SimulatedLine.h"
#include "access/CardSteps.h"
#include "access/ScheduledImports.h"
#include "cards/DupCardVerify.h"
#include "cards/OneCardSender.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "cards/VisitorCards.h"
#include "comm/commands/CardSender.h"
#include "comm/poll/CommEngine.h"
#include "comm/wire/OVRACommDrv.h"
#include "comm/wire/WireText.h"
#include "platform/SerialPortNames.h"

namespace {

class OneCardOnSimulator : public CardKindTest {
protected:
    void SetUp() override
    {
        PlainStation();
        CardKindTest::SetUp();
        // A fatal failure or a skip in the base SetUp returns only from that function, so it has
        // to be tested here before the line is opened.
        if (HasFatalFailure() || IsSkipped()) return;
        ASSERT_NO_FATAL_FAILURE(OpenSimulatedLine(drv, engine, cmds, pty, bus, folder.path()));
        // Each call ticks the engine once and pumps for a moment, so frames and answers move while
        // a send waits. The stop is raised here too, in the middle of a send, as a user's click
        // would be.
        cmds.Hooks.ProcessMessages = [this] {
            engine.CommTimerTimer();
            PumpFor(2);
            if (stopAfterFrames > 0 && bus.AllFrames.size() >= stopAfterFrames) cmds.Cards().Progress.StopFlag = true;
        };
        cmds.Hooks.MessageBox = [this](const QString &t) { Shown << t; };
        for (int unit = 1; unit <= 3; ++unit) reader("R" + QString::number(unit), "OV5500", unit);
        holder("S1", "000101", "Ann", {{"pin", "1111"}});
    }
    void TearDown() override
    {
        // A skipped test returned from SetUp before the line was opened.
        if (!IsSkipped()) {
            drv.Close();
            SetComPortPath(5, QString());
        }
        CardKindTest::TearDown();
        PlainStation();
    }
    // A reader has to be known in four places: rdrmain, the Staff access level, the driver's scan
    // list and the bus. The unit must be the same in all of them that hold it, or the frames reach
    // no controller.
    void reader(const QString &tag, const QString &model, int unit)
    {
        exec("insert into rdrmain (Tag_Name, Controller_Type, Logical_Point, Active, Acc_TZ0, Spare3) values (:t, :m, :u, :a, 'Day', '')",
             {{"t", tag}, {"m", model}, {"u", QString::number(unit)}, {"a", server() ? QVariant("Y") : QVariant(true)}});
        exec("insert into acclvl (acc_tag, reader_tag, acc_Tz) values ('Staff', :r, 'Day')", {{"r", tag}});
        drv.ScanList().AddDevice(tag, model, "", unit, 0, "", "", "", "");
        bus.AddController(unit, model);
    }
    // Each box shown: its text, and in atTheBox how many frames had gone out by then and
    // whether the progress window was still up.
    void watchTheBoxes(QStringList &atTheBox)
    {
        // The responder keeps a reference to the caller's list, so the list must outlive the
        // boxes. After three frames it notes "3", or "3 progress shown" if the window is still up.
        MsgBox::SetResponder([this, &atTheBox](const MsgBox::Request &r) {
            Shown << r.text;
            atTheBox << QString::number(bus.AllFrames.size()) + (cmds.Cards().Progress.Visible ? " progress shown" : "");
            return 0;
        });
    }
    TOneCardHolder holderOf(const QString &card)
    {
        // Must run after the test's own changes to the holder, since the row is read now. EXPECT
        // is used because ASSERT cannot leave a function that returns a value.
        TOneCardHolder h;
        EXPECT_TRUE(LoadOneCardHolder(db, card, h));
        return h;
    }
    // "unit:command:card" of every frame on the line.
    QStringList sent() const
    {
        QStringList out;
        for (const QByteArray &f : bus.AllFrames) {
            // The cast keeps the address byte from turning negative where char is signed. For
            // example 0xD2 gives 0xD2 - 0xD0 + 1 = 3; the two command letters and the six card
            // digits follow it.
            const int unit = quint8(f.at(0)) - 0xD0 + 1; // units 1 to 16 answer to 0xD0 to 0xDF
            out << QString::number(unit) + ":" + QString::fromLatin1(f.mid(1, 2)) + ":" + QString::fromLatin1(f.mid(3, 6));
        }
        return out;
    }
    static QStringList each(std::initializer_list<const char *> items)
    {
        QStringList out;
        for (const char *i : items) out << i;
        return out;
    }

    // Members are built in this order and destroyed in reverse. The engine holds on to drv, cmds
    // to the engine, pty to the bus and sender to cmds, so each must stay below what it uses.
    TOVRACommDrv drv;
    TCommEngine engine{drv};
    TUserCommands cmds{engine, &db};
    TSimBus bus;
    TSimPty pty{&bus};
    TOneCardSender sender{cmds, db};
    // Zero means never stop. Otherwise the stop is raised at the first hook call that finds at
    // least this many frames.
    int stopAfterFrames = 0;
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Kinds, OneCardOnSimulator, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

TEST_P(OneCardOnSimulator, AnInstallRemovesFromEveryReaderThenInstallsWithThePin)
{
    EXPECT_TRUE(sender.DeleteSendOneCard(TOneCardCopy::SqlEditor, true, '*', holderOf("000101")));
    // The removal finishes on all readers before the first install, and each VP follows the AC of
    // its own unit. Index 4 is therefore the VP of unit 1, after three DC and one AC.
    EXPECT_EQ(sent(), each({"1:DC:000101", "2:DC:000101", "3:DC:000101", "1:AC:000101", "1:VP:000101", "2:AC:000101",
                            "2:VP:000101", "3:AC:000101", "3:VP:000101"}));
    // The install follows the holder's PIN: the removal went with ForceSend, the install without.
    EXPECT_TRUE(bus.AllFrames.at(4).contains("1111"));
    EXPECT_EQ(sender.DeleteSendOneCard(TOneCardCopy::SqlEditor, false, '*', holderOf("000101")), true);
    // Skips the nine frames of the install above: three removals and three pairs of AC and VP.
    EXPECT_EQ(sent().mid(9), each({"1:DC:000101", "2:DC:000101", "3:DC:000101"}));
    // Both flags are station-wide, so a send that left one raised would affect whatever runs next.
    EXPECT_FALSE(SendingSecondCard);
    EXPECT_FALSE(ClientBatchHold);
}

TEST_P(OneCardOnSimulator, ASecondCardFollowsTheFirstTheSameWay)
{
    SecondCardOn = true;
    // The second card is found through the staff number, so loading the holder by the first card
    // brings it along.
    exec("insert into CardExt (staff_number, cp_card, cp_access) values ('S1', '000555', 'Staff')");
    TOneCardHolder h = holderOf("000101");
    EXPECT_EQ(h.SecondCard, "000555");
    sender.DeleteSendOneCard(TOneCardCopy::SqlEditor, true, '*', h);
    QStringList commands;
    for (const QString &s : sent())
        if (!s.contains(":VP:")) commands << s;
    // The first card is removed and installed on all readers before anything goes out for the
    // second. The VP frames are left out above to keep the comparison to this order.
    EXPECT_EQ(commands, each({"1:DC:000101", "2:DC:000101", "3:DC:000101", "1:AC:000101", "2:AC:000101", "3:AC:000101",
                              "1:DC:000555", "2:DC:000555", "3:DC:000555", "1:AC:000555", "2:AC:000555", "3:AC:000555"}));
    EXPECT_FALSE(SendingSecondCard);
}

TEST_P(OneCardOnSimulator, WithFingerprintControllersEachReaderIsServedInTurn)
{
    // Only the database row changes; the scan list and the simulated controller keep the model
    // that reader() gave them.
    exec("update rdrmain set Controller_Type='OV8000' where Tag_Name='R2'");
    OV8000Exists = true;
    EXPECT_TRUE(sender.DeleteSendOneCard(TOneCardCopy::SqlEditor, true, '*', holderOf("000101")));
    QStringList commands;
    for (const QString &s : sent())
        if (!s.contains(":VP:")) commands << s;
    // Each reader is finished before the next one starts, unlike the two passes of the plain case.
    // R2 gets no DC ahead of its install, and a UT follows its AC.
    EXPECT_EQ(commands, each({"1:DC:000101", "1:AC:000101", "2:AC:000101", "2:UT:000101", "3:DC:000101", "3:AC:000101"}));

    // Express install installs only where the holder's level gives access; a reader the
    // level no longer reaches still loses the card it may hold from before, on a removal and
    // on an install alike.
    bus.AllFrames.clear();
    IniCfg.Cards.ExpressInstall = true;
    exec("update acclvl set acc_Tz='No Acc' where reader_tag='R3'");
    EXPECT_TRUE(sender.DeleteSendOneCard(TOneCardCopy::SqlEditor, false, '*', holderOf("000101")));
    // The removal ignores the access level, so R3 is still served although it now has No Acc.
    EXPECT_EQ(sent(), each({"1:DC:000101", "2:DC:000101", "3:DC:000101"}));
    bus.AllFrames.clear();
    // The card is put straight into the controller because the removal above went to unit 3 as
    // well. Without it, the last check would pass even if the DC did nothing.
    bus.Controller(3)->InstallCard("000101", "000101" + QByteArray(12, ' ') + "01");
    EXPECT_TRUE(sender.DeleteSendOneCard(TOneCardCopy::SqlEditor, true, '*', holderOf("000101")));
    commands.clear();
    for (const QString &s : sent())
        if (!s.contains(":VP:")) commands << s;
    // R3 gets its DC but no AC, since the level gives no access there.
    EXPECT_EQ(commands, each({"1:DC:000101", "1:AC:000101", "2:AC:000101", "2:UT:000101", "3:DC:000101"}));
    EXPECT_FALSE(bus.Controller(3)->Cards().contains("000101"));
}

TEST_P(OneCardOnSimulator, ACardExpiringTodayIsRemovedAndOneAlreadyTakenOffGetsNothing)
{
    exec("update cards set expiry_date=:e", {{"e", HolderDateValue("20240616", server())}});
    // The box comes once the removal went out, with the progress window out of its way.
    QStringList atTheBox;
    watchTheBoxes(atTheBox);
    // The progress window is raised by hand so that the box can prove the send took it down.
    // Otherwise the entry below would read "3 progress shown".
    cmds.Cards().Progress.Show(true);
    // The expired card turns the install into a removal alone, and the answer is still true
    // because that removal went out.
    EXPECT_TRUE(sender.DeleteSendOneCard(TOneCardCopy::SqlEditor, true, '*', holderOf("000101")));
    EXPECT_EQ(Shown, QStringList{"Card Expired !"});
    EXPECT_EQ(sent(), each({"1:DC:000101", "2:DC:000101", "3:DC:000101"}));
    EXPECT_EQ(atTheBox, QStringList{"3"});

    bus.AllFrames.clear();
    Shown.clear();
    // This mark in spare2 stands for a card already taken off: the box still comes, but no frame
    // goes out and the answer is false.
    exec("update cards set spare2='S '");
    EXPECT_FALSE(sender.DeleteSendOneCard(TOneCardCopy::SqlEditor, true, '*', holderOf("000101")));
    EXPECT_EQ(Shown, QStringList{"Card Expired !"});
    EXPECT_TRUE(sent().isEmpty());
}

TEST_P(OneCardOnSimulator, WithTheCommandQueueTheJobGoesToTheServerWithItsStatusLines)
{
    CmdQueueMode = true;
    // Only the readers that are DOWN are named in the second status line, so R1 is there to be
    // left out.
    exec("insert into flrdet (Tag_Name, Point_Tag, Point_Type, State) values ('M', 'R2', 'Reader', 'DOWN'), "
         "('M', 'R3', 'Reader', 'DOWN'), ('M', 'R1', 'Reader', 'UP')");
    QStringList jobs;
    TStationLinkRecorder link;
    link.Answer = [&](const QString &code, const QString &data) {
        jobs << code + ' ' + data;
        return true;
    };
    TStatusWindowRecorder status;
    QStringList &lines = status.Lines;
    // An install goes as $2 whatever else is set up here. A removal goes as $5 for kind D and as
    // $3 for '*', and both show the same status line.
    struct Case {
        bool install;
        char kind;
        const char *job;
        const char *line;
    } cases[] = {{true, '*', "$2 000101", "> Install 000101 to All Controllers:"},
                 {false, 'D', "$5 000101", "> Remove 000101 from All Controllers:"},
                 {false, '*', "$3 000101", "> Remove 000101 from All Controllers:"}};
    for (const Case &c : cases) {
        jobs.clear();
        lines.clear();
        // Switched off first, so the check after the send shows that the hand-over itself turns
        // scanning on.
        ScanningOn = false;
        EXPECT_TRUE(sender.DeleteSendOneCard(TOneCardCopy::SqlEditor, c.install, QLatin1Char(c.kind), holderOf("000101")));
        EXPECT_EQ(jobs, QStringList{c.job});
        EXPECT_EQ(lines, (QStringList{c.line, "> Failed to connect: R2, R3"}));
        EXPECT_TRUE(ScanningOn);
    }
    // The station's own line stays silent, since the job is the server's to carry out.
    EXPECT_TRUE(sent().isEmpty());
    // Without the station link nothing is handed over, and the routine says so.
    WithdrawService<IStationLink>(&link);
    EXPECT_FALSE(sender.DeleteSendOneCard(TOneCardCopy::SqlEditor, true, '*', holderOf("000101")));
}

TEST_P(OneCardOnSimulator, RelatedReadersOnlyAndTheNetworkedEditionsScanOnRequest)
{
    IniCfg.Cards.SendRelatedCtrl = true;
    // R3 stays an active reader and leaves only the holder's level, so the related readers are R1
    // and R2.
    exec("delete from acclvl where reader_tag='R3'");
    NetEdition = true;
    cmds.Role = TStationRoleKind::Server;
    QList<QByteArray> link;
    cmds.Hooks.StationLinkSend = [&](const QByteArray &b) { link << b; };
    // The removal reaches every reader, R3 too: the card may be held where the level no longer
    // reaches. Only an install is limited to the level's readers.
    EXPECT_TRUE(sender.DeleteSendOneCard(TOneCardCopy::SqlEditor, false, '*', holderOf("000101")));
    EXPECT_EQ(sent(), each({"1:DC:000101", "2:DC:000101", "3:DC:000101"}));
    // The related readers are marked in rdrmain on a removal too, even though the removal then
    // goes to all three.
    EXPECT_EQ(value("select count(*) from rdrmain where selected=:y", {{"y", server() ? QVariant("Y") : QVariant(true)}}), "2");
    // One send puts exactly one message on the station link.
    EXPECT_EQ(link, QList<QByteArray>{SP_Encrypt(StationLinkControl("00SY"))});
    EXPECT_FALSE(ClientBatchHold);
    bus.AllFrames.clear();
    EXPECT_TRUE(sender.DeleteSendOneCard(TOneCardCopy::SqlEditor, true, '*', holderOf("000101")));
    // Unit 3 appears in the removal pass only.
    EXPECT_EQ(sent(), each({"1:DC:000101", "2:DC:000101", "3:DC:000101", "1:AC:000101", "1:VP:000101", "2:AC:000101", "2:VP:000101"}));
}

TEST_P(OneCardOnSimulator, StopDuringTheRemovalSkipsTheInstall)
{
    // The hook raises the stop once the first DC is out, so units 2 and 3 get no removal and no
    // unit gets an install.
    stopAfterFrames = 1;
    sender.DeleteSendOneCard(TOneCardCopy::SqlEditor, true, '*', holderOf("000101"));
    EXPECT_EQ(sent(), each({"1:DC:000101"}));
}

TEST_P(OneCardOnSimulator, TheLocalEditorInstallsAHolderWithoutPinWithoutThePinStep)
{
    // A PIN of 0000 counts as none here, so no VP follows any AC, where the holder's usual 1111
    // would bring one.
    exec("update cards set pin='0000'");
    EXPECT_TRUE(sender.DeleteSendOneCard(TOneCardCopy::ParadoxEditor, true, '*', holderOf("000101")));
    EXPECT_EQ(sent(), each({"1:DC:000101", "2:DC:000101", "3:DC:000101", "1:AC:000101", "2:AC:000101", "3:AC:000101"}));
}

TEST_P(OneCardOnSimulator, TheMainFormServesOneReaderOrAllAndAPureCardInstallSkipsTheRemoval)
{
    // This overload takes a reader's tag: with one, only that reader is served; with an empty tag,
    // all of them are.
    EXPECT_TRUE(sender.DeleteSendOneCard(true, "000101", "R2"));
    EXPECT_EQ(sent(), each({"2:DC:000101", "2:AC:000101", "2:VP:000101"}));
    bus.AllFrames.clear();
    // The flag leaves out the DC pass and the VP frames, although the holder has a PIN. It serves
    // one send and is then cleared, so it must be set again before each pure card install.
    sender.SetPureCardOnly(true);
    EXPECT_TRUE(sender.DeleteSendOneCard(true, "000101", ""));
    EXPECT_EQ(sent(), each({"1:AC:000101", "2:AC:000101", "3:AC:000101"}));
    EXPECT_FALSE(sender.PureCardOnlyFlag);
    bus.AllFrames.clear();
    SecondCardOn = true;
    exec("insert into CardExt (staff_number, cp_card, cp_access) values ('S1', '000555', 'Staff')");
    // The reader given applies to the second card too, so both removals go to unit 1 alone.
    EXPECT_TRUE(sender.DeleteSendOneCard(false, "000101", "R1"));
    EXPECT_EQ(sent(), each({"1:DC:000101", "1:DC:000555"}));
}

// The pending card jobs of an import carried out on the simulated controllers: a "D" job
// removes the card from every unit and deletes its holder, an "A" job installs the card.
TEST_P(OneCardOnSimulator, ImportedCardJobsOnTheControllers)
{
    holder("S2", "000202", "Bob");
    exec("insert into cardmgmt (card_number, act, spare1, spare2) values ('000101', 'D', '', '')");
    exec("insert into cardmgmt (card_number, act, spare1, spare2) values ('000202', 'A', '', '')");
    // CardSteps is shared by the whole program and these functions capture the fixture, so they
    // must be taken out before the test ends. That is done right after the import, ahead of the
    // checks.
    CardSteps().DeleteSendOneCard = [this](bool install, const QString &card, const QString &reader, TCommandReport report) {
        return sender.DeleteSendOneCard(install, card, reader, report);
    };
    CardSteps().SetPureCardOnly = [this](bool on) { sender.SetPureCardOnly(on); };
    TScheduledImports imports(db);
    const bool done = imports.InsDelImportedCards(true);
    CardSteps() = TCardSteps{};
    EXPECT_TRUE(done);
    const QStringList frames = sent();
    // The D job was entered first and its removals lead the line. The install of the A job is
    // checked by presence only, not by its place.
    EXPECT_EQ(frames.mid(0, 3), each({"1:DC:000101", "2:DC:000101", "3:DC:000101"}));
    EXPECT_TRUE(frames.contains("1:AC:000202") && frames.contains("2:AC:000202") && frames.contains("3:AC:000202"))
        << frames.join(' ').toStdString();
    EXPECT_EQ(count("select * from cards where card_number='000101'"), 0);
    EXPECT_EQ(count("select * from cards where card_number='000202'"), 1);
    // A job that was carried out leaves cardmgmt, so an empty table means both went through.
    EXPECT_EQ(count("select * from cardmgmt"), 0) << folder.logLines().join('\n').toStdString();
}

// A desk reader takes the controllers' port for each of its own exchanges only (on the
// controllers' own port) or never (on a port of its own): the editor's send finds the port on
// the controllers' bus either way, reaches every controller on it and leaves the driver on
// that port with polling as it was.
TEST_P(OneCardOnSimulator, TheLocalEditorSendsOnTheControllersPortWhereverTheDeskReaderIs)
{
    IniCfg.Cards.UX787Reader = true;
    const auto busPort = drv.Port();
    // The first round puts the desk reader on the controllers' own port, the second on a port
    // eight numbers higher.
    for (const int readerPort : {CommPortNo, CommPortNo + 8}) {
        SCOPED_TRACE(readerPort);
        IniCfg.Cards.UX787CommPort = readerPort;
        bus.AllFrames.clear();
        // Set in each round, so a send that paused polling without resuming it would fail the
        // check below.
        ScanningOn = true;
        EXPECT_TRUE(sender.DeleteSendOneCard(TOneCardCopy::ParadoxEditor, false, '*', holderOf("000101")));
        EXPECT_EQ(sent().size(), 3);
        EXPECT_TRUE(ScanningOn);
        EXPECT_EQ(drv.Port(), busPort);
        EXPECT_TRUE(drv.Connected());
    }
}

TEST_P(OneCardOnSimulator, TheLocalEditorRemovesACardExpiringTodayAndAnswersFalse)
{
    exec("update cards set expiry_date=:e", {{"e", HolderDateValue("20240616", server())}});
    QStringList atTheBox;
    watchTheBoxes(atTheBox);
    cmds.Cards().Progress.Show(true);
    // The same frames and box as with the SqlEditor copy, but that one answers true here. A caller
    // cannot read false as "nothing was sent".
    EXPECT_FALSE(sender.DeleteSendOneCard(TOneCardCopy::ParadoxEditor, true, '*', holderOf("000101")));
    EXPECT_EQ(Shown, QStringList{"Card Expired !"});
    EXPECT_EQ(sent(), each({"1:DC:000101", "2:DC:000101", "3:DC:000101"}));
    EXPECT_EQ(atTheBox, QStringList{"3"});
}

TEST_P(OneCardOnSimulator, DuplicateCardListIsReadClearedAndFilled)
{
    // Only the local kind creates the table here; the server run relies on it being there already.
    if (!server()) exec("create table if not exists MDupCard (card_number text, RefNo text, FullID text, Reserved text, ANo text)");
    exec("insert into MDupCard (card_number, RefNo, FullID, Reserved, ANo) values ('000011', '*', 'ID000001', 'RRRR', 'AA')");
    exec("insert into MDupCard (card_number, RefNo, FullID, Reserved, ANo) values ('000012', '*', 'ID000002', 'RRRR', 'AA')");
    // An entry is eight characters of identifier, six of card and six more: "ID000001", "000099",
    // "RRRRAA".
    bus.Controller(2)->DupCards = {"ID000001000099RRRRAA", "GHOST001000077RRRRAA"};
    TDupCardVerify v(db, &cmds);
    v.Controller = "R2";
    EXPECT_EQ(v.Retrieve(), QString());
    EXPECT_FALSE(cmds.Drv.AbortFlag);
    QStringList remarks;
    for (const TDupRow &r : v.Rows) remarks << r.remark;
    // ID000001 is held with card 000099 instead of 000011, ID000002 is not held, and GHOST001 is
    // not in the register. Registered entries come first, phantoms last.
    EXPECT_EQ(remarks, each({"Not Matched", "Not Found", "Phantom"}));
    EXPECT_EQ(v.Rectify(), "Rectified !");
    EXPECT_EQ(bus.Controller(2)->DupCards, (QList<QByteArray>{"ID000001000011RRRRAA", "ID000002000012RRRRAA"}));
    // There is no second Retrieve, so Rectify itself has to bring the rows up to date.
    for (const TDupRow &r : v.Rows) EXPECT_EQ(r.remark, "OK");
}

TEST_P(OneCardOnSimulator, AVisitorRecoveryInstallsTheCardAloneOnEachRemovalReader)
{
    CardSteps().DeleteSendOneCard = [this](bool install, const QString &card, const QString &tag, TCommandReport report) {
        return sender.DeleteSendOneCard(install, card, tag, report);
    };
    // The recovery uses this switch to install without a removal first, which is why no DC may
    // appear below.
    CardSteps().SetPureCardOnly = [this](bool on) { sender.SetPureCardOnly(on); };
    // Written before FormCreate so the form can find it. R2 is left out of the list, so unit 2
    // must stay silent.
    folder.write("zarvpro.ini", "[Controllers]\r\nRemoval=R1,R3\r\n");
    exec("insert into KE_CardSts (card_number, TDate, TTime, status) values ('000101','20240101','1000','NRT')");
    TVisitorCards v(db);
    v.FormCreate();
    // Queues the Yes for the question that Recover asks.
    Answers << 0;
    EXPECT_EQ(v.Recover(v.OverdueCards().value(0)), "> Overdue card 000101 reinstalled.");
    const QStringList frames = sent();
    EXPECT_TRUE(frames.filter(":DC:").isEmpty()) << frames.join(' ').toStdString();
    EXPECT_TRUE(frames.contains("1:AC:000101") && frames.contains("3:AC:000101")) << frames.join(' ').toStdString();
    EXPECT_TRUE(frames.filter("2:").isEmpty());
    // Drops the functions that capture this fixture before it is destroyed.
    CardSteps() = TCardSteps{};
}
