#include "platform/ReportPdf.h"

#include "platform/BandReport.h"

#include <QGlyphRun>
#include <QIODevice>
#include <QPointF>
#include <QRawFont>
#include <QRectF>
#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <initializer_list>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Big-endian reads that answer 0 past the end (a caller checks the sizes it relies on).
quint32 pdfU16(const QByteArray &b, qsizetype at)
{
    if (at < 0 || at + 2 > b.size()) return 0;
    return (quint32(quint8(b[at])) << 8) | quint8(b[at + 1]);
}

qint32 pdfS16(const QByteArray &b, qsizetype at) { return qint16(quint16(pdfU16(b, at))); }

quint32 pdfU32(const QByteArray &b, qsizetype at) { return (pdfU16(b, at) << 16) | pdfU16(b, at + 2); }

void pdfPut16(QByteArray &b, quint32 v)
{
    b.append(char((v >> 8) & 0xff));
    b.append(char(v & 0xff));
}

void pdfPut32(QByteArray &b, quint32 v)
{
    pdfPut16(b, v >> 16);
    pdfPut16(b, v & 0xffff);
}

void pdfSet32(QByteArray &b, qsizetype at, quint32 v)
{
    b[at] = char(v >> 24);
    b[at + 1] = char((v >> 16) & 0xff);
    b[at + 2] = char((v >> 8) & 0xff);
    b[at + 3] = char(v & 0xff);
}

quint32 pdfTableSum(const QByteArray &t)
{
    quint32 sum = 0;
    for (qsizetype i = 0; i < t.size(); i += 4) {
        quint32 word = 0;
        for (int k = 0; k < 4; ++k) word = (word << 8) | (i + k < t.size() ? quint8(t[i + k]) : 0);
        sum += word;
    }
    return sum;
}

// Bytes appended at the end of a buffer kept from page to page: its room is made ahead of an
// append, so an append is a copy without a call.
class PdfBuffer {
public:
    void clear() { size_ = 0; }
    const char *data() const { return data_.get(); }
    size_t size() const { return size_; }
    void append(const char *s, size_t n)
    {
        if (size_ + n > room_) grow(n);
        std::memcpy(data_.get() + size_, s, n);
        size_ += n;
    }
    PdfBuffer &operator+=(char c)
    {
        if (size_ == room_) grow(1);
        data_[size_++] = c;
        return *this;
    }
    template <size_t N> PdfBuffer &operator+=(const char (&s)[N])
    {
        append(s, N - 1);
        return *this;
    }
    PdfBuffer &operator+=(const std::string &s)
    {
        append(s.data(), s.size());
        return *this;
    }

    // Room for n more bytes, written by the caller, who then adds them.
    char *room(size_t n)
    {
        if (size_ + n > room_) grow(n);
        return data_.get() + size_;
    }
    void added(size_t n) { size_ += n; }

private:
    // Out of line: the appends above stay small enough to be inline.
    [[gnu::noinline]] void grow(size_t n)
    {
        const size_t room = std::max(room_ * 2, std::max<size_t>(size_ + n, 1 << 16));
        std::unique_ptr<char[]> bigger(new char[room]);
        if (size_) std::memcpy(bigger.get(), data_.get(), size_);
        data_ = std::move(bigger);
        room_ = room;
    }
    std::unique_ptr<char[]> data_;
    size_t size_ = 0, room_ = 0;
};

// A number as PDF writes it: up to four decimals, no exponent. Written from its last
// character back into a buffer of its own and appended at once (the page content is mostly
// numbers). Bytes is a QByteArray or a std::string.
template <typename Bytes> void pdfNumber(Bytes &out, double v)
{
    if (!std::isfinite(v)) v = 0;
    // Rounded half away from zero, as llround does: below 2^52 a number's whole part and
    // the rest are exact, and the rounding is done here without the library's call.
    const double ten = v * 10000;
    qint64 scaled = 0;
    if (std::abs(ten) < 4.0e15) {
        scaled = qint64(ten);
        const double rest = ten - double(scaled);
        if (rest >= 0.5) ++scaled;
        else if (rest <= -0.5) --scaled;
    } else {
        scaled = std::llround(ten);
    }
    const bool negative = scaled < 0;
    quint64 whole = negative ? 0 - quint64(scaled) : quint64(scaled);
    const unsigned frac = unsigned(whole % 10000);
    whole /= 10000;
    // Two digits at a time.
    static constexpr char pairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                                    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                                    "8081828384858687888990919293949596979899";
    char text[32];
    char *const end = text + sizeof text;
    char *at = end;
    *--at = ' ';
    if (frac) {
        // Its decimals without the zeros that end them.
        const unsigned high = frac / 100, low = frac % 100;
        if (low % 10) {
            at -= 4;
            std::memcpy(at, pairs + 2 * high, 2);
            std::memcpy(at + 2, pairs + 2 * low, 2);
        } else if (low) {
            at -= 3;
            std::memcpy(at, pairs + 2 * high, 2);
            at[2] = char('0' + low / 10);
        } else if (high % 10) {
            at -= 2;
            std::memcpy(at, pairs + 2 * high, 2);
        } else {
            *--at = char('0' + high / 10);
        }
        *--at = '.';
    }
    while (whole >= 100) {
        at -= 2;
        std::memcpy(at, pairs + 2 * (whole % 100), 2);
        whole /= 100;
    }
    if (whole >= 10) {
        at -= 2;
        std::memcpy(at, pairs + 2 * whole, 2);
    } else {
        *--at = char('0' + whole);
    }
    if (negative) *--at = '-';
    out.append(at, end - at);
}

// A closed outline. A reader snaps a filled rectangle of four corners to its pixels, so a
// line's outline is given with the points the painter's pen gives it, and renders alike.
template <typename Bytes> void pdfPolygon(Bytes &out, std::initializer_list<QPointF> points)
{
    bool first = true;
    for (const QPointF &p : points) {
        pdfNumber(out, p.x());
        pdfNumber(out, p.y());
        if (first) out += "m ";
        else out += "l ";
        first = false;
    }
    out += "h ";
}

template <typename Bytes> void pdfHex4(Bytes &out, quint32 v)
{
    static const char hex[] = "0123456789ABCDEF";
    const char text[4] = {hex[(v >> 12) & 15], hex[(v >> 8) & 15], hex[(v >> 4) & 15], hex[v & 15]};
    out.append(text, 4);
}

void pdfHex4(PdfBuffer &out, quint32 v)
{
    static const char hex[] = "0123456789ABCDEF";
    char *at = out.room(4);
    at[0] = hex[(v >> 12) & 15];
    at[1] = hex[(v >> 8) & 15];
    at[2] = hex[(v >> 4) & 15];
    at[3] = hex[v & 15];
    out.added(4);
}

QByteArray pdfTextString(const QString &text)
{
    QByteArray out = "<FEFF";
    for (const QChar c : text) pdfHex4(out, c.unicode());
    return out + '>';
}

bool pdfDeflate(QByteArrayView in, QByteArray &out)
{
    uLongf cap = compressBound(uLong(in.size()));
    out.resize(qsizetype(cap));
    if (compress2(reinterpret_cast<Bytef *>(out.data()), &cap, reinterpret_cast<const Bytef *>(in.constData()), uLong(in.size()), Z_BEST_SPEED) !=
        Z_OK)
        return false;
    out.resize(qsizetype(cap));
    return true;
}

// The face's PostScript name from its name table (Windows or Macintosh); empty when it has none.
QString pdfPostScriptName(const QByteArray &names)
{
    const quint32 count = pdfU16(names, 2), strings = pdfU16(names, 4);
    for (quint32 r = 0; r < count; ++r) {
        const qsizetype at = 6 + qsizetype(r) * 12;
        if (at + 12 > names.size()) break;
        const quint32 platform = pdfU16(names, at), id = pdfU16(names, at + 6), length = pdfU16(names, at + 8), offset = pdfU16(names, at + 10);
        const qsizetype from = qsizetype(strings) + offset;
        if (id != 6 || from + length > names.size()) continue;
        QString text;
        if (platform == 3 || platform == 0)
            for (quint32 k = 0; k + 1 < length; k += 2) text += QChar(char16_t(pdfU16(names, from + k)));
        else if (platform == 1)
            text = QString::fromLatin1(names.constData() + from, length);
        if (!text.isEmpty()) return text;
    }
    return {};
}

// The tables a cut font carries besides the outlines and their index.
const char *const pdfKeptTables[] = {"OS/2", "cvt ", "fpgm", "hhea", "hmtx", "maxp", "name", "prep"};

} // namespace

QByteArray TrueTypeSubset(const QHash<QByteArray, QByteArray> &tables, const QSet<quint32> &glyphs)
{
    const QByteArray head = tables.value("head"), maxp = tables.value("maxp"), loca = tables.value("loca"), glyf = tables.value("glyf"),
                     hhea = tables.value("hhea"), hmtx = tables.value("hmtx");
    if (head.size() < 54 || maxp.size() < 6 || hhea.size() < 36 || glyf.isEmpty() || loca.isEmpty()) return {};
    const quint32 count = pdfU16(maxp, 4);
    const bool longOffsets = pdfS16(head, 50) == 1;
    if (count == 0 || loca.size() < qsizetype(count + 1) * (longOffsets ? 4 : 2)) return {};
    const quint32 metrics = pdfU16(hhea, 34);
    if (metrics == 0 || metrics > count || hmtx.size() < qsizetype(metrics) * 4) return {};
    const auto bounds = [&](quint32 g, qsizetype *from, qsizetype *to) {
        *from = longOffsets ? qsizetype(pdfU32(loca, g * 4)) : qsizetype(pdfU16(loca, g * 2)) * 2;
        *to = longOffsets ? qsizetype(pdfU32(loca, (g + 1) * 4)) : qsizetype(pdfU16(loca, (g + 1) * 2)) * 2;
        return *from <= *to && *to <= glyf.size();
    };
    // The glyphs asked for, the empty glyph and every part of a composite glyph.
    std::vector<bool> kept(count, false);
    std::vector<quint32> todo{0};
    for (const quint32 g : glyphs) {
        if (g >= count) return {};
        todo.push_back(g);
    }
    while (!todo.empty()) {
        const quint32 g = todo.back();
        todo.pop_back();
        if (kept[g]) continue;
        kept[g] = true;
        qsizetype from = 0, to = 0;
        if (!bounds(g, &from, &to)) return {};
        if (to - from < 10 || pdfS16(glyf, from) >= 0) continue;
        // A composite: flags and glyph of each part, then its offsets and its scale.
        qsizetype at = from + 10;
        for (;;) {
            if (at + 4 > to) return {};
            const quint32 flags = pdfU16(glyf, at), part = pdfU16(glyf, at + 2);
            if (part >= count) return {};
            todo.push_back(part);
            at += 4 + ((flags & 0x0001) ? 4 : 2);
            at += (flags & 0x0008) ? 2 : (flags & 0x0040) ? 4 : (flags & 0x0080) ? 8 : 0;
            if (!(flags & 0x0020)) break;
        }
    }
    QByteArray cutGlyf, cutLoca;
    cutLoca.reserve(qsizetype(count + 1) * 4);
    for (quint32 g = 0; g < count; ++g) {
        pdfPut32(cutLoca, quint32(cutGlyf.size()));
        qsizetype from = 0, to = 0;
        if (!kept[g]) continue;
        if (!bounds(g, &from, &to)) return {};
        cutGlyf.append(glyf.constData() + from, to - from);
        while (cutGlyf.size() % 4) cutGlyf.append('\0');
    }
    pdfPut32(cutLoca, quint32(cutGlyf.size()));
    QByteArray cutHead = head;
    pdfSet32(cutHead, 8, 0);
    cutHead[50] = 0;
    cutHead[51] = 1;

    std::map<QByteArray, QByteArray> out{{"glyf", cutGlyf}, {"head", cutHead}, {"loca", cutLoca}};
    for (const char *tag : pdfKeptTables)
        if (const QByteArray t = tables.value(tag); !t.isEmpty()) out[tag] = t;
    const quint32 n = quint32(out.size());
    quint32 power = 1, log2 = 0;
    while (power * 2 <= n) {
        power *= 2;
        ++log2;
    }
    QByteArray font;
    pdfPut32(font, 0x00010000);
    pdfPut16(font, n);
    pdfPut16(font, power * 16);
    pdfPut16(font, log2);
    pdfPut16(font, n * 16 - power * 16);
    quint32 offset = 12 + 16 * n;
    qsizetype headAt = 0;
    for (const auto &[tag, t] : out) {
        font.append(tag.leftJustified(4, ' ', true));
        pdfPut32(font, pdfTableSum(t));
        if (tag == "head") headAt = offset;
        pdfPut32(font, offset);
        pdfPut32(font, quint32(t.size()));
        offset += quint32((t.size() + 3) & ~qsizetype(3));
    }
    for (const auto &[tag, t] : out) {
        font.append(t);
        while (font.size() % 4) font.append('\0');
    }
    pdfSet32(font, headAt + 8, 0xB1B0AFBAu - pdfTableSum(font));
    return font;
}

// Adler-32 of the bytes, as zlib's adler32 gives it. With SSE2, sixteen bytes at a time:
// within a block of up to 64 rows of sixteen bytes, the bytes' sum, each byte times its place
// from the row's end, and the sum of the rows' sums before each row; the block's part of the
// second sum follows from them. Every sum of a block stays within 32 bits.
static quint32 pdfAdler32(const unsigned char *p, size_t n)
{
#if defined(__SSE2__)
    constexpr quint32 Base = 65521;
    quint32 a = 1, b = 0;
    const __m128i zero = _mm_setzero_si128();
    const __m128i placesLow = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9), placesHigh = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
    const auto lanes = [](__m128i v) {
        alignas(16) quint32 l[4];
        _mm_store_si128(reinterpret_cast<__m128i *>(l), v);
        return l[0] + l[1] + l[2] + l[3];
    };
    while (n >= 16) {
        const size_t rows = std::min<size_t>(n / 16, 64);
        __m128i sum = zero, before = zero, placed = zero;
        for (size_t r = 0; r < rows; ++r, p += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            before = _mm_add_epi32(before, sum);
            sum = _mm_add_epi32(sum, _mm_sad_epu8(bytes, zero));
            placed = _mm_add_epi32(placed, _mm_madd_epi16(_mm_unpacklo_epi8(bytes, zero), placesLow));
            placed = _mm_add_epi32(placed, _mm_madd_epi16(_mm_unpackhi_epi8(bytes, zero), placesHigh));
        }
        // The byte at column j of row r is counted 16 * (rows - 1 - r) + 16 - j times in b.
        b = (b + quint32(16 * rows) * a + 16 * lanes(before) + lanes(placed)) % Base;
        a = (a + lanes(sum)) % Base;
        n -= 16 * rows;
    }
    for (; n; --n, ++p) {
        a += *p;
        b += a;
    }
    return ((b % Base) << 16) | (a % Base);
#else
    return quint32(adler32(1, p, uInt(n)));
#endif
}

struct TPdfDeflater::Stream {
    z_stream Z{};
    bool Ok = false;
};

TPdfDeflater::TPdfDeflater() : z_(std::make_unique<Stream>())
{
    // Raw deflate with compress2's window, memory level and strategy: the deflated bytes are
    // those of compress2, which wraps them in a header and the Adler-32 of the input.
    z_->Ok = deflateInit2(&z_->Z, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
}

TPdfDeflater::~TPdfDeflater()
{
    if (z_->Ok) deflateEnd(&z_->Z);
}

bool TPdfDeflater::Deflate(const char *in, size_t size, QByteArray &out)
{
    z_stream &z = z_->Z;
    if (!z_->Ok || size > 0x7fffffffu || deflateReset(&z) != Z_OK) return false;
    const uLong cap = compressBound(uLong(size));
    out.resize(qsizetype(cap) + 6);
    // compress2's header at its fastest level: a 32K window, no dictionary, "fastest".
    quint32 header = (Z_DEFLATED + ((MAX_WBITS - 8) << 4)) << 8;
    header += 31 - header % 31;
    out[0] = char(header >> 8);
    out[1] = char(header & 0xff);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in));
    z.avail_in = uInt(size);
    z.next_out = reinterpret_cast<Bytef *>(out.data()) + 2;
    z.avail_out = uInt(cap) + 4;
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) return false;
    const qsizetype end = 2 + qsizetype(z.total_out);
    const quint32 adler = pdfAdler32(reinterpret_cast<const unsigned char *>(in), size);
    out[end] = char(adler >> 24);
    out[end + 1] = char((adler >> 16) & 0xff);
    out[end + 2] = char((adler >> 8) & 0xff);
    out[end + 3] = char(adler & 0xff);
    out.resize(end + 4);
    return true;
}

struct TReportPdfWriter::Face {
    bool Usable = false;
    QByteArray Resource;   // its name on the pages
    QByteArray Name;       // its name in the file
    QHash<QByteArray, QByteArray> Tables;
    bool Bold = false, Italic = false;
    std::vector<double> Widths;   // by glyph
    // Filled on the writing thread only, as the pages are written in turn:
    QHash<quint32, QChar> Texts;   // each glyph used and the character it stands for
    int Id = 0;
};

// A face as a drawing thread draws it in one size: the face, and the glyph the size's font
// maps each of the first 256 characters to (none: not asked yet). A character's glyph is its
// own, whatever the text round it, so a text of these characters is checked against the
// font's map without asking the font for the whole text.
struct TReportPdfWriter::Sized {
    static constexpr quint32 None = ~0u;
    Face *F = nullptr;
    std::array<quint32, 256> Glyphs;
    Sized() { Glyphs.fill(None); }
};

// What a drawing thread keeps: the texts it has shaped, the faces found per size, and its own
// copies of the report's fonts (a font shared between threads has its face looked up again
// by each thread in turn).
struct TReportPdfWriter::Drawer {
    TReportTextCache Texts;
    QHash<QRawFont, Sized> BySize;
    QList<std::pair<QFont, QFont>> Fonts;
    // The font found last, and for each font the one found after it the last time: a page's
    // items come in the same order of fonts row after row.
    qsizetype LastFont = -1;
    std::vector<qsizetype> After;
    // The page's content as it is drawn.
    PdfBuffer Content;
    TPdfDeflater Deflater;
    // The character each glyph of a face was told to stand for on a page this thread drew:
    // the writer hears of a glyph again only when it stands for another character.
    QHash<Face *, std::vector<char32_t>> Told;
    // A text the text cache keeps (by the number it keeps it under) as it was drawn: its
    // font's selection and size, its first glyph's place on its line, and its glyphs with
    // their spacing. A text drawn again is written from it; its glyphs' characters were told
    // when it was first drawn.
    struct Piece {
        std::string Head;   // "BT /F.. size Tf 1 0 0 -1 "
        QPointF First;
        std::string Glyphs;   // "Tm [<...>] TJ ET\n"
    };
    std::unordered_map<quint64, Piece> Pieces;
    static constexpr size_t PieceRoom = 8192;
    // Numbers written before, by their bits: the spacing between two glyphs takes few values.
    struct Written {
        quint64 Bits = 0;   // 0.0, written "0 "
        quint8 Size = 2;
        char Text[23] = {'0', ' '};
    };
    PdfBuffer Head, Glyphs;   // a text's parts as they are drawn
    std::array<Written, 1024> Numbers;

    const QFont &own(const QFont &font)
    {
        if (LastFont >= 0) {
            const qsizetype guess = After[size_t(LastFont)];
            if (guess >= 0 && Fonts[guess].first.isCopyOf(font)) return found(guess);
        }
        // The same font's copies first: comparing fonts setting by setting is slower.
        for (qsizetype k = 0; k < Fonts.size(); ++k)
            if (Fonts[k].first.isCopyOf(font)) return found(k);
        for (qsizetype k = 0; k < Fonts.size(); ++k)
            if (Fonts[k].first == font) {
                // An equal font of its own (another element's) is then found as a copy too.
                if (Fonts.size() < 64) return found(add(font, Fonts[k].second));
                return found(k);
            }
        QFont mine = font;
        // A setting set again to the value it has gives the copy data of its own.
        const uint set = mine.resolveMask();
        if (!(set & QFont::HintingPreferenceResolved)) mine.setHintingPreference(font.hintingPreference());
        else if (!(set & QFont::StyleStrategyResolved)) mine.setStyleStrategy(font.styleStrategy());
        else if (!(set & QFont::KerningResolved)) mine.setKerning(font.kerning());
        return found(add(font, mine));
    }
    qsizetype add(const QFont &font, const QFont &mine)
    {
        Fonts.append({font, mine});
        After.push_back(-1);
        return Fonts.size() - 1;
    }
    const QFont &found(qsizetype k)
    {
        if (LastFont >= 0) After[size_t(LastFont)] = k;
        LastFont = k;
        return Fonts[k].second;
    }

    // A number as pdfNumber writes it, from those written before where it was.
    void number(PdfBuffer &out, double v)
    {
        quint64 bits;
        std::memcpy(&bits, &v, sizeof bits);
        Written &w = Numbers[(bits ^ (bits >> 29) ^ (bits >> 41)) % Numbers.size()];
        if (w.Bits != bits) {
            const size_t from = out.size();
            pdfNumber(out, v);
            const size_t size = out.size() - from;
            if (size <= sizeof w.Text) {
                w.Bits = bits;
                w.Size = quint8(size);
                std::memcpy(w.Text, out.data() + from, size);
            }
            return;
        }
        out.append(w.Text, w.Size);
    }
};

namespace {

// A name of our own for a face, the same in every run: FNV-1a of its key.
quint32 pdfFaceHash(const QByteArray &key)
{
    quint32 h = 2166136261u;
    for (const char c : key) h = (h ^ quint8(c)) * 16777619u;
    return h;
}

} // namespace

TReportPdfWriter::TReportPdfWriter(QIODevice &out, const QString &title, const QPageLayout &layout, int threads) : out_(out)
{
    const QRectF paper = layout.fullRectPoints();
    width_ = paper.width();
    height_ = paper.height();
    offsets_ << 0;
    put("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n");
    catalog_ = reserve();
    tree_ = reserve();
    info_ = reserve();
    resources_ = reserve();
    object(catalog_, "<< /Type /Catalog /Pages " + QByteArray::number(tree_) + " 0 R >>");
    object(info_, "<< /Title " + pdfTextString(title) + " /Creator " + pdfTextString(QString()) + " >>");
    here_ = std::make_unique<Drawer>();
    for (int t = 0; t < threads; ++t) threads_.emplace_back([this] { drawAside(); });
}

TReportPdfWriter::~TReportPdfWriter() { stopThreads(); }

void TReportPdfWriter::stopThreads()
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
        queued_.clear();
    }
    more_.notify_all();
    for (std::thread &t : threads_) t.join();
    threads_.clear();
}

void TReportPdfWriter::drawAside()
{
    Drawer drawer;
    for (;;) {
        std::pair<int, TLaidPage> job;
        {
            std::unique_lock<std::mutex> hold(lock_);
            more_.wait(hold, [this] { return stopping_ || !queued_.empty(); });
            if (stopping_) return;
            job = std::move(queued_.front());
            queued_.pop_front();
        }
        Drawing drawn = draw(job.second, drawer);
        if (!drawn.Refused) drawn.Packed = drawer.Deflater.Deflate(drawer.Content.data(), drawer.Content.size(), drawn.Content);
        {
            std::lock_guard<std::mutex> hold(lock_);
            drawn_.emplace(job.first, std::move(drawn));
        }
        done_.notify_all();
    }
}

bool TReportPdfWriter::put(const QByteArray &bytes)
{
    if (failed_) return false;
    if (out_.write(bytes) != bytes.size()) {
        failed_ = true;
        return false;
    }
    written_ += bytes.size();
    return true;
}

int TReportPdfWriter::reserve()
{
    offsets_ << -1;
    return int(offsets_.size() - 1);
}

bool TReportPdfWriter::object(int id, const QByteArray &body)
{
    offsets_[id] = written_;
    return put(QByteArray::number(id) + " 0 obj\n" + body + "\nendobj\n");
}

bool TReportPdfWriter::stream(int id, const QByteArray &dictionary, const QByteArray &data, bool deflate)
{
    const QByteArray *body = &data;
    if (deflate) {
        if (!pdfDeflate(data, packed_)) return false;
        body = &packed_;
    }
    return packedStream(id, dictionary, *body, deflate);
}

bool TReportPdfWriter::packedStream(int id, const QByteArray &dictionary, const QByteArray &body, bool deflated)
{
    offsets_[id] = written_;
    return put(QByteArray::number(id) + " 0 obj\n<< " + dictionary + (deflated ? " /Filter /FlateDecode" : "") + " /Length " +
               QByteArray::number(body.size()) + " >>\nstream\n") &&
           put(body) && put("\nendstream\nendobj\n");
}

TReportPdfWriter::Sized &TReportPdfWriter::face(const QRawFont &font, Drawer &drawer)
{
    // A face is looked for by its tables once per size a drawer draws it in.
    if (const auto known = drawer.BySize.find(font); known != drawer.BySize.end()) return *known;
    Sized &sized = drawer.BySize[font];
    sized.F = byTables(font);
    return sized;
}

TReportPdfWriter::Face *TReportPdfWriter::byTables(const QRawFont &font)
{
    // A face is known by its tables (a face found for a missing glyph may have no name).
    QHash<QByteArray, QByteArray> tables;
    for (const char *tag : {"head", "hhea", "hmtx", "maxp", "loca", "glyf", "cvt ", "fpgm", "prep", "OS/2", "name", "post"})
        if (const QByteArray t = font.fontTable(tag); !t.isEmpty()) tables.insert(tag, t);
    const QByteArray head = tables.value("head");
    QByteArray key = head.left(54) + tables.value("name");
    for (const char *tag : {"glyf", "hmtx", "loca"}) key += QByteArray::number(pdfFaceHash(tables.value(tag)));
    std::lock_guard<std::mutex> hold(facesLock_);
    auto &slot = faces_[key];
    if (slot) return slot.get();
    slot = std::make_unique<Face>();
    Face &f = *slot;
    f.Tables = std::move(tables);
    const QByteArray os2 = f.Tables.value("OS/2");
    const quint32 embedding = pdfU16(os2, 8);
    // Outlines we can cut and a face that may be embedded (Qt's writer does not embed the others).
    f.Usable = head.size() >= 54 && f.Tables.contains("glyf") && f.Tables.contains("loca") && f.Tables.value("hhea").size() >= 36 &&
               f.Tables.contains("hmtx") && f.Tables.value("maxp").size() >= 6 && embedding != 2 && !(embedding & 0x200);
    // Each glyph's width as the file gives it (thousandths of the em, whole).
    const QByteArray hmtx = f.Tables.value("hmtx");
    const quint32 metrics = pdfU16(f.Tables.value("hhea"), 34), count = pdfU16(f.Tables.value("maxp"), 4);
    const double em = pdfU16(head, 18);
    if (metrics == 0 || metrics > count || hmtx.size() < qsizetype(metrics) * 4 || em <= 0) f.Usable = false;
    if (f.Usable) {
        f.Widths.reserve(count);
        for (quint32 g = 0; g < count; ++g) f.Widths.push_back(std::round(pdfU16(hmtx, qsizetype(std::min(g, metrics - 1)) * 4) * 1000 / em));
    }
    const quint32 style = pdfU16(head, 44);
    f.Bold = (style & 1) || pdfU16(os2, 4) >= 600;
    f.Italic = (style & 2) || (pdfU16(os2, 62) & 0x201);
    // Its names come from its key, so that a file is the same however its pages were drawn; a
    // face whose name another has already is not drawn with.
    const quint32 hash = pdfFaceHash(key);
    f.Resource = "F" + QByteArray::number(hash, 16);
    for (const auto &[otherKey, other] : faces_)
        if (other.get() != &f && other->Resource == f.Resource) f.Usable = false;
    QByteArray name;
    for (const QChar c : pdfPostScriptName(f.Tables.value("name")))
        if (c.unicode() > 32 && c.unicode() < 127 && !std::strchr("()<>[]{}/%#", char(c.unicode()))) name += char(c.unicode());
    if (name.isEmpty()) name = "Font";
    // A cut font's name starts with six capitals of its own.
    QByteArray tag;
    for (quint32 n = hash, k = 0; k < 6; ++k, n /= 26) tag += char('A' + n % 26);
    f.Name = tag + '+' + name;
    return &f;
}

// Whether the glyphs are those the font's map gives the text's characters, one each.
bool TReportPdfWriter::glyphsAsMapped(const QRawFont &raw, Sized &sized, const QString &text, const QList<quint32> &glyphs)
{
    if (glyphs.size() != text.size()) return false;
    for (qsizetype g = 0; g < text.size(); ++g) {
        const char16_t c = text[g].unicode();
        if (c >= sized.Glyphs.size()) return raw.glyphIndexesForString(text) == glyphs;
        quint32 &mapped = sized.Glyphs[c];
        if (mapped == Sized::None) {
            const QList<quint32> alone = raw.glyphIndexesForString(QString(QChar(c)));
            if (alone.size() != 1 || alone[0] == Sized::None) return raw.glyphIndexesForString(text) == glyphs;
            mapped = alone[0];
        }
        if (mapped != glyphs[g]) return false;
    }
    return true;
}

TReportPdfWriter::Drawing TReportPdfWriter::draw(const TLaidPage &page, Drawer &drawer)
{
    Drawing out;
    PdfBuffer &content = drawer.Content;
    // Its room is kept from page to page.
    content.clear();
    // Design pixels from the top left, in black.
    content += "0.75 0 0 -0.75 0 ";
    pdfNumber(content, height_);
    content += "cm 0 g\n";
    const auto refused = [&out] {
        out.Refused = true;
        return std::move(out);
    };
    for (const TLaidItem &i : page.Items) {
        switch (i.Kind) {
        // Lines are filled as the painter fills its pen's outline (one pixel wide, square
        // ends, bevelled corners), so that they render alike.
        case TReportElementKind::Rule: {
            const QRectF r = i.Rect;
            // Traced as the pen traces it, along the line and round its square ends.
            pdfPolygon(content, {{r.left(), r.top() - 0.5},
                                 {r.right(), r.top() - 0.5},
                                 {r.right() + 0.5, r.top() - 0.5},
                                 {r.right() + 0.5, r.top() + 0.5},
                                 {r.right(), r.top() + 0.5},
                                 {r.left(), r.top() + 0.5},
                                 {r.left() - 0.5, r.top() + 0.5},
                                 {r.left() - 0.5, r.top() - 0.5}});
            content += "f\n";
            break;
        }
        case TReportElementKind::Frame: {
            const QRectF r = i.Rect.normalized();
            pdfPolygon(content, {{r.left(), r.top() - 0.5},
                                 {r.right(), r.top() - 0.5},
                                 {r.right() + 0.5, r.top()},
                                 {r.right() + 0.5, r.bottom()},
                                 {r.right(), r.bottom() + 0.5},
                                 {r.left(), r.bottom() + 0.5},
                                 {r.left() - 0.5, r.bottom()},
                                 {r.left() - 0.5, r.top()}});
            if (r.width() > 1 && r.height() > 1)
                pdfPolygon(content, {{r.left() + 0.5, r.top() + 0.5},
                                     {r.left() + 0.5, r.bottom() - 0.5},
                                     {r.right() - 0.5, r.bottom() - 0.5},
                                     {r.right() - 0.5, r.top() + 0.5}});
            content += "f*\n";
            break;
        }
        case TReportElementKind::Image:
            if (!i.Picture.isNull()) return refused();
            break;
        default: {
            if (i.Text.isEmpty()) break;
            if (i.Font.stretch() != QFont::AnyStretch && i.Font.stretch() != QFont::Unstretched) return refused();
            QPointF at;
            quint64 kept = 0;
            const QList<QGlyphRun> *runs = drawer.Texts.FittingRuns(drawer.own(i.Font), i.Rect, i.Align, i.Text, &at, &kept);
            if (!runs) return refused();
            if (kept) {
                const auto piece = drawer.Pieces.find(kept);
                if (piece != drawer.Pieces.end()) {
                    const Drawer::Piece &p = piece->second;
                    content += p.Head;
                    pdfNumber(content, at.x() + p.First.x());
                    pdfNumber(content, at.y() + p.First.y());
                    content += p.Glyphs;
                    break;
                }
            }
            // One run whose glyphs stand one to one for the text's characters.
            if (runs->isEmpty()) break;
            if (runs->size() != 1) return refused();
            const QGlyphRun &run = runs->first();
            if (run.flags() != QGlyphRun::GlyphRunFlags()) return refused();
            const QRawFont raw = run.rawFont();
            if (!raw.isValid()) return refused();
            Sized &sized = face(raw, drawer);
            Face *f = sized.F;
            if (!f->Usable || (i.Font.bold() && !f->Bold) || (i.Font.style() != QFont::StyleNormal && !f->Italic)) return refused();
            const QList<quint32> glyphs = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            if (glyphs.size() != i.Text.size() || positions.size() != glyphs.size() || glyphs.isEmpty()) return refused();
            if (!glyphsAsMapped(raw, sized, i.Text, glyphs)) return refused();
            std::vector<char32_t> &told = drawer.Told[f];
            if (told.empty()) told.assign(f->Widths.size(), char32_t(~0u));
            for (qsizetype g = 0; g < glyphs.size(); ++g) {
                if (glyphs[g] >= f->Widths.size()) return refused();
                const QChar c = i.Text[g];
                if (c.isSurrogate() || positions[g].y() != positions[0].y()) return refused();
                char32_t &was = told[glyphs[g]];
                if (was == c.unicode()) continue;
                if (was == char32_t(~0u)) was = c.unicode();
                out.Uses.emplace_back(f, glyphs[g], c);
            }
            const double size = raw.pixelSize();
            PdfBuffer &head = drawer.Head;
            head.clear();
            head += "BT /";
            head.append(f->Resource.constData(), size_t(f->Resource.size()));
            head += ' ';
            pdfNumber(head, size);
            head += "Tf 1 0 0 -1 ";
            PdfBuffer &body = drawer.Glyphs;
            body.clear();
            body += "Tm [<";
            for (qsizetype g = 0; g < glyphs.size(); ++g) {
                pdfHex4(body, glyphs[g]);
                if (g + 1 == glyphs.size()) break;
                // The space between two glyphs as the line placed them, against the width
                // the file gives the first.
                const double width = f->Widths[glyphs[g]];
                const double adjust = width - (positions[g + 1].x() - positions[g].x()) * 1000 / size;
                if (std::abs(adjust) >= 0.0001) {
                    body += '>';
                    drawer.number(body, adjust);
                    body += '<';
                }
            }
            body += ">] TJ ET\n";
            content.append(head.data(), head.size());
            pdfNumber(content, at.x() + positions[0].x());
            pdfNumber(content, at.y() + positions[0].y());
            content.append(body.data(), body.size());
            if (kept) {
                if (drawer.Pieces.size() >= Drawer::PieceRoom) drawer.Pieces.clear();
                drawer.Pieces.emplace(kept, Drawer::Piece{std::string(head.data(), head.size()), positions[0], std::string(body.data(), body.size())});
            }
        }
        }
    }
    return out;
}

bool TReportPdfWriter::writeDrawn(Drawing &d)
{
    if (d.Refused) {
        refused_ = true;
        return false;
    }
    // A glyph stands for one character in the whole file.
    for (const auto &[f, glyph, c] : d.Uses) {
        const auto known = f->Texts.constFind(glyph);
        if (known == f->Texts.constEnd()) f->Texts.insert(glyph, c);
        else if (*known != c) {
            refused_ = true;
            return false;
        }
    }
    if (!d.Packed) {
        failed_ = true;
        return false;
    }
    const int contents = reserve(), pageId = reserve();
    if (!packedStream(contents, QByteArray(), d.Content, true)) return false;
    QByteArray box;
    pdfNumber(box, width_);
    pdfNumber(box, height_);
    if (!object(pageId, "<< /Type /Page /Parent " + QByteArray::number(tree_) + " 0 R /MediaBox [0 0 " + box.trimmed() + "] /Resources " +
                            QByteArray::number(resources_) + " 0 R /Contents " + QByteArray::number(contents) + " 0 R >>"))
        return false;
    pages_ << pageId;
    return true;
}

TReportPdfWriter::Drawn TReportPdfWriter::state() const
{
    return failed_ ? Drawn::Failed : refused_ ? Drawn::Refused : Drawn::Written;
}

bool TReportPdfWriter::writeReady(bool wait, int upTo)
{
    // The pages drawn aside are written in their order; with `wait`, until `upTo` is written.
    while (!failed_ && !refused_) {
        Drawing d;
        {
            std::unique_lock<std::mutex> hold(lock_);
            if (wait && nextWritten_ < upTo) done_.wait(hold, [this] { return drawn_.count(nextWritten_) > 0; });
            const auto it = drawn_.find(nextWritten_);
            if (it == drawn_.end()) return true;
            d = std::move(it->second);
            drawn_.erase(it);
        }
        ++nextWritten_;
        writeDrawn(d);
    }
    return false;
}

TReportPdfWriter::Drawn TReportPdfWriter::Page(TLaidPage page)
{
    if (failed_ || refused_) return state();
    if (threads_.empty()) {
        Drawing d = draw(page, *here_);
        if (!d.Refused) d.Packed = here_->Deflater.Deflate(here_->Content.data(), here_->Content.size(), d.Content);
        writeDrawn(d);
        return state();
    }
    {
        std::lock_guard<std::mutex> hold(lock_);
        queued_.emplace_back(nextQueued_++, std::move(page));
    }
    more_.notify_one();
    // A few pages ahead per thread at the most: pages are written as they are drawn.
    writeReady(nextQueued_ - nextWritten_ > 2 * int(threads_.size()), nextQueued_ - 2 * int(threads_.size()));
    return state();
}

bool TReportPdfWriter::writeFace(Face &f)
{
    QSet<quint32> glyphs;
    for (auto it = f.Texts.cbegin(); it != f.Texts.cend(); ++it) glyphs.insert(it.key());
    const QByteArray font = TrueTypeSubset(f.Tables, glyphs);
    if (font.isEmpty()) return false;
    const QByteArray head = f.Tables.value("head"), hhea = f.Tables.value("hhea");
    const double scale = 1000.0 / pdfU16(head, 18);
    const int cid = reserve(), descriptor = reserve(), file = reserve(), unicode = reserve();
    QList<quint32> sorted(glyphs.cbegin(), glyphs.cend());
    std::sort(sorted.begin(), sorted.end());
    QByteArray widths = "[";
    for (const quint32 g : sorted) {
        widths += QByteArray::number(g) + " [";
        pdfNumber(widths, f.Widths[g]);
        widths += "] ";
    }
    widths += ']';
    QByteArray bbox = "[";
    for (const int at : {36, 38, 40, 42}) pdfNumber(bbox, pdfS16(head, at) * scale);
    bbox += ']';
    QByteArray metricsText = "/Ascent ";
    pdfNumber(metricsText, pdfS16(hhea, 4) * scale);
    metricsText += "/Descent ";
    pdfNumber(metricsText, pdfS16(hhea, 6) * scale);
    metricsText += "/CapHeight ";
    pdfNumber(metricsText, pdfS16(hhea, 4) * scale);
    metricsText += "/StemV ";
    pdfNumber(metricsText, pdfS16(f.Tables.value("post"), 10) * scale);
    QByteArray map = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                     "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                     "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    for (qsizetype from = 0; from < sorted.size(); from += 100) {
        const qsizetype to = std::min(sorted.size(), from + 100);
        map += QByteArray::number(to - from) + " beginbfchar\n";
        for (qsizetype k = from; k < to; ++k) {
            map += '<';
            pdfHex4(map, sorted[k]);
            map += "> <";
            pdfHex4(map, f.Texts.value(sorted[k]).unicode());
            map += ">\n";
        }
        map += "endbfchar\n";
    }
    map += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return object(f.Id, "<< /Type /Font /Subtype /Type0 /BaseFont /" + f.Name + " /Encoding /Identity-H /DescendantFonts [" +
                            QByteArray::number(cid) + " 0 R] /ToUnicode " + QByteArray::number(unicode) + " 0 R >>") &&
           object(cid, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + f.Name +
                           " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor " +
                           QByteArray::number(descriptor) + " 0 R /CIDToGIDMap /Identity /W " + widths + " >>") &&
           object(descriptor, "<< /Type /FontDescriptor /FontName /" + f.Name + " /Flags 4 /FontBBox " + bbox + " /ItalicAngle 0 " + metricsText +
                                  "/FontFile2 " + QByteArray::number(file) + " 0 R >>") &&
           stream(file, "/Length1 " + QByteArray::number(font.size()), font, true) && stream(unicode, QByteArray(), map, true);
}

TReportPdfWriter::Drawn TReportPdfWriter::End()
{
    writeReady(true, nextQueued_);
    stopThreads();
    if (failed_ || refused_) return state();
    // The fonts take their numbers in the order of their names, as the pages do theirs.
    for (auto &[key, f] : faces_) f->Id = reserve();
    QByteArray fonts;
    for (auto &[key, f] : faces_) {
        // A face looked at but never drawn with still has its object number: it is written
        // as an empty font dictionary no page names.
        if (f->Texts.isEmpty()) {
            if (!object(f->Id, "<< >>")) return state();
            continue;
        }
        // A face whose outlines cannot be cut after all leaves the report to Qt's writer.
        if (!writeFace(*f)) {
            if (!failed_) refused_ = true;
            return state();
        }
        fonts += '/' + f->Resource + ' ' + QByteArray::number(f->Id) + " 0 R ";
    }
    QByteArray kids;
    for (const int p : pages_) kids += QByteArray::number(p) + " 0 R ";
    if (!object(resources_, "<< /ProcSet [/PDF /Text] /Font << " + fonts + ">> >>") ||
        !object(tree_, "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages_.size()) + " >>"))
        return state();
    const qint64 table = written_;
    QByteArray xref = "xref\n0 " + QByteArray::number(offsets_.size()) + "\n0000000000 65535 f \n";
    for (qsizetype id = 1; id < offsets_.size(); ++id) {
        if (offsets_[id] < 0) {
            failed_ = true;
            return state();
        }
        xref += QByteArray::number(offsets_[id]).rightJustified(10, '0') + " 00000 n \n";
    }
    xref += "trailer\n<< /Size " + QByteArray::number(offsets_.size()) + " /Root " + QByteArray::number(catalog_) + " 0 R /Info " +
            QByteArray::number(info_) + " 0 R >>\nstartxref\n" + QByteArray::number(table) + "\n%%EOF\n";
    put(xref);
    return state();
}
