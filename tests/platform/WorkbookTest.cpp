#include "platform/Workbook.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <random>

namespace {

class WorkbookTest : public ProgramFolderTest {};

TSheetStyle twoColumns()
{
    TSheetStyle s;
    s.headers = {QStringLiteral("Staff Number"), QStringLiteral("Name")};
    s.widths = {15, 20};
    s.headerFont = 16777215;
    s.headerFill = 32768;
    return s;
}

TEST_F(WorkbookTest, WrittenCellsReadBackAsTheSameTexts)
{
    const QVector<QStringList> rows{
        {QStringLiteral("000012"), QStringLiteral("  Zoë <&> \"x\" ")},
        {QStringLiteral("0001"), QStringLiteral("名前")},
        {QString(), QStringLiteral("tab\there")},
    };
    const QString path = folder.file(QStringLiteral("book.xlsx"));
    QString error;
    ASSERT_TRUE(TWorkbookWriter::Save(path, twoColumns(), rows, &error, 2)) << error.toStdString();
    QVector<QStringList> back;
    ASSERT_TRUE(TWorkbookReader::ReadFirstSheet(path, back, &error)) << error.toStdString();
    ASSERT_EQ(back.size(), 4);
    EXPECT_EQ(back[0], twoColumns().headers);
    for (int i = 0; i < rows.size(); ++i) EXPECT_EQ(back[i + 1], rows[i]) << i;
}

TEST_F(WorkbookTest, HeaderStyleCarriesWidthsAndColours)
{
    QMap<QString, QByteArray> parts;
    const QString path = folder.file(QStringLiteral("book.xlsx"));
    ASSERT_TRUE(TWorkbookWriter::Save(path, twoColumns(), {}, nullptr));
    ASSERT_TRUE(ZipArchive::Read(path, parts, nullptr));
    const QByteArray styles = parts.value(QStringLiteral("xl/styles.xml"));
    EXPECT_TRUE(styles.contains("rgb=\"FFFFFFFF\"")) << styles.constData();
    EXPECT_TRUE(styles.contains("rgb=\"FF008000\"")) << styles.constData();
    EXPECT_TRUE(styles.contains("horizontal=\"center\""));
    const QByteArray sheet = parts.value(QStringLiteral("xl/worksheets/sheet1.xml"));
    EXPECT_TRUE(sheet.contains("min=\"1\" max=\"1\" width=\"15\""));
    EXPECT_TRUE(sheet.contains("min=\"2\" max=\"2\" width=\"20\""));
}

// A sheet saved by a desktop program keeps its texts in a shared table, may leave cells
// out and writes numbers typed into a cell as values.
TEST_F(WorkbookTest, SharedTextsGapsAndNumbersAsADesktopProgramSavesThem)
{
    const QByteArray book = "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                            "<sheets><sheet name=\"Data\" sheetId=\"7\" r:id=\"rId3\"/></sheets></workbook>";
    const QByteArray rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                            "<Relationship Id=\"rId3\" Type=\"x/worksheet\" Target=\"/xl/worksheets/data.xml\"/>"
                            "<Relationship Id=\"rId9\" Type=\"x/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>";
    const QByteArray sst = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                           "<si><t>Staff</t></si><si><r><t>Ann</t></r><r><t>a Lee</t></r></si></sst>";
    const QByteArray sheet = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
                             "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"C1\" t=\"s\"><v>1</v></c></row>"
                             "<row r=\"3\"><c r=\"B3\"><v>123</v></c></row></sheetData></worksheet>";
    const QString path = folder.file(QStringLiteral("desk.xlsx"));
    folder.write(QStringLiteral("desk.xlsx"), ZipArchive::Build({{"xl/workbook.xml", book},
                                                                 {"xl/_rels/workbook.xml.rels", rels},
                                                                 {"xl/sharedStrings.xml", sst},
                                                                 {"xl/worksheets/data.xml", sheet}}));
    QVector<QStringList> rows;
    QString error;
    ASSERT_TRUE(TWorkbookReader::ReadFirstSheet(path, rows, &error)) << error.toStdString();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0], (QStringList{"Staff", "", "Anna Lee"}));
    EXPECT_TRUE(rows[1].isEmpty());
    EXPECT_EQ(rows[2], (QStringList{"", "123"}));
}

TEST_F(WorkbookTest, BadFilesGiveAReasonAndNoRows)
{
    const QString path = folder.file(QStringLiteral("bad.xlsx"));
    const QByteArray good = TWorkbookWriter::Build(twoColumns(), {{"1", "a"}});
    const struct {
        const char *what;
        QByteArray bytes;
        const char *reason;
    } cases[] = {
        {"truncated", good.left(good.size() / 2), "damaged or truncated"},
        {"not a zip", "Staff Number,Name\n", "damaged or truncated"},
        // Only the parts that lead to the sheet are inflated: the damage is in the sheet.
        {"flipped byte", [&] {
             QByteArray b = good;
             const qsizetype at = b.indexOf("xl/worksheets/sheet1.xml") + 24 + 8;
             b[at] = char(b[at] ^ 0x55);
             return b;
         }(), "damaged or truncated"},
        {"no sheet", ZipArchive::Build({{"xl/workbook.xml", "<workbook/>"}}), "no first worksheet"},
        {"empty file", QByteArray(), "damaged or truncated"},
    };
    for (const auto &c : cases) {
        folder.write(QStringLiteral("bad.xlsx"), c.bytes);
        QVector<QStringList> rows{{"stale"}};
        QString error;
        EXPECT_FALSE(TWorkbookReader::ReadFirstSheet(path, rows, &error)) << c.what;
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << c.what << ": " << error.toStdString();
        EXPECT_TRUE(rows.isEmpty()) << c.what;
    }
    QVector<QStringList> rows;
    QString error;
    EXPECT_FALSE(TWorkbookReader::ReadFirstSheet(folder.file(QStringLiteral("missing.xlsx")), rows, &error));
    EXPECT_TRUE(error.startsWith(QLatin1String("Cannot open")));
}

namespace {
QByteArray bookWith(const QByteArray &sheet)
{
    const QByteArray book = "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                            "<sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    const QByteArray rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                            "<Relationship Id=\"rId1\" Type=\"x/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>";
    return ZipArchive::Build({{"xl/workbook.xml", book}, {"xl/_rels/workbook.xml.rels", rels}, {"xl/worksheets/sheet1.xml", sheet}});
}
}

TEST_F(WorkbookTest, HostileSheetsAreRefusedWithinTheBounds)
{
    const QString path = folder.file(QStringLiteral("h.xlsx"));
    QVector<QStringList> rows;
    QString error;
    // A sheet of blank rows down to the last row a sheet may have.
    QByteArray blank = "<worksheet><sheetData>";
    for (int r = 1; r <= 1048576; r += 97) blank += "<row r=\"" + QByteArray::number(r) + "\"/>";
    blank += "<row r=\"1048576\"><c r=\"A1048576\"/></row></sheetData></worksheet>";
    folder.write(QStringLiteral("h.xlsx"), bookWith(blank));
    EXPECT_FALSE(TWorkbookReader::ReadFirstSheet(path, rows, &error));
    EXPECT_TRUE(error.contains(QLatin1String("more than 200000 rows"))) << error.toStdString();
    EXPECT_TRUE(rows.isEmpty());

    // Cells in the far columns of every row are not kept, nor padded up to.
    QByteArray wide = "<worksheet><sheetData>";
    for (int r = 1; r <= 2000; ++r)
        wide += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"A" + QByteArray::number(r) + "\" t=\"inlineStr\"><is><t>a</t></is></c>"
                "<c r=\"XFD" + QByteArray::number(r) + "\" t=\"inlineStr\"><is><t>far</t></is></c></row>";
    wide += "</sheetData></worksheet>";
    folder.write(QStringLiteral("h.xlsx"), bookWith(wide));
    TSheetLimits ten;
    ten.maxColumns = 10;
    ASSERT_TRUE(TWorkbookReader::ReadFirstSheet(path, rows, &error, ten)) << error.toStdString();
    ASSERT_EQ(rows.size(), 2000);
    EXPECT_EQ(rows[1999], QStringList{"a"});

    // A part packed far beyond what a sheet packs to, and one beyond the size bound.
    folder.write(QStringLiteral("h.xlsx"), bookWith("<worksheet><sheetData>" + QByteArray(8 << 20, ' ') + "</sheetData></worksheet>"));
    EXPECT_FALSE(TWorkbookReader::ReadFirstSheet(path, rows, &error));
    EXPECT_TRUE(error.contains(QLatin1String("packed more than 200 to 1"))) << error.toStdString();
    TSheetLimits small;
    small.maxMemberBytes = 64 << 10;
    folder.write(QStringLiteral("h.xlsx"), bookWith(wide));
    EXPECT_FALSE(TWorkbookReader::ReadFirstSheet(path, rows, &error, small));
    EXPECT_TRUE(error.contains(QLatin1String("larger than 64 KB"))) << error.toStdString();
    EXPECT_TRUE(rows.isEmpty());
}

TEST_F(WorkbookTest, AMacroWorkbookNameCarriesItsContentType)
{
    QMap<QString, QByteArray> parts;
    for (const char *name : {"b.xlsm", "b.xlsx"}) {
        const QString path = folder.file(QLatin1String(name));
        ASSERT_TRUE(TWorkbookWriter::Save(path, twoColumns(), {{"1", "a"}}, nullptr));
        ASSERT_TRUE(ZipArchive::Read(path, parts, nullptr));
        const bool macro = QByteArray(name).endsWith("xlsm");
        EXPECT_EQ(parts.value("[Content_Types].xml").contains("application/vnd.ms-excel.sheet.macroEnabled.main+xml"), macro) << name;
        EXPECT_EQ(parts.value("[Content_Types].xml").contains("spreadsheetml.sheet.main+xml"), !macro) << name;
    }
}

TEST_F(WorkbookTest, MutatedWorkbooksNeverCrash)
{
    std::mt19937 rng(977);
    const QByteArray good = TWorkbookWriter::Build(twoColumns(), {{"1", "a"}, {"2", "b"}});
    const QString path = folder.file(QStringLiteral("m.xlsx"));
    for (int i = 0; i < 300; ++i) {
        QByteArray b = good;
        const int edits = 1 + int(rng() % 8);
        for (int e = 0; e < edits; ++e) {
            const int at = int(rng() % b.size());
            switch (rng() % 3) {
            case 0: b[at] = char(rng()); break;
            case 1: b.remove(at, 1 + int(rng() % 16)); break;
            default: b.insert(at, char(rng())); break;
            }
        }
        folder.write(QStringLiteral("m.xlsx"), b);
        QVector<QStringList> rows;
        QString error;
        if (!TWorkbookReader::ReadFirstSheet(path, rows, &error)) {
            EXPECT_FALSE(error.isEmpty());
        }
    }
}

TEST(SheetColumns, NamesAndIndexes)
{
    const struct {
        int index;
        const char *name;
    } cases[] = {{0, "A"}, {9, "J"}, {25, "Z"}, {26, "AA"}, {701, "ZZ"}, {702, "AAA"}};
    for (const auto &c : cases) {
        EXPECT_EQ(SheetColumnName(c.index), QLatin1String(c.name));
        EXPECT_EQ(SheetColumnIndex(QLatin1String(c.name) + QStringLiteral("12")), c.index);
    }
    EXPECT_EQ(SheetColumnIndex(QStringLiteral("12")), -1);
}

} // namespace
