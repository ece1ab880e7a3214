#pragma once
// The line's job queue. Every action that needs the line to the controllers (an operator's
// device command, a browser's door command, a client station's command on the server, a
// condition's action) is a job here: taken in the order it came, each run once, when the
// line is free, from the event loop. Nothing is refused because the line is in use and
// nothing is held inside the engine's tick.
//
// The line is free when the engine is not inside its tick and no command holds it (the
// owner says so through LineFree). A job that is given while the line is free and nothing
// waits before it runs at once, in the caller's call, so a caller at rest keeps its answer
// in hand; otherwise it waits and runs once the engine's step or the command before it
// ends (Kick). A job runs its command to the end; the commands' own waits let the engine
// step meanwhile, and a job given during that wait waits its turn.
//
// A waiting job whose line goes down (the engine stopped, the port closed or changed, the
// station closes) is reported as such to its giver, never dropped silently; a job that kept
// the line past its call (a device's rest between two sends) ends failed then. Once the
// station's stop has begun (StopWaits) no job starts: each one given or still waiting is
// reported as never run.

#include <QObject>
#include <QTimer>
#include <QString>
#include <deque>
#include <vector>
#include <functional>

// An action that needs the line is a job on the line's queue: it runs at once when the line
// is free, else in its turn once the command before it ends. The window or peer that gave it
// may be gone by then, so the job holds what it needs.
using TLineJobFn = std::function<void(const QString &what, std::function<bool()> job)>;
class TLineJobs;
class TOwnStack;
// As a job on jobs; at once when there is no queue. With ownStack the job is long work on a
// stack of its own (TJob::OwnStack): it starts from the event loop, and a window opened
// while it waits for its device never holds it.
void RunOnLine(TLineJobs *jobs, const QString &what, std::function<bool()> job, bool ownStack = false);
// Where a window's job runs. OwnStack: work on a stack of its own, which starts in the giver's
// call when the line is free and nothing waits before it, and waits its turn otherwise; each of
// its waits gives the thread back, so a window or box the operator opens meanwhile never
// stands over it. AtOnce: on the giver's stack, for a giver that reads what the job did in the
// same call; while it waits for its device, a window opened meanwhile holds it until closed.
// FromEventLoop: on a stack of its own, started from the event loop even on a free line (long
// work a window gives and then leaves to itself).
enum class TWindowRun { OwnStack, AtOnce, FromEventLoop };
// As a window's job on jobs: one the line went down under is told to the operator. At once
// (whole, on the caller's stack) when there is no queue.
void RunWindowJob(TLineJobs *jobs, const QString &what, std::function<bool()> job, TWindowRun run = TWindowRun::OwnStack);

enum class TLineJobOutcome {
    Done,     // ran, and its command said it was carried out
    Failed,   // ran, and its command said it was not
    LineDown, // never ran: the line went down while it waited
};

class TLineJobs : public QObject {
    Q_OBJECT
public:
    explicit TLineJobs(QObject *parent = nullptr);
    ~TLineJobs() override;

    // The line may be taken now (not inside the engine's tick, no command on it). Unset:
    // always free.
    std::function<bool()> LineFree;
    // The engine is owed its poll cycle after the command that just ended (the cycle due
    // between two commands): a peer's job (Give) waits for that cycle, so a run of a peer's
    // commands given one after another never takes the line from polling for good, whichever
    // event the event loop happens to serve first. The station's own jobs, and long work
    // lending the line between its sends, do not wait for it. Unset: never owed.
    std::function<bool()> TurnOwed;

    struct TJob {
        QString What;                                // for the log
        std::function<bool()> Run;                   // the job's command; true: carried out
        std::function<void(TLineJobOutcome)> Done;   // its outcome, once
        bool Peer = false;                           // a peer's: waits for the poll turn owed
        // Long work (a card download, an upload, an import) runs on a stack of its own: each
        // of its waits gives the thread back to the event loop, so a window the operator
        // opens meanwhile never holds it, and it goes on card after card while the window
        // stays open. Its call returns at its first wait; the line stays its own until it
        // ends and reports its outcome.
        bool OwnStack = false;
        // Long work that starts in its giver's call when the line is free and nothing waits
        // before it (a window's command, given from a handler that leaves nothing of its own
        // around the call), instead of from the event loop.
        bool StartsInCall = false;
    };
    // The station's own long work (an import's card jobs, a window's card download) as a job
    // on a stack of its own.
    static TJob LongWork(const QString &what, std::function<bool()> run, std::function<void(TLineJobOutcome)> done = {})
    {
        TJob job{what, std::move(run), std::move(done)};
        job.OwnStack = true;
        return job;
    }
    // Gives a job; true when it ran at once (its outcome was reported already; long work on a
    // stack of its own that still runs is not counted so).
    bool Submit(TJob job);
    bool Submit(const QString &what, std::function<bool()> run, std::function<void(TLineJobOutcome)> done = {})
    {
        return Submit(TJob{what, std::move(run), std::move(done)});
    }
    // A peer's job that answers its peer itself: run once in its turn, or down once instead
    // when the line goes down before then. True when it ran at once.
    bool Give(const QString &what, std::function<void()> run, std::function<void()> down, bool ownStack = false);
    // The line may have become free: waiting jobs run from the event loop.
    void Kick();
    // Called by long work between two of its sends, while it holds no command on the line (a
    // scheduled import between two holders, a card download between two cards, a parameter
    // download or an upload between two controllers): the jobs waiting for the line run now,
    // in their order, and the work goes on after them where it stood. Long work that is
    // itself the job in hand lends the line to them: each runs as on a free line, and one that
    // keeps the line (a device's rest between two sends) is waited for before the work goes
    // on. The calls waiting for a free line (WhenFree) still wait for the job in hand. Nothing
    // runs while the line is taken, from inside a job's kept rest, or once the station's stop
    // has begun.
    void LetWaitingThrough();
    // The line went down: every waiting job is reported LineDown and dropped from the queue,
    // and a job that kept the line ends Failed (its later finish call does nothing), which
    // runs the WhenFree calls. A job still inside its call ends on its own.
    void LineDown();
    // A job's hold on the line after its call returned. Called with the job's outcome, it
    // gives the line back (once; later calls, and calls after the queue is gone, do nothing).
    // Held says whether the line is still the job's: not once it finished or the line went
    // down, when the job must not go on with its device.
    struct TKeptLine {
        std::function<void(bool ok)> Finish;
        std::function<bool()> Held;
        void operator()(bool ok) const
        {
            if (Finish) Finish(ok);
        }
        explicit operator bool() const { return bool(Finish); }
    };
    // Called by a job while it runs, when it must go on from the event loop after it returns
    // (a pause its device needs between two sends): the line stays the job's, and the jobs
    // behind it wait, until the returned hold is finished. Outside a queue's job the returned
    // hold does nothing and is never held.
    static TKeptLine KeepLine();
    // Runs call now when no job holds the line, else once the job holding it (a kept one
    // included) has finished or the line went down under a kept one.
    void WhenFree(std::function<void()> call);
    // What a job tells the operator (an outcome's box) is told once that job has ended, from
    // the event loop with the line let go, so the box never holds the line while it is open;
    // not at all once the station stops. Outside a job it is told at once.
    static void AfterJob(std::function<void()> tell);

    int Waiting() const { return int(waiting_.size()); }
    bool Running() const { return running_; }
    // A job is inside its call: whatever runs now runs within that job's waits, or the job
    // waits on a stack of its own.
    bool InCall() const { return calls_ > 0; }
    // Long work on a stack of its own is ended where it stands (the station's end): its
    // waits give up at once, as at the stop, and it reports its outcome before this returns.
    void EndWorkOnItsOwnStack();

private:
    bool free(const TJob &job) const;
    // Runs job now; long work on a stack of its own where allowed (not when let through by
    // other long work). True when it ended within the call.
    bool runOne(TJob job, bool ownStackAllowed = true);
    // After a job's call: its outcome, or the line kept for it.
    void afterCall(TJob &job, bool ok, bool thrown);
    void drain();
    void finishKept(quint64 run, bool ok);
    bool holds(quint64 run) const { return running_ && run == run_; }
    void freed();
    // Runs job on the line the job in hand lends it, and gives the line back to that job.
    void lendTo(TJob job);

    std::deque<TJob> waiting_;
    std::vector<std::function<void()>> whenFree_;
    bool running_ = false;
    int calls_ = 0;
    // The job that kept the line after its call returned, and which run it is.
    bool kept_ = false;
    quint64 run_ = 0;
    quint64 runs_ = 0; // runs counted, so a run's number is never given twice
    // Jobs in hand that lent the line to the one running now.
    int lent_ = 0;
    std::function<void(TLineJobOutcome)> keptDone_;
    // What the job running now tells once it has ended (AfterJob); a job that lends the line
    // keeps its own aside meanwhile.
    std::vector<std::function<void()>> afterJob_;
    void tellAfterJob();
    static inline TLineJobs *current_ = nullptr;
    bool drainPosted_ = false;
    QTimer *retry_ = nullptr;
    // The long work on a stack of its own that holds the line, while it runs.
    TOwnStack *ownStack_ = nullptr;
};

// The giver of jobs to this queue for a hook of a library below the line's (the text
// console): a job the line went down under is told to the operator.
TLineJobFn LineJobGiver(TLineJobs &jobs);
