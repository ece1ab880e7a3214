/*
 * Turns requests into the bytes sent to a mini server and its answers back into fields. A request
 * built in msv_request is plain text; MsvFrame shifts its bytes by a nine-number key and puts it
 * between STX and CR. On the way back TMsvReceiver::Feed gathers a frame over as many reads as it
 * takes and decodes it with the receiver's own Key, and ParseMsvTrn and the MsvReply functions
 * then cut the plain text by position. The encode and decode calls without a key use the one
 * shared key that SetMsvKey replaces.
 */
#include "net/minisrv/MsvCodec.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

namespace msv_codec {
TMsvKey &sharedKey()
{
    static TMsvKey key{};
    return key;
}
// Pads but never cuts: a value longer than w stays whole and pushes every later column to the
// right, so callers keep to the width.
QString rjust(const QString &s, int w) { return s.rightJustified(w, QLatin1Char(' ')); }
QString ljust(const QString &s, int w) { return s.leftJustified(w, QLatin1Char(' ')); }
// Fields are not escaped: a '|' inside one would read as the start of another.
QByteArray join(const QStringList &fields) { return fields.join(QLatin1Char('|')).toLatin1(); }
} // namespace msv_codec

void SetMsvKey(const TMsvKey &key) { msv_codec::sharedKey() = key; }
TMsvKey MsvKey() { return msv_codec::sharedKey(); }

// key is written only when all nine numbers have been read; on false the caller's key is as it
// was.
bool ParseMsvKey(const QString &text, TMsvKey &key)
{
    const QStringList parts = text.split(QRegularExpression(QStringLiteral("[,;\\s]+")), Qt::SkipEmptyParts);
    if (parts.size() != 9) return false;
    TMsvKey k{};
    for (int i = 0; i < 9; ++i) {
        bool ok = false;
        const int v = parts[i].toInt(&ok);
        if (!ok) return false;
        // Brings any number into 0..255, negatives too, where % alone would leave a minus: 300
        // gives 44, -1 gives 255.
        k[size_t(i)] = ((v % 256) + 256) % 256;
    }
    key = k;
    return true;
}

QByteArray MsvEncode(const QByteArray &text, const TMsvKey &key)
{
    QByteArray out(text);
    // The key is entered at its second number: byte 0 takes key[1], byte 7 key[8], byte 8 key[0].
    // The count restarts with each text, so a text must be decoded from its first byte.
    for (qsizetype i = 0; i < out.size(); ++i)
        out[i] = char((static_cast<unsigned char>(out[i]) + key[size_t((i + 1) % 9)]) & 0xFF);
    return out;
}

QByteArray MsvDecode(const QByteArray &text, const TMsvKey &key)
{
    QByteArray out(text);
    // Undoes MsvEncode with the same key order. The 256 keeps the difference from going below
    // zero: 5 less a key of 10 gives 251, and encoding that gives 261 & 0xFF = 5 again.
    for (qsizetype i = 0; i < out.size(); ++i)
        out[i] = char((static_cast<unsigned char>(out[i]) - key[size_t((i + 1) % 9)] + 256) & 0xFF);
    return out;
}

QByteArray MsvEncode(const QByteArray &text) { return MsvEncode(text, MsvKey()); }
QByteArray MsvDecode(const QByteArray &text) { return MsvDecode(text, MsvKey()); }
// STX and CR stay outside the encoding, since Feed looks for them before it decodes.
QByteArray MsvFrame(const QByteArray &text, const TMsvKey &key) { return '\x02' + MsvEncode(text, key) + '\r'; }

// Clears the finished reply and the zero count only; a frame still being collected goes on, and
// FrameBytes and Overlong keep their counts.
void TMsvReceiver::Reset()
{
    ReplyReady = false;
    Reply.clear();
    ZeroCount = 0;
}

// True as soon as one frame is complete, with its text in Reply. On false the part collected so
// far is kept for the next call.
bool TMsvReceiver::Feed(const QByteArray &bytes)
{
    for (const char c : bytes) {
        if (c == '\0') {
            ++ZeroCount;
            continue;
        }
        // An STX inside a frame starts over, so a frame that lost its CR is not joined to the
        // next: STX a b STX c CR yields only c.
        if (c == '\x02') {
            ++FrameBytes;
            receiving_ = true;
            discarding_ = false;
            collected_.clear();
            continue;
        }
        if (!receiving_) continue;
        ++FrameBytes;
        if (c == '\r') {
            receiving_ = false;
            // The CR of an overlong frame ends it without a reply, and Reply keeps what it had.
            if (discarding_) {
                discarding_ = false;
                continue;
            }
            Reply = MsvDecode(collected_, Key);
            collected_.clear();
            ReplyReady = true;
            return true; // the rest of this read is dropped
        }
        if (discarding_) continue;
        // Tested before the byte is added: a text of exactly MaxReply bytes is still taken, one
        // more byte drops it.
        if (collected_.size() >= MaxReply) {
            // An endless reply: dropped whole, the line waits for the next STX.
            ++Overlong;
            // receiving_ stays true, so the rest of the frame still counts in FrameBytes and its
            // CR is still found.
            discarding_ = true;
            collected_.clear();
            continue;
        }
        collected_ += c;
    }
    return false;
}

QString MsvCommandName(const QString &code)
{
    static const QHash<QString, QString> names{
        {"PR", "P.Open"},     {"DC", "Del Card"},   {"AC", "Ins Card"},    {"VP", "Ins PIN"},  {"RC", "Verify.R"},
        {"SH", "Holiday"},    {"CC", "C.Code"},     {"ST", "Timer"},       {"AT", "T.Zone"},   {"SD", "Alr TZ"},
        {"PZ", "Pin TZ"},     {"LG", "Pin Length"}, {"LR", "Lock R.Time"}, {"ON", "On Output"}, {"OF", "Off Output"},
        {"AR", "Arm"},        {"DS", "Disarm"},     {"SC", "Date/Time"},   {"CZ", "Clear Card"}, {"TZ", "Clear Tran"},
        {"SP", "Door Para"},  {"PC", "Pin Code"},   {"SA", "APB Delay"}};
    const auto it = names.constFind(code);
    if (it != names.constEnd()) return it.value();
    // An unknown code is shown by its character numbers, 0 for a missing one: "A" gives "unknown:
    // 65-0". The lookup minds case.
    const int a = code.size() > 0 ? code.at(0).unicode() : 0;
    const int b = code.size() > 1 ? code.at(1).unicode() : 0;
    return QStringLiteral("unknown: %1-%2").arg(a).arg(b);
}

namespace msv_request {
using msv_codec::join;
using msv_codec::ljust;
using msv_codec::rjust;

QByteArray UsCmd(const QString &address, const QString &point, const QString &command, const QString &data)
{
    return join({QStringLiteral("USCMD"), address, point, command, data});
}
// Ends without a separator, where UsCmd with empty data would end in '|'.
QByteArray UsCmdNoData(const QString &address, const QString &point, const QString &command)
{
    return join({QStringLiteral("USCMD"), address, point, command});
}
QByteArray ChkRs(const QString &id) { return join({QStringLiteral("CHKRS"), id}); }
QByteArray AllCd(const QString &address, const QString &point, const QByteArray &cards)
{
    return join({QStringLiteral("ALLCD"), address, point, QStringLiteral("AC")}) + '|' + cards;
}
QByteArray AlOut(bool on) { return on ? QByteArray("ALOUT|ON") : QByteArray("ALOUT|OF"); }
QByteArray SyncB(const QString &id, const QString &port, const QString &stationAddress, int listenPort, const QString &key,
                 const QString &rest)
{
    // Fixed columns without separators: 6 + 12 + 5 + 15 + 5 + 25 = 68 characters come before rest.
    return (QStringLiteral("SYNCB|") + rjust(id, 12) + rjust(port, 5) + rjust(stationAddress, 15) +
            rjust(QString::number(listenPort), 5) + rjust(key, 25) + rest)
        .toLatin1();
}
QByteArray SyncBShort(const QString &id, const QString &port, const QString &stationAddress, int listenPort)
{
    return (QStringLiteral("SYNCB|") + rjust(id, 12) + rjust(port, 5) + rjust(stationAddress, 15) + rjust(QString::number(listenPort), 5))
        .toLatin1();
}
QByteArray SyncA(const QList<TSyncReader> &readers)
{
    if (readers.isEmpty()) return QByteArray("SYNCA|0|*");
    QString s = QStringLiteral("SYNCA|") + QString::number(readers.size()) + QLatin1Char('|');
    QStringList fields;
    // Each reader takes 12 + 12 + 3 + 10 = 37 characters, and '|' stands only between readers.
    for (const TSyncReader &r : readers) fields << rjust(r.Tag, 12) + rjust(r.Spare3, 12) + rjust(r.Point, 3) + rjust(r.Type, 10);
    return (s + fields.join(QLatin1Char('|'))).toLatin1();
}
QByteArray GetTr() { return QByteArray("GETTR"); }
QByteArray Version(int bus, int unit) { return "_$MO_cver " + QByteArray::number(bus) + ',' + QByteArray::number(unit); }
QByteArray CtrlA(const QString &tag, const QString &spare3, const QString &point, const QString &type)
{
    return join({QStringLiteral("CTRLA"), tag, spare3, point, type});
}
// The two empty fields keep their separators: the request ends in "||".
QByteArray CtrlD(const QString &tag) { return join({QStringLiteral("CTRLD"), tag, QString(), QString()}); }
QByteArray UmzA(const QString &tag, const QString &ipAddr, const QString &point) { return join({QStringLiteral("UMZ_A"), tag, ipAddr, point}); }
QByteArray UmzD(const QString &tag) { return join({QStringLiteral("UMZ_D"), tag, QString(), QString()}); }
QByteArray OutA(const QString &tag, const QString &autoTz, const QString &spare1, const QString &pointNo, const QString &device)
{
    return (QStringLiteral("OUT_A|") + ljust(tag, 12) + ljust(autoTz, 12) + ljust(spare1, 5) + QStringLiteral("||") + pointNo +
            QLatin1Char('|') + device)
        .toLatin1();
}
QByteArray OutD(const QString &tag, const QString &device) { return join({QStringLiteral("OUT_D"), tag, QString(), QString(), device}); }
QByteArray InpA(const QString &tag, const QString &armingTz, const QString &spare1, const QString &mode, const QString &pointNo,
                const QString &device)
{
    // Unlike in OutA, spare1 goes in unpadded, so its length decides where the mode column begins.
    return (QStringLiteral("INP_A|") + ljust(tag, 12) + ljust(armingTz, 12) + spare1 + rjust(mode, 10) + QStringLiteral("||") +
            pointNo + QLatin1Char('|') + device)
        .toLatin1();
}
QByteArray InpD(const QString &tag, const QString &device) { return join({QStringLiteral("INP_D"), tag, QString(), QString(), device}); }
QByteArray Ack() { return QByteArray("ACK"); }
} // namespace msv_request

QString MsvReplyStatus(const QByteArray &reply) { return QString::fromLatin1(reply.mid(6, 2)); }
// position counts from 1: 7 starts at the same byte as MsvReplyStatus does.
QString MsvReplyFrom(const QByteArray &reply, int position) { return QString::fromLatin1(reply.mid(position - 1)); }

namespace msv_codec {
// from counts from 1. An empty, unreadable or negative field gives 0, so 0 does not prove that a
// zero was sent.
int numberField(const QByteArray &text, int from, int len)
{
    bool ok = false;
    const int n = text.mid(from - 1, len).trimmed().toInt(&ok);
    return ok && n >= 0 ? n : 0;
}
} // namespace msv_codec

TMsvTrn ParseMsvTrn(const QByteArray &text)
{
    TMsvTrn t;
    if (!text.startsWith("TRN")) return t;
    // The two marked forms are told apart before the length test, because a status message may be
    // shorter than the 24 bytes a transaction text needs.
    const QByteArray form = text.mid(3, 3);
    if (form == "_E_") {
        t.Form = TMsvTrn::ModuleStatus;
        t.Status = QString::fromLatin1(text.mid(6, 24));
        t.Tag = QString::fromLatin1(text.mid(30, 12)).trimmed();
        t.Number = msv_codec::numberField(text, 43, 3);
        const QByteArray record = text.mid(45, 15);
        // A record cut short is left out, yet the text is still to be acknowledged; ProcessSRTrans
        // then has nothing to store for it.
        if (record.size() == 15) t.Records << record;
        t.Acknowledge = true;
        return t;
    }
    if (form == "_M_") {
        t.Form = TMsvTrn::StatusMessage;
        t.Message = QString::fromLatin1(text.mid(6));
        t.Acknowledge = true;
        return t;
    }
    if (text.size() < 24) {
        t.Form = TMsvTrn::Short;
        return t;
    }
    // The header is 24 bytes: tag at 3 to 14, number at 15 to 17, status at 18 to 23, counted from
    // 0. Records follow.
    t.Form = TMsvTrn::Transactions;
    t.Tag = QString::fromLatin1(text.mid(3, 12)).trimmed();
    t.Number = msv_codec::numberField(text, 16, 3);
    t.Status = QString::fromLatin1(text.mid(18, 6));
    // 39 is the header and one record of 15. The division drops an incomplete tail: 60 bytes give
    // 36 / 15 = 2 records, and the last 6 bytes are not taken.
    if (text.size() >= 39) {
        const qsizetype n = (text.size() - 24) / 15;
        for (qsizetype i = 0; i < n; ++i) t.Records << text.mid(24 + i * 15, 15);
    }
    t.Acknowledge = true;
    return t;
}
