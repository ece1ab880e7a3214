// The card queue's run waits on the line behind another job when the operator gives the port
// settings again (Setup > Communication Setup > Update by keyboard; a double click on the port
// panel and Update by mouse): the port closes under the waiting run, which never started.
// Once the port is open again the queue runs on its own: the simulated controller finally
// holds every card the queue installs and none of those it removes, each card sent once, and
// the queue ends empty.

#include "LoggedInForm.h"
#include "OperatorInput.h"
#include "ReaderRows.h"
#include "StationGuard.h"
#include "StepScript.h"
#include "TestSupport.h"

#include "SimBus.h"
#include "SimController.h"
#include "SimTransport.h"

#include "cards/CardHolder.h"
#include "cards/OneCardSender.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/LineJobs.h"
#include "core/Globals.h"
#include "platform/MessageBox.h"
#include "readers/CmdQueue.h"
#include "readers/forms/SettingForms.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

namespace {

using operator_input::clickOn;
using operator_input::Input;
using operator_input::keyboardModal;
using operator_input::keyTo;
using operator_input::modal;

const QStringList kInstalled{QStringLiteral("000201"), QStringLiteral("000202"), QStringLiteral("000203")};
const QStringList kRemoved{QStringLiteral("000301"), QStringLiteral("000302"), QStringLiteral("000303")};

class CardQueueLineDown : public ::testing::TestWithParam<Input> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.IsOpen());
        MsgBox::SetResponder([this](const MsgBox::Request &r) {
            Shown << r.text;
            return 0;
        });
        folder.write("Zarvwin.ini", "[Options]\r\nDebug=31\r\n[Comm Setting]\r\nCommPort=1\r\nOnLine=1\r\n[System Status]\r\nQuery=0\r\n"
                                    "[Comm Ports]\r\nCOM1=" + pty.SlavePath().toLatin1() + "\r\n");
        sim = &bus.AddController(1, "OV5500");
        form = std::make_unique<LoggedInForm>();
        ASSERT_TRUE(form->FormCreate({QStringLiteral("kamuwin")})) << log();
        exec("insert into timers (Tag_Name, StartTimer1, EndTimer1, StartTimer2, EndTimer2) values ('Open', '00:00', '23:59', '00:00', '00:00')");
        exec("insert into tzones (Tag_Name, Sunday_Timer, Monday_Timer, Tuesday_Timer, Wednesday_Timer, Thursday_Timer, "
             "Friday_Timer, Saturday_Timer, Holiday_Timer) values ('Day', 'Open', 'Open', 'Open', 'Open', 'Open', 'Open', 'Open', 'Open')");
        exec(OneZoneReaderInsert(QStringLiteral("Door1"), 1, QStringLiteral("OV5500"), QStringLiteral("Day"), QStringLiteral("Open")), {{"a", true}});
        exec("insert into accmain (tag_name) values ('Staff')");
        exec("insert into acclvl (acc_tag, reader_tag, acc_tz) values ('Staff', 'Door1', 'Day')");
        // Given already (the start's daily pass leaves them alone).
        for (const QString &card : kInstalled + kRemoved)
            exec("insert into cards (staff_number, card_number, name, pin, access_level, floor_access, starting_date, expiry_date, spare2) "
                 "values (:s, :c, 'Holder', '1234', 'Staff', 'No Acc', :b, :e, 'T')",
                 {{"s", QStringLiteral("S") + card}, {"c", card}, {"b", HolderDateValue("20240101", false)}, {"e", HolderDateValue("20991231", false)}});
        ASSERT_TRUE(form->ShowPolling()) << log();
        // The door's tables, and the cards the queue is to remove, on the controller.
        const TReaderTarget door = TReaderTarget::One(QStringLiteral("Door1"));
        ASSERT_TRUE(form->Commands().Send_Command(7, door)) << log();
        ASSERT_TRUE(form->Commands().Send_Command(8, door)) << log();
        for (const QString &card : kRemoved) {
            ASSERT_TRUE(form->Part<TOneCardSender>()->DeleteSendOneCard(true, card, QStringLiteral("Door1"))) << log();
            ASSERT_TRUE(sim->Opens(card.toLatin1()));
            exec("delete from cards where card_number=:c", {{"c", card}});
        }
        for (const QString &card : kInstalled) ASSERT_FALSE(sim->Cards().contains(card.toLatin1()));
    }
    void TearDown() override
    {
        if (form) form->FreeThemUp();
        form.reset();
        MsgBox::SetResponder(nullptr);
    }
    void exec(const QString &sql, const QVariantMap &params = {}) { ASSERT_TRUE(form->RunSQL(sql, params, false)) << sql.toStdString(); }
    std::string log() const { return folder.logLines().join('\n').toStdString(); }
    // The frames of one kind ("AC" add, "DC" delete) the controller received for the card.
    int framesFor(const char *kind, const QString &card) const
    {
        int n = 0;
        for (const QByteArray &f : sim->ReceivedFrames) n += f.contains(QByteArray(kind) + card.toLatin1());
        return n;
    }
    // The port settings given again, as the operator gives them.
    QList<TStepScript::Step> givePortSettings(Input input)
    {
        using Step = TStepScript::Step;
        QList<Step> s;
        if (input == Input::Mouse) {
            s << Step{[] { return true; }, [this] {
                          auto *panel = form->findChild<QLabel *>(QStringLiteral("CommPanel"));
                          ASSERT_NE(panel, nullptr);
                          QTest::mouseDClick(panel, Qt::LeftButton);
                      }};
            s << Step{[] { return modal<TCommSettingForm>() != nullptr; }, [] { clickOn(modal<TCommSettingForm>()->UpdateButton); }};
            return s;
        }
        const auto popup = [] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()); };
        s << Step{[] { return true; }, [this] { form->activateWindow(); }};
        s << Step{[this] { return QGuiApplication::focusWindow() == form->windowHandle(); },
                  [this] { keyTo(form.get(), Qt::Key_S, Qt::AltModifier); }};
        s << Step{[popup] { return popup() != nullptr; }, [popup] {
                      // Down the Setup menu to its entry.
                      for (int i = 0; i < 30; ++i) {
                          QAction *at = popup()->activeAction();
                          if (at && at->objectName() == QLatin1String("CommunicationSetup1")) break;
                          keyTo(popup(), Qt::Key_Down);
                      }
                      keyTo(popup(), Qt::Key_Return);
                  }};
        s << Step{[] { return keyboardModal<TCommSettingForm>() != nullptr; },
                  [] { keyTo(modal<TCommSettingForm>(), Qt::Key_U, Qt::AltModifier); }};
        return s;
    }

    StationGlobalsGuard guard;
    TempProgramFolder folder;
    TSimBus bus;
    TSimPty pty{&bus};
    TSimController *sim = nullptr;
    std::unique_ptr<LoggedInForm> form;
    QStringList Shown;
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Ways, CardQueueLineDown, ::testing::Values(Input::Keyboard, Input::Mouse),
                         [](const ::testing::TestParamInfo<Input> &info) { return info.param == Input::Keyboard ? "Keyboard" : "Mouse"; });

TEST_P(CardQueueLineDown, ARunThePortClosedUnderWhileItWaitedGoesOnceThePortIsBack)
{
    TLineJobs &line = form->Comm().LineJobs();
    TCmdQueue *queue = form->Part<TCmdQueue>();
    ASSERT_NE(queue, nullptr);
    sim->ReceivedFrames.clear();

    // Another job holds the line (a device's rest between two sends).
    TLineJobs::TKeptLine hold;
    bool holding = false;
    line.Submit(QStringLiteral("another job"), [&] {
        hold = TLineJobs::KeepLine();
        holding = true;
        return true;
    });
    ASSERT_TRUE(PumpUntil([&] { return holding && hold.Held(); }, 60000)) << log();

    // The queue's jobs; its shot comes at the engine's next start step, and its run waits.
    for (const QString &card : kInstalled) ASSERT_TRUE(queue->PutCmd(SnFCardJob(QStringLiteral("$2"), QStringLiteral("Door1"), card, QString())));
    for (const QString &card : kRemoved) ASSERT_TRUE(queue->PutCmd(SnFCardJob(QStringLiteral("$3"), QStringLiteral("Door1"), card, QString())));
    ASSERT_TRUE(PumpUntil([&] { return queue->Executing() && line.Waiting() > 0; }, 60000)) << log();
    EXPECT_EQ(queue->GetQCount(), kInstalled.size() + kRemoved.size());

    TStepScript operatorSteps;
    operatorSteps.Run(givePortSettings(GetParam()));
    ASSERT_TRUE(PumpUntil([&] { return operatorSteps.Done() && !QApplication::activeModalWidget(); }, 60000))
        << "step " << operatorSteps.Next() << '\n' << log();
    // The port closed under both: the held job lost the line, the queue's run never ran.
    EXPECT_FALSE(hold.Held());
    EXPECT_TRUE(logHas(folder, QStringLiteral("Line: down, card queue job not run"))) << log();

    // The queue runs once the port is back, each card once.
    const auto finished = [&] {
        for (const QString &card : kInstalled)
            if (!sim->Opens(card.toLatin1())) return false;
        for (const QString &card : kRemoved)
            if (sim->Cards().contains(card.toLatin1())) return false;
        return queue->GetQCount() == 0 && !queue->Executing();
    };
    EXPECT_TRUE(PumpUntil(finished, 180000)) << "jobs left " << queue->GetQCount() << '\n' << log();
    for (const QString &card : kInstalled) {
        EXPECT_TRUE(sim->Opens(card.toLatin1())) << card.toStdString();
        EXPECT_EQ(framesFor("AC", card), 1) << card.toStdString();
    }
    for (const QString &card : kRemoved) {
        EXPECT_FALSE(sim->Cards().contains(card.toLatin1())) << card.toStdString();
        EXPECT_EQ(framesFor("DC", card), 1) << card.toStdString();
        EXPECT_EQ(framesFor("AC", card), 0) << card.toStdString();
    }
    EXPECT_EQ(queue->GetQCount(), 0);
    EXPECT_TRUE(Shown.isEmpty()) << Shown.join('|').toStdString();
}
