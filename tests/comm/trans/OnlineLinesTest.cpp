/*
 * Checks the list of online transaction lines through its life: appending, matching, date
 * conversion, saving to a text file and loading it again, and the extract that is sent out and
 * parsed back. A fixture gives each test that uses it an empty list and a program folder, and
 * resets the global options that decide the layout. Row 0 of the list is the title row; lines
 * follow from row 1, oldest first, up to 49. Options and pending CCTV values have to be set before
 * the call that reads them, which is why many tests set a global just ahead of a call. Two tests
 * feed randomly damaged input with fixed seeds to the file loader and the reply parser.
 */
#include "TestSupport.h"
#include "UnprivilegedRun.h"

#include "comm/trans/OnlineLines.h"
#include "core/Globals.h"
#include "core/IniSettings.h"

#include <QFile>
#include <QFileInfo>
#include <random>

namespace {
// The settings the lines read, given back after each test.
class OnlineLinesTest : public ProgramFolderTest {
protected:
    // The two flags go back to the values they had before the test, while IniCfg goes back to its
    // defaults, whatever it held before.
    void TearDown() override
    {
        NetEdition = net_;
        YmdDates = ymd_;
        IniCfg = TIniSettings{};
    }
    // The counter is the second argument here but the last one of AppendOneLine. Time, card number
    // and text are fixed, so lines differ only in what a test passes.
    void append(const QString &device, const QString &counter = QStringLiteral("0"), const QString &name = QStringLiteral("Ann"),
                const QString &code = QStringLiteral("0"), const QString &date = QStringLiteral("05/03/2024"))
    {
        lines.AppendOneLine(device, date, QStringLiteral("08:00"), QStringLiteral("S1"), QStringLiteral("000123"), name,
                            QStringLiteral("Access Granted"), code, counter);
    }
    QString scr() const { return folder.file(QStringLiteral("_OLSCR.TMP")); }
    // Read while the fixture is constructed, before a test body can change the globals; TearDown
    // relies on that.
    bool net_ = NetEdition, ymd_ = YmdDates;
    TOnlineLines lines;
};
}

TEST_F(OnlineLinesTest, TheFiftiethLineDropsTheOldest)
{
    // Fifty lines go in and 49 stay: D1 is dropped, D2 moves to row 1 and D50 takes row 49.
    for (int i = 1; i <= 50; ++i) append(QStringLiteral("D%1").arg(i));
    EXPECT_EQ(lines.LineCount, 49);
    // A device name is stored with five blanks in front, whatever its length.
    EXPECT_EQ(lines.Cell(1, 0), QStringLiteral("     D2"));
    EXPECT_EQ(lines.Cell(49, 0), QStringLiteral("     D50"));
    EXPECT_EQ(lines.Cell(0, 0), QStringLiteral("Device Name")); // the title row stays
}

TEST_F(OnlineLinesTest, TextIsPaddedTo33AndNeverCut)
{
    // Three characters get 30 blanks and an empty text gets 33, while a text of 40 stays 40: the
    // width is a minimum, not a limit.
    struct Case { QString text; QString shown; } cases[] = {
        {QStringLiteral("abc"), QStringLiteral("abc") + QString(30, QLatin1Char(' '))},
        {QString(40, QLatin1Char('x')), QString(40, QLatin1Char('x'))},
        {QString(), QString(33, QLatin1Char(' '))},
    };
    for (const Case &c : cases) {
        lines.AppendOneLine(QStringLiteral("D"), {}, {}, {}, {}, {}, c.text, QStringLiteral("0"), QStringLiteral("0"));
        EXPECT_EQ(lines.Cell(lines.LineCount, 6), c.shown);
    }
}

TEST_F(OnlineLinesTest, CounterOfTheNetworkedEdition)
{
    NetEdition = true;
    // Each line arrives with counter 0, which the networked edition replaces by its own running
    // number. The list is full after 49 lines, so the newest is read from row 49. After 999 the
    // number starts again at 1, not at 0 or 1000.
    for (int i = 1; i <= 999; ++i) append(QStringLiteral("D"));
    EXPECT_EQ(lines.Cell(49, 8), QStringLiteral("999"));
    append(QStringLiteral("D"));
    EXPECT_EQ(lines.Cell(49, 8), QStringLiteral("1"));
    append(QStringLiteral("D"), QStringLiteral("17")); // a server's number is kept
    EXPECT_EQ(lines.Cell(49, 8), QStringLiteral("17"));
    // Outside the networked edition a counter of 0 is stored as it came.
    NetEdition = false;
    append(QStringLiteral("D"));
    EXPECT_EQ(lines.Cell(49, 8), QStringLiteral("0"));
}

TEST_F(OnlineLinesTest, LastRecordKey)
{
    // Empty: the title row.
    EXPECT_EQ(lines.GetLastRec(), QStringLiteral(" Device Name    DateTime Card#"));
    append(QStringLiteral("DOOR1"), QStringLiteral("7"));
    // The key joins device, date, time, card, code and counter; the name and the text are not part
    // of it. The device is right-aligned in 12 characters: the cell "     DOOR1" is 10 long and
    // gets two more blanks, and the title "Device Name", 11 long, gets one. The final 07 is code 0
    // followed by counter 7.
    EXPECT_EQ(lines.GetLastRec(), QStringLiteral("       DOOR105/03/202408:00000123") + QStringLiteral("07"));
    IniCfg.CCTV.Enable = true;
    // The pending values must be in place before the append, because the new line takes them over
    // as it is added.
    lines.PendingCCTVKey = QStringLiteral("K1");
    lines.PendingCCTVText = QStringLiteral("cam");
    append(QStringLiteral("DOOR1"), QStringLiteral("7"));
    // With CCTV enabled four blanks stand between code and counter, and the CCTV key and text
    // close the key.
    EXPECT_EQ(lines.GetLastRec(), QStringLiteral("       DOOR105/03/202408:000001230    7K1cam"));
}

TEST_F(OnlineLinesTest, ExtractsOldestFirstWithSeparatorsOutOfCells)
{
    EXPECT_EQ(lines.ExtractAllOnline(), QString());
    append(QStringLiteral("DOOR1"), QStringLiteral("1"));
    // The name holds both separators of the extract, the comma between fields and the semicolon
    // after a line.
    append(QStringLiteral("DOOR2"), QStringLiteral("2"), QStringLiteral("Lee, Ann;x"));
    // "Access Granted" has 14 characters, so 33 - 14 = 19 blanks fill its cell.
    const QString pad = QString(19, QLatin1Char(' '));
    // Separators inside a cell are written as %2C and %3B, so a reader that splits at commas and
    // semicolons still finds nine fields per line.
    EXPECT_EQ(lines.ExtractAllOnline(),
              QStringLiteral("     DOOR1,05/03/2024,08:00,S1,000123,Ann,Access Granted") + pad + QStringLiteral(",0,1;") +
                  QStringLiteral("     DOOR2,05/03/2024,08:00,S1,000123,Lee%2C Ann%3Bx,Access Granted") + pad + QStringLiteral(",0,2;"));
    // The phone's extract has the separators blanked.
    EXPECT_TRUE(lines.ExtractForGorvalin().contains(QStringLiteral(",Lee  Ann x,")));
    // CCTV adds two columns to the full extract. Both are empty here, since no values were pending
    // when the lines were added.
    IniCfg.CCTV.Enable = true;
    EXPECT_TRUE(lines.ExtractAllOnline().endsWith(QStringLiteral(",0,2,,;")));
    // The mobile client's text: columns 0 to 8 of the newest 15 lines.
    EXPECT_EQ(lines.ExtractForGorvalin().count(QLatin1Char(';')), 2);
    EXPECT_FALSE(lines.ExtractForGorvalin().endsWith(QStringLiteral(",,;")));
    // This fills the list to 49 lines, of which the newest 15 are 35 to 49.
    for (int i = 3; i <= 49; ++i) append(QStringLiteral("D%1").arg(i), QString::number(i));
    const QStringList g = lines.ExtractForGorvalin().split(QLatin1Char(';'), Qt::SkipEmptyParts);
    ASSERT_EQ(g.size(), 15);
    EXPECT_TRUE(g.first().startsWith(QStringLiteral("     D35,")));
    EXPECT_TRUE(g.last().startsWith(QStringLiteral("     D49,")));
}

// The extract is asked for after every change: it always shows the lines as they stand.
TEST_F(OnlineLinesTest, ExtractFollowsEveryChangeOfALine)
{
    append(QStringLiteral("DOOR1"), QStringLiteral("5"));
    // An extract is taken before the first change, so a text kept from this call and returned
    // again later would show up as out of date below.
    const QString before = lines.ExtractAllOnline();
    lines.ThisTranHasImage(QStringLiteral("DOOR1"), QStringLiteral("05/03/2024"), QStringLiteral("08:00"), QStringLiteral("000123"),
                           QStringLiteral("0"), QStringLiteral("K7"));
    EXPECT_TRUE(lines.ExtractAllOnline().contains(QStringLiteral(",0   IK7,5;")));
    // ConvertDates takes the wanted layout from YmdDates, so the flag has to be switched first.
    YmdDates = true;
    lines.ConvertDates();
    EXPECT_TRUE(lines.ExtractAllOnline().contains(QStringLiteral(",2024/03/05,")));
    IniCfg.CCTV.Enable = true;
    lines.PendingCCTVKey = QStringLiteral("C1");
    // TranExists does more than look: on a match it writes the pending CCTV values into the line.
    // The date must be given in the converted layout, and code 0 still matches although the cell
    // now reads "0   IK7".
    ASSERT_TRUE(lines.TranExists(QStringLiteral("DOOR1"), QStringLiteral("2024/03/05"), QStringLiteral("08:00"), QStringLiteral("000123"),
                                 QStringLiteral("0"), QStringLiteral("5")));
    EXPECT_TRUE(lines.ExtractAllOnline().endsWith(QStringLiteral(",5,C1,;")));
    EXPECT_TRUE(lines.ExtractForGorvalin().endsWith(QStringLiteral(",5;")));
    lines.ClearTrans();
    EXPECT_EQ(lines.ExtractAllOnline(), QString());
    EXPECT_NE(before, QString());
}

TEST_F(OnlineLinesTest, TranExistsFilterAndCounter)
{
    append(QStringLiteral("DOOR1"), QStringLiteral("5"));
    // The card number is passed with blanks around it, so these matches also show that such blanks
    // do not count in the comparison.
    const auto exists = [&](const char *device, const char *counter) {
        return lines.TranExists(QLatin1String(device), QStringLiteral("05/03/2024"), QStringLiteral("08:00"), QStringLiteral(" 000123 "),
                                QStringLiteral("0"), QLatin1String(counter));
    };
    EXPECT_TRUE(exists("DOOR1", "5"));
    EXPECT_FALSE(exists("DOOR1", "6")); // differs only in the counter: a new line
    EXPECT_FALSE(exists("DOOR2", "5"));
    lines.ControllerFilter = QStringLiteral("DOOR1");
    // No line of DOOR2 exists, yet the answer is true: a device outside the filter is reported as
    // if its line were already there. For the device that passes the filter the usual comparison
    // still decides.
    EXPECT_TRUE(exists("DOOR2", "5")); // another device is filtered out
    EXPECT_TRUE(exists("DOOR1", "5"));
    EXPECT_FALSE(exists("DOOR1", "6"));
}

TEST_F(OnlineLinesTest, MatchedLineTakesThePendingCctvValuesAndAnImage)
{
    IniCfg.CCTV.Enable = true;
    // The line is added before any CCTV value is pending, so columns 9 and 10 can only be filled
    // by the TranExists call below.
    append(QStringLiteral("DOOR1"), QStringLiteral("5"));
    lines.PendingCCTVKey = QStringLiteral("K9");
    lines.PendingCCTVText = QStringLiteral("lobby");
    ASSERT_TRUE(lines.TranExists(QStringLiteral("DOOR1"), QStringLiteral("05/03/2024"), QStringLiteral("08:00"), QStringLiteral("000123"),
                                 QStringLiteral("0"), QStringLiteral("5")));
    EXPECT_EQ(lines.Cell(1, 9), QStringLiteral("K9"));
    EXPECT_EQ(lines.Cell(1, 10), QStringLiteral("lobby"));
    lines.ThisTranHasImage(QStringLiteral("DOOR1"), QStringLiteral("05/03/2024"), QStringLiteral("08:00"), QStringLiteral("000123"),
                           QStringLiteral("0"), QStringLiteral("2403050800"));
    EXPECT_EQ(lines.Cell(1, 7), QStringLiteral("0   I2403050800"));
    // A second link still matches by the code's first character.
    lines.ThisTranHasImage(QStringLiteral("DOOR1"), QStringLiteral("05/03/2024"), QStringLiteral("08:00"), QStringLiteral("000123"),
                           QStringLiteral("0"), QStringLiteral("K2"));
    // The new link replaces the earlier one instead of being added behind it.
    EXPECT_EQ(lines.Cell(1, 7), QStringLiteral("0   IK2"));
}

TEST_F(OnlineLinesTest, RedCodes)
{
    // Codes 1, X and / are red without any option. The code m needs either of the two options,
    // while R needs OV9000Support and stays plain with QJ804 alone. An empty code is not red.
    struct Case { const char *code; bool ov9000, qj804, red; } cases[] = {
        {"0", false, false, false}, {"1", false, false, true},  {"5", false, false, false}, {"X", false, false, true},
        {"/", false, false, true},  {"", false, false, false},  {"m", false, false, false}, {"m", true, false, true},
        {"m", false, true, true},   {"R", false, true, false},  {"R", true, false, true},   {"*", false, false, false},
    };
    for (const Case &c : cases) {
        IniCfg.Options.OV9000Support = c.ov9000;
        IniCfg.QJ804.Enable = c.qj804;
        EXPECT_EQ(TOnlineLines::IsRedCode(QLatin1String(c.code)), c.red) << c.code << c.ov9000 << c.qj804;
    }
}

TEST_F(OnlineLinesTest, SavedLinesLoadInTheCurrentDateLayout)
{
    append(QStringLiteral("DOOR1"), QStringLiteral("1"), QStringLiteral("Lee, Ann"));
    append(QStringLiteral("DOOR2"), QStringLiteral("2"));
    ASSERT_TRUE(lines.SaveOnlineScr(scr()));
    const QByteArray saved = folder.read(QStringLiteral("_OLSCR.TMP"));
    // The file does not escape a comma as the extract does; it becomes a blank. "Lee, Ann"
    // therefore turns into "Lee  Ann" with two blanks, and the line keeps its nine fields.
    EXPECT_TRUE(saved.startsWith("     DOOR1,05/03/2024,08:00,S1,000123,Lee  Ann,Access Granted"));
    EXPECT_TRUE(saved.endsWith(",0,2,\r\n"));
    EXPECT_EQ(saved.count("\r\n"), 2);

    // The file holds day-first dates at this point. The loader has to recognise that from the text
    // and convert to the layout now in force, so the option is switched before loading.
    YmdDates = true;
    TOnlineLines back;
    EXPECT_EQ(back.LoadOnlineScr(scr()), 2);
    ASSERT_EQ(back.LineCount, 2);
    // The five blanks were saved with the name and are not added a second time.
    EXPECT_EQ(back.Cell(1, 0), QStringLiteral("     DOOR1"));
    EXPECT_EQ(back.Cell(1, 1), QStringLiteral("2024/03/05"));
    EXPECT_EQ(back.Cell(1, 5), QStringLiteral("Lee  Ann")); // nine fields, the comma gone
    EXPECT_EQ(back.Cell(1, 6).size(), 33);
    EXPECT_EQ(back.Cell(2, 8), QStringLiteral("2"));

    // And back again: saved year first, read day first.
    ASSERT_TRUE(back.SaveOnlineScr(scr()));
    YmdDates = false;
    TOnlineLines again;
    again.LoadOnlineScr(scr());
    EXPECT_EQ(again.Cell(1, 1), QStringLiteral("05/03/2024"));
    // The option unchanged: the dates stay.
    TOnlineLines same;
    same.LoadOnlineScr(scr());
    EXPECT_EQ(same.Cell(2, 1), QStringLiteral("05/03/2024"));
}

TEST_F(OnlineLinesTest, MissingFileLeavesTheLinesAndAFailedSaveKeepsTheOldFile)
{
    append(QStringLiteral("DOOR1"));
    // A missing file counts as nothing loaded, and the lines already in the list are not cleared.
    EXPECT_EQ(lines.LoadOnlineScr(scr()), 0);
    EXPECT_EQ(lines.LineCount, 1);
    folder.write(QStringLiteral("_OLSCR.TMP"), "     OLD,05/03/2024,08:00,,1,,t,0,0,\r\n");
    // A folder that cannot be written: the save is refused with a reason and the old file
    // stays whole. The save runs without privileges, so the refusal holds for the super-user too.
    QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                             QFileDevice::ExeOther);
    OpenPathForOthers(folder.path());
    // The lambda reports its outcome as a number, and the expectations are checked after it
    // returns.
    const int rc = RunUnprivileged([&] {
        QString why;
        if (lines.SaveOnlineScr(scr(), &why)) return 1;
        return why.isEmpty() ? 2 : 0;
    });
    // Write permission is given back before the checks, so the folder is writable again even when
    // one of them fails.
    QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(rc, 0) << "1: saved into a read-only folder, 2: refused without a reason";
    EXPECT_EQ(folder.read(QStringLiteral("_OLSCR.TMP")), QByteArray("     OLD,05/03/2024,08:00,,1,,t,0,0,\r\n"));
    // A refused save must not leave its .new file beside the old one either.
    EXPECT_FALSE(QFileInfo::exists(scr() + QStringLiteral(".new")));
}

TEST_F(OnlineLinesTest, BadSavedLinesArePassedOverAndLogged)
{
    // Nine fields, each closed by a comma, the last one included; that is the form SaveOnlineScr
    // writes.
    const QByteArray good = "DOOR1,05/03/2024,08:00,S1,000123,Ann,Access,0,1,";
    // Eight lines, of which the first and the last are taken and the six between them are refused.
    // What follows the ninth comma is ignored when no comma closes it, as with "trailing", but
    // "extra," counts as a tenth field.
    folder.write(QStringLiteral("_OLSCR.TMP"),
                 good + "\r\n" +
                 "DOOR1,05/03/2024,08:00,S1,000123,Ann,Access,0,\r\n" +                 // eight fields
                 "DOOR1,05/03/2024,08:00,S1,000123,Ann,Access,0,1,extra,\r\n" +         // ten fields
                 good + QByteArray(5000, 'x') + "\r\n" +                                // overlong
                 QByteArray("DOOR1,05/03/2024,08:00,\x01\x02,000123,Ann,Access,0,1,\r\n") + // binary
                 "\xff\xfe,05/03/2024,08:00,S1,000123,Ann,Access,0,1,\r\n" +            // not UTF-8
                 "DOOR1,2024-03-05,08:00,S1,000123,Ann,Access,0,1,\r\n" +               // neither layout
                 "DOOR2,05/03/2024,08:00,S1,000123,Ann,Access,0,2,trailing\r\n");       // text after the last comma
    DebugLevel = 1;
    EXPECT_EQ(lines.LoadOnlineScr(scr()), 2);
    EXPECT_EQ(lines.LineCount, 2);
    EXPECT_EQ(lines.Cell(2, 0), QStringLiteral("     DOOR2"));
    int logged = 0;
    // contains() adds 1 for each log line that names a refused line, so the total can be held
    // against the six bad ones.
    for (const QString &l : folder.logLines()) logged += l.contains(QStringLiteral("<LoadOLScr> line"));
    EXPECT_EQ(logged, 6);
}

TEST_F(OnlineLinesTest, SwitchingTheDateOptionShowsEachLineOnceInTheNewLayout)
{
    append(QStringLiteral("DOOR1"));
    append(QStringLiteral("DOOR2"), QStringLiteral("0"), QStringLiteral("Ann"), QStringLiteral("0"), QStringLiteral("odd date"));
    int told = 0;
    lines.Changed = [&] { ++told; };
    YmdDates = true;
    lines.ConvertDates();
    EXPECT_EQ(lines.Cell(1, 1), QStringLiteral("2024/03/05"));
    EXPECT_EQ(lines.Cell(2, 1), QStringLiteral("odd date")); // kept as it is
    // One notice covers the whole conversion, not one for each line.
    EXPECT_EQ(told, 1);
    YmdDates = false;
    lines.ConvertDates();
    EXPECT_EQ(lines.Cell(1, 1), QStringLiteral("05/03/2024"));
}

TEST_F(OnlineLinesTest, KeptLinesOnlyWithTheirOption)
{
    append(QStringLiteral("DOOR1"));
    // With the option off, saving reports success although no file is written: having nothing to
    // do is not a failure.
    EXPECT_TRUE(lines.SaveRetained());
    EXPECT_FALSE(QFile::exists(TOnlineLines::RetainedFile()));
    IniCfg.Options.RetainOnlineScr = true;
    EXPECT_TRUE(lines.SaveRetained());
    EXPECT_EQ(TOnlineLines::RetainedFile(), scr());
    TOnlineLines back;
    EXPECT_EQ(back.LoadRetained(), 1);
    IniCfg.Options.RetainOnlineScr = false;
    TOnlineLines none;
    // The file saved above is still there, so it is the option alone that keeps it from being
    // loaded.
    EXPECT_EQ(none.LoadRetained(), 0);
    EXPECT_EQ(none.LineCount, 0);
}

TEST_F(OnlineLinesTest, ChangesAreToldOnceForALoad)
{
    // Empty shift and name fields and a time of "1" are accepted.
    folder.write(QStringLiteral("_OLSCR.TMP"), "A,05/03/2024,1,,1,,t,0,1,\r\nB,05/03/2024,1,,1,,t,0,2,\r\n");
    int told = 0;
    lines.Changed = [&] { ++told; };
    lines.LoadOnlineScr(scr());
    EXPECT_EQ(told, 1);
    append(QStringLiteral("C"));
    EXPECT_EQ(told, 2);
}

// Random damage to a saved file: loading never fails, never takes more than 49 lines, and
// every line it takes has a date in one of the two layouts.
TEST_F(OnlineLinesTest, FuzzedSavedFileLoadsWithoutFailing)
{
    // The fixed seed repeats the same damage on each run, so a failing round can be reproduced.
    std::mt19937 rng(20261212);
    TOnlineLines source;
    for (int i = 0; i < 49; ++i) {
        source.AppendOneLine(QStringLiteral("D%1").arg(i), QStringLiteral("05/03/2024"), QStringLiteral("08:00"), QStringLiteral("S"),
                             QStringLiteral("1"), QStringLiteral("N"), QStringLiteral("t"), QStringLiteral("0"), QString::number(i));
    }
    ASSERT_TRUE(source.SaveOnlineScr(scr()));
    const QByteArray original = folder.read(QStringLiteral("_OLSCR.TMP"));
    for (int round = 0; round < 300; ++round) {
        // Each round starts from the undamaged file and applies 1 to 10 changes to it.
        QByteArray data = original;
        for (int m = 0, n = 1 + int(rng() % 10); m < n; ++m) {
            const int at = int(rng() % quint32(qMax<qsizetype>(1, data.size())));
            switch (rng() % 5) {
            case 0: data[at] = char(rng()); break;
            // Up to 2999 copies of one byte, which can make a line far longer than a saved one.
            case 1: data.insert(at, QByteArray(int(rng() % 3000), char(rng()))); break;
            case 2: data.remove(at, int(rng() % 60)); break;
            case 3: data.insert(at, rng() % 2 ? "," : "\r\n"); break;
            default: data.truncate(at); break;
            }
            // A cut at position 0 or a removal can empty the data, and the next change needs at
            // least one byte to index.
            if (data.isEmpty()) data = "x";
        }
        folder.write(QStringLiteral("_OLSCR.TMP"), data);
        TOnlineLines back;
        const int taken = back.LoadOnlineScr(scr());
        ASSERT_LE(back.LineCount, 49);
        // The number taken may exceed the lines held, because a full list drops its oldest line
        // for each new one.
        ASSERT_LE(back.LineCount, taken);
        for (int row = 1; row <= back.LineCount; ++row) {
            QString same;
            // ConvertDate returns false for a date in neither layout; the converted text itself is
            // not needed here.
            ASSERT_TRUE(TOnlineLines::ConvertDate(back.Cell(row, 1), false, same)) << back.Cell(row, 1).toStdString();
        }
    }
}

TEST(OnlineExtract, LinesAreRefusedOneByOne)
{
    // Seven bytes stand in front of the first record and belong to no field, so the first device
    // is A.
    const QByteArray reply = QByteArray("\x01" "xxxxxx") +
                             "A,d,t,s,c,n,x,0,1;"           // nine fields
                             "B,d,t,s,c,n,x,0,2,k,v;"       // eleven
                             "C,d,t,s,c,n,x,0;"             // eight
                             "D,d,t,s,c,n,x,0,1,k;"         // ten: a separator out of place
                             "E,d,t,s,c,n,x,0,1,k,v,w;"     // twelve
                             ";;"                           // empty records
                             "F,d,t,s,c,n,x,0,3;"
                             "G,d,t,s,c,n,x,0,4";           // no end: no line
    int refused = 0;
    const QList<TOnlineLine> lines = TOnlineExtract::Parse(reply, &refused);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0].Device, QStringLiteral("A"));
    EXPECT_EQ(lines[1].Extra2, QStringLiteral("v"));
    EXPECT_TRUE(lines[1].HasExtra);
    EXPECT_EQ(lines[2].Counter, QStringLiteral("3"));
    // Refused are C, D, E and the two empty records, which makes 5. G is neither taken nor
    // counted, as its closing semicolon never came.
    EXPECT_EQ(refused, 5);
    // A field beyond its length and a reply beyond its size.
    EXPECT_TRUE(TOnlineExtract::Parse("1234567A,d,t,s,c," + QByteArray(300, 'n') + ",x,0,1;").isEmpty());
    EXPECT_TRUE(TOnlineExtract::Parse("1234567" + QByteArray(TOnlineExtract::MaxBytes, ';')).isEmpty());
    EXPECT_TRUE(TOnlineExtract::Parse("").isEmpty());
}

TEST(OnlineExtract, ExtractOfTheLinesParsesBackWhole)
{
    TOnlineLines lines;
    for (int i = 0; i < 3; ++i)
        lines.AppendOneLine(QStringLiteral("D%1").arg(i), QStringLiteral("05/03/2024"), QStringLiteral("08:00"), QStringLiteral("S"),
                            QStringLiteral("1"), QStringLiteral("Lee, Ann"), QStringLiteral("t;u"), QStringLiteral("0"), QString::number(i));
    // The extract itself has no leading bytes, so seven are put in front to give Parse the form of
    // a reply.
    const QList<TOnlineLine> back = TOnlineExtract::Parse("\x01" "xxxxxx" + lines.ExtractAllOnline().toLatin1());
    ASSERT_EQ(back.size(), 3);
    EXPECT_EQ(back[2].Device, QStringLiteral("D2"));
    // The separators inside a cell come back as they were.
    EXPECT_EQ(back[2].Name, QStringLiteral("Lee, Ann"));
    // The text comes back with the blanks that padded it to 33 characters, hence the trim before
    // comparing.
    EXPECT_EQ(back[2].Text.trimmed(), QStringLiteral("t;u"));
    EXPECT_EQ(back[2].Counter, QStringLiteral("2"));
}

TEST(OnlineExtractFuzz, RandomRepliesNeverCrashAndGiveWholeLines)
{
    std::mt19937 rng(4522);
    const QByteArray alphabet = "AB,;;,0123456789/: \x01\xff";
    for (int round = 0; round < 2000; ++round) {
        QByteArray reply(int(rng() % 400), '\0');
        // About two bytes in three come from the alphabet, which is rich in separators, so that
        // records do form; the others can be any byte.
        for (char &c : reply) c = rng() % 3 ? alphabet[int(rng() % quint32(alphabet.size()))] : char(rng());
        // Starting from -1 shows that Parse sets the count itself, even for a reply of no bytes.
        int refused = -1;
        const QList<TOnlineLine> lines = TOnlineExtract::Parse(reply, &refused);
        ASSERT_GE(refused, 0);
        for (const TOnlineLine &l : lines) {
            ASSERT_LE(l.Name.size(), TOnlineExtract::MaxField);
            ASSERT_FALSE(l.Device.contains(QLatin1Char(',')));
            ASSERT_FALSE(l.Counter.contains(QLatin1Char(';')));
        }
    }
}
