/*
 * Checks how a priority level becomes an option text or an SQL statement, and how levels are
 * loaded, saved, refused and deleted. The first two tests call the builders with no database at
 * all. The rest run through the fixture, once on the local kind and once on the server kind, and
 * branch on GetParam() where the two differ. Message boxes raised by a save or delete are answered
 * by the fixture's replaceable function, and their texts are then taken and compared in the order
 * shown.
 */
#include "KindDb.h"

#include "core/IniSettings.h"
#include "core/PriorityLevels.h"

namespace {

TEST(WebOptions, BoxesWriteAndReadTheirPositions)
{
    // One box can stand for several of the 19 positions: box 2 writes positions 3 to 5, box 3
    // positions 6 and 7, box 13 positions 17 and 18, counted from 1.
    TWebBoxValues boxes{};
    boxes[2] = true; // Timer/Time Zone/Access Level
    EXPECT_EQ(WebOptionText(boxes), QStringLiteral("NNYYYNNNNNNNNNNNNNN"));
    boxes = {};
    boxes[3] = boxes[13] = true; // Department/Position, Floor Zone/Floor Access
    EXPECT_EQ(WebOptionText(boxes), QStringLiteral("NNNNNYYNNNNNNNNNYYN"));

    // Reading is not the plain reverse of writing: a box that writes a group is read from a single
    // position of it. Box 2 takes the last of 3 to 5, so "NNYYN..." leaves it unticked; box 3
    // takes the first of 6 and 7; box 13 takes the last of 17 and 18.
    struct Case { const char *text; int box; bool ticked; };
    const Case cases[] = {
        {"NNNNYNNNNNNNNNNNNNN", 2, true},  // read back from position 5
        {"NNYYNNNNNNNNNNNNNNN", 2, false},
        {"NNNNNYNNNNNNNNNNNNN", 3, true},  // from 6
        {"NNNNNNYNNNNNNNNNNNN", 3, false},
        {"NNNNNNNNNNNNNNNNNYN", 13, true}, // from 18
        {"NNNNNNNNNNNNNNNNNNY", 14, true},
        {"YYYY", 14, false},               // a short text leaves the missing positions unticked
        {"YYYY", 1, true},
        {"yNNNNNNNNNNNNNNNNNN", 0, false}, // only "Y" grants
    };
    for (const Case &c : cases) EXPECT_EQ(WebBoxesFromText(QLatin1String(c.text))[c.box], c.ticked) << c.text << " box " << c.box;
}

TEST(PriorityStatements, ServerUpdateListsTheColumnsInTheirOrder)
{
    // The level starts with its flags off, so the columns not set here come out as 'N'. The order
    // is not numeric: F25 follows F7, F26 and F27 follow F9, and F10 comes near the end. The tag
    // is left as the parameter :tag.
    TPriorityLevel level;
    level.Tag = QStringLiteral("PRIO002");
    level.F[1] = level.F[25] = level.F[28] = true;
    level.F[11] = true; // kept by no dialog: never written
    const QString sql = TPriorityLevels::UpdateStatement(level, true);
    EXPECT_EQ(sql, QStringLiteral("update Priority set  F1='Y', F2='N', F3='N', F4='N', F5='N', F6='N', F7='N', F25='Y', F8='N', "
                                  "F9='N', F26='N', F27='N', F12='N', F13='N', F14='N', F15='N', F16='N', F17='N', F18='N', "
                                  "F19='N', F20='N', F21='N', F22='N', F23='N', F24='N', F10='N', F28='Y' where tag_name=:tag"));
    // The insert uses the same column order with the tag in front. A column moved in one statement
    // has to move in the other, along with the values that belong to it.
    EXPECT_TRUE(TPriorityLevels::InsertStatement(level, true)
                    .startsWith(QStringLiteral("insert into Priority(Tag_name,F1,F2,F3,F4,F5,F6,F7,F25,F8,F9,F26,F27,F12,")));
}

// Runs its tests against both database kinds. Replies to message boxes go through answer, which is
// looked up at the time of the call, so a test can change its reply halfway.
class PriorityLevelsTest : public ::testing::TestWithParam<DbKind> {
protected:
    void SetUp() override
    {
        KIND_DB_SETUP(folder, db, kind);
        MsgBox::SetResponder([this](const MsgBox::Request &r) { return answer(r); });
    }
    // The setting is global and AddEditAndDelete turns it on, so it is put back here even when
    // that test fails early.
    void TearDown() override { IniCfg.WebServer.WebControl = false; }
    // Taking also empties the list: a test that takes its texts midway later sees just the ones
    // shown since.
    QStringList shownTexts()
    {
        QStringList out;
        for (const MsgBox::Request &r : MsgBox::TakeShown()) out << r.text;
        return out;
    }
    QString webOptions(const QString &tag)
    {
        return kind->exec(QStringLiteral("select * from webacc where tag_name=:t"), {{QStringLiteral("t"), tag}}, true)
                   ? kind->q.FieldByName(QStringLiteral("optionlist")).AsString()
                   : QStringLiteral("<none>");
    }

    // The reply 0 confirms a deletion and 1 declines it, so by default questions are confirmed.
    std::function<int(const MsgBox::Request &)> answer = [](const MsgBox::Request &) { return 0; };
    // Members are destroyed in reverse order: kind goes before db, and db before the folder.
    TempProgramFolder folder;
    StationDb db;
    std::unique_ptr<KindDb> kind;
};

TEST_P(PriorityLevelsTest, AllIsReadOnlyButAnotherCaseIsNot)
{
    TPriorityLevels levels(db);
    TPriorityLevel all;
    ASSERT_TRUE(levels.Load(QStringLiteral("All"), all));
    EXPECT_TRUE(all.F[1] && all.F[28]);
    // A changed copy is offered so that the reload below can prove the stored row was left as it
    // was.
    all.F[1] = false;
    EXPECT_EQ(levels.Save(all, false), TPriorityLevels::SaveResult::ReadOnly);
    EXPECT_EQ(levels.Delete(QStringLiteral("All")), TPriorityLevels::DeleteResult::ReadOnly);
    // One text per refusal: the delete is turned down before its "are you sure" question is asked.
    EXPECT_EQ(shownTexts(), (QStringList{"Read Only.", "Read Only."}));
    ASSERT_TRUE(levels.Load(QStringLiteral("All"), all));
    EXPECT_TRUE(all.F[1]);

    // Another letter case is an ordinary tag; the server's keys ignore case, so there it is
    // the existing level's tag.
    TPriorityLevel lower;
    lower.Tag = QStringLiteral("all");
    lower.F[2] = true;
    if (GetParam() == DbKind::Server) {
        EXPECT_EQ(levels.Save(lower, true), TPriorityLevels::SaveResult::AlreadyDefined);
        // The message repeats the tag as it was typed, "all", and not the stored "All".
        EXPECT_EQ(shownTexts(), QStringList{"all Is Already Defined."});
    } else {
        EXPECT_EQ(levels.Save(lower, true), TPriorityLevels::SaveResult::Saved);
        EXPECT_TRUE(shownTexts().isEmpty());
    }
}

// A level whose priority row is gone gives nothing, not even the web rights its leftover
// webacc row still lists.
TEST_P(PriorityLevelsTest, ALevelWithoutARowHasNoWebRights)
{
    // The row grants all 19 positions, so a load that read webacc without first finding the
    // priority row would tick boxes here.
    ASSERT_TRUE(kind->exec(QStringLiteral("insert into webacc values ('GONE', 'YYYYYYYYYYYYYYYYYYY', '')")));
    TPriorityLevels levels(db);
    TPriorityLevel gone;
    EXPECT_FALSE(levels.Load(QStringLiteral("GONE"), gone));
    for (bool box : gone.Web) EXPECT_FALSE(box);
    // F is counted from 1 to 28, while Web is counted from 0.
    for (int i = 1; i <= 28; ++i) EXPECT_FALSE(gone.F[i]) << i;
}

TEST_P(PriorityLevelsTest, AddEditAndDelete)
{
    IniCfg.WebServer.WebControl = true;
    TPriorityLevels levels(db);
    // Asking for the next tag reserves nothing: the second call below gives PRIO002 again, and
    // PRIO003 comes only once the level is saved.
    EXPECT_EQ(levels.NextTag(), QStringLiteral("PRIO002"));
    TPriorityLevel level;
    level.Tag = levels.NextTag();
    level.F[1] = level.F[19] = true;
    level.Web[2] = true;
    ASSERT_EQ(levels.Save(level, true), TPriorityLevels::SaveResult::Saved);
    EXPECT_EQ(webOptions(QStringLiteral("PRIO002")), QStringLiteral("NNYYYNNNNNNNNNNNNNN"));
    EXPECT_EQ(levels.NextTag(), QStringLiteral("PRIO003"));
    // The same tag again: refused, in the Part's words.
    EXPECT_EQ(levels.Save(level, true), TPriorityLevels::SaveResult::AlreadyDefined);
    EXPECT_EQ(shownTexts(), QStringList{"PRIO002 Is Already Defined."});

    // F[19] stays set from the first save, so the reload shows one flag cleared, one kept and one
    // added.
    level.F[1] = false;
    level.F[28] = true;
    level.Web = {};
    level.Web[0] = true;
    ASSERT_EQ(levels.Save(level, false), TPriorityLevels::SaveResult::Saved);
    TPriorityLevel back;
    ASSERT_TRUE(levels.Load(QStringLiteral("PRIO002"), back));
    EXPECT_FALSE(back.F[1]);
    EXPECT_TRUE(back.F[19]);
    EXPECT_TRUE(back.F[28]);
    EXPECT_TRUE(back.Web[0]);
    EXPECT_EQ(webOptions(QStringLiteral("PRIO002")), QStringLiteral("YNNNNNNNNNNNNNNNNNN"));

    // Declined, then confirmed.
    answer = [](const MsgBox::Request &) { return 1; };
    EXPECT_EQ(levels.Delete(QStringLiteral("PRIO002")), TPriorityLevels::DeleteResult::Declined);
    answer = [](const MsgBox::Request &) { return 0; };
    EXPECT_EQ(levels.Delete(QStringLiteral("PRIO002")), TPriorityLevels::DeleteResult::Deleted);
    // Both attempts asked the question, hence two texts; the earlier "Is Already Defined" text was
    // already taken.
    const QStringList texts = shownTexts();
    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(texts[0], QStringLiteral("Delete record, are you sure ?"));
    EXPECT_FALSE(levels.Load(QStringLiteral("PRIO002"), back));
    // Locally the web rights row stays for a later level of that tag; the server drops it.
    EXPECT_EQ(webOptions(QStringLiteral("PRIO002")) == QLatin1String("<none>"), GetParam() == DbKind::Server);
}

TEST_P(PriorityLevelsTest, ATagWithAnApostropheIsJustATag)
{
    TPriorityLevels levels(db);
    TPriorityLevel level;
    // An apostrophe would end a quoted SQL text early, so this fails if a save, load or tag list
    // pastes the tag into its statement.
    level.Tag = QStringLiteral("Nights' crew");
    level.F[3] = true;
    ASSERT_EQ(levels.Save(level, true), TPriorityLevels::SaveResult::Saved);
    TPriorityLevel back;
    ASSERT_TRUE(levels.Load(level.Tag, back));
    EXPECT_TRUE(back.F[3]);
    EXPECT_TRUE(levels.Tags().contains(level.Tag));
}

INSTANTIATE_TEST_SUITE_P(Kinds, PriorityLevelsTest, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

} // namespace
