#pragma once
// A test's steps as a person or a peer takes them: each once its moment came, run from a
// timer, so that they go on inside the station's own loops (a dialog's, a command's waits)
// as a person's or a peer's would.

#include <QList>
#include <QTimer>
#include <functional>

class TStepScript {
public:
    struct Step {
        std::function<bool()> ready;
        std::function<void()> act;
    };
    TStepScript()
    {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
            if (next_ >= steps_.size() || !steps_[next_].ready()) return;
            // The step goes from the event loop: a step that opens a dialog or runs a command
            // stays in its loop, and this timer must go on firing inside it.
            QTimer::singleShot(0, &timer_, steps_[next_++].act);
        });
    }
    void Run(QList<Step> steps)
    {
        steps_ = std::move(steps);
        next_ = 0;
        timer_.start();
    }
    void Stop() { timer_.stop(); }
    bool Done() const { return next_ >= steps_.size(); }
    // The step next to run and how many there are, for a failure's message.
    int Next() const { return next_; }
    int Count() const { return int(steps_.size()); }

private:
    QTimer timer_;
    QList<Step> steps_;
    int next_ = 0;
};
