// Entries and exits handed to the time-attendance programs: the clock table, the raw table,
// the drop files and the web agent's work file.
#include "StationDbTest.h"

#include "comm/trans/AttendanceLinks.h"
#include "comm/trans/TransFanOut.h"
#include "platform/MessageBox.h"

#include <QDir>
#include <QFile>
#include <sys/stat.h>

namespace {


// Adds a drop folder and a second, local database to the station fixture. The links write to both,
// and the helpers read them back as text lines and table rows.
class AttendanceTest : public StationDbTest {
protected:
    void SetUp() override
    {
        StationDbTest::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function only. Without this
        // check the lines below would go on with a database that may not be ready.
        if (IsSkipped() || HasFatalFailure()) return;
        // Ends with a slash because the tests form file names by plain concatenation.
        peskar = folder.path() + QStringLiteral("peskar/");
        QDir().mkpath(peskar);
        IniCfg.AccessReport.PeskarPath = peskar;
        IniCfg.AccessReport.TimeClock = true;
        // The attendance program's own database, with the two tables the station writes.
        QDir().mkpath(folder.path() + QStringLiteral("tms"));
        // The connection is closed before its settings change; the alias is cleared and the folder
        // is given through PATH instead.
        db.Database2.Close();
        db.Database2.AliasName.clear();
        db.Database2.Params = QStringList{QStringLiteral("PATH=") + folder.path() + QStringLiteral("tms")};
        db.Database2.Open();
        tms("create table pz_tmclk (staff_number text, tc_date text, tc_time text, shift text, tran_code text, card text, "
            "remark text, dev text, kind text, ctrl text, src text)");
        tms("create table trans_raw (controller_no text, device_type text, device_id text, trans_date text, trans_time text, "
            "Trans_data text, Trans_code text, staff_number text, process_status text, web_process text, reprocess text, extra text, "
            "trans_user text)");
    }
    void tms(const char *sql) { ASSERT_TRUE(db.RunSQL(db.PZPQuery, QLatin1String(sql), false)) << sql; }
    // Returns the clock rows as "date time code", sorted by date and time so that comparisons
    // don't depend on insertion order. A failed query gives an empty list.
    QStringList clock()
    {
        QStringList out;
        if (!db.RunSQL(db.PZPQuery, QStringLiteral("select tc_date, tc_time, tran_code from pz_tmclk order by tc_date, tc_time"), true)) return out;
        for (db.PZPQuery.First(); !db.PZPQuery.Eof(); db.PZPQuery.Next())
            out << db.PZPQuery.Fields(0).AsString() + QLatin1Char(' ') + db.PZPQuery.Fields(1).AsString() + QLatin1Char(' ') +
                       db.PZPQuery.Fields(2).AsString();
        return out;
    }
    // Staff number and card are fixed, so all calls compete for the same person's first and last
    // record.
    void clockIn(const char *ddmm, const char *hhnn, char code)
    {
        links.InsertIfFILO(QStringLiteral("S1"), QLatin1String(ddmm), QLatin1String(hhnn), QStringLiteral("000123"), QLatin1Char(code));
    }

    QString peskar;
    TAttendanceLinks links{db};
};

TEST_P(AttendanceTest, DropFileLinesForTwoTransactionsAndTheLockedFileIsSkipped)
{
    IniCfg.Options.PZPPZMFormat = true;
    // The record reads day 31, month 01, time 0805, card 000123 and code 0. The line pads S1 to
    // twelve characters, then has 01, the date 310124, the time, the card, three zeros and a
    // direction sign. Code 0 becomes < and code 9 becomes >.
    links.DumpToPZPFile(QStringLiteral("S1"), QStringLiteral("310108050001230"));
    links.DumpToPZPFile(QStringLiteral("S22"), QStringLiteral("310117300004569"));
    EXPECT_EQ(fileLines(peskar + QStringLiteral("01311.pzm")),
              (QStringList{QStringLiteral("S1          0131012408050001230") + QStringLiteral("00<"),
                           QStringLiteral("S22         0131012417300004560") + QStringLiteral("00>")}));
    // The attendance program reads number 1: the next lines go to number 2.
    QFile(peskar + QStringLiteral("01311.lck")).open(QIODevice::WriteOnly);
    links.DumpToPZPFile(QStringLiteral("S1"), QStringLiteral("310118000001239"));
    EXPECT_EQ(fileLines(peskar + QStringLiteral("01312.pzm")), QStringList{QStringLiteral("S1          013101241800000123000>")});
    EXPECT_EQ(fileLines(peskar + QStringLiteral("01311.pzm")).size(), 2);
    // Only entries and exits are dropped.
    links.DumpToPZPFile(QStringLiteral("S1"), QStringLiteral("310118100001231"));
    EXPECT_EQ(fileLines(peskar + QStringLiteral("01312.pzm")).size(), 1);
}

TEST_P(AttendanceTest, DeviceLineAndDecemberRecordInJanuary)
{
    // The unit number becomes the first two digits of the line: 7 gives 07.
    links.unitOf = [](const QString &) { return 7; };
    // The file is named for the day of handling, 0131, while the line carries the record's own
    // date, 311223. The year is worked out, since the record holds only day and month.
    links.DumpToPeskarDir(QStringLiteral("311223590001230"), QStringLiteral("DOOR1"));
    // A December record handled in January belongs to last year.
    EXPECT_EQ(fileLines(peskar + QStringLiteral("01311.pzm")), QStringList{QStringLiteral("0731122323590001230") + QStringLiteral("00<")});
}

TEST_P(AttendanceTest, DropFolderThatCannotBeMadeIsReported)
{
    IniCfg.Options.PZPPZMFormat = true;
    // Neither folder of this path exists, so the drop file cannot be created.
    IniCfg.AccessReport.PeskarPath = folder.path() + QStringLiteral("missing/deeper/");
    // Empties the messages collected so far, so the count below covers this call alone.
    MsgBox::TakeShown();
    links.DumpToPZPFile(QStringLiteral("S1"), QStringLiteral("310108050001230"));
    const auto shown = MsgBox::TakeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.at(0).text, QStringLiteral("Failed to create file, check KamuWIN.INI - PeskarPath"));
}

TEST_P(AttendanceTest, WebAgentWorkFileFollowsTheAgentsLock)
{
    links.DumpWA(QStringLiteral("DOOR1"), QStringLiteral("20240131"), QStringLiteral("0805"), QStringLiteral("000123"), QLatin1Char('0'));
    // The first file keeps its one line; once the lock exists, the next line goes to number 2.
    // Unlike the drop files, these lines keep the code as 0 or 9.
    QFile(folder.file(QStringLiteral("_WA$LCK1"))).open(QIODevice::WriteOnly);
    links.DumpWA(QStringLiteral("DOOR1"), QStringLiteral("20240131"), QStringLiteral("0806"), QStringLiteral("000124"), QLatin1Char('9'));
    EXPECT_EQ(fileLines(folder.file(QStringLiteral("_WA$1"))), QStringList{QStringLiteral("DOOR1,20240131,0805,000123,0")});
    EXPECT_EQ(fileLines(folder.file(QStringLiteral("_WA$2"))), QStringList{QStringLiteral("DOOR1,20240131,0806,000124,9")});
}

// The drop and work files carry card numbers: private to the station's user whatever umask
// it runs under.
TEST_P(AttendanceTest, DropAndWorkFilesAreTheStationUsersAlone)
{
    // A mask of 022 leaves group and others their read permission, so the check passes only if the
    // writer itself restricts the files. The mask belongs to the whole process and is put back
    // before any assertion can leave the test.
    const mode_t before = ::umask(022);
    IniCfg.Options.PZPPZMFormat = true;
    links.DumpToPZPFile(QStringLiteral("S1"), QStringLiteral("310108050001230"));
    links.DumpWA(QStringLiteral("DOOR1"), QStringLiteral("20240131"), QStringLiteral("0805"), QStringLiteral("000123"), QLatin1Char('0'));
    ::umask(before);
    for (const QString &path : {peskar + QStringLiteral("01311.pzm"), folder.file(QStringLiteral("_WA$1"))}) {
        // Comes first because a missing file would show no group or other permissions and so pass
        // the check below.
        ASSERT_TRUE(QFile::exists(path)) << path.toStdString();
        EXPECT_EQ(QFile::permissions(path) & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther), QFile::Permissions())
            << path.toStdString();
    }
}

TEST_P(AttendanceTest, ClockTableKeepsTheFirstInAndTheLastOut)
{
    IniCfg.Options.DirectPZPTMCLK = true;
    clockIn("3101", "0800", '0');
    clockIn("3101", "1700", '9');
    clockIn("3101", "0745", '0'); // earlier in: moves the 08:00 row
    clockIn("3101", "0900", '0'); // later in: ignored
    clockIn("3101", "1800", '9'); // later out: moves the 17:00 row
    EXPECT_EQ(clock(), (QStringList{QStringLiteral("20240131 0745 I"), QStringLiteral("20240131 1800 O")}));
    // The flag file holds a single line however many records were written.
    EXPECT_EQ(fileLines(peskar + QStringLiteral("ATTEND.FLG")), QStringList{QStringLiteral("xx")});
}

TEST_P(AttendanceTest, CutoffPutsAnEarlyRecordInTheDayBefore)
{
    IniCfg.Options.DirectPZPTMCLK = true;
    // With the cutoff at 06:00, 05:30 on the 31st counts for the 30th. That day already has its
    // 22:00 entry, which is the earlier one although 0530 is the smaller clock time, so the record
    // is ignored.
    IniCfg.Options.PZPCutOffTime = QStringLiteral("0600");
    clockIn("3001", "2200", '0');
    clockIn("3101", "0530", '0'); // the day that started at 06:00 on the 30th already has its first in
    clockIn("3101", "0700", '0'); // a new attendance day
    EXPECT_EQ(clock(), (QStringList{QStringLiteral("20240130 2200 I"), QStringLiteral("20240131 0700 I")}));
}

TEST_P(AttendanceTest, IgnoringTheDirectionKeepsTheEarliestAndTheLatest)
{
    IniCfg.Options.DirectPZPTMCLK = true;
    // Rows are chosen by time alone, but each keeps the code of its own record. 08:00 replaces
    // 09:00 as the earliest with O, 11:00 replaces 10:00 as the latest with I, and 09:30 falls
    // between them and changes nothing.
    IniCfg.Options.IgnoreInOutCode = true;
    clockIn("3101", "0900", '9');
    clockIn("3101", "1000", '0');
    clockIn("3101", "0800", '9');
    clockIn("3101", "1100", '0');
    clockIn("3101", "0930", '0');
    EXPECT_EQ(clock(), (QStringList{QStringLiteral("20240131 0800 O"), QStringLiteral("20240131 1100 I")}));
}

TEST_P(AttendanceTest, RawTableRow)
{
    IniCfg.Options.Zolun_Link = true;
    links.Raw2Zolun(QStringLiteral("S1"), QStringLiteral("3101"), QStringLiteral("0805"), QStringLiteral("000123"), QLatin1Char('9'));
    ASSERT_TRUE(db.RunSQL(db.PZPQuery, QStringLiteral("select * from trans_raw"), true));
    QStringList f;
    // Joining the fields in table order checks all thirteen columns at once. The time gains 00
    // seconds, the card is padded to ten digits in one column and kept at six in the last, and
    // code 9 becomes >.
    for (int i = 0; i < db.PZPQuery.FieldCount(); ++i) f << db.PZPQuery.Fields(i).AsString();
    EXPECT_EQ(f.join(QLatin1Char('|')), QStringLiteral("0001|R|01|20240131|080500|0000000123|>|S1|U|N|P|0000|000123"));
}

// The attendance program's database is a local one in these tests; the station's own
// database kind plays no part.
INSTANTIATE_TEST_SUITE_P(Kinds, AttendanceTest, ::testing::Values(DbKind::Local));

} // namespace
