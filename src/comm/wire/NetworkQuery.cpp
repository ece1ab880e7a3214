#include "comm/wire/NetworkQuery.h"

#include "comm/wire/WireProtocol.h"
#include "comm/wire/WireText.h"
#include "core/Logger.h"
#include "platform/Compat.h"
#include "platform/Paths.h"
#include "platform/PrivateFile.h"

#include <QFile>
#include <QList>
#include <QString>
#include <exception>
#include <utility>

namespace network_query {

// A controller that never stops talking would otherwise hold the exchange forever: the
// time-out only measures silence.
constexpr qint64 WaitCapMs = 30000;

int longWaitOf(const TWireProtocol &drv) { return 20 * drv.TimeOutReload; }

// The reply's records are taken from the driver as received; the poll file gets a copy (the
// first reply of a wait writes it afresh, a later one adds to it), and why it did not is
// kept with them.
void writePollRecords(TWireProtocol &drv, const QList<QByteArray> &records, bool fresh)
{
    drv.ClosePollFile();
    drv.PollFileError.clear();
    QFile f(FindFileNoCase(drv.TmpPath + drv.PollFileName));
    if (!OpenPrivateFile(f, QIODevice::WriteOnly | (fresh ? QIODevice::Truncate : QIODevice::Append))) {
        drv.PollFileError = f.errorString();
        DText(999, QStringLiteral("<QueryNetworkController>") + f.errorString());
        return;
    }
    for (const QByteArray &r : records)
        if (f.write(r + "\r\n") < 0 && drv.PollFileError.isEmpty()) drv.PollFileError = f.errorString();
    if (!f.flush() && drv.PollFileError.isEmpty()) drv.PollFileError = f.errorString();
    if (!drv.PollFileError.isEmpty()) DText(999, QStringLiteral("<QueryNetworkController>") + drv.PollFileError);
}

} // namespace network_query


bool TNetworkQuery::IsRecordsReply(const QByteArray &reply) { return reply.mid(4, 2) == "QA"; }

int TNetworkQuery::UnitOf(const QByteArray &reply) { return reply.mid(2, 2).toInt(); }

QList<QByteArray> TNetworkQuery::RecordsOf(TWireProtocol &drv, const QByteArray &reply)
{
    QList<QByteArray> records;
    const int n = reply.size() < 20 ? 0 : int(reply.size() - 8) / 20;
    for (int k = 0; k < n; ++k) {
        records << reply.mid(6 + 20 * k, 20);
        drv.AppendRawLine(records.last());
    }
    return records;
}

void TNetworkQuery::Send(const TAddressedDevice &to)
{
    drv_.PollRecords.clear();
    drv_.PollFileError.clear();
    firstReply_ = true;
    result_ = -1;
    clock_.start();
    try {
        // A reply that came after the last wait is taken before this query goes out: the
        // controller has forgotten its records. Bytes that are no reply are passed over; a
        // reply still coming is finished by its rest.
        qsizetype passedOver = 0;
        while (drv_.RxAvailable()) {
            const quint8 b = drv_.ReadRxByte();
            if (!inReply_ && b != 0xD0 && b != 0) ++passedOver;
            take(b);
        }
        if (passedOver > 0)
            DText(20, QStringLiteral("<QueryNetworkController> ") + QString::number(passedOver) +
                          QStringLiteral(" stale bytes passed over before the query"));
        if (result_ > 0)
            DText(999, QStringLiteral("<QueryNetworkController> late reply of ") + to.Name + QStringLiteral(" kept: ") +
                           QString::number(result_) + QStringLiteral(" records"));
        // This wait counts the replies to this query, and reads them itself.
        result_ = -1;
        drv_.NetworkQueryReads = true;
        const int unit = to.Unit;
        drv_.LastFrameUnit = unit;
        drv_.SendFrame(to, QByteArray(1, char(0xD0)) + "00" + Format(QStringLiteral("%2.2d"), (unit - 1) % 16 + 1).toLatin1() + "QA" +
                       WireCR);
        // Set after the send, which arms only the short reload.
        drv_.TimeOutCounter = network_query::longWaitOf(drv_);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<QueryNetworkController>") + QString::fromLocal8Bit(e.what()));
        drv_.NetworkQueryReads = false;
        drv_.TimeOutCounter.Rest();
    }
}

bool TNetworkQuery::take(quint8 b)
{
    if (b == 0) return false;
    if (b == 0xD0) {
        // No reply carries this byte but as its first: a reply cut short is followed by the
        // next one, which is kept.
        if (inReply_ && !reply_.isEmpty())
            DText(999, QStringLiteral("<QueryNetworkController> reply cut short, passed over: ") + QString::fromLatin1(reply_.left(80)));
        inReply_ = true;
        reply_.clear();
        dropped_ = 0;
        return false;
    }
    if (!inReply_) return false;
    if (b == quint8(WireCR)) {
        inReply_ = false;
        replyEnded();
        return true;
    }
    if (reply_.size() < TWireProtocol::NetworkReplyLimit) reply_.append(char(b));
    else ++dropped_;
    return false;
}

void TNetworkQuery::replyEnded()
{
    if (dropped_ > 0) {
        DText(999, QStringLiteral("<QueryNetworkController> reply too long, ") + QString::number(dropped_) + QStringLiteral(" characters (") +
                       QString::number((dropped_ + 19) / 20) + QStringLiteral(" records) lost"));
        dropped_ = 0;
    }
    const QByteArray reply = std::exchange(reply_, QByteArray());
    if (!IsRecordsReply(reply)) return;
    const QList<QByteArray> records = RecordsOf(drv_, reply);
    const int n = int(records.size());
    network_query::writePollRecords(drv_, records, std::exchange(firstReply_, false));
    if (OnReply) drv_.PollRecords = records;
    else drv_.PollRecords += records;
    result_ = qMax(result_, 0) + n;
    if (n > 0 && OnReply) OnReply();
}

int TNetworkQuery::Step()
{
    const int result = step();
    // The wait is over: a reply that comes from now on is no longer this query's to read.
    if (result != Waiting) drv_.NetworkQueryReads = false;
    return result;
}

int TNetworkQuery::step()
{
    try {
        if (drv_.AbortFlag) return result_;
        while (drv_.TimeOutCounter >= 1) {
            if (clock_.elapsed() >= network_query::WaitCapMs) {
                DText(999, QStringLiteral("<QueryNetworkController> reply never ended, wait cut"));
                break;
            }
            if (!drv_.RxAvailable()) return Waiting;
            const quint8 b = drv_.ReadRxByte();
            drv_.TimeOutCounter = network_query::longWaitOf(drv_);
            if (b == 0) {
                drv_.TimeOutCounter = drv_.TimeOutReload;
                continue;
            }
            const bool starts = !inReply_ && b == 0xD0;
            take(b);
            // The reply's start keeps the long wait; every other byte the short one.
            if (starts) continue;
            drv_.TimeOutCounter = drv_.TimeOutReload;
            if (drv_.TimeOutReload == 0) result_ = -1;
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<QueryNetworkController>") + QString::fromLocal8Bit(e.what()));
    }
    // The reply is over (silence after it, or none came): nobody waits on the count now.
    drv_.TimeOutCounter.Rest();
    return result_;
}
