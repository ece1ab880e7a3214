#include "comm/poll/OperatorInputGate.h"

#include "comm/poll/CommEngine.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWindow>

namespace {
bool isInput(QEvent::Type t)
{
    switch (t) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease: return true;
    default: return false;
    }
}

} // namespace

// What a held event says. A pointer event's points are shared with its device and change
// with every pointer event made after it, so a mouse or wheel event is kept as its values
// and made anew when it is handed on; other events are copied.
struct TInputCopy {
    QEvent::Type Type = QEvent::None;
    QPointF Position, ScenePosition, GlobalPosition;
    Qt::MouseButton Button = Qt::NoButton;
    Qt::MouseButtons Buttons;
    Qt::KeyboardModifiers Modifiers;
    const QPointingDevice *Device = nullptr;
    QPoint PixelDelta, AngleDelta;
    Qt::ScrollPhase Phase = Qt::NoScrollPhase;
    bool Inverted = false;
    Qt::MouseEventSource Source = Qt::MouseEventNotSynthesized;
    std::unique_ptr<QEvent> Other;
};

TOperatorInputGate::TOperatorInputGate(TCommEngine &engine, QObject *owner) : QObject(owner), engine_(engine) {}

TOperatorInputGate::~TOperatorInputGate()
{
    if (installed_ && QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
}

void TOperatorInputGate::Install()
{
    if (installed_ || !qobject_cast<QGuiApplication *>(QCoreApplication::instance())) return;
    QCoreApplication::instance()->installEventFilter(this);
    installed_ = true;
}

bool TOperatorInputGate::modalOpenedWhileHolding() const
{
    for (const QPointer<QWindow> &w : openedWhileHolding_)
        if (w && w->isVisible() && w->modality() != Qt::NonModal) return true;
    return false;
}

bool TOperatorInputGate::holds(QObject *watched, const QEvent *event) const
{
    // Window-system input reaches a window first; a shortcut reaches its action or widget.
    if (event->type() == QEvent::Shortcut) return !modalOpenedWhileHolding();
    if (!isInput(event->type()) || !watched->isWindowType()) return false;
    for (const QPointer<QWindow> &w : openedWhileHolding_)
        if (w == watched) return false;
    return !modalOpenedWhileHolding();
}

namespace {
std::shared_ptr<TInputCopy> keep(const QEvent *e)
{
    auto c = std::make_shared<TInputCopy>();
    c->Type = e->type();
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
        const auto *m = static_cast<const QMouseEvent *>(e);
        c->Position = m->position();
        c->ScenePosition = m->scenePosition();
        c->GlobalPosition = m->globalPosition();
        c->Button = m->button();
        c->Buttons = m->buttons();
        c->Modifiers = m->modifiers();
        c->Device = m->pointingDevice();
        break;
    }
    case QEvent::Wheel: {
        const auto *w = static_cast<const QWheelEvent *>(e);
        c->Position = w->position();
        c->GlobalPosition = w->globalPosition();
        c->PixelDelta = w->pixelDelta();
        c->AngleDelta = w->angleDelta();
        c->Buttons = w->buttons();
        c->Modifiers = w->modifiers();
        c->Phase = w->phase();
        c->Inverted = w->inverted();
        c->Source = w->source();
        c->Device = w->pointingDevice();
        break;
    }
    default: c->Other.reset(e->clone());
    }
    return c;
}

std::unique_ptr<QEvent> remake(const TInputCopy &c)
{
    switch (c.Type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        return std::make_unique<QMouseEvent>(c.Type, c.Position, c.ScenePosition, c.GlobalPosition, c.Button, c.Buttons, c.Modifiers, c.Device);
    case QEvent::Wheel:
        return std::make_unique<QWheelEvent>(c.Position, c.GlobalPosition, c.PixelDelta, c.AngleDelta, c.Buttons, c.Modifiers, c.Phase,
                                             c.Inverted, c.Source, c.Device);
    default: return std::unique_ptr<QEvent>(c.Other ? c.Other->clone() : nullptr);
    }
}
} // namespace

// Input is held while the engine is inside its tick, and after it while held input is still
// waiting to be handed on, so nothing overtakes what came first.
bool TOperatorInputGate::holding() const { return engine_.CommBusy || !held_.empty(); }

bool TOperatorInputGate::Hold(std::function<void()> job)
{
    if (!job || !(holding() || lineTaken())) return false;
    held_.push_back({nullptr, nullptr, std::move(job)});
    // Held after the tick ended (behind events still waiting): the hand-on already runs or
    // is asked for; asking again is harmless.
    if (!engine_.CommBusy) TickEnded();
    return true;
}

bool TOperatorInputGate::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && watched->isWindowType() && releasing_ && !engine_.CommBusy) {
        openedInRelease_.push_back(static_cast<QWindow *>(watched));
        return false;
    }
    // While a command holds the line its own windows need their input; what waits for the
    // line goes on when the command ends.
    if (event == delivering_ || !holding() || (!engine_.CommBusy && lineTaken())) return false;
    if (event->type() == QEvent::Show && watched->isWindowType()) {
        openedWhileHolding_.push_back(static_cast<QWindow *>(watched));
        return false;
    }
    if (!holds(watched, event)) return false;
    held_.push_back({watched, keep(event), {}});
    event->accept();
    return true;
}

void TOperatorInputGate::TickEnded()
{
    if (held_.empty()) {
        if (!releasing_) openedWhileHolding_.clear();
        return;
    }
    if (releasePosted_) return;
    releasePosted_ = true;
    QMetaObject::invokeMethod(this, [this] { release(); }, Qt::QueuedConnection);
}

void TOperatorInputGate::release()
{
    releasePosted_ = false;
    // Inside a tick nothing is handed on (the tick's end asks again). A hand-on loop further
    // down the stack goes on by itself once the handler it waits for returns; only input to
    // a window that handler opened goes now.
    if (engine_.CommBusy) return;
    if (releasing_) {
        releaseToOpenedWindows();
        return;
    }
    releasing_ = true;
    while (!held_.empty() && !engine_.CommBusy) {
        // A job waits for a line that a command holds; the command's end hands on again.
        if (held_.front().Job && lineTaken()) break;
        THeld h = std::move(held_.front());
        held_.pop_front();
        if (h.Job) {
            h.Job();
            continue;
        }
        if (!h.Receiver) continue;
        const std::unique_ptr<QEvent> event = remake(*h.Event);
        if (!event) continue;
        delivering_ = event.get();
        QCoreApplication::sendEvent(h.Receiver, event.get());
        delivering_ = nullptr;
    }
    releasing_ = false;
    openedInRelease_.clear();
    if (held_.empty()) openedWhileHolding_.clear();
}

bool TOperatorInputGate::openedInRelease(const QObject *receiver) const
{
    for (const QPointer<QWindow> &w : openedInRelease_)
        if (w && w == receiver) return true;
    return false;
}

void TOperatorInputGate::releaseToOpenedWindows()
{
    // The first held event for such a window each time, in the order they came; the others
    // keep their places.
    for (auto it = held_.begin(); it != held_.end() && !engine_.CommBusy;) {
        if (it->Job || !openedInRelease(it->Receiver.data())) {
            ++it;
            continue;
        }
        THeld h = std::move(*it);
        held_.erase(it);
        const std::unique_ptr<QEvent> event = remake(*h.Event);
        if (event && h.Receiver) {
            const QEvent *outer = delivering_;
            delivering_ = event.get();
            QCoreApplication::sendEvent(h.Receiver, event.get());
            delivering_ = outer;
        }
        it = held_.begin();
    }
}
