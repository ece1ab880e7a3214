/*
 * Answers requests from phones and from an API, each a single frame ended by CR, with a frame
 * starting 0x06. MobileRequest picks the handler by a two-character code, ProcessZEZUR by a
 * four-character verb. A login is kept per connection in loggedIn_, and mayCommand and mayRead
 * read the operator's rights again through currentLogin before the work is done. Device commands
 * are wrapped in closures and given to onLine, which runs them at once or passes them to
 * Hooks.CommandOnLine. Database queries, the audit trail and the command runner come from outside
 * and are shared with other code.
 */
#include "net/station/MobileRequests.h"

#include "comm/trans/OnlineLines.h"
#include "comm/wire/DeviceScanList.h"
#include "core/AuditTrail.h"
#include "core/Conversions.h"
#include "core/Globals.h"
#include "core/Logger.h"
#include "core/LoginGuard.h"
#include "core/StationDb.h"
#include "core/TextScramblers.h"
#include "platform/Compat.h"
#include "platform/Query.h"
#include "readers/ReaderCommand.h"

#include <QLocale>
#include <exception>
#include <QPointer>
#include <QTcpSocket>

namespace mobile_requests {
// The fields of a phone's request, read in their order as the rest of the link reads its
// own: UTF-8, each field counted in characters, so a tag or staff number in another script
// takes the bytes it needs and the fields after it move on by as many.
class Fields {
public:
    // Positions count from 1, as rest shows by taking one off. The body is kept by reference and
    // must outlive this object, so don't build one from a temporary that ends first.
    Fields(const QByteArray &body, qsizetype from) : body_(body), at_(from) {}
    // The next field of count characters, without its padding blanks; bytes (when given)
    // gets the field as it came.
    QString next(int count, QByteArray *bytes = nullptr)
    {
        // LinkField moves at_ behind the field it read, so the order of the calls to next is the
        // layout of the request.
        return LinkField(body_, at_, count, &at_, bytes).trimmed();
    }
    // Whatever follows the fields read.
    QString rest() const { return LinkText(body_.mid(at_ - 1)); }

private:
    const QByteArray &body_;
    qsizetype at_;
};
bool digits(const QString &text, int count)
{
    // The length must match exactly, and digits of other scripts are not accepted.
    if (text.size() != count) return false;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}
// A date "yyyymmdd" of the calendar; invalid for anything else.
QDate dayOf(const QString &text)
{
    // The digits are checked first, then the calendar: "20240230" has the right shape but gives an
    // invalid date.
    if (!digits(text, 8)) return {};
    return QDate::fromString(text, QStringLiteral("yyyyMMdd"));
}
QByteArray reply(const QString &payload) { return '\x06' + LinkBytes(payload) + '\r'; }
const QByteArray refused("\x06XX\r");
// "hhmm" as "hh:mm"; empty when blank.
// The device command an API verb gives: card install, pulse open, door parameters (with
// the lock release stored first).
QString apiCode(const QString &verb)
{
    if (verb == QLatin1String("INSC")) return QStringLiteral("AC");
    if (verb == QLatin1String("POPN")) return QStringLiteral("PR");
    // PLKO and PLKC both end here. They differ in the flag that storeLockRelease writes
    // beforehand, not in the device command.
    return QStringLiteral("SP");
}
// "0830" becomes "08:30". Blank stays empty, so a missing time leaves its field empty instead of
// showing a lone colon.
QString clock(const QString &time)
{
    const QString t = time.trimmed();
    if (t.isEmpty()) return {};
    return t.left(2) + QLatin1Char(':') + t.mid(2, 2);
}
// The text between the first "[" and the "]" after it: "Leave [MC] am" gives "MC". Without a
// closing bracket everything after the "[" is taken.
QString bracketed(const QString &remark)
{
    const qsizetype open = remark.indexOf(QLatin1Char('['));
    if (open < 0) return {};
    const qsizetype close = remark.indexOf(QLatin1Char(']'), open + 1);
    return close < 0 ? remark.mid(open + 1) : remark.mid(open + 1, close - open - 1);
}
} // namespace mobile_requests

TMobileRequests::TMobileRequests(StationDb &db, TClientCommandRunner &commands, QObject *parent)
    : QObject(parent), db_(db), commands_(commands)
{
}

// The login belongs to the connection, not to the address: a second connection from the same phone
// has to log in itself.
bool TMobileRequests::LoggedIn(const TStationClient &client) const { return client.Socket && loggedIn_.contains(client.Socket.data()); }

void TMobileRequests::markLoggedIn(const TStationClient &client, const QString &user)
{
    QTcpSocket *s = client.Socket.data();
    if (!s) return;
    // The operator's rights and limits as they stand at his login (read again at each
    // request); a second login on the connection takes the new operator's.
    Login login;
    // The result is not looked at, as currentLogin reads the operator again before any request
    // relies on the entry.
    readLogin(user, login);
    const bool known = loggedIn_.contains(s);
    loggedIn_.insert(s, login);
    // The signals were connected at the first login; connecting them again would add a further
    // pair at each login.
    if (known) return;
    // The login ends with the connection.
    const auto forget = [this, s] { loggedIn_.remove(s); };
    connect(s, &QTcpSocket::disconnected, this, forget);
    connect(s, &QObject::destroyed, this, forget);
}

// Tells a failed query from an operator who is not there, because currentLogin keeps the login in
// the first case and ends it in the second. The output is reset first, so nothing from an earlier
// read is left in it.
TMobileRequests::LoginRead TMobileRequests::readLogin(const QString &user, Login &login)
{
    login = Login{};
    login.User = user;
    QString level;
    try {
        TQuery q(db_.Query1.DatabaseName);
        q.SetSQL(QStringLiteral("select Priority_Lvl from sysopr where upper(userID)=:u"));
        q.SetParams({{QStringLiteral("u"), user.toUpper()}});
        q.Open();
        if (q.RecordCount() == 0) return LoginRead::NoOperator;
        level = q.Fields(0).AsString().trimmed();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Mobile.Rights>") + ExceptionText(e));
        return LoginRead::Failed;
    }
    ReadPriorityRights(db_, level, login.Rights);
    login.Limits = OperatorLimits(db_, user);
    return LoginRead::Read;
}

// The pointer leads into loggedIn_, so use it before anything adds or removes a login. It is null
// without a login, when the operator has been deleted, and when the database could not be read; in
// that last case the entry stays and the next request tries again.
const TMobileRequests::Login *TMobileRequests::currentLogin(const TStationClient &client)
{
    const auto it = client.Socket ? loggedIn_.find(client.Socket.data()) : loggedIn_.end();
    if (it == loggedIn_.end()) return nullptr;
    Login now;
    switch (readLogin(it->User, now)) {
    case LoginRead::Read: *it = now; return &*it;
    case LoginRead::Failed: return nullptr;
    case LoginRead::NoOperator: break;
    }
    DText(20, QStringLiteral("<Mobile> operator ") + it->User + QStringLiteral(" no longer defined: the login of ") + client.Address +
                  QStringLiteral(" ended"));
    loggedIn_.erase(it);
    return nullptr;
}

// One record as the phone gets it: date "20240305", times "0830" and "1745", 5 minutes late, 0
// early and a remark with "[MC]" give "05/03 Tue,08:30,17:45,,,5,0,MC;". The two fields after the
// out time are always empty. A date that cannot be read is passed on as it is.
QString TMobileRequests::AttendanceLine(const QString &atDate, const QString &in, const QString &out, const QString &late,
                                        const QString &early, const QString &remark)
{
    const QDate d = mobile_requests::dayOf(atDate.trimmed());
    // The C locale keeps the day names English whatever the station's language.
    const QString day = d.isValid() ? d.toString(QStringLiteral("dd/MM")) + QLatin1Char(' ') + QLocale::c().toString(d, QStringLiteral("ddd"))
                                    : atDate.trimmed();
    return day + QLatin1Char(',') + mobile_requests::clock(in) + QLatin1Char(',') + mobile_requests::clock(out) + QStringLiteral(",,,") + late.trimmed() +
           QLatin1Char(',') + early.trimmed() + QLatin1Char(',') + mobile_requests::bracketed(remark) + QLatin1Char(';');
}

// Starts from the first row, appends at most maximum lines and returns how many, from which the
// caller works out the room left.
int TMobileRequests::addTheseRecords(QString &text, TQuery &q, int maximum)
{
    int added = 0;
    for (q.First(); !q.Eof() && added < maximum; q.Next(), ++added)
        text += AttendanceLine(q.FieldByName(QStringLiteral("at_date")).AsString(), q.FieldByName(QStringLiteral("in_time")).AsString(),
                               q.FieldByName(QStringLiteral("out_time")).AsString(), q.FieldByName(QStringLiteral("late_min")).AsString(),
                               q.FieldByName(QStringLiteral("early_min")).AsString(), q.FieldByName(QStringLiteral("at_remark")).AsString());
    return added;
}

QString TMobileRequests::ExtractTMSForAndroid(const QString &staff, const QString &date)
{
    QString text;
    try {
        const QDate day = mobile_requests::dayOf(date);
        if (!day.isValid()) {
            DText(999, QStringLiteral("<ExtrTMS> not a date: ") + date);
            return text;
        }
        // Both ends count, so the range covers 15 days: 20240320 starts at 20240306. Dates are
        // compared as texts, which gives calendar order because the year comes first.
        const QString from = day.addDays(-14).toString(QStringLiteral("yyyyMMdd"));
        TQuery &q = db_.PZPQuery;
        const QVariantMap p{{QStringLiteral("s"), staff}, {QStringLiteral("f"), from}, {QStringLiteral("d"), date}};
        if (!db_.RunSQL(q, QStringLiteral("select * from pz_attnd where staff_number=:s and at_date>=:f and at_date<=:d order by at_date"), p, true))
            return text;
        q.First();
        // The name is taken from the first row and stands once, ahead of the records.
        text = q.FieldByName(QStringLiteral("at_name")).AsString().trimmed() + QLatin1Char(',');
        const int earlier = addTheseRecords(text, q, MaxRecords);
        // Fewer than 15 in the fortnight: the first later records fill the list up.
        if (earlier >= 1 && earlier < MaxRecords) {
            const QVariantMap later{{QStringLiteral("s"), staff}, {QStringLiteral("d"), date}};
            // The same query object is opened again, so the earlier rows must be in text by now.
            // With 11 earlier records, at most MaxRecords - 11 are added, and the list stays in
            // date order.
            if (db_.RunSQL(q, QStringLiteral("select * from pz_attnd where staff_number=:s and at_date>:d order by at_date"), later, true))
                addTheseRecords(text, q, MaxRecords - earlier);
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<ExtrTMS>") + ExceptionText(e));
    }
    return text;
}

// Keeps one schedule row per staff number and day: the row is looked up first, and that decides
// between insert and update.
bool TMobileRequests::AndroidApplyLeave(const QString &staff, const QString &date, const QString &leaveTag)
{
    try {
        TQuery &q = db_.PZPQuery;
        const QVariantMap key{{QStringLiteral("s"), staff}, {QStringLiteral("d"), date}};
        const bool found = db_.RunSQL(q, QStringLiteral("select * from pz_ssche where staff_number=:s and shift_date=:d"), key, true);
        QVariantMap row = key;
        row.insert(QStringLiteral("t"), leaveTag);
        bool stored = false;
        if (!found) {
            stored = db_.RunSQL(q, QStringLiteral("insert into pz_ssche(staff_number,shift_date,leave_tag) values(:s,:d,:t)"), row, false);
        } else {
            // "<Re" withdraws the leave of that day.
            if (leaveTag == QLatin1String("<Re")) row[QStringLiteral("t")] = QStringLiteral("");
            stored = db_.RunSQL(q, QStringLiteral("update pz_ssche set leave_tag=:t where staff_number=:s and shift_date=:d"), row, false);
        }
        if (!stored) {
            DText(999, QStringLiteral("<And.Leave> schedule of ") + staff + QStringLiteral(" on ") + date + QStringLiteral(" not stored"));
            return false;
        }
        // The leave is stored by now, so a missing or failing hook is logged and the result stays
        // true.
        if (!Hooks.ReprocessThis || !Hooks.ReprocessThis(staff, date))
            DText(10, QStringLiteral("<And.Leave> attendance program not asked to process ") + staff + QStringLiteral(" on ") + date);
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<And.Leave>") + ExceptionText(e));
        return false;
    }
}

// Each leave type becomes "tag - description;". On an exception the text gathered up to then is
// returned.
QString TMobileRequests::AndroidLeaveList()
{
    QString text;
    try {
        TQuery &q = db_.PZPQuery;
        if (!db_.RunSQL(q, QStringLiteral("select * from pz_leave order by tag_name"), true)) return text;
        for (q.First(); !q.Eof(); q.Next())
            text += q.FieldByName(QStringLiteral("tag_name")).AsString().trimmed() + QStringLiteral(" - ") +
                    q.FieldByName(QStringLiteral("leave_desc")).AsString().trimmed() + QLatin1Char(';');
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<And.LList>") + ExceptionText(e));
    }
    return text;
}

// Expects the month as six digits, which MobileRequest has checked: "202402" searches from
// 20240201 to 20240231.
QString TMobileRequests::AndroidLeaveApplied(const QString &staff, const QString &month)
{
    QString text;
    try {
        // Days 01 to 31 whatever the month's length: the stored dates are texts.
        TQuery &q = db_.PZPQuery;
        const QVariantMap p{{QStringLiteral("s"), staff}, {QStringLiteral("f"), month + QStringLiteral("01")},
                            {QStringLiteral("l"), month + QStringLiteral("31")}, {QStringLiteral("e"), QStringLiteral("")}};
        if (!db_.RunSQL(q, QStringLiteral("select * from pz_ssche where staff_number=:s and shift_date>=:f and shift_date<=:l and leave_tag<>:e order by shift_date"),
                        p, true))
            return text;
        for (q.First(); !q.Eof(); q.Next())
            text += q.FieldByName(QStringLiteral("shift_date")).AsString().mid(6, 2) +
                    q.FieldByName(QStringLiteral("leave_tag")).AsString().left(3) + QLatin1Char(';');
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<And.LApp>") + ExceptionText(e));
    }
    return text;
}

// The decoded block holds the user at position 6 and the password at 21, each 15 characters padded
// with blanks. Each refusal gives the phone the same answer; the reason goes to the log.
QByteArray TMobileRequests::mobileLogin(const QByteArray &block, const TStationClient &client)
{
    const QString plain = DecID(QString::fromLatin1(block).trimmed());
    const QString user = Copy(plain, 6, 15).trimmed();
    const QString password = Copy(plain, 21, 15).trimmed();
    // While the operator or the address is held for wrong logins, nothing is checked.
    TLoginGuard &guard = StationLoginGuard();
    if (guard.Held(user, client.Address)) {
        DText(20, QStringLiteral("<Mobile.AW> login of ") + ShownExcerpt(user, 20) + QStringLiteral(" from ") + client.Address + QStringLiteral(" held"));
        return mobile_requests::refused;
    }
    // Each failure after the hold check goes through here, so that the guard counts it against
    // both the user and the address. A login refused by the hold itself is not counted.
    const auto failed = [&](const QString &why) {
        DText(20, QStringLiteral("<Mobile.AW> ") + why + QStringLiteral(" from ") + client.Address);
        guard.Failed(QStringLiteral("phone"), user, client.Address);
        return mobile_requests::refused;
    };
    if (plain.isEmpty()) return failed(QStringLiteral("unreadable login block"));
    // This name is refused in any letter case, before the operator table is asked.
    if (user.isEmpty() || user.compare(QLatin1String("OVRA"), Qt::CaseInsensitive) == 0) return failed(QStringLiteral("login refused"));
    TQuery &q = db_.Query2;
    // Operator IDs match whatever the letter case, as the server's database compares them.
    if (!db_.RunSQL(q, QStringLiteral("select * from sysopr where upper(userID)=:u"), {{QStringLiteral("u"), user.toUpper()}}, true))
        return failed(QStringLiteral("no operator ") + ShownExcerpt(user, 20));
    q.First();
    // The server keeps passwords scrambled; local tables keep them as typed.
    const QString column = q.FieldByName(QStringLiteral("Password")).AsString();
    const QString stored = DBType == QLatin1String("P") ? column.trimmed() : DecID(column);
    // Passwords are compared without regard to letter case.
    if (password.toUpper() != stored.toUpper()) return failed(QStringLiteral("wrong password for ") + user);
    guard.Passed(user);
    WriteToAuditTrail(db_, QStringLiteral("Mobile Login"), QStringLiteral("User: ") + user);
    // The last step, after the guard and the audit trail: from here on the connection passes as
    // logged in.
    markLoggedIn(client, user);
    return mobile_requests::reply(QStringLiteral("OK"));
}

// The order of the tests matters: the login must exist before its rights are read, and a negative
// right must be caught before it is used as an index. The first reason found ends the chain and
// goes to the log. The tag "_*ALL*_" needs an operator whose limits cover all controllers.
bool TMobileRequests::mayCommand(const TStationClient &client, const QString &tag, const QString &code, const QString &what)
{
    const Login *it = currentLogin(client);
    const int right = TClientCommandRunner::CommandRight(code);
    QString why;
    if (!it) why = QStringLiteral(" without login");
    else if (right < 0) why = QStringLiteral(" of ") + it->User + QStringLiteral(", a command no operator gives,");
    else if (!it->Rights[right])
        why = QStringLiteral(" of ") + it->User +
              (right == TClientCommandRunner::ReaderCommandRight ? QStringLiteral(", who has no right to command controllers,")
                                                                 : QStringLiteral(", who has not the right to it,"));
    else if (tag == QLatin1String("_*ALL*_") ? !it->Limits.AllControllers : !it->Limits.Controller(tag))
        why = QStringLiteral(" of ") + it->User + QStringLiteral(" for a controller outside his access group");
    if (why.isEmpty()) return true;
    DText(20, what + QStringLiteral(" ") + code + QStringLiteral(" to ") + tag + QStringLiteral(" from ") + client.Address + why +
                  QStringLiteral(" refused"));
    return false;
}

// An empty staff number skips the department check; TR and LL pass one because they are not about
// a single holder. The limits just read stay in loggedIn_ for the caller.
bool TMobileRequests::mayRead(const TStationClient &client, int right, const QString &staff, const QString &what)
{
    const Login *it = currentLogin(client);
    QString why;
    if (!it) why = QStringLiteral(" without login");
    else if (!it->Rights[right]) why = QStringLiteral(" of ") + it->User + QStringLiteral(", who has not the right to it,");
    else if (!staff.isEmpty() && !StaffWithinLimits(db_, it->Limits, staff))
        why = QStringLiteral(" of ") + it->User + QStringLiteral(" for a holder outside his departments");
    if (why.isEmpty()) return true;
    DText(20, what + QStringLiteral(" from ") + client.Address + why + QStringLiteral(" refused"));
    return false;
}

QString TMobileRequests::onlineLinesFor(const TStationClient &client)
{
    if (!Online) return QString();
    const QString lines = Online->ExtractForGorvalin();
    // The limits as the request's check (mayRead) has just read them.
    const auto within = LimitsRowFilter(db_, loggedIn_.value(client.Socket.data()).Limits);
    // An empty filter means the operator has no limits, so the lines go out unchanged.
    if (!within) return lines;
    // Each line: the controller, date, time, staff number, card, ... separated by ",", ended by ";".
    QString kept;
    for (const QString &line : lines.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char(','));
        // value gives an empty text for a field that isn't there, so a short line is judged by the
        // filter instead of reading past the end.
        if (within(fields.value(0).trimmed(), fields.value(4).trimmed())) kept += line + QLatin1Char(';');
    }
    return kept;
}

// The layout from position 6 is a name of 15 characters, a tag of 12, a command of 2, then the
// data. The tag field goes back as it came, padding included, in good and bad answers alike.
QByteArray TMobileRequests::deviceCommand(const QString &code, const QByteArray &body, const TStationClient &client)
{
    mobile_requests::Fields fields(body, 6);
    fields.next(15); // the name the phone gives; the audit names the operator who logged in
    QByteArray tagField;
    const QString tag = fields.next(12, &tagField);
    const QString command = fields.next(2);
    // The request's code names the command for the audit; the right checked is the one of the
    // device command it carries, which is what runs.
    if (!mayCommand(client, tag, command, QStringLiteral("<Mobile.") + code + QLatin1Char('>'))) return '\x06' + tagField + "XX\r";
    // The audit names the operator who logged in, whatever name the request carries.
    const QString user = loggedIn_.value(client.Socket.data()).User;
    const QString data = fields.rest();
    QString target;
    if (code == QLatin1String("C1")) target = user + QStringLiteral(": Pulse Open ") + tag;
    else if (code == QLatin1String("C2")) target = user + QStringLiteral(": Install Card ") + data.left(6) + QStringLiteral(" to ") + tag;
    else target = user + QStringLiteral(": Delete Card ") + data + QStringLiteral(" to ") + tag;
    // Written before the command runs, so one that fails afterwards is in the trail too.
    WriteToAuditTrail(db_, QStringLiteral("Mobile Command"), target);
    const QByteArray failed = '\x06' + tagField + "XX\r";
    if (tag.isEmpty()) return failed;
    // The command may run after this method has returned and even after this object is gone. The
    // closure therefore holds copies and a QPointer, and answers with failed when the pointer is
    // null.
    const QPointer<TMobileRequests> self(this);
    return onLine(client, QStringLiteral("mobile ") + code,
                  [self, tag, command, data, client, tagField, failed](bool lineHeld) -> QByteArray {
                      QString answer;
                      if (self && self->commands_.ExecClientCommand(tag, command, data, answer, client, lineHeld))
                          return '\x06' + tagField + "OK" + LinkBytes(answer) + '\r';
                      return failed;
                  },
                  failed);
}

// Without the hook the command runs here and its answer is returned, with lineHeld false. With it
// the result is empty, and the client and the failed answer go along for the hook to use; an empty
// result is thus not a refusal.
QByteArray TMobileRequests::onLine(const TStationClient &client, const QString &what, std::function<QByteArray(bool lineHeld)> command,
                                   const QByteArray &failed)
{
    if (!Hooks.CommandOnLine) return command(false);
    Hooks.CommandOnLine(client, what, std::move(command), failed);
    return {};
}

QByteArray TMobileRequests::MobileRequest(const QByteArray &request, const TStationClient &client)
{
    try {
        // The search starts at index 1, so a CR in the very first byte is not taken as the end. A
        // request without CR is used whole.
        const qsizetype cr = request.indexOf('\r', 1);
        const QByteArray body = cr > 0 ? request.left(cr) : request;
        const QString code = QString::fromLatin1(Copy(body, 4, 2));
        if (code == QLatin1String("EF")) {
            QString status;
            const QString module = mobile_requests::Fields(body, 6).next(4);
            // The module must be four digits before it is turned into a number. Whenever the
            // status cannot be had, the answer still repeats code and module, with nothing after
            // them.
            if (Hooks.UMZEnabled && Hooks.UMZEnabled() && mobile_requests::digits(module, 4) && Hooks.GetUMZStatus && !Hooks.GetUMZStatus(module.toInt(), status))
                status.clear();
            return '\x06' + Copy(body, 4, 6) + LinkBytes(status) + '\r';
        }
        // The live lines, the attendance records and the leaves are the operator's to read
        // (and to apply) as in the station's own windows: after his login, within his rights
        // and his departments and controllers.
        if (code == QLatin1String("TR")) {
            if (!mayRead(client, TransactionsRight, QString(), QStringLiteral("Mobile TR"))) return mobile_requests::refused;
            // The payload starts with six zeros in each case. If the key the phone sends equals
            // the last record here, nothing follows them, which spares sending lines it already
            // has.
            QString payload = QStringLiteral("000000");
            const QString key = LinkText(body.mid(14)).trimmed();
            const QString last = Online ? Online->GetLastRec().trimmed() : QString();
            if (key != last) payload += onlineLinesFor(client);
            return mobile_requests::reply(payload);
        }
        if (code == QLatin1String("TM")) {
            mobile_requests::Fields fields(body, 6);
            const QString staff = fields.next(12), date = fields.next(8);
            // Staff number and date are checked before mayRead, so a malformed request costs no
            // database access.
            if (staff.isEmpty() || !mobile_requests::dayOf(date).isValid()) {
                DText(20, QStringLiteral("<ExtrTMS> request of bad shape from ") + client.Address);
                return mobile_requests::refused;
            }
            if (!mayRead(client, AttendanceRight, staff, QStringLiteral("Mobile TM"))) return mobile_requests::refused;
            return mobile_requests::reply(ExtractTMSForAndroid(staff, date));
        }
        if (code == QLatin1String("LV")) {
            mobile_requests::Fields fields(body, 6);
            const QString staff = fields.next(12), date = fields.next(8), tag = fields.next(12);
            if (staff.isEmpty() || !mobile_requests::dayOf(date).isValid()) {
                DText(20, QStringLiteral("<And.Leave> request of bad shape from ") + client.Address);
                return mobile_requests::refused;
            }
            // What the phone stores is one line, as on every other face.
            for (const QString &text : {staff, tag})
                if (!IsOneLineText(text)) {
                    DText(20, QStringLiteral("<And.Leave> from ") + client.Address + QStringLiteral(" refused: ") + NotOneLineMessage(ShownExcerpt(text)));
                    return mobile_requests::refused;
                }
            if (!mayRead(client, AttendanceRight, staff, QStringLiteral("Mobile LV"))) return mobile_requests::refused;
            // A leave that could not be stored gets an empty payload, which differs from the "XX"
            // of a refusal.
            return AndroidApplyLeave(staff, date, tag) ? mobile_requests::reply(QStringLiteral("OK")) : mobile_requests::reply(QString());
        }
        if (code == QLatin1String("LL")) {
            if (!mayRead(client, AttendanceRight, QString(), QStringLiteral("Mobile LL"))) return mobile_requests::refused;
            return mobile_requests::reply(AndroidLeaveList());
        }
        if (code == QLatin1String("LA")) {
            mobile_requests::Fields fields(body, 6);
            const QString staff = fields.next(12), month = fields.next(6);
            // Adding "01" lets the calendar judge the month: "202413" has six digits but 20241301
            // is no date.
            if (staff.isEmpty() || !mobile_requests::digits(month, 6) || !QDate::fromString(month + QStringLiteral("01"), QStringLiteral("yyyyMMdd")).isValid()) {
                DText(20, QStringLiteral("<And.LApp> request of bad shape from ") + client.Address);
                return mobile_requests::refused;
            }
            if (!mayRead(client, AttendanceRight, staff, QStringLiteral("Mobile LA"))) return mobile_requests::refused;
            return mobile_requests::reply(AndroidLeaveApplied(staff, month));
        }
        if (code == QLatin1String("C1") || code == QLatin1String("C2") || code == QLatin1String("C3")) return deviceCommand(code, body, client);
        if (code == QLatin1String("AW")) return mobileLogin(Copy(body, 6, 95), client);
        DText(20, QStringLiteral("<Mobile> unknown request from ") + client.Address);
        return mobile_requests::refused;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Mobile>") + ExceptionText(e));
        return mobile_requests::refused;
    }
}

// Returns false when the controller has no row, so the update is not tried. The column name
// depends on the kind of database and is one of two fixed texts; the tag and the value go in as
// parameters.
bool TMobileRequests::storeLockRelease(const QString &tag, bool on)
{
    const QString column = SqlDatabaseKind() ? QStringLiteral("permanent_lock_release") : QStringLiteral("\"Permanent Lock Release\"");
    TQuery q(db_.Database1.DatabaseName);
    const QVariantMap key{{QStringLiteral("tag"), tag}};
    if (!db_.RunSQL(q, QStringLiteral("select tag_name from rdrmain where tag_name=:tag"), key, true)) return false;
    QVariantMap row = key;
    row.insert(QStringLiteral("v"), ReaderYesNo(on));
    return db_.RunSQL(q, QStringLiteral("update rdrmain set ") + column + QStringLiteral("=:v where tag_name=:tag"), row, false);
}

// There are three outcomes. False means failure. True with command left empty means data is the
// finished answer. True with command set means nothing has been sent yet and the caller must have
// it run, by way of onLine.
bool TMobileRequests::apiVerb(const QString &verb, const QByteArray &body, const TStationClient &client, QString &data, ApiCommand &command)
{
    if (verb == QLatin1String("VERS")) {
        data = QString::fromLatin1(Version);
        return true;
    }
    static const QStringList verbs{QStringLiteral("DSTS"), QStringLiteral("INSC"), QStringLiteral("PLKO"), QStringLiteral("PLKC"), QStringLiteral("POPN")};
    if (!verbs.contains(verb)) return false;
    const QString tag = mobile_requests::Fields(body, 10).next(12);
    // Reading a door's state asks for no command right; every verb stays within the
    // operator's controllers.
    const Login *login = verb == QLatin1String("DSTS") ? currentLogin(client) : nullptr;
    if (verb == QLatin1String("DSTS") ? !login || !login->Limits.Controller(tag)
                                      : !mayCommand(client, verb == QLatin1String("INSC") ? QStringLiteral("_*ALL*_") : tag, mobile_requests::apiCode(verb),
                                                    QStringLiteral("API - ") + verb)) {
        if (verb == QLatin1String("DSTS")) DText(20, QStringLiteral("API - DSTS from ") + client.Address + QStringLiteral(" refused"));
        return false;
    }
    QString state;
    // Serves two ends: the state is the answer to DSTS, while for POPN, PLKO and PLKC success
    // shows that the scan list knows the controller.
    const bool listed = !tag.isEmpty() && ScanList && ScanList->DecodeDoorStatus(tag, state);
    if (verb == QLatin1String("DSTS")) {
        if (!listed) return false;
        data = state;
        return true;
    }
    // The device command runs in its turn on the line; what it says is logged when it ran.
    const QPointer<TMobileRequests> self(this);
    // One place for the lifetime check: these closures may outlive this object, and run then gives
    // false, which is logged as a failure.
    const auto run = [self, client](const QString &target, const QString &code, const QString &args, bool lineHeld, QString &answer) {
        return self && self->commands_.ExecClientCommand(target, code, args, answer, client, lineHeld);
    };
    if (verb == QLatin1String("INSC")) {
        // INSC carries a card number at position 10, where the other verbs have the tag, so the
        // body is read again with a width of six.
        const QString card = mobile_requests::Fields(body, 10).next(6);
        if (!mobile_requests::digits(card, 6)) {
            DText(10, QStringLiteral("API - ") + card + QStringLiteral(": Ins failed"));
            return false;
        }
        command = [run, card](bool lineHeld, QString &answer) {
            const bool ok = run(QStringLiteral("_*ALL*_"), mobile_requests::apiCode(QStringLiteral("INSC")), card, lineHeld, answer);
            DText(10, QStringLiteral("API - ") + card + (ok ? QStringLiteral(": Installed") : QStringLiteral(": Ins failed")));
            return ok;
        };
        return true;
    }
    if (verb == QLatin1String("POPN")) {
        // An unknown controller is turned down here, before a command is queued for it.
        if (!listed) {
            DText(10, QStringLiteral("API - ") + tag + QStringLiteral(": P.Open failed"));
            return false;
        }
        command = [run, tag](bool lineHeld, QString &answer) {
            const bool ok = run(tag, mobile_requests::apiCode(QStringLiteral("POPN")), QString(), lineHeld, answer);
            DText(10, QStringLiteral("API - ") + tag + (ok ? QStringLiteral(": P.Open") : QStringLiteral(": P.Open failed")));
            return ok;
        };
        return true;
    }
    // The door parameters the controller gets carry the stored flag: it is stored first.
    const bool on = verb == QLatin1String("PLKO");
    // Logs and passes the result through, so that the early return below and the command that runs
    // later share the same four texts.
    const auto logged = [tag, on](bool ok) {
        DText(10, QStringLiteral("API - ") + tag + (on ? (ok ? QStringLiteral(": PLR On") : QStringLiteral(": PLR-on failed"))
                                                       : (ok ? QStringLiteral(": PLR Off") : QStringLiteral(": PLR-off failed"))));
        return ok;
    };
    // The scan list is asked first, so no flag is stored for a controller it doesn't know. If
    // storing fails nothing is sent, as the controller would get the old flag.
    const bool stored = listed && storeLockRelease(tag, on);
    if (listed && !stored) DText(999, QStringLiteral("<PAPI> lock release of ") + tag + QStringLiteral(" not stored; nothing sent"));
    if (!stored) return logged(false);
    command = [run, tag, logged, verb](bool lineHeld, QString &answer) { return logged(run(tag, mobile_requests::apiCode(verb), QString(), lineHeld, answer)); };
    return true;
}

// Both kinds of result become one frame: 0x06, "00", six characters repeated from the request with
// the verb at their end, "OK" or "XX", any data, and CR.
QByteArray TMobileRequests::ProcessZEZUR(const QByteArray &request, const TStationClient &client)
{
    DText(10, QStringLiteral("API.R Len = ") + QString::number(request.size()));
    const qsizetype cr = request.indexOf('\r', 1);
    const QByteArray body = cr > 0 ? request.left(cr) : request;
    // The literal is split because a hex escape takes in every hex digit after it; written as one,
    // the zeros would become part of the escape.
    const QByteArray head = "\x06" "00" + Copy(body, 4, 6);
    const QByteArray failed = head + "XX\r";
    try {
        QString data;
        ApiCommand command;
        const QString verb = QString::fromLatin1(Copy(body, 6, 4));
        if (apiVerb(verb, body, client, data, command)) {
            // Without a command there is nothing to wait for on the line, so the answer goes back
            // directly.
            if (!command) return head + "OK" + LinkBytes(data) + '\r';
            return onLine(client, QStringLiteral("API ") + verb,
                          [command, head, failed](bool lineHeld) -> QByteArray {
                              QString answer;
                              return command(lineHeld, answer) ? head + "OK" + LinkBytes(answer) + '\r' : failed;
                          },
                          failed);
        }
    } catch (const std::exception &e) {
        // After logging, control falls through to the failed answer, so an exception still gets
        // the client a reply.
        DText(999, QStringLiteral("<PAPI>") + ExceptionText(e));
    }
    return failed;
}
