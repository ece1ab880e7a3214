#include "platform/Workbook.h"
#include "platform/DurableFile.h"

#include <QFile>
#include <cmath>
#include <functional>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <zip.h>
#include <zlib.h>

namespace {

constexpr quint32 kLocalSig = 0x04034b50;
constexpr quint32 kCentralSig = 0x02014b50;
constexpr quint32 kEndSig = 0x06054b50;
constexpr quint16 kUtf8Names = 0x0800;

void put16(QByteArray &b, quint16 v)
{
    b.append(char(v & 0xff));
    b.append(char(v >> 8));
}
void put32(QByteArray &b, quint32 v)
{
    put16(b, quint16(v & 0xffff));
    put16(b, quint16(v >> 16));
}
quint32 crcOf(const QByteArray &data)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    qsizetype done = 0;
    while (done < data.size()) {
        const uInt step = uInt(std::min<qsizetype>(data.size() - done, 1 << 30));
        crc = crc32(crc, reinterpret_cast<const Bytef *>(data.constData() + done), step);
        done += step;
    }
    return quint32(crc);
}

QByteArray rawDeflate(const QByteArray &data)
{
    z_stream s{};
    if (deflateInit2(&s, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    QByteArray out;
    out.resize(qsizetype(deflateBound(&s, uLong(data.size()))));
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    s.avail_in = uInt(data.size());
    s.next_out = reinterpret_cast<Bytef *>(out.data());
    s.avail_out = uInt(out.size());
    const int rc = deflate(&s, Z_FINISH);
    out.resize(qsizetype(s.total_out));
    deflateEnd(&s);
    return rc == Z_STREAM_END ? out : QByteArray();
}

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
    QByteArray out, central;
    // 1 January 1980, the earliest zip date: the archive content does not depend on the clock.
    const quint16 dosTime = 0, dosDate = quint16((0 << 9) | (1 << 5) | 1);
    for (const auto &[name, content] : members) {
        const QByteArray n = name.toUtf8();
        const QByteArray packed = rawDeflate(content);
        const quint32 crc = crcOf(content);
        const quint32 offset = quint32(out.size());
        auto header = [&](QByteArray &b, bool centralEntry) {
            put32(b, centralEntry ? kCentralSig : kLocalSig);
            if (centralEntry) put16(b, 20);
            put16(b, 20);
            put16(b, kUtf8Names);
            put16(b, 8);
            put16(b, dosTime);
            put16(b, dosDate);
            put32(b, crc);
            put32(b, quint32(packed.size()));
            put32(b, quint32(content.size()));
            put16(b, quint16(n.size()));
            put16(b, 0);
            if (centralEntry) {
                put16(b, 0);
                put16(b, 0);
                put16(b, 0);
                put32(b, 0);
                put32(b, offset);
            }
            b.append(n);
        };
        header(out, false);
        out.append(packed);
        header(central, true);
    }
    const quint32 centralAt = quint32(out.size());
    out.append(central);
    put32(out, kEndSig);
    put16(out, 0);
    put16(out, 0);
    put16(out, quint16(members.size()));
    put16(out, quint16(members.size()));
    put32(out, quint32(central.size()));
    put32(out, centralAt);
    put16(out, 0);
    return out;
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

const QString kMain = QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main");
const QString kRel = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
const QString kPkgRel = QStringLiteral("http://schemas.openxmlformats.org/package/2006/relationships");

// XML 1.0 cannot carry most control characters; they are left out of a cell.
QString xmlSafe(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if (c.unicode() >= 0x20 || c == u'\t' || c == u'\n' || c == u'\r') out.append(c);
    return out;
}

// "RRGGBB" with alpha of a colour value in blue-green-red order.
QString argbOf(quint32 bgr)
{
    const quint32 r = bgr & 0xff, g = (bgr >> 8) & 0xff, b = (bgr >> 16) & 0xff;
    return QStringLiteral("FF%1%2%3").arg(r, 2, 16, QChar('0')).arg(g, 2, 16, QChar('0')).arg(b, 2, 16, QChar('0')).toUpper();
}

// The cell formats of stylesXml: 1 the headings, then per kind a plain format and its
// shaded one right after it: text 2, number 4, date 6, time 8.
int cellStyleOf(TSheetCellKind kind, bool shaded)
{
    return 2 + 2 * int(kind) + (shaded ? 1 : 0);
}

// The value of a text for a typed column: a number, a date serial or a day fraction; empty
// when the text does not read as one.
QString cellValueOf(const QString &text, TSheetCellKind kind, const QString &dateFormat)
{
    const QString t = text.trimmed();
    if (t.isEmpty()) return {};
    switch (kind) {
    case TSheetCellKind::Text: return {};
    case TSheetCellKind::Number: {
        bool ok = false;
        const double v = t.toDouble(&ok);
        // Long digit runs (card and staff numbers) stay exact below 2^53 only.
        if (!ok || !std::isfinite(v) || t.size() > 15) return {};
        return QString::number(v, 'g', 15);
    }
    case TSheetCellKind::Date: {
        const QDate d = QDate::fromString(t, dateFormat);
        if (!d.isValid() || d < QDate(1900, 3, 1)) return {};
        return QString::number(QDate(1899, 12, 30).daysTo(d));
    }
    case TSheetCellKind::Time: {
        const QTime tm = QTime::fromString(t, QStringLiteral("HH:mm"));
        if (!tm.isValid()) return {};
        return QString::number(tm.msecsSinceStartOfDay() / 86400000.0, 'g', 15);
    }
    }
    return {};
}

QByteArray sheetXml(const TSheetStyle &style, const QVector<QStringList> &rows, bool withData)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("worksheet"));
    w.writeDefaultNamespace(kMain);
    if (withData && !style.widths.isEmpty()) {
        w.writeStartElement(QStringLiteral("cols"));
        for (int i = 0; i < style.widths.size(); ++i) {
            w.writeEmptyElement(QStringLiteral("col"));
            w.writeAttribute(QStringLiteral("min"), QString::number(i + 1));
            w.writeAttribute(QStringLiteral("max"), QString::number(i + 1));
            w.writeAttribute(QStringLiteral("width"), QString::number(style.widths[i]));
            w.writeAttribute(QStringLiteral("customWidth"), QStringLiteral("1"));
        }
        w.writeEndElement();
    }
    w.writeStartElement(QStringLiteral("sheetData"));
    if (withData) {
        int rowNo = 0;
        auto writeRow = [&](const QStringList &cells, bool header, bool shaded) {
            ++rowNo;
            w.writeStartElement(QStringLiteral("row"));
            w.writeAttribute(QStringLiteral("r"), QString::number(rowNo));
            for (int c = 0; c < cells.size(); ++c) {
                const TSheetCellKind kind = header ? TSheetCellKind::Text : style.kinds.value(c, TSheetCellKind::Text);
                const QString value = cellValueOf(cells[c], kind, style.dateFormat);
                const TSheetCellKind written = value.isEmpty() ? TSheetCellKind::Text : kind;
                w.writeStartElement(QStringLiteral("c"));
                w.writeAttribute(QStringLiteral("r"), SheetColumnName(c) + QString::number(rowNo));
                w.writeAttribute(QStringLiteral("s"), QString::number(header ? 1 : cellStyleOf(written, shaded)));
                if (!value.isEmpty()) {
                    w.writeTextElement(QStringLiteral("v"), value);
                    w.writeEndElement();
                    continue;
                }
                w.writeAttribute(QStringLiteral("t"), QStringLiteral("inlineStr"));
                w.writeStartElement(QStringLiteral("is"));
                w.writeStartElement(QStringLiteral("t"));
                w.writeAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
                w.writeCharacters(xmlSafe(cells[c]));
                w.writeEndElement();
                w.writeEndElement();
                w.writeEndElement();
            }
            w.writeEndElement();
        };
        if (!style.headers.isEmpty()) writeRow(style.headers, true, false);
        for (int i = 0; i < rows.size(); ++i) writeRow(rows[i], false, style.shadeEvenRows && i % 2 == 1);
    }
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

QByteArray stylesXml(const TSheetStyle &style)
{
    const QString centre = style.centreHeaders ? QStringLiteral("<alignment horizontal=\"center\"/>") : QString();
    // xf pieces: number format, font, fill.
    const auto xf = [](int numFmt, int font, int fill) {
        return QStringLiteral("<xf numFmtId=\"%1\" fontId=\"%2\" fillId=\"%3\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"%4/>")
            .arg(numFmt)
            .arg(font)
            .arg(fill)
            .arg(fill ? QStringLiteral(" applyFont=\"1\" applyFill=\"1\"") : QString());
    };
    QString typed;
    for (int numFmt : {49, 0, 14, 20}) typed += xf(numFmt, 0, 0) + xf(numFmt, 2, 3);
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
               "<styleSheet xmlns=\"%1\">"
               "<fonts count=\"3\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font>"
               "<font><sz val=\"11\"/><color rgb=\"%2\"/><name val=\"Calibri\"/></font>"
               "<font><sz val=\"11\"/><color rgb=\"%5\"/><name val=\"Calibri\"/></font></fonts>"
               "<fills count=\"4\"><fill><patternFill patternType=\"none\"/></fill>"
               "<fill><patternFill patternType=\"gray125\"/></fill>"
               "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"%3\"/><bgColor indexed=\"64\"/></patternFill></fill>"
               "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"%6\"/><bgColor indexed=\"64\"/></patternFill></fill></fills>"
               "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
               "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
               "<cellXfs count=\"10\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
               "<xf numFmtId=\"49\" fontId=\"1\" fillId=\"2\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\" applyFont=\"1\" applyFill=\"1\" applyAlignment=\"1\">%4</xf>"
               "<xf numFmtId=\"49\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>%7</cellXfs>"
               "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
               "</styleSheet>")
        .arg(kMain, argbOf(style.headerFont), argbOf(style.headerFill), centre, argbOf(style.shadeFont), argbOf(style.shadeFill),
             typed.mid(typed.indexOf(QLatin1String("/>")) + 2))
        .toUtf8();
}

} // namespace

QByteArray TWorkbookWriter::Build(const TSheetStyle &style, const QVector<QStringList> &rows, int sheetCount, bool macroEnabled)
{
    const QString mainType = macroEnabled ? QStringLiteral("application/vnd.ms-excel.sheet.macroEnabled.main+xml")
                                          : QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml");
    sheetCount = std::max(1, sheetCount);
    QString types = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/xl/workbook.xml\" ContentType=\"%1\"/>"
        "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>")
        .arg(mainType);
    QString sheets, rels = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"") + kPkgRel + QStringLiteral("\">");
    for (int i = 1; i <= sheetCount; ++i) {
        types += QStringLiteral("<Override PartName=\"/xl/worksheets/sheet%1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>").arg(i);
        sheets += QStringLiteral("<sheet name=\"Sheet%1\" sheetId=\"%1\" r:id=\"rId%1\"/>").arg(i);
        rels += QStringLiteral("<Relationship Id=\"rId%1\" Type=\"%2/worksheet\" Target=\"worksheets/sheet%1.xml\"/>").arg(i).arg(kRel);
    }
    types += QStringLiteral("</Types>");
    rels += QStringLiteral("<Relationship Id=\"rId%1\" Type=\"%2/styles\" Target=\"styles.xml\"/></Relationships>").arg(sheetCount + 1).arg(kRel);
    const QString workbook = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"%1\" xmlns:r=\"%2\"><sheets>%3</sheets></workbook>")
                                 .arg(kMain, kRel, sheets);
    const QString rootRels = QStringLiteral(
                                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"%1\">"
                                 "<Relationship Id=\"rId1\" Type=\"%2/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>")
                                 .arg(kPkgRel, kRel);
    QVector<QPair<QString, QByteArray>> parts{
        {QStringLiteral("[Content_Types].xml"), types.toUtf8()},
        {QStringLiteral("_rels/.rels"), rootRels.toUtf8()},
        {QStringLiteral("xl/workbook.xml"), workbook.toUtf8()},
        {QStringLiteral("xl/_rels/workbook.xml.rels"), rels.toUtf8()},
        {QStringLiteral("xl/styles.xml"), stylesXml(style)},
    };
    for (int i = 1; i <= sheetCount; ++i)
        parts.append({QStringLiteral("xl/worksheets/sheet%1.xml").arg(i), sheetXml(style, rows, i == 1)});
    return ZipArchive::Build(parts);
}

bool TWorkbookWriter::Save(const QString &path, const TSheetStyle &style, const QVector<QStringList> &rows, QString *error,
                           int sheetCount)
{
    const bool macroEnabled = path.endsWith(QLatin1String(".xlsm"), Qt::CaseInsensitive);
    return ReplaceDurably(path, Build(style, rows, sheetCount, macroEnabled), error);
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
                text += r.readElementText(QXmlStreamReader::IncludeChildElements);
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
