// The card holder mirror in the attendance database, on both database kinds.
#include "AttendanceDb.h"
#include "KindDb.h"
#include "StationGuard.h"
#include "TestSupport.h"

#include "core/Globals.h"
#include "core/IniSettings.h"
#include "net/attendance/AttendanceFiles.h"
#include "net/attendance/AttendanceMirror.h"

#include <gtest/gtest.h>

namespace {
// Opens a station database and an attendance database of the same kind, puts holders into the
// first and checks what the mirror writes into the second. Sulcrin_Link is on unless a test
// changes it.
class AttendanceMirrorTest : public ::testing::TestWithParam<DbKind> {
protected:
    void SetUp() override
    {
        KIND_DB_SETUP(folder, db, station);
        DebugLevel = 100; // every log line, to see what is and is not written
        attendance = std::make_unique<AttendanceDb>(folder, GetParam(), db);
        ASSERT_TRUE(attendance->ok() && attendance->addMirrorTables()) << folder.logLines().join('\n').toStdString();
        IniCfg.Options.Sulcrin_Link = true;
        // Answers the refresh question in the operator's place. The member is read at the time of
        // the question, so a test can refuse first and agree later.
        mirror.Hooks.Confirm = [this](const QString &) { return confirmed; };
    }
    void holder(const QString &staff, const QString &card, const QString &name, const QString &dept, const QString &pos)
    {
        // The local kind takes real dates and the server kind yyyymmdd text. The mirror has to
        // store yyyymmdd text for both, which is why the tests can expect the same rows from
        // either.
        const bool local = GetParam() == DbKind::Local;
        const QVariant start = local ? QVariant(QDate(2026, 1, 1)) : QVariant(QStringLiteral("20260101"));
        const QVariant expiry = local ? QVariant(QDate(2030, 12, 31)) : QVariant(QStringLiteral("20301231"));
        ASSERT_TRUE(station->exec(QStringLiteral("insert into cards(staff_number,card_number,name,user1,user2,starting_date,expiry_date) "
                                                 "values(:s,:c,:n,:d,:p,:sd,:ed)"),
                                  {{QStringLiteral("s"), staff}, {QStringLiteral("c"), card}, {QStringLiteral("n"), name},
                                   {QStringLiteral("d"), dept}, {QStringLiteral("p"), pos}, {QStringLiteral("sd"), start},
                                   {QStringLiteral("ed"), expiry}}));
    }
    // A card the attendance program holds, as the mirror's columns stand.
    void tmsCard(const QString &staff, const QString &name, const QString &expiry)
    {
        // Only three columns are filled; the mirror has to cope with a row whose other columns
        // were never set.
        ASSERT_TRUE(attendance->exec(QStringLiteral("insert into cards (staff_number, name, expiry_date) values (:s, :n, :e)"),
                                     {{QStringLiteral("s"), staff}, {QStringLiteral("n"), name}, {QStringLiteral("e"), expiry}}));
    }
    QStringList attendanceCards()
    {
        // Sorted by staff number, so the expected rows do not depend on the order in which they
        // were written.
        return attendance->rows(QStringLiteral("select staff_number, card_number, name, depart_code, position_code, card_type, starting_date, "
                                               "expiry_date from cards order by staff_number"));
    }
    StationGlobalsGuard guard;
    TempProgramFolder folder;
    StationDb db;
    std::unique_ptr<KindDb> station;
    std::unique_ptr<AttendanceDb> attendance;
    TAttendanceMirror mirror{db};
    bool confirmed = true;
};
} // namespace

// A new department or position gets the first four letters of its description as code: Finance
// becomes Fina and Clerk becomes Cler. The holder also gets a pz_cdext row in shift group G0, and
// ADMIN is given access to the new department.
TEST_P(AttendanceMirrorTest, NewHoldersGetCodesFromTheirDescriptions)
{
    holder(QStringLiteral("S1"), QStringLiteral("000001"), QStringLiteral("Ann"), QStringLiteral("Finance"), QStringLiteral("Clerk"));
    mirror.UpdateSulcrinDB(false, QStringLiteral("S1"));
    EXPECT_EQ(attendanceCards(), QStringList{QStringLiteral("S1|000001|Ann|Fina|Cler|U|20260101|20301231")});
    EXPECT_EQ(attendance->rows(QStringLiteral("select staff_number, dp_code, shift_grp from pz_cdext")), QStringList{QStringLiteral("S1|Fina|G0")});
    EXPECT_EQ(attendance->rows(QStringLiteral("select * from depart_access")), QStringList{QStringLiteral("ADMIN|Fina")});
    // A second description with the same first four letters takes the numbered codes.
    holder(QStringLiteral("S2"), QStringLiteral("000002"), QStringLiteral("Bob"), QStringLiteral("Financial"), QStringLiteral("Clerical"));
    holder(QStringLiteral("S3"), QStringLiteral("000003"), QStringLiteral("Cid"), QStringLiteral("Finances"), QStringLiteral("Clerks"));
    // An empty staff number takes in every holder, so S2 and S3 are both entered by this one call.
    mirror.UpdateSulcrinDB(false, QString());
    // Fina already belongs to Finance, so Financial gets the first letter and a number, F001, and
    // Finances the next one, F002.
    EXPECT_EQ(attendance->rows(QStringLiteral("select depart_code, depart_desc from department order by depart_code")),
              (QStringList{QStringLiteral("F001|Financial"), QStringLiteral("F002|Finances"), QStringLiteral("Fina|Finance")}));
    EXPECT_EQ(attendance->rows(QStringLiteral("select position_code from job_title order by position_code")),
              (QStringList{QStringLiteral("C001"), QStringLiteral("C002"), QStringLiteral("Cler")}));
}

// With ZarvTime_Link the four-letter form is not used at all: codes are the capitalised first
// letter and a number from 000. The count goes by letter, so finance gets F000 and Facilities
// F001.
TEST_P(AttendanceMirrorTest, ZarvTimeCodesStartAtZero)
{
    IniCfg.Options.Sulcrin_Link = false;
    IniCfg.Options.ZarvTime_Link = true;
    const std::optional<TDeptPositionCodes> first = mirror.GetUniqueCodesDeptPosition(QStringLiteral("finance"), QStringLiteral("clerk"), false);
    const std::optional<TDeptPositionCodes> second = mirror.GetUniqueCodesDeptPosition(QStringLiteral("Facilities"), QStringLiteral("Cook"), false);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->Department, QStringLiteral("F000"));
    EXPECT_EQ(first->Position, QStringLiteral("C000"));
    EXPECT_EQ(second->Department, QStringLiteral("F001"));
    // Found again by its description.
    EXPECT_EQ(mirror.GetUniqueCodesDeptPosition(QStringLiteral("finance"), QStringLiteral("clerk"), false)->Department, QStringLiteral("F000"));
}

TEST_P(AttendanceMirrorTest, WhenEveryCodeIsTakenNoCodeOfAnotherDescriptionIsGiven)
{
    // Takes the four-letter code that Finland would get; the loop then takes F001 to F999, which
    // leaves no numbered code either.
    attendance->department(QStringLiteral("Finl"), QStringLiteral("Finnish"));
    for (int n = 1; n <= 999; ++n) attendance->department(QStringLiteral("F%1").arg(n, 3, 10, QLatin1Char('0')), QStringLiteral("Other %1").arg(n));
    // An empty result, not a code that stands for another department; a shared code would put the
    // holder into the wrong one.
    EXPECT_FALSE(mirror.GetUniqueCodesDeptPosition(QStringLiteral("Finland"), QStringLiteral("Clerk"), false));
    EXPECT_TRUE(logHas(folder, QStringLiteral("every code is taken for Finland")));
    // The failed search must not leave a department row behind.
    EXPECT_EQ(attendance->rows(QStringLiteral("select depart_code from department where depart_desc='Finland'")), QStringList{});
}

TEST_P(AttendanceMirrorTest, IdenticalRowsCauseNoWriteAndChangesAreWritten)
{
    holder(QStringLiteral("S1"), QStringLiteral("000001"), QStringLiteral("Ann"), QStringLiteral("Finance"), QStringLiteral("Clerk"));
    mirror.UpdateSulcrinDB(false, QString());
    folder.logLines(); // the first run's lines
    // Marks where the first run's lines end, so that the loop below looks only at what the second
    // run logged.
    const qsizetype before = folder.logLines().size();
    mirror.UpdateSulcrinDB(false, QString());
    for (const QString &line : folder.logLines().mid(before)) EXPECT_FALSE(line.contains(QStringLiteral("Update: ")) || line.contains(QStringLiteral("Insert "))) << line.toStdString();
    // A change in a single column must be noticed and written to the existing row; the pz_cdext
    // count of 1 shows that the holder is not entered a second time.
    ASSERT_TRUE(station->exec(QStringLiteral("update cards set card_number='000009' where staff_number='S1'")));
    mirror.UpdateSulcrinDB(false, QString());
    EXPECT_EQ(attendanceCards(), QStringList{QStringLiteral("S1|000009|Ann|Fina|Cler|U|20260101|20301231")});
    EXPECT_EQ(attendance->rows(QStringLiteral("select count(*) from pz_cdext")), QStringList{QStringLiteral("1")});
}

// An apostrophe would end a text written straight into an SQL statement. Names, descriptions and
// codes all contain one here, since the code cut from "Ops' Desk" is "Ops'".
TEST_P(AttendanceMirrorTest, ApostrophesAreStoredAndFoundIntact)
{
    holder(QStringLiteral("S1"), QStringLiteral("000001"), QStringLiteral("O'Brien"), QStringLiteral("Ops' Desk"), QStringLiteral("Chief's aide"));
    holder(QStringLiteral("S2"), QStringLiteral("000002"), QStringLiteral("D'Arcy"), QStringLiteral("Ops' Desk"), QStringLiteral("Chief's aide"));
    mirror.UpdateSulcrinDB(false, QString());
    EXPECT_EQ(attendanceCards(), (QStringList{QStringLiteral("S1|000001|O'Brien|Ops'|Chie|U|20260101|20301231"),
                                              QStringLiteral("S2|000002|D'Arcy|Ops'|Chie|U|20260101|20301231")}));
    // Both holders share the department. Had the second lookup missed the description with its
    // apostrophe, a second department would have been added.
    EXPECT_EQ(attendance->rows(QStringLiteral("select count(*) from department")), QStringList{QStringLiteral("1")});
}

TEST_P(AttendanceMirrorTest, PhantomCardsGoOnlyWhenAskedFor)
{
    holder(QStringLiteral("S1"), QStringLiteral("000001"), QStringLiteral("Ann"), QStringLiteral("Finance"), QStringLiteral("Clerk"));
    tmsCard(QStringLiteral("GONE"), QStringLiteral("Old"), QStringLiteral("20200101"));
    // The attendance card without a station holder survives an ordinary update; it goes only once
    // RemovePhantomCards is set.
    mirror.UpdateSulcrinDB(false, QString());
    EXPECT_EQ(attendance->rows(QStringLiteral("select staff_number from cards where staff_number='GONE'")), QStringList{QStringLiteral("GONE")});
    IniCfg.Sulcrin.RemovePhantomCards = true;
    mirror.UpdateSulcrinDB(false, QString());
    EXPECT_EQ(attendance->rows(QStringLiteral("select staff_number from cards where staff_number='GONE'")), QStringList{});
    EXPECT_TRUE(logHas(folder, QStringLiteral("Remove Phantom TMS.Card: GONE")));
}

TEST_P(AttendanceMirrorTest, RefreshAsksFirstAndKeepsEveryAttendanceRow)
{
    holder(QStringLiteral("S1"), QStringLiteral("000001"), QStringLiteral("Ann"), QStringLiteral("Finance"), QStringLiteral("Clerk"));
    // A holder the attendance program has put into shift group G2, and one the station lacks.
    tmsCard(QStringLiteral("S1"), QStringLiteral("Ann"), QStringLiteral("20301231"));
    attendance->exec(QStringLiteral("insert into pz_cdext (staff_number, dp_code, shift_grp) values ('S1', 'OLD', 'G2')"));
    tmsCard(QStringLiteral("GONE"), QStringLiteral("Old"), QStringLiteral("20200101"));
    // Set on purpose: an ordinary update would now remove GONE, but a refresh must keep it and
    // only name it in the log.
    IniCfg.Sulcrin.RemovePhantomCards = true;
    confirmed = false;
    EXPECT_FALSE(mirror.RefreshSulcrin());
    // A refused refresh changes nothing, so the old department code is still there.
    EXPECT_EQ(attendance->rows(QStringLiteral("select dp_code from pz_cdext")), QStringList{QStringLiteral("OLD")});
    confirmed = true;
    EXPECT_TRUE(mirror.RefreshSulcrin());
    EXPECT_TRUE(logHas(folder, QStringLiteral("RefreshSulcrin executed.")));
    // The refresh corrects the department code from OLD to Fina but keeps shift group G2, which
    // was assigned in the attendance program and is not known to the station.
    EXPECT_EQ(attendance->rows(QStringLiteral("select staff_number, dp_code, shift_grp from pz_cdext")), QStringList{QStringLiteral("S1|Fina|G2")});
    EXPECT_EQ(attendance->rows(QStringLiteral("select staff_number from cards order by staff_number")), (QStringList{QStringLiteral("GONE"), QStringLiteral("S1")}));
    EXPECT_TRUE(logHas(folder, QStringLiteral("without a station card holder, kept: GONE")));
}

TEST_P(AttendanceMirrorTest, OrganisationTreeFollowsTheDepartments)
{
    folder.write(QStringLiteral("tms/Peskarp.ORG"), "old tree");
    IniCfg.AccessReport.PeskarPath = folder.file(QStringLiteral("tms/"));
    holder(QStringLiteral("S1"), QStringLiteral("000001"), QStringLiteral("Ann"), QStringLiteral("Finance"), QStringLiteral("Clerk"));
    // A row for a department that does not exist, to show that the tree is rebuilt and not just
    // added to.
    attendance->exec(QStringLiteral("insert into pz_orgtr values ('','','STALE','')"));
    // The first argument selects the variant with the organisation tree. It writes shift group
    // NONE where the other writes G0, gives no department access, and deletes the old Peskarp.ORG
    // file.
    mirror.UpdateSulcrinDB(true, QString());
    EXPECT_EQ(attendance->rows(QStringLiteral("select * from pz_orgtr")), QStringList{QStringLiteral("||Fina|")});
    EXPECT_EQ(attendance->rows(QStringLiteral("select x5, x8, shift_grp from pz_cdext")), QStringList{QStringLiteral("|N|NONE")});
    EXPECT_EQ(attendance->rows(QStringLiteral("select count(*) from depart_access")), QStringList{QStringLiteral("0")});
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("tms/Peskarp.ORG"))));
}

TEST_P(AttendanceMirrorTest, ZolunStagesOnlyUnknownHolders)
{
    holder(QStringLiteral("S1"), QStringLiteral("000001"), QStringLiteral("Ann"), QStringLiteral("Finance Dept."), QStringLiteral("Clerk"));
    holder(QStringLiteral("S2"), QStringLiteral("000002"), QStringLiteral("O'Hara"), QStringLiteral("Finance Dept."), QStringLiteral("Clerk's help"));
    // S1 is already known to the attendance program, so only S2 may be staged.
    attendance->exec(QStringLiteral("insert into employee_main values ('S1')"));
    mirror.UpdateZolunDB();
    // Department and position are cut to ten characters, "Finance Dept." to "Finance De" and
    // "Clerk's help" to "Clerk's he". The flag A marks an added holder.
    EXPECT_EQ(attendance->rows(QStringLiteral("select * from temp_employee")), QStringList{QStringLiteral("S2|000002|O'Hara|Finance De|Clerk's he|A")});
    attendance->exec(QStringLiteral("insert into employee_main values ('S2')"));
    // Emptied so that the count below shows only what the second run stages, which is nothing now
    // that both holders are known.
    attendance->exec(QStringLiteral("delete from temp_employee"));
    mirror.UpdateZolunDB();
    EXPECT_EQ(attendance->rows(QStringLiteral("select count(*) from temp_employee")), QStringList{QStringLiteral("0")});
}

// The staff number contains an apostrophe, so a delete that did not pass it on intact would find
// neither row. Both the card and its pz_cdext row have to go.
TEST_P(AttendanceMirrorTest, DeletedHolderLeavesTheAttendanceDatabase)
{
    tmsCard(QStringLiteral("S'1"), QStringLiteral("Ann"), QStringLiteral("20301231"));
    attendance->exec(QStringLiteral("insert into pz_cdext (staff_number) values ('S''1')"));
    DelAttendanceHolder(db, QStringLiteral("S'1"));
    EXPECT_EQ(attendance->rows(QStringLiteral("select count(*) from cards")), QStringList{QStringLiteral("0")});
    EXPECT_EQ(attendance->rows(QStringLiteral("select count(*) from pz_cdext")), QStringList{QStringLiteral("0")});
    // With this link the deletion is passed on as a staged row with the flag D. No card or
    // employee row has to exist for S2.
    IniCfg.Options.Zolun_Link = true;
    DelAttendanceHolder(db, QStringLiteral("S2"));
    EXPECT_EQ(attendance->rows(QStringLiteral("select staff_number, action_flag from temp_employee")), QStringList{QStringLiteral("S2|D")});
}

TEST_P(AttendanceMirrorTest, MissingAttendanceDatabaseIsLoggedNotWritten)
{
    holder(QStringLiteral("S1"), QStringLiteral("000001"), QStringLiteral("Ann"), QStringLiteral("Finance"), QStringLiteral("Clerk"));
    // Database2 is the attendance connection; the station's own stays open, so the holder can
    // still be read but has nowhere to go.
    db.Database2.Close();
    mirror.UpdateSulcrinDB(false, QString());
    EXPECT_TRUE(logHas(folder, QStringLiteral("<UpdateSL> the attendance database is not open")));
    // The question is answered with yes here, so the refusal comes from the closed database.
    EXPECT_FALSE(mirror.RefreshSulcrin());
}

INSTANTIATE_TEST_SUITE_P(Kinds, AttendanceMirrorTest, ::testing::Values(DbKind::Local, DbKind::Server), KindName);
