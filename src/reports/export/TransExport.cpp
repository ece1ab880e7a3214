#include "reports/export/TransExport.h"

#include "platform/LocalInsert.h"

#include "platform/PrivateFile.h"

#include "comm/trans/RawExport.h"
#include "comm/trans/TransLookup.h"
#include "core/Conversions.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/LongWork.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/Clock.h"
#include "platform/Compat.h"
#include "platform/Database.h"
#include "platform/DurableFile.h"
#include "platform/MessageBox.h"
#include "platform/Workbook.h"
#include "reports/access/AccessReport.h"
#include "reports/access/TableFile.h"
#include "reports/export/DbfFile.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QSqlError>
#include <QUuid>

#include <atomic>
#include <cstdio>

namespace transexport {

// The column names of the fields: local tables, server table.
const char *const LocalColumns[ExportFieldCount] = {"SeqNo", "Time",  "Card No", "Date",  "Device Name", "Location",   "Name",      "Staff No",
                                                    "User1", "User2", "User3",   "User4", "Trans Code",  "Trans Text", "Type"};
const char *const ServerColumns[ExportFieldCount] = {"seqno", "time",  "card_no", "date",  "device_name", "location",   "name",      "staff_no",
                                                     "user1", "user2", "user3",   "user4", "trans_code",  "trans_text", "type"};
// The server statement's columns of the six filters.
const char *const FilterColumns[6] = {"staff_no", "device_name", "card_no", "name", "user1", "user2"};

// Left-aligned in n characters; a longer value whole.
QString pad(const QString &v, int n) { return v.leftJustified(n, QLatin1Char(' '), false); }
// Cut to n and padded to n; a character of two UTF-16 units is never split.
QString cutPad(const QString &v, int n)
{
    qsizetype keep = std::min<qsizetype>(v.size(), n);
    if (keep > 0 && keep < v.size() && v.at(keep - 1).isHighSurrogate()) --keep;
    return v.left(keep).leftJustified(n, QLatin1Char(' '));
}
QString quoted(const QString &v) { return QLatin1Char('"') + QString(v).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"'); }

QString twoDigits(int v) { return QString(QChar(u'0' + v / 10 % 10)) + QChar(u'0' + v % 10); }

// A date "yyyy" sep "MM" sep "dd" (no separator when sep is null) and a time "HH:mm:ss" made
// of their digits, as the formats give them, into a buffer of the caller's: neither a format
// read nor a text made for every row. Null when invalid.
QStringView dateDigitsInto(std::array<QChar, 10> &to, const QDate &d, QChar sep)
{
    if (!d.isValid()) return {};
    const int y = d.year();
    const int div[4] = {1000, 100, 10, 1};
    size_t n = 0;
    for (int v : div) to[n++] = QChar(char16_t(u'0' + y / v % 10));
    if (!sep.isNull()) to[n++] = sep;
    to[n++] = QChar(char16_t(u'0' + d.month() / 10));
    to[n++] = QChar(char16_t(u'0' + d.month() % 10));
    if (!sep.isNull()) to[n++] = sep;
    to[n++] = QChar(char16_t(u'0' + d.day() / 10));
    to[n++] = QChar(char16_t(u'0' + d.day() % 10));
    return QStringView(to.data(), qsizetype(n));
}
QStringView timeDigitsInto(std::array<QChar, 8> &to, const QTime &t)
{
    if (!t.isValid()) return {};
    const int parts[3] = {t.hour(), t.minute(), t.second()};
    for (int i = 0; i < 3; ++i) {
        to[size_t(i * 3)] = QChar(u'0' + parts[i] / 10 % 10);
        to[size_t(i * 3 + 1)] = QChar(u'0' + parts[i] % 10);
        if (i < 2) to[size_t(i * 3 + 2)] = QLatin1Char(':');
    }
    return QStringView(to.data(), 8);
}

QTime parseTime(QString t)
{
    t = t.trimmed();
    if (t.contains(QLatin1Char(':'))) {
        if (t.size() >= 5 && t.at(2) == QLatin1Char(':')) {
            const int h = DigitsAt(t, 0, 2), m = DigitsAt(t, 3, 2);
            const int s = t.size() >= 8 && t.at(5) == QLatin1Char(':') ? DigitsAt(t, 6, 2) : 0;
            if (h >= 0 && m >= 0 && s >= 0) return QTime(h, m, s);
        }
        const QTime v = QTime::fromString(t.left(8), QStringLiteral("HH:mm:ss"));
        return v.isValid() ? v : QTime::fromString(t.left(5), QStringLiteral("HH:mm"));
    }
    const int h = t.mid(0, 2).toInt(), m = t.mid(2, 2).toInt(), s = t.size() >= 6 ? t.mid(4, 2).toInt() : 0;
    return QTime(h, m, s);
}

// A sequence number as a number: whole where it is whole, else with its fraction (the local
// tables number by time stamp); a text that is no number stays text.
QVariant seqNumber(const QString &v)
{
    bool ok = false;
    const qlonglong whole = v.trimmed().toLongLong(&ok);
    if (ok) return whole;
    const double real = v.trimmed().toDouble(&ok);
    return ok ? QVariant(real) : QVariant(v);
}

QDate parseDate(const QString &d) { return ReadStoredDate(d); }

// The writers' progress through the station's one long-work routine: the count at most
// about ten times a second, however fast the rows come; false once the person cancelled.
class ProgressGate {
public:
    explicit ProgressGate(const TExportOptions &o)
    {
        if (o.Progress) work_.Progress = [&o](qint64 n, qint64) { o.Progress(int(n)); };
        work_.Cancelled = o.Cancelled;
    }
    bool operator()(int n) { return work_.Step(n); }

private:
    TLongWork work_;
};

TExportResult cancelled()
{
    TExportResult r;
    r.Cancelled = true;
    r.Error = QStringLiteral("Cancelled");
    return r;
}

// The work copy's last writes, its sync to disk and its rename take a while for a large
// file: with a window showing the work they run on a thread aside, the window's events going
// on meanwhile (the count shown at the work's pace).
bool commitAside(QSaveFile &f, const TExportOptions &o, int count, QString *why)
{
    if (!o.Progress) return CommitWhole(f, why);
    bool ok = false;
    RunAside([&] { ok = CommitWhole(f, why); }, [&] { o.Progress(count); });
    return ok;
}

QString cannotWrite(const QString &path, const QString &why) { return QStringLiteral("Cannot write ") + QDir::toNativeSeparators(path) + QStringLiteral(": ") + why; }

// Streams the written lines to a work copy that replaces the target only when complete.
// The writer sees every write whole or failed (a disk that fills up fails it with the
// system's reason).
TExportResult toFile(const QString &path, const TExportOptions &o, const std::function<int(QIODevice &)> &write)
{
    TExportResult r;
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        r.Error = cannotWrite(path, f.errorString());
        return r;
    }
    KeepOpenFilePrivate(f.handle(), path);
    TWholeWrites out(f);
    int n = 0;
    try {
        n = write(out);
    } catch (const EExportStopped &) {
        n = ExportCancelled;
    } catch (...) {
        f.cancelWriting();
        throw;
    }
    if (n == ExportCancelled) {
        f.cancelWriting();
        return cancelled();
    }
    if (n < 0 || f.error() != QFileDevice::NoError) {
        r.Error = cannotWrite(path, out.errorString() != QLatin1String("Unknown error") ? out.errorString() : FileFailureText(f, 0));
        f.cancelWriting();
        return r;
    }
    QString why;
    if (!commitAside(f, o, n, &why)) {
        r.Error = cannotWrite(path, why);
        return r;
    }
    r.Ok = true;
    r.Count = n;
    return r;
}

// Lines gathered in one text and written a stretch at a time, rather than a conversion and
// a write for every line.
class LineBuffer {
public:
    explicit LineBuffer(QIODevice &out) : out_(out) { text_.reserve(FlushAt + 512); }
    QString &Text() { return text_; }
    // After each line: its end, and the stretch written once it is long enough.
    bool EndLine()
    {
        text_ += QLatin1String("\r\n");
        return text_.size() < FlushAt || Flush();
    }
    bool Flush()
    {
        const QByteArray b = text_.toUtf8();
        text_.resize(0);
        return out_.write(b) == b.size();
    }

private:
    static constexpr qsizetype FlushAt = 32768;
    QIODevice &out_;
    QString text_;
};

// The rows a line writer takes, each appended as its line by lineOf (false for a row that
// makes no line); -1 on a failed write.
int writeLines(TExportSource &src, const TExportOptions &o, QIODevice &out, const std::function<bool(const TExportRow &, QString &)> &lineOf)
{
    src.Rewind();
    int n = 0;
    ProgressGate progress(o);
    LineBuffer lines(out);
    TExportRow row;
    while (src.Next(row)) {
        if (IsPinEntryRow(row)) continue;
        if (!lineOf(row, lines.Text())) continue;
        if (!lines.EndLine()) return -1;
        ++n;
        if (!progress(n)) return ExportCancelled;
    }
    return lines.Flush() ? n : -1;
}

// v in a column of the fixed layout, n bytes of the file (UTF-8) wide: cut before the first
// character that would not fit whole, so no value runs into the next column; line ends and
// other control characters are written as blanks; filled with blanks to n bytes.
void appendColumn(QString &out, const QString &v, int n)
{
    int used = 0;
    for (qsizetype i = 0; i < v.size();) {
        char32_t c = v.at(i).unicode();
        qsizetype units = 1;
        if (v.at(i).isHighSurrogate() && i + 1 < v.size() && v.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(v.at(i), v.at(i + 1));
            units = 2;
        }
        const int bytes = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        if (used + bytes > n) break;
        if (c < 0x20 || c == 0x7F) out.append(QLatin1Char(' '));
        else out.append(v.constData() + i, units);
        used += bytes;
        i += units;
    }
    for (; used < n; ++used) out.append(QLatin1Char(' '));
}
void appendTwoDigits(QString &out, int v)
{
    out.append(QChar(u'0' + v / 10 % 10));
    out.append(QChar(u'0' + v % 10));
}
// A date in a format of the settings, made once for each day rather than for every row.
const QString &formattedDay(const QString &format, const QDate &day, bool noZone)
{
    thread_local QString lastFormat, text;
    thread_local QDate lastDay;
    thread_local bool lastNoZone = false;
    if (day != lastDay || format != lastFormat || noZone != lastNoZone || text.isNull()) {
        text = noZone ? FormatDateTime(format, QDateTime(day, QTime(0, 0), Qt::UTC)) : FormatDateTime(format, day);
        lastFormat = format;
        lastDay = day;
        lastNoZone = noZone;
    }
    return text;
}

} // namespace transexport

using namespace transexport;

QString ExportSelectedCodes(const QString &transSelect)
{
    QString out;
    for (int i = 0; i < 30 && i < transSelect.size(); ++i)
        if (transSelect.at(i) == QLatin1Char('1')) out += TransCodeLetters.at(i);
    if (transSelect.mid(0, 1) == QLatin1String("1")) out += QStringLiteral("mnop");
    if (transSelect.mid(9, 1) == QLatin1String("1")) out += QStringLiteral("qrst");
    return out.left(80);
}

bool IsPinEntryRow(const TExportRow &row) { return row[TExportField::Name].trimmed() == QLatin1String("Pin Code Entry"); }

// ---- selection ----

TExportSource::TExportSource(StationDb &db, TExportSelection selection) : db_(db), sel_(std::move(selection))
{
    server_ = DBType == QLatin1String("S");
}

TExportSource::~TExportSource() = default;

void TExportSource::ReadOnly(std::initializer_list<TExportField> fields)
{
    wanted_.fill(false);
    for (TExportField f : fields) wanted_[size_t(f)] = true;
    // The selection's own checks read these.
    for (TExportField f : {TExportField::Date, TExportField::Time, TExportField::DeviceName, TExportField::User1, TExportField::Name})
        wanted_[size_t(f)] = true;
}

void TExportSource::runQuery()
{
    done_ = false;
    reader_.reset();
    batch_ = {};
    batchAt_ = 0;
    if (server_) {
        startServer();
        return;
    }
    // The local kind a day at a time: each day's rows come sorted by a statement of their
    // own (through each table's time key; a table from before the time key is sorted whole
    // on the reader's connection), the first row without a wait for the whole range's sort.
    QList<TAsideRows::Statement> days;
    if (!local_.Sql.isEmpty()) {
        for (QDate d = sel_.From; d <= sel_.To; d = d.addDays(1)) {
            QVariantMap p = local_.Params;
            TTransMerge::LimitToDay(p, d);
            days << TAsideRows::Statement{local_.Sql, p};
        }
    } else {
        days << TAsideRows::Statement{QStringLiteral("select * from ") + TTransMerge::WorkTable() + QStringLiteral(" order by \"Date\", \"Time\", \"SeqNo\", rowid"), {}};
    }
    startReader(days, LocalColumns);
}

void TExportSource::startReader(const QList<TAsideRows::Statement> &statements, const char *const *columns)
{
    // The fields in their order, those not wanted left empty. The statements run one after
    // the other in one read of the database: the local kind's read is begun before the
    // reader is made, so its rows are those stored when the export began, whatever the
    // station stores, changes or removes meanwhile.
    TAsideRows::Shape shape;
    for (int i = 0; i < ExportFieldCount; ++i) shape.Columns << (wanted_[size_t(i)] ? QLatin1String(columns[i]) : QString());
    shape.Trimmed = true;
    shape.OneRead = true;
    reader_ = std::make_unique<TAsideRows>(db_.Database1.Handle(), statements, shape);
}

void TExportSource::startServer()
{
    // The whole range by one statement in the order of the day-and-time index; every bound
    // value is bound, never joined into the text.
    QStringList columns;
    for (int i = 0; i < ExportFieldCount; ++i)
        if (wanted_[size_t(i)]) columns << QLatin1String(ServerColumns[i]);
    QString sql = QStringLiteral("select ") + columns.join(QStringLiteral(", "))
                  + QStringLiteral(" from trans where date >= :d1 and date <= :d2 and time >= :t1 and time <= :t2");
    QVariantMap p{{QStringLiteral(":d1"), sel_.From.toString(QStringLiteral("yyyyMMdd"))},
                  {QStringLiteral(":d2"), sel_.To.toString(QStringLiteral("yyyyMMdd"))},
                  {QStringLiteral(":t1"), WindowStartTime(sel_.FromTime).toString(QStringLiteral("HHmmss"))},
                  {QStringLiteral(":t2"), WindowEndTime(sel_.ToTime).toString(QStringLiteral("HHmmss"))}};
    for (int i = 0; i < 6; ++i) {
        if (sel_.Filters.From[size_t(i)].isEmpty()) continue;
        const QString col = QLatin1String(FilterColumns[i]);
        sql += QStringLiteral(" and %1 >= :f%2a and %1 <= :f%2b").arg(col).arg(i);
        p.insert(QStringLiteral(":f%1a").arg(i), sel_.Filters.From[size_t(i)]);
        p.insert(QStringLiteral(":f%1b").arg(i), sel_.Filters.To[size_t(i)]);
    }
    sql += QStringLiteral(" order by date, time, seqno");
    DText(30, QStringLiteral("Export: ") + sql);
    startReader({{sql, p}}, ServerColumns);
}

bool TExportSource::nextRaw(std::array<QString, ExportFieldCount> &fields)
{
    while (batchAt_ >= batch_.Rows()) {
        batchAt_ = 0;
        // The window's events run while the rows are awaited; a cancel ends the wait, and is
        // heard at each batch too.
        const TAsideRows::Got got = reader_->TakeBlock(batch_, 50);
        if (got == TAsideRows::Got::End) {
            batch_ = {};
            if (!reader_->Error().isEmpty()) throw EDatabaseError(reader_->Error());
            return false;
        }
        if (got == TAsideRows::Got::NotYet) {
            batch_ = {};
            if (Waiting) Waiting();
        }
        if (Cancelled && Cancelled()) throw EExportStopped();
    }
    // Each field takes its value into the text it already holds: a row read after another
    // makes no new texts.
    const size_t row = batchAt_++;
    for (size_t i = 0; i < size_t(ExportFieldCount); ++i) {
        QString &to = fields[i];
        if (batch_.IsNull(row, i)) {
            if (!to.isNull()) to = QString();
            continue;
        }
        const QStringView v = batch_.Value(row, i);
        if (v.isEmpty()) {
            to = QStringLiteral("");
            continue;
        }
        to.resize(v.size());
        std::copy(v.begin(), v.end(), to.data());
    }
    return true;
}

bool TExportSource::Open()
{
    havePending_ = false;
    local_ = {};
    readAny_ = false;
    if (!server_) {
        TTransMerge merge(db_);
        merge.SaveFn = DataFolder() + QStringLiteral("AcReport.db");
        merge.BkStatus = MergeStatus;
        DText(0, QStringLiteral("Dpt:") + sel_.Filters.From[size_t(TMergeFilter::Department)] + QLatin1Char(',')
                     + sel_.Filters.To[size_t(TMergeFilter::Department)]);
        // The day tables are read where they are, by one ordered statement; only a range of
        // more tables than one statement reads is gathered in the work table first. A day
        // table from before the time key is sorted whole, on the reader's connection.
        merge.Work.Progress = [this](qint64, qint64) {
            if (Waiting) Waiting();
        };
        merge.Work.Cancelled = Cancelled;
        QStringList only;
        for (int i = 0; i < ExportFieldCount; ++i)
            if (wanted_[size_t(i)]) only << QLatin1String(LocalColumns[i]);
        local_ = merge.MergedRows(sel_.From, sel_.To, sel_.Filters, only);
        if (merge.Cancelled) throw EExportStopped();
        if (local_.Sql.isEmpty() && merge.BkTrans(sel_.From, sel_.To, sel_.Filters) == 0) return false;
    }
    runQuery();
    // The first row waits for the first writer, so an export reads the selection once.
    havePending_ = readRow(first_);
    if (!server_ && !local_.Sql.isEmpty() && !readAny_) MsgBox::Inform(QString(), InIntern(581, QStringLiteral("No Data")));
    consumed_ = false;
    return havePending_;
}

void TExportSource::Rewind()
{
    if (!consumed_) return;
    runQuery();
    havePending_ = readRow(first_);
    consumed_ = false;
}

bool TExportSource::readRow(TExportRow &row)
{
    if (!reader_ || done_) return false;
    while (nextRaw(row.F)) {
        readAny_ = true;
        row.Day = parseDate(row.F[size_t(TExportField::Date)]);
        row.At = parseTime(row.F[size_t(TExportField::Time)]);
        // The rows come in date order: the first after the range ends the selection.
        if (row.Day.isValid() && row.Day > sel_.To) break;
        if (!row.Day.isValid() || row.Day < sel_.From) continue;
        if (row.At < WindowStartTime(sel_.FromTime) || row.At > WindowEndTime(sel_.ToTime)) continue;
        // The operator's own departments and controllers, each one of the list: a department
        // that sorts between two of his is not his.
        if (sel_.LimitDepartments && !sel_.Departments.contains(row[TExportField::User1])) continue;
        if (sel_.LimitControllers && !sel_.Controllers.contains(row[TExportField::DeviceName])) continue;
        return true;
    }
    done_ = true;
    return false;
}

bool TExportSource::Next(TExportRow &row)
{
    consumed_ = true;
    if (havePending_) {
        row = first_;
        havePending_ = false;
        return true;
    }
    return readRow(row);
}

// ---- layouts ----

TExportOptions TExportOptions::FromSettings()
{
    TExportOptions o;
    const auto &a = IniCfg.AccessReport;
    o.Codes = ExportSelectedCodes(a.TransSelect);
    o.ExportDateFormat = a.ExportDateFormat;
    o.ASCDateFormat = a.ASCDateFormat;
    o.ASCTimeFormat = a.ASCTimeFormat;
    o.ASCNameSize = a.ASCNameSize;
    o.DorarazTrans = a.DorarazTrans;
    o.CommaDelimited = a.CommaDelimited;
    o.KamuLan3Format = a.KamuLan3Format;
    o.AccessLevelField = a.AccessLevelField;
    o.TranExportXDate = a.TranExportXDate;
    o.TranExportXQ = a.TranExportXQ;
    o.DatWithDoorNumber = IniCfg.Options.ExportDATwithDoorNumber;
    o.Debug = DebugOn;
    return o;
}

QString TransExportAscLine(const TExportRow &row, const TExportOptions &o, bool server)
{
    QString line;
    AppendTransExportAscLine(line, row, o, server);
    return line;
}

void AppendTransExportAscLine(QString &out, const TExportRow &row, const TExportOptions &o, bool server)
{
    if (!o.KamuLan3Format && !o.CommaDelimited) {
        // The fixed columns, appended where they go without a text of each their own.
        const bool cut = o.DorarazTrans;
        const int wide = cut ? 8 : 12, wider = cut ? 8 : 25;
        appendColumn(out, row[TExportField::DeviceName], wide);
        if (server) {
            if (!o.ASCDateFormat.isEmpty()) out += formattedDay(o.ASCDateFormat, row.Day, false);
            else if (row.Day.isValid()) {
                appendTwoDigits(out, row.Day.day());
                out.append(QLatin1Char('/'));
                appendTwoDigits(out, row.Day.month());
                out.append(QLatin1Char('/'));
                const int y = row.Day.year();
                if (y >= 0 && y <= 9999) {
                    appendTwoDigits(out, y / 100);
                    appendTwoDigits(out, y % 100);
                } else out += QString::number(y).rightJustified(4, QLatin1Char('0'));
            }
            if (!o.ASCTimeFormat.isEmpty()) out += FormatDateTime(o.ASCTimeFormat, QDateTime(row.Day, row.At));
            else if (row.At.isValid()) {
                appendTwoDigits(out, row.At.hour());
                out.append(QLatin1Char(':'));
                appendTwoDigits(out, row.At.minute());
            }
        } else {
            // Formatted as a date of no zone: a local one would ask the zone rules.
            out += formattedDay(o.ExportDateFormat, row.Day, true);
            if (row.At.isValid()) {
                appendTwoDigits(out, row.At.hour());
                appendTwoDigits(out, row.At.minute());
            }
        }
        // A card of ten digits (the long-card option) is written whole: its digits are the
        // card, and every line of such a station has as many.
        const QString &card = row[TExportField::CardNo];
        appendColumn(out, card, std::max<int>(6, int(card.size())));
        const QString &name = row[TExportField::Name];
        appendColumn(out, name, server && o.ASCNameSize >= 1 ? o.ASCNameSize : 20);
        appendColumn(out, row[TExportField::StaffNo], 12);
        appendColumn(out, row[TExportField::User1], wider);
        appendColumn(out, row[TExportField::User2], wider);
        out += row[TExportField::TransCode];
        return;
    }
    QString device = row[TExportField::DeviceName], user1 = row[TExportField::User1], user2 = row[TExportField::User2];
    if (o.DorarazTrans) {
        device = cutPad(device, 8);
        user1 = cutPad(user1, 8);
        user2 = cutPad(user2, 8);
    } else {
        device = pad(device, 12);
        user1 = pad(user1, 25);
        user2 = pad(user2, 25);
    }
    QString date, time, name;
    if (server) {
        date = o.ASCDateFormat.isEmpty() ? (row.Day.isValid() ? twoDigits(row.Day.day()) + QLatin1Char('/') + twoDigits(row.Day.month()) + QLatin1Char('/')
                                                                      + QString::number(row.Day.year()).rightJustified(4, QLatin1Char('0'))
                                                                : QString())
                                         : FormatDateTime(o.ASCDateFormat, row.Day);
        time = o.ASCTimeFormat.isEmpty() ? (row.At.isValid() ? twoDigits(row.At.hour()) + QLatin1Char(':') + twoDigits(row.At.minute()) : QString())
                                         : FormatDateTime(o.ASCTimeFormat, QDateTime(row.Day, row.At));
        name = o.ASCNameSize >= 1 ? cutPad(row[TExportField::Name], o.ASCNameSize) : pad(row[TExportField::Name], 20);
    } else {
        // Formatted as a date and time of no zone: a local one would ask the zone rules for
        // every row.
        date = FormatDateTime(o.ExportDateFormat, QDateTime(row.Day, QTime(0, 0), Qt::UTC));
        time = row.At.isValid() ? twoDigits(row.At.hour()) + twoDigits(row.At.minute()) : QString();
        name = pad(row[TExportField::Name], 20);
    }
    const QString card = pad(row[TExportField::CardNo], 6), staff = pad(row[TExportField::StaffNo], 12), code = row[TExportField::TransCode];
    if (o.KamuLan3Format) {
        // The code has a column of its own: a text that repeats it ("0 Valid Entry") loses
        // that lead, any other text stays whole.
        QString text = code.isEmpty() ? QString() : GetTranStr(code.at(0));
        if (!code.isEmpty() && text.startsWith(code.at(0) + QStringLiteral(" "))) text = text.mid(2);
        out += QStringList{quoted(device), quoted(row.Day.toString(QStringLiteral("yyyyMMdd"))), quoted(time), quoted(card), quoted(staff), quoted(name),
                           quoted(user1), quoted(user2), quoted(code), quoted(text)}
                   .join(QLatin1Char(','));
        return;
    }
    out += QStringList{quoted(device), quoted(date), quoted(time), quoted(card), quoted(name), quoted(staff), quoted(user1), quoted(user2), quoted(code)}
               .join(QLatin1Char(','));
}

QString GetDoorNumber(const QString &device, const std::function<int(const QString &)> &unitOf)
{
    try {
        const int unit = unitOf ? std::max(0, unitOf(device)) : 0;
        return QStringLiteral("%1").arg(unit, 2, 10, QLatin1Char('0')).left(2);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Exporttr.GetDoorNumber> ") + QString::fromLocal8Bit(e.what()));
        return QStringLiteral("00");
    }
}

QString AttendanceDatLine(const TExportRow &row, const TExportOptions &o)
{
    const QChar code = row.Code();
    if (code != QLatin1Char('0') && code != QLatin1Char('9')) return {};
    if (IsPinEntryRow(row)) return {};
    const QString door = o.DatWithDoorNumber ? GetDoorNumber(row[TExportField::DeviceName], o.UnitOf) : QStringLiteral("01");
    return door + row.Day.toString(QStringLiteral("ddMMyy")) + row.At.toString(QStringLiteral("HHmm")) + pad(row[TExportField::CardNo], 6)
           + QStringLiteral("000") + (code == QLatin1Char('9') ? QLatin1Char('>') : QLatin1Char('<'));
}

// ---- line writers ----

int WriteTransText(TExportSource &src, const TExportOptions &o, QIODevice &out)
{
    if (o.Debug) DText(0, QStringLiteral("ExportText Entry"));
    const bool server = src.Server();
    return writeLines(src, o, out, [&](const TExportRow &row, QString &text) {
        if (row.Code().isNull() || !o.Codes.contains(row.Code())) return false;
        AppendTransExportAscLine(text, row, o, server);
        return true;
    });
}

int WriteAttendanceDat(TExportSource &src, const TExportOptions &o, QIODevice &out)
{
    if (o.Debug) DText(0, QStringLiteral("ExportDAT Entry"));
    return writeLines(src, o, out, [&](const TExportRow &row, QString &text) {
        const QString line = AttendanceDatLine(row, o);
        text += line;
        return !line.isEmpty();
    });
}

int WriteCustomDat(TExportSource &src, const TExportOptions &o, QIODevice &out)
{
    return writeLines(src, o, out, [&](const TExportRow &row, QString &text) {
        const QChar code = row.Code();
        if (code != QLatin1Char('0') && code != QLatin1Char('9')) return false;
        QString line;
        if (!FormatRaw(QStringLiteral("01"), row[TExportField::StaffNo], pad(row[TExportField::CardNo], 6), code, row.Day, row.At, line)) return false;
        text += line;
        return !line.isNull();
    });
}

TExportResult ExportText(TExportSource &src, const TExportOptions &o, const QString &path)
{
    return toFile(path, o, [&](QIODevice &out) { return WriteTransText(src, o, out); });
}

TExportResult ExportDAT(TExportSource &src, const TExportOptions &o, const QString &path)
{
    return toFile(path, o, [&](QIODevice &out) { return WriteAttendanceDat(src, o, out); });
}

TExportResult ExportCustomDAT(TExportSource &src, const TExportOptions &o, const QString &path)
{
    return toFile(path, o, [&](QIODevice &out) { return WriteCustomDat(src, o, out); });
}

// ---- spreadsheet ----

QStringList ExportSheetHeadings(const TExportOptions &o)
{
    return {InIntern(67, QStringLiteral("Device Name")), InIntern(68, QStringLiteral("Date")),  InIntern(69, QStringLiteral("Time")),
            InIntern(70, QStringLiteral("Card Number")), InIntern(75, QStringLiteral("Name")),  InIntern(71, QStringLiteral("Staff Number")),
            InIntern(72, QStringLiteral("Department")),
            o.AccessLevelField ? InIntern(26, QStringLiteral("Accessibility")) : InIntern(73, QStringLiteral("Position")),
            InIntern(74, QStringLiteral("Transaction")), InIntern(493, QStringLiteral("Tran.Code"))};
}

QVector<double> ExportSheetWidths() { return {12, 10, 6, 12, 25, 12, 14, 18, 25}; }

QStringList ExportSheetCells(const TExportRow &row, const TExportOptions &o, bool server)
{
    const QString date = server || o.TranExportXDate.isEmpty() ? row.Day.toString(QStringLiteral("dd/MM/yyyy")) : FormatDateTime(o.TranExportXDate, row.Day);
    return {pad(row[TExportField::DeviceName], 12), date, row.At.toString(QStringLiteral("HH:mm")), pad(row[TExportField::CardNo], 6),
            pad(row[TExportField::Name], 20),        pad(row[TExportField::StaffNo], 12), pad(row[TExportField::User1], 25),
            pad(row[TExportField::User2], 25),       DecodeTrans(row[TExportField::TransCode]), row[TExportField::TransCode]};
}

TExportResult ExportExcel(TExportSource &src, const TExportOptions &o, const QString &path)
{
    TExportResult r;
    try {
        TSheetStyle style;
        style.headers = ExportSheetHeadings(o);
        style.widths = ExportSheetWidths();
        style.headerFont = 16777215; // white
        style.headerFill = 8388608;  // navy
        style.shadeEvenRows = true;
        style.shadeFont = 0;         // black
        style.shadeFill = 12632256;  // silver
        // "N" at positions 1 to 4 of TranExportXQ writes the date, time, card and staff
        // cells as values where their texts read as such.
        const QString q = o.TranExportXQ;
        const auto typed = [&q](int pos, TSheetCellKind kind) { return q.mid(pos, 1).compare(QLatin1String("N"), Qt::CaseInsensitive) == 0 ? kind : TSheetCellKind::Text; };
        style.kinds = {TSheetCellKind::Text,
                       typed(0, TSheetCellKind::Date),
                       typed(1, TSheetCellKind::Time),
                       typed(2, TSheetCellKind::Number),
                       TSheetCellKind::Text,
                       typed(3, TSheetCellKind::Number)};
        const bool server = src.Server();
        // A date in a format of the settings' own stays text.
        if (!server && !o.TranExportXDate.isEmpty()) style.kinds[1] = TSheetCellKind::Text;
        // The rows go to the workbook as they are read: however many there are, they are
        // never held together.
        TWorkbookStream sheet(path, style);
        QString error;
        if (!sheet.Begin(&error)) {
            r.Error = error;
            return r;
        }
        src.Rewind();
        ProgressGate progress(o);
        TExportRow row;
        int n = 0;
        while (src.Next(row)) {
            if (IsPinEntryRow(row)) continue;
            if (row.Code().isNull() || !o.Codes.contains(row.Code())) continue;
            if (!sheet.Add(ExportSheetCells(row, o, server), &error)) {
                r.Error = error;
                return r;
            }
            ++n;
            if (!progress(n)) return cancelled();
        }
        bool saved = false;
        TSheetWriteControl control;
        const auto finish = [&] { saved = sheet.Finish(&error, &control); };
        // Packing a large workbook takes seconds: with a window showing the work it runs
        // aside, the station going on and the window's Cancel heard meanwhile. A stop leaves
        // the file under the chosen name as it was.
        if (o.Progress)
            RunAside(finish, [&] {
                o.Progress(n);
                if (o.Cancelled && o.Cancelled()) control.Stop = true;
            });
        else
            finish();
        // A stop that came once the file was in place is too late: the workbook is written.
        if (!saved) {
            if (control.Stop) return cancelled();
            r.Error = error;
            return r;
        }
        r.Ok = true;
        r.Count = n;
    } catch (const EExportStopped &) {
        return cancelled();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<ExpExcel> ") + QString::fromLocal8Bit(e.what()));
        r.Error = QString::fromLocal8Bit(e.what());
    }
    return r;
}

// ---- table copies ----

TExportResult ExportDBF(TExportSource &src, const TExportOptions &o, const QString &path)
{
    if (o.Debug) DText(0, QStringLiteral("ExportDBF Entry"));
    return toFile(path, o, [&](QIODevice &out) {
        TDbfWriter dbf(out, TransDbfFields());
        if (!dbf.Begin(Date())) return -1;
        src.Rewind();
        int n = 0;
        ProgressGate progress(o);
        TExportRow row;
        std::array<QStringView, ExportFieldCount> values;
        std::array<QChar, 10> day;
        std::array<QChar, 8> time;
        while (src.Next(row)) {
            if (IsPinEntryRow(row)) continue;
            std::copy(row.F.cbegin(), row.F.cend(), values.begin());
            values[size_t(TExportField::Date)] = transexport::dateDigitsInto(day, row.Day, QChar());
            values[size_t(TExportField::Time)] = transexport::timeDigitsInto(time, row.At);
            if (!dbf.Add(values.data(), qsizetype(values.size()))) return -1;
            ++n;
            if (!progress(n)) return ExportCancelled;
        }
        return dbf.Finish() ? n : -1;
    });
}

TExportResult ExportDB(TExportSource &src, const TExportOptions &o, const QString &path)
{
    if (o.Debug) DText(0, QStringLiteral("ExportDB Entry"));
    TExportResult r;
    const QString temp = TableFileWorkName(path);
    const QString conn = QStringLiteral("exportdb-") + QUuid::createUuid().toString(QUuid::Id128);
    int n = 0;
    bool ok = false, stopped = false;
    // The work copy is private from its first byte, as every file of transactions.
    KeepFilePrivate(temp, QString(), true);
    {
        QSqlDatabase out = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn);
        out.setDatabaseName(temp);
        try {
            if (!out.open()) throw EDatabaseError(DbErrorText(out.lastError(), DbKind::Local));
            QSqlQuery q(out);
            QStringList cols, marks;
            for (int i = 0; i < ExportFieldCount; ++i) {
                const QString type = i == int(TExportField::SeqNo) ? QStringLiteral(" integer") : QStringLiteral(" text");
                cols << QLatin1Char('"') + QLatin1String(LocalColumns[i]) + QLatin1Char('"') + type;
                marks << QStringLiteral("?");
            }
            QString table = QFileInfo(path).completeBaseName();
            table = QLatin1Char('"') + table.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
            if (!q.exec(QStringLiteral("create table ") + table + QStringLiteral(" (") + cols.join(QLatin1Char(',')) + QLatin1Char(')')))
                throw EDatabaseError(DbErrorText(q.lastError(), DbKind::Local));
            if (!out.transaction()) throw EDatabaseError(DbErrorText(out.lastError(), DbKind::Local));
            // The rows go in through the engine's own statement, each value bound as what it is.
            TLocalInsert ins(out, QStringLiteral("insert into ") + table + QStringLiteral(" values (") + marks.join(QLatin1Char(',')) + QLatin1Char(')'));
            if (!ins.Ready()) throw EDatabaseError(DbErrorText(ins.Error(), DbKind::Local));
            src.Rewind();
            ProgressGate progress(o);
            TExportRow row;
            std::array<QChar, 10> day;
            std::array<QChar, 8> time;
            while (src.Next(row)) {
                if (IsPinEntryRow(row)) continue;
                for (int i = 0; i < ExportFieldCount; ++i) {
                    if (i == int(TExportField::SeqNo)) {
                        const QVariant seq = transexport::seqNumber(row.F[size_t(i)]);
                        if (seq.typeId() == QMetaType::LongLong) ins.Integer(i, seq.toLongLong());
                        else if (seq.typeId() == QMetaType::Double) ins.Real(i, seq.toDouble());
                        else ins.Text(i, row.F[size_t(i)]);
                    } else if (i == int(TExportField::Date) || i == int(TExportField::Time)) {
                        const QStringView v = i == int(TExportField::Date) ? transexport::dateDigitsInto(day, row.Day, QLatin1Char('-'))
                                                                           : transexport::timeDigitsInto(time, row.At);
                        if (v.isNull()) ins.Null(i);
                        else ins.Text(i, v);
                    } else {
                        ins.Text(i, row.F[size_t(i)]);
                    }
                }
                if (!ins.Run()) throw EDatabaseError(DbErrorText(ins.Error(), DbKind::Local));
                ++n;
                if (!progress(n)) {
                    stopped = true;
                    break;
                }
            }
            if (stopped) out.rollback();
            else if (QSqlError refused; !CommitLocal(out, &refused)) throw EDatabaseError(DbErrorText(refused, DbKind::Local));
            ok = !stopped;
        } catch (const EExportStopped &) {
            stopped = true;
            out.rollback();
        } catch (const std::exception &e) {
            r.Error = QString::fromLocal8Bit(e.what());
            out.rollback();
        }
        out.close();
    }
    QSqlDatabase::removeDatabase(conn);
    if (ok) {
        if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) != 0) {
            ok = false;
            r.Error = QStringLiteral("Cannot write ") + QDir::toNativeSeparators(path) + QStringLiteral(": ") + ErrnoText();
        }
    }
    if (!ok) {
        // The engine's journal goes with its file.
        RemoveTableFileWork(temp);
        return stopped ? cancelled() : r;
    }
    r.Ok = true;
    r.Count = n;
    return r;
}
