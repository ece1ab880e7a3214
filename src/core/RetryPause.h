#pragma once
// The pause before a device or peer that answered badly (garbage, a frame cut short,
// silence, a dropped line) is tried again: one second, doubled at each failure in a row, at
// most capSec (120 when that is not above 0). A peer that keeps failing is then tried a few
// times a minute, not at every turn.

#include <QElapsedTimer>

int RetryPause(int failuresInARow, int capSec);

// The failures in a row of one device or peer and the pause they earned.
class TRetryHold {
public:
    // A failure: the pause grows (RetryPause) from now, once more than freeTries failures
    // came in a row (those are tried again at once).
    void Failed(int capSec, int freeTries = 0)
    {
        ++failures_;
        pauseMs_ = failures_ > freeTries ? qint64(RetryPause(failures_ - freeTries, capSec)) * 1000 : 0;
        since_.start();
    }
    // A good answer: the next turn comes at once.
    void Succeeded() { failures_ = 0, pauseMs_ = 0; }
    // True while the pause runs.
    bool Held() const { return pauseMs_ > 0 && since_.isValid() && since_.elapsed() < pauseMs_; }
    // Whole seconds left of the pause (0 when it is over).
    int LeftSec() const { return Held() ? int((pauseMs_ - since_.elapsed() + 999) / 1000) : 0; }
    int Failures() const { return failures_; }

private:
    int failures_ = 0;
    qint64 pauseMs_ = 0;
    QElapsedTimer since_;
};
