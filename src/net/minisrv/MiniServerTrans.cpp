// GETTR polls, the TRN texts they bring and the health of each mini server's link.
//
// A TRN text is acknowledged only once every record in it is stored (or set aside by the
// store): a mini server keeps what it has not had acknowledged and sends it again. The
// text and the keys given to its records are kept in a synced file, so a text sent again
// after a failed save or a restart of the station before its ACK went out is recognised and
// no record of it is stored twice. Just before the ACK is written the file says so: from
// then on the same text is a new one (one person badging twice in a minute at one door
// makes two texts alike). An ACK lost on the line cannot be told from that; the text is
// then stored again, with a line in the log, rather than lost.
#include "net/minisrv/MiniServer.h"

#include "comm/poll/CommEngine.h"
#include "comm/trans/AlarmPoints.h"
#include "comm/trans/OnlineLines.h"
#include "comm/trans/TransFanOut.h"
#include "comm/trans/TransLookup.h"
#include "comm/wire/DeviceScanList.h"
#include "comm/wire/WireProtocol.h"
#include "core/Globals.h"
#include "core/LogEvery.h"
#include "core/Logger.h"
#include "core/StationServices.h"
#include "core/StopWaits.h"
#include "core/StationDb.h"
#include "platform/Clock.h"
#include "platform/Compat.h"
#include "platform/DurableFile.h"
#include "platform/Query.h"

#include <QFile>

namespace msv_trans {
constexpr qint64 MaxPendingFile = 256 * 1024;

struct TPending {
    QByteArray Text;
    QStringList Keys;
    bool Acked = false; // its ACK went out, or was about to
};

bool readPending(const QString &path, TPending &p)
{
    QFile f(path);
    if (!f.exists() || f.size() > MaxPendingFile || !f.open(QIODevice::ReadOnly)) return false;
    const QByteArray all = f.readAll();
    const qsizetype nl = all.indexOf('\n');
    if (nl < 0) return false;
    p.Keys = QString::fromLatin1(all.left(nl)).split(QLatin1Char(','), Qt::SkipEmptyParts);
    const QList<QByteArray> rest = all.mid(nl + 1).split('\n');
    p.Text = QByteArray::fromHex(rest.value(0).trimmed());
    p.Acked = rest.value(1).trimmed() == "ACK";
    return true;
}

bool writePending(const QString &path, const TPending &p)
{
    QString error;
    const QByteArray data = p.Keys.join(QLatin1Char(',')).toLatin1() + '\n' + p.Text.toHex() + '\n' + (p.Acked ? "ACK\n" : "");
    if (ReplaceDurably(path, data, &error)) return true;
    DText(999, QStringLiteral("<MSvr.SRTran> ") + path + QStringLiteral(": ") + error);
    return false;
}
} // namespace msv_trans

QString TMiniServer::pendingPath(const QString &id) const
{
    const QString folder = Hooks.Folder ? Hooks.Folder() : ExeDir;
    return folder + QStringLiteral("_MSV") + QString::fromLatin1(id.toUtf8().toHex()) + QStringLiteral(".PND");
}

TDevTask<bool> TMiniServer::PollNext()
{
    if (links_.empty()) co_return false;
    // A mini server waiting out its pause is passed over for the next one; with every one
    // waiting, this turn asks nothing.
    TMiniServerLink *link = nullptr;
    for (int i = 0; i < int(links_.size()) && !link; ++i) {
        PollSlot = PollSlot % int(links_.size()) + 1;
        TMiniServerLink *next = Link(PollSlot);
        // A line in another exchange (an operator's Sync) is not asked this turn; that is no
        // silence of its mini server.
        if (next->Busy()) continue;
        if (!next->Hold.Held()) {
            link = next;
            continue;
        }
        DTextEvery(20, QStringLiteral("MS.Retry ") + next->Id,
                   QStringLiteral("MSvr ") + next->Id + QStringLiteral(": no answer ") + QString::number(next->Hold.Failures()) +
                       QStringLiteral(" times in a row, polled again in ") + QString::number(next->Hold.LeftSec()) + QStringLiteral(" s"),
                   10000);
    }
    if (!link) co_return false;
    ShowStatusMessage(QStringLiteral("Check ") + link->Id);
    // The slot asked, kept: the next poll's choice may not move it while the reply is awaited.
    const int slot = PollSlot;
    QByteArray reply;
    if (co_await SendServerAsync(slot, msv_request::GetTr(), reply)) {
        // A mini server sends a text again for as long as it has not had its ACK: the kept
        // keys serve only that same text while no ACK went out for it. Those of a text not yet
        // acknowledged are replaced only when another text is taken (ProcessSRTrans): an
        // answer that is no text says nothing of the kept one, and forgetting its keys then
        // would store its records again when it comes.
        const QString path = pendingPath(link->Id);
        msv_trans::TPending kept;
        if (QFile::exists(path) && msv_trans::readPending(path, kept) && kept.Acked) {
            if (kept.Text == reply)
                DText(999, QStringLiteral("<MSvr.SRTran> MSvr ") + QString::number(slot) +
                               QStringLiteral(": a text like the one acknowledged last, stored as a new one"));
            QFile::remove(path);
        }
        if (reply.startsWith("TRN")) {
            const QString ack = ProcessSRTrans(slot, reply);
            if (!ack.isEmpty() && markAcked(path, true) && !co_await link->WriteFrameAsync(ack.toLatin1())) {
                // The station stops: the line's last flush sends what is pending, as it
                // does for an acknowledgement the stop finds under way.
                if (DeviceWaitsAborted()) {
                    DText(10, QStringLiteral("MS") + QString::number(slot) + QStringLiteral(": ACK left to the line's last flush"));
                } else {
                    DText(10, QStringLiteral("MS") + QString::number(slot) + QStringLiteral(": ACK not written"));
                    // No ACK left: the text that comes again is still this one.
                    markAcked(path, false);
                }
            }
        }
        link->Rx.ReplyReady = false;
        link->Hold.Succeeded();
        ShowStatusMessage(link->Id + QStringLiteral(" - OK"));
        co_return true;
    }
    if (link->Health > 0) {
        --link->Health;
        if (link->Health == 1) MS_SaveTrans(link->Id, QStringLiteral("X"));
    }
    // Polled at every turn until it is reported down, so the report comes as soon as ever;
    // from then on after a pause that doubles with each poll it leaves unanswered.
    if (link->Health <= 1) link->Hold.Failed(TMiniServerLink::RetryCapSec);
    ShowStatusMessage(link->Id + QStringLiteral(" - Error"));
    co_return false;
}

// The kept text is marked as acknowledged before its ACK goes out. False (and no ACK) when
// it can be neither marked nor removed: the text sent again is then still known as the same.
bool TMiniServer::markAcked(const QString &path, bool acked)
{
    msv_trans::TPending kept;
    if (!QFile::exists(path) || !msv_trans::readPending(path, kept) || kept.Acked == acked) return true;
    kept.Acked = acked;
    if (msv_trans::writePending(path, kept) || (acked && QFile::remove(path))) return true;
    DText(999, QStringLiteral("<MSvr.SRTran> ") + path + QStringLiteral(": ACK not marked"));
    return false;
}

QString TMiniServer::ProcessSRTrans(int slot, const QByteArray &text)
{
    QString ack;
    TMiniServerLink *link = Link(slot);
    if (!link || !text.startsWith("TRN")) return ack;
    try {
        const TMsvTrn t = ParseMsvTrn(text);
        bool saved = true;
        if (!t.Records.isEmpty()) {
            // Keys for the records: those of the same text kept from before, or new ones.
            const QString path = pendingPath(link->Id);
            msv_trans::TPending pending;
            if (!msv_trans::readPending(path, pending) || pending.Acked || pending.Text != text ||
                pending.Keys.size() != t.Records.size()) {
                pending.Text = text;
                pending.Acked = false;
                pending.Keys.clear();
                for (qsizetype i = 0; i < t.Records.size(); ++i) pending.Keys << (Engine ? Engine->newKey() : QString());
                if (!msv_trans::writePending(path, pending)) saved = false;
            }
            if (saved) {
                if (t.Form == TMsvTrn::Transactions)
                    DText(10, QStringLiteral("From MSvr ") + QString::number(slot) + QStringLiteral(" - ") + QString::number(t.Records.size()) + QStringLiteral(" trans:"));
                for (qsizetype i = 0; i < t.Records.size(); ++i) {
                    const QString &key = pending.Keys[i];
                    bool stored = false;
                    if (Engine && !key.isEmpty()) {
                        try {
                            stored = Engine->AlreadyStored(t.Records[i], key, t.Tag);
                        } catch (const std::exception &e) {
                            DText(999, QStringLiteral("<MSvr.SRTran>") + QString::fromLocal8Bit(e.what()));
                            saved = false;
                            break;
                        }
                    }
                    if (stored) continue;
                    if (!Engine || !Engine->SaveAcknowledged(t.Number, t.Tag, t.Records[i], key)) {
                        saved = false;
                        break;
                    }
                    if (Hooks.CountTrans) Hooks.CountTrans();
                }
            }
            if (!saved) DText(999, QStringLiteral("<MSvr.SRTran> transactions of MSvr ") + QString::number(slot) + QStringLiteral(" not stored, no ACK"));
        }
        if (t.Form == TMsvTrn::ModuleStatus) {
            if (Hooks.PutUMZStatus) Hooks.PutUMZStatus(t.Number, t.Status);
            toClient(QStringLiteral("*"), QStringLiteral("EF") + Format(QStringLiteral("%4d"), t.Number) + t.Status);
        } else if (t.Form == TMsvTrn::StatusMessage) {
            UpdPlovexStatusBox(LastOutputClient, t.Message);
        } else if (t.Form == TMsvTrn::Transactions) {
            if (Engine) Engine->Drv.ScanList().SetDoorStatus(t.Tag, t.Status);
        }
        if (t.Acknowledge && saved) ack = QString::fromLatin1(msv_request::Ack());
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<MSvr.SRTran>") + QString::fromLocal8Bit(e.what()));
    }
    // Reported down (the counter went to 1 then, and on to 0 with further failures): its
    // first text reports it up, whichever of the two it comes at.
    if (link->Health <= 1) MS_SaveTrans(link->Id, QStringLiteral("Y"));
    link->Health = 30;
    return ack;
}

bool TMiniServer::MS_SaveTrans(const QString &id, const QString &code)
{
    try {
        const QDateTime now = Now();
        const QTime t = now.time();
        const QString key = FormatDateTime(QStringLiteral("yymmdd"), now) +
                            Format(QStringLiteral("%2.2d%2.2d%2.2d%2.2d"), t.hour(), t.minute(), t.second(), t.msec() % 100);
        const QString time = FormatDateTime(QStringLiteral("hhnn"), now) + QStringLiteral("00");
        const QString date = FormatDateTime(QStringLiteral("yyyymmdd"), now);
        TQuery q;
        const bool stored = run(q, QStringLiteral("insert into trans values(:k,:t,'',:d,:id,'','','','','','','',:c,'','0')"),
                 {{QStringLiteral("k"), key}, {QStringLiteral("t"), time}, {QStringLiteral("d"), date}, {QStringLiteral("id"), id}, {QStringLiteral("c"), code}},
                 false);
        if (!stored) DText(999, QStringLiteral("<MSvr.STran> ") + code + QStringLiteral(" of ") + id + QStringLiteral(" not stored"));
        if (Online)
            Online->AppendOneLine(id, FormatDateTime(QStringLiteral("dd/mm/yyyy"), now), FormatDateTime(QStringLiteral("hh:nn"), now), QString(),
                                  QString(), QString(), DecodeTrans(code), code, QStringLiteral("0"));
        if (Hooks.CountTrans) Hooks.CountTrans();
        // The mini server's point on the map.
        if (Points) {
            PointStateText = code == QLatin1String("X") ? QStringLiteral("DOWN") : QStringLiteral("NORMAL");
            Points->PointInAlarm(id, QStringLiteral("MSvr"));
        }
        return stored;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<MSvr.STran>") + QString::fromLocal8Bit(e.what()));
        return false;
    }
}
