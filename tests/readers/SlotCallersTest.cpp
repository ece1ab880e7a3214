// Every window that changes what a reader's slots must hold, on both database kinds with
// the real slot compiler: the row and its slots change together, a zone or timer that
// finds no slot keeps nothing and tells the operator, and nothing is sent, audited or
// queued for a change that did not take. The last test runs a seeded series of random
// level, reader, PIN and point edits and checks every reader after each step.

#include "CommandSenderStandIn.h"
#include "LinkRecorders.h"
#include "SimulatedControllers.h"
#include "../access/AccessFixture.h"

#include "access/SlotHolds.h"
#include "access/AccessLevels.h"
#include "access/LevelSlots.h"
#include "access/TimeModel.h"
#include "core/AuditTrail.h"
#include "platform/MessageBox.h"
#include "readers/PinCodes.h"
#include "readers/PointDB.h"
#include "readers/ReaderDB.h"

#include <QDate>
#include <QRandomGenerator>
#include <QSet>
#include <iostream>

namespace {

// Edits levels, readers, PINs, points and time zones through the program's data classes, with a
// slot compiler installed for each test, then compares the stored rows with the readers' slots.
// Tests first lay down timers, zones and readers, because an edit looks for free slots among what
// those rows already hold. Messages gather in Shown and recorded reader commands in Sent, so a
// refusal can be checked as an expected text beside an unchanged row. The refusal tests fill a
// reader on purpose, while the closing test gets there through a seeded random series and compares
// each reader with a rebuild after each counted step.
class SlotCallers : public AccessKindTest {
protected:
    void SetUp() override
    {
        AccessKindTest::SetUp();
        // A fatal failure or a skip inside the base SetUp leaves that function alone, not this
        // one, so it is tested here before db is used to build a compiler.
        if (HasFatalFailure() || IsSkipped()) return;
        InstallSlotCompiler(db);
        // A compiler of the fixture's own, beside the installed routines; the time model test
        // hands it to TTimeModel.
        compiler_ = std::make_shared<TSlotCompiler>(db);
    }
    void TearDown() override
    {
        // The routine table outlives a single test, and one test puts a lambda into it that refers
        // to a local list. Emptying it here keeps the next test from calling into a variable that
        // is gone.
        SlotRoutines() = TSlotRoutines{};
        AccessKindTest::TearDown();
    }
    // Inserts the point with plain SQL instead of TPointDB, so a test that wants the zone in a
    // reader's slots must set the slot columns itself. The ASSERT ends this helper, not the test
    // that called it.
    void point(const QString &table, const QString &tag, const QString &reader, const QString &zone)
    {
        // The zone column has a different name in each table: "input" takes Arming_TZ and any
        // other table name takes Auto_Activation_TZ.
        const QString zcol = table == "input" ? "Arming_TZ" : "Auto_Activation_TZ";
        ASSERT_TRUE(kind->exec("insert into " + table + " (Tag_Name, AttachDevice, AttachDevicePointNo, State, " + zcol +
                                   ", AttachToRdr) values (:t, :r, '01', 'NORMAL', :z, 'YES')",
                               {{"t", tag}, {"r", reader}, {"z", zone}}));
    }
    QStringList auditRows()
    {
        // The server kind keeps one audit table, the local kind takes its table name from the
        // day's date. A query that does not run gives the same empty list as a table without rows.
        const QString table = server() ? QStringLiteral("audit_trail") : AuditTableName(QDate::currentDate());
        QStringList rows;
        TQuery q(db.Database1.DatabaseName);
        if (db.RunSQL(q, "select * from " + table, true))
            for (q.First(); !q.Eof(); q.Next())
                rows << q.FieldByName("ACode").AsString().trimmed() + "|" + q.FieldByName("ADesc").AsString().trimmed();
        return rows;
    }
    // Returns the first field of each row, trimmed so that padding in a column does not upset a
    // comparison. A query that does not run gives an empty list, as one without rows does.
    QStringList column(const QString &sql, const QVariantMap &p = {})
    {
        QStringList out;
        TQuery q(db.Database1.DatabaseName);
        if (db.RunSQL(q, sql, p, true))
            for (q.First(); !q.Eof(); q.Next()) out << q.Fields(0).AsString().trimmed();
        return out;
    }
    // The reader database window's update of one reader, its sends recorded.
    TRdrUpdate readerUpdate(const QString &tag, const std::function<void(TRdrPanel &)> &change)
    {
        TRdrDB data(db, server());
        // EXPECT and not ASSERT, since a fatal assertion needs a function that returns void.
        EXPECT_TRUE(data.Open());
        EXPECT_TRUE(data.Locate(tag));
        // Each send is noted as reader and command code, such as R1:11, and reported as done, so
        // the update goes on as if a controller had taken it.
        commands_.Send = [this](quint8 code, const TReaderTarget &t, const TSendCommandArgs &) {
            Sent << t.FromReader + ":" + QString::number(code);
            return true;
        };
        data.Commands = &commands_;
        // The change is made on a copy of the panel. Update gets the edited copy while data still
        // has the values it loaded, which leaves it both sides to compare.
        TRdrPanel edits = data.Panel();
        change(edits);
        return data.Update(edits, false);
    }
    QStringList sentToServer()
    {
        QStringList names;
        // "SendToServer(" is 13 characters long, and chopping one more from the end drops the
        // closing bracket: "SendToServer(R4)" gives "R4". Other recorded calls are passed over.
        for (const QString &call : link.Take())
            if (call.startsWith("SendToServer(")) names << call.mid(13).chopped(1);
        return names;
    }
    QString fullText(const QString &what, const QString &tag) const
    {
        // The two kinds differ by one space before the exclamation mark: the server gives "Time
        // zone in R8 already full !" and the local tables "Time zone in R8 already full!". The
        // tests compare the whole text.
        return what + " in " + tag + (server() ? " already full !" : " already full!");
    }

    std::shared_ptr<TSlotCompiler> compiler_;
    TCommandSenderStandIn commands_;
    TStationLinkRecorder link;
    // Entries stay in the order of sending and pile up over several readerUpdate calls, as nothing
    // here clears the list between them.
    QStringList Sent;
};

TEST_P(SlotCallers, ANewAutomaticZoneReachesTheTimerSlots)
{
    timer("TA");
    timer("TB", "0900", "1700");
    zone("ZA", {"TA"});
    zone("ZB", {"TB"});
    // R1 starts with ZA as its automatic zone and ZA's timer TA in the first timer slot. Once ZB
    // replaces ZA no zone of the reader names TA, so TB must be the one timer left.
    reader("R1", "OV5500", {{"Auto_LR_TZ", "ZA"}, {"Timer0", "TA"}});
    EXPECT_EQ(readerUpdate("R1", [](TRdrPanel &p) { p.AutoLRTZ = "ZB"; }), TRdrUpdate::Saved);
    EXPECT_EQ(timersOf("R1"), QStringList{"TB"});
    EXPECT_EQ(slots("R1").AutoLRTz, "ZB");
    // The update itself sends on the server kind alone, command 11 before command 7; on local
    // tables the list stays empty.
    EXPECT_EQ(Sent, server() ? QStringList({"R1:11", "R1:7"}) : QStringList());
    EXPECT_TRUE(Shown.isEmpty()) << Shown.join('|').toStdString();
}

TEST_P(SlotCallers, AnAutomaticZoneWhoseTimersFindNoSlotKeepsNothingAndSendsNothing)
{
    // Nine timers fill an OV4000's timer slots.
    QStringList nine;
    for (int i = 1; i <= 10; ++i) timer(QString("T%1").arg(i));
    // A zone has eight day columns, so Wide can name T1 to T8 at most and the ninth timer has to
    // come from a second zone, One.
    for (int i = 1; i <= 8; ++i) nine << QString("T%1").arg(i);
    zone("Wide", nine);
    zone("One", {"T9"});
    zone("New", {"T10"});
    QVariantMap cols{{"Acc_TZ0", "Wide"}, {"Acc_TZ1", "One"}};
    // Timer0 to Timer8 get T1 to T9, which leaves no slot for T10, the timer of the zone New.
    for (int i = 0; i < 9; ++i) cols["Timer" + QString::number(i)] = QString("T%1").arg(i + 1);
    reader("R4", "OV4000", cols);
    const TReaderSlots before = slots("R4");
    // The PIN offset needs no slot. It travels with the refused zone to show that the whole edit
    // is dropped, not just the part that found no room.
    EXPECT_EQ(readerUpdate("R4", [](TRdrPanel &p) { p.AutoPinTZ = "New"; p.PinOffset = "7"; }), TRdrUpdate::Refused);
    EXPECT_EQ(Shown, QStringList{server() ? "Fail to add timer to reader !" : "Fail to add timer to reader!!"});
    const TReaderSlots after = slots("R4");
    EXPECT_EQ(after.AutoPinTz, "No Acc");
    // Compared with the slots read before the edit, so a rebuild that was half written would show
    // even though the zone itself was turned down.
    EXPECT_EQ(after.Timer, before.Timer);
    TQuery q(db.Database1.DatabaseName);
    ASSERT_TRUE(db.RunSQL(q, "select Pin_Offset from rdrmain where tag_name='R4'", true));
    EXPECT_NE(q.Fields(0).AsString().trimmed(), "7");
    EXPECT_TRUE(Sent.isEmpty());
    EXPECT_TRUE(sentToServer().isEmpty());
}

TEST_P(SlotCallers, ALevelOnAFullReaderIsRefusedWithNoRowAuditOrQueue)
{
    timer("T1");
    QVariantMap cols;
    for (int i = 0; i < 9; ++i) {
        zone(QString("Z%1").arg(i), {"T1"});
        // Z0 to Z7 take the eight zone slots and Z8 exists without one. All nine zones name T1,
        // which already has a timer slot, so a lack of zone slots is the one thing that can refuse
        // Z8.
        if (i < 8) cols["Acc_TZ" + QString::number(i)] = QString("Z%1").arg(i);
    }
    cols["Timer0"] = "T1";
    reader("R8", "OV4500", cols);
    ASSERT_TRUE(kind->exec("insert into accmain (tag_name) values ('L1')"));
    TAccessLevels a(db, server());
    // The two kinds store a level's pair through different calls, Add on the server and Save on
    // local tables, and both must refuse.
    const bool added = server() ? a.Add("L1", "R8", "Z8") : a.Save("L1", "R8", "Z8");
    EXPECT_FALSE(added);
    EXPECT_EQ(Shown, QStringList{fullText("Time zone", "R8")});
    EXPECT_TRUE(column("select reader_tag from acclvl where acc_tag='L1'").isEmpty());
    EXPECT_TRUE(auditRows().isEmpty());
    // The pending lists hold work still to be done for a stored change. An entry left here would
    // announce a pair that acclvl does not have.
    EXPECT_TRUE(a.PendingReaders.isEmpty());
    EXPECT_TRUE(a.PendingCardChanges.isEmpty());
    EXPECT_FALSE(zonesOf("R8").contains("Z8"));

    if (!server()) return;
    // Replacing a pair's zone on the full reader keeps the old zone in the row and the slots
    // (another level still gives the old zone, so its slot stays taken).
    level("L2", "R8", "Z0");
    level("L3", "R8", "Z0");
    // The first refusal put the same text into Shown; without clearing it the check of the last
    // message would pass even if this refusal were silent.
    Shown.clear();
    EXPECT_FALSE(a.Add("L2", "R8", "Z8"));
    EXPECT_EQ(Shown.last(), fullText("Time zone", "R8"));
    EXPECT_EQ(column("select acc_tz from acclvl where acc_tag='L2'"), QStringList{"Z0"});
    EXPECT_TRUE(zonesOf("R8").contains("Z0"));
    EXPECT_TRUE(auditRows().isEmpty());
    EXPECT_TRUE(a.PendingCardChanges.isEmpty());
}

TEST_P(SlotCallers, APinSaveKeepsTheZonesOfPointsAndAutomaticZones)
{
    timer("T1");
    for (const char *z : {"Arm", "Auto", "Old", "Pin"}) zone(z, {"T1"});
    // Three zones hold slots for different reasons: Arm through the input point added below, Auto
    // through Auto_LR_TZ, and Old through nothing. A PIN save that looked at levels and PIN
    // entries alone would lose the first two.
    reader("R1", "OV5500", {{"Acc_TZ0", "Arm"}, {"Acc_TZ1", "Auto"}, {"Acc_TZ2", "Old"}, {"Auto_LR_TZ", "Auto"}, {"Timer0", "T1"}});
    point("input", "S1", "R1", "Arm");
    TPinCodes p(db, server());
    ASSERT_TRUE(p.Load("R1"));
    QStringList zones = p.Zones;
    // One entry of the loaded list is changed and the rest goes back as it was, so Pin is the only
    // zone this save adds.
    zones[0] = "Pin";
    ASSERT_TRUE(p.Update(p.Codes, zones));
    const QStringList held = zonesOf("R1");
    EXPECT_TRUE(held.contains("Arm"));
    EXPECT_TRUE(held.contains("Auto"));
    EXPECT_TRUE(held.contains("Pin"));
    // No level, point or automatic zone gives "Old": the local tables free its slot.
    EXPECT_EQ(held.contains("Old"), server());
    EXPECT_TRUE(Shown.isEmpty()) << Shown.join('|').toStdString();
}

TEST_P(SlotCallers, APinZoneWhoseTimersFindNoSlotKeepsNothing)
{
    QStringList nine;
    for (int i = 1; i <= 10; ++i) timer(QString("T%1").arg(i));
    for (int i = 1; i <= 9; ++i) nine << QString("T%1").arg(i);
    // A zone takes eight day timers, so the list of nine is split: Wide gets T1 to T8 and One gets
    // T9. Together they fill the nine timer slots and leave T10 outside.
    zone("Wide", nine.mid(0, 8));
    zone("One", {"T9"});
    zone("New", {"T10"});
    QVariantMap cols{{"Acc_TZ0", "Wide"}, {"Acc_TZ1", "One"}};
    for (int i = 0; i < 9; ++i) cols["Timer" + QString::number(i)] = nine[i];
    reader("R4", "OV4000", cols);
    ASSERT_TRUE(kind->exec("insert into accmain (tag_name) values ('L1')"));
    // The level rows keep Wide and One in use. Without them a PIN save on local tables could free
    // both zones with their timers, and T10 would then find a slot.
    level("L1", "R4", "Wide");
    level("L1", "R4", "One");
    QStringList cache;
    // Takes the place of the installed routine and notes each call as old>new. The list must stay
    // empty, because a refused PIN save may not touch the entry cache.
    SlotRoutines().UpdatePINEntryArray = [&](const QString &o, const QString &n) { cache << o + ">" + n; };
    TPinCodes p(db, server());
    ASSERT_TRUE(p.Load("R4"));
    QStringList codes = p.Codes, zones = p.Zones;
    // The code would be valid without its zone; it is changed along with it to show that neither
    // half of the pair is stored.
    codes[0] = "4321";
    zones[0] = "New";
    EXPECT_FALSE(p.Update(codes, zones));
    EXPECT_EQ(Shown, QStringList{server() ? "Fail to add timer to reader !" : "Fail to add timer to reader!!"});
    TQuery q(db.Database1.DatabaseName);
    ASSERT_TRUE(db.RunSQL(q, "select Pin_Entry0, Pin_EntryTZ0 from rdrmain where tag_name='R4'", true));
    EXPECT_NE(q.Fields(0).AsString().trimmed(), "4321");
    // "No Acc" is the stored text for no zone, so the entry still has what it had before the save.
    EXPECT_EQ(q.Fields(1).AsString().trimmed(), "No Acc");
    EXPECT_FALSE(zonesOf("R4").contains("New"));
    EXPECT_TRUE(cache.isEmpty());
}

TEST_P(SlotCallers, APointZoneThatFindsNoSlotIsNotStored)
{
    timer("T1");
    QVariantMap cols{{"Timer0", "T1"}};
    for (int i = 0; i < 9; ++i) {
        zone(QString("Z%1").arg(i), {"T1"});
        if (i < 8) cols["Acc_TZ" + QString::number(i)] = QString("Z%1").arg(i);
    }
    reader("R8", "OV4500", cols);
    // The point starts on "No Acc" while Z0 to Z7 fill the eight zone slots. Leaving "No Acc"
    // gives no slot back, so Z8 has nowhere to go.
    point("output", "O1", "R8", "No Acc");
    TPointDB data(db, TPointKind::Output);
    ASSERT_TRUE(data.Open());
    EXPECT_EQ(data.UpdateZone("O1", "No Acc", "Z8"), TZoneUpdate::Failed);
    EXPECT_EQ(Shown, QStringList{fullText("Time zone", "R8")});
    EXPECT_EQ(column("select auto_activation_tz from output where tag_name='O1'"), QStringList{"No Acc"});
}

// P1 names Z through a PIN entry, P2 through its automatic PIN zone and P3 through the input point
// S1, none of them through a zone slot or a level. P4 does not name it and shows that unrelated
// readers are left alone.
TEST_P(SlotCallers, AZoneUsedOnlyForPinsOrPointsIsRebuiltAndSentWhenItChanges)
{
    timer("T1");
    timer("T2", "0900", "1700");
    zone("Z", {"T1"});
    // Each reader's controller answers at units 2 to 5 through the station's command layer.
    TSimulatedControllers line(db);
    line.Commands.Hooks.MessageBox = [this](const QString &t) { Shown << t; };
    ASSERT_NO_FATAL_FAILURE(line.Open(folder.path()));
    const struct {
        const char *tag, *model;
        QVariantMap cols;
    } readers[] = {{"P1", "OV5500", {{"Pin_EntryTZ3", "Z"}, {"Timer0", "T1"}}},
                   {"P2", "OV4800", {{"Auto_Pin_TZ", "Z"}, {"Timer0", "T1"}}},
                   {"P3", "OV4800", {{"Timer0", "T1"}}},
                   {"P4", "OV4800", {}}};
    // The unit stored in Logical_Point and the one the simulated controller answers at must agree,
    // so both come from this counter, which moves on only after the second use.
    int unit = 2;
    for (const auto &r : readers) {
        QVariantMap cols = r.cols;
        cols["Logical_Point"] = QString::number(unit);
        cols["Active"] = server() ? QVariant("Y") : QVariant(true);
        reader(r.tag, r.model, cols);
        line.Add(r.tag, r.model, unit++);
    }
    point("input", "S1", "P3", "Z");
    // Changed by plain SQL, so the readers' timer slots still hold T1 alone. Finding the readers
    // that use Z and rebuilding them is left to SendTzoneIfNeeded.
    ASSERT_TRUE(kind->exec("update tzones set Sunday_Timer='T2' where tag_name='Z'"));
    TTimeModel model(db, *compiler_);
    model.Commands = &line.Commands;
    model.SendTzoneIfNeeded("Z");
    // Each holder gets 8, then 11, then 7 before the next reader's turn, and P4 does not appear.
    EXPECT_EQ(model.Sent, QStringList({"P1:8", "P1:11", "P1:7", "P2:8", "P2:11", "P2:7", "P3:8", "P3:11", "P3:7"}));
    // The zones, the lock-release zone and the timers reached the three holders; P4 got nothing.
    for (int u : {2, 3, 4}) EXPECT_EQ(line.Received(u), (QList<QByteArray>{"AT", "SD", "ST"})) << u;
    EXPECT_TRUE(line.Received(5).isEmpty());
    EXPECT_TRUE(model.Failed.isEmpty());
    // T2 stands before T1, which had the first slot, so the timers were laid out anew and not just
    // added at the end. T1 stays because other days of Z still name it.
    for (const char *r : {"P1", "P2"}) EXPECT_EQ(timersOf(r), QStringList({"T2", "T1"})) << r;
}


// The probe: a seeded series of edits through the windows' own data classes. After each
// step every reader holds in its zone slots each zone its level rows and points give it and,
// on the models that keep PIN zones, each PIN zone (unless the PIN save said the slots were
// full), and its timer slots equal a rebuild from scratch of the zones it names (the timer
// slots a freed zone slot still names on the controller kept as they are); every
// change that was refused came with a message.
TEST_P(SlotCallers, ASeededRunOfRandomEditsKeepsEverySlotConsistent)
{
    const QStringList readers{"A4000", "B4500", "C5500", "D4800", "E5806", "F4000"};
    const QStringList models{"OV4000", "OV4500", "OV5500", "OV4800", "OV5806B", "PD4000"};
    QStringList zones;
    // Start times are padded to four digits and differ for each timer: T1 begins at 0450, T2 at
    // 0500 and T20 at 1400.
    for (int i = 1; i <= 20; ++i) timer(QString("T%1").arg(i), QString("%1").arg(400 + i * 50, 4, 10, QChar('0')));
    // The zones have a generator of their own, so a change in how many numbers they draw does not
    // shift the series of edits further down.
    QRandomGenerator setup(4141);
    for (int i = 1; i <= 16; ++i) {
        QStringList days;
        // Three to five draws, and the same timer may be drawn twice, so a zone names five
        // different timers at most.
        const int distinct = 3 + int(setup.bounded(3));
        QStringList pool;
        for (int k = 0; k < distinct; ++k) pool << QString("T%1").arg(1 + setup.bounded(20));
        for (int d = 0; d < 8; ++d) days << pool[int(setup.bounded(pool.size()))];
        zone(QString("Z%1").arg(i), days);
        zones << QString("Z%1").arg(i);
    }
    for (int i = 0; i < readers.size(); ++i) reader(readers[i], models[i]);
    const QStringList levels{"L1", "L2", "L3", "L4", "L5", "L6", "L7", "L8"};
    for (const QString &l : levels) ASSERT_TRUE(kind->exec("insert into accmain (tag_name) values (:l)", {{"l", l}}));
    const QStringList inputs{"S1", "S2", "S3"}, outputs{"O1", "O2"};
    // S1, S2 and S3 land on readers 0, 2 and 4, the outputs on 1 and 4. E5806 thus has two points
    // and two readers have none.
    for (int i = 0; i < inputs.size(); ++i) point("input", inputs[i], readers[(i * 2) % readers.size()], "No Acc");
    for (int i = 0; i < outputs.size(); ++i) point("output", outputs[i], readers[(i * 3 + 1) % readers.size()], "No Acc");

    const bool sql = server();
    QHash<QString, QSet<QString>> excused; // PIN zones a PIN save reported as not placed
    // The lookup Rebuild uses to get a zone's eight day timers, read from the table at each call.
    // A query that returns false gives nullopt in place of a zone with blank days.
    auto zoneDays = [this](const QString &z) -> std::optional<TSlotCompiler::TZoneDays> {
        TQuery q(db.Database1.DatabaseName);
        if (!db.RunSQL(q, "select * from tzones where tag_name=:z", {{"z", z}}, true)) return std::nullopt;
        TSlotCompiler::TZoneDays d;
        for (int i = 0; i < 8; ++i) d[size_t(i)] = q.FieldByName(DayTimerColumns()[i]).AsString().trimmed();
        return d;
    };
    // "No Acc" and blanks stand for no zone and need no slot; the set also folds a zone given by
    // several rows into one.
    auto realZones = [](QStringList list) {
        list.removeAll("No Acc");
        list.removeAll(QString());
        return QSet<QString>(list.begin(), list.end());
    };
    // Checks one direction for zones: what is needed must be held, while a held zone that nothing
    // needs is accepted, since the server may keep it. Timer slots are compared exactly.
    auto check = [&](const QString &step) {
        for (const QString &r : readers) {
            const TReaderSlots s = slots(r);
            const QSet<QString> held(s.AccTZ.begin(), s.AccTZ.end());
            QSet<QString> need = realZones(column("select acc_tz from acclvl where reader_tag=:r", {{"r", r}}));
            need += realZones(column("select arming_tz from input where AttachDevice=:r", {{"r", r}}));
            need += realZones(column("select auto_activation_tz from output where AttachDevice=:r", {{"r", r}}));
            // The excused zones are taken from the PIN zones before these join the rest, so a zone
            // that a level or point also gives is still required.
            if (IsPinCapableType(s.ControllerType))
                need += realZones(QStringList(s.PinEntryTZ.begin(), s.PinEntryTZ.end())) - excused.value(r);
            for (const QString &z : need) EXPECT_TRUE(held.contains(z)) << step.toStdString() << ": " << r.toStdString() << " lacks " << z.toStdString();
            // Rebuild writes into the copy, and the stored slots in s stay as the side to compare
            // with.
            TReaderSlots fresh = s;
            QString failure;
            // Timer slots a held zone slot still names keep their timers in the rebuild too.
            EXPECT_TRUE(TSlotCompiler::Rebuild(fresh, sql, zoneDays, failure, HeldSlots(db, r, TSlotKind::Timer, {}, false)))
                << step.toStdString() << ": " << r.toStdString();
            // Compared as lists, so a timer in the wrong slot fails as well as a missing one.
            EXPECT_EQ(QStringList(fresh.Timer.begin(), fresh.Timer.end()), QStringList(s.Timer.begin(), s.Timer.end()))
                << step.toStdString() << ": " << r.toStdString();
        }
    };

    // The windows' questions are answered Yes; they are no message about the outcome.
    MsgBox::SetResponder([this](const MsgBox::Request &r) {
        if (r.icon != MsgBox::Question) Shown << r.text;
        return 0;
    });
    QRandomGenerator rnd(20240541);
    // The list must not be empty, as the drawn number is used as an index straight away.
    auto pick = [&rnd](const QStringList &l) { return l[int(rnd.bounded(l.size()))]; };
    // One draw in six gives "No Acc", which clears a zone and lets slots come free again.
    auto pickZone = [&] { return rnd.bounded(6) == 0 ? QStringLiteral("No Acc") : pick(zones); };
    // Enough steps to fill readers and free them again, few enough for a sanitizer build.
    const int stepCount = 150;
    int refusals = 0, steps = 0;
    // Stops at the first step that fails, so the report names the edit that broke the slots and
    // not the steps that suffered from it.
    for (int step = 0; step < stepCount && !HasFailure(); ++step) {
        Shown.clear();
        bool refused = false;
        QString what;
        // Level edits come most often: they fill the readers' slots.
        switch (rnd.bounded(9)) {
        case 0:
        case 1:
        case 6:
        case 7:
        case 8: { // a level gives a reader a zone, or another zone
            const QString l = pick(levels), r = pick(readers), z = pick(zones);
            TAccessLevels a(db, sql);
            // The pair's present zone decides between a new row and a replacement. The same zone
            // again would be no change, so that step is skipped and not counted.
            const QStringList rows = column("select acc_tz from acclvl where acc_tag=:l and reader_tag=:r", {{"l", l}, {"r", r}});
            what = "level " + l + " " + r + " " + z;
            if (rows.value(0) == z) continue;
            // Add on the server serves for both cases, while Save on local tables is also given
            // the old reader and zone when a row is replaced.
            if (sql) refused = !a.Add(l, r, z);
            else refused = rows.isEmpty() ? !a.Save(l, r, z) : !a.Save(l, r, z, r, rows.first());
            break;
        }
        case 2: { // a pair or a whole level goes
            const QString l = pick(levels);
            TQuery q(db.Database1.DatabaseName);
            TAccessLevels a(db, sql);
            if (rnd.bounded(4) == 0) {
                what = "delete " + l;
                refused = !a.Delete(l);
                if (!refused) {
                    // Later steps still pick this level, so its row is put back, now without
                    // pairs.
                    ASSERT_TRUE(kind->exec("insert into accmain (tag_name) values (:l)", {{"l", l}}));
                }
            } else if (db.RunSQL(q, "select reader_tag, acc_tz from acclvl where acc_tag=:l", {{"l", l}}, true)) {
                const QString r = q.Fields(0).AsString().trimmed(), z = q.Fields(1).AsString().trimmed();
                what = "remove " + l + " " + r + " " + z;
                refused = !a.Remove(l, r, z);
            } else {
                // Jumps to the next round of the loop, not just out of the switch: nothing was
                // edited, so nothing is counted or checked.
                continue;
            }
            break;
        }
        case 3: { // a reader's automatic zones
            const QString r = pick(readers), z = pickZone();
            const bool lr = rnd.bounded(2) == 0;
            what = QString(lr ? "auto LR " : "auto PIN ") + r + " " + z;
            if ((lr ? slots(r).AutoLRTz : slots(r).AutoPinTz) == z) continue;
            // Any result other than Saved counts as refused and must then come with a message.
            refused = readerUpdate(r, [&](TRdrPanel &p) { (lr ? p.AutoLRTZ : p.AutoPinTZ) = z; }) != TRdrUpdate::Saved;
            break;
        }
        case 4: { // PIN codes and their zones
            const QString r = pick(readers);
            TPinCodes p(db, sql);
            ASSERT_TRUE(p.Load(r));
            QStringList codes = p.Codes, pinZones = p.Zones;
            // Runs one to three times, since the draw is 0 to 2 and zero is included. An entry
            // drawn twice keeps the later code and zone.
            for (int k = int(rnd.bounded(3)); k >= 0; --k) {
                const int i = int(rnd.bounded(10));
                codes[i] = QString::number(1000 + rnd.bounded(9000));
                pinZones[i] = pickZone();
            }
            what = "pins " + r + " " + pinZones.mid(0, 10).join(',');
            refused = !p.Update(codes, pinZones);
            if (!refused) {
                // A PIN save can succeed and still report zones that found no slot. The message
                // must appear exactly when a zone is missing from the slots.
                const bool full = Shown.contains("Access Time Zone DB Full !");
                const TReaderSlots s = slots(r);
                const QSet<QString> held(s.AccTZ.begin(), s.AccTZ.end());
                QSet<QString> unplaced = realZones(pinZones.mid(0, 10)) - held;
                EXPECT_EQ(full, !unplaced.isEmpty()) << what.toStdString();
                // Replaces the reader's earlier set, so a zone excused once is demanded again as
                // soon as a later PIN save places it.
                excused[r] = unplaced;
                // Taken out after it was checked, because a step that was not refused must end
                // with Shown empty.
                Shown.removeAll("Access Time Zone DB Full !");
            }
            break;
        }
        case 5: { // a point's time zone
            const bool input = rnd.bounded(2) == 0;
            const QString tag = pick(input ? inputs : outputs), z = pickZone();
            const QString table = input ? "input" : "output";
            const QString previous = column("select " + QString(input ? "arming_tz" : "auto_activation_tz") + " from " + table +
                                                " where tag_name=:t", {{"t", tag}}).value(0);
            TPointDB data(db, input ? TPointKind::Sensor : TPointKind::Output);
            what = "point " + tag + " " + previous + ">" + z;
            // Drawing the zone the point already has is not skipped here; any result but Failed
            // passes as accepted and must be silent.
            refused = data.UpdateZone(tag, previous, z) == TZoneUpdate::Failed;
            break;
        }
        }
        ++steps;
        if (refused) {
            ++refusals;
            EXPECT_FALSE(Shown.isEmpty()) << "step " << step << " " << what.toStdString() << " refused without a word";
        } else {
            EXPECT_TRUE(Shown.isEmpty()) << "step " << step << " " << what.toStdString() << ": " << Shown.join('|').toStdString();
        }
        // Refused steps are checked too, since a refusal must leave the slots as consistent as a
        // change does.
        check(QString("step %1 %2").arg(step).arg(what));
    }
    // The run reaches full readers as well as ordinary changes.
    std::cout << "[          ] " << steps << " edits, " << refusals << " refused\n";
    // Both counts depend on the seeds, the lists and the order of the draws. After a change to any
    // of these the series must still meet full readers and accept more than half of its steps.
    EXPECT_GT(refusals, 0);
    EXPECT_GT(steps - refusals, steps / 2);
}

} // namespace

// Runs each TEST_P of the fixture once per database kind; server() tells the tests which one they
// are on.
INSTANTIATE_TEST_SUITE_P(Kinds, SlotCallers, ::testing::Values(DbKind::Local, DbKind::Server), KindName);
