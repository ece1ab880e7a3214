// The department and position lists and the temporary replacement cards on both kinds.

#include "CardFixture.h"
#include "cards/DeptList.h"
#include "cards/TempCards.h"

// Drives the list editor TDeptList and the loan form TTempCards through their button handlers,
// with every test run once per DbKind. A refusal is checked by the text left in Shown, and its
// effect by querying the tables afterwards. Reading with takeLast also removes the message, so the
// next check finds only newer ones. A handler's return value tells whether the step went through,
// and the form keeps its state between clicks, so the order of clicks matters.
class DeptTempCardTest : public CardKindTest {};
INSTANTIATE_TEST_SUITE_P(Kinds, DeptTempCardTest, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

TEST_P(DeptTempCardTest, AddRefusesBlanksAndDuplicatesAndBindsItsValue)
{
    // Both rows run on the same database, but each adds to its own table, so the count of 1 at the
    // end holds for each of them.
    const struct {
        const char *list, *word, *table;
    } lists[] = {{"User1", "Department", "user1"}, {"User2", "Position", "user2"}};
    for (const auto &l : lists) {
        SCOPED_TRACE(l.list);
        TDeptList dl(db);
        dl.ListTable = l.list;
        ASSERT_TRUE(dl.FormShow());

        // A refused blank leaves the form adding, which is why the next EButtonClick saves without
        // another AButtonClick.
        dl.AButtonClick();
        EXPECT_FALSE(dl.AddEnabled());
        dl.Edit1 = "   ";
        EXPECT_FALSE(dl.EButtonClick());
        EXPECT_EQ(Shown.takeLast(), QString(l.word) + " must not be blank !");

        // The outer blanks are trimmed before saving, while the apostrophe has to get through the
        // SQL unchanged.
        dl.Edit1 = " Mgr's Office ";
        ASSERT_TRUE(dl.EButtonClick()) << Shown.join('\n').toStdString();
        EXPECT_FALSE(dl.Editing());
        EXPECT_EQ(dl.Tags, QStringList{"Mgr's Office"});

        // The same tag again; in the local tables also in other capitals.
        for (const char *again : {"Mgr's Office", "MGR'S OFFICE"}) {
            if (server() && QString(again) != "Mgr's Office") continue;
            dl.AButtonClick();
            dl.Edit1 = again;
            EXPECT_FALSE(dl.EButtonClick());
            EXPECT_EQ(Shown.takeLast(), server() ? QString("Already Exists.") : QString(again) + " Already Defined.");
            // While editing, CbuttonClick only cancels and answers false. The next round needs
            // that, as it starts a new add.
            EXPECT_TRUE(dl.CbuttonClick() == false);
        }
        EXPECT_EQ(count(QString("select * from ") + l.table), 1);
        EXPECT_TRUE(dl.CbuttonClick()); // not editing: closes
    }
}

TEST_P(DeptTempCardTest, RenameCarriesTheNewTagToHoldersAndAttendanceDepartmentsAtOnce)
{
    // The check makes the last of the rename's statements fail for one name.
    exec("drop table HSDept");
    exec("create table HSDept (Holiday_Tag varchar(20), Department varchar(30) check (Department <> 'Refused'))");
    // A check fires only on a row being written, so HSDept must hold the old tag or the rename to
    // Refused would succeed.
    exec("insert into HSDept (Holiday_Tag, Department) values ('Set1', 'Sales')");
    exec("insert into user1 (tag_name) values ('Sales')");
    exec("insert into user1 (tag_name) values ('Stores')");
    exec("insert into user2 (tag_name) values ('Sales')");
    // Sales is both this holder's department and position, so a rename that touched the wrong
    // column would show.
    holder("000001", "100001", "Anne", {{"user1", "Sales"}, {"user2", "Sales"}});

    TDeptList dl(db);
    ASSERT_TRUE(dl.FormShow("Sales"));
    // With an entry selected and no edit open, the first click opens the edit and later clicks
    // save. A failed save keeps it open, so only Edit1 changes between the three attempts.
    ASSERT_TRUE(dl.EButtonClick()); // start renaming
    EXPECT_EQ(dl.Edit1, "Sales");
    dl.Edit1 = "Stores"; // taken by another entry
    EXPECT_FALSE(dl.EButtonClick());
    EXPECT_EQ(Shown.size(), 1);
    dl.Edit1 = "Refused";
    EXPECT_FALSE(dl.EButtonClick());
    EXPECT_EQ(Shown.takeLast(), "Department Refused was not saved.");
    // The holder and the list still have the old name although only the HSDept statement failed,
    // so the rename is all or nothing.
    EXPECT_EQ(value("select user1 from cards where staff_number='000001'"), "Sales");
    EXPECT_EQ(count("select * from user1 where tag_name='Sales'"), 1);
    dl.Edit1 = "Sales & Marketing";
    ASSERT_TRUE(dl.EButtonClick()) << Shown.join('\n').toStdString();

    EXPECT_EQ(dl.Tags, (QStringList{"Sales & Marketing", "Stores"}));
    EXPECT_EQ(value("select user1 from cards where staff_number='000001'"), "Sales & Marketing");
    EXPECT_EQ(value("select user2 from cards where staff_number='000001'"), "Sales"); // a position of that name stays
    EXPECT_EQ(value("select Department from HSDept"), "Sales & Marketing");
    EXPECT_EQ(count("select * from user2 where tag_name='Sales'"), 1);
}

TEST_P(DeptTempCardTest, DeleteKeepsALinkedEntryAndAsksFirst)
{
    exec("insert into user2 (tag_name) values ('Clerk')");
    exec("insert into user2 (tag_name) values ('Guard')");
    holder("000001", "100001", "Anne", {{"user2", "Guard"}});
    TDeptList dl(db);
    dl.ListTable = "User2";
    ASSERT_TRUE(dl.FormShow("Guard"));

    EXPECT_FALSE(dl.DButtonClick()); // answered Yes, but linked
    // The question comes before the link check, so a linked entry is asked about too.
    EXPECT_EQ(Shown, (QStringList{"Delete Guard ?", "Guard is linked to Anne"}));
    Shown.clear();

    dl.Current = dl.Tags.indexOf("Clerk");
    // The queued answer serves one question. The second click finds Answers empty, gets Yes and
    // deletes.
    Answers << 1; // No
    EXPECT_FALSE(dl.DButtonClick());
    EXPECT_TRUE(dl.DButtonClick());
    EXPECT_EQ(dl.Tags, QStringList{"Guard"});
    EXPECT_EQ(count("select * from user2"), 1);
}

TEST_P(DeptTempCardTest, IssueAndReturnATemporaryCard)
{
    TTempCards lend(db);
    lend.StaffNo = "000001";
    lend.OrigCardNo = "100001";
    lend.NamLabel = "Anne";
    lend.FormShow();
    EXPECT_TRUE(lend.IssueEnabled);
    EXPECT_FALSE(lend.ReturnEnabled);

    // The second value has the length but not the digits; all three get the same message.
    for (const char *bad : {"12345", "12345a", ""}) {
        lend.CardText = bad;
        EXPECT_FALSE(lend.Button1Click());
        EXPECT_EQ(Shown.takeLast(), "6 Digits Needed");
    }
    lend.CardText = "900001";
    ASSERT_TRUE(lend.Button1Click()) << Shown.join('\n').toStdString();
    EXPECT_EQ(lend.Outcome, QLatin1Char('I'));
    EXPECT_EQ(value("select status from tempcard where temp_card='900001'"), server() ? "I" : "");
    EXPECT_EQ(value("select original_card from tempcard where temp_card='900001'"), "100001");

    // Another holder cannot have the card while it is out.
    TTempCards other(db);
    // FormShow is not called here, so the refusal comes from Button1Click itself, and it adds no
    // row.
    other.StaffNo = "000002";
    other.NamLabel = "Bob";
    other.CardText = "900001";
    EXPECT_FALSE(other.Button1Click());
    EXPECT_EQ(Shown.takeLast(), "900001 : already assigned to Anne");
    EXPECT_EQ(count("select * from tempcard"), 1);

    // Opening again finds the loan; returning it offers Issue next time.
    TTempCards back(db);
    // The staff number alone is enough for FormShow to find the loan and fill in the card.
    back.StaffNo = "000001";
    back.FormShow();
    EXPECT_FALSE(back.IssueEnabled);
    EXPECT_TRUE(back.ReturnEnabled);
    EXPECT_TRUE(back.CardReadOnly);
    EXPECT_EQ(back.CardText, "900001");
    ASSERT_TRUE(back.Button2Click());
    EXPECT_EQ(back.Outcome, QLatin1Char('R'));
    EXPECT_EQ(value("select status from tempcard where temp_card='900001'"), "R");

    TTempCards again(db);
    again.StaffNo = "000001";
    again.FormShow();
    EXPECT_TRUE(again.IssueEnabled);
    EXPECT_FALSE(again.ReturnEnabled);
    other.CardText = "900001";
    EXPECT_TRUE(other.Button1Click()); // returned, so free again
}
