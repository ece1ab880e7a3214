/*
 * Polls the current reader through its server: Begin picks the server and sends a request or opens
 * the link, Step looks at what came back, and Run drives both to the end. phase_ tells what a run
 * waits for, and one run may pass from connecting to the version question and on to the poll. A
 * queued job in slot_ goes first, else a module question or a plain poll. OnReply stores what
 * arrives, and handleReply sorts it into job news, user lists and online lines. Failures count per
 * server in holds_, and Begin passes over a server while it is held.
 */
#include "comm/commands/ClientPoll.h"

#include "comm/commands/StationWithdraw.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommEngine.h"
#include "comm/poll/ReaderScanBuild.h"
#include "comm/trans/TransLookup.h"
#include "comm/wire/WireProtocol.h"
#include "core/Conversions.h"
#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/LogEvery.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/Compat.h"
#include "platform/Query.h"

#include <QElapsedTimer>
#include <exception>

namespace {
// Positions count from 1, so index 2 is the byte after the leading control byte. A record that
// ends early gives a shorter or empty text.
QString recordText(const QByteArray &b, qsizetype index, qsizetype count) { return QString::fromLatin1(Copy(b, index, count)); }
QString recordTrimmed(const QByteArray &b, qsizetype index, qsizetype count) { return recordText(b, index, count).trimmed(); }
// Counts from 1 as well: tail(t, 2) drops the first character, tail(t, 7) the first six.
QString tail(const QString &s, qsizetype index) { return s.mid(index - 1); }
// A reply of the server begins with ACK (0x06), or SOH (0x01) for the end of a login.
bool serverReply(const QByteArray &r) { return !r.isEmpty() && (r.at(0) == '\x06' || r.at(0) == '\x01'); }
} // namespace

TClientPoll::TClientPoll(TCommEngine &engine, StationDb *db) : Engine(engine), db_(db)
{
    // Numbers the poll objects, so two of them that ask the same server keep separate keys for
    // their repeated log lines.
    static int made = 0;
    logKey_ = QString::number(++made) + QLatin1Char(' ');
}

QString TClientPoll::JobDescription(const QString &code)
{
    static const std::pair<const char *, const char *> table[] = {
        {"8U", "Download All"},         {"HU", "Download All (JWFP)"},     {"HN", "Download One (JWFP)"},
        {"8N", "Download One"},         {"2N", "Download One (OV8KS)"},    {"2U", "Download All (OV8KS)"},
        {"3U", "Download All (QJ804)"}, {"3N", "Download One (QJ804)"},    {"3S", "Download S.Card (QJ804)"},
        {"_C", "New.Install ALL cards."}, {"$A", "Manually import card"}};
    for (const auto &[c, d] : table)
        if (code == QLatin1String(c)) return QString::fromLatin1(d);
    // An empty text marks a code the table does not know; sendPoll logs such a job and forwards it
    // all the same.
    return {};
}

// Takes one closing carriage return off, so fields read from the end of the reply, as the
// withdrawal answer is, fall on the right bytes. A second reply before Step has run replaces the
// first.
void TClientPoll::OnReply(const QByteArray &reply)
{
    ClientReply = reply.endsWith('\r') ? reply.left(reply.size() - 1) : reply;
    ClientReplyReady = true;
}

void TClientPoll::send(const QByteArray &plain)
{
    if (Hooks.LinkSend) Hooks.LinkSend(SP_Encrypt(plain));
}

void TClientPoll::clearReply()
{
    ClientReply.clear();
    ClientReplyReady = false;
}

// Cuts a queue record into its fields: device at 2 to 13, data at 18 to 23, code at 24 and 25,
// origin at 26 to 37, number at 38 to 48. The number keeps its padding because it goes into
// CmdList as it stands; code that compares numbers trims both sides.
TClientPoll::TJobInfo TClientPoll::jobInfo(const QByteArray &record)
{
    TJobInfo j;
    j.device = recordTrimmed(record, 2, 12);
    j.data = recordText(record, 18, 6);
    j.code = recordText(record, 24, 2);
    j.origin = recordText(record, 26, 12);
    j.number = recordText(record, 38, 11);
    j.description = JobDescription(j.code);
    return j;
}

// Makes the entry on first use, so a server not met before starts with a fresh hold.
TRetryHold &TClientPoll::hold() { return holds_[server_]; }

// Looks without making an entry, so asking about an address this poll has not used leaves holds_
// as it was.
bool TClientPoll::ServerHeld(const QString &address) const
{
    const auto it = holds_.constFind(address);
    return it != holds_.constEnd() && it->Held();
}

// Books one failed exchange against the server in server_, which Begin has to have set for this
// run. The slot is left alone: an unconfirmed job goes again when the server is next asked.
void TClientPoll::failed(const QString &what)
{
    TRetryHold &h = hold();
    h.Failed(RetryCapSec, FreeTries);
    if (Hooks.ServerAnswered) Hooks.ServerAnswered(server_, false);
    const QString who = server_.isEmpty() ? QStringLiteral("The server") : QStringLiteral("Server ") + server_;
    DTextEvery(10, QStringLiteral("Client.Failed ") + logKey_ + server_,
               who + QStringLiteral(": ") + what + QStringLiteral(", ") + QString::number(h.Failures()) +
                   (h.Held() ? QStringLiteral(" times in a row; asked again in ") + QString::number(h.LeftSec()) + QStringLiteral(" s")
                             : QStringLiteral(" times in a row; asked again at once")),
               10000);
}

// True means a request or a connection is under way and Step has to be called until it ends the
// run. False means this device's turn is over at once; an exception on the way ends it too.
bool TClientPoll::Begin()
{
    phase_ = Phase::None;
    name_ = Engine.CurrentReader.Name;
    try {
        if (Hooks.ScanPanel) Hooks.ScanPanel(InIntern(418, QStringLiteral("Scanning")) + QLatin1Char(' ') + name_);
        // The server a device is reached through (the communication stations' list).
        const bool commStation = IniCfg.Server.CommStationClient;
        // Outside station mode the address is empty, so all devices share one hold entry and one
        // pause.
        server_ = commStation ? CommStationAddress(name_) : QString();
        // A server that answered badly waits out its pause: neither asked nor connected to.
        if (hold().Held()) {
            DTextEvery(20, QStringLiteral("Client.Retry ") + logKey_ + server_,
                       (server_.isEmpty() ? QStringLiteral("The server") : QStringLiteral("Server ") + server_) +
                           QStringLiteral(" waits out its pause: asked again in ") + QString::number(hold().LeftSec()) + QStringLiteral(" s"),
                       10000);
            return false;
        }
        if (commStation) {
            const QString current = Hooks.LinkAddress ? Hooks.LinkAddress() : QString();
            if (server_ != current) {
                // The old connection is closed before the address changes, since the link serves
                // one address at a time and is opened afresh for the new one.
                if (Hooks.CloseLink) Hooks.CloseLink();
                if (Hooks.SetLinkAddress) Hooks.SetLinkAddress(server_);
                DText(20, QStringLiteral("Poll.switch to ") + server_);
                if (Hooks.OpenLink) Hooks.OpenLink();
                connectTried_ = true;
                connectClock_.start();
                // The connection is made from the event loop; this run waits for it and then
                // asks, so the device keeps its turn (devices of two servers in turn would
                // otherwise each find the link taken to the other's and never be asked).
                phase_ = Phase::Connect;
                waitClock_.start();
                return true;
            }
        }
        if (!Hooks.LinkConnected || !Hooks.LinkConnected()) {
            // The server is away: the station says so where it says what it polls, until the
            // link is made again.
            const QString away = QStringLiteral("Server: DOWN");
            Engine.ShowErrorScanMessage(away);
            if (Hooks.ScanPanel) Hooks.ScanPanel(away);
            // A connection asked for is given its time to be made before anything else.
            if (connectTried_ && connectClock_.isValid() && connectClock_.elapsed() < ConnectWaitMs) return false;
            // This counts runs, not time: with 3 left, three runs that get this far return false
            // and the fourth opens the link.
            if (ClientReconnectCountdown > 0) {
                --ClientReconnectCountdown;
                return false;
            }
            // An attempt whose time ran out without a link counts as one failure. The flag goes
            // down first, so the same attempt is not counted again in a later run; Step does
            // likewise when it sees the time run out itself.
            if (connectTried_) {
                connectTried_ = false;
                failed(QStringLiteral("not connected"));
                if (hold().Held()) return false;
            }
            DTextEvery(10, QStringLiteral("Client.Reconnect ") + logKey_ + server_, QStringLiteral("Reconnecting Client sock ..."), 10000);
            if (Hooks.OpenLink) Hooks.OpenLink();
            connectTried_ = true;
            connectClock_.start();
            ClientReconnectCountdown = ReconnectRuns;
            // As after a switch: the run waits for the connection and then asks.
            phase_ = Phase::Connect;
            waitClock_.start();
            return true;
        }
        return ask();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.StartPollState>") + ExceptionText(e) + QStringLiteral(" [client]"));
        phase_ = Phase::None;
        return false;
    }
}

// Needs an open link. A device without a stored version is asked for it first; Step stores the
// answer and goes on to sendPoll, so the device still gets its poll in this run.
bool TClientPoll::ask()
{
    // The attempt has succeeded. Were the flag left up, a later loss of the link would be booked
    // as a failed attempt.
    connectTried_ = false;
    if (Engine.Drv.ScanList().GetVersion(name_).isEmpty()) {
        clearReply();
        send(DeviceCommandRequest(name_, "VN", {}, false));
        phase_ = Phase::Version;
        waitClock_.start();
        return true;
    }
    return sendPoll();
}

// Sets a flag and sends nothing itself; the next sendPoll carries the request. False means nothing
// was asked: the server has not confirmed a job, or the number is not that of the job in flight.
bool TClientPoll::WithdrawJob(const QString &number)
{
    if (!slot_.Held() || number.trimmed().isEmpty() || jobInfo(slot_.Job()).number.trimmed() != number.trimmed()) return false;
    withdrawAsked_ = true;
    DText(10, QStringLiteral("Q.Withdraw: job ") + number.trimmed() + QStringLiteral(" asked to be withdrawn"));
    return true;
}

// Chooses what this run sends, in this order: a withdrawal, a job, a module question, a plain
// poll. One request goes out per call, and Step waits for its reply.
bool TClientPoll::sendPoll()
{
    // A reply left from an earlier request has to go before the new one is sent, or Step would
    // take it as the answer.
    clearReply();
    // Has to come before the slot is asked for a job: it frees the slot, so the next job can go in
    // this same run.
    if (slot_.Overdue(JobResultWaitMs)) jobOverdue();
    // The request is built from the record in the slot, so without a held job the wish lapses.
    if (withdrawAsked_ && !slot_.Held()) withdrawAsked_ = false;
    if (withdrawAsked_) {
        // This run asks the server to drop the job it holds instead of polling.
        const TJobInfo job = jobInfo(slot_.Job());
        info_ = TJobInfo{};
        jobSent_ = false;
        send(StationWithdrawJobRequest(job.device, LinkBytes(job.code), job.origin, job.number));
        phase_ = Phase::Withdraw;
        waitClock_.start();
        return true;
    }
    QByteArray job;
    info_ = TJobInfo{};
    // Gives a new job, or the unconfirmed one again. False also covers a job the server holds; a
    // plain poll then goes out, and its reply can bring that job's progress or result.
    jobSent_ = slot_.NextJob(Hooks.Queue_GetCommand, job);
    if (jobSent_) {
        const QString local = Hooks.LocalAddress ? Hooks.LocalAddress() : QString();
        try {
            if (!local.isEmpty()) slot_.FillOrigin(IPToDigits(local));
        } catch (const std::exception &e) {
            // A local address that cannot be turned into digits does not stop the job; it goes
            // with the zeros it had.
            DText(999, QStringLiteral("<SR.StartPollState> origin: ") + ExceptionText(e));
        }
        // Read again from the slot, because FillOrigin changed the copy there. info_ then carries
        // the same origin as the record sent, and that origin is part of what finds the CmdList
        // row later.
        job = slot_.Job();
        info_ = jobInfo(job);
        // Kept for the result, which comes in a later run when name_ may already be another
        // device.
        QueuedCmdDevice = info_.device;
        if (info_.description.isEmpty()) DText(999, QStringLiteral("Q.Undefined: ") + info_.code);
        if (info_.code == QLatin1String("_C") && Hooks.CardInstallLine)
            Hooks.CardInstallLine(QStringLiteral("<Install All> is queued: ") + info_.device);
        send(job);
    } else {
        bool umzSent = false;
        // Module questions alternate with plain polls: from false, the turn goes true, false, true
        // over three runs. If no module is named, the turn is given back and this run polls as
        // usual. While the server holds a job no module is asked, so each run can fetch news of
        // it.
        if (!slot_.InFlight()) {
            UMZPollTurn = UMZEnableOn && !UMZPollTurn;
            if (UMZPollTurn) {
                const QString module = Hooks.NextUMZ ? Hooks.NextUMZ() : QString();
                if (module.isEmpty()) {
                    UMZPollTurn = false;
                } else {
                    send(QByteArray(1, '\x03') + "00EF" + module.toLatin1() + '\r');
                    umzSent = true;
                }
            }
        }
        if (!umzSent) {
            const QString last = Online ? Online->GetLastRec() : QString();
            // The name is set right in 12 places, so one of 8 characters gets 4 spaces before it
            // and the last record starts at the same position for names up to 12. Without an
            // online window no record is named.
            send(QByteArray(1, '\x01') + '\r' + LinkBytes(Format(QStringLiteral("%12s"), name_) + last));
        }
    }
    phase_ = Phase::Poll;
    waitClock_.start();
    return true;
}

// True means the run is over, false that Step has to be called again. waitOver tells that the
// caller has done the waiting for a reply; it does not cut short a connection, which has its own
// limit.
bool TClientPoll::Step(bool waitOver)
{
    if (phase_ == Phase::None) return true;
    if (phase_ == Phase::Connect) {
        try {
            if (Hooks.LinkConnected && Hooks.LinkConnected()) {
                phase_ = Phase::None;
                // ask gives true when it sent a request. The run then goes on, hence the negation;
                // the same holds for sendPoll after the version.
                return !ask();
            }
            if (!waitClock_.hasExpired(ConnectWaitMs)) return false;
            phase_ = Phase::None;
            connectTried_ = false;
            failed(QStringLiteral("not connected"));
        } catch (const std::exception &e) {
            phase_ = Phase::None;
            DText(999, QStringLiteral("<SR.StartPollState>") + ExceptionText(e) + QStringLiteral(" [client]"));
        }
        return true;
    }
    // Allows ReplyWaits steps of 20 ms, the span Run sleeps through; 50 steps would make 1000 ms.
    // A reply that is already in is handled even when it is late.
    const bool late = waitOver || waitClock_.hasExpired(qint64(ReplyWaits) * 20);
    if (!ClientReplyReady && !late) return false;
    try {
        // Checked before the phase is looked at, so stray bytes are neither stored as a version
        // nor read as news of a job.
        if (ClientReplyReady && !serverReply(ClientReply)) {
            // Bytes that are no reply of a server: the run ends as if none had come.
            phase_ = Phase::None;
            clearReply();
            failed(QStringLiteral("a reply that is none"));
            return true;
        }
        if (phase_ == Phase::Version) {
            if (!ClientReplyReady) {
                phase_ = Phase::None;
                failed(QStringLiteral("no reply"));
                return true;
            }
            Engine.Drv.ScanList().SetVersion(name_, recordTrimmed(ClientReply, 2, 15));
            clearReply();
            return !sendPoll();
        }
        if (phase_ == Phase::Withdraw) {
            phase_ = Phase::None;
            if (!ClientReplyReady) {
                // Asked again in the next run.
                failed(QStringLiteral("no reply to a withdrawal"));
                return true;
            }
            hold().Succeeded();
            if (Hooks.ServerAnswered) Hooks.ServerAnswered(server_, true);
            // The answer is the last two bytes, which is why it is read from the end and not at a
            // position.
            jobWithdrawAnswer(ClientReply.right(2));
            clearReply();
            return true;
        }
        // The phase is closed before the reply is handled, so a Step called from within one of the
        // hooks returns at once instead of handling the reply a second time.
        phase_ = Phase::None;
        if (!ClientReplyReady) {
            // The job stays in the slot and goes again in the next run.
            if (jobSent_) DText(30, QStringLiteral("Retry send F8.."));
            failed(QStringLiteral("no reply"));
            return true;
        }
        hold().Succeeded();
        if (Hooks.ServerAnswered) Hooks.ServerAnswered(server_, true);
        // The job goes along when this run sent one; its fields are what a confirmation writes to
        // CmdList.
        handleReply(name_, jobSent_ ? &info_ : nullptr);
        clearReply();
    } catch (const std::exception &e) {
        phase_ = Phase::None;
        DText(999, QStringLiteral("<SR.StartPollState>") + ExceptionText(e) + QStringLiteral(" [client]"));
    }
    return true;
}

// The blocking form of Begin and Step. The sleeps end early when a reply is in. If Step gives
// false, a further request went out or the connection is still being made, and another round of
// waits begins.
void TClientPoll::Run()
{
    if (!Begin()) return;
    while (true) {
        for (int i = 0; i < ReplyWaits && !ClientReplyReady; ++i) Engine.sleep(20);
        if (Step(true)) return;
    }
}

void TClientPoll::handleReply(const QString &name, const TJobInfo *job)
{
    // Held as a copy: a hook that lets events through can bring a new reply, and OnReply would
    // then replace the member while this one is being read.
    const QByteArray r = ClientReply;
    // Settled before the fields are cut, since such a reply carries no door status or marker. With
    // the setup menu enabled the operator is told and the program's close is asked for; the menus
    // are disabled in either case.
    if (Copy(r, 2, 7) == "_XMENU_") {
        if (Hooks.SetupMenuEnabled && Hooks.SetupMenuEnabled()) {
            if (Hooks.InfoBox) Hooks.InfoBox(QStringLiteral("Session Invalid - terminate now."));
            DText(10, QStringLiteral("Login replaced/expired - forced logout"));
            if (Hooks.ForcedClose) Hooks.ForcedClose();
        }
        if (Hooks.DisableAllMenus) Hooks.DisableAllMenus();
        return;
    }
    if (Copy(r, 2, 2) == "EF" && UMZEnableOn) {
        // The 28 characters from position 4 are the module number in the first 4 and its state in
        // the other 24. A shorter reply changes nothing.
        const QString s = recordText(r, 4, 28);
        if (s.size() == 28 && Hooks.PutUMZStatus) Hooks.PutUMZStatus(s.left(4).trimmed().toInt(), s.mid(4));
        return;
    }
    QString status;
    // The status stands at 2 to 7 and the marker at 8 and 9, so a marker needs at least 9 bytes. A
    // reply of 7 or 8 bytes still has a whole status, and a shorter one has neither.
    if (r.size() > 8) {
        status = recordText(r, 2, 6);
        const QByteArray marker = Copy(r, 8, 2);
        if (marker == "_&") {
            // Any progress reply restarts the wait for the result, whatever its code, so a long
            // job that keeps reporting does not become overdue.
            slot_.Heard();
            const QString code = recordText(r, 10, 2);
            if (code == QLatin1String(QueuedJobStateCode)) {
                // The server still holds the job in flight, waiting for its turn or running.
                const QChar state = r.size() > 11 ? QLatin1Char(r.at(11)) : QChar();
                // Written when the state changes: a server that reports R on ten polls in a row
                // causes one update of CmdList, not ten.
                if (slot_.Held() && state != jobState_ && (state == QLatin1Char('W') || state == QLatin1Char('R'))) {
                    jobState_ = state;
                    jobStatus(jobInfo(slot_.Job()), state == QLatin1Char('R') ? QStringLiteral("Running") : QStringLiteral("Waiting"));
                    if (Hooks.RefreshCmdQueue) Hooks.RefreshCmdQueue();
                }
            } else {
                jobProgress(code, LinkText(r.mid(11)));
            }
        } else if (marker == "_@") {
            if (TokenLogin) userList(r.mid(9));
        } else if (marker == "_#") {
            // From here the job is no longer sent again and the wait for its result runs.
            slot_.Confirmed();
            if (job) jobQueued(*job);
            if (Hooks.RefreshCmdQueue) Hooks.RefreshCmdQueue();
        } else if (marker == "_*") {
            jobFinished(r);
            if (Hooks.RefreshCmdQueue) Hooks.RefreshCmdQueue();
        } else {
            TransferOnline(r);
        }
    } else if (r.size() >= 7) {
        status = recordText(r, 2, 6);
    }
    QString stored;
    // A blank status says nothing and leaves the stored one, and a reader the scan list does not
    // know is passed over. The alarm view is told before the new value is stored; an unchanged
    // status is not told again.
    if (Engine.Drv.ScanList().GetDoorStatus(name, stored) && !status.trimmed().isEmpty() && status != stored) {
        if (Hooks.QVRefreshAlarm) Hooks.QVRefreshAlarm(name, status);
        Engine.Drv.ScanList().SetDoorStatus(name, status);
    }
}

// Opens the job's row when the server has taken it. Number and origin are the pair by which later
// updates find the row. Sending the job again adds no second row, since the row is written at the
// confirmation and a confirmed job is not sent again.
void TClientPoll::jobQueued(const TJobInfo &job)
{
    if (!db_) return;
    TQuery q(db_->Query1.DatabaseName);
    const QVariantMap p{{QStringLiteral("n"), job.number}, {QStringLiteral("d"), job.device},
                        {QStringLiteral("c"), job.description}, {QStringLiteral("s"), QStringLiteral("Queued")},
                        {QStringLiteral("a"), job.data},     {QStringLiteral("f"), job.origin}};
    db_->RunSQL(q, QStringLiteral("insert into CmdList(Q_SeqNo,Q_Device,Q_Command,Q_Status,Q_Data,Q_From) "
                                  "values(:n, :d, :c, :s, :a, :f)"),
                p, false);
}

void TClientPoll::jobStatus(const TJobInfo &job, const QString &status)
{
    if (!db_) return;
    TQuery q(db_->Query1.DatabaseName);
    // Both fields are bound with their padding, as jobQueued stored them; trimming the number here
    // could miss the row.
    const QVariantMap p{{QStringLiteral("s"), status}, {QStringLiteral("n"), job.number}, {QStringLiteral("f"), job.origin}};
    db_->RunSQL(q, QStringLiteral("update CmdList set Q_status=:s where Q_SeqNo=:n and Q_From=:f"), p, false);
}

void TClientPoll::jobWithdrawAnswer(const QByteArray &status)
{
    // Read out before the slot is freed, because Finished empties the record and the lines below
    // still need its number, code and origin.
    const TJobInfo job = jobInfo(slot_.Job());
    const QString what = job.description + QStringLiteral(" (") + job.device + QStringLiteral(")");
    switch (StationWithdrawAnswer(status)) {
    case TWithdrawAnswer::Withdrawn:
        // Dropped unrun on the server: the next job may go.
        withdrawAsked_ = false;
        DText(10, QStringLiteral("Q.Withdraw: job ") + job.number.trimmed() + QLatin1Char(' ') + what + QStringLiteral(" withdrawn, not carried out"));
        jobStatus(job, QStringLiteral("Withdrawn"));
        if (Hooks.JobResult) Hooks.JobResult(job.code, QStringLiteral("Withdrawn, not carried out"), QueuedCmdDevice);
        slot_.Finished();
        jobState_ = QChar();
        break;
    case TWithdrawAnswer::Running:
        // It runs, or ran, on the server: it finishes and its result comes as usual.
        withdrawAsked_ = false;
        DText(10, QStringLiteral("Q.Withdraw: job ") + job.number.trimmed() + QLatin1Char(' ') + what + QStringLiteral(" runs on the server already; it finishes"));
        jobStatus(job, QStringLiteral("Running"));
        // Set to what the server's next report would say, so handleReply does not write the same
        // state again.
        jobState_ = QLatin1Char('R');
        break;
    case TWithdrawAnswer::NothingWaits:
        // The server holds nothing of it: its result is on its way, or it was lost and the
        // wait for it ends as usual.
        withdrawAsked_ = false;
        DText(10, QStringLiteral("Q.Withdraw: job ") + job.number.trimmed() + QLatin1Char(' ') + what + QStringLiteral(" is not held by the server"));
        break;
    case TWithdrawAnswer::None:
        // Not an answer to it (a server that does not know the request): asked again.
        failed(QStringLiteral("a withdrawal not understood"));
        // The flag stays up, so the next run asks again, and the queue display is not refreshed
        // because nothing changed.
        return;
    }
    if (Hooks.RefreshCmdQueue) Hooks.RefreshCmdQueue();
}

void TClientPoll::jobFinished(const QByteArray &r)
{
    // The number stands at 10 to 20, the outcome at 21, the code at 22 and 23 and the origin at 24
    // to 35. An outcome other than Y counts as failed.
    const QString number = recordText(r, 10, 11);
    const bool yes = Copy(r, 21, 1) == "Y";
    const QString result = yes ? QStringLiteral("Done") : QStringLiteral("Failed");
    const QString code = recordText(r, 22, 2);
    const QString origin = recordText(r, 24, 12);
    // A late result of an earlier job (its answer came after the job was sent again) says
    // nothing about the job in flight: only the result that names it frees the slot.
    const bool current = slot_.InFlight() && jobInfo(slot_.Job()).number.trimmed() == number.trimmed();
    // QueuedCmdDevice belongs to the job in flight, so a result of another job goes out without a
    // device name.
    if (Hooks.JobResult) Hooks.JobResult(code, result, current ? QueuedCmdDevice : QString());
    if (code == QLatin1String("$A")) {
        if (yes) {
            if (Hooks.InfoBox) Hooks.InfoBox(QStringLiteral("Cards Imported!"));
            if (Hooks.CardsImported) Hooks.CardsImported();
        } else if (Hooks.ErrorBox) {
            Hooks.ErrorBox(QStringLiteral("No File Found!"));
        }
    }
    if (db_) {
        TQuery q(db_->Query1.DatabaseName);
        const QVariantMap p{{QStringLiteral("s"), result}, {QStringLiteral("n"), number}, {QStringLiteral("f"), origin}};
        // Runs for a late result as well, since the reply names its own row by number and origin.
        db_->RunSQL(q, QStringLiteral("update CmdList set Q_status=:s where Q_SeqNo=:n and Q_From=:f"), p, false);
    }
    DText(10, QStringLiteral("Q.Done: Status=") + result);
    if (current) {
        slot_.Finished();
        jobState_ = QChar();
        withdrawAsked_ = false;
    }
    else if (slot_.InFlight())
        DText(10, QStringLiteral("Q.Done: result of job ") + number.trimmed() + QStringLiteral(", job ") +
                      jobInfo(slot_.Job()).number.trimmed() + QStringLiteral(" stays in flight"));
}

// Ends a confirmed job as failed when its news has stopped. If the result comes after all,
// jobFinished still corrects the row, but the number no longer matches the slot, so the next job
// is not freed by it.
void TClientPoll::jobOverdue()
{
    const TJobInfo job = jobInfo(slot_.Job());
    const QString what = job.description + QStringLiteral(" (") + job.device + QStringLiteral(")");
    DText(999, QStringLiteral("Q.Done: no result of job ") + job.number.trimmed() + QLatin1Char(' ') + what + QStringLiteral(" in ") +
                   QString::number(JobResultWaitMs / 1000) + QStringLiteral(" s: Failed"));
    if (Hooks.JobResult) Hooks.JobResult(job.code, QStringLiteral("Failed"), QueuedCmdDevice);
    if (db_) {
        TQuery q(db_->Query1.DatabaseName);
        const QVariantMap p{{QStringLiteral("s"), QStringLiteral("Failed")}, {QStringLiteral("n"), job.number}, {QStringLiteral("f"), job.origin}};
        db_->RunSQL(q, QStringLiteral("update CmdList set Q_status=:s where Q_SeqNo=:n and Q_From=:f"), p, false);
    }
    slot_.Finished();
    jobState_ = QChar();
    withdrawAsked_ = false;
    if (Hooks.RefreshCmdQueue) Hooks.RefreshCmdQueue();
    // Comes last, with the slot freed and the row written, so a box that waits for the operator
    // holds up neither.
    if (Hooks.ErrorBox) Hooks.ErrorBox(what + QStringLiteral(": no result from the server. Failed."));
}

void TClientPoll::userList(const QByteArray &body)
{
    const QString t = LinkText(body);
    // The first two characters give the number of entries. Text that is no number gives 0, and the
    // list is shown empty.
    const int n = t.left(2).trimmed().toInt();
    QStringList lines;
    for (int i = 1; i <= n; ++i) {
        // Each entry is 43 characters on from the last. For the second the base is 43, so the user
        // is read from offset 46 and the computer from 58; an entry past the end of the text gives
        // blank names.
        const int base = (i - 1) * 43;
        const QString user = t.mid(base + 3, 12).trimmed();
        const QString computer = t.mid(base + 15, 15).trimmed();
        lines << QString::number(i) + QStringLiteral(". ") + Format(QStringLiteral("%-12s  %-12s"), user, computer);
    }
    if (Hooks.ShowUserList) Hooks.ShowUserList(lines);
}

// The first letter of t picks the kind of message, and the columns after it depend on the code. A
// letter a code does not handle gives no line. Codes without a branch of their own go to
// FamilyProgress.
void TClientPoll::jobProgress(const QString &code, const QString &t)
{
    const auto statusLine = [this](const QString &line) {
        if (Hooks.StatusWindowLine) Hooks.StatusWindowLine(line);
    };
    const QChar first = t.isEmpty() ? QChar() : t.at(0);
    if (code == QLatin1String("$C") || code == QLatin1String("#C")) {
        if (first == QLatin1Char('S')) {
            statusLine(QStringLiteral("> ") + tail(t, 2));
        } else if (first == QLatin1Char('R')) {
            // R100 reports the end, and XX right after the three digits a failure. R050 without XX
            // gives no line.
            if (t.mid(1, 3) == QLatin1String("100")) statusLine(QStringLiteral("> Done."));
            else if (t.mid(4, 2) == QLatin1String("XX")) statusLine(QStringLiteral("> Failed to Install"));
        } else if (first == QLatin1Char('A') && t.size() != 4) {
            // The text starts after 10 characters for $C and after 6 for #C. A message of exactly
            // 4 characters gives no line.
            statusLine(tail(t, code == QLatin1String("$C") ? 11 : 7));
        } else if (first == QLatin1Char('D')) {
            // With E as the sixth character, characters 7 to 12 are the card and the next 12 go
            // with it to DeleteCardHolder. Without E the text from the seventh on is shown.
            if (t.mid(5, 1) == QLatin1String("E")) {
                const QString card = t.mid(6, 6);
                if (Hooks.DeleteCardHolder) Hooks.DeleteCardHolder(t.mid(12, 12).trimmed(), card);
                statusLine(QStringLiteral("> ") + card + QStringLiteral(" removed successfully"));
            } else {
                statusLine(tail(t, 7));
            }
        }
    } else if (code == QLatin1String("_C")) {
        if (first == QLatin1Char('C')) {
            if (Hooks.CardInstallFields)
                Hooks.CardInstallFields(QStringLiteral("Checking Card: ") + t.mid(1, 5).trimmed(), QString());
        } else if (first == QLatin1Char('M')) {
            if (Hooks.CardInstallLine) Hooks.CardInstallLine(QStringLiteral("> ") + tail(t, 2));
        } else if (first == QLatin1Char('R')) {
            if (Hooks.CardInstallFields)
                Hooks.CardInstallFields(t.mid(1, 3).trimmed() + QStringLiteral(" % Processed."), t.mid(4, 6).trimmed());
        }
    } else if (code == QLatin1String("$A")) {
        DText(10, QStringLiteral("Park.ManualImpC : "));
        if (Hooks.InfoBox) Hooks.InfoBox(QStringLiteral("Card Imported !"));
    } else if (code == QLatin1String("_A")) {
        if (Hooks.CardInstallLine) Hooks.CardInstallLine(t);
    } else if (Hooks.FamilyProgress) {
        Hooks.FamilyProgress(code, t);
    }
}

// Returns how many lines were handed on, not how many were shown. An exception ends the loop, but
// the lines before it stay handled and counted.
int TClientPoll::TransferOnline(const QByteArray &reply)
{
    int handed = 0;
    try {
        for (const TOnlineLine &line : TOnlineExtract::Parse(reply)) {
            // The server's CCTV fields go with this line only.
            if (Online) {
                Online->PendingCCTVKey = line.Extra1;
                Online->PendingCCTVText = line.Extra2;
            }
            // Without an online window no line counts as shown, and firstHandOn alone keeps a
            // repeated line from being told twice.
            const bool shown = Online && Online->TranExists(line.Device, line.Date, line.Time, line.Card, line.Code, line.Counter);
            if (!shown && Online)
                Online->AppendOneLine(line.Device, line.Date, line.Time, line.Staff, line.Card, line.Name, line.Text, line.Code,
                                      line.Counter);
            if (Online) {
                Online->PendingCCTVKey.clear();
                Online->PendingCCTVText.clear();
            }
            // A line the window lost (cleared, or gone with older ones) and the server sends
            // again is shown again, but what it stands for has been told already.
            if (!shown && firstHandOn(line)) {
                DText(30, QStringLiteral("Transfer: ") +
                              QStringList{line.Device, line.Date, line.Time, line.Code, line.Counter}.join(QLatin1Char(',')));
                handOn(line);
                ++handed;
            }
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<TransferOnline>") + ExceptionText(e));
    }
    return handed;
}

bool TClientPoll::firstHandOn(const TOnlineLine &line)
{
    // The separator keeps neighbouring fields apart: without it "1" and "23" would make the same
    // key as "12" and "3". Card and counter are trimmed and the code is cut to its first
    // character, so differences in padding do not make a line new.
    const QString key = QStringList{line.Device, line.Date, line.Time, line.Card.trimmed(), line.Code.left(1), line.Counter.trimmed()}.join(
        QChar(0x1F));
    if (handedKeys_.contains(key)) return false;
    handedKeys_.insert(key);
    // The set answers the lookup, and the queue remembers the order, so the oldest key goes when
    // more than HandedKeysKept are stored. Both have to change together. A line whose key has gone
    // would be told again.
    handedOrder_.enqueue(key);
    while (handedOrder_.size() > HandedKeysKept) handedKeys_.remove(handedOrder_.dequeue());
    return true;
}

void TClientPoll::handOn(const TOnlineLine &line)
{
    if ((line.Code == QLatin1String("0") || line.Code == QLatin1String("9")) && Hooks.WriteInterchange) {
        // Turns day, month, year into year, month, day: "31/12/2024" becomes "20241231". The card
        // is filled up to 12 characters on the right, so the date starts at the same place for
        // cards up to that length.
        const QString ymd = line.Date.mid(6, 4) + line.Date.mid(3, 2) + line.Date.left(2);
        Hooks.WriteInterchange(QStringLiteral("TPA") + Format(QStringLiteral("%-12s"), line.Card) + ymd);
    }
    if (Hooks.TranPanel)
        Hooks.TranPanel(QStringList{line.Device, line.Date, line.Time, line.Card, line.Name, line.Text}.join(QLatin1Char(' ')));
    if (Hooks.SetInputAlarm) {
        // The three codes map to 1, 2 and 4, which are separate bits; other codes leave the input
        // alarm alone.
        if (line.Code == QLatin1String("A")) Hooks.SetInputAlarm(line.Device, 1);
        else if (line.Code == QLatin1String("B")) Hooks.SetInputAlarm(line.Device, 2);
        else if (line.Code == QLatin1String("C")) Hooks.SetInputAlarm(line.Device, 4);
    }
    if (Hooks.QVRefreshAlarm) Hooks.QVRefreshAlarm(line.Device, line.Code);
    // The length test comes first because at(0) needs a character. A code of two or more
    // characters shows no photo.
    if (line.Code.size() == 1 && Hooks.ShowLatestPhoto && CodeInFilter(GetTransFilters(line.Device).photoFilter, line.Code.at(0)))
        Hooks.ShowLatestPhoto(line);
}

// Sends three control messages in a fixed order with pauses of 5 and 3 ms between them; without a
// sleep function they follow at once. Each is encrypted here, because the function given takes
// bytes ready for the link, unlike the poll's own send.
void SendScanReselection(const std::function<void(const QByteArray &)> &send, const std::function<void(int ms)> &sleep)
{
    if (!send) return;
    send(SP_Encrypt(StationLinkControl("00SX")));
    if (sleep) sleep(5);
    send(SP_Encrypt(StationLinkControl("00RR")));
    if (sleep) sleep(3);
    send(SP_Encrypt(StationLinkControl("00SY")));
}
