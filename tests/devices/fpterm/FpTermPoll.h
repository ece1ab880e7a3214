#pragma once
// The station's poll engine as the terminal drivers hand their reads to it: its own journal
// (TRANS.JNL in the program folder) and row keys, with the store behind it keeping what
// reached it. The store takes each record, as "unit|tag|record" with its key, unless
// OnStore says otherwise (refuses with false, or throws as a station that stops). The panels
// it raises its hooks for (a unit's LED, the server's poll panel and count) and the server
// memo of the timer work over it are recorded.

#include "comm/poll/CommEngine.h"
#include "comm/poll/MainTimerWork.h"
#include "comm/wire/OVRACommDrv.h"

#include <QString>
#include <QStringList>
#include <functional>

struct FpTermPollWire {
    TOVRACommDrv Wire;
};

class FpTermPoll : private FpTermPollWire, public TCommEngine {
public:
    FpTermPoll() : TCommEngine(Wire)
    {
        Hooks.SetLED = [this](int led, int state, const QString &caption) {
            Leds << QString::number(led) + QLatin1Char('|') + QString::number(state) + QLatin1Char('|') + caption;
        };
        Hooks.ServerPollPanel = [this](const QString &text) { PollPanel << text; };
        Hooks.CountServerTran = [this] { ++Counted; };
        Timers.Hooks.ServerMemoLine = [this](const QString &text) { ServerMemo << text; };
    }

    bool SaveAcknowledged(int unit, const QString &device, const QByteArray &record, const QString &key) override
    {
        const QString entry = QString::number(unit) + QLatin1Char('|') + device + QLatin1Char('|') + QString::fromLatin1(record);
        if (OnStore) return OnStore(entry, key);
        Keep(entry, device, key);
        return true;
    }
    // Asked of a record delivered again: its row is stored under that key for that terminal.
    bool AlreadyStored(const QByteArray &, const QString &key, const QString &device) override
    {
        return StoredKeys.contains(device + QLatin1Char('|') + key);
    }
    void Keep(const QString &entry, const QString &device, const QString &key)
    {
        Saved << entry;
        Keys << key;
        StoredKeys << device + QLatin1Char('|') + key;
    }

    QStringList Saved, Keys;
    QStringList StoredKeys; // "tag|key" of every row stored
    std::function<bool(const QString &entry, const QString &key)> OnStore;

    TMainTimerWork Timers{*this};
    QStringList Leds, PollPanel, ServerMemo;
    int Counted = 0;
};
