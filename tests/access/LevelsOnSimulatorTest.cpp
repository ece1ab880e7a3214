// The level editors' close against simulated controllers: a door level changed at two
// readers sends each reader its timers and then its time zones; a floor level sends the
// lift controller its zones with their floors. The slot compiler is the station's own.
// Taking access away (a reader out of a level, a zone replaced or narrowed, a holder demoted,
// a card's dates) leaves the controller with nothing that still opens for the card.

#include "../comm/PlainStation.h"
#include "LevelFixture.h"
#include "SimBus.h"
#include "SimTransport.h"
#include "SimulatedLine.h"

#include "access/AccessLevels.h"
#include "access/CardSteps.h"
#include "access/FloorLevels.h"
#include "access/FloorZones.h"
#include "access/ImportedCards.h"
#include "access/LevelSlots.h"
#include "access/SlotHolds.h"
#include "access/TimeModel.h"
#include "cards/OneCardSender.h"
#include "platform/Clock.h"
#include "comm/poll/CommEngine.h"
#include "comm/wire/OVRACommDrv.h"
#include "platform/SerialPortNames.h"
#include "readers/CmdQueue.h"

namespace {

class LevelsOnSimulator : public LevelKindTest {
protected:
    void SetUp() override
    {
        PlainStation();
        LevelKindTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        InstallSlotCompiler(db);
        cmds.Hooks.MessageBox = [this](const QString &t) { Shown << t; };
        ASSERT_NO_FATAL_FAILURE(OpenSimulatedLine(drv, engine, cmds, pty, bus, folder.path()));
        const bool s = server();
        exec("insert into timers (Tag_Name, StartTimer1, EndTimer1, StartTimer2, EndTimer2) values ('Day', :a, :b, :c, :c)",
             {{"a", s ? "0800" : "08:00"}, {"b", s ? "1800" : "18:00"}, {"c", s ? "0000" : "00:00"}});
        exec("insert into tzones (Tag_Name, Sunday_Timer, Monday_Timer, Tuesday_Timer, Wednesday_Timer, Thursday_Timer, "
             "Friday_Timer, Saturday_Timer, Holiday_Timer) values ('Office', 'Day', 'Day', 'Day', 'Day', 'Day', 'Day', 'Day', 'Day')");
        for (const auto &[tag, type, unit] : {std::tuple{"D1", "OV5500", 3}, std::tuple{"D2", "OV5500", 4}, std::tuple{"F1", "OV5500L", 5}}) {
            QString sql = "insert into rdrmain (Tag_Name, Controller_Type, Logical_Point, Active, Auto_LR_TZ, Auto_Pin_TZ, Spare3";
            QString values = ") values (:t, :c, :u, " + QString(s ? "'Y'" : "1") + ", 'No Acc', 'No Acc', ''";
            for (int i = 0; i < 10; ++i) {
                sql += QString(", Acc_TZ%1, Pin_EntryTZ%1").arg(i);
                values += ", 'No Acc', 'No Acc'";
            }
            for (int i = 0; i < 24; ++i) {
                sql += QString(", Timer%1").arg(i);
                values += ", 'No Entry'";
            }
            exec(sql + values + ")", {{"t", tag}, {"c", type}, {"u", QString::number(unit)}});
            drv.ScanList().AddDevice(tag, type, "", unit, 0, "", "", "", "");
            bus.AddController(unit, type);
        }
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            drv.Close();
            SetComPortPath(5, QString());
        }
        LevelKindTest::TearDown();
        PlainStation();
    }
    // The wire commands a controller received other than polls, repeats folded.
    QList<QByteArray> commands(int unit)
    {
        QList<QByteArray> out;
        for (const QByteArray &f : bus.Controller(unit)->ReceivedFrames) {
            const QByteArray c = f.mid(1, 2);
            if (c == "DL" || c == "DB" || c == "QA" || c == "QR" || c == "QT" || c == "QP" || c == "AD" || c == "RI") continue;
            if (out.isEmpty() || out.last() != c) out << c;
        }
        return out;
    }
    QString slot(const QString &tag, const QString &col)
    {
        const QStringList v = column("select " + col + " from rdrmain where tag_name=:t", {{"t", tag}});
        return v.value(0);
    }

    TOVRACommDrv drv;
    TCommEngine engine{drv};
    TUserCommands cmds{engine, &db};
    TSimBus bus;
    TSimPty pty{&bus};

    // The station's card queue and one-card sender, wired as the station wires them: a send
    // that fails waits in the queue, and a freed slot waits for the queue's jobs at its reader.
    struct QueuedSends {
        explicit QueuedSends(LevelsOnSimulator &t) : queue(t.db), sender(t.cmds, t.db)
        {
            queue.Commands = &t.cmds;
            queue.RetryPauseMs = 0;
            sender.Hooks.ResendLater = [this](const QString &card, bool install) { queue.QueueResend(card, install); };
            sender.Hooks.SentEverywhere = [this](const QString &card) { queue.ForgetResend(card); };
            CardSteps().DeleteSendOneCard = [this](bool install, const QString &card, const QString &reader, TCommandReport report) {
                return sender.DeleteSendOneCard(install, card, reader, report);
            };
            CardJobsWaitHook() = [this](const QString &reader) { return queue.StoredJobsFor(reader); };
        }
        ~QueuedSends()
        {
            CardJobsWaitHook() = nullptr;
            CardSteps().DeleteSendOneCard = nullptr;
        }
        QueuedSends(const QueuedSends &) = delete;
        QueuedSends &operator=(const QueuedSends &) = delete;
        TCmdQueue queue;
        TOneCardSender sender;
    };
};

TEST_P(LevelsOnSimulator, ADoorLevelChangedAtTwoReadersSendsTimersThenZonesToEach)
{
    exec("insert into accmain (tag_name) values ('L1')");
    TAccessLevels a(db, server());
    a.Commands = &cmds;
    for (const char *r : {"D1", "D2"}) ASSERT_TRUE(server() ? a.Add("L1", r, "Office") : a.Save("L1", r, "Office"));
    EXPECT_EQ(slot("D1", "Acc_TZ0"), "Office");
    EXPECT_EQ(slot("D2", "Timer0"), "Day");
    EXPECT_EQ(slot("D2", "Timer1"), "No Entry");
    Shown.clear();
    ASSERT_TRUE(a.Close());
    EXPECT_EQ(Shown, QStringList({"Door Accessibility Changed, Send to Readers ?"}));
    EXPECT_EQ(commands(3), QList<QByteArray>({"ST", "AT"}));
    EXPECT_EQ(commands(4), QList<QByteArray>({"ST", "AT"}));
    EXPECT_TRUE(commands(5).isEmpty());
    EXPECT_TRUE(a.PendingReaders.isEmpty());
}

TEST_P(LevelsOnSimulator, AFloorLevelSendsTheZoneNumberAndItsEightFloors)
{
    if (!server()) {
        exec("create table faccrdr (Tag_name varchar(12) not null)");
        exec("insert into faccrdr (Tag_name) values ('F1')");
    }
    exec("insert into flrzone (Tag_Name, From1, To1, From2, To2, From3, To3, From4, To4, FzNo) "
         "values ('Lobby', '01', '05', '07', '09', '00', '00', '00', '00', '03')");
    exec("insert into faccmain (tag_name) values ('FL1')");
    TFloorLevels f(db, server());
    f.Commands = &cmds;
    ASSERT_TRUE(server() ? f.Add("FL1", "F1", "Lobby") : f.Save("FL1", "F1", "Lobby"));
    ASSERT_TRUE(f.Close());
    EXPECT_EQ(commands(5), QList<QByteArray>({"FZ"}));
    EXPECT_EQ(bus.Controller(5)->SlotTables.value("FZ").value("03"), QByteArray("0105070900000000"));
    // Zone 01 leads the download, and a zone the lift does not hold is empty there.
    EXPECT_EQ(bus.Controller(5)->ReceivedFrames.first().mid(1, 4), QByteArray("FZ01"));
    EXPECT_TRUE(f.PendingReaders.isEmpty());
}

// A lift lets a card in to select the floors of its floor level's zone there. Taking floors
// away (the lift out of the floor level, the zone replaced by one without floors or narrowed,
// the holder moved to the floor level of no access, per-controller numbering on the server) leaves
// the lift with nothing that still lets the card select a floor; a zone replaced by other
// floors keeps it selecting them.
TEST_P(LevelsOnSimulator, FloorsTakenAwayNoLongerOpenAndFloorsKeptStillDo)
{
    const bool s = server();
    if (!s) {
        exec("create table faccrdr (Tag_name varchar(12) not null)");
        exec("insert into faccrdr (Tag_name) values ('F1')");
    }
    exec("insert into flrzone (Tag_Name, From1, To1, From2, To2, From3, To3, From4, To4, FzNo) values "
         "('Lobby', '01', '05', '00', '00', '00', '00', '00', '00', '03'), ('Top', '10', '12', '00', '00', '00', '00', '00', '00', '04'), "
         "('Void', '00', '00', '00', '00', '00', '00', '00', '00', '05')");
    exec("insert into accmain (tag_name) values ('L1')");
    exec("insert into faccmain (tag_name) values ('FL1')");
    exec("insert into cards (staff_number, card_number, name, pin, access_level, floor_access) values ('S1', '000101', 'Ann', '0000', 'L1', 'FL1')");
    TOneCardSender sender(cmds, db);
    CardSteps().DeleteSendOneCard = [&sender](bool install, const QString &card, const QString &reader, TCommandReport report) {
        return sender.DeleteSendOneCard(install, card, reader, report);
    };
    {
        // The card's hours at the lift come from its door level.
        TAccessLevels a(db, s);
        a.Commands = &cmds;
        ASSERT_TRUE(s ? a.Add("L1", "F1", "Office") : a.Save("L1", "F1", "Office"));
        ASSERT_TRUE(a.Close());
    }
    const auto place = [s](TFloorLevels &f, const char *zone, const char *old) {
        return s ? f.Add("FL1", "F1", zone) : old ? f.Save("FL1", "F1", zone, "F1", old) : f.Save("FL1", "F1", zone);
    };
    struct Case {
        const char *name;
        bool localNumbers;
        std::function<void(TFloorLevels &)> change;
        bool opens;
    } cases[] = {
        {"lift taken out of the floor level", false, [](TFloorLevels &f) { ASSERT_TRUE(f.Remove("FL1", "F1", "Lobby")); }, false},
        {"zone replaced by one without floors", false, [&](TFloorLevels &f) { ASSERT_TRUE(place(f, "Void", "Lobby")); }, false},
        {"holder moved to no floors",
         false,
         [&](TFloorLevels &) {
             exec("update cards set floor_access='No Acc'");
             EXPECT_TRUE(CallDeleteSendOneCard(true, "000101", {}));
         },
         false},
        {"zone narrowed to no floors",
         false,
         [&](TFloorLevels &) {
             TFloorZones zones(db, s);
             zones.Commands = &cmds;
             TFloorZone lobby;
             ASSERT_TRUE(zones.Find("Lobby", lobby));
             lobby.Ranges.fill("00");
             ASSERT_TRUE(zones.Update(lobby, false));
         },
         false},
        {"lift out of the level, numbered per controller", true, [](TFloorLevels &f) { ASSERT_TRUE(f.Remove("FL1", "F1", "Lobby")); }, false},
        {"zone replaced, numbered per controller", true, [&](TFloorLevels &f) { ASSERT_TRUE(place(f, "Void", "Lobby")); }, false},
        // The other road: other floors keep the card selecting them.
        {"zone replaced by other floors", false, [&](TFloorLevels &f) { ASSERT_TRUE(place(f, "Top", "Lobby")); }, true},
        {"other floors, numbered per controller", true, [&](TFloorLevels &f) { ASSERT_TRUE(place(f, "Top", "Lobby")); }, true},
    };
    for (const Case &c : cases) {
        if (c.localNumbers && !s) continue;
        SCOPED_TRACE(c.name);
        LocalFZOn = c.localNumbers;
        exec("delete from facclvl");
        if (s) exec("delete from Rdr_FZon");
        exec("update flrzone set From1='01', To1='05' where Tag_Name='Lobby'");
        exec("update cards set floor_access='FL1'");
        {
            TFloorLevels f(db, s);
            f.Commands = &cmds;
            ASSERT_TRUE(place(f, "Lobby", nullptr));
            ASSERT_TRUE(f.Close());
        }
        ASSERT_TRUE(CallDeleteSendOneCard(true, "000101", "F1"));
        ASSERT_TRUE(bus.Controller(5)->Opens("000101")) << bus.Controller(5)->Cards().value("000101").toStdString();
        const QByteArray held = bus.Controller(5)->FloorZoneOf("000101");

        TFloorLevels f(db, s);
        f.Commands = &cmds;
        c.change(f);
        if (!f.PendingReaders.isEmpty()) EXPECT_TRUE(f.Close());
        EXPECT_TRUE(f.PendingCardChanges.isEmpty());
        EXPECT_EQ(bus.Controller(5)->Opens("000101"), c.opens) << bus.Controller(5)->Cards().value("000101").toStdString();
        // The number the card held is empty on the lift once no zone holds it there.
        QStringList numbers = column("select FzNo from facclvl where reader_tag='F1'");
        if (s) numbers += column("select FZ_No from Rdr_FZon");
        if (!numbers.contains(QString::fromLatin1(held)))
            EXPECT_EQ(bus.Controller(5)->SlotTables.value("FZ").value(held), QByteArray(16, '0')) << held.toStdString();
    }
    LocalFZOn = false;
    CardSteps().DeleteSendOneCard = nullptr;
}

TEST_P(LevelsOnSimulator, AccessTakenAwayNoLongerOpensAndAccessKeptStillDoes)
{
    const bool s = server();
    exec("insert into timers (Tag_Name, StartTimer1, EndTimer1, StartTimer2, EndTimer2) values ('Shut', :c, :c, :c, :c)", {{"c", s ? "0000" : "00:00"}});
    exec("insert into tzones (Tag_Name, Sunday_Timer, Monday_Timer, Tuesday_Timer, Wednesday_Timer, Thursday_Timer, "
         "Friday_Timer, Saturday_Timer, Holiday_Timer) values ('Closed', 'Shut', 'Shut', 'Shut', 'Shut', 'Shut', 'Shut', 'Shut', 'Shut')");
    exec("insert into accmain (tag_name) values ('L1')");
    exec("insert into cards (staff_number, card_number, name, pin, access_level, floor_access) values ('S1', '000101', 'Ann', '0000', 'L1', 'No Acc')");
    TOneCardSender sender(cmds, db);
    CardSteps().DeleteSendOneCard = [&sender](bool install, const QString &card, const QString &reader, TCommandReport report) {
        return sender.DeleteSendOneCard(install, card, reader, report);
    };
    const auto installAll = [this](quint8 code) {
        TReaderTarget all;
        all.AllReaders = true;
        TSendCommandArgs args;
        args.FromCard = args.ToCard = "000101";
        return cmds.Send_Command(code, all, args);
    };
    const auto card = [this](const char *column, const QVariant &value) {
        exec(QString("update cards set %1=:v where card_number='000101'").arg(column), {{"v", value}});
    };
    struct Case {
        const char *name;
        std::function<void(TAccessLevels &)> change;
        bool opensD1, opensD2;
    } cases[] = {
        {"reader taken out of the level", [](TAccessLevels &a) { ASSERT_TRUE(a.Remove("L1", "D1", "Office")); }, false, false},
        {"zone replaced by a closed one",
         [s](TAccessLevels &a) { ASSERT_TRUE(s ? a.Add("L1", "D1", "Closed") : a.Save("L1", "D1", "Closed", "D1", "Office")); }, false, false},
        {"zone narrowed through its timer",
         [&](TAccessLevels &) {
             exec("update timers set EndTimer1=StartTimer1 where Tag_Name='Day'");
             TSlotCompiler compiler(db);
             TTimeModel model(db, compiler);
             model.Commands = &cmds;
             model.SendTimerIfNeeded("Day");
             EXPECT_TRUE(model.Failed.isEmpty());
         },
         false, false},
        {"holder demoted", [&](TAccessLevels &) { card("access_level", "No Acc"); EXPECT_TRUE(CallDeleteSendOneCard(true, "000101", {})); }, false, false},
        {"expiry day", [&](TAccessLevels &) { card("expiry_date", CardDateValue(db, Date())); EXPECT_TRUE(installAll(0)); }, false, false},
        {"start date to come", [&](TAccessLevels &) { card("starting_date", CardDateValue(db, Date().addDays(1))); EXPECT_TRUE(installAll(38)); }, false, false},
        // The other road: a second reader joins the level and the first keeps opening.
        // The cards of a new pair follow it on both kinds of database, when the option asks.
        {"second reader added",
         [s](TAccessLevels &a) {
             IniCfg.Cards.AccLvlUpdateCard = true;
             ASSERT_TRUE(s ? a.Add("L1", "D2", "Office") : a.Save("L1", "D2", "Office"));
         },
         true, true},
        {"expiry tomorrow", [&](TAccessLevels &) { card("expiry_date", CardDateValue(db, Date().addDays(1))); EXPECT_TRUE(installAll(0)); }, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Granted: L1 opens D1 by Office, and the card is on the controller.
        exec("delete from acclvl");
        QString freed;
        for (int i = 0; i < 10; ++i) freed += QString("%1Acc_TZ%2='No Acc'").arg(i ? ", " : "").arg(i);
        for (int i = 0; i < 24; ++i) freed += QString(", Timer%1='No Entry'").arg(i);
        exec("update rdrmain set " + freed);
        exec("update timers set EndTimer1=:e where Tag_Name='Day'", {{"e", s ? "1800" : "18:00"}});
        exec("update cards set access_level='L1', starting_date=:b, expiry_date=:e", {{"b", CardDateValue(db, Date().addDays(-1))}, {"e", CardDateValue(db, Date().addDays(30))}});
        IniCfg.Cards.AccLvlUpdateCard = false;
        {
            TAccessLevels a(db, s);
            a.Commands = &cmds;
            ASSERT_TRUE(s ? a.Add("L1", "D1", "Office") : a.Save("L1", "D1", "Office"));
            ASSERT_TRUE(a.Close());
        }
        ASSERT_TRUE(CallDeleteSendOneCard(false, "000101", {}));
        ASSERT_TRUE(CallDeleteSendOneCard(true, "000101", "D1"));
        ASSERT_TRUE(bus.Controller(3)->Opens("000101"));
        ASSERT_FALSE(bus.Controller(4)->Opens("000101"));

        TAccessLevels a(db, s);
        a.Commands = &cmds;
        c.change(a);
        if (!a.PendingReaders.isEmpty()) EXPECT_TRUE(a.Close());
        EXPECT_EQ(bus.Controller(3)->Opens("000101"), c.opensD1) << bus.Controller(3)->Cards().value("000101").toStdString() << " "
                                                                  << bus.Controller(3)->SlotTables.value("AT").value("01").toStdString();
        EXPECT_EQ(bus.Controller(4)->Opens("000101"), c.opensD2);
        // A slot no zone holds any more is empty on the controller.
        const QStringList zones = column("select Acc_TZ0 from rdrmain where tag_name='D1'");
        if (zones.value(0) == "No Acc") EXPECT_EQ(bus.Controller(3)->SlotTables.value("AT").value("01"), QByteArray(16, '0'));
    }
    CardSteps().DeleteSendOneCard = nullptr;
}

// A card whose removal waits for its controller still carries its zone slot there. A zone
// another level gets at that reader meanwhile takes another slot, so when the controller
// comes back and takes its tables before the queue's turn, the card does not open by the new
// zone's hours; once the queue has removed it, the slot is given out again.
TEST_P(LevelsOnSimulator, AFreedSlotWaitsForTheCardsThatStillCarryIt)
{
    const bool s = server();
    exec("insert into timers (Tag_Name, StartTimer1, EndTimer1, StartTimer2, EndTimer2) values ('Late', :a, :b, :c, :c)",
         {{"a", s ? "2000" : "20:00"}, {"b", s ? "2300" : "23:00"}, {"c", s ? "0000" : "00:00"}});
    exec("insert into tzones (Tag_Name, Sunday_Timer, Monday_Timer, Tuesday_Timer, Wednesday_Timer, Thursday_Timer, "
         "Friday_Timer, Saturday_Timer, Holiday_Timer) values ('Night', 'Late', 'Late', 'Late', 'Late', 'Late', 'Late', 'Late', 'Late')");
    for (const char *l : {"L1", "L2", "L3"}) exec("insert into accmain (tag_name) values (:l)", {{"l", l}});
    exec("insert into cards (staff_number, card_number, name, pin, access_level, floor_access) values ('S1', '000101', 'Ann', '0000', 'L1', 'No Acc')");
    QueuedSends wired(*this);
    TCmdQueue &queue = wired.queue;
    const auto give = [&](const char *level, const char *zone) {
        TAccessLevels a(db, s);
        a.Commands = &cmds;
        const bool placed = s ? a.Add(level, "D1", zone) : a.Save(level, "D1", zone);
        a.Close();
        return placed;
    };
    TSimController &d1 = *bus.Controller(3);
    ASSERT_TRUE(give("L1", "Office"));
    ASSERT_TRUE(CallDeleteSendOneCard(true, "000101", "D1"));
    ASSERT_EQ(d1.ZoneSlotOf("000101"), "01");

    // D1 is unplugged when L1 loses it: the card's removal waits in the queue.
    d1.Faults.unplugged = true;
    {
        TAccessLevels a(db, s);
        a.Commands = &cmds;
        ASSERT_TRUE(a.Remove("L1", "D1", "Office"));
        a.Close();
    }
    ASSERT_TRUE(queue.StoredJobsFor("D1"));
    EXPECT_EQ(slot("D1", "Acc_TZ0"), "No Acc");

    // L2's zone there takes the next slot; D1 answers again and takes its tables first.
    {
        TAccessLevels a(db, s);
        a.Commands = &cmds;
        ASSERT_TRUE(s ? a.Add("L2", "D1", "Night") : a.Save("L2", "D1", "Night"));
        EXPECT_EQ(slot("D1", "Acc_TZ0"), "No Acc");
        EXPECT_EQ(slot("D1", "Acc_TZ1"), "Night");
        d1.Faults.unplugged = false;
        EXPECT_TRUE(a.Close());
    }
    EXPECT_EQ(d1.ZoneSlotOf("000101"), "01");
    EXPECT_FALSE(d1.Opens("000101")) << d1.SlotTables.value("AT").value("01").toStdString();
    EXPECT_EQ(d1.SlotTables.value("AT").value("01"), QByteArray(16, '0'));

    // The queue's turn takes the card off; the slot is then free for any zone.
    for (int turn = 0; turn < 20 && queue.GetQCount() > 0; ++turn) queue.Exec_SnF_QCommand();
    EXPECT_EQ(queue.GetQCount(), 0);
    EXPECT_FALSE(d1.Cards().contains("000101"));
    EXPECT_FALSE(queue.StoredJobsFor("D1"));
    ASSERT_TRUE(give("L3", "Office"));
    EXPECT_EQ(slot("D1", "Acc_TZ0"), "Office");
    EXPECT_TRUE(column("select Slot_No from SlotHold").isEmpty());

}

// The timers behind a freed slot wait with it: the controller's slot still names the timer
// slots of the zone it had, so another zone's timer placed there meanwhile would let the
// revoked card open under that zone's hours (the timers go out before the zones, and alone
// when a timer is edited). The held timers keep theirs until the queue has taken the card off.
TEST_P(LevelsOnSimulator, TheTimersOfAFreedSlotWaitForTheCardsThatStillCarryIt)
{
    const bool s = server();
    exec("insert into timers (Tag_Name, StartTimer1, EndTimer1, StartTimer2, EndTimer2) values ('Late', :a, :b, :c, :c)",
         {{"a", s ? "2000" : "20:00"}, {"b", s ? "2300" : "23:00"}, {"c", s ? "0000" : "00:00"}});
    exec("insert into tzones (Tag_Name, Sunday_Timer, Monday_Timer, Tuesday_Timer, Wednesday_Timer, Thursday_Timer, "
         "Friday_Timer, Saturday_Timer, Holiday_Timer) values ('Night', 'Late', 'Late', 'Late', 'Late', 'Late', 'Late', 'Late', 'Late')");
    for (const char *l : {"L1", "L2"}) exec("insert into accmain (tag_name) values (:l)", {{"l", l}});
    exec("insert into cards (staff_number, card_number, name, pin, access_level, floor_access) values ('S1', '000101', 'Ann', '0000', 'L1', 'No Acc')");
    QueuedSends wired(*this);
    TCmdQueue &queue = wired.queue;
    const auto change = [&](const std::function<bool(TAccessLevels &)> &act) {
        TAccessLevels a(db, s);
        a.Commands = &cmds;
        const bool done = act(a);
        a.Close();
        return done;
    };
    TSimController &d1 = *bus.Controller(3);
    const QByteArray dayHours = "0800180000000000";
    ASSERT_TRUE(change([&](TAccessLevels &a) { return s ? a.Add("L1", "D1", "Office") : a.Save("L1", "D1", "Office"); }));
    ASSERT_TRUE(CallDeleteSendOneCard(true, "000101", "D1"));
    ASSERT_EQ(d1.ZoneSlotOf("000101"), "01");
    ASSERT_EQ(d1.SlotTables.value("ST").value("01"), dayHours);

    // D1 is unplugged while L1 loses it and L2's zone comes: nothing reaches it.
    d1.Faults.unplugged = true;
    ASSERT_TRUE(change([&](TAccessLevels &a) { return a.Remove("L1", "D1", "Office"); }));
    ASSERT_TRUE(queue.StoredJobsFor("D1"));
    ASSERT_TRUE(change([&](TAccessLevels &a) { return s ? a.Add("L2", "D1", "Night") : a.Save("L2", "D1", "Night"); }));
    EXPECT_EQ(slot("D1", "Acc_TZ1"), "Night");
    EXPECT_EQ(slot("D1", "Timer0"), "Day");
    EXPECT_EQ(slot("D1", "Timer1"), "Late");

    // D1 answers again and first gets its timers alone: the card's slot still names timer
    // 01, which keeps the hours the card had.
    d1.Faults.unplugged = false;
    TReaderTarget door = TReaderTarget::One(QStringLiteral("D1"));
    ASSERT_TRUE(cmds.Send_Command(7, door));
    EXPECT_EQ(d1.SlotTables.value("ST").value("01"), dayHours);
    EXPECT_EQ(d1.SlotTables.value("ST").value("02"), QByteArray("2000230000000000"));

    // The queue's turn takes the card off; the timer is then free again for any zone.
    for (int turn = 0; turn < 20 && queue.GetQCount() > 0; ++turn) queue.Exec_SnF_QCommand();
    EXPECT_EQ(queue.GetQCount(), 0);
    EXPECT_FALSE(d1.Cards().contains("000101"));
    ASSERT_TRUE(RebuildTimers("D1"));
    EXPECT_EQ(slot("D1", "Timer0"), "Late");
    EXPECT_TRUE(column("select Slot_No from SlotHold").isEmpty());

}

// The same on lifts where each floor zone keeps its own number everywhere: the number of a
// zone a lift's cards still carry is not given to a new zone while their removal waits, even
// once the old zone is deleted, so a revoked card never selects the new zone's floors.
TEST_P(LevelsOnSimulator, AZoneNumberTheLiftsCardsStillCarryIsNotGivenToANewZone)
{
    exec("insert into flrzone (Tag_Name, From1, To1, From2, To2, From3, To3, From4, To4, FzNo) values "
         "('Lobby', '01', '05', '00', '00', '00', '00', '00', '00', '03')");
    exec("insert into accmain (tag_name) values ('L1')");
    for (const char *l : {"FL1", "FL2"}) exec("insert into faccmain (tag_name) values (:l)", {{"l", l}});
    exec("insert into cards (staff_number, card_number, name, pin, access_level, floor_access) values ('S1', '000101', 'Ann', '0000', 'L1', 'FL1')");
    QueuedSends wired(*this);
    TCmdQueue &queue = wired.queue;
    const bool s = server();
    const auto floors = [&](const std::function<bool(TFloorLevels &)> &act) {
        TFloorLevels f(db, s);
        f.Commands = &cmds;
        const bool done = act(f);
        f.Close();
        return done;
    };
    {
        TAccessLevels a(db, s);
        a.Commands = &cmds;
        ASSERT_TRUE(s ? a.Add("L1", "F1", "Office") : a.Save("L1", "F1", "Office"));
        a.Close();
    }
    ASSERT_TRUE(floors([&](TFloorLevels &f) { return s ? f.Add("FL1", "F1", "Lobby") : f.Save("FL1", "F1", "Lobby"); }));
    TSimController &lift = *bus.Controller(5);
    ASSERT_TRUE(CallDeleteSendOneCard(true, "000101", "F1"));
    ASSERT_EQ(lift.FloorZoneOf("000101"), "03");
    ASSERT_TRUE(lift.Opens("000101"));

    // The lift is unplugged while FL1 loses it: the card's sending waits in the queue. The
    // zone, used nowhere now, is deleted, and a new zone made in its place.
    lift.Faults.unplugged = true;
    ASSERT_TRUE(floors([&](TFloorLevels &f) { return f.Remove("FL1", "F1", "Lobby"); }));
    ASSERT_TRUE(queue.StoredJobsFor("F1"));
    TFloorZones zones(db, s);
    ASSERT_TRUE(zones.Delete("Lobby"));
    TFloorZone top;
    ASSERT_TRUE(zones.Propose(top));
    EXPECT_NE(top.FzNo, "03");
    top.Name = "Top";
    top.Ranges = {"10", "12", "00", "00", "00", "00", "00", "00"};
    ASSERT_TRUE(zones.Update(top, true));
    ASSERT_TRUE(floors([&](TFloorLevels &f) {
        const bool added = s ? f.Add("FL2", "F1", "Top") : f.Save("FL2", "F1", "Top");
        lift.Faults.unplugged = false;
        return added;
    }));
    // Until its removal gets through the card keeps at most what it had, never Top's floors.
    EXPECT_EQ(lift.FloorZoneOf("000101"), "03");
    EXPECT_NE(lift.SlotTables.value("FZ").value("03"), QByteArray("1012000000000000"));
    EXPECT_EQ(lift.SlotTables.value("FZ").value(top.FzNo.toLatin1()), QByteArray("1012000000000000"));

    // Once the queue has taken the card off, the number is free for a new zone again.
    for (int turn = 0; turn < 20 && queue.GetQCount() > 0; ++turn) queue.Exec_SnF_QCommand();
    EXPECT_EQ(queue.GetQCount(), 0);
    EXPECT_FALSE(lift.Cards().contains("000101"));
    TFloorZone next;
    ASSERT_TRUE(zones.Propose(next));
    EXPECT_EQ(next.FzNo, "03");

}

// The same on a lift whose floor zones are numbered per controller: a number whose card still
// waits for its removal is not given to another floor level's zone, so the card never selects
// that zone's floors; once the queue has taken the card off, the number is given out again.
TEST_P(LevelsOnSimulator, AFreedFloorNumberWaitsForTheCardsThatStillCarryIt)
{
    if (!server()) GTEST_SKIP() << "floor zones are numbered per controller on the server database only";
    exec("insert into flrzone (Tag_Name, From1, To1, From2, To2, From3, To3, From4, To4, FzNo) values "
         "('Lobby', '01', '05', '00', '00', '00', '00', '00', '00', '03'), ('Top', '10', '12', '00', '00', '00', '00', '00', '00', '04')");
    exec("insert into accmain (tag_name) values ('L1')");
    for (const char *l : {"FL1", "FL2", "FL3"}) exec("insert into faccmain (tag_name) values (:l)", {{"l", l}});
    exec("insert into cards (staff_number, card_number, name, pin, access_level, floor_access) values ('S1', '000101', 'Ann', '0000', 'L1', 'FL1')");
    QueuedSends wired(*this);
    TCmdQueue &queue = wired.queue;
    LocalFZOn = true;
    const auto number = [this](const char *zone) {
        return column("select FZ_No from Rdr_FZon where Ctrl_Tag='F1' and FZ_Tag=:z", {{"z", zone}}).value(0);
    };
    {
        TAccessLevels a(db, true);
        a.Commands = &cmds;
        ASSERT_TRUE(a.Add("L1", "F1", "Office"));
        ASSERT_TRUE(a.Close());
        TFloorLevels f(db, true);
        f.Commands = &cmds;
        ASSERT_TRUE(f.Add("FL1", "F1", "Lobby"));
        ASSERT_TRUE(f.Close());
    }
    TSimController &lift = *bus.Controller(5);
    ASSERT_TRUE(CallDeleteSendOneCard(true, "000101", "F1"));
    ASSERT_TRUE(lift.Opens("000101"));
    ASSERT_EQ(lift.FloorZoneOf("000101"), "03");

    // The lift is unplugged when FL1 loses it: the card's sending waits in the queue.
    lift.Faults.unplugged = true;
    {
        TFloorLevels f(db, true);
        f.Commands = &cmds;
        ASSERT_TRUE(f.Remove("FL1", "F1", "Lobby"));
        f.Close();
    }
    ASSERT_TRUE(queue.StoredJobsFor("F1"));
    {
        TFloorLevels f(db, true);
        f.Commands = &cmds;
        ASSERT_TRUE(f.Add("FL2", "F1", "Top"));
        EXPECT_EQ(number("Top"), "04");
        lift.Faults.unplugged = false;
        EXPECT_TRUE(f.Close());
    }
    EXPECT_EQ(lift.FloorZoneOf("000101"), "03");
    EXPECT_FALSE(lift.Opens("000101")) << lift.SlotTables.value("FZ").value("03").toStdString();

    for (int turn = 0; turn < 20 && queue.GetQCount() > 0; ++turn) queue.Exec_SnF_QCommand();
    EXPECT_EQ(queue.GetQCount(), 0);
    EXPECT_FALSE(lift.Opens("000101"));
    {
        TFloorLevels f(db, true);
        f.Commands = &cmds;
        ASSERT_TRUE(f.Add("FL3", "F1", "Lobby"));
        EXPECT_EQ(number("Lobby"), "03");
        f.Close();
    }
    LocalFZOn = false;
}

INSTANTIATE_TEST_SUITE_P(Kinds, LevelsOnSimulator, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

} // namespace
