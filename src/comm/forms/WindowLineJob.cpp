#include "comm/forms/WindowLineJob.h"

#include "core/Logger.h"

#include <QCloseEvent>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <utility>

namespace {
// One waiting operation of a window: its turn comes once, or it is dropped with its line.
class TWindowWait {
public:
    TWindowWait(QWidget *window, int &waits, QString what) : self_(window), count_(&waits), what_(std::move(what))
    {
        ++*count_;
        window->setEnabled(false);
    }
    ~TWindowWait()
    {
        if (done_) return;
        // The queue dropped the job without running it: its line went down.
        DText(10, QStringLiteral("Line: down, ") + what_ + QStringLiteral(" of the window not run"));
        release();
    }
    TWindowWait(const TWindowWait &) = delete;
    TWindowWait &operator=(const TWindowWait &) = delete;

    // The turn came: true when the window is still there to carry the operation out.
    bool Take()
    {
        done_ = true;
        if (!self_) {
            DText(10, QStringLiteral("Line: the window closed before its turn, ") + what_ + QStringLiteral(" withdrawn"));
            return false;
        }
        release();
        return true;
    }

private:
    void release()
    {
        if (self_ && --*count_ == 0) self_->setEnabled(true);
    }
    QPointer<QWidget> self_;
    int *count_;
    QString what_;
    bool done_ = false;
};
} // namespace

TWindowWork::TWindowWork(QWidget *window) : window_(window)
{
    if (window_) window_->installEventFilter(this);
}

TWindowWork::~TWindowWork() { EndNow(); }

void TWindowWork::Run(TLineJobs *line, const QString &what, std::function<void()> op, TWindowRun run)
{
    line_ = line;
    auto wait = std::make_shared<TWindowWait>(window_, waits_, what);
    // The window is there when the turn comes (the turn is withdrawn otherwise), and so is this
    // part of it; it stays until op has ended.
    RunWindowJob(
        line, what,
        [this, wait, what, op = std::move(op)] {
            if (!wait->Take()) return false;
            ++working_;
            op();
            --working_;
            ended(what);
            return true;
        },
        run);
}

void TWindowWork::RunApart(TLineJobs *line, const QString &what, std::function<void()> op, TWindowRun run)
{
    auto wait = std::make_shared<TWindowWait>(window_, waits_, what);
    RunWindowJob(
        line, what,
        [wait, op = std::move(op)] {
            if (!wait->Take()) return false;
            op();
            return true;
        },
        run);
}

void TWindowWork::ended(const QString &what)
{
    if (working_ > 0 || ending_) return;
    // An operation that closed its window itself leaves nothing to ask again.
    if (!window_->isVisible()) {
        closeWanted_ = false;
        doneWanted_.reset();
        return;
    }
    if (closeWanted_) {
        closeWanted_ = false;
        DText(10, QStringLiteral("Line: ") + what + QStringLiteral(" ended; the window closes as asked"));
        QTimer::singleShot(0, window_, [w = window_] { w->close(); });
    }
    if (doneWanted_) {
        const int result = *std::exchange(doneWanted_, std::nullopt);
        DText(10, QStringLiteral("Line: ") + what + QStringLiteral(" ended; the window closes as asked"));
        QTimer::singleShot(0, window_, [w = window_, result] {
            if (auto *dialog = qobject_cast<QDialog *>(w)) dialog->done(result);
        });
    }
}

bool TWindowWork::PutOffClose(QCloseEvent *event)
{
    if (!Busy() || ending_) return false;
    if (!closeWanted_) DText(10, QStringLiteral("Line: the window closes once its operation has ended"));
    closeWanted_ = true;
    event->ignore();
    return true;
}

bool TWindowWork::PutOffDone(int result)
{
    if (!Busy() || ending_) return false;
    if (!doneWanted_) DText(10, QStringLiteral("Line: the window closes once its operation has ended"));
    doneWanted_ = result;
    return true;
}

bool TWindowWork::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == window_ && event->type() == QEvent::Close && PutOffClose(static_cast<QCloseEvent *>(event))) return true;
    return QObject::eventFilter(watched, event);
}

void TWindowWork::EndNow()
{
    if (ending_) return;
    if (Busy()) ending_ = true;
    // The operation is long work on its own stack, or a job that such work let through: it ends
    // where it stands, its waits giving up as at the stop.
    if (ending_ && line_) line_->EndWorkOnItsOwnStack();
}
