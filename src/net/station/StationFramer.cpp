#include "net/station/StationFramer.h"

#include "comm/commands/StationScrambler.h"

namespace station_framer {
bool collected(char kind) { return kind == 0x02 || kind == 0x03 || kind == 0x04; }
} // namespace station_framer

TStationFramer::Result TStationFramer::Feed(const QByteArray &read)
{
    buf_ += read;
    Result result = Result::Ok;
    while (!buf_.isEmpty()) {
        if (buf_.startsWith(AndroidPrefix)) {
            if (!android_) {
                ready_.append({buf_, false, true});
                buf_.clear();
                break;
            }
            const qsizetype before = buf_.size();
            result = splitAndroid(ready_);
            if (result != Result::Ok || buf_.size() == before) break;
            continue;
        }
        const char kind = SP_DecryptByte(buf_.at(0), 0);
        // The first bytes of a mobile prefix split from the rest wait for it.
        if (buf_.size() < 3 && QByteArray(AndroidPrefix).startsWith(buf_) && kind != 0x01 && !station_framer::collected(kind)) break;
        if (!station_framer::collected(kind)) {
            ready_.append({buf_, false, false});
            buf_.clear();
            break;
        }
        // Only the bytes not looked at before are searched for the CR.
        const qsizetype cr = buf_.indexOf('\r', qMax<qsizetype>(1, scanned_));
        if (cr < 0) {
            scanned_ = buf_.size();
            break;
        }
        ready_.append({buf_.left(cr + 1), false, false});
        buf_.remove(0, cr + 1);
        scanned_ = 0;
    }
    if (buf_.isEmpty()) scanned_ = 0;
    if (buf_.size() > MaxBytes) {
        ready_.append({QByteArray(), android_ && buf_.startsWith(AndroidPrefix), false, true});
        buf_.clear();
        decoded_.clear();
        scanned_ = 0;
        result = Result::Overflow;
    }
    return result;
}

TStationFramer::Result TStationFramer::splitAndroid(QList<TStationFrame> &out)
{
    // The pairs of the request at the head are decoded once each, as they arrive, until the
    // request's end is known; decoded_ holds the bytes of the pairs read so far.
    const qsizetype pairs = (buf_.size() - 3) / 2;
    for (qsizetype k = decoded_.size(); k < pairs; ++k) {
        QByteArray one;
        if (!AndroidDecode(QByteArray(AndroidPrefix) + buf_.mid(3 + 2 * k, 2), one)) {
            out.append({QByteArray(), true, false, true});
            buf_.clear();
            decoded_.clear();
            return Result::BadHex;
        }
        decoded_ += one;
        const char kind = SP_DecryptByte(decoded_.at(0), 0);
        if (!station_framer::collected(kind)) continue;
        if (k >= 1 && one.at(0) == '\r') {
            out.append({decoded_, true, false});
            buf_.remove(0, 3 + 2 * (k + 1));
            decoded_.clear();
            return Result::Ok;
        }
    }
    if (decoded_.isEmpty()) return Result::Ok; // the kind is not there yet
    const char kind = SP_DecryptByte(decoded_.at(0), 0);
    if (station_framer::collected(kind)) return Result::Ok; // waits for its CR
    // A poll or a text of no known kind: the rest of the read.
    out.append({decoded_, true, false});
    buf_.clear();
    decoded_.clear();
    return Result::Ok;
}

QList<TStationFrame> TStationFramer::Take()
{
    QList<TStationFrame> out;
    out.swap(ready_);
    return out;
}
