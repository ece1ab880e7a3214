/*
 * Builds the table of fingerprint terminals from the reader table and decides, for a given address
 * and port, whether its line is reused, opened or refused for now. FormCreate fills the table; the
 * switch methods then find a unit in it, make its control the current one and report whether it is
 * connected. A failed connection sets the unit's Retry, which Timer1Timer counts down and the
 * switch methods test before they try again. In single-instance mode one shared control serves the
 * whole table, otherwise units own their controls. The current control is a bare pointer into one
 * of these, so teardown ends a running read first and clears the pointer.
 */
#include "devices/fpterm/FpTerminals.h"

#include "comm/poll/CommEngine.h"
#include "comm/poll/MainTimerWork.h"
#include "comm/trans/ReaderDevice.h"
#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LogEvery.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "core/StationRole.h"
#include "devices/fpterm/FpTermClient.h"
#include "platform/QueryFields.h"
#include "core/StationLinkService.h"
#include "core/TypedServices.h"

using station_role::serverStation;

namespace {
// True for an empty string too, so callers test the length or emptiness themselves.
bool allDigits(const QString &s)
{
    for (QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

// isLetterOrNumber also accepts letters outside ASCII, hence the test against 128. The limit of
// 253 is the longest name DNS allows.
bool hostNameChars(const QString &s)
{
    for (QChar c : s)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('.') && c != QLatin1Char('-')) return false;
    return !s.isEmpty() && s.size() <= 253;
}
}

bool ParseFpAddress(const QString &spare3, bool byDomainName, QString &address, int &port, QString *why)
{
    auto fail = [why](const QString &reason) {
        if (why) *why = reason;
        return false;
    };
    address.clear();
    port = 4370;
    const QString s = spare3.trimmed();
    const qsizetype colon = s.indexOf(QLatin1Char(':'));
    QString host = colon < 0 ? s : s.left(colon);
    if (colon >= 0) {
        const QString p = s.mid(colon + 1, 5);
        // At most five characters were taken, so toInt cannot overflow; the size test refuses a
        // longer tail instead of cutting it. With the colon at 12, a text of up to 18 characters
        // passes.
        if (p.isEmpty() || !allDigits(p) || s.size() > colon + 6) return fail(QStringLiteral("bad port"));
        port = p.toInt();
        if (port < 1 || port > 65535) return fail(QStringLiteral("port out of range"));
    }
    if (byDomainName) {
        if (!hostNameChars(host)) return fail(QStringLiteral("bad host name"));
        address = host;
        return true;
    }
    if (host.size() != 12 || !allDigits(host)) return fail(QStringLiteral("address is not twelve digits"));
    QStringList octets;
    // Going through a number drops leading zeros, "001" becoming "1". findUnit compares addresses
    // as text, so they need this one spelling.
    for (int i = 0; i < 12; i += 3) {
        const int v = host.mid(i, 3).toInt();
        if (v > 255) return fail(QStringLiteral("octet above 255"));
        octets << QString::number(v);
    }
    address = octets.join(QLatin1Char('.'));
    return true;
}

TFpTerminals::TFpTerminals(StationDb &db, const QString &templatesFolder) : Store(db, templatesFolder), db_(db)
{
    // The store's folder must end in a slash: "C:/St/templates/" gives "C:/St/" here and
    // "C:/St/Recover/" below.
    ReadMarkFolder = ReadNoteFolder(Store.Folder());
    RecoverFolder = ReadMarkFolder + QStringLiteral("Recover/");
}

TFpTerminals::~TFpTerminals() { FormDestroy(); }

// May be called again to rebuild the table: the running read is dropped before the units it uses,
// and the current control is cleared with them. On a client station or after a failed query the
// table stays empty, so the switch methods return false.
void TFpTerminals::FormCreate()
{
    try {
        read_.reset();
        units_.clear();
        curControl_ = nullptr;
        if (IniCfg.ZKFP.SingleInst) {
            shared_ = MakeFpTermA();
            curControl_ = shared_.get();
        }
        CurAddress.clear();
        ClientAddress.clear();
        CurConnected = false;
        DText(20, QStringLiteral("**ZKF7 Created."));
        if (IniCfg.ZKFP.Alg10) DText(20, QStringLiteral("**ZKF7 - ALG 10 based."));
        if (station_role::clientStation()) return;
        TQuery q(db_.Query1.DatabaseName);
        if (!db_.RunSQL(q, QStringLiteral("select * from rdrmain where controller_type='YBF7' or controller_type='YBF18'"), true)) return;
        for (; !q.Eof(); q.Next()) {
            FPTerminalUnit u;
            u.TagName = query_fields::trimmedField(q, QStringLiteral("Tag_Name"));
            const TAddressedDevice device = ReaderRowDevice(q, u.TagName, 0);
            u.ControllerType = device.Model;
            u.LogicalPoint = device.Unit;
            const QString &spare3 = device.Address;
            QString why;
            // A short address is logged but its unit stays in the table, with the raw text and the
            // default port. A long enough but malformed one is skipped below.
            if (!IPByDomainName && spare3.size() < 12) {
                DText(999, QStringLiteral("ZKF8: ") + u.TagName + QStringLiteral(" - IP not defined."));
                u.Address = spare3;
            } else if (!ParseFpAddress(spare3, IPByDomainName, u.Address, u.Port, &why)) {
                // A malformed address leaves the rest of the table usable.
                DText(999, QStringLiteral("ZKF8: ") + u.TagName + QStringLiteral(" - bad address '") + spare3 +
                               QStringLiteral("' (") + why + QStringLiteral("), skipped."));
                continue;
            }
            if (!IniCfg.ZKFP.SingleInst) u.Control = MakeFpTermA();
            units_.push_back(std::move(u));
            // Tested after the unit is added, so the table holds at most 256 and further rows are
            // not read.
            if (int(units_.size()) >= MaxUnits) {
                DText(999, QStringLiteral("ZKF8: Total F8 exceeded ") + QString::number(MaxUnits));
                break;
            }
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<ZKF.FCr>") + QString::fromUtf8(e.what()));
    }
}

void TFpTerminals::FormDestroy()
{
    try {
        // A read under way ends where it stands, before the lines it talks on go.
        read_.reset();
        // In single-instance mode the units' Connected is never set, so the shared line is closed
        // here and not by the loop below.
        if (CurConnected && curControl_) curControl_->TermDisconnect();
        for (FPTerminalUnit &u : units_)
            if (u.Connected && u.Control) u.Control->TermDisconnect();
        units_.clear();
        shared_.reset();
        curControl_ = nullptr;
        CurConnected = false;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<ZKF.Destroy>") + QString::fromUtf8(e.what()));
    }
}

// The pointer leads into units_ and is valid until the table is cleared or rebuilt. If two rows
// have the same address and port, the first one's state serves both.
FPTerminalUnit *TFpTerminals::findUnit(const QString &address, int port)
{
    for (FPTerminalUnit &u : units_)
        if (u.Address == address && u.Port == port) return &u;
    return nullptr;
}

// In single-instance mode the address is not looked up. CommandTurn then gives one turn for all
// terminals, so a command on one also waits for a read of another.
IFpTermA *TFpTerminals::controlFor(const QString &address, int port)
{
    if (IniCfg.ZKFP.SingleInst) return shared_.get();
    FPTerminalUnit *u = findUnit(address, port);
    return u ? u->Control.get() : nullptr;
}

std::unique_ptr<TDeviceTurn::TCommand> TFpTerminals::CommandTurn(const QString &address, int port)
{
    IFpTermA *c = controlFor(address, port);
    return c ? std::make_unique<TDeviceTurn::TCommand>(c->Turn) : nullptr;
}

bool TFpTerminals::SwitchToCurrentF8(const QString &tag, const QString &address, int port, bool &connected)
{
    return WaitNested(SwitchToCurrentF8Async(tag, address, port, connected), SwitchBoundMs, false);
}

bool TFpTerminals::SwitchToSameCurrentF8(const QString &tag, const QString &address, int port, bool &connected)
{
    return WaitNested(SwitchToSameCurrentF8Async(tag, address, port, connected), SwitchBoundMs, false);
}

// Strings are taken by value because the coroutine can outlive the caller's arguments; connected
// is a reference, so the caller's variable must live until the task ends.
TDevTask<bool> TFpTerminals::SwitchToCurrentF8Async(QString tag, QString address, int port, bool &connected)
{
    if (IniCfg.ZKFP.SingleInst) co_return co_await SwitchToSameCurrentF8Async(tag, address, port, connected);
    connected = false;
    try {
        FPTerminalUnit *u = findUnit(address, port);
        if (!u) co_return false;
        // A line the terminal dropped, or that a silent or garbled answer had closed, is opened
        // again after the pause of a failure.
        if (u->Connected && !FpTermLineOpen(u->Control.get())) {
            // This clears Connected and sets Retry, so control falls through to the Retry test
            // below and does not reconnect at once.
            lineLost(address, port);
            DTextEvery(0, QStringLiteral("IP.Line lost ") + address + QLatin1Char(':') + QString::number(port),
                       QStringLiteral("IP.Line to ") + address + QStringLiteral(" lost, connecting again in ") + QString::number(u->Retry) +
                           QStringLiteral(" sec."),
                       10000);
        }
        if (u->Connected) {
            connected = true;
        } else if (u->Retry >= 1) {
            DTextEvery(20, QStringLiteral("Retry wait ") + address + QLatin1Char(':') + QString::number(port),
                       QStringLiteral("Retry wait : ") + QString::number(u->Retry), 10000);
            if (serverStation() && Poll)
                Poll->ShowServerPoll(tag + QStringLiteral(" - Connection Failed (") + QString::number(u->Retry) + QLatin1Char(')'));
            // Leaves the current control as it was, possibly another terminal's, so callers must
            // check the result before using it.
            co_return false;
        } else {
            const bool ok = u->Control && co_await u->Control->TermConnectAsync(address, port);
            CurAddress = address;
            u->Connected = ok;
            if (ok) {
                DText(0, QStringLiteral("IP.Connect to ") + address);
            } else {
                // A refused connection waits the plain period and does not raise Failures, unlike
                // lineLost. With 30 here, 30 ticks of Timer1Timer pass before the next attempt.
                u->Retry = IniCfg.ZKFP.RetryWaitSec;
                DText(0, QStringLiteral("IP.Failed to Connect to ") + address + QStringLiteral(" Retry in ") +
                             QString::number(u->Retry) + QStringLiteral(" sec."));
            }
            connected = ok;
        }
        // Set together after the await, with no suspension between, so type, control and state
        // belong to one terminal. Another switch may have changed them during the connect.
        CurCtrlType = u->ControllerType;
        IsF18 = CurCtrlType == QLatin1String("YBF18");
        curControl_ = u->Control.get();
        CurConnected = connected;
        co_return connected;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SwitchF8>") + QString::fromUtf8(e.what()));
    }
    connected = false;
    co_return false;
}

// Reconnects on every call, even to the terminal used last, since the one control moves between
// terminals and no unit is marked Connected.
TDevTask<bool> TFpTerminals::SwitchToSameCurrentF8Async(QString tag, QString address, int port, bool &connected)
{
    connected = false;
    try {
        FPTerminalUnit *u = findUnit(address, port);
        if (!u || !shared_) co_return false;
        if (u->Retry > 0) {
            DTextEvery(20, QStringLiteral("Retry wait ") + address + QLatin1Char(':') + QString::number(port),
                       QStringLiteral("Retry wait : ") + QString::number(u->Retry), 10000);
            if (serverStation() && Poll)
                Poll->ShowServerPoll(tag + QStringLiteral(" - Connection Failed (") + QString::number(u->Retry) + QLatin1Char(')'));
            co_return false;
        }
        shared_->TermDisconnect();
        connected = co_await shared_->TermConnectAsync(address, port);
        CurAddress = address;
        if (connected) {
            DText(0, QStringLiteral("Sw.Same: IP.Connect to ") + address);
        } else {
            // Only this terminal is held back; the shared control remains free for the others.
            u->Retry = IniCfg.ZKFP.RetryWaitSec;
            DText(0, QStringLiteral("Sw.Same: IP.Failed to Connect to ") + address);
        }
        CurCtrlType = u->ControllerType;
        IsF18 = CurCtrlType == QLatin1String("YBF18");
        curControl_ = shared_.get();
        CurConnected = connected;
        co_return connected;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SwitchSameF8>") + QString::fromUtf8(e.what()));
    }
    connected = false;
    co_return false;
}

// Stops at zero, the value at which the switch methods try to connect again.
void TFpTerminals::Timer1Timer()
{
    for (FPTerminalUnit &u : units_)
        if (u.Retry > 0) --u.Retry;
}

// In the networked edition the text goes to the server memo, and also to the asking client while
// ClientAddress is set, as "192168001010_S_8U" plus the text. Otherwise it goes to the dialog's
// memo.
void TFpTerminals::RedirMessage(const QString &text)
{
    if (NetEdition) {
        // The station that asked is told through the station link's job answers.
        if (!ClientAddress.isEmpty())
            if (IStationLink *link = Service<IStationLink>()) link->FileJobAnswer(ClientAddress + QStringLiteral("_S_8U") + text);
        if (Timers) Timers->ShowServerMemo(text);
    } else if (Hooks.MemoLine) {
        Hooks.MemoLine(text);
    }
}

void TFpTerminals::InsertLine(const QString &text)
{
    if (Hooks.MemoLine) Hooks.MemoLine(text);
}

void TFpTerminals::progress(const QString &text, bool toMemo)
{
    if (toMemo) InsertLine(text);
    else RedirMessage(text);
}

// MasterF8 comes first, then the list in its order, trimmed and without blanks or repeats: "A"
// with the list " A ", "", "B" gives A, B. The comparison is case-sensitive.
QStringList TFpTerminals::MasterTags() const
{
    QStringList tags;
    if (!IniCfg.ZKFP.MasterF8.trimmed().isEmpty()) tags << IniCfg.ZKFP.MasterF8.trimmed();
    for (const QString &t : MasterList)
        if (!t.trimmed().isEmpty() && !tags.contains(t.trimmed())) tags << t.trimmed();
    return tags;
}
