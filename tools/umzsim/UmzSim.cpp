/*
 * Turns a raw byte stream into CR-terminated frames and answers each as the addressed module
 * would. Feed buffers and splits the input, then handle looks the module up by address byte,
 * updates its state and replies through Write. Tests and the command line set up that same state
 * through AddModule.
 */
#include "UmzSim.h"

namespace {
constexpr char CR = '\r';
// Points wrap every 16: 1 gives 0xD0, 16 gives 0xDF, 17 gives 0xD0 again; zero and negatives count
// as 1.
int addressOf(int logicalPoint) { return 0xD0 + (qMax(1, logicalPoint) - 1) % 16; }
QByteArray hexByte(int v) { return QByteArray::number(v & 0xFF, 16).toUpper().rightJustified(2, '0'); }
QByteArray checksum(const QByteArray &data)
{
    int sum = 0;
    for (const char c : data) sum += quint8(c);
    // Only the low byte is kept: "00000000" sums to 0x180 and gives "80".
    return hexByte(sum);
}
} // namespace

TUmzSim::TUmzSim(QObject *parent) : TSimLine(parent) {}

TUmzSimModule &TUmzSim::AddModule(int logicalPoint) { return modules_[addressOf(logicalPoint)]; }

TUmzSimModule *TUmzSim::Module(int logicalPoint)
{
    auto it = modules_.find(addressOf(logicalPoint));
    return it == modules_.end() ? nullptr : &it.value();
}

QByteArray TUmzSim::StatusText(const TUmzSimModule &m)
{
    QByteArray s = hexByte(m.Restarted ? 1 : 0);
    for (int pair = 0; pair < 4; ++pair) {
        int v = 0;
        // Each input takes every second bit, so Inputs 0x0003 makes the first byte 05.
        for (int j = 0; j < 4; ++j)
            if (m.Inputs & (1u << (pair * 4 + j))) v |= 1 << (2 * j);
        s += hexByte(v);
    }
    return s;
}

void TUmzSim::Feed(const QByteArray &bytes)
{
    input_.append(bytes);
    if (input_.size() > 4096) input_ = input_.right(64); // a station that never sends CR
    // An unfinished frame stays in input_ for the next call.
    for (qsizetype cr = input_.indexOf(CR); cr >= 0; cr = input_.indexOf(CR)) {
        QByteArray frame = input_.left(cr);
        input_.remove(0, cr + 1);
        // Anything before the address byte is line noise.
        qsizetype start = 0;
        while (start < frame.size() && quint8(frame[start]) < 0xD0) ++start;
        frame = frame.mid(start);
        if (!frame.isEmpty()) handle(frame);
    }
}

void TUmzSim::handle(const QByteArray &frame)
{
    // Logged before the lookup, so frames for unknown or silent modules are recorded too.
    Frames.append(frame);
    auto it = modules_.find(quint8(frame[0]));
    if (it == modules_.end()) return;
    TUmzSimModule &m = it.value();
    if (m.Silent) return;
    const QByteArray command = frame.mid(1, 2);
    QByteArray body;
    if (command == "RQ") {
        ++m.StatusRequests;
        const QByteArray status = StatusText(m);
        body = "RQ" + status + checksum(status);
    } else if (command == "SR" && frame.size() >= 13) {
        const QByteArray bitmap = frame.mid(3, 8);
        if (checksum(bitmap) != frame.mid(11, 2)) return; // a garbled frame is not taken
        m.Outputs = bitmap;
        m.SetOutputs.append(bitmap);
        body = "SR" + bitmap + checksum(bitmap);
    } else {
        return;
    }
    if (Write) Write(QByteArray(1, frame[0]) + body + CR);
}
