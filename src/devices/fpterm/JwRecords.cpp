/*
 * Turns the family's records into text or bytes and back, and checks their shape on the way. The
 * builders answer bad input with an empty result and the parsers with false, so callers test for
 * that before they store or send anything. The card record is fingers, card number, the letter A
 * and the password, and both of its directions share the same digit and mask checks.
 */
#include "devices/fpterm/JwRecords.h"

#include <QRandomGenerator>

namespace jwfp {
namespace {
bool decimalDigits(const QString &s)
{
    for (QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return !s.isEmpty();
}

bool hexDigits(const QString &s)
{
    for (QChar c : s)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F')) ||
              (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    return !s.isEmpty();
}

// A finger stands at its own index or is a star: "01********" passes, "10********" does not.
bool fingerPart(const QString &s)
{
    if (s.size() != 10) return false;
    for (int i = 0; i < 10; ++i)
        if (s[i] != QLatin1Char('*') && s[i] != QChar(QLatin1Char('0' + i))) return false;
    return true;
}

// The digits are read as decimal pairs, so "17" becomes the byte 17 and not 0x17.
QByteArray twoDigitBytes(const QString &digits, int count)
{
    if (digits.size() != count * 2 || !decimalDigits(digits)) return QByteArray();
    QByteArray out;
    for (int i = 0; i < count; ++i) out += char(quint8(digits.mid(i * 2, 2).toInt()));
    return out;
}
} // namespace

bool MarkItem(QString &mask, int backup)
{
    if (mask.size() != 12 || backup < 0 || backup > CardItem) return false;
    mask[backup] = backup < PasswordItem ? QChar(QLatin1Char('0' + backup)) : backup == PasswordItem ? QLatin1Char('P') : QLatin1Char('C');
    return true;
}

QString EnrolEntry(int id, const QString &mask) { return QString::asprintf("%6.6d", id) + QLatin1Char('-') + mask; }

QString MakeCardRecord(const QString &fingers, qint64 card, const QString &passwordHex)
{
    QString pw = passwordHex.trimmed().toUpper();
    if (pw.isEmpty()) pw = QString::number(QRandomGenerator::global()->bounded(1000, 100999), 16).toUpper();
    // At most eight hex digits keep the password within 32 bits. Fingers "01********", card 12345
    // and password "4d2" give "01********0000012345A4D2".
    if (!fingerPart(fingers) || card < 0 || card > 9999999999LL || !hexDigits(pw) || pw.size() > 8) return QString();
    return fingers + QString::number(card).rightJustified(10, QLatin1Char('0')) + QLatin1Char('A') + pw;
}

bool ParseCardRecord(const QString &record, TJwCardRecord &out)
{
    out = TJwCardRecord{};
    // Ten mask characters, ten digits, the A and one to eight hex digits make 22 to 29 characters;
    // the length is tested first, so the index 20 is always there.
    if (record.size() < 22 || record.size() > 29 || !fingerPart(record.left(10)) || !decimalDigits(record.mid(10, 10)) ||
        record[20] != QLatin1Char('A') || !hexDigits(record.mid(21)))
        return false;
    out.Fingers = record.left(10);
    out.CardNo = record.mid(10, 10);
    out.Password = record.mid(21).toUpper();
    return true;
}

QString TemplateFileName(int id, int finger) { return QString::asprintf("JW%6.6d%2.2d.tpl", id, finger); }

QByteArray TemplateText(const TFpItemBuffer &words)
{
    QByteArray out;
    // A short buffer is filled up with zeros and a long one cut, so the file has the line count
    // the parser demands.
    for (int i = 0; i < FpItemWords; ++i) out += QByteArray::number(i < words.size() ? words[i] : 0u) + "\r\n";
    return out;
}

bool ParseTemplateText(const QByteArray &text, TFpItemBuffer &words)
{
    words.clear();
    if (text.size() > MaxTemplateFileBytes) return false;
    TFpItemBuffer out;
    for (QByteArray line : text.split('\n')) {
        line = line.trimmed();
        // The text ends with a line break, which leaves an empty last piece after the split.
        if (line.isEmpty()) continue;
        bool ok = false;
        const qulonglong v = line.toULongLong(&ok);
        if (!ok || v > 0xFFFFFFFFull || out.size() >= FpItemWords) return false;
        out << quint32(v);
    }
    if (out.size() != FpItemWords) return false;
    // Handed over only when complete; after a failure the caller's buffer is empty.
    words = out;
    return true;
}

QByteArray TimerRecord(const QString &digits16) { return twoDigitBytes(digits16, 8); }

QByteArray UserTZRecord(const QString &digits14)
{
    QByteArray r = twoDigitBytes(digits14, 7);
    if (!r.isEmpty()) r += '\0';
    return r;
}
} // namespace jwfp
