#include "comm/wire/NetworkQuery.h"

#include "comm/wire/WireProtocol.h"
#include "comm/wire/WireText.h"
#include "core/Logger.h"
#include "platform/Compat.h"
#include "platform/Paths.h"
#include "platform/PrivateFile.h"

#include <QFile>

namespace network_query {

// A controller that never stops talking would otherwise hold the exchange forever: the
// time-out only measures silence.
constexpr qint64 WaitCapMs = 30000;
// The longest reply kept: far more records than a controller buffers. What a reply carries
// beyond it is logged as lost, never dropped without a word.
constexpr qsizetype NetworkReplyLimit = 8 + 20 * 20000;

int longWaitOf(const TWireProtocol &drv) { return 20 * drv.TimeOutReload; }

// The reply's records are taken from the driver as received; the poll file gets a copy, and
// why it did not is kept with them.
void writePollRecords(TWireProtocol &drv, const QList<QByteArray> &records)
{
    drv.ClosePollFile();
    drv.PollRecords = records;
    drv.PollFileError.clear();
    QFile f(FindFileNoCase(drv.TmpPath + drv.PollFileName));
    if (!OpenPrivateFile(f, QIODevice::WriteOnly | QIODevice::Truncate)) {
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


void TNetworkQuery::Send()
{
    drv_.PollRecords.clear();
    drv_.PollFileError.clear();
    reply_.clear();
    inReply_ = false;
    result_ = -1;
    dropped_ = 0;
    clock_.start();
    try {
        const int unit = drv_.CurrentUnit;
        drv_.LastFrameUnit = unit;
        drv_.SendFrame(QByteArray(1, char(0xD0)) + "00" + Format(QStringLiteral("%2.2d"), (unit - 1) % 16 + 1).toLatin1() + "QA" +
                       WireCR);
        // Set after the send, which arms only the short reload.
        drv_.TimeOutCounter = network_query::longWaitOf(drv_);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<QueryNetworkController>") + QString::fromLocal8Bit(e.what()));
        drv_.TimeOutCounter.Rest();
    }
}

int TNetworkQuery::Step()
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
            if (!inReply_) {
                if (b == 0xD0) {
                    inReply_ = true;
                    continue;
                }
            } else if (b == quint8(WireCR)) {
                inReply_ = false;
                if (dropped_ > 0) {
                    DText(999, QStringLiteral("<QueryNetworkController> reply too long, ") + QString::number(dropped_) +
                                   QStringLiteral(" characters (") + QString::number((dropped_ + 19) / 20) +
                                   QStringLiteral(" records) lost"));
                    dropped_ = 0;
                }
                if (reply_.mid(4, 2) == "QA") {
                    QList<QByteArray> records;
                    const int n = reply_.size() < 20 ? 0 : int(reply_.size() - 8) / 20;
                    for (int k = 0; k < n; ++k) {
                        records << reply_.mid(6 + 20 * k, 20);
                        drv_.AppendRawLine(records.last());
                    }
                    network_query::writePollRecords(drv_, records);
                    result_ = n;
                }
                reply_.clear();
            } else if (reply_.size() < network_query::NetworkReplyLimit) {
                reply_.append(char(b));
            } else {
                ++dropped_;
            }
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
