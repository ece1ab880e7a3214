/*
 * Keeps the links to the mini servers and the list of devices behind them, and works off two
 * queues for them: a ring of jobs mirrored in CXQueue, and configuration jobs in GAAQueue. Start
 * loads devices and ring before it lets the timer run. Each timer call starts at most one tick,
 * which runs a ring job if one waits, and otherwise polls or, once Countdown has run out, sends
 * one configuration job. TellMSvr writes ring jobs in fixed columns that RunJob cuts apart again,
 * so the two must change together. A tick is a coroutine that can wait for a reply while the event
 * loop goes on.
 */
#include "net/minisrv/MiniServer.h"

#include "comm/trans/ReaderDevice.h"
#include "core/ClientMessages.h"
#include "net/station/CommandQueue.h"
#include "core/Conversions.h"
#include "core/StopWaits.h"
#include "core/Globals.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "core/TextScramblers.h"
#include "core/TypedServices.h"
#include "platform/Clock.h"
#include "platform/Compat.h"
#include "platform/Query.h"
#include "platform/QueryFields.h"


using query_fields::trimmedField;

namespace msv_server {
// Pads on the left to w characters but does not cut: a longer value stays whole and pushes every
// column after it to the right, so a field must fit its width.
QString rj(const QString &s, int w) { return s.rightJustified(w, QLatin1Char(' ')); }
// Columns count from 1, so pos(job, 3, 12) takes characters 3 to 14. Without len it takes all up
// to the end. The trim removes the padding that rj put in.
QString pos(const QString &s, int from, int len = -1) { return s.mid(from - 1, len).trimmed(); }
} // namespace msv_server

// Fills in just what the reader's row tells. ServerId, LineSetting and Slot stay as they were and
// are the caller's to set.
void TMsvDevice::SetReader(const TAddressedDevice &device)
{
    Tag = device.Name;
    Kind = device.Model;
    Address = AddressShownIP(device.Address);
    Point = device.Unit;
}

// Ring places count from 1 to RingSize, so the list has one element more and element 0 stays
// unused.
TMiniServer::TMiniServer(StationDb &db) : db_(db) { ring_.resize(RingSize + 1); }
// A tick still waiting for a reply ends where it stands, before the links it waits on go.
TMiniServer::~TMiniServer()
{
    // The tick's Resume guard writes to TimerEnabled and tickBusy_ when it ends, so it must end
    // while this object is still whole.
    tick_.reset();
    // Settings requests still waiting end here, while the links they use are there; their
    // clients are told they failed.
    std::list<TSetting> left;
    // The list is taken out of the member first, so a callback that looks at settings_ finds it
    // empty and not half cleared.
    left.swap(settings_);
    QList<std::function<void(const QString &)>> told;
    // The callbacks are moved out before the requests are destroyed, and called after that, so
    // none of them runs while its request still exists.
    for (TSetting &s : left) told << std::move(s.Done);
    left.clear();
    for (const auto &done : std::as_const(told))
        if (done) done(QStringLiteral("XX"));
}

// The database name is taken from Query1 at each call, so these queries follow it if it changes.
// Callers here take true from an opened select to mean that there is a row to read.
bool TMiniServer::run(TQuery &q, const QString &sql, const QVariantMap &params, bool open)
{
    q.DatabaseName = db_.Query1.DatabaseName;
    return db_.RunSQL(q, sql, params, open);
}

// A query whose failure must not be taken for "no row".
bool TMiniServer::openRows(TQuery &q, const QString &sql, const QVariantMap &params, bool &failed)
{
    // There are three outcomes: true means rows; false with failed unset means the table has none;
    // false with failed set means the question was not answered. Callers that insert or delete on
    // "no row" must look at failed first.
    q.DatabaseName = db_.Query1.DatabaseName;
    q.Close();
    q.SetSQL(sql);
    q.SetParams(params);
    try {
        q.Open();
        failed = false;
        return !q.IsEmpty();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<MS.Q> ") + QString::fromLocal8Bit(e.what()));
        failed = true;
        return false;
    }
}

void TMiniServer::Start()
{
    try {
        TMsvKey key{};
        const QString keyText = db_.DbIniText(DbIniKey::MiniServerKey);
        // A key that does not parse is not set, so the one in force stays. It is logged unless the
        // setting is blank.
        if (ParseMsvKey(keyText, key)) SetMsvKey(key);
        else if (!keyText.trimmed().isEmpty()) DText(999, QStringLiteral("<MSvr.FCr>[MiniServer] Key is not nine integers"));
        // The ring starts empty, and ReloadRing moves both indexes only after it has read a usable
        // index row. If that fails, new jobs start from place 1.
        put_ = take_ = 1;
        Countdown = 2;
        // No second equals -1, so the first tick counts as a new second and takes Countdown from 2
        // to 1.
        lastSecond_ = -1;
        InitCtrls();
        ReloadRing();
        // Turned on last, so no tick meets a half-loaded device list or ring.
        TimerEnabled = true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<MSvr.FCr>") + QString::fromLocal8Bit(e.what()));
    }
}

// Slots count from 1 while the vector counts from 0. Any slot outside the known links gives null,
// including the number SR_AddMSvrIdx hands out for a server past the limit.
TMiniServerLink *TMiniServer::Link(int slot) const
{
    return slot >= 1 && slot <= int(links_.size()) ? links_[size_t(slot - 1)].get() : nullptr;
}

// False means the id is already known, and slot is then left untouched. True does not yet mean
// there is a link: with the list full, slot comes back as one past the last, so callers must check
// it against MaxServers before they call Link.
bool TMiniServer::SR_AddMSvrIdx(const QString &id, int &slot)
{
    int existing = 0;
    if (GetMSvrIdx(id, existing)) return false;
    if (int(links_.size()) >= MaxServers) {
        slot = int(links_.size()) + 1;
        return true; // a ninth: counted by the caller, never served
    }
    links_.push_back(std::make_unique<TMiniServerLink>(int(links_.size()) + 1, id));
    slot = int(links_.size());
    DText(10, QStringLiteral("SR.MS.GSvr: ") + QString::number(slot) + QStringLiteral(" - ") + id);
    return true;
}

// Ids are compared exactly, case included. When none matches, slot keeps the value the caller gave
// it.
bool TMiniServer::GetMSvrIdx(const QString &id, int &slot) const
{
    for (const auto &l : links_)
        if (l->Id == id) {
            slot = l->Slot;
            return true;
        }
    return false;
}

void TMiniServer::addLink(const QString &id, const QString &mIp, int &slot, const QString &logTag)
{
    slot = 0;
    // An id that already has a link also ends here, with slot left at 0, so callers look it up
    // with GetMSvrIdx first.
    if (!SR_AddMSvrIdx(id, slot) || slot < 1 || slot > MaxServers) return;
    TMiniServerLink *link = Link(slot);
    const TMsvLineSetting setting = MsvLineSetting(mIp);
    std::unique_ptr<ILine> line = Hooks.MakeLine ? Hooks.MakeLine(setting) : std::make_unique<TSerialMsvLine>(setting);
    link->SetLine(std::move(line));
    DText(10, logTag + QString::number(slot) + QStringLiteral(" : ") + mIp);
    // A line that does not open is only logged. The link stays registered with its slot, so
    // devices can still be attached to it.
    try {
        if (link->Line() && link->Line()->Open())
            DText(0, QStringLiteral("MS.SR.COM ") + QString::number(setting.Port) + QStringLiteral(" (") + QString::number(setting.Baud) +
                         QStringLiteral(")  Open - OK"));
        else
            DText(10, QStringLiteral("<MS.SetS>COM") + QString::number(setting.Port) + QStringLiteral(" does not open"));
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<MS.SetS>") + QString::fromLocal8Bit(e.what()));
    }
}

void TMiniServer::InitCtrls()
{
    try {
        TQuery servers, devs, q;
        if (!run(servers, QStringLiteral("select * from MSvr"), {}, true)) {
            DText(10, QStringLiteral("MSvr.Init: 0 Doors/UMZ"));
            return;
        }
        for (servers.First(); !servers.Eof(); servers.Next()) {
            const QString id = trimmedField(servers, QStringLiteral("M_ID"));
            const QString mIp = trimmedField(servers, QStringLiteral("M_IP"));
            int known = 0;
            const bool registered = GetMSvrIdx(id, known);
            // Checked before the devices are read, so the devices of a server past the limit do
            // not use up places in the device list.
            if (!registered && int(links_.size()) >= MaxServers) {
                DText(10, QStringLiteral("MS.InitC> more than 8 mini servers, ") + id + QStringLiteral(" not served"));
                continue;
            }
            // The link is made further down, at the first device that is found, so a server
            // without devices gets none here. RefreshMSvr can add one later.
            if (!run(devs, QStringLiteral("select * from MSvrDev where M_ID=:id"), {{QStringLiteral("id"), id}}, true)) continue;
            for (devs.First(); !devs.Eof(); devs.Next()) {
                const QString tag = trimmedField(devs, QStringLiteral("DevName"));
                TMsvDevice d;
                d.ServerId = id;
                d.LineSetting = mIp;
                d.Tag = tag;
                // A name is looked for among the readers first and then in UMZMain, so one present
                // in both tables is loaded as a reader.
                if (run(q, QStringLiteral("select * from rdrmain where tag_name=:t"), {{QStringLiteral("t"), tag}}, true)) {
                    d.SetReader(ReaderRowDevice(q, tag, 0));
                } else if (run(q, QStringLiteral("select * from UMZMain where tag_name=:t"), {{QStringLiteral("t"), tag}}, true)) {
                    d.Kind = QStringLiteral("UMZ");
                    d.Address = AddressShownIP(trimmedField(q, QStringLiteral("IPAddr")));
                    d.Point = trimmedField(q, QStringLiteral("Logical_Point")).toInt();
                } else {
                    DText(10, QStringLiteral("MS.InitC> unknown device ") + tag + QStringLiteral(" of ") + id);
                    continue;
                }
                if (devices_.size() >= MaxDevices) {
                    DText(10, QStringLiteral("MS.InitC> more than 640 devices, ") + tag + QStringLiteral(" not loaded"));
                    continue;
                }
                int slot = 0;
                // The first device of a server makes its link, and the later ones find the slot by
                // id. The slot is checked next because addLink can leave it at 0 or past the
                // limit.
                if (!GetMSvrIdx(id, slot)) addLink(id, mIp, slot, QStringLiteral("MS.Add.Serial: "));
                if (slot < 1 || slot > MaxServers) continue;
                d.Slot = slot;
                devices_ << d;
            }
        }
        DText(10, QStringLiteral("MSvr.Init: ") + QString::number(devices_.size()) + QStringLiteral(" Doors/UMZ"));
        // Runs after the links exist, since a server recorded as down can only be marked through
        // its link. Servers without one are passed over.
        if (run(q, QStringLiteral("select * from flrdet where point_type='MSvr' and state='DOWN'"), {}, true)) {
            for (q.First(); !q.Eof(); q.Next()) {
                const QString id = trimmedField(q, QStringLiteral("Point_Tag"));
                int slot = 0;
                if (GetMSvrIdx(id, slot)) {
                    DText(10, QStringLiteral("Found Msvr Down: ") + id);
                    Link(slot)->Health = 0;
                }
            }
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("MS.InitC>") + QString::fromLocal8Bit(e.what()));
    }
}

// The request is taken by value because the coroutine can outlive the caller's expression. The
// reply is a reference and must live until the task has ended. An exception from the link becomes
// false, like any other failure.
TDevTask<bool> TMiniServer::SendServerAsync(int slot, QByteArray request, QByteArray &reply)
{
    reply.clear();
    TMiniServerLink *link = Link(slot);
    if (!link) {
        DText(10, QStringLiteral("Commp ") + QString::number(slot) + QStringLiteral(" is nil"));
        co_return false;
    }
    bool ok = false;
    try {
        ok = co_await link->SendAsync(request, reply);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SSvr>") + QString::fromLocal8Bit(e.what()));
    }
    co_return ok;
}

bool TMiniServer::SendServer(int slot, const QByteArray &request, QByteArray &reply)
{
    TMiniServerLink *link = Link(slot);
    // The bound is the sum of the link's own waits plus 5000 ms, so the link's timeouts run out
    // before this one does. Without a link the task ends at once, and a short bound is enough.
    return WaitNested(SendServerAsync(slot, request, reply), link ? link->MaxQuietWaitMs + link->WriteWaitMs + link->ReplyWaitMs + 5000 : 1000, false);
}

// ---- the command ring ----

bool TMiniServer::TellMSvr(const QString &tag, const QString &code, const QString &data, QString &reply, const QString &client)
{
    using msv_server::rj;
    // Nothing is sent here, so reply stays empty. What a job brings back comes later, through
    // PendingText or a message to the client, when RunJob runs it.
    reply.clear();
    try {
        DText(10, QStringLiteral("MS.Tell: ") + tag + QLatin1Char(',') + code + QLatin1Char(',') + data);
        QString c = code;
        // For all devices the code picks the kind of job: AC becomes $2, DC becomes $6, and
        // anything else $7, which carries the original code along in its last column.
        if (tag == QLatin1String("_*ALL*_")) {
            if (code == QLatin1String("AC")) c = QStringLiteral("$2");
            else if (code == QLatin1String("DC")) c = QStringLiteral("$6");
            else c = QStringLiteral("$7");
        }
        // These codes are reported as done without a job being put in the ring.
        if (c == QLatin1String("J1") || c == QLatin1String("J2") || c == QLatin1String("J3") || c == QLatin1String("J4")) return true;
        QString job, remark;
        if (c == QLatin1String("$1")) {
            // Columns: kind in 1 to 2, tag in 3 to 14, client in 15 to 29. RunJob reads them back
            // with pos(job, 3, 12) and pos(job, 15, 15).
            job = QStringLiteral("$1") + rj(tag, 12) + rj(client, 15);
            remark = QStringLiteral("Install All Cards to ") + tag;
        } else if (c == QLatin1String("$2")) {
            job = QStringLiteral("$2") + rj(data, 6) + rj(client, 15);
            remark = QStringLiteral("Install ") + data + QStringLiteral(" to All Controllers");
        } else if (c == QLatin1String("$6")) {
            job = QStringLiteral("$6") + rj(data, 6) + rj(client, 15);
            remark = QStringLiteral("Remove ") + data + QStringLiteral(" from All Controllers");
        } else if (c == QLatin1String("$7")) {
            // The original code goes in here, not c, which has already been replaced by $7 for a
            // job to all.
            job = QStringLiteral("$7") + rj(client, 15) + code;
            remark = QStringLiteral("Send Cmd to All Controllers");
        } else if (c == QLatin1String("$8")) {
            job = QStringLiteral("$8") + rj(client, 15) + tag;
            remark = QStringLiteral("On/off output");
        } else if (c == QLatin1String("$9") || c == QLatin1String("$A")) {
            job = c + rj(client, 15) + data;
            remark = c == QLatin1String("$9") ? QStringLiteral("Ins Card") : QStringLiteral("Del Card");
        } else if (c == QLatin1String("$V")) {
            job = QStringLiteral("XDV1") + rj(client, 15) + rj(tag, 12) + data;
        } else {
            // The code must be two characters long: it fills columns 3 to 4, so that client starts
            // at 5, tag at 20 and data at 32. The remark stays empty for this kind.
            job = QStringLiteral("XC") + c + rj(client, 15) + rj(tag, 12) + data;
        }
        return PutCmd(job, remark);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<MS.TM>") + QString::fromLocal8Bit(e.what()));
        return false;
    }
}

int TMiniServer::CmdCount() const
{
    // The difference turns negative once put_ has wrapped. With 500 places, put_ 3 and take_ 499
    // give -496, and adding 500 gives 4 jobs: places 499, 500, 1 and 2.
    const int n = put_ - take_;
    return n < 0 ? n + RingSize : n;
}

QStringList TMiniServer::RingJobs() const
{
    QStringList jobs;
    for (int i = take_; i != put_; i = i % RingSize + 1) jobs << ring_.value(i);
    return jobs;
}

bool TMiniServer::dbKeep(int index, const QString &type, const QString &remark, const QString &data, QChar op)
{
    try {
        TQuery q;
        const QVariantMap key{{QStringLiteral("i"), QString::number(index)}, {QStringLiteral("t"), type}};
        if (op == QLatin1Char('G')) return run(q, QStringLiteral("delete from CXQueue where C_Idx=:i and C_Type=:t"), key, false);
        const QString scrambled = HexScramble(data);
        bool failed = false;
        const bool exists = openRows(q, QStringLiteral("select * from CXQueue where C_Idx=:i and C_Type=:t"), key, failed);
        // Without this a failed lookup would look like a missing row, and the insert below could
        // add a second row for the same key.
        if (failed) return false;
        QVariantMap p = key;
        p.insert(QStringLiteral("d"), scrambled);
        // A reused index gets the new job's remark too, so the table never describes an old job.
        if (exists && op == QLatin1Char('P') && type == QLatin1String("I"))
            return run(q, QStringLiteral("update CXQueue set C_Data=:d where C_Idx=:i and C_Type=:t"), p, false);
        if (exists) {
            p.insert(QStringLiteral("r"), query_fields::text(remark));
            return run(q, QStringLiteral("update CXQueue set C_Data=:d, C_Remark=:r where C_Idx=:i and C_Type=:t"), p, false);
        }
        p.insert(QStringLiteral("r"), query_fields::text(remark));
        return run(q, QStringLiteral("insert into CXQueue(C_Idx,C_Type,C_data,C_Remark) values(:i,:t,:d,:r)"), p, false);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<MS.DBK>") + QString::fromLocal8Bit(e.what()));
        return false;
    }
}

bool TMiniServer::writeIndexRow()
{
    // Four numbers, six characters each. With put_ 12 and take_ 7 the text begins with 12 and 7,
    // each padded to six, and ReloadRing reads characters 1 to 6 and 7 to 12. It does not read the
    // last two numbers.
    return dbKeep(0, QStringLiteral("I"), QString(), Format(QStringLiteral("%6d%6d%6d%6d"), put_, take_, 1, 1), QLatin1Char('P'));
}

bool TMiniServer::PutCmd(const QString &job, const QString &remark)
{
    // The place after the last is the first: from 500 it goes to 1. With put_ 499 and take_ 500,
    // next is 500 and equals take_, so the job is refused with 499 waiting.
    const int next = put_ % RingSize + 1;
    if (next == take_) {
        // The ring keeps 499 waiting jobs; the one that would make it look empty is refused.
        DText(999, QStringLiteral("<MS.PutCmd> Buffer Overflow !"));
        return false;
    }
    // The row first: a job the table does not hold would not survive a restart.
    if (!dbKeep(put_, QStringLiteral("F"), remark, job, QLatin1Char('P'))) {
        DText(999, QStringLiteral("<MS.PutCmd> job not stored, refused: ") + job);
        return false;
    }
    const int old = put_;
    // writeIndexRow stores the member, so put_ has to move before the call and back again if the
    // write fails. The job's row is then removed as well. Should that removal fail, the row lies
    // outside the stored range and the next job put at this place overwrites it.
    put_ = next;
    if (!writeIndexRow()) {
        put_ = old;
        dbKeep(old, QStringLiteral("F"), QString(), QString(), QLatin1Char('G'));
        DText(999, QStringLiteral("<MS.PutCmd> index not stored, job refused: ") + job);
        return false;
    }
    ring_[old] = job;
    return true;
}

// Removes the job before the caller has run it. The tick uses PeekCmd and DoneCmd instead, so that
// a job stays stored while it runs.
QString TMiniServer::GetCmd()
{
    if (put_ == take_) return QString();
    const QString job = PeekCmd();
    DoneCmd();
    return job;
}

// Empty can mean an empty ring or a place whose job was lost. CmdCount tells the two apart.
QString TMiniServer::PeekCmd() const { return put_ == take_ ? QString() : ring_.value(take_); }

// The ring moves on even when the table cannot be changed, so a database fault does not make the
// same job run again and again in this run. If only the index row is stale, the next start finds
// the place without its job row and skips it.
void TMiniServer::DoneCmd()
{
    if (put_ == take_) return;
    if (!dbKeep(take_, QStringLiteral("F"), QString(), QString(), QLatin1Char('G')))
        DText(999, QStringLiteral("<MS.DBK> row ") + QString::number(take_) + QStringLiteral(" not removed"));
    ring_[take_].clear();
    take_ = take_ % RingSize + 1;
    if (!writeIndexRow()) DText(999, QStringLiteral("<MS.DBK> index row not rewritten"));
}

bool TMiniServer::ReloadRing()
{
    try {
        TQuery q;
        bool failed = false;
        // No index row means that nothing was stored yet, which is a success with an empty ring.
        // Only a failed query gives false.
        if (!openRows(q, QStringLiteral("select * from CXQueue where C_Idx='0' and C_Type='I'"), {}, failed)) return !failed;
        const QString index = HexUnscramble(trimmedField(q, QStringLiteral("C_data")));
        bool okPut = false, okTake = false;
        const int put = index.mid(0, 6).trimmed().toInt(&okPut);
        const int take = index.mid(6, 6).trimmed().toInt(&okTake);
        // Both indexes must lie within the ring. Otherwise the loop below might never meet put, or
        // would write outside the list.
        if (!okPut || !okTake || put < 1 || put > RingSize || take < 1 || take > RingSize) {
            DText(999, QStringLiteral("<MS.DBK> index row unreadable, ring starts empty"));
            return false;
        }
        if (!openRows(q, QStringLiteral("select * from CXQueue where C_Type='F'"), {}, failed) && failed) return false;
        // The rows come in no set order, so they are collected by index first and then put in
        // place by walking the ring from take to put.
        QHash<int, QString> rows;
        for (q.First(); !q.Eof(); q.Next())
            rows.insert(trimmedField(q, QStringLiteral("C_Idx")).toInt(), HexUnscramble(trimmedField(q, QStringLiteral("C_data"))));
        put_ = take_ = take;
        int kept = 0;
        for (int i = take; i != put; i = i % RingSize + 1) {
            // put_ moves along with the loop, so if an exception breaks it off, the ring still
            // covers just the places filled so far. A missing job keeps its empty place, which
            // leaves the order of the others unchanged.
            put_ = i % RingSize + 1;
            ring_[i] = rows.value(i);
            if (ring_[i].isEmpty()) DText(10, QStringLiteral("MS.Ring: job ") + QString::number(i) + QStringLiteral(" missing"));
            else ++kept;
        }
        put_ = put;
        // Rows without a job are skipped when taken.
        if (kept) DText(10, QStringLiteral("MS.Ring: ") + QString::number(kept) + QStringLiteral(" jobs kept from the last run"));
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<MS.DBK>") + QString::fromLocal8Bit(e.what()));
        return false;
    }
}

// ---- GAAQueue ----

bool TMiniServer::DB_PutCmd(const QString &job)
{
    try {
        // The id is a time stamp of 15 digits, and DB_GetCmd sorts by it within one priority. As
        // the ids have equal length, comparing them as text orders them as numbers. If the last id
        // ends in 041 and the new one is the same or earlier, as after a clock set back, the new
        // one becomes the last plus one, ending in 042.
        QString id = FormatDateTime(QStringLiteral("yymmddhhnnsszzz"), Now());
        // Two jobs within one millisecond keep their order and both their rows.
        if (!lastGaaId_.isEmpty() && id <= lastGaaId_) id = QString::number(lastGaaId_.toLongLong() + 1).rightJustified(15, QLatin1Char('0'));
        TQuery q;
        if (!run(q, QStringLiteral("insert into GAAQueue(G_ID,G_Prio,G_data) values(:id,'55',:d)"),
                 {{QStringLiteral("id"), id}, {QStringLiteral("d"), HexScramble(job)}}, false))
            return false;
        // Kept only once the row is in the table, so a failed insert does not use up an id.
        lastGaaId_ = id;
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<MSvr.DBP>") + QString::fromLocal8Bit(e.what()));
        return false;
    }
}

// Reads the first row by priority and id and leaves it in the table. The caller removes it or
// moves it back by its id. False covers an empty queue and a failed query alike.
bool TMiniServer::DB_GetCmd(QString &id, QString &job)
{
    try {
        TQuery q;
        if (!run(q, QStringLiteral("select * from GAAQueue order by G_Prio,G_ID"), {}, true)) return false;
        id = trimmedField(q, QStringLiteral("G_ID"));
        job = HexUnscramble(trimmedField(q, QStringLiteral("G_data")));
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Msvr.DBG>") + QString::fromLocal8Bit(e.what()));
        return false;
    }
}

bool TMiniServer::DB_DelCmd(const QString &id)
{
    TQuery q;
    const bool ok = run(q, QStringLiteral("delete from GAAQueue where G_ID=:id"), {{QStringLiteral("id"), id}}, false);
    if (!ok) DText(999, QStringLiteral("<Msvr.DBD>") + id);
    return ok;
}

// Priorities sort upward, so a higher one puts the job further back: jobs start at 55, and one set
// to 56 waits behind all those still at 55.
bool TMiniServer::DB_SetCmdPrio(const QString &id, const QString &prio)
{
    TQuery q;
    const bool ok = run(q, QStringLiteral("update GAAQueue set g_prio=:p where G_ID=:id"), {{QStringLiteral("p"), prio}, {QStringLiteral("id"), id}}, false);
    if (!ok) DText(999, QStringLiteral("<Msvr.DBP>") + id);
    return ok;
}

// True means the job is finished with, whether sent or removed as hopeless; false means it stays
// for another try. The tick waits 2 seconds after the first and 5 after the second. Both arguments
// are copies because the job can wait for a reply.
TDevTask<bool> TMiniServer::DB_ExecCmd(QString id, QString job)
{
    using msv_server::pos;
    try {
        DText(10, QStringLiteral("MS.Q.Ex ") + job);
        const QString code = job.left(2);
        // Columns: code in 1 to 2, mini server in 3 to 14, tag in 15 to 26, attached device in 27
        // to 38.
        const QString msId = pos(job, 3, 12);
        const QString tag = pos(job, 15, 12);
        const QString attached = pos(job, 27, 12);
        static const QStringList kinds{"R1", "R2", "E1", "E2", "O1", "O2", "I1", "I2"};
        if (!kinds.contains(code)) {
            // No request carries this job: it would stand at the head of the queue for ever.
            DText(10, QStringLiteral("MS.Q.Ex: no request for ") + code + QStringLiteral(" - ") + tag + QStringLiteral(" - Cmd removed"));
            DB_DelCmd(id);
            co_return true;
        }
        int slot = 0;
        bool result = false;
        if (GetMSvrIdx(msId, slot) && slot <= MaxServers) {
            TQuery q;
            QByteArray request;
            const QVariantMap t{{QStringLiteral("t"), tag}};
            // Removes a job whose tag has no row to build a request from. It returns true so that
            // the caller can set cancelled in the same statement. Captures by reference are fine
            // here, as it is called only before the first wait.
            auto cancel = [&](const QString &what) {
                DText(999, QStringLiteral("MS.Q.Ex: Not such ") + what + QStringLiteral(" - ") + tag + QStringLiteral(" - Cmd cancelled"));
                DB_DelCmd(id);
                return true;
            };
            bool cancelled = false;
            if (code == QLatin1String("R1")) {
                if (!run(q, QStringLiteral("select spare3,logical_point,controller_type from rdrmain where tag_name=:t"), t, true)) cancelled = cancel(QStringLiteral("device"));
                else {
                    const TAddressedDevice device = ReaderRowDevice(q, tag, 0);
                    request = msv_request::CtrlA(tag, device.Address, QString::number(device.Unit), device.Model);
                }
            } else if (code == QLatin1String("E1")) {
                if (!run(q, QStringLiteral("select IPAddr,logical_point from UMZMain where tag_name=:t"), t, true)) cancelled = cancel(QStringLiteral("UMZ"));
                else request = msv_request::UmzA(tag, trimmedField(q, QStringLiteral("IPAddr")), trimmedField(q, QStringLiteral("logical_point")));
            } else if (code == QLatin1String("O1")) {
                if (!run(q, QStringLiteral("select * from Output where tag_name=:t"), t, true)) cancelled = cancel(QStringLiteral("Output"));
                else request = msv_request::OutA(tag, trimmedField(q, QStringLiteral("Auto_Activation_TZ")), trimmedField(q, QStringLiteral("spare1")),
                                            trimmedField(q, QStringLiteral("AttachDevicePointNo")), trimmedField(q, QStringLiteral("AttachDevice")));
            } else if (code == QLatin1String("I1")) {
                if (!run(q, QStringLiteral("select * from Input where tag_name=:t"), t, true)) cancelled = cancel(QStringLiteral("Input"));
                else request = msv_request::InpA(tag, trimmedField(q, QStringLiteral("Arming_TZ")), trimmedField(q, QStringLiteral("spare1")),
                                            trimmedField(q, QStringLiteral("Operation_Mode")), trimmedField(q, QStringLiteral("AttachDevicePointNo")),
                                            trimmedField(q, QStringLiteral("AttachDevice")));
            } else if (code == QLatin1String("R2")) {
                request = msv_request::CtrlD(tag);
            } else if (code == QLatin1String("E2")) {
                request = msv_request::UmzD(tag);
            } else if (code == QLatin1String("O2")) {
                request = msv_request::OutD(tag, attached);
            } else {
                request = msv_request::InpD(tag, attached);
                DText(10, QStringLiteral("MS.I2: ") + attached + QStringLiteral(",sD=") + QString::fromLatin1(request));
            }
            if (cancelled) co_return true;
            QByteArray reply;
            if (co_await SendServerAsync(slot, request, reply)) {
                DB_DelCmd(id);
                DText(10, QStringLiteral("MS.Q.Ex: OK"));
                result = true;
            } else {
                DText(10, QStringLiteral("MS.Q.Ex: XX"));
                // The failed job goes behind those still at 55, so one mini server that does not
                // answer does not hold up the jobs of the others.
                DB_SetCmdPrio(id, QStringLiteral("56"));
                result = false;
            }
        } else {
            TQuery q;
            bool failed = false;
            // There is no link for this server. If the table does not list it either, the job can
            // go nowhere and is removed. If the query failed, that is not known, so the job is
            // kept.
            if (!openRows(q, QStringLiteral("select * from MSvr where M_ID=:id"), {{QStringLiteral("id"), msId}}, failed)) {
                if (failed) co_return false;
                DText(10, QStringLiteral("MS.Q.Ex: Phantom ") + msId + QStringLiteral(" - cmd removed."));
                DB_DelCmd(id);
                co_return true;
            }
            result = false;
        }
        // For a listed server without a link, an R1 job gets its link made here. The result is
        // still false, so the job stays, and a later try sends it over the new link.
        RefreshMSvr(msId, tag, code);
        co_return result;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<MSvr.Ex>") + QString::fromLocal8Bit(e.what()));
    }
    co_return false;
}

// Brings the device list and the links in line with a job. For a server with a link, R2 removes
// the device and R1 adds it or reads it again. For one without, R1 or S1 makes the link alone, and
// the device follows when the R1 job is tried again. The step number goes into the log to show how
// far it got before an exception.
void TMiniServer::RefreshMSvr(const QString &id, const QString &tag, const QString &code)
{
    QString step = QStringLiteral("001");
    try {
        int slot = 0;
        if (GetMSvrIdx(id, slot)) {
            step = QStringLiteral("002");
            qsizetype at = -1;
            for (qsizetype i = 0; i < devices_.size(); ++i)
                if (devices_[i].Tag == tag) {
                    at = i;
                    break;
                }
            if (code == QLatin1String("R2")) {
                if (at >= 0) devices_.removeAt(at);
            } else if (code == QLatin1String("R1")) {
                step = QStringLiteral("003");
                TQuery q;
                if (run(q, QStringLiteral("select * from rdrmain where tag_name=:t"), {{QStringLiteral("t"), tag}}, true)) {
                    if (at < 0 && devices_.size() < MaxDevices) {
                        TMsvDevice d;
                        d.ServerId = id;
                        // The first device's setting is only a fallback. The loop replaces it with
                        // that of a device on the same server, if there is one.
                        d.LineSetting = devices_.isEmpty() ? QString() : devices_.first().LineSetting;
                        for (const TMsvDevice &o : devices_)
                            if (o.ServerId == id) d.LineSetting = o.LineSetting;
                        devices_ << d;
                        at = devices_.size() - 1;
                    }
                    if (at >= 0) {
                        TMsvDevice &d = devices_[at];
                        d.ServerId = id;
                        d.SetReader(ReaderRowDevice(q, tag, 0));
                        d.Slot = slot;
                    }
                }
            }
            return;
        }
        step = QStringLiteral("005");
        if ((code == QLatin1String("R1") || code == QLatin1String("S1")) && int(links_.size()) < MaxServers) {
            TQuery q;
            if (run(q, QStringLiteral("select * from MSvr where M_ID=:id"), {{QStringLiteral("id"), id}}, true)) {
                step = QStringLiteral("006");
                addLink(id, trimmedField(q, QStringLiteral("M_IP")), slot, QStringLiteral("MS.Add.Ref: "));
            } else {
                DText(999, QStringLiteral("NO such MiniServer: ") + id);
            }
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<RMsvr>") + QString::fromLocal8Bit(e.what()) + QLatin1Char(' ') + step);
    }
}

void TMiniServer::CheckQNow()
{
    DText(10, QStringLiteral("Check Q now"));
    // One and not zero: the next change of second takes it to 0, and that tick looks at the queue
    // if no ring job waits. A count already lower is left alone.
    if (Countdown > 1) Countdown = 1;
}

// ---- the scheduler ----

void TMiniServer::Timer1Timer()
{
    // A client's settings request holds a mini server's line for its one exchange: the tick
    // waits for its end rather than meet the line busy.
    if (!TimerEnabled || tickBusy_ || !settings_.empty()) return;
    // The timer is off while a tick works and on again however the tick ends. A tick that
    // waits for a mini server's reply goes on from the event loop when it comes; this call
    // returns at once.
    tickBusy_ = true;
    // Both flags are set before tick is called, so that its Resume guard, which turns them back,
    // has the last word however soon the tick ends.
    TimerEnabled = false;
    tick_ = tick();
}

// Does one piece of work per call. Ring jobs come first, then polls while Countdown is above 0,
// then one configuration job. The result is of no use to the timer; the state that counts is in
// the members.
TDevTask<bool> TMiniServer::tick()
{
    // A guard rather than code at the end, because the tick can leave by several returns, by an
    // exception, or by being destroyed while it waits. Without it the timer would stay off for
    // good.
    struct Resume {
        TMiniServer &s;
        ~Resume()
        {
            s.TimerEnabled = true;
            s.tickBusy_ = false;
        }
    } resume{*this};
    try {
        const int second = Time().second();
        // Countdown drops once per tick that sees a new second, however many ticks fall within
        // that second. Ring jobs do not stop the count, so it can fall below 0, and the first tick
        // with an empty ring then goes straight to the configuration queue.
        if (second != lastSecond_) {
            lastSecond_ = second;
            --Countdown;
        }
        // The job leaves the ring (and its table row) only once it has run: a station that
        // stops during a job finds it waiting again at the next start.
        if (CmdCount() > 0) {
            const QString job = PeekCmd();
            // The job is a copy, and PutCmd moves only put_, so jobs added while this one waits do
            // not change which one DoneCmd removes. An empty place is removed as well, and the
            // tick then goes on to other work.
            if (!job.isEmpty()) co_await RunJob(job);
            DoneCmd();
            if (!job.isEmpty()) co_return true;
        }
        // Transaction polls, and every couple of seconds (sooner after CheckQNow) one
        // configuration job; a job that stays waits longer than one that ended.
        if (Countdown > 0) {
            co_await PollNext();
            co_return true;
        }
        QString id, cmd;
        if (DB_GetCmd(id, cmd)) {
            Countdown = co_await DB_ExecCmd(id, cmd) ? 2 : 5;
            co_return true;
        }
        // With nothing in the configuration queue the turn goes to a poll, and the queue is looked
        // at again after 2 seconds.
        co_await PollNext();
        Countdown = 2;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<MS.T1>") + QString::fromLocal8Bit(e.what()));
    }
    co_return true;
}

// Cuts a job apart by the columns TellMSvr wrote and waits until it has run. False means an
// unknown kind. The tick does not look at the result, so such a job leaves the ring too.
TDevTask<bool> TMiniServer::RunJob(QString job)
{
    using msv_server::pos;
    const QString kind = job.left(2);
    if (kind == QLatin1String("$1")) co_await SendALLCards(pos(job, 3, 12), pos(job, 15, 15));
    else if (kind == QLatin1String("$2")) co_await SendOneCard(pos(job, 3, 6), pos(job, 9, 15));
    else if (kind == QLatin1String("$6")) co_await RemoveOneCard(pos(job, 3, 6), pos(job, 9, 15));
    else if (kind == QLatin1String("$7")) co_await SendAllCtrls(pos(job, 18, 2), pos(job, 3, 15));
    else if (kind == QLatin1String("$8")) {
        LastOutputClient = pos(job, 3, 15);
        co_await SendAllOutput(pos(job, 18, 2));
    } else if (kind == QLatin1String("$9") || kind == QLatin1String("$A"))
        co_await SendOneCtrl(kind == QLatin1String("$9"), pos(job, 18, 6), pos(job, 3, 15), pos(job, 24, 12));
    else if (kind == QLatin1String("XD")) {
        QString reply;
        // Data starts at column 32, after four characters of kind, 15 of client and 12 of tag.
        const QString data = pos(job, 32);
        co_await SendDirect(pos(job, 5, 15), pos(job, 20, 12), reply, data);
        DText(10, QStringLiteral("MS.T1: d=") + data + QStringLiteral(" res=") + reply);
        if (!PendingText.isEmpty()) DText(10, QStringLiteral("MS.T1: Overwriting ") + PendingText + QStringLiteral(" with ") + reply);
        // There is room for one reply. A reply that nobody has taken yet is logged and replaced.
        PendingText = reply;
    } else if (kind == QLatin1String("XC")) {
        QString reply;
        const QString code = job.mid(2, 2);
        const QString tag = pos(job, 20, 12);
        // mid(31) starts at column 32 like pos(job, 32), but does not trim, so blanks at either
        // end of the data reach the device call.
        co_await SendNWait(pos(job, 5, 15), tag, reply, job.mid(31), code);
        // Only the RC code sends its reply on to the client, without the reply's first nine
        // characters and with the tag padded to 12 in front.
        if (code == QLatin1String("RC")) toClient(pos(job, 5, 15), QStringLiteral("RC") + msv_server::rj(tag, 12) + reply.mid(9));
    } else {
        DText(10, QStringLiteral("MS.T1: unknown job dropped - ") + job);
        co_return false;
    }
    co_return true;
}

// Clears the text as it hands it over, so each reply is given out once. Empty means there is none.
QString TMiniServer::TakePendingText()
{
    const QString t = PendingText;
    PendingText.clear();
    return t;
}

TDevTask<bool> TMiniServer::pause(int ms)
{
    // The hook runs in place and nothing is suspended. Without it the coroutine waits while the
    // event loop goes on.
    if (Hooks.Pause) Hooks.Pause(ms);
    else co_await TDevPause(ms);
    co_return true;
}

void TMiniServer::toClient(const QString &client, const QString &text)
{
    // A job without a client has nobody to tell, so this is no failure and is not logged.
    if (client.isEmpty()) return;
    if (IClientMessages *messages = ServiceIfPublished<IClientMessages>()) messages->MsgToClient(client, text);
    else DText(10, QStringLiteral("MS: no message channel for ") + client + QStringLiteral(": ") + text);
}

void TMiniServer::progress(const QString &client, const QString &code, const QString &text)
{
    const QString entry = IPToDigits(client) + QStringLiteral("_S_") + code + text;
    // Stays false when there is no Done queue, so the entry is then logged just as when filing it
    // fails.
    bool ok = false;
    // A $C text that begins with R goes through the update call; every other entry is put as a new
    // one.
    if (Done && code == QLatin1String("$C") && text.startsWith(QLatin1Char('R'))) ok = Done->Queue_UpdDone(code, entry);
    else if (Done) ok = Done->Queue_PutDone(entry);
    if (!ok) DText(10, QStringLiteral("MS: progress not filed - ") + entry);
}

QString TMiniServer::stepText(int entry, const QString &name) const
{
    // Whole percent, rounded down: entry 3 of 8 devices gives 37. An empty device list gives 100,
    // which also avoids a division by zero.
    const int pct = devices_.isEmpty() ? 100 : entry * 100 / int(devices_.size());
    return Format(QStringLiteral("%3d%4d%12s"), pct, CmdCount(), name);
}

// The S put in front means the text cannot begin with R, so these entries are put as new ones and
// do not take the update path in progress.
void TMiniServer::UpdPlovexStatusBox(const QString &client, const QString &text) { progress(client, QStringLiteral("$C"), QStringLiteral("S") + text); }
