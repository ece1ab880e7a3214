#include "net/web/WebText.h"

#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"

#include <QDate>
#include <QStringDecoder>
#include <QTime>

QString FormatYmdAsDmy(const QString &text)
{
    if (text.size() != 8) return QString();
    return text.mid(6, 2) + QLatin1Char('/') + text.mid(4, 2) + QLatin1Char('/') + text.left(4);
}

QString FormatHhmmAsTime(const QString &text)
{
    if (text.size() != 4) return QString();
    return text.left(2) + QLatin1Char(':') + text.mid(2, 2);
}

namespace webtext_detail {
int upperHexDigit(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

// A whole number of one or two digits (no sign, no blanks); -1 otherwise.
int plainNumber(const QString &text)
{
    if (text.isEmpty()) return -1;
    int v = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return -1;
        v = v * 10 + (c.unicode() - '0');
        if (v > 100000) return -1;
    }
    return v;
}
} // namespace webtext_detail

int HexPairToByte(const QString &text)
{
    if (text.size() < 2) {
        TryErrLog(QStringLiteral("Hex2Bin Error: [") + text + QLatin1Char(']'));
        return 0;
    }
    return 16 * webtext_detail::upperHexDigit(text.at(0)) + webtext_detail::upperHexDigit(text.at(1));
}

QString SpacesToPercent20(const QString &text)
{
    QString out = text;
    return out.replace(QLatin1Char(' '), QStringLiteral("%20"));
}

namespace {
// Walks text, handing each percent escape on as its byte and every other character as it is.
// A "%" among the last two characters is dropped.
template <typename OnChar, typename OnByte>
void walkPercentEscapes(const QString &text, OnChar onChar, OnByte onByte)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('%')) {
            onChar(c);
        } else if (i + 2 < n) {
            onByte(char(((HexPairToByte(text.mid(i + 1, 2)) % 256) + 256) % 256));
            i += 2;
        }
    }
}
} // namespace

QString DecodePercentHex(const QString &text)
{
    QString out;
    out.reserve(text.size());
    walkPercentEscapes(text, [&out](QChar c) { out += c; }, [&out](char b) { out += QChar(ushort(uchar(b))); });
    return out;
}

bool ValidateTimeText(QString &text)
{
    if (text.size() < 4) return false;
    const int h = webtext_detail::plainNumber(text.mid(0, 2));
    const int m = webtext_detail::plainNumber(text.mid(3, 2));
    if (h < 0 || m < 0 || !QTime::isValid(h, m, 0)) return false;
    text = QStringLiteral("%1%2").arg(h, 2, 10, QLatin1Char('0')).arg(m, 2, 10, QLatin1Char('0'));
    return true;
}

bool ValidateDateText(QString &text)
{
    const QString s = DecodePercentHex(text);
    const qsizetype i = s.indexOf(QLatin1Char('/'));
    const qsizetype j = i < 0 ? -1 : s.indexOf(QLatin1Char('/'), i + 1);
    DText(10, QStringLiteral("sdt=") + s + QStringLiteral("i=") + QString::number(i + 1) + QStringLiteral("   j=") + QString::number(j + 1));
    const int d = i < 0 ? -1 : webtext_detail::plainNumber(s.left(i));
    const int m = j < 0 ? -1 : webtext_detail::plainNumber(s.mid(i + 1, j - i - 1));
    const int y = j < 0 ? -1 : webtext_detail::plainNumber(s.mid(j + 1, 4));
    if (d < 0 || m < 0 || y < 0 || !QDate::isValid(y, m, d)) {
        DText(999, QStringLiteral("<ValDate>") + QStringLiteral("'") + s + QStringLiteral("' is not a valid date"));
        return false;
    }
    text = QDate(y, m, d).toString(QStringLiteral("yyyyMMdd"));
    return true;
}

QString WebArgumentText(const QString &argument)
{
    // The escapes are the bytes of the text; the characters around them stand for themselves.
    QByteArray bytes;
    QString plain; // characters since the last escape, written as UTF-8 whole (a pair of surrogates stays one character)
    walkPercentEscapes(argument, [&plain](QChar c) { plain += c; }, [&](char b) {
        bytes += plain.toUtf8();
        plain.clear();
        bytes += b;
    });
    bytes += plain.toUtf8();
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    // Bytes that are not UTF-8 (a page kept from an older station, in a single-byte code
    // page) are read one per character.
    return utf8.hasError() ? DecodePercentHex(argument) : text;
}

QString CharsetMetaTag()
{
    // Every page the station writes is UTF-8, whatever the language of its texts.
    return QStringLiteral("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"/>");
}

QString WebHtmlEscape(const QString &text) { return text.toHtmlEscaped().replace(QLatin1Char('\''), QStringLiteral("&#39;")); }

int SplitTableKey(const QString &argument, QString &key)
{
    if (argument.size() <= 2) {
        key = argument;
        return 0;
    }
    key = argument.left(argument.size() - 2);
    const int table = webtext_detail::plainNumber(argument.right(2));
    return table >= 1 && table <= 8 ? table : 0;
}
