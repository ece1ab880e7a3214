/*
 * Parses a workbook's XML along two separate paths. TSheetLook unpacks the archive once, indexes
 * fonts, fills and cell formats in its constructor, and then walks sheet1.xml anew for each cell()
 * or width() call, resolving style numbers through those lists. ReadSheetCells goes through libzip
 * instead, checks the parts it loads, and returns the whole grid of texts without styles.
 * SheetKeptText stands apart and gives the text to expect back from a cell.
 */
#include "SheetLook.h"

#include "platform/Workbook.h"

#include <QFile>

#include <QStringDecoder>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <zip.h>
#include <cmath>

namespace sheet_look {

// A missing attribute comes back as an empty string, which toInt() turns into 0. The callers rely
// on this: a cell without "s" gets format 0, and a row without "r" is seen as unnumbered.
QString attr(const QXmlStreamReader &r, const char *name)
{
    return r.attributes().value(QLatin1String(name)).toString();
}

} // namespace sheet_look

// ok_ stays false on each early return. The other methods do not test it, so a caller checks ok()
// first.
TSheetLook::TSheetLook(const QString &path)
{
    using sheet_look::attr;
    if (!ZipArchive::Read(path, parts_, &error_)) return;
    // One forward pass over the styles. Formats refer to fonts and fills by position, so each list
    // must grow by exactly one entry per element, in document order.
    QXmlStreamReader styles(parts_.value(QStringLiteral("xl/styles.xml")));
    QString section;
    while (!styles.atEnd()) {
        styles.readNext();
        if (!styles.isStartElement()) continue;
        const QStringView name = styles.name();
        // cellStyleXfs is named here although nothing is gathered from it: its "xf" elements would
        // otherwise be indistinguishable from those of cellXfs, and the cells' format numbers
        // would point at the wrong entries.
        if (name == QLatin1String("fonts") || name == QLatin1String("fills") || name == QLatin1String("cellXfs") ||
            name == QLatin1String("cellStyleXfs"))
            section = name.toString();
        else if (section == QLatin1String("fonts") && name == QLatin1String("font"))
            fonts_.append(QString());
        else if (section == QLatin1String("fonts") && name == QLatin1String("color") && !fonts_.isEmpty())
            fonts_.last() = attr(styles, "rgb");
        else if (section == QLatin1String("fills") && name == QLatin1String("fill"))
            fills_.append(QString());
        else if (section == QLatin1String("fills") && name == QLatin1String("patternFill") && !fills_.isEmpty())
            fills_.last() = attr(styles, "patternType") == QLatin1String("solid") ? QStringLiteral("solid") : QString();
        else if (section == QLatin1String("fills") && name == QLatin1String("fgColor") && !fills_.isEmpty() && !fills_.last().isEmpty())
            fills_.last() = attr(styles, "rgb");
        else if (section == QLatin1String("cellXfs") && name == QLatin1String("xf"))
            xfs_.append({attr(styles, "numFmtId").toInt(), attr(styles, "fontId").toInt(), attr(styles, "fillId").toInt(), false});
        else if (section == QLatin1String("cellXfs") && name == QLatin1String("alignment") && !xfs_.isEmpty())
            xfs_.last().centred = attr(styles, "horizontal") == QLatin1String("center");
    }
    QXmlStreamReader types(parts_.value(QStringLiteral("[Content_Types].xml")));
    while (!types.atEnd()) {
        types.readNext();
        if (types.isStartElement() && types.name() == QLatin1String("Override"))
            types_.insert(attr(types, "PartName"), attr(types, "ContentType"));
    }
    // Sheets are counted by declared content type, so their part names do not matter.
    for (const QString &type : types_)
        if (type.endsWith(QLatin1String("worksheet+xml"))) ++sheets_;
    // At least one cell format must exist, because even a cell without a style number refers to
    // format 0.
    if (styles.hasError() || types.hasError() || xfs_.isEmpty()) {
        error_ = QStringLiteral("The styles or content types of the workbook cannot be read");
        return;
    }
    ok_ = true;
}

// Walks the sheet until the wanted place is reached. A cell that is not in the XML returns the
// default look, with found false.
TCellLook TSheetLook::cell(const QString &ref) const
{
    using sheet_look::attr;
    TCellLook look;
    // The cell's place: a cell without a reference comes after the one before, as a
    // spreadsheet program places it.
    const qsizetype digits = ref.indexOf(QRegularExpression(QStringLiteral("[0-9]")));
    // "B3" gives row 3 and column 1: rows count from 1 here, columns from 0.
    const int wantRow = ref.mid(digits).toInt(), wantColumn = SheetColumnIndex(ref);
    QXmlStreamReader r(parts_.value(QStringLiteral("xl/worksheets/sheet1.xml")));
    int row = 0, column = -1;
    while (!r.atEnd()) {
        r.readNext();
        if (!r.isStartElement()) continue;
        if (r.name() == QLatin1String("row")) {
            const int n = attr(r, "r").toInt();
            // An unnumbered row follows the one before it. The column goes back to -1 so that the
            // first cell without a reference lands in column 0.
            row = n > 0 ? n : row + 1;
            column = -1;
            continue;
        }
        if (r.name() != QLatin1String("c")) continue;
        const QString at = attr(r, "r");
        column = at.isEmpty() ? column + 1 : SheetColumnIndex(at);
        if (row != wantRow || column != wantColumn) continue;
        look.found = true;
        const QString type = attr(r, "t");
        // A cell without a type is a number by default, so a blank cell that only carries a style
        // also counts as a value here.
        look.value = type.isEmpty() || type == QLatin1String("n");
        // value() gives a default entry for a number outside the list, so a bad style number ends
        // in format 0, font 0 and fill 0 rather than a crash.
        const Xf xf = xfs_.value(attr(r, "s").toInt());
        look.numberFormat = xf.numberFormat;
        look.font = fonts_.value(xf.font);
        look.fill = fills_.value(xf.fill);
        look.centred = xf.centred;
        // The cell's text: its value, or the text of its inline string.
        int depth = 1;
        // readElementText() consumes the closing tag too, so "v" and "t" leave depth alone. For c,
        // is, t the depth goes 1, 2, stays 2, then back to 1 and 0 at the end of the cell. A
        // shared string yields its index here, not its text.
        while (depth > 0 && !r.atEnd()) {
            r.readNext();
            if (r.isStartElement()) {
                if (r.name() == QLatin1String("v") || r.name() == QLatin1String("t"))
                    look.text += r.readElementText();
                else
                    ++depth;
            } else if (r.isEndElement()) {
                --depth;
            }
        }
        break;
    }
    return look;
}

double TSheetLook::width(int column) const
{
    using sheet_look::attr;
    QXmlStreamReader r(parts_.value(QStringLiteral("xl/worksheets/sheet1.xml")));
    while (!r.atEnd()) {
        r.readNext();
        if (!r.isStartElement() || r.name() != QLatin1String("col")) continue;
        // One col element covers a range of columns counted from 1, hence column + 1.
        if (column + 1 < attr(r, "min").toInt() || column + 1 > attr(r, "max").toInt()) continue;
        // The stored width holds the cell padding too: 5 pixels on digits 7 pixels wide, the
        // default font's.
        const double stored = attr(r, "width").toDouble();
        // A stored 10.7109375 is 74.98 pixels, rounded to 75; less 5 of padding and divided by 7
        // that is 10 characters. The result is rounded to two decimals.
        const double pixels = std::floor(stored * 7 + 0.5);
        return std::round((pixels - 5) / 7 * 100) / 100;
    }
    return -1;
}

// Knows only parts with an Override entry; one covered by a Default for its extension gives an
// empty string.
QString TSheetLook::contentType(const QString &partName) const
{
    return types_.value(partName);
}

namespace sheet_look {

// The part's bytes; false when the archive has no such part or it cannot be read.
bool readPart(zip_t *zip, const char *name, QByteArray &bytes)
{
    zip_stat_t st;
    zip_stat_init(&st);
    // The size is needed for the buffer below, and the limit of 2 GiB keeps a false size from
    // asking for more.
    if (zip_stat(zip, name, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || st.size > (zip_uint64_t(1) << 31)) return false;
    zip_file_t *f = zip_fopen(zip, name, 0);
    if (!f) return false;
    bytes.resize(qsizetype(st.size));
    // A failed read returns -1, which never equals the size.
    const zip_int64_t got = st.size ? zip_fread(f, bytes.data(), st.size) : 0;
    char more;
    // Read to the end, where the check of the whole part is made.
    const bool whole = got == zip_int64_t(st.size) && zip_fread(f, &more, 1) == 0;
    zip_fclose(f);
    return whole;
}

// A cell text with the escapes of the format read: "_xHHHH_" is the character it names.
QString unescaped(const QString &text)
{
    static const QRegularExpression escape(QStringLiteral("_x([0-9A-Fa-f]{4})_"));
    QString out;
    qsizetype from = 0;
    // Matches do not overlap and output is not scanned again: "_x005F_x000D_" becomes the literal
    // text "_x000D_", because the first escape yields the underscore and the rest no longer starts
    // with one.
    for (auto it = escape.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(from, m.capturedStart() - from);
        out += QChar(char16_t(m.captured(1).toUShort(nullptr, 16)));
        from = m.capturedEnd();
    }
    return out + text.mid(from);
}

// The texts of the "t" elements below the current element (phonetic runs left out).
QString textsBelow(QXmlStreamReader &r)
{
    QString text;
    // Starts on the opening tag of the parent and stops on its closing tag, so the caller's own
    // depth count is not disturbed.
    for (int depth = 1; depth > 0 && !r.atEnd();) {
        r.readNext();
        if (r.isStartElement() && r.name() == QLatin1String("t")) {
            text += unescaped(r.readElementText());
        } else if (r.isStartElement() && r.name() == QLatin1String("rPh")) {
            r.skipCurrentElement();
        } else if (r.isStartElement()) {
            ++depth;
        } else if (r.isEndElement()) {
            --depth;
        }
    }
    return text;
}

} // namespace sheet_look

// Every failure returns with ok false and a reason; the part names may already be filled in by
// then.
TSheetCells ReadSheetCells(const QString &path)
{
    using namespace sheet_look;
    TSheetCells out;
    int code = 0;
    // ZIP_CHECKCONS makes libzip compare the archive's headers with each other and refuse one that
    // disagrees.
    zip_t *zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!zip) {
        out.error = QStringLiteral("not a zip archive (%1)").arg(code);
        return out;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) out.parts << QString::fromUtf8(zip_get_name(zip, zip_uint64_t(i), 0));
    QMap<QString, QByteArray> parts;
    for (const char *name : {"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/styles.xml",
                             "xl/worksheets/sheet1.xml", "xl/sharedStrings.xml"}) {
        QByteArray bytes;
        if (readPart(zip, name, bytes)) {
            // Shared strings may be absent, as in a workbook that writes its texts inline.
            parts.insert(QLatin1String(name), bytes);
        } else if (qstrcmp(name, "xl/sharedStrings.xml") != 0) {
            out.error = QStringLiteral("the part %1 is missing or damaged").arg(QLatin1String(name));
            zip_close(zip);
            return out;
        }
    }
    zip_close(zip);
    for (auto it = parts.cbegin(); it != parts.cend(); ++it) {
        // The text is decoded only for the error flag. Stateless makes a sequence cut off at the
        // end an error instead of input to be continued.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString decoded = utf8(it.value());
        Q_UNUSED(decoded);
        QXmlStreamReader r(it.value());
        while (!r.atEnd()) r.readNext();
        if (utf8.hasError() || r.hasError()) {
            out.error = it.key() + QStringLiteral(": ") + (utf8.hasError() ? QStringLiteral("not valid UTF-8") : r.errorString());
            return out;
        }
    }
    // Each "si" adds one entry, even an empty one, as cells refer to them by position.
    QStringList shared;
    {
        QXmlStreamReader r(parts.value(QStringLiteral("xl/sharedStrings.xml")));
        while (!r.atEnd())
            if (r.readNext() == QXmlStreamReader::StartElement && r.name() == QLatin1String("si")) shared << textsBelow(r);
    }
    QXmlStreamReader r(parts.value(QStringLiteral("xl/worksheets/sheet1.xml")));
    // Both count from 0 here, since they index out.rows directly.
    int row = -1, column = -1;
    while (!r.atEnd()) {
        r.readNext();
        if (!r.isStartElement()) continue;
        if (r.name() == QLatin1String("row")) {
            const int n = attr(r, "r").toInt();
            row = n > 0 ? n - 1 : row + 1;
            column = -1;
            continue;
        }
        // A cell outside any row has no place, and row -1 must not reach the indexing below.
        if (r.name() != QLatin1String("c") || row < 0) continue;
        const QString ref = attr(r, "r");
        const qsizetype digits = ref.indexOf(QRegularExpression(QStringLiteral("[0-9]")));
        if (digits > 0) {
            int c = 0;
            // Letters are digits from 1 to 26: "AB" is 1 * 26 + 2 = 28, so column 27 counted from
            // 0.
            for (QChar ch : QStringView(ref).left(digits)) c = c * 26 + (ch.unicode() - 'A' + 1);
            column = c - 1;
        } else {
            ++column;
        }
        TCellLook cell;
        cell.found = true;
        const QString type = attr(r, "t");
        cell.value = type.isEmpty() || type == QLatin1String("n");
        QString v;
        for (int depth = 1; depth > 0 && !r.atEnd();) {
            r.readNext();
            if (r.isStartElement() && r.name() == QLatin1String("v")) {
                v = r.readElementText();
            } else if (r.isStartElement() && r.name() == QLatin1String("is")) {
                cell.text = textsBelow(r);
            } else if (r.isStartElement()) {
                ++depth;
            } else if (r.isEndElement()) {
                --depth;
            }
        }
        // For "s" the value is an index into shared, and one out of range gives an empty text. An
        // inline text was already set in the loop above; numbers, booleans and errors stay as
        // written.
        if (type == QLatin1String("s"))
            cell.text = shared.value(v.toInt());
        else if (type == QLatin1String("str"))
            cell.text = unescaped(v);
        else if (type != QLatin1String("inlineStr"))
            cell.text = v;
        // A blank cell (no value, no text) is an empty text, not a number.
        if (cell.value && v.isEmpty()) cell.value = false;
        while (out.rows.size() <= row) out.rows.append(QVector<TCellLook>());
        while (out.rows[row].size() <= column) out.rows[row].append(TCellLook{});
        // The place exists by now, and entries added to reach it keep found false. A repeated
        // reference replaces the earlier cell.
        out.rows[row][column] = cell;
    }
    out.ok = true;
    return out;
}

QString SheetKeptText(const QString &text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if ((c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c == 0xfffe || c == 0xffff) continue;
        // Takes both halves and steps over the low one, so a surrogate that reaches the other
        // branch has no partner.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            out += text.mid(i++, 2);
        else
            out += QChar::isSurrogate(c) ? QChar(0xfffd) : QChar(c);
    }
    return out;
}
