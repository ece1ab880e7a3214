/*
 * Checks the message dialog at three levels. PlanCmsg works out sizes, captions and places without
 * a window; CMessageDlg asks through the message box layer and turns the pressed button into an
 * answer; TCmsgForm is the window itself, clicked and measured here. Captions are fixed Chinese
 * words unless the international option is on, when they come from the loaded language table. That
 * table, the option and the responder are shared by the whole process, so the fixture resets them
 * after each test.
 */
#include "core/forms/CmsgForm.h"
#include "core/CmsgLayout.h"
#include "core/LocalText.h"

#include "TestSupport.h"
#include "platform/MessageBox.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace {

class CmsgTest : public ProgramFolderTest {
protected:
    void SetUp() override { IntlMode = false; }
    void TearDown() override
    {
        MsgBox::SetResponder(nullptr);
        MsgBox::TakeShown();
        IntlMode = false;
        // A language file loaded by one test would otherwise still supply captions in the next.
        for (ITextRec &e : ITextTable) e = ITextRec{};
    }

    // Answers the next message box by pressing the button with this caption.
    static void pressCaption(const QString &caption)
    {
        // A caption that the box does not have gives index -1, which stands for closing it without
        // pressing a button.
        MsgBox::SetResponder([caption](const MsgBox::Request &r) { return static_cast<int>(r.buttons.indexOf(caption)); });
    }

    void loadCaptions()
    {
        // Each line holds a number, the English word and its translation, as in 447, Message,
        // Pesan; the translation is what the dialog shows.
        folder.write(QStringLiteral("lang.txt"), "447,Message,Pesan,\n41,Close,Tutup,\n54,OK,Oke,\n14,Cancel,Batal,\n"
                                                 "456,Yes,Ya,\n457,No,Tidak,\n198,All,Semua,\n");
        ASSERT_TRUE(LoadInternText(QStringLiteral("lang.txt")));
    }
};

TEST_F(CmsgTest, SingleButtonWidthFollowsTheText)
{
    struct Case {
        int length;
        int formWidth, labelWidth, button1Left;
    };
    // At 7 px a letter, 40 letters need 280 px. That lies between the limits of 200 and 450, so
    // the form takes exactly this width and the label 16 less, 264. At the limits the label is
    // narrower by 20 and by 30.
    const int letter = 7;
    const Case cases[] = {
        {5, 200, 180, 60},                 // 35 px: the narrowest form
        {200, 450, 420, 144},              // 1400 px: the widest form
        {40, 280, 264, 144},               // in between: the form fits the text
    };
    for (const Case &c : cases) {
        const CmsgLayout l = PlanCmsg(CmsgOkOnly, QString(c.length, QLatin1Char('m')), false, letter);
        EXPECT_EQ(l.formWidth, c.formWidth) << c.length;
        EXPECT_EQ(l.labelWidth, c.labelWidth) << c.length;
        EXPECT_EQ(l.button1.left, c.button1Left) << c.length;
        EXPECT_TRUE(l.button1.visible);
        EXPECT_FALSE(l.button2.visible);
        EXPECT_EQ(l.button1.caption, QStringLiteral("关闭"));
    }
}

TEST_F(CmsgTest, OtherKindsShowTheSingleButtonWithoutFitting)
{
    // Kind 3 stands for a kind without a button set of its own. It gets the single OK button but
    // keeps the standard width of 377, whereas five letters would shrink a CmsgOkOnly form to 200.
    const CmsgLayout l = PlanCmsg(3, QStringLiteral("short"), false, 7);
    EXPECT_EQ(l.formWidth, 377);
    EXPECT_EQ(l.labelWidth, 361);
    EXPECT_EQ(l.button1.left, 144);
    ASSERT_EQ(l.visibleButtons().size(), 1);
    EXPECT_EQ(l.visibleButtons()[0].answer, CmsgAnswerOK);
}

TEST_F(CmsgTest, ButtonSetsAndTheirPlaces)
{
    const CmsgLayout ok = PlanCmsg(CmsgOkCancel, QStringLiteral("Delete?"), false, 7);
    EXPECT_EQ(ok.caption, QStringLiteral("讯息"));
    // visibleButtons leaves out the hidden ones and lists the rest from left to right, so the
    // index is the place on the form.
    const QList<CmsgButtonPlan> two = ok.visibleButtons();
    ASSERT_EQ(two.size(), 2);
    EXPECT_EQ(two[0].caption, QStringLiteral("确认"));
    EXPECT_EQ(two[0].left, 96);
    EXPECT_EQ(two[1].caption, QStringLiteral("取消"));
    EXPECT_EQ(two[1].left, 192);
    EXPECT_EQ(ok.formWidth, 377);

    const QList<CmsgButtonPlan> four = PlanCmsg(CmsgYesNoAllCancel, QStringLiteral("Send?"), false, 7).visibleButtons();
    ASSERT_EQ(four.size(), 4);
    const QStringList captions{QStringLiteral("是"), QStringLiteral("否"), QStringLiteral("全部"), QStringLiteral("取消")};
    // Four buttons stand 80 px apart and two stand 96 apart. A button is 75 wide, which leaves 5
    // px between neighbours in the row of four.
    const int lefts[] = {32, 112, 192, 272};
    const int answers[] = {CmsgAnswerYes, CmsgAnswerNo, CmsgAnswerAll, CmsgAnswerCancel};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(four[i].caption, captions[i]);
        EXPECT_EQ(four[i].left, lefts[i]);
        EXPECT_EQ(four[i].answer, answers[i]);
    }
}

TEST_F(CmsgTest, InternationalCaptionsComeFromTheLanguageFile)
{
    // The table has to be loaded before the layout is planned, because the captions are looked up
    // at that moment.
    loadCaptions();
    const CmsgLayout one = PlanCmsg(CmsgOkOnly, QStringLiteral("Done"), true, 7);
    EXPECT_EQ(one.caption, QStringLiteral("Pesan"));
    // With the international option on, the text gets two blanks on either side.
    EXPECT_EQ(one.text, QStringLiteral("  Done  "));
    EXPECT_EQ(one.button1.caption, QStringLiteral("Tutup"));
    const QList<CmsgButtonPlan> four = PlanCmsg(CmsgYesNoAllCancel, QStringLiteral("x"), true, 7).visibleButtons();
    QStringList captions;
    for (const CmsgButtonPlan &b : four) captions << b.caption;
    EXPECT_EQ(captions, (QStringList{QStringLiteral("Ya"), QStringLiteral("Tidak"), QStringLiteral("Semua"), QStringLiteral("Batal")}));
    // With the option off the fixed captions stand, whatever language file was loaded.
    EXPECT_EQ(PlanCmsg(CmsgOkCancel, QStringLiteral("x"), false, 7).caption, QStringLiteral("讯息"));
}

TEST_F(CmsgTest, AnswersOfEachButton)
{
    struct Case {
        int kind;
        QString press;
        int answer;
    };
    const Case cases[] = {
        {CmsgOkOnly, QStringLiteral("关闭"), CmsgAnswerOK},
        {CmsgOkCancel, QStringLiteral("确认"), CmsgAnswerOK},
        {CmsgOkCancel, QStringLiteral("取消"), CmsgAnswerCancel},
        {CmsgYesNoAllCancel, QStringLiteral("全部"), CmsgAnswerAll},
        {CmsgYesNoAllCancel, QStringLiteral("否"), CmsgAnswerNo},
        {CmsgYesNoAllCancel, QStringLiteral("是"), CmsgAnswerYes},
        {CmsgYesNoAllCancel, QStringLiteral("no such button"), CmsgAnswerCancel}, // closed
    };
    for (const Case &c : cases) {
        pressCaption(c.press);
        EXPECT_EQ(CMessageDlg(QStringLiteral("Question"), c.kind), c.answer) << c.kind << qPrintable(c.press);
    }
    // One box for each case: no question is repeated, not even the one closed without a button.
    const QList<MsgBox::Request> shown = MsgBox::TakeShown();
    ASSERT_EQ(shown.size(), 7);
    EXPECT_EQ(shown[0].title, QStringLiteral("讯息"));
    EXPECT_EQ(shown[0].text, QStringLiteral("Question"));
}

TEST_F(CmsgTest, UnattendedQuestionsAreCancelled)
{
    // No responder and no display: the layer takes the default button.
    EXPECT_EQ(CMessageDlg(QStringLiteral("Told"), CmsgOkOnly), CmsgAnswerOK);
    // The default of a question is Cancel and that of a plain message is OK, so a run with nobody
    // present never confirms a deletion.
    EXPECT_EQ(CMessageDlg(QStringLiteral("Delete Record ?"), CmsgOkCancel), CmsgAnswerCancel);
    EXPECT_EQ(CMessageDlg(QStringLiteral("Send to all?"), CmsgYesNoAllCancel), CmsgAnswerCancel);
}

TEST_F(CmsgTest, TheDialogLaysItselfOutAndAnswers)
{
    struct Case {
        int kind;
        const char *button;
        int answer;
    };
    const Case cases[] = {{CmsgOkCancel, "Button1", CmsgAnswerOK},   {CmsgOkCancel, "Button2", CmsgAnswerCancel},
                          {CmsgYesNoAllCancel, "AllButton", CmsgAnswerAll}, {CmsgYesNoAllCancel, "NoButton", CmsgAnswerNo},
                          {CmsgYesNoAllCancel, "YesButton", CmsgAnswerYes}, {CmsgOkOnly, "Button1", CmsgAnswerOK}};
    for (const Case &c : cases) {
        TCmsgForm form;
        form.CmsgKind = static_cast<quint8>(c.kind);
        form.MsgText = QStringLiteral("Proceed");
        // Queued before exec(), which returns only when the dialog closes. The click then arrives
        // inside its event loop, and the button is found by its object name.
        QTimer::singleShot(0, &form, [&form, &c] { form.findChild<QPushButton *>(QLatin1String(c.button))->click(); });
        form.exec();
        EXPECT_TRUE(form.Answered);
        EXPECT_EQ(form.Answer, c.answer) << c.button;
        EXPECT_EQ(form.windowTitle(), QStringLiteral("讯息"));
        EXPECT_EQ(form.LB_msg->text(), QStringLiteral("Proceed"));
    }

    TCmsgForm form;
    form.CmsgKind = CmsgYesNoAllCancel;
    form.MsgText = QStringLiteral("Proceed");
    // Kind and text are set first, because the dialog lays itself out from them when it is shown.
    form.show();
    EXPECT_TRUE(form.Button1->isHidden());
    EXPECT_EQ(form.YesButton->geometry(), QRect(32, 64, 75, 24));
    // Button2 is the Cancel button in both sets: it moves to the fourth place, 272, while Button1
    // gives way to the other three.
    EXPECT_EQ(form.Button2->geometry(), QRect(272, 64, 75, 24));
    EXPECT_EQ(form.width(), 377);
    // The height of a form with one line of text; the test of a long message measures against it.
    EXPECT_EQ(form.height(), 96);
}

TEST_F(CmsgTest, ClosingTheDialogAnswersCancel)
{
    TCmsgForm form;
    form.CmsgKind = CmsgOkCancel;
    form.MsgText = QStringLiteral("Proceed");
    // Rejecting is what Escape does to a dialog. The answer equals that of the Cancel button, and
    // only Answered tells the two apart.
    QTimer::singleShot(0, &form, [&form] { form.reject(); });
    form.exec();
    EXPECT_FALSE(form.Answered);
    EXPECT_EQ(form.Answer, CmsgAnswerCancel);
}

TEST_F(CmsgTest, ALongMessageWrapsInsteadOfBeingCut)
{
    TCmsgForm form;
    form.CmsgKind = CmsgOkCancel;
    // The single blank between the two runs of 60 letters is the one place where the line can
    // break between words.
    form.MsgText = QString(60, QLatin1Char('W')) + QLatin1Char(' ') + QString(60, QLatin1Char('W'));
    form.show();
    EXPECT_GT(form.LB_msg->height(), 16);
    EXPECT_GT(form.height(), 96);
    // The buttons must move down with the growing label, or the text would run beneath them.
    EXPECT_GE(form.Button1->y(), form.LB_msg->geometry().bottom());
}

} // namespace
