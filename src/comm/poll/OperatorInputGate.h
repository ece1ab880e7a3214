#pragma once
// Operator input that arrives while the poll engine is inside its own tick is held there and
// handed on, in the order it came, as soon as the tick ends: one event after the other, each
// once the handling of the one before has returned, so two commands clicked during one wait
// both run, one after the other, and neither finds the line taken by the other.
//
// The engine's tick may wait for a controller or the server with a wait that lets events
// run. A menu click or key handled inside that wait would start its command on a line the
// engine holds and be refused, although nobody else wants the line: the engine cannot go on
// before the handler returns. Held until the tick is over, the click runs on a free line and
// shows its own outcome. A window opened while input is held (a message box of the poll, the
// result box of a held command) gets its input at once, so it can be answered.
//
// Requests of peers that may run device commands (a browser's door command, a client
// station's) wait in the same line through Hold: they go on after the input that came before
// them and before what comes after, and not while another command holds the line, so two
// peers' commands take the line in turn instead of refusing each other.

#include <QObject>
#include <QPointer>
#include <deque>
#include <functional>
#include <memory>

class QEvent;
class QWindow;
class TCommEngine;
struct TInputCopy;

class TOperatorInputGate : public QObject {
    Q_OBJECT
public:
    TOperatorInputGate(TCommEngine &engine, QObject *owner = nullptr);
    ~TOperatorInputGate() override;

    // Watches the application's events (the GUI application only).
    void Install();
    // The engine's tick ended: what was held goes out from the event loop (never from
    // inside the tick's own call, whose timer cannot run again before it returns).
    void TickEnded();
    // Inside the engine's tick, or while what came before still waits: job is kept and run
    // in its turn once the tick is over, and true comes back. Otherwise false: the caller
    // goes on now.
    // A held job also waits while LineTaken says a device command holds the line; LineFreed
    // is called when it lets go.
    bool Hold(std::function<void()> job);
    std::function<bool()> LineTaken;
    void LineFreed() { TickEnded(); }
    // Events and jobs held now.
    int Held() const { return int(held_.size()); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct THeld {
        QPointer<QObject> Receiver;
        std::shared_ptr<TInputCopy> Event;
        std::function<void()> Job; // a held job instead of an event
    };
    bool holds(QObject *watched, const QEvent *event) const;
    bool holding() const;
    bool lineTaken() const { return LineTaken && LineTaken(); }
    bool modalOpenedWhileHolding() const;
    void release();

    TCommEngine &engine_;
    bool installed_ = false;
    std::deque<THeld> held_;
    // The held event being handed on now, and whether the hand-on loop runs.
    const QEvent *delivering_ = nullptr;
    bool releasing_ = false;
    bool releasePosted_ = false;
    // Windows shown while input was held.
    std::deque<QPointer<QWindow>> openedWhileHolding_;
    // Windows a handed-on event or job opened (a menu item's dialog): their held input is
    // handed on inside that window's own loop, since the handler returns only when it closes.
    std::deque<QPointer<QWindow>> openedInRelease_;
    bool openedInRelease(const QObject *receiver) const;
    void releaseToOpenedWindows();
};
