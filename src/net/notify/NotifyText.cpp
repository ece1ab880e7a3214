/*
 * Prepares telephone numbers and texts for the alert requests' URLs and reverses the keyless
 * parameter encoding. EncodeParam and DecodeParam mirror each other, three digits to a byte, and
 * share one size limit; no state is kept between calls.
 */
#include "net/notify/NotifyText.h"

#include <QRandomGenerator>

namespace notify_text {
namespace {
const char kNotifyHex[] = "0123456789ABCDEF";

int notifyHexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}
} // namespace

QString DigitsOnly(const QString &number)
{
    QString out;
    // Compared by range because QChar::isDigit would also accept the decimal digits of other
    // scripts.
    for (QChar c : number)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) out += c;
    return out;
}

QString BlanksToPercent20(const QString &text)
{
    QString out = text;
    return out.replace(QLatin1Char(' '), QStringLiteral("%20"));
}

QString EncodeParam(const QString &text, QString *why)
{
    const QByteArray bytes = text.toUtf8();
    // The limit counts UTF-8 bytes, not characters. An empty text also gives an empty result, so
    // why tells a refusal apart.
    if (bytes.size() > MaxParamBytes) {
        if (why) *why = QStringLiteral("parameter of %1 bytes is too long").arg(bytes.size());
        return QString();
    }
    QByteArray out;
    out.reserve(bytes.size() * 3);
    QRandomGenerator *random = QRandomGenerator::global();
    for (char ch : bytes) {
        const auto b = quint8(ch);
        // With r = 5 the byte 0x41 becomes "514": 5 itself, 4 ^ 5 = 1, 1 ^ 5 = 4. The decoder
        // applies the same r again and gets 4 and 1 back.
        const int r = int(random->bounded(16));
        out += kNotifyHex[r];
        out += kNotifyHex[(b >> 4) ^ r];
        out += kNotifyHex[(b & 0x0F) ^ r];
    }
    return QString::fromLatin1(out);
}

bool DecodeParam(const QByteArray &encoded, QByteArray &plain, QString *why)
{
    plain.clear();
    const auto fail = [&](const QString &text) {
        if (why) *why = text;
        // Bytes decoded before the bad digit are dropped, so a failure leaves no partial text.
        plain.clear();
        return false;
    };
    if (encoded.size() % 3 != 0) return fail(QStringLiteral("length %1 is not a multiple of 3").arg(encoded.size()));
    if (encoded.size() / 3 > MaxParamBytes) return fail(QStringLiteral("parameter of %1 characters is too long").arg(encoded.size()));
    plain.reserve(encoded.size() / 3);
    for (qsizetype i = 0; i < encoded.size(); i += 3) {
        const int r = notifyHexValue(encoded.at(i)), hi = notifyHexValue(encoded.at(i + 1)), lo = notifyHexValue(encoded.at(i + 2));
        if (r < 0 || hi < 0 || lo < 0) return fail(QStringLiteral("not a hexadecimal digit at %1").arg(i + 1));
        plain += char(((hi ^ r) << 4) | (lo ^ r));
    }
    return true;
}
} // namespace notify_text
