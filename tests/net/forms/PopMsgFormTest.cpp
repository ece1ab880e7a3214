// The "Status" window over its log: lines and panels follow the log, the place comes from
// [Options] SNF_MsgWin in the card command queue mode and is kept again when the window
// goes, and the two clearing entries do nothing unless the operator says Yes.

#include "KindDb.h"
#include "LinkRecorders.h"
#include "TestSupport.h"

#include "core/IniSettings.h"
#include "net/forms/PopMsgForm.h"
#include "net/station/CommandLog.h"
#include "platform/IniFile.h"
#include "platform/MessageBox.h"

#include <QLabel>
#include <QPlainTextEdit>

namespace pop_msg_form_test {

// Drives the status window against a real TCommandLog and checks what the operator would see and
// what is sent to the server. Lines and panel texts go into the log and are read back from the
// form's widgets; answers to questions come from a MsgBox responder instead of a person.
// CmdQueueMode is a global that affects the window, so both fixtures put its former value back.
// The second fixture adds a database, from which the caption takes its queue count.
class PopMsgFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CmdQueueMode = true;
    }
    void TearDown() override
    {
        CmdQueueMode = savedMode;
        // A responder may hold references to locals of the test body, which are gone by now, so it
        // must not stay set for the next test.
        MsgBox::SetResponder(nullptr);
        MsgBox::TakeShown();
    }
    void storePlace(const QString &value)
    {
        IniFile ini(ZWIniFileName());
        ASSERT_TRUE(ini.WriteString(QStringLiteral("Options"), QStringLiteral("SNF_MsgWin"), value));
    }
    TempProgramFolder folder;
    TCommandLog log;
    TStationLinkRecorder link;
    // Read while the fixture is constructed, before SetUp changes the global.
    bool savedMode = CmdQueueMode;
};

TEST_F(PopMsgFormTest, FollowsTheLog)
{
    TPopMsgForm form(&log, nullptr);
    log.AddLine(QStringLiteral("> Install 000101 to R1"));
    log.ShowStatusBar(0, QStringLiteral("Installing - 5 %"));
    EXPECT_EQ(form.Memo1->toPlainText(), QStringLiteral("> Install 000101 to R1"));
    EXPECT_EQ(form.Panels[0]->text(), QStringLiteral("Installing - 5 %"));
    // Together with the Install line this is one line more than the log keeps, so the oldest drops
    // out and "0" becomes the first.
    for (int i = 0; i < TCommandLog::MaxLines; ++i) log.AddLine(QString::number(i));
    EXPECT_EQ(form.Memo1->blockCount(), TCommandLog::MaxLines);
    EXPECT_TRUE(form.Memo1->toPlainText().startsWith(QStringLiteral("0\n")));
    // Queue mode is on, but the form has no database, so the caption carries no count.
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Status"));
}

TEST_F(PopMsgFormTest, PlaceComesFromTheSettingAndIsKeptAtTheEnd)
{
    storePlace(QStringLiteral("010002000300040")); // 15 digits: the designed place stays
    {
        // The inner block matters: the place is written when the form is destroyed, and the
        // setting is read right after it.
        TPopMsgForm form(&log, nullptr);
        EXPECT_EQ(QRect(form.pos(), form.size()), TCommandLog::DesignedPlace());
        form.move(30, 40);
        form.resize(250, 180);
    }
    // Four fields of four digits: top 40, left 30, height 180, width 250. Top comes before left
    // and height before width, the reverse of move and resize.
    EXPECT_EQ(IniFile(ZWIniFileName()).ReadString(QStringLiteral("Options"), QStringLiteral("SNF_MsgWin"), QString()),
              QStringLiteral("0040003001800250"));
    storePlace(QStringLiteral("0100020003000400"));
    TPopMsgForm form(&log, nullptr);
    EXPECT_EQ(QRect(form.pos(), form.size()), QRect(200, 100, 400, 300));
}

TEST_F(PopMsgFormTest, NoToEitherQuestionChangesNothingAndSendsNothing)
{
    TPopMsgForm form(&log, nullptr);
    log.AddLine(QStringLiteral("kept"));
    QStringList asked;
    // The number returned is the index of the chosen button: 0 is Yes, 1 is No.
    MsgBox::SetResponder([&](const MsgBox::Request &r) {
        asked << r.text;
        return 1; // No
    });
    form.ClearScreen1->trigger();
    form.ClearCommandQueue1->trigger();
    EXPECT_EQ(asked, (QStringList{QStringLiteral("Clear Screen?"), QStringLiteral("Clear command queue, confirm?")}));
    EXPECT_EQ(log.Lines(), QStringList{QStringLiteral("kept")});
    EXPECT_TRUE(link.Take().isEmpty());

    MsgBox::SetResponder([](const MsgBox::Request &) { return 0; }); // Yes
    form.ClearCommandQueue1->trigger();
    // A confirmed queue clearing sends one command to the server; the refused one before it sent
    // nothing.
    EXPECT_EQ(link.Take(), QStringList{QStringLiteral("SendToServer($4,000000)")});
    form.ClearScreen1->trigger();
    EXPECT_TRUE(log.Lines().isEmpty());
    EXPECT_TRUE(form.Memo1->toPlainText().isEmpty());
    EXPECT_FALSE(form.ViewCommandQueue1->isVisible());
}

class PopMsgFormDb : public ::testing::TestWithParam<DbKind> {
protected:
    void SetUp() override { KIND_DB_SETUP(folder, db, kind); }
    void TearDown() override { CmdQueueMode = savedMode; }
    TempProgramFolder folder;
    StationDb db;
    std::unique_ptr<KindDb> kind;
    bool savedMode = CmdQueueMode;
};

TEST_P(PopMsgFormDb, CaptionCountsTheQueueInQueueModeOnly)
{
    for (int i = 1; i <= 5; ++i)
        ASSERT_TRUE(kind->exec(QStringLiteral("insert into CQueue (C_Idx, C_Type, C_Data) values (:i, 'C', 'x')"),
                               {{QStringLiteral("i"), QString::number(i)}}));
    TCommandLog log;
    CmdQueueMode = true;
    // Five rows are in CQueue, yet the caption shows 4, one fewer. The mode is set before each
    // form is made because the title is read straight after construction.
    EXPECT_EQ(TPopMsgForm(&log, &db).windowTitle(), QStringLiteral("Status (4)"));
    CmdQueueMode = false;
    EXPECT_EQ(TPopMsgForm(&log, &db).windowTitle(), QStringLiteral("Status"));
}

INSTANTIATE_TEST_SUITE_P(BothKinds, PopMsgFormDb, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

} // namespace pop_msg_form_test
