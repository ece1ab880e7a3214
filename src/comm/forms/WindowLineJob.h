#pragma once
// A window's operation that needs the line: the window's controls are off while it waits its
// turn, and closing the window withdraws it with a log line. A waiting operation whose line
// goes down is logged as not run and gives the window its controls back.

#include "comm/poll/LineJobs.h"

#include <QString>
#include <functional>

class QCloseEvent;
class QWidget;

// waits counts the window's operations still waiting; it lives in the window and is touched
// only while the window does.
// The operation is a job on line (RunWindowJob): one the line went down under is told; at
// once when there is no queue.
// With ownStack the operation is long work on a stack of its own (RunWindowJob): op must not
// use the window, which may close while it waits for its device.
void RunWindowOnLine(QWidget *window, int &waits, TLineJobs *line, const QString &what, std::function<void()> op, bool ownStack = false);

// The operations of a window that may run as long work on a stack of its own while they use
// the window (a card send that talks to fingerprint terminals at length): the window stays
// while one goes on. A close asked meanwhile is put off until it has ended (the window then
// closes), and a window taken down meanwhile ends it where it stands before its parts go.
class TWindowWork {
public:
    explicit TWindowWork(QWidget *window) : window_(window) {}
    TWindowWork(const TWindowWork &) = delete;
    TWindowWork &operator=(const TWindowWork &) = delete;

    // As RunWindowOnLine; op may use the window also with ownStack.
    void Run(int &waits, TLineJobs *line, const QString &what, std::function<void()> op, bool ownStack);
    // An operation is going on (it may be waiting for its device, the thread given back).
    bool Busy() const { return working_; }
    // From the window's closeEvent: true when the close is put off (the event is ignored).
    bool PutOffClose(QCloseEvent *event);
    // From the window's destructor, before the parts the operation uses go.
    void EndNow();

private:
    QWidget *window_;
    TLineJobs *line_ = nullptr;
    bool working_ = false;
    bool closeWanted_ = false;
};
