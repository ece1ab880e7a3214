/*
 * Exchanges users' templates with OV8000 controllers over TCP and keeps what it downloads as one
 * record file per user plus a list of users. TFpControllers checks whether an operation is allowed
 * and sends it through SendOV8KS to TFpCtrlLink, which handles one request and its reply at a
 * time; TFpCtrlStore supplies the records to upload and takes the downloaded ones. Init8KS has to
 * run first, because masters_ decides which units may be downloaded for the server and which
 * refuse writing and erasing. The engine's socket is closed before an operation opens the link,
 * and the link is closed at its end. An open link is reused whatever address is given, so it must
 * be closed before turning to another controller.
 */
#include "devices/fpctrl/FpControllers.h"

#include "comm/commands/CardProgress.h"
#include "comm/poll/CommEngine.h"
#include "comm/poll/MainTimerWork.h"
#include "comm/trans/ReaderDevice.h"
#include "comm/wire/WireProtocol.h"
#include "core/AuditTrail.h"
#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "core/StationSleep.h"
#include "core/StopWaits.h"
#include "core/TextScramblers.h"
#include "devices/fpterm/FpTerminals.h"
#include "platform/DurableFile.h"
#include "platform/GuardedPath.h"
#include "platform/IniFile.h"
#include "platform/QueryFields.h"
#include "core/StationLinkService.h"
#include "core/TypedServices.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopedValueRollback>
#include <QTcpSocket>
#include <QSet>
#include <utility>

namespace fpctrl_unit {
// SavetoCardFile writes under this section and CurrentEntries reads from it, so the two must keep
// using the same name.
const QString kCardsSection = QStringLiteral("Cards");

// Gives the ID that controllers and record files use, or an empty string when the card is not a
// whole number; callers test for empty before sending anything.
QString id12Of(const QString &card)
{
    bool ok = false;
    const qlonglong v = card.trimmed().toLongLong(&ok);
    if (!ok) return QString();
    return QString::fromLatin1(fpctrl::IdField(v));
}

// Gives the key of the user list: the number padded with zeros to at least six digits. "42"
// becomes "000042", while "1234567" keeps its seven digits, since padding never shortens. Text
// that is not a number, or is negative, gives an empty string.
QString id6Of(const QString &card)
{
    bool ok = false;
    const qlonglong v = card.trimmed().toLongLong(&ok);
    if (!ok || v < 0) return QString();
    return QString::number(v).rightJustified(6, QLatin1Char('0'));
}
} // namespace fpctrl_unit

using namespace fpctrl_unit;

// ====================================================================== link

TFpCtrlLink::TFpCtrlLink() = default;
TFpCtrlLink::~TFpCtrlLink() = default;

bool TFpCtrlLink::IsOpen() const { return socket_ && socket_->state() == QAbstractSocket::ConnectedState; }

// Drops the connection at once, without waiting for unsent bytes. The socket object stays for the
// next ConnectIP, and the reader is cleared so that half a reply cannot run into the next
// conversation.
void TFpCtrlLink::Close()
{
    if (socket_) socket_->abort();
    reader_.Clear();
}

// Connects within ConnectWaits steps of ConnectStepMs and tells whether the link is usable. A
// connection already open is kept without comparing host or port, so the caller closes the link
// before it changes controllers.
bool TFpCtrlLink::ConnectIP(const QString &host, int port)
{
    try {
        if (IsOpen()) return true;
        // busy_ turns away a call that arrives from an event served during another wait on this
        // link. The port range is checked here because the cast to quint16 below would wrap a
        // larger number to a different port.
        if (busy_ || port <= 0 || port > 65535) return false;
        if (DeviceWaitsAborted()) return false;
        if (!socket_) socket_ = std::make_unique<QTcpSocket>();
        // Ends whatever an earlier attempt left half open, so that connectToHost starts from an
        // unconnected socket.
        socket_->abort();
        const QScopedValueRollback<bool> busy(busy_, true);
        socket_->connectToHost(host, quint16(port));
        // The station's events are served meanwhile; inside work on a stack of its own the
        // thread goes back to the event loop. The stop ends the wait.
        QElapsedTimer waited;
        waited.start();
        const qint64 bound = qint64(ConnectWaits) * ConnectStepMs;
        // A refused connection falls back to the unconnected state, which ends the loop without
        // using up the whole bound.
        while (socket_->state() != QAbstractSocket::ConnectedState && socket_->state() != QAbstractSocket::UnconnectedState &&
               waited.elapsed() < bound && !DeviceWaitsAborted())
            WaitForEvents(int(qMin<qint64>(ConnectStepMs, bound - waited.elapsed())));
        // The stop is asked again because it may have come in the same step as the connection;
        // such a connection is dropped too.
        const bool ok = IsOpen() && !DeviceWaitsAborted();
        if (!ok) socket_->abort();
        return ok;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<8KS.ConIP>") + QString::fromUtf8(e.what()));
        return false;
    }
}

// Sends one request and waits for its reply. Returns 0 when nothing usable came or the link could
// not be used, -99 when the reader reports a broken reply, and otherwise the result that
// ReplyResult finds for this command. Needs an open link: it does not connect by itself.
int TFpCtrlLink::Exchange(int unit, const QByteArray &command, const QByteArray &data, QByteArray &reply)
{
    reply.clear();
    if (busy_ || !IsOpen() || DeviceWaitsAborted()) return 0;
    const char address = fpctrl::AddressByte(unit);
    reader_.Start(address);
    // Events are served during the wait below, and one of them may call the link again; the flag
    // makes that inner call return 0 instead of mixing two requests on one connection. It is reset
    // on each way out, exceptions included.
    const QScopedValueRollback<bool> busy(busy_, true);
    int result = 0;
    bool done = false;
    // Asks the reader for a reply: 0 means it is still incomplete and the wait goes on, while a
    // negative answer also ends the wait, as a failure.
    const auto take = [&] {
        QByteArray r;
        const int n = reader_.Next(r);
        if (n == 0) return;
        done = true;
        result = n < 0 ? -99 : fpctrl::ReplyResult(r, command);
        reply = r;
    };
    // Every byte that comes in gives the controller its whole time again.
    QElapsedTimer quiet;
    // The bound in the loop below therefore limits silence, not the whole exchange: a long reply
    // arriving in pieces may take longer than ReplyTicks * TickMs in all.
    const auto feed = [&] {
        const QByteArray bytes = socket_->readAll();
        if (bytes.isEmpty()) return;
        quiet.restart();
        reader_.Feed(bytes);
        take();
    };
    socket_->write(fpctrl::Build(unit, command, data));
    quiet.start();
    const qint64 bound = qint64(ReplyTicks) * TickMs;
    // The reply is waited for while the station's events are served; inside work on a stack
    // of its own the thread goes back to the event loop. The stop ends the wait.
    feed();
    while (!done && IsOpen() && quiet.elapsed() < bound && !DeviceWaitsAborted()) {
        // Sleeps in slices of at most 50 ms so that the stop is noticed soon, and shorter near the
        // end: with 20 ms left it waits 20.
        WaitForEvents(int(qMin<qint64>(50, bound - quiet.elapsed())));
        if (socket_) feed();
    }
    // The loop also ends when the controller hangs up or the time runs out, and the last bytes may
    // have come in just then; they are read once more before the exchange is given up.
    if (!done && socket_ && socket_->bytesAvailable() > 0) feed();
    if (!done) {
        // Nothing usable came: what follows on this connection cannot be matched to a request.
        if (socket_) socket_->abort();
        return 0;
    }
    return result;
}

// ====================================================================== store

TFpCtrlStore::TFpCtrlStore(StationDb &db, const QString &folder) : folder_(folder), rows_(db, TZKListRows::Controllers)
{
    if (!folder_.endsWith(QLatin1Char('/'))) folder_ += QLatin1Char('/');
}

// Writes one user's record to the user's own file, ended by CR LF, which ReadRecord takes off
// again. The record is checked first, so an unusable one never replaces the file already there.
bool TFpCtrlStore::SaveRecord(const QString &id12, const QByteArray &record)
{
    QString why;
    if (!fpctrl::RecordValid(record, &why)) {
        DText(999, QStringLiteral("<8KS.PDat> ") + id12 + QStringLiteral(" record not stored: ") + why);
        return false;
    }
    const QString path = GuardedJoin(folder_, RecordFileName(id12));
    if (path.isEmpty() || !QDir().mkpath(folder_)) return false;
    if (!ReplaceDurably(path, record + "\r\n", &why)) {
        DText(999, QStringLiteral("<8KS.PDat> ") + id12 + QStringLiteral(" ") + why);
        return false;
    }
    return true;
}

// Reads back what SaveRecord wrote. missing is set only when there is no file at all; a refused
// path, an unreadable file or an invalid record return false with missing left false, so that
// HandleTemplatePackages does not take a damaged template for a card-only user.
bool TFpCtrlStore::ReadRecord(const QString &id12, QByteArray &record, bool *missing)
{
    record.clear();
    if (missing) *missing = false;
    const QString path = GuardedJoin(folder_, RecordFileName(id12));
    if (path.isEmpty()) return false;
    QFile f(path);
    if (!f.exists()) {
        if (missing) *missing = true;
        return false;
    }
    if (!f.open(QIODevice::ReadOnly)) return false;
    // Room for the longest record, its CR LF and one byte more: a file of whatever size costs no
    // more than this, and a line that is too long is still seen as longer than MaxRecord.
    QByteArray line = f.read(fpctrl::MaxRecord + 3);
    const qsizetype end = line.indexOf('\n');
    if (end >= 0) line.truncate(end);
    while (line.endsWith('\r')) line.chop(1);
    QString why;
    if (!fpctrl::RecordValid(line, &why)) {
        DText(999, QStringLiteral("<8KS.HTpack> ") + RecordFileName(id12) + QStringLiteral(" unusable: ") + why);
        return false;
    }
    record = line;
    return true;
}

// Enters the user in the list under id6, with the user field encoded by EncID. The net edition
// keeps the list in database rows, the other one in the card file; CurrentEntries makes the same
// choice, and the two must agree.
bool TFpCtrlStore::SavetoCardFile(const QString &id6, const QString &userField)
{
    const QString data = EncID(userField);
    if (data.isEmpty()) return false;
    if (NetEdition) return rows_.Update(id6, data, QStringLiteral("<8KS.Upd>"));
    if (!QDir().mkpath(folder_)) return false;
    IniFile ini(CardFile());
    if (!ini.WriteString(kCardsSection, id6, data)) {
        DText(999, QStringLiteral("<8KS.PDat> ") + id6 + QStringLiteral(" ") + ini.ErrorString());
        return false;
    }
    return true;
}

// A card file that does not exist counts as deleted, so a first download on an empty station does
// not fail here.
bool TFpCtrlStore::DeleteCardFile() { return !QFile::exists(CardFile()) || QFile::remove(CardFile()); }

bool TFpCtrlStore::BackupCardFile(const QDateTime &now) { return BackupTemplateList(CardFile(), folder_, now); }

// Returns the list as stored, values still encoded, ordered by key. A card file larger than
// MaxCardFileBytes is not read and gives an empty map, just as a missing one does.
QMap<QString, QString> TFpCtrlStore::CurrentEntries()
{
    if (NetEdition) return rows_.Current();
    QMap<QString, QString> out;
    const QFileInfo info(CardFile());
    if (!info.exists() || info.size() > MaxCardFileBytes) return out;
    IniFile ini(CardFile());
    for (const QString &key : ini.ReadSection(kCardsSection)) out.insert(key, ini.ReadString(kCardsSection, key, QString()));
    return out;
}

// ====================================================================== controllers

TFpControllers::TFpControllers(StationDb &db, const QString &templatesFolder) : Store(db, templatesFolder), db_(db) {}

// Without the hook there is no pause at all; the waits between closing one socket and opening
// another depend on the owner setting it.
void TFpControllers::sleep(int ms)
{
    if (Hooks.Sleep) Hooks.Sleep(ms);
}

void TFpControllers::memo(const QString &text)
{
    if (Hooks.MemoLine) Hooks.MemoLine(text);
}

// Reports progress where the operator is: the net edition shows it in the server's memo and, while
// ClientAddress is set, also answers the asking station; the other edition uses the window's memo.
void TFpControllers::RedirMessage(const QString &text)
{
    if (NetEdition) {
        if (Timers) Timers->ShowServerMemo(text);
        // The station that asked is told through the station link's job answers.
        if (!ClientAddress.isEmpty())
            if (IStationLink *link = Service<IStationLink>()) link->FileJobAnswer(ClientAddress + QStringLiteral("_S_2U") + text);
    } else {
        memo(text);
    }
}

// Rebuilds masters_ from the reader table. The list is cleared first, so when the query fails no
// unit counts as a master. Each master keeps its tag, address and unit, since some checks go by
// tag and others by address and unit.
void TFpControllers::Init8KS()
{
    try {
        masters_.clear();
        TQuery q(db_.Query1.DatabaseName);
        if (!db_.RunSQL(q, QStringLiteral("select * from rdrmain where controller_type='OV8000' order by tag_name"), true)) return;
        QMap<QString, TFpCtrlMaster> rows;
        for (; !q.Eof(); q.Next()) {
            TFpCtrlMaster m;
            m.Tag = query_fields::trimmedField(q, QStringLiteral("Tag_Name"));
            const TAddressedDevice device = ReaderRowDevice(q, m.Tag, 0);
            m.Unit = fpctrl::UnitOf(device.Unit);
            m.Address = device.Address;
            rows.insert(m.Tag, m);
        }
        QStringList wanted;
        // A master named in the settings stands alone; MasterList counts only when that setting is
        // blank.
        if (!IniCfg.OV8KS.Master.trimmed().isEmpty()) wanted << IniCfg.OV8KS.Master.trimmed();
        else
            for (const QString &t : MasterList)
                if (!t.trimmed().isEmpty()) wanted << t.trimmed();
        // Keeps the order of the configured names, not that of the table. Names without an OV8000
        // row are left out, and a name given twice is taken once because IsMaster8KS already finds
        // the first.
        for (const QString &t : wanted)
            if (rows.contains(t) && !IsMaster8KS(t)) masters_ << rows.value(t);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<8KS.Init>") + QString::fromUtf8(e.what()));
    }
}

bool TFpControllers::IsMaster8KS(const QString &tag) const
{
    for (const TFpCtrlMaster &m : masters_)
        if (m.Tag == tag.trimmed()) return true;
    return false;
}

// Both parts must match, as several units can share one address and differ only by number.
bool TFpControllers::isMasterAddress(const QString &address, int unit) const
{
    for (const TFpCtrlMaster &m : masters_)
        if (m.Address == address.trimmed() && m.Unit == unit) return true;
    return false;
}

// Splits an address into host and port. The parsed port counts only when the text holds a colon:
// "name:4001" gives 4001, plain "name" gives LanPort.
bool TFpControllers::hostOf(const QString &address, QString &host, int &port) const
{
    QString why;
    int given = 0;
    if (!ParseFpAddress(address, IPByDomainName, host, given, &why)) {
        DText(999, QStringLiteral("<8KS.Send> bad address '") + address + QStringLiteral("' (") + why + QLatin1Char(')'));
        return false;
    }
    port = address.contains(QLatin1Char(':')) ? given : LanPort;
    return true;
}

// Passes one command to a controller, connecting first when an address is given; an empty address
// means the connection already open. For "WU" the record is read from the store and sent in
// packets, and reply stays empty. Returns the link's result codes, with 0 also for a refused or
// failed connection.
int TFpControllers::SendOV8KS(const QString &address, const QByteArray &command, QByteArray &reply, int unit, const QString &id12)
{
    reply.clear();
    try {
        // Users enrol on the masters: nothing the station holds may overwrite or erase them.
        if ((command == "WU" || command == "EU") && isMasterAddress(address, unit)) {
            DText(999, QStringLiteral("No operation on Master Unit: (") + QString::fromLatin1(command) + QLatin1Char(' ') + id12 +
                           QLatin1Char(')'));
            return 0;
        }
        if (!address.trimmed().isEmpty()) {
            QString host;
            int port = LanPort;
            if (!hostOf(address, host, port) || !Link.ConnectIP(host, port)) {
                memo(QStringLiteral("Failed to connect"));
                return 0;
            }
        }
        if (command == "WU") return HandleTemplatePackages(unit, id12);
        // Commands without a user, such as "RP" and "DU", come with an empty ID and so go out
        // without data.
        const QByteArray data = id12.trimmed().toLatin1();
        return Link.Exchange(unit, command, data, reply);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<8KS.Send>") + QString::fromUtf8(e.what()));
        return 0;
    }
}

// Sends one stored template as a series of "WU" packets over the open link. Returns 1 when each
// packet was accepted, otherwise the result of the one that ended the transfer, or 0 when there
// was no record to send.
int TFpControllers::HandleTemplatePackages(int unit, const QString &id12)
{
    try {
        QByteArray record;
        bool missing = false;
        if (!Store.ReadRecord(id12, record, &missing)) {
            if (!(missing && IniCfg.OV8KS.QVCCardOnly)) {
                if (missing) DText(999, QStringLiteral("Template Not Found: ") + id12 + QStringLiteral("T_UX8400.efm"));
                return 0;
            }
            // A card-only user: no fingers.
            record = id12.toLatin1() + "90000000000000000000";
        }
        const QList<QByteArray> packets = fpctrl::TemplatePackets(record);
        if (packets.isEmpty()) return 0;
        QByteArray reply;
        int result = 0;
        // Only the first packet is repeated, up to three times. 1 accepts it and -1 says the user
        // is already there, so neither is asked again. After a silent attempt Exchange has closed
        // the link and the remaining attempts return 0 at once; repeating serves the other
        // answers.
        for (int attempt = 0; attempt < 3; ++attempt) {
            result = Link.Exchange(unit, "WU", packets[0], reply);
            if (result == 1 || result == -1) break;
        }
        if (result != 1) return result;
        // The remaining packets must follow in order, each accepted before the next; the first
        // other answer stops the transfer and is returned.
        for (int c = 1; c < packets.size(); ++c) {
            result = Link.Exchange(unit, "WU", packets[c], reply);
            if (result != 1) break;
        }
        return result;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<8KS.HTpack>") + QString::fromUtf8(e.what()));
        return 0;
    }
}

// Uploads one user's template. A user the controller already holds (-1) counts as success: the
// template there is left as it is and the fact is only noted.
bool TFpControllers::UploadOneTemplate(const QString &card, const QString &address, int unit)
{
    try {
        const QString id = id12Of(card);
        if (id.isEmpty()) return false;
        QByteArray reply;
        const int result = SendOV8KS(address, "WU", reply, unit, id);
        if (result == -1) {
            DText(0, id + QStringLiteral(" Exists in OV8KS."));
            if (Progress) Progress->AddLines(id + QStringLiteral(" : template exists."));
            return true;
        }
        return result == 1;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<8KS.UpOneT>") + QString::fromUtf8(e.what()));
        return false;
    }
}

// Erases one user on the controller. Unlike an upload of a user already there, erasing one it does
// not know (-6) is logged and returns false.
bool TFpControllers::RemoveOneTemplate(const QString &card, const QString &address, int unit)
{
    try {
        const QString id = id12Of(card);
        if (id.isEmpty()) return false;
        QByteArray reply;
        const int result = SendOV8KS(address, "EU", reply, unit, id);
        if (result == -6) DText(0, QStringLiteral("Remove: No Such ID - ") + id);
        return result == 1;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<8KS.RMOneT>") + QString::fromUtf8(e.what()));
        return false;
    }
}

// Reads one user from the controller into the store, over the link to the given address. True
// means that both the record file and the list entry were written.
bool TFpControllers::DownloadOneTemplate(const QString &card, const QString &address, int unit)
{
    try {
        memo(QStringLiteral("> Download ") + card);
        DText(10, QStringLiteral("Download ") + card);
        const QString id = id12Of(card), id6 = id6Of(card);
        if (id.isEmpty()) return false;
        QByteArray reply;
        int result = SendOV8KS(address, "RU", reply, unit, id);
        if (result == 1) {
            const int fingers = (int(reply.size()) - 5) / fpctrl::FingerChars;
            memo(QStringLiteral("> ") + card + QStringLiteral(" Downloaded (FG=") + QString::number(fingers) + QLatin1Char(')'));
            DText(10, card + QStringLiteral(" Downloaded (FG=") + QString::number(fingers) + QStringLiteral(")  len=") +
                          QString::number(reply.size()));
            // Up to 36 characters is too short for a user record; DownloadAllTemplates takes the
            // same length as the end of its listing.
            if (reply.size() > 36) {
                const QByteArray record = fpctrl::ReplyRecord(reply);
                // The record must begin with the ID asked for, or another user's template would be
                // stored under this card. The file is written before the list entry, so the list
                // does not name a user whose record failed to store. Characters 12 to 21 are the
                // user field kept in the list; a failure here is reported as -99 below.
                if (!record.isEmpty() && record.left(12) == id.toLatin1() && Store.SaveRecord(id, record) &&
                    Store.SavetoCardFile(id6, QString::fromLatin1(record.mid(12, 10))))
                    return true;
                result = -99;
            } else {
                return false;
            }
        }
        const QString text = fpctrl::ErrorCodeText(result);
        DText(10, QStringLiteral("(") + QString::number(result) + QStringLiteral(") : ") + text + QStringLiteral(" : ") + card);
        memo(QStringLiteral("> ") + text + QStringLiteral(" : ") + card);
        return false;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<8KS.DOneT>") + QString::fromUtf8(e.what()));
        return false;
    }
}

// Replaces the user list with the controller's. "RP" starts the listing, then each "DU" brings the
// next user until a short reply ends it; only then is the store changed. A listing with no users
// is valid: it empties the list and returns true.
bool TFpControllers::DownloadAllTemplates(const QString &address, int unit)
{
    try {
        RedirMessage(QStringLiteral("> Download All Templates:"));
        QByteArray reply;
        if (SendOV8KS(address, "RP", reply, unit, QString()) != 1) {
            RedirMessage(QStringLiteral("> Failed."));
            return false;
        }
        // The whole listing is taken first: the store is emptied only for a listing that
        // came to its end with every user readable, so a failed or garbled one leaves the
        // users stored before.
        QList<QByteArray> records;
        QSet<QByteArray> listed;
        int bad = 0;
        bool reconnect = false;
        for (;;) {
            // The master keeps its place in the listing across a new connection.
            if (SendOV8KS(std::exchange(reconnect, false) ? address : QString(), "DU", reply, unit, QString()) != 1) {
                RedirMessage(QStringLiteral("> Failed."));
                return false;
            }
            if (reply.size() < 37) break;
            const QByteArray record = fpctrl::ReplyRecord(reply);
            bool digits = !record.isEmpty();
            // The ID is turned into a number further down for the list key, and text that is not
            // all digits would give 0 there.
            for (char c : record.left(12)) digits = digits && c >= '0' && c <= '9';
            if (!digits || !fpctrl::RecordValid(record)) {
                // Reading goes on so that the log shows each bad record, but a single one is
                // enough to refuse the listing after the loop.
                ++bad;
                DText(999, QStringLiteral("<8KS.DAllT> bad user record (") + QString::number(reply.size()) + QStringLiteral(" chars)"));
                continue;
            }
            // No controller holds more users than IDs of twelve digits; a listing that never
            // ends is cut where no real one reaches.
            if (records.size() >= 100000) break;
            // A user listed again is stored once.
            const QByteArray id = record.left(12);
            if (!listed.contains(id)) {
                listed.insert(id);
                records << record;
            }
            // Between two users the line is offered to waiting jobs, so a long listing does not
            // hold them up until its end.
            reconnect = giveLineBack();
        }
        if (bad > 0) {
            RedirMessage(QStringLiteral("> Failed."));
            DText(999, QStringLiteral("<8KS.DAllT> ") + QString::number(bad) + QStringLiteral(" bad user records, templates kept as they were"));
            return false;
        }
        if (!NetEdition) {
            if (!Store.DeleteCardFile()) {
                RedirMessage(QStringLiteral("> Failed."));
                return false;
            }
        } else if (!OV8KSMasterReaderOn && !Store.Clear8KSList()) {
            RedirMessage(QStringLiteral("> Failed."));
            return false;
        }
        int count = 0;
        for (const QByteArray &record : std::as_const(records)) {
            ++count;
            const QString id12 = QString::fromLatin1(record.left(12));
            // Must give the same key as id6Of: "000000001234" becomes "001234", and "000012345678"
            // becomes "12345678".
            const QString id6 = QString::number(id12.toLongLong()).rightJustified(6, QLatin1Char('0'));
            const QString field = QString::fromLatin1(record.mid(12, 10));
            RedirMessage(QString::asprintf("%4d", count) + QStringLiteral(". ") + id6 + QLatin1Char(' ') + fpctrl::DescribeUserField(field));
            // The first failure ends the download; the users before it in the listing are already
            // stored.
            if (!Store.SaveRecord(id12, record) || !Store.SavetoCardFile(id6, field)) {
                RedirMessage(QStringLiteral("> Failed."));
                return false;
            }
        }
        RedirMessage(count == 0 ? QStringLiteral("> No ID Found.") : QStringLiteral("      Total IDs = ") + QString::number(count));
        WriteToAuditTrail(db_, QStringLiteral("Temp.UpAll"), QStringLiteral("Total ") + QString::number(count) + QStringLiteral(" ID Uploaded."));
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<8KS.DAllT>") + QString::fromUtf8(e.what()));
        return false;
    }
}

// Uploads (kind 'A') or removes (any other kind) one card on the reader with this tag. Masters are
// refused by tag here and again by address in SendOV8KS. It closes the engine's socket but does
// not pause polling, which OnOwnLink does for its operations.
bool TFpControllers::AddDelTemplate(QChar kind, const QString &tag, const QString &card)
{
    try {
        if (IsMaster8KS(tag)) {
            DText(999, QStringLiteral("No operation on Master Unit: (") + kind + QLatin1Char(' ') + card + QLatin1Char(')'));
            return false;
        }
        if (closeEngineSocket()) sleep(300);
        TQuery q(db_.Query1.DatabaseName);
        if (!db_.RunSQL(q, QStringLiteral("select * from rdrmain where tag_name=:t"), {{QStringLiteral("t"), tag}}, true)) return false;
        const TAddressedDevice device = ReaderRowDevice(q, tag, 0);
        const int unit = fpctrl::UnitOf(device.Unit);
        const bool ok = kind == QLatin1Char('A') ? UploadOneTemplate(card, device.Address, unit) : RemoveOneTemplate(card, device.Address, unit);
        DText(0, QStringLiteral("Template Add/Del: ") + kind + QLatin1Char(' ') + card + QStringLiteral(" - ") +
                     (ok ? QStringLiteral("OK") : QStringLiteral("Failed")));
        // Closed so that the next operation, perhaps for another controller, does not find this
        // connection open and reuse it.
        if (Link.IsOpen()) {
            Link.Close();
            sleep(200);
        }
        return ok;
    } catch (const std::exception &e) {
        Link.Close();
        DText(999, QStringLiteral("<8KS.AddDelT>") + QString::fromUtf8(e.what()));
        return false;
    }
}

// True only when a socket was really closed, so callers spend the 300 ms pause only when the
// converter has a connection to let go.
bool TFpControllers::closeEngineSocket()
{
    if (!Timers || !Timers->Engine.socketActive()) return false;
    Timers->Engine.socketClose();
    return true;
}

// Remembers whether polling was on and then pauses it; restoreScanning puts that value back.
// Without Timers there is nothing to pause and the operation may go on.
bool TFpControllers::pauseScanning()
{
    if (!Timers) return true;
    SavedScanningOn = ScanningOn;
    return Timers->PauseScanning();
}

void TFpControllers::restoreScanning()
{
    if (!Timers) return;
    ScanningOn = SavedScanningOn;
    Timers->Engine.SetAbortFlag(false);
}

// Lets waiting jobs use the line in the middle of a listing. True tells the caller that the link
// was closed and its next command must carry the address. Polling is paused again through Timers
// directly, not through pauseScanning, which would overwrite SavedScanningOn with the paused state
// and leave polling off after the listing.
bool TFpControllers::giveLineBack()
{
    if (!Hooks.JobsWaiting || !Hooks.LetJobsThrough || !Hooks.JobsWaiting()) return false;
    Link.Close();
    Hooks.LetJobsThrough();
    // Polling stays paused for the rest of the listing, however the jobs left it; a job's
    // controller on the same converter leaves it free again for the master's link.
    if (Timers) Timers->PauseScanning();
    if (closeEngineSocket()) sleep(300);
    return true;
}

// Runs exchange with polling paused and the engine's socket closed. Its exceptions are caught
// here, so that closing the link and restoring polling follow a failure as well as a success; the
// link is closed first, before the engine polls again.
bool TFpControllers::OnOwnLink(const std::function<bool()> &exchange)
{
    if (!pauseScanning()) return false;
    bool result = false;
    try {
        sleep(200);
        if (closeEngineSocket()) sleep(300);
        result = exchange();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<8KS.OwnLink>") + QString::fromUtf8(e.what()));
        result = false;
    }
    Link.Close();
    sleep(200);
    restoreScanning();
    return result;
}

// Downloads from a master at a station's request: kind 'A' takes all its users, any other kind the
// one card. Refused when the controllers are not enabled or the tag is not in masters_.
bool TFpControllers::ServerDownloadATemplate(QChar kind, const QString &tag, const QString &address, int unit, const QString &card,
                                             const QString &client)
{
    try {
        if (!IniCfg.OV8KS.Enable) {
            DText(999, QStringLiteral("<SvrDownloadTemp> OV8KS not enabled."));
            return false;
        }
        if (!IsMaster8KS(tag)) {
            DText(999, QStringLiteral("Server.DownloadTemp - ") + tag + QStringLiteral(" is not Master Unit (") + IniCfg.OV8KS.Master +
                           QLatin1Char(')'));
            return false;
        }
        DText(999, QStringLiteral("Server.DownloadTemp - ") + tag + QStringLiteral(" Mode=") + kind + QLatin1Char(' ') + card);
        WriteToAuditTrail(db_, QStringLiteral("Svr.Temp Download"), tag + QStringLiteral(" Mode=") + kind + QLatin1Char(' ') + card);
        const bool result = OnOwnLink([&] {
            DText(30, QStringLiteral("Mode=") + kind + QLatin1Char(' ') + address + QLatin1Char(' ') + QString::number(unit));
            if (kind != QLatin1Char('A')) return DownloadOneTemplate(card, address, unit);
            // From here on RedirMessage also answers the asking station; the address is cleared
            // after the operation so that later messages do not go there.
            ClientAddress = client;
            // The list is backed up before the download may replace it; when the backup fails, the
            // controller is not even asked.
            return Store.BackupCardFile(now()) && DownloadAllTemplates(address, unit);
        });
        ClientAddress.clear();
        return result;
    } catch (const std::exception &e) {
        ClientAddress.clear();
        Link.Close();
        restoreScanning();
        DText(999, QStringLiteral("<OV8KS_SvrDownloadTemp>") + QString::fromUtf8(e.what()));
        return false;
    }
}

// Lists the stored users for display, decoding each user field. The order is that of the keys as
// text, so "1000000" comes before "999999". After an exception the lines gathered so far are
// returned.
QStringList TFpControllers::IdListLines()
{
    QStringList lines{QStringLiteral("> List of Registered IDs:")};
    try {
        const QMap<QString, QString> entries = Store.CurrentEntries();
        int n = 0;
        for (auto i = entries.cbegin(); i != entries.cend(); ++i)
            lines << QString::asprintf("%4d", ++n) + QStringLiteral(": ") + i.key() + QStringLiteral("  ") +
                         fpctrl::DescribeUserField(DecID(i.value()));
        lines << QStringLiteral("      Total: ") + QString::number(n) + QStringLiteral(" Users.");
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<8KS.ShwList>") + QString::fromUtf8(e.what()));
    }
    return lines;
}

// Takes a user off the list in the database rows; neither the controller nor the user's record
// file is touched. A card that gives no key, or has no entry, returns false.
bool TFpControllers::RemoveMasterTemplate(const QString &card)
{
    try {
        const QString id6 = id6Of(card);
        const QString data = Store.Rows().Get(id6);
        if (id6.isEmpty() || data.isEmpty()) return false;
        // Logged before the removal, while the entry's stored data can still be recorded.
        DText(999, QStringLiteral("Remove 8KS.ID: ") + id6 + QLatin1Char(',') + data + QStringLiteral(",0"));
        return Store.Rows().RemoveCurrent(id6, QStringLiteral("<DelMT>"));
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<DelMT>") + QString::fromUtf8(e.what()));
        return false;
    }
}
