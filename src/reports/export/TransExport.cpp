#include "reports/export/TransExport.h"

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
#include "platform/MessageBox.h"
#include "platform/Workbook.h"
#include "reports/access/AccessReport.h"
#include "reports/export/DbfFile.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlRecord>
#include <QUuid>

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
// Cut to n and padded to n.
QString cutPad(const QString &v, int n) { return v.leftJustified(n, QLatin1Char(' '), true); }
QString quoted(const QString &v) { return QLatin1Char('"') + QString(v).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"'); }

QString twoDigits(int v) { return QString(QChar(u'0' + v / 10 % 10)) + QChar(u'0' + v % 10); }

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

// Streams the written lines to a work copy that replaces the target only when complete.
TExportResult toFile(const QString &path, const std::function<int(QIODevice &)> &write)
{
    TExportResult r;
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        r.Error = QStringLiteral("Cannot write ") + QDir::toNativeSeparators(path) + QStringLiteral(": ") + f.errorString();
        return r;
    }
    KeepOpenFilePrivate(f.handle(), path);
    const int n = write(f);
    if (n == ExportCancelled) {
        f.cancelWriting();
        return cancelled();
    }
    if (n < 0 || f.error() != QFileDevice::NoError) {
        r.Error = QStringLiteral("Cannot write ") + QDir::toNativeSeparators(path) + QStringLiteral(": ") + f.errorString();
        f.cancelWriting();
        return r;
    }
    if (!f.commit()) {
        r.Error = QStringLiteral("Cannot write ") + QDir::toNativeSeparators(path) + QStringLiteral(": ") + f.errorString();
        return r;
    }
    r.Ok = true;
    r.Count = n;
    return r;
}

bool writeLine(QIODevice &out, const QString &line)
{
    const QByteArray b = line.toUtf8() + "\r\n";
    return out.write(b) == b.size();
}

// The rows a line writer takes, each made into its line; -1 on a failed write.
int writeLines(TExportSource &src, const TExportOptions &o, QIODevice &out, const std::function<QString(const TExportRow &)> &lineOf)
{
    src.Rewind();
    int n = 0;
    ProgressGate progress(o);
    TExportRow row;
    while (src.Next(row)) {
        if (IsPinEntryRow(row)) continue;
        const QString line = lineOf(row);
        if (line.isNull()) continue;
        if (!writeLine(out, line)) return -1;
        ++n;
        if (!progress(n)) return ExportCancelled;
    }
    return n;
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

TExportSource::~TExportSource()
{
    q_.reset();
    if (!ownConnection_.isEmpty()) QSqlDatabase::removeDatabase(ownConnection_);
}

QSqlDatabase TExportSource::readConnection()
{
    if (!server_) return db_.Database1.Handle();
    // The server's rows stream one at a time while the window lets the station's events
    // run; a statement of the station on the same connection would cut the stream short,
    // so the export reads on a connection of its own.
    if (ownConnection_.isEmpty()) {
        ownConnection_ = QStringLiteral("export-") + QUuid::createUuid().toString(QUuid::Id128);
        QSqlDatabase own = QSqlDatabase::cloneDatabase(db_.Database1.Handle(), ownConnection_);
        if (!own.open()) {
            const QString why = own.lastError().text();
            own = QSqlDatabase();
            QSqlDatabase::removeDatabase(ownConnection_);
            ownConnection_.clear();
            throw EDatabaseError(why);
        }
    }
    return QSqlDatabase::database(ownConnection_, false);
}

void TExportSource::runQuery()
{
    done_ = false;
    q_.reset();
    q_ = std::make_unique<QSqlQuery>(readConnection());
    q_->setForwardOnly(true);
    if (server_) {
        // Every bound value is bound, never joined into the text.
        QString sql = QStringLiteral("select * from trans where date >= :d1 and date <= :d2 and time >= :t1 and time <= :t2");
        QVariantMap p{{QStringLiteral(":d1"), day_.toString(QStringLiteral("yyyyMMdd"))},
                      {QStringLiteral(":d2"), day_.toString(QStringLiteral("yyyyMMdd"))},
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
        q_->prepare(sql);
        for (auto it = p.cbegin(); it != p.cend(); ++it) q_->bindValue(it.key(), it.value());
    } else if (!local_.Sql.isEmpty()) {
        q_->prepare(local_.Sql);
        QVariantMap p = local_.Params;
        TTransMerge::LimitToDay(p, day_);
        for (auto it = p.cbegin(); it != p.cend(); ++it) q_->bindValue(QLatin1Char(':') + it.key(), it.value());
    } else {
        q_->prepare(QStringLiteral("select * from ") + TTransMerge::WorkTable() + QStringLiteral(" order by \"Date\", \"Time\", \"SeqNo\", rowid"));
    }
    if (!q_->exec()) throw EDatabaseError(q_->lastError().text());
    // The fields' places, found once rather than for every row.
    const QSqlRecord rec = q_->record();
    for (int i = 0; i < ExportFieldCount; ++i) columns_[size_t(i)] = rec.indexOf(QLatin1String(server_ ? ServerColumns[i] : LocalColumns[i]));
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
        // more tables than one statement reads is gathered in the work table first.
        local_ = merge.MergedRows(sel_.From, sel_.To, sel_.Filters);
        if (local_.Sql.isEmpty() && merge.BkTrans(sel_.From, sel_.To, sel_.Filters) == 0) return false;
    }
    day_ = dayByDay() ? sel_.From : QDate();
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
    day_ = dayByDay() ? sel_.From : QDate();
    runQuery();
    havePending_ = readRow(first_);
    consumed_ = false;
}

bool TExportSource::dayByDay() const { return server_ || !local_.Sql.isEmpty(); }

bool TExportSource::nextDay()
{
    if (!day_.isValid() || day_ >= sel_.To) return false;
    day_ = day_.addDays(1);
    runQuery();
    return true;
}

bool TExportSource::readRow(TExportRow &row)
{
    if (!q_ || done_) return false;
    // A day at a time: each day's rows come sorted by a statement of their own, so the first
    // row, and those after each day's last, come without a wait for the whole range's sort.
    for (;;) {
        if (!q_->next()) {
            if (nextDay()) continue;
            break;
        }
        readAny_ = true;
        for (int i = 0; i < ExportFieldCount; ++i) {
            const int idx = columns_[size_t(i)];
            row.F[size_t(i)] = idx < 0 ? QString() : q_->value(idx).toString().trimmed();
        }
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
        return QStringList{quoted(device), quoted(row.Day.toString(QStringLiteral("yyyyMMdd"))), quoted(time), quoted(card), quoted(staff), quoted(name),
                           quoted(user1), quoted(user2), quoted(code), quoted(text)}
            .join(QLatin1Char(','));
    }
    if (o.CommaDelimited)
        return QStringList{quoted(device), quoted(date), quoted(time), quoted(card), quoted(name), quoted(staff), quoted(user1), quoted(user2), quoted(code)}
            .join(QLatin1Char(','));
    return device + date + time + card + name + staff + user1 + user2 + code;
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
    return writeLines(src, o, out, [&](const TExportRow &row) {
        if (row.Code().isNull() || !o.Codes.contains(row.Code())) return QString();
        return TransExportAscLine(row, o, server);
    });
}

int WriteAttendanceDat(TExportSource &src, const TExportOptions &o, QIODevice &out)
{
    if (o.Debug) DText(0, QStringLiteral("ExportDAT Entry"));
    return writeLines(src, o, out, [&](const TExportRow &row) {
        const QString line = AttendanceDatLine(row, o);
        return line.isEmpty() ? QString() : line;
    });
}

int WriteCustomDat(TExportSource &src, const TExportOptions &o, QIODevice &out)
{
    return writeLines(src, o, out, [&](const TExportRow &row) {
        const QChar code = row.Code();
        if (code != QLatin1Char('0') && code != QLatin1Char('9')) return QString();
        QString line;
        if (!FormatRaw(QStringLiteral("01"), row[TExportField::StaffNo], pad(row[TExportField::CardNo], 6), code, row.Day, row.At, line)) return QString();
        return line;
    });
}

TExportResult ExportText(TExportSource &src, const TExportOptions &o, const QString &path)
{
    return toFile(path, [&](QIODevice &out) { return WriteTransText(src, o, out); });
}

TExportResult ExportDAT(TExportSource &src, const TExportOptions &o, const QString &path)
{
    return toFile(path, [&](QIODevice &out) { return WriteAttendanceDat(src, o, out); });
}

TExportResult ExportCustomDAT(TExportSource &src, const TExportOptions &o, const QString &path)
{
    return toFile(path, [&](QIODevice &out) { return WriteCustomDat(src, o, out); });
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
        QVector<QStringList> rows;
        src.Rewind();
        ProgressGate progress(o);
        TExportRow row;
        while (src.Next(row)) {
            if (IsPinEntryRow(row)) continue;
            if (row.Code().isNull() || !o.Codes.contains(row.Code())) continue;
            rows << ExportSheetCells(row, o, server);
            if (!progress(int(rows.size()))) return cancelled();
        }
        QString error;
        if (!TWorkbookWriter::Save(path, style, rows, &error)) {
            r.Error = error;
            return r;
        }
        r.Ok = true;
        r.Count = int(rows.size());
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
    return toFile(path, [&](QIODevice &out) {
        TDbfWriter dbf(out, TransDbfFields());
        if (!dbf.Begin(Date())) return -1;
        src.Rewind();
        int n = 0;
        ProgressGate progress(o);
        TExportRow row;
        while (src.Next(row)) {
            if (IsPinEntryRow(row)) continue;
            QStringList values;
            for (const QString &v : row.F) values << v;
            values[int(TExportField::Date)] = row.Day.toString(QStringLiteral("yyyyMMdd"));
            values[int(TExportField::Time)] = row.At.toString(QStringLiteral("HH:mm:ss"));
            if (!dbf.Add(values)) return -1;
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
    const QString temp = path + QStringLiteral(".") + QUuid::createUuid().toString(QUuid::Id128).left(12) + QStringLiteral(".tmp");
    const QString conn = QStringLiteral("exportdb-") + QUuid::createUuid().toString(QUuid::Id128);
    int n = 0;
    bool ok = false, stopped = false;
    // The work copy is private from its first byte, as every file of transactions.
    KeepFilePrivate(temp, QString(), true);
    {
        QSqlDatabase out = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn);
        out.setDatabaseName(temp);
        try {
            if (!out.open()) throw EDatabaseError(out.lastError().text());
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
                throw EDatabaseError(q.lastError().text());
            if (!out.transaction()) throw EDatabaseError(out.lastError().text());
            q.prepare(QStringLiteral("insert into ") + table + QStringLiteral(" values (") + marks.join(QLatin1Char(',')) + QLatin1Char(')'));
            src.Rewind();
            ProgressGate progress(o);
            TExportRow row;
            while (src.Next(row)) {
                if (IsPinEntryRow(row)) continue;
                for (int i = 0; i < ExportFieldCount; ++i) {
                    QVariant v = row.F[size_t(i)];
                    if (i == int(TExportField::SeqNo)) v = transexport::seqNumber(row.F[size_t(i)]);
                    if (i == int(TExportField::Date)) v = row.Day.toString(QStringLiteral("yyyy-MM-dd"));
                    if (i == int(TExportField::Time)) v = row.At.toString(QStringLiteral("HH:mm:ss"));
                    q.bindValue(i, v);
                }
                if (!q.exec()) throw EDatabaseError(q.lastError().text());
                ++n;
                if (!progress(n)) {
                    stopped = true;
                    break;
                }
            }
            if (stopped) out.rollback();
            else if (!out.commit()) throw EDatabaseError(out.lastError().text());
            ok = !stopped;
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
            r.Error = QStringLiteral("Cannot write ") + QDir::toNativeSeparators(path);
        }
    }
    if (!ok) {
        QFile::remove(temp);
        return stopped ? cancelled() : r;
    }
    r.Ok = true;
    r.Count = n;
    return r;
}
