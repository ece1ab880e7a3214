/*
 * Turns text into hexadecimal digits and back with a one-byte key that travels as the first two
 * digits. Both directions share the two small functions for mask and check byte, so a change to
 * either formula alters what is written and what is accepted together. The mixing is an exclusive
 * or, which undoes itself when the same mask is applied again.
 */
#include "net/web/JVWCipher.h"

#include "core/Logger.h"

#include <stdexcept>

namespace jvw_cipher {
namespace {
// Worked through for key 0x10 and the text "A" (0x41): the mask at position 0 is 112 + 0 + 90 =
// 202, or 0xCA, the data byte is 0x41 ^ 0xCA = 0x8B, and JVWEncrypt returns "10108B".
quint8 jvwMask(quint8 key, qsizetype position) { return quint8((key * 7 + position * 13 + 0x5A) & 0xFF); }
quint8 jvwCheck(quint8 key, qsizetype position) { return quint8((key + position) & 0xFF); }

int jvwHexByte(const QString &text, qsizetype at)
{
    bool ok = false;
    const QString digits = text.mid(at, 2);
    // toInt alone would also take a sign, so "+5" would pass as a byte; hence the test of each
    // character first.
    for (QChar c : digits)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c.toUpper() >= QLatin1Char('A') && c.toUpper() <= QLatin1Char('F'))))
            throw std::runtime_error("not a hexadecimal digit at " + std::to_string(at + 1));
    const int v = digits.toInt(&ok, 16);
    if (!ok || digits.size() != 2) throw std::runtime_error("not a hexadecimal digit at " + std::to_string(at + 1));
    return v;
}
} // namespace
} // namespace jvw_cipher

QString JVWDecrypt(const QString &scrambled)
{
    try {
        if (scrambled.size() > jvw_cipher::MaxScrambledChars) throw std::runtime_error("text too long");
        if (scrambled.size() < 2) return QString();
        const auto key = quint8(jvw_cipher::jvwHexByte(scrambled, 0));
        // Whole groups only: 11 characters give (11 - 2) / 4 = 2 bytes, and the last digit is left
        // unread.
        const qsizetype count = (scrambled.size() - 2) / 4;
        QByteArray plain;
        plain.reserve(count);
        for (qsizetype i = 0; i < count; ++i) {
            const qsizetype at = 2 + 4 * i;
            if (jvw_cipher::jvwHexByte(scrambled, at) != jvw_cipher::jvwCheck(key, i))
                throw std::runtime_error("check failed at " + std::to_string(at + 1));
            plain += char(quint8(jvw_cipher::jvwHexByte(scrambled, at + 2)) ^ jvw_cipher::jvwMask(key, i));
        }
        return QString::fromUtf8(plain);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<W.JVWDCP>:") + ExceptionText(e));
        return QString();
    }
}

QString JVWEncrypt(const QString &plain, quint8 key)
{
    const QByteArray bytes = plain.toUtf8();
    QString out = QStringLiteral("%1").arg(key, 2, 16, QLatin1Char('0')).toUpper();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const int check = jvw_cipher::jvwCheck(key, i);
        const int data = quint8(bytes.at(i)) ^ jvw_cipher::jvwMask(key, i);
        out += QStringLiteral("%1%2").arg(check, 2, 16, QLatin1Char('0')).arg(data, 2, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}
