// The commands of the card and door senders on a simulated terminal.

#include "FpTermFixture.h"
#include "core/TextScramblers.h"

namespace {
// Sends install, delete, clock, lock and time zone commands through Send and checks what reaches a
// simulated terminal. The fixture registers one terminal, T1, whose state sim(address) exposes,
// and the store helpers supply the card records and template files that an install reads. A test
// prepares its settings and rows, calls start, sends commands, and then compares the return value,
// the terminal's state and the log. The whole set runs once for each database kind.
class Commands : public FpTermTest {
protected:
    void SetUp() override
    {
        FpTermTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be asked for here before the terminal is added to a fixture that is not ready.
        if (IsSkipped() || HasFatalFailure()) return;
        address = terminal("T1", 17);
    }
    // Kept out of SetUp so that a test can first set the master unit or write time zone rows.
    void start() { terms->FormCreate(); }
    void record(const QString &card, const QString &cardNo, QChar mode, const QString &pin)
    {
        ASSERT_TRUE(terms->Store.SavetoCardFile(card, cardNo, pin, mode));
    }
    void templateFile(const QString &name, char fill)
    {
        ASSERT_TRUE(terms->Store.SavetoTemplateFile(name, QByteArray(600, fill)));
    }
    bool ins(const QString &card, const QString &tz = "03", const QString &type = "YBF7")
    {
        return terms->Send("T1", address, "17", "INS", card, tz, type);
    }
    QString address;
};

// One install and its expected outcome. A style of -1 means that the terminal must hold no such
// user afterwards.
struct StyleCase {
    char mode;
    const char *cardNo;
    bool fingerOrCard;
    bool withTemplate;
    bool ok;
    int style;
};

TEST_P(Commands, InstallWritesUserStyleTemplatesAndTimeZones)
{
    // The two M rows differ only in fingerOrCard, which turns 138 into 134. The last row is a card
    // mode with an all-zero card number, and the install is refused.
    const StyleCase cases[] = {
        {'P', "0000001234", false, false, true, 139}, {'C', "0000001234", false, false, true, 132},
        {'W', "0000000000", false, false, true, 131}, {'R', "0000000000", false, true, true, 137},
        {'M', "0000001234", true, true, true, 134},   {'M', "0000001234", false, true, true, 138},
        {'F', "0000000000", false, true, true, 0},    {'C', "0000000000", false, false, false, -1},
    };
    start();
    int card = 100;
    for (const StyleCase &c : cases) {
        // The number is raised before use, so the rows become users 000101 to 000108; the log line
        // checked at the end belongs to the fifth, the first M row.
        const QString id = QString::asprintf("%06d", ++card);
        // Changed after start on purpose: the setting is read when the command is sent.
        IniCfg.ZKFP.FingerORCard = c.fingerOrCard;
        record(id, c.cardNo, QLatin1Char(c.mode), "4321");
        if (c.withTemplate) templateFile("Users_" + id + ".tpl", 'x');
        EXPECT_EQ(ins(id), c.ok) << c.mode;
        const auto &users = sim(address)->Users;
        if (c.style < 0) {
            EXPECT_FALSE(users.contains(card)) << c.mode;
            continue;
        }
        ASSERT_TRUE(users.contains(card)) << c.mode;
        EXPECT_EQ(users[card].Style, c.style) << c.mode;
        EXPECT_EQ(users[card].Zones, "3:3:3") << c.mode;
        EXPECT_EQ(users[card].Card, QString(c.cardNo).toUInt()) << c.mode;
        // The file was saved from 600 bytes, yet the terminal receives the full 2048.
        if (c.withTemplate) {EXPECT_EQ(users[card].Templates.value(0).size(), 2048) << c.mode;}
        // The record holds 4321 in every row, but modes F, M and C send a blank password.
        EXPECT_EQ(users[card].Password, c.mode == 'F' || c.mode == 'M' || c.mode == 'C' ? "" : "4321") << c.mode;
    }
    EXPECT_TRUE(logHas(folder, "(F8)Ins.Template: 105 Success=true"));
}

TEST_P(Commands, SecondFingerAndMissingRecords)
{
    start();
    record("000123", "0000000000", 'F', "");
    templateFile("Users_000123.tpl", 'a');
    // Finger 0 has the plain file name and finger 1 the suffix _1.
    templateFile("Users_000123_1.tpl", 'b');
    EXPECT_TRUE(ins("000123"));
    EXPECT_EQ(sim(address)->Users[123].Templates.value(1).left(1), "b");
    EXPECT_FALSE(ins("000124"));
    EXPECT_TRUE(logHas(folder, "Failed to get 000124 from card list"));
    // A template file of the wrong length is not sent.
    record("000125", "0000000000", 'F', "");
    // Written straight to disk, past SavetoTemplateFile, so that a file of the wrong length can
    // exist at all.
    folder.write("templates/Users_000125.tpl", QByteArray(100, 'z'));
    EXPECT_FALSE(ins("000125"));
    EXPECT_TRUE(logHas(folder, "Failed to read template : 000125"));
}

TEST_P(Commands, DeleteOnBothTerminalKinds)
{
    start();
    sim(address)->Users[123] = SimUserA{};
    sim(address)->Users[124] = SimUserA{};
    EXPECT_TRUE(terms->Send("T1", address, "17", "DEL", "000123", "", "YBF18"));
    EXPECT_TRUE(logHas(folder, "Del.Template: 123 Success=true"));
    EXPECT_TRUE(terms->Send("T1", address, "17", "DEL", "000124", "", "YBF7"));
    EXPECT_TRUE(sim(address)->Users.isEmpty());
    // The user went with the previous command, and deleting one who is not there is reported as
    // false.
    EXPECT_FALSE(terms->Send("T1", address, "17", "DEL", "000124", "", "YBF7"));
    EXPECT_FALSE(terms->Send("T1", address, "17", "XYZ", "000124", "", "YBF7"));
}

TEST_P(Commands, MasterIsRefusedUnlessMasterDelete)
{
    IniCfg.ZKFP.MasterF8 = "T1";
    start();
    sim(address)->Users[123] = SimUserA{};
    EXPECT_FALSE(terms->Send("T1", address, "17", "DEL", "000123", "", "YBF7"));
    EXPECT_TRUE(logHas(folder, "No operation on MasterUnit. (DEL 000123)"));
    EXPECT_TRUE(sim(address)->Users.contains(123));
    // No new start is needed, since the flag is looked up for each command.
    IniCfg.ZKFP.MasterDelete = true;
    EXPECT_TRUE(terms->Send("T1", address, "17", "DEL", "000123", "", "YBF7"));
}

TEST_P(Commands, ClockLockReleaseAndTimeZones)
{
    start();
    EXPECT_TRUE(terms->Send("T1", address, "17", "DTM", "", "", ""));
    EXPECT_TRUE(logHas(folder, "Date/Time - YBF7 sent true"));
    EXPECT_TRUE(terms->Send("T1", address, "17", "LRT", "-1", "", ""));
    EXPECT_EQ(sim(address)->Unlocked, -1);
    EXPECT_TRUE(logHas(folder, "LRT (-1) - YBF7 sent true"));
    // All ten time zones "No Acc": nothing is sent.
    ASSERT_TRUE(kind->exec("update rdrmain set Acc_TZ0='No Acc', Acc_TZ1='No Acc', Acc_TZ2='No Acc', Acc_TZ3='No Acc', Acc_TZ4='No Acc', "
                           "Acc_TZ5='No Acc', Acc_TZ6='No Acc', Acc_TZ7='No Acc', Acc_TZ8='No Acc', Acc_TZ9='No Acc'"));
    // Having no zone to send counts as a failure, not as success.
    EXPECT_FALSE(terms->Send("T1", address, "17", "TMZ", "", "", ""));
    EXPECT_TRUE(sim(address)->TimeZones.isEmpty());
}

TEST_P(Commands, TimeZoneTablesAreWholeWeeksOrNothing)
{
    const bool sqlKind = server();
    // The local tables hold times as 08:00 and the server ones as 0800, so the colon is cut out
    // for the latter.
    auto timer = [&](const QString &tag, const QString &start, const QString &end) {
        const QString s = sqlKind ? start.left(2) + start.mid(3, 2) : start;
        const QString e = sqlKind ? end.left(2) + end.mid(3, 2) : end;
        ASSERT_TRUE(kind->exec("insert into timers (Tag_Name, StartTimer1, EndTimer1) values (:t, :s, :e)", {{"t", tag}, {"s", s}, {"e", e}}));
    };
    timer("Day", "08:00", "17:30");
    timer("Sat", "09:15", "12:00");
    auto zone = [&](const QString &tag, const QString &saturday) {
        ASSERT_TRUE(kind->exec("insert into tzones (Tag_Name, Sunday_Timer, Monday_Timer, Tuesday_Timer, Wednesday_Timer, "
                               "Thursday_Timer, Friday_Timer, Saturday_Timer) values (:t, 'Day', 'Day', 'Day', 'Day', 'Day', 'Day', :s)",
                               {{"t", tag}, {"s", saturday}}));
    };
    zone("Week", "Sat");
    zone("Broken", "Nowhere");
    ASSERT_TRUE(kind->exec("update rdrmain set Acc_TZ0='No Acc', Acc_TZ1='Week', Acc_TZ2='No Acc', Acc_TZ3='No Acc', Acc_TZ4='No Acc', "
                           "Acc_TZ5='No Acc', Acc_TZ6='No Acc', Acc_TZ7='No Acc', Acc_TZ8='No Acc', Acc_TZ9='No Acc'"));
    start();
    EXPECT_TRUE(terms->Send("T1", address, "17", "TMZ", "", "", ""));
    // Acc_TZ1 goes to terminal zone 2, one above its own number. The value is seven groups of
    // start and end from Sunday on: 08001730 six times, then 09151200 for Saturday, 56 digits in
    // all.
    EXPECT_EQ(sim(address)->TimeZones.value(2), "08001730080017300800173008001730080017300800173009151200");
    // A zone with a day's timer missing is not sent shifted: false, logged.
    ASSERT_TRUE(kind->exec("update rdrmain set Acc_TZ2='Broken'"));
    // The sound zone in Acc_TZ1 is still set, but one broken zone makes the whole command false.
    // Acc_TZ2 would have become zone 3, which stays absent.
    EXPECT_FALSE(terms->Send("T1", address, "17", "TMZ", "", "", ""));
    EXPECT_FALSE(sim(address)->TimeZones.contains(3));
    EXPECT_TRUE(logHas(folder, "ZKF7.SendTZTimer: Broken - timer 'Nowhere' of Saturday_Timer missing, not sent"));
}

TEST_P(Commands, BadArgumentsFailWithALogLine)
{
    start();
    // The port is above 65535, the highest there is.
    EXPECT_FALSE(terms->Send("T1", "127000000001:70000", "17", "DTM", "", "", ""));
    EXPECT_FALSE(terms->Send("T1", "abc", "17", "DTM", "", "", ""));
    EXPECT_TRUE(logHas(folder, "No such IP address defined: abc"));
    record("000126", "0000000001", 'C', "");
    // The card record is complete, so it is the time zone x3, not a number, that makes this fail.
    EXPECT_FALSE(ins("000126", "x3"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, Commands, ::testing::Values(DbKind::Local, DbKind::Server), KindName);
}
