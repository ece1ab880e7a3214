#include "platform/Workbook.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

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
        {"flipped byte", [&] { QByteArray b = good; b[60] = char(b[60] ^ 0x55); return b; }(), "damaged or truncated"},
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
