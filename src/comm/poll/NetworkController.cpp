/*
 * Turns the event records of an OV9000 controller into the station's own 15-character records and
 * sees that they reach the journal or the store. A poll goes Start, then Step until it returns
 * true; replies leave through engine hooks, are converted against the point table and given a key
 * each, and go to the engine's journal. What is not taken there goes to Hold, which keeps it in
 * held_ and mirrors it in a file. Start hands held records on before it asks the controller again,
 * and LoadHeld brings them back from the file. The point table must be filled first, or records
 * whose point is looked up are dropped as unknown.
 */
#include "comm/poll/NetworkController.h"

#include "comm/poll/CommEngine.h"
#include "comm/wire/BusPorts.h"
#include "comm/wire/ComPort.h"
#include "comm/wire/WireProtocol.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LogEvery.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/DurableFile.h"
#include "platform/Paths.h"
#include "platform/Query.h"

#include <QFile>
#include <QSet>
#include <exception>

// The device argument is ignored, so codes are matched across the whole table, exactly and with
// regard to case. inputTag is left as it was when nothing matches.
bool TOV9000PointTable::GetOV9000Point(const QString &pointCode, const QString &, QString &inputTag) const
{
    try {
        for (const TOV9000Point &p : Entries)
            if (p.Code == pointCode) {
                inputTag = p.Tag;
                return true;
            }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<GetOV9000Point>") + ExceptionText(e));
    }
    return false;
}

QString InputPointCode(const QString &description)
{
    // "Door [010203] east" gives "010203", and "Door 1 east", having no bracket, gives "Door 1".
    // Nothing is padded or trimmed: "[0102" gives "0102", which cannot equal a six-character code.
    const qsizetype open = description.indexOf(QLatin1Char('['));
    return open < 0 ? description.left(6) : description.mid(open + 1, 6);
}

void PrepareOV9000DeviceList(StationDb &db, TOV9000PointTable &table)
{
    table.Entries.clear();
    try {
        TQuery q(db.Query1.DatabaseName);
        // The table was cleared above, so a failed query or a station without such a reader leaves
        // it empty, not with the inputs of an earlier call.
        if (!db.RunSQL(q, QStringLiteral("select tag_name from rdrmain where controller_type='OV9000'"), true) || q.Eof())
            return;
        const QString device = q.FieldByName(QStringLiteral("tag_name")).AsString().trimmed();
        q.Close();
        if (db.RunSQL(q, QStringLiteral("select * from input where attachDevice=:d"), {{QStringLiteral("d"), device}}, true)) {
            // The size is tested before each append, so the table stops at exactly MaxEntries; the
            // query has no order clause, so which inputs fall past the limit is up to the
            // database.
            for (q.First(); !q.Eof() && table.Entries.size() < TOV9000PointTable::MaxEntries; q.Next())
                table.Entries << TOV9000Point{InputPointCode(q.FieldByName(QStringLiteral("Description")).AsString()),
                                              q.FieldByName(QStringLiteral("Tag_name")).AsString().trimmed()};
        }
        q.Close();
        for (int i = 0; i < table.Entries.size(); ++i)
            err_log(QStringLiteral("OV9000Device ") + QString::number(i + 1) + QLatin1Char(':') + table.Entries[i].Code);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Kmain.PrepareOV9000>") + ExceptionText(e));
    }
}

QString OV9000PointCode(const QByteArray &record)
{
    // Positions count from 1, so at(13) reads index 12. A position past the end gives a null
    // QChar, which the loop leaves out: a short record yields a shorter code, not a read out of
    // bounds.
    const auto at = [&](int pos) { return pos <= record.size() ? QChar::fromLatin1(record.at(pos - 1)) : QChar(); };
    QString p;
    // The fourth character taken is number 14, not the next in line: if characters 13 to 18 are
    // "ABCDEF", the code is "ACDBEF". The table must hold codes in this rearranged order to match.
    for (int pos : {13, 15, 16, 14, 17, 18})
        if (!at(pos).isNull()) p += at(pos);
    return p;
}

// These three events also get their transaction code whatever the qualifier is. Event "30" ignores
// the qualifier too, but its point must still be in the table.
bool OV9000PointUnchecked(const QByteArray &e) { return e == "2B" || e == "2C" || e == "2D"; }

QChar OV9000TransCode(const QByteArray &e, const QByteArray &q)
{
    // Only qualifiers "03" and "04" keep an event's own letter; with another one the input events
    // and "2F" fall back to 'u'. So "22" with "03" gives 'm', and "22" with "01" gives 'u'. Codes
    // are compared as upper-case text, so "2b" would be unknown.
    const bool qualified = q == "03" || q == "04";
    static const std::pair<const char *, char> inputEvents[] = {{"22", 'm'}, {"23", 'n'}, {"24", 'o'}, {"26", 'p'}, {"27", 'q'}};
    for (const auto &[event, code] : inputEvents)
        if (e == event) return qualified ? QLatin1Char(code) : QLatin1Char('u');
    if (e == "2B") return QLatin1Char('v');
    if (e == "2C") return QLatin1Char('r');
    if (e == "2D") return QLatin1Char('s');
    if (e == "2F") return qualified ? QLatin1Char('t') : QLatin1Char('u');
    if (e == "30") return QLatin1Char('R');
    return {};
}

QByteArray OV9000Record(const QByteArray &line, const QString &device, const TOV9000PointTable &table)
{
    const QString p = OV9000PointCode(line);
    const QByteArray e = line.mid(18, 2);
    // The event code is characters 19 and 20, so 20 is the least length that holds it. The two
    // reads above may run on a shorter line, since both stop at its end.
    if (line.size() < 20) {
        err_log(QStringLiteral("OV9000-Short record [") + QString::fromLatin1(line) + QLatin1Char(']'));
        return {};
    }
    QString tag;
    // The tag is required by the lookup but not used afterwards; what counts is whether the point
    // is known. Unchecked events skip the lookup altogether and pass even with an empty table.
    if (!OV9000PointUnchecked(e) && !table.GetOV9000Point(p, device, tag)) {
        err_log(QStringLiteral("Unknown Sensor: ") + device + QLatin1Char(',') + p);
        return {};
    }
    const QChar c = OV9000TransCode(e, line.mid(10, 2));
    if (c.isNull()) {
        err_log(QStringLiteral("OV9000-Unknown code [") + QString::fromLatin1(e) + QLatin1Char(']'));
        return {};
    }
    // Characters 5 and 6 are left out, and the qualifier only counts through the code. With point
    // "0BCADE" in the table, "0131991230030ABCDE22" becomes "0131" + "1230" + "0BCADE" + "m", that
    // is "013112300BCADEm".
    return line.left(4) + line.mid(6, 4) + p.toLatin1() + QByteArray(1, c.toLatin1());
}

TNetworkControllerPoll::TNetworkControllerPoll(TCommEngine &engine) : engine_(engine), query_(engine.Drv)
{
    // Each reply is handed on the moment its CR comes: the controller has forgotten its
    // records, and nothing but this station's memory holds them until the journal does.
    query_.OnReply = [this] {
        if (engine_.Hooks.ProcessNetworkRecords) engine_.Hooks.ProcessNetworkRecords();
    };
}

// The line's handler holds its own share of this flag, so the flag outlives the poll and tells the
// handler not to touch it any more.
TNetworkControllerPoll::~TNetworkControllerPoll() { *alive_ = false; }

bool TNetworkControllerPoll::Start()
{
    BusPortFailed = false;
    phase_ = TPhase::Idle;
    if (!MultiCommOn) return false;
    const QString device = engine_.Device.Name;
    // Held records go first: asking the controller makes it forget what it reports, so no new
    // records are drawn while older ones still have no place to go.
    if (!handOnHeld()) {
        DTextEvery(999, QStringLiteral("OV9000 held ") + device,
                   QStringLiteral("OV9000 not asked, records of its last query still neither journalled nor stored: ") + device);
        return false;
    }
    if (!engine_.Journal.Writable()) {
        DTextEvery(999, QStringLiteral("OV9000 no journal ") + device,
                   QStringLiteral("OV9000 not asked, journal not written, its records stay on it: ") + device);
        return false;
    }
    // Remembered past the end of the exchange, because a late reply is booked to this device when
    // the engine's current device is already another.
    askedUnit_ = engine_.Device.Unit;
    askedDevice_ = device;
    // Installed once, and only if there is a hook to take the records. The handler reads
    // askedUnit_ and askedDevice_ when it runs, so it also serves controllers asked later.
    if (!engine_.Drv.StrayNetworkReply && engine_.Hooks.ProcessStrayNetworkRecords)
        engine_.Drv.StrayNetworkReply = [this, alive = alive_](const QByteArray &reply) {
            if (*alive) strayReply(reply);
        };
    try {
        // Sixteen units share a bus: units 1 to 16 give bus 1, unit 17 gives (17 - 1) / 16 + 1 =
        // 2. A bus outside the table gets a default entry, which passes through the same port and
        // baud checks below.
        const int bus = (engine_.CurrentReader.UnitNo - 1) / 16 + 1;
        const TBusPort entry = bus >= 1 && bus < int(BusPortTable.size()) ? BusPortTable[bus] : TBusPort{};
        com_ = entry.Port >= 1 && entry.Port <= 32 ? entry.Port : 1;
        const int wanted = entry.Baud == 0 ? CommBaudRate : entry.Baud;
        // A baud of 0 in the entry means the general CommBaudRate. Whatever is not in this list
        // becomes 2400, so 2400 itself also arrives by the fallback, and 115200 would too.
        baud_ = (wanted == 1200 || wanted == 4800 || wanted == 9600 || wanted == 19200 || wanted == 38400) ? wanted : 2400;
        TComPort *own = engine_.commPort();
        // The engine's own port is closed only when it will be the one reopened in Step; with an
        // OpenBusPort hook the switch is left to the hook.
        if (!engine_.Hooks.OpenBusPort && own) own->Close();
    } catch (const std::exception &e) {
        BusPortFailed = true;
        err_log(QStringLiteral("<Serial.ProcessOV9000>") + ExceptionText(e));
        return false;
    }
    // The port is given its time to settle before it is opened again: the engine's next
    // steps count it.
    phase_ = TPhase::Settle;
    clock_.start();
    return true;
}

bool TNetworkControllerPoll::Step()
{
    if (phase_ == TPhase::Settle) {
        if (!clock_.hasExpired(PortSettleMs)) return false;
        try {
            if (engine_.Hooks.OpenBusPort) {
                engine_.Hooks.OpenBusPort(com_, baud_);
            } else if (TComPort *own = engine_.commPort()) {
                ::SetCommPort(*own, com_);
                SetBaud(*own, baud_);
                own->Open();
            }
        } catch (const std::exception &e) {
            BusPortFailed = true;
            phase_ = TPhase::Idle;
            err_log(QStringLiteral("<Serial.ProcessOV9000>") + ExceptionText(e));
            // The exchange is over, though it failed: true only tells the caller to stop stepping,
            // and BusPortFailed tells the two endings apart.
            return true;
        }
        phase_ = TPhase::Reply;
        // Sent only after the port is open on the new bus; the same call then goes on to read
        // once.
        query_.Send(engine_.Device);
    }
    // In Idle there is nothing to wait for, so a further step after the end reports the end again.
    if (phase_ != TPhase::Reply) return true;
    const int records = query_.Step();
    if (records == TNetworkQuery::Waiting) return false;
    // Every reply of the wait was handed on as it ended.
    phase_ = TPhase::Idle;
    return true;
}

void TNetworkControllerPoll::strayReply(const QByteArray &reply)
{
    try {
        if (!TNetworkQuery::IsRecordsReply(reply) || askedDevice_.isEmpty()) return;
        // The reply carries a unit within its bus, 1 to 16, so the station-wide number is reduced
        // first: unit 17 becomes (17 - 1) % 16 + 1 = 1. A mismatch is only logged; the records are
        // still kept for the device last asked.
        if (TNetworkQuery::UnitOf(reply) != (askedUnit_ - 1) % 16 + 1)
            DText(999, QStringLiteral("<QueryNetworkController> late reply names unit ") + QString::number(TNetworkQuery::UnitOf(reply)) +
                           QStringLiteral(", kept for ") + askedDevice_);
        const QList<QByteArray> lines = TNetworkQuery::RecordsOf(engine_.Drv, reply);
        DText(999, QStringLiteral("<QueryNetworkController> late reply of ") + askedDevice_ + QStringLiteral(" kept: ") +
                       QString::number(lines.size()) + QStringLiteral(" records"));
        if (lines.isEmpty()) return;
        if (engine_.Hooks.ProcessStrayNetworkRecords) {
            engine_.Hooks.ProcessStrayNetworkRecords(askedUnit_, askedDevice_, lines);
            return;
        }
        for (const QByteArray &line : lines)
            TryErrLog(QStringLiteral("OV9000 record of a late reply not handed on, nothing takes it: [") + askedDevice_ + QStringLiteral("][") +
                      QString::fromLatin1(line) + QLatin1Char(']'));
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<QueryNetworkController>") + ExceptionText(e));
    }
}

void TNetworkControllerPoll::Hold(int unit, const QString &device, const QList<QByteArray> &records, const QStringList &keys)
{
    if (records.isEmpty()) return;
    // Appended before saving, since saveHeld writes the whole of held_ and not just the new group.
    held_.append(THeld{unit, device, records, keys});
    if (saveHeld()) {
        for (qsizetype i = 0; i < records.size(); ++i)
            TryErrLog(QStringLiteral("OV9000 record set aside in ") + HeldFilePath() + QStringLiteral(" until it is stored: [") + device +
                      QStringLiteral("][") + QString::fromLatin1(records[i]) + QStringLiteral("] key ") + keys.value(i));
        return;
    }
    // Only the log may still take them: each is told, so that none is lost unseen.
    for (qsizetype i = 0; i < records.size(); ++i)
        TryErrLog(QStringLiteral("OV9000 record held in memory only: [") + device + QStringLiteral("][") + QString::fromLatin1(records[i]) +
                  QStringLiteral("] key ") + keys.value(i));
}

QString TNetworkControllerPoll::HeldFilePath() { return ExeDir + QStringLiteral("NETHELD.$H$"); }

// One line a record: unit, device, key and record, the last three in hexadecimal.
bool TNetworkControllerPoll::saveHeld()
{
    const QString path = HeldFilePath();
    QString why;
    if (held_.isEmpty()) {
        // Nothing is at risk when none is held, so a file that will not go away still returns
        // true. heldOnDisk_ turns false then, which makes the next handOnHeld try the removal
        // again.
        heldOnDisk_ = !QFile::exists(path) || QFile::remove(path);
        if (!heldOnDisk_) TryErrLog(QStringLiteral("OV9000 held file not removed, its records are passed over once stored: ") + path);
        return true;
    }
    QByteArray data;
    // Hexadecimal keeps a tab or line break inside a name or record from being read as a
    // separator; "A1" is written as 4131. A missing key becomes an empty field, so a line still
    // has four.
    for (const THeld &h : std::as_const(held_))
        for (qsizetype i = 0; i < h.records.size(); ++i)
            data += QByteArray::number(h.unit) + '\t' + h.device.toUtf8().toHex() + '\t' + h.keys.value(i).toLatin1().toHex() + '\t' +
                    h.records[i].toHex() + '\n';
    heldOnDisk_ = ReplaceDurably(path, data, &why);
    if (!heldOnDisk_) {
        DTextEvery(999, QStringLiteral("OV9000 held file"),
                   QStringLiteral("OV9000 records held in memory only, ") + path + QStringLiteral(" not written: ") + why);
        engine_.ShowErrorScanMessage(held_.first().device + QStringLiteral(" - OV9000 records held in memory only"));
    }
    return heldOnDisk_;
}

void TNetworkControllerPoll::LoadHeld()
{
    QFile f(HeldFilePath());
    if (!f.exists()) return;
    if (!f.open(QIODevice::ReadOnly)) {
        TryErrLog(QStringLiteral("OV9000 held file not readable, its records wait in it: ") + f.fileName() + QStringLiteral(": ") +
                  f.errorString());
        return;
    }
    // Keys already in memory count as known, so loading twice, or a line repeated in the file,
    // does not hold a record twice.
    QSet<QString> known;
    for (const THeld &h : std::as_const(held_))
        for (const QString &k : h.keys) known.insert(k);
    int loaded = 0;
    while (!f.atEnd()) {
        const QList<QByteArray> fields = f.readLine().trimmed().split('\t');
        // A line cut short by a crash cannot be one: the file is only ever replaced whole.
        if (fields.size() != 4) continue;
        bool ok = false;
        const int unit = fields[0].toInt(&ok);
        const QString device = QString::fromUtf8(QByteArray::fromHex(fields[1]));
        const QString key = QString::fromLatin1(QByteArray::fromHex(fields[2]));
        const QByteArray record = QByteArray::fromHex(fields[3]);
        // A record without a key cannot be compared with others, so it is taken each time it
        // occurs.
        if (!ok || device.isEmpty() || record.isEmpty() || (!key.isEmpty() && known.contains(key))) continue;
        known.insert(key);
        // Neighbouring lines of the same unit and device join one group again, which keeps the
        // file's order and hands them on in one call.
        if (!held_.isEmpty() && held_.last().unit == unit && held_.last().device == device) {
            held_.last().records << record;
            held_.last().keys << key;
        } else {
            held_.append(THeld{unit, device, {record}, {key}});
        }
        ++loaded;
    }
    // Closed before the hand-on below, which may replace or remove this very file.
    f.close();
    if (loaded == 0) return;
    DText(999, QStringLiteral("OV9000 records held before the stop taken from ") + f.fileName() + QStringLiteral(": ") +
                   QString::number(loaded));
    heldOnDisk_ = true;
    RetryHeld();
}

bool TNetworkControllerPoll::RetryHeld()
{
    // During an exchange nothing is handed on; the answer only says whether something is held.
    if (phase_ != TPhase::Idle) return held_.isEmpty();
    return handOnHeld();
}

bool TNetworkControllerPoll::HandOnHeldAtStop()
{
    if (held_.isEmpty() || handOnHeld()) return true;
    // handOnHeld has just brought the file in line with what is still held, so this flag is
    // current here.
    if (heldOnDisk_) {
        // The held file keeps them for the next start.
        TryErrLog(QStringLiteral("OV9000 records still held at the stop, kept in ") + HeldFilePath() + QStringLiteral(": ") +
                  QString::number(HeldRecords()));
        // Only the memory is cleared. Calling saveHeld on the emptied list would remove the file
        // that the next start needs.
        held_.clear();
        return true;
    }
    for (const THeld &h : std::as_const(held_))
        for (qsizetype i = 0; i < h.records.size(); ++i)
            TryErrLog(QStringLiteral("OV9000 record lost at the stop, the station could keep it nowhere: [") + h.device +
                      QStringLiteral("][") + QString::fromLatin1(h.records[i]) + QStringLiteral("] key ") + h.keys.value(i));
    held_.clear();
    return false;
}

int TNetworkControllerPoll::HeldRecords() const
{
    int n = 0;
    for (const THeld &h : held_) n += int(h.records.size());
    return n;
}

// Works through the groups oldest first and stops at the first that is not taken, so later records
// do not overtake earlier ones.
bool TNetworkControllerPoll::handOnHeld()
{
    const int before = HeldRecords();
    // The held file follows what is still held, whichever way this returns.
    const struct Follow {
        TNetworkControllerPoll &poll;
        int before;
        ~Follow()
        {
            // Rewritten when records left or when the last write failed. With 5 held and 3 gone
            // in, the file is written with 2; with none gone in and a good copy on disk, it is
            // left alone.
            if (poll.HeldRecords() != before || !poll.heldOnDisk_) poll.saveHeld();
        }
    } follow{*this, before};
    while (!held_.isEmpty()) {
        THeld &h = held_.first();
        QList<QByteArray> records;
        QStringList keys;
        try {
            // The rows still wanted are gathered in separate lists, so the group stays whole if
            // the store fails halfway through the questions.
            for (qsizetype i = 0; i < h.records.size(); ++i) {
                if (engine_.AlreadyStored(h.records[i], h.keys.value(i), h.device)) continue;
                records << h.records[i];
                keys << h.keys.value(i);
            }
        } catch (const std::exception &e) {
            // The store cannot even be asked: they stay held.
            DText(999, QStringLiteral("<SR.ProcessOV9000Trans>") + ExceptionText(e));
            return false;
        }
        bool kept = true;
        try {
            engine_.HandOnJournalled(h.unit, h.device, records, keys, &kept);
        } catch (const std::exception &e) {
            DText(999, QStringLiteral("<SR.ProcessOV9000Trans>") + ExceptionText(e));
            kept = false;
        }
        if (!kept) {
            // The group shrinks to what was not stored before this try; records and keys are
            // replaced together because they are paired by index.
            h.records = records;
            h.keys = keys;
            return false;
        }
        DText(999, QStringLiteral("OV9000 records held since an earlier query handed on: ") + h.device + QLatin1Char(' ') +
                       QString::number(records.size()));
        held_.removeFirst();
    }
    return true;
}

int ProcessOV9000Trans(TCommEngine &engine, const TOV9000PointTable &table)
{
    QList<QByteArray> lines;
    try {
        TWireProtocol &drv = engine.Drv;
        drv.ClosePollFile();
        // The records as received: a poll file that could not be written (or still holds an
        // earlier reply) neither loses them nor brings back records stored before.
        engine.notePollFile(engine.Device.Name);
        lines = drv.PollRecords;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.ProcessOV9000Trans>") + ExceptionText(e));
    }
    // If reading the records failed above, the list is empty and the call is made with nothing in
    // it.
    return HandOnOV9000Lines(engine, table, engine.Device.Unit, engine.Device.Name, lines);
}

int HandOnOV9000Lines(TCommEngine &engine, const TOV9000PointTable &table, int unit, const QString &device,
                      const QList<QByteArray> &lines)
{
    QList<QByteArray> records;
    try {
        for (const QByteArray &line : lines) {
            if (line.isEmpty()) continue;
            const QByteArray record = OV9000Record(line, device, table);
            if (record.isEmpty()) continue;
            if (DebugLevel != 0) err_log(QStringLiteral("ProcesOV9000: user_data=") + QString::fromLatin1(record));
            records << record;
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.ProcessOV9000Trans>") + ExceptionText(e));
    }
    // The controller has forgotten these records: they go through the journal, and what
    // neither the journal nor the store took is held until they do.
    QStringList keys;
    // Each record gets its key once, here, and keeps it through every later try and through the
    // held file; by that key a retry can tell that a row is already stored.
    for (qsizetype i = 0; i < records.size(); ++i) keys << engine.newKey();
    bool kept = true;
    int handed = 0;
    try {
        handed = engine.HandOnJournalled(unit, device, records, keys, &kept);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.ProcessOV9000Trans>") + ExceptionText(e));
        kept = false;
    }
    if (!kept) {
        DText(999, QStringLiteral("<SR.ProcessOV9000Trans> records of ") + device +
                       QStringLiteral(" neither journalled nor stored, held; the controller is not asked again until they are"));
        // The whole list is held, even if part of it was taken before the failure: handOnHeld asks
        // AlreadyStored for each record before it hands any on again.
        engine.NetworkPoll.Hold(unit, device, records, keys);
    }
    return handed;
}
