// The card validity upkeep on both database kinds: the start-up scan with its questions,
// the daily install and removal, inactivity and the expiry notices.

#include "HolderKindTest.h"
#include "CardStepRecorder.h"
#include "SimulatedControllers.h"
#include "access/CardValidity.h"
#include "comm/commands/CardProgress.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/LineJobs.h"

namespace {
class Validity : public HolderKindTest {
protected:
    void SetUp() override
    {
        HolderKindTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        IniCfg.Options.StartExpiryEnforce = true;
        upkeep.Progress = &progress;
        upkeep.Hooks.WriteToAuditTrail = [this](const QString &a, const QString &t) { Audit << a + " / " + t; };
        // The removals go through the station's command layer to the one door, R1 at unit 3.
        line.Commands.Hooks.MessageBox = [this](const QString &t) { Shown << t; };
        ASSERT_NO_FATAL_FAILURE(line.Open(folder.path()));
        ASSERT_TRUE(kind->exec("insert into rdrmain (Tag_Name, Controller_Type, Logical_Point, Active, Auto_LR_TZ, Auto_Pin_TZ) "
                               "values ('R1', 'OV5500', '3', " + QString(server() ? "'Y'" : "1") + ", 'No Acc', 'No Acc')"));
        door = &line.Add("R1", "OV5500", 3);
        upkeep.Commands = &line.Commands;
    }
    // The cards the door was told to remove ("DC"), in order, a repeated frame once.
    QStringList removed() const
    {
        QStringList cards;
        for (const QByteArray &f : door->ReceivedFrames)
            if (f.mid(1, 2) == "DC" && (cards.isEmpty() || cards.last() != QString::fromLatin1(f.mid(3, 6))))
                cards << QString::fromLatin1(f.mid(3, 6));
        return cards;
    }
    QString markOf(const QString &card) { return cell("select coalesce(spare2, ''), name from cards where card_number=:c", {{"c", card}}); }
    // Cards around today (2026-03-10).
    void aroundToday()
    {
        const QDate d = today();
        holder("A1", "000001", "Expires Today", d.addDays(-30), d);
        holder("A2", "000002", "*Starts Today", d, d.addDays(30), "S-");
        holder("A3", "000003", "Future", d.addDays(1), d.addDays(30));
        holder("A4", "000004", "*Gone", d.addDays(-30), d.addDays(-1), "S");
        holder("A5", "000005", "Done", d.addDays(-30), d.addDays(30), "T");
        holder("A6", "000006", "Open Ended", QDate(), QDate());
    }
    TCardValidity upkeep{db};
    TCardProgress progress;
    CardStepRecorder steps;
    TSimulatedControllers line{db};
    TSimController *door = nullptr;
    QStringList Audit;
};
}

TEST_P(Validity, StartUpScanAsksPerCardAndMarks)
{
    aroundToday();
    Answers = {0, 0}; // Yes, Yes
    upkeep.DeleteExpiredCards();
    // A card without a start date became valid on no day: it is not asked about.
    EXPECT_EQ(Shown, (QStringList{"Card 000001 Expired, Delete from Readers ?", "Card 000002 Is Valid Now, Install to Readers ?",
                                  "1 Cards Expired and 1 Cards become Valid."}));
    EXPECT_EQ(removed(), (QStringList{"000001"}));
    EXPECT_EQ(steps.Sent, (QStringList{"+000002"}));
    EXPECT_EQ(markOf("000001"), "S|*Expires Today");
    EXPECT_EQ(markOf("000002"), "T-|Starts Today");
    EXPECT_EQ(markOf("000003"), "|Future");
    EXPECT_EQ(markOf("000006"), "|Open Ended");
    EXPECT_TRUE(folder.logLines().join('\n').contains("StartUp : Delete Expired Card 000001"));
}

TEST_P(Validity, AllAnswersTheRestAndCancelStillSummarises)
{
    aroundToday();
    Answers = {3}; // All
    upkeep.DeleteExpiredCards();
    EXPECT_EQ(Shown, (QStringList{"Card 000001 Expired, Delete from Readers ?", "1 Cards Expired and 1 Cards become Valid."}));
    EXPECT_EQ(steps.Sent, (QStringList{"+000002"}));

    ASSERT_TRUE(kind->exec("update cards set spare2=''"));
    Shown.clear();
    Answers = {0, 2}; // Yes, then Cancel
    upkeep.DeleteExpiredCards();
    EXPECT_EQ(Shown, (QStringList{"Card 000001 Expired, Delete from Readers ?", "Card 000002 Is Valid Now, Install to Readers ?",
                                  "1 Cards Expired and 0 Cards become Valid."}));
    // A failed removal still counts, leaves the card unmarked and a stop ends the scan at once.
    ASSERT_TRUE(kind->exec("update cards set spare2=''"));
    Shown.clear();
    // The door stops answering: the removal fails.
    door->Faults.silent = true;
    Answers = {0, 1, 1, 1, 1};
    upkeep.DeleteExpiredCards();
    EXPECT_EQ(markOf("000001").left(1), "|");
    EXPECT_EQ(Shown.last(), "1 Cards Expired and 0 Cards become Valid.");
    Shown.clear();
    // The progress window's Stop pressed while the first question is open.
    MsgBox::SetResponder([this](const MsgBox::Request &r) {
        Shown << r.text;
        progress.StopFlag = true;
        return 0;
    });
    upkeep.DeleteExpiredCards();
    EXPECT_EQ(Shown, (QStringList{"Card 000001 Expired, Delete from Readers ?"}));
}

// Where the scan's sends are jobs on the line (the station's start), the operator answers
// every question before anything is sent, the cards agreed go as one job once the line is
// free, and the summary comes after that job.
TEST_P(Validity, StartUpScanAsksFirstAndSendsAsOneJobOnTheLine)
{
    aroundToday();
    TLineJobs jobs;
    bool taken = true;
    jobs.LineFree = [&taken] { return !taken; };
    upkeep.Line = &jobs;
    Answers = {0, 0}; // Yes, Yes
    upkeep.DeleteExpiredCards();
    EXPECT_EQ(Shown, (QStringList{"Card 000001 Expired, Delete from Readers ?", "Card 000002 Is Valid Now, Install to Readers ?"}));
    EXPECT_TRUE(removed().isEmpty());
    EXPECT_TRUE(steps.Sent.isEmpty());
    EXPECT_EQ(jobs.Waiting(), 1);
    taken = false;
    jobs.Kick();
    ASSERT_TRUE(PumpUntil([this] { return Shown.size() == 3; }));
    EXPECT_EQ(Shown.last(), "1 Cards Expired and 1 Cards become Valid.");
    EXPECT_EQ(removed(), (QStringList{"000001"}));
    EXPECT_EQ(steps.Sent, (QStringList{"+000002"}));
    EXPECT_EQ(markOf("000002"), "T-|Starts Today");
}

TEST_P(Validity, DailyInstallAndRemoval)
{
    aroundToday();
    holder("A7", "000007", "Fails", today().addDays(-1), today().addDays(5));
    steps.Fail = {"000007"};
    upkeep.InsDelStartExpiryCards();
    QStringList sent = steps.Sent;
    sent.sort();
    // The card without dates was installed when it was given: no day makes it valid again.
    EXPECT_EQ(sent, (QStringList{"+000002", "+000007", "-000001"}));
    EXPECT_EQ(markOf("000001"), "S|*Expires Today");
    EXPECT_EQ(markOf("000002"), "T-|Starts Today");
    EXPECT_EQ(markOf("000006"), "|Open Ended");
    EXPECT_EQ(markOf("000007"), "|Fails");
    EXPECT_TRUE(Audit.contains("Auto Install / Card:000002"));
    EXPECT_TRUE(Audit.contains("Auto Delete / Card:000001"));
    const QString log = folder.logLines().join('\n');
    const QString who = server() ? "Starts Today" : "A2";
    EXPECT_TRUE(log.contains(who + " Started & Installed."));
    EXPECT_TRUE(log.contains((server() ? "Expires Today" : "A1") + QString(" Expired & Deleted.")));
    EXPECT_TRUE(log.contains((server() ? "Fails" : "A7") + QString(" - Failed to install.")));
    EXPECT_TRUE(log.contains("Start/Expiry Date Enforcement Started."));
    EXPECT_TRUE(log.contains("Start/Expiry Date Enforcement Ended."));
    // Done once: the next day's pass sends nothing again; a removed card whose expiry moves
    // into the future is installed again.
    steps.Sent.clear();
    steps.Fail.clear();
    ASSERT_TRUE(kind->exec("update cards set spare2='T' where card_number='000007'"));
    TestClock::Set(QDateTime(today().addDays(1), QTime(0, 0, 5)));
    ASSERT_TRUE(kind->exec("update cards set expiry_date=:e where card_number='000001'", {{"e", date(today().addDays(100))}}));
    upkeep.InsDelStartExpiryCards();
    EXPECT_EQ(steps.Sent, (QStringList{"+000001", "+000003"}));
    EXPECT_EQ(markOf("000001"), "T|Expires Today");
}

// Cases of the server database only.
class ValidityOnServer : public Validity {};
INSTANTIATE_TEST_SUITE_P(Server, ValidityOnServer, ::testing::Values(DbKind::Server), KindName);

TEST_P(ValidityOnServer, SkipOptionsOfTheServerPass)
{
    holder("OLD", "000001", "Old", today().addDays(-400), today().addDays(10));
    holder("NEW", "000002", "New", today().addDays(-5), today().addDays(10));
    holder("OLDX", "000003", "Old Expired", today().addDays(-400), today().addDays(-300));
    IniCfg.Options.ExpSkipCardBef = today().addDays(-10).toString("yyyyMMdd");
    IniCfg.Options.ExpSkipDelCardBef = today().addDays(-10).toString("yyyyMMdd");
    upkeep.InsDelStartExpiryCards();
    EXPECT_EQ(steps.Sent, (QStringList{"+000002"}));
}

// Cases of the local tables only.
class ValidityOnLocal : public Validity {};
INSTANTIATE_TEST_SUITE_P(Local, ValidityOnLocal, ::testing::Values(DbKind::Local), KindName);

TEST_P(ValidityOnLocal, MarksGoToTheTableThatWasRead)
{
    FirstLastNames = true;
    holder("E", "000001", "Expired", today().addDays(-3), today(), QString(), "IntCards");
    upkeep.InsDelStartExpiryCards();
    EXPECT_EQ(cell("select spare2, name from IntCards"), "S|*Expired");
}

TEST_P(Validity, InactiveCardsAreRemovedAndDemotedEachDay)
{
    CardInactiveDays = 10;
    holder("IDLE", "000001");
    holder("RECENT", "000002");
    holder("EXEMPT", "000003");
    holder("NEWBIE", "000004");
    for (const auto &[staff, card, last, status] : QList<std::tuple<QString, QString, QString, QString>>{
             {"IDLE", "000001", "20260227", "A"},    // eleven days
             {"RECENT", "000002", "20260228", "A"},  // exactly ten days: the cut-off itself
             {"EXEMPT", "000003", "20250101", "E"},
             {"ORPHAN", "000099", "20260101", "A"}})
        ASSERT_TRUE(kind->exec("insert into cdactive (staff_number, card_number, last_active_date, status) values (:s, :c, :l, :t)",
                               {{"s", staff}, {"c", card}, {"l", last}, {"t", status}}));
    upkeep.PrepareInactiveCards();
    EXPECT_EQ(rows("select staff_number, last_active_date, status from cdactive order by staff_number"),
              (QStringList{"EXEMPT|20250101|E", "IDLE|20260227|A", "NEWBIE|20260310|A", "RECENT|20260228|A"}));
    upkeep.DeleteInactiveCards();
    EXPECT_EQ(removed(), (QStringList{"000001"}));
    EXPECT_EQ(cell("select access_level from cards where staff_number='IDLE'"), "No Acc");
    EXPECT_TRUE(folder.logLines().join('\n').contains(
        "Inactive: 000001 was removed from controllers for staff IDLE with accessibility [Acc All]"));
    // The next day: removed and demoted again, and the ten-day card is now idle too.
    TestClock::Set(QDateTime(today().addDays(1), QTime(0, 0, 5)));
    door->ReceivedFrames.clear();
    door->Faults.silent = true;
    upkeep.DeleteInactiveCards();
    EXPECT_EQ(removed(), (QStringList{"000001", "000002"}));
    EXPECT_TRUE(folder.logLines().join('\n').contains("Inactive: card removal failed. [000002]"));
    EXPECT_EQ(cell("select access_level from cards where staff_number='RECENT'"), "Acc All");
}

TEST_P(Validity, ExpiryNotices)
{
    IniCfg.Notifications.ExpiryDays = 7;
    TestClock::Set(QDateTime(QDate(2026, 3, 10), QTime(16, 48))); // 2.3 days before the 13th
    holder("A", "000001", "Soon", QDate(2026, 1, 1), QDate(2026, 3, 13));
    holder("B", "000002", "Gone", QDate(2026, 1, 1), QDate(2026, 3, 9));
    holder("C", "000003", "Later", QDate(2026, 1, 1), QDate(2026, 4, 1));
    holder("D", "000004", "Never", QDate(2026, 1, 1), QDate());
    QStringList shown;
    bool opened = false;
    upkeep.Hooks.ClearNotice = [&] { shown.clear(); };
    upkeep.Hooks.AddNotice = [&](const QString &l) { shown << l; };
    upkeep.Hooks.ShowNotice = [&] { opened = true; };
    upkeep.RetrieveNotice();
    EXPECT_EQ(shown, (QStringList{"000002 Gone already expired.", "000001 Soon will expire in 3 days"}));
    EXPECT_TRUE(opened);
    IniCfg.Notifications.ExpiryDays = 0;
    EXPECT_TRUE(upkeep.RetrieveNotice().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, Validity, ::testing::Values(DbKind::Local, DbKind::Server), KindName);
