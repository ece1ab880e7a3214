/*
 * Keeps the list of JW764 terminals and runs commands, log reads and enrolment downloads on them.
 * FormCreate loads the units; a switch then finds one by address and port, connects it when its
 * retry pause is over and makes it current in cur_ and curIndex_. The item, clock and timer
 * methods work on cur_, so a switch has to succeed first. Commands and log reads take turns on a
 * unit through its control's Turn. Enrolled items are kept by TJwStore as a card record per user
 * and a file per finger template, filled by downloads and read by uploads.
 */
#include "devices/fpterm/JwTerminals.h"

#include "comm/poll/CommEngine.h"
#include "comm/poll/MainTimerWork.h"
#include "comm/trans/ReaderDevice.h"
#include "core/AuditTrail.h"
#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LogEvery.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "core/StationRole.h"
#include "platform/DurableFile.h"
#include "platform/GuardedPath.h"
#include "platform/IniFile.h"
#include "platform/QueryFields.h"
#include "core/StationLinkService.h"
#include "core/TypedServices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTime>
#include <optional>

namespace jw_unit {
// Section of the card file with the records, one key per user number.
const QString kJwCards = QStringLiteral("Cards");

// The card number doubles as the terminal's user ID, which is written with six digits in record
// keys, file names and log records. A longer number would break that width, so it is refused.
// "000042" and " 42 " both give 42.
bool jwCardNumber(const QString &card, int &id)
{
    bool ok = false;
    id = card.trimmed().toInt(&ok);
    return ok && id >= 0 && id <= 999999;
}

// "hhmm" of a timer's start or end from either store's form.
QString jwHhmm(const QString &value)
{
    // "0830" is returned as it is, "08:30:00" becomes "0830", and an ISO date with time gives its
    // time part. A text that fits no pattern gives an empty string, which leaves the joined timer
    // text short of 16 digits, and TimerRecord then refuses it.
    const QString v = value.trimmed();
    // A timer without a second interval.
    if (v.isEmpty()) return QStringLiteral("0000");
    // "8:30" has four characters too, so the length alone does not settle it: it fails as HHmm and
    // is left to the patterns with a colon.
    if (v.size() == 4 && QTime::fromString(v, QStringLiteral("HHmm")).isValid()) return v;
    for (const char *fmt : {"HH:mm:ss", "HH:mm", "H:mm:ss", "H:mm"}) {
        const QTime t = QTime::fromString(v, QLatin1String(fmt));
        if (t.isValid()) return t.toString(QStringLiteral("HHmm"));
    }
    const QDateTime dt = QDateTime::fromString(v, Qt::ISODate);
    return dt.isValid() ? dt.time().toString(QStringLiteral("HHmm")) : QString();
}
} // namespace jw_unit

using namespace jw_unit;

// ====================================================================== store

TJwStore::TJwStore(StationDb &db, const QString &folder) : folder_(folder), rows_(db, TZKListRows::SecondTerminals)
{
    if (!folder_.endsWith(QLatin1Char('/'))) folder_ += QLatin1Char('/');
}

// The record text is built first, so input that MakeCardRecord refuses does not touch the store.
// The net edition updates the user's row through rows_; otherwise the text goes under the user's
// key in the card file, whose folder is created when it is not there yet.
bool TJwStore::SavetoCardFile(const QString &id6, const QString &fingers, qint64 card, const QString &passwordHex)
{
    const QString record = jwfp::MakeCardRecord(fingers, card, passwordHex);
    if (record.isEmpty()) {
        DText(999, QStringLiteral("<JW.Save> no record for ") + id6);
        return false;
    }
    if (NetEdition) return rows_.Update(id6, record, QStringLiteral("<JW.Save>"));
    if (!QDir().mkpath(folder_)) return false;
    IniFile ini(CardFile());
    if (!ini.WriteString(kJwCards, id6, record)) {
        DText(999, QStringLiteral("<JW.Save> ") + id6 + QLatin1Char(' ') + ini.ErrorString());
        return false;
    }
    return true;
}

// Returns false both for a user without an entry and for a damaged entry, but logs only the
// damaged one. On false, out holds the defaults: no fingers, no card and the password "0".
bool TJwStore::ReadFromCardFile(const QString &id6, jwfp::TJwCardRecord &out)
{
    out = jwfp::TJwCardRecord{};
    QString data;
    if (NetEdition) {
        data = rows_.Get(id6);
    } else {
        const QFileInfo info(CardFile());
        // A card file above the size limit is not opened; the user then counts as having no entry.
        if (info.exists() && info.size() <= MaxCardFileBytes) data = IniFile(CardFile()).ReadString(kJwCards, id6, QString());
    }
    if (data.isEmpty()) return false;
    if (!jwfp::ParseCardRecord(data, out)) {
        DText(999, QStringLiteral("<JW.Read> bad entry for ") + id6);
        return false;
    }
    return true;
}

// The record texts are given out unparsed, so a damaged entry still reaches UserListLines and can
// be shown there. The map keeps them sorted by user number.
QMap<QString, QString> TJwStore::CurrentEntries()
{
    if (NetEdition) return rows_.Current();
    QMap<QString, QString> out;
    const QFileInfo info(CardFile());
    if (!info.exists() || info.size() > MaxCardFileBytes) return out;
    IniFile ini(CardFile());
    for (const QString &key : ini.ReadSection(kJwCards)) out.insert(key, ini.ReadString(kJwCards, key, QString()));
    return out;
}

// A refused path, folder or write ends in one log line and false, and JW_DownloadTemp then leaves
// that finger out of the card record.
bool TJwStore::SaveTemplate(int id, int finger, const TFpItemBuffer &words)
{
    const QString path = GuardedJoin(folder_, jwfp::TemplateFileName(id, finger));
    QString why;
    if (path.isEmpty() || !QDir().mkpath(folder_) || !ReplaceDurably(path, jwfp::TemplateText(words), &why)) {
        DText(999, QStringLiteral("<JW.Temp> ") + jwfp::TemplateFileName(id, finger) + QLatin1Char(' ') + why);
        return false;
    }
    return true;
}

// A missing file returns false without a log line, while a file with the wrong content is logged.
// On false, words is empty and holds nothing of an earlier template.
bool TJwStore::ReadTemplate(int id, int finger, TFpItemBuffer &words)
{
    words.clear();
    const QString path = GuardedJoin(folder_, jwfp::TemplateFileName(id, finger));
    if (path.isEmpty()) return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    // One byte more than the limit is requested, so an oversized file fails the parser's size
    // check instead of being cut to a length that could pass.
    if (!jwfp::ParseTemplateText(f.read(jwfp::MaxTemplateFileBytes + 1), words)) {
        DText(999, QStringLiteral("<JW.UOne> ") + jwfp::TemplateFileName(id, finger) + QStringLiteral(" unusable"));
        return false;
    }
    return true;
}

// ====================================================================== units

TJwTerminals::TJwTerminals(StationDb &db, const QString &templatesFolder)
    : Store(db, templatesFolder), ReadMarkFolder(ReadNoteFolder(Store.Folder())), db_(db)
{
}

// The note belongs to one address and port, so two terminals behind the same address keep separate
// notes. GetTran passes this name to HandOnNotedRead.
QString TJwTerminals::ReadMarkFile(const QString &address, int port) const { return ReadNoteFile(ReadMarkFolder, QStringLiteral("JW"), address, port); }
TJwTerminals::~TJwTerminals() = default;

// Loads the unit list afresh, one unit per usable rdrmain row of this controller type. On a client
// station the list stays empty, and a switch there finds no unit.
void TJwTerminals::FormCreate()
{
    try {
        // The running read goes first: its frame holds a reference to a unit's turn and a pointer
        // to its control, and both would dangle once units_ is cleared.
        read_.reset();
        units_.clear();
        cur_ = nullptr;
        curIndex_ = -1;
        DText(20, QStringLiteral("** JWFP Created."));
        if (station_role::clientStation()) return;
        TQuery q(db_.Query1.DatabaseName);
        if (!db_.RunSQL(q, QStringLiteral("select * from rdrmain where controller_type='JW764'"), true)) return;
        for (; !q.Eof(); q.Next()) {
            TJwUnit u;
            u.TagName = query_fields::trimmedField(q, QStringLiteral("Tag_Name"));
            const TAddressedDevice device = ReaderRowDevice(q, u.TagName, 0);
            u.LogicalPoint = device.Unit;
            const QString &spare3 = device.Address;
            if (!IPByDomainName && spare3.size() < 12) {
                DText(999, QStringLiteral("JWFP: ") + u.TagName + QStringLiteral(" - IP not defined."));
                u.Address = spare3;
            } else if (!target(spare3, u.Address, u.Port)) {
                DText(999, QStringLiteral("JWFP: ") + u.TagName + QStringLiteral(" - bad address '") + spare3 + QStringLiteral("', skipped."));
                continue;
            }
            u.Control = MakeFpTermB();
            // The unit is moved in together with its control. The control object itself stays
            // where it is when the vector grows, so a pointer such as cur_ is not tied to the
            // unit's place in the vector.
            units_.push_back(std::move(u));
            // The unit is already in the list here, so loading ends with exactly MaxUnits entries
            // and further rows are not read.
            if (int(units_.size()) >= MaxUnits) {
                DText(999, QStringLiteral("JWFP: Total JWFP exceeded ") + QString::number(MaxUnits));
                break;
            }
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<JW.FCr>") + QString::fromUtf8(e.what()));
    }
}

// The driver's timer calls this once a second, so Retry counts in seconds. It stops at zero, and
// the next switch to the unit may then connect again.
void TJwTerminals::Timer1Timer()
{
    for (TJwUnit &u : units_)
        if (u.Retry > 0) --u.Retry;
}

bool TJwTerminals::target(const QString &addressText, QString &address, int &port) const
{
    QString why;
    if (!ParseFpAddress(addressText, IPByDomainName, address, port, &why)) return false;
    // Without a colon the text names no port, and whatever the parser put there is replaced by
    // this family's 5005.
    if (!addressText.contains(QLatin1Char(':'))) port = 5005;
    return true;
}

// A bad answer, a lost line or a refused step: the unit is connected again after the pause
// of its failures in a row.
void TJwTerminals::markDown(int index)
{
    // -2 stands for the terminal selected last. A caller that waited in between passes its own
    // index, as GetTran does, because curIndex_ may name another unit by then. -1, the value for
    // no unit found, ends at the range check.
    if (index == -2) index = curIndex_;
    if (index < 0 || index >= int(units_.size())) return;
    TJwUnit &u = units_[size_t(index)];
    // With Connected cleared the next switch makes a new connection instead of reusing the old
    // one, and Retry holds that attempt back. Failures is raised before the pause is worked out,
    // so the first failure counts as 1.
    u.Connected = false;
    u.Retry = RetryPause(++u.Failures, IniCfg.ZKFP.RetryWaitSec);
}

// The caller has to keep the returned object until its command is finished, because it stands for
// the unit's turn. Null means that no unit has this address and port; the switch that follows then
// fails in its own search.
std::unique_ptr<TDeviceTurn::TCommand> TJwTerminals::CommandTurn(const QString &address, int port)
{
    for (TJwUnit &u : units_)
        if (u.Address == address && u.Port == port && u.Control) return std::make_unique<TDeviceTurn::TCommand>(u.Control->Turn);
    return nullptr;
}

// Waits in place for the asynchronous switch, for as long as SwitchBoundMs allows, so the command
// methods can stay plain calls. GetTran awaits the asynchronous form directly.
bool TJwTerminals::SwitchToCurrentJW(const QString &tag, const QString &address, int port, bool &connected, int &unitIndex)
{
    return WaitNested(SwitchToCurrentJWAsync(tag, address, port, connected, unitIndex), TFpTerminals::SwitchBoundMs, false);
}

// The texts are taken by value because the coroutine needs its own copies after a suspension.
// connected and unitIndex are references, so the caller's variables have to live until the task
// has ended.
TDevTask<bool> TJwTerminals::SwitchToCurrentJWAsync(QString tag, QString address, int port, bool &connected, int &unitIndex)
{
    connected = false;
    unitIndex = -1;
    try {
        for (size_t i = 0; i < units_.size(); ++i) {
            // This reference is used again after the connection has been awaited, so units_ must
            // not grow or be cleared in the meantime.
            TJwUnit &u = units_[i];
            if (u.Address != address || u.Port != port) continue;
            // Set before the connection is tried, so the caller learns which unit was meant even
            // when it fails.
            unitIndex = int(i);
            // A connected unit is merely selected, with no request to it. A unit in its pause is
            // refused at once, and otherwise a connection is tried, where only the answer 1 counts
            // as success.
            if (u.Connected) {
                connected = true;
            } else if (u.Retry > 0) {
                DTextEvery(20, QStringLiteral("Retry wait ") + address + QLatin1Char(':') + QString::number(port),
                           QStringLiteral("Retry wait : ") + QString::number(u.Retry), 10000);
                if (station_role::serverStation() && Poll)
                    Poll->ShowServerPoll(tag + QStringLiteral(" - Connection Failed (") + QString::number(u.Retry) + QLatin1Char(')'));
                co_return false;
            } else if (u.Control && co_await u.Control->UnitConnectAsync(1, address, port, 5000, 0, 0, 1) == 1) {
                u.Connected = connected = true;
                DTextEvery(0, QStringLiteral("JWFP.Connected ") + address + QLatin1Char(':') + QString::number(port),
                           QStringLiteral("JWFP.Connected to ") + address, 10000);
            } else {
                // A failed connection waits the plain configured time and leaves Failures as it
                // is; the pause that depends on Failures is set in markDown.
                u.Retry = IniCfg.ZKFP.RetryWaitSec;
                DText(0, QStringLiteral("IP.Failed to Connect to ") + address + QStringLiteral(" Retry in ") + QString::number(u.Retry) +
                             QStringLiteral(" sec."));
                co_return false;
            }
            // Reached with a connected unit only. After a false result cur_ still names the
            // terminal selected before, so callers test the result before they use it.
            cur_ = u.Control.get();
            curIndex_ = int(i);
            co_return connected;
        }
        DText(10, QStringLiteral("Not such IP: ") + address);
        co_return false;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<JW.Switch>") + QString::fromUtf8(e.what()));
    }
    co_return false;
}

// ====================================================================== commands

bool TJwTerminals::JW_Send(const QString &tag, const QString &addressText, const QString &logicalPoint, const QString &cmd,
                           const QString &cardId, const QString &, const QString &)
{
    try {
        // Commands for the reader named in MasterJW are refused before anything is sent to it. A
        // blank setting names no reader and switches this check off.
        if (!IniCfg.JWFP.MasterJW.trimmed().isEmpty() && tag.trimmed() == IniCfg.JWFP.MasterJW.trimmed()) {
            DText(999, QStringLiteral("No operation on MasterUnit. (") + cmd + QLatin1Char(' ') + cardId + QLatin1Char(')'));
            return false;
        }
        QString address;
        int port = 5005;
        if (!target(addressText, address, port)) {
            DText(999, QStringLiteral("JW.Send.Failed to connect: ") + addressText);
            return false;
        }
        DText(0, QStringLiteral("JW.Send: ") + address + QLatin1Char(' ') + logicalPoint + QLatin1Char(' ') + cmd + QLatin1Char(' ') + cardId);
        // Taken before the switch and held to the end of the method, so a log read of the same
        // terminal cannot start between its selection and the last step of the command.
        const auto turn = CommandTurn(address, port);
        bool connected = false;
        int index = -1;
        if (!SwitchToCurrentJW(QString(), address, port, connected, index) || !cur_) {
            DText(999, QStringLiteral("JW.Send.Failed to connect: ") + addressText);
            return false;
        }
        bool result = false;
        // DEL and INS work on one card, DTM and TMR on the whole terminal. With INS the time zone
        // is sent only after the card's items have gone through.
        if (cmd == QLatin1String("DEL")) result = JW_RemoveOne(cardId);
        else if (cmd == QLatin1String("INS")) result = JW_UploadOne(cardId) && JW_UpdateCardTZ(tag, cardId);
        else if (cmd == QLatin1String("DTM")) result = JW_SetDateTime();
        else if (cmd == QLatin1String("TMR")) result = SendJWTimers(tag);
        if (result) {
            DText(10, QStringLiteral("Cmd - OK"));
        } else {
            DText(10, QStringLiteral("Cmd - XX"));
            // The failed unit is held back for its pause, so the next command or log read for it
            // may be refused with a retry message instead of connecting at once.
            markDown();
        }
        return result;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<JW.Send>") + QString::fromUtf8(e.what()));
        return false;
    }
}

// One card's items on the current terminal: the unit is disabled while they change and
// enabled again afterwards. The step sets the finger, password and card results (1 each
// when done; a record without fingers counts its fingers done).
bool TJwTerminals::changeCardItems(const QString &cardId, const QString &logText, const QString &errorTag,
                                   const std::function<void(IFpTermB &, int, const jwfp::TJwCardRecord &, int &, int &, int &)> &step)
{
    // The pointer is copied once, so the enable at the end goes to the same terminal as the
    // disable, whatever cur_ names by then.
    IFpTermB *c = cur_;
    int id = 0;
    if (!c || !jwCardNumber(cardId, id)) return false;
    try {
        c->UnitEnable(0);
        bool result = false;
        jwfp::TJwCardRecord r;
        // Without a usable record the result stays false, but the unit is still enabled again
        // below.
        if (Store.ReadFromCardFile(QString::asprintf("%6.6d", id), r)) {
            // Password and card start as done because the step touches them only when the record
            // has them. A record with nothing but a card number therefore starts with F=1 and P=1,
            // and the terminal's answer for the card decides.
            int f = r.Fingers == QLatin1String("**********") ? 1 : 0, p = 1, k = 1;
            step(*c, id, r, f, p, k);
            DText(10, logText + QString::number(id) + QStringLiteral(" F=") + QString::number(f) + QStringLiteral(", P=") +
                          QString::number(p) + QStringLiteral(", C=") + QString::number(k));
            result = f == 1 && p == 1 && k == 1;
        }
        c->UnitEnable(1);
        return result;
    } catch (const std::exception &e) {
        DText(999, errorTag + QString::fromUtf8(e.what()));
        return false;
    }
}

// Works from the stored record and does not ask the terminal what it holds: items missing from the
// record are not removed. The record and the template files stay in the store, so the card can be
// uploaded again.
bool TJwTerminals::JW_RemoveOne(const QString &cardId)
{
    return changeCardItems(cardId, QStringLiteral("JW.Del: "), QStringLiteral("<J.DelT>"),
                           [](IFpTermB &c, int id, const jwfp::TJwCardRecord &r, int &f, int &p, int &k) {
                               for (int i = 0; i < 10; ++i)
                                   if (r.Fingers[i] != QLatin1Char('*')) f = c.UnitRemoveItem(id, i);
                               if (r.Password != QLatin1String("0")) p = c.UnitRemoveItem(id, jwfp::PasswordItem);
                               if (r.CardNo != jwfp::NoCard) k = c.UnitRemoveItem(id, jwfp::CardItem);
                           });
}

// Sends the items that the stored record lists. The record only names the fingers; their templates
// come from the files that SaveTemplate wrote.
bool TJwTerminals::JW_UploadOne(const QString &cardId)
{
    return changeCardItems(cardId, QStringLiteral("JW.Ins: "), QStringLiteral("<JW.UOne>"),
                           [this](IFpTermB &c, int id, const jwfp::TJwCardRecord &r, int &f, int &p, int &k) {
                               for (int i = 0; i < 10; ++i) {
                                   if (r.Fingers[i] == QLatin1Char('*')) continue;
                                   TFpItemBuffer words;
                                   if (!Store.ReadTemplate(id, i, words)) {
                                       f = 0;
                                       continue;
                                   }
                                   f = c.UnitSetItem(id, i, 0, words, 0);
                                   if (f == 1) c.UnitCommit();
                               }
                               // The password is kept as hex text, so "4D2" is sent as 1234. Eight
                               // hex digits can reach 4294967295, more than a signed 32-bit number
                               // holds, hence the 64-bit conversion.
                               if (r.Password != QLatin1String("0"))
                                   p = c.UnitSetItem(id, jwfp::PasswordItem, r.Password.toLongLong(nullptr, 16), TFpItemBuffer(), 0);
                               // Ten decimal digits need 64 bits as well; "0000012345" is sent as
                               // 12345.
                               if (r.CardNo != jwfp::NoCard) k = c.UnitSetItem(id, jwfp::CardItem, r.CardNo.toLongLong(), TFpItemBuffer(), 0);
                           });
}

// The clock is set while the unit is disabled. If the disable is refused the method ends there;
// after that point the unit is enabled again whether or not it took the time.
bool TJwTerminals::JW_SetDateTime()
{
    IFpTermB *c = cur_;
    if (!c || c->UnitEnable(0) != 1) return false;
    const bool ok = c->UnitSetTime(now()) == 1;
    c->UnitEnable(1);
    return ok;
}

// Follows the card to its access level, the level and this reader to a time zone, and the time
// zone to seven day timers. Each timer is then looked up among the reader's own columns Timer0 to
// Timer23, because the terminal knows timers by slot number and not by name. A lookup that fails
// on the way ends the method before anything is sent.
bool TJwTerminals::JW_UpdateCardTZ(const QString &tag, const QString &cardId)
{
    try {
        IFpTermB *c = cur_;
        int id = 0;
        if (!c || !jwCardNumber(cardId, id)) return false;
        TQuery q(db_.Query1.DatabaseName), r(db_.Query1.DatabaseName);
        if (!db_.RunSQL(q, QStringLiteral("select access_level from Cards where card_number=:c"), {{QStringLiteral("c"), cardId}}, true))
            return false;
        const QString level = query_fields::trimmedField(q, QStringLiteral("access_level"));
        // q is used again for every step but the reader row, so the field needed next is copied
        // out before the following query runs. The reader row has its own query, as it is read
        // together with the time zone.
        if (!db_.RunSQL(q, QStringLiteral("select * from acclvl where acc_tag=:l and reader_tag=:r"),
                        {{QStringLiteral("l"), level}, {QStringLiteral("r"), tag}}, true))
            return false;
        const QString tz = query_fields::trimmedField(q, QStringLiteral("Acc_TZ"));
        if (!db_.RunSQL(q, QStringLiteral("select * from tzones where tag_name=:t"), {{QStringLiteral("t"), tz}}, true) ||
            !db_.RunSQL(r, QStringLiteral("select * from rdrmain where tag_name=:t"), {{QStringLiteral("t"), tag}}, true))
            return false;
        QString text;
        // The place in the text carries the weekday, starting with Sunday, so the order of these
        // names must not change.
        for (const char *day : {"Sunday_Timer", "Monday_Timer", "Tuesday_Timer", "Wednesday_Timer", "Thursday_Timer", "Friday_Timer",
                                "Saturday_Timer"}) {
            const QString timer = query_fields::trimmedField(q, QLatin1String(day));
            for (int slot = 0; slot < 24; ++slot)
                if (query_fields::trimmedField(r, QStringLiteral("Timer") + QString::number(slot)) == timer) {
                    // Slots count from 1: a timer found in column Timer2 is written as "03".
                    // SendJWTimers numbers its slots the same way, so the two have to be changed
                    // together. When a timer stands in two columns, the lower one is taken.
                    text += QString::asprintf("%2.2d", slot + 1);
                    break;
                }
        }
        DText(10, QStringLiteral("JW.UpdTZCrd.Tmrs=") + text + QStringLiteral(" C=") + cardId);
        // A day without a slot would move every later day onto the wrong weekday.
        const QByteArray record = jwfp::UserTZRecord(text);
        // Seven days give 14 digits and an 8-byte record. One day without a match leaves 12
        // digits, which UserTZRecord answers with an empty record.
        if (record.isEmpty()) {
            DText(999, QStringLiteral("<SetUserTZ> no slot for a day's timer of ") + tz + QStringLiteral(" at ") + tag);
            return false;
        }
        return c->UnitSetUserTimeZone(id, record) == 1;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<JW.UpdCTZ>") + QString::fromUtf8(e.what()));
        return false;
    }
}

// Sends the timers named in the reader's columns Timer0 to Timer23 as slots 1 to 24; the time-zone
// records of JW_UpdateCardTZ refer to these slots. It stops at the first failure, and slots sent
// before that stay on the terminal.
bool TJwTerminals::SendJWTimers(const QString &tag)
{
    try {
        IFpTermB *c = cur_;
        if (!c) return false;
        TQuery r(db_.Query1.DatabaseName), t(db_.Query1.DatabaseName);
        if (!db_.RunSQL(r, QStringLiteral("select * from rdrmain where tag_name=:t"), {{QStringLiteral("t"), tag}}, true)) return false;
        for (int n = 0; n < 24; ++n) {
            const QString timer = query_fields::trimmedField(r, QStringLiteral("Timer") + QString::number(n));
            // Nothing is sent for an unused column, so a timer sent to that slot earlier is not
            // cleared by this.
            if (timer.isEmpty() || timer == QLatin1String("No Entry")) continue;
            if (!db_.RunSQL(t, QStringLiteral("select * from Timers where tag_name=:t"), {{QStringLiteral("t"), timer}}, true)) {
                DText(10, QStringLiteral("JW.Timer not found: ") + timer);
                return false;
            }
            QString text;
            // Four times of four digits each: 08:00 to 17:00 without a second interval gives
            // "0800170000000000", and the record then holds the bytes 8, 0, 17 and five zeros. A
            // time that cannot be read adds nothing, so the text stays too short and the timer is
            // refused.
            for (const char *f : {"StartTimer1", "EndTimer1", "StartTimer2", "EndTimer2"}) text += jwHhmm(query_fields::field(t, QLatin1String(f)));
            const QByteArray record = jwfp::TimerRecord(text);
            if (record.isEmpty() || c->UnitSetTimer(n + 1, record, 48) != 1) {
                DText(10, QStringLiteral("JW.Failed to send Timer: ") + timer);
                return false;
            }
            DText(10, QStringLiteral("JW.Tmr ") + QString::number(n + 1) + QStringLiteral(": ") + text + QStringLiteral("- OK"));
        }
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<JW.SendTmr>") + QString::fromUtf8(e.what()));
        return false;
    }
}

// ====================================================================== log

bool TJwTerminals::BuildTransRecord(int userId, int vm, const QDateTime &when, int logicalPoint, QString &record)
{
    // The record has fifteen characters: day, month, hour, minute, six digits of user and one
    // code. User 42 on 5 March at 14:07 with vm 1 gives "050314070000427". On false it is empty.
    record.clear();
    if (userId < 0 || userId > 999999 || !when.isValid()) return false;
    QChar code = QLatin1Char('0');
    // vm 1 goes before the exit rule. With EvenUnitAsExit on, logical point 4 gives the code 9,
    // but 7 when vm is 1; logical point 3 with another vm keeps 0.
    if (vm == 1) code = QLatin1Char('7');
    else if (IniCfg.JWFP.EvenUnitAsExit && logicalPoint % 2 == 0) code = QLatin1Char('9');
    // Without an AM/PM part in the pattern hh runs from 00 to 23. Year and seconds are not carried
    // in the record.
    record = when.toString(QStringLiteral("ddMMhhmm")) + QString::asprintf("%6.6d", userId) + code;
    return true;
}

// Starts the read and returns without waiting for its end; read_ keeps the task while it is
// suspended. done is told the outcome when the task finishes, and an exception from the result
// counts as not answered, so the poll engine hears of that case too.
void TJwTerminals::StartGetTran(int logicalPoint, const QString &tag, const QString &address, std::function<void(bool)> done)
{
    read_ = GetTran(logicalPoint, tag, address);
    read_.OnFinished([this, done = std::move(done)] {
        bool answered = false;
        try {
            answered = read_.Result();
        } catch (const std::exception &e) {
            DText(999, QStringLiteral("<JW.GetTr>") + QString::fromUtf8(e.what()));
        }
        if (done) done(answered);
    });
}

// Reads the terminal's log record by record until it has no more. False means that the unit could
// not be used or that a record was not taken; true says nothing about how many records there were.
// The texts are taken by value, as they are still needed after the waits.
TDevTask<bool> TJwTerminals::GetTran(int logicalPoint, QString tag, QString addressText)
{
    try {
        QString address;
        int port = 5005;
        bool connected = false;
        int index = -1;
        // An operator's command on the terminal goes first; the read then runs alone on it.
        std::optional<TDeviceTurn::TPoll> hold;
        // The unit is looked up before the switch because its turn has to be held before anything
        // is sent. hold belongs to the whole coroutine, so the turn also ends properly on the
        // early returns.
        if (target(addressText, address, port)) {
            for (TJwUnit &u : units_) {
                if (u.Address != address || u.Port != port || !u.Control) continue;
                TDeviceTurn &turn = u.Control->Turn;
                co_await turn.PollTurn();
                hold.emplace(turn);
                break;
            }
        }
        if (!target(addressText, address, port) || !co_await SwitchToCurrentJWAsync(tag, address, port, connected, index) || !cur_) {
            // A unit held back after failures is passed over poll after poll: told once in a
            // while, with the count of those left out.
            DTextEvery(999, QStringLiteral("JW.Not connected ") + address + QLatin1Char(':') + QString::number(port),
                       QStringLiteral("Failed to connect: ") + address + QStringLiteral(", P=") + QString::number(port), 10000);
            co_return false;
        }
        // The read's terminal is its own: a command on another terminal may set the current
        // one while this read waits.
        IFpTermB *c = cur_;
        // With LockBefGetTran the unit is disabled during the read; without it the same call
        // enables it. Either way the answer shows whether the connection still works, and anything
        // but 1 is treated as a failed unit.
        if (co_await c->UnitEnableAsync(IniCfg.JWFP.LockBefGetTran ? 0 : 1) != 1) {
            if (Poll) Poll->ShowServerPoll(tag + QStringLiteral(" - Error"));
            DTextEvery(10, QStringLiteral("JW.Enable ") + address + QLatin1Char(':') + QString::number(port),
                       QStringLiteral("Failed to connect (Enable)"), 10000);
            markDown(index);
            // Cleared only while it still names this terminal, since a command may have selected
            // another one during the wait.
            if (cur_ == c) cur_ = nullptr;
            co_return false;
        }
        int n = 0;
        if (co_await c->UnitOpenLogAsync(1) == 1) {
            int user = 0, vm = 0, inOut = 0;
            QDateTime when;
            // The terminal forgets a record only when the next request says the station took
            // it, so each one goes to the journal (synced) before the next is asked for. One
            // handed over again after a stop is known by the terminal's number for it in the
            // note, and stored only when it is not yet.
            while (co_await c->UnitNextLogAsync(user, vm, inOut, when) == 1) {
                QString record;
                // A record that cannot be built is passed over. The next request makes the
                // terminal forget it, so one bad entry does not block the rest of the log.
                if (!BuildTransRecord(user, vm, when, logicalPoint, record)) {
                    DText(999, QStringLiteral("JW.Bad record of ") + tag + QStringLiteral(" skipped"));
                    continue;
                }
                const qint64 number = c->UnitLogNumber();
                // The key joins the terminal's number with user, vm, inOut and time, so two keys
                // agree only when all five do. Without a positive number the key stays empty.
                QList<TFpReadLine> one{{number > 0 ? QString::number(number) + QLatin1Char('|') + QString::number(user) +
                                                         QLatin1Char('|') + QString::number(vm) + QLatin1Char('|') +
                                                         QString::number(inOut) + QLatin1Char('|') + when.toString(Qt::ISODate)
                                                   : QString(),
                                        record, QString()}};
                if (!HandOnNotedRead(Poll, ReadMarkFile(address, port), QStringLiteral("JW"), QStringLiteral("<JW.GetTr>"),
                                     logicalPoint, tag, address, one)) {
                    // Not taken: the terminal keeps the record for the next poll.
                    if (IniCfg.JWFP.LockBefGetTran) co_await c->UnitEnableAsync(1);
                    co_return false;
                }
                ++n;
                DText(30, QStringLiteral("InOut=") + QString::number(inOut) + QStringLiteral(" VM=") + QString::number(vm) +
                              QStringLiteral("  Dat=") + record);
            }
        } else {
            markDown(index);
        }
        if (Poll) Poll->ShowServerPoll(tag + QStringLiteral(" - OK"));
        if (index >= 0 && index < int(units_.size())) units_[size_t(index)].Failures = 0;
        if (n == 0) DTextEvery(20, QStringLiteral("No Data ") + address + QLatin1Char(':') + QString::number(port), QStringLiteral("No Data"));
        // Takes back the disable from the start of the read; without LockBefGetTran the unit was
        // left enabled all along.
        if (IniCfg.JWFP.LockBefGetTran) co_await c->UnitEnableAsync(1);
        co_return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<JW.GetTr>") + QString::fromUtf8(e.what()));
    }
    co_return false;
}

// ====================================================================== master read

void TJwTerminals::JW_RedirMessage(const QString &text)
{
    // The net edition shows the text in the server's memo through Timers. Otherwise it goes to the
    // MemoLine hook, which the installer's driver points at its own memo.
    if (NetEdition) {
        // The station that asked is told through the station link's job answers.
        if (!ClientAddress.isEmpty())
            if (IStationLink *link = Service<IStationLink>()) link->FileJobAnswer(ClientAddress + QStringLiteral("_S_HU") + text);
        if (Timers) Timers->ShowServerMemo(text);
    } else if (Hooks.MemoLine) {
        Hooks.MemoLine(text);
    }
}

// The terminal reports one enrolled item at a time, so the items are gathered by user into a
// twelve-character mask. User 42 with finger 0 and a password becomes "000042-0*********P*". An
// empty list is returned as false, the same as a failure.
bool TJwTerminals::JW_GetEnrollList(QStringList &list)
{
    IFpTermB *c = cur_;
    list.clear();
    if (!c) return false;
    try {
        c->UnitEnable(0);
        // The map lets the items of one user arrive in any order, and it sorts the finished list
        // by user number.
        QMap<QString, QString> masks;
        if (c->UnitFirstItem() == 1) {
            int user = 0, backup = 0, u1 = 0, u2 = 0;
            // A terminal that never ends its list is cut at a bound no real one reaches.
            for (int guard = 0; guard < 1000000 && c->UnitNextItem(user, backup, u1, u2) == 1; ++guard) {
                if (user < 0 || user > 999999) continue;
                const QString key = QString::asprintf("%6.6d", user);
                QString mask = masks.value(key, jwfp::EmptyMask);
                // A backup number that MarkItem refuses is not entered, so a user with no other
                // items does not appear in the list.
                if (jwfp::MarkItem(mask, backup)) masks.insert(key, mask);
            }
        }
        for (auto i = masks.cbegin(); i != masks.cend(); ++i) list << i.key() + QLatin1Char('-') + i.value();
        c->UnitEnable(1);
        return !list.isEmpty();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<GEList>") + QString::fromUtf8(e.what()));
        return false;
    }
}

// Fetches the items marked in mask and stores them. result comes back as the mask of what was
// really obtained, which may be less than was asked for. False means that nothing was obtained or
// that the card record could not be saved.
bool TJwTerminals::JW_DownloadTemp(int id, const QString &mask, QString &result)
{
    IFpTermB *c = cur_;
    result.clear();
    if (!c || mask.size() != 12) return false;
    try {
        QString fingers = mask.left(10);
        bool any = false;
        for (int i = 0; i < 10; ++i) {
            if (fingers[i] == QLatin1Char('*')) continue;
            TFpItemBuffer words;
            qint64 number = 0;
            int unused = 0;
            // The template file is written before the card record, and a finger counts only once
            // its file is saved. The record therefore lists no finger whose template failed to
            // arrive or to be stored.
            if (c->UnitGetItem(id, i, unused, words, number) == 1 && words.size() == FpItemWords && Store.SaveTemplate(id, i, words)) {
                any = true;
            } else {
                fingers[i] = QLatin1Char('*');
            }
        }
        qint64 password = 0, card = 0;
        bool gotP = false, gotC = false;
        TFpItemBuffer none;
        int unused = 0;
        if (mask[10] == QLatin1Char('P')) gotP = c->UnitGetItem(id, jwfp::PasswordItem, unused, none, password) == 1;
        if (mask[11] == QLatin1Char('C')) gotC = c->UnitGetItem(id, jwfp::CardItem, unused, none, card) == 1;
        result = fingers;
        if (!any && !gotP && !gotC) return false;
        result += (gotP ? QStringLiteral("P") : QStringLiteral("*")) + (gotC ? QStringLiteral("C") : QStringLiteral("*"));
        // The record has room for eight hex digits, so a value outside 32 bits is replaced by 0,
        // which stands for no password.
        if (password < 0 || password > 0xFFFFFFFFLL) password = 0;
        // The whole record is replaced, so items not obtained this time are no longer listed. A
        // missing card becomes ten zeros. A missing password is passed as "0" and not as a blank
        // text, because MakeCardRecord would give a blank one a random number.
        return Store.SavetoCardFile(QString::asprintf("%6.6d", id), fingers, gotC ? card : 0,
                                    QString::number(gotP ? password : 0, 16).toUpper());
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<JW.Temp>") + QString::fromUtf8(e.what()));
        return false;
    }
}

// Downloads the users of the current terminal one by one, so a switch has to come first. A user
// who fails is left out and the others go on, which means that true does not promise a complete
// download; the total in the closing message counts the successes.
bool TJwTerminals::JW_DownloadTemplates()
{
    try {
        QStringList list;
        if (!JW_GetEnrollList(list)) {
            DText(10, QStringLiteral("JW: Failed to get list of IDs"));
            return false;
        }
        // The stored list is cleared only after the terminal has given its own, so a terminal that
        // does not answer leaves the store as it was. With ZKFPMasterReaderOn set the rows are
        // kept and the downloads are added to them.
        if (NetEdition && !ZKFPMasterReaderOn && !Store.ClearZKList()) return false;
        int n = 0, entry = 0;
        for (const QString &e : list) {
            ++entry;
            // An entry such as "000042-0*********P*" has the user in its first six characters and
            // the mask from index 7, after the dash.
            const int id = e.left(6).toInt();
            QString mask;
            if (!JW_DownloadTemp(id, e.mid(7), mask)) continue;
            ++n;
            JW_RedirMessage(QString::asprintf("%6.6d", id) + QStringLiteral(" - ") + mask);
            DText(10, QStringLiteral("Downloaded: ") + QString::number(entry) + QStringLiteral(" - ") + mask);
        }
        WriteToAuditTrail(db_, QStringLiteral("J.Temp.DAll"), QStringLiteral("Total ") + QString::number(n) + QStringLiteral(" Uploaded."));
        JW_RedirMessage(QStringLiteral("Total ") + QString::number(n) + QStringLiteral(" Templates Uploaded."));
        return true;
    } catch (const std::exception &e) {
        DText(10, QStringLiteral("<JW.DTemps>") + QString::fromUtf8(e.what()));
        return false;
    }
}

// Selects the terminal and downloads all of its users, holding the unit's turn throughout.
bool TJwTerminals::JW_DownloadAll(const QString &addressText, int port)
{
    try {
        QString address;
        int ignored = 0;
        bool connected = false;
        int index = -1;
        // Only the part before the colon is used and the port found by target is ignored: the port
        // argument decides which unit is meant.
        if (!target(addressText.section(QLatin1Char(':'), 0, 0), address, ignored)) {
            DText(999, QStringLiteral("JWFP: Failed to connect: ") + addressText);
            return false;
        }
        const auto turn = CommandTurn(address, port);
        if (!SwitchToCurrentJW(QString(), address, port, connected, index)) {
            DText(999, QStringLiteral("JWFP: Failed to connect: ") + addressText);
            return false;
        }
        const bool ok = JW_DownloadTemplates();
        if (!ok) markDown();
        return ok;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<JW.DAll>") + QString::fromUtf8(e.what()));
        return false;
    }
}

// Downloads a single user by number, without reading the terminal's enrolment list first.
bool TJwTerminals::JW_DownloadOne(const QString &addressText, int port, const QString &cardId)
{
    try {
        QString address;
        int ignored = 0, id = 0;
        bool connected = false;
        int index = -1;
        if (!jwCardNumber(cardId, id)) return false;
        if (!target(addressText.section(QLatin1Char(':'), 0, 0), address, ignored)) {
            DText(999, QStringLiteral("JWFP: Failed to connect: ") + addressText);
            return false;
        }
        const auto turn = CommandTurn(address, port);
        if (!SwitchToCurrentJW(QString(), address, port, connected, index)) {
            DText(999, QStringLiteral("JWFP: Failed to connect: ") + addressText);
            return false;
        }
        QString mask;
        // The user's items are not known beforehand, so fingers 0 and 1, the password and the card
        // are asked for. Those the terminal does not give turn into stars in mask, and the stored
        // record lists no finger beyond these two.
        const bool ok = JW_DownloadTemp(id, QStringLiteral("01********PC"), mask);
        if (StdEdition && Hooks.MemoLine) Hooks.MemoLine(QString::asprintf("%6.6d", id) + QStringLiteral(" - ") + mask);
        if (!ok) markDown();
        else DText(10, QStringLiteral("JW.D.One - ") + QString::asprintf("%6.6d", id) + QStringLiteral(" - ") + mask);
        return ok;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<JW.DOne>") + QString::fromUtf8(e.what()));
        return false;
    }
}

// Lists the store's users without contacting a terminal. User 42 with fingers 0 and 1, card 12345
// and a password is shown as "1: 000042 F:01 0000012345 PIN", with the running number padded to
// four places.
QStringList TJwTerminals::UserListLines()
{
    QStringList lines;
    try {
        const QMap<QString, QString> entries = Store.CurrentEntries();
        int n = 0;
        for (auto i = entries.cbegin(); i != entries.cend(); ++i) {
            jwfp::TJwCardRecord r;
            if (!jwfp::ParseCardRecord(i.value(), r)) {
                // A damaged entry takes a number as well, so it is included in the total at the
                // end.
                lines << QString::asprintf("%4d", ++n) + QStringLiteral(": ") + i.key() + QStringLiteral(" (damaged entry)");
                continue;
            }
            QString fingers;
            for (QChar ch : r.Fingers)
                if (ch != QLatin1Char('*')) fingers += ch;
            QStringList parts;
            if (!fingers.isEmpty()) parts << QStringLiteral("F:") + fingers;
            if (r.CardNo != jwfp::NoCard) parts << r.CardNo;
            // Only the presence of a password is shown, not its value.
            if (r.Password != QLatin1String("0")) parts << QStringLiteral("PIN");
            lines << QString::asprintf("%4d", ++n) + QStringLiteral(": ") + i.key() + QLatin1Char(' ') + parts.join(QLatin1Char(' '));
        }
        lines << QStringLiteral("> Total: ") + QString::number(n) + QStringLiteral(" Users.");
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<JW.VU>") + QString::fromUtf8(e.what()));
    }
    return lines;
}
