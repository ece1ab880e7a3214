/*
 * Turns raw traffic bytes into readable text in one pass: 02 41 0D becomes <02>A<CR> and a line
 * break, with nothing kept between calls.
 */
#include "comm/wire/CommTrafficLog.h"

#include "comm/wire/WireText.h"

QString TCommTrafficLog::Printable(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        const quint8 b = static_cast<quint8>(c);
        if (b == 0x0D) out += QStringLiteral("<CR>\n");
        else if (b >= 0x20 && b <= 0x7E) out += QLatin1Char(c);
        else out += QLatin1Char('<') + QString::fromLatin1(ByteToHex(b)) + QLatin1Char('>');
    }
    return out;
}
