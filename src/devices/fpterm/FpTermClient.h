#pragma once
// The station's side of the line protocol: IFpTermA and IFpTermB over a QTcpSocket. No
// wait blocks: a conversation returns to the event loop and goes on when its reply, the
// loss of the line or its time-out comes (the poll's log reads); an operator's command waits
// for its own exchange in a nested loop. A call made while another is under way on the same
// line is refused with false instead of mixing two conversations on one line. The program's
// stop (AbortDeviceWaits) ends every wait of every line at once (false, the line closed), and
// none is begun from then on, so a silent terminal cannot hold the stop.

#include "core/DeviceTask.h"
#include "devices/fpterm/FpLine.h"
#include "devices/fpterm/FpTermApi.h"

#include <QObject>
#include <QTimer>
#include <coroutine>
#include <memory>

class QTcpSocket;

class TFpLineChannel {
public:
    TFpLineChannel();
    ~TFpLineChannel();
    TFpLineChannel(const TFpLineChannel &) = delete;
    TFpLineChannel &operator=(const TFpLineChannel &) = delete;

    // Longest waits for the connection and for one reply. A terminal that stays silent past
    // the reply wait has the line closed; the wait is longer than the log reader's 15.552 s,
    // so a silent log fetch is told from a quick refusal and holds the terminal back.
    int ConnectWaitMs = 5000;
    int ReplyWaitMs = 20000;

    TDevTask<bool> OpenAsync(QString address, int port);
    void Close();
    bool IsOpen() const;
    // Sends the request and waits for its reply line: true for "OK", with the fields after
    // it in reply. False for "NO", a bad or missing reply, a closed line or a call made
    // while another is waiting; a bad reply or a lost line also closes the connection.
    TDevTask<bool> CallAsync(TFpFields request, TFpFields &reply);
    // The same, waiting in a nested loop: for an operator's command only.
    bool Wait(TDevTask<bool> conversation);
    bool Open(const QString &address, int port);
    bool Call(const TFpFields &request, TFpFields &reply);
    bool Call(const TFpFields &request)
    {
        TFpFields r;
        return Call(request, r);
    }

private:
    // Frees the line when the conversation ends, or when its task is destroyed mid-way.
    struct TFreeLine {
        TFpLineChannel &line;
        ~TFreeLine();
    };
    void makeSocket();
    // The longest nested wait of a command: its exchange's own time-out ends it first.
    int nestedBoundMs() const { return ConnectWaitMs + ReplyWaitMs + 5000; }

    std::unique_ptr<QTcpSocket> socket_;
    QString peer_; // address:port, the key of its rate-limited log lines
    TFpLineReader reader_;
    bool busy_ = false;
    // What happened since the exchange began.
    bool lost_ = false;
    // The next thing that happens on the line: data, its loss, its connection, the time-out
    // of the exchange or the stop. The conversation goes on from the event loop.
    TDevWakeup wakeup_;
};

class TNetFpTermA : public IFpTermA {
public:
    TFpLineChannel Line;

    TDevTask<bool> TermConnectAsync(QString address, int port) override;
    TDevTask<bool> TermEnableAsync(int machine, bool enable) override;
    TDevTask<bool> TermReadLogAsync(int machine) override;
    TDevTask<bool> TermNextLogAsync(int machine, int &userId, TFpLogRecord &r) override;
    TDevTask<bool> TermNextLogAsync(int machine, QString &userText, TFpLogRecord &r) override;
    TDevTask<bool> TermEndLogAsync(int machine) override;

    bool TermConnect(const QString &address, int port) override;
    void TermDisconnect() override;
    bool TermEnable(int machine, bool enable) override;
    bool TermReadLog(int machine) override;
    bool TermNextLog(int machine, int &userId, TFpLogRecord &r) override;
    bool TermNextLog(int machine, QString &userText, TFpLogRecord &r) override;
    bool TermEndLog(int machine) override;
    bool TermSetClock(int machine) override;
    bool TermUnlock(int machine, int value) override;
    bool TermRefresh(int machine) override;
    bool TermSetTimeZone(int machine, int index, const QString &table) override;
    bool TermSetUserTimeZones(int machine, int userId, const QString &zones) override;
    bool TermReadUsers(int machine) override;
    bool TermReadTemplates(int one) override;
    bool TermNextUser(int machine, int &userId, TFpUser &u) override;
    bool TermNextUser(int machine, QString &userText, TFpUser &u) override;
    bool TermGetUser(int machine, int userId, TFpUser &u) override;
    bool TermGetUser(int machine, const QString &userText, TFpUser &u) override;
    bool TermGetCard(int zero, quint32 &card) override;
    bool TermSetCard(int zero, quint32 card) override;
    bool TermGetTemplate(int machine, int userId, int finger, QByteArray &tmpl) override;
    bool TermGetTemplate(int machine, const QString &userText, int finger, QByteArray &tmpl) override;
    bool TermGetTemplateExt(int machine, const QString &userText, int finger, int &flag, QByteArray &tmpl) override;
    bool TermSetUser(int machine, int userId, const QString &name, const QString &password, int privilege,
                     bool enabled) override;
    bool TermSetUser(int machine, const QString &userText, const QString &name, const QString &password, int privilege,
                     bool enabled) override;
    bool TermSetVerifyStyle(int machine, int userId, int style) override;
    bool TermSetTemplate(int machine, int userId, int finger, const QByteArray &tmpl) override;
    bool TermSetTemplate(int machine, const QString &userText, int finger, const QByteArray &tmpl) override;
    bool TermSetTemplateExt(int machine, const QString &userText, int finger, int flag, const QByteArray &tmpl) override;
    bool TermDeleteUser(int machine, int userId, int machine2, int code) override;
    bool TermDeleteUser(int machine, const QString &userText, int code) override;

private:
    TDevTask<bool> nextLog(int machine, TFpLogRecord &r);
    bool user(const TFpFields &reply, int from, TFpUser &u);
    bool getTemplate(const TFpFields &request, int at, QByteArray &tmpl, int *flag);
};

class TNetFpTermB : public IFpTermB {
public:
    TFpLineChannel Line;

    TDevTask<int> UnitConnectAsync(int machine, QString address, int port, int timeoutMs, int a, int b, int vendor) override;
    TDevTask<int> UnitEnableAsync(int flag) override;
    TDevTask<int> UnitOpenLogAsync(int one) override;
    TDevTask<int> UnitNextLogAsync(int &userId, int &vm, int &inOut, QDateTime &when) override;

    int UnitConnect(int machine, const QString &address, int port, int timeoutMs, int a, int b, int vendor) override;
    int UnitEnable(int flag) override;
    int UnitSetTime(const QDateTime &when) override;
    int UnitOpenLog(int one) override;
    int UnitNextLog(int &userId, int &vm, int &inOut, QDateTime &when) override;
    qint64 UnitLogNumber() const override { return logNumber_; }
    int UnitFirstItem() override;
    int UnitNextItem(int &userId, int &backup, int &unused1, int &unused2) override;
    int UnitGetItem(int userId, int backup, int &unused, TFpItemBuffer &tmpl, qint64 &number) override;
    int UnitSetItem(int userId, int backup, qint64 number, const TFpItemBuffer &tmpl, int zero) override;
    int UnitCommit() override;
    int UnitRemoveItem(int userId, int backup) override;
    int UnitSetTimer(int timer, const QByteArray &record8, int size) override;
    int UnitSetUserTimeZone(int userId, const QByteArray &record8) override;

private:
    // The number of the record handed over last in this read; the next request for a record
    // tells the terminal the station has taken it, and only then does the terminal forget it.
    qint64 logNumber_ = 0;
};

// Whether the terminal object's line is still up; true for objects without a line of their
// own. A read cut short by a lost line is told apart from an ended log this way.
bool FpTermLineOpen(IFpTermA *term);
