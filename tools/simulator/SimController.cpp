#include "SimController.h"

#include "SimWire.h"

using namespace SimWire;

namespace {
QByteArray dd(int v) { return TwoDigits(v); }

// The user commands a controller carries out: the station's command table, the status
// queries and the clock of the terminal link. Any other command is not one of its own.
bool knownUserCommand(const QByteArray &cmd)
{
    static const char *const known[] = {
        "AC", "DC", "VP", "SH", "HD", "SC", "CC", "ST", "AT", "SA", "SD", "PZ", "PR", "SP", "LG", "PC",
        "CZ", "TZ", "RC", "LS", "CF", "CT", "RA", "LH", "PB", "FZ", "ON", "OF", "OT", "AR", "DS", "AS",
        "IS", "IT", "LR", "MS", "PE", "UT", "XI", "XP", "XE", "SL", "ID", "DD", "GD", "KT", "VN", "RI",
        "RS", "SF", "DT",
    };
    for (const char *k : known)
        if (cmd == k) return true;
    return false;
}
} // namespace

TSimController::TSimController(int unit, const QString &model) : unit_(unit), model_(model)
{
    SetVersion(QStringLiteral("1.00"));
}

void TSimController::SetVersion(const QString &version)
{
    VersionText = model_ + QLatin1Char(' ') + version + QStringLiteral("  ");
}

QByteArray TSimController::MakeRecord(const QDateTime &when, const QByteArray &card6, char code)
{
    const QDate d = when.date();
    const QTime t = when.time();
    return dd(d.day()) + dd(d.month()) + dd(t.hour()) + dd(t.minute()) + card6.left(6).rightJustified(6, '0') + code;
}

QByteArray TSimController::MakePackedRecord(const QDateTime &when, const QByteArray &twoBytes, const QByteArray &card6,
                                            char code, bool reset)
{
    QByteArray r = MakeRecord(when, QByteArray(6, '0'), code).left(8);
    r.append(static_cast<char>(reset ? 0xA0 : 0x0A));
    r.append(twoBytes.left(2).leftJustified(2, ' '));
    const QByteArray digits = card6.left(6).rightJustified(6, '0');
    for (int i = 0; i < 3; ++i)
        r.append(static_cast<char>(((digits[2 * i] - '0') << 4) | (digits[2 * i + 1] - '0')));
    r.append(code);
    return r;
}

QByteArray TSimController::MakeLongRecord(const QDateTime &when, const QByteArray &card6, char code)
{
    const QDate d = when.date();
    const QTime t = when.time();
    // The model sends the year and month before the day, and three extra characters
    // (seconds and a reader side) that the station drops.
    return dd(d.year() % 100) + dd(d.year() / 100) + dd(d.month()) + dd(d.day()) + dd(t.hour()) + dd(t.minute()) +
           card6.left(6).rightJustified(6, '0') + dd(t.second()) + "1" + code;
}

QByteArray TSimController::header(const QByteArray &cmd) const
{
    QByteArray h;
    h.append(Address(unit_));
    h.append(cmd);
    return h;
}

QByteArray TSimController::Handle(const QByteArray &frame)
{
    // Cut off from the line: the frame never arrives, so nothing is done and nothing answered.
    if (Faults.unplugged) return {};
    ReceivedFrames.append(frame);
    if (const qsizetype list = ListFrameLength(frame); list > 0 && list == frame.size()) return listReply(frame);
    if (frame.size() < 4 || !frame.endsWith(CR)) return {};
    // The network controller's query carries "00" and the unit before its letters.
    if (model_ == QLatin1String("OV9000") && frame.mid(5, 2) == "QA") return applyFaults(networkReply(frame), true);
    const QByteArray cmd = frame.mid(1, 2);
    const QByteArray body = frame.mid(3, frame.size() - 4);
    if (cmd == "DL" || cmd == "DB" || cmd == "QA" || cmd == "QR" || cmd == "QT" || cmd == "QP")
        return applyFaults(pollReply(cmd), true);
    if (cmd == "AD") {
        if (Faults.active() && Faults.lostAck) {
            if (Faults.remaining > 0) --Faults.remaining;
            return {};
        }
        if (LoseEveryNthAck > 0 && ++acksSeen_ % LoseEveryNthAck == 0) return {};
        outstanding_.clear();
        QByteArray echo = header(cmd) + CR;
        if (Faults.active() && Faults.wrongEcho) echo[1] = 'X';
        return applyFaults(echo, false);
    }
    // Commands with data carry the data's checksum; a frame whose checksum does not
    // match is ignored, as the controllers do.
    QByteArray data = body;
    if (!body.isEmpty()) {
        if (body.size() < 2) return {};
        data = body.left(body.size() - 2);
        if (Checksum(data) != body.right(2)) return {};
    }
    return applyFaults(userReply(cmd, data), false);
}

QByteArray TSimController::listReply(const QByteArray &frame)
{
    const QByteArray cmd = frame.mid(1, 2);
    if (cmd == "CZ") {
        cards_.clear();
        return header(cmd) + CR;
    }
    // "PUT     " + list name + length + payload, checked by the sum of all of it.
    const QByteArray body = frame.mid(3, frame.size() - 6);
    if (Checksum(body) != frame.mid(frame.size() - 3, 2)) return {};
    const QByteArray list = body.mid(8, 8);
    const int size = list == "CPINLIST" ? 6 : list == "CARDLIST" ? 4 : 0;
    if (size == 0) return {};
    const QByteArray payload = body.mid(24);
    for (qsizetype i = 0; i + size <= payload.size(); i += size) {
        QByteArray card;
        for (int j = 0; j < 3; ++j) card += TwoDigits(quint8(payload[i + j]));
        if (cards_.size() >= CardCapacity && !cards_.contains(card)) return header(cmd) + "F" + CR;
        QByteArray data = card + QByteArray(12, ' ') + Hex(quint8(payload[i + 3]));
        if (size == 6) data += TwoDigits(quint8(payload[i + 4])) + TwoDigits(quint8(payload[i + 5]));
        cards_.insert(card, data);
    }
    return header(cmd) + CR;
}

QByteArray TSimController::pollReply(const QByteArray &cmd)
{
    const bool resend = cmd == "QR" || cmd == "QP";
    const bool fresh = cmd == "QA" || cmd == "QT";
    if (fresh) outstanding_.clear(); // asking for the next batch acknowledges the last
    if (!resend && outstanding_.isEmpty()) {
        while (!pending_.isEmpty() && outstanding_.size() < BatchSize) outstanding_.append(pending_.takeFirst());
    }
    QByteArray reply = header(cmd);
    unsigned sum = 0;
    if (cmd == "QA" || cmd == "QR") {
        reply += StatusChars.left(2);
        for (char c : StatusChars.left(2)) sum += static_cast<quint8>(c);
    } else if (cmd == "QT" || cmd == "QP") {
        reply += LongStatus.left(5).leftJustified(5, '0');
    }
    for (const QByteArray &r : outstanding_) {
        reply += r;
        for (char c : r) sum += static_cast<quint8>(c);
    }
    if (!outstanding_.isEmpty()) {
        quint8 check = static_cast<quint8>(sum % 256);
        if (Faults.active() && Faults.badChecksum) check = static_cast<quint8>(check + 1);
        reply += Hex(check);
    }
    reply += CR;
    return reply;
}

QByteArray TSimController::userReply(const QByteArray &cmd, const QByteArray &data)
{
    if (ReplyOverride.contains(cmd)) return header(cmd) + ReplyOverride.value(cmd) + CR;
    // A command the controller does not know is treated like a garbled frame: no answer,
    // so the station's wait runs out and reports no reply rather than a success.
    if (!knownUserCommand(cmd)) return {};
    QByteArray answer;
    const QByteArray card = data.left(data.indexOf(' ') > 0 ? data.indexOf(' ') : qMin<qsizetype>(6, data.size()));
    if (cmd == "VN") {
        answer = VersionText.toLatin1();
    } else if (cmd == "ID") {
        if (DupCards.size() >= CardCapacity) answer = "F";
        else DupCards.append(data);
    } else if (cmd == "GD") {
        // "00" clears the duplicate cards, "01" lists them, 20 characters each.
        if (data == "00") DupCards.clear();
        else
            for (const QByteArray &d : DupCards) answer += d.left(20).leftJustified(20, ' ');
    } else if (cmd == "XE") {
        answer = EventFrames;
    } else if (cmd == "XI") {
        // The camera's current picture as hexadecimal text.
        answer = ImageHex;
    } else if (cmd == "AC" || cmd == "VP") {
        if (cards_.contains(card)) answer = "E";
        else if (cards_.size() >= CardCapacity) answer = "F";
        else cards_.insert(card, data);
    } else if (cmd == "UT") {
        if (!cards_.contains(card)) answer = "F";
        else cards_[card] = card + data.mid(card.size());
    } else if (cmd == "DC" || cmd == "DD") {
        if (!cards_.remove(card)) answer = "F";
    } else if (cmd == "CZ") {
        cards_.clear();
    } else if (cmd == "RC") {
        for (const QByteArray &d : cards_) {
            QByteArray rec = d.left(20).leftJustified(20, ' ');
            // The long record carries four floor characters after its 18th and two more at its end.
            if (UploadRecordSize == 26) rec = rec.left(18) + "FFFF" + rec.mid(18, 2) + "00";
            answer += rec;
        }
    } else if (cmd == "ON" || cmd == "OF") {
        const int n = data.left(2).toInt();
        if (n >= 1 && n <= 6) {
            if (cmd == "ON") OutputStatus |= quint8(1 << n);
            else OutputStatus &= quint8(~(1 << n));
        }
    } else if (cmd == "RI") {
        // The long form carries the sensor byte first and output 1 last; the short form
        // of the OV4800 family carries only the output byte (output 1 in bit 0, the
        // second output in bit 1).
        const quint8 outputs = quint8((OutputStatus >> 1) & 0x03);
        if (ShortStatusForm()) answer = "00" + Hex(outputs) + "00";
        else answer = Hex(quint8((DoorStatus >> 2) & 1)) + "00" + Hex(quint8(outputs & 1));
    } else if (cmd == "RS") {
        answer = Hex(DoorStatus) + Hex(OutputStatus);
    } else {
        LastData.insert(cmd, data);
        if ((cmd == "AT" || cmd == "ST" || cmd == "FZ") && data.size() >= 2) SlotTables[cmd][data.left(2)] = data.mid(2);
    }
    return header(cmd) + answer + CR;
}

bool TSimController::ShortStatusForm() const
{
    const QString m6 = model_.left(6), m5 = model_.left(5);
    return m6 == QLatin1String("OV4800") || m6 == QLatin1String("OV8000") || m6 == QLatin1String("OV4880") ||
           m6 == QLatin1String("OV5300") || m5 == QLatin1String("OV870") || m5 == QLatin1String("OV860");
}

QByteArray TSimController::networkReply(const QByteArray &frame)
{
    // Every waiting record goes out at once as 20 characters; two check characters end it.
    QByteArray reply(1, char(0xD0));
    reply += frame.mid(1, 4) + "QA";
    unsigned sum = 0;
    for (const QByteArray &r : pending_) {
        const QByteArray rec = r.left(20).leftJustified(20, ' ');
        reply += rec;
        for (char c : rec) sum += quint8(c);
    }
    pending_.clear();
    reply += Hex(quint8(sum % 256));
    reply += CR;
    return reply;
}

QByteArray TSimController::applyFaults(QByteArray reply, bool)
{
    if (!Faults.active()) return reply;
    if (Faults.passFirst > 0) {
        --Faults.passFirst;
        return reply;
    }
    if (Faults.remaining > 0) --Faults.remaining;
    if (Faults.silent) return {};
    if (Faults.truncateAt >= 0 && Faults.truncateAt < reply.size()) reply.truncate(Faults.truncateAt);
    if (Faults.nulRun > 0) reply.prepend(QByteArray(Faults.nulRun, '\0'));
    return reply;
}

QByteArray TSimController::ZoneSlotOf(const QByteArray &card) const
{
    const auto it = cards_.constFind(card);
    if (it == cards_.constEnd()) return {};
    return it->mid(card.size() + 12, 2);
}

QByteArray TSimController::FloorZoneOf(const QByteArray &card) const
{
    const auto it = cards_.constFind(card);
    if (it == cards_.constEnd()) return {};
    return it->mid(card.size() + 14, 2);
}

bool TSimController::SelectsAFloor(const QByteArray &floorZone) const
{
    // Zone 01 lets a card select every floor and zone 02 none; the others are the four
    // from/to floor ranges the zone's latest download left.
    if (floorZone == "01") return true;
    if (floorZone.size() != 2 || floorZone == "02") return false;
    const QByteArray ranges = SlotTables.value("FZ").value(floorZone);
    for (int r = 0; r + 4 <= ranges.size(); r += 4) {
        const QByteArray from = ranges.mid(r, 2), to = ranges.mid(r + 2, 2);
        if (to != "00" && to >= from) return true;
    }
    return false;
}

bool TSimController::Opens(const QByteArray &card) const
{
    const QByteArray zone = ZoneSlotOf(card);
    if (zone.isEmpty() || zone == "00") return false;
    // A lift lets the card in only to select some floor.
    if (model_.contains(QLatin1String("0L")) && !SelectsAFloor(FloorZoneOf(card))) return false;
    const QByteArray days = SlotTables.value("AT").value(zone);
    for (int d = 0; d + 2 <= days.size(); d += 2) {
        const QByteArray timer = days.mid(d, 2);
        if (timer == "00") continue;
        const QByteArray t = SlotTables.value("ST").value(timer);
        // A period is open when its end lies after its start.
        for (int p = 0; p + 8 <= t.size(); p += 8)
            if (t.mid(p + 4, 4) > t.mid(p, 4)) return true;
    }
    return false;
}
