/*
 * Keeps the transaction lines on screen as a fixed grid of text cells: row 0 holds the titles,
 * rows 1 to LineCount the lines, oldest first. AppendOneLine adds at the end and pushes out the
 * oldest line when the grid is full; TranExists and ThisTranHasImage search back from the newest.
 * The rows leave as text in two ways: escaped for the station link, which TOnlineExtract::Parse
 * reads back, and with separators blanked for the screen file, which LoadOnlineScr reads back.
 * rowText_ keeps the escaped text of a row and has to move and be emptied together with rows_.
 * Changes are reported through the optional Changed hook.
 */
#include "comm/trans/OnlineLines.h"

#include "core/Conversions.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "platform/DurableFile.h"

#include <QFile>
#include <QStringDecoder>

namespace {
bool cctv() { return IniCfg.CCTV.Enable; }

// Pads on the left and never cuts: "5" at width 4 becomes three blanks and "5", while a longer
// text stays whole.
QString right(const QString &s, int width) { return s.rightJustified(width, QLatin1Char(' '), false); }

// Device of a row: column 0 from its sixth character.
QString deviceOf(const QString &c0) { return c0.mid(5); }

// Refuses control characters other than the tab, so a damaged file cannot bring them into the
// grid.
bool plainText(const QString &line)
{
    for (const QChar c : line)
        if (c.unicode() < 0x20 && c != QLatin1Char('\t')) return false;
    return true;
}
}

TOnlineLines::TOnlineLines()
{
    // Every row gets its full width now, so later code can index cells without checking the size.
    for (int r = 0; r < RowCount; ++r) rows_ << QStringList(MaxColumns);
    rowText_ = QStringList(RowCount);
    SetTitles({QStringLiteral("Device Name"), QStringLiteral("Date"), QStringLiteral("Time"), QStringLiteral("Staff#"),
               QStringLiteral("Card#"), QStringLiteral("Name"), QStringLiteral("Transaction          ")});
}

// The two extra columns count only with CCTV enabled; the rows themselves are MaxColumns wide
// either way.
int TOnlineLines::ColumnCount() { return cctv() ? 11 : 9; }

QString TOnlineLines::Cell(int row, int column) const
{
    if (row < 0 || row >= RowCount || column < 0 || column >= MaxColumns) return {};
    return rows_[row][column];
}

void TOnlineLines::SetTitles(const QStringList &titles)
{
    // value() gives an empty title where the list is too short.
    for (int c = 0; c < 7; ++c) rows_[0][c] = titles.value(c);
    changed();
}

QStringList TOnlineLines::Titles() const { return rows_[0].mid(0, 7); }

void TOnlineLines::changed() const
{
    if (Changed) Changed();
}

void TOnlineLines::AppendOneLine(const QString &device, const QString &date, const QString &time, const QString &staff,
                                 const QString &card, const QString &name, const QString &text, const QString &code,
                                 const QString &counter)
{
    try {
        // Row 0 is taken by the titles, so the grid is full at RowCount - 1 lines.
        if (LineCount < RowCount - 1) {
            ++LineCount;
        } else {
            // Full: every line moves up one row and the oldest is gone.
            rows_.removeAt(1);
            // After the removal LineCount is the end of the list, so the blank row becomes the
            // last one. rowText_ gets the same two steps, or the kept texts would belong to the
            // wrong rows.
            rows_.insert(LineCount, QStringList(MaxColumns));
            rowText_.removeAt(1);
            rowText_.insert(LineCount, QString());
        }
        const int row = LineCount;
        // deviceOf cuts these five blanks off again; the two must change together.
        cell(row, 0) = QStringLiteral("     ") + device;
        cell(row, 1) = date;
        cell(row, 2) = time;
        cell(row, 3) = staff;
        cell(row, 4) = card;
        cell(row, 5) = name;
        cell(row, 6) = text.leftJustified(TextWidth, QLatin1Char(' '), false);
        cell(row, 7) = code;
        // In the net edition a counter of "0" stands for no number yet: the line gets the next one
        // from 1 to 999, then 1 again. Any other counter is stored as it came.
        if (NetEdition && counter == QLatin1String("0")) {
            if (++LineCounter > 999) LineCounter = 1;
            cell(row, 8) = QString::number(LineCounter);
        } else {
            cell(row, 8) = counter;
        }
        cell(row, 9).clear();
        cell(row, 10).clear();
        if (cctv()) {
            cell(row, 9) = PendingCCTVKey;
            cell(row, 10) = PendingCCTVText;
        }
        changed();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<AppOneL>") + ExceptionText(e));
    }
}

// Compares just the first character of the code, because ThisTranHasImage lengthens that cell; a
// marked line must still be found by its plain code.
bool TOnlineLines::matches(int row, const QString &device, const QString &date, const QString &time, const QString &card,
                           const QString &code) const
{
    const QStringList &r = rows_[row];
    return deviceOf(r[0]) == device && r[1] == date && r[2] == time && r[4].trimmed() == card.trimmed() &&
           r[7].left(1) == code.left(1);
}

bool TOnlineLines::TranExists(const QString &device, const QString &date, const QString &time, const QString &card,
                              const QString &code, const QString &counter)
{
    try {
        // With a filter set, a line of another controller is reported as present although it was
        // never looked for.
        if (ControllerFilter != QLatin1String("_ALL_") && device != ControllerFilter) return true;
        for (int row = LineCount; row >= 1; --row) {
            if (!matches(row, device, date, time, card, code) || rows_[row][8].trimmed() != counter) continue;
            // A line already held still takes over the pending CCTV key and text.
            if (cctv()) {
                cell(row, 9) = PendingCCTVKey;
                cell(row, 10) = PendingCCTVText;
                changed();
            }
            return true;
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<>") + ExceptionText(e));
    }
    return false;
}

// Marks the newest matching line and stops. The counter is not compared, so of two otherwise equal
// lines the later one gets the image.
void TOnlineLines::ThisTranHasImage(const QString &device, const QString &date, const QString &time, const QString &card,
                                    const QString &code, const QString &imageKey)
{
    for (int row = LineCount; row >= 1; --row) {
        if (!matches(row, device, date, time, card, code)) continue;
        DText(0, QStringLiteral("Found - idx=") + QString::number(row));
        // The code is brought to four characters, then "I" and the key follow: "1" with key "55"
        // becomes "1   I55". Since the cell is cut to four first, a second image replaces the key
        // instead of adding to it.
        cell(row, 7) = rows_[row][7].left(4).leftJustified(4, QLatin1Char(' ')) + QLatin1Char('I') + imageKey;
        changed();
        return;
    }
}

QString TOnlineLines::GetLastRec() const { return RowKey(LineCount); }

QString TOnlineLines::RowKey(int row) const
{
    // The row is forced into 0 to LineCount. On an empty list GetLastRec therefore returns a key
    // made from the titles, not an empty string.
    const QStringList &r = rows_[qBound(0, row, LineCount)];
    QString key = right(r[0], 12) + right(r[1], 8) + right(r[2], 4) + right(r[4], 6) + r[7];
    if (cctv()) return key + right(r[8], 5) + r[9] + r[10];
    return key + r[8];
}

// One-way: "A,B;C" becomes "A B C", and the separators cannot be brought back. LinkCell is the
// reversible form.
QString TOnlineLines::ExtractCell(const QString &cell)
{
    // Most cells hold neither: they are shared, not copied.
    if (!cell.contains(QLatin1Char(',')) && !cell.contains(QLatin1Char(';'))) return cell;
    QString c = cell;
    c.replace(QLatin1Char(','), QLatin1Char(' '));
    c.replace(QLatin1Char(';'), QLatin1Char(' '));
    return c;
}

QString TOnlineLines::LinkCell(const QString &cell)
{
    // "%" has to be among the marks, or a cell that really contains "%2C" would come back as a
    // comma. "A,B" becomes "A%2CB" and "50%" becomes "50%25".
    static const QString marks = QStringLiteral("%,;\r\n");
    bool plain = true;
    for (const QChar c : cell)
        if (marks.contains(c)) plain = false;
    if (plain) return cell;
    QString out;
    out.reserve(cell.size() + 8);
    for (const QChar c : cell) {
        if (marks.contains(c)) out += QLatin1Char('%') + QString::number(c.unicode(), 16).rightJustified(2, QLatin1Char('0')).toUpper();
        else out += c;
    }
    return out;
}

// Undoes LinkCell in a single pass, so "%252C" gives "%2C" and is not decoded again. A "%" before
// anything but the five known codes stays as it is, as in "5%off".
QString TOnlineLines::CellOfLink(const QString &field)
{
    if (!field.contains(QLatin1Char('%'))) return field;
    QString out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const QString code = field.mid(i + 1, 2).toUpper();
        const char16_t c = field.at(i) != QLatin1Char('%') ? 0
                           : code == QLatin1String("25")   ? u'%'
                           : code == QLatin1String("2C")   ? u','
                           : code == QLatin1String("3B")   ? u';'
                           : code == QLatin1String("0D")   ? u'\r'
                           : code == QLatin1String("0A")   ? u'\n'
                                                           : 0;
        if (!c) {
            out += field.at(i);
            continue;
        }
        out += QChar(c);
        i += 2;
    }
    return out;
}

QString TOnlineLines::joinRows(int first, int last, int columns, bool link) const
{
    const auto lineText = [&](int row) {
        QString line;
        for (int c = 0; c < columns; ++c) {
            if (c) line += QLatin1Char(',');
            line += link ? LinkCell(rows_[row][c]) : ExtractCell(rows_[row][c]);
        }
        return line + QLatin1Char(';');
    };
    // The texts kept are those of the station link's full extract.
    const bool cached = link && columns == ColumnCount();
    // Switching CCTV changes the column count, and texts built with the old count must not be
    // mixed with new ones.
    if (cached && cacheColumns_ != columns) {
        rowText_ = QStringList(RowCount);
        cacheColumns_ = columns;
    }
    QString out;
    out.reserve(qMax(0, last - first + 1) * 128);
    for (int row = first; row <= last; ++row) {
        if (!cached) {
            out += lineText(row);
            continue;
        }
        // Empty means not built yet; a built text is never empty, as it ends in ";" at least.
        if (rowText_[row].isEmpty()) rowText_[row] = lineText(row);
        out += rowText_[row];
    }
    return out;
}

QString TOnlineLines::ExtractAllOnline() const { return joinRows(1, LineCount, ColumnCount(), true); }

// The lower bound of 1 keeps the title row out; a first row past LineCount gives an empty text.
QString TOnlineLines::ExtractOnlineFrom(int first) const { return joinRows(qMax(1, first), LineCount, ColumnCount(), true); }

// The last fifteen lines at most: with 20 lines, rows 6 to 20. These go out with blanked
// separators and without the CCTV columns.
QString TOnlineLines::ExtractForGorvalin() const { return joinRows(qMax(1, LineCount - 14), LineCount, 9, false); }

// The titles stay, and so does LineCounter: numbering goes on where it was.
void TOnlineLines::ClearTrans()
{
    for (int row = 1; row < RowCount; ++row) rows_[row] = QStringList(MaxColumns);
    rowText_ = QStringList(RowCount);
    LineCount = 0;
    changed();
}

bool TOnlineLines::SaveOnlineScr(const QString &path, QString *error) const
{
    QByteArray data;
    for (int row = 1; row <= LineCount; ++row) {
        QString line;
        // The ninth cell is followed by a comma too, so a reader finds an empty tenth piece;
        // LoadOnlineScr relies on that. The CCTV columns are not saved.
        for (int c = 0; c < 9; ++c) line += ExtractCell(rows_[row][c]) + QLatin1Char(',');
        data += line.toUtf8() + "\r\n";
    }
    return ReplaceDurably(path, data, error);
}

// Accepts dd/mm/yyyy and yyyy/mm/dd and writes the layout asked for: "31/12/2024" with ymd gives
// "2024/12/31". Only the shape is tested, so "99/99/2024" passes. On false, converted is left
// alone.
bool TOnlineLines::ConvertDate(const QString &date, bool ymd, QString &converted)
{
    auto digits = [&](int from, int count) {
        for (int i = from; i < from + count; ++i)
            if (!date.at(i).isDigit()) return false;
        return true;
    };
    // Has to come first: the fixed positions read below exist only in a text of ten characters.
    if (date.size() != 10) return false;
    const bool dayFirst = date.at(2) == QLatin1Char('/') && date.at(5) == QLatin1Char('/') && digits(0, 2) && digits(3, 2) && digits(6, 4);
    const bool yearFirst = date.at(4) == QLatin1Char('/') && date.at(7) == QLatin1Char('/') && digits(0, 4) && digits(5, 2) && digits(8, 2);
    if (!dayFirst && !yearFirst) return false;
    converted = date;
    if (ymd && dayFirst) converted = date.mid(6, 4) + QLatin1Char('/') + date.mid(3, 2) + QLatin1Char('/') + date.left(2);
    else if (!ymd && yearFirst) converted = date.mid(8, 2) + QLatin1Char('/') + date.mid(5, 2) + QLatin1Char('/') + date.left(4);
    return true;
}

// Replaces the lines held with those of the file and returns how many were taken. A missing, too
// large or unreadable file returns 0 before anything is cleared. Bad lines are logged and passed
// over one by one, and the rest still load.
int TOnlineLines::LoadOnlineScr(const QString &path)
{
    QFile f(path);
    if (!f.exists()) return 0;
    if (f.size() > MaxScrBytes) {
        DText(999, QStringLiteral("<LoadOLScr> file too large, not read: ") + path);
        return 0;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        DText(999, QStringLiteral("<LoadOLScr>") + f.errorString());
        return 0;
    }
    const QByteArray data = f.read(MaxScrBytes);
    f.close();
    // Lines are taken while the changes are held back; the window is told once at the end.
    const auto changedHook = std::exchange(Changed, nullptr);
    ClearTrans();
    int taken = 0, number = 0;
    const auto refuse = [&](const char *why, const QByteArray &line) {
        // The start of the line is logged as hex, since it may not be valid text.
        DText(999, QStringLiteral("<LoadOLScr> line ") + QString::number(number) + QStringLiteral(" passed over (") +
                       QLatin1String(why) + QStringLiteral("): ") + QString::fromLatin1(line.left(40).toHex()));
    };
    for (QByteArray raw : data.split('\n')) {
        // Counted before the blank-line test, so the number logged is the line's place in the
        // file.
        ++number;
        if (raw.endsWith('\r')) raw.chop(1);
        if (raw.isEmpty()) continue;
        if (raw.size() > MaxScrLine) {
            refuse("too long", raw);
            continue;
        }
        // A fresh decoder for each line keeps a bad byte in one from marking the next as faulty.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString line = utf8.decode(raw);
        if (utf8.hasError() || !plainText(line)) {
            refuse("not text", raw);
            continue;
        }
        QStringList pieces = line.split(QLatin1Char(','));
        pieces.removeLast(); // what follows the last comma
        if (pieces.size() != 9) {
            refuse(pieces.size() < 9 ? "fewer than nine fields" : "more than nine fields", raw);
            continue;
        }
        // Removes the five blanks stored before the device; AppendOneLine puts them back, and
        // without the trim they would grow by five with each save and load.
        for (QString &p : pieces) p = p.trimmed();
        QString date;
        if (!ConvertDate(pieces[1], YmdDates, date)) {
            refuse("date of neither layout", raw);
            continue;
        }
        // When the file has more lines than the grid, the earliest are pushed out again, yet they
        // still count as taken.
        AppendOneLine(pieces[0], date, pieces[2], pieces[3], pieces[4], pieces[5], pieces[6], pieces[7], pieces[8]);
        ++taken;
    }
    Changed = changedHook;
    changed();
    return taken;
}

QString TOnlineLines::RetainedFile() { return ExeDir + QStringLiteral("_OLSCR.TMP"); }

int TOnlineLines::LoadRetained() { return IniCfg.Options.RetainOnlineScr ? LoadOnlineScr(RetainedFile()) : 0; }

bool TOnlineLines::SaveRetained() const
{
    // With the option off nothing is written and that counts as success, so false always means a
    // failed save.
    if (!IniCfg.Options.RetainOnlineScr) return true;
    QString why;
    if (SaveOnlineScr(RetainedFile(), &why)) return true;
    DText(999, QStringLiteral("<SaveOLScr>") + why);
    return false;
}

// Brings the stored dates to the layout now set in YmdDates; a date in neither layout stays as it
// is.
void TOnlineLines::ConvertDates()
{
    for (int row = 1; row <= LineCount; ++row) {
        QString date;
        if (ConvertDate(rows_[row][1], YmdDates, date)) cell(row, 1) = date;
    }
    changed();
}

// Looks at the first character only, so a code with an image mark keeps its colour. Case matters:
// "M" is red at any setting, "m" only with one of the two options on.
bool TOnlineLines::IsRedCode(const QString &code)
{
    if (code.isEmpty()) return false;
    const QChar c = code.at(0);
    if (QStringLiteral("/1234678ADLMWX").contains(c)) return true;
    if (IniCfg.Options.OV9000Support) return QStringLiteral("mnopqR").contains(c);
    return IniCfg.QJ804.Enable && QStringLiteral("mn").contains(c);
}

// Splits a station's reply into lines of 9 fields, or 11 with the CCTV pair. A bad line is logged
// and counted in refused, and the next one starts clean. A reply over MaxBytes is dropped whole
// and counted as 1.
QList<TOnlineLine> TOnlineExtract::Parse(const QByteArray &reply, int *refused)
{
    QList<TOnlineLine> lines;
    int bad = 0;
    if (reply.size() > MaxBytes) {
        DText(30, QStringLiteral("TfrOnline: reply of ") + QString::number(reply.size()) + QStringLiteral(" bytes refused"));
        if (refused) *refused = 1;
        return lines;
    }
    const QString r = LinkText(reply);
    QStringList fields;
    QString field;
    bool overlong = false;
    // The first seven characters are not part of any field. Text after the last ";" is an
    // unfinished line and is dropped without being counted.
    for (qsizetype pos = 7; pos < r.size(); ++pos) {
        const QChar ch = r.at(pos);
        if (ch != QLatin1Char(',') && ch != QLatin1Char(';')) {
            // Characters past MaxField are not stored, which bounds the memory used; the flag then
            // has the whole line refused at its ";" rather than taken with a shortened field.
            if (field.size() < MaxField) field += ch;
            else overlong = true;
            continue;
        }
        // Trimmed before decoding, so a line break that was escaped at the edge of a cell
        // survives.
        fields << TOnlineLines::CellOfLink(field.trimmed());
        field.clear();
        if (ch == QLatin1Char(',')) {
            // A run of separators with no end is no line: it is cut off at the next ";".
            continue;
        }
        const auto refuse = [&](const QString &why) {
            ++bad;
            DText(30, QStringLiteral("TfrOnline: ") + why + QStringLiteral(" at ") + QString::number(pos + 1) + QStringLiteral(" : ") +
                          fields.join(QLatin1Char(',')).left(200));
        };
        if (fields.size() < 9) refuse(QStringLiteral("not enough fields"));
        else if (fields.size() != 9 && fields.size() != 11) refuse(QStringLiteral("fields out of place"));
        else if (overlong) refuse(QStringLiteral("field too long"));
        else if (lines.size() >= MaxRecords) refuse(QStringLiteral("too many lines"));
        else {
            TOnlineLine line{fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6], fields[7], fields[8], {}, {}, false};
            if (fields.size() == 11) {
                line.Extra1 = fields[9];
                line.Extra2 = fields[10];
                line.HasExtra = true;
            }
            lines << line;
        }
        fields.clear();
        overlong = false;
    }
    if (refused) *refused = bad;
    return lines;
}
