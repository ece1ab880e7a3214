// Door access levels on both database kinds: which readers and level/reader pairs follow
// each change, the slot routines each change calls, the built-in levels, name proposals,
// the duplicate, and the close that sends timers and time zones.

#include "LevelFixture.h"

#include "access/AccessLevels.h"
#include "access/CardSteps.h"
#include "comm/commands/CommandGlobals.h"
#include "core/AuditTrail.h"
#include "core/ReservedWords.h"

#include <QDate>

namespace {

class AccessLevels : public LevelKindTest {
protected:
    void SetUp() override
    {
        LevelKindTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        for (const char *r : {"R1", "R2"}) reader(r);
        reader("J1", "JW764");
        for (const char *z : {"Office", "Night"}) tzone(z);
        exec("insert into accmain (tag_name) values ('L1')");
        exec("insert into accmain (tag_name) values ('L2')");
    }
    // Adds a pair the way the kind's editor does: Add on the server, Save of a new row locally.
    bool add(TAccessLevels &a, const QString &l, const QString &r, const QString &z)
    {
        return server() ? a.Add(l, r, z) : a.Save(l, r, z);
    }
    static QString entry(const char *l, const char *r, const char *kind) { return QString("%1%2%3").arg(l, 12).arg(r, 12).arg(kind); }
};

TEST_P(AccessLevels, EachChangeQueuesItsReaderOnceAndFollowsThePairsCards)
{
    TAccessLevels a(db, server());
    ASSERT_TRUE(add(a, "L1", "R1", "Office"));
    ASSERT_TRUE(add(a, "L1", "R2", "Office"));
    ASSERT_TRUE(a.Remove("L1", "R1", "Office"));
    EXPECT_EQ(a.PendingReaders, QStringList({"R1", "R2"}));
    EXPECT_EQ(Slots, QStringList({"add R1 Office", "add R2 Office", "del R1 Office L1"}));
    EXPECT_EQ(column("select reader_tag from acclvl where acc_tag='L1'"), QStringList({"R2"}));
    // Add then Remove leaves one entry for the pair, of kind DEL, after the later pair; the
    // new pair is followed on both kinds (its cards install with [Cards] AccLvlUpdateCard).
    EXPECT_EQ(a.PendingCardChanges, QStringList({entry("L1", "R2", "NEW"), entry("L1", "R1", "DEL")}));
}

// Cases of the server database only.
class AccessLevelsOnServer : public AccessLevels {};
INSTANTIATE_TEST_SUITE_P(Server, AccessLevelsOnServer, ::testing::Values(DbKind::Server), KindName);

TEST_P(AccessLevelsOnServer, ReplacingAZoneAsksAndMovesTheReadersSlots)
{
    struct Case {
        const char *name;
        const char *zone;
        int answer;
        const char *stored;
        QStringList slots;
        QStringList cards;
    } cases[] = {
        {"same zone", "Office", 0, "Office", {}, {}},
        {"answered No", "Night", 1, "Office", {}, {}},
        {"other zone", "Night", 0, "Night", {"del R1 Office L1", "add R1 Night"}, {entry("L1", "R1", "CHG")}},
        // The free word takes no slot of its own.
        {"No Acc", "No Acc", 0, "No Acc", {"del R1 Office L1"}, {entry("L1", "R1", "DEL")}},
    };
    for (const Case &c : cases) {
        exec("delete from acclvl");
        exec("insert into acclvl (acc_tag, reader_tag, acc_tz) values ('L1', 'R1', 'Office')");
        TAccessLevels a(db, true);
        Slots.clear();
        Shown.clear();
        Answers = {c.answer};
        const bool changed = a.Add("L1", "R1", c.zone);
        EXPECT_EQ(changed, !c.slots.isEmpty()) << c.name;
        // The audit row is there only for the change that took.
        EXPECT_EQ(count(server() ? "select * from audit_trail" : "select * from " + AuditTableName(QDate::currentDate())), changed ? 1 : 0)
            << c.name;
        kind->exec(server() ? "delete from audit_trail" : "delete from " + AuditTableName(QDate::currentDate()));
        EXPECT_EQ(column("select acc_tz from acclvl"), QStringList({c.stored})) << c.name;
        EXPECT_EQ(Slots, c.slots) << c.name;
        EXPECT_EQ(a.PendingCardChanges, c.cards) << c.name;
        EXPECT_EQ(a.PendingReaders, changed ? QStringList({"R1"}) : QStringList()) << c.name;
        if (QString(c.name) != "same zone")
            EXPECT_EQ(Shown.value(0), QString("Replace time zone [Office] with %1 in controller R1 ?").arg(c.zone)) << c.name;
        else
            EXPECT_TRUE(Shown.isEmpty());
    }
}

// Cases of the local tables only.
class AccessLevelsOnLocal : public AccessLevels {};
INSTANTIATE_TEST_SUITE_P(Local, AccessLevelsOnLocal, ::testing::Values(DbKind::Local), KindName);

TEST_P(AccessLevelsOnLocal, AnEditedLocalRowMovesTheZoneFromTheOldReader)
{
    exec("insert into acclvl (acc_tag, reader_tag, acc_tz) values ('L1', 'R1', 'Office')");
    TAccessLevels a(db, false);
    ASSERT_TRUE(a.Save("L1", "R2", "Night", "R1", "Office"));
    EXPECT_EQ(Slots, QStringList({"del R1 Office L1", "add R2 Night"}));
    EXPECT_EQ(a.PendingReaders, QStringList({"R2", "R1"}));
    EXPECT_EQ(column("select reader_tag from acclvl"), QStringList({"R2"}));
    // Without reader or zone nothing is stored.
    for (const auto &[r, z, text] : {std::tuple{"", "Office", "Please Select Controller."}, std::tuple{"R1", "", "Please Select Time Zone."}}) {
        Shown.clear();
        EXPECT_FALSE(a.Save("L1", r, z));
        EXPECT_EQ(Shown, QStringList({text}));
    }
    EXPECT_EQ(count("select * from acclvl"), 1);
}

TEST_P(AccessLevels, DeleteRefusesALevelInUseAndElseFreesEveryReader)
{
    exec("insert into acclvl (acc_tag, reader_tag, acc_tz) values ('L1', 'R1', 'Office')");
    exec("insert into acclvl (acc_tag, reader_tag, acc_tz) values ('L1', 'R2', 'Night')");
    TAccessLevels a(db, server());
    UsedLevels = {"L1"};
    EXPECT_FALSE(a.Delete("L1"));
    EXPECT_EQ(Shown, QStringList({"Access Level in used (L1 used by 000001 Ann )"}));
    EXPECT_EQ(count("select * from acclvl"), 2);

    UsedLevels.clear();
    Shown.clear();
    Answers = {1}; // No
    EXPECT_FALSE(a.Delete("L1"));
    EXPECT_EQ(Shown, QStringList({"Delete this accessibility category"}));
    EXPECT_EQ(count("select * from acclvl"), 2);

    ASSERT_TRUE(a.Delete("L1"));
    EXPECT_EQ(count("select * from acclvl"), 0);
    EXPECT_EQ(column("select tag_name from accmain order by tag_name"), QStringList({"Acc All", "L2", "No Acc"}));
    EXPECT_EQ(Slots, QStringList({"del R1 Office L1", "del R2 Night L1"}));
    EXPECT_EQ(a.PendingReaders, QStringList({"R1", "R2"}));
}

TEST_P(AccessLevels, BuiltInLevelsAreNeverChangedAlsoUnderTranslatedNames)
{
    RSAccAll = "Acceso Total";
    RSNoAcc = "Sin Acceso";
    TAccessLevels a(db, server());
    for (const char *level : {"Acc All", "No Acc", "Acceso Total", "Sin Acceso"}) {
        EXPECT_TRUE(ProtectAcc(level)) << level;
        EXPECT_FALSE(add(a, level, "R1", "Office")) << level;
        EXPECT_FALSE(a.Remove(level, "R1", "Office")) << level;
        EXPECT_FALSE(a.Delete(level)) << level;
    }
    EXPECT_FALSE(ProtectAcc("L1"));
    RSAccAll.clear();
    RSNoAcc.clear();
    EXPECT_TRUE(Slots.isEmpty());
    EXPECT_TRUE(Shown.isEmpty());
    EXPECT_EQ(count("select * from acclvl"), 0);
}

TEST_P(AccessLevels, ANewNameIsProposedStoredOnceAndDuplicated)
{
    TAccessLevels a(db, server());
    EXPECT_EQ(a.NewAccName(), server() ? "Acclvl1" : "Acclvl0");
    ASSERT_EQ(a.NewLevel(a.NewAccName()), TNewLevel::Stored);
    EXPECT_EQ(a.NewAccName(), server() ? "Acclvl2" : "Acclvl1");

    // An existing name is refused before anything is inserted.
    EXPECT_EQ(a.NewLevel("L1"), TNewLevel::Exists);
    EXPECT_EQ(Shown, QStringList({"L1 Already Defined."}));
    EXPECT_EQ(count("select * from accmain where tag_name='L1'"), 1);
    EXPECT_EQ(a.NewLevel("  "), TNewLevel::Blank);

    EXPECT_EQ(DupAccName({"Access001", "Access002", "L1"}), "Access003");
    EXPECT_EQ(DupAccName({}), "Access001");
    exec("insert into acclvl (acc_tag, reader_tag, acc_tz) values ('L1', 'R1', 'Office')");
    exec("insert into acclvl (acc_tag, reader_tag, acc_tz) values ('L1', 'R2', 'Night')");
    ASSERT_TRUE(a.Duplicate("L1", "Access001"));
    EXPECT_EQ(a.Rows("Access001"), a.Rows("L1"));
    EXPECT_TRUE(Slots.isEmpty());
    // A copy never lands in an existing level.
    EXPECT_FALSE(a.Duplicate("L1", "L2"));
    EXPECT_TRUE(a.Rows("L2").isEmpty());
}

// The close against the station's command layer: R1 at unit 3 takes its timers ("ST") and
// zones ("AT"), the fingerprint terminal J1 its timers alone, and R3 at unit 4 never answers:
// the failure is told once, at the end, beside the command layer's warning that the command
// may have been carried out.
TEST_P(AccessLevels, CloseSendsTimersThenZonesAndReportsFailuresOnce)
{
    reader("R3");
    TSimulatedControllers line(db);
    ASSERT_NO_FATAL_FAILURE(openLine(line));
    onLine(line, "R1", 3);
    onLine(line, "R3", 4).Faults.silent = true;
    onLine(line, "J1", 5);
    QStringList terminal;
    line.Commands.Doors().Hooks.JWSend = [&](const TAddressedDevice &d, const QString &op) {
        terminal << d.Name + " " + op;
        return true;
    };
    TAccessLevels a(db, server());
    a.Commands = &line.Commands;
    a.PendingReaders = {"R1", "J1", "R3"};
    Answers = {1};
    EXPECT_FALSE(a.Close());
    for (int unit : {3, 4, 5}) EXPECT_TRUE(line.Received(unit).isEmpty()) << unit;
    EXPECT_TRUE(terminal.isEmpty());
    EXPECT_EQ(Shown, QStringList({"Door Accessibility Changed, Send to Readers ?"}));

    Shown.clear();
    EXPECT_TRUE(a.Close());
    EXPECT_EQ(line.Received(3), QList<QByteArray>({"ST", "AT"}));
    EXPECT_EQ(terminal, QStringList{"J1 TMR"});
    EXPECT_TRUE(line.Received(5).isEmpty());
    // The timers went unanswered: the zones were not tried.
    EXPECT_EQ(line.Received(4), QList<QByteArray>({"ST"}));
    EXPECT_TRUE(ShowSendFailures);
    EXPECT_EQ(Shown, QStringList({"Door Accessibility Changed, Send to Readers ?", NoAnswerBox("R3"), "Fail to Send: R3"}));
    EXPECT_EQ(a.PendingReaders, QStringList({"R3"}));
}

TEST_P(AccessLevelsOnServer, CloseRemovesAndResendsTheCardsOfRevokedPairsAndInstallsNewOnesOnlyWhenAskedTo)
{
    exec("insert into cards (staff_number, card_number, name, access_level) values ('S1', '000011', 'Ann', 'L1')");
    exec("insert into cards (staff_number, card_number, name, access_level) values ('S2', '000012', 'Bob', 'L1')");
    QStringList cards;
    CardSteps().DeleteSendOneCard = [&](bool install, const QString &card, const QString &reader, TCommandReport) {
        cards << QString(install ? "install " : "remove ") + card + " " + reader;
        return true;
    };
    struct Case {
        bool option;
        int answer;
        QStringList cards;
    } cases[] = {
        // A reader the level lost, or whose zone was replaced, is followed whatever the option.
        {false, 0, {"remove 000011 R2", "remove 000012 R2", "install 000011 R3", "install 000012 R3"}},
        // No: what grants access alone (the pair added) stays unsent; what takes it away goes.
        {true, 1, {"remove 000011 R2", "remove 000012 R2", "install 000011 R3", "install 000012 R3"}},
        {true, 0, {"install 000011 R1", "install 000012 R1", "remove 000011 R2", "remove 000012 R2", "install 000011 R3",
                   "install 000012 R3"}},
    };
    TSimulatedControllers line(db);
    ASSERT_NO_FATAL_FAILURE(openLine(line));
    onLine(line, "R1", 3);
    onLine(line, "R2", 4);
    for (const Case &c : cases) {
        IniCfg.Cards.AccLvlUpdateCard = c.option;
        TAccessLevels a(db, true);
        a.Commands = &line.Commands;
        a.PendingReaders = {"R1", "R2"};
        a.PendingCardChanges = {entry("L1", "R1", "NEW"), entry("L1", "R2", "DEL"), entry("L1", "R3", "CHG")};
        cards.clear();
        Answers = {c.answer};
        a.Close();
        EXPECT_EQ(cards, c.cards) << c.option << c.answer;
    }
    CardSteps().DeleteSendOneCard = nullptr;
}

TEST_P(AccessLevels, AFailedStatementChangesNoSlotAndQueuesNothing)
{
    exec("insert into acclvl (acc_tag, reader_tag, acc_tz) values ('L1', 'R1', 'Office')");
    exec("alter table acclvl rename to acclvl_away");
    TAccessLevels a(db, server());
    EXPECT_FALSE(add(a, "L1", "R2", "Office"));
    EXPECT_FALSE(a.Remove("L1", "R1", "Office"));
    EXPECT_FALSE(a.Delete("L1"));
    EXPECT_TRUE(Slots.isEmpty());
    EXPECT_TRUE(a.PendingReaders.isEmpty());
    EXPECT_TRUE(a.PendingCardChanges.isEmpty());
    ASSERT_FALSE(Shown.isEmpty());
    EXPECT_TRUE(Shown.last().startsWith("Database Error: ")) << Shown.join('|').toStdString();
    EXPECT_EQ(count("select * from accmain where tag_name='L1'"), 1);
}

INSTANTIATE_TEST_SUITE_P(Kinds, AccessLevels, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

} // namespace
