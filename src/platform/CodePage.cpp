#include "platform/CodePage.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <cerrno>
#include <iconv.h>

namespace {
// The C library's converters first, so every build reads the files alike; Qt's own decoders
// for names the C library does not know.
bool decodeWithQt(const QByteArray &bytes, const char *codePage, QString &out)
{
    QStringDecoder dec(codePage, QStringConverter::Flag::Stateless);
    if (!dec.isValid()) return false;
    out = dec.decode(bytes);
    return true;
}

bool decodeWithIconv(const QByteArray &bytes, const char *codePage, QString &out)
{
    iconv_t cd = iconv_open("UTF-16LE", codePage);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    // Every input byte gives at most two UTF-16 units, plus room for one replacement.
    QByteArray wide(bytes.size() * 4 + 8, '\0');
    char *in = const_cast<char *>(bytes.constData());
    size_t inLeft = static_cast<size_t>(bytes.size());
    char *outp = wide.data();
    size_t outLeft = static_cast<size_t>(wide.size());
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &outp, &outLeft) != static_cast<size_t>(-1)) break;
        if (errno == E2BIG || outLeft < 2) break;
        // A byte that is not valid here (or a sequence cut at the end) becomes U+FFFD and the
        // rest of the text is still decoded.
        *outp++ = static_cast<char>(0xFD);
        *outp++ = static_cast<char>(0xFF);
        outLeft -= 2;
        ++in;
        --inLeft;
    }
    iconv_close(cd);
    const qsizetype produced = wide.size() - static_cast<qsizetype>(outLeft);
    out = QString::fromUtf16(reinterpret_cast<const char16_t *>(wide.constData()), produced / 2);
    return true;
}
}

QString DecodeCodePage(const QByteArray &bytes, const char *codePage, bool *ok)
{
    QString out;
    bool good = decodeWithIconv(bytes, codePage, out) || decodeWithQt(bytes, codePage, out);
    if (!good) out = QString::fromLatin1(bytes);
    if (ok) *ok = good;
    return out;
}

QByteArray EncodeCodePage(const QString &text, const char *codePage, bool *ok)
{
    const QByteArray utf8 = text.toUtf8();
    bool good = false;
    QByteArray out;
    iconv_t cd = iconv_open(codePage, "UTF-8");
    if (cd != reinterpret_cast<iconv_t>(-1)) {
        out.resize(utf8.size() * 4 + 8);
        char *in = const_cast<char *>(utf8.constData());
        size_t inLeft = static_cast<size_t>(utf8.size());
        char *outp = out.data();
        size_t outLeft = static_cast<size_t>(out.size());
        good = iconv(cd, &in, &inLeft, &outp, &outLeft) != static_cast<size_t>(-1) && inLeft == 0;
        // A stateful code page ends its text with the shift back to the initial state.
        if (good) good = iconv(cd, nullptr, nullptr, &outp, &outLeft) != static_cast<size_t>(-1);
        out.resize(out.size() - static_cast<qsizetype>(outLeft));
        iconv_close(cd);
    } else {
        QStringEncoder enc(codePage, QStringConverter::Flag::Stateless);
        if (enc.isValid()) {
            out = enc.encode(text);
            good = !enc.hasError();
        }
    }
    if (ok) *ok = good;
    return good ? out : utf8;
}

bool IsValidUtf8(const QByteArray &bytes)
{
    // Well-formed sequences only: no stray continuation bytes, no overlong forms, no
    // surrogates, nothing above U+10FFFF, no sequence cut at the end.
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const unsigned c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int len;
        unsigned lo = 0x80, hi = 0xBF; // allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF) len = 2;
        else if (c == 0xE0) { len = 3; lo = 0xA0; }
        else if (c == 0xED) { len = 3; hi = 0x9F; }
        else if (c >= 0xE1 && c <= 0xEF) len = 3;
        else if (c == 0xF0) { len = 4; lo = 0x90; }
        else if (c >= 0xF1 && c <= 0xF3) len = 4;
        else if (c == 0xF4) { len = 4; hi = 0x8F; }
        else return false;
        if (i + len > n) return false;
        if (p[i + 1] < lo || p[i + 1] > hi) return false;
        for (int k = 2; k < len; ++k)
            if ((p[i + k] & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

namespace {
QString &legacyCodePage()
{
    static QString cp = QStringLiteral("CP1252");
    return cp;
}
bool isAscii(const QByteArray &bytes)
{
    for (char c : bytes)
        if (quint8(c) >= 0x80) return false;
    return true;
}
} // namespace

void SetLegacyCodePage(const QString &codePage) { legacyCodePage() = codePage.isEmpty() ? QStringLiteral("CP1252") : codePage; }
QString LegacyCodePage() { return legacyCodePage(); }

QString DecodeSettingText(const QByteArray &bytes)
{
    if (isAscii(bytes) || IsValidUtf8(bytes)) return QString::fromUtf8(bytes);
    return DecodeCodePage(bytes, legacyCodePage().toLatin1().constData());
}

QByteArray EncodeLikeFile(const QString &text, bool legacyFile)
{
    const QByteArray utf8 = text.toUtf8();
    if (!legacyFile || isAscii(utf8)) return utf8;
    bool ok = false;
    const QByteArray legacy = EncodeCodePage(text, legacyCodePage().toLatin1().constData(), &ok);
    // Code-page bytes that happen to be valid UTF-8 would read back as other text.
    if (!ok || IsValidUtf8(legacy) || DecodeCodePage(legacy, legacyCodePage().toLatin1().constData()) != text) return utf8;
    return legacy;
}

namespace {
// Without a mark: the share of zero bytes at even and at odd offsets of the first 4 KiB.
// Text in UTF-16 of Latin letters has a zero in nearly every second byte; 8-bit text and
// UTF-8 have none.
QStringConverter::Encoding unmarkedUtf16(const QByteArray &bytes)
{
    const qsizetype n = std::min<qsizetype>(bytes.size(), 4096) & ~qsizetype(1);
    if (n < 4) return QStringConverter::System;
    qsizetype evenZeros = 0, oddZeros = 0;
    for (qsizetype i = 0; i < n; i += 2) {
        evenZeros += bytes[i] == '\0';
        oddZeros += bytes[i + 1] == '\0';
    }
    const qsizetype pairs = n / 2;
    if (oddZeros * 10 >= pairs * 4 && evenZeros * 10 < pairs) return QStringConverter::Utf16LE;
    if (evenZeros * 10 >= pairs * 4 && oddZeros * 10 < pairs) return QStringConverter::Utf16BE;
    return QStringConverter::System;
}
} // namespace

QString DecodeTextFile(const QByteArray &bytes)
{
    const auto starts = [&bytes](std::initializer_list<unsigned char> mark) {
        if (bytes.size() < qsizetype(mark.size())) return false;
        qsizetype i = 0;
        for (unsigned char m : mark)
            if (quint8(bytes[i++]) != m) return false;
        return true;
    };
    QStringConverter::Encoding utf16 = QStringConverter::System;
    qsizetype skip = 0;
    if (starts({0xEF, 0xBB, 0xBF})) return DecodeSettingText(bytes.mid(3));
    if (starts({0xFF, 0xFE})) {
        utf16 = QStringConverter::Utf16LE;
        skip = 2;
    } else if (starts({0xFE, 0xFF})) {
        utf16 = QStringConverter::Utf16BE;
        skip = 2;
    } else {
        utf16 = unmarkedUtf16(bytes);
    }
    if (utf16 == QStringConverter::System) return DecodeSettingText(bytes);
    // Stateless: a lone surrogate or an odd last byte becomes U+FFFD, the rest is read.
    QStringDecoder dec(utf16, QStringConverter::Flag::Stateless);
    return dec.decode(QByteArrayView(bytes).sliced(skip));
}

TDecodedLines DecodeTextFileLines(const QByteArray &bytes)
{
    TDecodedLines out;
    const bool utf8Mark = bytes.startsWith("\xEF\xBB\xBF");
    const bool utf16 = !utf8Mark && (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF") || unmarkedUtf16(bytes) != QStringConverter::System);
    if (utf16) {
        // UTF-16 is read whole: its line ends are two bytes wide.
        QString text = DecodeTextFile(bytes);
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        out.Lines = text.split(QLatin1Char('\n'));
        if (!out.Lines.isEmpty() && out.Lines.last().isEmpty()) out.Lines.removeLast();
        out.Encoding = QStringLiteral("UTF-16");
        return out;
    }
    QList<QByteArray> raw = (utf8Mark ? bytes.mid(3) : bytes).split('\n');
    if (!raw.isEmpty() && raw.last().isEmpty()) raw.removeLast();
    int validWide = 0, invalid = 0;
    for (QByteArray &line : raw) {
        if (line.endsWith('\r')) line.chop(1);
        if (isAscii(line)) continue;
        if (IsValidUtf8(line)) ++validWide;
        else ++invalid;
    }
    const bool utf8 = utf8Mark || validWide >= invalid;
    const QByteArray legacy = legacyCodePage().toLatin1();
    out.Encoding = utf8 ? QStringLiteral("UTF-8") : legacyCodePage();
    out.Lines.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QByteArray &line = raw.at(i);
        if (isAscii(line)) {
            out.Lines << QString::fromLatin1(line);
            continue;
        }
        bool bad = false;
        QString text;
        if (utf8) {
            bad = !IsValidUtf8(line);
            text = QString::fromUtf8(line);
        } else {
            text = DecodeCodePage(line, legacy.constData());
            bad = text.contains(QChar::ReplacementCharacter);
        }
        if (bad) out.Bad << int(i + 1);
        out.Lines << text;
    }
    return out;
}
