// The card file import and export on both database kinds: what each line does to the card
// holders, the pending card jobs, the audit trail and the progress lines.

#include "HolderKindTest.h"
#include "cards/CardImport.h"

#include <QDir>
#include <QFile>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {
class CardImportRun : public HolderKindTest {
protected:
    // Imports the lines (CR LF between them) from a file in the program folder.
    bool import(const QStringList &lines, const QString &name = QStringLiteral("in.txt"))
    {
        folder.write(name, (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
        TCardImport run(db);
        run.Hooks.WriteToAuditTrail = [this](const QString &a, const QString &t) { Audit << a + QStringLiteral(" / ") + t; };
        run.Hooks.InsDelImportedCards = [this] { ++JobRuns; return JobResult; };
        const bool ok = run.ImportCards(folder.file(name));
        Memo = run.Memo;
        return ok;
    }
    QStringList Audit, Memo;
    int JobRuns = 0;
    bool JobResult = true;
};
}

TEST_P(CardImportRun, AddUpdateDeleteAndTheirJobs)
{
    holder("S", "111111", "Old Name");
    holder("OTHER", "333333");
    ASSERT_TRUE(import({"A,S,222222,New Name,Sales,Clerk",  // card change of an existing holder
                        "",                                  // a blank line counts
                        "A,NEW,444444,Fresh,Sales,Clerk,u4,1234,Lvl,20260101,20270101,,Flr",
                        "A,X,333333,Thief,D,P",              // card held by another staff number
                        "D,Z,555555,Nobody,D,P",             // unknown card
                        "a,NEW,444444,lower,D,P",            // lower-case opcode: nothing
                        "D,OTHER,333333,Other,D,P",
                        "A,Q,12x,Bad,D,P"}));
    // The holder keeps its staff number and takes the new card and values.
    EXPECT_EQ(cell("select card_number, name, user1, user2 from cards where staff_number='S'"), "222222|New Name|Sales|Clerk");
    EXPECT_EQ(cell("select card_number, pin, access_level, floor_access, user4 from cards where staff_number='NEW'"),
              "444444|1234|Lvl|Flr|u4");
    EXPECT_EQ(ymdOf("select expiry_date from cards where staff_number='NEW'"), "20270101");
    // The removal leaves the holder until its job is carried out.
    EXPECT_EQ(cell("select count(*) from cards where card_number='333333'"), "1");
    EXPECT_EQ(jobs(), (QStringList{"111111:D", "222222:A", "333333:D", "444444:A"}));
    EXPECT_TRUE(Audit.contains("Import.Update / Card change from 111111 to 222222"));
    EXPECT_TRUE(Audit.contains("Import.Add / NEW,444444,Lvl,Fresh,Sales"));
    EXPECT_TRUE(Audit.contains("Import.Delete / OTHER,333333,Acc All,Holder,Dept"));
    QStringList expected{"3 : Add NEW", "4 : Add 333333 - Card exists.", "5 : Delete 555555 - Card not found.", "7 : Delete 333333",
                         "8: Invalid Card: 12x"};
    if (server()) expected.prepend("1 : Update S");
    EXPECT_EQ(Memo, expected);
    EXPECT_TRUE(Audit.contains("Import.Update / S,222222,Acc All,New Name,Sales") == server());
    EXPECT_TRUE(folder.logLines().join('\n').contains("<ImportCard> Card 333333 Exists, attached to OTHER"));
    // Departments and positions are listed once.
    EXPECT_EQ(rows("select tag_name from user1 order by tag_name"), (QStringList{"Sales"}));
    EXPECT_EQ(rows("select tag_name, description from user2"), (QStringList{"Clerk|"}));
    EXPECT_EQ(JobRuns, 0);
}

TEST_P(CardImportRun, SixFieldsTakeTheDefaults)
{
    ASSERT_TRUE(import({"A,S6,12345,Six,Dept,Pos"}));
    EXPECT_EQ(cell("select card_number, pin, access_level, floor_access, coalesce(user4, ''), coalesce(spare1, '') from cards"),
              "012345|0000|Acc All|No Acc||");
    EXPECT_EQ(ymdOf("select starting_date from cards"), "20260310");
    EXPECT_EQ(ymdOf("select expiry_date from cards"), today().addDays(18250).toString("yyyyMMdd"));
    TenDigitCard = true;
    ASSERT_TRUE(import({"A,S10,12345,Ten,Dept,Pos"}));
    EXPECT_EQ(cell("select card_number from cards where staff_number='S10'"), "0000012345");
}

TEST_P(CardImportRun, DeleteReplacesAPendingInstall)
{
    ASSERT_TRUE(import({"A,S1,777777,Name,D,P", "D,S1,777777,Name,D,P"}));
    // The file asked for the card to go: the install gives way to the removal.
    EXPECT_EQ(jobs(), (QStringList{"777777:D"}));
    EXPECT_EQ(cell("select count(*) from cards"), "1");
    // A second "D" adds nothing.
    ASSERT_TRUE(import({"D,S1,777777,Name,D,P"}));
    EXPECT_EQ(jobs(), (QStringList{"777777:D"}));
}

TEST_P(CardImportRun, ApostrophesImportCleanly)
{
    ASSERT_TRUE(import({"A,O'Neil,5,D'Arcy,R'D,Q'A", "AO'Brien     000006Fixed O'Name        Dept"}));
    EXPECT_EQ(cell("select name, user1, user2 from cards where staff_number=:s", {{"s", "O'Neil"}}), "DArcy|RD|QA");
    EXPECT_EQ(cell("select card_number, name from cards where staff_number=:s", {{"s", "O'Brien"}}), "000006|Fixed OName");
    EXPECT_EQ(jobs(), (QStringList{"000005:A", "000006:A"}));
}

TEST_P(CardImportRun, ABadDateStopsTheRunAfterTheLinesBeforeAndSaysWhere)
{
    EXPECT_FALSE(import({"A,S1,1,One,D,P", "A,S2,2,Two,D,P,,,,20261340", "A,S3,3,Three,D,P"}));
    EXPECT_EQ(rows("select staff_number from cards"), (QStringList{"S1"}));
    ASSERT_FALSE(Memo.isEmpty());
    EXPECT_TRUE(Memo.last().startsWith("Import stopped at line 2: ")) << Memo.last().toStdString();
    EXPECT_TRUE(Memo.last().contains("20261340"));
    EXPECT_TRUE(Memo.last().endsWith("(1 lines taken before it)"));
    EXPECT_TRUE(folder.logLines().join('\n').contains("<ImportCard>Import stopped at line 2: "));
    EXPECT_TRUE(ScanningOn);
}

TEST_P(CardImportRun, PaddedFixedWidthStaffNumberUpdatesTheHolderAndRemovesItsOldCard)
{
    holder("S1", "111111", "Old Name");
    // The layout the verify view's unknown-card transfer writes: staff number left-aligned in 12.
    const QString line = "A" + QString("S1").leftJustified(12) + "222222" + QString("New Name").leftJustified(20) +
                         QString("NA").leftJustified(25) + QString("NA").leftJustified(25);
    ASSERT_TRUE(import({line}));
    EXPECT_EQ(rows("select staff_number, card_number, name from cards"), (QStringList{"S1|222222|New Name"}));
    EXPECT_EQ(jobs(), (QStringList{"111111:D", "222222:A"}));
}

TEST_P(CardImportRun, TruncatedOrShortCardFixedWidthLinesAreRefusedWithTheirLineNumber)
{
    const QString staff = QString("S1").leftJustified(12);
    ASSERT_TRUE(import({"A" + staff + "12",                                     // cut inside the card field
                        "A" + staff + "12    " + QString("Name").leftJustified(20), // card of two digits
                        "D" + staff + " 1234 ",                                // card not the full width
                        "A" + staff + "123456Good"}));
    EXPECT_EQ(rows("select staff_number, card_number from cards"), (QStringList{"S1|123456"}));
    EXPECT_EQ(jobs(), (QStringList{"123456:A"}));
    ASSERT_GE(Memo.size(), 3);
    EXPECT_TRUE(Memo[0].startsWith("1: Line too short: ")) << Memo[0].toStdString();
    EXPECT_EQ(Memo[1], "2: Invalid Card: 12    ");
    EXPECT_EQ(Memo[2], "3: Invalid Card:  1234 ");
}

TEST_P(CardImportRun, TheSameFileTwiceQueuesEachCardOnce)
{
    holder("OLD", "000009", "Old");
    const QStringList file{"A,S1,1,One,D,P", "A,OLD,2,Old,D,P", "A" + QString("S3").leftJustified(12) + "000003Three"};
    ASSERT_TRUE(import(file));
    ASSERT_TRUE(import(file));
    EXPECT_EQ(jobs(), (QStringList{"000001:A", "000002:A", "000003:A", "000009:D"}));
    EXPECT_EQ(cell("select count(*) from cards"), "3");
}

TEST_P(CardImportRun, FilesFromOtherProgramsAreReadInTheirEncoding)
{
    const QString text = QStringLiteral("A,S1,1,Zoë Ærø,Dépt,P\r\nA,S2,2,Łukasz,D,P\r\n");
    const QByteArray le = Utf16Bytes(text, false), be = Utf16Bytes(text, true);
    const struct {
        const char *what;
        QByteArray bytes;
    } cases[] = {{"UTF-16 LE with mark", "\xFF\xFE" + le},
                 {"UTF-16 BE with mark", "\xFE\xFF" + be},
                 {"UTF-16 LE without mark", le},
                 {"UTF-8 with mark", "\xEF\xBB\xBF" + text.toUtf8()}};
    for (const auto &c : cases) {
        ASSERT_TRUE(kind->exec("delete from cards"));
        folder.write("enc.txt", c.bytes);
        TCardImport run(db);
        EXPECT_TRUE(run.ImportCards(folder.file("enc.txt"))) << c.what;
        EXPECT_EQ(rows("select staff_number, name, user1 from cards order by staff_number"),
                  (QStringList{QStringLiteral("S1|Zoë Ærø|Dépt"), QStringLiteral("S2|Łukasz|D")}))
            << c.what;
        EXPECT_TRUE(run.Memo.filter("Invalid").isEmpty()) << c.what;
    }
    // Bytes that are no UTF-8 are read in the station's code page.
    ASSERT_TRUE(kind->exec("delete from cards"));
    folder.write("cp.txt", QByteArray("A,S9,9,Jos\xE9,D,P\r\n"));
    TCardImport run(db);
    EXPECT_TRUE(run.ImportCards(folder.file("cp.txt")));
    EXPECT_EQ(cell("select name from cards"), QStringLiteral("José"));
}

TEST_P(CardImportRun, NamesWithCommasQuotesAndAccentsRoundTrip)
{
    holder("S1", "000042", "Smith, John");
    ASSERT_TRUE(kind->exec("update cards set user1=:d, user2=:p where staff_number='S1'",
                           {{"d", QStringLiteral("R&D, \"North\"")}, {"p", QStringLiteral("Chef d'équipe, Süd")}}));
    const QString before = rows("select staff_number, card_number, name, user1, user2 from cards").join(';');
    TCardImport run(db);
    ASSERT_EQ(run.ExportCards(folder.file("Cards.txt")), 1);
    ASSERT_TRUE(kind->exec("delete from cards"));
    TCardImport back(db);
    ASSERT_TRUE(back.ImportCards(folder.file("Cards.txt")));
    // Apostrophes are taken out of imported texts; everything else comes back as it was.
    QString expected = before;
    expected.remove(QLatin1Char('\''));
    EXPECT_EQ(rows("select staff_number, card_number, name, user1, user2 from cards").join(';'), expected);
    EXPECT_EQ(rows("select name from cards"), (QStringList{"Smith, John"}));
}

TEST_P(CardImportRun, MissingFileAndTheJobsAfterwards)
{
    TCardImport run(db);
    EXPECT_FALSE(run.ImportCards(folder.file("none.txt")));
    EXPECT_EQ(Shown, (QStringList{"File not found : " + folder.file("none.txt")}));
    IniCfg.Options.AutoInsDelImportedCards = true;
    JobResult = false;
    EXPECT_FALSE(import({"A,S1,1,One,D,P"}));
    EXPECT_EQ(JobRuns, 1);
}

TEST_P(CardImportRun, AStationKilledMidwayLeavesEachHolderAndJobOnceAfterTheRerun)
{
    const QStringList lines{"A,K1,100001,One,D,P", "A,K2,100002,Two,D,P", "A,K3,100003,Three,D,P",
                            "A,K4,100004,Four,D,P", "D,K1,100001,One,D,P"};
    folder.write("kill.txt", (lines.join("\r\n") + "\r\n").toUtf8());
    // A child station imports the file on a connection of its own and is killed after its
    // second line, with no chance to tidy up.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        StationDb child;
        if (server()) child.SQLDB_Connect(false);
        else child.ConnectLocal();
        TCardImport run(child);
        int seen = 0;
        run.MemoAdded = [&seen](const QString &) {
            if (++seen == 2) ::raise(SIGKILL);
        };
        run.ImportCards(folder.file("kill.txt"), false);
        ::_exit(3); // the kill never came
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_LT(rows("select staff_number from cards").size(), 4); // the kill came midway
    // The operator runs the import again: the lines done before the kill do not come twice.
    ASSERT_TRUE(import(lines, "kill.txt"));
    EXPECT_EQ(rows("select staff_number, card_number from cards order by staff_number"),
              (QStringList{"K1|100001", "K2|100002", "K3|100003", "K4|100004"}));
    EXPECT_EQ(jobs(), (QStringList{"100001:D", "100002:A", "100003:A", "100004:A"}));
}

TEST_P(CardImportRun, PhotosAreCopiedButNeverOverwritten)
{
    folder.write("new.jpg", "NEW");
    folder.write("old.jpg", "FROM FILE");
    QDir().mkpath(folder.file("photo"));
    folder.write("photo/old.jpg", "KEPT");
    QDir().mkpath(folder.file("in"));
    QFile::copy(folder.file("new.jpg"), folder.file("in/new.jpg"));
    QFile::copy(folder.file("old.jpg"), folder.file("in/old.jpg"));
    ASSERT_TRUE(import({"A,S1,1,One,D,P,,,,,,new.jpg", "A,S2,2,Two,D,P,,,,,,old.jpg"}, "in/cards.txt"));
    EXPECT_EQ(folder.read("photo/new.jpg"), "NEW");
    EXPECT_EQ(folder.read("photo/old.jpg"), "KEPT");
    // A photo name that leads out of its folder is neither read nor written.
    QDir().mkpath(folder.file("in/sub"));
    folder.write("in/up.jpg", "UP");
    ASSERT_TRUE(import({"A,S3,3,Three,D,P,,,,,,../up.jpg"}, "in/sub/cards.txt"));
    EXPECT_FALSE(QFile::exists(folder.file("up.jpg")));
    EXPECT_TRUE(folder.logLines().join('\n').contains("<ImportCard> Photo name refused: ../up.jpg"));
    EXPECT_EQ(cell("select count(*) from cards where staff_number='S3'"), "1");
}

TEST_P(CardImportRun, ExportThenImportGivesTheSameHolders)
{
    holder("S1", "000042", "Name One", QDate(2026, 1, 1), QDate(2076, 1, 1));
    holder("S2", "000043", "Name Two", QDate(2025, 5, 6), QDate(2030, 7, 8));
    const QString before = rows("select staff_number, card_number, name, user1, pin, access_level, floor_access from cards order by staff_number").join(';');
    TCardImport run(db);
    ASSERT_EQ(run.ExportCards(folder.file("Cards.txt")), 2);
    EXPECT_EQ(run.Memo, (QStringList{"1 of 2: S1 Name One", "2 of 2: S2 Name Two"}));
    EXPECT_EQ(Shown.last(), "2 Cards Exported.");
    const QString text = QString::fromUtf8(folder.read("Cards.txt"));
    EXPECT_TRUE(text.startsWith("A,S1,000042,Name One,Dept,,,0000,Acc All,20260101,20760101,,No Acc\r\n")) << text.toStdString();
    // Overwriting is asked; No leaves the file.
    Answers = {1};
    EXPECT_EQ(run.ExportCards(folder.file("Cards.txt")), -1);
    ASSERT_TRUE(kind->exec("delete from cards"));
    TCardImport back(db);
    ASSERT_TRUE(back.ImportCards(folder.file("Cards.txt")));
    EXPECT_EQ(rows("select staff_number, card_number, name, user1, pin, access_level, floor_access from cards order by staff_number").join(';'), before);
    EXPECT_EQ(ymdOf("select expiry_date from cards where staff_number='S2'"), "20300708");
    EXPECT_EQ(jobs(), (QStringList{"000042:A", "000043:A"}));
}

// Cases of the local tables only.
class CardImportRunOnLocal : public CardImportRun {};
INSTANTIATE_TEST_SUITE_P(Local, CardImportRunOnLocal, ::testing::Values(DbKind::Local), KindName);

TEST_P(CardImportRunOnLocal, FirstAndLastNames)
{
    FirstLastNames = true;
    ASSERT_TRUE(import({"A,S1,9,Mary,Smith,Ops,Lead"}));
    EXPECT_EQ(cell("select FirstName, LastName, name, user1, user2 from IntCards"), "Mary|Smith|Mary Smith|Ops|Lead");
    EXPECT_EQ(cell("select count(*) from cards"), "0");
}

INSTANTIATE_TEST_SUITE_P(Kinds, CardImportRun, ::testing::Values(DbKind::Local, DbKind::Server), KindName);
