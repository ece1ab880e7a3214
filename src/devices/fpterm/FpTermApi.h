#pragma once
// The two fingerprint terminal makes as the station sees them: one object per terminal,
// used on the GUI thread, with exactly the operations the terminal forms call. IFpTermA
// answers yes or no; IFpTermB answers a number, 1 meaning success. A user operation of
// IFpTermA exists with a numeric user ID and with a text one (the YBF18 terminals).
//
// No vendor library exists on this platform; the station's own implementations speak the
// line protocol of the simulated terminals (FpTermClient.h). Real terminals need an
// implementation behind these same interfaces.

#include "core/DeviceTask.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVector>
#include <functional>
#include <memory>

// One attendance record of a first-make terminal.
struct TFpLogRecord {
    int UserId = 0;        // numeric form
    QString UserText;      // text form
    int Before = 0;        // numeric form: the value before the ID
    int Mode1 = 0, Mode2 = 0;
    int After = 0;         // numeric form: the value after the ID
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
    int Last = 0;          // text form: the value after the minute
};

struct TFpUser {
    int Id = 0;
    QString IdText;
    QString Name, Password;
    int Privilege = 0;
    bool Enabled = true;
};

class IFpTermA {
public:
    virtual ~IFpTermA() = default;
    // The poll's read and the operator's commands take turns on the terminal.
    TDeviceTurn Turn;

    virtual TDevTask<bool> TermConnectAsync(QString address, int port) { co_return TermConnect(address, port); }
    virtual TDevTask<bool> TermEnableAsync(int machine, bool enable) { co_return TermEnable(machine, enable); }
    virtual TDevTask<bool> TermReadLogAsync(int machine) { co_return TermReadLog(machine); }
    virtual TDevTask<bool> TermNextLogAsync(int machine, int &userId, TFpLogRecord &r) { co_return TermNextLog(machine, userId, r); }
    virtual TDevTask<bool> TermNextLogAsync(int machine, QString &userText, TFpLogRecord &r)
    {
        co_return TermNextLog(machine, userText, r);
    }
    virtual TDevTask<bool> TermEndLogAsync(int machine) { co_return TermEndLog(machine); }

    virtual bool TermConnect(const QString &address, int port) = 0;
    virtual void TermDisconnect() = 0;
    virtual bool TermEnable(int machine, bool enable) = 0;
    virtual bool TermReadLog(int machine) = 0;
    virtual bool TermNextLog(int machine, int &userId, TFpLogRecord &r) = 0;          // numeric form
    virtual bool TermNextLog(int machine, QString &userText, TFpLogRecord &r) = 0;    // text form
    // True when the terminal took the end of the read (and forgot the records read).
    virtual bool TermEndLog(int machine) = 0;
    virtual bool TermSetClock(int machine) = 0;
    virtual bool TermUnlock(int machine, int value) = 0;
    virtual bool TermRefresh(int machine) = 0;
    virtual bool TermSetTimeZone(int machine, int index, const QString &table) = 0;
    virtual bool TermSetUserTimeZones(int machine, int userId, const QString &zones) = 0;
    virtual bool TermReadUsers(int machine) = 0;
    virtual bool TermReadTemplates(int one) = 0;
    virtual bool TermNextUser(int machine, int &userId, TFpUser &u) = 0;
    virtual bool TermNextUser(int machine, QString &userText, TFpUser &u) = 0;
    virtual bool TermGetUser(int machine, int userId, TFpUser &u) = 0;
    virtual bool TermGetUser(int machine, const QString &userText, TFpUser &u) = 0;
    virtual bool TermGetCard(int zero, quint32 &card) = 0;
    virtual bool TermSetCard(int zero, quint32 card) = 0;
    virtual bool TermGetTemplate(int machine, int userId, int finger, QByteArray &tmpl) = 0;
    virtual bool TermGetTemplate(int machine, const QString &userText, int finger, QByteArray &tmpl) = 0;
    virtual bool TermGetTemplateExt(int machine, const QString &userText, int finger, int &flag, QByteArray &tmpl) = 0;
    virtual bool TermSetUser(int machine, int userId, const QString &name, const QString &password, int privilege,
                             bool enabled) = 0;
    virtual bool TermSetUser(int machine, const QString &userText, const QString &name, const QString &password,
                             int privilege, bool enabled) = 0;
    virtual bool TermSetVerifyStyle(int machine, int userId, int style) = 0;
    virtual bool TermSetTemplate(int machine, int userId, int finger, const QByteArray &tmpl) = 0;
    virtual bool TermSetTemplate(int machine, const QString &userText, int finger, const QByteArray &tmpl) = 0;
    virtual bool TermSetTemplateExt(int machine, const QString &userText, int finger, int flag, const QByteArray &tmpl) = 0;
    virtual bool TermDeleteUser(int machine, int userId, int machine2, int code) = 0;
    virtual bool TermDeleteUser(int machine, const QString &userText, int code) = 0;
};

// A template of the second make: 460 32-bit values.
using TFpItemBuffer = QVector<quint32>;
inline constexpr int FpItemWords = 460;

class IFpTermB {
public:
    virtual ~IFpTermB() = default;
    // The poll's read and the operator's commands take turns on the terminal.
    TDeviceTurn Turn;

    virtual TDevTask<int> UnitConnectAsync(int machine, QString address, int port, int timeoutMs, int a, int b, int vendor)
    {
        co_return UnitConnect(machine, address, port, timeoutMs, a, b, vendor);
    }
    virtual TDevTask<int> UnitEnableAsync(int flag) { co_return UnitEnable(flag); }
    virtual TDevTask<int> UnitOpenLogAsync(int one) { co_return UnitOpenLog(one); }
    virtual TDevTask<int> UnitNextLogAsync(int &userId, int &vm, int &inOut, QDateTime &when)
    {
        co_return UnitNextLog(userId, vm, inOut, when);
    }

    virtual int UnitConnect(int machine, const QString &address, int port, int timeoutMs, int a, int b, int vendor) = 0;
    virtual int UnitEnable(int flag) = 0;
    virtual int UnitSetTime(const QDateTime &when) = 0;
    virtual int UnitOpenLog(int one) = 0;
    virtual int UnitNextLog(int &userId, int &vm, int &inOut, QDateTime &when) = 0;
    // The terminal's own number of the record UnitNextLog handed over last, the same when it
    // hands that record over again; 0 when the terminal numbers none.
    virtual qint64 UnitLogNumber() const { return 0; }
    virtual int UnitFirstItem() = 0;
    virtual int UnitNextItem(int &userId, int &backup, int &unused1, int &unused2) = 0;
    virtual int UnitGetItem(int userId, int backup, int &unused, TFpItemBuffer &tmpl, qint64 &number) = 0;
    virtual int UnitSetItem(int userId, int backup, qint64 number, const TFpItemBuffer &tmpl, int zero) = 0;
    virtual int UnitCommit() = 0;
    virtual int UnitRemoveItem(int userId, int backup) = 0;
    virtual int UnitSetTimer(int timer, const QByteArray &record8, int size) = 0;
    virtual int UnitSetUserTimeZone(int userId, const QByteArray &record8) = 0;
};

// Makers of one object per terminal. Unset, the line-protocol clients are made.
using TFpTermAFactory = std::function<std::unique_ptr<IFpTermA>()>;
using TFpTermBFactory = std::function<std::unique_ptr<IFpTermB>()>;
std::unique_ptr<IFpTermA> MakeFpTermA();
std::unique_ptr<IFpTermB> MakeFpTermB();
void SetFpTermFactories(TFpTermAFactory a, TFpTermBFactory b);
