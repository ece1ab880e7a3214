#include "access/ScheduledImports.h"

#include <QSet>

#include "access/CardSteps.h"
#include "core/DbTransaction.h"
#include "access/ImportedCards.h"
#include "comm/commands/CardProgress.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/LineJobs.h"
#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "core/StopWaits.h"
#include "platform/Clock.h"
#include "platform/Compat.h"
#include "platform/MessageBox.h"
#include "platform/OwnStack.h"
#include "platform/Paths.h"
#include "platform/Query.h"

#include <QScopeGuard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSqlDatabase>
#include <QTextStream>
#include <memory>
#include <tuple>
#include <utility>
#include "platform/QueryFields.h"

namespace {
// Folders of the settings end in a separator; one written on the old platform may end in "\".
QString folderOf(const QString &setting)
{
    QString f = setting;
    if (f.endsWith(QLatin1Char('\\'))) f.chop(1);
    return IncludeTrailingSlash(f);
}

// A sub-folder named in several letter cases ("IN", "In") is one folder.
QString subFolder(const QString &parent, const QString &name)
{
    return IncludeTrailingSlash(FindFileNoCase(parent + name));
}

QStringList listFiles(const QString &folder, const QString &pattern)
{
    return QDir(folder).entryList({pattern}, QDir::Files, QDir::Name | QDir::IgnoreCase);
}

// A store file already in the backup folder keeps that one: the new one goes beside it
// under the first free "_n" suffix.
QString freeBackupName(const QString &folder, const QString &file)
{
    if (!QFile::exists(folder + file)) return file;
    const QFileInfo fi(file);
    for (int i = 1;; ++i) {
        const QString name = fi.completeBaseName() + QLatin1Char('_') + QString::number(i) +
                             (fi.suffix().isEmpty() ? QString() : QLatin1Char('.') + fi.suffix());
        if (!QFile::exists(folder + name)) return name;
    }
}

using query_fields::field;

// The operator's word before the card jobs of cardmgmt go to the controllers.
bool askToCarryOutCardJobs(int count)
{
    return MsgBox::AskYesNo(EditionName, QStringLiteral("There are ") + QString::number(count) + QStringLiteral(" cards to be installed/deleted, proceed ?"));
}
}

TScheduledImports::TScheduledImports(StationDb &db, QObject *parent) : QObject(parent), db_(db)
{
    SQLCardTimer.setObjectName(QStringLiteral("SQLCardTimer"));
    CardImportTimer.setObjectName(QStringLiteral("CardImportTimer"));
    CardImportTimer.setInterval(1000);
    connect(&SQLCardTimer, &QTimer::timeout, this, &TScheduledImports::SQLCardTimerTimer);
    connect(&CardImportTimer, &QTimer::timeout, this, &TScheduledImports::CardImportTimerTimer);
}

namespace {
// The card jobs a stop left in their table, said once in the log.
void tellJobsLeft(qsizetype left)
{
    if (left > 0)
        err_log(QStringLiteral("<InsDelImportedCards> the station is stopping: ") + QString::number(left) +
                QStringLiteral(" card jobs left for the next start"));
}
} // namespace

bool TScheduledImports::storeMode() const { return IniCfg.Interface.Code == QLatin1String("P001"); }

bool TScheduledImports::ConfirmCardJobs()
{
    TQuery jobs(db_.Database1.DatabaseName);
    if (!db_.RunSQL(jobs, QStringLiteral("select count(*) from cardmgmt"), true)) return false;
    const int count = jobs.Fields(0).AsInteger();
    return count > 0 && askToCarryOutCardJobs(count);
}

// The card jobs of a run, read from cardmgmt a block at a time in the order their rows lie in
// the table: a table of any size is never held whole nor read in one long statement. The run
// meets the jobs that were there when it began; a job stored meanwhile waits for the next run.
// The order in which the run meets its cards is of no weight: a card's jobs are taken and
// carried out together, in their own order, when the first of them is met (CardJobs::ClaimCard).
struct TScheduledImports::JobsRun {
    QString which;                            // the jobs' condition ("" or " and ...")
    bool revocationsOnly = false;
    QList<std::pair<QString, QString>> block; // card and act
    qsizetype inBlock = 0;
    QVariant last, end;                       // where the last block ended, the run's last row
    bool readAll = false;
    qsizetype count = 0;                      // the jobs when the run began
    qsizetype reached = 0;                    // the jobs taken so far
    QString table;
    // The run's mark on the jobs it takes (CardJobs::ClaimCard): another station's run leaves them.
    QString claim;
    // The cards this run met: a card's jobs are taken together when its first row is read, so
    // a row of it read later (given back after a failed send, read again where the database
    // moved it, or stored meanwhile) waits for the next run.
    QSet<QString> tried;
    // Cards one of whose jobs another station's run has: the card's later jobs wait for a later
    // run, so they never go before the one it carries out (a removal left to it, then the
    // install after it, must not end as a removal).
    QSet<QString> heldElsewhere;
    bool mayTake(const QString &card)
    {
        if (heldElsewhere.contains(card)) {
            DText(10, QStringLiteral("Imported ") + card + QStringLiteral(": waits behind the card's job another station's run has"));
            return false;
        }
        if (tried.contains(card)) return false;
        tried.insert(card);
        return true;
    }
    // The jobs not taken yet.
    qsizetype left() const { return qMax<qsizetype>(0, count - reached); }
    int percent() const { return count > 0 ? int(qMin<qsizetype>(100, reached * 100 / count)) : 100; }
};

namespace {
// A slice of the jobs, as a slice of the import table's rows: at most this many, and no more
// once this long has gone into it (at least one job).
constexpr int kImportJobsSliceJobs = 250;
constexpr int kImportJobsSliceMs = 80;
// The jobs read from their table in one statement.
constexpr int kImportJobsBlock = 250;

// Work on a stack of its own gives the thread back to the event loop for a turn between two
// slices of jobs that need no wait of their own (removals from the database alone); outside
// such work nothing is served here.
void giveTheThreadBack()
{
    if (TOwnStack::Inside()) TOwnStack::Wait(0, true);
}

// The run of jobs ends where it stands: the station is stopping, or the work on its own stack
// is being ended (its station taken apart). The jobs not reached stay in their table.
bool runEnds() { return DeviceWaitsAborted() || TOwnStack::Hurried(); }
} // namespace

bool TScheduledImports::openJobs(JobsRun &run, bool revocationsOnly)
{
    run = JobsRun{};
    run.revocationsOnly = revocationsOnly;
    run.which = revocationsOnly ? QStringLiteral(" and (act<>'A' or spare1='R')") : QString();
    run.table = ImportCardTable();
    run.claim = CardJobs::NewClaim(db_);
    const bool server = db_.Kind() == DbKind::Server;
    TQuery q(db_.Database1.DatabaseName);
    if (!db_.RunSQL(q, QStringLiteral("select count(*) from cardmgmt where 1=1") + run.which, true)) return false;
    run.count = q.Fields(0).AsInteger();
    if (run.count <= 0) return false;
    // The rows' places in the table: the run reads up to the last one there now.
    const QString end = server ? QStringLiteral("select ctid::text as pos from cardmgmt order by ctid desc limit 1")
                               : QStringLiteral("select max(rowid) from cardmgmt");
    if (!db_.RunSQL(q, end, true)) return false;
    run.end = q.Fields(0).AsString();
    run.last = server ? QStringLiteral("(0,0)") : QStringLiteral("0");
    return true;
}

bool TScheduledImports::nextJob(JobsRun &run, QString &card, QString &act)
{
    if (run.inBlock >= run.block.size()) {
        if (run.readAll) return false;
        run.block.clear();
        run.inBlock = 0;
        const bool server = db_.Kind() == DbKind::Server;
        const QString sql =
            server ? QStringLiteral("select ctid::text as pos, card_number, act from cardmgmt where ctid > cast(:p as tid) and ctid <= cast(:e as tid)") +
                         run.which + QStringLiteral(" order by ctid limit ")
                   : QStringLiteral("select rowid as pos, card_number, act from cardmgmt where rowid > cast(:p as integer) and rowid <= cast(:e as integer)") +
                         run.which + QStringLiteral(" order by rowid limit ");
        TQuery q(db_.Database1.DatabaseName);
        if (db_.RunSQL(q, sql + QString::number(kImportJobsBlock), {{QStringLiteral("p"), run.last}, {QStringLiteral("e"), run.end}}, true))
            for (q.First(); !q.Eof(); q.Next()) {
                run.block.append({field(q, "card_number").trimmed(), field(q, "act").trimmed()});
                run.last = field(q, "pos");
            }
        run.readAll = run.block.size() < kImportJobsBlock;
        if (run.block.isEmpty()) return false;
    }
    std::tie(card, act) = run.block[run.inBlock++];
    ++run.reached;
    return true;
}

bool TScheduledImports::InsDelImportedCards(bool automatic, bool revocationsOnly, const std::optional<QSet<QString>> &onlyCards)
{
    // The sends pump events: a timer's import may ask for the jobs while they are being
    // carried out. They are carried out once.
    if (jobsRunning_) {
        DText(10, QStringLiteral("<InsDelImportedCards> already running; this run goes after it"));
        if (automatic) askMeanwhile(revocationsOnly, onlyCards);
        return false;
    }
    jobsRunning_ = true;
    const struct Done {
        bool &flag;
        ~Done() { flag = false; }
    } done{jobsRunning_};
    bool result = false;
    const auto pureCardOnly = [](bool on) {
        if (CardSteps().SetPureCardOnly) CardSteps().SetPureCardOnly(on);
    };
    try {
        DText(0, QStringLiteral("<InsDelImportedCards>"));
        JobsRun run;
        if (!openJobs(run, revocationsOnly)) return false;
        if (!automatic && !askToCarryOutCardJobs(int(run.count))) return false;
        TQuery q(db_.Database1.DatabaseName);
        QElapsedTimer slice;
        slice.start();
        int inSlice = 0;
        QString card, act;
        while (nextJob(run, card, act)) {
            if (onlyCards && !onlyCards->contains(card)) continue;
            if (Commands) Commands->LetWaitingJobsThrough();
            // The station is stopping: the jobs not reached stay for the next start.
            if (runEnds()) {
                tellJobsLeft(run.left() + 1);
                break;
            }
            // Set for this job's own send alone: a command let through before it is sent whole.
            pureCardOnly(IniCfg.Cards.ImpInsCardOnly);
            DText(20, QString::number(run.percent()) + QStringLiteral(" % Done."));
            if (run.mayTake(card) && carryOutJob(card, q, run)) result = true;
            pureCardOnly(false);
            if (++inSlice >= kImportJobsSliceJobs || slice.elapsed() >= kImportJobsSliceMs) {
                giveTheThreadBack();
                inSlice = 0;
                slice.restart();
            }
        }
        if (Progress) Progress->Show(false);
    } catch (const std::exception &e) {
        err_log(QStringLiteral("<InsDelImportedCards>") + ExceptionText(e));
    }
    pureCardOnly(false);
    return result;
}

bool TScheduledImports::CarryOutOnLine(TLineJobs *line, const QString &what, bool revocationsOnly, const std::optional<QSet<QString>> &onlyCards)
{
    if (!line) return InsDelImportedCards(true, revocationsOnly, onlyCards);
    // With no job waiting nothing is given to the line: the jobs given after this one need
    // not wait for it.
    JobsRun probe;
    if (!openJobs(probe, revocationsOnly)) return false;
    const QPointer<TScheduledImports> self(this);
    const QPointer<TLineJobs> queue(line);
    line->Submit(TLineJobs::LongWork(what, [self, queue, revocationsOnly, onlyCards] {
        if (!self) return false;
        // Let through by a run in hand, this one is asked of it (InsDelImportedCards) and the
        // run in hand stays the one carried on.
        const QPointer<TLineJobs> outer = self->carryingOn_;
        self->carryingOn_ = queue;
        const auto ended = qScopeGuard([self, outer] {
            if (self) self->carryingOn_ = outer;
        });
        bool carried = self->InsDelImportedCards(true, revocationsOnly, onlyCards);
        // A run asked for while this one was in hand goes now, on the same turn.
        while (self && self->askedMeanwhile_ && !self->jobsRunning_ && !runEnds()) {
            const AskedRun asked = *std::exchange(self->askedMeanwhile_, std::nullopt);
            carried = self->InsDelImportedCards(true, asked.revocationsOnly, asked.onlyCards) || carried;
        }
        return carried;
    }));
    return true;
}

void TScheduledImports::askMeanwhile(bool revocationsOnly, const std::optional<QSet<QString>> &onlyCards)
{
    if (!askedMeanwhile_) {
        askedMeanwhile_ = AskedRun{revocationsOnly, onlyCards};
        return;
    }
    AskedRun &asked = *askedMeanwhile_;
    asked.revocationsOnly = asked.revocationsOnly && revocationsOnly;
    if (!asked.onlyCards || !onlyCards) asked.onlyCards.reset();
    else asked.onlyCards->unite(*onlyCards);
}

void TScheduledImports::StartTimers()
{
    // Jobs an import left when the station last ended (stopped or killed in the middle of
    // its run) are carried on now, without waiting for the next imported row.
    TQuery jobs(db_.Database1.DatabaseName);
    if (db_.RunSQL(jobs, QStringLiteral("select card_number from cardmgmt"), true)) {
        DText(10, QStringLiteral("<InsDelImportedCards> jobs left from the last run are resumed"));
        resumeJobs_ = true;
        CardImportState = 1;
    }
    if (IniCfg.Cards.AutoSQLCardImportInterval > 4) {
        SQLCardTimer.setInterval(IniCfg.Cards.AutoSQLCardImportInterval * 1000);
        SQLCardTimer.start();
    }
    if (CardImportInterval > 0) {
        CardImportCountdown = CardImportInterval;
        DText(0, QStringLiteral("CardImportInt=") + QString::number(CardImportInterval));
        CardImportTimer.start();
    }
}

void TScheduledImports::SQLCardTimerTimer()
{
    SQLCardTimer.stop();
    TQuery q(db_.Database1.DatabaseName);
    if (db_.RunSQL(q, QStringLiteral("select * from int_card_import"), true)) CardImportState = 1;
    else SQLCardTimer.start();
}

namespace {
// What a job's code does, as its log lines name it.
QString jobName(const QString &act)
{
    if (act == QLatin1String("A")) return QStringLiteral("Install");
    if (act == QLatin1String("D")) return QStringLiteral("Delete");
    return QStringLiteral("Suspend");
}

// The tries at removing a carried-out job's row, and the pause between two (a busy database
// is given a moment; the thread goes back to the station meanwhile).
constexpr int kRowRemovalTries = 3;
constexpr int kRowRemovalPauseMs = 500;
} // namespace

bool TScheduledImports::carriedOutRowGone(const QString &card, const QString &act, const QString &claim)
{
    for (int tries = 1;; ++tries) {
        if (CardJobs::DeleteClaimed(db_, card, act, claim)) {
            unremoved_.remove(claim);
            return true;
        }
        if (tries >= kRowRemovalTries || runEnds()) return false;
        TOwnStack::Wait(kRowRemovalPauseMs * tries, false);
    }
}

bool TScheduledImports::carriedOut(const QString &card, const QString &act, const QString &claim, const QString &done)
{
    const QString imported = QStringLiteral("Imported ") + card;
    if (carriedOutRowGone(card, act, claim)) {
        err_log(imported + QStringLiteral(": ") + done + QLatin1Char('.'));
        return true;
    }
    // The controllers took the job, its row stays: the row is made to say so, or this station
    // remembers it, so the job is not sent again; its row goes at a later run. A stopping
    // station writes nothing more.
    QString marked;
    if (!runEnds() && CardJobs::MarkCarriedOut(db_, card, act, claim, marked)) {
        err_log(imported + QStringLiteral(": ") + done +
                QStringLiteral("; its job could not be removed from the jobs table and is marked as carried out (not sent again, removed at a later run)."));
        return true;
    }
    unremoved_.insert(claim);
    err_log(imported + QStringLiteral(": ") + done +
            QStringLiteral("; its job could be neither removed from the jobs table nor marked as carried out: this station does not send it again "
                           "and removes it at a later run; should the station stop first, the next start sends it again (the controllers "
                           "take it again as it stands)."));
    return true;
}

bool TScheduledImports::carryOutJob(const QString &card, TQuery &q, JobsRun &run)
{
    const QString imported = QStringLiteral("Imported ") + card;
    const QString &table = run.table;
    // The card's jobs, taken together by the run's claim; one another station has (or had and
    // carried out) leaves the card to it: the card goes once, its jobs in their order.
    const CardJobs::TCardClaim taken = CardJobs::ClaimCard(db_, card, run.claim, run.revocationsOnly, unremoved_);
    switch (taken.Result) {
    case CardJobs::TCardClaim::Outcome::HeldElsewhere:
        DText(10, imported + QStringLiteral(": the job is carried out by another station's run"));
        run.heldElsewhere.insert(card);
        return false;
    case CardJobs::TCardClaim::Outcome::Failed:
        err_log(imported + QStringLiteral(": its jobs could not be taken (database); left for the next run."));
        return false;
    case CardJobs::TCardClaim::Outcome::None:
        return false;
    case CardJobs::TCardClaim::Outcome::Taken:
        break;
    }
    const QString &act = taken.Act;
    const QString &claim = taken.Claim;
    for (const QString &earlier : taken.Superseded)
        err_log(imported + QStringLiteral(": ") + jobName(earlier) + QStringLiteral(" superseded by a later line that ") +
                (act == QLatin1String("A") ? QStringLiteral("gives the card again.") : QStringLiteral("takes the card off.")));
    if (taken.CarriedOut) {
        // Carried out by an earlier run whose row could not go then: only the row is left.
        if (carriedOutRowGone(card, act, claim)) {
            err_log(imported + QStringLiteral(": carried out by an earlier run; its job is removed now, not sent again."));
            return true;
        }
        err_log(imported + QStringLiteral(": carried out by an earlier run; its job still cannot be removed from the jobs table, not sent again."));
        return false;
    }
    if (act == QLatin1String("A")) {
        if (CallDeleteSendOneCard(true, card, QString())) return carriedOut(card, act, claim, QStringLiteral("Installed"));
        CardJobs::Release(db_, card, act, claim);
        err_log(imported + QStringLiteral(": Failed to install."));
    } else if (act == QLatin1String("D")) {
        // The holder leaves the database first, with its job, in one transaction; then
        // every card of it leaves the controllers. A removal that fails is retried by
        // the card queue, so the door does not wait for the next import to close.
        QStringList cards{card};
        QString staff;
        const QVariantMap byCard{{QStringLiteral("c"), card}};
        if (db_.RunSQL(q, QStringLiteral("select staff_number from ") + table + QStringLiteral(" where card_number=:c"), byCard, true))
            staff = field(q, "staff_number");
        const QVariantMap byStaff{{QStringLiteral("s"), staff}};
        if (!staff.isEmpty() && db_.RunSQL(q, QStringLiteral("select cp_card from cardext where staff_number=:s"), byStaff, true))
            for (q.First(); !q.Eof(); q.Next()) cards << field(q, "cp_card").trimmed();
        bool stored = true;
        {
            TDbTransaction step(db_);
            if (!staff.isEmpty()) {
                if (CardUserFieldsOn == 4)
                    stored = db_.RunSQL(q, QStringLiteral("delete from cardsext where staff_number=:s"), byStaff, false) && stored;
                stored = db_.RunSQL(q, QStringLiteral("delete from cardext where staff_number=:s"), byStaff, false) && stored;
                stored = db_.RunSQL(q, QStringLiteral("delete from ") + table + QStringLiteral(" where staff_number=:s"), byStaff, false) && stored;
            }
            stored = CardJobs::DeleteClaimed(db_, card, act, claim) && stored;
            stored = stored && step.TryCommit(QStringLiteral("<InsDelImportedCards>"));
        }
        if (!stored) {
            CardJobs::Release(db_, card, act, claim);
            err_log(imported + QStringLiteral(": Faild to delete (database)."));
            return false;
        }
        bool sent = true;
        cards.removeAll(QString());
        cards.removeDuplicates();
        for (const QString &c : std::as_const(cards)) sent = CallDeleteSendOneCard(false, c, QString()) && sent;
        err_log(imported + (sent ? QStringLiteral(": Deleted.") : QStringLiteral(": Deleted; not removed from every controller yet, sent again later.")));
        return true;
    } else if (act == QLatin1String("S")) {
        if (CallDeleteSendOneCard(false, card, QString())) return carriedOut(card, act, claim, QStringLiteral("Suspended"));
        CardJobs::Release(db_, card, act, claim);
        err_log(imported + QStringLiteral(": Faild to delete(Suspend)."));
    }
    return false;
}

struct TScheduledImports::SqlRun {
    SqlRun(StationDb &db) : writer(db, TImportedCardWriter::Source::Table) {}
    TImportedCardWriter writer;
    QStringList keys;
    int taken = 0;    // rows taken so far, the number a refused row is logged with
    int limit = -1;   // the rows that were there when the run began
    int analyzeAt = 1000;
    bool imported = false, resume = false, scanning = false;
};

void TScheduledImports::beginJobs()
{
    if (jobsRunning_) {
        DText(10, QStringLiteral("<InsDelImportedCards> already running"));
        return;
    }
    try {
        DText(0, QStringLiteral("<InsDelImportedCards>"));
        auto run = std::make_unique<JobsRun>();
        if (!openJobs(*run, false)) return;
        jobsRun_ = std::move(run);
        jobsRunning_ = true;
    } catch (const std::exception &e) {
        err_log(QStringLiteral("<InsDelImportedCards>") + ExceptionText(e));
    }
}

bool TScheduledImports::jobsSlice()
{
    inJobsSlice_ = true;
    const auto sliceEnds = qScopeGuard([this] { inJobsSlice_ = false; });
    JobsRun &run = *jobsRun_;
    const auto pureCardOnly = [](bool on) {
        if (CardSteps().SetPureCardOnly) CardSteps().SetPureCardOnly(on);
    };
    QElapsedTimer clock;
    clock.start();
    bool ended = false;
    try {
        TQuery q(db_.Database1.DatabaseName);
        bool taken = false;
        for (int done = 0; done < kImportJobsSliceJobs; ++done) {
            if (Commands) Commands->LetWaitingJobsThrough();
            if (DeviceWaitsAborted()) break;
            QString card, act;
            if (!nextJob(run, card, act)) {
                taken = true;
                break;
            }
            pureCardOnly(IniCfg.Cards.ImpInsCardOnly);
            DText(20, QString::number(run.percent()) + QStringLiteral(" % Done."));
            if (run.mayTake(card)) carryOutJob(card, q, run);
            // A stop that came during the job's sends ends the run here, not at a later
            // slice the stopping station never gives.
            if (DeviceWaitsAborted() || clock.elapsed() >= kImportJobsSliceMs) break;
        }
        // The station is stopping: the jobs not reached stay for the next start.
        if (!taken && DeviceWaitsAborted()) {
            tellJobsLeft(run.left());
            ended = true;
        }
        ended = ended || taken;
    } catch (const std::exception &e) {
        err_log(QStringLiteral("<InsDelImportedCards>") + ExceptionText(e));
        ended = true;
    }
    pureCardOnly(false);
    if (!ended) return false;
    jobsRun_.reset();
    jobsRunning_ = false;
    if (Progress) Progress->Show(false);
    return true;
}

void TScheduledImports::EndJobsAtStop()
{
    // A slice in hand sees the stop at its next job and ends the run itself.
    if (!jobsRun_ || inJobsSlice_) return;
    tellJobsLeft(jobsRun_->left());
    jobsRun_.reset();
    jobsRunning_ = false;
    CardImportState = 0;
}

void TScheduledImports::ActionTimerStep()
{
    if (CardImportState != 2) return;
    // Its sends would meet a command that is under way, or cut into a job between two of
    // its sends; a slice of the jobs given to the line has not ended yet.
    if ((Line && Line->Running()) || (Commands && Commands->LineTaken()) || sliceOnLine_) return;
    // One slice of the import table's rows a turn, then a slice of the jobs a turn: the
    // station's events run between them.
    if (!jobsRun_) {
        if (!sqlRun_) beginSqlImport();
        if (!sqlImportSlice()) return;
        const std::unique_ptr<SqlRun> run = std::move(sqlRun_);
        scanningAfterJobs_ = run->scanning;
        // The jobs reach the controllers only for what the database now holds.
        if (run->imported || run->resume) beginJobs();
    }
    if (jobsRun_) {
        if (Line) {
            jobsSliceOnLine();
            return;
        }
        if (!jobsSlice()) return;
    }
    endJobs();
}

void TScheduledImports::endJobs()
{
    ScanningOn = scanningAfterJobs_;
    CardImportState = 0;
    // The table import's own timer runs again only where that import is set up (an interval
    // of 0 would fire at every turn of the event loop).
    if (SQLCardTimer.interval() > 0) SQLCardTimer.start();
    ScanningOn = true;
}

void TScheduledImports::jobsSliceOnLine()
{
    // The slice is long work on the line, on a stack of its own: each of its sends' waits
    // gives the thread back to the event loop, so a window the operator opens meanwhile
    // never holds the jobs, and the next slice comes at the action timer's next turn.
    sliceOnLine_ = true;
    sliceLine_ = Line;
    const QPointer<TScheduledImports> self(this);
    auto ended = std::make_shared<bool>(false);
    TLineJobs::TJob job = TLineJobs::LongWork(QStringLiteral("imported card jobs"), [self, ended] {
        // The run ended at the stop before the slice had its turn.
        if (!self || !self->jobsRun_) {
            *ended = true;
            return false;
        }
        *ended = self->jobsSlice();
        return true;
    });
    job.Done = [self, ended](TLineJobOutcome outcome) {
        if (!self) return;
        self->sliceOnLine_ = false;
        // A slice the line went down under never ran: the run stands where it was and the
        // next turn gives it again (the stop ends it instead).
        if (outcome == TLineJobOutcome::LineDown) return;
        if (*ended && self->CardImportState == 2) self->endJobs();
    };
    Line->Submit(std::move(job));
}

namespace {
// The columns that identify a row of the outside system's import table: its primary key,
// else a unique index, else every column (a row is then taken out only as it was read).
QStringList importKeyColumns(StationDb &db, const TQuery &rows)
{
    if (db.Kind() != DbKind::Server) return rows.FieldNames();
    TQuery q(db.Database1.DatabaseName);
    for (const char *kind : {"i.indisprimary", "i.indisunique"}) {
        const QString sql = QStringLiteral(
                                "select a.attname from pg_index i join pg_attribute a on a.attrelid = i.indrelid and a.attnum = any(i.indkey) "
                                "where i.indrelid = 'int_card_import'::regclass and ") +
                            QLatin1String(kind) + QStringLiteral(" order by i.indexrelid, a.attnum");
        if (!db.RunSQL(q, sql, true)) continue;
        QStringList keys;
        for (q.First(); !q.Eof(); q.Next()) keys << q.Fields(0).AsString();
        // The first index found (several unique indexes: the oldest one).
        return keys;
    }
    return rows.FieldNames();
}

// A slice of the import table: at most this many rows, and no more once this long has gone
// into it, in one transaction; a slice is never cut on time before its first rows, so a
// loaded machine still takes a small table in one slice and a row the outside system adds
// meanwhile cannot take an older row's place in the run's count.
constexpr int kImportSliceRows = 250;
constexpr int kImportSliceMs = 80;
constexpr int kImportSliceLeastRows = 25;
// Bound values in one statement that takes rows out (the local engine takes 999 at most).
constexpr int kImportDeleteValues = 900;

// Takes the rows of these keys out of the import table, as few statements as the bound
// values allow. False when a statement failed.
bool deleteImportedRows(StationDb &db, const QStringList &keys, const QList<QStringList> &rows)
{
    QStringList columns;
    for (const QString &k : keys) columns << QStringLiteral("coalesce(cast(\"%1\" as text), '')").arg(k);
    const QString head = QStringLiteral("delete from int_card_import where (") + columns.join(QStringLiteral(", ")) + QStringLiteral(") in (");
    const int perStatement = qMax(1, kImportDeleteValues / int(qMax<qsizetype>(1, keys.size())));
    TQuery q(db.Database1.DatabaseName);
    for (int from = 0; from < rows.size(); from += perStatement) {
        QStringList tuples;
        QVariantMap values;
        for (int r = from; r < rows.size() && r < from + perStatement; ++r) {
            QStringList marks;
            for (int k = 0; k < keys.size(); ++k) {
                const QString name = QStringLiteral("r%1k%2").arg(r - from).arg(k);
                marks << QLatin1Char(':') + name;
                values.insert(name, rows[r].value(k));
            }
            tuples << QLatin1Char('(') + marks.join(QStringLiteral(", ")) + QLatin1Char(')');
        }
        if (!db.RunSQL(q, head + tuples.join(QStringLiteral(", ")) + QLatin1Char(')'), values, false)) return false;
    }
    return true;
}
}


TScheduledImports::~TScheduledImports()
{
    // A slice waiting on its own stack ends where it stands before what it uses goes.
    if (inJobsSlice_ && sliceLine_) sliceLine_->EndWorkOnItsOwnStack();
    if (carryingOn_) carryingOn_->EndWorkOnItsOwnStack();
}

void TScheduledImports::beginSqlImport()
{
    sqlRun_ = std::make_unique<SqlRun>(db_);
    sqlRun_->scanning = ScanningOn;
    ScanningOn = false;
    sqlRun_->resume = resumeJobs_;
    resumeJobs_ = false;
    sqlRun_->writer.Audit = Hooks.WriteToAuditTrail;
}

void TScheduledImports::endSqlImport()
{
    const std::unique_ptr<SqlRun> run = std::move(sqlRun_);
    try {
        // The jobs reach the controllers only for what the database now holds.
        if (run->imported || run->resume) InsDelImportedCards(true);
    } catch (const std::exception &e) {
        err_log(QStringLiteral("<SQLImpC>") + ExceptionText(e));
    }
    ScanningOn = run->scanning;
}

void TScheduledImports::SQLImportCards()
{
    beginSqlImport();
    while (!sqlImportSlice()) {
    }
    endSqlImport();
}

bool TScheduledImports::sqlImportSlice()
{
    SqlRun &run = *sqlRun_;
    // The station is stopping: the rows not taken stay for the next start.
    if (DeviceWaitsAborted()) return true;
    try {
        const bool server = db_.Kind() == DbKind::Server;
        if (run.limit < 0) {
            // Rows the outside system adds while the import runs wait for the next one.
            TQuery count(db_.Database1.DatabaseName);
            db_.RunSQL(count, QStringLiteral("select count(*) from int_card_import"), true);
            run.limit = count.IsEmpty() ? 0 : count.Fields(0).AsInteger();
        }
        const int want = qMin(kImportSliceRows, run.limit - run.taken);
        if (want <= 0) return true;
        // The slice's rows read, their holders and jobs, and their removal from the import
        // table are one transaction; its rows stay locked against the outside system until
        // it ends, so a row is imported once, as it was read. Rows of one staff number come
        // in the order they were stored.
        TDbTransaction step(db_);
        TQuery rows(db_.Database1.DatabaseName);
        const QString order = server ? QStringLiteral(" order by staff_number, ctid") : QStringLiteral(" order by staff_number, rowid");
        const QString lock = server ? QStringLiteral(" for update") : QString();
        db_.RunSQL(rows, QStringLiteral("select * from int_card_import") + order + QStringLiteral(" limit ") + QString::number(want) + lock, true);
        if (run.keys.isEmpty()) run.keys = importKeyColumns(db_, rows);
        QList<QStringList> done;
        QElapsedTimer clock;
        clock.start();
        for (rows.First(); !rows.Eof(); rows.Next()) {
            const int n = ++run.taken;
            QStringList key;
            for (const QString &k : std::as_const(run.keys)) key << field(rows, k.toLatin1().constData());
            done << key;
            TImportedCard c;
            c.Op = field(rows, "operation_code");
            c.Staff = field(rows, "staff_number");
            c.Card = field(rows, "card_number");
            c.Name = field(rows, "name");
            c.Dept = field(rows, "department");
            c.Position = field(rows, "job_title");
            c.User4 = field(rows, "misc");
            c.Pin = field(rows, "pin");
            c.AccessLevel = field(rows, "access_level");
            c.StartDate = field(rows, "starting_date");
            c.ExpiryDate = field(rows, "expiry_date");
            const QString op = c.Op.trimmed();
            // The row's values as a log line may show them: an outside system's texts,
            // cut and without bytes that do not print.
            const auto shown = [&c] {
                return ShownExcerpt(QStringList{c.Op, c.Staff, c.Card, c.Name, c.Dept, c.Position, c.User4, c.AccessLevel, c.StartDate, c.ExpiryDate}
                                        .join(QLatin1Char(',')),
                                    200);
            };
            // A row that cannot be applied (a date that is no date) is skipped, shown in the
            // log and the audit trail with its number and reason, and taken out with the
            // others, so it does not stop every later import.
            const auto refuse = [&](const QString &reason) {
                const QString text = QStringLiteral("row ") + QString::number(n) + QStringLiteral(": ") + reason;
                err_log(QStringLiteral("<SQLImpC> Row refused ") + text + QStringLiteral(" [") + shown() + QLatin1Char(']'));
                if (Hooks.WriteToAuditTrail) Hooks.WriteToAuditTrail(QStringLiteral("Import.Refused"), text);
            };
            try {
                const QString fault = op == QLatin1String("A") ? ImportedCardDateFault(c) : QString();
                if (!fault.isEmpty()) {
                    refuse(fault);
                } else if (op == QLatin1String("D")) {
                    run.writer.DeleteCard(n, c);
                } else if (op == QLatin1String("S")) {
                    run.writer.SuspendCard(n, c);
                } else if (op == QLatin1String("A")) {
                    run.writer.AddCard(n, c);
                    DText(0, shown());
                }
            } catch (const std::exception &e) {
                refuse(ShownExcerpt(ExceptionText(e), 200));
            }
            // The rows read and not reached wait for the next slice.
            if (done.size() >= kImportSliceLeastRows && clock.elapsed() >= kImportSliceMs) break;
        }
        if (done.isEmpty()) return true;
        if (!deleteImportedRows(db_, run.keys, done)) throw EDatabaseError(QStringLiteral("the imported rows could not be taken out of int_card_import"));
        step.Commit();
        run.imported = true;
        // The server plans each kept statement once for the tables as they were: a holder
        // table that began small would go on being read whole for every row. Its statistics
        // are renewed as the run grows it (each time the rows taken have doubled).
        if (server && run.taken >= run.analyzeAt) {
            TQuery q(db_.Database1.DatabaseName);
            db_.RunSQL(q, QStringLiteral("analyze ") + run.writer.Table + QStringLiteral(", cardmgmt"), false);
            run.analyzeAt = run.taken * 2;
        }
        return run.taken >= run.limit;
    } catch (const std::exception &e) {
        // The slice is undone whole; its rows stay for the next run.
        run.writer.ForgetListed();
        err_log(QStringLiteral("<SQLImpC>") + ExceptionText(e));
        return true;
    }
}

void TScheduledImports::TakeStoreImport(const QString &request)
{
    PendingStoreImport = request;
    // A station's request is answered at the next tick, with or without periodic imports.
    if (!CardImportTimer.isActive()) CardImportTimer.start();
}

void TScheduledImports::CardImportTimerTimer()
{
    CardImportTimer.stop();
    try {
        // An interval of 0 switches the periodic imports off, not the answer to a request.
        const bool periodic = CardImportInterval > 0 && CardImportCountdown < 1;
        if (storeMode()) {
            if (!PendingStoreImport.isEmpty() || periodic) {
                if (!PendingStoreImport.isEmpty()) {
                    // The station waits for an answer whatever happens to the import.
                    if (!Zantrel_ImportCard(true, PendingStoreImport) && Hooks.Queue_PutDone)
                        Hooks.Queue_PutDone(Copy(PendingStoreImport, 26, 23) + QStringLiteral("N$A"));
                } else {
                    Zantrel_ImportCard(false, QString());
                    Zantrel_ExpTran();
                }
                PendingStoreImport.clear();
                CardImportCountdown = CardImportInterval;
            }
        } else if (periodic) {
            const QString file = FindFileNoCase(folderOf(IniCfg.Interface.InFolder) + QStringLiteral("_ImpCard.Txt"));
            const TCardFileRun run = !Hooks.INT_ImportCard || alreadyImported(file) ? TCardFileRun::Missing : Hooks.INT_ImportCard(file);
            // A file that waits for another import is tried again at the next tick.
            CardImportCountdown = run == TCardFileRun::Busy ? 0 : CardImportInterval;
            importFileDone(file, run);
        }
        if (CardImportCountdown > 0) --CardImportCountdown;
        if (CardImportInterval > 0 || !PendingStoreImport.isEmpty()) CardImportTimer.start();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<CImpTmr>") + ExceptionText(e));
        if (CardImportInterval > 0 || !PendingStoreImport.isEmpty()) CardImportTimer.start();
    }
}

bool TScheduledImports::alreadyImported(const QString &file) const
{
    if (stuck_.Path.isEmpty() || file != stuck_.Path) return false;
    const QFileInfo fi(file);
    // A new file dropped under the same name is imported.
    return fi.exists() && fi.size() == stuck_.Size && fi.lastModified() == stuck_.Modified;
}

void TScheduledImports::importFileDone(const QString &file, TCardFileRun run)
{
    if (run == TCardFileRun::Missing || run == TCardFileRun::Busy) return;
    // A file read to its end has given every line it could (its refused lines are in the
    // log and the audit trail), and the jobs that failed wait in cardmgmt: importing it
    // again would only apply its lines again. A file whose run stopped is set aside for a
    // person to look at.
    if (run == TCardFileRun::ReadThrough && QFile::remove(file)) return;
    const QFileInfo fi(file);
    const QString folder = IncludeTrailingSlash(fi.absolutePath());
    const QString aside = freeBackupName(folder, fi.fileName() + (run == TCardFileRun::ReadThrough ? QStringLiteral(".done") : QStringLiteral(".failed")));
    if (QFile::rename(file, folder + aside)) {
        err_log(QStringLiteral("<CImpTmr> ") + fi.fileName() + QStringLiteral(" set aside as ") + aside);
        return;
    }
    err_log(QStringLiteral("<CImpTmr> ") + fi.fileName() + QStringLiteral(" can be neither removed nor set aside; it is not imported again until it changes"));
    stuck_ = {file, fi.size(), fi.lastModified()};
}

bool TScheduledImports::Zantrel_GetStoreCode()
{
    StoreCode.clear();
    try {
        QFile f(FindFileNoCase(folderOf(IniCfg.Interface.StoreFolder) + QStringLiteral("Store.Dat")));
        if (!IniCfg.Interface.StoreFolder.isEmpty() && f.exists()) {
            if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error(f.errorString().toStdString());
            StoreCode = QString::fromUtf8(f.readLine()).trimmed();
        }
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<StrCod>") + ExceptionText(e));
        return false;
    }
}

bool TScheduledImports::Zantrel_ImportCard(bool manual, const QString &request)
{
    if (StoreImportBusy) {
        DText(999, QStringLiteral("<PIC> Reentrant"));
        return false;
    }
    StoreImportBusy = true;
    try {
        const QString in = folderOf(IniCfg.Interface.InFolder);
        const QStringList files = listFiles(in, QStringLiteral("EM") + StoreCode + QStringLiteral("*.dat"));
        for (const QString &f : files) {
            DText(999, QStringLiteral("Periodic card import: ") + f);
            if (Hooks.INT_ImportCard) Hooks.INT_ImportCard(in + f);
            const QString bak = subFolder(in, QStringLiteral("Bak"));
            QDir().mkpath(bak);
            const QString target = freeBackupName(bak, f);
            if (target != f) DText(999, QStringLiteral("Periodic card import: ") + f + QStringLiteral(" already in Bak, kept as ") + target);
            if (!QFile::rename(in + f, bak + target)) DText(999, QStringLiteral("<PIC> not moved: ") + f);
        }
        if (manual) {
            DText(999, QStringLiteral("Manually enforced card.imp"));
            if (Hooks.Queue_PutDone) Hooks.Queue_PutDone(Copy(request, 26, 23) + (files.isEmpty() ? QStringLiteral("N$A") : QStringLiteral("Y$A")));
        }
        StoreImportBusy = false;
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<PIC>") + ExceptionText(e));
        StoreImportBusy = false;
        return false;
    }
}

bool TScheduledImports::Zantrel_ExpTran()
{
    try {
        const QString out = folderOf(IniCfg.Interface.OutFolder);
        const QString in = subFolder(out, QStringLiteral("IN"));
        for (const char *ext : {"dat", "asc"}) {
            const QString suffix = QLatin1Char('.') + QLatin1String(ext);
            const QStringList files = listFiles(in, QStringLiteral("TA") + StoreCode + QStringLiteral("*") + suffix);
            DText(20, QString::number(files.size()));
            for (const QString &f : files) {
                const QString newName = f.left(f.size() - 4) + FormatDateTime(QStringLiteral("hhnnss"), Now()) + suffix;
                DText(999, QStringLiteral("Periodic tran export: ") + newName);
                if (!QFile::rename(in + f, out + newName)) DText(999, QStringLiteral("<PTO> not moved: ") + f);
            }
        }
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<PTO>") + ExceptionText(e));
        return false;
    }
}
