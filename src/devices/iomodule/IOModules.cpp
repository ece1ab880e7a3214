/*
 * Runs the poll machine of the alarm I/O modules and keeps their states in memory and in a cache
 * file. Tick drives it with one request outstanding at a time: state 0 is free to send, 1 waits
 * for a reply, 3 waits to reopen the serial port and 4 pauses until the minute changes. Queued
 * output commands go before status polls. onReceived stores a matching reply, and the next Tick
 * evaluates it or times the request out. Modules are numbered from 1 in table order, and ring
 * slots from 1 to 256.
 */
#include "devices/iomodule/IOModules.h"

#include "core/Conversions.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LogEvery.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/Clock.h"
#include "platform/Compat.h"
#include "platform/DurableFile.h"
#include "platform/IniFile.h"
#include "platform/QueryFields.h"

using namespace iomodule;
using query_fields::field;
using query_fields::trimmedField;

namespace {
const QString kCacheFile = QStringLiteral("UMZ.$$$");

// Logical point 12 gives '000012', quotes included. readCache and cacheText both take the name
// from here, so the file is read back under the names it was written with.
QString cacheSection(int logicalPoint) { return QStringLiteral("'%1'").arg(logicalPoint, 6, 10, QLatin1Char('0')); }

// A cached text of the given length whose every character is one of allowed; else def.
QString cachedText(const IniFile &ini, const QString &section, const QString &key, const QString &def, const QString &allowed)
{
    const QString v = ini.ReadString(section, key, def);
    if (v.size() != def.size()) return def;
    for (const QChar c : v)
        if (!allowed.contains(c)) return def;
    return v;
}
} // namespace

TIOModules::TIOModules(StationDb &db, TIOModuleLink &link) : db_(db), link_(link)
{
    Clock = [] { return Now(); };
    // The callback holds this, so the link must deliver no more bytes once this object is gone.
    link_.Received = [this](int source, const QByteArray &bytes) { onReceived(source, bytes); };
}

QString TIOModules::CachePath() { return ExeDir + kCacheFile; }

QDateTime TIOModules::now() const { return Clock ? Clock() : Now(); }

bool TIOModules::run(TQuery &q, const QString &sql, const QVariantMap &params, bool open)
{
    q.DatabaseName = db_.Database1.DatabaseName;
    return db_.RunSQL(q, sql, params, open);
}

// ====================================================================== table and cache

void TIOModules::LoadUMZFromDB()
{
    // The units are rebuilt from the table, and a module's number is its place among the accepted
    // rows. A skipped row leaves no gap in the numbers.
    units_.clear();
    try {
        TQuery q;
        if (!run(q, QStringLiteral("select * from UMZmain"), {}, true)) {
            DText(10, QStringLiteral("UMZ.Init - 0 - OK"));
            return;
        }
        for (q.First(); !q.Eof(); q.Next()) {
            if (units_.size() >= MaxModules) {
                DText(999, QStringLiteral("Max. 16 units of UMZ only."));
                break;
            }
            IOModuleUnit u;
            u.Tag = trimmedField(q, QStringLiteral("tag_name"));
            const QString digits = trimmedField(q, QStringLiteral("IPAddr"));
            bool lpOk = false;
            const int lp = trimmedField(q, QStringLiteral("Logical_Point")).toInt(&lpOk);
            // A row the modules cannot be addressed by is skipped, not guessed at.
            if (u.Tag.isEmpty() || !lpOk || lp < 1) {
                DText(999, QStringLiteral("<UMZ.LOD> skipped UMZ row [") + u.Tag + QStringLiteral("]: bad logical point"));
                continue;
            }
            // Twelve digits are read as four groups of three, each at most 255: "192168001010"
            // passes as 192, 168, 1 and 10, while "192300001010" fails on 300. Text of 11
            // characters or fewer leaves Address empty, which puts the module on the serial port.
            if (digits.size() > 11) {
                bool digitsOk = digits.size() == 12;
                for (const QChar c : digits) digitsOk = digitsOk && c.isDigit();
                if (digitsOk) {
                    for (int i = 0; i < 4; ++i) digitsOk = digitsOk && digits.mid(3 * i, 3).toInt() <= 255;
                }
                if (!digitsOk) {
                    DText(999, QStringLiteral("<UMZ.LOD> skipped UMZ row [") + u.Tag + QStringLiteral("]: bad address ") + digits);
                    continue;
                }
                u.Address = DigitsToIP(digits);
            }
            u.Port = ModulePort;
            u.LogicalPoint = lp;
            // The cache goes first. loadPoints then overwrites Normals and Modes from the tables
            // and replaces an X in States or Presence where the point has a row, so the reverse
            // order would bring stale settings back.
            readCache(u);
            loadPoints(u);
            units_.append(u);
            // The unit must already be appended, because the argument is its module number counted
            // from 1.
            if (ServerStation) RefreshTodayTimers(int(units_.size()));
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<UMZ.LOD> ") + ExceptionText(e));
    }
    readPending();
    writePending();
    for (int m = 1; m <= Count(); ++m)
        DText(10, QString::number(m) + QStringLiteral(". UMZ #") + QString::number(Unit(m).LogicalPoint) + QLatin1Char(' ') + Unit(m).Address);
    DText(10, QStringLiteral("UMZ.Init - ") + QString::number(Count()) + QStringLiteral(" - OK"));
}

void TIOModules::readCache(IOModuleUnit &u)
{
    const IniFile ini(CachePath());
    const QString section = cacheSection(u.LogicalPoint);
    const int f1 = ini.ReadInteger(section, QStringLiteral("F1"), 0);
    // F1 also shows that the section exists: a missing one reads as 0 and leaves the unit at its
    // defaults.
    if (f1 <= 0) return; // the defaults of every cached field
    if (f1 != u.LogicalPoint) {
        DText(999, QStringLiteral("<UMZ.LOD> cache section ") + section + QStringLiteral(" names another point; ignored"));
        return;
    }
    // A fresh unit supplies both the fallback value and the required length of each cached text,
    // so a shortened or lengthened entry falls back to the default.
    const IOModuleUnit d;
    const QString hex = QStringLiteral("0123456789ABCDEFabcdef");
    u.Outputs = cachedText(ini, section, QStringLiteral("F2"), d.Outputs, hex).toUpper();
    u.StatusLevels = cachedText(ini, section, QStringLiteral("F3"), d.StatusLevels, QStringLiteral("01"));
    u.LastStatus = cachedText(ini, section, QStringLiteral("F4"), d.LastStatus, hex);
    u.States = cachedText(ini, section, QStringLiteral("F5"), d.States, QStringLiteral("XDAM01"));
    u.Presence = cachedText(ini, section, QStringLiteral("F6"), d.Presence, QStringLiteral("AX"));
    u.Modes = cachedText(ini, section, QStringLiteral("F7"), d.Modes, QStringLiteral("AS"));
    u.Normals = cachedText(ini, section, QStringLiteral("F8"), d.Normals, QStringLiteral("01"));
    const int misses = ini.ReadInteger(section, QStringLiteral("F9"), 0);
    // The count is kept because 3 means the failure was already reported; starting again from 0
    // would report the same dead module a second time.
    u.Misses = misses >= 0 && misses <= 3 ? misses : 0;
}

void TIOModules::loadPoints(IOModuleUnit &u)
{
    TQuery q;
    for (int n = 1; n <= SensorCount; ++n) {
        // The point number is bound as text, not as an integer.
        const QVariantMap p{{QStringLiteral("d"), u.Tag}, {QStringLiteral("n"), QString::number(n)}};
        const bool found = run(q, QStringLiteral("select * from input where AttachDevice=:d and AttachDevicePointNo=:n"), p, true);
        const int i = n - 1;
        if (found) {
            u.SensorTags[i] = trimmedField(q, QStringLiteral("Tag_Name"));
            u.SensorTZ[i] = trimmedField(q, QStringLiteral("Arming_TZ"));
            const QString normal = trimmedField(q, QStringLiteral("Spare1"));
            u.Normals[i] = normal.startsWith(QLatin1Char('1')) ? QLatin1Char('1') : QLatin1Char('0');
            u.Modes[i] = trimmedField(q, QStringLiteral("Operation_Mode")) == QLatin1String("Alarm") ? QLatin1Char('A') : QLatin1Char('S');
        } else {
            u.SensorTags[i].clear();
            u.SensorTZ[i] = QStringLiteral("No Acc");
            u.Normals[i] = QLatin1Char('0');
            u.Modes[i] = QLatin1Char('A');
        }
        // X marks a sensor without a known state. With a row it becomes D in Alarm mode and 0
        // otherwise; a state restored from the cache, such as 1, is left as it is.
        if (u.States[i] == QLatin1Char('X'))
            u.States[i] = !found ? QLatin1Char('X') : u.Modes[i] == QLatin1Char('A') ? QLatin1Char('D') : QLatin1Char('0');
    }
    for (int k = 1; k <= OutputCount; ++k) {
        const QVariantMap p{{QStringLiteral("d"), u.Tag}, {QStringLiteral("n"), QString::number(k)}};
        const bool found = run(q, QStringLiteral("select * from output where AttachDevice=:d and AttachDevicePointNo=:n"), p, true);
        const int i = k - 1;
        if (found) {
            u.OutputTags[i] = trimmedField(q, QStringLiteral("Tag_Name"));
            u.OutputTZ[i] = trimmedField(q, QStringLiteral("Auto_Activation_TZ"));
            const QString spare = trimmedField(q, QStringLiteral("Spare1"));
            bool ok = true;
            // An empty field means no duration and is not logged. "abc" and "-5" are both logged
            // and give 0.
            const int seconds = spare.isEmpty() ? 0 : spare.toInt(&ok);
            // A duration that is no number is left out, with its log line; the output stays.
            if (!ok || seconds < 0) DText(999, QStringLiteral("<UMZ.LOD> output ") + u.OutputTags[i] + QStringLiteral(" duration not a number: ") + spare);
            u.Countdowns[i] = ok && seconds > 0 ? seconds : 0;
            if (u.Presence[i] == QLatin1Char('X')) u.Presence[i] = QLatin1Char('A');
        } else {
            u.OutputTags[i].clear();
            u.OutputTZ[i] = QStringLiteral("No Acc");
            u.Countdowns[i] = 0;
        }
    }
}

bool TIOModules::SaveUMZToFile()
{
    try {
        const QByteArray text = cacheText();
        QString error;
        if (!ReplaceDurably(CachePath(), text, &error)) {
            DText(999, QStringLiteral("<UMZ.SAV> ") + error);
            return false;
        }
        // Updated only after the file was replaced, so a failed write still differs from cacheText
        // and saveIfChanged tries again.
        savedCache_ = text;
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<UMZ.SAV> ") + ExceptionText(e));
        return false;
    }
}

// The cache follows the modules as they change, not only at the end: after a kill the
// station starts from the levels and outputs it last saw, so it raises no event again and
// sends no output bitmap it has forgotten.
void TIOModules::saveIfChanged()
{
    // Without units nothing is written here, so a table that gave no modules does not wipe the
    // cache at a tick.
    if (units_.empty() || cacheText() == savedCache_) return;
    SaveUMZToFile();
}

// The result is both the file's content and the value saveIfChanged compares, so anything added
// here that changes at each call would cause a write per tick. The keys F1 to F9 must match those
// in readCache.
QByteArray TIOModules::cacheText() const
{
    QByteArray text;
    if (!pending_.isEmpty()) {
        text += "[Pending]\r\nCount=" + QByteArray::number(pending_.size()) + "\r\n";
        for (int i = 0; i < pending_.size(); ++i) {
            const PendingRow &r = pending_[i];
            // The tag comes last, so a bar inside it cannot shift the fields before it.
            text += "P" + QByteArray::number(i + 1) + "=" + r.key.toLatin1() + "|" + r.at.toString(QStringLiteral("yyyyMMddHHmmsszzz")).toLatin1() +
                    "|" + QByteArray::number(r.point) + "|" + QString(r.code).toLatin1() + "|" + r.tag.toUtf8() + "\r\n";
        }
    }
    {
        for (const IOModuleUnit &u : units_) {
            text += "[" + cacheSection(u.LogicalPoint).toLatin1() + "]\r\n";
            text += "F1=" + QByteArray::number(u.LogicalPoint) + "\r\n";
            text += "F2=" + u.Outputs.toLatin1() + "\r\n";
            text += "F3=" + u.StatusLevels.toLatin1() + "\r\n";
            text += "F4=" + u.LastStatus.toLatin1() + "\r\n";
            text += "F5=" + u.States.toLatin1() + "\r\n";
            text += "F6=" + u.Presence.toLatin1() + "\r\n";
            text += "F7=" + u.Modes.toLatin1() + "\r\n";
            text += "F8=" + u.Normals.toLatin1() + "\r\n";
            text += "F9=" + QByteArray::number(u.Misses) + "\r\n";
        }
    }
    return text;
}

// Returns the first module with this logical point, or 0 after a log line. Since modules count
// from 1, 0 must not be passed on to Unit.
int TIOModules::GetUMZIndex(int logicalPoint) const
{
    for (int m = 1; m <= Count(); ++m)
        if (Unit(m).LogicalPoint == logicalPoint) return m;
    DText(999, QStringLiteral("Error - UMZ Index"));
    return 0;
}

// ====================================================================== the link

bool TIOModules::Start()
{
    try {
        // The edition's own settings file, read as every other setting is.
        commPort_ = IniKeyNumber(IniKey::IOModulePort);
        const int baud = IniKeyNumber(IniKey::IOModuleBaud);
        // Any other rate falls back to 2400, which is why 2400 itself is not in the list.
        baud_ = baud == 1200 || baud == 4800 || baud == 9600 ? baud : 2400;
        DText(10, QStringLiteral("UMZ:  Comm=") + QString::number(commPort_) + QStringLiteral("  Baud=") + QString::number(baud_));
        // The first module decides for the whole station: if it has an address, the serial port is
        // not opened here, whatever the settings say.
        if (Count() > 0 && !Unit(1).Address.isEmpty()) commPort_ = 0;
        if (commPort_ <= 0) {
            if (Count() > 0) DText(10, QStringLiteral("UMZ 1 is TCP/IP-linked : ") + Unit(1).Address);
            for (int m = 2; m <= Count(); ++m) DText(10, QStringLiteral("UMZ ") + QString::number(m) + QStringLiteral(" : ") + Unit(m).Address);
            // Polling begins when Tick next sees a new minute and turns 4 into 0.
            state_ = 4;
            return true;
        }
        return serialConnect();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<UMZ.ST> ") + ExceptionText(e));
        return false;
    }
}

bool TIOModules::serialConnect()
{
    QString error;
    // Numbers outside 2 to 32 end up as COM1, so 40 opens COM1. commPort_ itself keeps the
    // configured value.
    const int port = commPort_ >= 2 && commPort_ <= 32 ? commPort_ : 1;
    if (link_.OpenSerial(port, baud_, error)) {
        DText(30, QStringLiteral("UMZ.Comm: COM") + QString::number(port) + QStringLiteral(" - OK"));
        state_ = 0;
        return true;
    }
    DText(999, QStringLiteral("<UMZ.SRCon> ") + error);
    if (commPort_ > 0) {
        link_.CloseSerial();
        // State 3 makes Tick call this method again at the next minute change.
        state_ = 3;
    }
    return false;
}

void TIOModules::End()
{
    try {
        SaveUMZToFile();
        link_.CloseSerial();
        state_ = 3;
        DText(10, QStringLiteral("UMZ - End"));
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<UMZ.End> ") + ExceptionText(e));
    }
}

void TIOModules::onReceived(int source, const QByteArray &bytes)
{
    try {
        // Each source has its own splitter, so half a reply from one socket cannot be joined to
        // bytes from another.
        TReplySplitter &s = splitters_[source];
        // The splitter's counters keep growing; these copies give the number dropped in this call.
        const int droppedBytes = s.DroppedBytes, droppedReplies = s.DroppedReplies;
        const QList<TModuleReply> replies = s.Feed(bytes);
        // A module answering garbage would write these every second: one in ten seconds
        // tells it, with the count of those left out.
        if (s.DroppedBytes != droppedBytes || s.DroppedReplies != droppedReplies)
            DTextEvery(30, QStringLiteral("UMZ noise ") + QString::number(source),
                       QStringLiteral("<UMZ.PDI> line noise dropped: ") + QString::number(s.DroppedBytes - droppedBytes) + QStringLiteral(" bytes, ") +
                           QString::number(s.DroppedReplies - droppedReplies) + QStringLiteral(" replies"),
                       10000);
        // The expected number is worked out through AddressByte, because addresses repeat after
        // 16. A unit with logical point 17 is addressed as 0xD0, and its reply reads as module 1.
        // Comparing with the logical point directly would reject it.
        for (const TModuleReply &r : replies) {
            // A reply counts only for the frame outstanding: its address and its command echo.
            const bool expected = state_ == 1 && !replyComplete_ && reqModule_ >= 1 && reqModule_ <= Count() &&
                                  r.module == ReplyModuleNumber(quint8(iomodule::AddressByte(Unit(reqModule_).LogicalPoint))) &&
                                  r.body.startsWith(reqCommand_);
            if (!expected) {
                ++DroppedReplies;
                DTextEvery(30, QStringLiteral("UMZ reply dropped ") + QString::number(source),
                           QStringLiteral("<UMZ.PDI> reply dropped (module ") + QString::number(r.module) + QStringLiteral("): ") +
                               QString::fromLatin1(r.body.toHex()),
                           10000);
                continue;
            }
            replyBody_ = r.body;
            // From here until sendRequest clears the flag, a further reply is dropped as
            // unexpected, so a repeated one cannot replace the first.
            replyComplete_ = true;
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<UMZ.PDI> ") + ExceptionText(e));
    }
}

// Makes the request the outstanding one: the req fields are what onReceived matches against and
// what handleReply and handleTimeout finish. Callers must be in state 0, or the request still
// waiting is overwritten. An unknown name or module gives false and leaves the machine idle.
bool TIOModules::sendRequest(int module, int point, const QString &name, int slot)
{
    try {
        if (module < 1 || module > Count()) {
            state_ = 0;
            return false;
        }
        IOModuleUnit &u = Unit(module);
        reqModule_ = module;
        reqPoint_ = point;
        reqName_ = name;
        reqSlot_ = slot;
        QByteArray frame;
        if (name == QLatin1String("gstat")) {
            reqCommand_ = "RQ";
            frame = StatusFrame(u.LogicalPoint);
        } else if (name == QLatin1String("onout") || name == QLatin1String("ofout")) {
            reqCommand_ = "SR";
            // The command carries the state of all 32 outputs, so the new bitmap is the last
            // confirmed one with a single bit changed. With output 1 on, "01000000", switching on
            // output 10 sends "01020000". u.Outputs changes only when the reply arrives.
            reqBitmap_ = WithOutputBit(u.Outputs, point, name == QLatin1String("onout"));
            frame = SetOutputsFrame(u.LogicalPoint, reqBitmap_.toLatin1());
        } else {
            state_ = 0;
            return false;
        }
        replyComplete_ = false;
        replyBody_.clear();
        // Slot 0 stands for a request that did not come from the ring.
        if (reqCommand_ != "RQ" && slot >= 1) ring_[slot - 1].Reply = QStringLiteral("PD");
        // Waiting before the frame leaves: a link may hand the reply back at once.
        countdown_ = 3;
        state_ = 1;
        // A refused frame still returns true. The request then runs into its timeout, which counts
        // the miss once.
        if (!link_.Send(module, u, frame)) DText(30, QStringLiteral("<UMZ.SStr> frame to UMZ ") + QString::number(module) + QStringLiteral(" not sent"));
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SUMZ> ") + ExceptionText(e));
        return false;
    }
}

// Goes round the modules and wraps from the last to 1. It needs at least one module, as with none
// it would still return 1; Tick checks that first.
int TIOModules::nextPollModule()
{
    ++pollIndex_;
    if (pollIndex_ > Count()) pollIndex_ = 1;
    return pollIndex_;
}

// Counts a missed poll. Misses goes 0, 1, 2, and the next miss sets 3 and saves event X. At 3
// neither branch applies, so a module that stays silent is reported once.
void TIOModules::updateDownCount(int module)
{
    if (module < 1 || module > Count()) return;
    IOModuleUnit &u = Unit(module);
    if (u.Misses == 2) {
        // The state first: it goes to the cache with the event.
        u.Misses = 3;
        UMZ_SaveTrans(u.Tag, QLatin1Char('X'), 0);
    } else if (u.Misses < 2) {
        ++u.Misses;
    }
}

void TIOModules::handleReply()
{
    // Tick has already checked that reqModule_ is in range.
    IOModuleUnit &u = Unit(reqModule_);
    QString text;
    if (reqCommand_ == "RQ") {
        const QString status = StatusTextOf(replyBody_);
        if (DebugLevel == 22) DText(999, QStringLiteral("UMZ.Poll - OK : ") + status);
        if (Hooks.ShowPollStatus) Hooks.ShowPollStatus(QStringLiteral("UMZ.OK"));
        if (status != u.LastStatus) {
            // Called while LastStatus still holds the previous text; the update comes after it.
            GenUMZTrans(reqModule_, status);
            // Only a text the decoder can read is kept as the module's last status, so a
            // garbled reply neither hides the next real change nor reaches the cache.
            if (IsDecodableStatus(status)) u.LastStatus = status.left(10).toUpper();
            else DText(30, QStringLiteral("<UMZ.PDI> status text not decodable: ") + status);
        }
        // A count of 3 means X was saved, so the first reply afterwards saves the matching Y. The
        // count is cleared first, so that the new state goes with the event.
        if (u.Misses > 2) {
            u.Misses = 0;
            UMZ_SaveTrans(u.Tag, QLatin1Char('Y'), 0);
        }
    } else {
        text = QString::fromLatin1(replyBody_.mid(2));
        // The reply confirms the bitmap that was sent, and the next output command builds on it.
        // Storing it at sending time would keep a change the module may not have made.
        u.Outputs = reqBitmap_;
        if (reqSlot_ >= 1) ring_[reqSlot_ - 1].Reply = QStringLiteral("OK") + text;
        const QString tag = reqPoint_ >= 1 && reqPoint_ <= OutputCount ? u.OutputTags[reqPoint_ - 1] : QString();
        if (reqName_ == QLatin1String("onout")) {
            assignOutDuration(tag, reqModule_, reqPoint_);
            UMZ_SaveTrans(tag, QLatin1Char('E'), reqPoint_);
        } else if (reqName_ == QLatin1String("ofout")) {
            UMZ_SaveTrans(tag, QLatin1Char('F'), reqPoint_);
        }
    }
    state_ = 0;
    countdown_ = 3;
    replyComplete_ = false;
}

// Ends a request without a reply. A poll adds to the module's misses; an output command does not,
// but writes TO into its slot for whoever gave it.
void TIOModules::handleTimeout()
{
    if (DebugLevel == 22 && reqCommand_ == "RQ") DText(999, QStringLiteral("UMZ.Poll - TimeOut"));
    if (reqCommand_ == "RQ") updateDownCount(reqModule_);
    else if (reqSlot_ >= 1) ring_[reqSlot_ - 1].Reply = QStringLiteral("TO");
    const IOModuleUnit &u = Unit(reqModule_);
    // At 3 misses the machine pauses until the next minute change: state 3 reopens the port for a
    // serial module, state 4 simply resumes. The state is shared, so requests to the other modules
    // wait too.
    if (u.Misses < 3) {
        state_ = 0;
    } else {
        link_.CloseSerial();
        state_ = u.Address.isEmpty() ? 3 : 4;
    }
    if (Hooks.ShowPollStatus) Hooks.ShowPollStatus(QStringLiteral("UMZ.Error"));
}

void TIOModules::Tick()
{
    // Keeps a nested call out, for instance when a hook lets events run while a tick is still
    // working.
    if (ticking_) return;
    ticking_ = true;
    try {
        const QString t = FormatDateTime(QStringLiteral("hhnnss"), now());
        // At 13:45:07 t is "134507", so minute is "45" and second is "07". Comparing for a
        // difference means that a late tick which skipped some seconds still counts as one step.
        const QString minute = t.mid(2, 2), second = t.mid(4, 2);
        if (second != lastSecond_) {
            lastSecond_ = second;
            if (countdown_ > 0) --countdown_;
            // Events the database refused are tried again each second.
            if (!pending_.isEmpty()) writePending();
            CheckTimetoOffOutput();
        }
        if (minute != lastMinute_) {
            if (state_ == 4) state_ = 0;
            else if (state_ == 3) serialConnect();
            // True in the first minute of the day; lastMinute_ keeps this to one refresh.
            if (t.left(4) == QLatin1String("0000"))
                for (int m = 1; m <= Count(); ++m) RefreshTodayTimers(m);
            lastMinute_ = minute;
        }
        if (state_ == 1 && reqModule_ >= 1 && reqModule_ <= Count()) {
            // The reply is looked at before the countdown, so one that came in during the last
            // second still counts. Both handlers may leave state 0, and the next request can then
            // go out in this same tick.
            if (replyComplete_) handleReply();
            else if (countdown_ <= 0) handleTimeout();
        }
        if (state_ == 0 && Count() > 0) {
            if (!RingEmpty()) {
                const int slot = readIndex_;
                // The slot is passed before anything is sent, so a request that fails or was
                // withdrawn is not taken again.
                readIndex_ = readIndex_ >= 256 ? 1 : readIndex_ + 1;
                const IOModuleRequestSlot r = ring_[slot - 1];
                // A request its giver gave up waiting for is not sent.
                if (r.Reply != QLatin1String("WD")) sendRequest(r.Module, r.Point, r.Name, slot);
            } else if (second != lastPollSecond_) {
                CheckArmOutTZones();
                // Limits polling to one module per clock second, although ticks come faster.
                lastPollSecond_ = second;
                const int m = nextPollModule();
                if (DebugLevel == 22)
                    DText(10, QStringLiteral("UMZ.Poll #") + QString::number(Unit(m).LogicalPoint) + QLatin1Char(' ') + Unit(m).Address);
                if (Hooks.ShowPollStatus) Hooks.ShowPollStatus(Unit(m).Tag);
                // A request that could not be set up is counted as a miss here, since false is not
                // followed by the usual timeout path.
                if (!sendRequest(m, 0, QStringLiteral("gstat"), 0)) updateDownCount(m);
            }
        }
        // Done last, so the changes made during this tick share one comparison and one write.
        saveIfChanged();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<UMZ.T1> ") + ExceptionText(e));
    }
    ticking_ = false;
}

// ====================================================================== the request ring

bool TIOModules::PutUMZCommand(int module, int point, const QString &name, int &slot)
{
    slot = 0;
    try {
        const int next = writeIndex_ >= 256 ? 1 : writeIndex_ + 1;
        // Refusing when the next slot is the one to be read keeps one slot free, so at most 255
        // requests wait. After slot 256 the next is 1.
        if (next == readIndex_) {
            DText(999, QStringLiteral("<UMZ.PCD> request ring full: ") + name + QStringLiteral(" for UMZ ") + QString::number(module) +
                           QStringLiteral(" point ") + QString::number(point) + QStringLiteral(" refused"));
            return false;
        }
        // The caller follows its request through the slot: PD while it waits, then OK with the
        // rest of the reply body, or TO after a timeout.
        ring_[writeIndex_ - 1] = {module, point, name, QStringLiteral("PD")};
        slot = writeIndex_;
        writeIndex_ = next;
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<UMZ.PCD> ") + ExceptionText(e));
        return false;
    }
}

// ====================================================================== state services

QString TIOModules::GetStatus(const QString &kind, const QString &tag) const
{
    // The first unit that has the tag answers. For a sensor, 1 gives SO and any other state, such
    // as D or 0, gives SX. An unknown tag or kind gives an empty string.
    for (const IOModuleUnit &u : units_) {
        if (kind == QLatin1String("O")) {
            const int i = u.OutputTags.indexOf(tag);
            if (i >= 0) return OutputBit(u.Outputs, i + 1) ? QStringLiteral("OO") : QStringLiteral("OX");
        } else if (kind == QLatin1String("I")) {
            const int i = u.SensorTags.indexOf(tag);
            if (i >= 0) return u.States[i] == QLatin1Char('1') ? QStringLiteral("SO") : QStringLiteral("SX");
        }
    }
    return QString();
}

bool TIOModules::GetUMZStatus(int logicalPoint, QString &text) const
{
    for (const IOModuleUnit &u : units_)
        if (u.LogicalPoint == logicalPoint) {
            // Appends to the caller's text instead of replacing it: 8 bitmap characters, then 16
            // sensor states. PutUMZStatus takes the same layout apart, so the two must change
            // together.
            text += u.Outputs + u.States;
            return true;
        }
    return false;
}

void TIOModules::PutUMZStatus(int logicalPoint, const QString &text)
{
    for (IOModuleUnit &u : units_)
        if (u.LogicalPoint == logicalPoint) {
            // A status that does not have the layout is not taken apart into wrong places.
            if (text.size() < 24 || !IsBitmap(text.left(8))) {
                DText(30, QStringLiteral("<UMZ.Gsts> bad module state for ") + QString::number(logicalPoint) + QStringLiteral(": ") + text);
                return;
            }
            u.Outputs = text.left(8).toUpper();
            // Characters after the 24th are ignored.
            u.States = text.mid(8, 16);
            saveIfChanged();
            return;
        }
}

bool TIOModules::Client_GetNextUMZ(QString &text)
{
    if (Count() == 0) return false;
    // The client poll has its own position, independent of pollIndex_. Logical point 7 is returned
    // as "0007"; without modules the text is left untouched.
    ++clientIndex_;
    if (clientIndex_ > Count()) clientIndex_ = 1;
    text = QStringLiteral("%1").arg(Unit(clientIndex_).LogicalPoint, 4, 10, QLatin1Char('0'));
    return true;
}
