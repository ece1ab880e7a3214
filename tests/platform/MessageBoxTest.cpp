// The two-answer question: what the person is shown, and which answers count as agreement.

#include "platform/MessageBox.h"
#include "TestSupport.h"
#include "platform/forms/WholeTexts.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace {

class TwoAnswerQuestionTest : public ::testing::Test {
protected:
    void SetUp() override { MsgBox::TakeShown(); }
    void TearDown() override
    {
        MsgBox::SetResponder(nullptr);
        MsgBox::TakeShown();
    }
};

TEST_F(TwoAnswerQuestionTest, TheQuestionIsShownAsAskedAndOnlyTheFirstAnswerAgrees)
{
    const QStringList yesNo{QStringLiteral("Yes"), QStringLiteral("No")};
    const struct {
        const char *name;
        std::function<bool()> ask;
        QString title;
        MsgBox::Icon icon;
        QStringList buttons;
        int defaultIndex;
    } cases[] = {
        {"plain yes/no", [] { return MsgBox::AskYesNo(QStringLiteral("Station"), QStringLiteral("Delete R1 ?")); },
         QStringLiteral("Station"), MsgBox::Question, yesNo, 0},
        {"no by default, warning",
         [] { return MsgBox::AskYesNo(QString(), QStringLiteral("Delete R1 ?"), MsgBox::NoByDefault, MsgBox::Warning); }, QString(),
         MsgBox::Warning, yesNo, 1},
        {"accelerated captions",
         [] { return MsgBox::Ask(QStringLiteral("T"), QStringLiteral("Delete R1 ?"), MsgBox::AccelYesNoButtons(), MsgBox::NoByDefault); },
         QStringLiteral("T"), MsgBox::Question, QStringList{QStringLiteral("&Yes"), QStringLiteral("&No")}, 1},
        {"ok/cancel", [] { return MsgBox::Ask(QStringLiteral("Confirmation"), QStringLiteral("Delete R1 ?"), MsgBox::OkCancelButtons()); },
         QStringLiteral("Confirmation"), MsgBox::Question, QStringList{QStringLiteral("OK"), QStringLiteral("Cancel")}, 0},
    };
    // The first button agrees; the second, a box closed without a choice or an unknown index do not.
    const struct {
        int answer;
        bool agreed;
    } answers[] = {{0, true}, {1, false}, {-1, false}, {2, false}};
    for (const auto &c : cases) {
        for (const auto &a : answers) {
            MsgBox::SetResponder([&a](const MsgBox::Request &) { return a.answer; });
            EXPECT_EQ(c.ask(), a.agreed) << c.name << " answered " << a.answer;
            const QList<MsgBox::Request> shown = MsgBox::TakeShown();
            ASSERT_EQ(shown.size(), 1) << c.name;
            EXPECT_EQ(shown[0].title, c.title) << c.name;
            EXPECT_EQ(shown[0].text, QStringLiteral("Delete R1 ?")) << c.name;
            EXPECT_EQ(shown[0].icon, c.icon) << c.name;
            EXPECT_EQ(shown[0].buttons, c.buttons) << c.name;
            EXPECT_EQ(shown[0].defaultIndex, c.defaultIndex) << c.name;
        }
    }
}

TEST_F(TwoAnswerQuestionTest, WithNobodyToAnswerTheDefaultAnswerIsTaken)
{
    // Offscreen and without a test's answer, the box takes its default button.
    MsgBox::SetResponder(nullptr);
    EXPECT_TRUE(MsgBox::AskYesNo(QString(), QStringLiteral("Go on ?")));
    EXPECT_FALSE(MsgBox::AskYesNo(QString(), QStringLiteral("Go on ?"), MsgBox::NoByDefault));
    EXPECT_TRUE(MsgBox::Ask(QString(), QStringLiteral("Insert disk 1"), MsgBox::OkCancelButtons()));
    EXPECT_FALSE(MsgBox::Ask(QString(), QStringLiteral("Go on ?"), MsgBox::AccelYesNoButtons(), MsgBox::NoByDefault));
    EXPECT_EQ(MsgBox::TakeShown().size(), 4);
}

// A short message under the program's long name: the box is wide enough for the whole title
// once it is the active window, though a message box fixes its own size as it is shown.
TEST(MessageBoxTitle, AShortMessageUnderALongTitleIsShownWithTheWholeTitle)
{
    KeepDialogTitlesWhole();
    const QString title = QStringLiteral("KamuWIN Access Control Manager");
    QMessageBox box(QMessageBox::Information, title, QStringLiteral("Application Already Running."), QMessageBox::Ok);
    int shownWidth = 0;
    bool active = false;
    QElapsedTimer bound;
    bound.start();
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &box, [&] {
        active = QApplication::activeWindow() == &box;
        if (!active && bound.elapsed() < 10000) return;
        shownWidth = box.width();
        box.close();
    });
    look.start(10);
    box.exec();
    ASSERT_TRUE(active);
    QFont bold = box.font();
    bold.setBold(true);
    // Room for the title and the title bar's icon and buttons.
    EXPECT_GE(shownWidth, QFontMetrics(bold).horizontalAdvance(title) + 100);
}

// A dialog met once as the active window is fitted again by itself: a longer title given
// while it is shown, and one given while it is hidden, once it is shown again (before any
// activation).
TEST(MessageBoxTitle, ADialogRetitledWhileShownOrHiddenKeepsItsWholeTitle)
{
    KeepDialogTitlesWhole();
    QDialog d;
    d.setWindowTitle(QStringLiteral("Go"));
    d.resize(60, 40);
    d.show();
    ASSERT_TRUE(ActivateWindow(&d));
    QFont bold = d.font();
    bold.setBold(true);
    const auto need = [&bold](const QString &t) { return QFontMetrics(bold).horizontalAdvance(t) + 100; };
    EXPECT_GE(d.width(), need(QStringLiteral("Go")));
    const QString longer = QStringLiteral("Send Reader Control Signal to Every Reader");
    d.setWindowTitle(longer);
    EXPECT_GE(d.width(), need(longer));
    d.hide();
    const QString longest = longer + QStringLiteral(" of the Building");
    d.setWindowTitle(longest);
    d.show();
    EXPECT_GE(d.width(), need(longest));
}

} // namespace
