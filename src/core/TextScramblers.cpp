/*
 * Scrambles texts into printable forms and restores them, with a fresh random key for each result.
 * The hex pair uses one XOR key for all bytes, EncID and DecID add key digits to each byte, and
 * Scr and UnScr apply one key at random positions. HexPosUnscramble needs no key, as the place of
 * each pair supplies it. EncID, DecID and UnScr catch their own exceptions, log them and return an
 * empty text, so a caller can't tell a failure from an empty original by the result alone.
 */
#include "core/TextScramblers.h"

#include "core/Conversions.h"
#include "core/Logger.h"

#include <QRandomGenerator>

namespace {
// bounded leaves out its upper limit, hence the + 1 that makes high reachable.
int randomIn(int low, int high) { return static_cast<int>(QRandomGenerator::global()->bounded(low, high + 1)); }

QByteArray upperHex(const QByteArray &bytes) { return bytes.toHex().toUpper(); }

QByteArray hexUnscrambleBytes(const QByteArray &text)
{
    if (text.size() <= 1) return QByteArray();
    const quint8 key = Hex2Byte(text.left(2));
    QByteArray out;
    out.reserve((text.size() - 2) / 2);
    // "2061" has key 0x20, and 0x61 XOR 0x20 gives 0x41, "A". A lone digit left at the end is
    // ignored.
    for (qsizetype i = 2; i + 1 < text.size(); i += 2) out += static_cast<char>(Hex2Byte(text.mid(i, 2)) ^ key);
    return out;
}

QByteArray hexPosUnscrambleBytes(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size() / 2);
    for (qsizetype i = 0; i + 1 < text.size(); i += 2) {
        const int low = HexDigitValue(QChar::fromLatin1(text[i]));
        const int high = HexDigitValue(QChar::fromLatin1(text[i + 1]));
        const qsizetype pairNo = i / 2 + 1;
        // "0404" restores "AB": both pairs read as 0x40, then XOR 1 gives 0x41 and XOR 2 gives
        // 0x42. The mask keeps a byte when the pair number passes 255.
        out += static_cast<char>(((16 * high + low) ^ pairNo) & 0xFF);
    }
    return out;
}

// Digits 1..5 of the key, each as value + 1.
void keySteps(const QString &keyDigits, int k[6])
{
    for (int i = 0; i < 5; ++i) {
        const QChar c = keyDigits[i];
        if (c.unicode() < '0' || c.unicode() > '9')
            throw EConvertError(QStringLiteral("'%1' is not a valid key").arg(keyDigits).toStdString());
        // Steps run from 1 to 10 and fill k[1] to k[5]; k[0] stays unset, so callers index with (n
        // % 5) + 1.
        k[i + 1] = c.unicode() - '0' + 1;
    }
}

// Scr writes one position letter per changed byte, so only this many bytes can be addressed.
constexpr int ScrMaxPositions = 0xFF - 0x41 + 1;
}

QString HexScramble(const QString &text) { return QString::fromLatin1(HexScramble(text.toUtf8())); }

QByteArray HexScramble(const QByteArray &bytes)
{
    const quint8 key = static_cast<quint8>(randomIn(32, 231));
    QByteArray out = Byte2Hex(key).toLatin1();
    QByteArray x(bytes);
    for (char &c : x) c = static_cast<char>(static_cast<quint8>(c) ^ key);
    return out + upperHex(x);
}

QString HexUnscramble(const QString &text) { return QString::fromUtf8(hexUnscrambleBytes(text.toLatin1())); }
QByteArray HexUnscramble(const QByteArray &text) { return hexUnscrambleBytes(text); }

QString HexPosUnscramble(const QString &text) { return QString::fromUtf8(hexPosUnscrambleBytes(text.toLatin1())); }
QByteArray HexPosUnscramble(const QByteArray &text) { return hexPosUnscrambleBytes(text); }

QString EncID(const QString &text)
{
    try {
        const QString key = QStringLiteral("%1").arg(randomIn(0, 99999), 5, 10, QLatin1Char('0'));
        int k[6];
        keySteps(key, k);
        const QByteArray bytes = text.toUtf8();
        QString groups;
        groups.reserve(bytes.size() * 3);
        for (qsizetype n = 1; n <= bytes.size(); ++n) {
            // Key 12345 gives steps 2, 3, 4, 5, 6, and the first byte uses the second step. "AB"
            // becomes 065 + 3 = 068 and 066 + 4 = 070, so the result is "123" + "068070" + "45".
            // The largest code is 255 + 10 = 265, which still fits three digits.
            const int code = static_cast<quint8>(bytes[n - 1]) + k[(n % 5) + 1];
            groups += QStringLiteral("%1").arg(code, 3, 10, QLatin1Char('0'));
        }
        return key.left(3) + groups + key.right(2);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<EncID>:") + QString::fromUtf8(e.what()));
        return QString();
    }
}

QString DecID(const QString &scrambled)
{
    try {
        if (scrambled.size() < 5)
            throw EConvertError(QStringLiteral("'%1' is too short").arg(scrambled).toStdString());
        int k[6];
        keySteps(scrambled.left(3) + scrambled.right(2), k);
        const QString middle = scrambled.mid(3, scrambled.size() - 5);
        QByteArray out;
        // n counts from 1 as in EncID, or each group would lose the wrong step. One or two digits
        // left over at the end are ignored.
        for (qsizetype i = 0, n = 1; i + 3 <= middle.size(); i += 3, ++n) {
            const QString group = middle.mid(i, 3);
            const int code = StrToIntChecked(group) - k[(n % 5) + 1];
            // A group that leaves the byte range after its step is taken off can't have come from
            // EncID.
            if (code < 0 || code > 255)
                throw EConvertError(QStringLiteral("'%1' is not a scrambled character").arg(group).toStdString());
            out += static_cast<char>(code);
        }
        return QString::fromUtf8(out);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<DecID>:") + QString::fromUtf8(e.what()));
        return QString();
    }
}

QString Scr(const QString &text)
{
    if (text.isEmpty()) return QString();
    QByteArray bytes = text.toUtf8();
    const int n = randomIn(0, 9);
    const quint8 key = static_cast<quint8>(randomIn(32, 125));
    QString header;
    // The letter carries the number of positions: n = 3 gives 0x59, from which UnScr takes 0x4C to
    // get 13, the n + 10 rounds made below.
    header += QChar(0x56 + n);
    header += QChar(key);
    // Beyond the last addressable position the bytes are carried as plain hex digits, so
    // a long text still comes back whole.
    const int span = static_cast<int>(qMin<qsizetype>(bytes.size(), ScrMaxPositions));
    for (int i = 0; i < n + 10; ++i) {
        const int p = randomIn(0, span - 1);
        header += QChar(0x41 + p);
        // A position may be drawn twice, which puts the byte back. UnScr repeats every listed
        // position, so such repeats cancel out there as well.
        bytes[p] = static_cast<char>(static_cast<quint8>(bytes[p]) ^ key);
    }
    return header + QString::fromLatin1(upperHex(bytes));
}

QString UnScr(const QString &scrambled)
{
    try {
        if (scrambled.isEmpty()) return QString();
        const int count = scrambled[0].unicode() - 0x4C;
        if (count < 10 || count > 19 || scrambled.size() < 2 + count)
            throw EConvertError("not a scrambled text");
        const quint8 key = static_cast<quint8>(scrambled[1].unicode());
        const QString positions = scrambled.mid(2, count);
        const QString hex = scrambled.mid(2 + count);
        if (hex.size() % 2 != 0) throw EConvertError("odd number of hex digits");
        QByteArray bytes;
        bytes.reserve(hex.size() / 2);
        for (qsizetype i = 0; i < hex.size(); i += 2) {
            // Checked before Hex2Byte so that a stray character ends in the logged failure, not in
            // a wrong byte.
            if (HexDigitValue(hex[i]) < 0 || HexDigitValue(hex[i + 1]) < 0)
                throw EConvertError(QStringLiteral("'%1' is not a hex pair").arg(hex.mid(i, 2)).toStdString());
            bytes += static_cast<char>(Hex2Byte(hex.mid(i, 2)));
        }
        for (const QChar c : positions) {
            const int p = c.unicode() - 0x41;
            // The letters come from the input, so a shortened hex part could otherwise point past
            // the end of bytes.
            if (p < 0 || p >= bytes.size()) throw EConvertError("position out of range");
            bytes[p] = static_cast<char>(static_cast<quint8>(bytes[p]) ^ key);
        }
        return QString::fromUtf8(bytes);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<UnScr>") + QString::fromUtf8(e.what()));
        return QString();
    }
}
