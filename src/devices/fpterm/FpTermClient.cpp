/*
 * Turns method calls on two kinds of terminal object into request lines on a TCP socket, and the
 * reply fields back into typed values. TNetFpTermA and TNetFpTermB each own one TFpLineChannel,
 * which carries every exchange: OpenAsync connects, CallAsync writes a request and suspends until
 * a whole reply line, a loss, a time-out or the stop. The plain methods run the same exchanges to
 * their end through Wait. The busy_ flag keeps one conversation at a time on a channel, and lost_
 * and wakeup_ bring socket events to it. Reads of logs, users and items are sequences: an opening
 * request, then one "next" request per record until one fails.
 */
#include "devices/fpterm/FpTermClient.h"

#include "core/LogEvery.h"
#include "core/StopWaits.h"
#include "core/Logger.h"

#include <climits>
#include <QTcpSocket>
#include <QTimer>

namespace {
// The factory is a function-local static, built at first use, so it can be set or asked for during
// start-up whatever the order in which other statics are built.
TFpTermAFactory &factoryA()
{
    static TFpTermAFactory f;
    return f;
}
TFpTermBFactory &factoryB()
{
    static TFpTermBFactory f;
    return f;
}

// A second-make answer (1 success) as a yes or no, to wait for it like the first make's.
TDevTask<bool> okOf(TDevTask<int> answer) { co_return co_await answer == 1; }

QByteArray num(qint64 v) { return QByteArray::number(v); }
QByteArray txt(const QString &s) { return s.toUtf8(); }

// Reads field i as an int and leaves v untouched on failure. The text is parsed as 64 bits first,
// so 3000000000 is refused for being above INT_MAX (2147483647) instead of wrapping to a negative
// number.
bool intField(const TFpFields &f, int i, int &v)
{
    qint64 x = 0;
    if (i >= f.size() || !fpline::ToInt(f[i], x) || x < INT_MIN || x > INT_MAX) return false;
    v = int(x);
    return true;
}
}

std::unique_ptr<IFpTermA> MakeFpTermA() { return factoryA() ? factoryA()() : std::make_unique<TNetFpTermA>(); }
std::unique_ptr<IFpTermB> MakeFpTermB() { return factoryB() ? factoryB()() : std::make_unique<TNetFpTermB>(); }
// Affects only terminals made afterwards. Passing empty factories brings the network classes back.
void SetFpTermFactories(TFpTermAFactory a, TFpTermBFactory b)
{
    factoryA() = std::move(a);
    factoryB() = std::move(b);
}

// ---------------------------------------------------------------------------- the line

TFpLineChannel::TFpLineChannel() = default;

TFpLineChannel::~TFpLineChannel()
{
    // wakeup_ is declared after socket_ and so is destroyed before it. Cutting the signals first
    // keeps a socket that closes during destruction from running handlers that use members already
    // gone.
    if (socket_) socket_->disconnect();
}

// The handlers only note a loss and wake the waiting conversation; it reads the data and judges
// the state itself, so a wake that brings nothing new does no harm. The socket is made at the
// first open and reused for later connections.
void TFpLineChannel::makeSocket()
{
    socket_ = std::make_unique<QTcpSocket>();
    QObject *context = wakeup_.Context();
    QObject::connect(socket_.get(), &QTcpSocket::connected, context, [this] { wakeup_.Wake(); });
    QObject::connect(socket_.get(), &QTcpSocket::readyRead, context, [this] { wakeup_.Wake(); });
    QObject::connect(socket_.get(), &QTcpSocket::disconnected, context, [this] {
        lost_ = true;
        wakeup_.Wake();
    });
    // A connection attempt that is refused reports an error but no disconnected signal, so both
    // handlers have to set lost_.
    QObject::connect(socket_.get(), &QTcpSocket::errorOccurred, context, [this] {
        lost_ = true;
        wakeup_.Wake();
    });
}

TFpLineChannel::TFreeLine::~TFreeLine()
{
    // Runs on every way out, also when a suspended task is destroyed. Without it busy_ would stay
    // set and each later call on this line would be refused.
    line.busy_ = false;
    line.wakeup_.StopTimeout();
}

bool TFpLineChannel::IsOpen() const { return socket_ && socket_->state() == QAbstractSocket::ConnectedState; }

TDevTask<bool> TFpLineChannel::OpenAsync(QString address, int port)
{
    // Checked before the socket is touched, so a refused open leaves the running conversation and
    // its connection alone.
    if (busy_ || DeviceWaitsAborted()) co_return false;
    if (port <= 0 || port > 65535) co_return false;
    if (!socket_) makeSocket();
    // Dropping an old connection emits disconnected, which sets lost_. That is why lost_ is
    // cleared further down, after the abort; cleared earlier, the new attempt would look lost from
    // the start. Bytes left from the old connection go too.
    socket_->abort();
    reader_.Clear();
    peer_ = address + QLatin1Char(':') + QString::number(port);
    busy_ = true;
    // Whatever ends the conversation (its end, or the task destroyed) frees the line.
    TFreeLine free{*this};
    lost_ = false;
    wakeup_.StopTimeout();
    socket_->connectToHost(address, quint16(port));
    // An attempt can fail within connectToHost itself; the socket is then unconnected again and
    // there is nothing to wait for.
    if (socket_->state() != QAbstractSocket::ConnectedState && socket_->state() != QAbstractSocket::UnconnectedState) {
        wakeup_.StartTimeout(ConnectWaitMs);
        while (socket_->state() != QAbstractSocket::ConnectedState && !lost_ && !wakeup_.TimedOut() && !DeviceWaitsAborted())
            co_await wakeup_.Next();
    }
    wakeup_.StopTimeout();
    // Success is read from the socket's state, not from what ended the wait, so a connection made
    // just as the timer ran out still counts. Otherwise the abort stops the attempt from
    // completing later, when nobody waits for it.
    const bool ok = socket_->state() == QAbstractSocket::ConnectedState;
    if (!ok) socket_->abort();
    co_return ok;
}

// With the default waits the bound is 5000 + 20000 + 5000 = 30000 ms, above either single wait.
bool TFpLineChannel::Wait(TDevTask<bool> conversation) { return WaitNested(std::move(conversation), nestedBoundMs(), false); }

bool TFpLineChannel::Open(const QString &address, int port) { return Wait(OpenAsync(address, port)); }

// A half-received line must not become the start of the first reply on the next connection, so the
// reader is emptied with the socket. busy_ is left to the conversation that holds it.
void TFpLineChannel::Close()
{
    if (socket_) socket_->abort();
    reader_.Clear();
}

// The request is taken by value, so a suspended task has its own copy. reply is a reference: the
// caller must keep it alive until the task ends, and it is empty after any failure.
TDevTask<bool> TFpLineChannel::CallAsync(TFpFields request, TFpFields &reply)
{
    reply.clear();
    // This refusal leaves the connection open, since the exchange under way is still in step.
    if (busy_) {
        DText(20, QStringLiteral("FP.Line busy, ") + QString::fromLatin1(request.value(0)) + QStringLiteral(" refused"));
        co_return false;
    }
    if (!IsOpen()) co_return false;
    busy_ = true;
    {
        TFreeLine free{*this};
        socket_->write(fpline::Encode(request));
        TFpFields fields;
        int got = reader_.Next(fields);
        if (got == 0 && !DeviceWaitsAborted()) {
            lost_ = false;
            wakeup_.StartTimeout(ReplyWaitMs);
            // A reply may arrive in several pieces: each wake feeds what has come to the reader,
            // and 0 means no whole line yet. Data is read before the loss and the time-out are
            // looked at again, so a reply that came together with the closing of the line is still
            // used.
            while (got == 0 && !lost_ && !wakeup_.TimedOut() && !DeviceWaitsAborted()) {
                co_await wakeup_.Next();
                reader_.Feed(socket_->readAll());
                got = reader_.Next(fields);
            }
        }
        wakeup_.StopTimeout();
        busy_ = false;
        // Kept apart from the case below so that a stop is not logged as a terminal that failed to
        // answer. A reply already read is still handled normally.
        if (got == 0 && DeviceWaitsAborted()) {
            DText(20, QStringLiteral("FP.Line wait for ") + QString::fromLatin1(request.value(0)) + QStringLiteral(" ended, the program stops"));
            Close();
            co_return false;
        }
        if (got <= 0 || fields.isEmpty() || (fields[0] != "OK" && fields[0] != "NO")) {
            // No answer in time, a lost line or a garbled answer: the conversation is out of
            // step, so the connection goes. A terminal doing it again and again is told of
            // once in a while.
            DTextEvery(20, QStringLiteral("FP.Line ") + peer_, QStringLiteral("FP.Line no reply to ") + QString::fromLatin1(request.value(0)), 10000);
            Close();
            co_return false;
        }
        // "NO" is a proper answer, so the line stays open. Callers can tell a refusal from a
        // broken exchange by IsOpen() afterwards.
        if (fields[0] != "OK") co_return false;
        // The status word is cut off, so callers count from 0: "OK", "7", "1" gives them "7", "1".
        reply = fields.mid(1);
    }
    co_return true;
}

bool TFpLineChannel::Call(const TFpFields &request, TFpFields &reply) { return Wait(CallAsync(request, reply)); }

// ---------------------------------------------------------------------------- make A

TDevTask<bool> TNetFpTermA::TermConnectAsync(QString address, int port) { co_return co_await Line.OpenAsync(address, port); }
bool TNetFpTermA::TermConnect(const QString &address, int port) { return Line.Wait(TermConnectAsync(address, port)); }
void TNetFpTermA::TermDisconnect() { Line.Close(); }
TDevTask<bool> TNetFpTermA::TermEnableAsync(int m, bool enable)
{
    TFpFields r;
    const TFpFields request{"ENABLE", num(m), num(enable ? 1 : 0)};
    co_return co_await Line.CallAsync(request, r);
}
bool TNetFpTermA::TermEnable(int m, bool enable) { return Line.Wait(TermEnableAsync(m, enable)); }
TDevTask<bool> TNetFpTermA::TermReadLogAsync(int m)
{
    TFpFields r;
    const TFpFields request{"READLOG", num(m)};
    co_return co_await Line.CallAsync(request, r);
}
bool TNetFpTermA::TermReadLog(int m) { return Line.Wait(TermReadLogAsync(m)); }

// A record needs 12 fields: the user as text, then 11 integers. Reading stops at the first bad
// one, so after false r may be partly filled and must not be used.
TDevTask<bool> TNetFpTermA::nextLog(int m, TFpLogRecord &r)
{
    TFpFields f;
    const TFpFields request{"NEXTLOG", num(m)};
    if (!co_await Line.CallAsync(request, f) || f.size() < 12) co_return false;
    r = TFpLogRecord{};
    r.UserText = QString::fromUtf8(f[0]);
    co_return intField(f, 1, r.Before) && intField(f, 2, r.Mode1) && intField(f, 3, r.Mode2) && intField(f, 4, r.After) &&
        intField(f, 5, r.Year) && intField(f, 6, r.Month) && intField(f, 7, r.Day) && intField(f, 8, r.Hour) &&
        intField(f, 9, r.Minute) && intField(f, 10, r.Second) && intField(f, 11, r.Last);
}

TDevTask<bool> TNetFpTermA::TermNextLogAsync(int m, int &userId, TFpLogRecord &r)
{
    if (!co_await nextLog(m, r)) co_return false;
    bool ok = false;
    // Text that is not an int, such as "12A", gives userId 0 and false although a record was
    // received. "00123" gives 123, but UserText keeps the zeros.
    userId = r.UserText.toInt(&ok);
    r.UserId = userId;
    co_return ok;
}
bool TNetFpTermA::TermNextLog(int m, int &userId, TFpLogRecord &r) { return Line.Wait(TermNextLogAsync(m, userId, r)); }

// Takes any user text as it is. r.UserId keeps its default here, so callers of this form must go
// by the text.
TDevTask<bool> TNetFpTermA::TermNextLogAsync(int m, QString &userText, TFpLogRecord &r)
{
    if (!co_await nextLog(m, r)) co_return false;
    userText = r.UserText;
    co_return true;
}
bool TNetFpTermA::TermNextLog(int m, QString &userText, TFpLogRecord &r) { return Line.Wait(TermNextLogAsync(m, userText, r)); }

TDevTask<bool> TNetFpTermA::TermEndLogAsync(int m)
{
    TFpFields r;
    const TFpFields request{"ENDLOG", num(m)};
    co_return co_await Line.CallAsync(request, r);
}
bool TNetFpTermA::TermEndLog(int m) { return Line.Wait(TermEndLogAsync(m)); }
bool TNetFpTermA::TermSetClock(int m) { return Line.Call({"SETCLOCK", num(m)}); }
bool TNetFpTermA::TermUnlock(int m, int value) { return Line.Call({"UNLOCK", num(m), num(value)}); }
bool TNetFpTermA::TermRefresh(int m) { return Line.Call({"REFRESH", num(m)}); }
bool TNetFpTermA::TermSetTimeZone(int m, int index, const QString &table)
{
    return Line.Call({"SETTZ", num(m), num(index), txt(table)});
}
bool TNetFpTermA::TermSetUserTimeZones(int m, int userId, const QString &zones)
{
    return Line.Call({"SETUSERTZ", num(m), num(userId), txt(zones)});
}
bool TNetFpTermA::TermReadUsers(int m) { return Line.Call({"READUSERS", num(m)}); }
bool TNetFpTermA::TermReadTemplates(int one) { return Line.Call({"READTMPL", num(one)}); }

// Reads four fields starting at from: name, password, privilege, enabled. NEXTUSER replies have
// the user's id in front and use 1; GETUSER replies use 0. Only the exact text "1" counts as
// enabled.
bool TNetFpTermA::user(const TFpFields &f, int from, TFpUser &u)
{
    if (f.size() < from + 4) return false;
    u.Name = QString::fromUtf8(f[from]);
    u.Password = QString::fromUtf8(f[from + 1]);
    u.Enabled = f[from + 3] == "1";
    return intField(f, from + 2, u.Privilege);
}

// u is reset before the request, so nothing of the previous user survives a failure; userId is
// written only on success.
bool TNetFpTermA::TermNextUser(int m, int &userId, TFpUser &u)
{
    TFpFields f;
    u = TFpUser{};
    if (!Line.Call({"NEXTUSER", num(m)}, f) || !intField(f, 0, u.Id) || !user(f, 1, u)) return false;
    u.IdText = QString::number(u.Id);
    userId = u.Id;
    return true;
}

// Fills IdText only; u.Id keeps its default, since the id need not be a number.
bool TNetFpTermA::TermNextUser(int m, QString &userText, TFpUser &u)
{
    TFpFields f;
    u = TFpUser{};
    if (!Line.Call({"NEXTUSER", num(m)}, f) || f.isEmpty() || !user(f, 1, u)) return false;
    u.IdText = userText = QString::fromUtf8(f[0]);
    return true;
}

bool TNetFpTermA::TermGetUser(int m, int userId, TFpUser &u)
{
    TFpFields f;
    u = TFpUser{};
    u.Id = userId;
    return Line.Call({"GETUSER", num(m), num(userId)}, f) && user(f, 0, u);
}

bool TNetFpTermA::TermGetUser(int m, const QString &userText, TFpUser &u)
{
    TFpFields f;
    u = TFpUser{};
    u.IdText = userText;
    return Line.Call({"GETUSER", num(m), txt(userText)}, f) && user(f, 0, u);
}

bool TNetFpTermA::TermGetCard(int zero, quint32 &card)
{
    TFpFields f;
    qint64 v = 0;
    card = 0;
    // Not read with intField, because card numbers use the full unsigned 32 bits and those above
    // 2147483647 would be refused. The upper check matters for the cast: 4294967296 would become
    // card 0.
    if (!Line.Call({"GETCARD", num(zero)}, f) || f.isEmpty() || !fpline::ToInt(f[0], v) || v < 0 || v > 4294967295LL) return false;
    card = quint32(v);
    return true;
}

bool TNetFpTermA::TermSetCard(int zero, quint32 card) { return Line.Call({"SETCARD", num(zero), num(card)}); }

// at is the template's place in the reply: 0 for GETTMPL, 1 for GETTMPLEXT, whose field 0 is the
// flag. tmpl stays empty on failure, but the flag may already be written when the template itself
// is rejected.
bool TNetFpTermA::getTemplate(const TFpFields &request, int at, QByteArray &tmpl, int *flag)
{
    TFpFields f;
    tmpl.clear();
    if (!Line.Call(request, f) || f.size() <= at) return false;
    if (flag && !intField(f, 0, *flag)) return false;
    // A template longer than the station's 2048-byte record is not a template it can keep.
    if (f[at].isEmpty() || f[at].size() > 2048) return false;
    tmpl = f[at];
    return true;
}

bool TNetFpTermA::TermGetTemplate(int m, int userId, int finger, QByteArray &tmpl)
{
    return getTemplate({"GETTMPL", num(m), num(userId), num(finger)}, 0, tmpl, nullptr);
}
bool TNetFpTermA::TermGetTemplate(int m, const QString &userText, int finger, QByteArray &tmpl)
{
    return getTemplate({"GETTMPL", num(m), txt(userText), num(finger)}, 0, tmpl, nullptr);
}
bool TNetFpTermA::TermGetTemplateExt(int m, const QString &userText, int finger, int &flag, QByteArray &tmpl)
{
    return getTemplate({"GETTMPLEXT", num(m), txt(userText), num(finger)}, 1, tmpl, &flag);
}
bool TNetFpTermA::TermSetUser(int m, int userId, const QString &name, const QString &password, int privilege, bool enabled)
{
    return Line.Call({"SETUSER", num(m), num(userId), txt(name), txt(password), num(privilege), num(enabled ? 1 : 0)});
}
bool TNetFpTermA::TermSetUser(int m, const QString &userText, const QString &name, const QString &password, int privilege,
                              bool enabled)
{
    return Line.Call({"SETUSER", num(m), txt(userText), txt(name), txt(password), num(privilege), num(enabled ? 1 : 0)});
}
bool TNetFpTermA::TermSetVerifyStyle(int m, int userId, int style)
{
    return Line.Call({"SETSTYLE", num(m), num(userId), num(style)});
}
bool TNetFpTermA::TermSetTemplate(int m, int userId, int finger, const QByteArray &tmpl)
{
    return Line.Call({"SETTMPL", num(m), num(userId), num(finger), tmpl});
}
bool TNetFpTermA::TermSetTemplate(int m, const QString &userText, int finger, const QByteArray &tmpl)
{
    return Line.Call({"SETTMPL", num(m), txt(userText), num(finger), tmpl});
}
bool TNetFpTermA::TermSetTemplateExt(int m, const QString &userText, int finger, int flag, const QByteArray &tmpl)
{
    return Line.Call({"SETTMPLEXT", num(m), txt(userText), num(finger), num(flag), tmpl});
}
bool TNetFpTermA::TermDeleteUser(int m, int userId, int machine2, int code)
{
    return Line.Call({"DELUSER", num(m), num(userId), num(machine2), num(code)});
}
bool TNetFpTermA::TermDeleteUser(int m, const QString &userText, int code)
{
    return Line.Call({"DELUSER", num(m), txt(userText), num(code)});
}

// ---------------------------------------------------------------------------- make B

TDevTask<int> TNetFpTermB::UnitConnectAsync(int, QString address, int port, int timeoutMs, int, int, int)
{
    // A positive time-out replaces the channel's connection wait and stays for later connects;
    // zero or less keeps the present one. The other unnamed arguments are not sent.
    Line.ConnectWaitMs = timeoutMs > 0 ? timeoutMs : Line.ConnectWaitMs;
    co_return co_await Line.OpenAsync(address, port) ? 1 : 0;
}
int TNetFpTermB::UnitConnect(int machine, const QString &address, int port, int timeoutMs, int a, int b, int vendor)
{
    return Line.Wait(okOf(UnitConnectAsync(machine, address, port, timeoutMs, a, b, vendor))) ? 1 : 0;
}
TDevTask<int> TNetFpTermB::UnitEnableAsync(int flag)
{
    TFpFields r;
    const TFpFields request{"B.ENABLE", num(flag)};
    co_return co_await Line.CallAsync(request, r) ? 1 : 0;
}
int TNetFpTermB::UnitEnable(int flag) { return Line.Wait(okOf(UnitEnableAsync(flag))) ? 1 : 0; }
int TNetFpTermB::UnitSetTime(const QDateTime &when) { return Line.Call({"B.SETTIME", when.toString(Qt::ISODate).toLatin1()}) ? 1 : 0; }
TDevTask<int> TNetFpTermB::UnitOpenLogAsync(int one)
{
    // A new read takes nothing yet: a record handed over in a read cut short stays on the
    // terminal and comes first again.
    logNumber_ = 0;
    TFpFields r;
    const TFpFields request{"B.OPENLOG", num(one)};
    co_return co_await Line.CallAsync(request, r) ? 1 : 0;
}
int TNetFpTermB::UnitOpenLog(int one) { return Line.Wait(okOf(UnitOpenLogAsync(one))) ? 1 : 0; }

// The request for a record names the one handed over before it: the station asks for the
// next record only once it has stored the last one, so the terminal may then forget it.
TDevTask<int> TNetFpTermB::UnitNextLogAsync(int &userId, int &vm, int &inOut, QDateTime &when)
{
    TFpFields f;
    TFpFields request{"B.NEXTLOG"};
    // The first request of a read names no record. If its reply carries number 57 in the fifth
    // field, the next request is B.NEXTLOG with 57.
    if (logNumber_ > 0) request << num(logNumber_);
    if (!co_await Line.CallAsync(request, f)) co_return 0;
    qint64 number = 0;
    // A missing, unreadable or non-positive number becomes 0, so the next request confirms
    // nothing. When the call itself fails, the old number is kept and is named again by the next
    // request.
    logNumber_ = f.size() > 4 && fpline::ToInt(f[4], number) && number > 0 ? number : 0;
    // A record that makes no sense is still one record: it comes back with an impossible
    // user and time, to be skipped and taken, so it cannot hold back the records after it.
    when = QDateTime::fromString(QString::fromLatin1(f.value(3)), Qt::ISODate);
    // The checks stop at the first bad field, so vm and inOut may be left unwritten; callers must
    // look at userId and when first.
    if (!intField(f, 0, userId) || !intField(f, 1, vm) || !intField(f, 2, inOut) || !when.isValid()) {
        userId = -1;
        when = QDateTime();
    }
    co_return 1;
}
int TNetFpTermB::UnitNextLog(int &userId, int &vm, int &inOut, QDateTime &when)
{
    return Line.Wait(okOf(UnitNextLogAsync(userId, vm, inOut, when))) ? 1 : 0;
}

// Starts the walk that UnitNextItem continues. Neither request names a position, so the place in
// the list is kept by the terminal.
int TNetFpTermB::UnitFirstItem() { return Line.Call({"B.FIRSTITEM"}) ? 1 : 0; }

int TNetFpTermB::UnitNextItem(int &userId, int &backup, int &unused1, int &unused2)
{
    TFpFields f;
    unused1 = unused2 = 0;
    return Line.Call({"B.NEXTITEM"}, f) && intField(f, 0, userId) && intField(f, 1, backup) ? 1 : 0;
}

int TNetFpTermB::UnitGetItem(int userId, int backup, int &unused, TFpItemBuffer &tmpl, qint64 &number)
{
    TFpFields f;
    unused = 0;
    // The buffer gets its full length in zero words first, so an item shorter than that ends in
    // zeros.
    tmpl.fill(0, FpItemWords);
    if (!Line.Call({"B.GETITEM", num(userId), num(backup)}, f) || f.size() < 2 || !fpline::ToInt(f[0], number)) return 0;
    const QByteArray &b = f[1];
    // Only whole 32-bit words that fit the buffer are accepted; this check keeps the loop below
    // within both arrays.
    if (b.size() % 4 || b.size() > FpItemWords * 4) return 0;
    // Words travel low byte first: bytes 01 02 03 04 become 0x04030201. The cast to uchar keeps a
    // byte of 0x80 or more from being sign-extended into the higher bytes.
    for (qsizetype i = 0; i < b.size() / 4; ++i)
        tmpl[i] = quint32(uchar(b[4 * i])) | quint32(uchar(b[4 * i + 1])) << 8 | quint32(uchar(b[4 * i + 2])) << 16 |
                  quint32(uchar(b[4 * i + 3])) << 24;
    return 1;
}

// The reverse of UnitGetItem: 0x04030201 goes out as 01 02 03 04. The whole buffer is sent, so an
// item fetched with UnitGetItem goes back with its zero padding.
int TNetFpTermB::UnitSetItem(int userId, int backup, qint64 number, const TFpItemBuffer &tmpl, int)
{
    QByteArray b;
    for (quint32 w : tmpl)
        for (int k = 0; k < 4; ++k) b += char((w >> (8 * k)) & 0xff);
    if (b.size() > FpItemWords * 4) return 0;
    return Line.Call({"B.SETITEM", num(userId), num(backup), num(number), b}) ? 1 : 0;
}

int TNetFpTermB::UnitCommit() { return Line.Call({"B.COMMIT"}) ? 1 : 0; }
int TNetFpTermB::UnitRemoveItem(int userId, int backup) { return Line.Call({"B.REMOVE", num(userId), num(backup)}) ? 1 : 0; }
// The record goes out as raw bytes exactly as given; the size argument is not used.
int TNetFpTermB::UnitSetTimer(int timer, const QByteArray &record8, int)
{
    return Line.Call({"B.SETTIMER", num(timer), record8}) ? 1 : 0;
}
int TNetFpTermB::UnitSetUserTimeZone(int userId, const QByteArray &record8)
{
    return Line.Call({"B.SETUSERTZ", num(userId), record8}) ? 1 : 0;
}

bool FpTermLineOpen(IFpTermA *term)
{
    // The cast also gives null for a null term, which therefore counts as open.
    auto *net = dynamic_cast<TNetFpTermA *>(term);
    return !net || net->Line.IsOpen();
}
