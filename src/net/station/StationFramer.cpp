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
        if (!station_framer::collected(kind)) {
            ready_.append({buf_, false, false});
            buf_.clear();
            break;
        }
        const qsizetype cr = buf_.indexOf('\r', 1);
        if (cr < 0) break;
        ready_.append({buf_.left(cr + 1), false, false});
        buf_.remove(0, cr + 1);
    }
    if (buf_.size() > MaxBytes) {
        buf_.clear();
        result = Result::Overflow;
    }
    return result;
}

TStationFramer::Result TStationFramer::splitAndroid(QList<TStationFrame> &out)
{
    // Pairs are decoded one by one until the request's end is known.
    QByteArray bytes;
    const qsizetype pairs = (buf_.size() - 3) / 2;
    if (pairs < 1) return Result::Ok; // the kind is not there yet
    for (qsizetype k = 0; k < pairs; ++k) {
        QByteArray one;
        if (!AndroidDecode(QByteArray(AndroidPrefix) + buf_.mid(3 + 2 * k, 2), one)) {
            buf_.clear();
            return Result::BadHex;
        }
        bytes += one;
        const char kind = SP_DecryptByte(bytes.at(0), 0);
        if (!station_framer::collected(kind)) continue;
        if (k >= 1 && one.at(0) == '\r') {
            out.append({bytes, true, false});
            buf_.remove(0, 3 + 2 * (k + 1));
            return Result::Ok;
        }
    }
    const char kind = SP_DecryptByte(bytes.at(0), 0);
    if (station_framer::collected(kind)) return Result::Ok; // waits for its CR
    // A poll or a text of no known kind: the rest of the read.
    out.append({bytes, true, false});
    buf_.clear();
    return Result::Ok;
}

QList<TStationFrame> TStationFramer::Take()
{
    QList<TStationFrame> out;
    out.swap(ready_);
    return out;
}
