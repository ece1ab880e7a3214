#include "comm/forms/WindowLineJob.h"

#include "core/Logger.h"

#include <QPointer>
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
