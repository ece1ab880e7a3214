// A client station's card holder window sends through its server: the server is the built
// program driving the simulated controller on its serial line, the client the real main
// window in this process. A holder deleted, moved to "No Acc", given today as expiry, or moved
// from "No Acc" to a level that opens the door, each while the server answers, or while the
// server is away (killed) and then started again: once the server answers, the controller
// holds the card exactly when the holder may open the door. A send the server never had
// waits in the client's own file meanwhile.

#include "StationProcess.h"
#include "TestPorts.h"

#include "LoggedInForm.h"
#include "SimBus.h"
#include "SimController.h"
#include "SimTransport.h"
#include "ReaderRows.h"
#include "TypedInput.h"

#include "cards/CardHolder.h"
#include "cards/OneCardSender.h"
#include "cards/forms/SQLCardHolderDlg.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/LineJobs.h"
#include "console/forms/MainMenus.h"
#include "core/Globals.h"
#include "platform/MessageBox.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace {

enum class HolderChange { Delete, Demote, ExpiresToday, Promote };

struct ClientSendCase {
    const char *Name;
    HolderChange What;
    bool ServerAway; // killed before the change, started again after it
    bool Opens;      // what the controller finally lets the card do
};

const ClientSendCase kClientSendCases[] = {
    {"DeletedServerAnswers", HolderChange::Delete, false, false},
    {"DemotedServerAnswers", HolderChange::Demote, false, false},
    {"ExpiresTodayServerAnswers", HolderChange::ExpiresToday, false, false},
    {"PromotedServerAnswers", HolderChange::Promote, false, true},
    {"DeletedServerAway", HolderChange::Delete, true, false},
    {"DemotedServerAway", HolderChange::Demote, true, false},
    {"ExpiresTodayServerAway", HolderChange::ExpiresToday, true, false},
    {"PromotedServerAway", HolderChange::Promote, true, true},
};

const QByteArray kCard = "000101";

class ClientCardSendsOnSimulator : public StationProcessTest, public ::testing::WithParamInterface<ClientSendCase> {
protected:
    void SetUp() override
    {
        onServer = true;
        SKIP_WITHOUT_POSTGRES();
        ASSERT_TRUE(pty.IsOpen());
        sim = &bus.AddController(1, QStringLiteral("OV5500"));
        MsgBox::SetResponder([this](const MsgBox::Request &r) {
            shown << r.text;
            return 0;
        });
    }
    void TearDown() override
    {
        if (client) client->FreeThemUp();
        client.reset();
        desk.reset();
        StationProcessTest::TearDown();
        MsgBox::SetResponder(nullptr);
    }
    void exec(const QString &sql, const QVariantMap &params = {})
    {
        ASSERT_TRUE(form->RunSQL(sql, params, false)) << sql.toStdString() << "\n" << log();
    }

    // The server's database with the door, a level opening it all day and the holder, whose
    // card the controller holds unless the case grants it; then the server program polling.
    void StartServer(bool granted)
    {
        server_ = std::make_unique<ScratchServerDb>(folder);
        linkPort = FreeTestPort();
        folder.write("ZarvPro.ini", "[Options]\r\nDebug=31\r\n[Comm Setting]\r\nCommPort=1\r\nOnLine=1\r\n[System Status]\r\nQuery=0\r\n"
                                    "[Server]\r\nCSMode=S\r\nListenAddress=127.0.0.1\r\nServerPort=" + QByteArray::number(linkPort) +
                                    "\r\n[Comm Ports]\r\nCOM1=" + pty.SlavePath().toLatin1() + "\r\n");
        form = std::make_unique<TKamuWinMain>();
        ASSERT_TRUE(form->FormCreate(arguments())) << log();
        exec("insert into timers (Tag_Name, StartTimer1, EndTimer1, StartTimer2, EndTimer2) values ('Open', '0000', '2359', '0000', '0000')");
        exec("insert into tzones (Tag_Name, Sunday_Timer, Monday_Timer, Tuesday_Timer, Wednesday_Timer, Thursday_Timer, "
             "Friday_Timer, Saturday_Timer, Holiday_Timer) values ('Day', 'Open', 'Open', 'Open', 'Open', 'Open', 'Open', 'Open', 'Open')");
        exec(OneZoneReaderInsert(QStringLiteral("Door1"), 1, QStringLiteral("OV5500"), QStringLiteral("Day"), QStringLiteral("Open")), {{"a", "Y"}});
        exec("insert into accmain (tag_name) values ('Staff')");
        exec("insert into acclvl (acc_tag, reader_tag, acc_tz) values ('Staff', 'Door1', 'Day')");
        exec("insert into cards (staff_number, card_number, name, pin, access_level, floor_access, starting_date, expiry_date, spare2) "
             "values ('S1', :c, 'Ann', '1234', :l, 'No Acc', :b, :e, 'T')",
             {{"c", QString::fromLatin1(kCard)}, {"l", granted ? QStringLiteral("Staff") : QStringLiteral("No Acc")},
              {"b", HolderDateValue(QStringLiteral("20240101"), true)}, {"e", HolderDateValue(QStringLiteral("20991231"), true)}});
        form->Db().DBIni_Write(QStringLiteral("-"), QStringLiteral("Server"), QStringLiteral("AutoLogin"), QStringLiteral("1"));
        form->Db().DBIni_Write(QStringLiteral("-"), QStringLiteral("Server"), QStringLiteral("AutoLoginUser"), QString::fromLatin1(DefaultOperatorID));
        form->RegisterUserLogin(QStringLiteral("All"));
        form->StartCommunication();
        TReaderTarget door = TReaderTarget::One(QStringLiteral("Door1"));
        ASSERT_TRUE(form->Commands().Send_Command(7, door)) << log();
        ASSERT_TRUE(form->Commands().Send_Command(8, door)) << log();
        if (granted) {
            ASSERT_TRUE(form->Part<TOneCardSender>()->DeleteSendOneCard(true, QString::fromLatin1(kCard), QStringLiteral("Door1"))) << log();
            ASSERT_TRUE(sim->Opens(kCard));
        }
        form->Comm().Stop();
        StartProgram({QStringLiteral("/ZQP")});
        ASSERT_TRUE(waitForServer(1)) << log();
    }
    bool waitForServer(int starts)
    {
        return PumpUntil([&] { return logText().count(QLatin1String("End of QVS init.")) >= starts; }, 90000);
    }
    // The client station on a program folder of its own, polling the server.
    void StartClient()
    {
        desk = std::make_unique<TempProgramFolder>();
        desk->write("ZarvPro.dbc", folder.read("ZarvPro.dbc"));
        desk->write("_MULTI_", "");
        desk->write("ZarvPro.ini", "[Options]\r\nDebug=31\r\nRedirectServer=127.0.0.1\r\n[Comm Setting]\r\nCommPort=1\r\nOnLine=1\r\n"
                                   "[System Status]\r\nQuery=0\r\n[Server]\r\nCSMode=C\r\nServerPort=" + QByteArray::number(linkPort) + "\r\n");
        client = std::make_unique<LoggedInForm>();
        ASSERT_TRUE(client->FormCreate({QStringLiteral("kamuwin"), QStringLiteral("/ZQP")}));
        client->show();
        ASSERT_FALSE(client->ExitRequested());
        ASSERT_EQ(StationRole, QStringLiteral("C"));
    }
    QString clientLog() const { return desk ? desk->logLines().mid(qMax(0, int(desk->logLines().size()) - 60)).join('\n') : QString(); }
    QString stored(const QString &column)
    {
        if (!client->RunSQL("select " + column + " from cards where staff_number='S1'", {}, true)) return QStringLiteral("<none>");
        return client->Db().Query1.Fields(0).AsString().trimmed();
    }
    // The holder window of the client's main window, its change made on its own controls.
    void changeInTheWindow(HolderChange what)
    {
        QAction *action = FindControlAction(client.get(), QStringLiteral("Cardholders1"));
        ASSERT_NE(action, nullptr);
        ASSERT_TRUE(action->isEnabled());
        action->trigger();
        auto *dlg = client->findChild<TSQL_CardHolderDlg *>();
        ASSERT_NE(dlg, nullptr);
        ASSERT_EQ(dlg->StaffEdit->text(), "S1");
        // The window's command clicked goes on after the click: its end.
        const auto settled = [this] {
            TLineJobs &jobs = client->Comm().LineJobs();
            EXPECT_TRUE(PumpUntil([&jobs] { return !jobs.Running() && jobs.Waiting() == 0; }, 120000));
        };
        const auto chooseLevel = [&](const QString &level) {
            const int at = dlg->DoorLevelCombo->findText(level);
            ASSERT_GE(at, 0) << level.toStdString();
            dlg->DoorLevelCombo->setFocus();
            dlg->DoorLevelCombo->setCurrentIndex(at);
            Q_EMIT dlg->DoorLevelCombo->textActivated(dlg->DoorLevelCombo->currentText());
            if (QLineEdit *typed = dlg->DoorLevelCombo->lineEdit()) TypeIntoField(typed, level);
            TypeIntoField(dlg->NameEdit, QStringLiteral("Ann"));
            dlg->UpdateButton->click();
            settled();
            EXPECT_EQ(stored(QStringLiteral("access_level")), level) << shown.join('|').toStdString();
        };
        switch (what) {
        case HolderChange::Delete:
            dlg->DelButton->click();
            // A removal the controllers could not be given is decided after the delete's job,
            // with the line free ("delete this card anyway", answered Yes here).
            EXPECT_TRUE(PumpUntil([&] { return stored(QStringLiteral("name")) == QLatin1String("<none>"); }, 20000))
                << shown.join('|').toStdString();
            break;
        case HolderChange::Demote: chooseLevel(QStringLiteral("No Acc")); break;
        case HolderChange::Promote:
            chooseLevel(QStringLiteral("Staff"));
            // Access given goes out when the operator sends it.
            dlg->SendButton->click();
            settled();
            break;
        case HolderChange::ExpiresToday:
            TypeIntoField(dlg->ExpiryEdit, QDate::currentDate().toString(QStringLiteral("ddMMyyyy")));
            TypeIntoField(dlg->NameEdit, QStringLiteral("Ann"));
            dlg->UpdateButton->click();
            settled();
            EXPECT_FALSE(stored(QStringLiteral("expiry_date")).startsWith(QLatin1String("2099"))) << shown.join('|').toStdString();
            dlg->SendButton->click();
            settled();
            break;
        }
        settled();
        dlg->CloseButton->click();
        settled();
    }

    TSimBus bus;
    TSimPty pty{&bus};
    TSimController *sim = nullptr;
    quint16 linkPort = 0;
    std::unique_ptr<TempProgramFolder> desk;
    std::unique_ptr<LoggedInForm> client;
    QStringList shown;
};

TEST_P(ClientCardSendsOnSimulator, TheControllerHoldsTheCardExactlyWhenTheHolderMayOpen)
{
    const ClientSendCase &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartServer(c.What != HolderChange::Promote));
    ASSERT_NO_FATAL_FAILURE(StartClient());
    EXPECT_TRUE(PumpUntil([&] { return clientLog().contains(QLatin1String("Client: the server answers")); }, 60000)) << clientLog().toStdString();
    if (c.ServerAway) {
        child.kill();
        ASSERT_TRUE(child.waitForFinished(30000));
        ASSERT_TRUE(PumpUntil([&] { return clientLog().contains(QLatin1String("Client: the server is away")); }, 60000))
            << clientLog().toStdString();
    }
    ASSERT_NO_FATAL_FAILURE(changeInTheWindow(c.What));
    if (c.ServerAway) {
        // Nothing reached the controller; the send waits in the client's file.
        EXPECT_EQ(sim->Opens(kCard), !c.Opens);
        EXPECT_TRUE(desk->read("ClientCardSends.lst").contains(kCard)) << clientLog().toStdString();
        StartProgram({QStringLiteral("/ZQP")});
        ASSERT_TRUE(waitForServer(2)) << log();
    }
    EXPECT_TRUE(PumpUntil([&] { return sim->Opens(kCard) == c.Opens; }, 120000))
        << shown.join('|').toStdString() << "\n" << clientLog().toStdString() << "\n" << log();
    if (!c.Opens && c.What == HolderChange::Delete) EXPECT_FALSE(sim->Cards().contains(kCard));
    // Once sent, the client keeps nothing back.
    EXPECT_TRUE(PumpUntil([&] { return !desk->read("ClientCardSends.lst").contains(kCard); }, 30000)) << clientLog().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, ClientCardSendsOnSimulator, ::testing::ValuesIn(kClientSendCases),
                         [](const ::testing::TestParamInfo<ClientSendCase> &info) { return std::string(info.param.Name); });

} // namespace
