#pragma once
// The server's side of client stations' queued jobs and online polls.
//
// A queued record (kind 0x04) is checked, kept once in the command queue and acknowledged
// with "_#OK"; a record the server already holds or has run (a resend after a lost
// acknowledgement) is acknowledged again without being kept twice. A full queue refuses
// the record and sends no acknowledgement, so the client keeps it and sends it again.
//
// Queue_ExecCommand runs one record by its job code and files the result for the client
// in the done list, which the client collects with its online polls: a poll whose key
// differs from the server's newest online line gets the server's lines after the one of that
// key (all of them when no line has it); otherwise it gets
// one done-list entry of that client, or the login list once after a change, or only the
// device status.
//
// The device-family windows are reached through hooks the installer sets, the card install
// through the station's command layer; a job whose hook or layer is missing files "N" and
// the log says why.
//
// With a journal file the waiting records, the record being run, the results not yet
// collected and the keys of records taken are written to it (replaced as one step) before
// a record is acknowledged and after every change, and read back at start: a job the
// server acknowledged survives a crash or a power cut (one that was running is run again),
// and so does its result. So do the "$A" records waiting for the card import's answer, and
// the origins a client's records named.
//
// A result goes to the polls of the connection the job came from, also when the record
// names another origin than the address the server sees (a station behind an address
// translation): the origins each connection's records named are remembered.

#include "comm/commands/StationWithdraw.h"
#include "comm/wire/AddressedDevice.h"
#include "net/station/CommandQueue.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QQueue>
#include <QPointer>
#include <QTcpSocket>
#include <QSet>
#include <QString>
#include <functional>

class IClientCommandLine;
class TClientLoginList;
class StationDb;
class TDeviceScanList;
class TOnlineLines;
struct TStationClient;

// One queued record split into its fields (positions from 1 of the record).
struct TQueuedJob {
    QString Tag;      // 2-13, trimmed
    QString Number;   // 14-17
    QString Card;     // 18-23
    QString Code;     // 24-25
    QString ClientIP; // 26-37, 12 digits
    QString Id;       // 38-48
    QString Data;     // 49 to the end, without the CR
    // False with the reason when the record is too short or its address or id is not digits.
    static bool Split(const QByteArray &record, TQueuedJob &job, QString *reason = nullptr);
};

struct TServerJobHooks {
    // Fingerprint template transfers with a master unit (first family "8U"/"8N", JWFP
    // "HU"/"HN"): all or one card; true when the transfer succeeded.
    std::function<bool(bool all, const TQueuedJob &job, const QString &address)> UploadTemplate;
    std::function<bool(bool all, const TQueuedJob &job, const QString &address)> JWUploadTemplate;
    // The enrolment unit's download ("2U" 'A', "2N" 'O') and the QJ804 reader's ('A', 'O', 'S').
    std::function<bool(QChar mode, const TQueuedJob &job, const QString &address)> OV8KSDownload;
    std::function<bool(QChar mode, const TQueuedJob &job)> QJ804Download;
    // The card table an install of every card ("_C") sends ("cards" when empty).
    std::function<QString()> CardTableName;
    // "$A": the record is kept for the card import, which files its own result.
    std::function<void(const QByteArray &record)> StoreCardImport;
    // The controller's row: found, and the device it addresses (its address or host name).
    std::function<bool(const QString &tag, TAddressedDevice &device)> ReaderRow;
};

class TServerJobs {
public:
    // Keys (client address + id) of records taken, remembered so a resend is not run twice.
    static constexpr int RememberedKeys = 4096;

    explicit TServerJobs(StationDb *db = nullptr);

    TCommandQueue Queue;
    TDoneList Done;
    TServerJobHooks Hooks;
    // The station's command layer an install of every card ("_C") goes out through; unset:
    // the job files "N" and the log says why.
    IClientCommandLine *Commands = nullptr;
    // The server's online lines (none: every poll is told only the status).
    const TOnlineLines *Online = nullptr;
    // The login list the polls tell of changes; none: nothing is told.
    TClientLoginList *Logins = nullptr;
    // The line's scan list, whose door status of a device each poll tells ("000000" when
    // none is set or the device is not listed).
    const TDeviceScanList *ScanList = nullptr;

    // Kind 0x04: the reply (empty when none is sent).
    QByteArray QueuedCommandRecord(const QByteArray &request, const TStationClient &client);
    // Kind 0x01: the reply 0x06 + status + payload + CR.
    QByteArray OnlinePollRequest(const QByteArray &request, const TStationClient &client);
    // A client withdraws a job it queued (its record's device, code, origin and id) on the
    // connection of address: a record still waiting is taken out of the queue unrun, and
    // kept out of the journal (Withdrawn); one running, or held for the card import, or run
    // with its result not yet collected, finishes as it is (Running); none else: NothingWaits.
    // Only a record that names this connection's address or an origin its records named
    // may be withdrawn by it.
    TWithdrawAnswer WithdrawQueued(const TWithdrawRequest &request, const TStationClient &client);
    // Whether a job of this client (its connection's address or the origins it named) waits
    // in the queue, and whether it runs (or is held for the card import).
    enum class TClientJobState { None, Waiting, Running };
    TClientJobState ClientJobState(const TStationClient &client) const;
    // While a client's job waits here or runs, each of its polls with nothing else for it, and
    // at least one of its polls in this long, tells it so (a progress line of the code
    // QueuedJobStateCode), so that the client does not take the job's result as lost.
    static constexpr qint64 JobStateNoticeMs = 2000;
    // Runs one record; true when it failed (nothing filed counts as failed, "$A" as not).
    bool Queue_ExecCommand(const QByteArray &record);
    // Runs the oldest waiting record of the queue, which stays in the queue (and in the
    // journal) while it runs and leaves it in the same journal write that keeps its result:
    // a server stopped at any moment before then runs it again, one stopped after it never
    // does. True when it failed or none waited.
    bool Queue_ExecNext();
    // A progress line of a device window for the client of that address (12 digits).
    void PutProgress(const QString &ip12, const QString &code, const QString &text);
    // Files an entry of another part of the station (a "$C" progress line replaces the
    // last); the answer to the "$A" record being imported lets the next one go to the
    // import. False when the list had no room.
    bool FileAnswer(const QString &entry);
    // "$A" records waiting for their answer, the one at the import first.
    const QList<QByteArray> &StoreImports() const { return storeImports_; }
    // Origins remembered per connection, and connections remembered.
    static constexpr int OriginsPerConnection = 8;
    static constexpr int RememberedConnections = 256;

    // The journal ("" for none), read back with LoadJournal at start. Its size is capped.
    QString JournalPath;
    static constexpr qint64 MaxJournalBytes = 8 * 1024 * 1024;
    static constexpr int JournalKeys = 1000;
    // False (logged) when the file was there but could not be read; bad lines are passed over.
    bool LoadJournal();
    bool SaveJournal();

    // The address of a connection as 12 digits; empty when it is not an IPv4 address.
    static QString ClientDigits(const QString &address);

private:
    bool fileResult(const TQueuedJob &job, bool ok);
    // The addresses a connection's records may name: its own and the origins remembered.
    QStringList originsOf(const TStationClient &client) const;
    bool exec(const QByteArray &record, bool fromQueue);
    QString jobAddress(const TQueuedJob &job, bool twelve);
    void remember(const QString &key);
    void noteOrigin(const QString &connection, const QString &origin);
    // The client asks again on the connection that carried an entry: it has had that
    // reply, and the entry goes.
    void confirmDelivered(const TStationClient &client);

    StationDb *db_;
    QByteArray running_; // the record Queue_ExecCommand works on
    QSet<QString> seen_;
    QQueue<QString> seenOrder_;
    QList<QByteArray> storeImports_;
    // Connection address (12 digits) -> the other origins its records named, newest last;
    // connections in the order they were last seen.
    QHash<QString, QStringList> origins_;
    QStringList originOrder_;
    // Entries written to a connection and not yet known to have arrived: they stay in the
    // list (and its journal) until the client's next request on that connection. A lost
    // link or a restart leaves them to be told again.
    struct THanded {
        QPointer<QTcpSocket> socket;
        QString entry;
    };
    QList<THanded> handed_;
    // When each connection (its address) was last told that its job is still here.
    QHash<QString, qint64> stateTold_;
    QElapsedTimer clock_;
};
