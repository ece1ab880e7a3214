#pragma once
// The poll engine a mini-server link hands its records to, over a store the test reads: each
// record kept as "key=record", its keys "K1", "K2", ... and a store that can be made to
// refuse every record (Down).

#include "comm/poll/CommEngine.h"
#include "comm/wire/WireProtocol.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The engine's wire, made before the engine that holds it.
struct TMiniServerStoreWire {
    TWireProtocol StoreWire;
};

class TMiniServerStoreEngine final : private TMiniServerStoreWire, public TCommEngine {
public:
    TMiniServerStoreEngine() : TCommEngine(StoreWire)
    {
        NewRecordKey = [this] { return QStringLiteral("K") + QString::number(++Keys); };
    }
    bool SaveAcknowledged(int, const QString &, const QByteArray &record, const QString &key) override
    {
        if (Down) return false;
        Saved << key + QLatin1Char('=') + QString::fromLatin1(record);
        return true;
    }
    bool AlreadyStored(const QByteArray &record, const QString &key, const QString &) override
    {
        return Saved.contains(key + QLatin1Char('=') + QString::fromLatin1(record));
    }
    QStringList Saved;
    int Keys = 0;
    bool Down = false;
};
