#pragma once
// What a mini-server link reaches of the station, as a test reads it: the poll engine it
// hands its records to, over a store the test reads (each record kept as "key=record", its
// keys "K1", "K2", ..., a store that can be made to refuse every record: Down); the message
// channel its texts for clients go on; the main window's status panel.

#include "comm/poll/CommEngine.h"
#include "comm/wire/WireProtocol.h"
#include "core/ClientMessages.h"
#include "core/MainWindowStatus.h"
#include "core/TypedServices.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

// The station message channel while one lives: each text noted as "client>text" and handed
// on to HandOn when set.
class TMiniServerClientNotes final : public IClientMessages {
public:
    TMiniServerClientNotes() { PublishService<IClientMessages>(this, QStringLiteral("mini-server test")); }
    ~TMiniServerClientNotes() override { WithdrawService<IClientMessages>(this); }
    TMiniServerClientNotes(const TMiniServerClientNotes &) = delete;
    TMiniServerClientNotes &operator=(const TMiniServerClientNotes &) = delete;
    bool MsgToClient(const QString &client, const QString &text) override
    {
        Notes << client + QLatin1Char('>') + text;
        if (HandOn) HandOn(client, text);
        return true;
    }
    QStringList Notes;
    std::function<void(const QString &client, const QString &text)> HandOn;
};

// The main window's status panel while one lives: the texts it was shown, in order.
class TMiniServerStatusPanel final : public IMainWindowStatus {
public:
    TMiniServerStatusPanel() { PublishService<IMainWindowStatus>(this, QStringLiteral("mini-server test")); }
    ~TMiniServerStatusPanel() override { WithdrawService<IMainWindowStatus>(this); }
    TMiniServerStatusPanel(const TMiniServerStatusPanel &) = delete;
    TMiniServerStatusPanel &operator=(const TMiniServerStatusPanel &) = delete;
    void ShowStatusMessage(const QString &text) override { Shown << text; }
    void RestoreStatusMessage() override {}
    void ShowMainPanel(bool) override {}
    void RefreshMainScreen() override {}
    QStringList Shown;
};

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
