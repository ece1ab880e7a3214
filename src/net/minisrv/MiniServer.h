#pragma once
// The server station's work with its mini servers, without a window: the mini servers and
// their devices loaded from MSvr and MSvrDev, one link per mini server, the command ring
// (mirrored in CXQueue and reloaded from it at start), the configuration jobs of GAAQueue,
// the 100 ms scheduler tick, the card and controller operations it runs, and the GETTR polls
// with their transactions and the link health.
//
// The tick never waits inside its timer's call: it is a conversation (TDevTask) that
// returns to the event loop whenever it waits for a mini server's reply or a pause between
// result polls, and goes on when the reply or its time-out comes; the timer's next calls
// pass until it has ended. The operations and the poll are conversations too, started by the
// tick; a caller outside it that must have the answer first (a test) waits for one with
// WaitNested.
//
// The mini servers' records reach the transaction store through the station's poll engine,
// and their door states, online lines and alarm points the station's own parts, all given
// to it. A status text for a client goes on the station message channel (IClientMessages)
// and the poll's state to the main window's status panel (ShowStatusMessage). What reaches
// other parts of the station (the I/O modules, the transaction counter, the
// window's log) goes through Hooks; a hook left empty does nothing and, where a result is
// asked, answers that nothing was done.

#include "net/minisrv/MiniServerLink.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <list>
#include <memory>
#include <vector>

class StationDb;
class TAlarmPoints;
class TCommEngine;
class TDoneList;
class TOnlineLines;
class TQuery;
struct TAddressedDevice;

struct TMsvDevice {
    QString ServerId;
    QString LineSetting; // M_IP
    QString Kind;        // Controller_Type, or "UMZ"
    QString Tag;
    QString Address;     // dotted
    int Point = 0;
    int Slot = 0;
    QString RequestId;

    // Takes the controller's tag, type, dotted address and unit from its reader row's device.
    void SetReader(const TAddressedDevice &device);
};

struct TMiniServerHooks {
    // The I/O modules' state of a module.
    std::function<void(int module, const QString &status)> PutUMZStatus;
    // The main window's received-transactions counter.
    std::function<void()> CountTrans;
    // The window's log memo.
    std::function<void(const QString &line)> Memo;
    // Takes the place of the pauses between result polls (tests shorten or watch them); when
    // empty a pause returns to the event loop for its time.
    std::function<void(int ms)> Pause;
    // Makes the line of a mini server (a serial port when empty).
    std::function<std::unique_ptr<ILine>(const TMsvLineSetting &)> MakeLine;
    // The folder of the pending TRN files (ExeDir when empty).
    std::function<QString()> Folder;
};

class TMiniServer {
public:
    static constexpr int MaxServers = 8;
    static constexpr int MaxDevices = 640;
    static constexpr int RingSize = 500;
    // Result polls an all-cards download or a single command may spend in all, however often
    // the mini server answers "still working".
    static constexpr int MaxAllCardsPolls = 120;
    static constexpr int MaxNWaitPolls = 60;

    explicit TMiniServer(StationDb &db);
    ~TMiniServer();
    TMiniServer(const TMiniServer &) = delete;
    TMiniServer &operator=(const TMiniServer &) = delete;

    TMiniServerHooks Hooks;
    // The station's poll engine: the records a mini server sends get their row keys from it
    // and go through it to the transaction store (a record stored already, as after a restart
    // between storing and acknowledging, is passed over), and its scan list takes the doors'
    // states. Unset: nothing is stored and no record is acknowledged.
    TCommEngine *Engine = nullptr;
    // The online transaction window's lines and the map's alarm points, which take a mini
    // server's going down and coming back. Unset: passed over.
    TOnlineLines *Online = nullptr;
    TAlarmPoints *Points = nullptr;
    // The station link's result list, where a client's job files its progress entries (one
    // of the "$C" code replacing the last). Unset: nothing is filed, which the log tells.
    TDoneList *Done = nullptr;

    // FormCreate: the key, the tables, the lines and the ring as CXQueue left it.
    void Start();
    void InitCtrls();
    bool SR_AddMSvrIdx(const QString &id, int &slot);
    bool GetMSvrIdx(const QString &id, int &slot) const;
    TMiniServerLink *Link(int slot) const;
    int ServerCount() const { return int(links_.size()); }
    const QList<TMsvDevice> &Devices() const { return devices_; }
    // One request to a mini server and its reply, back in the event loop while it waits.
    [[nodiscard]] TDevTask<bool> SendServerAsync(int slot, QByteArray request, QByteArray &reply);
    // The same in a nested wait: only for an operator's window (Sync), which shows the outcome.
    bool SendServer(int slot, const QByteArray &request, QByteArray &reply);

    // ---- the command ring and its CXQueue mirror ----
    bool TellMSvr(const QString &tag, const QString &code, const QString &data, QString &reply, const QString &client);
    bool PutCmd(const QString &job, const QString &remark);
    // Takes the oldest job off the ring (PeekCmd, then DoneCmd).
    QString GetCmd();
    // The oldest job, left in place; empty when none waits (or its row was lost).
    QString PeekCmd() const;
    // Removes the oldest job and its row once it has run.
    void DoneCmd();
    int CmdCount() const;
    // The waiting jobs, oldest first.
    QStringList RingJobs() const;
    bool ReloadRing();

    // ---- GAAQueue ----
    bool DB_PutCmd(const QString &job);
    bool DB_GetCmd(QString &id, QString &job);
    bool DB_DelCmd(const QString &id);
    bool DB_SetCmdPrio(const QString &id, const QString &prio);
    // True when the job ended (sent, cancelled, dropped); false when it stays.
    [[nodiscard]] TDevTask<bool> DB_ExecCmd(QString id, QString job);
    void RefreshMSvr(const QString &id, const QString &tag, const QString &code);
    void CheckQNow();

    // ---- the scheduler ----
    // Starts the next tick unless one is still under way; returns at once.
    void Timer1Timer();
    bool TimerEnabled = true;
    int Countdown = 2;
    // A tick is under way (it may be waiting for a reply).
    bool TickBusy() const { return tickBusy_; }
    // Runs one job of the ring; false for a job of no known kind (dropped).
    [[nodiscard]] TDevTask<bool> RunJob(QString job);

    // ---- operations (conversations: each returns to the event loop while it waits) ----
    [[nodiscard]] TDevTask<bool> SendALLCards(QString tag, QString client);
    bool PrepareCardList(const QString &tag, bool lift, int &count, QByteArray &list);
    [[nodiscard]] TDevTask<bool> SendOneCard(QString card, QString client);
    [[nodiscard]] TDevTask<bool> RemoveOneCard(QString card, QString client);
    [[nodiscard]] TDevTask<bool> SendAllCtrls(QString code, QString client);
    [[nodiscard]] TDevTask<bool> SendAllOutput(QString onOff);
    [[nodiscard]] TDevTask<bool> SendOneCtrl(bool install, QString card, QString client, QString tag);
    [[nodiscard]] TDevTask<bool> SendNWait(QString client, QString tag, QString &reply, QString data, QString code);
    [[nodiscard]] TDevTask<bool> SendDirect(QString client, QString id, QString &reply, QString data);
    // A client station's settings request ("S1" and its text): the mini server is told them
    // (SYNCB) and done is given the outcome text, "XX" when it was not found or did not
    // answer. done is called once, at once or when the reply or its time-out comes; the
    // caller goes back to the event loop meanwhile. A poll or job holding that mini server's
    // line is waited for, as long as one exchange may last; the scheduler's next tick waits
    // until the setting's exchange has ended.
    void SetMSvr(const QString &request, std::function<void(const QString &)> done);
    // The conversation itself: its result is the outcome text.
    [[nodiscard]] TDevTask<QString> SetMSvrAsync(QString request);
    // Settings requests whose exchange has not ended.
    int SettingsUnderWay() const { return int(settings_.size()); }
    // The server settings window's Sync: each registered mini server is told the station's
    // address (SYNCB without its key) and its readers (SYNCA). True only when there is at
    // least one and every request was answered.
    bool SyncServers();
    [[nodiscard]] TDevTask<bool> MSvr_ReplyOK(int slot, QString id);
    // The single-card record for one controller; true when the card has access there. The
    // record is left empty when the access could not be read.
    bool GetCardTZ(const QString &tag, const QString &kind, QString &record, const QString &card);
    void UpdPlovexStatusBox(const QString &client, const QString &text);
    // The text a version job left for the client (taken by its "V2" request).
    QString TakePendingText();
    QString PendingText;

    // ---- transactions and health ----
    // One GETTR poll of the next mini server not waiting out its pause; true when it answered.
    [[nodiscard]] TDevTask<bool> PollNext();
    // The acknowledgement for one TRN text; empty when none is due.
    QString ProcessSRTrans(int slot, const QByteArray &text);
    bool MS_SaveTrans(const QString &id, const QString &code);
    int PollSlot = 0;
    QString LastOutputClient;

private:
    bool run(TQuery &q, const QString &sql, const QVariantMap &params, bool open);
    bool openRows(TQuery &q, const QString &sql, const QVariantMap &params, bool &failed);
    void addLink(const QString &id, const QString &mIp, int &slot, const QString &logTag);
    bool dbKeep(int index, const QString &type, const QString &remark, const QString &data, QChar op);
    bool writeIndexRow();
    void toClient(const QString &client, const QString &text);
    void progress(const QString &client, const QString &code, const QString &text);
    QString stepText(int entry, const QString &name) const;
    TDevTask<bool> tick();
    TDevTask<bool> pause(int ms);
    TDevTask<bool> sendAndId(int slot, QByteArray request, int idFrom, QString &id, bool &answered);
    QString pendingPath(const QString &id) const;
    bool markAcked(const QString &path, bool acked);

    StationDb &db_;
    std::vector<std::unique_ptr<TMiniServerLink>> links_;
    QList<TMsvDevice> devices_;
    QStringList ring_;
    int put_ = 1, take_ = 1;
    int lastSecond_ = -1;
    bool tickBusy_ = false;
    QString lastGaaId_;
    bool failed_[MaxServers + 1] = {};
    // The tick under way (or the last one); last, so it ends before what it uses goes.
    TDevTask<bool> tick_;
    // The settings requests under way, each with the note for its outcome.
    struct TSetting {
        TDevTask<QString> Task;
        std::function<void(const QString &)> Done;
    };
    std::list<TSetting> settings_;
};
