#pragma once
// Network controllers (type "OV9000") report events of the alarm inputs wired to them, each
// a 20-character record with a six-character point code and a two-character event code.
// The poll engine puts the serial port on the controller's bus, collects the records in one
// exchange (in steps, never waiting inside its own step) and hands each, as a transaction of one of the network-controller codes, to the
// transaction store. The point codes are matched against a table of the controller's inputs
// built from the input table.

#include "comm/wire/NetworkQuery.h"

#include <QByteArray>
#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

class StationDb;
class TCommEngine;
class TWireProtocol;

// Set when the port switch for a network controller failed in this cycle.
inline bool BusPortFailed = false;

struct TOV9000Point {
    QString Code; // six characters
    QString Tag;  // the input's tag
};

class TOV9000PointTable {
public:
    static constexpr int MaxEntries = 80;
    QList<TOV9000Point> Entries;
    // The input tag of the first entry with this point code; false when none matches.
    bool GetOV9000Point(const QString &pointCode, const QString &device, QString &inputTag) const;
};

// The point code of an input: the six characters after the first "[" of its description,
// else its first six characters.
QString InputPointCode(const QString &description);
// Rebuilds the table from the inputs of the station's network controller (the first reader
// of that type); inputs past the 80th are ignored.
void PrepareOV9000DeviceList(StationDb &db, TOV9000PointTable &table);

// The point code of a record: its characters 13, 15, 16, 14, 17 and 18.
QString OV9000PointCode(const QByteArray &record);
// The transaction code of an event code and qualifier; a null QChar for an unknown event.
QChar OV9000TransCode(const QByteArray &eventCode, const QByteArray &qualifier);
// Events whose point code is stored without being looked up.
bool OV9000PointUnchecked(const QByteArray &eventCode);
// The station's 15-character record of a network-controller record: date, time, point
// code, transaction code. Empty when the record is skipped (unknown event or input; logged).
QByteArray OV9000Record(const QByteArray &line, const QString &device, const TOV9000PointTable &table);

// The exchange of one engine cycle with the network controller that is the engine's
// current reader, in steps that each return to the event loop: with one COM port per bus,
// the port is closed, left PortSettleMs to settle, opened on the bus's port and baud rate,
// and the records query is sent; each later step reads what has come. The records of each
// reply are handed on through the engine's ProcessNetworkRecords hook as soon as the step
// reads its CR, every reply of the wait in turn; a reply that comes after the wait, while
// the line serves another device, through ProcessStrayNetworkRecords as its CR arrives.
//
// The controller forgets its records as it reports them: it is asked only while the
// journal can be written and no records of an earlier query are still held, so records the
// station could keep nowhere stay on the controller.
class TNetworkControllerPoll {
public:
    explicit TNetworkControllerPoll(TCommEngine &engine);
    ~TNetworkControllerPoll();
    TNetworkControllerPoll(const TNetworkControllerPoll &) = delete;
    TNetworkControllerPoll &operator=(const TNetworkControllerPoll &) = delete;
    // False (and nothing queried) without one port per bus, while records of an earlier
    // query are held, or while the journal cannot be written (logged).
    bool Start();
    // True once the exchange has ended: records handed on, none came, or the port failed
    // (BusPortFailed set and logged).
    bool Step();
    // The controller's reply is awaited: bytes that come are worth a step at once.
    bool Replying() const { return phase_ == TPhase::Reply; }
    int PortSettleMs = 200;

    // Records of a query that neither the journal nor the store took, with their row keys:
    // only the station holds them now, in memory, since nothing on disk could be written
    // (the journal, the store and its set-aside file all failed). Each is logged with its
    // key. They are handed on again before the next query and at the engine's journal
    // retries, so they go in as soon as the journal or the store takes them.
    // They are written at once (a synced work copy renamed over it) to HeldFilePath, so a
    // kill or a power cut does not lose them; when that file cannot be written either, the
    // log and the screen say that memory alone holds them.
    void Hold(int unit, const QString &device, const QList<QByteArray> &records, const QStringList &keys);
    int HeldRecords() const;
    // Hands the held records on again; true once none is held. Not during an exchange.
    bool RetryHeld();
    // At a stop: hands the held records on once more; each one still held and not in the
    // held file is logged as lost. True when none was lost.
    bool HandOnHeldAtStop();
    // At the start: takes the records the held file kept from an earlier run (its own
    // unseen) and hands them on; those whose row is stored meanwhile are passed over.
    void LoadHeld();
    // The held file: the records of a query that only this station holds, with their keys.
    static QString HeldFilePath();

private:
    struct THeld {
        int unit = 0;
        QString device;
        QList<QByteArray> records;
        QStringList keys;
    };
    // Hands the held records on again (those whose row is stored meanwhile are passed
    // over). True once none is held.
    bool handOnHeld();
    // Writes held_ to the held file (removes it once none is held); false, logged and shown,
    // when it may not be on disk.
    bool saveHeld();
    QList<THeld> held_;
    // The held file has every record of held_ (or there is none and no file).
    bool heldOnDisk_ = true;
    TCommEngine &engine_;
    enum class TPhase { Idle, Settle, Reply } phase_ = TPhase::Idle;
    int com_ = 1, baud_ = 2400;
    QElapsedTimer clock_;
    TNetworkQuery query_;
    // The network controller last asked on the line: a reply of it that comes outside the
    // query's wait (while another device is polled) is taken out of the line's bytes and
    // handed on for it the moment its CR arrives; the controller has forgotten those records.
    int askedUnit_ = 0;
    QString askedDevice_;
    // Whether this poll still is, for the line's handler, which may outlive it.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    void strayReply(const QByteArray &reply);
};
// Converts the records of the last query (the driver's poll file) and hands them on through
// the engine's journal; the number handed on.
int ProcessOV9000Trans(TCommEngine &engine, const TOV9000PointTable &table);
// The same for the records (as received) of a reply of the network controller device at unit.
int HandOnOV9000Lines(TCommEngine &engine, const TOV9000PointTable &table, int unit, const QString &device,
                      const QList<QByteArray> &lines);
