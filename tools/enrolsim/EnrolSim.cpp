/*
 * Splits one incoming byte stream into two kinds of traffic: raw unit frames, which start at 0xB5
 * and end at CR, and module frames, which arrive as hex text and are decoded pair by pair. Both
 * end in a lookup of the addressed unit, whose stored state decides the answer and is changed by
 * it. A unit ignores module frames until a unit command F has put it in that mode. Requests are
 * recorded before the silence settings are applied, so a test can see what an unanswering unit
 * received.
 */
#include "EnrolSim.h"

namespace {
QByteArray simHex2(int v) { return QByteArray::number(v & 0xFF, 16).toUpper().rightJustified(2, '0'); }
QByteArray simXor(const QByteArray &b)
{
    quint8 x = 0;
    for (const char c : b) x ^= quint8(c);
    return simHex2(x);
}
QByteArray simToHex(const QByteArray &b)
{
    QByteArray out;
    for (const char c : b) out += simHex2(quint8(c));
    return out;
}
int simHexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
quint32 simLe32(const QByteArray &b, int at)
{
    quint32 v = 0;
    for (int i = 0; i < 4; ++i) v |= quint32(quint8(b[at + i])) << (8 * i);
    return v;
}
void simPut32(QByteArray &b, quint32 v)
{
    for (int i = 0; i < 4; ++i) b += char((v >> (8 * i)) & 0xFF);
}
} // namespace

TEnrolSim::TEnrolSim(QObject *parent) : TSimLine(parent) {}

TEnrolSimUnit &TEnrolSim::AddUnit(int unit) { return units_[unit]; }

TEnrolSimUnit *TEnrolSim::Unit(int unit)
{
    auto it = units_.find(unit);
    return it == units_.end() ? nullptr : &it.value();
}

// The check is the XOR of the unit digits, letter and data, without the two lead bytes. Unit 1
// with letter A and no data gives the body "01A": 0x30 ^ 0x31 ^ 0x41 = 0x40, so B5 C2, "01A40" and
// CR are sent.
QByteArray TEnrolSim::UnitReply(int unit, char letter, const QByteArray &data)
{
    const QByteArray body = QByteArray::number(unit).rightJustified(2, '0') + letter + data;
    return QByteArray("\xB5\xC2", 2) + body + simXor(body) + '\r';
}

// Thirteen bytes are summed, then the low byte of the sum and 0x0A follow: 15 bytes, sent as 30
// hex characters. A template or ID list is appended by the caller and is not part of this sum.
QByteArray TEnrolSim::ModuleReply(int unit, int code, quint32 first, quint32 second, quint8 status)
{
    QByteArray b;
    b += char(0x40);
    b += char(unit);
    b += char(0);
    b += char(code);
    simPut32(b, first);
    simPut32(b, second);
    b += char(status);
    quint32 sum = 0;
    for (const char c : b) sum += quint8(c);
    b += char(sum & 0xFF);
    b += char(0x0A);
    return simToHex(b);
}

void TEnrolSim::reply(const QByteArray &bytes)
{
    if (Write) Write(bytes);
}

void TEnrolSim::Feed(const QByteArray &bytes)
{
    for (const char ch : bytes) {
        const quint8 b = quint8(ch);
        // The lead byte starts a new frame even in the middle of another, so a cut-off frame
        // cannot spoil the next one. It is stored too, as f[0] of the frame.
        if (b == 0xB5) {
            inUnit_ = true;
            unitBuf_.clear();
        }
        if (inUnit_) {
            if (b == '\r') {
                inUnit_ = false;
                unitFrame(unitBuf_);
            } else if (unitBuf_.size() < 64) {
                unitBuf_ += ch;
            } else {
                inUnit_ = false;
            }
            continue;
        }
        const int d = simHexDigit(ch);
        // Anything but 0-9 and A-F, lower case included, drops a half-read pair. The bytes decoded
        // so far stay, so separators between pairs do no harm.
        if (d < 0) {
            pair_.clear();
            continue;
        }
        pair_ += ch;
        if (pair_.size() == 2) {
            moduleByte(quint8(simHexDigit(pair_[0]) * 16 + simHexDigit(pair_[1])));
            pair_.clear();
        }
    }
}

void TEnrolSim::unitFrame(const QByteArray &f)
{
    // B5 C2 u u L [data] c c
    if (f.size() < 7 || quint8(f[1]) != 0xC2) {
        ++BadFrames;
        return;
    }
    // Seven characters are the least a frame can have: two lead bytes, two unit digits, the letter
    // and two check characters. The body leaves out the lead and the check.
    const QByteArray body = f.mid(2, f.size() - 4);
    if (simXor(body) != f.right(2)) {
        ++BadFrames;
        return;
    }
    const int unit = body.left(2).toInt();
    const char letter = body[2];
    TEnrolSimUnit *u = Unit(unit);
    if (!u) return;
    u->Letters << letter;
    if (u->Silent || u->Unanswered.contains(letter)) return;
    const QByteArray data = body.mid(3);
    QByteArray out;
    switch (letter) {
    case '+':
    case '-': {
        bool ok = false;
        const quint32 card = data.toUInt(&ok, 16);
        if (!ok) return;
        if (letter == '+' && !u->SpecialCards.contains(card)) u->SpecialCards << card;
        if (letter == '-') u->SpecialCards.removeAll(card);
        break;
    }
    case 'A': u->SpecialCards.clear(); break;
    case 'U':
        for (const quint32 c : u->SpecialCards) out += QByteArray::number(c, 16).toUpper().rightJustified(6, '0');
        break;
    case 'F':
    case 'I':
    case 'C': u->Mode = letter; break;
    default: break;
    }
    if (letter == 'U') {
        // The cards, then two check characters.
        const QByteArray head = QByteArray("\xB5\xC2", 2) + QByteArray::number(unit).rightJustified(2, '0') + 'U';
        // The check of this reply covers the card digits alone, not the unit and letter as in
        // UnitReply. With no cards it is "00".
        reply(head + out + simXor(out) + '\r');
        return;
    }
    reply(UnitReply(unit, letter));
}

void TEnrolSim::moduleByte(quint8 b)
{
    // dtpLeft_ is the state here: -1 outside a template, above 0 while its bytes come, 0 when the
    // end mark is due. Template bytes must be taken before the search for a lead byte, as they may
    // contain 0x41 themselves.
    if (dtpLeft_ >= 0) {
        if (dtpLeft_ > 0) {
            dtpData_ += char(b);
            --dtpLeft_;
            return;
        }
        // The end mark after the template.
        dtpLeft_ = -1;
        if (b == 0x0A) moduleFrame(dtpHeader_);
        else ++BadFrames;
        return;
    }
    if (frame_.isEmpty() && b != 0x41) return;
    frame_ += char(b);
    if (frame_.size() < 15) return;
    const QByteArray f = frame_;
    frame_.clear();
    quint32 sum = 0;
    for (int i = 0; i < 13; ++i) sum += quint8(f[i]);
    if (quint8(f[13]) != (sum & 0xFF) || quint8(f[14]) != 0x0A) {
        ++BadFrames;
        return;
    }
    // This command is not run yet: its header is kept and its second parameter, at offset 8, tells
    // how many template bytes follow. moduleFrame gets the header once the end mark has come.
    if (quint8(f[3]) == 0x07) {
        dtpHeader_ = f;
        dtpData_.clear();
        dtpLeft_ = int(simLe32(f, 8));
        if (dtpLeft_ > 4096) {
            dtpLeft_ = -1;
            ++BadFrames;
        }
        return;
    }
    moduleFrame(f);
}

void TEnrolSim::moduleFrame(const QByteArray &f)
{
    const int unit = quint8(f[1]);
    const int code = quint8(f[3]);
    const quint32 user = simLe32(f, 4);
    TEnrolSimUnit *u = Unit(unit);
    if (!u || u->Mode != 'F') return;
    u->Codes << code;
    if (OnModule) OnModule(unit, code, user);
    if (u->Silent || u->ModuleRepliesLeft == 0) return;
    // A negative count is left alone and so never runs out; a count of 2 answers two commands and
    // then leaves the rest unanswered and without effect.
    if (u->ModuleRepliesLeft > 0) --u->ModuleRepliesLeft;
    switch (code) {
    case 0x07:
        u->Templates.append({user, dtpData_});
        reply(ModuleReply(unit, code, user, 0, 'a'));
        break;
    case 0x14: {
        QByteArray out;
        // Each template of the user goes out with its own header, giving its size, and its own
        // "0A", joined into one write.
        for (const auto &t : u->Templates)
            if (t.first == user) out += ModuleReply(unit, code, 0, quint32(t.second.size()), 'a') + simToHex(t.second) + "0A";
        reply(out.isEmpty() ? ModuleReply(unit, code, 0, 0, 'i') : out);
        break;
    }
    case 0x16: {
        const int before = int(u->Templates.size());
        u->Templates.removeIf([user](const QPair<quint32, QByteArray> &t) { return t.first == user; });
        // An unchanged count means the user had no template, which is reported as 'i' instead of
        // 'r'.
        reply(ModuleReply(unit, code, user, 1, before == u->Templates.size() ? 'i' : 'r'));
        break;
    }
    case 0x17:
        u->Templates.clear();
        reply(ModuleReply(unit, code, 0, 0, 'a'));
        break;
    case 0x18: {
        QByteArray ids;
        for (const auto &t : u->Templates) simPut32(ids, t.first);
        reply(ModuleReply(unit, code, quint32(u->Templates.size()), quint32(ids.size()), 'a') + simToHex(ids) + "0A");
        break;
    }
    default: break;
    }
}
