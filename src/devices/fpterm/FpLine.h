#pragma once
// The line protocol between the station and the simulated fingerprint terminals: one
// request or reply per line ending in LF, fields separated by one blank, each field
// percent-encoded (so a field may hold any bytes, a blank or nothing). A request begins
// with its verb, a reply with "OK" or "NO". Both sides read through TFpLineReader, which
// caps what it holds: a line longer than MaxLine or with more than MaxFields fields is
// dropped whole, never parsed.
// Qt Core only: the simulator program compiles this unit as well.

#include <QByteArray>
#include <QList>

using TFpFields = QList<QByteArray>;

namespace fpline {
inline constexpr int MaxLine = 8192;
inline constexpr int MaxFields = 24;
inline constexpr int MaxBuffered = 4 * MaxLine;
// One line for the fields, LF included.
QByteArray Encode(const TFpFields &fields);
// Fields of one line without its LF; false when the line breaks a cap or an escape is bad.
bool Decode(const QByteArray &line, TFpFields &fields);
// A decimal field; false for anything else (blank, sign only, overflow).
bool ToInt(const QByteArray &field, qint64 &value);
} // namespace fpline

class TFpLineReader {
public:
    // Adds received bytes; bytes past MaxBuffered without a line end are dropped up to the
    // next line end and count as one bad line.
    void Feed(const QByteArray &bytes);
    // The next whole line: 1 a good line in fields, 0 none waiting, -1 a bad line dropped.
    int Next(TFpFields &fields);
    void Clear();

private:
    QByteArray buf_;
    bool skipping_ = false;
    int dropped_ = 0;
};
