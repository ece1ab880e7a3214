#include "platform/CodePage.h"

#include <QStringDecoder>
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
