/*
 * Holds card install and removal jobs in two rings, each with an overflow list, and mirrors them
 * in the CQueue table so that a restart brings them back. A client request becomes one job text
 * per reader in the main ring; a job that fails or finds its reader down moves to the retry ring.
 * A single-shot timer starts a run, on the line when there is one. There takeCmd lends out a job,
 * which doneCmd or moveTakenToRetry must settle, since its row stays stored until then. Answers
 * reach the client through putDone, and pending_ tracks the readers that still owe a removal.
 */
#include "readers/CmdQueue.h"
#include "comm/poll/LineJobs.h"
#include "comm/wire/WireProtocol.h"

#include "core/DbTransaction.h"
#include "core/Conversions.h"
#include "core/Globals.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "core/StationLinkService.h"
#include "core/StationServices.h"
#include "core/StopWaits.h"
#include "core/TextScramblers.h"
#include "core/TypedServices.h"
#include "platform/Compat.h"

#include <QPointer>
#include <QRegularExpression>
#include <algorithm>
#include <chrono>

namespace {

// Key of the one row that stores the heads and tails. Ring slots start at 1 and have types of
// their own, so no job row shares this key.
const QString kIndexIdx = QStringLiteral("0");
const QString kIndexType = QStringLiteral("I");

// Both codes delete the card from a reader; "$5" also earns a closing answer with the staff number
// once the last reader is done.
bool isRemoval(const QString &code) { return code == QLatin1String("$3") || code == QLatin1String("$5"); }

// A monotonic clock, so setting the system time neither stretches nor cuts short a reader's retry
// pause or a burst.
qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The reader of a job text, without reading the rest.
QString jobReader(const QString &text) { return Copy(text, 3, 12).trimmed(); }

// A card number a client may ask for: one to ten digits.
bool validCard(const QString &card)
{
    // Ten digits is also the width of the long card field in the job text, so an accepted number
    // fits there.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,10}$"));
    return digits.match(card).hasMatch();
}

} // namespace

// The layout is fixed by position: code 2, tag 12, then the card in 6, or "#" and the card in 10,
// then the address in 15. Card 123456 gives a text of 35 characters, card 1234567 one of 40.
// ParseSnFCardJob cuts at the same positions, so a tag must not exceed 12 characters, and the two
// functions must change together.
QString SnFCardJob(const QString &code, const QString &tag, const QString &card, const QString &address)
{
    if (card.size() <= 6) return code + Format(QStringLiteral("%12s%6s%15s"), tag, card, address);
    return code + Format(QStringLiteral("%12s"), tag) + QLatin1Char('#') + Format(QStringLiteral("%10s%15s"), card, address);
}

bool ParseSnFCardJob(const QString &text, TSnFJob &job)
{
    // Twenty characters reach the end of the short card field, so the look at position 14 below
    // stays inside the text. A shorter text leaves job untouched.
    if (text.size() < 20) return false;
    job.Code = Copy(text, 1, 2);
    job.Tag = Copy(text, 3, 12).trimmed();
    // Position 14 is the first character after code and tag. A short card field holds digits or
    // padding there, so "#" can mark the long form.
    if (text.at(14) == QLatin1Char('#')) {
        job.Card = Copy(text, 16, 10).trimmed();
        job.Address = text.mid(25).trimmed();
    } else {
        job.Card = Copy(text, 15, 6).trimmed();
        job.Address = text.mid(20).trimmed();
    }
    return true;
}

QString ClientDigits(const QString &address)
{
    QString a = address.trimmed();
    // An IPv4 client on a dual-stack socket shows up as "::ffff:" plus its dotted address;
    // dropping those 7 characters leaves the plain form. Whatever then lacks exactly three dots
    // gives an empty result, and putDone drops an answer without a client prefix.
    if (a.startsWith(QLatin1String("::ffff:"), Qt::CaseInsensitive)) a = a.mid(7);
    if (a.count(QLatin1Char('.')) != 3) return {};
    try {
        return IPToDigits(a);
    } catch (const std::exception &) {
        return {};
    }
}

QString TPendingRemoval::Text() const
{
    QString t = Card;
    for (const auto &r : Readers) t += Format(QStringLiteral("%-12s"), r.first) + r.second;
    return t;
}

bool TPendingRemoval::AllRemoved() const
{
    // "*" marks a reader that has removed the card, "X" one that has not. An entry without readers
    // would count as complete.
    return std::all_of(Readers.begin(), Readers.end(), [](const auto &r) { return r.second == QLatin1Char('*'); });
}

TCmdQueue::TCmdQueue(StationDb &db, int ringSize, QObject *parent) : QObject(parent), db_(db), size_(qMax(ringSize, 2))
{
    main_.type = QLatin1Char('F');
    main_.overflowType = QLatin1Char('O');
    main_.overflowTag = "<QC.PutCmd> Buffer Overflow !";
    retry_.type = QLatin1Char('R');
    retry_.overflowType = QLatin1Char('Q');
    retry_.overflowTag = "<QC.PutRCmd> Buffer Overflow !";
    // Slots are numbered 1 to size_, so index 0 stays unused and takeCmd can use 0 for "none
    // found".
    for (Ring *r : {&main_, &retry_}) r->slot.resize(size_ + 1);
    Timer1.setSingleShot(true);
    Timer1.setInterval(50);
    connect(&Timer1, &QTimer::timeout, this, &TCmdQueue::Timer1Timer);
    DText(10, QStringLiteral("CQ.Size = ") + QString::number(size_));
}

TCmdQueue::~TCmdQueue() = default;

// ---------------------------------------------------------------- requests

bool TCmdQueue::QCommand(const QString &tag, const QString &code, const QString &data, QString &reply,
                         const QString &client)
{
    Q_UNUSED(tag);
    try {
        ensureLoaded();
        reply.clear();
        if (code == QLatin1String("$2") || isRemoval(code)) {
            const QString card = data.trimmed();
            if (!validCard(card)) {
                DText(999, QStringLiteral("<CmdQ.Q>Invalid card number '") + card + QStringLiteral("'"));
                return false;
            }
            TQuery q(db_.Database1.DatabaseName);
            QStringList readers;
            if (db_.RunSQL(q, QStringLiteral("select tag_name from rdrmain order by tag_name"), true))
                for (q.First(); !q.Eof(); q.Next()) readers << q.FieldByName(QStringLiteral("tag_name")).AsString().trimmed();
            bool stored = true;
            QStringList queued;
            for (const QString &r : readers) {
                if (PutCmd(SnFCardJob(code, r, card, client))) queued << r;
                else stored = false;
            }
            // Only readers whose job was stored are waited for; one without a job would never
            // report and the request could never complete.
            if (isRemoval(code) && !queued.isEmpty()) addPending(card, queued);
            if (!stored) {
                DText(999, QStringLiteral("<CmdQ.Q>Job not stored: ") + code + QLatin1Char(',') + card);
                return false;
            }
            return true;
        }
        if (code == QLatin1String("$4")) {
            for (Ring *r : {&main_, &retry_}) {
                r->slot.fill(QString());
                r->head = r->tail = 1;
                r->overflow.clear();
            }
            // A job may be running at this moment. Forgetting the taken slot makes a later doneCmd
            // do nothing, and the new generation tells Exec_SnF_QCommand to drop the outcome
            // instead of storing the job again.
            takenRing_ = nullptr;
            ++generation_;
            pending_.clear();
            TQuery q(db_.Database1.DatabaseName);
            db_.RunSQL(q, QStringLiteral("delete from CQueue"), false);
            putDone(ClientDigits(client) + QStringLiteral("_S_#CA   0Y> Queue Cleared."));
            return true;
        }
        if (code == QLatin1String("$1")) {
            DText(10, QStringLiteral("S.All.Card: Under construction."));
            return true;
        }
        return false;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<CmdQ.Q>") + ExceptionText(e));
        return false;
    }
}

// Queues the station's own update of one card for each reader. The jobs go straight to the retry
// ring with an empty address, which marks them as having no client to answer.
bool TCmdQueue::QueueResend(const QString &card, bool install)
{
    try {
        const QString c = card.trimmed();
        if (!validCard(c)) {
            DText(999, QStringLiteral("<CmdQ.Q>Invalid card number '") + c + QStringLiteral("'"));
            return false;
        }
        // Older station jobs for the card go first, so an install still waiting cannot run after a
        // newer removal, or the other way round.
        ForgetResend(c);
        TQuery q(db_.Database1.DatabaseName);
        if (!db_.RunSQL(q, QStringLiteral("select tag_name from rdrmain order by tag_name"), true)) return true;
        const QString code = install ? QStringLiteral("$2") : QStringLiteral("$3");
        bool stored = true;
        for (q.First(); !q.Eof(); q.Next())
            if (!PutRetryCmd(SnFCardJob(code, q.FieldByName(QStringLiteral("tag_name")).AsString().trimmed(), c, QString()))) stored = false;
        DText(10, QStringLiteral("CmdQ.Resend: ") + code + QLatin1Char(',') + c + (stored ? QString() : QStringLiteral(" - not stored")));
        return stored;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<CmdQ.Q>") + ExceptionText(e));
        return false;
    }
}

// Voids the waiting jobs for the card that carry no client address; jobs asked for by a client
// stay. A voided slot becomes an empty gap inside the ring, which the counting, taking and listing
// code skips.
void TCmdQueue::ForgetResend(const QString &card)
{
    try {
        ensureLoaded();
        const QString c = card.trimmed();
        const auto stationJobFor = [&c](const QString &text) {
            TSnFJob j;
            return !text.isEmpty() && ParseSnFCardJob(text, j) && j.Card == c && j.Address.isEmpty();
        };
        for (Ring *r : {&main_, &retry_}) {
            // A running job keeps its slot until it is finished.
            for (int s = r->head; s != r->tail; s = next(s)) {
                if ((takenRing_ == r && takenSlot_ == s) || !stationJobFor(r->slot[s])) continue;
                // The row goes before the slot is cleared. When the delete fails the job stays in
                // memory too, so ring and table still agree.
                if (!DBKeep(QString::number(s), QString(r->type), {}, QLatin1Char('G'))) continue;
                r->slot[s].clear();
            }
            // Walked from the end, so removing an entry does not shift the ones still to be looked
            // at.
            for (int i = int(r->overflow.size()) - 1; i >= 0; --i) {
                if (!stationJobFor(r->overflow.at(i).second)) continue;
                if (DBKeep(QString::number(r->overflow.at(i).first), QString(r->overflowType), {}, QLatin1Char('G'))) r->overflow.removeAt(i);
            }
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<CmdQ.G>") + ExceptionText(e));
    }
}

bool TCmdQueue::isDown(const QString &reader) const { return Wire && Wire->ScanList().IsDown(reader); }

bool TCmdQueue::CmdAvail()
{
    ensureLoaded();
    // Odd counts give the turn to the queue: 1 yes, 2 no, 3 yes. The wrap at 1000 keeps the
    // alternation, since 999 is followed by 0. While a run is pending or active, the answer stays
    // yes as long as there is a job that can run.
    counter_ = (counter_ + 1) % 1000;
    // A job that can run gets every other turn, the polls the turns between; the retry
    // ring's jobs wait only while their reader is down or in its pause.
    if (MainCount() > 0 || RetryJobReady()) return counter_ % 2 == 1 || executing_;
    return false;
}

// A reader can take a job when it is not down and has either no recorded failure or one at least
// RetryPauseMs old. A success removes the record, which ends the pause at once.
bool TCmdQueue::readerReady(const QString &job) const
{
    const QString reader = jobReader(job);
    if (isDown(reader)) return false;
    const auto failed = failedAt_.constFind(reader);
    return failed == failedAt_.constEnd() || steadyMs() - failed.value() >= RetryPauseMs;
}

bool TCmdQueue::RetryJobReady() const
{
    for (int s = retry_.head; s != retry_.tail; s = next(s))
        if (!retry_.slot[s].isEmpty() && readerReady(retry_.slot[s])) return true;
    return false;
}

void TCmdQueue::StartTimer()
{
    // An armed timer keeps its time: enabling it again does not push its shot back.
    if (!executing_ && !Timer1.isActive()) Timer1.start();
}

void TCmdQueue::Timer1Timer()
{
    Timer1.stop();
    // The job runs in its turn on the line; the queue arms no other shot until it ran, or
    // until the line went down under it while it waited.
    executing_ = true;
    // The line may call these functions long after this method has returned, so they hold a
    // guarded pointer and do nothing when the queue has been destroyed meanwhile.
    const QPointer<TCmdQueue> self(this);
    auto run = [self] {
        if (!self) return false;
        // Jobs that can run follow one another on the line for a short while (a controller
        // back after a while gets its backlog quickly); then the polls have their turn.
        const qint64 from = steadyMs();
        do {
            // A finished job lowers the count, say from 5 to 4, and the loop goes on. A failed one
            // is stored again in the retry ring, the count is back at 5 and the run ends. The time
            // limit is checked only between jobs, so one slow job can exceed it.
            const int before = self->GetQCount();
            self->Exec_SnF_QCommand();
            // A job that did not finish (it failed, or its reader went down) ends the run.
            if (self->GetQCount() >= before) break;
        } while (steadyMs() - from < self->BurstMs && (self->count(self->main_) > 0 || self->RetryJobReady()));
        return true;
    };
    auto done = [self](TLineJobOutcome outcome) {
        if (self) self->runEnded(outcome);
    };
    // Without a line the run happens right here, and runEnded is called before this method
    // returns.
    if (!Line) {
        done(run() ? TLineJobOutcome::Done : TLineJobOutcome::Failed);
        return;
    }
    Line->Submit(QStringLiteral("card queue job"), std::move(run), std::move(done));
}

void TCmdQueue::runEnded(TLineJobOutcome outcome)
{
    // Must come before the StartTimer call below, which arms nothing while executing_ is set.
    executing_ = false;
    if (outcome != TLineJobOutcome::LineDown) return;
    // The run never started: nothing was taken from the rings. Its jobs go at the next shot,
    // in their turn on the line once it is back, unless the station is stopping.
    if (DeviceWaitsAborted() || ClosingFlag) {
        DText(10, QStringLiteral("CmdQ: the line went down, the queued jobs wait for the next start"));
        return;
    }
    DText(10, QStringLiteral("CmdQ: the line went down before the run; it is given again"));
    if (MainCount() > 0 || RetryJobReady()) StartTimer();
}

// Runs one job from start to settlement. Success deletes its row through doneCmd; a down reader or
// a failed command sends it to the retry ring. Only a job that was really tried leaves a mark in
// failedAt_ and an answer for the client.
void TCmdQueue::Exec_SnF_QCommand()
{
    try {
        const QString job = takeCmd();
        if (job.isEmpty()) return;
        const quint64 generation = generation_;
        TSnFJob j;
        ParseSnFCardJob(job, j);
        DText(10, QStringLiteral("CmdQ.SnF: ") + j.Tag + QLatin1Char(',') + j.Card + QLatin1Char(',') + j.Address);
        // The reader is not contacted, so no failure time is noted: once it is up again, its job
        // need not sit out a pause.
        if (isDown(j.Tag)) {
            moveTakenToRetry(job);
            return;
        }
        const QString reader = j.Tag;
        bool ok = false;
        const bool install = !isRemoval(j.Code);
        if (j.Code == QLatin1String("$2")) ok = InsDelOneCard(true, j.Card, j.Tag);
        else if (!install) ok = InsDelOneCard(false, j.Card, j.Tag);
        // A "$4" while the job ran emptied the queue: its outcome is not put back.
        if (generation != generation_) return;
        if (ok) failedAt_.remove(reader);
        else failedAt_.insert(reader, steadyMs());
        const QString ip12 = ClientDigits(j.Address);
        const QString act = install ? QStringLiteral("A") : QStringLiteral("D");
        if (!ok) {
            // Stored again before the answer is built, so that the count in the answer includes
            // this job. With 3 jobs queued the entry reads "_S_#CA", "   3", "N> " after the
            // client's digits.
            moveTakenToRetry(job);
            putDone(ip12 + QStringLiteral("_S_#C") + act + Format(QStringLiteral("%4d"), GetQCount()) + QStringLiteral("N> ") +
                    j.Tag + QStringLiteral(" : ") + (install ? QStringLiteral("Install") : QStringLiteral("Remove")) +
                    QLatin1Char(' ') + j.Card + QStringLiteral(" - error."));
            return;
        }
        doneCmd();
        DText(10, QStringLiteral("CmdQ.Done: ") + j.Code + QLatin1Char(',') + j.Tag + QLatin1Char(',') + j.Card);
        const QString n = Format(QStringLiteral("%4d"), GetQCount());
        if (install) {
            putDone(ip12 + QStringLiteral("_S_#CA") + n + QStringLiteral("Y> ") + j.Tag + QStringLiteral(" : ") + j.Card +
                    QStringLiteral(" installed."));
            return;
        }
        // Called for "$3" as well as "$5", since both create a pending entry that has to be worked
        // off. True comes back only for the reader that completes a request.
        const bool complete = markRemoved(j.Card, j.Tag);
        putDone(ip12 + QStringLiteral("_S_#CD") + n + QStringLiteral("Y> ") + j.Tag + QStringLiteral(" : ") + j.Card +
                QStringLiteral(" removed."));
        // This second entry follows the one for the last reader and carries "E", the card and its
        // staff number, telling the client that the whole request is finished.
        if (j.Code == QLatin1String("$5") && complete)
            putDone(ip12 + QStringLiteral("_S_#CD") + n + QLatin1Char('E') + j.Card + GetStaffNo(j.Card));
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<QC.T1>") + ExceptionText(e));
    }
}

// Sends the card as a range of one, with FromCard equal to ToCard. A removal needs just the first
// command; an install follows it with a second one, sent without ForceSend.
bool TCmdQueue::InsDelOneCard(bool install, const QString &card, const QString &reader)
{
    try {
        if (!Commands) {
            DText(10, QStringLiteral("<QC.InsC>No command layer for ") + reader);
            return false;
        }
        TReaderTarget target;
        if (reader.isEmpty()) target.AllReaders = true;
        else target.FromReader = reader;
        target.ForceSend = 1;
        TSendCommandArgs args;
        args.FromCard = card;
        args.ToCard = card;
        args.CardTable = Hooks.CardTableName ? Hooks.CardTableName() : QString();
        if (args.CardTable.isEmpty()) args.CardTable = QStringLiteral("cards");
        args.ReaderTable = QStringLiteral("rdrmain");
        bool ok = Commands->Send_Command(1, target, args);
        if (install) {
            target.ForceSend = 0;
            // A hook that is not set counts as "not all default", which selects command 38.
            const bool noPins = Hooks.AllPinsDefault && Hooks.AllPinsDefault();
            ok = Commands->Send_Command(noPins ? 0 : 38, target, args);
        }
        return ok;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<QC.InsC>") + ExceptionText(e));
        return false;
    }
}

QString TCmdQueue::GetStaffNo(const QString &card)
{
    TQuery q(db_.Database1.DatabaseName);
    if (!db_.RunSQL(q, QStringLiteral("select staff_number from cards where card_number=:c"), {{QStringLiteral("c"), card}}, true))
        return {};
    return q.FieldByName(QStringLiteral("staff_number")).AsString().trimmed();
}

void TCmdQueue::putDone(const QString &entry)
{
    // The station's own jobs have no client to tell.
    if (entry.startsWith(QLatin1String("_S_"))) return;
    // A hook, when set, takes the answer in place of the station link; with neither present the
    // entry is dropped.
    if (Hooks.PutDone) Hooks.PutDone(entry);
    else if (IStationLink *link = Service<IStationLink>()) link->FileJobAnswer(entry);
}

// ---------------------------------------------------------------- rings

bool TCmdQueue::PutCmd(const QString &job) { return put(main_, job); }

bool TCmdQueue::PutRetryCmd(const QString &job)
{
    try {
        return put(retry_, job);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<CmdQ.PR>") + ExceptionText(e));
        return false;
    }
}

// Adds a job at the tail, or to the overflow list when the ring has no room. The table is written
// first and memory only after that succeeded, so a false result means the job is held in neither.
bool TCmdQueue::put(Ring &r, const QString &job)
{
    ensureLoaded();
    // A taken job's slot is empty in memory but its row is still stored, so the tail must not
    // reach it. With size 5, tail 5 and slot 1 taken, next(5) is 1 and the job goes to overflow.
    // It also goes there while older jobs wait in the overflow, or it would overtake them.
    const bool ringFull = full(r) || (takenRing_ == &r && next(r.tail) == takenSlot_) || !r.overflow.isEmpty();
    if (ringFull) {
        DText(999, QLatin1String(r.overflowTag));
        const int seq = ++overflowSeq_;
        if (!DBKeep(QString::number(seq), r.overflowType, job, QLatin1Char('P'))) return false;
        r.overflow.append({seq, job});
        return true;
    }
    const int s = r.tail;
    if (!DBKeep(QString::number(s), r.type, job, QLatin1Char('P'))) return false;
    r.slot[s] = job;
    r.tail = next(s);
    // The row is already stored, so a crash before this write loses nothing: LoadQ moves the tail
    // over a filled slot it finds there.
    writeIndex();
    return true;
}

// Hands out the next job, from the main ring while it has any, and remembers its slot. Only the
// copy in memory is cleared. The caller has to settle one job before taking the next, as there is
// room to remember just one.
QString TCmdQueue::takeCmd()
{
    ensureLoaded();
    while (count(main_) > 0) {
        const int s = main_.head;
        const QString job = main_.slot[s];
        main_.slot[s].clear();
        main_.head = next(s);
        if (job.isEmpty()) continue;
        takenRing_ = &main_;
        takenSlot_ = s;
        return job;
    }
    Ring &r = retry_;
    while (r.head != r.tail && r.slot[r.head].isEmpty()) r.head = next(r.head);
    if (r.head == r.tail) return {};
    // The first job whose reader can take it now; else the first whose reader is not down
    // (still in its pause); else the head, which goes round again.
    int chosen = 0, notDown = 0;
    // Slots are tried from the oldest on. If slot 3 waits for a down reader, slot 4 for one in its
    // pause and slot 5 for a ready one, 5 is chosen. Without slot 5 it would be 4, and with slot 3
    // alone it would be 3.
    for (int s = r.head; s != r.tail && !chosen; s = next(s)) {
        const QString &job = r.slot[s];
        if (job.isEmpty()) continue;
        if (readerReady(job)) chosen = s;
        else if (!notDown && !isDown(jobReader(job))) notDown = s;
    }
    const int s = chosen ? chosen : notDown ? notDown : r.head;
    const QString job = r.slot[s];
    r.slot[s].clear();
    // A job taken from inside the ring leaves a gap that the head skips when it gets there.
    while (r.head != r.tail && r.slot[r.head].isEmpty()) r.head = next(r.head);
    takenRing_ = &r;
    takenSlot_ = s;
    return job;
}

bool TCmdQueue::ensureLoaded()
{
    // loading_ keeps a load from starting inside another. After a failed load loaded_ is still
    // false, so the next call tries again.
    if (!loaded_ && !loading_) LoadQ();
    return loaded_;
}

bool TCmdQueue::doneCmd()
{
    if (!takenRing_) return true;
    Ring &r = *takenRing_;
    const int s = takenSlot_;
    // Released before the index is written, because writeIndex keeps the stored head at a slot
    // that still counts as taken. It also frees the room that refill may need.
    takenRing_ = nullptr;
    takenSlot_ = 0;
    const bool gone = DBKeep(QString::number(s), r.type, {}, QLatin1Char('G'));
    refill(r);
    // writeIndex stands first so that the index is written even when deleting the row failed.
    return writeIndex() && gone;
}

// Puts the taken job behind the others in the retry ring, also when it came from that ring, so a
// job that keeps failing does not block those after it.
void TCmdQueue::moveTakenToRetry(const QString &job)
{
    // The retry row and the removal of the main row are one step: a crash between them
    // would otherwise leave the job in both rings and run it twice.
    // When a write fails nothing of the step is kept: the job stays where it was stored.
    TDbTransaction step(db_);
    // Stored while the old slot still counts as taken, so put cannot reuse that slot and doneCmd
    // cannot delete the new row with the old one. If this lands in the retry overflow, the refill
    // in doneCmd can draw it into a ring slot just freed.
    const bool stored = PutRetryCmd(job);
    const bool removed = doneCmd();
    if (!stored || !removed) {
        DText(999, QStringLiteral("<CmdQ.PR> the job stays in the main ring: ") + job);
        return;
    }
    try {
        step.Commit();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<CmdQ.PR>") + ExceptionText(e));
    }
}

// Takes a job and settles it at once, so unlike a job in Exec_SnF_QCommand it is no longer stored
// when the caller gets it.
QString TCmdQueue::GetCmd()
{
    try {
        const QString job = takeCmd();
        doneCmd();
        // takeCmd may have moved a head past empty slots without finding a job. doneCmd writes
        // nothing when no job is taken, so the new head is saved here.
        if (job.isEmpty()) writeIndex();
        return job;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<CmdQ.G>") + ExceptionText(e));
        return {};
    }
}

// Moves the oldest overflow jobs into free slots. The ring row is written before the overflow row
// is deleted, so a stop in between leaves the job twice rather than not at all. The caller has to
// write the index afterwards.
void TCmdQueue::refill(Ring &r)
{
    while (!r.overflow.isEmpty() && !full(r)) {
        const auto [seq, job] = r.overflow.first();
        const int s = r.tail;
        if (!DBKeep(QString::number(s), r.type, job, QLatin1Char('P'))) return;
        r.slot[s] = job;
        r.tail = next(s);
        DBKeep(QString::number(seq), r.overflowType, {}, QLatin1Char('G'));
        r.overflow.removeFirst();
    }
}

bool TCmdQueue::writeIndex()
{
    // A job that runs keeps its slot inside the stored ring until it is finished, so a
    // crash while it runs brings it back. One taken from inside the ring lies within it.
    const auto headOf = [this](const Ring &r) {
        // Example: the job in slot 3 is taken and the head moves to 4. Slot 3 now lies outside the
        // ring, so 3 is stored as the head until the job is settled.
        if (takenRing_ != &r || inRange(r, takenSlot_)) return r.head;
        return takenSlot_;
    };
    const int mainHead = headOf(main_);
    const int retryHead = headOf(retry_);
    // Four fields of 6 characters: main tail, main head, retry tail, retry head. LoadQ cuts them
    // at positions 1, 7, 13 and 19, so order and width must match there.
    return DBKeep(kIndexIdx, kIndexType,
                  Format(QStringLiteral("%6d%6d%6d%6d"), main_.tail, mainHead, retry_.tail, retryHead), QLatin1Char('P'));
}

// The job being run is not counted either, since takeCmd has cleared its slot.
int TCmdQueue::held(const Ring &r) const
{
    // A job taken from inside the ring, or voided there, leaves a gap that holds nothing.
    int n = 0;
    for (int s = r.head; s != r.tail; s = next(s)) n += !r.slot[s].isEmpty();
    return n + int(r.overflow.size());
}

int TCmdQueue::MainCount() const { return held(main_); }
int TCmdQueue::RetryCount() const { return held(retry_); }
int TCmdQueue::GetQCount() const { return MainCount() + RetryCount(); }

// Lists the jobs from oldest to newest, the overflow last. "R" selects the retry ring, and
// anything else the main ring.
QStringList TCmdQueue::Jobs(QChar ring) const
{
    const Ring &r = ring == QLatin1Char('R') ? retry_ : main_;
    QStringList jobs;
    for (int s = r.head; s != r.tail; s = next(s))
        if (!r.slot[s].isEmpty()) jobs << r.slot[s];
    for (const auto &o : r.overflow) jobs << o.second;
    return jobs;
}

// ---------------------------------------------------------------- table copy

bool TCmdQueue::DBKeep(const QString &index, const QString &type, const QString &text, QChar operation)
{
    try {
        TQuery q(db_.Database1.DatabaseName);
        const QVariantMap key{{QStringLiteral("i"), index}, {QStringLiteral("t"), type}};
        if (operation == QLatin1Char('G'))
            return db_.RunSQL(q, QStringLiteral("delete from CQueue where C_Idx=:i and C_Type=:t"), key, false);
        if (operation != QLatin1Char('P')) return false;
        QVariantMap row = key;
        row.insert(QStringLiteral("d"), HexScramble(text));
        // The select decides between update and insert, so writing a reused slot replaces its row
        // instead of adding a second one.
        if (db_.RunSQL(q, QStringLiteral("select * from CQueue where C_Idx=:i and C_Type=:t"), key, true))
            return db_.RunSQL(q, QStringLiteral("update CQueue set C_Data=:d where C_Idx=:i and C_Type=:t"), row, false);
        return db_.RunSQL(q, QStringLiteral("insert into CQueue(C_Idx,C_Type,C_data) values(:i,:t,:d)"), row, false);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<CmdQ.DBK>") + ExceptionText(e));
        return false;
    }
}

// Asks the table rather than the rings, so it also works before the queue is loaded and sees a
// running job, whose row is still there. If the table cannot be read the answer is true, so the
// caller does not take the reader for one without jobs.
bool TCmdQueue::StoredJobsFor(const QString &reader) const
{
    try {
        TQuery q(db_.Database1.DatabaseName);
        q.SetSQL(QStringLiteral("select C_Data from CQueue where C_Type<>'I'"));
        q.Open();
        const QString tag = reader.trimmed();
        for (q.First(); !q.Eof(); q.Next()) {
            TSnFJob job;
            if (ParseSnFCardJob(HexUnscramble(q.Fields(0).AsString().trimmed()), job) && job.Tag.compare(tag, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<CmdQ.Jobs>") + ExceptionText(e));
        return true;
    }
}

void TCmdQueue::LoadQ()
{
    loading_ = true;
    // Clears loading_ on every way out of the method, so a failed load does not block later ones.
    const struct Loading {
        bool &flag;
        ~Loading() { flag = false; }
    } loading{loading_};
    try {
        for (Ring *r : {&main_, &retry_}) {
            r->slot.fill(QString());
            r->head = r->tail = 1;
            r->overflow.clear();
        }
        takenRing_ = nullptr;
        overflowSeq_ = 0;
        TQuery q(db_.Database1.DatabaseName);
        const auto inRing = [this](const QString &t) {
            const int v = t.trimmed().toInt();
            // Text that is no number converts to 0 and, like a position beyond the ring, becomes
            // 1; the checks further down then correct the ring from its rows.
            return v >= 1 && v <= size_ ? v : 1;
        };
        const bool indexed = db_.RunSQL(q, QStringLiteral("select * from CQueue where C_Idx='0' and C_Type='I'"), true);
        if (indexed) {
            const QString idx = HexUnscramble(q.FieldByName(QStringLiteral("C_Data")).AsString().trimmed());
            main_.tail = inRing(Copy(idx, 1, 6));
            main_.head = inRing(Copy(idx, 7, 6));
            retry_.tail = inRing(Copy(idx, 13, 6));
            retry_.head = inRing(Copy(idx, 19, 6));
        }
        if (db_.RunSQL(q, QStringLiteral("select * from CQueue where C_Type<>'I'"), true)) {
            for (q.First(); !q.Eof(); q.Next()) {
                const QString type = q.FieldByName(QStringLiteral("C_Type")).AsString().trimmed();
                const int idx = q.FieldByName(QStringLiteral("C_Idx")).AsString().trimmed().toInt();
                const QString job = HexUnscramble(q.FieldByName(QStringLiteral("C_Data")).AsString().trimmed());
                if (job.isEmpty()) continue;
                if (type == QString(main_.overflowType) || type == QString(retry_.overflowType)) {
                    Ring &r = type == QString(main_.overflowType) ? main_ : retry_;
                    r.overflow.append({idx, job});
                    // New overflow rows continue after the highest stored number, so they neither
                    // replace a stored row nor sort before it. Both rings share this counter.
                    overflowSeq_ = qMax(overflowSeq_, idx);
                    continue;
                }
                if (idx < 1 || idx > size_) continue;
                (type == QLatin1String("R") ? retry_ : main_).slot[idx] = job;
            }
        }
        for (Ring *r : {&main_, &retry_}) {
            // The rows are read in no set order, so the overflow is put back into the order of its
            // numbers here.
            std::sort(r->overflow.begin(), r->overflow.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
            // A row before the head is a job that was running, a row at the tail one whose
            // index was not written yet: both are taken back in.
            for (int n = 0; n < size_ && prev(r->head) != r->tail && !r->slot[prev(r->head)].isEmpty(); ++n)
                r->head = prev(r->head);
            // With head 4 and tail 6 in the index and filled slots 3 to 6, the head goes back to 3
            // and the tail on to 7. Both walks stop before head and tail meet, because equal
            // values mean an empty ring.
            for (int n = 0; n < size_ && next(r->tail) != r->head && !r->slot[r->tail].isEmpty(); ++n)
                r->tail = next(r->tail);
            // Without the index row, or with one that does not cover every stored job, the
            // ring is taken from the rows themselves.
            if (!indexed || !coversAll(*r)) placeFromRows(*r);
            while (r->head != r->tail && r->slot[r->head].isEmpty()) r->head = next(r->head);
        }
        // Works from the rings, so it has to wait until both have their final head and tail.
        rebuildPending();
        loaded_ = true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<CmdQ.L>") + ExceptionText(e));
    }
}

// The slots from head to tail are part of all slots, so equal counts prove that no stored job lies
// outside.
bool TCmdQueue::coversAll(const Ring &r) const
{
    int inside = 0;
    for (int s = r.head; s != r.tail; s = next(s)) inside += !r.slot[s].isEmpty();
    int stored = 0;
    for (int s = 1; s <= size_; ++s) stored += !r.slot[s].isEmpty();
    return inside == stored;
}

void TCmdQueue::placeFromRows(Ring &r)
{
    // The stored jobs lie in one run of slots that may wrap past the last one; the oldest
    // follows the longest stretch of empty slots.
    QVector<int> used;
    for (int s = 1; s <= size_; ++s)
        if (!r.slot[s].isEmpty()) used << s;
    if (used.isEmpty()) {
        r.head = r.tail;
        return;
    }
    int bestGap = -1, head = used.first(), last = used.last();
    for (int i = 0; i < used.size(); ++i) {
        const int from = used[i];
        const int to = used[(i + 1) % used.size()];
        // Adding size_ keeps a gap that wraps from turning negative. With size 10 and slots 1, 2,
        // 9 and 10 in use, the gap from 2 to 9 is 6 and the others are 0, so the head becomes 9
        // and the tail 3. A single used slot has a gap of 9 to itself and becomes the head.
        const int gap = (to - from - 1 + size_) % size_;
        if (gap > bestGap) {
            bestGap = gap;
            last = from;
            head = to;
        }
    }
    r.head = head;
    r.tail = next(last);
}

// ---------------------------------------------------------------- pending removals

void TCmdQueue::addPending(const QString &card, const QStringList &readers)
{
    TPendingRemoval p;
    p.Card = card;
    for (const QString &r : readers) p.Readers.append({r, QLatin1Char('X')});
    pending_.append(p);
}

// Credits one finished removal to the oldest request for the card that still waits for this
// reader. With two requests open, the reader's first success counts for the first and its next for
// the second.
bool TCmdQueue::markRemoved(const QString &card, const QString &reader)
{
    for (int i = 0; i < pending_.size(); ++i) {
        TPendingRemoval &p = pending_[i];
        if (p.Card != card) continue;
        for (auto &r : p.Readers) {
            if (r.first.compare(reader, Qt::CaseInsensitive) != 0 || r.second != QLatin1Char('X')) continue;
            r.second = QLatin1Char('*');
            if (!p.AllRemoved()) return false;
            pending_.removeAt(i);
            // Returns at once, because removing the entry has invalidated the references p and r.
            return true;
        }
    }
    return false;
}

void TCmdQueue::rebuildPending()
{
    // The removals still queued stand for the requests they came from: a request is done
    // once its queued jobs are.
    pending_.clear();
    // Main ring first, then the retry ring, both with their overflow jobs.
    for (QChar ring : {QLatin1Char('F'), QLatin1Char('R')}) {
        for (const QString &text : Jobs(ring)) {
            TSnFJob j;
            if (!ParseSnFCardJob(text, j) || !isRemoval(j.Code)) continue;
            TPendingRemoval *entry = nullptr;
            for (TPendingRemoval &p : pending_) {
                if (p.Card != j.Card) continue;
                const bool has = std::any_of(p.Readers.begin(), p.Readers.end(),
                                             [&](const auto &r) { return r.first.compare(j.Tag, Qt::CaseInsensitive) == 0; });
                // A request has one job per reader, so a repeated reader must belong to another
                // request. Jobs for one card at readers A, B and A become two entries, one with A
                // and B and one with A.
                if (!has) {
                    entry = &p;
                    break;
                }
            }
            if (entry) entry->Readers.append({j.Tag, QLatin1Char('X')});
            else addPending(j.Card, {j.Tag});
        }
    }
}
