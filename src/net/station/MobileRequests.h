#pragma once
// The requests of mobile clients (kind 0x03) and of the server's small command API (service
// code "WA" of a device command request), both answered on the station link.
//
// Mobile requests read the online lines, an alarm I/O module's status and, from the
// attendance program's database, a staff member's records, schedule and leave types; "LV"
// applies for leave on one day; "C1" .. "C3" run a device command; "AW" logs in. Device
// commands and every API verb but "VERS" run only on a connection that has logged in with
// "AW"; the login lasts as long as the connection, and acts within the rights of the operator
// who logged in: a command needs the right of the station's controller commands, and
// reaches only the controllers of his departmental access group. Every value goes into the
// statements bound, never as text.

#include "net/station/ClientCommands.h"

#include "core/DeptAccess.h"
#include "core/PriorityLevels.h"

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>

class StationDb;
class TDeviceScanList;
class TOnlineLines;
class TQuery;

struct TMobileHooks {
    // zw_ini [UMZ] Enable is "1", and an I/O module's two status fields (8 + 16 characters).
    std::function<bool()> UMZEnabled;
    std::function<bool(int module, QString &status)> GetUMZStatus;
    // Asks the attendance program to process a staff member's day again (false: not asked).
    std::function<bool(const QString &staff, const QString &date)> ReprocessThis;
    // Gives a request's device command as a job on the line (the station link's
    // ReplyFromLine): command makes the request's reply once it ran in its turn, told it
    // holds the line; failed is the reply when the line went down first. Unset: the command
    // runs at once and its reply is the request's.
    std::function<void(const TStationClient &client, const QString &what, std::function<QByteArray(bool lineHeld)> command,
                       const QByteArray &failed)>
        CommandOnLine;
};

class TMobileRequests : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxRecords = 15;
    static constexpr const char *Version = "2.1.2.10";

    TMobileRequests(StationDb &db, TClientCommandRunner &commands, QObject *parent = nullptr);

    TMobileHooks Hooks;
    // The station's online lines (the newest line's key and the newest 15 lines a phone
    // reads) and the line's scan list (a door's state). Unset: no lines, no door listed.
    const TOnlineLines *Online = nullptr;
    const TDeviceScanList *ScanList = nullptr;

    // One mobile request (kind 0x03, up to and with its CR): the reply, 0x06 + payload + CR.
    QByteArray MobileRequest(const QByteArray &request, const TStationClient &client);
    // One API request (kind 0x02 with service code "WA", with its CR): the reply.
    QByteArray ProcessZEZUR(const QByteArray &request, const TStationClient &client);

    // The attendance records of "TM": the name, then records of the 14 days up to date and,
    // when there are fewer than 15 of those, the first later ones up to 15 in all.
    QString ExtractTMSForAndroid(const QString &staff, const QString &date);
    bool AndroidApplyLeave(const QString &staff, const QString &date, const QString &leaveTag);
    QString AndroidLeaveList();
    QString AndroidLeaveApplied(const QString &staff, const QString &month);
    // One row of the attendance records as the mobile client shows it.
    static QString AttendanceLine(const QString &atDate, const QString &in, const QString &out, const QString &late,
                                  const QString &early, const QString &remark);

    // Whether a connection has logged in.
    bool LoggedIn(const TStationClient &client) const;
    // The rights of the station's own windows that the mobile reads stand for: the live
    // transactions and the time attendance.
    static constexpr int TransactionsRight = 17;
    static constexpr int AttendanceRight = 28;

private:
    QByteArray mobileLogin(const QByteArray &block, const TStationClient &client);
    QByteArray deviceCommand(const QString &code, const QByteArray &body, const TStationClient &client);
    int addTheseRecords(QString &text, TQuery &q, int maximum);
    // An API verb: false when refused or failed; true with data, or with command set for a
    // verb that runs a device command (it is carried out as a job on the line).
    using ApiCommand = std::function<bool(bool lineHeld, QString &data)>;
    bool apiVerb(const QString &verb, const QByteArray &body, const TStationClient &client, QString &data, ApiCommand &command);
    // A device command of a request: its reply at once, or none now when it was given as a
    // job on the line (its reply follows when it ran).
    QByteArray onLine(const TStationClient &client, const QString &what, std::function<QByteArray(bool lineHeld)> command,
                      const QByteArray &failed);
    bool storeLockRelease(const QString &tag, bool on);
    void markLoggedIn(const TStationClient &client, const QString &user);
    // Whether the connection's operator may give the device command code to the controller
    // ("_*ALL*_": every one): the right the station's menus require for that code and the
    // controller within his limits. A refusal is logged under what, naming code and controller.
    bool mayCommand(const TStationClient &client, const QString &tag, const QString &code, const QString &what);
    // Whether the connection's operator may read (or, for a leave, write) what the right
    // guards, for the holder of staff number staff when one is named; a refusal is logged.
    bool mayRead(const TStationClient &client, int right, const QString &staff, const QString &what);
    // The newest online lines within the connection's operator's limits.
    QString onlineLinesFor(const TStationClient &client);

    StationDb &db_;
    TClientCommandRunner &commands_;
    struct Login {
        QString User;
        TPriorityRights Rights;
        TOperatorLimits Limits;
    };
    // The operator's rights and limits as they stand now; false when the operator is no
    // longer defined or they cannot be read.
    enum class LoginRead { Read, NoOperator, Failed };
    LoginRead readLogin(const QString &user, Login &login);
    // The connection's login with its operator's rights and limits read again at this
    // request (a right withdrawn, a level changed counts at once); null without a login, and
    // when they cannot be read. An operator no longer defined ends the login.
    const Login *currentLogin(const TStationClient &client);
    QHash<const QObject *, Login> loggedIn_;
};
