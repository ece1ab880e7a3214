#include "net/station/ServerJobs.h"

#include "comm/commands/UserCommands.h"
#include "comm/trans/ReaderDevice.h"
#include "comm/trans/OnlineLines.h"
#include "comm/wire/DeviceScanList.h"
#include "core/Conversions.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "core/PollingHold.h"
#include "core/StationDb.h"
#include "net/station/ClientCommands.h"
#include "net/station/ClientLoginList.h"
#include "platform/Compat.h"
#include "platform/DurableFile.h"
#include "platform/Query.h"

#include <QFile>
#include <QHostAddress>
#include <exception>

namespace server_jobs {
bool allDigits(const QString &s)
{
    if (s.isEmpty()) return false;
    for (const QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}
constexpr qsizetype MinRecord = 48; // every field up to the request id
bool namesOneOf(const QByteArray &record, const QStringList &origins)
{
    TQueuedJob job;
    return TQueuedJob::Split(record, job) && origins.contains(job.ClientIP);
}
} // namespace server_jobs

bool TQueuedJob::Split(const QByteArray &record, TQueuedJob &job, QString *reason)
{
    const QByteArray body = record.endsWith('\r') ? record.left(record.size() - 1) : record;
    const auto fail = [&](const QString &why) {
        if (reason) *reason = why;
        return false;
    };
    if (body.size() < server_jobs::MinRecord) return fail(QStringLiteral("record of ") + QString::number(body.size()) + QStringLiteral(" characters"));
    if (body.at(0) != '\x04') return fail(QStringLiteral("not a queued record"));
    // Laid out in characters of UTF-8: a device tag in another script takes more bytes
    // than its twelve characters, and the fields after it move on by as many.
    qsizetype at = 0;
    job.Tag = LinkField(body, 2, 12, &at).trimmed();
    job.Number = LinkField(body, at, 4, &at);
    job.Card = LinkField(body, at, 6, &at);
    job.Code = LinkField(body, at, 2, &at);
    job.ClientIP = LinkField(body, at, 12, &at);
    job.Id = LinkField(body, at, 11);
    job.Data = LinkText(body.mid(at + 10));
    if (!server_jobs::allDigits(job.ClientIP)) return fail(QStringLiteral("client address not digits: ") + job.ClientIP);
    if (!server_jobs::allDigits(job.Id)) return fail(QStringLiteral("request id not digits: ") + job.Id);
    return true;
}

TServerJobs::TServerJobs(StationDb *db) : db_(db)
{
    clock_.start();
    Hooks.ReaderRow = [this](const QString &tag, TAddressedDevice &device) {
        if (!db_) return false;
        TQuery q(db_->Database1.DatabaseName);
        if (!db_->RunSQL(q, QStringLiteral("select logical_point,spare3 from rdrmain where tag_name=:t"), {{QStringLiteral("t"), tag}}, true))
            return false;
        device = ReaderRowDevice(q, tag, 0);
        return true;
    };
}

QString TServerJobs::ClientDigits(const QString &address)
{
    bool v4 = false;
    const quint32 ip = QHostAddress(address).toIPv4Address(&v4);
    if (!v4) return {};
    return QString::asprintf("%03u%03u%03u%03u", (ip >> 24) & 0xff, (ip >> 16) & 0xff, (ip >> 8) & 0xff, ip & 0xff);
}

void TServerJobs::noteOrigin(const QString &connection, const QString &origin)
{
    if (connection.size() != 12 || origin.size() != 12 || connection == origin) return;
    QStringList &list = origins_[connection];
    list.removeAll(origin);
    list.append(origin);
    while (list.size() > OriginsPerConnection) list.removeFirst();
    originOrder_.removeAll(connection);
    originOrder_.append(connection);
    while (originOrder_.size() > RememberedConnections) origins_.remove(originOrder_.takeFirst());
}

void TServerJobs::remember(const QString &key)
{
    if (seen_.contains(key)) return;
    seen_.insert(key);
    seenOrder_.enqueue(key);
    while (seenOrder_.size() > RememberedKeys) seen_.remove(seenOrder_.dequeue());
}

void TServerJobs::confirmDelivered(const TStationClient &client)
{
    bool removed = false;
    for (qsizetype i = handed_.size() - 1; i >= 0; --i) {
        if (handed_[i].socket && handed_[i].socket != client.Socket) continue;
        // Gone with its connection (or this one's): told again at the next poll when the
        // connection is gone, taken out when it is this one.
        if (handed_[i].socket) removed |= Done.Queue_RemoveDone(handed_[i].entry);
        handed_.removeAt(i);
    }
    if (removed) SaveJournal();
}

QByteArray TServerJobs::QueuedCommandRecord(const QByteArray &request, const TStationClient &client)
{
    confirmDelivered(client);
    try {
        TQueuedJob job;
        QString reason;
        if (!TQueuedJob::Split(request, job, &reason)) {
            DText(20, QStringLiteral("S.Q.Cmd: refused from ") + client.Address + QStringLiteral(" - ") + reason);
            return {};
        }
        DText(20, QStringLiteral("S.Q.Cmd: ") + LinkField(request, 2, 12) + QLatin1Char(',') + job.Code);
        const QString key = job.ClientIP + job.Id;
        if (seen_.contains(key)) {
            // The client did not get the earlier acknowledgement and sent it again.
            DText(20, QStringLiteral("S.Q.Cmd: resend of ") + key + QStringLiteral(" not queued again"));
            return QByteArray("\x06" "000000_#OK\r");
        }
        if (Queue.Queue_PutCommand(request)) return {};
        remember(key);
        noteOrigin(ClientDigits(client.Address), job.ClientIP);
        if (!SaveJournal()) {
            // Not kept for sure: the client is not told, so it sends the record again.
            Queue.DropNewest();
            seen_.remove(key);
            seenOrder_.removeAll(key);
            return {};
        }
        return QByteArray("\x06" "000000_#OK\r");
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<QPut>") + ExceptionText(e));
        return {};
    }
}

QByteArray TServerJobs::OnlinePollRequest(const QByteArray &request, const TStationClient &client)
{
    confirmDelivered(client);
    qsizetype next = 0;
    const QString tag = LinkField(request, 3, 12, &next).trimmed();
    QString status;
    if (!ScanList || !ScanList->GetDoorStatus(tag, status) || status.size() != 6) status = QStringLiteral("000000");
    QByteArray payload;
    const QByteArray key = request.mid(next - 1);
    // A job of the client waits here or runs: the client hears so now and then, also while
    // lines keep coming for it, and goes on waiting for the job's result meanwhile.
    const TClientJobState jobState = ClientJobState(client);
    const QString connectionKey = ClientDigits(client.Address);
    const auto jobStateNotice = [&] {
        stateTold_.insert(connectionKey, clock_.elapsed());
        return QByteArray("_&") + QueuedJobStateCode + (jobState == TClientJobState::Running ? 'R' : 'W');
    };
    if (jobState == TClientJobState::None) stateTold_.remove(connectionKey);
    const bool stateDue = jobState != TClientJobState::None &&
                          (!stateTold_.contains(connectionKey) || clock_.elapsed() - stateTold_.value(connectionKey) >= JobStateNoticeMs);
    // A server with no line yet (just started) has none to give: the poll goes on to the
    // client's results.
    if (stateDue && !connectionKey.isEmpty()) {
        payload = jobStateNotice();
    } else if (Online && Online->LineCount > 0 && LinkBytes(Online->GetLastRec()) != key) {
        // The client has the lines up to its newest: it is sent those after it, or every line
        // when its newest is none of the server's (a client that is new or far behind, a
        // server that started afresh).
        int after = 0;
        for (int row = Online->LineCount - 1; row >= 1 && after == 0; --row)
            if (LinkBytes(Online->RowKey(row)) == key) after = row;
        payload = LinkBytes(Online->ExtractOnlineFrom(after + 1));
    } else {
        const QString connection = ClientDigits(client.Address);
        QString ip12 = connection;
        QString id, result, code, entry;
        // The entry stays until the client shows it had the reply: a server stopped or a
        // link lost before then leaves it to be told again.
        bool found = !ip12.isEmpty() && Done.Queue_PeekDone(ip12, id, result, code, entry) == 0;
        for (const QString &origin : origins_.value(connection)) {
            if (found) break;
            ip12 = origin;
            found = Done.Queue_PeekDone(ip12, id, result, code, entry) == 0;
        }
        if (found) {
            if (client.Socket) {
                handed_.append({client.Socket, entry});
            } else {
                Done.Queue_RemoveDone(entry);
                SaveJournal();
            }
            if (id == QLatin1String("_S_")) {
                payload = "_&" + code.toLatin1() + result.toLatin1();
            } else {
                DText(10, QStringLiteral("Q.Cmd Done: Status=") + result + QStringLiteral(" From:") + client.Address);
                payload = "_*" + id.toLatin1() + result.toLatin1() + code.toLatin1() + ip12.toLatin1();
            }
        } else if (TokenLogin && Logins && Logins->LoginCheck(QLatin1Char('R'), client.Address)) {
            payload = "_@" + LinkBytes(Logins->ListText());
            Logins->LoginCheck(QLatin1Char('C'), client.Address);
        } else if (jobState != TClientJobState::None) {
            // Nothing else to tell: the client hears that its job is still here.
            payload = jobStateNotice();
        }
    }
    // A CR inside the payload would end the reply early on the client.
    payload.replace('\r', ' ');
    return '\x06' + status.toLatin1() + payload + '\r';
}

QStringList TServerJobs::originsOf(const TStationClient &client) const
{
    const QString connection = ClientDigits(client.Address);
    if (connection.isEmpty()) return {};
    return QStringList{connection} + origins_.value(connection);
}

TServerJobs::TClientJobState TServerJobs::ClientJobState(const TStationClient &client) const
{
    const QStringList origins = originsOf(client);
    if (origins.isEmpty()) return TClientJobState::None;
    if (!running_.isEmpty() && server_jobs::namesOneOf(running_, origins)) return TClientJobState::Running;
    // The first card import request is at the import; the others wait for it.
    for (qsizetype i = 0; i < storeImports_.size(); ++i)
        if (server_jobs::namesOneOf(storeImports_.at(i), origins)) return i == 0 ? TClientJobState::Running : TClientJobState::Waiting;
    for (const QByteArray &r : Queue.Pending())
        if (server_jobs::namesOneOf(r, origins)) return TClientJobState::Waiting;
    return TClientJobState::None;
}

TWithdrawAnswer TServerJobs::WithdrawQueued(const TWithdrawRequest &request, const TStationClient &client)
{
    const QString key = request.Origin + request.Id;
    const QString who = client.Address + QStringLiteral(" job ") + request.Code + QStringLiteral(" to ") + request.Device + QStringLiteral(" (") +
                        request.Id + QLatin1Char(')');
    if (!request.QueuedJob() || !originsOf(client).contains(request.Origin)) {
        DText(10, QStringLiteral("S.Q.Withdraw: ") + who + QStringLiteral(" is none of that connection's"));
        return TWithdrawAnswer::NothingWaits;
    }
    const auto same = [&](const QByteArray &record) {
        TQueuedJob job;
        return TQueuedJob::Split(record, job) && job.ClientIP + job.Id == key && job.Code == request.Code && job.Tag == request.Device;
    };
    if ((!running_.isEmpty() && same(running_)) || (!storeImports_.isEmpty() && same(storeImports_.first()))) {
        DText(10, QStringLiteral("S.Q.Withdraw: ") + who + QStringLiteral(" runs already; it finishes"));
        return TWithdrawAnswer::Running;
    }
    // A card import request waiting for the one at the import.
    for (qsizetype i = 1; i < storeImports_.size(); ++i) {
        if (!same(storeImports_.at(i))) continue;
        const QByteArray record = storeImports_.takeAt(i);
        if (!SaveJournal()) {
            storeImports_.insert(i, record);
            DText(999, QStringLiteral("S.Q.Withdraw: ") + who + QStringLiteral(" not withdrawn: the journal could not be written"));
            return TWithdrawAnswer::Running;
        }
        DText(10, QStringLiteral("S.Q.Withdraw: ") + who + QStringLiteral(" withdrawn before its turn; not run"));
        return TWithdrawAnswer::Withdrawn;
    }
    const QList<QByteArray> waiting = Queue.Pending();
    for (int i = 0; i < waiting.size(); ++i) {
        if (!same(waiting.at(i))) continue;
        Queue.RemoveAt(i);
        if (!SaveJournal()) {
            // Not out of the journal for sure: it goes back to its place and runs in its turn.
            QByteArray r;
            while (!Queue.Queue_GetCommand(r)) {
            }
            for (const QByteArray &record : waiting) Queue.Queue_PutCommand(record);
            DText(999, QStringLiteral("S.Q.Withdraw: ") + who + QStringLiteral(" not withdrawn: the journal could not be written"));
            return TWithdrawAnswer::Running;
        }
        DText(10, QStringLiteral("S.Q.Withdraw: ") + who + QStringLiteral(" withdrawn before its turn; not run"));
        return TWithdrawAnswer::Withdrawn;
    }
    // Run already, its result filed for the client: that answer follows with its polls.
    for (const QString &entry : Done.Entries())
        if (entry.startsWith(key)) {
            DText(10, QStringLiteral("S.Q.Withdraw: ") + who + QStringLiteral(" has run; its result follows"));
            return TWithdrawAnswer::Running;
        }
    DText(10, QStringLiteral("S.Q.Withdraw: ") + who + QStringLiteral(" is not held here"));
    return TWithdrawAnswer::NothingWaits;
}

void TServerJobs::PutProgress(const QString &ip12, const QString &code, const QString &text)
{
    if (ip12.size() != 12) return;
    QString line = text;
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    if (code == QLatin1String("$C")) Done.Queue_UpdDone(code, TDoneList::ProgressEntry(ip12, code, line));
    else Done.Queue_PutDone(TDoneList::ProgressEntry(ip12, code, line));
    SaveJournal();
}

bool TServerJobs::FileAnswer(const QString &entry)
{
    const bool progress = entry.mid(12, 3) == QLatin1String("_S_");
    const bool filed = progress && entry.mid(15, 2) == QLatin1String("$C") ? Done.Queue_UpdDone(QStringLiteral("$C"), entry)
                                                                             : Done.Queue_PutDone(entry);
    bool next = false;
    if (!progress && !storeImports_.isEmpty() && entry.mid(23, 3).endsWith(QLatin1String("$A"))) {
        TQueuedJob job;
        if (TQueuedJob::Split(storeImports_.first(), job) && entry.left(23) == job.ClientIP + job.Id) {
            storeImports_.removeFirst();
            next = !storeImports_.isEmpty();
        }
    }
    // The answer and the end of its wait are kept in one step.
    SaveJournal();
    if (next && Hooks.StoreCardImport) Hooks.StoreCardImport(storeImports_.first());
    return filed;
}

bool TServerJobs::fileResult(const TQueuedJob &job, bool ok)
{
    Done.Queue_PutDone(TDoneList::ResultEntry(job.ClientIP, job.Id, ok, job.Code));
    return !ok;
}

bool TServerJobs::SaveJournal()
{
    if (JournalPath.isEmpty()) return true;
    try {
        QByteArray text;
        if (!running_.isEmpty()) text += "R:" + running_.toBase64() + '\n';
        for (const QByteArray &r : Queue.Pending()) text += "Q:" + r.toBase64() + '\n';
        for (const QByteArray &r : storeImports_) text += "A:" + r.toBase64() + '\n';
        for (const QString &e : Done.Entries()) text += "D:" + e.toUtf8().toBase64() + '\n';
        for (const QString &c : originOrder_)
            for (const QString &o : origins_.value(c)) text += "O:" + c.toLatin1() + o.toLatin1() + '\n';
        const qsizetype first = qMax<qsizetype>(0, seenOrder_.size() - JournalKeys);
        for (qsizetype i = first; i < seenOrder_.size(); ++i) text += "K:" + seenOrder_.at(i).toLatin1() + '\n';
        QString error;
        if (ReplaceDurably(JournalPath, text, &error)) return true;
        DText(999, QStringLiteral("<QJournal> ") + JournalPath + QStringLiteral(" not written: ") + error);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<QJournal>") + ExceptionText(e));
    }
    return false;
}

bool TServerJobs::LoadJournal()
{
    if (JournalPath.isEmpty() || !QFile::exists(JournalPath)) return true;
    try {
        QFile f(JournalPath);
        if (f.size() > MaxJournalBytes || !f.open(QIODevice::ReadOnly))
            throw std::runtime_error(("journal of " + QString::number(f.size()) + " bytes not read").toStdString());
        int bad = 0;
        QList<QByteArray> records;
        qsizetype waiting = 0;
        for (const QByteArray &line : f.readAll().split('\n')) {
            if (line.isEmpty()) continue;
            const QByteArray kind = line.left(2);
            const auto decoded = QByteArray::fromBase64Encoding(line.mid(2), QByteArray::AbortOnBase64DecodingErrors);
            if (kind == "K:" && line.size() == 25) {
                remember(QString::fromLatin1(line.mid(2)));
            } else if (kind == "O:" && line.size() == 26 && server_jobs::allDigits(QString::fromLatin1(line.mid(2)))) {
                noteOrigin(QString::fromLatin1(line.mid(2, 12)), QString::fromLatin1(line.mid(14, 12)));
            } else if ((kind == "R:" || kind == "Q:" || kind == "A:") && decoded) {
                TQueuedJob job;
                if (TQueuedJob::Split(*decoded, job)) {
                    // The "$A" records still waiting for their answer go to the import
                    // again, in their order; then the record that was running when the
                    // server stopped runs again; then the queued ones.
                    if (records.contains(*decoded)) continue;
                    if (kind == "A:") records.insert(waiting++, *decoded);
                    else if (kind == "R:") records.insert(waiting, *decoded);
                    else records.append(*decoded);
                    remember(job.ClientIP + job.Id);
                } else {
                    ++bad;
                }
            } else if (kind == "D:" && decoded) {
                if (!Done.Queue_PutDone(QString::fromUtf8(*decoded))) ++bad;
            } else {
                ++bad;
            }
        }
        for (const QByteArray &r : records)
            if (Queue.Queue_PutCommand(r)) ++bad;
        if (bad) DText(999, QStringLiteral("<QJournal> ") + QString::number(bad) + QStringLiteral(" lines of ") + JournalPath + QStringLiteral(" passed over"));
        DText(10, QStringLiteral("Q.Journal: ") + QString::number(Queue.Count()) + QStringLiteral(" jobs, ") + QString::number(Done.Count()) +
                      QStringLiteral(" results kept"));
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<QJournal>") + ExceptionText(e));
        return false;
    }
}

QString TServerJobs::jobAddress(const TQueuedJob &job, bool twelve)
{
    QString address = (!twelve && job.Data.contains(QLatin1Char(':'))) ? job.Data : job.Data.left(12);
    if (IPByDomainName && Hooks.ReaderRow) {
        TAddressedDevice device;
        if (Hooks.ReaderRow(job.Tag, device)) address = device.Address;
    }
    return address.trimmed();
}

bool TServerJobs::Queue_ExecCommand(const QByteArray &record) { return exec(record, false); }

bool TServerJobs::Queue_ExecNext()
{
    QByteArray record;
    if (Queue.Queue_PeekCommand(record)) return true;
    return exec(record, true);
}

bool TServerJobs::exec(const QByteArray &record, bool fromQueue)
{
    TQueuedJob job;
    bool split = false;
    // Kept in the journal while it runs (new records may be saved meanwhile).
    running_ = record;
    struct Finished {
        TServerJobs &jobs;
        const QByteArray &record;
        bool fromQueue;
        ~Finished()
        {
            // Its result is filed by now: the record leaves the queue in the journal write
            // that keeps the result.
            QByteArray head;
            if (fromQueue && !jobs.Queue.Queue_PeekCommand(head) && head == record) jobs.Queue.Queue_GetCommand(head);
            jobs.running_.clear();
            jobs.SaveJournal();
        }
    } finished{*this, record, fromQueue};
    try {
        QString reason;
        split = TQueuedJob::Split(record, job, &reason);
        if (!split) {
            DText(999, QStringLiteral("<QExec> ") + reason);
            return true;
        }
        DText(10, QStringLiteral("Q.Exec: ") + job.Tag + QLatin1Char(',') + job.ClientIP + QLatin1Char(',') + job.Code + QLatin1Char(',') + job.Number);
        const QString &c = job.Code;
        const auto missing = [&](const char *what) {
            DText(999, QStringLiteral("<QExec> ") + c + QStringLiteral(" not supported here: no ") + QLatin1String(what));
            return fileResult(job, false);
        };
        if (c == QLatin1String("$A")) {
            if (!Hooks.StoreCardImport) return missing("card import");
            // Kept (in the journal too) until the import files its answer; one at a time
            // goes to the import.
            if (storeImports_.contains(record)) return false;
            storeImports_.append(record);
            if (storeImports_.size() == 1) Hooks.StoreCardImport(record);
            return false;
        }
        if (c == QLatin1String("_C")) {
            TAddressedDevice device;
            if (!Hooks.ReaderRow || !Hooks.ReaderRow(job.Tag, device)) {
                DText(0, QStringLiteral("No Such controller: [") + job.Tag + QLatin1Char(']'));
                return fileResult(job, false);
            }
            if (!Commands) return missing("card install");
            TReaderTarget target;
            target.FromReader = job.Tag;
            target.ToReader = job.Tag;
            TSendCommandArgs args;
            args.AllCards = true;
            args.CardTable = Hooks.CardTableName ? Hooks.CardTableName() : QString();
            args.ReaderTable = QStringLiteral("rdrmain");
            return fileResult(job, Commands->Send(0, target, args));
        }
        if (c == QLatin1String("8U") || c == QLatin1String("8N")) {
            if (!Hooks.UploadTemplate) return missing("fingerprint terminal window");
            return fileResult(job, Hooks.UploadTemplate(c == QLatin1String("8U"), job, jobAddress(job, false)));
        }
        if (c == QLatin1String("HU") || c == QLatin1String("HN")) {
            if (!Hooks.JWUploadTemplate) return missing("JWFP terminal window");
            return fileResult(job, Hooks.JWUploadTemplate(c == QLatin1String("HU"), job, jobAddress(job, false)));
        }
        if (c == QLatin1String("2U") || c == QLatin1String("2N")) {
            if (!Hooks.OV8KSDownload) return missing("enrolment unit window");
            return fileResult(job, Hooks.OV8KSDownload(c == QLatin1String("2U") ? QLatin1Char('A') : QLatin1Char('O'), job, jobAddress(job, true)));
        }
        if (c == QLatin1String("3U") || c == QLatin1String("3N") || c == QLatin1String("3S")) {
            if (!Hooks.QJ804Download) return missing("QJ804 reader window");
            const QChar mode = c == QLatin1String("3U") ? QLatin1Char('A') : c == QLatin1String("3N") ? QLatin1Char('O') : QLatin1Char('S');
            bool ok = false;
            {
                // On the line from the engine's start state: nothing of a poll is in flight.
                const TPollingHold held;
                ok = Hooks.QJ804Download(mode, job);
            }
            return fileResult(job, ok);
        }
        // The client waits for a result of every record it sent.
        DText(999, QStringLiteral("<QExec> job code [") + c + QStringLiteral("] unknown, filed as failed"));
        return fileResult(job, false);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<QExec>") + ExceptionText(e));
        // The client is still told that its job did not run.
        if (split) fileResult(job, false);
        return true;
    }
}
