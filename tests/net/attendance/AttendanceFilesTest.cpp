// Flag, marker and export files for the attendance programs, and starting and closing them.
#include "AttendanceDb.h"
#include "KindDb.h"
#include "StationGuard.h"
#include "TestSupport.h"

#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/TextScramblers.h"
#include "net/attendance/AttendanceFiles.h"
#include "net/attendance/AttendancePrograms.h"
#include "platform/MessageBox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>

TEST(AttendanceFiles, FlagAndRefreshFiles)
{
    StationGlobalsGuard guard;
    TempProgramFolder folder;
    // The flag, marker and refresh files go to this folder, which is why the test can read them
    // back from its own temporary one.
    IniCfg.AccessReport.PeskarPath = folder.path();
    EXPECT_TRUE(WritePZPFlagFile());
    EXPECT_EQ(folder.read(QStringLiteral("ZWOP1.UPD")), "PZP\r\n");
    EXPECT_TRUE(WriteKmwMarker());
    EXPECT_EQ(folder.read(QStringLiteral("kmw.xxx")), "xxx");
    // The folder does not exist, so the write has to fail, return false and leave a log line.
    IniCfg.AccessReport.PeskarPath = folder.file(QStringLiteral("no/such/folder/"));
    EXPECT_FALSE(WriteRefreshFile(QStringLiteral("vandrel.rfh")));
    EXPECT_TRUE(logHas(folder, QStringLiteral("<ReprocessThis>")));
}

// The rows turn the link options off one after another to fix their precedence: ZWTMS wins over
// Vandrel_Link, that wins over ZarvTime_Link, and peskar.exe is started when none is set. The date
// 7 March goes out as day and month, "07-03$".
TEST(AttendanceFiles, LaunchTexts)
{
    StationGlobalsGuard guard;
    const QDate day(2026, 3, 7);
    const struct {
        bool zwtms, vandrel, zarvTime;
        const char *program;
        QStringList plainArgs; // the scrambled ones are checked apart
    } cases[] = {
        {true, true, true, "zwtms.exe", {}},
        {false, true, false, "vandrel.exe", {QStringLiteral("~&~&07-03$")}},
        {false, false, true, "ZarvTime.exe", {QStringLiteral("%%BLUMTEX07-03$")}},
        {false, false, false, "peskar.exe", {}},
    };
    for (const auto &c : cases) {
        IniCfg.Options.ZWTMS = c.zwtms;
        IniCfg.Options.Vandrel_Link = c.vandrel;
        IniCfg.Options.ZarvTime_Link = c.zarvTime;
        const TAttendanceLaunch l = ButtonLaunch(day, QStringLiteral("OP1"), QStringLiteral("8215"));
        EXPECT_EQ(l.Program, QLatin1String(c.program));
        // Only the leading arguments named in the row are compared; an empty list therefore
        // compares nothing, whatever arguments the program gets.
        EXPECT_EQ(l.Args.mid(0, c.plainArgs.size()), c.plainArgs) << c.program;
        // This is the one row whose launch carries scrambled arguments: the plain date text first,
        // then the operator and the password, which are unscrambled before comparing.
        if (c.zarvTime && !c.zwtms && !c.vandrel) {
            ASSERT_EQ(l.Args.size(), 3);
            EXPECT_EQ(UnScr(l.Args[1]), QStringLiteral("OP1"));
            EXPECT_EQ(UnScr(l.Args[2]), QStringLiteral("8215"));
        }
    }
    // The Sulcrin launch has its own function and does not depend on the link options, which the
    // last row has left off. It uses the same date text as ZarvTime and puts the password third.
    const TAttendanceLaunch s = SulcrinLaunch(day, QStringLiteral("OP1"), QStringLiteral("pw"));
    EXPECT_EQ(s.Program, QStringLiteral("sulcrin.exe"));
    ASSERT_EQ(s.Args.size(), 3);
    EXPECT_EQ(s.Args[0], QStringLiteral("%%BLUMTEX07-03$"));
    EXPECT_EQ(UnScr(s.Args[2]), QStringLiteral("pw"));
}

namespace {
// A stand-in attendance program: records its arguments, then runs until it is told to end
// (or, with ignoreTerm, until it is killed).
void writeStub(const TempProgramFolder &folder, const QString &name, bool ignoreTerm)
{
    QByteArray script = "#!/bin/sh\n";
    // An ignored signal stays ignored in the sleep commands the shell starts, so a TERM ends
    // neither the script nor its current sleep.
    if (ignoreTerm) script += "trap '' TERM\n";
    // Writes one argument per line beside the script. Without arguments printf still prints one
    // empty line, so the file is not empty and its size can serve as the sign that the stub is
    // running.
    script += "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/" + name.toUtf8() + ".args\"\n";
    script += "while :; do sleep 1; done\n";
    folder.write(name, script);
    // A freshly written file has to be given the execute permission before it can be started as a
    // program.
    QFile::setPermissions(folder.file(name), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Runs the attendance programs against stubs in a temporary folder and a local database pair. A
// test writes a stub under the program's real name, clicks, and reads the recorded arguments back
// through argsOf.
class AttendanceProgramsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        holder = std::make_unique<KindDb>(folder, DbKind::Local, db);
        DebugLevel = 100; // every log line, to see what is and is not written
        ASSERT_TRUE(holder->ok());
        // Opened after the station's own database on the same StationDb; the tests reach its
        // tables through this object and the station's through holder.
        attendance = std::make_unique<AttendanceDb>(folder, DbKind::Local, db);
        ASSERT_TRUE(attendance->ok() && attendance->addMirrorTables());
        IniCfg.AccessReport.PeskarPath = folder.path();
    }
    void TearDown() override
    {
        // A stub loops until it is ended, so one left open by a test would outlive it. This runs
        // before the members, and with them the folder, are destroyed.
        programs.CloseAttendanceProgram(2000);
    }
    // The arguments the stub recorded, once it has written them.
    QStringList argsOf(const QString &name)
    {
        const QString file = folder.file(name + QStringLiteral(".args"));
        // The program starts detached and writes in its own time, so its file is awaited. The size
        // is tested rather than the existence because the shell creates the file before printf
        // fills it.
        PumpUntil([&] { return QFile(file).size() > 0; }, 30000);
        return QString::fromUtf8(folder.read(name + QStringLiteral(".args"))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    StationGlobalsGuard guard;
    TempProgramFolder folder;
    StationDb db;
    std::unique_ptr<KindDb> holder;
    std::unique_ptr<AttendanceDb> attendance;
    // Declared last so that it is destroyed first, while the db it was built on still exists.
    TAttendancePrograms programs{db};
};
} // namespace

// The operator is entered in the attendance program's sys_opr table on the first click, with the
// same password that is handed over on the command line. The second click must find that row and
// not add another.
TEST_F(AttendanceProgramsTest, ZarvTimeSignsTheOperatorInOnce)
{
    IniCfg.Options.ZarvTime_Link = true;
    writeStub(folder, QStringLiteral("ZarvTime.exe"), false);
    ASSERT_TRUE(programs.NI_TMS_buttonClick(QStringLiteral("OP1"), QDate(2026, 3, 7)));
    const QStringList args = argsOf(QStringLiteral("ZarvTime.exe"));
    ASSERT_EQ(args.size(), 3);
    EXPECT_EQ(args[0], QStringLiteral("%%BLUMTEX07-03$"));
    EXPECT_EQ(UnScr(args[1]), QStringLiteral("OP1"));
    EXPECT_EQ(UnScr(args[2]), QStringLiteral("8215"));
    // Closed first, so the second click cannot simply fall back on a program that is still
    // running.
    programs.CloseAttendanceProgram(5000);
    ASSERT_TRUE(programs.NI_TMS_buttonClick(QStringLiteral("OP1"), QDate(2026, 3, 7)));
    EXPECT_EQ(attendance->rows(QStringLiteral("select userid, name, password, priority_lvl from sys_opr")), QStringList{QStringLiteral("OP1|OP1|8215|ADMIN")});
    // The password handed over is never written to the log.
    for (const QString &line : folder.logLines()) EXPECT_FALSE(line.contains(args[2]) || line.contains(QStringLiteral("8215"))) << line.toStdString();
}

TEST_F(AttendanceProgramsTest, ProgramThatDoesNotStartIsReported)
{
    // Answers the box in the operator's place; the click can then return and the text be examined
    // afterwards.
    MsgBox::SetResponder([](const MsgBox::Request &) { return 0; });
    IniCfg.Options.Vandrel_Link = true;
    // Missing, the program is named with its folder; there but not startable, the short text.
    for (const bool there : {false, true}) {
        // Written without the execute permission that writeStub adds, so the file is found but
        // cannot be started.
        if (there) folder.write(QStringLiteral("vandrel.exe"), "not a program");
        EXPECT_FALSE(programs.NI_TMS_buttonClick(QStringLiteral("OP1"), QDate(2026, 3, 7)));
        const QList<MsgBox::Request> shown = MsgBox::TakeShown();
        // One box for one click. TakeShown must also empty the list, or the second round would
        // count the first round's box as well.
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown[0].text, there ? QStringLiteral("Error Running : Vandrel.")
                                       : QStringLiteral("Error Running : Vandrel.\nThe attendance program \"vandrel.exe\" is not in ") + folder.path() +
                                             QStringLiteral(".\nThe folder is [Access Report] PeskarPath in ") + QFileInfo(ZWIniFileName()).fileName() + QLatin1Char('.'));
    }
}

TEST_F(AttendanceProgramsTest, OpenVandrelProgramIsNotStartedTwice)
{
    IniCfg.Options.Vandrel_Link = true;
    writeStub(folder, QStringLiteral("vandrel.exe"), false);
    ASSERT_TRUE(programs.NI_TMS_buttonClick(QStringLiteral("OP1"), QDate(2026, 3, 7)));
    // Kept to compare after the second click, which must succeed and still leave this process as
    // the main one.
    const qint64 first = programs.MainProgramPid();
    // Besides checking the argument, this waits until the first program is really running before
    // the second click.
    EXPECT_EQ(argsOf(QStringLiteral("vandrel.exe")), QStringList{QStringLiteral("~&~&07-03$")});
    ASSERT_TRUE(programs.NI_TMS_buttonClick(QStringLiteral("OP1"), QDate(2026, 3, 7)));
    EXPECT_EQ(programs.MainProgramPid(), first);
}

TEST_F(AttendanceProgramsTest, DefaultProgramGetsItsMarkerFile)
{
    writeStub(folder, QStringLiteral("peskar.exe"), false);
    ASSERT_TRUE(programs.NI_TMS_buttonClick(QStringLiteral("OP1"), QDate(2026, 3, 7)));
    // peskar.exe gets its instruction through this file in place of arguments.
    EXPECT_EQ(folder.read(QStringLiteral("kmw.xxx")), "xxx");
    // The stub wrote a single empty line, which argsOf drops, so no arguments reads as an empty
    // list.
    EXPECT_EQ(argsOf(QStringLiteral("peskar.exe")), QStringList{});
}

// Before the start, sys_opr is reduced to operators that also exist in the station's sysopr: OP1
// is in both and stays, GONE is only in the attendance table and goes.
TEST_F(AttendanceProgramsTest, SulcrinMenuKeepsOnlyTheStationsOperators)
{
    writeStub(folder, QStringLiteral("sulcrin.exe"), false);
    ASSERT_TRUE(holder->exec(QStringLiteral("insert into sysopr(UserID, Password) values ('OP1', 'x')")));
    attendance->exec(QStringLiteral("insert into sys_opr (userid, password) values ('OP1', 'tms-pw')"));
    attendance->exec(QStringLiteral("insert into sys_opr (userid, password) values ('GONE', 'y')"));
    ASSERT_TRUE(programs.TMS1Click(QStringLiteral("OP1"), QDate(2026, 3, 7)));
    EXPECT_EQ(attendance->rows(QStringLiteral("select userid from sys_opr")), QStringList{QStringLiteral("OP1")});
    const QStringList args = argsOf(QStringLiteral("sulcrin.exe"));
    ASSERT_EQ(args.size(), 3);
    // OP1 has a different password in each table; the one handed over comes from the attendance
    // database ("tms-pw"), not from the station's ("x").
    EXPECT_EQ(UnScr(args[2]), QStringLiteral("tms-pw"));
    // An operator the attendance program does not know starts nothing.
    programs.CloseAttendanceProgram(5000);
    // NOBODY is in neither table, so there is no password to hand over and the click reports
    // failure.
    EXPECT_FALSE(programs.TMS1Click(QStringLiteral("NOBODY"), QDate(2026, 3, 7)));
}

// The first round ends a stub that obeys the close request, the second one that ignores TERM and
// has to be killed.
TEST(KPro, EndsAProgramThatIgnoresTheCloseRequest)
{
    TempProgramFolder folder;
    for (const bool ignoreTerm : {false, true}) {
        writeStub(folder, QStringLiteral("stub"), ignoreTerm);
        const qint64 pid = StartDetachedProgram(folder.file(QStringLiteral("stub")), {QStringLiteral("x")});
        ASSERT_GT(pid, 0);
        // Wait until the stub runs its loop (its trap is then set).
        ASSERT_TRUE(PumpUntil([&] { return QFile(folder.file(QStringLiteral("stub.args"))).size() > 0; }, 30000));
        // The stub that ignores the request would use up the whole wait, so it gets a short one;
        // the other gets a long one so that a slow machine does not turn its normal end into a
        // kill.
        EXPECT_TRUE(KPro(IdentifyProcess(pid), ignoreTerm ? 200 : 30000)) << ignoreTerm;
        EXPECT_TRUE(PumpUntil([&] { return !ProcessRunning(pid); }, 30000)) << ignoreTerm;
        // Otherwise the next round would find this round's file, take its stub for running and
        // could send the signal before the trap is set.
        QFile::remove(folder.file(QStringLiteral("stub.args")));
    }
    // An empty record names no process; there is nothing to end and that counts as success.
    EXPECT_TRUE(KPro(TStartedProcess{}));
}

// The id the station recorded may stand for another program by the time it closes its own
// (the id reused): a process whose executable or start differs from the one recorded is left
// running, with a log line; the one recorded is ended.
TEST(KPro, LeavesAloneAProcessThatIsNoLongerTheOneStarted)
{
    TempProgramFolder folder;
    writeStub(folder, QStringLiteral("stub"), false);
    const qint64 pid = StartDetachedProgram(folder.file(QStringLiteral("stub")), {QStringLiteral("x")});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(PumpUntil([&] { return QFile(folder.file(QStringLiteral("stub.args"))).size() > 0; }, 30000));
    const TStartedProcess started = IdentifyProcess(pid);
    ASSERT_FALSE(started.Exe.isEmpty());
    // A start time was really read, so the copy with one tick more differs from a valid value.
    ASSERT_GE(started.StartTicks, 0);
    // Three records with the right process id, each wrong in one way: another executable, another
    // start time, and no executable known. The last must be treated as a mismatch, not as a
    // wildcard.
    TStartedProcess otherProgram = started, otherStart = started, unknown = started;
    otherProgram.Exe = QStringLiteral("/usr/bin/some-other-program");
    otherStart.StartTicks += 1;
    unknown.Exe.clear();
    for (const TStartedProcess &stale : {otherProgram, otherStart, unknown}) {
        // Success although the process goes on running: the program that was started is regarded
        // as gone, so nothing is left to close.
        EXPECT_TRUE(KPro(stale, 200));
        EXPECT_TRUE(ProcessRunning(pid)) << stale.Exe.toStdString() << " " << stale.StartTicks;
    }
    EXPECT_TRUE(logHas(folder, QStringLiteral("<KPro> process ") + QString::number(pid) + QStringLiteral(" is no longer the program started")));
    // The untouched record ends the same process, which shows that the stale ones were refused for
    // their contents and not because the process could not be ended.
    EXPECT_TRUE(KPro(started, 30000));
    EXPECT_TRUE(PumpUntil([&] { return !ProcessRunning(pid); }, 30000));
}

namespace {
// Fills the station's tables with two holders and some transactions, writes the export for 12
// December 2026 and compares its lines. Both database kinds must give the same file.
class FiloExportTest : public ::testing::TestWithParam<DbKind> {
protected:
    void SetUp() override
    {
        KIND_DB_SETUP(folder, db, station);
        // The networked server's transaction table, made for the local kind too.
        if (GetParam() == DbKind::Local) {
            ASSERT_TRUE(station->exec(QStringLiteral("create table trans (SeqNo text, Time text, Card_No text, Date text, Device_Name text, "
                                                     "Staff_No text, Trans_Code text)")));
        }
        holderRow(QStringLiteral("S1"), QStringLiteral("000001"), QStringLiteral("Ann"), QStringLiteral("Finance"));
        holderRow(QStringLiteral("S2"), QStringLiteral("000002"), QStringLiteral("Bob"), QStringLiteral("Stores"));
    }
    void holderRow(const QString &staff, const QString &card, const QString &name, const QString &dept)
    {
        ASSERT_TRUE(station->exec(QStringLiteral("insert into cards(staff_number,card_number,name,user1) values(:s,:c,:n,:d)"),
                                  {{QStringLiteral("s"), staff}, {QStringLiteral("c"), card}, {QStringLiteral("n"), name}, {QStringLiteral("d"), dept}}));
    }
    // The date is the one that exported() asks for, so whatever a test adds here falls on the
    // exported day. Times are given as hhmmss and come out as hh:mm.
    void tx(const QString &staff, const QString &time, const QString &code, const QString &device = QStringLiteral("DOOR1"))
    {
        ASSERT_TRUE(station->exec(QStringLiteral("insert into trans(Staff_No, Date, Time, Trans_Code, Device_Name) values(:s,'20261212',:t,:c,:d)"),
                                  {{QStringLiteral("s"), staff}, {QStringLiteral("t"), time}, {QStringLiteral("c"), code}, {QStringLiteral("d"), device}}));
    }
    void reader(const QString &tag, int point)
    {
        ASSERT_TRUE(station->exec(QStringLiteral("insert into rdrmain(tag_name, logical_point) values(:t,:p)"),
                                  {{QStringLiteral("t"), tag}, {QStringLiteral("p"), point}}));
    }
    QStringList exported()
    {
        // An EXPECT, because a fatal assertion cannot be used in a function that returns a value.
        // Each call writes the file again, so a test may add rows and compare once more.
        EXPECT_TRUE(DumpFILOToThatFolder(db, folder.path(), QDate(2026, 12, 12)));
        return fileLines(folder.file(QStringLiteral("20261212.txt")));
    }
    StationGlobalsGuard guard;
    TempProgramFolder folder;
    StationDb db;
    std::unique_ptr<KindDb> station;
};
} // namespace

TEST_P(FiloExportTest, FirstInAndLastOutOfEachHolder)
{
    EXPECT_EQ(FiloExportFile(QDate(2026, 12, 12)), QStringLiteral("20261212.txt"));
    tx(QStringLiteral("S1"), QStringLiteral("081500"), QStringLiteral("0"));
    // S1 has one entry and no exit, so the last time stays empty; S2 has no transactions and is
    // listed as Absent.
    EXPECT_EQ(exported(), (QStringList{QStringLiteral("20261212,S1,Ann,000001,Finance,08:15,,"), QStringLiteral("20261212,S2,Bob,000002,Stores,,,Absent")}));
    // Without IgnoreInOutCode the last time is the latest out; with it the latest of either.
    tx(QStringLiteral("S1"), QStringLiteral("070000"), QStringLiteral("9"));
    tx(QStringLiteral("S1"), QStringLiteral("093000"), QStringLiteral("0"));
    tx(QStringLiteral("S1"), QStringLiteral("120000"), QStringLiteral("5"));
    // Code 0 is an entry and 9 an exit. The first entry is 08:15 of 08:15 and 09:30, the only exit
    // 07:00, even though it is earlier. The 12:00 row with code 5 counts as neither.
    EXPECT_EQ(exported().first(), QStringLiteral("20261212,S1,Ann,000001,Finance,08:15,07:00,"));
    IniCfg.Options.IgnoreInOutCode = true;
    // Now entries and exits are taken together: the earliest is 07:00 and the latest 09:30. Code 5
    // is still left out, or the last time would be 12:00.
    EXPECT_EQ(exported().first(), QStringLiteral("20261212,S1,Ann,000001,Finance,07:00,09:30,"));
}

TEST_P(FiloExportTest, MarkedControllersOnly)
{
    reader(QStringLiteral("DOOR1"), 1);
    reader(QStringLiteral("DOOR2"), 2);
    reader(QStringLiteral("DOOR3"), 3);
    tx(QStringLiteral("S1"), QStringLiteral("070000"), QStringLiteral("0"), QStringLiteral("DOOR1"));
    tx(QStringLiteral("S1"), QStringLiteral("080000"), QStringLiteral("0"), QStringLiteral("DOOR2"));
    tx(QStringLiteral("S1"), QStringLiteral("170000"), QStringLiteral("9"), QStringLiteral("DOOR3"));
    // The character at a reader's logical point marks it, counting from one: "0110" marks points 2
    // and 3. DOOR1 at 07:00 drops out, leaving 08:00 and 17:00.
    IniCfg.Options.TMSControllers = QStringLiteral("0110");
    EXPECT_EQ(exported().first(), QStringLiteral("20261212,S1,Ann,000001,Finance,08:00,17:00,"));
    // A text that marks none of the readers filters nothing.
    IniCfg.Options.TMSControllers = QStringLiteral("0001");
    EXPECT_EQ(exported().first(), QStringLiteral("20261212,S1,Ann,000001,Finance,07:00,17:00,"));
}

TEST_P(FiloExportTest, UnwritableFolderIsLogged)
{
    // The missing folder is not created; the export fails and says so in the log.
    EXPECT_FALSE(DumpFILOToThatFolder(db, folder.file(QStringLiteral("missing/dir")), QDate(2026, 12, 12)));
    EXPECT_TRUE(logHas(folder, QStringLiteral("<DumpFILO>")));
}

// A table that cannot be read stops the export: no holder is given as absent for want of
// his transactions, and the file of an earlier run stays as it was.
TEST_P(FiloExportTest, UnreadableTableWritesNoExport)
{
    // With a controller text set, the export has to look up the readers' points, so losing rdrmain
    // must stop it just as losing the other two tables does.
    IniCfg.Options.TMSControllers = QStringLiteral("0110");
    reader(QStringLiteral("DOOR1"), 1);
    tx(QStringLiteral("S1"), QStringLiteral("081500"), QStringLiteral("0"));
    for (const QString &table : {QStringLiteral("trans"), QStringLiteral("rdrmain"), QStringLiteral("cards")}) {
        SCOPED_TRACE(table.toStdString());
        // A good export at the start of each round provides the file to protect and shows that the
        // table renamed in the round before is back in use.
        ASSERT_TRUE(exported().size() == 2);
        const QByteArray before = folder.read(QStringLiteral("20261212.txt"));
        // Renaming makes the table unreadable for the export while keeping its rows for the next
        // round.
        ASSERT_TRUE(station->exec(QStringLiteral("alter table ") + table + QStringLiteral(" rename to gone_") + table));
        EXPECT_FALSE(DumpFILOToThatFolder(db, folder.path(), QDate(2026, 12, 12)));
        EXPECT_EQ(folder.read(QStringLiteral("20261212.txt")), before);
        EXPECT_TRUE(logHas(folder, QStringLiteral("<DumpFILO>")));
        ASSERT_TRUE(station->exec(QStringLiteral("alter table gone_") + table + QStringLiteral(" rename to ") + table));
    }
}

TEST_P(FiloExportTest, FolderWithoutARootLiesBesideTheProgram)
{
    ASSERT_TRUE(QDir().mkpath(folder.file(QStringLiteral("filo"))));
    // An empty setting means the program's own folder, and "filo\" a folder below it. The
    // backslash has to be accepted as a separator on every platform.
    for (const QString &setting : {QString(), QStringLiteral("filo\\")}) {
        EXPECT_TRUE(DumpFILOToThatFolder(db, setting, QDate(2026, 12, 12))) << setting.toStdString();
        EXPECT_TRUE(QFile::exists(folder.file(setting.isEmpty() ? QStringLiteral("20261212.txt") : QStringLiteral("filo/20261212.txt"))));
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, FiloExportTest, ::testing::Values(DbKind::Local, DbKind::Server), KindName);
