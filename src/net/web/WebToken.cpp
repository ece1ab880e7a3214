/*
 * Turns a text into a token of letters and digits, and back. The writing side puts six random
 * digits before the UTF-8 bytes, spells each byte as three decimal digits and swaps the digits
 * after the first three for characters that share their column in a 50-character alphabet. Reading
 * needs only the column, so the key character that chose the rows is never looked at.
 */
#include "net/web/WebToken.h"

#include "core/Logger.h"

#include <QRandomGenerator>
#include <stdexcept>

namespace webtoken_detail {
// Five rows of ten characters; a character's column is the digit it stands for.
const char kAlphabet[] = "5Tq8ZmA0cRxL3vKj9WbNu1HsE7pGdY4fXoMn2CkPrI6gVhJyeq";
// Per key row, the alphabet row that carries each digit.
const int kRows[5][10] = {{3, 1, 4, 5, 2, 2, 5, 1, 4, 3},
                          {5, 3, 2, 1, 4, 4, 2, 5, 3, 1},
                          {1, 4, 3, 2, 5, 2, 5, 4, 3, 1},
                          {4, 1, 5, 2, 3, 3, 2, 1, 5, 4},
                          {5, 3, 4, 1, 2, 1, 4, 2, 5, 3}};

// The character q stands at 2 and at 49, and the first match gives 2. No row of kRows picks
// alphabet row 5 for digit 9, so q is never written for a 9; a change to either table must keep
// that.
int columnOf(QChar c)
{
    for (int i = 0; i < 50; ++i)
        if (QLatin1Char(kAlphabet[i]) == c) return i % 10;
    return -1;
}
} // namespace webtoken_detail

QString WebEncrypt(const QString &text)
{
    using namespace webtoken_detail;
    try {
        const QByteArray bytes = text.toUtf8();
        if (bytes.size() <= 14) return QString();
        QRandomGenerator *rnd = QRandomGenerator::global();
        const QByteArray s = QByteArray::number(rnd->bounded(999999)).rightJustified(6, '0') + bytes;
        QByteArray d;
        d.reserve(s.size() * 3);
        for (const char ch : s) d += QByteArray::number(int(quint8(ch))).rightJustified(3, '0');
        const char key = kAlphabet[rnd->bounded(50)];
        const int row = (int(quint8(key)) % 5);
        // The first three digits belong to the first random digit, so the key character can
        // replace the third without losing any text.
        QString token = QString::fromLatin1(d.left(2)) + QLatin1Char(key);
        token.reserve(d.size());
        for (qsizetype i = 3; i < d.size(); ++i) {
            const int digit = d.at(i) - '0';
            // With key row 0, digit 6 takes alphabet row 5: (5 - 1) * 10 + 6 = 46, and 46 % 10
            // gives the 6 back.
            token += QLatin1Char(kAlphabet[(kRows[row][digit] - 1) * 10 + digit]);
        }
        return token;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("WEnc:") + ExceptionText(e));
        return QString();
    }
}

QString WebDecrypt(const QString &token)
{
    using namespace webtoken_detail;
    if (token.size() <= 44) return QString();
    try {
        if (token.size() > MaxWebTokenChars) throw std::runtime_error("token too long");
        if (token.size() % 3 != 0) throw std::runtime_error("token of a wrong length");
        // Groups of three digits from the second on are the bytes; the first six of them are
        // the random prefix.
        QByteArray bytes;
        for (qsizetype g = 3; g < token.size(); g += 3) {
            int value = 0;
            for (qsizetype k = g; k < g + 3; ++k) {
                const int digit = columnOf(token.at(k));
                if (digit < 0) throw std::runtime_error("not a token character");
                value = value * 10 + digit;
            }
            // Three digits can reach 999, but a byte ends at 255.
            if (value > 255) throw std::runtime_error("not a token value");
            bytes += char(value);
        }
        if (bytes.size() < 5) return QString();
        // The loop began after the first group, so five prefix bytes are left before the text.
        return QString::fromUtf8(bytes.mid(5));
    } catch (const std::exception &e) {
        TryErrLog(QStringLiteral("WDec:") + ExceptionText(e));
        return QString();
    }
}
