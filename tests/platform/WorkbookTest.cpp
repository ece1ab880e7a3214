/*
 * Writes workbooks, reads them back and compares, and feeds the reader files that are damaged or
 * built by hand. TWorkbookWriter makes a file from a style and rows in one go, TWorkbookStream
 * takes the rows one at a time, and TWorkbookReader returns the first sheet as rows of texts with
 * the headings as row 0. TSheetLook and ReadSheetCells examine the same files for what the reader
 * does not return, such as fonts, fills, number formats and whether a cell holds a value. The
 * files live in the fixture's folder, and tests often write the same name again to cover replacing
 * a file.
 */
#include "platform/Workbook.h"

#include "SheetLook.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <random>

namespace {

class WorkbookTest : public ProgramFolderTest {};

// The style shared by most tests: two headings, so data begins in sheet row 2. Both colours read
// the same with their red and blue bytes swapped, so they cannot show the byte order; the shading
// colours of another test do that.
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
    // Leading zeros, outer spaces, markup characters, an empty cell and a tab are each easily lost
    // when a cell is taken for a number or when XML white space is trimmed.
    const QVector<QStringList> rows{
        {QStringLiteral("000012"), QStringLiteral("  Zoë <&> \"x\" ")},
        {QStringLiteral("0001"), QStringLiteral("名前")},
        {QString(), QStringLiteral("tab\there")},
    };
    const QString path = folder.file(QStringLiteral("book.xlsx"));
    QString error;
    // The 2 asks for two worksheets; the reader must still return the rows of the first alone.
    ASSERT_TRUE(TWorkbookWriter::Save(path, twoColumns(), rows, &error, 2)) << error.toStdString();
    QVector<QStringList> back;
    ASSERT_TRUE(TWorkbookReader::ReadFirstSheet(path, back, &error)) << error.toStdString();
    // One heading row and three data rows, which is why data row i is compared with back[i + 1].
    ASSERT_EQ(back.size(), 4);
    EXPECT_EQ(back[0], twoColumns().headers);
    for (int i = 0; i < rows.size(); ++i) EXPECT_EQ(back[i + 1], rows[i]) << i;
    // Control characters XML cannot carry are left out rather than spoiling the file.
    ASSERT_TRUE(TWorkbookWriter::Save(path, twoColumns(), {{QString::fromLatin1("a\x01" "b\x1f"), QStringLiteral("line\nnext")}}, &error))
        << error.toStdString();
    ASSERT_TRUE(TWorkbookReader::ReadFirstSheet(path, back, &error)) << error.toStdString();
    // value(1) gives an empty list if the row is missing, so a short result fails the comparison
    // instead of stopping the program.
    EXPECT_EQ(back.value(1), (QStringList{"ab", "line\nnext"}));
}

TEST_F(WorkbookTest, HeaderStyleCarriesWidthsAndColours)
{
    const QString path = folder.file(QStringLiteral("book.xlsx"));
    // No data rows and no error text wanted: both are allowed, and the headings are still written.
    ASSERT_TRUE(TWorkbookWriter::Save(path, twoColumns(), {}, nullptr));
    const TSheetLook look(path);
    ASSERT_TRUE(look.ok()) << look.error().toStdString();
    for (const char *ref : {"A1", "B1"}) {
        const TCellLook header = look.cell(QLatin1String(ref));
        ASSERT_TRUE(header.found) << ref;
        EXPECT_FALSE(header.value) << ref;
        // Colours come back as alpha, red, green, blue in hex. The leading FF is full opacity, and
        // 32768 is 0x008000, giving FF008000 for the fill.
        EXPECT_EQ(header.font, "FFFFFFFF") << ref;
        EXPECT_EQ(header.fill, "FF008000") << ref;
        EXPECT_TRUE(header.centred) << ref;
        EXPECT_EQ(header.numberFormat, 49) << ref;
    }
    EXPECT_EQ(look.cell("B1").text, "Name");
    EXPECT_DOUBLE_EQ(look.width(0), 15);
    EXPECT_DOUBLE_EQ(look.width(1), 20);
    // A column the style gives no width reports -1, so the writer must not invent a width for it.
    EXPECT_EQ(look.width(2), -1);

    TSheetStyle plain = twoColumns();
    plain.centreHeaders = false;
    plain.headerFont = 0; // black, which the writer must still write as a colour
    ASSERT_TRUE(TWorkbookWriter::Save(path, plain, {}, nullptr));
    const TSheetLook left(path);
    ASSERT_TRUE(left.ok()) << left.error().toStdString();
    EXPECT_FALSE(left.cell("A1").centred);
    EXPECT_EQ(left.cell("A1").font, "FF000000");
}

// Every column writes its texts as its kind says when they read as one, else as text, and
// every second data row is shaded.
TEST_F(WorkbookTest, CellKindsAndShadedRows)
{
    // Four kinds for four columns. The first data row has a fifth cell, which has no kind and must
    // be written as text.
    TSheetStyle style;
    style.headers = {"Text", "Number", "Date", "Time"};
    style.kinds = {TSheetCellKind::Text, TSheetCellKind::Number, TSheetCellKind::Date, TSheetCellKind::Time};
    style.shadeEvenRows = true;
    // The colour numbers hold blue in the high byte and red in the low one: 0x800000 must come out
    // as FF000080. A writer that took them as red, green, blue would give FF800000.
    style.shadeFont = 0x800000; // navy
    style.shadeFill = 12632256; // silver
    const QVector<QStringList> rows{
        {"007", "12.5", "01/03/2024", "10:30", "beyond the kinds"},
        {"007", "1234567890123456", "31/02/2024", "25:00"},
        {"", " 42 ", "28/02/1900", "00:00"},
        {"x", "twelve", "", "08:15"},
    };
    const QString path = folder.file(QStringLiteral("kinds.xlsx"));
    QString error;
    ASSERT_TRUE(TWorkbookWriter::Save(path, style, rows, &error)) << error.toStdString();
    const TSheetLook look(path);
    ASSERT_TRUE(look.ok()) << look.error().toStdString();
    // Dates are read day first: 01/03/2024 is 1 March 2024, day 45352. Times are a fraction of a
    // day: 10:30 is 630 of 1440 minutes, 0.4375. The formats are 49 for text, 0 for a number, 14
    // for a date and 20 for a time, and a text that does not fit its column's kind falls back to
    // 49 with its characters unchanged. Spreadsheets count a 29 February 1900 that never was, so
    // earlier days are kept as text.
    const struct {
        const char *ref;
        bool value;
        const char *text; // a value's number
        int numberFormat;
    } cases[] = {
        {"A2", false, "007", 49},
        {"B2", true, "12.5", 0},
        {"C2", true, "45352", 14},
        {"D2", true, "0.4375", 20},
        {"E2", false, "beyond the kinds", 49},
        {"A3", false, "007", 49},
        {"B3", false, "1234567890123456", 49}, // more digits than a number keeps exactly
        {"C3", false, "31/02/2024", 49},
        {"D3", false, "25:00", 49},
        {"B4", true, "42", 0},
        {"C4", false, "28/02/1900", 49}, // before the spreadsheet's day numbers are right
        {"D4", true, "0", 20},
        {"B5", false, "twelve", 49},
        {"D5", true, "0.34375", 20},
    };
    for (const auto &c : cases) {
        const TCellLook cell = look.cell(QLatin1String(c.ref));
        ASSERT_TRUE(cell.found) << c.ref;
        EXPECT_EQ(cell.value, c.value) << c.ref;
        // Values are compared as numbers, since the same number can be written in more than one
        // way; texts must match character for character.
        if (c.value)
            EXPECT_DOUBLE_EQ(cell.text.toDouble(), QByteArray(c.text).toDouble()) << c.ref;
        else
            EXPECT_EQ(cell.text, QLatin1String(c.text)) << c.ref;
        EXPECT_EQ(cell.numberFormat, c.numberFormat) << c.ref;
        // Data rows 2 and 4 (sheet rows 3 and 5) shaded, the others plain.
        const bool shaded = c.ref[1] == '3' || c.ref[1] == '5';
        // An unshaded cell has no colours of its own and reports empty strings.
        EXPECT_EQ(cell.fill, shaded ? "FFC0C0C0" : "") << c.ref;
        EXPECT_EQ(cell.font, shaded ? "FF000080" : "") << c.ref;
    }
    // An empty cell of a shaded row keeps the shading; the reader gives it as an empty text.
    EXPECT_EQ(look.cell("A4").fill, "");
    // C5 is an empty date cell in data row 4; it must still be in the file to carry the fill.
    EXPECT_EQ(look.cell("C5").fill, "FFC0C0C0");
    QVector<QStringList> back;
    ASSERT_TRUE(TWorkbookReader::ReadFirstSheet(path, back, &error)) << error.toStdString();
    ASSERT_EQ(back.size(), 5);
    EXPECT_EQ(back[0], style.headers);
    EXPECT_EQ(back[4].value(2), "");
}

// A workbook that cannot be made is reported, and the file there before stays as it was
// with no work copy left beside it.
TEST_F(WorkbookTest, AWorkbookThatCannotBeWrittenIsReportedAndLeavesTheOldFile)
{
    folder.write(QStringLiteral("old.xlsx"), "old content");
    // The heading is row 1, so the overlong text in the second column of the first data row is
    // reported as B2. The last two cases fail because the folder does not exist, one for each kind
    // of workbook.
    const struct {
        const char *what;
        QString path;
        QVector<QStringList> rows;
        const char *reason;
    } cases[] = {
        {"overlong cell", folder.file("old.xlsx"), {{"1", QString(32768, u'x')}}, "more than the 32767 characters a spreadsheet cell takes (cell B2)"},
        {"missing folder", folder.file("no/such/book.xlsx"), {{"1", "a"}}, "could not be written"},
        {"missing folder, macro workbook", folder.file("no/such/book.xlsm"), {{"1", "a"}}, "could not be written"},
    };
    for (const auto &c : cases) {
        QString error;
        EXPECT_FALSE(TWorkbookWriter::Save(c.path, twoColumns(), c.rows, &error)) << c.what;
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << c.what << ": " << error.toStdString();
        // The work copy has the target's name with .new added; a failed save must remove it or
        // never make it.
        EXPECT_FALSE(QFile::exists(c.path + ".new")) << c.what;
    }
    EXPECT_EQ(folder.read("old.xlsx"), "old content");
    QString error;
    // Build works in memory and reports failure by returning no bytes. The long text is in the
    // first column here, so the cell named is A2.
    EXPECT_TRUE(TWorkbookWriter::Build(twoColumns(), {{QString(32768, u'x')}}, 1, false, &error).isEmpty());
    EXPECT_TRUE(error.contains(QLatin1String("(cell A2)"))) << error.toStdString();
    // The longest text a cell takes is written whole.
    ASSERT_TRUE(TWorkbookWriter::Save(folder.file("old.xlsx"), twoColumns(), {{"1", QString(32767, u'é')}}, &error)) << error.toStdString();
    // The limit counts characters, not bytes: 32767 of these letters take 65534 bytes in UTF-8 and
    // are still accepted.
    QVector<QStringList> back;
    ASSERT_TRUE(TWorkbookReader::ReadFirstSheet(folder.file("old.xlsx"), back, &error)) << error.toStdString();
    EXPECT_EQ(back.value(1).value(1), QString(32767, u'é'));
}

// A workbook written by each writer (the rows at once, or a row at a time as they come).
enum class SheetWriterKind { Whole, Stream };
// Gives both writers one form so that a test can run the same rows through each. The stream must
// be begun before rows are added and finished after the last one; the first step that fails ends
// the run, with its reason in error.
bool writeSheet(SheetWriterKind kind, const QString &path, const TSheetStyle &style, const QVector<QStringList> &rows, QString *error)
{
    if (kind == SheetWriterKind::Whole) return TWorkbookWriter::Save(path, style, rows, error);
    TWorkbookStream sheet(path, style);
    if (!sheet.Begin(error)) return false;
    for (const QStringList &row : rows)
        if (!sheet.Add(row, error)) return false;
    return sheet.Finish(error);
}

// Every sort of cell a worksheet is given, read back the way a spreadsheet program reads the
// file (and by the station's own reader), from both writers: a text as it was less what XML
// cannot carry, a value of a typed column as its number, and a text that does not read as
// its column's kind as text.
TEST_F(WorkbookTest, EveryCellReadsBackAsASpreadsheetProgramReadsIt)
{
    using K = TSheetCellKind;
    // A character beyond the first 65536, held as two QChars. It must survive whole, while either
    // half alone cannot be written.
    const QString astral = QString::fromUtf8("\xF0\x9F\x98\x80");
    // Texts of the form _xHHHH_ are how a worksheet escapes a character, so _x0041_ would be read
    // as A unless the writer escapes its underscore. A carriage return needs care as well, because
    // XML parsers turn it into a line feed. Characters that XML forbids are dropped, but half of a
    // surrogate pair becomes U+FFFD. Some literals are split because the letter after the escape
    // is itself a hex digit and would be taken into it.
    const struct {
        const char *what;
        QString text;
        K kind;
        bool value;
        QString expected; // the text, or the number of a value
    } cases[] = {
        {"plain", "Holder 1", K::Text, false, "Holder 1"},
        {"padded", "  DOOR1     ", K::Text, false, "  DOOR1     "},
        {"unicode", QString::fromUtf8("Zoë 名前 ") + astral, K::Text, false, QString::fromUtf8("Zoë 名前 ") + astral},
        {"quotes", "\"quoted\" 'single'", K::Text, false, "\"quoted\" 'single'"},
        {"markup", "<b>&amp; a&b</b> ]]>", K::Text, false, "<b>&amp; a&b</b> ]]>"},
        {"control characters", QString::fromLatin1("a\x01" "b\x1f" "c\x7f"), K::Text, false, QString::fromLatin1("abc\x7f")},
        {"line ends", "one\r\ntwo\nthree\rfour\tfive", K::Text, false, "one\r\ntwo\nthree\rfour\tfive"},
        {"escape look-alikes", "_x0041_ _x005F_ _x12_ _X0041_", K::Text, false, "_x0041_ _x005F_ _x12_ _X0041_"},
        {"non-characters", QString("a") + QChar(0xfffe) + QChar(0xffff) + "b", K::Text, false, "ab"},
        {"lone surrogates", QString("a") + QChar(0xd800) + "b" + QChar(0xdc00), K::Text, false, QString("a") + QChar(0xfffd) + "b" + QChar(0xfffd)},
        {"only control characters", QString::fromLatin1("\x02\x03"), K::Text, false, ""},
        {"empty", "", K::Text, false, ""},
        {"longest", QString(32767, u'é'), K::Text, false, QString(32767, u'é')},
        {"digits in a text column", "00123", K::Text, false, "00123"},
        {"number", "12.5", K::Number, true, "12.5"},
        {"negative number", "-3", K::Number, true, "-3"},
        {"padded number", " 42 ", K::Number, true, "42"},
        {"too many digits", "1234567890123456", K::Number, false, "1234567890123456"},
        {"no number", "twelve", K::Number, false, "twelve"},
        {"date", "01/03/2024", K::Date, true, "45352"},
        {"last day of a leap February", "29/02/2024", K::Date, true, "45351"},
        {"no such date", "31/02/2024", K::Date, false, "31/02/2024"},
        {"midnight", "00:00", K::Time, true, "0"},
        {"last minute", "23:59", K::Time, true, QString::number(1439.0 / 1440, 'g', 17)},
        {"no such time", "24:00", K::Time, false, "24:00"},
    };
    TSheetStyle style;
    style.headers = {"Text", "Number", "Date", "Time"};
    // The order must match the values of the enumerators, as the kind's number is used below as
    // the column index.
    style.kinds = {K::Text, K::Number, K::Date, K::Time};
    // Each case in a row of its own, in its kind's column.
    QVector<QStringList> rows;
    for (const auto &c : cases) {
        // Four empty texts, of which one is then replaced. The other cells of the row stay empty,
        // so a case cannot be mistaken for its neighbour.
        QStringList row(4);
        row[int(c.kind)] = c.text;
        rows << row;
    }
    // Both writers use the same path, so the second one also replaces a finished workbook.
    for (SheetWriterKind writer : {SheetWriterKind::Whole, SheetWriterKind::Stream}) {
        SCOPED_TRACE(writer == SheetWriterKind::Whole ? "whole" : "stream");
        const QString path = folder.file(QStringLiteral("cells.xlsx"));
        QString error;
        ASSERT_TRUE(writeSheet(writer, path, style, rows, &error)) << error.toStdString();
        const TSheetCells sheet = ReadSheetCells(path);
        ASSERT_TRUE(sheet.ok) << sheet.error.toStdString();
        QVector<QStringList> back;
        ASSERT_TRUE(TWorkbookReader::ReadFirstSheet(path, back, &error)) << error.toStdString();
        ASSERT_EQ(back.size(), rows.size() + 1);
        for (int i = 0; i < int(std::size(cases)); ++i) {
            const auto &c = cases[i];
            // Row 0 is the heading row, so case i is found in row i + 1.
            const TCellLook cell = sheet.at(i + 1, int(c.kind));
            ASSERT_TRUE(cell.found) << c.what;
            EXPECT_EQ(cell.value, c.value) << c.what;
            if (c.value)
                EXPECT_DOUBLE_EQ(cell.text.toDouble(), c.expected.toDouble()) << c.what << ": " << cell.text.toStdString();
            else
                EXPECT_EQ(cell.text, c.expected) << c.what;
            // The station's reader is compared for texts only; the form in which it returns a date
            // or time value is not fixed here.
            if (!c.value) EXPECT_EQ(back[i + 1].value(int(c.kind)), c.expected) << c.what;
        }
        // Every part a workbook has, and the headings.
        for (const char *part : {"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/styles.xml",
                                 "xl/worksheets/sheet1.xml"})
            EXPECT_TRUE(sheet.parts.contains(QLatin1String(part))) << part;
        // Row 0, column 3 is D1, the last heading.
        EXPECT_EQ(sheet.at(0, 3).text, "Time");
    }
}

// Cell texts made at random of the pieces that need care (markup, escapes, line ends,
// characters XML cannot carry, halves of surrogate pairs), many rows of them, read back as
// written less what XML cannot carry.
TEST_F(WorkbookTest, RandomCellTextsReadBackAsWritten)
{
    // Some pieces only matter when they meet: _x00 followed by 41_ makes a complete escape, and
    // the two surrogate halves in order make one valid character. The longest text is 23 pieces of
    // 300 letters, 6900 characters, well below the cell limit, so no save is refused for length.
    const QStringList pieces = {"a", "Z", " ", "  ", "_", "x", "0", "F", "_x00", "41_", "_x005F_", "<", ">", "&", "\"", "'", "\r", "\n", "\t",
                                QString(QChar(1)), QString(QChar(0x1f)), QString::fromUtf8("é"), QString::fromUtf8("名"),
                                QString::fromUtf8("\xF0\x9F\x98\x80"), QString(QChar(0xfffe)), QString(QChar(0xd800)), QString(QChar(0xdc00)),
                                "]]>", "&amp;", QString(300, u'y')};
    // Fixed seeds give the same texts on each run, as the standard defines this generator's
    // output, so a failure can be repeated from the traced seed.
    for (const unsigned seed : {1u, 977u, 20241217u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        QVector<QStringList> rows;
        for (int r = 0; r < 600; ++r) {
            QStringList row;
            // Three cells although the style has two headings: the last one lies past the columns
            // the style describes and must be kept too.
            for (int c = 0; c < 3; ++c) {
                QString text;
                // The count, 0 to 23, is drawn once at the start of the loop, so some cells are
                // empty.
                for (int n = int(rng() % 24); n > 0; --n) text += pieces[int(rng() % pieces.size())];
                row << text;
            }
            rows << row;
        }
        const QString path = folder.file(QStringLiteral("random.xlsx"));
        QString error;
        ASSERT_TRUE(TWorkbookWriter::Save(path, twoColumns(), rows, &error)) << error.toStdString();
        const TSheetCells sheet = ReadSheetCells(path);
        ASSERT_TRUE(sheet.ok) << sheet.error.toStdString();
        QVector<QStringList> back;
        ASSERT_TRUE(TWorkbookReader::ReadFirstSheet(path, back, &error)) << error.toStdString();
        ASSERT_EQ(back.size(), rows.size() + 1);
        for (int r = 0; r < rows.size(); ++r)
            for (int c = 0; c < 3; ++c) {
                // The expected text is worked out from the whole cell and not piece by piece,
                // since neighbouring halves can join into a character that is kept.
                const QString want = SheetKeptText(rows[r][c]);
                EXPECT_EQ(sheet.at(r + 1, c).text, want) << r << "," << c;
                // These columns are text, so a cell that happens to read as a number, such as a
                // lone 0, must not become a value.
                EXPECT_FALSE(sheet.at(r + 1, c).value) << r << "," << c;
                EXPECT_EQ(back[r + 1].value(c), want) << r << "," << c;
            }
    }
}

// A workbook written under a control: the rows written are counted; asked to stop, the
// writer leaves the file under the name as it was and nothing beside it, for either kind of
// workbook.
TEST_F(WorkbookTest, AStoppedWorkbookLeavesTheOldFile)
{
    QVector<QStringList> rows;
    for (int i = 0; i < 3000; ++i) rows << QStringList{QString::number(i), QStringLiteral("Holder %1").arg(i)};
    for (const QString &name : {QStringLiteral("book.xlsx"), QStringLiteral("book.xlsm")}) {
        SCOPED_TRACE(name.toStdString());
        folder.write(name, "old content");
        TSheetWriteControl stopped;
        // Set before the save begins, so the writer has to look at it before it counts a first
        // row; RowsWritten stays 0.
        stopped.Stop = true;
        QString error;
        EXPECT_FALSE(TWorkbookWriter::Save(folder.file(name), twoColumns(), rows, &error, 1, &stopped));
        EXPECT_TRUE(error.contains(QLatin1String("stopped"))) << error.toStdString();
        EXPECT_EQ(stopped.RowsWritten, 0);
        EXPECT_EQ(folder.read(name), "old content");
        // On the second pass the finished book.xlsx of the first is still in the folder, so the
        // listing is narrowed to names containing this one. A leftover such as book.xlsm.new would
        // still show.
        EXPECT_EQ(QDir(folder.path()).entryList({QStringLiteral("book*")}, QDir::Files | QDir::Hidden).filter(name), QStringList{name});

        // A fresh control that is never stopped. It shows that the same save succeeds and replaces
        // the old content.
        TSheetWriteControl whole;
        ASSERT_TRUE(TWorkbookWriter::Save(folder.file(name), twoColumns(), rows, &error, 1, &whole)) << error.toStdString();
        // The heading is not counted: 3000 rows are written by this count, while the reader
        // returns 3001.
        EXPECT_EQ(whole.RowsWritten, rows.size());
        QVector<QStringList> back;
        ASSERT_TRUE(TWorkbookReader::ReadFirstSheet(folder.file(name), back, &error)) << error.toStdString();
        EXPECT_EQ(back.size(), rows.size() + 1);
        EXPECT_EQ(back.last(), rows.last());
    }
}

// A sheet saved by a desktop program keeps its texts in a shared table, may leave cells
// out and writes numbers typed into a cell as values.
TEST_F(WorkbookTest, SharedTextsGapsAndNumbersAsADesktopProgramSavesThem)
{
    // The sheet is found by its relationship rId3 and not by a usual file name, so the reader must
    // follow the link through the relationships part.
    const QByteArray book = "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                            "<sheets><sheet name=\"Data\" sheetId=\"7\" r:id=\"rId3\"/></sheets></workbook>";
    // One target is absolute, from the root of the package, and the other is relative to the
    // folder of the workbook part. Both forms are allowed and both must be resolved.
    const QByteArray rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                            "<Relationship Id=\"rId3\" Type=\"x/worksheet\" Target=\"/xl/worksheets/data.xml\"/>"
                            "<Relationship Id=\"rId9\" Type=\"x/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>";
    // The second entry is split into two runs, as happens when part of a text has its own format.
    // The runs are joined without anything between them: Ann and a Lee give Anna Lee.
    const QByteArray sst = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                           "<si><t>Staff</t></si><si><r><t>Ann</t></r><r><t>a Lee</t></r></si></sst>";
    // B1, the whole of row 2 and A3 are left out. Cells of type s hold an index into the shared
    // table, while B3 has no type and holds the number itself.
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
    // The missing row 2 is returned as an empty row, so a row's position in the result still gives
    // its number in the sheet.
    EXPECT_TRUE(rows[1].isEmpty());
    // The gap at A3 is filled with an empty text, which keeps 123 in the second column.
    EXPECT_EQ(rows[2], (QStringList{"", "123"}));
}

TEST_F(WorkbookTest, BadFilesGiveAReasonAndNoRows)
{
    const QString path = folder.file(QStringLiteral("bad.xlsx"));
    // Built in memory and then cut or altered below, so that these cases differ from a readable
    // workbook only by the damage.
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
             // In a zip file a part's name stands just before its packed bytes. 24 is the length
             // of this name, and the 8 goes a little further, into the data.
             const qsizetype at = b.indexOf("xl/worksheets/sheet1.xml") + 24 + 8;
             // XOR with a value other than zero always changes the byte, whatever it was.
             b[at] = char(b[at] ^ 0x55);
             return b;
         }(), "damaged or truncated"},
        {"no sheet", ZipArchive::Build({{"xl/workbook.xml", "<workbook/>"}}), "no first worksheet"},
        {"empty file", QByteArray(), "damaged or truncated"},
    };
    for (const auto &c : cases) {
        folder.write(QStringLiteral("bad.xlsx"), c.bytes);
        // Starts with a row in it, to show that a failed read empties the list and does not leave
        // old rows for a caller to use.
        QVector<QStringList> rows{{"stale"}};
        QString error;
        EXPECT_FALSE(TWorkbookReader::ReadFirstSheet(path, rows, &error)) << c.what;
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << c.what << ": " << error.toStdString();
        EXPECT_TRUE(rows.isEmpty()) << c.what;
    }
    QVector<QStringList> rows;
    QString error;
    EXPECT_FALSE(TWorkbookReader::ReadFirstSheet(folder.file(QStringLiteral("missing.xlsx")), rows, &error));
    // A file that cannot be opened gets its own reason, apart from the one for a file that opens
    // but is damaged.
    EXPECT_TRUE(error.startsWith(QLatin1String("Cannot open")));
}

namespace {
// Wraps the given sheet XML in the smallest workbook the reader accepts, so a test can put in a
// sheet that the writers would not make.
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
    // Only one row in 97 is present, about 10,800 elements in all. The row bound therefore has to
    // work on the row numbers and the gaps they imply, not on the count of elements read.
    for (int r = 1; r <= 1048576; r += 97) blank += "<row r=\"" + QByteArray::number(r) + "\"/>";
    blank += "<row r=\"1048576\"><c r=\"A1048576\"/></row></sheetData></worksheet>";
    folder.write(QStringLiteral("h.xlsx"), bookWith(blank));
    EXPECT_FALSE(TWorkbookReader::ReadFirstSheet(path, rows, &error));
    EXPECT_TRUE(error.contains(QLatin1String("more than 200000 rows"))) << error.toStdString();
    EXPECT_TRUE(rows.isEmpty());

    // Cells in the far columns of every row are not kept, nor padded up to.
    QByteArray wide = "<worksheet><sheetData>";
    // XFD is the last column a sheet may have, number 16384. Padding each row up to it would make
    // over 32 million cells from a small file.
    for (int r = 1; r <= 2000; ++r)
        wide += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"A" + QByteArray::number(r) + "\" t=\"inlineStr\"><is><t>a</t></is></c>"
                "<c r=\"XFD" + QByteArray::number(r) + "\" t=\"inlineStr\"><is><t>far</t></is></c></row>";
    wide += "</sheetData></worksheet>";
    folder.write(QStringLiteral("h.xlsx"), bookWith(wide));
    TSheetLimits ten;
    // Column A lies inside the bound and XFD outside it. Cells outside are skipped without an
    // error, and the row ends at its last kept cell, so the result is the single text a and not
    // ten cells.
    ten.maxColumns = 10;
    ASSERT_TRUE(TWorkbookReader::ReadFirstSheet(path, rows, &error, ten)) << error.toStdString();
    ASSERT_EQ(rows.size(), 2000);
    EXPECT_EQ(rows[1999], QStringList{"a"});

    // A part packed far beyond what a sheet packs to, and one beyond the size bound.
    folder.write(QStringLiteral("h.xlsx"), bookWith("<worksheet><sheetData>" + QByteArray(8 << 20, ' ') + "</sheetData></worksheet>"));
    // Eight megabytes of spaces pack to roughly a thousandth of their size, so the ratio bound
    // refuses the part.
    EXPECT_FALSE(TWorkbookReader::ReadFirstSheet(path, rows, &error));
    EXPECT_TRUE(error.contains(QLatin1String("packed more than 200 to 1"))) << error.toStdString();
    TSheetLimits small;
    // 64 << 10 is 65536 bytes, given as 64 KB in the message. The wide sheet unpacks to over
    // 200,000 bytes; it was read under the limits used before, so only this bound can refuse it.
    small.maxMemberBytes = 64 << 10;
    folder.write(QStringLiteral("h.xlsx"), bookWith(wide));
    EXPECT_FALSE(TWorkbookReader::ReadFirstSheet(path, rows, &error, small));
    EXPECT_TRUE(error.contains(QLatin1String("larger than 64 KB"))) << error.toStdString();
    EXPECT_TRUE(rows.isEmpty());
}

TEST_F(WorkbookTest, AMacroWorkbookNameCarriesItsContentType)
{
    QMap<QString, QByteArray> parts;
    // The capital name shows that the extension is matched in any letter case.
    for (const char *name : {"b.xlsm", "b.xlsx", "B.XLSM"}) {
        const QString path = folder.file(QLatin1String(name));
        ASSERT_TRUE(TWorkbookWriter::Save(path, twoColumns(), {{"1", "a"}}, nullptr, 3));
        ASSERT_TRUE(ZipArchive::Read(path, parts, nullptr));
        // Worked out from the name alone, as Save has no other sign of the kind wanted.
        const bool macro = QByteArray(name).toLower().endsWith("xlsm");
        EXPECT_EQ(parts.value("[Content_Types].xml").contains("application/vnd.ms-excel.sheet.macroEnabled.main+xml"), macro) << name;
        // Each name must carry one content type and not the other; a workbook declaring both, or
        // the wrong one, fails here.
        EXPECT_EQ(parts.value("[Content_Types].xml").contains("spreadsheetml.sheet.main+xml"), !macro) << name;
        const TSheetLook look(path);
        ASSERT_TRUE(look.ok()) << name << ": " << look.error().toStdString();
        EXPECT_EQ(look.contentType("/xl/workbook.xml"), macro ? "application/vnd.ms-excel.sheet.macroEnabled.main+xml"
                                                             : "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml")
            << name;
        // The rest of the workbook is as written: its styles, its three worksheets, its cells.
        EXPECT_EQ(look.sheetCount(), 3) << name;
        EXPECT_EQ(look.cell("A1").fill, "FF008000") << name;
        QVector<QStringList> rows;
        QString error;
        ASSERT_TRUE(TWorkbookReader::ReadFirstSheet(path, rows, &error)) << name << ": " << error.toStdString();
        EXPECT_EQ(rows, (QVector<QStringList>{twoColumns().headers, {"1", "a"}})) << name;
    }
    // Build is given no file name, so its fourth argument says whether the workbook is of the
    // macro kind.
    QMap<QString, QByteArray> built;
    folder.write("built.xlsm", TWorkbookWriter::Build(twoColumns(), {{"1", "a"}}, 1, true));
    ASSERT_TRUE(ZipArchive::Read(folder.file("built.xlsm"), built, nullptr));
    EXPECT_TRUE(built.value("[Content_Types].xml").contains("macroEnabled.main+xml"));
}

TEST_F(WorkbookTest, MutatedWorkbooksNeverCrash)
{
    // A fixed seed, so the 300 damaged files are the same on each run.
    std::mt19937 rng(977);
    const QByteArray good = TWorkbookWriter::Build(twoColumns(), {{"1", "a"}, {"2", "b"}});
    const QString path = folder.file(QStringLiteral("m.xlsx"));
    for (int i = 0; i < 300; ++i) {
        QByteArray b = good;
        // One to eight edits, each overwriting a byte, removing up to 16 or inserting one. At most
        // 128 bytes go, less than the workbook holds, so the size used as divisor below cannot
        // reach zero.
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
        // Some edits leave a file that can still be read, so success is accepted. What is required
        // is that the reader returns at all and that a refusal gives a reason.
        if (!TWorkbookReader::ReadFirstSheet(path, rows, &error)) {
            EXPECT_FALSE(error.isEmpty());
        }
    }
}

TEST(SheetColumns, NamesAndIndexes)
{
    // Column names count without a zero: after Z, index 25, comes AA at 26. The two-letter names
    // end at 26 + 26 * 26 - 1 = 701, so 702 is AAA. The cases stand on both sides of these steps.
    const struct {
        int index;
        const char *name;
    } cases[] = {{0, "A"}, {9, "J"}, {25, "Z"}, {26, "AA"}, {701, "ZZ"}, {702, "AAA"}};
    for (const auto &c : cases) {
        EXPECT_EQ(SheetColumnName(c.index), QLatin1String(c.name));
        // The row digits after the letters are ignored, so a whole cell reference such as AA12
        // gives 26.
        EXPECT_EQ(SheetColumnIndex(QLatin1String(c.name) + QStringLiteral("12")), c.index);
    }
    // Without a letter there is no column, and -1 cannot be mistaken for column A, which is 0.
    EXPECT_EQ(SheetColumnIndex(QStringLiteral("12")), -1);
}

} // namespace
