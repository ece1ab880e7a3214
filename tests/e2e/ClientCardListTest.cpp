// A networked server, the built program polling a controller behind a LAN converter simulated
// on 127.0.0.1, and a client station, the real main window in this process, whose operator
// sends the whole card list to that controller from the card holder control (Control >
// Controllers > the card window > Install All): the server lets go of the converter and the
// client sends the list itself. A converter serves one connection, so the server cannot reach
// it meanwhile. A browser's pulse open given on the server and a command of the client's own
// during the list reach the controller within seconds: the client gives the converter back
// between two blocks, the server's waiting jobs and the client's own run, the client takes the
// converter again and goes on where it stood. Every card goes once, a holder removed meanwhile
// is not sent, and the controller ends holding the list as the database has it. The server
// lets go of the converter only once the poll in hand has ended, and a giving back that is not
// the loan holder's leaves the loan standing.

#include "TestPorts.h"
#include "StationProcess.h"
#include "ServerDbSetup.h"

#include "LinkRecorders.h"
#include "LoggedInForm.h"
#include "OperatorInput.h"
#include "SimBus.h"
#include "SimController.h"
#include "SimLan.h"
#include "StepScript.h"
#include "WebPeer.h"

#include "comm/commands/UserCommands.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/LineJobs.h"
#include "comm/wire/DeviceScanList.h"
#include "comm/wire/OVRACommDrv.h"
#include "comm/commands/StationScrambler.h"
#include "core/Conversions.h"
#include "core/StationLinkService.h"
#include "net/station/ClientCommands.h"
#include "net/station/StationLinkProof.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "readers/CardComm.h"
#include "readers/forms/CardCommForm.h"
#include "readers/forms/ReaderMenuForms.h"
#include "readers/forms/ReaderTargetBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTimer>
#include <iostream>
#include <memory>

namespace client_card_list_test {

constexpr int kFirstCard = 300001;
constexpr int kCards = 2000; // forty blocks of fifty

// The station link as a client station speaks it, on a connection of its own that proved it
// belongs to the installation: scrambled out, unscrambled in, keep-alive bytes passed over.
class LinkStation {
public:
    bool Open(quint16 port, const QByteArray &key)
    {
        socket_.connectToHost(QHostAddress::LocalHost, port);
        if (!PumpUntil([&] { return socket_.state() == QAbstractSocket::ConnectedState; })) return false;
        const QByteArray challenge = ChallengeOfProofReply(Exchange(StationProofAsk()));
        if (challenge.isEmpty()) return false;
        bool right = false;
        return IsProofVerdict(Exchange(StationProofAnswer(StationLinkAnswer(key, challenge))), right) && right;
    }
    void Send(const QByteArray &plain) { socket_.write(SP_Encrypt(plain)); }
    // A whole reply has come.
    bool Answered()
    {
        in_ += socket_.readAll();
        return in_.contains('\r');
    }
    // The next reply, waited for up to ms; "<no reply>" when none came.
    QByteArray Reply(int ms = 30000)
    {
        PumpUntil([&] { return Answered(); }, ms);
        const qsizetype cr = in_.indexOf('\r');
        if (cr < 0) return QByteArray("<no reply>");
        QByteArray raw = in_.left(cr + 1);
        in_.remove(0, cr + 1);
        raw.replace(QByteArray(1, '\0'), QByteArray());
        return SP_Decrypt(raw);
    }
    QByteArray Exchange(const QByteArray &plain, int ms = 30000)
    {
        Send(plain);
        return Reply(ms);
    }
    // A J code request, the device field saying "XX" or naming a loan's mark.
    static QByteArray JRequest(const QByteArray &code, const QByteArray &field = "XX")
    {
        return "\x02" "0000" + QByteArray(12 - field.size(), ' ') + field + code + '\r';
    }

private:
    QTcpSocket socket_;
    QByteArray in_;
};

// A client's own link to the converter, as its list makes it: frames out, answers in.
class ConverterLink {
public:
    bool Open(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        return PumpUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; });
    }
    // The first answer to come after frame went, up to its CR; empty when none came.
    QByteArray Ask(const QByteArray &frame, int ms = 30000)
    {
        socket.write(frame);
        PumpUntil([&] {
            in += socket.readAll();
            return in.contains('\r') || socket.state() != QAbstractSocket::ConnectedState;
        }, ms);
        const qsizetype cr = in.indexOf('\r');
        if (cr < 0) return {};
        const QByteArray answer = in.left(cr + 1);
        in.remove(0, cr + 1);
        return answer;
    }
    bool Connected() const { return socket.state() == QAbstractSocket::ConnectedState; }
    QTcpSocket socket;
    QByteArray in;
};
// The controller's version query, which it answers with its model.
const QByteArray kVersionAsk = "\xD0" "VN\r";

class ClientCardList : public StationProcessTest {
protected:
    void SetUp() override
    {
        onServer = true;
        SKIP_WITHOUT_POSTGRES();
        ASSERT_TRUE(conv.IsListening());
        controller = &lanBus.AddController(1, QStringLiteral("OV4880"));
        controller->VersionText = "OV4880 V1.10  ";
        conv.RequireLogin = false;
    }
    void TearDown() override
    {
        script.Stop();
        if (client) client->FreeThemUp();
        client.reset();
        desk.reset();
        if (QSqlDatabase::contains(dbName)) QSqlDatabase::removeDatabase(dbName);
        MsgBox::SetResponder(nullptr);
        StationProcessTest::TearDown();
    }
    QString address() const { return QStringLiteral("127000000001:") + QString::number(conv.Port()); }

    // The server polls the controller through the converter; the browser's operator has every
    // web right and a password of his own.
    void StartServer()
    {
        server_ = std::make_unique<ScratchServerDb>(folder);
        linkPort = FreeTestPort();
        webPort = FreeTestPort();
        folder.write("ZarvPro.ini", "[Options]\r\nDebug=31\r\n[Comm Setting]\r\nCommPort=1\r\nOnLine=1\r\nCommTimeOut10ms=300\r\nIPTimeOut50ms=100\r\nIPPort=" +
                                        QByteArray::number(conv.Port()) +
                                        "\r\n[System Status]\r\nQuery=1\r\n[Web Server]\r\nWebEnabled=1\r\nWebControl=1\r\nIPPort=" +
                                        QByteArray::number(webPort) + "\r\n[Server]\r\nCSMode=S\r\nListenAddress=127.0.0.1\r\nServerPort=" +
                                        QByteArray::number(linkPort) + "\r\n");
        form = std::make_unique<TKamuWinMain>();
        ASSERT_TRUE(form->FormCreate(arguments())) << log();
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into rdrmain (Tag_Name, Logical_Point, Controller_Type, Active, Spare3, Location, Acc_TZ0, "
                                                "log_trans, sbar_trans, photo_trans, alarm_trans) "
                                                "values ('Gate1', '1', 'OV4880', :a, :s, 'Hall', 'TZ-A', :m, :m, :m, :z)"),
                                 {{"a", true}, {"s", address()}, {"m", QString(30, QLatin1Char('1'))}, {"z", QString(30, QLatin1Char('0'))}},
                                 false))
            << log();
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into acclvl (acc_tag, reader_tag, acc_Tz) values ('LVL1', 'Gate1', 'TZ-A')"), {}, false));
        ASSERT_NO_FATAL_FAILURE(WebOperatorWithEveryRight(*form, QStringLiteral("web-pw7")));
        linkKey = StationLinkKey(form->Db());
        StartProgram({QStringLiteral("/ZQP")});
        ASSERT_TRUE(PumpUntil([this] { return polls() > 0; }, 90000)) << log();
    }
    // The client station on a program folder of its own, polling the server; it sends lists
    // to LAN controllers itself.
    void StartClient()
    {
        desk = std::make_unique<TempProgramFolder>();
        desk->write("ZarvPro.dbc", folder.read("ZarvPro.dbc"));
        desk->write("_MULTI_", "");
        desk->write("ZarvPro.ini", "[Options]\r\nDebug=31\r\nRedirectServer=127.0.0.1\r\n[Comm Setting]\r\nCommPort=1\r\nOnLine=1\r\nLANCommand=1\r\n"
                                   "IPPort=" + QByteArray::number(conv.Port()) +
                                       "\r\n[System Status]\r\nQuery=0\r\n[Server]\r\nCSMode=C\r\nListenAddress=127.0.0.1\r\nServerPort=" +
                                       QByteArray::number(linkPort) + "\r\n");
        MsgBox::SetResponder([this](const MsgBox::Request &r) {
            shown << r.text;
            return 0;
        });
        client = std::make_unique<LoggedInForm>();
        ASSERT_TRUE(client->FormCreate({QStringLiteral("kamuwin"), QStringLiteral("/ZQP")}));
        client->show();
        ASSERT_EQ(StationRole, QStringLiteral("C"));
        // The client knows the controller's model once it has polled it through its server.
        ASSERT_TRUE(PumpUntil([this] { return !client->Comm().CommDrv1().ScanList().GetVersion(QStringLiteral("Gate1")).isEmpty(); }, 60000))
            << desk->logLines().mid(qMax(0, int(desk->logLines().size()) - 40)).join('\n').toStdString();
    }
    void cardsSql(const QString &sql) { RunOnServerDb(dbName, *server_, sql); }
    // The transactions of card the server stored.
    int storedOf(const QByteArray &card) const
    {
        return CountOnServerDb(dbName, *server_, QStringLiteral("select count(*) from trans where trim(card_no)='%1'").arg(QLatin1String(card)));
    }
    int framesOf(const QByteArray &command) const
    {
        int n = 0;
        for (const QByteArray &f : controller->ReceivedFrames) n += f.mid(1, 2) == command;
        return n;
    }
    int polls() const { return framesOf("DB") + framesOf("QA") + framesOf("DL"); }
    // The cards of each list block the controller took, in order.
    QList<QByteArray> listed() const
    {
        QList<QByteArray> cards;
        for (const QByteArray &f : controller->ReceivedFrames) {
            if (f.mid(1, 2) != "FL") continue;
            const int length = f.mid(19, 8).toInt();
            const int record = f.mid(11, 8) == "CPINLIST" ? 6 : 4;
            for (int at = 27; at + record <= 27 + length; at += record) {
                QByteArray card;
                for (int k = 0; k < 3; ++k) card += QByteArray::number(quint8(f[at + k])).rightJustified(2, '0');
                cards << card;
            }
        }
        return cards;
    }
    // Where each frame of command stands among the list blocks: how many went before it.
    QList<int> blocksBefore(const QByteArray &command) const
    {
        QList<int> at;
        int blocks = 0;
        for (const QByteArray &f : controller->ReceivedFrames) {
            if (f.mid(1, 2) == command) at << blocks;
            blocks += f.mid(1, 2) == "FL";
        }
        return at;
    }
    std::string clientLog() const
    {
        const QStringList lines = desk ? desk->logLines() : QStringList();
        return lines.mid(qMax(0, int(lines.size()) - 60)).join('\n').toStdString();
    }
    // Control > Controllers > the card window by keyboard, Gate1 chosen, Install All pressed.
    QList<TStepScript::Step> InstallAllByKeyboard()
    {
        using Step = TStepScript::Step;
        using operator_input::keyboardModal;
        using operator_input::keyTo;
        using operator_input::modal;
        QList<Step> s = operator_input::controllersWindow(client.get(), operator_input::Input::Keyboard);
        s << Step{[] { return keyboardModal<TReaderCommandForm>() != nullptr; },
                  [] { operator_input::clickOn(modal<TReaderCommandForm>()->CardDBButton); }};
        s << Step{[] { return modal<TCardCommForm>() != nullptr; }, [] {
                      TCardCommForm *f = modal<TCardCommForm>();
                      f->Target->ReaderCombo->setCurrentIndex(f->Target->ReaderCombo->findText(QStringLiteral("Gate1")));
                      operator_input::clickOn(f->ReloadAllButton);
                  }};
        return s;
    }

    TSimBus lanBus;
    TSimLanConverter conv{&lanBus, 0};
    TSimController *controller = nullptr;
    std::unique_ptr<TempProgramFolder> desk;
    std::unique_ptr<LoggedInForm> client;
    quint16 linkPort = 0, webPort = 0;
    QByteArray linkKey; // the installation's, which its client stations prove they know
    QStringList shown;
    TStepScript script;
    const QString dbName = QStringLiteral("client_card_list");
};

// Two rounds: a browser's pulse open alone, which the client cannot know of, goes at the
// client's next giving back of the converter (at least every ConverterLoanMs); with a pulse
// open of the client's own waiting too, the client gives the converter back at the next block.
TEST_F(ClientCardList, ABrowsersPulseOpenAndTheClientsOwnGoBetweenTheBlocksOfTheClientsList)
{
    ASSERT_NO_FATAL_FAILURE(StartServer());
    if (IsSkipped()) return;
    controller->CardCapacity = kCards;
    ASSERT_NO_FATAL_FAILURE(StartClient());
    const QByteArray token = WebLogIn(webPort, DefaultOperatorID, QStringLiteral("web-pw7"));
    ASSERT_FALSE(token.isEmpty()) << log();
    const int blocks = kCards / 50;
    // The most blocks of 200 ms the list sends between two givings back.
    const int loanBlocks = TCardComm::ConverterLoanMs / 200;

    for (const bool clientsOwn : {false, true}) {
        SCOPED_TRACE(clientsOwn ? "the browser's and the client's own" : "the browser's alone");
        cardsSql(QStringLiteral("delete from cards"));
        cardsSql(QStringLiteral("insert into cards (staff_number, card_number, name, access_level) "
                                "select 'S' || g, g::text, 'Holder ' || g, 'LVL1' from generate_series(%1, %2) g")
                     .arg(kFirstCard)
                     .arg(kFirstCard + kCards - 1));
        controller->ReceivedFrames.clear();
        shown.clear();
        // The controller takes 200 ms over each frame of the list.
        lanBus.ReplyDelaysMs = {200};
        const int connectionsBefore = conv.Connections;
        // The list runs inside the card window's wait: what is done meanwhile is a step of the
        // script. Three blocks in, a browser's operator opens the door, the holder of the last
        // card is removed, and (second round) a pulse open of the client's own waits for its
        // line; once the list has ended the operator closes the card window.
        using Step = TStepScript::Step;
        WebPeer door(webPort);
        ASSERT_TRUE(door.Connected());
        int blocksAtDoor = -1;
        QElapsedTimer doorGiven, clientGiven;
        bool clientCommandDone = !clientsOwn;
        QList<Step> steps = InstallAllByKeyboard();
        steps << Step{[&] { return listed().size() >= 3 * 50; }, [&] {
                          blocksAtDoor = int(listed().size() / 50);
                          doorGiven.start();
                          door.Send(PostTo("WC001?" + token, "all1=Y&cb1=Gate1&TCT=1"));
                          cardsSql(QStringLiteral("delete from cards where card_number='%1'").arg(kFirstCard + kCards - 1));
                          if (!clientsOwn) return;
                          clientGiven.start();
                          RunOnLine(&client->Comm().LineJobs(), QStringLiteral("client's pulse open"), [&] {
                              const TReaderTarget gate = TReaderTarget::One(QStringLiteral("Gate1"));
                              clientCommandDone = client->Commands().Send_Command(13, gate);
                              return clientCommandDone;
                          });
                      }};
        steps << Step{[&] { return !shown.filter(QStringLiteral("Success")).isEmpty() || !shown.filter(QStringLiteral("Failed")).isEmpty(); },
                      [] {
                          if (TCardCommForm *f = operator_input::modal<TCardCommForm>()) f->reject();
                      }};
        script.Run(steps);
        // How long the pulse opens waited to reach the controller.
        qint64 doorWaitedMs = -1, clientWaitedMs = -1;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (doorWaitedMs < 0 && framesOf("PR") > 0) doorWaitedMs = doorGiven.elapsed();
            if (clientsOwn && clientWaitedMs < 0 && framesOf("PR") > 1) clientWaitedMs = clientGiven.elapsed();
        });
        watch.start(5);
        ASSERT_TRUE(PumpUntil([&] { return script.Done() && !operator_input::modal<TCardCommForm>(); }, 300000))
            << "step " << script.Next() << " of " << script.Count() << "\n" << shown.join('|').toStdString() << clientLog();
        ASSERT_TRUE(PumpUntil([&] { return door.Answered(); }, 60000)) << log();
        lanBus.ReplyDelaysMs.clear();
        EXPECT_TRUE(door.page.contains("(Pulse Door Open) - Success !")) << door.page.right(120).toStdString() << "\n" << log();
        EXPECT_TRUE(clientCommandDone) << clientLog();
        EXPECT_FALSE(shown.filter(QStringLiteral("Success")).isEmpty()) << shown.join('|').toStdString() << clientLog() << log();
        EXPECT_TRUE(shown.filter(QStringLiteral("Failed")).isEmpty()) << shown.join('|').toStdString();

        // The list ended with every card but the removed one, each once, in order, and the
        // controller holds just those.
        QList<QByteArray> expected;
        for (int i = 0; i < kCards - 1; ++i) expected << QByteArray::number(kFirstCard + i);
        EXPECT_EQ(listed(), expected);
        EXPECT_EQ(controller->Cards().size(), kCards - 1);
        EXPECT_FALSE(controller->Cards().contains(QByteArray::number(kFirstCard + kCards - 1)));
        int missing = 0;
        for (const QByteArray &card : std::as_const(expected)) missing += !controller->Cards().contains(card);
        EXPECT_EQ(missing, 0);

        // Each pulse open reached the controller once, between two blocks: the browser's within
        // one giving back of the converter, with the client's own at the next block.
        const QList<int> opens = blocksBefore("PR");
        ASSERT_EQ(opens.size(), clientsOwn ? 2 : 1) << log();
        EXPECT_GE(opens.first(), blocksAtDoor);
        EXPECT_LE(opens.last(), blocksAtDoor + (clientsOwn ? 2 : loanBlocks + 2));
        EXPECT_LT(opens.last(), blocks);
        // The client took the converter again after giving it back.
        EXPECT_GE(conv.Connections - connectionsBefore, 3);
        std::cout << (clientsOwn ? "browser's and client's own" : "browser's alone") << ": given after " << blocksAtDoor << " of " << blocks
                  << " blocks, reached the controller after " << opens.first() << (clientsOwn ? " and " + std::to_string(opens.last()) : std::string())
                  << " blocks, " << doorWaitedMs << (clientsOwn ? " and " + std::to_string(clientWaitedMs) : std::string()) << " ms after given\n";

        // Each giving back named the loan it ended: the server took none for a late one, and
        // took none back at its bound.
        EXPECT_FALSE(logText().contains(QStringLiteral("J004: a late giving back"))) << log();
        EXPECT_FALSE(logText().contains(QStringLiteral("not given back within"))) << log();
        EXPECT_TRUE(logText().contains(QStringLiteral(", named)"))) << log();
        EXPECT_FALSE(logText().contains(QStringLiteral(", on its connection)"))) << log();

        // The server polls its controller again.
        const int pollsAfter = polls();
        EXPECT_TRUE(PumpUntil([&] { return polls() > pollsAfter; }, 60000)) << log();
    }
}

// A client station that took the converter ("J3") and then says nothing more (hung, or one
// that never gives it back between its blocks), or keeps asking for it again ("J3" every few
// seconds, each answered at once with the loan it holds), keeps the server's door commands
// waiting only for the loan's bound from its first "J3": a browser's pulse open given meanwhile
// reaches the controller once the bound has passed, within a sweep and a poll, the server's log
// names the bound, the client's own link to the converter is cut as the server takes it again,
// and the server polls again. The client's late "J4" is answered and changes nothing; its next
// "J3" makes a loan of its own, which its "J4" ends at once.
TEST_F(ClientCardList, AConverterAClientNeverGivesBackComesBackToTheServerAfterItsBound)
{
    ASSERT_NO_FATAL_FAILURE(StartServer());
    if (IsSkipped()) return;
    const QByteArray token = WebLogIn(webPort, DefaultOperatorID, QStringLiteral("web-pw7"));
    ASSERT_FALSE(token.isEmpty()) << log();
    LinkStation station;
    ASSERT_TRUE(station.Open(linkPort, linkKey)) << log();
    const qint64 bound = TClientCommandRunner::ConverterLoanBoundMs;
    const struct {
        const char *name;
        QList<qint64> asksAgainAt; // ms into the loan
    } cases[] = {
        {"the client says nothing more", {}},
        {"the client asks again for the converter it holds", {bound / 3, 2 * bound / 3, bound - 1000}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const quint32 loan = LoanOfJ3Answer(station.Exchange(LinkStation::JRequest("J3"), 60000));
        ASSERT_NE(loan, 0u) << log();
        QElapsedTimer lent;
        lent.start();
        // The client opens its own link to the converter, as its list would.
        ConverterLink list;
        ASSERT_TRUE(list.Open(conv.Port()));
        controller->ReceivedFrames.clear();

        WebPeer door(webPort);
        ASSERT_TRUE(door.Connected());
        door.Send(PostTo("WC001?" + token, "all1=Y&cb1=Gate1&TCT=1"));
        for (const qint64 at : c.asksAgainAt) {
            SCOPED_TRACE(at);
            ASSERT_TRUE(PumpUntil([&] { return lent.elapsed() >= at || framesOf("PR") > 0; }, int(bound) + 30000));
            ASSERT_EQ(framesOf("PR"), 0) << "the pulse open went while the client held the converter\n" << log();
            const QByteArray answer = station.Exchange(LinkStation::JRequest("J3"), 3000);
            EXPECT_EQ(LoanOfJ3Answer(answer), loan) << answer.toStdString() << "\n" << log();
            EXPECT_LT(lent.elapsed(), bound) << "the holder's J3 was not answered at once";
        }
        ASSERT_TRUE(PumpUntil([&] { return framesOf("PR") > 0; }, int(bound) + 30000)) << log();
        const qint64 reachedMs = lent.elapsed();
        EXPECT_GE(reachedMs, bound - 1000) << "the pulse open went while the client held the converter";
        EXPECT_LE(reachedMs, bound + 5000) << "the loan outlasted its bound from its first J3\n" << log();
        EXPECT_EQ(framesOf("PR"), 1);
        ASSERT_TRUE(PumpUntil([&] { return door.Answered(); }, 60000)) << log();
        EXPECT_TRUE(door.page.contains("(Pulse Door Open) - Success !")) << door.page.right(120).toStdString() << "\n" << log();
        EXPECT_TRUE(logText().contains(QStringLiteral("(loan ") + QString::number(loan) + QStringLiteral("), not given back within ") +
                                       QString::number(bound / 1000) + QStringLiteral(" s")))
            << log();
        EXPECT_TRUE(PumpUntil([&] { return !list.Connected(); }, 10000)) << "the client's link to the converter stays open beside the server's";
        std::cout << c.name << ": the pulse open reached the controller " << reachedMs << " ms after the client took the converter\n";

        EXPECT_EQ(station.Exchange(LinkStation::JRequest("J4", QByteArray::number(loan))),
                  "\x06" + QByteArray::number(loan).rightJustified(12, ' ') + "XX\r")
            << log();
        const int pollsAfter = polls();
        EXPECT_TRUE(PumpUntil([&] { return polls() > pollsAfter; }, 60000)) << log();

        // Its next J3 is a loan of its own, which its J4 ends at once.
        const quint32 next = LoanOfJ3Answer(station.Exchange(LinkStation::JRequest("J3"), 60000));
        ASSERT_NE(next, 0u) << log();
        EXPECT_NE(next, loan);
        const int pollsLent = polls();
        EXPECT_EQ(station.Exchange(LinkStation::JRequest("J4", QByteArray::number(next))),
                  "\x06" + QByteArray::number(next).rightJustified(12, ' ') + "XX\r")
            << log();
        EXPECT_TRUE(PumpUntil([&] { return polls() > pollsLent; }, 30000)) << log();
        EXPECT_EQ(framesOf("PR"), 1);
    }
}

// A client station asks for the converter ("J3") while the server waits for its controller's
// answer to a poll that carries a record: the server ends that exchange first (the answer
// comes, the record is stored and the batch acknowledged as any other), then lets go of the
// converter and answers. The client's own link to the converter then gets answers to its own
// frames only, never the late answer to the server's poll; given back, the server polls again
// and the record stays stored once.
TEST_F(ClientCardList, AConverterAskedForDuringAPollIsLetGoOfOnceThatPollHasEnded)
{
    ASSERT_NO_FATAL_FAILURE(StartServer());
    if (IsSkipped()) return;
    LinkStation station;
    ASSERT_TRUE(station.Open(linkPort, linkKey)) << log();
    const qsizetype logged = folder.logLines().size();
    const struct {
        const char *name;
        QByteArray card;
        int replyDelayMs;
    } rounds[] = {
        {"a prompt controller", "654301", 0},
        {"a controller slow to answer", "654302", 1500},
    };
    for (const auto &r : rounds) {
        SCOPED_TRACE(r.name);
        // The controller answers each frame this long after it came, within the server's
        // three-second wait.
        lanBus.ReplyDelaysMs = r.replyDelayMs > 0 ? QList<int>{r.replyDelayMs} : QList<int>{};
        controller->AddRecord(TSimController::MakeRecord(Now(), r.card, '0'));
        // The poll that takes the record has reached the controller; its answer is on its way.
        ASSERT_TRUE(PumpUntil([&] { return controller->PendingRecords() == 0; }, 60000)) << log();
        ASSERT_EQ(controller->OutstandingRecords(), 1);
        station.Send(LinkStation::JRequest("J3"));
        const QByteArray answer = station.Reply(60000);
        const quint32 loan = LoanOfJ3Answer(answer);
        ASSERT_NE(loan, 0u) << answer.toStdString() << "\n" << log();
        EXPECT_EQ(storedOf(r.card), 1) << "the converter was let go of before the poll's answer was stored\n" << log();
        EXPECT_FALSE(folder.logLines().mid(logged).join('\n').contains(QLatin1String("Get out of OnPoll"))) << log();

        // The client's link to the converter: the first answer it gets is its own.
        ConverterLink list;
        ASSERT_TRUE(list.Open(conv.Port()));
        const QByteArray version = list.Ask(kVersionAsk);
        EXPECT_TRUE(version.startsWith("\xD0" "VN")) << "the client's link got another answer first: " << version.toHex().toStdString();
        list.socket.disconnectFromHost();
        ASSERT_TRUE(PumpUntil([&] { return !list.Connected(); }));

        const int pollsBefore = polls();
        EXPECT_EQ(station.Exchange(LinkStation::JRequest("J4", QByteArray::number(loan))),
                  "\x06" + QByteArray::number(loan).rightJustified(12, ' ') + "XX\r")
            << log();
        // Polled again, the controller's batch is acknowledged and nothing more is stored.
        EXPECT_TRUE(PumpUntil([&] { return polls() > pollsBefore + 1 && controller->OutstandingRecords() == 0; }, 60000)) << log();
        EXPECT_EQ(storedOf(r.card), 1) << log();
    }
    lanBus.ReplyDelaysMs.clear();
}

// Client A takes the converter and never gives it back; past the bound the server takes it
// back, and client B takes it. A's late giving back ("J4"), whether it names A's loan or none,
// is answered at once and leaves B's loan standing: the server does not poll, B's link to the
// converter stays and B's frames are answered there. B gives the converter back on a new
// connection of its own, naming its loan: the loan ends at once, not at its bound, and the
// server polls again.
TEST_F(ClientCardList, ALateGivingBackOfATakenBackLoanLeavesAnotherClientsLoanStanding)
{
    ASSERT_NO_FATAL_FAILURE(StartServer());
    if (IsSkipped()) return;
    const qint64 bound = TClientCommandRunner::ConverterLoanBoundMs;
    LinkStation a, b;
    ASSERT_TRUE(a.Open(linkPort, linkKey)) << log();
    ASSERT_TRUE(b.Open(linkPort, linkKey)) << log();

    const quint32 aLoan = LoanOfJ3Answer(a.Exchange(LinkStation::JRequest("J3")));
    ASSERT_NE(aLoan, 0u) << log();
    ConverterLink aList;
    ASSERT_TRUE(aList.Open(conv.Port()));
    const QString takenBack = QStringLiteral("(loan ") + QString::number(aLoan) + QStringLiteral("), not given back within ") +
                              QString::number(bound / 1000) + QStringLiteral(" s");
    ASSERT_TRUE(PumpUntil([&] { return logText().contains(takenBack); }, int(bound) + 30000)) << log();
    ASSERT_TRUE(PumpUntil([&] { return !aList.Connected(); }, 30000)) << "the server did not take the converter again";
    const int pollsBack = polls();
    ASSERT_TRUE(PumpUntil([&] { return polls() > pollsBack; }, 30000)) << log();

    const quint32 bLoan = LoanOfJ3Answer(b.Exchange(LinkStation::JRequest("J3"), 60000));
    ASSERT_NE(bLoan, 0u) << log();
    EXPECT_NE(bLoan, aLoan);
    QElapsedTimer lent;
    lent.start();
    ConverterLink bList;
    ASSERT_TRUE(bList.Open(conv.Port()));
    const int pollsLent = polls();

    // A's late giving back, as an older client sends it and naming its loan: each answered
    // while B still holds the converter, logged, and changing nothing.
    for (const QByteArray &field : {QByteArray("XX"), QByteArray::number(aLoan)}) {
        SCOPED_TRACE(field.toStdString());
        const QByteArray answer = a.Exchange(LinkStation::JRequest("J4", field), 8000);
        EXPECT_EQ(answer, "\x06" + field.rightJustified(12, ' ') + "XX\r") << "A's late giving back was not answered while B held the converter\n" << log();
        EXPECT_LT(lent.elapsed(), bound) << "answered only once B's loan had ended";
    }
    EXPECT_TRUE(logText().contains(QStringLiteral("J004: a late giving back"))) << log();

    // B's list goes on over the converter; the server neither polls nor cuts B's link.
    for (int frame = 0; frame < 3; ++frame) EXPECT_TRUE(bList.Ask(kVersionAsk).startsWith("\xD0" "VN")) << log();
    EXPECT_TRUE(bList.Connected());
    EXPECT_EQ(polls(), pollsLent) << "the server polled while B held the converter";

    // B gives the converter back on a new connection, naming its loan.
    bList.socket.disconnectFromHost();
    LinkStation b2;
    ASSERT_TRUE(b2.Open(linkPort, linkKey)) << log();
    EXPECT_EQ(b2.Exchange(LinkStation::JRequest("J4", QByteArray::number(bLoan)), 8000),
              "\x06" + QByteArray::number(bLoan).rightJustified(12, ' ') + "XX\r")
        << log();
    ASSERT_TRUE(PumpUntil([&] { return polls() > pollsLent; }, 30000)) << log();
    EXPECT_LT(lent.elapsed(), bound) << "the converter came back only at the bound";
    EXPECT_FALSE(logText().contains(QStringLiteral("(loan ") + QString::number(bLoan) + QStringLiteral("), not given back within ")))
        << log();
}

} // namespace client_card_list_test
