#include "platform/Workbook.h"
#include "platform/DurableFile.h"
#include "platform/PrivateFile.h"
#include "platform/ZipStream.h"

#include <QBuffer>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QTime>
#include <QXmlStreamReader>
#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <utility>
#include <zip.h>
#include <zlib.h>

namespace {

void fail(QString *error, const QString &why)
{
    if (error) *error = why;
}

} // namespace

namespace {

QString sizeText(qint64 bytes)
{
    return bytes >= (qint64(1) << 20) ? QString::number(bytes >> 20) + QStringLiteral(" MB") : QString::number(bytes >> 10) + QStringLiteral(" KB");
}

// A zip archive opened through libzip; members are inflated one at a time and only up to
// the limits, whatever sizes the archive declares.
class ZipFile {
public:
    ZipFile(const QString &path, const TSheetLimits &limits) : path_(path), limits_(limits)
    {
        int code = 0;
        zip_ = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
        if (!zip_) {
            zip_error_t e;
            zip_error_init_with_code(&e, code);
            error_ = (code == ZIP_ER_OPEN || code == ZIP_ER_NOENT ? QStringLiteral("Cannot open ") + path + QStringLiteral(": ")
                                                                   : QStringLiteral("Not a readable workbook (damaged or truncated file): ") +
                                                                         path + QStringLiteral(": ")) +
                     QString::fromLocal8Bit(zip_error_strerror(&e));
            zip_error_fini(&e);
        } else if (zip_get_num_entries(zip_, 0) <= 0) {
            // An empty file opens as an archive without members; no workbook is that.
            zip_discard(zip_);
            zip_ = nullptr;
            error_ = QStringLiteral("Not a readable workbook (damaged or truncated file): ") + path;
        }
    }
    ~ZipFile()
    {
        if (zip_) zip_discard(zip_);
    }
    ZipFile(const ZipFile &) = delete;
    ZipFile &operator=(const ZipFile &) = delete;

    bool ok() const { return zip_ != nullptr; }
    QString error() const { return error_; }

    QStringList names() const
    {
        QStringList out;
        const zip_int64_t n = zip_get_num_entries(zip_, 0);
        for (zip_int64_t i = 0; i < n; ++i)
            if (const char *name = zip_get_name(zip_, zip_uint64_t(i), ZIP_FL_ENC_GUESS)) out << QString::fromUtf8(name);
        return out;
    }

    bool has(const QString &name) const { return zip_name_locate(zip_, name.toUtf8().constData(), 0) >= 0; }

    // False with the reason in error(); a member that is not there is an empty text.
    bool read(const QString &name, QByteArray &out)
    {
        out.clear();
        const QByteArray n = name.toUtf8();
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat(zip_, n.constData(), 0, &st) != 0) return true;
        const QString where = QStringLiteral(" (") + name + QStringLiteral(" in ") + path_ + QLatin1Char(')');
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
            error_ = QStringLiteral("The workbook is encrypted: ") + path_;
            return false;
        }
        const qint64 limit = limits_.maxMemberBytes;
        const auto tooLarge = [&] {
            error_ = QStringLiteral("A part of the workbook is larger than ") + sizeText(limit) + where;
            return false;
        };
        const auto tooDense = [&] {
            error_ = QStringLiteral("A part of the workbook is packed more than %1 to 1").arg(limits_.maxRatio) + where;
            return false;
        };
        const qint64 packed = (st.valid & ZIP_STAT_COMP_SIZE) ? qint64(st.comp_size) : 0;
        if ((st.valid & ZIP_STAT_SIZE) && st.size > zip_uint64_t(limit)) return tooLarge();
        // Small parts may pack densely; the ratio matters once the part is large.
        const qint64 smallPart = qint64(1) << 20;
        if ((st.valid & ZIP_STAT_SIZE) && qint64(st.size) > smallPart && qint64(st.size) > packed * limits_.maxRatio) return tooDense();
        zip_file_t *f = zip_fopen(zip_, n.constData(), 0);
        if (!f) {
            error_ = QStringLiteral("Not a readable workbook (damaged or truncated file): ") + path_ + QStringLiteral(": ") +
                     QString::fromLocal8Bit(zip_strerror(zip_));
            return false;
        }
        // The declared size may lie: the reading itself stops at the limits.
        char buffer[1 << 16];
        bool good = true;
        for (;;) {
            const zip_int64_t got = zip_fread(f, buffer, sizeof buffer);
            if (got < 0) {
                error_ = QStringLiteral("Not a readable workbook (damaged or truncated file): ") + path_ + QStringLiteral(": ") +
                         QString::fromLocal8Bit(zip_file_strerror(f));
                good = false;
                break;
            }
            if (got == 0) break;
            out.append(buffer, qsizetype(got));
            if (out.size() > limit) {
                good = tooLarge();
                break;
            }
            if (out.size() > smallPart && out.size() > qMax<qint64>(packed, 1) * limits_.maxRatio) {
                good = tooDense();
                break;
            }
        }
        zip_fclose(f);
        if (!good) out.clear();
        return good;
    }

private:
    QString path_;
    TSheetLimits limits_;
    zip_t *zip_ = nullptr;
    QString error_;
};

} // namespace

bool ZipArchive::Read(const QString &path, QMap<QString, QByteArray> &members, QString *error, const TSheetLimits &limits)
{
    members.clear();
    ZipFile zip(path, limits);
    if (!zip.ok()) {
        fail(error, zip.error());
        return false;
    }
    qint64 total = 0;
    for (const QString &name : zip.names()) {
        QByteArray content;
        if (!zip.read(name, content)) {
            fail(error, zip.error());
            members.clear();
            return false;
        }
        total += content.size();
        if (total > limits.maxMemberBytes) {
            fail(error, QStringLiteral("The workbook is larger than ") + sizeText(limits.maxMemberBytes) + QStringLiteral(" once unpacked: ") + path);
            members.clear();
            return false;
        }
        members.insert(name, content);
    }
    return true;
}

QByteArray ZipArchive::Build(const QVector<QPair<QString, QByteArray>> &members)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    TZipStream zip(buffer, Z_DEFAULT_COMPRESSION);
    for (const auto &member : members)
        if (!zip.Add(member.first, member.second)) return {};
    return zip.Close() ? bytes : QByteArray();
}

QString SheetColumnName(int index)
{
    QString name;
    for (int i = index + 1; i > 0; i = (i - 1) / 26) name.prepend(QChar('A' + (i - 1) % 26));
    return name;
}

int SheetColumnIndex(const QString &cellRef)
{
    int col = 0, letters = 0;
    for (QChar ch : cellRef) {
        const ushort u = ch.toUpper().unicode();
        if (u < 'A' || u > 'Z') break;
        col = col * 26 + (u - 'A' + 1);
        ++letters;
    }
    return letters ? col - 1 : -1;
}

namespace {
const QString kRel = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
} // namespace

// The writer lays out the package's parts itself and writes the first worksheet's rows into
// the package as they come, packed at a fast level (a workbook of a million rows is mostly
// its worksheet); what it adds to the bare format is the station's look of a sheet and the
// choice of value or text per cell.
namespace workbook_writer {

// What one cell takes and how many rows and columns a worksheet holds.
constexpr int kCellChars = 32767;
constexpr int kSheetRows = 1048576;
constexpr int kSheetColumns = 16384;
// The packing level: the fastest, which packs a worksheet's repeated markup nearly as
// tightly as the default.
constexpr int kPackLevel = 1;
// Rows gathered before they go to the packing.
constexpr qsizetype kRowsChunk = qsizetype(1) << 18;

const char kXmlHead[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
const char kMainNs[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char kRelNs[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// The value of a text for a typed column: a number, a date serial or a day fraction; none
// when the text does not read as one.
std::optional<double> cellValueOf(const QString &text, TSheetCellKind kind, const QString &dateFormat)
{
    if (kind == TSheetCellKind::Text) return std::nullopt;
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    switch (kind) {
    case TSheetCellKind::Text: return std::nullopt;
    case TSheetCellKind::Number: {
        bool ok = false;
        const double v = t.toDouble(&ok);
        // Long digit runs (card and staff numbers) stay exact below 2^53 only.
        if (!ok || !std::isfinite(v) || t.size() > 15) return std::nullopt;
        return v;
    }
    case TSheetCellKind::Date: {
        const QDate d = QDate::fromString(t, dateFormat);
        if (!d.isValid() || d < QDate(1900, 3, 1)) return std::nullopt;
        return double(QDate(1899, 12, 30).daysTo(d));
    }
    case TSheetCellKind::Time: {
        const QTime tm = QTime::fromString(t, QStringLiteral("HH:mm"));
        if (!tm.isValid()) return std::nullopt;
        return tm.msecsSinceStartOfDay() / 86400000.0;
    }
    }
    return std::nullopt;
}

// The built-in number formats of the cell kinds: text "@", general, the short date, "h:mm".
constexpr int kNumberFormats[] = {49, 0, 14, 20};
// The cell formats: 0 the default, 1 the headings, then each kind plain and shaded.
constexpr int kHeaderStyle = 1;
int cellStyleOf(TSheetCellKind kind, bool shaded) { return 2 + int(kind) * 2 + (shaded ? 1 : 0); }

// "FFRRGGBB" of a colour value in blue-green-red order.
QByteArray argbOf(quint32 bgr)
{
    const quint32 rgb = ((bgr & 0xff) << 16) | (bgr & 0xff00) | ((bgr >> 16) & 0xff);
    return "FF" + QByteArray::number(rgb, 16).rightJustified(6, '0').toUpper();
}

void appendNumber(QByteArray &out, double v)
{
    char digits[32];
    const auto r = std::to_chars(digits, digits + sizeof digits, v);
    out.append(digits, r.ptr - digits);
}

// A character XML 1.0 cannot carry: most control characters and the two non-characters.
bool xmlRefuses(char16_t c) { return (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c == 0xfffe || c == 0xffff; }

// The length of a cell's text as a spreadsheet program counts it, once the characters XML
// cannot carry are left out.
qsizetype keptLength(QStringView text)
{
    if (text.size() <= kCellChars) return text.size();
    return text.size() - std::count_if(text.cbegin(), text.cend(), [](QChar c) { return xmlRefuses(c.unicode()); });
}

// The underscore at `at` begins "_x", four hexadecimal digits and "_" (the form a spreadsheet
// program reads as an escaped character) once the characters XML cannot carry are left out.
bool looksEscaped(const char16_t *at, const char16_t *end)
{
    char16_t next[6];
    int n = 0;
    for (const char16_t *q = at + 1; q < end && n < 6; ++q)
        if (!xmlRefuses(*q)) next[n++] = *q;
    const auto hex = [](char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); };
    return n == 6 && next[0] == u'x' && hex(next[1]) && hex(next[2]) && hex(next[3]) && hex(next[4]) && next[5] == u'_';
}

// The most bytes a text of that many UTF-16 units takes once written as a cell's text.
qsizetype cellTextRoom(qsizetype units) { return units * 7; }

// Writes a cell's text as the content of an XML element in UTF-8 at `p` (which has
// cellTextRoom bytes), and answers where it ends: the markup characters escaped, a carriage
// return as a reference (a reader takes a bare one for a line end), the underscore of a literal
// "_xHHHH_" escaped so the text reads back as written, the characters XML cannot carry left
// out, and a lone half of a surrogate pair written as the replacement character.
char *writeCellText(char *p, QStringView text)
{
    const auto put = [&p](const char *s, int n) {
        std::memcpy(p, s, size_t(n));
        p += n;
    };
    const char16_t *s = text.utf16(), *const e = s + text.size();
    while (s < e) {
        const char16_t c = *s;
        if (c < 0x80) {
            if (c >= 0x20 && c != u'<' && c != u'>' && c != u'&' && c != u'_')
                *p++ = char(c);
            else if (c == u'<')
                put("&lt;", 4);
            else if (c == u'>')
                put("&gt;", 4);
            else if (c == u'&')
                put("&amp;", 5);
            else if (c == u'\r')
                put("&#13;", 5);
            else if (c == u'_')
                looksEscaped(s, e) ? put("_x005F_", 7) : void(*p++ = '_');
            else if (c == u'\t' || c == u'\n')
                *p++ = char(c);
            ++s;
            continue;
        }
        ++s;
        char32_t u = c;
        if (QChar::isHighSurrogate(c) && s < e && QChar::isLowSurrogate(*s))
            u = QChar::surrogateToUcs4(c, *s++);
        else if (QChar::isSurrogate(c))
            u = 0xfffd;
        else if (xmlRefuses(c))
            continue;
        if (u < 0x800) {
            *p++ = char(0xc0 | (u >> 6));
        } else if (u < 0x10000) {
            *p++ = char(0xe0 | (u >> 12));
            *p++ = char(0x80 | ((u >> 6) & 0x3f));
        } else {
            *p++ = char(0xf0 | (u >> 18));
            *p++ = char(0x80 | ((u >> 12) & 0x3f));
            *p++ = char(0x80 | ((u >> 6) & 0x3f));
        }
        *p++ = char(0x80 | (u & 0x3f));
    }
    return p;
}

bool isBlank(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

// ---- the fixed parts ----

QByteArray sheetPartName(int index) { return "xl/worksheets/sheet" + QByteArray::number(index + 1) + ".xml"; }

QByteArray contentTypesPart(int sheetCount, bool macroEnabled)
{
    QByteArray x = kXmlHead;
    x += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Override PartName=\"/xl/workbook.xml\" ContentType=\"";
    x += macroEnabled ? "application/vnd.ms-excel.sheet.macroEnabled.main+xml" : "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
    x += "\"/>";
    for (int i = 0; i < sheetCount; ++i)
        x += "<Override PartName=\"/" + sheetPartName(i) + "\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
    x += "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/></Types>";
    return x;
}

QByteArray packageRelsPart()
{
    return QByteArray(kXmlHead) + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                  "<Relationship Id=\"rId1\" Type=\"" + kRelNs + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
}

QByteArray workbookPart(int sheetCount)
{
    QByteArray x = kXmlHead;
    x += QByteArray("<workbook xmlns=\"") + kMainNs + "\" xmlns:r=\"" + kRelNs + "\"><bookViews><workbookView/></bookViews><sheets>";
    for (int i = 1; i <= sheetCount; ++i) {
        const QByteArray n = QByteArray::number(i);
        x += "<sheet name=\"Sheet" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    }
    x += "</sheets></workbook>";
    return x;
}

QByteArray workbookRelsPart(int sheetCount)
{
    QByteArray x = kXmlHead;
    x += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (int i = 0; i < sheetCount; ++i)
        x += "<Relationship Id=\"rId" + QByteArray::number(i + 1) + "\" Type=\"" + kRelNs + "/worksheet\" Target=\"worksheets/sheet" +
             QByteArray::number(i + 1) + ".xml\"/>";
    x += "<Relationship Id=\"rId" + QByteArray::number(sheetCount + 1) + "\" Type=\"" + kRelNs + "/styles\" Target=\"styles.xml\"/></Relationships>";
    return x;
}

QByteArray stylesPart(const TSheetStyle &style)
{
    const auto font = [](const QByteArray &colour) {
        return "<font><sz val=\"11\"/>" + (colour.isEmpty() ? QByteArray() : "<color rgb=\"" + colour + "\"/>") +
               "<name val=\"Calibri\"/><family val=\"2\"/></font>";
    };
    const auto solid = [](quint32 bgr) {
        return "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"" + argbOf(bgr) + "\"/><bgColor indexed=\"64\"/></patternFill></fill>";
    };
    QByteArray x = kXmlHead;
    x += QByteArray("<styleSheet xmlns=\"") + kMainNs + "\">";
    // Fonts: the default, the headings', the shaded rows'; fills: the two every workbook
    // has, the headings', the shaded rows'.
    x += "<fonts count=\"3\">" + font({}) + font(argbOf(style.headerFont)) + font(argbOf(style.shadeFont)) + "</fonts>";
    x += "<fills count=\"4\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill>" +
         solid(style.headerFill) + solid(style.shadeFill) + "</fills>";
    x += "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
         "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>";
    x += "<cellXfs count=\"10\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>";
    x += "<xf numFmtId=\"49\" fontId=\"1\" fillId=\"2\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\" applyFont=\"1\" applyFill=\"1\"";
    x += style.centreHeaders ? " applyAlignment=\"1\"><alignment horizontal=\"center\"/></xf>" : "/>";
    for (int kind = 0; kind < 4; ++kind)
        for (int shaded = 0; shaded < 2; ++shaded)
            x += "<xf numFmtId=\"" + QByteArray::number(kNumberFormats[kind]) + "\" fontId=\"" + (shaded ? "2" : "0") + "\" fillId=\"" +
                 (shaded ? "3" : "0") + "\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"" + (shaded ? " applyFont=\"1\" applyFill=\"1\"" : "") + "/>";
    x += "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
         "<dxfs count=\"0\"/><tableStyles count=\"0\"/></styleSheet>";
    return x;
}

// The stored width of a column the given characters wide: with the cell padding, on the
// default font's digits of 7 pixels and padding of 5, in 256ths of a character.
double storedWidth(double chars)
{
    if (chars <= 0) return 0;
    const int pixels = chars < 1 ? int(chars * 12 + 0.5) : int(chars * 7 + 0.5) + 5;
    return int(pixels / 7.0 * 256.0) / 256.0;
}

QByteArray sheetHead(const TSheetStyle *style, bool first)
{
    QByteArray x = kXmlHead;
    x += QByteArray("<worksheet xmlns=\"") + kMainNs + "\" xmlns:r=\"" + kRelNs + "\"><sheetViews><sheetView" +
         (first ? " tabSelected=\"1\"" : "") + " workbookViewId=\"0\"/></sheetViews><sheetFormatPr defaultRowHeight=\"15\"/>";
    if (style && !style->widths.isEmpty()) {
        x += "<cols>";
        for (int c = 0; c < style->widths.size() && c < kSheetColumns; ++c) {
            const QByteArray n = QByteArray::number(c + 1);
            x += "<col min=\"" + n + "\" max=\"" + n + "\" width=\"";
            appendNumber(x, storedWidth(style->widths[c]));
            x += "\" customWidth=\"1\"/>";
        }
        x += "</cols>";
    }
    return x;
}

const char kSheetTail[] = "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/></worksheet>";

// Why a workbook whose writer was asked to stop is not in place.
QString stoppedReason() { return QStringLiteral("stopped before the workbook was complete"); }

bool failedWrite(QString *error, const QString &why)
{
    fail(error, QStringLiteral("The workbook could not be written: ") + why);
    return false;
}

QString cellWhere(int row, int column) { return QStringLiteral(" (cell %1%2)").arg(SheetColumnName(column)).arg(row + 1); }

// A workbook written into a device: the fixed parts first, then the first worksheet a row at
// a time, each stretch of rows handed to the packing as it fills, so the rows never gather in
// memory. Given up before close(), the device holds a package without its end.
class SheetWriter {
public:
    SheetWriter(QIODevice &out, const QString &file, const TSheetStyle &style, int sheetCount, bool macroEnabled)
        : file_(file), style_(style), sheets_(std::max(1, sheetCount)), macro_(macroEnabled), zip_(out, kPackLevel)
    {
    }
    // Every part but the rows, the heading row.
    bool open(QString *error)
    {
        if (!zip_.Add(QStringLiteral("[Content_Types].xml"), contentTypesPart(sheets_, macro_)) ||
            !zip_.Add(QStringLiteral("_rels/.rels"), packageRelsPart()) || !zip_.Add(QStringLiteral("xl/workbook.xml"), workbookPart(sheets_)) ||
            !zip_.Add(QStringLiteral("xl/_rels/workbook.xml.rels"), workbookRelsPart(sheets_)) ||
            !zip_.Add(QStringLiteral("xl/styles.xml"), stylesPart(style_)))
            return packingFailed(error);
        const QByteArray empty = sheetHead(nullptr, false) + "<sheetData/>" + kSheetTail;
        for (int i = 1; i < sheets_; ++i)
            if (!zip_.Add(QString::fromLatin1(sheetPartName(i)), empty)) return packingFailed(error);
        if (!zip_.Begin(QString::fromLatin1(sheetPartName(0)))) return packingFailed(error);
        put(sheetHead(&style_, true) + "<sheetData>");
        return style_.headers.isEmpty() || writeRow(style_.headers, true, false, error);
    }
    // The next row below the headings.
    bool add(const QStringList &cells, QString *error)
    {
        if (!writeRow(cells, false, style_.shadeEvenRows && written_ % 2 == 1, error)) return false;
        ++written_;
        return true;
    }
    int rows() const { return written_; }
    // The rest of the worksheet and the package's list of parts.
    bool close(QString *error)
    {
        put("</sheetData>");
        put(kSheetTail);
        return handOver() && zip_.Close() ? true : packingFailed(error);
    }

private:
    bool packingFailed(QString *error) { return failedWrite(error, zip_.Error() + QStringLiteral(": ") + file_); }

    // Room for n more bytes of rows at the end of those gathered.
    char *room(qsizetype n)
    {
        if (used_ + n > buffer_.size()) buffer_.resize(std::max(used_ + n, kRowsChunk + (qsizetype(1) << 16)));
        return buffer_.data() + used_;
    }
    void put(const char *s, qsizetype n)
    {
        std::memcpy(room(n), s, size_t(n));
        used_ += n;
    }
    template <size_t N>
    void put(const char (&s)[N])
    {
        put(s, qsizetype(N - 1));
    }
    void put(const QByteArray &s) { put(s.constData(), s.size()); }
    // The rows gathered go to the packing.
    bool handOver()
    {
        buffer_.truncate(used_);
        used_ = 0;
        return zip_.Write(std::exchange(buffer_, QByteArray()));
    }

    bool writeRow(const QStringList &cells, bool header, bool shaded, QString *error)
    {
        if (rowNo_ >= kSheetRows || cells.size() > kSheetColumns)
            return failedWrite(error, QStringLiteral("The rows or columns go beyond the %1 rows and %2 columns of a worksheet").arg(kSheetRows).arg(kSheetColumns) +
                                          cellWhere(rowNo_, std::min(int(cells.size()), kSheetColumns)));
        const qsizetype rowStart = used_;
        char number[16];
        const qsizetype numberLength = std::to_chars(number, number + sizeof number, rowNo_ + 1).ptr - number;
        put("<row r=\"");
        put(number, numberLength);
        put("\">");
        for (int c = 0; c < cells.size(); ++c) {
            const QString &text = cells[c];
            const TSheetCellKind kind = header ? TSheetCellKind::Text : style_.kinds.value(c, TSheetCellKind::Text);
            const std::optional<double> value = cellValueOf(text, kind, style_.dateFormat);
            const int format = header ? kHeaderStyle : cellStyleOf(value ? kind : TSheetCellKind::Text, shaded);
            if (!value && keptLength(text) > kCellChars) {
                used_ = rowStart;
                return failedWrite(error, QStringLiteral("A cell holds more than the %1 characters a spreadsheet cell takes").arg(kCellChars) +
                                              cellWhere(rowNo_, c));
            }
            // A cell goes after the one before: its reference would only add to what is packed.
            put("<c s=\"");
            char style[8];
            put(style, std::to_chars(style, style + sizeof style, format).ptr - style);
            if (value) {
                put("\"><v>");
                char digits[32];
                put(digits, std::to_chars(digits, digits + sizeof digits, *value).ptr - digits);
                put("</v></c>");
            } else if (text.isEmpty()) {
                put("\"/>");
            } else {
                if (isBlank(text.front()) || isBlank(text.back()))
                    put("\" t=\"inlineStr\"><is><t xml:space=\"preserve\">");
                else
                    put("\" t=\"inlineStr\"><is><t>");
                char *at = room(cellTextRoom(text.size()));
                used_ += writeCellText(at, text) - at;
                put("</t></is></c>");
            }
        }
        put("</row>");
        ++rowNo_;
        return used_ < kRowsChunk || handOver() || packingFailed(error);
    }

    QString file_;
    TSheetStyle style_;
    int sheets_;
    bool macro_;
    TZipStream zip_;
    QByteArray buffer_;
    qsizetype used_ = 0;
    int rowNo_ = 0, written_ = 0;
};

// Writes the workbook into the device. False with the reason.
bool writeBook(QIODevice &out, const QString &file, const TSheetStyle &style, const QVector<QStringList> &rows, int sheetCount,
               bool macroEnabled, QString *error, TSheetWriteControl *control = nullptr)
{
    SheetWriter writer(out, file, style, sheetCount, macroEnabled);
    if (!writer.open(error)) return false;
    for (int i = 0; i < rows.size(); ++i) {
        if (control && control->Stop) return failedWrite(error, stoppedReason());
        if (!writer.add(rows[i], error)) return false;
        if (control) control->RowsWritten = i + 1;
    }
    return writer.close(error);
}

// The file opened for a workbook to be written into, made private at once.
bool openForWorkbook(QFile &f, const QString &shownPath, QString *error)
{
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return failedWrite(error, f.errorString() + QStringLiteral(": ") + shownPath);
    KeepOpenFilePrivate(f.handle(), f.fileName());
    return true;
}

// Closes a file written whole; false with the reason when its last bytes were refused.
bool closeWorkbook(QFile &f, const QString &shownPath, QString *error)
{
    errno = 0;
    const bool flushed = f.flush();
    const int system = errno;
    f.close();
    if (flushed && f.error() == QFileDevice::NoError) return true;
    return failedWrite(error, FileFailureText(f, system) + QStringLiteral(": ") + shownPath);
}

bool isMacroName(const QString &path) { return path.endsWith(QLatin1String(".xlsm"), Qt::CaseInsensitive); }

} // namespace workbook_writer

QByteArray TWorkbookWriter::Build(const TSheetStyle &style, const QVector<QStringList> &rows, int sheetCount, bool macroEnabled,
                                  QString *error)
{
    using namespace workbook_writer;
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!writeBook(buffer, QStringLiteral("(in memory)"), style, rows, sheetCount, macroEnabled, error)) return {};
    }
    return bytes;
}

bool TWorkbookWriter::Save(const QString &path, const TSheetStyle &style, const QVector<QStringList> &rows, QString *error,
                           int sheetCount, TSheetWriteControl *control)
{
    using namespace workbook_writer;
    return ReplaceDurablyBy(
        path,
        [&](const QString &work, QString *why) {
            QFile f(work);
            if (!openForWorkbook(f, path, why)) return false;
            {
                TWholeWrites out(f);
                if (!writeBook(out, path, style, rows, sheetCount, isMacroName(path), why, control)) return false;
            }
            if (!closeWorkbook(f, path, why)) return false;
            // A stop asked while the file was being packed still keeps it from its name.
            if (control && control->Stop) return failedWrite(why, stoppedReason());
            return true;
        },
        error);
}

struct TWorkbookStream::Impl {
    QString path, work;
    TSheetStyle style;
    int sheetCount = 1;
    QFile file;
    std::optional<TWholeWrites> device;
    std::optional<workbook_writer::SheetWriter> writer;
    bool begun = false, finished = false;
};

TWorkbookStream::TWorkbookStream(const QString &path, const TSheetStyle &style, int sheetCount) : d_(std::make_unique<Impl>())
{
    d_->path = path;
    d_->style = style;
    d_->sheetCount = sheetCount;
    d_->work = StartWorkCopy(path);
    d_->file.setFileName(d_->work);
}

TWorkbookStream::~TWorkbookStream()
{
    if (d_->finished) return;
    // The packing stops before the work copy goes.
    d_->writer.reset();
    d_->device.reset();
    d_->file.close();
    RemoveWorkCopy(d_->work);
}

bool TWorkbookStream::Begin(QString *error)
{
    using namespace workbook_writer;
    if (d_->begun || d_->finished) return false;
    if (!openForWorkbook(d_->file, d_->path, error)) return false;
    d_->device.emplace(d_->file);
    d_->writer.emplace(*d_->device, d_->path, d_->style, d_->sheetCount, isMacroName(d_->path));
    d_->begun = d_->writer->open(error);
    return d_->begun;
}

bool TWorkbookStream::Add(const QStringList &cells, QString *error) { return d_->begun && d_->writer && d_->writer->add(cells, error); }

int TWorkbookStream::Rows() const { return d_->writer ? d_->writer->rows() : 0; }

bool TWorkbookStream::Finish(QString *error, TSheetWriteControl *control)
{
    using namespace workbook_writer;
    if (!d_->begun || !d_->writer) return failedWrite(error, stoppedReason());
    if (control) control->RowsWritten = d_->writer->rows();
    const bool packed = d_->writer->close(error);
    d_->writer.reset();
    d_->device.reset();
    const bool closed = packed && closeWorkbook(d_->file, d_->path, error);
    d_->file.close();
    d_->finished = true;
    const auto giveUp = [this] {
        RemoveWorkCopy(d_->work);
        return false;
    };
    if (!closed) return giveUp();
    // A stop asked while the file was being packed still keeps it from its name.
    if (control && control->Stop) return failedWrite(error, stoppedReason()), giveUp();
    return CommitWorkCopy(d_->work, d_->path, error);
}

namespace {

// Relationship ids and targets of a .rels part, targets made absolute within the package.
QMap<QString, QString> readRels(const QByteArray &xml, const QString &baseDir)
{
    QMap<QString, QString> out;
    QXmlStreamReader r(xml);
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && r.name() == QLatin1String("Relationship")) {
            QString target = r.attributes().value(QLatin1String("Target")).toString();
            target = target.startsWith(u'/') ? target.mid(1) : baseDir + target;
            out.insert(r.attributes().value(QLatin1String("Id")).toString(), target);
        }
    }
    return out;
}

// A cell text as a spreadsheet program reads it: "_xHHHH_" is the character it names (how
// such programs write characters XML cannot carry, and "_x005F_" an underscore).
QString unescapedCellText(const QString &text)
{
    if (!text.contains(QLatin1String("_x"))) return text;
    QString out;
    out.reserve(text.size());
    const auto hex = [](QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'_' && i + 6 < text.size() && text[i + 1] == u'x' && text[i + 6] == u'_' && hex(text[i + 2]) && hex(text[i + 3]) &&
            hex(text[i + 4]) && hex(text[i + 5])) {
            out.append(QChar(char16_t(QStringView(text).mid(i + 2, 4).toUShort(nullptr, 16))));
            i += 6;
        } else {
            out.append(text[i]);
        }
    }
    return out;
}

QString elementText(QXmlStreamReader &r)
{
    // The text of all "t" elements below the current element, until it ends.
    QString text;
    int depth = 1;
    while (depth > 0 && !r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            ++depth;
            if (r.name() == QLatin1String("t")) {
                text += unescapedCellText(r.readElementText(QXmlStreamReader::IncludeChildElements));
                --depth;
            } else if (r.name() == QLatin1String("rPh")) {
                r.skipCurrentElement();
                --depth;
            }
        } else if (r.isEndElement())
            --depth;
    }
    return text;
}

} // namespace

namespace {

// A part of the package by name: false with the reason when it cannot be read; a part that
// is not there reads as empty.
using PartReader = std::function<bool(const QString &name, QByteArray &content, QString *error)>;

bool parseFirstSheet(const PartReader &part, QVector<QStringList> &rows, QString *error, const TSheetLimits &limits)
{
    rows.clear();
    const QString noSheet = QStringLiteral("The workbook has no first worksheet.");
    QByteArray content;
    if (!part(QStringLiteral("_rels/.rels"), content, error)) return false;
    QString bookPath = QStringLiteral("xl/workbook.xml");
    for (const QString &t : readRels(content, QString()))
        if (t.endsWith(QLatin1String(".xml")) && t.contains(QLatin1String("workbook"))) bookPath = t;
    QByteArray book;
    if (!part(bookPath, book, error)) return false;
    if (book.isEmpty()) {
        fail(error, noSheet);
        return false;
    }
    const QString bookDir = bookPath.left(bookPath.lastIndexOf(u'/') + 1);
    const QString relsPath = bookDir + QStringLiteral("_rels/") + bookPath.mid(bookDir.size()) + QStringLiteral(".rels");
    if (!part(relsPath, content, error)) return false;
    const QMap<QString, QString> rels = readRels(content, bookDir);

    QString firstId;
    {
        QXmlStreamReader r(book);
        while (!r.atEnd() && firstId.isEmpty()) {
            r.readNext();
            if (r.isStartElement() && r.name() == QLatin1String("sheet"))
                for (const QXmlStreamAttribute &a : r.attributes())
                    if (a.name() == QLatin1String("id") && a.namespaceUri() == kRel) firstId = a.value().toString();
        }
    }
    const QString sheetPath = rels.value(firstId);
    QByteArray sheet;
    if (!firstId.isEmpty() && !part(sheetPath, sheet, error)) return false;
    if (firstId.isEmpty() || sheet.isEmpty()) {
        fail(error, noSheet);
        return false;
    }

    QStringList shared;
    for (const QString &t : rels) {
        if (!t.endsWith(QLatin1String("sharedStrings.xml"))) continue;
        if (!part(t, content, error)) return false;
        QXmlStreamReader r(content);
        while (!r.atEnd()) {
            r.readNext();
            if (r.isStartElement() && r.name() == QLatin1String("si")) shared << elementText(r);
        }
        if (r.hasError() && !content.isEmpty()) {
            fail(error, QStringLiteral("The workbook's text table is damaged: ") + r.errorString());
            return false;
        }
    }
    content.clear();

    QXmlStreamReader r(sheet);
    int rowNo = 0;
    while (!r.atEnd()) {
        r.readNext();
        if (!r.isStartElement()) continue;
        if (r.name() == QLatin1String("row")) {
            const int n = r.attributes().value(QLatin1String("r")).toInt();
            rowNo = n > 0 ? n : rowNo + 1;
            if (rowNo > limits.maxRows) {
                fail(error, QStringLiteral("The first worksheet has more than %1 rows.").arg(limits.maxRows));
                rows.clear();
                return false;
            }
            // Rows not in the file are empty; a far row number is bounded by maxRows above.
            while (rows.size() < rowNo) rows.append(QStringList());
        } else if (r.name() == QLatin1String("c") && rowNo > 0) {
            const int col = SheetColumnIndex(r.attributes().value(QLatin1String("r")).toString());
            const QString type = r.attributes().value(QLatin1String("t")).toString();
            QStringList &cells = rows[rowNo - 1];
            const int at = col >= 0 ? col : int(cells.size());
            // Cells right of the columns in use are not kept (nor padded up to).
            if (at >= limits.maxColumns) {
                r.skipCurrentElement();
                continue;
            }
            QString value, raw;
            int depth = 1;
            while (depth > 0 && !r.atEnd()) {
                r.readNext();
                if (r.isStartElement()) {
                    if (r.name() == QLatin1String("v")) {
                        raw = r.readElementText();
                    } else if (r.name() == QLatin1String("is")) {
                        value = elementText(r);
                    } else {
                        r.skipCurrentElement();
                    }
                } else if (r.isEndElement())
                    --depth;
            }
            if (type == QLatin1String("s")) {
                bool ok = false;
                const int i = raw.toInt(&ok);
                value = ok && i >= 0 && i < shared.size() ? shared[i] : QString();
            } else if (type != QLatin1String("inlineStr"))
                value = raw;
            while (cells.size() <= at) cells.append(QString());
            cells[at] = value;
        }
    }
    if (r.hasError()) {
        fail(error, QStringLiteral("The first worksheet is damaged: ") + r.errorString());
        rows.clear();
        return false;
    }
    return true;
}

} // namespace

bool TWorkbookReader::ParseFirstSheet(const QMap<QString, QByteArray> &members, QVector<QStringList> &rows, QString *error,
                                      const TSheetLimits &limits)
{
    return parseFirstSheet(
        [&members](const QString &name, QByteArray &content, QString *) {
            content = members.value(name);
            return true;
        },
        rows, error, limits);
}

bool TWorkbookReader::ReadFirstSheet(const QString &path, QVector<QStringList> &rows, QString *error, const TSheetLimits &limits)
{
    rows.clear();
    ZipFile zip(path, limits);
    if (!zip.ok()) {
        fail(error, zip.error());
        return false;
    }
    return parseFirstSheet(
        [&zip](const QString &name, QByteArray &content, QString *why) {
            if (zip.read(name, content)) return true;
            fail(why, zip.error());
            return false;
        },
        rows, error, limits);
}
