/*
 * Stores a four-byte code inside a line of random hex digits and finds it again. The writer turns
 * the bytes into eight hex digits, fills a 1024-character line at random and puts each digit at a
 * position computed from one of the line's first eight characters. The reader computes the same
 * positions from the same characters, so both directions depend on SecurityCodeDigitPos and a
 * change there makes existing files unreadable.
 */
#include "core/IPSecurityCode.h"

#include "core/Globals.h"
#include "core/Logger.h"
#include "platform/Compat.h"
#include "platform/Paths.h"
#include "platform/DurableFile.h"

#include <QFile>
#include <QRandomGenerator>
#include <stdexcept>

namespace {
int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}
}

int SecurityCodeDigitPos(const QByteArray &line, int i)
{
    if (i < 1 || i > 8 || line.size() < i) return -1;
    // Digit i falls between 13 * i and 13 * i + 10, so the eight ranges never overlap, and the
    // lowest position, 13, lies behind the characters that choose it. If the first character is
    // '0' (48), digit 1 sits at 13 + 48 % 11 = 17.
    return 13 * i + quint8(line[i - 1]) % 11;
}

void ReadIPSecurityCode(std::array<quint8, 4> &code)
{
    code = {0, 0, 0, 0};
    try {
        QFile f(FindFileNoCase(ExeDir + QLatin1String(SecurityCodeFileName)));
        if (!f.exists()) return;
        if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error(f.errorString().toStdString());
        QByteArray line = f.readLine();
        while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
        int digits[8];
        for (int i = 1; i <= 8; ++i) {
            const int pos = SecurityCodeDigitPos(line, i);
            if (pos < 1 || pos > line.size() || hexDigit(line[pos - 1]) < 0)
                throw std::runtime_error("damaged security code file");
            digits[i - 1] = hexDigit(line[pos - 1]);
        }
        // Two digits make a byte, high half first: 'A' and 'F' give 10 * 16 + 15 = 175.
        for (int b = 0; b < 4; ++b) code[size_t(b)] = quint8(digits[2 * b] * 16 + digits[2 * b + 1]);
    } catch (const std::exception &e) {
        // A damaged file must not leave half a code behind.
        code = {0, 0, 0, 0};
        DText(999, QStringLiteral("<ReadIPSecurityCode>") + QString::fromLocal8Bit(e.what()));
    }
}

QString SecurityCodeHex(quint8 b1, quint8 b2, quint8 b3, quint8 b4)
{
    return Format(QStringLiteral("%2.2X%2.2X%2.2X%2.2X"), int(b1), int(b2), int(b3), int(b4));
}

QByteArray SecurityCodeLine(const QByteArray &codeHex)
{
    QByteArray line(1024, '0');
    for (char &c : line) c = "0123456789ABCDEF"[QRandomGenerator::global()->bounded(16)];
    // Positions count from 1, hence the - 1. The random fill must be finished first, because its
    // leading characters decide them.
    for (int i = 1; i <= 8 && i <= codeHex.size(); ++i) line[SecurityCodeDigitPos(line, i) - 1] = codeHex[i - 1];
    return line;
}

void WriteIPSecurityCode(quint8 b1, quint8 b2, quint8 b3, quint8 b4)
{
    const QString hex = SecurityCodeHex(b1, b2, b3, b4);
    const QByteArray line = SecurityCodeLine(hex.toLatin1());
    // Written whole or not at all: a half-written file would lock the station out of its converters.
    QString error;
    if (!ReplaceDurably(FindFileNoCase(ExeDir + QLatin1String(SecurityCodeFileName)), line + "\r\n", &error))
        throw std::runtime_error((QStringLiteral("Cannot write ") + QLatin1String(SecurityCodeFileName) + QStringLiteral(": ") + error).toStdString());
    IPSecurityCode = hex;
    if (NetEdition && FileExistsNoCase(ExeDir + QStringLiteral("Server/DiRod.Exe"))) {
        const QString copy = FindFileNoCase(ExeDir + QStringLiteral("Server/") + QLatin1String(SecurityCodeFileName));
        if (!ReplaceDurably(copy, line + "\r\n", &error))
            throw std::runtime_error((QStringLiteral("Cannot write ") + copy + QStringLiteral(": ") + error).toStdString());
    }
}
