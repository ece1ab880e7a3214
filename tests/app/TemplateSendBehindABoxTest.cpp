// A holder's card sent from the card holder window, opened through the real main window, to a
// fingerprint terminal of the first family on the terminal simulator: the send carries the
// holder's template to the terminal. A message box the station shows over the main window while
// the send waits for the terminal does not hold it: the template reaches the terminal while the
// box stays open, and the window's send ends with the box still there.

#include "LoggedInForm.h"
#include "OperatorInput.h"
#include "SimFpTerm.h"
#include "StationGuard.h"
#include "StepScript.h"
#include "TestSupport.h"

#include "cards/CardHolder.h"
#include "cards/forms/CardHolderDlg.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/LineJobs.h"
#include "console/forms/MainMenus.h"
#include "core/Globals.h"
#include "devices/fpterm/FpTemplateStore.h"
#include "platform/MessageBox.h"
#include "platform/forms/ModalDialog.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>

#include <optional>

namespace {

using operator_input::keyboardModal;
using operator_input::keyTo;
using Step = TStepScript::Step;

// How long the box may stay open waiting for the template before the test gives up.
constexpr qint64 kOpenBoundMs = 30000;

class TemplateSendBehindABox : public ::testing::Test {
protected:
    void SetUp() override
    {
        MsgBox::SetResponder([this](const MsgBox::Request &r) {
            Shown << r.text;
            return 0;
        });
        const quint16 port = server.Listen('A');
        ASSERT_NE(port, 0);
        terminal = sims.A("127.0.0.1:" + QString::number(port));
        // The holder is on the terminal from before, with a finger enrolled long ago.
        SimUserA before;
        before.Card = 101;
        before.Templates[0] = QByteArray(300, 'o');
        terminal->Users[101] = before;
        folder.write("Zarvwin.ini", "[Options]\r\nDebug=31\r\n[Comm Setting]\r\nOnLine=1\r\n[System Status]\r\nQuery=0\r\n"
                                    "[ZKFP]\r\nEnable=1\r\n");
        form = std::make_unique<LoggedInForm>();
        ASSERT_TRUE(form->FormCreate({QStringLiteral("kamuwin")})) << log();
        exec("insert into timers (Tag_Name, StartTimer1, EndTimer1, StartTimer2, EndTimer2) values ('Open', '00:00', '23:59', '00:00', '00:00')");
        exec("insert into tzones (Tag_Name, Sunday_Timer, Monday_Timer, Tuesday_Timer, Wednesday_Timer, Thursday_Timer, "
             "Friday_Timer, Saturday_Timer, Holiday_Timer) values ('Day', 'Open', 'Open', 'Open', 'Open', 'Open', 'Open', 'Open', 'Open')");
        QString cols = "Tag_Name, Logical_Point, Controller_Type, Active, Spare3, Location", vals = "'F1', '1', 'YBF7', :a, :s, 'Hall'";
        for (int i = 0; i < 10; ++i) {
            cols += QString(", Acc_TZ%1").arg(i);
            vals += i == 0 ? ", 'Day'" : ", 'No Acc'";
        }
        exec("insert into rdrmain (" + cols + ") values (" + vals + ")", {{"a", true}, {"s", "127000000001:" + QString::number(port)}});
        exec("insert into accmain (tag_name) values ('Staff')");
        exec("insert into acclvl (acc_tag, reader_tag, acc_tz) values ('Staff', 'F1', 'Day')");
        exec("insert into cards (staff_number, card_number, name, pin, access_level, floor_access, starting_date, expiry_date, spare2) "
             "values ('S1', '000101', 'Ann', '1234', 'Staff', 'No Acc', :b, :e, ' ')",
             {{"b", HolderDateValue("20240101", false)}, {"e", HolderDateValue("20991231", false)}});
        // The holder's enrolled finger, as a download from a master leaves it in the store.
        TFpTemplateStore store(form->Db(), folder.file("templates/"));
        ASSERT_TRUE(store.SavetoCardFile("000101", "0000000101", "1234", QLatin1Char('F')));
        folder.write("templates/Users_000101.tpl", QByteArray(TFpTemplateStore::TemplateSize, 'k'));
        ASSERT_TRUE(form->ShowPolling()) << log();
        // The terminal's log is not read during the test: every request it gets is the send's.
        ScanningOn = false;
        ASSERT_TRUE(PumpUntil([this] { return !form->Comm().LineJobs().Running(); }, 20000));
        PumpFor(300);
    }
    void TearDown() override
    {
        script.Stop();
        if (terminal) terminal->Slow = false;
        SetModalRunner(nullptr);
        if (form) form->FreeThemUp();
        form.reset();
        MsgBox::SetResponder(nullptr);
    }
    void exec(const QString &sql, const QVariantMap &params = {}) { ASSERT_TRUE(form->RunSQL(sql, params, false)) << sql.toStdString(); }
    std::string log() const { return folder.logLines().mid(qMax(0, int(folder.logLines().size()) - 60)).join('\n').toStdString(); }
    bool templateThere() const
    {
        return terminal->Users.contains(101) && terminal->Users[101].Templates.value(0) == QByteArray(TFpTemplateStore::TemplateSize, 'k');
    }

    StationGlobalsGuard guard;
    TempProgramFolder folder;
    SimFpTerms sims;
    SimFpServer server{sims};
    std::shared_ptr<SimFpTermA> terminal;
    std::unique_ptr<LoggedInForm> form;
    TStepScript script;
    QStringList Shown;
};

TEST_F(TemplateSendBehindABox, TheTemplateReachesTheTerminalWhileTheBoxStaysOpen)
{
    QAction *action = FindControlAction(form.get(), QStringLiteral("Cardholders1"));
    ASSERT_TRUE(action && action->isEnabled());
    action->trigger();
    auto *dlg = form->findChild<TCardHolderDlg *>();
    ASSERT_TRUE(dlg && dlg->isVisibleTo(form.get()));
    ASSERT_EQ(dlg->StaffEdit->text(), "S1");
    TLineJobs &jobs = form->Comm().LineJobs();

    // The terminal keeps the send's first request unanswered: the box opens while the send
    // waits for it, and the terminal answers once the box is up.
    terminal->Slow = true;
    std::optional<bool> sendInHandAtOpen;
    bool templateWhileOpen = false, sendEndedWhileOpen = false;
    QElapsedTimer open;
    const auto box = [] { return keyboardModal<QMessageBox>(); };
    QList<Step> steps;
    steps << Step{[this] { return terminal->Waiting; }, [&] {
                      sendInHandAtOpen = jobs.Running();
                      QMessageBox message(QMessageBox::Information, QStringLiteral("Station"), QStringLiteral("A message for the operator"));
                      ShowModal(message);
                  }};
    steps << Step{[&] { return box() != nullptr; }, [&] {
                      open.start();
                      terminal->Slow = false;
                  }};
    steps << Step{[&] { return box() && ((templateThere() && !jobs.Running()) || open.elapsed() > kOpenBoundMs); }, [&] {
                      templateWhileOpen = templateThere();
                      sendEndedWhileOpen = !jobs.Running();
                      keyTo(box(), Qt::Key_Return);
                  }};
    script.Run(steps);
    dlg->SendButton->click();
    ASSERT_TRUE(PumpUntil([&] { return script.Done() && !QApplication::activeModalWidget() && !jobs.Running() && jobs.Waiting() == 0; },
                          120000))
        << "step " << script.Next() << " of " << script.Count() << "\n" << log();

    ASSERT_TRUE(sendInHandAtOpen.has_value());
    EXPECT_TRUE(*sendInHandAtOpen) << "the box opened before the send had the line";
    EXPECT_TRUE(templateWhileOpen) << "the template did not reach the terminal while the box stood\n" << log();
    EXPECT_TRUE(sendEndedWhileOpen) << "the send was still going on when the box closed\n" << log();
    // Whatever the box did, the terminal ends with the holder, his finger and his hours.
    EXPECT_TRUE(templateThere()) << log();
    EXPECT_EQ(terminal->Users.value(101).Card, 101u);
    EXPECT_FALSE(terminal->Users.value(101).Zones.isEmpty());
    EXPECT_TRUE(Shown.filter("Fail").isEmpty()) << Shown.join('|').toStdString();
    dlg->CloseButton->click();
}

} // namespace
