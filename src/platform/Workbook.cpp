#include "platform/Workbook.h"
#include "platform/DurableFile.h"
#include "platform/PrivateFile.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryFile>
#include <QTime>
#include <QXmlStreamReader>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <utility>
#include <xlsxwriter.h>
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
    for (const auto &member : members) {
        // Named, not bound: a lambda below refers to them.
        const QString &name = member.first;
        const QByteArray &content = member.second;
        const QByteArray n = name.toUtf8();
        const QByteArray packed = rawDeflate(content);
        // A plain zip counts sizes and offsets in 32 bits.
        if (packed.isEmpty() || content.size() > qsizetype(0xffffffffu) || out.size() + packed.size() > qsizetype(0xffffffffu)) return {};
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
const QString kRel = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
} // namespace

// The writer is libxlsxwriter; what it leaves to us is the station's look of a sheet and
// the choice of value or text per cell.
namespace workbook_writer {

// XML 1.0 cannot carry most control characters; they are left out of a cell.
QString xmlSafe(const QString &text)
{
    // Most texts hold none: they go as they are, uncopied.
    if (std::none_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x20 && c != u'\t' && c != u'\n' && c != u'\r'; }))
        return text;
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if (c.unicode() >= 0x20 || c == u'\t' || c == u'\n' || c == u'\r') out.append(c);
    return out;
}

// libxlsxwriter's 0xRRGGBB of a colour value in blue-green-red order. It reads 0 as "no
// colour", so black is its own value there.
lxw_color_t rgbOf(quint32 bgr)
{
    const lxw_color_t rgb = ((bgr & 0xff) << 16) | (bgr & 0xff00) | ((bgr >> 16) & 0xff);
    return rgb ? rgb : lxw_color_t(LXW_COLOR_BLACK);
}

QString reasonOf(lxw_error code)
{
    return QString::fromUtf8(lxw_strerror(code));
}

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

// The number formats of the cell kinds: text "@", general, the short date, "h:mm".
constexpr uint8_t kNumberFormats[] = {49, 0, 14, 20};

// A libxlsxwriter workbook being written; one that is given up is freed unwritten.
class Book {
public:
    Book(const QByteArray &fileName, const QByteArray &tempDir)
        : tempDir_(tempDir)
    {
        lxw_workbook_options options{};
        // Rows go to the file as they are written, so a large export does not also sit in
        // memory as a table of texts; texts are written in the cells then.
        options.constant_memory = LXW_TRUE;
        options.tmpdir = tempDir_.isEmpty() ? nullptr : tempDir_.data();
        book_ = workbook_new_opt(fileName.constData(), &options);
    }
    ~Book()
    {
        if (book_) lxw_workbook_free(book_);
    }
    Book(const Book &) = delete;
    Book &operator=(const Book &) = delete;

    lxw_workbook *get() const { return book_; }
    // Writes the file; the workbook is freed whatever the outcome.
    lxw_error close()
    {
        lxw_workbook *book = std::exchange(book_, nullptr);
        return book ? workbook_close(book) : LXW_ERROR_MEMORY_MALLOC_FAILED;
    }

private:
    QByteArray tempDir_;
    lxw_workbook *book_ = nullptr;
};

// The formats of the heading row and of a cell of each kind, plain and shaded.
struct Formats {
    lxw_format *header = nullptr;
    lxw_format *cells[4][2] = {};
};

bool makeFormats(lxw_workbook *book, const TSheetStyle &style, Formats &formats)
{
    formats.header = workbook_add_format(book);
    if (!formats.header) return false;
    format_set_num_format_index(formats.header, kNumberFormats[0]);
    format_set_font_color(formats.header, rgbOf(style.headerFont));
    format_set_pattern(formats.header, LXW_PATTERN_SOLID);
    format_set_bg_color(formats.header, rgbOf(style.headerFill));
    if (style.centreHeaders) format_set_align(formats.header, LXW_ALIGN_CENTER);
    for (int kind = 0; kind < 4; ++kind) {
        for (int shaded = 0; shaded < 2; ++shaded) {
            lxw_format *f = workbook_add_format(book);
            if (!f) return false;
            if (kNumberFormats[kind]) format_set_num_format_index(f, kNumberFormats[kind]);
            if (shaded) {
                format_set_font_color(f, rgbOf(style.shadeFont));
                format_set_pattern(f, LXW_PATTERN_SOLID);
                format_set_bg_color(f, rgbOf(style.shadeFill));
            }
            formats.cells[kind][shaded] = f;
        }
    }
    return true;
}

QString cellReason(lxw_error code, int row, int column)
{
    const QString where = QStringLiteral(" (cell %1%2)").arg(SheetColumnName(column)).arg(row + 1);
    switch (code) {
    case LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED:
        return QStringLiteral("A cell holds more than the %1 characters a spreadsheet cell takes").arg(32767) + where;
    case LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE:
        return QStringLiteral("The rows or columns go beyond the %1 rows and %2 columns of a worksheet").arg(LXW_ROW_MAX).arg(LXW_COL_MAX) +
               where;
    default: return reasonOf(code) + where;
    }
}

// Why a workbook whose writer was asked to stop is not in place.
QString stoppedReason() { return QStringLiteral("stopped before the workbook was complete"); }

bool failedWrite(QString *error, const QString &why)
{
    fail(error, QStringLiteral("The workbook could not be written: ") + why);
    return false;
}

// A workbook written to a file through libxlsxwriter a row at a time: each row goes to the
// sheet's temporary file as the next begins, so the rows never gather in memory. Given up
// before close(), nothing is written to the file.
class SheetWriter {
public:
    SheetWriter(const QString &file, const TSheetStyle &style)
        : file_(file), style_(style), book_(QFile::encodeName(file), QFile::encodeName(QDir::tempPath()))
    {
    }
    // The worksheets, the formats, the column widths and the heading row.
    bool open(int sheetCount, QString *error)
    {
        if (!book_.get()) return failedWrite(error, reasonOf(LXW_ERROR_MEMORY_MALLOC_FAILED));
        for (int i = 0; i < std::max(1, sheetCount); ++i) {
            lxw_worksheet *sheet = workbook_add_worksheet(book_.get(), nullptr);
            // In constant memory each worksheet opens its own temporary file.
            if (!sheet) return failedWrite(error, reasonOf(LXW_ERROR_CREATING_TMPFILE));
            if (!sheet_) sheet_ = sheet;
        }
        if (!makeFormats(book_.get(), style_, formats_)) return failedWrite(error, reasonOf(LXW_ERROR_MEMORY_MALLOC_FAILED));
        for (int c = 0; c < style_.widths.size(); ++c) {
            const lxw_error e = worksheet_set_column(sheet_, lxw_col_t(c), lxw_col_t(c), style_.widths[c], nullptr);
            if (e != LXW_NO_ERROR) return failedWrite(error, cellReason(e, 0, c));
        }
        return style_.headers.isEmpty() || writeRow(style_.headers, true, false, error);
    }
    // The next row below the headings.
    bool add(const QStringList &cells, QString *error)
    {
        if (!writeRow(cells, false, style_.shadeEvenRows && written_ % 2 == 1, error)) return false;
        ++written_;
        // The library does not look at its writes of the rows' temporary file: a refused one
        // (its disk full) is seen here, not in a workbook short of rows.
        if (written_ % 1024 == 0 && !rowsKept(error)) return false;
        return true;
    }
    int rows() const { return written_; }
    // Packs the workbook into the file.
    bool close(QString *error)
    {
        if (!rowsKept(error)) return false;
        FILE *rows = sheet_ ? sheet_->optimize_tmpfile : nullptr;
        const long rowBytes = rows ? std::ftell(rows) : 0;
        errno = 0;
        const lxw_error e = book_.close();
        // The packing's own codes do not say why a file step failed; the system does (a full
        // disk is "No space left on device").
        const auto system = [] { return errno ? QStringLiteral(" (") + QString::fromLocal8Bit(std::strerror(errno)) + QLatin1Char(')') : QString(); };
        if (e != LXW_NO_ERROR) return failedWrite(error, reasonOf(e) + system() + QStringLiteral(": ") + file_);
        // The rows are copied into the package through temporary files whose writes the
        // library does not look at either: a worksheet in the package shorter than its rows
        // lost some on the way.
        if (rowBytes > 0 && packedSheetBytes() < qint64(rowBytes))
            return failedWrite(error, QStringLiteral("the rows could not all be packed") + system() + QStringLiteral(": ") + file_);
        return true;
    }

private:
    // False, with the system's reason, once a write of the rows' temporary file was refused.
    bool rowsKept(QString *error)
    {
        FILE *rows = sheet_ ? sheet_->optimize_tmpfile : nullptr;
        if (!rows) return true;
        errno = 0;
        if (std::fflush(rows) == 0 && !std::ferror(rows)) return true;
        const QString why = errno ? QString::fromLocal8Bit(std::strerror(errno)) : QStringLiteral("the rows' temporary file could not be written");
        return failedWrite(error, why + QStringLiteral(": ") + file_);
    }
    // The unpacked size of the first worksheet in the package written; -1 when unreadable.
    qint64 packedSheetBytes() const
    {
        int code = 0;
        zip_t *zip = zip_open(QFile::encodeName(file_).constData(), ZIP_RDONLY, &code);
        if (!zip) return -1;
        zip_stat_t st;
        zip_stat_init(&st);
        const qint64 size = zip_stat(zip, "xl/worksheets/sheet1.xml", 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) ? qint64(st.size) : -1;
        zip_discard(zip);
        return size;
    }
    bool writeRow(const QStringList &cells, bool header, bool shaded, QString *error)
    {
        for (int c = 0; c < cells.size(); ++c) {
            const TSheetCellKind kind = header ? TSheetCellKind::Text : style_.kinds.value(c, TSheetCellKind::Text);
            const std::optional<double> value = cellValueOf(cells[c], kind, style_.dateFormat);
            const int written = int(value ? kind : TSheetCellKind::Text);
            lxw_format *format = header ? formats_.header : formats_.cells[written][shaded ? 1 : 0];
            const lxw_error e = value ? worksheet_write_number(sheet_, lxw_row_t(rowNo_), lxw_col_t(c), *value, format)
                                      : worksheet_write_string(sheet_, lxw_row_t(rowNo_), lxw_col_t(c),
                                                               xmlSafe(cells[c]).toUtf8().constData(), format);
            if (e != LXW_NO_ERROR) return failedWrite(error, cellReason(e, rowNo_, c));
        }
        ++rowNo_;
        return true;
    }

    QString file_;
    TSheetStyle style_;
    Book book_;
    lxw_worksheet *sheet_ = nullptr;
    Formats formats_;
    int rowNo_ = 0, written_ = 0;
};

// Writes the workbook to the file through libxlsxwriter. False with the reason.
bool writeFile(const QString &file, const TSheetStyle &style, const QVector<QStringList> &rows, int sheetCount, QString *error,
               TSheetWriteControl *control = nullptr)
{
    SheetWriter writer(file, style);
    if (!writer.open(sheetCount, error)) return false;
    for (int i = 0; i < rows.size(); ++i) {
        if (control && control->Stop) return failedWrite(error, stoppedReason());
        if (!writer.add(rows[i], error)) return false;
        if (control) control->RowsWritten = i + 1;
    }
    return writer.close(error);
}

// The workbook in the file with its main part declared macro-enabled. libxlsxwriter only
// declares that with a macro project inside, and these workbooks carry none.
bool macroEnabledBytes(const QString &file, QByteArray &bytes, QString *error)
{
    // The file was just written here: only the plain zip's 4 GB bounds it.
    TSheetLimits own;
    own.maxMemberBytes = qint64(0xffffffffu);
    own.maxRatio = std::numeric_limits<int>::max();
    QMap<QString, QByteArray> members;
    if (!ZipArchive::Read(file, members, error, own)) return false;
    const QString typesName = QStringLiteral("[Content_Types].xml");
    QByteArray types = members.take(typesName);
    const QByteArray plain = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
    if (!types.contains(plain)) {
        fail(error, QStringLiteral("The workbook written does not name its main part: ") + file);
        return false;
    }
    types.replace(plain, "application/vnd.ms-excel.sheet.macroEnabled.main+xml");
    QVector<QPair<QString, QByteArray>> parts{{typesName, types}};
    for (auto it = members.cbegin(); it != members.cend(); ++it) parts.append({it.key(), it.value()});
    bytes = ZipArchive::Build(parts);
    if (bytes.isEmpty()) {
        fail(error, QStringLiteral("The workbook could not be packed again: ") + file);
        return false;
    }
    return true;
}

// Rewrites the workbook in the file with its main part declared macro-enabled: only the
// small list of its parts' types is replaced, the other parts are copied over as they are
// packed (a large worksheet is never held in memory).
bool declareMacroEnabled(const QString &file, QString *error)
{
    const QByteArray name = QFile::encodeName(file);
    int code = 0;
    zip_t *zip = zip_open(name.constData(), 0, &code);
    if (!zip) {
        fail(error, QStringLiteral("The workbook written could not be read back: ") + file);
        return false;
    }
    const auto given = [&](const QString &why) {
        zip_discard(zip);
        fail(error, why);
        return false;
    };
    const zip_int64_t index = zip_name_locate(zip, "[Content_Types].xml", 0);
    zip_stat_t st;
    zip_stat_init(&st);
    // The list of types is a few hundred bytes; anything far larger is not one libxlsxwriter wrote.
    if (index < 0 || zip_stat_index(zip, zip_uint64_t(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || st.size > (1u << 20))
        return given(QStringLiteral("The workbook written does not name its main part: ") + file);
    QByteArray types(qsizetype(st.size), Qt::Uninitialized);
    zip_file_t *member = zip_fopen_index(zip, zip_uint64_t(index), 0);
    const zip_int64_t got = member ? zip_fread(member, types.data(), zip_uint64_t(types.size())) : -1;
    if (member) zip_fclose(member);
    const QByteArray plain = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
    if (got != types.size() || !types.contains(plain))
        return given(QStringLiteral("The workbook written does not name its main part: ") + file);
    types.replace(plain, "application/vnd.ms-excel.sheet.macroEnabled.main+xml");
    void *copy = std::malloc(size_t(types.size()));
    if (!copy) return given(reasonOf(LXW_ERROR_MEMORY_MALLOC_FAILED));
    std::memcpy(copy, types.constData(), size_t(types.size()));
    zip_source_t *source = zip_source_buffer(zip, copy, zip_uint64_t(types.size()), 1);
    if (!source) {
        std::free(copy);
        return given(QStringLiteral("The workbook could not be packed again: ") + file);
    }
    if (zip_file_replace(zip, zip_uint64_t(index), source, 0) != 0) {
        zip_source_free(source);
        return given(QStringLiteral("The workbook could not be packed again: ") + file);
    }
    // The library's reason names the system's (such as "No space left on device").
    if (zip_close(zip) != 0) {
        const QString why = QString::fromLocal8Bit(zip_strerror(zip));
        return given(QStringLiteral("The workbook could not be packed again (") + why + QStringLiteral("): ") + file);
    }
    return true;
}

bool readWhole(const QString &file, QByteArray &bytes, QString *error)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        fail(error, f.errorString());
        return false;
    }
    bytes = f.readAll();
    if (bytes.size() != f.size()) {
        fail(error, QStringLiteral("The workbook written could not be read back: ") + file);
        return false;
    }
    return true;
}

} // namespace workbook_writer

QByteArray TWorkbookWriter::Build(const TSheetStyle &style, const QVector<QStringList> &rows, int sheetCount, bool macroEnabled,
                                  QString *error)
{
    using namespace workbook_writer;
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/workbook-XXXXXX.xlsx"));
    if (!file.open()) {
        fail(error, QStringLiteral("No temporary file for the workbook: ") + file.errorString());
        return {};
    }
    QByteArray bytes;
    if (!writeFile(file.fileName(), style, rows, sheetCount, error)) return {};
    if (!(macroEnabled ? macroEnabledBytes(file.fileName(), bytes, error) : readWhole(file.fileName(), bytes, error))) return {};
    return bytes;
}

bool TWorkbookWriter::Save(const QString &path, const TSheetStyle &style, const QVector<QStringList> &rows, QString *error,
                           int sheetCount, TSheetWriteControl *control)
{
    using namespace workbook_writer;
    const bool macroEnabled = path.endsWith(QLatin1String(".xlsm"), Qt::CaseInsensitive);
    return ReplaceDurablyBy(
        path,
        [&](const QString &work, QString *why) {
            if (!writeFile(work, style, rows, sheetCount, why, control)) return false;
            // A stop asked while the file was being packed still keeps it from its name.
            if (control && control->Stop) {
                fail(why, stoppedReason());
                return false;
            }
            return !macroEnabled || declareMacroEnabled(work, why);
        },
        error);
}

struct TWorkbookStream::Impl {
    QString path, work;
    int sheetCount = 1;
    std::optional<workbook_writer::SheetWriter> writer;
    bool begun = false, finished = false;
};

TWorkbookStream::TWorkbookStream(const QString &path, const TSheetStyle &style, int sheetCount) : d_(std::make_unique<Impl>())
{
    d_->path = path;
    d_->sheetCount = sheetCount;
    d_->work = StartWorkCopy(path);
    d_->writer.emplace(d_->work, style);
}

TWorkbookStream::~TWorkbookStream()
{
    if (d_->finished) return;
    // The workbook is freed unwritten, and its work copy goes.
    d_->writer.reset();
    RemoveWorkCopy(d_->work);
}

bool TWorkbookStream::Begin(QString *error)
{
    // The file is written only once every row is in: a folder it cannot be written in is
    // told now, not after the rows.
    if (QFile work(d_->work); !work.exists()) {
        if (!work.open(QIODevice::WriteOnly)) {
            fail(error, QStringLiteral("The workbook could not be written: ") + work.errorString() + QStringLiteral(": ") + d_->path);
            return false;
        }
        KeepOpenFilePrivate(work.handle(), d_->work);
    }
    d_->begun = d_->writer->open(d_->sheetCount, error);
    return d_->begun;
}

bool TWorkbookStream::Add(const QStringList &cells, QString *error) { return d_->begun && d_->writer && d_->writer->add(cells, error); }

int TWorkbookStream::Rows() const { return d_->writer ? d_->writer->rows() : 0; }

bool TWorkbookStream::Finish(QString *error, TSheetWriteControl *control)
{
    using namespace workbook_writer;
    if (!d_->begun || !d_->writer) return fail(error, QStringLiteral("The workbook could not be written: ") + stoppedReason()), false;
    if (control) control->RowsWritten = d_->writer->rows();
    const bool packed = d_->writer->close(error);
    d_->writer.reset();
    d_->finished = true;
    const auto giveUp = [this] {
        RemoveWorkCopy(d_->work);
        return false;
    };
    if (!packed) return giveUp();
    // A stop asked while the file was being packed still keeps it from its name.
    if (control && control->Stop) return failedWrite(error, stoppedReason()), giveUp();
    if (d_->path.endsWith(QLatin1String(".xlsm"), Qt::CaseInsensitive) && !declareMacroEnabled(d_->work, error)) return giveUp();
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
