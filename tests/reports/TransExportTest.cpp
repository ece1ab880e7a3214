#include "ReportsFixture.h"
#include "SheetLook.h"
#include "SmallDisk.h"

#include "comm/trans/TransDayTables.h"
#include "comm/trans/TransLookup.h"
#include "platform/Clock.h"
#include "platform/Workbook.h"
#include "core/RawFormat.h"
#include "core/TranCodes.h"
#include "reports/export/DbfFile.h"
#include "reports/export/ExportChoice.h"
#include "reports/export/TransExport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtEndian>

namespace {

TExportRow makeRow(const QString &device, const QDate &day, const QTime &at, const QString &card, const QString &name, const QString &code,
                   const QString &staff = "S1", const QString &user1 = "Sales", const QString &user2 = "Clerk")
{
    TExportRow r;
    r.F[size_t(TExportField::DeviceName)] = device;
    r.F[size_t(TExportField::CardNo)] = card;
    r.F[size_t(TExportField::Name)] = name;
    r.F[size_t(TExportField::TransCode)] = code;
    r.F[size_t(TExportField::StaffNo)] = staff;
    r.F[size_t(TExportField::User1)] = user1;
    r.F[size_t(TExportField::User2)] = user2;
    r.Day = day;
    r.At = at;
    return r;
}

// A tiny dBASE III reader: field names and types, and the records' texts.
struct DbfRead {
    bool ok = false;
    quint32 count = 0;
    QList<QPair<QString, char>> fields;
    QList<QStringList> records;
};
DbfRead readDbf(const QByteArray &b)
{
    DbfRead r;
    if (b.size() < 33 || b.at(0) != 0x03) return r;
    r.count = qFromLittleEndian<quint32>(b.constData() + 4);
    const int headerSize = qFromLittleEndian<quint16>(b.constData() + 8), recordSize = qFromLittleEndian<quint16>(b.constData() + 10);
    QList<int> widths;
    for (int at = 32; at + 32 <= headerSize && b.at(at) != 0x0D; at += 32) {
        r.fields << qMakePair(QString::fromLatin1(b.mid(at, 11)).remove(QChar(0)), b.at(at + 11));
        widths << quint8(b.at(at + 16));
    }
    if (b.at(headerSize - 1) != 0x0D) return r;
    for (quint32 i = 0; i < r.count; ++i) {
        const int at = headerSize + int(i) * recordSize;
        if (at + recordSize > b.size()) return r;
        QStringList values;
        int pos = at + 1;
        for (int w : widths) {
            values << QString::fromUtf8(b.mid(pos, w));
            pos += w;
        }
        r.records << values;
    }
    r.ok = b.size() == headerSize + int(r.count) * recordSize + 1 && b.endsWith('\x1A');
    return r;
}

// A device that takes only so many bytes, as a disk that fills up.
class FullDisk : public QIODevice {
public:
    explicit FullDisk(qint64 room) : room_(room) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64 len) override
    {
        if (len > room_) return -1;
        room_ -= len;
        return len;
    }

private:
    qint64 room_;
};

} // namespace

// ---- layouts without a database ----

TEST(TransExportLayout, SelectedCodes)
{
    QString only1(30, '0');
    only1[0] = '1';
    EXPECT_EQ(ExportSelectedCodes(only1), "0mnop");
    EXPECT_EQ(ExportSelectedCodes(QString(30, '0')), "");
    QString last(30, '0');
    last[29] = '1';
    last[9] = '1';
    EXPECT_EQ(ExportSelectedCodes(last), "9hqrst");
    EXPECT_EQ(ExportSelectedCodes(QString(30, '1')), "0123456789ABCDEFGHIJKLMNOPQYXhmnopqrst");
}

TEST(TransExportLayout, FixedLayoutWidths)
{
    const TExportRow row = makeRow("DOOR1", QDate(2024, 3, 9), QTime(8, 5), "123456", "Holder", "0");
    TExportOptions o;
    // Server: dd/mm/yyyy and hh:mm.
    const QString line = TransExportAscLine(row, o, true);
    EXPECT_EQ(line, QString("DOOR1").leftJustified(12) + "09/03/2024" + "08:05" + "123456" + QString("Holder").leftJustified(20)
                        + QString("S1").leftJustified(12) + QString("Sales").leftJustified(25) + QString("Clerk").leftJustified(25) + "0");
    // Local tables: ExportDateFormat "mmdd" and hhnn, no separators.
    EXPECT_EQ(TransExportAscLine(row, o, false).mid(12, 8), "03090805");
    EXPECT_EQ(TransExportAscLine(row, o, false).size(), 12 + 4 + 4 + 6 + 20 + 12 + 25 + 25 + 1);
}

TEST(TransExportLayout, DeviceNameAndNameSizes)
{
    const QString device15 = "ENTRANCE-DOOR15";
    const TExportRow row = makeRow(device15, QDate(2024, 3, 9), QTime(8, 5), "123456", "ABCDEFGH", "0", "S1", "Department-Long", "Position-Long");
    TExportOptions o;
    // A device tag longer than its column is cut to it: the columns after it stay in place.
    EXPECT_TRUE(TransExportAscLine(row, o, true).startsWith("ENTRANCE-DOO09/03/2024"));
    o.DorarazTrans = true;
    const QString dor = TransExportAscLine(row, o, true);
    EXPECT_TRUE(dor.startsWith("ENTRANCE09/03/2024"));
    EXPECT_TRUE(dor.endsWith("DepartmePosition0"));
    o = {};
    o.ASCNameSize = 5;
    EXPECT_EQ(TransExportAscLine(row, o, true).mid(12 + 10 + 5 + 6, 6), "ABCDES");
    // The local tables always pad the name to 20.
    EXPECT_EQ(TransExportAscLine(row, o, false).mid(12 + 4 + 4 + 6, 20), QString("ABCDEFGH").leftJustified(20));
}

// The fixed layout counts its columns in bytes of the file (UTF-8) and cuts a value at a
// whole character, so a name in any script, or one longer than its column, never moves the
// staff number; a line break in a value is written as a blank and never ends the line.
TEST(TransExportLayout, FixedColumnsHoldAnyScriptWithinTheirBytes)
{
    const struct {
        QString name;
        QByteArray column; // the 20 bytes of the name column
    } cases[] = {
        {"Holder", "Holder              "},
        {QStringLiteral("张伟明"), QStringLiteral("张伟明").toUtf8() + QByteArray(11, ' ')},
        {QStringLiteral("สมชาย ใจดี"), QStringLiteral("สมชาย ใ").toUtf8() + QByteArray(1, ' ')},
        {QStringLiteral("José Müller"), QStringLiteral("José Müller").toUtf8() + QByteArray(7, ' ')},
        {QStringLiteral("Zoë 😀😀😀😀"), QStringLiteral("Zoë 😀😀😀").toUtf8() + QByteArray(3, ' ')},
        {QStringLiteral("A name far longer than its twenty"), "A name far longer th"},
        {QStringLiteral("Two\r\nlines"), "Two  lines          "},
        {QStringLiteral("محمد بن علي ب"), QStringLiteral("محمد بن علي").toUtf8()},
    };
    TExportOptions o;
    for (const bool server : {true, false}) {
        for (const auto &c : cases) {
            const TExportRow row = makeRow("DOOR1", QDate(2024, 3, 9), QTime(8, 5), "123456", c.name, "0");
            const QByteArray line = TransExportAscLine(row, o, server).toUtf8();
            const int at = 12 + (server ? 10 + 5 : 4 + 4) + 6;
            EXPECT_EQ(line.mid(at, 20), c.column) << c.name.toStdString();
            EXPECT_EQ(line.mid(at + 20, 12), QByteArray("S1").leftJustified(12)) << c.name.toStdString();
            EXPECT_EQ(line.size(), at + 20 + 12 + 25 + 25 + 1) << c.name.toStdString();
        }
    }
    // The width the settings give the name is counted the same way.
    o.ASCNameSize = 4;
    const TExportRow row = makeRow("DOOR1", QDate(2024, 3, 9), QTime(8, 5), "123456", QStringLiteral("张伟明"), "0");
    EXPECT_EQ(TransExportAscLine(row, o, true).toUtf8().mid(12 + 10 + 5 + 6, 4), QStringLiteral("张").toUtf8() + ' ');
    // A quoted layout cuts at a whole character too.
    o.CommaDelimited = true;
    o.ASCNameSize = 5;
    const TExportRow emoji = makeRow("DOOR1", QDate(2024, 3, 9), QTime(8, 5), "123456", QStringLiteral("Zoë 😀x"), "0");
    EXPECT_TRUE(TransExportAscLine(emoji, o, true).contains(QStringLiteral(",\"Zoë  \",")));
}

TEST(TransExportLayout, QuotedLayoutsKeepQuotesInValues)
{
    const TExportRow row = makeRow("DOOR1", QDate(2024, 3, 9), QTime(8, 5), "123456", "Al \"Big\" Smith", "0");
    TExportOptions o;
    o.CommaDelimited = true;
    const QString comma = TransExportAscLine(row, o, true);
    EXPECT_TRUE(comma.startsWith("\"DOOR1       \",\"09/03/2024\",\"08:05\",\"123456\",\"Al \"\"Big\"\" Smith      \","));
    EXPECT_TRUE(comma.endsWith(",\"0\""));
    o.KamuLan3Format = true; // wins over the comma layout
    const QString kl3 = TransExportAscLine(row, o, true);
    EXPECT_TRUE(kl3.startsWith("\"DOOR1       \",\"20240309\",\"08:05\",\"123456\",\"S1          \",\"Al \"\"Big\"\" Smith"));
    EXPECT_TRUE(kl3.endsWith(",\"0\",\"" + GetTranStr('0') + "\""));
}

TEST(TransExportLayout, AttendanceLines)
{
    TExportOptions o;
    o.UnitOf = [](const QString &device) { return device == "DOOR7" ? 7 : device == "BIG" ? 123 : 0; };
    const TExportRow in = makeRow("DOOR7", QDate(2024, 3, 9), QTime(8, 5), "123456", "Holder", "0");
    EXPECT_EQ(AttendanceDatLine(in, o), "070903240805123456000<");
    TExportRow out = in;
    out.F[size_t(TExportField::TransCode)] = "9";
    EXPECT_EQ(AttendanceDatLine(out, o).right(1), ">");
    TExportRow longCard = in;
    longCard.F[size_t(TExportField::CardNo)] = "4294967295";
    EXPECT_EQ(AttendanceDatLine(longCard, o).size(), 26);
    TExportRow big = in;
    big.F[size_t(TExportField::DeviceName)] = "BIG";
    EXPECT_EQ(AttendanceDatLine(big, o).left(2), "12");
    TExportRow unknown = in;
    unknown.F[size_t(TExportField::DeviceName)] = "NOWHERE";
    EXPECT_EQ(AttendanceDatLine(unknown, o).left(2), "00");
    for (const char *code : {"1", "5", "A", ""}) {
        TExportRow other = in;
        other.F[size_t(TExportField::TransCode)] = code;
        EXPECT_TRUE(AttendanceDatLine(other, o).isEmpty()) << code;
    }
    TExportRow pin = in;
    pin.F[size_t(TExportField::Name)] = " Pin Code Entry ";
    EXPECT_TRUE(AttendanceDatLine(pin, o).isEmpty());
    o.DatWithDoorNumber = false;
    EXPECT_EQ(AttendanceDatLine(in, o), "010903240805123456000<");
}

TEST(TransExportLayout, FileNamesAndKinds)
{
    const struct {
        const char *chosen;
        bool excel;
        int type;
        const char *expected;
    } cases[] = {
        {"/data/exp/name.v2.txt", false, ExportAscType, "/data/exp/name.ASC"},
        {"/data/my.folder/report", false, ExportDbfType, "/data/my.folder/report.DBF"},
        {"/data/my.folder/report.x", false, ExportDbType, "/data/my.folder/report.DB"},
        {"/data/out.asc", false, ExportDatType, "/data/out.DAT"},
        {"/data/book.xls", true, 0, "/data/book.xlsx"},
    };
    for (const auto &c : cases) EXPECT_EQ(ExportFileName(c.chosen, c.excel, c.type), c.expected) << c.chosen;
    const QDate d(2024, 3, 9);
    EXPECT_EQ(ProposeExportFile(false, false, false, d, "/exe/", "/att").Name, "240309.asc");
    EXPECT_EQ(ProposeExportFile(true, true, true, d, "/exe/", "/att").Name, "240309.xlsx");
    const TExportFileProposal att = ProposeExportFile(false, true, false, d, "/exe/", "c:\\peskar\\");
    EXPECT_EQ(att.FileType, ExportDatType);
    EXPECT_EQ(att.Name, "240309.DAT");
    EXPECT_EQ(ChooseExportKind(false, ExportDatType, true, false), TExportKind::CustomDat);
    EXPECT_EQ(ChooseExportKind(false, ExportDatType, true, true), TExportKind::Dat);
    EXPECT_EQ(ChooseExportKind(true, ExportDbfType, false, false), TExportKind::Excel);
    EXPECT_EQ(ChooseExportKind(false, ExportAscType, false, false), TExportKind::Text);
    EXPECT_EQ(RecordsExportedText(3), "3 Records exported.");
    EXPECT_EQ(RecordsCopiedText(3), "3 Records Copied.");
}

TEST(TransExportLayout, DbfWriterReadsBack)
{
    QBuffer buf;
    buf.open(QIODevice::ReadWrite);
    TDbfWriter w(buf, {{"NAME", 'C', 6}, {"DATE", 'D', 8}, {"SEQNO", 'N', 5}});
    ASSERT_TRUE(w.Begin(QDate(2024, 3, 9)));
    ASSERT_TRUE(w.Add({"Zoë Smith", "20240309", "42"}));
    ASSERT_TRUE(w.Add({"Al", "", "not a number"}));
    ASSERT_TRUE(w.Finish());
    const DbfRead r = readDbf(buf.data());
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.fields.size(), 3);
    EXPECT_EQ(r.fields[1], qMakePair(QString("DATE"), 'D'));
    EXPECT_EQ(r.fields[2].second, 'N');
    ASSERT_EQ(r.records.size(), 2);
    // Cut at a character boundary: "Zoë S" is six bytes.
    EXPECT_EQ(r.records[0], QStringList({"Zoë S", "20240309", "   42"}));
    EXPECT_EQ(r.records[1], QStringList({"Al    ", "        ", "     "}));
}

// ---- on both database kinds ----

class TransExportKind : public ReportKindTest {
protected:
    void SetUp() override
    {
        ReportKindTest::SetUp();
        TestClock::Set(QDateTime(QDate(2024, 3, 20), QTime(12, 0)));
    }
    void TearDown() override
    {
        TranCodes.count = 0;
        TestClock::Release();
        ReportKindTest::TearDown();
    }
    // One transaction; date "yyyy-mm-dd", time "hh:mm:ss".
    void trans(const QString &date, const QString &time, const QString &device, const QString &code, const QString &name = "Holder",
               const QString &card = "000123", const QString &staff = "1", const QString &department = "Sales")
    {
        const QDate d = QDate::fromString(date, "yyyy-MM-dd");
        const QTime t = QTime::fromString(time, "HH:mm:ss");
        if (server()) {
            exec("insert into trans (SeqNo, Time, Card_No, Date, Device_Name, Name, Staff_No, Trans_Code, User1, User2) "
                 "values (:s,:t,:k,:d,:v,:n,:st,:c,:u,'Clerk')",
                 {{"s", QString::number(++seq_)}, {"t", t.toString("HHmmss")}, {"k", card}, {"d", d.toString("yyyyMMdd")}, {"v", device},
                  {"n", name}, {"st", staff}, {"c", code}, {"u", department}});
            return;
        }
        const QString table = TTransDayTables::TableFor(d, Date());
        TTransDayTables tables(db);
        if (!tables.TableExists(table)) tables.CreateFromTemplate(table);
        exec("insert into \"" + table + "\" (\"SeqNo\", \"Device Name\", \"Date\", \"Time\", \"Card No\", \"Name\", \"Staff No\", \"Trans Code\", "
                                        "\"User1\", \"User2\") values (:s,:v,:d,:t,:k,:n,:st,:c,:u,'Clerk')",
             {{"s", ++seq_}, {"v", device}, {"d", date}, {"t", t.toString("HH:mm:ss")}, {"k", card}, {"n", name}, {"st", staff}, {"c", code},
              {"u", department}});
    }
    // n transactions of 1 March 2024, each of a holder of its own, one a second from 08:00.
    void manyTrans(int n)
    {
        if (server()) {
            exec(QStringLiteral("insert into trans (SeqNo, Time, Card_No, Date, Device_Name, Name, Staff_No, Trans_Code, User1, User2) "
                                "select i, lpad((8 * 3600 - -i) / 3600 % 24 || '', 2, '0') || lpad(i / 60 % 60 || '', 2, '0') || lpad(i % 60 || '', 2, '0'), "
                                "lpad(i::text, 6, '0'), '20240301', "
                                "'DOOR' || (i % 7), 'Holder ' || i, 'S' || i, '0', 'Dept ' || (i % 13), 'Clerk' from generate_series(1, %1) i")
                     .arg(n));
            return;
        }
        const QString table = TTransDayTables::TableFor(QDate(2024, 3, 1), Date());
        TTransDayTables tables(db);
        if (!tables.TableExists(table)) tables.CreateFromTemplate(table);
        // Joined, not formatted: the statement's own "%02d" would be taken for a place holder.
        exec("with recursive g(i) as (select 1 union all select i + 1 from g where i < " + QString::number(n) + ") insert into \"" + table + "\" "
             "(\"SeqNo\", \"Device Name\", \"Date\", \"Time\", \"Card No\", \"Name\", \"Staff No\", \"Trans Code\", \"User1\", \"User2\") "
             "select i, 'DOOR' || (i % 7), '2024-03-01', printf('%02d:%02d:%02d', i / 3600 - -8, i / 60 % 60, i % 60), printf('%06d', i), "
             "'Holder ' || i, 'S' || i, '0', 'Dept ' || (i % 13), 'Clerk' from g");
    }
    TExportSelection range(const QDate &from, const QDate &to, const QTime &t1 = QTime(0, 0), const QTime &t2 = QTime(23, 59))
    {
        TExportSelection s;
        s.From = from;
        s.To = to;
        s.FromTime = t1;
        s.ToTime = t2;
        return s;
    }
    TExportOptions options()
    {
        TExportOptions o;
        o.Codes = ExportSelectedCodes(QString(30, '1'));
        return o;
    }
    // The staff numbers of the text file's lines (fixed layout).
    QStringList staffOf(const QString &path, bool serverRows)
    {
        QStringList out;
        const int at = serverRows ? 12 + 10 + 5 + 6 + 20 : 12 + 4 + 4 + 6 + 20;
        for (const QString &l : fileLines(path)) out << l.mid(at, 12).trimmed();
        return out;
    }
    int seq_ = 0;
};

// The day tables are the local kind's own.
class TransExportLocal : public TransExportKind {};

// 08:00 to 09:00 over three days keeps that window of each day, the whole to-minute
// included; rows of the "Pin Code Entry" holder are never written.
TEST_P(TransExportKind, TimeWindowOfEachDayAndNoPinEntries)
{
    trans("2024-03-01", "07:59:59", "DOOR1", "0", "Holder", "000001", "EARLY");
    trans("2024-03-01", "08:00:00", "DOOR1", "0", "Holder", "000001", "D1");
    trans("2024-03-02", "08:30:00", "DOOR1", "0", " Pin Code Entry ", "000001", "PIN");
    trans("2024-03-02", "09:00:30", "DOOR1", "9", "Holder", "000001", "D2");
    trans("2024-03-02", "09:01:00", "DOOR1", "0", "Holder", "000001", "LATE");
    trans("2024-03-03", "08:45:00", "DOOR1", "0", "Holder", "000001", "D3");
    trans("2024-03-04", "08:45:00", "DOOR1", "0", "Holder", "000001", "AFTER");
    TExportSource src(db, range(QDate(2024, 3, 1), QDate(2024, 3, 3), QTime(8, 0), QTime(9, 0)));
    ASSERT_TRUE(src.Open());
    const QString path = folder.file("240320.ASC");
    const TExportResult r = ExportText(src, options(), path);
    ASSERT_TRUE(r.Ok) << r.Error.toStdString();
    EXPECT_EQ(r.Count, 3);
    EXPECT_EQ(staffOf(path, server()), QStringList({"D1", "D2", "D3"}));
    // The attendance file takes the same rows of codes 0 and 9.
    const QString dat = folder.file("240320.DAT");
    ASSERT_TRUE(ExportDAT(src, options(), dat).Ok);
    EXPECT_EQ(fileLines(dat).size(), 3);
    EXPECT_FALSE(folder.read("240320.DAT").contains("PIN"));
}

TEST_P(TransExportKind, CodesAndFilters)
{
    trans("2024-03-01", "10:00:00", "DOOR1", "0", "Holder", "000001", "A");
    trans("2024-03-01", "10:01:00", "DOOR2", "5", "Holder", "000001", "B");
    trans("2024-03-01", "10:02:00", "DOOR3", "h", "Holder", "000001", "C");
    TExportSelection s = range(QDate(2024, 3, 1), QDate(2024, 3, 1));
    s.Filters.From[size_t(TMergeFilter::Controller)] = "DOOR2";
    s.Filters.To[size_t(TMergeFilter::Controller)] = "DOOR3";
    TExportSource src(db, s);
    ASSERT_TRUE(src.Open());
    TExportOptions o = options();
    o.Codes = "5";
    const QString path = folder.file("codes.ASC");
    ASSERT_EQ(ExportText(src, o, path).Count, 1);
    EXPECT_EQ(staffOf(path, server()), QStringList({"B"}));
    // Every code off: an empty file and a count of 0.
    o.Codes = ExportSelectedCodes(QString(30, '0'));
    const TExportResult none = ExportText(src, o, path);
    EXPECT_TRUE(none.Ok);
    EXPECT_EQ(none.Count, 0);
    EXPECT_TRUE(folder.read("codes.ASC").isEmpty());
}

TEST_P(TransExportKind, TheOperatorsDepartmentsAndControllersAreAnExactList)
{
    // Allowed: Alpha and Gamma on DOOR1. Beta sorts between them, DOOR2 is not his.
    trans("2024-03-01", "10:00:00", "DOOR1", "0", "Holder", "000001", "A", "Alpha");
    trans("2024-03-01", "10:01:00", "DOOR1", "0", "Holder", "000002", "B", "Beta");
    trans("2024-03-01", "10:02:00", "DOOR1", "0", "Holder", "000003", "G", "Gamma");
    trans("2024-03-01", "10:03:00", "DOOR2", "0", "Holder", "000004", "G2", "Gamma");
    struct Case {
        bool limitDepartments, limitControllers;
        QStringList staff;
    };
    for (const Case &c : {Case{false, false, {"A", "B", "G", "G2"}}, Case{true, false, {"A", "G", "G2"}}, Case{true, true, {"A", "G"}},
                          Case{false, true, {"A", "B", "G"}}}) {
        TExportSelection s = range(QDate(2024, 3, 1), QDate(2024, 3, 1));
        // The department range the window offers spans the whole list, as it did.
        s.Filters.From[size_t(TMergeFilter::Department)] = "Alpha";
        s.Filters.To[size_t(TMergeFilter::Department)] = "Gamma";
        s.LimitDepartments = c.limitDepartments;
        s.Departments = {"Alpha", "Gamma"};
        s.LimitControllers = c.limitControllers;
        s.Controllers = {"DOOR1"};
        TExportSource src(db, s);
        ASSERT_TRUE(src.Open());
        const QString path = folder.file("limits.ASC");
        ASSERT_TRUE(ExportText(src, options(), path).Ok);
        EXPECT_EQ(staffOf(path, server()), c.staff) << c.limitDepartments << c.limitControllers;
    }
}

TEST_P(TransExportKind, NothingSelected)
{
    trans("2024-03-05", "10:00:00", "DOOR1", "0");
    TExportSource src(db, range(QDate(2024, 3, 1), QDate(2024, 3, 2)));
    EXPECT_FALSE(src.Open());
}

TEST_P(TransExportKind, SpreadsheetReadsBackWithItsStyles)
{
    for (int i = 1; i <= 5; ++i) trans("2024-03-01", QString("10:0%1:00").arg(i), "DOOR1", "0", "Holder", "12345" + QString::number(i), QString::number(100 + i));
    trans("2024-03-01", "11:00:00", "DOOR1", "0", "Pin Code Entry", "000001", "PIN");
    TExportSource src(db, range(QDate(2024, 3, 1), QDate(2024, 3, 1)));
    ASSERT_TRUE(src.Open());
    const QString path = folder.file("240320.xlsx");
    const TExportResult r = ExportExcel(src, options(), path);
    ASSERT_TRUE(r.Ok) << r.Error.toStdString();
    EXPECT_EQ(r.Count, 5);
    QVector<QStringList> rows;
    QString error;
    ASSERT_TRUE(TWorkbookReader::ReadFirstSheet(path, rows, &error)) << error.toStdString();
    ASSERT_EQ(rows.size(), 6);
    EXPECT_EQ(rows[0], QStringList({"Device Name", "Date", "Time", "Card Number", "Name", "Staff Number", "Department", "Position", "Transaction",
                                    "Tran.Code"}));
    EXPECT_EQ(rows[1].mid(0, 4), QStringList({QString("DOOR1").leftJustified(12), "01/03/2024", "10:01", "123451"}));
    EXPECT_EQ(rows[1].value(8), DecodeTrans("0"));
    const TSheetLook look(path);
    ASSERT_TRUE(look.ok()) << look.error().toStdString();
    EXPECT_EQ(look.cell("A1").font, "FFFFFFFF"); // white headings
    EXPECT_EQ(look.cell("J1").fill, "FF000080"); // on navy
    EXPECT_DOUBLE_EQ(look.width(0), 12);
    EXPECT_DOUBLE_EQ(look.width(4), 25);
    EXPECT_DOUBLE_EQ(look.width(8), 25);
    // Data rows 2 and 4 (sheet rows 3 and 5) silver, rows 1, 3 and 5 plain; every cell text.
    const struct {
        const char *ref;
        bool shaded;
    } cells[] = {{"A3", true}, {"J5", true}, {"A4", false}, {"A6", false}, {"B2", false}};
    for (const auto &c : cells) {
        const TCellLook cell = look.cell(QLatin1String(c.ref));
        ASSERT_TRUE(cell.found) << c.ref;
        EXPECT_FALSE(cell.value) << c.ref;
        EXPECT_EQ(cell.numberFormat, 49) << c.ref;
        EXPECT_EQ(cell.fill, c.shaded ? "FFC0C0C0" : "") << c.ref;
    }

    // "NNNN": date, time, card and staff written as values.
    TExportOptions n = options();
    n.TranExportXQ = "NNNN";
    ASSERT_TRUE(ExportExcel(src, n, path).Ok);
    const TSheetLook typed(path);
    ASSERT_TRUE(typed.ok()) << typed.error().toStdString();
    const struct {
        const char *ref;
        bool value;
        const char *text;
        int numberFormat;
        bool shaded;
    } values[] = {
        {"B2", true, "45352", 14, false},     // 1 March 2024
        {"C2", true, "0.4173611111111111", 20, false}, // 10:01
        {"D2", true, "123451", 0, false},
        {"F3", true, "102", 0, true},
        {"E2", false, "Holder", 49, false},
    };
    for (const auto &v : values) {
        const TCellLook cell = typed.cell(QLatin1String(v.ref));
        ASSERT_TRUE(cell.found) << v.ref;
        EXPECT_EQ(cell.value, v.value) << v.ref;
        if (v.value)
            EXPECT_NEAR(cell.text.toDouble(), QByteArray(v.text).toDouble(), 1e-12) << v.ref;
        else
            EXPECT_EQ(cell.text.trimmed(), QLatin1String(v.text)) << v.ref;
        EXPECT_EQ(cell.numberFormat, v.numberFormat) << v.ref;
        EXPECT_EQ(cell.fill, v.shaded ? "FFC0C0C0" : "") << v.ref;
    }
}

// Every cell of the spreadsheet against the database's rows, for rows that need care: names
// in several scripts, with quotes and markup, with control characters, empty, longer than
// their column and looking like an escape; and the date, time, card and staff written as
// values where they read as such (midnight and the day's last minute too), as text where not.
TEST_P(TransExportKind, SpreadsheetCellsAreTheDatabasesRows)
{
    const QString astral = QString::fromUtf8("\xF0\x9F\x98\x80");
    const struct {
        const char *time;
        QString name;
        const char *card, *staff;
    } rows[] = {
        {"00:00:00", "Midnight", "000001", "7"},
        {"08:15:00", QString::fromUtf8("Zoë 名前 ") + astral, "000002", "0042"},
        {"09:00:00", "\"O'Brien\" <b>&amp;</b>", "123456", "S-9"},
        {"10:00:00", QString::fromLatin1("a\x01" "b\tc\r\nd"), "000004", "4"},
        {"11:00:00", "", "000005", "5"},
        {"12:00:00", QString(70, u'N') + QString::fromUtf8("é"), "000006", "6"},
        {"23:59:00", "_x0041_ & ]]>", "999999", "1234567890123456"},
    };
    for (const auto &r : rows) trans("2024-03-01", r.time, "DOOR1", "0", r.name, r.card, r.staff);
    // The rows as the database holds them, in the export's order.
    struct Stored {
        QTime time;
        QString name, card, staff;
    };
    QVector<Stored> stored;
    {
        QSqlQuery q(db.Database1.Handle());
        ASSERT_TRUE(q.exec(server() ? QStringLiteral("select time, name, card_no, staff_no from trans order by date, time, seqno")
                                    : QStringLiteral("select \"Time\", \"Name\", \"Card No\", \"Staff No\" from \"%1\" order by \"Date\", \"Time\", \"SeqNo\"")
                                          .arg(TTransDayTables::TableFor(QDate(2024, 3, 1), Date()))))
            << q.lastError().text().toStdString();
        while (q.next())
            stored.append({QTime::fromString(q.value(0).toString().remove(':'), "HHmmss"), q.value(1).toString(), q.value(2).toString(),
                           q.value(3).toString()});
    }
    ASSERT_EQ(stored.size(), int(std::size(rows)));
    TExportSource src(db, range(QDate(2024, 3, 1), QDate(2024, 3, 1)));
    ASSERT_TRUE(src.Open());
    for (const char *typed : {"", "NNNN"}) {
        SCOPED_TRACE(typed);
        TExportOptions o = options();
        o.TranExportXQ = typed;
        const bool values = *typed != 0;
        const QString path = folder.file("cells.xlsx");
        const TExportResult r = ExportExcel(src, o, path);
        ASSERT_TRUE(r.Ok) << r.Error.toStdString();
        EXPECT_EQ(r.Count, stored.size());
        const TSheetCells sheet = ReadSheetCells(path);
        ASSERT_TRUE(sheet.ok) << sheet.error.toStdString();
        ASSERT_EQ(sheet.rows.size(), stored.size() + 1);
        for (int i = 0; i < stored.size(); ++i) {
            const Stored &want = stored[i];
            SCOPED_TRACE(want.name.toStdString());
            const auto textAt = [&](int column) { return sheet.at(i + 1, column).text; };
            const auto isValue = [&](int column) { return sheet.at(i + 1, column).value; };
            EXPECT_EQ(textAt(0), QString("DOOR1").leftJustified(12));
            // The local day tables' values are read as their first 60 characters.
            EXPECT_EQ(textAt(4), SheetKeptText((server() ? want.name : want.name.left(60)).leftJustified(20)));
            EXPECT_EQ(textAt(9), "0");
            EXPECT_FALSE(isValue(4));
            // Date, time, card and staff: values in the typed export where their texts read as such.
            EXPECT_EQ(isValue(1), values);
            EXPECT_EQ(isValue(2), values);
            if (values) {
                EXPECT_EQ(textAt(1).toDouble(), double(QDate(1899, 12, 30).daysTo(QDate(2024, 3, 1))));
                EXPECT_DOUBLE_EQ(textAt(2).toDouble(), (want.time.hour() * 60 + want.time.minute()) / 1440.0);
            } else {
                EXPECT_EQ(textAt(1), "01/03/2024");
                EXPECT_EQ(textAt(2), want.time.toString("HH:mm"));
            }
            EXPECT_EQ(isValue(3), values);
            EXPECT_EQ(values ? QString::number(textAt(3).toLongLong()).rightJustified(6, '0') : textAt(3), want.card);
            bool numeric = false;
            const qlonglong staffNumber = want.staff.toLongLong(&numeric);
            const bool staffValue = values && numeric && want.staff.size() <= 15;
            EXPECT_EQ(isValue(5), staffValue);
            if (staffValue)
                EXPECT_EQ(textAt(5).toLongLong(), staffNumber);
            else
                EXPECT_EQ(textAt(5), want.staff.leftJustified(12));
        }
    }
}

TEST_P(TransExportKind, TableCopiesReadBack)
{
    const QString longName = "Bartholomew Alexander Fitzgerald-Montgomery III"; // 47 characters
    trans("2024-03-01", "10:00:00", "DOOR1", "0", "Zoë", "000001", "A");
    trans("2024-03-02", "11:30:00", "DOOR2", "5", "Pin Code Entry", "000001", "PIN");
    trans("2024-03-02", "12:00:00", "DOOR2", "9", longName, "000002", "B");
    // The local tables number their rows by a time stamp in days, with a fraction.
    if (!server())
        for (const QDate &d : {QDate(2024, 3, 1), QDate(2024, 3, 2)})
            exec("update \"" + TTransDayTables::TableFor(d, Date()) + "\" set \"SeqNo\" = \"SeqNo\" + 45351.0625");
    const QStringList seqs = server() ? QStringList{"1", "3"} : QStringList{"45352.0625", "45354.0625"};
    TExportSource src(db, range(QDate(2024, 3, 1), QDate(2024, 3, 2)));
    ASSERT_TRUE(src.Open());
    const QString dbf = folder.file("240320.DBF");
    const TExportResult r = ExportDBF(src, options(), dbf);
    ASSERT_TRUE(r.Ok) << r.Error.toStdString();
    EXPECT_EQ(r.Count, 2);
    const DbfRead read = readDbf(folder.read("240320.DBF"));
    ASSERT_TRUE(read.ok);
    ASSERT_EQ(read.records.size(), 2);
    EXPECT_EQ(read.fields[int(TExportField::Date)], qMakePair(QString("DATE"), 'D'));
    EXPECT_EQ(read.fields[int(TExportField::SeqNo)].second, 'N');
    EXPECT_EQ(read.records[0][int(TExportField::Date)], "20240301");
    EXPECT_EQ(read.records[1][int(TExportField::DeviceName)].trimmed(), "DOOR2");
    EXPECT_EQ(read.records[0][int(TExportField::Name)].trimmed(), "Zoë");
    EXPECT_EQ(read.records[1][int(TExportField::Name)].trimmed(), longName);
    for (int i = 0; i < 2; ++i)
        EXPECT_DOUBLE_EQ(read.records[i][int(TExportField::SeqNo)].trimmed().toDouble(), seqs[i].toDouble()) << i;

    const QString one = folder.file("240320.DB");
    const TExportResult t = ExportDB(src, options(), one);
    ASSERT_TRUE(t.Ok) << t.Error.toStdString();
    EXPECT_EQ(t.Count, 2);
    {
        QSqlDatabase check = QSqlDatabase::addDatabase("QSQLITE", "exportcheck");
        check.setDatabaseName(one);
        ASSERT_TRUE(check.open());
        QSqlQuery q(check);
        ASSERT_TRUE(q.exec("select \"Staff No\", \"Date\", \"SeqNo\" from \"240320\" order by \"Date\""));
        QStringList staff;
        while (q.next()) staff << q.value(0).toString() + "@" + q.value(1).toString() + "#" + q.value(2).toString();
        EXPECT_EQ(staff, QStringList({"A@2024-03-01#" + seqs[0], "B@2024-03-02#" + seqs[1]}));
    }
    QSqlDatabase::removeDatabase("exportcheck");
    EXPECT_TRUE(QDir(folder.path()).entryList({"*.tmp"}).isEmpty());
}

// The last field of the quoted layout is the code table's text of the code, whole; a site
// text that repeats the code in front loses that repetition only.
TEST_P(TransExportKind, KamuLan3TextIsTheCodeTablesText)
{
    db.GetTranCodeFromTable();
    TExportOptions o;
    o.KamuLan3Format = true;
    TExportRow row;
    row.F[size_t(TExportField::DeviceName)] = "DOOR1";
    row.Day = QDate(2024, 3, 9);
    row.At = QTime(8, 5);
    const struct {
        const char *code, *text;
    } cases[] = {{"0", "Valid Entry"}, {"9", "Valid Exit"}, {"A", "Sensor Alarm"}, {"a", "Operator Login"}};
    for (const auto &c : cases) {
        row.F[size_t(TExportField::TransCode)] = QLatin1String(c.code);
        EXPECT_TRUE(TransExportAscLine(row, o, server()).endsWith(QStringLiteral(",\"%1\",\"%2\"").arg(QLatin1String(c.code), QLatin1String(c.text))))
            << c.code << " " << TransExportAscLine(row, o, server()).toStdString();
    }
    exec(server() ? "update trcode set description = '0 Valid Entry' where trans_code = '0'"
                  : "update trcode set description = '0 Valid Entry' where \"Trans Code\" = '0'");
    db.GetTranCodeFromTable();
    row.F[size_t(TExportField::TransCode)] = "0";
    EXPECT_TRUE(TransExportAscLine(row, o, server()).endsWith(",\"0\",\"Valid Entry\""));
    TranCodes.count = 0;
}

TEST_P(TransExportKind, FailedWritesLeaveNoFileAndNoCount)
{
    for (int i = 0; i < 50; ++i) trans("2024-03-01", QString("10:%1:00").arg(i, 2, 10, QChar('0')), "DOOR1", "0");
    TExportSource src(db, range(QDate(2024, 3, 1), QDate(2024, 3, 1)));
    ASSERT_TRUE(src.Open());
    // A disk that fills up part-way.
    FullDisk full(1000);
    EXPECT_EQ(WriteTransText(src, options(), full), -1);
    // An unwritable target: a folder that is not there.
    const QString path = folder.file("missing/240320.ASC");
    for (TExportKind kind : {TExportKind::Text, TExportKind::Dat, TExportKind::Excel, TExportKind::Dbf, TExportKind::Db}) {
        const TExportResult r = RunExport(kind, src, options(), path);
        EXPECT_FALSE(r.Ok) << int(kind);
        EXPECT_EQ(r.Count, 0);
        EXPECT_FALSE(r.Error.isEmpty());
    }
    EXPECT_FALSE(QFile::exists(path));
    // An earlier export at the target stays whole when the next one fails.
    folder.write("keep.ASC", "old");
    FullDisk none(0);
    EXPECT_EQ(WriteAttendanceDat(src, options(), none), -1);
    EXPECT_EQ(folder.read("keep.ASC"), "old");
}

// The table copies of more rows than one stretch of records written at a time keep every
// row, in the export's order, the last ones too.
TEST_P(TransExportKind, TableCopiesOfManyRowsKeepEveryRowInOrder)
{
    manyTrans(400);
    QStringList want;
    for (int i = 1; i <= 400; ++i) want << QString("S%1").arg(i);
    TExportSource src(db, range(QDate(2024, 3, 1), QDate(2024, 3, 1)));
    ASSERT_TRUE(src.Open());
    const QString one = folder.file("many.DB");
    const TExportResult t = ExportDB(src, options(), one);
    ASSERT_TRUE(t.Ok) << t.Error.toStdString();
    EXPECT_EQ(t.Count, want.size());
    {
        QSqlDatabase check = QSqlDatabase::addDatabase("QSQLITE", "manycheck");
        check.setDatabaseName(one);
        ASSERT_TRUE(check.open());
        QSqlQuery q(check);
        ASSERT_TRUE(q.exec("select \"Staff No\", \"Date\", \"Time\" from \"many\" order by rowid"));
        QStringList staff;
        while (q.next()) staff << q.value(0).toString();
        EXPECT_EQ(staff, want);
        ASSERT_TRUE(q.exec("select \"Date\", \"Time\" from \"many\" order by rowid limit 1"));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toString() + " " + q.value(1).toString(), "2024-03-01 08:00:01");
    }
    QSqlDatabase::removeDatabase("manycheck");
    const TExportResult d = ExportDBF(src, options(), folder.file("many.DBF"));
    ASSERT_TRUE(d.Ok) << d.Error.toStdString();
    const DbfRead read = readDbf(folder.read("many.DBF"));
    ASSERT_TRUE(read.ok);
    QStringList staff;
    for (const QStringList &r : read.records) staff << r[int(TExportField::StaffNo)].trimmed();
    EXPECT_EQ(staff, want);
    EXPECT_EQ(read.records.last()[int(TExportField::Time)], "08:06:40");
}

// Every export kind that meets a disk filling up part-way, a write the system refuses
// part-way (a file grown past the size the process may write), or the person's cancel
// part-way, leaves the target folder as it was: the earlier file under the name whole, no
// work copy and no journal beside it. A full disk and a refused write are named as the
// system names them; a cancel is no failure.
TEST_P(TransExportKind, FullDiskOrCancelLeavesTheFolderAsItWas)
{
    TSmallDisk disk(4 << 20);
    if (!disk.Ready()) GTEST_SKIP() << disk.Why().toStdString();
    // More rows than one batch of the reading, so that a cancel heard at the second comes
    // with rows already written.
    manyTrans(5000);
    const QStringList rawFields = Rawtype.FieldNames;
    const auto putBack = qScopeGuard([&rawFields] { Rawtype.FieldNames = rawFields; });
    Rawtype.FieldNames = QStringList{"STF", "CRD", "COD"};
    const struct {
        TExportKind kind;
        const char *file;
    } writers[] = {{TExportKind::Text, "240320.ASC"}, {TExportKind::Dat, "240320.DAT"}, {TExportKind::CustomDat, "m240320.txt"},
                   {TExportKind::Excel, "240320.XLS"}, {TExportKind::Dbf, "240320.DBF"},   {TExportKind::Db, "240320.DB"}};
    enum class Failure { FullDisk, WriteRefused, Cancel };
    for (const auto &w : writers) {
        for (Failure failure : {Failure::FullDisk, Failure::WriteRefused, Failure::Cancel}) {
            SCOPED_TRACE(std::string(w.file) + (failure == Failure::FullDisk ? " on a full disk" : failure == Failure::Cancel ? " cancelled" : " with a write refused"));
            disk.Clear();
            QFile old(disk.File(w.file));
            ASSERT_TRUE(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
            old.close();
            if (failure == Failure::FullDisk) ASSERT_TRUE(disk.LeaveRoom(8192));
            TExportSource src(db, range(QDate(2024, 3, 1), QDate(2024, 3, 1)));
            ASSERT_TRUE(src.Open()) << folder.logLines().join('\n').toStdString();
            int asked = 0;
            if (failure == Failure::Cancel) src.Cancelled = [&asked] { return ++asked > 1; };
            ReadFieldsOf(w.kind, src);
            TExportResult r;
            {
                // No file of the process grows past 8 KB while the export writes.
                const TFileSizeLimit limit(failure == Failure::WriteRefused ? 8192 : 0);
                r = RunExport(w.kind, src, options(), disk.File(w.file));
            }
            EXPECT_FALSE(r.Ok);
            EXPECT_EQ(r.Count, 0);
            if (failure == Failure::FullDisk) {
                EXPECT_FALSE(r.Cancelled);
                EXPECT_TRUE(r.Error.contains("No space left on device")) << r.Error.toStdString();
            } else if (failure == Failure::WriteRefused) {
                EXPECT_FALSE(r.Cancelled);
                EXPECT_TRUE(r.Error.contains("File too large")) << r.Error.toStdString();
            } else {
                EXPECT_TRUE(r.Cancelled) << r.Error.toStdString();
                EXPECT_GT(asked, 1);
            }
            EXPECT_EQ(disk.Entries(), QStringList{w.file});
            QFile kept(disk.File(w.file));
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            EXPECT_EQ(kept.readAll(), "old");
        }
    }
}

// The local day tables of a range read as one: rows filed in another day's table, rows
// with the same date, time and sequence number in two tables (the earlier table's first),
// values longer than 60 characters, no card or name at all, a row before the range, and a
// table holding a row dated after the range, which ends the reading before the next table.
// The text file and the table copy are the ones the station has always written for them.
TEST_P(TransExportLocal, LocalDayTablesReadAsOne)
{
    const QString longName = QString(35, 'N') + QString(35, 'M');
    const struct {
        const char *table;
        double seq;
        const char *date, *time, *device, *card;
        QString name;
        const char *staff, *code;
    } rows[] = {
        {"TR240301", 45351.5, "2024-02-28", "09:00:00", "DOOR1", "000001", "Before", "S0", "0"},
        {"TR240301", 45352.25, "2024-03-01", "10:00:00", "DOOR1", "000002", "Alpha", "S1", "0"},
        {"TR240301", 45353.0, "2024-03-01", "10:00:00", "DOOR2", "000003", longName, "S2", "9"},
        {"TR240301", 45354.0, "2024-03-01", "11:00:00", "DOOR1", nullptr, QString(), "S3", "K"},
        {"TR240302", 45352.25, "2024-03-01", "10:00:00", "DOOR3", "000002", "AlphaTwin", "S1b", "0"},
        {"TR240302", 45355.0, "2024-03-02", "08:00:00", "DOOR1", "000005", QString::fromUtf8("Émile 张"), "S5", "0"},
        {"TR240302", 45356.0, "2024-03-02", "07:59:00", "DOOR1", "000006", "Early", "S6", "9"},
        {"TR240303", 45357.0, "2024-03-03", "23:59:00", "DOOR1", "000007", "Last", "S7", "0"},
        {"TR240303", 45358.0, "2024-03-05", "00:01:00", "DOOR1", "000008", "After", "S8", "0"},
        {"TR240304", 45359.0, "2024-03-03", "12:00:00", "DOOR1", "000009", "Hidden", "S9", "0"},
    };
    TTransDayTables tables(db);
    for (const auto &r : rows) {
        if (!tables.TableExists(r.table)) tables.CreateFromTemplate(r.table);
        exec(QStringLiteral("insert into \"%1\" (\"SeqNo\", \"Device Name\", \"Date\", \"Time\", \"Card No\", \"Name\", \"Staff No\", \"Trans Code\", "
                            "\"User1\", \"User2\") values (:s, :v, :d, :t, :k, :n, :st, :c, 'Sales', 'Clerk')")
                 .arg(QLatin1String(r.table)),
             {{"s", r.seq}, {"v", r.device}, {"d", r.date}, {"t", r.time}, {"k", r.card ? QVariant(r.card) : QVariant()},
              {"n", r.name.isNull() ? QVariant() : QVariant(r.name)}, {"st", r.staff}, {"c", r.code}});
    }
    const auto exported = [&](const TExportSelection &s) {
        TExportSource src(db, s);
        if (!src.Open()) return QStringList{"nothing"};
        const QString text = folder.file("one.ASC"), table = folder.file("one.DB");
        EXPECT_TRUE(ExportText(src, options(), text).Ok);
        EXPECT_TRUE(ExportDB(src, options(), table).Ok);
        QStringList out = QString::fromUtf8(folder.read("one.ASC")).split("\r\n");
        {
            QSqlDatabase check = QSqlDatabase::addDatabase("QSQLITE", "onecheck");
            check.setDatabaseName(table);
            EXPECT_TRUE(check.open());
            QSqlQuery q(check);
            EXPECT_TRUE(q.exec("select * from \"one\" order by rowid"));
            while (q.next()) {
                QStringList values;
                for (int c = 0; c < q.record().count(); ++c) values << (q.isNull(c) ? "<null>" : q.value(c).toString());
                out << values.join('|');
            }
        }
        QSqlDatabase::removeDatabase("onecheck");
        return out;
    };
    // The text lines, then the table copy's rows; the long name cut to its first 60 in the
    // table and to the 20 bytes of its column in the text.
    const QString cut = longName.left(60);
    const QStringList whole = exported(range(QDate(2024, 3, 1), QDate(2024, 3, 3)));
    EXPECT_EQ(whole, QStringList({
        "DOOR1       03011000000002Alpha               S1          Sales                    Clerk                    0",
        "DOOR3       03011000000002AlphaTwin           S1b         Sales                    Clerk                    0",
        "DOOR2       03011000000003" + longName.left(20) + "S2          Sales                    Clerk                    9",
        "DOOR1       03011100                          S3          Sales                    Clerk                    K",
        "DOOR1       03020759000006Early               S6          Sales                    Clerk                    9",
        "DOOR1       03020800000005Émile 张          S5          Sales                    Clerk                    0",
        "DOOR1       03032359000007Last                S7          Sales                    Clerk                    0",
        "",
        "45352.25|10:00:00|000002|2024-03-01|DOOR1|<null>|Alpha|S1|Sales|Clerk|<null>|<null>|0|<null>|<null>",
        "45352.25|10:00:00|000002|2024-03-01|DOOR3|<null>|AlphaTwin|S1b|Sales|Clerk|<null>|<null>|0|<null>|<null>",
        "45353|10:00:00|000003|2024-03-01|DOOR2|<null>|" + cut + "|S2|Sales|Clerk|<null>|<null>|9|<null>|<null>",
        "45354|11:00:00|<null>|2024-03-01|DOOR1|<null>|<null>|S3|Sales|Clerk|<null>|<null>|K|<null>|<null>",
        "45356|07:59:00|000006|2024-03-02|DOOR1|<null>|Early|S6|Sales|Clerk|<null>|<null>|9|<null>|<null>",
        "45355|08:00:00|000005|2024-03-02|DOOR1|<null>|Émile 张|S5|Sales|Clerk|<null>|<null>|0|<null>|<null>",
        "45357|23:59:00|000007|2024-03-03|DOOR1|<null>|Last|S7|Sales|Clerk|<null>|<null>|0|<null>|<null>"})) << whole.join('\n').toStdString();
    TExportSelection named = range(QDate(2024, 3, 1), QDate(2024, 3, 3));
    named.Filters.From[size_t(TMergeFilter::Name)] = "Alpha";
    named.Filters.To[size_t(TMergeFilter::Name)] = "AlphaZ";
    const QStringList alphas = exported(named);
    EXPECT_EQ(alphas, QStringList({whole[0], whole[1], "", whole[8], whole[9]})) << alphas.join('\n').toStdString();
}

// A range of as many day tables as one statement may read, and of more, is exported whole,
// in order.
// The local rows are read a day at a time: a day's rows filed in a later day's table, out
// of their time order, and a day without a table of its own come in the order of date and
// time, on the first read and on the read again.
TEST_P(TransExportLocal, DaysReadOneByOneKeepTheRangesOrder)
{
    TTransDayTables tables(db);
    const auto put = [&](const char *table, const char *date, const char *time, const char *staff) {
        if (!tables.TableExists(table)) tables.CreateFromTemplate(table);
        exec(QStringLiteral("insert into \"%1\" (\"SeqNo\", \"Device Name\", \"Date\", \"Time\", \"Card No\", \"Name\", \"Staff No\", \"Trans Code\") "
                            "values (1, 'DOOR1', :d, :t, '000001', 'Holder', :s, '0')")
                 .arg(table),
             {{"d", date}, {"t", time}, {"s", staff}});
    };
    put("TR240301", "2024-03-01", "10:00:00", "A");
    put("TR240301", "2024-03-01", "09:00:00", "B");
    put("TR240303", "2024-03-03", "08:00:00", "C");
    put("TR240303", "2024-03-02", "23:59:59", "D");
    put("TR240303", "2024-03-02", "00:00:00", "E");
    put("TR240304", "2024-03-04", "00:00:00", "AFTER");
    TExportSource src(db, range(QDate(2024, 3, 1), QDate(2024, 3, 3)));
    ASSERT_TRUE(src.Open());
    const QStringList order{"B", "A", "E", "D", "C"};
    for (const char *name : {"first.ASC", "again.ASC"}) {
        const QString path = folder.file(name);
        ASSERT_EQ(ExportText(src, options(), path).Count, 5) << name;
        EXPECT_EQ(staffOf(path, false), order) << name;
    }
}

// Rows of one day sharing few times, stored against their time order and with their stamps
// against their stored order: the export gives them in date, time, stamp and stored order,
// read through the day table's time key or, from a table from before the key, sorted whole.
TEST_P(TransExportLocal, RowsOfEqualTimesComeInTimeStampAndStoredOrderWithOrWithoutTheKey)
{
    TTransDayTables tables(db);
    for (const bool keyed : {true, false}) {
        tables.CreateFromTemplate("TR240301");
        exec("with recursive g(i) as (select 1 union all select i + 1 from g where i < 3000) insert into \"TR240301\" "
             "(\"SeqNo\", \"Device Name\", \"Date\", \"Time\", \"Card No\", \"Name\", \"Staff No\", \"Trans Code\") "
             "select (i / 7) % 5, 'DOOR1', '2024-03-01', printf('10:00:%02d', 2 - i % 3), printf('%06d', i), 'Holder', 'S' || i, '0' from g");
        if (!keyed) {
            tables.DropIndexes("TR240301");
            tables.DropTimeKey("TR240301");
        }
        EXPECT_EQ(tables.HasTimeKey("TR240301"), keyed);
        QStringList want;
        TQuery q(db.Database1.DatabaseName);
        ASSERT_TRUE(db.RunSQL(q, "select \"Staff No\" as s from \"TR240301\" order by \"Date\", \"Time\", \"SeqNo\", rowid", true));
        for (q.First(); !q.Eof(); q.Next()) want << q.FieldByName("s").AsString();
        ASSERT_EQ(want.size(), 3000);
        TExportSource src(db, range(QDate(2024, 3, 1), QDate(2024, 3, 1)));
        ASSERT_TRUE(src.Open());
        const QString path = folder.file(keyed ? "keyed.ASC" : "bare.ASC");
        ASSERT_EQ(ExportText(src, options(), path).Count, 3000) << keyed;
        EXPECT_EQ(staffOf(path, false), want) << keyed;
    }
}

// A large day table from before the time key is read sorted whole on a connection of the
// export's own, and stays as it was: no key, every row with its row id and values. The file
// holds the day as it was when the export began: a record the station stores, one it changes
// and one it removes while the export runs are stored at once (the station's connection
// writes on while the day is read) and none of them reaches the file. A cancel leaves the
// table as it was.
TEST_P(TransExportLocal, ALargeDayTableFromBeforeTheKeyIsExportedAsItWasWhenTheExportBegan)
{
    TTransDayTables tables(db);
    tables.CreateFromTemplate("TR240301");
    exec("with recursive g(i) as (select 1 union all select i + 1 from g where i < 50000) insert into \"TR240301\" "
         "(\"SeqNo\", \"Device Name\", \"Date\", \"Time\", \"Card No\", \"Name\", \"Staff No\", \"Trans Code\") "
         "select i, 'DOOR1', '2024-03-01', printf('%02d:%02d:00', (50000 - i) / 3000, (i * 7) % 60), '000001', 'Holder', 'S' || i, '0' from g");
    tables.DropIndexes("TR240301");
    tables.DropTimeKey("TR240301");
    const auto snapshot = [&] {
        QStringList rows;
        TQuery q(db.Database1.DatabaseName);
        if (db.RunSQL(q, "select rowid as r, * from \"TR240301\" order by rowid", true))
            for (q.First(); !q.Eof(); q.Next()) {
                QStringList values;
                for (int c = 0; c < q.FieldCount(); ++c) values << q.Fields(c).AsString();
                rows << values.join('|');
            }
        return rows;
    };
    const QStringList before = snapshot();
    ASSERT_EQ(before.size(), 50000);
    QStringList want;
    TQuery q(db.Database1.DatabaseName);
    ASSERT_TRUE(db.RunSQL(q, "select \"Staff No\" as s from \"TR240301\" order by \"Date\", \"Time\", \"SeqNo\", rowid", true));
    for (q.First(); !q.Eof(); q.Next()) want << q.FieldByName("s").AsString();
    q.Close();

    {
        TExportSource src(db, range(QDate(2024, 3, 1), QDate(2024, 3, 1)));
        src.Cancelled = [] { return true; };
        EXPECT_THROW(src.Open(), EExportStopped);
    }
    EXPECT_FALSE(tables.HasTimeKey("TR240301"));
    EXPECT_EQ(snapshot(), before);

    TExportSource src(db, range(QDate(2024, 3, 1), QDate(2024, 3, 1)));
    ASSERT_TRUE(src.Open());
    bool stored = false;
    const auto storeMeanwhile = [&] {
        if (stored) return;
        stored = true;
        exec("insert into \"TR240301\" (\"SeqNo\", \"Device Name\", \"Date\", \"Time\", \"Staff No\", \"Trans Code\") "
             "values (60001, 'DOOR1', '2024-03-01', '00:00:30', 'LATE', '0')");
        exec("update \"TR240301\" set \"Staff No\" = 'CHANGED' where \"SeqNo\" = 2");
        exec("delete from \"TR240301\" where \"SeqNo\" = 3");
    };
    storeMeanwhile();
    const QString path = folder.file("old.ASC");
    TExportOptions o = options();
    o.Progress = [&](int) { storeMeanwhile(); };
    ASSERT_EQ(ExportText(src, o, path).Count, 50000);
    EXPECT_EQ(staffOf(path, false), want);
    EXPECT_FALSE(tables.HasTimeKey("TR240301"));
    // The table holds what the station stored meanwhile, every other row as it was.
    QStringList after = snapshot();
    QStringList expected = before;
    expected.removeAt(2);
    expected[1].replace("|S2|", "|CHANGED|");
    ASSERT_EQ(after.size(), 50000);
    EXPECT_TRUE(after.last().contains("LATE"));
    after.removeLast();
    EXPECT_EQ(after, expected);
}

// The work tables a station's keying of a day table left when it stopped before its end (the
// day's old rows, an unfinished copy) are removed by the next export; the day table itself,
// from before the key and with a gap in its row ids, is exported whole and left as it is.
TEST_P(TransExportLocal, AnExportRemovesTheWorkTablesAStoppedKeyingLeftAndLeavesTheDayAsItIs)
{
    TTransDayTables tables(db);
    tables.CreateFromTemplate("TR240301");
    exec("with recursive g(i) as (select 1 union all select i + 1 from g where i < 30000) insert into \"TR240301\" "
         "(\"SeqNo\", \"Device Name\", \"Date\", \"Time\", \"Card No\", \"Name\", \"Staff No\", \"Trans Code\") "
         "select i, 'DOOR1', '2024-03-01', printf('%02d:%02d:00', (30000 - i) / 2000, (i * 7) % 60), '000001', 'Holder', 'S' || i, '0' from g");
    exec("delete from \"TR240301\" where rowid = 7");
    tables.DropIndexes("TR240301");
    tables.DropTimeKey("TR240301");
    exec("create table tr_keyed_old (\"Staff No\" text)");
    exec("with recursive g(i) as (select 1 union all select i + 1 from g where i < 25000) insert into tr_keyed_old select 'OLD' || i from g");
    exec("create table tr_keyed_tmp (\"Staff No\" text)");
    exec("insert into tr_keyed_tmp values ('COPY1')");
    TQuery q(db.Database1.DatabaseName);
    QStringList want;
    ASSERT_TRUE(db.RunSQL(q, "select \"Staff No\" as s from \"TR240301\" order by \"Date\", \"Time\", \"SeqNo\", rowid", true));
    for (q.First(); !q.Eof(); q.Next()) want << q.FieldByName("s").AsString();
    ASSERT_EQ(want.size(), 29999);
    TExportSource src(db, range(QDate(2024, 3, 1), QDate(2024, 3, 1)));
    ASSERT_TRUE(src.Open());
    EXPECT_FALSE(tables.HasTimeKey("TR240301"));
    EXPECT_FALSE(db.RunSQL(q, "select name from sqlite_master where type = 'table' and name like 'tr_keyed%'", true) && !q.IsEmpty());
    const QString path = folder.file("gap.ASC");
    ASSERT_EQ(ExportText(src, options(), path).Count, 29999);
    EXPECT_EQ(staffOf(path, false), want);
    ASSERT_TRUE(db.RunSQL(q, "select count(*) as n, max(rowid) as m from \"TR240301\"", true));
    EXPECT_EQ(q.FieldByName("n").AsInteger(), 29999);
    EXPECT_EQ(q.FieldByName("m").AsInteger(), 30000);
}

TEST_P(TransExportLocal, LocalRangeOfManyDayTables)
{
    const QDate first(2022, 1, 1);
    const int days = 405;
    TTransDayTables tables(db);
    for (int d = 0; d < days; ++d) tables.CreateFromTemplate(TTransDayTables::DatedName(first.addDays(d)));
    const auto put = [&](const QDate &day, const char *staff) {
        exec("insert into \"" + TTransDayTables::DatedName(day) + "\" (\"SeqNo\", \"Device Name\", \"Date\", \"Time\", \"Card No\", \"Name\", "
             "\"Staff No\", \"Trans Code\") values (1, 'DOOR1', :d, '10:00:00', '000001', 'Holder', :s, '0')",
             {{"d", day.toString("yyyy-MM-dd")}, {"s", staff}});
    };
    put(first.addDays(days - 1), "LAST");
    put(first, "FIRST");
    put(first.addDays(200), "MIDDLE");
    {
        // The most tables one statement reads: the range and the eight days after it.
        TExportSource src(db, range(first, first.addDays(391)));
        ASSERT_TRUE(src.Open());
        const QString path = folder.file("most.ASC");
        ASSERT_EQ(ExportText(src, options(), path).Count, 2);
        EXPECT_EQ(staffOf(path, false), QStringList({"FIRST", "MIDDLE"}));
    }
    TExportSource src(db, range(first, first.addDays(days - 1)));
    ASSERT_TRUE(src.Open());
    const QString path = folder.file("many.ASC");
    ASSERT_EQ(ExportText(src, options(), path).Count, 3);
    EXPECT_EQ(staffOf(path, false), QStringList({"FIRST", "MIDDLE", "LAST"}));
}

INSTANTIATE_TEST_SUITE_P(Kinds, TransExportKind, ::testing::Values(DbKind::Local, DbKind::Server), KindName);
INSTANTIATE_TEST_SUITE_P(Local, TransExportLocal, ::testing::Values(DbKind::Local), KindName);
