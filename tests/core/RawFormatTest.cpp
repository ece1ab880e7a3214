/*
 * Checks the raw-file settings kept in the global Rawtype: their defaults, how comma lists are
 * split into them, and where the entry and exit texts come from. BreakIntoRawItems stores a list
 * under a one-letter code, 'F' for field names, 'L' for formats and 'N' for the file name parts.
 * SetCode then pairs names and formats by position, so both lists have to be filled before it
 * runs.
 */
#include "core/RawFormat.h"

#include "core/Globals.h"

#include "TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// Rawtype is global and its lists grow with each call, so it is reset before and after each test.
class RawFormatTest : public ProgramFolderTest {
protected:
    RawFormatTest() { ResetRawtype(); }
    ~RawFormatTest() override { ResetRawtype(); }
    bool logged(const QString &message) const
    {
        for (const QString &l : folder.logLines())
            if (l.endsWith(QStringLiteral("  ") + message)) return true;
        return false;
    }
};

TEST_F(RawFormatTest, DefaultsAtStart)
{
    EXPECT_EQ(Rawtype.Folder, ExeDir);
    EXPECT_EQ(Rawtype.FilePrefix, "m");
    EXPECT_EQ(Rawtype.FileDateFormat, "yyyymmdd");
    EXPECT_EQ(Rawtype.FileExt, "txt");
    EXPECT_EQ(Rawtype.LineDateFormat, "ddmmyyyy");
    EXPECT_EQ(Rawtype.LineTimeFormat, "hhmm");
    EXPECT_EQ(Rawtype.EntryText, "<");
    EXPECT_EQ(Rawtype.ExitText, ">");
}

TEST_F(RawFormatTest, ItemsAreSplitAtEveryComma)
{
    // An empty item between commas or at the front is kept, but an empty rest after the last comma
    // is dropped: "a,b,," gives three items, not four.
    struct Case {
        const char *text;
        QStringList items;
    };
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a,,b,", {"a", "", "b"}},
        {"a,b,,", {"a", "b", ""}},
        {",x", {"", "x"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Rawtype.FieldNames.clear();
        BreakIntoRawItems('F', c.text);
        EXPECT_EQ(Rawtype.FieldNames, c.items);
    }
    // Fields and formats accumulate.
    BreakIntoRawItems('L', "x,y");
    BreakIntoRawItems('L', "z");
    EXPECT_EQ(Rawtype.FieldFormats, QStringList({"x", "y", "z"}));
}

TEST_F(RawFormatTest, FileNameNeedsThreeItems)
{
    // Two items are too few and change nothing; a fourth is ignored. The unknown code 'Q' leaves
    // the settings alone.
    BreakIntoRawItems('N', "t,yymmdd");
    EXPECT_EQ(Rawtype.FilePrefix, "m");
    BreakIntoRawItems('N', "t,yymmdd,dat,extra");
    EXPECT_EQ(Rawtype.FilePrefix, "t");
    EXPECT_EQ(Rawtype.FileDateFormat, "yymmdd");
    EXPECT_EQ(Rawtype.FileExt, "dat");
    BreakIntoRawItems('Q', "a,b,c");
    EXPECT_EQ(Rawtype.FilePrefix, "t");
}

TEST_F(RawFormatTest, EntryAndExitTextsFromTheCodeField)
{
    struct Case {
        const char *fields, *formats, *entry, *exit;
        bool error;
    };
    // The first bracket pair of the COD field's format is the entry text and the second the exit
    // text; text outside the brackets is ignored. The first COD wins, and on an error the defaults
    // stay.
    const Case cases[] = {
        {"STF,COD", "%s,[I][O]", "I", "O", false},
        {"COD", "[<][>]", "<", ">", false},
        {"STF", "x", "<", ">", false},
        {"STF,COD", "x", "<", ">", true},     // fewer formats than fields
        {"COD", "[only]", "<", ">", true},    // one bracket pair
        {"COD,COD", "[a][b],[c][d]", "a", "b", false},
        {"COD", "pre[][out]", "", "out", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.fields) + " / " + c.formats);
        ResetRawtype();
        BreakIntoRawItems('F', c.fields);
        BreakIntoRawItems('L', c.formats);
        // Without the removal, an error logged by an earlier case would still be the last line.
        QFile::remove(folder.file(LogFileName));
        SetCode();
        EXPECT_EQ(Rawtype.EntryText, c.entry);
        EXPECT_EQ(Rawtype.ExitText, c.exit);
        EXPECT_EQ(!folder.logLines().isEmpty() && folder.logLines().last().contains("<SetCode>"), c.error);
    }
}

} // namespace
