// Whole card lists against a simulated controller, on both database kinds: the turbo list
// download byte for byte (serial line and an addressed reader), its refusals, the serial
// install, the card cache, the cards with access at a reader and the duplicate-card lookup
// the card sender asks before it installs a card.

#include "../comm/PlainStation.h"
#include "KindDb.h"
#include "SimBus.h"
#include "SimTransport.h"
#include "SimulatedLine.h"
#include "WireSeams.h"

#include "access/CardCache.h"
#include "access/CardLists.h"
#include "access/ImportedCards.h"
#include "access/TurboDownload.h"
#include "comm/commands/CardSender.h"
#include "comm/commands/CommandGlobals.h"
#include "comm/poll/CommEngine.h"
#include "comm/poll/LineJobs.h"
#include "comm/wire/OVRACommDrv.h"
#include "comm/wire/WireText.h"
#include "core/IniSettings.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/SerialPortNames.h"

#include <QFile>
#include <QTcpSocket>
#include <stdexcept>
#include <utility>

namespace {

// Two decimal digits per byte, as the controller reads a packed card list.
QByteArray Pairs(const QByteArray &digits)
{
    QByteArray out;
    for (int i = 0; i + 1 < digits.size(); i += 2) out.append(char(digits.mid(i, 2).toInt()));
    return out;
}

QByteArray ExpectedBlock(char address, const QByteArray &list, const QByteArray &payload)
{
    const QByteArray body = "PUT     " + list + QByteArray::number(payload.size()).rightJustified(8, '0') + payload;
    return QByteArray(1, address) + "FL" + body + DataChecksum(body) + char(0xF0);
}

QString CardNo(int i) { return QString::number(200000 + i); }

class TurboOnSimulator : public StationKindTest {
protected:
    void SetUp() override
    {
        PlainStation();
        StationKindTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        ASSERT_NO_FATAL_FAILURE(OpenSimulatedLine(drv, engine, cmds, pty, bus, folder.path()));
        ScanningOn = true;
        // The download's waits step the engine, as the station's timers do while it sleeps.
        turbo.Hooks.Sleep = [this](int ms) {
            engine.CommTimerTimer();
            PumpFor(qBound(1, ms, 5));
        };
        turbo.Progress.Show = [this](const QString &t) { Texts << "show:" + t; };
        turbo.Progress.Set = [this](int percent, const QString &t) { Texts << QString::number(percent) + ":" + t; };
        turbo.Progress.Close = [this] { Texts << "close"; };
        // Slot 1 holds "Office", slot 10 "Late"; level "LX" has a zone in no slot.
        exec("insert into rdrmain (Tag_Name, Controller_Type, Logical_Point, Active, Spare3, Acc_TZ0, Acc_TZ1, Acc_TZ2, Acc_TZ3, "
             "Acc_TZ4, Acc_TZ5, Acc_TZ6, Acc_TZ7, Acc_TZ8, Acc_TZ9) values ('T1', 'OV5500', '3', :a, '', 'Office', 'No Acc', "
             "'No Acc', 'No Acc', 'No Acc', 'No Acc', 'No Acc', 'No Acc', 'No Acc', 'Late')",
             {{"a", server() ? QVariant("Y") : QVariant(true)}});
        for (const auto &[level, zone] : {std::pair{"L1", "Office"}, std::pair{"L10", "Late"}, std::pair{"LX", "Nowhere"}})
            exec("insert into acclvl (acc_tag, reader_tag, acc_Tz) values (:l, 'T1', :z)", {{"l", level}, {"z", zone}});
        drv.ScanList().AddDevice("T1", "OV5500", "", 3, 0, "", "", "", "");
        bus.AddController(3, "OV5500");
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            drv.Close();
            SetComPortPath(5, QString());
        }
        DupEntryText.clear();
        TenDigitCard = false;
        StationKindTest::TearDown();
        PlainStation();
    }
    void exec(const QString &sql, const QVariantMap &p = {}) { ASSERT_TRUE(kind->exec(sql, p)) << sql.toStdString(); }
    void holder(const QString &card, const QString &level, const QString &pin = "1234", const QString &name = "Ann")
    {
        exec("insert into cards (staff_number, card_number, name, access_level, pin, user1, spare1) values (:s, :c, :n, :l, :p, 'Sales', 'a.jpg')",
             {{"s", "S" + card}, {"c", card}, {"n", name}, {"l", level}, {"p", pin}});
    }
    void holders(int n, const QString &level = "L1")
    {
        QSqlDatabase h = db.Database1.Handle();
        h.transaction();
        for (int i = 0; i < n; ++i) holder(CardNo(i), level, QString::asprintf("%04d", i % 10000));
        h.commit();
    }
    // The list frames the controller received, in order.
    QList<QByteArray> listFrames()
    {
        QList<QByteArray> out;
        for (const QByteArray &f : bus.Controller(3)->ReceivedFrames)
            if (f.mid(1, 2) == "CZ" || f.mid(1, 2) == "FL") out << f;
        return out;
    }
    QByteArray expectedPayload(int from, int to, const QByteArray &slot, bool pin)
    {
        QByteArray out;
        for (int i = from; i < to; ++i) {
            out += Pairs(CardNo(i).toLatin1()) + char(slot.toInt(nullptr, 16));
            if (pin) out += Pairs(QString::asprintf("%04d", i).toLatin1());
        }
        return out;
    }

    TWireSeams<TOVRACommDrv> drv;
    TCommEngine engine{drv};
    TUserCommands cmds{engine, &db};
    TSimBus bus;
    TSimPty pty{&bus};
    TTurboDownload turbo{db, cmds};
    QStringList Texts;
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Kinds, TurboOnSimulator, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

TEST_P(TurboOnSimulator, ListsGoOutAsAClearFrameAndBlocksByteForByte)
{
    struct Case {
        const char *list;
        int cards;
        QList<int> blockRecords;
    } cases[] = {
        {"CARDLIST", 100, {50, 50}},
        {"CARDLIST", 101, {50, 50, 1}},
        {"CPINLIST", 34, {33, 1}},
    };
    int made = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(QString("%1 x %2").arg(c.list).arg(c.cards).toStdString());
        // Each case runs on a fresh card table and a fresh record of frames.
        exec("delete from cards");
        holders(c.cards);
        made = c.cards;
        bus.Controller(3)->ReceivedFrames.clear();
        ASSERT_TRUE(turbo.TurboIPComm(c.list, "T1"));
        const bool pin = QByteArray(c.list) == "CPINLIST";
        QList<QByteArray> expected{QByteArray("\xD2" "CZ\r")};
        int done = 0;
        for (int n : c.blockRecords) {
            expected << ExpectedBlock('\xD2', c.list, expectedPayload(done, done + n, "01", pin));
            done += n;
        }
        EXPECT_EQ(listFrames(), expected);
        EXPECT_EQ(bus.Controller(3)->Cards().size(), made);
        EXPECT_TRUE(ScanningOn);
    }
    EXPECT_TRUE(listFrames().last().contains("CPINLIST00000006"));
}

TEST_P(TurboOnSimulator, TheLastOf101CardsGoesAloneWithItsByteCountAndTheProgressCountsBlocks)
{
    holders(101);
    ASSERT_TRUE(turbo.TurboIPComm("CARDLIST", "T1"));
    EXPECT_TRUE(listFrames().last().contains("CARDLIST00000004"));
    EXPECT_EQ(Texts, QStringList({"show:", "0:Preparing Cards to be installed ...", "49:50 of 101 Installed. ( 49 % )",
                                  "99:100 of 101 Installed. ( 99 % )", "100:101 of 101 Installed. ( 100 % )", "close"}));
}

TEST_P(TurboOnSimulator, ALevelInSlotTenGoesOutAsByteSixteenAndCardsWithoutAccessOrOutsideTheirDatesAreLeftOut)
{
    holder("300001", "L10");
    holder("300002", "LX");     // its zone is in no slot of the reader: no access there
    holder("300003", "No Acc"); // no acclvl row at this reader: not selected
    holder("300004", "L10");
    holder("300005", "L10");
    holder("300006", "L10");
    const auto dates = [this](const char *card, const QDate &start, const QDate &expiry) {
        exec("update cards set starting_date=:b, expiry_date=:e where card_number=:c",
             {{"b", CardDateValue(db, start)}, {"e", CardDateValue(db, expiry)}, {"c", card}});
    };
    const QDate today = Date();
    dates("300004", today.addDays(-10), today);           // its expiry day: no longer valid
    dates("300005", today.addDays(1), today.addDays(10)); // starts tomorrow
    dates("300006", today, today.addDays(1));             // valid today only
    // The list replaces what the controller held: a card it had and no longer may keep goes.
    bus.Controller(3)->InstallCard("300002", "300002            01");
    ASSERT_TRUE(turbo.TurboIPComm("CARDLIST", "T1"));
    const QList<QByteArray> frames = listFrames();
    ASSERT_EQ(frames.size(), 2);
    EXPECT_EQ(frames.at(1), ExpectedBlock('\xD2', "CARDLIST", Pairs("300001") + char(16) + Pairs("300006") + char(16)));
    EXPECT_EQ(bus.Controller(3)->Cards().value("300001").right(2), QByteArray("10"));
    EXPECT_EQ(bus.Controller(3)->Cards().keys(), QList<QByteArray>({"300001", "300006"}));
}

// The jobs waiting for the line go between two blocks of the list, and what they changed
// stands: the rest of the list is read again as the cards stand, each card goes once, a card
// taken away meanwhile is not put back by the list and a card whose level changed goes with
// its new slot. With no job waiting the list is sent as one run, never read again.
TEST_P(TurboOnSimulator, JobsLetThroughBetweenTwoBlocksChangeTheRestOfTheList)
{
    holders(120); // blocks of 50, 50 and 20
    // The list runs as a job on the station's line queue; the command layer lets the jobs
    // waiting there through, as the station's installers wire it.
    TLineJobs jobs;
    cmds.Jobs = &jobs;
    turbo.Line = &jobs;
    int lent = 0;
    QList<int> blocksAtLend;
    const auto edits = [&] {
        ++lent;
        blocksAtLend << int(listFrames().size()) - 1;
        // What the job does: one card of the second block and one of the first taken away,
        // another of the second block moved to the level of slot 10.
        exec("delete from cards where card_number in (:a, :b)", {{"a", CardNo(60)}, {"b", CardNo(5)}});
        exec("update cards set access_level='L10' where card_number=:c", {{"c", CardNo(70)}});
        return true;
    };
    // A card edit is given while the first block is on its way.
    bool given = false;
    bus.Sent = [&](const QByteArray &reply) {
        if (reply.mid(1, 2) == "FL" && !std::exchange(given, true)) EXPECT_FALSE(jobs.Submit(QStringLiteral("card edits"), edits));
    };
    const auto listOnLine = [&] {
        bool listed = false;
        EXPECT_TRUE(jobs.Submit(QStringLiteral("card list"), [&] { return listed = turbo.TurboIPComm("CARDLIST", "T1"); }));
        return listed;
    };
    ASSERT_TRUE(listOnLine());
    bus.Sent = nullptr;
    EXPECT_EQ(lent, 1);
    EXPECT_EQ(blocksAtLend, QList<int>{1});
    const QList<QByteArray> frames = listFrames();
    ASSERT_EQ(frames.size(), 4); // clear, 50, 50 of the 69 left, 19
    QByteArray second, third;
    for (int i = 50; i < 120; ++i) {
        if (i == 60) continue;
        QByteArray &to = second.size() < 50 * 4 ? second : third;
        to += Pairs(CardNo(i).toLatin1()) + char(i == 70 ? 16 : 1);
    }
    EXPECT_EQ(frames.at(1), ExpectedBlock('\xD2', "CARDLIST", expectedPayload(0, 50, "01", false)));
    EXPECT_EQ(frames.at(2), ExpectedBlock('\xD2', "CARDLIST", second));
    EXPECT_EQ(frames.at(3), ExpectedBlock('\xD2', "CARDLIST", third));
    const auto &held = bus.Controller(3)->Cards();
    EXPECT_EQ(held.size(), 119); // the card of the first block went before it was taken away
    EXPECT_FALSE(held.contains(CardNo(60).toLatin1()));
    EXPECT_EQ(held.value(CardNo(70).toLatin1()).right(2), QByteArray("10"));
    EXPECT_EQ(Texts.mid(Texts.size() - 4),
              QStringList({"41:50 of 120 Installed. ( 41 % )", "84:100 of 119 Installed. ( 84 % )", "100:119 of 119 Installed. ( 100 % )", "close"}));
    EXPECT_TRUE(ScanningOn);

    // Nothing waits: the list goes as one run.
    exec("delete from cards");
    holders(120);
    bus.Controller(3)->ReceivedFrames.clear();
    ASSERT_TRUE(listOnLine());
    EXPECT_EQ(lent, 1);
    EXPECT_EQ(jobs.Waiting(), 0);
    EXPECT_EQ(listFrames().size(), 4);
    EXPECT_EQ(bus.Controller(3)->Cards().size(), 120);
}

TEST_P(TurboOnSimulator, AReaderWithoutCardsIsClearedAndThatIsASuccess)
{
    bus.Controller(3)->InstallCard("999001", "999001            01");
    EXPECT_TRUE(turbo.TurboIPComm("CARDLIST", "T1"));
    EXPECT_EQ(listFrames(), QList<QByteArray>({QByteArray("\xD2" "CZ\r")}));
    EXPECT_TRUE(bus.Controller(3)->Cards().isEmpty());
}

TEST_P(TurboOnSimulator, ABlockTheControllerCannotHoldStopsTheDownloadAsAFailure)
{
    holders(120);
    bus.Controller(3)->CardCapacity = 60;
    EXPECT_FALSE(turbo.TurboIPComm("CARDLIST", "T1"));
    EXPECT_EQ(listFrames().size(), 3); // clear, the first block, the refused one; not the third
    EXPECT_TRUE(ScanningOn);
}

TEST_P(TurboOnSimulator, NothingIsSentWhenTheLineStaysBusyOrTheCardsHaveTenDigitsOrTheReaderIsUnknownOrALift)
{
    holders(3);
    // A lift's cards carry floor zones, which the list records cannot hold.
    exec("insert into rdrmain (Tag_Name, Controller_Type, Logical_Point, Spare3, Acc_TZ0) values ('L1', 'OV5500L', '3', '', 'Office')");
    exec("insert into acclvl (acc_tag, reader_tag, acc_Tz) values ('L1', 'L1', 'Office')");
    for (const char *why : {"busy", "ten digits", "unknown", "lift"}) {
        SCOPED_TRACE(why);
        const QString w = why;
        ScanningOn = true;
        engine.DialerVisible = [w] { return w == "busy"; };
        engine.ScanMsgText = "Scanning T1";
        TenDigitCard = w == "ten digits";
        EXPECT_FALSE(turbo.TurboIPComm("CARDLIST", w == "unknown" ? "T9" : w == "lift" ? "L1" : "T1"));
        EXPECT_TRUE(listFrames().isEmpty());
        EXPECT_TRUE(ScanningOn);
    }
}

// The reader's converter on a TCP port of 127.0.0.1, reached through the engine's own link
// as a command's; a converter that cannot be reached gets nothing and fails the download.
TEST_P(TurboOnSimulator, AnAddressedReaderGetsTheFramesThroughItsLinkWithTheF0Clear)
{
    IniCfg.CommSetting.IPTimeOut50ms = 40;
    TSimBus lan;
    lan.AddController(3, "OV5500");
    TSimTcp converter{&lan};
    ASSERT_TRUE(converter.IsListening());
    QTcpSocket sock;
    QStringList opened;
    QList<QByteArray> viaLink;
    drv.SendIPString = [&](const QByteArray &f) {
        viaLink << f;
        if (sock.write(f) < 0) throw std::runtime_error("10054");
    };
    QObject::connect(&sock, &QTcpSocket::readyRead, [&] { drv.InjectRx(sock.readAll()); });
    QObject::connect(&sock, &QTcpSocket::connected, [this] { engine.Line.Link.Connected = true; });
    QObject::connect(&sock, &QTcpSocket::disconnected, [this] { engine.Line.Link.Connected = false; });
    QObject::connect(&sock, &QTcpSocket::errorOccurred, [this] { engine.Line.Link.ErrorSeen = true; });
    engine.Hooks.IPSocketActive = [&] { return sock.state() != QAbstractSocket::UnconnectedState; };
    engine.Hooks.IPSocketHost = [&] { return sock.peerName(); };
    engine.Hooks.IPSocketClose = [&] { sock.abort(); };
    engine.Hooks.IPSocketOpen = [&](const QString &host, int port) {
        opened << host + QLatin1Char(':') + QString::number(port);
        sock.connectToHost(host, quint16(port));
    };
    holders(2);
    // Nothing listens at the first address.
    exec("update rdrmain set Spare3='127000000001:1' where Tag_Name='T1'");
    EXPECT_FALSE(turbo.TurboIPComm("CARDLIST", "T1"));
    EXPECT_TRUE(viaLink.isEmpty());
    const QString address = "127000000001:" + QString::number(converter.Port());
    exec("update rdrmain set Spare3=:a where Tag_Name='T1'", {{"a", address}});
    ASSERT_TRUE(turbo.TurboIPComm("CARDLIST", "T1"));
    EXPECT_EQ(opened, QStringList({"127.000.000.001:1", "127.000.000.001:" + QString::number(converter.Port())}));
    EXPECT_EQ(viaLink, QList<QByteArray>({QByteArray("\xD2" "CZ\xF0"), ExpectedBlock('\xD2', "CARDLIST", expectedPayload(0, 2, "01", false))}));
    EXPECT_EQ(lan.Controller(3)->Cards().size(), 2);
    EXPECT_TRUE(listFrames().isEmpty());
    EXPECT_EQ(engine.Device.Address, address);
    EXPECT_EQ(engine.Line.DeviceVersion, drv.ScanList().GetVersion("T1"));
    sock.abort();
}

TEST_P(TurboOnSimulator, TheSerialInstallSendsEveryCardAndCountsTheAnswers)
{
    holders(3);
    bus.Controller(3)->InstallCard(CardNo(1).toLatin1(), "old");
    bus.Controller(3)->CardCapacity = 2;
    TCardProgress progress;
    turbo.CardProgress = &progress;
    // Every card is answered; the wide wait only keeps a slow, loaded machine from
    // reading a late answer as none.
    turbo.CardWaits = 5000;
    // The third card finds the table full.
    EXPECT_FALSE(turbo.SerialTurboComm("INSC_ALL", "T1"));
    QList<QByteArray> commands;
    for (const QByteArray &f : bus.Controller(3)->ReceivedFrames)
        if (f.mid(1, 2) == "DC" || f.mid(1, 2) == "AC") commands << f;
    ASSERT_EQ(commands.size(), 4);
    EXPECT_EQ(commands.at(0), QByteArray("\xD2" "DC\r"));
    const QByteArray data = CardNo(0).toLatin1() + "            01";
    EXPECT_EQ(commands.at(1), "\xD2" "AC" + data + DataChecksum(data) + "\r");
    EXPECT_EQ(progress.Lines, QStringList({CardNo(0) + " : Installed.", CardNo(1) + " : Installed.", CardNo(2) + " : Failed."}));
    EXPECT_EQ(progress.SuccEdit, "2");
    EXPECT_EQ(progress.FailEdit, "1");
    EXPECT_EQ(progress.Edit3, "3 of 3 Installed");
    EXPECT_FALSE(progress.Running);
    EXPECT_TRUE(ScanningOn);
}

// The poll's last cycle may have addressed a converter's device: the serial install still goes
// to its own reader on the serial line, not down the last cycle's link.
TEST_P(TurboOnSimulator, TheSerialInstallGoesToItsOwnReaderWhateverTheLastCycleAddressed)
{
    holders(2);
    engine.Device.Address = QStringLiteral("127000000001:1");
    engine.Device.Unit = 7;
    TCardProgress progress;
    turbo.CardProgress = &progress;
    turbo.CardWaits = 5000;
    EXPECT_TRUE(turbo.SerialTurboComm("INSC_ALL", "T1"));
    EXPECT_EQ(progress.Lines, QStringList({CardNo(0) + " : Installed.", CardNo(1) + " : Installed."}));
    EXPECT_EQ(bus.Controller(3)->Cards().size(), 2);
}

// On a slow line the answer to the clear frame arrives while the first card waits for its
// own; it is not that card's answer, so the card the controller stored is reported installed.
TEST_P(TurboOnSimulator, ALateAnswerToTheClearFrameIsNotTakenForTheFirstCard)
{
    holders(2);
    TCardProgress progress;
    turbo.CardProgress = &progress;
    turbo.CardWaits = 5000;
    bool late = false;
    turbo.Hooks.Sleep = [&](int ms) {
        // The first wait of the first card: the clear frame's answer lands before the card's.
        if (ms == 1 && !late) {
            late = true;
            drv.InjectRx(QByteArray("\xD2" "DCF\r"));
        }
        engine.CommTimerTimer();
        PumpFor(qBound(1, ms, 5));
    };
    EXPECT_TRUE(turbo.SerialTurboComm("INSC_ALL", "T1"));
    EXPECT_TRUE(late);
    EXPECT_EQ(progress.Lines, QStringList({CardNo(0) + " : Installed.", CardNo(1) + " : Installed."}));
    EXPECT_EQ(bus.Controller(3)->Cards().size(), 2);
}

TEST_P(TurboOnSimulator, TheCardCacheLoadsInOrderAddsAndRefreshesOneCard)
{
    holder("000300", "L1", "1234", "Cy");
    holder("000100", "L1", "1234", "Ann");
    TCardCache cache(db);
    cache.BuildCardList("_ALL_");
    ASSERT_EQ(cache.Count(), 2);
    EXPECT_EQ(cache.At(0).card_number, "000100");
    EXPECT_EQ(cache.At(1).name, "Cy");
    EXPECT_EQ(cache.At(0).user1, "Sales");
    EXPECT_EQ(cache.At(0).spare1, "a.jpg");
    holder("000200", "L1", "1234", "Bo");
    cache.BuildCardList("000200");
    ASSERT_EQ(cache.Count(), 3);
    EXPECT_EQ(cache.At(2).name, "Bo");
    exec("update cards set name='Anna' where card_number='000100'");
    cache.BuildCardList("000100");
    EXPECT_EQ(cache.Count(), 3);
    EXPECT_EQ(cache.At(0).name, "Anna");
    cache.BuildCardList("000999"); // no such holder
    EXPECT_EQ(cache.Count(), 3);
}

TEST_P(TurboOnSimulator, CardsWithAccessCarryTheirSlotAndPin)
{
    holder("000001", "L1", "1111");
    holder("000002", "L10", "2222");
    holder("000003", "LX", "3333");
    holder("000004", "Other", "4444");
    holder("000005", "L1", "5555");
    exec("update cards set expiry_date=:e where card_number='000005'", {{"e", CardDateValue(db, Date())}});
    QStringList list;
    GetAffectedCardList(db, list, "T1");
    EXPECT_EQ(list, QStringList({"000001011111", "000002102222"}));
}

TEST_P(TurboOnSimulator, TheDuplicateRegisterGivesTheEntryAndTheCardSenderInstallsIt)
{
    if (server()) {
        exec("insert into MDupCard (card_number, RefNo, FullID, Reserved, ANo) values ('000001', '*', 'F0000001', '0000', '01')");
    } else {
        EXPECT_FALSE(IsDupCard(db, "000001")); // no register file: not a duplicate
        QFile f(ExeDir + "_MDupC_.Lst");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Header 000001\r\nF0000009000009000001\r\nF0000001000001000001\r\n");
        f.close();
    }
    EXPECT_FALSE(IsDupCard(db, "000002"));
    ASSERT_TRUE(IsDupCard(db, "000001"));
    EXPECT_EQ(DupEntryText, "F0000001000001000001");

    holder("000001", "L1");
    IniCfg.Cards.MIFAREDupCardDB = true;
    cmds.Cards().Hooks.IsDupCard = [this](const QString &card) { return IsDupCard(db, card); };
    TReaderTarget target = TReaderTarget::One("T1");
    TSendCommandArgs args;
    args.FromCard = args.ToCard = "000001";
    args.ReaderTable = "rdrmain";
    args.CardTable = "cards";
    EXPECT_TRUE(cmds.Send_Command(0, target, args));
    const QList<QByteArray> &dup = bus.Controller(3)->DupCards;
    ASSERT_EQ(dup.size(), 1);
    EXPECT_EQ(QString::fromLatin1(dup.first()), DupEntryText);
}
