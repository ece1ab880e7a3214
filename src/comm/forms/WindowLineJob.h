#pragma once
// A window's operations that need the line. Each is a job on the line (RunWindowJob): by
// default work on a stack of its own, which starts at once when the line is free and waits its
// turn otherwise, so a window or box the operator opens meanwhile never stands over its wait;
// TWindowRun::AtOnce runs it on the caller's stack, for a caller that reads what it did in the
// same call.
//
// While an operation waits its turn the window's controls are off, and closing the window
// withdraws it with a log line; one whose line goes down is logged as not run and gives the
// window its controls back. While one runs the window stays: a close asked meanwhile (the
// frame's close button, close(), a dialog's done through PutOffDone) is put off until it has
// ended, and the window then closes as asked; a window taken down meanwhile ends it where it
// stands before its parts go (EndNow, from the window's destructor).

#include "comm/poll/LineJobs.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class QCloseEvent;
class QWidget;

class TWindowWork : public QObject {
public:
    // Watches window's close events; window owns this part (a member, or a longer-lived owner).
    explicit TWindowWork(QWidget *window);
    ~TWindowWork() override;
    TWindowWork(const TWindowWork &) = delete;
    TWindowWork &operator=(const TWindowWork &) = delete;

    // Gives op to line; op may use the window. At once when there is no queue.
    void Run(TLineJobs *line, const QString &what, std::function<void()> op, TWindowRun run = TWindowRun::OwnStack);
    // An operation that needs nothing of the window once its turn came (it holds what it
    // uses): its controls are off while it waits, as for Run, and the window may close or go
    // while it goes on.
    void RunApart(TLineJobs *line, const QString &what, std::function<void()> op, TWindowRun run = TWindowRun::OwnStack);
    // Operations given and still waiting for their turn.
    int Waiting() const { return waits_; }
    // An operation is going on (it may be waiting for its device, the thread given back).
    bool Busy() const { return working_ > 0; }
    // From the window's closeEvent (the close events reach this part first anyway): true when
    // the close is put off (the event is ignored).
    bool PutOffClose(QCloseEvent *event);
    // From a dialog's done(): true when it is put off (the dialog is done with result once
    // the operation has ended).
    bool PutOffDone(int result);
    // From the window's destructor, before the parts the operation uses go.
    void EndNow();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ended(const QString &what);

    QWidget *window_;
    TLineJobs *line_ = nullptr;
    int waits_ = 0;
    int working_ = 0;
    bool ending_ = false;
    bool closeWanted_ = false;
    std::optional<int> doneWanted_;
};
