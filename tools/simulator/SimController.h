#pragma once
// One simulated door controller: it keeps a queue of transaction records, answers the
// station's polls with the headers, records, status characters and checksum the station
// parses, drops a batch once it is acknowledged, keeps installed cards, answers user
// commands (and stays silent on a command it does not know), the version and status
// queries per model and, as a network controller
// ("OV9000"), the records query; and can misbehave on request.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

struct TSimFaults {
    bool silent = false;       // no reply at all (the command is still carried out)
    bool badChecksum = false;  // poll checksum off by one
    bool wrongEcho = false;    // the "AD" echo comes back altered
    int truncateAt = -1;       // reply cut after this many bytes, no CR
    int nulRun = 0;            // NUL bytes sent before the reply
    int remaining = -1;        // replies still affected; -1 for every reply
    int passFirst = 0;         // replies answered as they are before the fault begins
    bool lostAck = false;      // the "AD" never reaches the controller: no echo, the batch stays
    bool unplugged = false;    // frames never reach the controller: nothing done, nothing answered
    bool active() const { return remaining != 0; }
};

class TSimController {
public:
    TSimController(int unit, const QString &model);

    int Unit() const { return unit_; }
    QString Model() const { return model_; }
    // The text answered to "VN": the model, a blank, the version and two blanks, as
    // detection reads it. SetVersion("1.10") gives "<model> 1.10  ".
    QString VersionText = QString();
    void SetVersion(const QString &version);
    int BatchSize = 9;
    int CardCapacity = 1000;
    // Status characters of "QA"/"QR" headers (two hex digits) and the five status bytes
    // of "QP"/"QT" headers.
    QByteArray StatusChars = "00";
    QByteArray LongStatus = "00000";
    TSimFaults Faults;
    // Every this many "AD" frames one never reaches the controller (0: none is lost): no echo,
    // the batch stays.
    int LoseEveryNthAck = 0;

    // "RI" answered in the short form of the OV4800 family.
    bool ShortStatusForm() const;
    // 22-byte records for the model that sends them, else 15 bytes.
    bool LongRecords() const { return model_ == QLatin1String("OV5200"); }

    void AddRecord(const QByteArray &record) { pending_.append(record); }
    int PendingRecords() const { return int(pending_.size()); }
    int OutstandingRecords() const { return int(outstanding_.size()); }
    const QMap<QByteArray, QByteArray> &Cards() const { return cards_; }
    void InstallCard(const QByteArray &card, const QByteArray &data) { cards_.insert(card, data); }
    QList<QByteArray> ReceivedFrames;
    // Reply data answered to a wire command instead of the built-in behaviour.
    QMap<QByteArray, QByteArray> ReplyOverride;
    // Length of one stored card in the "RC" upload: 20, or 26 for the lift models whose
    // records carry four more floor characters before the last two.
    int UploadRecordSize = 20;
    // Duplicate cards ("ID" installs the text, "GD" "01" lists them, "GD" "00" clears them)
    // and the event frames answered to "XE".
    QList<QByteArray> DupCards;
    QByteArray EventFrames = "0000";
    // The camera picture answered to "XI", as hexadecimal text.
    QByteArray ImageHex;
    // The last data of every other command of the table ("SC", "PR", "ST", ...).
    QMap<QByteArray, QByteArray> LastData;
    // The slot tables the controller keeps: "AT" time zones (slot -> eight two-digit timer
    // slots, Sunday to Saturday and the holiday), "ST" timers (slot -> two start/end pairs
    // "hhmmhhmm") and, on lifts, "FZ" floor zones (number -> four from/to floor pairs), each
    // slot as its latest download left it.
    QMap<QByteArray, QMap<QByteArray, QByteArray>> SlotTables;
    // The installed card opens this door at some time of some day: it is held, its time-zone
    // slot (the two characters after the card and its twelve blanks) names a zone, and a day
    // of that zone names a timer with an open period; on a lift ("0L" models) its floor zone
    // also lets it select a floor.
    bool Opens(const QByteArray &card) const;
    // The card's time-zone slot as installed; empty when the card is not held.
    QByteArray ZoneSlotOf(const QByteArray &card) const;
    // On a lift: the card's floor-zone number (the two characters after its slot), and
    // whether a floor-zone number lets a card select at least one floor. "FZ" downloads
    // keep each zone's four from/to floor ranges in SlotTables.
    QByteArray FloorZoneOf(const QByteArray &card) const;
    bool SelectsAFloor(const QByteArray &floorZone) const;
    quint8 DoorStatus = 0;   // bit 0 door open, 2/3 sensors
    quint8 OutputStatus = 0; // bit 0 lock released, bits 1-6 outputs

    // Reply bytes for one frame addressed to this controller (address byte, command,
    // data, checksum, CR); empty when the controller stays silent.
    QByteArray Handle(const QByteArray &frame);

    // Record builders for tests and demonstrations.
    static QByteArray MakeRecord(const QDateTime &when, const QByteArray &card6, char code);
    static QByteArray MakePackedRecord(const QDateTime &when, const QByteArray &twoBytes, const QByteArray &card6,
                                       char code, bool reset);
    static QByteArray MakeLongRecord(const QDateTime &when, const QByteArray &card6, char code);

private:
    QByteArray pollReply(const QByteArray &cmd);
    QByteArray userReply(const QByteArray &cmd, const QByteArray &data);
    QByteArray applyFaults(QByteArray reply, bool isPoll);
    QByteArray networkReply(const QByteArray &frame);
    QByteArray header(const QByteArray &cmd) const;
    // The turbo list frames: "CZ" ended by 0xF0 and the packed "FL" blocks.
    QByteArray listReply(const QByteArray &frame);

    int unit_;
    QString model_;
    QList<QByteArray> pending_;
    QList<QByteArray> outstanding_;
    int acksSeen_ = 0;
    QMap<QByteArray, QByteArray> cards_;
};
