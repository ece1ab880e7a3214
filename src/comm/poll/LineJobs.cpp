#include "comm/poll/LineJobs.h"

#include "core/Globals.h"
#include "core/Logger.h"
#include "core/StationSleep.h"
#include "core/StopWaits.h"
#include "platform/MessageBox.h"
#include "platform/OwnStack.h"
#include <QPointer>
#include <QTimer>
#include <exception>
#include <utility>

TLineJobs::TLineJobs(QObject *parent) : QObject(parent)
{
    retry_ = new QTimer(this);
    retry_->setSingleShot(true);
    retry_->setInterval(50);
    connect(retry_, &QTimer::timeout, this, [this] { drain(); });
}

TLineJobs::~TLineJobs()
{
    // Long work still on its own stack ends here, before what it uses goes.
    EndWorkOnItsOwnStack();
    // Whoever gave a job still waiting hears that it will not run.
    LineDown();
}

void TLineJobs::EndWorkOnItsOwnStack()
{
    if (!ownStack_ || TOwnStack::Inside()) return;
    DText(10, QStringLiteral("Line: the long work in hand is ended where it stands"));
    // It reports its outcome and lets go of the line from its end (ownStack_ is cleared then).
    ownStack_->RunToEnd();
}

bool TLineJobs::free(const TJob &job) const
{
    return !running_ && (!LineFree || LineFree()) && !(job.Peer && TurnOwed && TurnOwed());
}

bool TLineJobs::Submit(TJob job)
{
    if (!job.Run) return false;
    if (DeviceWaitsAborted()) {
        DText(10, QStringLiteral("Line: the station is stopping, ") + job.What + QStringLiteral(" not run"));
        if (job.Done) job.Done(TLineJobOutcome::LineDown);
        return false;
    }
    if (waiting_.empty() && free(job)) {
        // Long work on a stack of its own starts from the event loop, never inside its giver's
        // call: the giver's own state, set around that call, is not left to a job that goes
        // on after the call returned. A window's command starts here: its giver keeps nothing
        // around the call, and the command takes the line before the engine's next step.
        if (!job.OwnStack || job.StartsInCall) return runOne(std::move(job));
        DText(20, QStringLiteral("Line: ") + job.What + QStringLiteral(" starts from the event loop"));
        waiting_.push_back(std::move(job));
        Kick();
        return false;
    }
    DText(20, QStringLiteral("Line: ") + job.What + QStringLiteral(" waits its turn (") + QString::number(waiting_.size() + 1) +
                  QLatin1Char(')'));
    waiting_.push_back(std::move(job));
    Kick();
    return false;
}

bool TLineJobs::Give(const QString &what, std::function<void()> run, std::function<void()> down, bool ownStack)
{
    if (!run) return false;
    TJob job{what,
             [run = std::move(run)] {
                 run();
                 return true;
             },
             [down = std::move(down)](TLineJobOutcome outcome) {
                 if (outcome == TLineJobOutcome::LineDown && down) down();
             },
             true,
             ownStack};
    return Submit(std::move(job));
}

namespace {
// A job's call; one that throws is logged and counts as not carried out.
bool runLineJobCaught(TLineJobs::TJob &job, bool &thrown)
{
    thrown = false;
    try {
        return job.Run();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Line.") + job.What + QLatin1Char('>') + ExceptionText(e));
    } catch (...) {
        DText(999, QStringLiteral("<Line.") + job.What + QStringLiteral("> unknown exception"));
    }
    thrown = true;
    return false;
}
} // namespace

bool TLineJobs::runOne(TJob job, bool ownStackAllowed)
{
    running_ = true;
    kept_ = false;
    run_ = ++runs_;
    ++calls_;
    // A job that long work lets through between two of its sends runs whole inside that
    // work's call: the work sends again only once the job has ended.
    if (job.OwnStack && ownStackAllowed && !TOwnStack::Inside()) {
        // The job in hand while the work runs, as seen by the calls it makes (KeepLine); the
        // code the work interrupts at a wait sees its own.
        auto outer = std::make_shared<TLineJobs *>(nullptr);
        auto state = std::make_shared<std::tuple<TJob, bool, bool>>(std::move(job), false, false);
        const QPointer<TLineJobs> self(this);
        TOwnStack::Calls hooks;
        hooks.Switched = [this, outer](bool in) {
            if (in) *outer = std::exchange(current_, this);
            else current_ = *outer;
        };
        hooks.Ended = [self, state] {
            if (!self) return;
            self->ownStack_ = nullptr;
            --self->calls_;
            auto &[ended, ok, thrown] = *state;
            self->afterCall(ended, ok, thrown);
        };
        TOwnStack *started = TOwnStack::Start(
            [state] {
                auto &[work, ok, thrown] = *state;
                ok = runLineJobCaught(work, thrown);
            },
            std::move(hooks));
        if (!started) return true;
        ownStack_ = started;
        DText(20, QStringLiteral("Line: ") + std::get<0>(*state).What + QStringLiteral(" goes on between the station's events"));
        return false;
    }
    TLineJobs *outer = std::exchange(current_, this);
    bool thrown = false;
    const bool ok = runLineJobCaught(job, thrown);
    --calls_;
    current_ = outer;
    afterCall(job, ok, thrown);
    return true;
}

void TLineJobs::AfterJob(std::function<void()> tell)
{
    if (!tell) return;
    TLineJobs *jobs = current_;
    if (!jobs || !jobs->running_) {
        tell();
        return;
    }
    jobs->afterJob_.push_back(std::move(tell));
}

void TLineJobs::tellAfterJob()
{
    for (auto &tell : std::exchange(afterJob_, {}))
        // From the event loop, not from inside the queue's end of the job.
        QTimer::singleShot(0, this, [tell = std::move(tell)] {
            if (!ClosingFlag && !DeviceWaitsAborted()) tell();
        });
}

void TLineJobs::afterCall(TJob &job, bool ok, bool thrown)
{
    if (kept_ && !thrown) {
        // The job goes on later and reports then; the line stays its own meanwhile.
        keptDone_ = std::move(job.Done);
        return;
    }
    kept_ = false;
    running_ = false;
    freed();
    tellAfterJob();
    if (job.Done) job.Done(ok ? TLineJobOutcome::Done : TLineJobOutcome::Failed);
    // The next one goes from the event loop, after whatever the caller does with this one.
    if (!waiting_.empty()) Kick();
}

TLineJobs::TKeptLine TLineJobs::KeepLine()
{
    TLineJobs *jobs = current_;
    if (!jobs) return {[](bool) {}, [] { return false; }};
    jobs->kept_ = true;
    const QPointer<TLineJobs> queue(jobs);
    const quint64 run = jobs->run_;
    return {[queue, run](bool ok) {
                if (queue) queue->finishKept(run, ok);
            },
            [queue, run] { return queue && queue->holds(run); }};
}

void TLineJobs::WhenFree(std::function<void()> call)
{
    if (!call) return;
    if (!running_) call();
    else whenFree_.push_back(std::move(call));
}

void TLineJobs::freed()
{
    // The job that lent the line still holds it.
    if (lent_ > 0) return;
    for (auto &call : std::exchange(whenFree_, {})) call();
}

void TLineJobs::finishKept(quint64 run, bool ok)
{
    if (!kept_ || run != run_) return;
    kept_ = false;
    running_ = false;
    freed();
    tellAfterJob();
    if (auto done = std::exchange(keptDone_, {})) done(ok ? TLineJobOutcome::Done : TLineJobOutcome::Failed);
    if (!waiting_.empty()) Kick();
}

void TLineJobs::Kick()
{
    if (waiting_.empty() || drainPosted_) return;
    drainPosted_ = true;
    QMetaObject::invokeMethod(this, [this] { drain(); }, Qt::QueuedConnection);
}

void TLineJobs::LetWaitingThrough()
{
    while (!waiting_.empty() && !DeviceWaitsAborted()) {
        // The job in hand may lend the line from inside its call; one resting with the line
        // kept is not between two sends of its own.
        const bool lending = running_ && calls_ > 0 && !kept_;
        if ((running_ && !lending) || (LineFree && !LineFree())) return;
        TJob job = std::move(waiting_.front());
        waiting_.pop_front();
        DText(20, QStringLiteral("Line: ") + job.What + QStringLiteral(" goes before the long work in hand"));
        if (lending) lendTo(std::move(job));
        else runOne(std::move(job), false);
    }
}

void TLineJobs::lendTo(TJob job)
{
    const quint64 lender = run_;
    ++lent_;
    running_ = false;
    // The lender's own words wait for its own end.
    std::vector<std::function<void()>> lenders = std::exchange(afterJob_, {});
    runOne(std::move(job), false);
    // A job that kept the line for a rest of its device ends before the lender sends again;
    // the station's stop cuts it short.
    while (kept_ && !DeviceWaitsAborted()) WaitForEvents(50);
    if (kept_) finishKept(run_, false);
    --lent_;
    running_ = true;
    run_ = lender;
    afterJob_ = std::move(lenders);
}

void TLineJobs::drain()
{
    drainPosted_ = false;
    // One job per turn of the event loop: the engine steps and peers are served between jobs.
    // A line still taken is looked at again when its holder lets go (the engine's step, the
    // command's end kick), and at the latest after one engine step's time.
    if (waiting_.empty()) return;
    // The station is stopping: what still waits is told it will not run.
    if (DeviceWaitsAborted()) {
        LineDown();
        return;
    }
    if (!free(waiting_.front())) {
        if (!retry_->isActive()) retry_->start();
        return;
    }
    TJob job = std::move(waiting_.front());
    waiting_.pop_front();
    runOne(std::move(job));
}

void TLineJobs::LineDown()
{
    std::deque<TJob> down;
    down.swap(waiting_);
    // A job resting with the line kept is cut short: its device is gone from under it.
    if (kept_) {
        DText(10, QStringLiteral("Line: down while a job kept it; it ends failed"));
        finishKept(run_, false);
    }
    for (TJob &job : down) {
        DText(10, QStringLiteral("Line: down, ") + job.What + QStringLiteral(" not run"));
        if (job.Done) job.Done(TLineJobOutcome::LineDown);
    }
}

void RunOnLine(TLineJobs *jobs, const QString &what, std::function<bool()> job, bool ownStack)
{
    if (!jobs) {
        job();
        return;
    }
    TLineJobs::TJob j{what, std::move(job), {}};
    j.OwnStack = ownStack;
    jobs->Submit(std::move(j));
}

void RunWindowJob(TLineJobs *jobs, const QString &what, std::function<bool()> job, TWindowRun run)
{
    if (!jobs) {
        job();
        return;
    }
    // A window's command shows its own outcome when it runs; one that never ran because the
    // line went down is told here, unless the station is closing.
    TLineJobs::TJob j{what, std::move(job), [what](TLineJobOutcome outcome) {
                          if (outcome == TLineJobOutcome::LineDown && !ClosingFlag)
                              MsgBox::Inform(EditionName, QStringLiteral("Not carried out, the communication line went down: ") + what,
                                             MsgBox::Warning);
                      }};
    j.OwnStack = run != TWindowRun::AtOnce;
    j.StartsInCall = run == TWindowRun::OwnStack;
    jobs->Submit(std::move(j));
}

TLineJobFn LineJobGiver(TLineJobs &jobs)
{
    return [&jobs](const QString &what, std::function<bool()> job) { RunWindowJob(&jobs, what, std::move(job), TWindowRun::AtOnce); };
}
