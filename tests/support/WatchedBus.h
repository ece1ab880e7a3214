#pragma once
// A bus of simulated controllers that tells each time it took bytes from the line, so that a
// test acts at a chosen moment of an exchange (a frame held back, a window closed mid-run).

#include "SimBus.h"

#include <QByteArray>
#include <functional>

class TWatchedSimBus : public TSimBus {
public:
    void Feed(const QByteArray &bytes) override
    {
        TSimBus::Feed(bytes);
        if (Fed) Fed();
    }
    std::function<void()> Fed;
};
