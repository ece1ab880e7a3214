// Timers and time zones on both kinds: which readers a changed timer or zone reaches and
// with what, the progress bar, the failure list, and the editors' saves, deletes, audit rows
// and locks.

#include "AccessFixture.h"

#include "access/SysTimers.h"
#include "access/SysTzones.h"
#include "access/TimeModel.h"
#include "LinkRecorders.h"
#include "ReportWindowsRecorder.h"
#include "SimulatedControllers.h"
#include "access/ZoneWindows.h"
#include "core/AuditTrail.h"
#include "core/Globals.h"
#include "core/TypedServices.h"
#include "platform/Clock.h"
#include "platform/Compat.h"

namespace {

class TimeModel : public AccessKindTest {
protected:
    void SetUp() override
    {
        AccessKindTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        // The sends go through the station's command layer to a simulated controller per
        // reader; the fingerprint terminals' are noted.
        line.Commands.Hooks.MessageBox = [this](const QString &t) { Shown << t; };
        line.Commands.Doors().Hooks.JWSend = [this](const TAddressedDevice &d, const QString &op) {
            Terminal << d.Name + " " + op;
            return true;
        };
        ASSERT_NO_FATAL_FAILURE(line.Open(folder.path()));
        model.Commands = &line.Commands;
        model.Hooks.ShowProgress = [this](const QString &c, const QString &t) { Progress << c + "|" + t; };
        model.Hooks.SetProgress = [this](int p) { Progress << QString::number(p); };
        model.Hooks.HideProgress = [this] { Progress << "hide"; };
    }
    QStringList services()
    {
        return link.Take() + reports.Take();
    }
    TStationLinkRecorder link;
    TReportWindowsRecorder reports;
    // The audit rows written, "action|target".
    QStringList audits()
    {
        const QString table = server() ? "Audit_Trail" : AuditTableName(Now().date());
        TQuery q(db.Database1.DatabaseName);
        QStringList out;
        if (!db.RunSQL(q, "select ACode, ADesc from " + table, true)) return out;
        for (q.First(); !q.Eof(); q.Next()) out << q.Fields(0).AsString().trimmed() + "|" + q.Fields(1).AsString().trimmed();
        return out;
    }
    // The answer to the next questions: the first button (Yes) or the second (No).
    void answer(int button)
    {
        MsgBox::SetResponder([this, button](const MsgBox::Request &r) {
            Shown << r.text;
            return r.buttons.size() > 1 ? button : 0;
        });
    }
    void sayNo() { answer(1); }
    void sayYes() { answer(0); }
    QStringList timersHeld()
    {
        QStringList all;
        for (const TTimerRow &r : TSysTimers(model).Rows()) all << r.Tag;
        return all;
    }

    // A reader whose controller answers on the line, each at a unit of its own.
    TSimController &reader(const QString &tag, const QString &type, QVariantMap cols = {})
    {
        const int unit = 2 + int(units_.size());
        units_[tag] = unit;
        cols["Logical_Point"] = QString::number(unit);
        cols["Active"] = server() ? QVariant("Y") : QVariant(true);
        AccessKindTest::reader(tag, type, cols);
        return line.Add(tag, type, unit);
    }
    // The wire commands the reader's controller received.
    QList<QByteArray> received(const QString &tag) { return line.Received(units_.value(tag)); }

    TSlotCompiler compiler{db};
    TSimulatedControllers line{db};
    TTimeModel model{db, compiler};
    QStringList Progress, Terminal;
    QMap<QString, int> units_;
};

} // namespace

TEST_P(TimeModel, ChangedZoneRebuildsAndSendsEachHolderOnce)
{
    for (const char *t : {"T1", "T2", "T3"}) timer(t);
    zone("Z", {"T1", "T2"});
    zone("Other", {"T3"});
    reader("R1", "OV4800", {{"Acc_TZ2", "Z"}, {"Acc_TZ5", "Z"}, {"Timer0", "Stale"}});
    reader("R2", "JW764", {{"Auto_LR_TZ", "Z"}});
    reader("R3", "OV5500", {{"Pin_EntryTZ0", "Z"}, {"Auto_Pin_TZ", "Z"}}); // PIN entry and auto-PIN only
    reader("R4", "OV4800", {{"Acc_TZ0", "Other"}});
    reader("R5", "OV4800", {{"Acc_TZ0", "Z"}, {"Auto_Pin_TZ", "Gone"}, {"Timer0", "Kept"}});

    model.SendTzoneIfNeeded("Z");
    // A reader whose PIN entry and auto-PIN zones name it is rebuilt and sent too.
    EXPECT_EQ(model.Sent, server() ? QStringList({"R1:8", "R1:11", "R1:7", "R2:7", "R3:8", "R3:11", "R3:7"})
                                   : QStringList({"R1:8", "R1:11", "R1:7", "R2:8", "R2:11", "R2:7", "R3:8", "R3:11", "R3:7"}));
    // The zones, the lock-release zone and the timers reached the controllers; the fingerprint
    // terminal takes its timers alone, and the reader not holding the zone got nothing.
    for (const char *tag : {"R1", "R3"}) EXPECT_EQ(received(tag), (QList<QByteArray>{"AT", "SD", "ST"})) << tag;
    EXPECT_EQ(Terminal, QStringList{"R2 TMR"});
    for (const char *tag : {"R4", "R5"}) EXPECT_TRUE(received(tag).isEmpty()) << tag;
    // (readers passed x 300 + k x 100) / (3 x readers): every row locally, the holders on the server.
    const QString head = "Update Timers/Time Zones|Downloading updated timer/time zones to controllers";
    EXPECT_EQ(Progress, server() ? QStringList({head, "0", "8", "16", "25", "33", "41", "50", "58", "66", "75", "hide"})
                                 : QStringList({head, "0", "6", "13", "20", "26", "33", "40", "46", "53", "60", "hide"}));
    EXPECT_EQ(services(), server() ? QStringList({"SendToServer(J1,XX)", "SendToServer(J2,XX)"}) : QStringList());
    EXPECT_EQ(timersOf("R1"), (QStringList{"T1", "T2"}));
    // The reader whose rebuild failed kept its slots and got nothing.
    EXPECT_EQ(timersOf("R5"), QStringList{"Kept"});
    EXPECT_EQ(Shown, QStringList{"Cannot find Time Zone!!"});

    // A zone no reader uses is not sent; on the server nothing is shown.
    Progress.clear();
    model.SendTzoneIfNeeded("Nowhere");
    EXPECT_TRUE(model.Sent.isEmpty());
    EXPECT_EQ(Progress.isEmpty(), server());
    EXPECT_TRUE(services().isEmpty());
}

TEST_P(TimeModel, ChangedTimerGoesToEachHolderAndTheFailuresAreListed)
{
    timer("T");
    reader("A1", "OV4800", {{"Timer3", "T"}, {"Timer7", "T"}});
    reader("B1", "OV4800", {{"Timer0", "T"}}).Faults.silent = true;
    reader("C1", "OV4800", {{"Timer0", "U"}});
    reader("D1", "OV4800", {{"Timer9", "T"}}).Faults.silent = true;
    model.SendTimerIfNeeded("T");
    EXPECT_EQ(model.Sent, (QStringList{"A1:7", "B1:7", "D1:7"}));
    for (const char *tag : {"A1", "B1", "D1"}) EXPECT_EQ(received(tag), QList<QByteArray>{"ST"}) << tag;
    EXPECT_TRUE(received("C1").isEmpty());
    if (server()) {
        EXPECT_EQ(Progress, (QStringList{"Update Timers|Downloading updated timer to controllers", "0", "25", "50", "75", "100", "hide"}));
        EXPECT_EQ(Shown, (QStringList{NoAnswerBox("B1"), NoAnswerBox("D1"), "Failed to update timers to: B1  D1  "}));
        EXPECT_EQ(services(), (QStringList{"SendToServer(J1,XX)", "SendToServer(J2,XX)"}));
    } else {
        EXPECT_TRUE(Progress.isEmpty());
        EXPECT_EQ(Shown, (QStringList{NoAnswerBox("B1"), NoAnswerBox("D1")}));
    }
    Shown.clear();
    model.SendTimerIfNeeded("Nobody");
    EXPECT_TRUE(model.Sent.isEmpty());
    EXPECT_TRUE(Shown.isEmpty());
}

TEST_P(TimeModel, TimerEditorSavesDeletesAndLocks)
{
    reader("R1", "OV4800", {{"Timer0", "T1"}});
    TSysTimers timers(model);
    EXPECT_EQ(timers.Save({"Free", "0000", "2359", "0000", "0000"}, false), TEditResult::Locked);
    EXPECT_EQ(timers.Save({"No Entry", "0100", "0200", "0000", "0000"}, false), TEditResult::Locked);
    EXPECT_EQ(timers.Save({"  ", "0100", "0200", "0000", "0000"}, true), TEditResult::Empty);
    EXPECT_EQ(timers.Save({"T1", "0800", "1800", "0000", "0000"}, true), TEditResult::Saved);
    EXPECT_TRUE(model.Sent.isEmpty() || !server()); // a new timer is not sent on the server
    EXPECT_EQ(timers.Save({"T1", "0800", "1800", "0000", "0000"}, true), TEditResult::Duplicate);
    EXPECT_EQ(Shown.last(), "Timer Already Defined : T1");
    EXPECT_EQ(timers.Save({"T1", "0830", "2460", "0000", "0000"}, false), TEditResult::BadValue);
    EXPECT_EQ(timers.Save({"T1", "0830", "17:30", "1900", "2000"}, false), TEditResult::Saved);
    EXPECT_EQ(model.Sent, QStringList{"R1:7"});
    const QList<TTimerRow> rows = TSysTimers(model).Rows();
    const auto t1 = std::find_if(rows.begin(), rows.end(), [](const TTimerRow &r) { return r.Tag == "T1"; });
    ASSERT_NE(t1, rows.end());
    EXPECT_EQ(QStringList({t1->Start1, t1->End1, t1->Start2, t1->End2}), QStringList({"0830", "1730", "1900", "2000"}));
    EXPECT_EQ(audits(), server() ? QStringList({"Timer: New|T1,0800,1800,0000,0000", "Timer: Update|T1,0830,1730,1900,2000"})
                                 : QStringList({"Timer: Save|T1,08:00,18:00,00:00,00:00", "Timer: Save|T1,08:30,17:30,19:00,20:00"}));

    // In use by a zone (holiday only): refused with the reason.
    zone("Z1", {"Free", "Free", "Free", "Free", "Free", "Free", "Free", "T1"});
    Shown.clear();
    EXPECT_FALSE(timers.Delete("T1"));
    EXPECT_EQ(Shown, QStringList{server() ? "Timer in used (T1 used in Time Zone \"Z1)" : "Timer in used (\"T1\" used in Time Zone:\"Z1\")"});
    ASSERT_TRUE(kind->exec("delete from tzones where tag_name='Z1'"));
    // The operator says No, then Yes.
    Shown.clear();
    sayNo();
    EXPECT_FALSE(timers.Delete("T1"));
    EXPECT_EQ(Shown, QStringList{"Delete T1 ?"});
    sayYes();
    EXPECT_FALSE(timers.Delete("Free"));
    EXPECT_TRUE(timers.Delete("T1"));
    EXPECT_FALSE(timersHeld().contains("T1"));
    EXPECT_EQ(audits().last(), "Timer: Del|T1");
}

TEST_P(TimeModel, AFailedSaveIsReportedNotSentNorAudited)
{
    reader("R1", "OV4800", {{"Timer0", "T1"}, {"Acc_TZ0", "Z1"}});
    timer("T1");
    zone("Z1", {"T1"});
    ASSERT_TRUE(kind->exec(server() ? "alter table timers add constraint short_start check (starttimer1 <> '0900')"
                                    : "create trigger no_change before update on timers begin select raise(abort, 'refused'); end"));
    ASSERT_TRUE(kind->exec(server() ? "alter table tzones add constraint no_sunday check (sunday_timer <> 'X')"
                                    : "create trigger no_zone before update on tzones begin select raise(abort, 'refused'); end"));
    Shown.clear();
    EXPECT_EQ(TSysTimers(model).Save({"T1", "0900", "1000", "0000", "0000"}, false), TEditResult::Failed);
    EXPECT_EQ(TSysTzones(model).Save({"Z1", {"X", "X", "X", "X", "X", "X", "X", "X"}}, false), TEditResult::Failed);
    EXPECT_EQ(Shown.size(), 2);
    EXPECT_TRUE(model.Sent.isEmpty());
    EXPECT_TRUE(audits().isEmpty());
}

TEST_P(TimeModel, ZoneEditorSavesDeletesAndLocks)
{
    timer("T1");
    timer("T2");
    reader("R1", "OV4800", {{"Acc_TZ0", "Z1"}});
    TSysTzones zones(model);
    TZoneRow z1{"Z1", {"T1", "", "T2", "", "", "", "", ""}};
    TSysTzones::FillFromSunday(z1);
    EXPECT_EQ(QStringList(z1.Days.begin(), z1.Days.end()), QStringList({"T1", "T1", "T2", "T1", "T1", "T1", "T1", "T1"}));
    EXPECT_EQ(zones.Save(z1, true), TEditResult::Saved);
    // Locally a save is always sent; on the server a new zone waits for its first update.
    EXPECT_EQ(model.Sent, server() ? QStringList() : QStringList({"R1:8", "R1:11", "R1:7"}));
    EXPECT_EQ(zones.Save(z1, true), TEditResult::Duplicate);
    EXPECT_EQ(Shown.last(), "Time Zone already defined : Z1");
    Shown.clear();
    EXPECT_EQ(zones.Save({"", {}}, true), TEditResult::Empty);
    EXPECT_EQ(Shown, server() ? QStringList() : QStringList{"Please Enter Time Zone Name."});
    EXPECT_EQ(zones.Save({"No Acc", {"T1"}}, false), TEditResult::Locked);
    z1.Days[7] = "T2";
    EXPECT_EQ(zones.Save(z1, false), TEditResult::Saved);
    EXPECT_EQ(model.Sent, (QStringList{"R1:8", "R1:11", "R1:7"}));
    EXPECT_EQ(timersOf("R1"), (QStringList{"T1", "T2"}));
    EXPECT_EQ(audits(), server() ? QStringList({"T.Zone: New|Z1,T1,T1,T2,T1,T1,T1,T1,T1", "T.Zone: Update|Z1,T1,T1,T2,T1,T1,T1,T1,T2"})
                                 : QStringList({"T.Zone: Save|Z1,T1,T1,T2,T1,T1,T1,T1,T1", "T.Zone: Save|Z1,T1,T1,T2,T1,T1,T1,T1,T2"}));
    EXPECT_EQ(zones.DayDetail("T1"), "08:00 to 18:00 , 00:00 to 00:00");
    EXPECT_EQ(zones.DayDetail("Gone"), "No Detail");
    // The zone finder is the reader windows': the tag it chose, nothing when it was cancelled
    // or is not there.
    services();
    EXPECT_EQ(zones.Browse("Z1"), "");
    struct TZoneFinderStandIn final : IZoneWindows {
        bool OpenZoneDetail(const QString &) override { return false; }
        void OpenFloorZoneDetail(const QString &) override {}
        QString LocateZone(const QString &fromTag) override
        {
            Asked << fromTag;
            return Answers.isEmpty() ? QString() : Answers.takeFirst();
        }
        QStringList Asked, Answers{"Z2", ""};
    } finder;
    PublishService<IZoneWindows>(&finder, "zone finder stand-in");
    EXPECT_EQ(zones.Browse("Z1"), "Z2");
    EXPECT_EQ(zones.Browse("Z2"), "");
    EXPECT_EQ(finder.Asked, (QStringList{"Z1", "Z2"}));
    WithdrawService<IZoneWindows>(&finder);
    zones.Report();
    TSysTimers(model).Report();
    EXPECT_EQ(services(), (QStringList{server() ? "OpenReportSelection(System Time Zone Report,4,Tag_Name,select * from tzones order by tag_name)"
                                                : "OpenReportSelection(System Time Zone Report,4,Tag_Name,tzones)",
                                       server() ? "OpenReportSelection(System Timer Report,3,Tag_Name,select * from timers order by tag_name)"
                                                : "OpenReportSelection(System Timer Report,3,Tag_Name,timers)"}));

    // An access level alone keeps the zone on both kinds.
    zone("L", {"T1"});
    level("Lev", "R9", "L");
    Shown.clear();
    EXPECT_FALSE(zones.Delete("L"));
    EXPECT_EQ(Shown, QStringList{"Time Zone in used (L is used by Lev)"});
    Shown.clear();
    EXPECT_FALSE(zones.Delete("Z1"));
    EXPECT_EQ(Shown, QStringList{"Time Zone in used (Z1 used in R1 )"});
    zone("Spare", {"T1"});
    Shown.clear();
    sayNo();
    EXPECT_FALSE(zones.Delete("Spare"));
    EXPECT_EQ(Shown, QStringList{"Delete Record ?"});
    sayYes();
    EXPECT_TRUE(zones.Delete("Spare"));
    EXPECT_FALSE(zones.Delete("Free Acc"));
    EXPECT_EQ(audits().last(), "T.Zone: Del|Spare");
}

INSTANTIATE_TEST_SUITE_P(Kinds, TimeModel, ::testing::Values(DbKind::Local, DbKind::Server), KindName);
