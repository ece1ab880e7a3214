// The scheduled card imports: the pending card jobs carried out, the import table of an
// outside system, the file and store imports on their timer.

#include "HolderKindTest.h"
#include "CardStepRecorder.h"
#include "SimulatedControllers.h"
#include "access/ImportedCards.h"
#include "access/ScheduledImports.h"
#include "comm/commands/CardProgress.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/LineJobs.h"
#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/StopWaits.h"
#include "platform/Clock.h"

#include <QDateTime>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>

#include <atomic>
#include <thread>

namespace {
class CardJobsRun : public HolderKindTest {
protected:
    void job(const QString &card, const QString &act)
    {
        ASSERT_TRUE(kind->exec("insert into cardmgmt (card_number, act, spare1, spare2) values (:c, :a, '', '')", {{"c", card}, {"a", act}}));
    }
    // The card's jobs taken for the run holding claim, which then holds the text written.
    bool takes(const QString &card, QString &claim)
    {
        const CardJobs::TCardClaim taken = CardJobs::ClaimCard(db, card, claim);
        if (taken.Result == CardJobs::TCardClaim::Outcome::Taken) claim = taken.Claim;
        return taken.Result == CardJobs::TCardClaim::Outcome::Taken;
    }
    CardStepRecorder steps;
};
}

TEST_P(CardJobsRun, EachJobByItsCode)
{
    holder("SA", "000001");
    holder("SD", "000002");
    holder("SS", "000003");
    holder("SF", "000005");
    for (const auto &[card, act] : QList<std::pair<QString, QString>>{
             {"000001", "A"}, {"000002", "D"}, {"000003", "S"}, {"000004", "A"}, {"000005", "D"}, {"000006", "S"}, {"000007", "X"}})
        job(card, act);
    steps.Fail = {"000004", "000005", "000006"};
    IniCfg.Cards.ImpInsCardOnly = true;
    TScheduledImports imports(db);
    TCardProgress progress;
    progress.Show(true);
    imports.Progress = &progress;
    EXPECT_TRUE(imports.InsDelImportedCards(true));
    EXPECT_EQ(steps.Sent, (QStringList{"+000001", "-000002", "-000003", "+000004", "-000005", "-000006"}));
    // Failed installs and suspensions and unknown codes stay for the next run; a deletion is
    // done in the database before its send, and a removal that failed is the card sender's
    // to retry.
    EXPECT_EQ(jobs(), (QStringList{"000004:A", "000006:S", "000007:X"}));
    // "D" deletes the holder, also when the controllers did not take the removal; "S" keeps it.
    EXPECT_EQ(rows("select staff_number from cards order by staff_number"), (QStringList{"SA", "SS"}));
    const QString log = folder.logLines().join('\n');
    for (const char *line : {"Imported 000001: Installed.", "Imported 000002: Deleted.", "Imported 000003: Suspended.",
                             "Imported 000004: Failed to install.",
                             "Imported 000005: Deleted; not removed from every controller yet, sent again later.",
                             "Imported 000006: Faild to delete(Suspend)."})
        EXPECT_TRUE(log.contains(QLatin1String(line))) << line;
    EXPECT_TRUE(steps.PureCardOnlySeen);
    EXPECT_FALSE(steps.PureCardOnly);
    EXPECT_FALSE(progress.Visible);
    EXPECT_TRUE(Shown.isEmpty());
}

// Between two holders' sends the jobs waiting for the line (an operator's door, a browser's
// command) go first, through the station's command layer and its line queue; the import's
// sends go on after them, each once. A job let through is sent whole, not as the import's
// cards alone are.
TEST_P(CardJobsRun, JobsWaitingForTheLineGoBetweenTwoHolders)
{
    IniCfg.Cards.ImpInsCardOnly = true;
    bool doorPureCardOnly = true;
    for (const char *card : {"000001", "000002", "000003"}) {
        holder(QStringLiteral("S") + card, card);
        job(card, "A");
    }
    TSimulatedControllers line{db};
    ASSERT_NO_FATAL_FAILURE(line.Open(folder.path()));
    TLineJobs lineJobs;
    line.Commands.Jobs = &lineJobs;
    TScheduledImports imports(db);
    imports.Commands = &line.Commands;
    imports.Line = &lineJobs;
    QStringList order;
    CardSteps().DeleteSendOneCard = [&](bool install, const QString &card, const QString &, TCommandReport) {
        order << (install ? QStringLiteral("+") : QStringLiteral("-")) + card;
        // A door command is given while the first holder's card goes out.
        if (order.size() == 1)
            lineJobs.Submit(QStringLiteral("door"), [&] {
                order << QStringLiteral("door");
                doorPureCardOnly = steps.PureCardOnly;
                return true;
            });
        return true;
    };
    bool carried = false;
    ASSERT_TRUE(lineJobs.Submit(QStringLiteral("imported cards"), [&] { return carried = imports.InsDelImportedCards(true); }));
    EXPECT_TRUE(carried);
    EXPECT_EQ(order, (QStringList{"+000001", "door", "+000002", "+000003"}));
    EXPECT_FALSE(doorPureCardOnly);
    EXPECT_TRUE(steps.PureCardOnlySeen);
    EXPECT_EQ(lineJobs.Waiting(), 0);
    EXPECT_TRUE(jobs().isEmpty());
}

// What an import takes away goes out without waiting: the removals, the installs that
// revoke (the holder's levels, dates or card changed) and every card of a deleted holder,
// second card included; the plain installs wait for their run.
TEST_P(CardJobsRun, RevocationsGoOutAloneAndADeletedHoldersEveryCardLeaves)
{
    const struct SecondCards {
        SecondCards() { SecondCardOn = true; }
        ~SecondCards() { SecondCardOn = false; }
    } secondCards;
    holder("SA", "000001");
    holder("SR", "000002");
    holder("SD", "000003");
    ASSERT_TRUE(kind->exec("insert into cardext (staff_number, cp_card, cp_access) values ('SD', '000033', 'Staff')"));
    job("000001", "A");
    ASSERT_TRUE(kind->exec("insert into cardmgmt (card_number, act, spare1, spare2) values ('000002', 'A', 'R', '')"));
    job("000003", "D");
    TScheduledImports imports(db);
    EXPECT_TRUE(imports.InsDelImportedCards(true, true));
    EXPECT_EQ(steps.Sent, (QStringList{"+000002", "-000003", "-000033"}));
    EXPECT_EQ(jobs(), QStringList{"000001:A"});
    EXPECT_EQ(rows("select staff_number from cards order by staff_number"), (QStringList{"SA", "SR"}));
    EXPECT_TRUE(rows("select cp_card from cardext").isEmpty());
    EXPECT_TRUE(Shown.isEmpty());
}

TEST_P(CardJobsRun, AJobQueuedWhileTheSendsRunIsKept)
{
    holder("S1", "000001");
    job("000001", "A");
    TScheduledImports imports(db);
    bool inner = true;
    // While the install goes out, an import asks for the card's removal and for the jobs.
    CardSteps().DeleteSendOneCard = [&](bool, const QString &card, const QString &, TCommandReport) {
        TImportedCardWriter writer(db, TImportedCardWriter::Source::File);
        TImportedCard line;
        line.Op = "D";
        line.Staff = "S1";
        line.Card = card;
        writer.DeleteCard(1, line);
        inner = imports.InsDelImportedCards(true);
        return true;
    };
    EXPECT_TRUE(imports.InsDelImportedCards(true));
    EXPECT_FALSE(inner);
    EXPECT_EQ(jobs(), (QStringList{"000001:D"}));
}

// The stations of an installation share the jobs: a second station carrying the jobs out while
// the first sends its first card (a client's own file import beside its server's scheduled
// one) sends the cards the first has not taken, and the first leaves those: each card goes once
// and every job is done.
TEST_P(CardJobsRun, TwoStationsCarryingTheSameJobsOutSendEachCardOnce)
{
    for (const char *card : {"000001", "000002", "000003"}) {
        holder(QStringLiteral("S") + card, card);
        job(card, "A");
    }
    TScheduledImports first(db), second(db);
    QStringList sent;
    bool secondRan = false;
    CardSteps().DeleteSendOneCard = [&](bool, const QString &card, const QString &, TCommandReport) {
        sent << card;
        if (!secondRan) {
            secondRan = true;
            EXPECT_TRUE(second.InsDelImportedCards(true));
        }
        return true;
    };
    EXPECT_TRUE(first.InsDelImportedCards(true));
    EXPECT_TRUE(secondRan);
    sent.sort();
    EXPECT_EQ(sent, (QStringList{"000001", "000002", "000003"}));
    EXPECT_TRUE(jobs().isEmpty()) << jobs().join(' ').toStdString();
}

// A job another station took a moment ago is left to it; one a station took an hour ago and
// never finished (it stopped in the middle) is taken over; a job whose send failed is given
// back for the next run, whichever station runs it. A change queued for a card while a
// station carries its job out is a job of its own, sent after it.
TEST_P(CardJobsRun, AJobAnotherStationTookIsLeftToItUnlessItStoppedWithIt)
{
    for (const char *card : {"000001", "000002", "000003"}) {
        holder(QStringLiteral("S") + card, card);
        job(card, "A");
    }
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    ASSERT_TRUE(kind->exec("update cardmgmt set spare2=:c where card_number='000001'", {{"c", QString::number(now - 5) + ":busy"}}));
    ASSERT_TRUE(kind->exec("update cardmgmt set spare2=:c where card_number='000002'", {{"c", QString::number(now - 3600) + ":gone"}}));
    steps.Fail = {"000003"};
    TScheduledImports imports(db);
    EXPECT_TRUE(imports.InsDelImportedCards(true));
    steps.Sent.sort();
    EXPECT_EQ(steps.Sent, (QStringList{"+000002", "+000003"}));
    EXPECT_EQ(jobs(), (QStringList{"000001:A", "000003:A"}));
    EXPECT_EQ(rows("select card_number from cardmgmt where coalesce(trim(spare2), '')=''"), QStringList{"000003"});

    // The holder of the card the other station is sending changes: the change waits as a job
    // of its own, which the next run sends; the other station's end takes only its own.
    TImportedCardWriter writer(db, TImportedCardWriter::Source::File);
    TImportedCard line;
    line.Op = "A";
    line.Staff = "S000001";
    line.Card = "000001";
    line.Name = "Renamed";
    ASSERT_TRUE(writer.AddCard(1, line));
    EXPECT_EQ(rows("select card_number from cardmgmt where card_number='000001'").size(), 2);
    CardJobs::DeleteClaimed(db, "000001", "A", QString::number(now - 5) + ":busy");
    steps.Sent.clear();
    steps.Fail.clear();
    EXPECT_TRUE(imports.InsDelImportedCards(true));
    steps.Sent.sort();
    EXPECT_EQ(steps.Sent, (QStringList{"+000001", "+000003"}));
    EXPECT_TRUE(jobs().isEmpty()) << jobs().join(' ').toStdString();
}

// A job's claim is stamped and aged by the database's clock, the one every station on it
// shares, whatever the stations' own clocks say: a claim made moments ago (or a little ahead,
// two stations' stamps apart) is left to its station; one older than the bound, or stamped
// far ahead by a station that wrote its own clock's time, is taken over. A long run stamps
// each job as it takes it, so a job it holds now is left to it however long ago the run began,
// and taken over once that job's own claim has aged past the bound.
TEST_P(CardJobsRun, AClaimIsStampedAndAgedByTheDatabasesClock)
{
    const auto databaseSecs = [&] {
        return cell(server() ? "select cast(floor(extract(epoch from clock_timestamp())) as bigint)" : "select cast(strftime('%s', 'now') as integer)")
            .toLongLong();
    };
    // This station's own clock runs two hours ahead of the database's.
    TestClock::Set(Now().addSecs(7200));
    const auto released = qScopeGuard([] { TestClock::Release(); });
    struct Case {
        const char *name;
        qint64 madeFromNow; // by the database's clock
        const char *mark;
        bool taken;
    };
    const Case cases[] = {
        {"made moments ago", -5, "busy", false},
        {"a little ahead", 30, "skew", false},
        {"older than the bound", -(CardJobs::ClaimStaleSecs + 60), "gone", true},
        {"two hours behind", -7200, "late", true},
        {"two hours ahead", 7200, "ahead", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(kind->exec("delete from cardmgmt"));
        job("000001", "A");
        const QString seen = QString::number(databaseSecs() + c.madeFromNow) + QLatin1Char(':') + QLatin1String(c.mark);
        ASSERT_TRUE(kind->exec("update cardmgmt set spare2=:c", {{"c", seen}}));
        QString claim = CardJobs::NewClaim(db);
        EXPECT_EQ(takes("000001", claim), c.taken);
        const QString stored = cell("select spare2 from cardmgmt");
        if (!c.taken) {
            EXPECT_EQ(stored, seen);
            continue;
        }
        // Taken, and stamped by the database's clock with the taking run's mark.
        EXPECT_EQ(stored, claim);
        EXPECT_LE(qAbs(stored.section(':', 0, 0).toLongLong() - databaseSecs()), 5) << stored.toStdString();
        EXPECT_NE(stored.section(':', 1), QLatin1String(c.mark));
    }

    // A run that began an hour ago takes a job now: the job's claim is fresh.
    ASSERT_TRUE(kind->exec("delete from cardmgmt"));
    job("000002", "A");
    const QString runClaim = QString::number(databaseSecs() - 3600) + QStringLiteral(":longrun");
    QString held = runClaim;
    ASSERT_TRUE(takes("000002", held));
    EXPECT_EQ(held.section(':', 1), QStringLiteral("longrun"));
    EXPECT_LE(qAbs(held.section(':', 0, 0).toLongLong() - databaseSecs()), 5) << held.toStdString();
    // The run's own job stays its own; another station leaves it.
    QString again = runClaim;
    EXPECT_TRUE(takes("000002", again));
    EXPECT_EQ(again, held);
    QString other = CardJobs::NewClaim(db);
    EXPECT_FALSE(takes("000002", other));
    // Its claim ages past the bound on the database's clock: the run stopped with it.
    ASSERT_TRUE(kind->exec("update cardmgmt set spare2=:c",
                           {{"c", QString::number(databaseSecs() - CardJobs::ClaimStaleSecs - 60) + QStringLiteral(":longrun")}}));
    EXPECT_TRUE(takes("000002", other));
    EXPECT_EQ(cell("select spare2 from cardmgmt"), other);
    // The stopped run's end does not take the job from its new holder; the new holder's does.
    CardJobs::DeleteClaimed(db, "000002", "A", held);
    EXPECT_EQ(rows("select card_number from cardmgmt"), QStringList{"000002"});
    EXPECT_TRUE(CardJobs::DeleteClaimed(db, "000002", "A", other));
    EXPECT_TRUE(rows("select card_number from cardmgmt").isEmpty());
}

// A claim made moments ago by a process of this computer that is gone (its station was
// killed in the middle of the job) is taken over at once; one of a process still there, or of
// another computer, is left until it ages past the bound.
TEST_P(CardJobsRun, AClaimOfAGoneProcessOfThisComputerIsTakenOverAtOnce)
{
    QProcess gone;
    gone.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(gone.waitForStarted(30000));
    const qint64 gonePid = gone.processId();
    gone.kill();
    ASSERT_TRUE(gone.waitForFinished(30000));
    QProcess there;
    there.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(there.waitForStarted(30000));
    const auto stop = qScopeGuard([&] {
        there.kill();
        there.waitForFinished(5000);
    });
    // The mark of a run: where NewClaim makes it, with the process put in.
    const QString mine = CardJobs::NewClaim(db);
    const QString computer = mine.section(':', 1).section('.', 0, 0);
    ASSERT_FALSE(computer.isEmpty()) << mine.toStdString();
    const qint64 now = mine.section(':', 0, 0).toLongLong();
    ASSERT_GT(now, 0);
    const auto claimOf = [&](const QString &where) { return QString::number(now - 5) + QLatin1Char(':') + where + QStringLiteral(".run"); };
    struct Case {
        const char *name;
        QString claim;
        bool taken;
    };
    QList<Case> cases{
        {"a process still there", claimOf(computer + QLatin1Char('.') + QString::number(there.processId())), false},
        {"this process", claimOf(computer + QLatin1Char('.') + QString::number(QCoreApplication::applicationPid())), false},
        {"another computer", claimOf(QStringLiteral("0123456789ab.") + QString::number(there.processId())), false},
        {"an older claim's mark", QString::number(now - 5) + QStringLiteral(":busy"), false},
    };
    cases.append({"a gone process", claimOf(computer + QLatin1Char('.') + QString::number(gonePid)), true});
    for (const Case &c : std::as_const(cases)) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(kind->exec("delete from cardmgmt"));
        job("000001", "A");
        ASSERT_TRUE(kind->exec("update cardmgmt set spare2=:c", {{"c", c.claim}}));
        QString claim = CardJobs::NewClaim(db);
        EXPECT_EQ(takes("000001", claim), c.taken);
        EXPECT_EQ(cell("select spare2 from cardmgmt") == c.claim, !c.taken);
    }
}

// A card's removal is left to the station whose run has it, and the install stored after it
// waits behind it: the card's jobs go in the order stored (else the removal, carried out last,
// would take off the card the install gave). The other cards' jobs go meanwhile.
TEST_P(CardJobsRun, ACardsLaterJobWaitsBehindItsJobAnotherStationHas)
{
    holder("S1", "000001");
    holder("S2", "000002");
    // Stored with the other station's claim, as it took it.
    const QString other = QString::number(QDateTime::currentSecsSinceEpoch()) + QStringLiteral(":0123456789ab.1.other");
    ASSERT_TRUE(kind->exec("insert into cardmgmt (card_number, act, spare1, spare2) values ('000001', 'S', '', :c)", {{"c", other}}));
    job("000001", "A");
    job("000002", "A");
    TScheduledImports imports(db);
    EXPECT_TRUE(imports.InsDelImportedCards(true));
    EXPECT_EQ(steps.Sent, QStringList{"+000002"});
    EXPECT_EQ(jobs(), (QStringList{"000001:A", "000001:S"}));
    // The other station carries the removal out; the next run installs the card.
    ASSERT_TRUE(CardJobs::DeleteClaimed(db, "000001", "S", other));
    steps.Sent.clear();
    EXPECT_TRUE(imports.InsDelImportedCards(true));
    EXPECT_EQ(steps.Sent, QStringList{"+000001"});
    EXPECT_TRUE(jobs().isEmpty()) << jobs().join(' ').toStdString();
}

// The start gives the line its removals first, then every job: the second run, let through
// between two removals, finds the jobs in hand and goes once the first has ended, on the
// same turn; it is not dropped, and every job is carried out in its order (a card's removal
// and the install stored after it go as the install, with the removals: the card ends
// installed).
TEST_P(CardJobsRun, ARunAskedWhileAnotherIsInHandGoesAfterIt)
{
    holder("S1", "000001");
    holder("S3", "000003");
    holder("S4", "000004");
    job("000003", "S");
    job("000004", "S");
    job("000001", "A");
    job("000003", "A");
    TSimulatedControllers line{db};
    ASSERT_NO_FATAL_FAILURE(line.Open(folder.path()));
    TLineJobs lineJobs;
    line.Commands.Jobs = &lineJobs;
    TScheduledImports imports(db);
    imports.Commands = &line.Commands;
    EXPECT_TRUE(imports.CarryOutOnLine(&lineJobs, QStringLiteral("removals an import left"), true));
    EXPECT_TRUE(imports.CarryOutOnLine(&lineJobs, QStringLiteral("imported card jobs")));
    EXPECT_TRUE(PumpUntil([&] { return !lineJobs.Running() && lineJobs.Waiting() == 0 && jobs().isEmpty(); }, 60000))
        << jobs().join(' ').toStdString();
    EXPECT_EQ(steps.Sent, (QStringList{"+000003", "-000004", "+000001"}));
    EXPECT_TRUE(jobs().isEmpty()) << jobs().join(' ').toStdString();
}

// A card file deletes a holder's card and a later line gives him the card again: the later
// line stands, whatever order the jobs are read in. The holder is kept and the card goes
// out once, as installed; nothing deletes him afterwards.
TEST_P(CardJobsRun, ALaterLineGivingADeletedCardAgainStands)
{
    holder("S1", "000001");
    TImportedCardWriter writer(db, TImportedCardWriter::Source::File);
    TImportedCard line;
    line.Op = "D";
    line.Staff = "S1";
    line.Card = "000001";
    writer.DeleteCard(1, line);
    line.Op = "A";
    line.Name = "Again";
    ASSERT_TRUE(writer.AddCard(2, line));
    TScheduledImports imports(db);
    EXPECT_TRUE(imports.InsDelImportedCards(true));
    EXPECT_EQ(steps.Sent, QStringList{"+000001"});
    EXPECT_TRUE(jobs().isEmpty()) << jobs().join(' ').toStdString();
    EXPECT_EQ(rows("select staff_number from cards"), QStringList{"S1"});
    EXPECT_TRUE(folder.logLines().join('\n').contains(QStringLiteral("Imported 000001: Delete superseded by a later line")));
}

// A file suspends a card and a later line deletes its holder: the deletion is carried out.
TEST_P(CardJobsRun, ADeletionAfterASuspensionOfTheSameCardIsCarriedOut)
{
    holder("S1", "000001");
    TImportedCardWriter writer(db, TImportedCardWriter::Source::File);
    TImportedCard line;
    line.Op = "S";
    line.Staff = "S1";
    line.Card = "000001";
    writer.SuspendCard(1, line);
    line.Op = "D";
    writer.DeleteCard(2, line);
    EXPECT_EQ(jobs(), QStringList{"000001:D"});
    TScheduledImports imports(db);
    EXPECT_TRUE(imports.InsDelImportedCards(true));
    EXPECT_EQ(steps.Sent, QStringList{"-000001"});
    EXPECT_TRUE(jobs().isEmpty());
    EXPECT_TRUE(rows("select staff_number from cards").isEmpty());
}

TEST_P(CardJobsRun, TheStartUpQuestion)
{
    TScheduledImports imports(db);
    // Nothing to do: no question.
    EXPECT_FALSE(imports.InsDelImportedCards(false));
    EXPECT_TRUE(Shown.isEmpty());
    job("000001", "A");
    job("000002", "S");
    Answers = {1};
    EXPECT_FALSE(imports.InsDelImportedCards(false));
    EXPECT_EQ(Shown, (QStringList{"There are 2 cards to be installed/deleted, proceed ?"}));
    EXPECT_TRUE(steps.Sent.isEmpty());
    EXPECT_EQ(jobs().size(), 2);
    Answers = {0};
    EXPECT_TRUE(imports.InsDelImportedCards(false));
    EXPECT_TRUE(jobs().isEmpty());
    // Nothing was carried out: false.
    job("000009", "A");
    steps.Fail = {"000009"};
    EXPECT_FALSE(imports.InsDelImportedCards(true));
}

TEST_P(CardJobsRun, TimersAndTheirState)
{
    TScheduledImports imports(db);
    IniCfg.Cards.AutoSQLCardImportInterval = 4;
    CardImportInterval = 0;
    imports.StartTimers();
    EXPECT_FALSE(imports.SQLCardTimer.isActive());
    EXPECT_FALSE(imports.CardImportTimer.isActive());
    IniCfg.Cards.AutoSQLCardImportInterval = 5;
    CardImportInterval = 5;
    imports.StartTimers();
    EXPECT_TRUE(imports.SQLCardTimer.isActive());
    EXPECT_EQ(imports.SQLCardTimer.interval(), 5000);
    EXPECT_TRUE(imports.CardImportTimer.isActive());
    EXPECT_EQ(imports.CardImportTimer.interval(), 1000);
    EXPECT_EQ(imports.CardImportCountdown, 5);
    CardImportInterval = 0;
}

TEST_P(CardJobsRun, TheCardFileIsImportedOnceThenRemovedOrSetAside)
{
    QDir().mkpath(folder.file("in"));
    IniCfg.Interface.InFolder = folder.file("in") + "/";
    const struct {
        const char *what;
        QList<TCardFileRun> runs; // the import's answers in turn
        QList<int> importedAt;    // the ticks the file was imported at
        const char *left;         // what stays in the folder
    } cases[] = {
        // Read to its end (its jobs may have failed: they wait in cardmgmt): removed.
        {"read through", {TCardFileRun::ReadThrough}, {6}, ""},
        // The run stopped before the end: set aside for a person, not imported again.
        {"stopped", {TCardFileRun::Stopped}, {6}, "_IMPCARD.TXT.failed"},
        // Another import was running: the file waits for the next tick, then goes.
        {"busy, then read", {TCardFileRun::Busy, TCardFileRun::Busy, TCardFileRun::ReadThrough}, {6, 7, 8}, ""},
    };
    for (const auto &c : cases) {
        for (const QString &f : QDir(folder.file("in")).entryList(QDir::Files)) QFile::remove(folder.file("in/" + f));
        TScheduledImports imports(db);
        QList<int> importedAt;
        int tick = 0;
        imports.Hooks.INT_ImportCard = [&](const QString &file) {
            if (!QFile::exists(file)) return TCardFileRun::Missing;
            // "_ImpCard.Txt" in whatever letter case it was dropped.
            if (importedAt.isEmpty()) EXPECT_EQ(file, folder.file("in/_IMPCARD.TXT")) << c.what;
            importedAt << tick;
            return c.runs.value(importedAt.size() - 1, TCardFileRun::ReadThrough);
        };
        folder.write("in/_IMPCARD.TXT", "A,S,1,N,D,P\r\n");
        CardImportInterval = 5;
        imports.StartTimers();
        for (tick = 1; tick <= 21; ++tick) imports.CardImportTimerTimer();
        // Once the first countdown has run out, and never again.
        EXPECT_EQ(importedAt, c.importedAt) << c.what;
        EXPECT_EQ(QDir(folder.file("in")).entryList(QDir::Files).join(','), QString(c.left)) << c.what;
        EXPECT_TRUE(imports.CardImportTimer.isActive()) << c.what;
        // A new file dropped later is imported at the next interval.
        folder.write("in/_ImpCard.Txt", "A,S,2,N,D,P\r\n");
        const int before = int(importedAt.size());
        for (; tick <= 27; ++tick) imports.CardImportTimerTimer();
        EXPECT_EQ(importedAt.size(), before + 1) << c.what;
        imports.CardImportTimer.stop();
    }
    CardImportInterval = 0;
}

TEST_P(CardJobsRun, StoreInterface)
{
    IniCfg.Interface.Code = "P001";
    for (const char *d : {"store", "in/Bak", "out/IN"}) QDir().mkpath(folder.file(d));
    IniCfg.Interface.StoreFolder = folder.file("store") + "/";
    IniCfg.Interface.InFolder = folder.file("in") + "/";
    IniCfg.Interface.OutFolder = folder.file("out") + "/";
    folder.write("store/Store.Dat", " 01 \r\nsecond line\r\n");
    folder.write("in/EM01a.dat", "new a");
    folder.write("in/EM01b.dat", "b");
    folder.write("in/EM02c.dat", "other store");
    folder.write("in/Bak/EM01a.dat", "earlier a");
    folder.write("out/IN/TA01x.dat", "t");
    folder.write("out/IN/TA01y.asc", "u");
    TScheduledImports imports(db);
    ASSERT_TRUE(imports.Zantrel_GetStoreCode());
    EXPECT_EQ(imports.StoreCode, "01");
    QStringList imported, answers;
    imports.Hooks.INT_ImportCard = [&](const QString &f) {
        imported << QFileInfo(f).fileName();
        return TCardFileRun::ReadThrough;
    };
    imports.Hooks.Queue_PutDone = [&](const QString &a) { answers << a; };
    TestClock::Set(QDateTime(QDate(2026, 3, 10), QTime(14, 5, 9)));
    // A waiting request runs at the next tick whatever the countdown, and is answered.
    CardImportInterval = 30;
    imports.CardImportCountdown = 20;
    const QString request = QString(25, QLatin1Char('.')) + QStringLiteral("10.0.0.9:REQ00000000001") + QStringLiteral("$A");
    imports.PendingStoreImport = request;
    imports.CardImportTimerTimer();
    EXPECT_EQ(imported, (QStringList{"EM01a.dat", "EM01b.dat"}));
    EXPECT_EQ(answers, (QStringList{"10.0.0.9:REQ00000000001Y$A"}));
    EXPECT_TRUE(imports.PendingStoreImport.isEmpty());
    EXPECT_EQ(imports.CardImportCountdown, 29);
    // The earlier copy in Bak stays; the new one sits beside it and is not imported again.
    EXPECT_EQ(folder.read("in/Bak/EM01a.dat"), "earlier a");
    EXPECT_EQ(folder.read("in/Bak/EM01a_1.dat"), "new a");
    EXPECT_FALSE(QFile::exists(folder.file("in/EM01a.dat")));
    EXPECT_TRUE(folder.logLines().join('\n').contains("kept as EM01a_1.dat"));
    imports.PendingStoreImport = request;
    imports.CardImportTimerTimer();
    EXPECT_EQ(answers.last(), "10.0.0.9:REQ00000000001N$A");
    // The periodic run also moves the transaction files out, named by the time.
    imports.CardImportCountdown = 0;
    imports.CardImportTimerTimer();
    EXPECT_EQ(folder.read("out/TA01x140509.dat"), "t");
    EXPECT_EQ(folder.read("out/TA01y140509.asc"), "u");
    // A run while another is going is refused.
    imports.StoreImportBusy = true;
    EXPECT_FALSE(imports.Zantrel_ImportCard(false, QString()));
    imports.StoreImportBusy = false;
    // The periodic imports off (interval 0): a request still starts the timer and is
    // answered at its tick, and no periodic import follows.
    CardImportInterval = 0;
    imports.CardImportTimer.stop();
    folder.write("out/IN/TA01z.dat", "v");
    imports.TakeStoreImport(request);
    EXPECT_TRUE(imports.CardImportTimer.isActive());
    imports.CardImportTimerTimer();
    EXPECT_EQ(answers.last(), "10.0.0.9:REQ00000000001N$A");
    EXPECT_FALSE(imports.CardImportTimer.isActive());
    imports.CardImportTimerTimer();
    EXPECT_TRUE(QFile::exists(folder.file("out/IN/TA01z.dat"))); // no periodic run
    EXPECT_EQ(answers.size(), 3);
}

// A table of jobs far larger than one read of it goes out whole, each job once and the jobs of
// one card in the order they were stored: a card deleted and given again by a later line stays
// installed, the holder kept. A job that fails stays for the next run, and a job stored while
// the run goes on waits for the next run too.
TEST_P(CardJobsRun, ATableOfManyJobsGoesOutOnceInTheOrderStored)
{
    constexpr int many = 2500;
    const QString numbered = server() ? QStringLiteral("lpad(n::text, 6, '0')") : QStringLiteral("substr('000000' || n, -6)");
    ASSERT_TRUE(kind->exec(QStringLiteral("insert into cardmgmt (card_number, act, spare1, spare2) with recursive g(n) as (select 1 union all "
                                          "select n + 1 from g where n < %1) select %2, 'A', '', '' from g")
                               .arg(many)
                               .arg(numbered)));
    holder("AGAIN", "900001");
    job("900001", "D");
    job("900001", "A");
    steps.Fail = {"000700"};
    CardSteps().DeleteSendOneCard = [this, base = CardSteps().DeleteSendOneCard](bool install, const QString &card, const QString &reader,
                                                                                 TCommandReport report) {
        if (steps.Sent.size() == 10) EXPECT_TRUE(kind->exec("insert into cardmgmt (card_number, act, spare1, spare2) values ('900002', 'A', '', '')"));
        return base(install, card, reader, report);
    };
    TScheduledImports imports(db);
    EXPECT_TRUE(imports.InsDelImportedCards(true));
    QStringList sent = steps.Sent;
    sent.removeDuplicates();
    EXPECT_EQ(steps.Sent.size(), many + 1);
    EXPECT_EQ(sent.size(), many + 1);
    EXPECT_TRUE(sent.contains("+900001"));
    EXPECT_FALSE(sent.contains("+900002"));
    EXPECT_FALSE(sent.contains("-900001"));
    EXPECT_EQ(cell("select count(*) from cards where staff_number='AGAIN'"), "1");
    EXPECT_EQ(jobs(), (QStringList{"000700:A", "900002:A"}));
}

// A card file's lines for one holder, one after the other, queue the card's jobs so that the
// card ends as the last line asks: removed when a line deletes or suspends it after a line gave
// it again, the holder gone only when a deletion is not followed by a line giving the card.
TEST_P(CardJobsRun, ACardFilesLinesForOneHolderEndAsTheLastAsks)
{
    struct Case {
        const char *lines;
        const char *sent;
        bool holderKept;
    };
    const Case cases[] = {
        {"DAD", "-000001", false}, {"SAS", "-000001", true}, {"DA", "+000001", true}, {"AS", "-000001", true},
        {"SD", "-000001", false},  {"DS", "-000001", false}, {"DAS", "-000001", true}, {"SA", "+000001", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lines);
        ASSERT_TRUE(kind->exec("delete from cardmgmt"));
        ASSERT_TRUE(kind->exec("delete from cards"));
        holder("S1", "000001");
        TImportedCardWriter writer(db, TImportedCardWriter::Source::File);
        TImportedCard line;
        line.Staff = "S1";
        line.Card = "000001";
        line.Name = "Holder";
        int n = 0;
        for (const QChar op : QString::fromLatin1(c.lines)) {
            line.Op = op;
            if (op == 'A') ASSERT_TRUE(writer.AddCard(++n, line));
            else if (op == 'D') writer.DeleteCard(++n, line);
            else writer.SuspendCard(++n, line);
        }
        steps.Sent.clear();
        TScheduledImports imports(db);
        EXPECT_TRUE(imports.InsDelImportedCards(true));
        EXPECT_EQ(steps.Sent, QStringList{c.sent});
        EXPECT_TRUE(jobs().isEmpty()) << jobs().join(' ').toStdString();
        EXPECT_EQ(cell("select count(*) from cards where staff_number='S1'"), c.holderKept ? "1" : "0");
    }
}

namespace {
// The mark of a run of a process of this computer that is gone: what a station killed in the
// middle of its jobs leaves on them.
QString goneProcessMark(StationDb &db)
{
    QProcess gone;
    gone.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    if (!gone.waitForStarted(30000)) return {};
    const qint64 pid = gone.processId();
    gone.kill();
    gone.waitForFinished(30000);
    const QString computer = CardJobs::NewClaim(db).section(':', 1).section('.', 0, 0);
    return computer + QLatin1Char('.') + QString::number(pid) + QStringLiteral(".killed");
}
} // namespace

// A card's jobs, stored one after the other, end as the last of them asks, whatever the order
// their rows lie in: a job a killed station had taken (its row written again, so moved on the
// server) stands before the jobs stored after it. Only the job that decides is sent; a
// deletion takes the holder unless an install came after it; the table ends empty.
TEST_P(CardJobsRun, ACardsJobsEndAsTheLastStoredAsksWhereverTheirRowsLie)
{
    const QString killed = goneProcessMark(db);
    ASSERT_FALSE(killed.isEmpty());
    struct Case {
        const char *name;
        QStringList acts; // in the order stored; "*" after a code: taken by the killed station
        QStringList sent;
        bool holderKept;
    };
    const Case cases[] = {
        {"removal then install", {"S", "A"}, {"+000001"}, true},
        {"install then removal", {"A", "S"}, {"-000001"}, true},
        {"deletion then install", {"D", "A"}, {"+000001"}, true},
        {"install then deletion", {"A", "D"}, {"-000001"}, false},
        {"deletion then suspension", {"D", "S"}, {"-000001"}, false},
        {"install, removal, install", {"A", "S", "A"}, {"+000001"}, true},
        {"removal taken by a killed station, then install", {"S*", "A"}, {"+000001"}, true},
        {"install taken by a killed station, then removal", {"A*", "S"}, {"-000001"}, true},
        {"deletion taken by a killed station, then install", {"D*", "A"}, {"+000001"}, true},
        {"install taken by a killed station, then deletion", {"A*", "D"}, {"-000001"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(kind->exec("delete from cardmgmt"));
        ASSERT_TRUE(kind->exec("delete from cards"));
        holder("S1", "000001");
        // Jobs of other cards around them, as in a real table.
        job("000002", "A");
        for (const QString &act : c.acts) job("000001", act.left(1));
        job("000003", "A");
        // The killed station's claim is written after the later jobs were stored: on the server
        // the row now lies after theirs.
        for (const QString &act : c.acts)
            if (act.endsWith('*'))
                ASSERT_TRUE(kind->exec("update cardmgmt set spare2=:c where card_number='000001' and act=:a",
                                       {{"c", QString::number(QDateTime::currentSecsSinceEpoch()) + QLatin1Char(':') + killed}, {"a", act.left(1)}}));
        steps.Sent.clear();
        TScheduledImports imports(db);
        EXPECT_TRUE(imports.InsDelImportedCards(true));
        EXPECT_EQ(steps.Sent.filter("000001"), c.sent);
        EXPECT_EQ(steps.Sent.size(), 3);
        EXPECT_TRUE(jobs().isEmpty()) << jobs().join(' ').toStdString();
        EXPECT_EQ(cell("select count(*) from cards where staff_number='S1'"), c.holderKept ? "1" : "0");
    }
}

// A job whose send failed is given back; a job of its card stored while it was out came after
// it and decides with it, so the job given back never goes after a later one: an install that
// failed while a removal was stored leaves the removal alone, a removal that failed while an
// install was stored leaves the install alone; the next run ends the card as the later job asks.
TEST_P(CardJobsRun, AJobGivenBackNeverGoesAfterTheCardsLaterJob)
{
    struct Case {
        const char *name;
        const char *first, *meanwhile;
        const char *left, *next;
    };
    const Case cases[] = {
        {"install failed, removal stored", "A", "S", "000001:S", "-000001"},
        {"removal failed, install stored", "S", "A", "000001:A", "+000001"},
        {"install failed, install stored", "A", "A", "000001:A", "+000001"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(kind->exec("delete from cardmgmt"));
        ASSERT_TRUE(kind->exec("delete from cards"));
        holder("S1", "000001");
        job("000001", c.first);
        TScheduledImports imports(db);
        CardSteps().DeleteSendOneCard = [&](bool, const QString &card, const QString &, TCommandReport) {
            EXPECT_TRUE(kind->exec("insert into cardmgmt (card_number, act, spare1, spare2) values (:c, :a, '', '')", {{"c", card}, {"a", c.meanwhile}}));
            return false;
        };
        EXPECT_FALSE(imports.InsDelImportedCards(true));
        EXPECT_EQ(jobs(), QStringList{c.left});
        EXPECT_EQ(cell("select coalesce(trim(spare2), '') from cardmgmt"), QString());
        CardStepRecorder after;
        EXPECT_TRUE(imports.InsDelImportedCards(true));
        EXPECT_EQ(after.Sent, QStringList{c.next});
        EXPECT_TRUE(jobs().isEmpty()) << jobs().join(' ').toStdString();
    }
}

namespace {
// Makes the database refuse the removal of card jobs (and with rewrites, their rewriting too),
// as a failing statement would; undone by allow().
struct JobRowsRefused {
    KindDb &kind;
    bool server;
    bool refuse(bool rewrites)
    {
        if (server) {
            return kind.exec("create or replace function refuse_jobs() returns trigger language plpgsql as $$ begin raise exception 'jobs held'; end $$") &&
                   kind.exec("create trigger refuse_removal before delete on cardmgmt for each row execute function refuse_jobs()") &&
                   (!rewrites || kind.exec("create trigger refuse_rewrite before update on cardmgmt for each row when (trim(new.spare2) like '%:done') "
                                           "execute function refuse_jobs()"));
        }
        return kind.exec("create trigger refuse_removal before delete on cardmgmt begin select raise(abort, 'jobs held'); end") &&
               (!rewrites || kind.exec("create trigger refuse_rewrite before update on cardmgmt when new.spare2 like '%:done' begin select raise(abort, 'jobs held'); end"));
    }
    void allow()
    {
        for (const char *t : {"refuse_removal", "refuse_rewrite"})
            kind.exec(server ? QStringLiteral("drop trigger if exists %1 on cardmgmt").arg(QLatin1String(t)) : QStringLiteral("drop trigger if exists %1").arg(QLatin1String(t)));
    }
};
} // namespace

// The controllers took a job and its row cannot be removed: the log says so, the job is not
// sent again, not by this station's later runs nor by another station (the row says it was
// carried out, or this station remembers it when the row cannot even say that), and once the
// database lets it the row goes without a send. The other cards' jobs go meanwhile.
TEST_P(CardJobsRun, AJobCarriedOutWhoseRowCannotGoIsNotSentAgain)
{
    struct Case {
        const char *name;
        const char *act;
        bool markRefused;
        const char *sent, *done, *said;
    };
    const Case cases[] = {
        {"install, row marked", "A", false, "+000001", "Installed", "marked as carried out"},
        {"suspension, row marked", "S", false, "-000001", "Suspended", "marked as carried out"},
        {"install, row neither removed nor marked", "A", true, "+000001", "Installed", "neither removed from the jobs table nor marked"},
        {"suspension, row neither removed nor marked", "S", true, "-000001", "Suspended", "neither removed from the jobs table nor marked"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(kind->exec("delete from cardmgmt"));
        ASSERT_TRUE(kind->exec("delete from cards"));
        holder("S1", "000001");
        job("000001", c.act);
        JobRowsRefused refused{*kind, server()};
        const auto allowed = qScopeGuard([&] { refused.allow(); });
        ASSERT_TRUE(refused.refuse(c.markRefused));
        steps.Sent.clear();
        const qsizetype logged = folder.logLines().size();
        TScheduledImports imports(db);
        EXPECT_TRUE(imports.InsDelImportedCards(true));
        EXPECT_EQ(steps.Sent, QStringList{c.sent});
        const QString log = folder.logLines().mid(logged).join('\n');
        EXPECT_TRUE(log.contains(QStringLiteral("Imported 000001: %1; its job could").arg(QLatin1String(c.done)))) << log.toStdString();
        EXPECT_TRUE(log.contains(QLatin1String(c.said))) << log.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("Imported 000001: %1.").arg(QLatin1String(c.done)))) << log.toStdString();
        EXPECT_EQ(jobs(), QStringList{QStringLiteral("000001:") + c.act});
        // A later run of this station, with another card's job: that one goes, this one not.
        job("000002", "A");
        EXPECT_TRUE(imports.InsDelImportedCards(true));
        EXPECT_EQ(steps.Sent, (QStringList{c.sent, "+000002"}));
        // Another station leaves it too when the row says it was carried out.
        if (!c.markRefused) {
            TScheduledImports other(db);
            other.InsDelImportedCards(true);
            EXPECT_EQ(steps.Sent, (QStringList{c.sent, "+000002"}));
        }
        // The database lets it: the row goes, nothing is sent.
        refused.allow();
        EXPECT_TRUE(imports.InsDelImportedCards(true));
        EXPECT_EQ(steps.Sent, (QStringList{c.sent, "+000002"}));
        EXPECT_TRUE(jobs().isEmpty()) << jobs().join(' ').toStdString();
        EXPECT_TRUE(folder.logLines().mid(logged).join('\n').contains(QStringLiteral("Imported 000001: carried out by an earlier run; its job is removed now")));
    }
}

// The data file is busy with another station's writing when a job's row is to go: the removal
// is tried again once the other writer lets go, the job is logged as carried out once its row
// has gone, and it is sent once.
TEST_P(CardJobsRun, ARowRemovalTheDataFileHeldBackIsTriedAgain)
{
    if (server()) GTEST_SKIP() << "the server's removal waits for a lock instead of failing";
    holder("S1", "000001");
    job("000001", "A");
    const QString file = db.Database1.Handle().databaseName();
    std::atomic<bool> locking{false}, release{false};
    std::thread writer;
    const auto joined = qScopeGuard([&] {
        release = true;
        if (writer.joinable()) writer.join();
    });
    CardSteps().DeleteSendOneCard = [&](bool install, const QString &card, const QString &, TCommandReport) {
        steps.Sent << (install ? QStringLiteral("+") : QStringLiteral("-")) + card;
        // Another station begins writing as the controller answers, and ends a little after
        // the station's first try has given up.
        writer = std::thread([&] {
            const QString name = QStringLiteral("busy_writer");
            {
                QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                other.setDatabaseName(file);
                if (other.open()) {
                    QSqlQuery q(other);
                    locking = q.exec(QStringLiteral("begin immediate"));
                    for (int waited = 0; waited < 7000 && !release; waited += 50) QThread::msleep(50);
                    q.exec(QStringLiteral("rollback"));
                }
                other.close();
            }
            QSqlDatabase::removeDatabase(name);
            locking = true;
        });
        while (!locking) QThread::msleep(10);
        return true;
    };
    TScheduledImports imports(db);
    EXPECT_TRUE(imports.InsDelImportedCards(true));
    EXPECT_EQ(steps.Sent, QStringList{"+000001"});
    EXPECT_TRUE(jobs().isEmpty()) << jobs().join(' ').toStdString();
    const QString log = folder.logLines().join('\n');
    EXPECT_TRUE(log.contains(QStringLiteral("Imported 000001: Installed."))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("locked"))) << "the first try met the other writer\n" << log.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Kinds, CardJobsRun, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

// The import table lives in the server database.
namespace {
class TableImport : public CardJobsRun {
protected:
    // `count` install rows: staff numbers `staff` + 00001 on, cards 000001 on, names `name` + " 1" on.
    void installRows(int count, const char *staff, const char *name)
    {
        ASSERT_TRUE(kind->exec(QStringLiteral("insert into int_card_import (operation_Code, staff_number, card_number, name, department, job_title, "
                                              "Misc, Pin, Access_Level, starting_date, expiry_date) select 'A', cast(:s as text) || lpad(g::text, 5, '0'), "
                                              "lpad(g::text, 6, '0'), cast(:n as text) || ' ' || g, 'Sales', 'Clerk', '', '', '', '20240101', '' "
                                              "from generate_series(1, cast(:c as int)) g"),
                               {{QStringLiteral("s"), QString::fromLatin1(staff)}, {QStringLiteral("n"), QString::fromLatin1(name)}, {QStringLiteral("c"), count}}));
    }
    void row(const QStringList &v)
    {
        QVariantMap p;
        for (int i = 0; i < v.size(); ++i) p[QStringLiteral("v%1").arg(i)] = v[i];
        ASSERT_TRUE(kind->exec("insert into int_card_import (operation_Code, staff_number, card_number, name, department, job_title, Misc, "
                               "Pin, Access_Level, starting_date, expiry_date) values (:v0, :v1, :v2, :v3, :v4, :v5, :v6, :v7, :v8, :v9, :v10)",
                               p));
    }
};
}

TEST_P(TableImport, RowsBecomeHoldersAndJobsThatAreCarriedOut)
{
    holder("GONE", "000222", "To Go");
    row({"A", "O'Neil", "000111", "Pat O'Neil", "R&D", "Eng", "misc", "", "", "20260101", ""});
    row({"D", "GONE", "000222", "", "", "", "", "", "", "", ""});
    row({"S", "X", "000333", "", "", "", "", "", "", "", ""});
    TScheduledImports imports(db);
    // Rows the outside system adds while the import runs wait for the next one.
    bool added = false;
    imports.Hooks.WriteToAuditTrail = [&](const QString &, const QString &) {
        if (!added) row({"A", "LATE", "000444", "Late", "", "", "", "", "", "", ""});
        added = true;
    };
    steps.Fail = {"000333"};
    imports.SQLImportCards();
    EXPECT_EQ(cell("select name, user1, user2, user4, pin, access_level, floor_access from cards where staff_number=:s", {{"s", "O'Neil"}}),
              "Pat O'Neil|R&D|Eng|misc|0000|Acc All|No Acc");
    EXPECT_EQ(cell("select count(*) from cards where staff_number='GONE'"), "0");
    steps.Sent.sort();
    EXPECT_EQ(steps.Sent, (QStringList{"+000111", "-000222", "-000333"}));
    EXPECT_EQ(jobs(), (QStringList{"000333:S"}));
    EXPECT_EQ(rows("select staff_number from int_card_import"), (QStringList{"LATE"}));
    EXPECT_TRUE(ScanningOn);
}

TEST_P(TableImport, StateMachineAndASecondInstall)
{
    TScheduledImports imports(db);
    QStringList audit;
    imports.Hooks.WriteToAuditTrail = [&](const QString &a, const QString &t) {
        if (a == "Import.Refused") audit << a + " / " + t;
    };
    imports.SQLCardTimer.setInterval(5000);
    imports.SQLCardTimerTimer();
    EXPECT_EQ(imports.CardImportState, 0);
    EXPECT_TRUE(imports.SQLCardTimer.isActive());
    steps.Fail = {"000555"};
    row({"A", "S1", "000555", "One", "", "", "", "", "", "", ""});
    row({"A", "S1", "000555", "One again", "", "", "", "", "", "bad date", ""});
    row({"A", "S1", "000555", "One more", "", "", "", "", "", "", ""});
    imports.SQLCardTimerTimer();
    EXPECT_EQ(imports.CardImportState, 1);
    EXPECT_FALSE(imports.SQLCardTimer.isActive());
    imports.ActionTimerStep(); // polling has not stopped yet
    EXPECT_EQ(imports.CardImportState, 1);
    imports.CardImportState = 2; // the comm engine's start step
    ScanningOn = false;
    // The action timer's turn comes inside a job's or a command's wait: the import waits for a
    // turn where the line is free.
    TSimulatedControllers line{db};
    ASSERT_NO_FATAL_FAILURE(line.Open(folder.path()));
    ASSERT_TRUE(kind->exec("insert into rdrmain (Tag_Name, Controller_Type, Logical_Point, Active) values ('R1', 'OV5500', '3', " +
                           QString(server() ? "'Y'" : "1") + ")"));
    line.Add("R1", "OV5500", 3);
    TLineJobs lineJobs;
    imports.Commands = &line.Commands;
    imports.Line = &lineJobs;
    const auto turnInside = [&](const char *where) {
        SCOPED_TRACE(where);
        bool turned = false;
        const auto turn = [&] {
            imports.ActionTimerStep();
            turned = true;
        };
        if (QByteArray(where) == "job") {
            lineJobs.Submit(QStringLiteral("a job"), [&] {
                turn();
                return true;
            });
        } else {
            QTimer::singleShot(0, turn);
            TReaderTarget r1;
            r1.FromReader = QStringLiteral("R1");
            EXPECT_TRUE(line.Commands.Send_Command(5, r1));
        }
        EXPECT_TRUE(turned);
        EXPECT_EQ(imports.CardImportState, 2);
        EXPECT_EQ(cell("select count(*) from int_card_import"), "3");
        EXPECT_TRUE(steps.Sent.isEmpty());
    };
    turnInside("job");
    turnInside("command");
    ScanningOn = false;
    // The rows are imported at this turn; their jobs go out as long work on the line, which
    // starts from the event loop.
    imports.ActionTimerStep();
    EXPECT_EQ(cell("select count(*) from int_card_import"), "0");
    EXPECT_TRUE(lineJobs.Running() || lineJobs.Waiting() > 0);
    ASSERT_TRUE(PumpUntil([&] { return imports.CardImportState == 0; }, 20000));
    EXPECT_TRUE(imports.SQLCardTimer.isActive());
    EXPECT_TRUE(ScanningOn);
    // One install job for the card however often it came; the bad row is logged and gone.
    EXPECT_EQ(jobs(), (QStringList{"000555:A"}));
    EXPECT_EQ(cell("select name from cards where staff_number='S1'"), "One more");
    EXPECT_EQ(cell("select count(*) from int_card_import"), "0");
    const QString log = folder.logLines().join('\n');
    EXPECT_TRUE(log.contains("<SQLImpC> Row refused row ")) << log.toStdString();
    EXPECT_EQ(audit.size(), 1);
    EXPECT_TRUE(QRegularExpression("^Import.Refused / row [1-3]: 'bad date' is not a valid date$").match(audit.value(0)).hasMatch())
        << audit.join('|').toStdString();
}

TEST_P(TableImport, ARowChangedBetweenReadAndDeleteIsImportedOnce)
{
    // The outside system's table has a key of its own.
    ASSERT_TRUE(kind->exec("alter table int_card_import add column row_id serial primary key"));
    row({"A", "S1", "000111", "One", "", "", "", "", "", "", ""});
    TScheduledImports imports(db);
    bool changed = false;
    imports.Hooks.WriteToAuditTrail = [&](const QString &, const QString &) {
        if (!changed) changed = kind->exec("update int_card_import set name='Changed' where staff_number='S1'");
    };
    imports.SQLImportCards();
    EXPECT_TRUE(changed);
    EXPECT_EQ(cell("select count(*) from int_card_import"), "0");
    imports.SQLImportCards();
    EXPECT_EQ(steps.Sent, (QStringList{"+000111"}));
    EXPECT_EQ(cell("select count(*) from cards where staff_number='S1'"), "1");
    EXPECT_TRUE(jobs().isEmpty());
}

// An import table of thousands of rows goes in slices at the action timer's pace (each slice
// one transaction): the station's timer keeps firing between them; a stop between two slices
// keeps every row either imported or still in the table, and the next run takes the rest,
// so every row is imported once.
TEST_P(TableImport, ManyRowsGoInSlicesWhileTheStationRunsAndAStopBetweenThemLosesNone)
{
    constexpr int rows = 3000;
    ASSERT_NO_FATAL_FAILURE(installRows(rows, "M", "Many"));
    TScheduledImports imports(db);
    const auto forget = qScopeGuard([] { ForgetStop(); });
    // The action timer of the station, and a timer that counts its turns while the import runs.
    QTimer action;
    action.setInterval(100);
    QObject::connect(&action, &QTimer::timeout, [&] { imports.ActionTimerStep(); });
    int ticksWhileRunning = 0;
    QTimer clock;
    clock.setInterval(0);
    QObject::connect(&clock, &QTimer::timeout, [&] {
        if (imports.SqlImportRunning()) ++ticksWhileRunning;
    });
    const auto left = [&] { return cell("select count(*) from int_card_import").toInt(); };
    imports.CardImportState = 2;
    ScanningOn = false;
    action.start();
    clock.start();
    // The stop comes once some slices are in and others are not.
    ASSERT_TRUE(PumpUntil([&] { return imports.SqlImportRunning() && left() <= rows / 2; }, 60000));
    AbortDeviceWaits();
    ASSERT_TRUE(PumpUntil([&] { return imports.CardImportState == 0; }, 60000));
    EXPECT_GT(ticksWhileRunning, 1);
    const int stayed = left();
    const int held = cell("select count(*) from cards where staff_number like 'M%'").toInt();
    EXPECT_GT(stayed, 0);
    EXPECT_EQ(stayed + held, rows);
    EXPECT_EQ(cell("select count(*) from cards c join int_card_import i on i.staff_number = c.staff_number"), "0");
    // The jobs of the rows taken wait for the next start; nothing was sent.
    EXPECT_EQ(int(jobs().size()), held);
    EXPECT_TRUE(steps.Sent.isEmpty());

    ForgetStop();
    ticksWhileRunning = 0;
    imports.CardImportState = 2;
    ASSERT_TRUE(PumpUntil([&] { return imports.CardImportState == 0; }, 120000));
    action.stop();
    EXPECT_GT(ticksWhileRunning, 1);
    EXPECT_EQ(left(), 0);
    EXPECT_EQ(cell("select count(distinct staff_number) from cards where staff_number like 'M%'"), QString::number(rows));
    EXPECT_EQ(cell("select count(*) from cards where staff_number like 'M%'"), QString::number(rows));
    // Every card sent once, and no job left.
    QStringList sent = steps.Sent;
    sent.removeDuplicates();
    EXPECT_EQ(sent.size(), rows);
    EXPECT_EQ(steps.Sent.size(), rows);
    EXPECT_TRUE(jobs().isEmpty());
    EXPECT_TRUE(ScanningOn);
}

// After the last slice of the import table the jobs go to the controllers a slice at the
// action timer's turn too: the station's timer keeps firing between the first card sent and
// the last; every install, removal and suspension is sent once, a failed one keeps its job,
// and polling comes back after the last job.
TEST_P(TableImport, TheJobsOfManyRowsAreCarriedOutInSlicesWhileTheStationRuns)
{
    constexpr int installs = 2000;
    ASSERT_NO_FATAL_FAILURE(installRows(installs, "J", "Job"));
    holder("GONE", "900001", "To Go");
    row({"D", "GONE", "900001", "", "", "", "", "", "", "", ""});
    row({"S", "X", "900002", "", "", "", "", "", "", "", ""});
    steps.Fail = {"000007"};
    TScheduledImports imports(db);
    QTimer action;
    action.setInterval(100);
    QObject::connect(&action, &QTimer::timeout, [&] { imports.ActionTimerStep(); });
    // The station's other timers: a tick counted while a card job is half way through.
    int ticksAmongSends = 0;
    QTimer clock;
    clock.setInterval(0);
    QObject::connect(&clock, &QTimer::timeout, [&] {
        if (!steps.Sent.isEmpty() && steps.Sent.size() < installs + 2) ++ticksAmongSends;
    });
    imports.CardImportState = 2;
    ScanningOn = false;
    action.start();
    clock.start();
    ASSERT_TRUE(PumpUntil([&] { return imports.CardImportState == 0; }, 120000));
    action.stop();
    clock.stop();
    EXPECT_GT(ticksAmongSends, 1);
    EXPECT_FALSE(imports.SqlImportRunning());
    QStringList sent = steps.Sent;
    sent.removeDuplicates();
    EXPECT_EQ(sent.size(), installs + 2);
    EXPECT_EQ(steps.Sent.size(), installs + 2);
    EXPECT_TRUE(sent.contains("-900001"));
    EXPECT_TRUE(sent.contains("-900002"));
    EXPECT_EQ(cell("select count(*) from cards where staff_number='GONE'"), "0");
    EXPECT_EQ(jobs(), (QStringList{"000007:A"}));
    EXPECT_TRUE(ScanningOn);
}

INSTANTIATE_TEST_SUITE_P(Server, TableImport, ::testing::Values(DbKind::Server), KindName);
