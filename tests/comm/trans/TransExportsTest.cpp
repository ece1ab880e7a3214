// The smaller outputs of a saved transaction: the raw export file, the people-location
// stays, the printer page buffer and the store-interface lines.
#include "StationDbTest.h"

#include "comm/trans/AreaTrace.h"
#include "comm/trans/RawExport.h"
#include "comm/trans/TransPrinter.h"

#include <QDir>
#include <QFile>

namespace {

// A day above 12 shows up any swap of day and month, and 08:05 any lost leading zero.
const QDate kDay(2024, 1, 31);
const QTime kTime(8, 5);


class RawExportTest : public ProgramFolderTest {
protected:
    // BreakIntoRawItems changes the global Rawtype, so each test starts from the defaults and
    // resets them again afterwards.
    void SetUp() override
    {
        DebugLevel = 99;
        ResetRawtype();
    }
    void TearDown() override { ResetRawtype(); }
    TRawType saved_ = Rawtype;
};

TEST_F(RawExportTest, DefaultSettingsNameTheFileByDateAndWriteTheCommaLine)
{
    // The callback that gives a device's unit number may be empty here, as the default line has no
    // unit in it.
    ASSERT_TRUE(DumpToText(QStringLiteral("DOOR1"), QStringLiteral("S1"), QStringLiteral("000123"), QLatin1Char('0'), kDay, kTime, {}));
    ASSERT_TRUE(DumpToText(QStringLiteral("DOOR1"), QStringLiteral("S1"), QStringLiteral("000123"), QLatin1Char('9'), kDay, QTime(17, 30), {}));
    EXPECT_EQ(RawExportFileName(kDay), folder.file(QStringLiteral("m20240131.txt")));
    // Code "0" is written as < and code "9" as >, and the second call appends to the first one's
    // file. The outer parentheses keep the commas in the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(fileLines(folder.file(QStringLiteral("m20240131.txt"))),
              (QStringList{QStringLiteral("DOOR1,31012024,0805,S1,<"), QStringLiteral("DOOR1,31012024,1730,S1,>")}));
}

TEST_F(RawExportTest, TextKeepsEveryCharacter)
{
    ASSERT_TRUE(DumpToText(QStringLiteral("TÜR-Ost"), QStringLiteral("Ünal-7"), QStringLiteral("000123"), QLatin1Char('0'), kDay, kTime, {}));
    EXPECT_EQ(fileLines(folder.file(QStringLiteral("m20240131.txt"))), QStringList{QStringLiteral("TÜR-Ost,31012024,0805,Ünal-7,<")});
}

TEST_F(RawExportTest, TemplateFieldsAndTheirFormats)
{
    // Fields and formats pair up by position. In the first case STF gives S1, FIL with _CM a
    // comma, CRD 000123, FIL with - a dash, and DAT 240131. In the second, COD picks IN from
    // [IN][OUT] for code "0". In the third, the unknown field XYZ adds nothing.
    struct Case {
        const char *fields, *formats, *line;
    } cases[] = {
        {"STF,FIL,CRD,FIL,DAT", ",_CM,,-,yymmdd", "S1,000123-240131"},
        {"LGP,SPC,COD,TIM", ",,[IN][OUT],hh:nn", "07 IN08:05"},
        {"XYZ,STF", ",", "S1"},
    };
    for (const Case &c : cases) {
        // Without this the items of the case before would still be set.
        ResetRawtype();
        BreakIntoRawItems(QLatin1Char('F'), QLatin1String(c.fields));
        BreakIntoRawItems(QLatin1Char('L'), QLatin1String(c.formats));
        // FormatRaw is called directly here, so the test prepares the code texts itself once the
        // formats are in; the tests that go through DumpToText make no such call.
        SetCode();
        QString line;
        EXPECT_TRUE(FormatRaw(QStringLiteral("07"), QStringLiteral("S1"), QStringLiteral("000123"), QLatin1Char('0'), kDay, kTime, line)) << c.fields;
        EXPECT_EQ(line, QLatin1String(c.line)) << c.fields;
    }
}

TEST_F(RawExportTest, TemplateWithTooFewFormatsWritesNoLine)
{
    // Three fields meet two formats, which leaves DAT without one, and the whole line is refused
    // rather than cut short.
    BreakIntoRawItems(QLatin1Char('F'), QStringLiteral("STF,FIL,DAT"));
    BreakIntoRawItems(QLatin1Char('L'), QStringLiteral(",_CM"));
    EXPECT_FALSE(DumpToText(QStringLiteral("DOOR1"), QStringLiteral("S1"), QStringLiteral("000123"), QLatin1Char('0'), kDay, kTime,
                            [](const QString &) { return 1; }));
    // Neither an empty line nor an empty file: the program reading it sees nothing wrong.
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("m20240131.txt"))));
    // Besides the false result, this single log entry is what tells of the refused line.
    EXPECT_TRUE(folder.logLines().filter(QStringLiteral("<SR.FormatRaw>")).size() == 1);
}

TEST_F(RawExportTest, FileNameSettingsAndUnitNumber)
{
    // The three parts are prefix, date format and extension, giving raw_240131.csv.
    BreakIntoRawItems(QLatin1Char('N'), QStringLiteral("raw_,yymmdd,csv"));
    BreakIntoRawItems(QLatin1Char('F'), QStringLiteral("LGP,FIL,STF"));
    BreakIntoRawItems(QLatin1Char('L'), QStringLiteral(",;,"));
    // The callback turns DOOR1 into unit 3, which LGP writes with two digits as 03.
    ASSERT_TRUE(DumpToText(QStringLiteral("DOOR1"), QStringLiteral("S1"), QStringLiteral("000123"), QLatin1Char('0'), kDay, kTime,
                           [](const QString &d) { return d == QLatin1String("DOOR1") ? 3 : 0; }));
    EXPECT_EQ(fileLines(folder.file(QStringLiteral("raw_240131.csv"))), QStringList{QStringLiteral("03;S1")});
}

TEST_F(RawExportTest, StoreInterfaceLines)
{
    DbTestGlobalsGuard guard;
    IniCfg.Interface.OutFolder = folder.path();
    IniCfg.Interface.TranStfFmt = QStringLiteral("Z");
    IniCfg.Options.ExportDATwithDoorNumber = true;
    StoreCode = QStringLiteral("S01");
    // Both output files are expected in IN below OutFolder, so the folder is made before the call.
    QDir().mkpath(folder.file(QStringLiteral("IN")));
    ZantrelTr(TStoreTrans{QStringLiteral("DOOR1"), QStringLiteral("000123"), QStringLiteral("Ann Lee"), QStringLiteral("123"),
                          QStringLiteral("Sales"), QStringLiteral("Floor 2"), QLatin1Char('9'), kDay, kTime, 4});
    // Cleared ahead of the checks, because a failed ASSERT below would leave the test early and
    // keep the store code for later ones.
    StoreCode.clear();
    // The file name holds the store code S01 and the date 240131. The line starts with door 04 and
    // 310124, then the time, then 123 filled with zeros to twelve digits, then the card; code "9"
    // ends it as >.
    EXPECT_EQ(fileLines(folder.file(QStringLiteral("IN/TAS01240131.dat"))),
              QStringList{QStringLiteral("04310124") + QStringLiteral("0805") + QStringLiteral("000000000123") + QStringLiteral("000123000>")});
    const QStringList asc = fileLines(folder.file(QStringLiteral("IN/TAS01240131.asc")));
    ASSERT_EQ(asc.size(), 1);
    // This format puts the month first (0131), pads its text fields with blanks and keeps the code
    // as 9.
    EXPECT_EQ(asc.at(0), QStringLiteral("DOOR1       01310805000123Ann Lee             123         Sales                    Floor 2                  9"));
}

// ---------------------------------------------------------------- printer

TEST(TransPrinterTest, FiftiethLinePrintsThePageAndTheNextStartsAnother)
{
    TempProgramFolder folder;
    DbTestGlobalsGuard guard;
    TTransPrinter p;
    QList<QStringList> pages;
    p.printPage = [&](const QStringList &lines) { pages << lines; };
    p.InitPtr();
    // The 120 extra characters make every line too long for the page, so that the cut can be
    // checked.
    for (int i = 1; i <= 51; ++i) p.AddLine(QStringLiteral("line %1 ").arg(i) + QString(120, QLatin1Char('x')));
    ASSERT_EQ(pages.size(), 1);
    ASSERT_EQ(pages.at(0).size(), 50);
    EXPECT_TRUE(pages.at(0).at(0).startsWith(QString(12, QLatin1Char(' ')) + QStringLiteral("line 1 ")));
    EXPECT_EQ(pages.at(0).at(49).size(), 12 + 100);
    EXPECT_EQ(p.PrintLineCount, 1);
    // The margin is added on printing, so a line still waiting in the buffer has none.
    EXPECT_TRUE(p.PrintBuffer.at(0).startsWith(QStringLiteral("line 51 ")));
}

TEST(TransPrinterTest, DirectPrintingAppendsToAFileAndRewritesADevice)
{
    TempProgramFolder folder;
    DbTestGlobalsGuard guard;
    IniCfg.AccessReport.DirectPrint = true;
    // A bare name ends up in the program folder.
    IniCfg.AccessReport.DirectPrinterName = QStringLiteral("lines.txt");
    TTransPrinter p;
    EXPECT_TRUE(p.DirectPrintLine(QStringLiteral("one")));
    EXPECT_TRUE(p.DirectPrintLine(QStringLiteral("two")));
    EXPECT_EQ(fileLines(folder.file(QStringLiteral("lines.txt"))), (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
    // With direct printing no page goes to the default printer.
    bool printed = false;
    p.printPage = [&](const QStringList &) { printed = true; };
    p.PrintPage(50);
    EXPECT_FALSE(printed);
}

// ---------------------------------------------------------------- area tracking

class AreaTraceTest : public StationDbTest {
protected:
    // Moves the same person, S1 with card 000123, into an area. The stay that may be recorded is
    // the one in the area being left, so a first step records none.
    void step(const char *date, const char *time, const char *area)
    {
        UpdateExtAreaT(db, QStringLiteral("DOOR1"), QLatin1String(date), QLatin1String(time), QStringLiteral("000123"), QStringLiteral("0"),
                       QStringLiteral("Ann Lee"), QStringLiteral("S1"), QStringLiteral("Sales"), QLatin1String(area));
    }
    QStringList stays()
    {
        // Ordering by start time makes the expected lists independent of the order in which rows
        // were inserted.
        return rows(QStringLiteral("select ADate, Spare1, ATime, duration_min, area_tag, Staff_number, user1 from AreaT_Trans order by ATime"));
    }
};

TEST_P(AreaTraceTest, StayAcrossTheTwoWindowsIsSplitAtTheGap)
{
    IniCfg.AreaTrace.Timer1 = QStringLiteral("0800-1200");
    IniCfg.AreaTrace.Timer2 = QStringLiteral("1300-1700");
    IniCfg.AreaTrace.MaxDuration = 30;
    step("20240131", "0810", "Office");
    step("20240131", "1650", "Outside");
    // From 08:10 to 12:00 and from 13:00 to 16:50 are 230 minutes each; the hour between the
    // windows belongs to neither row.
    EXPECT_EQ(stays(), (QStringList{QStringLiteral("20240131|0810|1200|230|Office|S1|Sales"),
                                    QStringLiteral("20240131|1300|1650|230|Office|S1|Sales")}));
    // The last known place is kept apart from the stays and moves on to the area just entered.
    EXPECT_EQ(rows(QStringLiteral("select area_tag, a_date, a_time from areaTRC")), QStringList{QStringLiteral("Outside|20240131|1650")});
}

TEST_P(AreaTraceTest, StaysWithoutWindowsShortStaysAndOldTransactions)
{
    // Acts as a lower limit here: the 20 minutes in the office are dropped, the 100 in the lab are
    // kept.
    IniCfg.AreaTrace.MaxDuration = 30;
    step("20240131", "0900", "Office");
    step("20240131", "0920", "Lab");   // 20 minutes: not recorded
    step("20240131", "1100", "Office"); // 100 minutes in the lab
    // The dropped stay still moved the person on, so the lab's stay starts at 09:20.
    EXPECT_EQ(stays(), QStringList{QStringLiteral("20240131|0920|1100|100|Lab|S1|Sales")});
    // A transaction older than the last one changes nothing.
    step("20240131", "1000", "Hall");
    // At 10:00 the person was already known to be in the office since 11:00, so Hall is ignored.
    EXPECT_EQ(rows(QStringLiteral("select area_tag, a_time from areaTRC")), QStringList{QStringLiteral("Office|1100")});
    EXPECT_EQ(stays().size(), 1);
    // An apostrophe in a name is a value like any other.
    UpdateExtAreaT(db, QStringLiteral("DOOR1"), QStringLiteral("20240131"), QStringLiteral("1200"), QStringLiteral("000777"),
                   QStringLiteral("0"), QStringLiteral("Pat O'Brien"), QStringLiteral("S2"), QString(), QStringLiteral("Office"));
    EXPECT_EQ(rows(QStringLiteral("select name from areaTRC where staff_number='S2'")), QStringList{QStringLiteral("Pat O'Brien")});
}

TEST_P(AreaTraceTest, SnapToRangeCountsOnlyTheWindowPart)
{
    IniCfg.AreaTrace.Timer1 = QStringLiteral("0800-1200");
    IniCfg.AreaTrace.Timer2 = QStringLiteral("1300-1700");
    IniCfg.AreaTrace.MaxDuration = 30;
    IniCfg.AreaTrace.SnapToRange = true;
    step("20240131", "0700", "Office");
    step("20240131", "1130", "Lab"); // 07:00 snaps to 08:00: 210 minutes
    // The start is stored as 08:00 as well, not just left out of the minutes, and a stay ending at
    // 11:30 gets no row for the second window.
    EXPECT_EQ(stays(), QStringList{QStringLiteral("20240131|0800|1130|210|Office|S1|Sales")});
}

// Both kinds of database must meet the same expectations. The last argument supplies the test
// name's ending, which has to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, AreaTraceTest, ::testing::Values(DbKind::Local, DbKind::Server),
                         [](const auto &info) { return info.param == DbKind::Local ? std::string("Local") : std::string("Server"); });

} // namespace

#include "comm/trans/UserStatus.h"
#include "comm/wire/LinkLeds.h"

namespace {
TEST(UserStatusTest, LabelAndTheEditionsOtherPlace)
{
    DbTestGlobalsGuard guard;
    QStringList seen;
    // All three hooks write to one list, so the order of the calls is checked along with their
    // texts.
    UserLabelHook = [&](const QString &t) { seen << QStringLiteral("label ") + t; };
    ServerStatusPanelHook = [&](const QString &t) { seen << QStringLiteral("panel ") + t; };
    SetLEDHook = [&](int n, int state, const QString &t) { seen << QStringLiteral("led %1 %2 ").arg(n).arg(state) + t; };
    // The first message is shown as the standard edition, the second as the network edition.
    NetEdition = false;
    StdEdition = true;
    ShowUserStatus(QStringLiteral("Sending ..."));
    NetEdition = true;
    StdEdition = false;
    ShowUserStatus(QStringLiteral("Done"));
    // The hooks are globals that hold a reference to the local list, so they must be emptied
    // before the test returns.
    UserLabelHook = nullptr;
    ServerStatusPanelHook = nullptr;
    SetLEDHook = nullptr;
    // The label gets both texts, and first each time. The standard edition adds LED 0 with state
    // 2, the network edition the server panel.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("label Sending ..."), QStringLiteral("led 0 2 Sending ..."), QStringLiteral("label Done"),
                                 QStringLiteral("panel Done")}));
}
} // namespace
