#include "comm/forms/WindowLineJob.h"

#include "core/Logger.h"

#include <QCloseEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>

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

void RunWindowOnLine(QWidget *window, int &waits, TLineJobs *line, const QString &what, std::function<void()> op, bool ownStack)
{
    auto wait = std::make_shared<TWindowWait>(window, waits, what);
    RunWindowJob(
        line, what,
        [wait, op = std::move(op)] {
            if (!wait->Take()) return false;
            op();
            return true;
        },
        ownStack);
}

void TWindowWork::Run(int &waits, TLineJobs *line, const QString &what, std::function<void()> op, bool ownStack)
{
    line_ = line;
    // The window is there whenever op runs (RunWindowOnLine withdraws it otherwise), and so is
    // this part of it.
    RunWindowOnLine(
        window_, waits, line, what,
        [this, what, op = std::move(op)] {
            working_ = true;
            op();
            working_ = false;
            if (!closeWanted_) return;
            closeWanted_ = false;
            DText(10, QStringLiteral("Line: ") + what + QStringLiteral(" ended; the window closes as asked"));
            QTimer::singleShot(0, window_, [w = window_] { w->close(); });
        },
        ownStack);
}

bool TWindowWork::PutOffClose(QCloseEvent *event)
{
    if (!working_) return false;
    if (!closeWanted_) DText(10, QStringLiteral("Line: the window closes once its operation has ended"));
    closeWanted_ = true;
    event->ignore();
    return true;
}

void TWindowWork::EndNow()
{
    if (working_ && line_) line_->EndWorkOnItsOwnStack();
}
