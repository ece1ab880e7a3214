#pragma once
// A networked client station never talks to controllers: for the device its scan list puts
// next, one run of the poll engine asks the server over the station link and handles the
// answer (the device's status, the online lines the client lacks, progress and results of
// the jobs it queued on the server, the list of logged-in users, the end of its login).
// One request and one reply make one run.
//
// The windows that show what arrives and the station-link socket are hooks the main form
// sets; a hook left empty does nothing. Jobs of the station's command queue go through a
// TClientJobSlot: one is at the server at a time, and one that got no answer is sent again
// in the next run, so no queued job is lost.

#include "comm/commands/ClientJobSlot.h"
#include "comm/commands/StationReplyReader.h"
#include "comm/trans/OnlineLines.h"
#include "core/RetryPause.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QQueue>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

class TCommEngine;
class StationDb;

struct TClientPollHooks {
    // The station-link socket: connected, its address, a new address, open, close, and the
    // bytes (already scrambled) sent on it.
    std::function<bool()> LinkConnected;
    std::function<QString()> LinkAddress;
    std::function<void(const QString &)> SetLinkAddress;
    std::function<void()> OpenLink;
    std::function<void()> CloseLink;
    std::function<void(const QByteArray &)> LinkSend;
    // The station's own address on the link (the origin a job names), empty when unknown.
    std::function<QString()> LocalAddress;
    // Whether the server of address (empty: the station's own server) answered the run in
    // hand: each run that failed (no connection, no reply, garbage) and each answered one.
    std::function<void(const QString &address, bool answered)> ServerAnswered;
    // Panels 5 and 6 of the map window's status bar.
    std::function<void(const QString &)> ScanPanel;
    std::function<void(const QString &)> TranPanel;
    // The station's command queue: the next record, false when empty.
    std::function<bool(QByteArray &record)> Queue_GetCommand;
    // I/O modules: the next module to ask about (empty: none) and a status to show.
    std::function<QString()> NextUMZ;
    std::function<void(int module, const QString &status)> PutUMZStatus;

    // The interchange view, the input point of a device, the map's alarm display, and the
    // latest-photo display for a line whose code is one of the device's photo codes.
    std::function<void(const QString &)> WriteInterchange;
    std::function<void(const QString &device, quint8 state)> SetInputAlarm;
    std::function<void(const QString &device, const QString &codeOrStatus)> QVRefreshAlarm;
    std::function<void(const TOnlineLine &)> ShowLatestPhoto;

    // End of this station's login: the Setup menu item is enabled, the forced close of the
    // main window, and the disabling of every menu item.
    std::function<bool()> SetupMenuEnabled;
    std::function<void()> ForcedClose;
    std::function<void()> DisableAllMenus;
    std::function<void(const QString &)> InfoBox;
    std::function<void(const QString &)> ErrorBox;
    // The "List of Users" memo refilled.
    std::function<void(const QStringList &)> ShowUserList;

    // Progress of a server job: a line of the "Status" window, the removal of a card holder
    // (staff number, card number), the card-install window (a line; its two fields), the
    // memo of a terminal family's window (by job code), the special handling of a family.
    std::function<void(const QString &)> StatusWindowLine;
    std::function<void(const QString &staff, const QString &card)> DeleteCardHolder;
    std::function<void(const QString &)> CardInstallLine;
    std::function<void(const QString &edit3, const QString &edit2)> CardInstallFields;
    std::function<void(const QString &code, const QString &text)> FamilyProgress;
    // A job's result ("Done"/"Failed") to the window of its family, by code; the device of
    // the job in flight.
    std::function<void(const QString &code, const QString &result, const QString &device)> JobResult;
    // Cards were imported: the tree and card display are refreshed.
    std::function<void()> CardsImported;
    // The command-queue window reads its rows again.
    std::function<void()> RefreshCmdQueue;
};

class TClientPoll final : public IStationReplyReader {
public:
    TClientPoll(TCommEngine &engine, StationDb *db);

    TCommEngine &Engine;
    TClientPollHooks Hooks;
    // The station's online lines: the key of the newest goes with each online poll, and the
    // server's lines this station lacks are added to them. None: nothing is shown.
    TOnlineLines *Online = nullptr;

    // The last reply of the server (descrambled, without its CR) and its flag, filled by
    // OnReply, which the polling link hands each complete reply to.
    QByteArray ClientReply;
    bool ClientReplyReady = false;
    void OnReply(const QByteArray &reply);
    void OnStationLinkReply(const QByteArray &reply) override { OnReply(reply); }

    QString QueuedCmdDevice;
    int ClientReconnectCountdown = 0;
    // Runs between two attempts to connect to the server, and the time a connection asked
    // for is given to be made before it counts as failed.
    int ReconnectRuns = 400;
    int ConnectWaitMs = 3000;
    // A server that answers badly (garbage, a reply cut short, silence, a connection that
    // drops or is never made) is asked again only after a pause that doubles with each
    // failure in a row, up to this; its first good answer ends the pause.
    static constexpr int RetryCapSec = 60;
    // Failures in a row that are tried again at once (a reply lost now and then is no reason
    // to wait).
    static constexpr int FreeTries = 2;
    // Whether the server at that address (empty: the one server of the station) waits out
    // such a pause now.
    bool ServerHeld(const QString &address = QString()) const;
    bool UMZPollTurn = false;
    bool QueuedCmdInFlight() const { return slot_.InFlight(); }
    // Waits of 20 ms for a reply.
    int ReplyWaits = 50;
    // A job the server confirmed, of which nothing (result or progress) is heard for this
    // long, is taken as failed: its result was lost (the server restarted without it, the
    // list dropped it), and the jobs behind it must not wait for ever.
    int JobResultWaitMs = 60000;

    // One run for the engine's current reader, in steps that each return to the event loop:
    // Begin sends the request (true: an answer is awaited), and Step, called on each
    // engine step after it, takes the answer or gives up once the wait is over (true: the
    // run has ended). Run does both, waiting in between.
    bool Begin();
    bool Step(bool waitOver = false);
    void Run();
    // The online lines of a reply (fields from character 8: "," between fields, ";" after
    // each record; a damaged record is refused alone); the number of lines handed on.
    // A line is added to the window when the window lacks it, and handed on (logged, its
    // alarm, photo and panel told) only the first time it comes, by its key (device, date,
    // time, card, code and counter): the server may send a line again.
    int TransferOnline(const QByteArray &reply);
    // Keys of the lines handed on that are remembered, the newest kept.
    static constexpr int HandedKeysKept = 1024;

    // The operator withdraws the job of that request number that the server holds for this
    // station (the job in flight): the next run asks the server to drop it unrun instead of
    // polling, and asks again in each run until the server answers. Its row of the job list
    // tells the outcome: "Withdrawn" (the server dropped it, and the next job may go),
    // "Running" (it runs or has run already; its result follows). False when no such job is
    // held by the server.
    bool WithdrawJob(const QString &number);
    bool JobWithdrawAsked() const { return withdrawAsked_; }

    // The description a queued job's code is shown with; empty for an unknown code.
    static QString JobDescription(const QString &code);

private:
    struct TJobInfo {
        QString number, device, code, data, origin, description;
    };
    // The server the run in hand asks, and its failures in a row.
    TRetryHold &hold();
    void failed(const QString &what);
    // The version query or the poll of the run's device, on a connected link.
    bool ask();
    void send(const QByteArray &plain);
    bool sendPoll();
    void clearReply();
    void handleReply(const QString &name, const TJobInfo *job);
    void jobProgress(const QString &code, const QString &text);
    void jobFinished(const QByteArray &r);
    void jobOverdue();
    void jobQueued(const TJobInfo &job);
    // The row of the job list of that job gets status.
    void jobStatus(const TJobInfo &job, const QString &status);
    // The server's answer to the withdrawal of the job in flight (its status letters).
    void jobWithdrawAnswer(const QByteArray &status);
    bool withdrawAsked_ = false;
    // What the server last said of the job in flight: waiting ('W') or running ('R').
    QChar jobState_;
    void userList(const QByteArray &text);
    // A line's first coming (false for one handed on before), and what is told of it: the
    // interchange, the last-transaction panel, the alarms and the latest photo.
    bool firstHandOn(const TOnlineLine &line);
    void handOn(const TOnlineLine &line);
    QSet<QString> handedKeys_;
    QQueue<QString> handedOrder_;
    static TJobInfo jobInfo(const QByteArray &record);

    StationDb *db_;
    TClientJobSlot slot_;
    // The run in hand: what it waits for, the reader, the job it sent and since when.
    enum class Phase { None, Connect, Version, Poll, Withdraw } phase_ = Phase::None;
    QString name_;
    TJobInfo info_;
    bool jobSent_ = false;
    QElapsedTimer waitClock_;
    QString server_;              // the address the run in hand asks (empty: the station's server)
    bool connectTried_ = false;   // a connection was asked for and has not been seen made
    QElapsedTimer connectClock_;  // since it was asked for
    QHash<QString, TRetryHold> holds_;
    QString logKey_; // this poll's own log lines are paced apart from another's
};

// The polled readers changed on a station of the SQL server: the server is told to stop
// scanning ("00SX"), rebuild its scan list ("00RR") and scan again ("00SY"), each request
// scrambled and sent through send, with the short pauses between them.
void SendScanReselection(const std::function<void(const QByteArray &)> &send, const std::function<void(int ms)> &sleep);
