/*
 * Turns lists of byte fields into protocol lines and back, and cuts a received byte stream into
 * such lines. Received bytes go into TFpLineReader through Feed, and Next is then called until it
 * returns 0; it hands each complete line to Decode, which undoes what Encode did. The reader keeps
 * partial lines between calls, so one reader belongs to one stream.
 */
#include "devices/fpterm/FpLine.h"

namespace fpline {
QByteArray Encode(const TFpFields &fields)
{
    QByteArray line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i) line += ' ';
        // Percent-encoding also escapes blanks, line ends and the percent sign, so the separators
        // stay unique: "a b" travels as "a%20b". An empty field becomes nothing between two
        // blanks.
        line += fields[i].toPercentEncoding();
    }
    line += '\n';
    return line;
}

namespace {
int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool decodeField(const QByteArray &raw, QByteArray &out)
{
    out.clear();
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '%') {
            // Both hex digits must still lie within the field, so "ab%4" is refused.
            if (i + 2 >= raw.size()) return false;
            const int h = hexValue(raw[i + 1]), l = hexValue(raw[i + 2]);
            if (h < 0 || l < 0) return false;
            out += char(h * 16 + l);
            // Skips the two digits; the loop's own step then passes the last of them.
            i += 2;
        } else if (uchar(c) < 0x20 || uchar(c) > 0x7e) {
            // Encode never emits such bytes raw, so one of them marks the line as bad.
            return false;
        } else {
            out += c;
        }
    }
    return true;
}
}

bool Decode(const QByteArray &line, TFpFields &fields)
{
    fields.clear();
    // Checked before the split, so an oversized line costs no further work.
    if (line.size() > MaxLine) return false;
    const QList<QByteArray> raw = line.split(' ');
    if (raw.size() > MaxFields) return false;
    for (const QByteArray &r : raw) {
        QByteArray f;
        if (!decodeField(r, f)) {
            fields.clear();
            return false;
        }
        fields << f;
    }
    return true;
}

bool ToInt(const QByteArray &field, qint64 &value)
{
    // The largest qint64 has 19 digits; a larger 19-digit number is caught by toLongLong below.
    if (field.isEmpty() || field.size() > 19) return false;
    qsizetype i = field[0] == '-' ? 1 : 0;
    if (i == field.size()) return false;
    for (; i < field.size(); ++i)
        if (field[i] < '0' || field[i] > '9') return false;
    bool ok = false;
    value = field.toLongLong(&ok);
    return ok;
}
} // namespace fpline

void TFpLineReader::Feed(const QByteArray &bytes)
{
    buf_ += bytes;
    // Without a line end in sight the buffer may not grow past its cap: what is held is
    // dropped and the rest of that line is skipped when it comes.
    if (buf_.size() > fpline::MaxBuffered && !buf_.contains('\n')) {
        buf_.clear();
        // Counted once per overlong line: while skipping_ is set, more overflow belongs to the
        // same line.
        if (!skipping_) ++dropped_;
        skipping_ = true;
    }
}

int TFpLineReader::Next(TFpFields &fields)
{
    fields.clear();
    if (dropped_ > 0) {
        --dropped_;
        return -1;
    }
    const qsizetype end = buf_.indexOf('\n');
    if (end < 0) return 0;
    QByteArray line = buf_.left(end);
    buf_.remove(0, end + 1);
    if (skipping_) {
        skipping_ = false;
        // What was cut off here is the tail of a line already counted as bad. The flag is cleared
        // first, so the call goes only one level deep.
        return Next(fields);
    }
    if (line.endsWith('\r')) line.chop(1);
    return fpline::Decode(line, fields) ? 1 : -1;
}

void TFpLineReader::Clear()
{
    buf_.clear();
    skipping_ = false;
    dropped_ = 0;
}
