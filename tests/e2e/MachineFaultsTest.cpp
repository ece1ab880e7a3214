// What the machine does to a station while it polls a controller: its clock set back over
// midnight, forward by a day and back again, or jumped days ahead (a machine woken after a
// weekend), while the controller keeps its own clock: the whole station in this process, its
// system timer run at each step, and every record found under its own date, on both kinds of
// database. And a stop asked while the disk is full: the built program, its settings and
// state files found whole afterwards.

#include "StationProcess.h"

#include "SimBus.h"
#include "SimController.h"
#include "SimTransport.h"

#include "app/KamuWinMain.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/MainTimerWork.h"
#include "comm/trans/TransDayTables.h"
#include "comm/trans/TransJournal.h"
#include "comm/trans/TransSaver.h"
#include "core/Globals.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/Query.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>

#include <csignal>
#include <sys/resource.h>
#include <sys/types.h>

namespace {

class ClockSteps : public StationProcessTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        onServer = GetParam();
        if (onServer) SKIP_WITHOUT_POSTGRES();
        ASSERT_TRUE(pty.IsOpen());
    }
    void TearDown() override
    {
        if (form) form->Comm().Stop();
        StationProcessTest::TearDown();
        TestClock::Release();
    }
    // The station's settings and one reader on the serial line with its controller.
    void prepareStation()
    {
        const QByteArray ini = "[Options]\r\nDebug=31\r\n[Comm Setting]\r\nCommPort=1\r\nOnLine=1\r\n[System Status]\r\nQuery=0\r\n"
                               "[Comm Ports]\r\nCOM1=" + pty.SlavePath().toLatin1() + "\r\n";
        if (onServer) server_ = std::make_unique<ScratchServerDb>(folder);
        folder.write(onServer ? "ZarvPro.ini" : "Zarvwin.ini", ini + (onServer ? "[Server]\r\nCSMode=S\r\n" : ""));
        door = &bus.AddController(1, QStringLiteral("OV5500"));
        form = std::make_unique<TKamuWinMain>();
        ASSERT_TRUE(form->FormCreate(arguments())) << log();
        const QString mask(30, QLatin1Char('1'));
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into rdrmain (Tag_Name, Logical_Point, Controller_Type, Active, Spare3, "
                                                "log_trans, sbar_trans, photo_trans, alarm_trans, Location) "
                                                "values ('Door1', '1', 'OV5500', :a, '', :m, :m, :m, :z, 'Hall')"),
                                 {{"a", true}, {"m", mask}, {"z", QString(30, QLatin1Char('0'))}}, false))
            << log();
        form.reset();
        form = std::make_unique<TKamuWinMain>();
        ASSERT_TRUE(form->FormCreate(arguments())) << log();
        form->StartCommunication();
    }
    // The station's clock set to at, its system timer run until the day change it brings is
    // done, then one record of the controller's own time taken in.
    void step(const QDateTime &at, const QDateTime &recordTime, const char *card)
    {
        TestClock::Set(at);
        TMainTimerWork &work = form->Comm().TimerWork();
        // A second of the clock per run of the timer, as it runs; the engine stops its scan
        // for the day change in its own time.
        for (int i = 0; i < 600 && !(work.LastDayDone == Date() && !work.DayChangePending); ++i) {
            TestClock::Advance(1000);
            work.SystemTimerTimer();
            PumpFor(100);
        }
        ASSERT_EQ(work.LastDayDone, Date()) << log();
        ASSERT_FALSE(work.DayChangePending) << log();
        const int before = int(rowsByDay().value(recordTime.date()).size());
        door->AddRecord(TSimController::MakeRecord(recordTime, card, '0'));
        expected[recordTime.date()] << QString::fromLatin1(card);
        ASSERT_TRUE(PumpUntil([&] { return rowsByDay().value(recordTime.date()).size() > before; }, 60000)) << log();
    }
    // The cards stored, by the date of their rows; on the local kind by the table they are in
    // (today's is "Trans"), and a row dated otherwise than its table is listed under the
    // table's day with a mark.
    QMap<QDate, QStringList> rowsByDay() const
    {
        QMap<QDate, QStringList> out;
        if (onServer) {
            TQuery q(form->Db().Database1.DatabaseName);
            q.SetSQL(QStringLiteral("select date, card_no from trans where device_name='Door1' order by seqno"));
            q.Open();
            for (q.First(); !q.Eof(); q.Next())
                out[QDate::fromString(q.Fields(0).AsString().trimmed(), QStringLiteral("yyyyMMdd"))] << q.Fields(1).AsString().trimmed();
            return out;
        }
        const QString name = QStringLiteral("days_") + QUuid::createUuid().toString(QUuid::Id128);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(folder.file("station.db"));
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
            if (db.open())
                for (const QString &t : tables(db)) {
                    QDate day;
                    if (t.compare(QLatin1String("Trans"), Qt::CaseInsensitive) == 0) day = Date();
                    else if (t.startsWith(QLatin1String("TR")) && t.size() == 8) day = QDate::fromString(QStringLiteral("20") + t.mid(2), QStringLiteral("yyyyMMdd"));
                    if (!day.isValid()) continue;
                    out[day]; // a table, even without rows
                    QSqlQuery q(db);
                    q.exec(QStringLiteral("select \"Date\", \"Card No\" from \"%1\" where \"Device Name\"='Door1' order by \"SeqNo\"").arg(t));
                    while (q.next()) {
                        const QDate rowDay = QDate::fromString(q.value(0).toString().left(10), QStringLiteral("yyyy-MM-dd"));
                        out[day] << q.value(1).toString().trimmed() + (rowDay == day ? QString() : QStringLiteral(" dated ") + rowDay.toString(Qt::ISODate));
                    }
                }
        }
        QSqlDatabase::removeDatabase(name);
        return out;
    }
    // What must be there: every record under its own day, and on the local kind a table only
    // for a day with rows (and today's).
    void expectEachRecordUnderItsDay()
    {
        QMap<QDate, QStringList> want = expected;
        if (!onServer && !want.contains(Date())) want[Date()];
        EXPECT_EQ(rowsByDay(), want) << log();
    }

    TSimBus bus;
    TSimPty pty{&bus};
    TSimController *door = nullptr;
    QMap<QDate, QStringList> expected;
};

TEST_P(ClockSteps, BackOverMidnightForwardADayAndBackAgain)
{
    const auto at = [](int day, int h, int m) { return QDateTime(QDate(2024, 5, day), QTime(h, m)); };
    TestClock::Set(at(17, 0, 30));
    ASSERT_NO_FATAL_FAILURE(prepareStation());
    ASSERT_NO_FATAL_FAILURE(step(at(17, 0, 30), at(17, 0, 29), "100001"));
    ASSERT_NO_FATAL_FAILURE(step(at(16, 23, 30), at(17, 0, 31), "100002"));
    ASSERT_NO_FATAL_FAILURE(step(at(18, 0, 30), at(17, 0, 32), "100003"));
    ASSERT_NO_FATAL_FAILURE(step(at(17, 0, 40), at(17, 0, 40), "100004"));
    expectEachRecordUnderItsDay();
}

TEST_P(ClockSteps, AJumpOfDaysAfterASleep)
{
    const auto at = [](int day, int h, int m) { return QDateTime(QDate(2024, 5, day), QTime(h, m)); };
    TestClock::Set(at(17, 18, 0));
    ASSERT_NO_FATAL_FAILURE(prepareStation());
    ASSERT_NO_FATAL_FAILURE(step(at(17, 18, 0), at(17, 17, 59), "100001"));
    // Woken on Monday: a record of Friday evening still waiting, then Monday's.
    ASSERT_NO_FATAL_FAILURE(step(at(20, 8, 0), at(17, 18, 5), "100002"));
    ASSERT_NO_FATAL_FAILURE(step(at(20, 8, 1), at(20, 8, 1), "100003"));
    expectEachRecordUnderItsDay();
}

// A stop asked (SIGTERM) while no file can grow: the settings file and the poll state file
// keep the content they had, and the transactions stored before stay readable.
TEST_P(ClockSteps, AStopOnAFullDiskLeavesTheSettingsAndStateFilesWhole)
{
    if (onServer) GTEST_SKIP() << "the files are the same on both kinds";
    ASSERT_NO_FATAL_FAILURE(prepareStation());
    form->Comm().Stop();
    form.reset();
    door->AddRecord(TSimController::MakeRecord(Now(), "100001", '0'));
    // A write past the limit then fails (EFBIG) instead of ending the program, as a write on
    // a full disk fails; the program inherits the ignored signal.
    struct IgnoreFileSizeSignal {
        void (*was)(int) = ::signal(SIGXFSZ, SIG_IGN);
        ~IgnoreFileSizeSignal() { ::signal(SIGXFSZ, was); }
    } ignore;
    StartProgram({HiddenLaunchToken(QString::fromLatin1(DefaultOperatorID))});
    ASSERT_TRUE(PumpUntil([&] { return storedRows().size() == 1; }, 60000)) << log();
    const QByteArray settings = folder.read("Zarvwin.ini");
    ASSERT_TRUE(settings.contains("[Comm Setting]"));
    const bool hadState = QFile::exists(folder.file("CSState.tmp"));
    const QByteArray state = folder.read("CSState.tmp");
    // The disk is full from now on.
    const struct rlimit none {0, 0};
    ASSERT_EQ(::prlimit(pid_t(child.processId()), RLIMIT_FSIZE, &none, nullptr), 0);
    ::kill(pid_t(child.processId()), SIGTERM);
    ASSERT_TRUE(child.waitForFinished(60000)) << log();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(folder.read("Zarvwin.ini"), settings);
    // The poll state is the one there was, or the new one whole (for a reader on the serial
    // line it holds nothing).
    const QByteArray stateAfter = folder.read("CSState.tmp");
    EXPECT_TRUE((hadState && stateAfter == state) || stateAfter.isEmpty()) << stateAfter.toStdString();
    EXPECT_FALSE(QFile::exists(folder.file("Zarvwin.ini.new")));
    EXPECT_EQ(storedRows(), QStringList{"Door1|100001|0"}) << log();
}

// A journal damaged before a start (lines of bytes that are not its own among its
// records): a copy is kept under a dated name, the operator and the log are told which
// file and what to do, and the records it still holds are stored.
TEST_P(ClockSteps, ADamagedJournalIsKeptAsideAndItsRecordsStored)
{
    if (onServer) GTEST_SKIP() << "the journal is the same on both kinds";
    ASSERT_NO_FATAL_FAILURE(prepareStation());
    const QString key = form->Comm().Saver().NewRecordKey();
    form->Comm().Stop();
    form.reset();
    const QString journal = folder.file("TRANS.JNL");
    ASSERT_TRUE(TTransJournal(journal).Append({{1, QStringLiteral("Door1"), TSimController::MakeRecord(Now(), "100007", '0'), key}}));
    {
        QFile f(journal);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("\x7f\x01 not a line of the journal\n\xff\xfe\n");
    }
    const QByteArray damaged = folder.read("TRANS.JNL");
    MsgBox::TakeShown();
    form = std::make_unique<TKamuWinMain>();
    ASSERT_TRUE(form->FormCreate(arguments())) << log();
    form->StartCommunication();
    ASSERT_TRUE(PumpUntil([&] { return storedRows() == QStringList{"Door1|100007|0"}; }, 60000)) << log();
    const QStringList kept = QDir(folder.path()).entryList({"TRANS.JNL.damaged-*"}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(folder.read(kept[0]), damaged);
    QStringList shown;
    for (const MsgBox::Request &r : MsgBox::TakeShown()) shown << r.text;
    const QString told = QStringLiteral("The journal %1 is damaged: 2 of its lines are not records of the station").arg(journal);
    EXPECT_EQ(shown.filter(told).size(), 1) << shown.join('\n').toStdString();
    EXPECT_EQ(shown.filter(folder.file(kept[0])).size(), 1) << shown.join('\n').toStdString();
    EXPECT_TRUE(logText().contains(told)) << log();
}

// The built program started on a file that is there but cannot be used ends at once with
// exit status 1, the file named in its log, and a copy of it kept; never a start on an
// empty store or on default settings.
TEST_P(ClockSteps, TheProgramRefusesToStartOnAnEmptyOrDamagedFile)
{
    if (onServer) GTEST_SKIP() << "the local data file and the settings file";
    const struct {
        const char *file;
        QByteArray bytes;
    } cases[] = {{"station.db", QByteArray()}, {"station.db", QByteArray(3000, '\x5a')}, {"Zarvwin.ini", QByteArray()},
                 {"Zarvwin.ini", QByteArray("\x01\x02\x03[Comm Setting]\x00\r\n", 20)}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        for (const QString &f : QDir(folder.path()).entryList({"station.db*", "Zarvwin.ini*", "TRC_*"}, QDir::Files)) QFile::remove(folder.file(f));
        folder.write(c.file, c.bytes);
        StartProgram({});
        ASSERT_TRUE(child.waitForFinished(60000)) << log();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 1);
        EXPECT_TRUE(logText().contains(QStringLiteral("cannot be used")) && logText().contains(folder.file(c.file))) << log();
        EXPECT_EQ(QDir(folder.path()).entryList({QString(c.file) + ".damaged-*"}, QDir::Files).size(), 1);
        EXPECT_EQ(folder.read(c.file), c.bytes);
        if (QString(c.file) == "Zarvwin.ini") EXPECT_FALSE(QFile::exists(folder.file("station.db")));
    }
}

// The built program while another program holds its data file locked: the operator's status
// line and the log say so in plain words, and say so again when the lock is given back;
// the record that came meanwhile is stored once.
TEST_P(ClockSteps, ALockedDataFileIsToldAndSoIsItsRelease)
{
    if (onServer) GTEST_SKIP() << "the local data file";
    ASSERT_NO_FATAL_FAILURE(prepareStation());
    form->Comm().Stop();
    form.reset();
    StartProgram({HiddenLaunchToken(QString::fromLatin1(DefaultOperatorID))});
    ASSERT_TRUE(PumpUntil([&] { return logText().contains(QStringLiteral("OVRA Login.")); }, 60000)) << log();
    const QString name = QStringLiteral("other_program");
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        other.setDatabaseName(folder.file("station.db"));
        ASSERT_TRUE(other.open());
        QSqlQuery q(other);
        ASSERT_TRUE(q.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        door->AddRecord(TSimController::MakeRecord(Now(), "100009", '0'));
        EXPECT_TRUE(PumpUntil([&] { return logText().contains(QStringLiteral("Records cannot be kept: another program holds the data file locked.")); },
                              60000))
            << log();
        ASSERT_TRUE(q.exec(QStringLiteral("ROLLBACK")));
        other.close();
    }
    QSqlDatabase::removeDatabase(name);
    EXPECT_TRUE(PumpUntil([&] { return logText().contains(QStringLiteral("Records are kept again: the data file is free again.")); }, 60000))
        << log();
    EXPECT_TRUE(PumpUntil([&] { return storedRows() == QStringList{"Door1|100009|0"}; }, 60000)) << log();
    ::kill(pid_t(child.processId()), SIGTERM);
    EXPECT_TRUE(child.waitForFinished(60000));
}

INSTANTIATE_TEST_SUITE_P(Kinds, ClockSteps, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Server" : "Local"; });

} // namespace
