// A client station's mini-server setting ("S1") on a networked server: the server tells the
// mini server on its line (SYNCB) and gives the client the outcome, while everything else the
// server does goes on. Driven through the real main window of a server station, its mini
// server simulated from the line's bytes and its clients on TCP.

#include "net/minisrv/plug/MiniServersPlug.h"
#include "LoggedInForm.h"
#include "MsvSim.h"
#include "ScratchServerDb.h"
#include "ServerPeers.h"
#include "SimTransport.h"
#include "StationGuard.h"
#include "TestSupport.h"

#include "comm/commands/StationScrambler.h"
#include "core/Globals.h"
#include "core/HostInfo.h"
#include "net/forms/MiniSvrForm.h"
#include "net/minisrv/MsvCodec.h"
#include "net/station/StationLinkProof.h"
#include "net/station/StationLinkServer.h"
#include "net/web/WebServer.h"
#include "platform/MessageBox.h"
#include "platform/SerialPortNames.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace mini_server_setting_test {

using server_peers::connectProved;
using server_peers::exchange;

const QByteArray kPoll = "\x01\r" + QByteArray(7, ' ') + "DOOR1";
const QByteArray kSettings = "ABCDEFGHIJKL";
// The settings request for mini server MS002, as its client sends it.
const QByteArray kSetting = "\x02" "00S1" + QByteArray("MS002").leftJustified(12, ' ') + kSettings + '\r';

// What becomes of the mini server's exchange while the client waits for its outcome.
enum class While { Answered, NoAnswer, ClientCloses, ServerStops };
struct Case {
    const char *name;
    While course;
};
std::ostream &operator<<(std::ostream &os, const Case &c) { return os << c.name; }

class MiniServerSetting : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_POSTGRES();
        ASSERT_TRUE(pty.IsOpen());
        server_ = std::make_unique<ScratchServerDb>(folder, ScratchServerDb::StationTables);
        folder.write("ZarvPro.ini", server_peers::serverIni("[Comm Setting]\r\nCommPort=1\r\nOnLine=1\r\n"
                                                           "[Comm Ports]\r\nCOM6=" + pty.SlavePath().toLocal8Bit() + "\r\n"));
        MsgBox::SetResponder([this](const MsgBox::Request &r) {
            Shown << r.text;
            return 0;
        });
        form = std::make_unique<LoggedInForm>();
        ASSERT_TRUE(form->FormCreate({QStringLiteral("kamuwin"), QStringLiteral("/ZQP")})) << folder.logLines().join('\n').toStdString();
        ASSERT_TRUE(form->RunSQL("insert into MSvr (M_ID, M_IP, M_Port) values ('MS002', '6:9600', '4001')", {}, false));
        ASSERT_TRUE(form->RunSQL("insert into MSvrDev (M_ID, DevName) values ('MS002', 'R1')", {}, false));
        ASSERT_TRUE(form->RunSQL("insert into rdrmain (Tag_Name, Controller_Type, Logical_Point, Spare3) values ('R1', 'OV5500', '1', '010000000009')", {}, false));
        form->show();
        form->ShowStart();
        ASSERT_FALSE(form->ExitRequested());
        // The mini-server monitor as a server with [MiniServer] Enable on makes it; its
        // scheduler polls the mini server meanwhile.
        ASSERT_TRUE(MakeMiniServers(form->Plug()));
        monitor = form->Part<TMiniSvrForm>();
        ASSERT_NE(monitor, nullptr);
        ASSERT_EQ(monitor->Server().ServerCount(), 1) << folder.logLines().join('\n').toStdString();
        link = form->Part<TStationLinkServer>();
        ASSERT_NE(link, nullptr);
        ASSERT_TRUE(link->IsListening());
        key = StationLinkKey(form->Db());
        ASSERT_FALSE(key.isEmpty());
        // The scheduler's poll is answered: the line works.
        ASSERT_TRUE(PumpUntil([this] { return sim.Requests.contains("GETTR"); }, 20000)) << folder.logLines().join('\n').toStdString();
    }
    void TearDown() override
    {
        if (form) form->FreeThemUp();
        form.reset();
        server_.reset();
        SetComPortPath(6, QString());
    }
    bool webPage() { return server_peers::webPageAnswered(form->Part<TWebServer>()->ListeningPort()); }
    int settingsUnderWay() const { return monitor ? monitor->Server().SettingsUnderWay() : 0; }

    StationGlobalsGuard guard;
    TempProgramFolder folder;
    std::unique_ptr<ScratchServerDb> server_;
    std::unique_ptr<LoggedInForm> form;
    TMsvSim sim;
    TSimPty pty{&sim};
    QPointer<TMiniSvrForm> monitor;
    TStationLinkServer *link = nullptr;
    QByteArray key;
    QStringList Shown;
};

// The client waits for the outcome of its setting while the mini server takes seconds to
// answer; meanwhile another client's poll, the same client's next poll, a browser's page and
// a timer are served. The client then gets the bytes it always got: the outcome text, or "XX"
// when the mini server did not answer in time; the reply to its later poll comes after it.
// A client that closes, or a server that stops, while the exchange goes on gets nothing
// written, and the mini server's line is free again.
TEST_P(MiniServerSetting, TheServerGoesOnWhileAClientsSettingWaitsForTheMiniServer)
{
    if (IsSkipped()) return;
    const While course = GetParam().course;
    TMiniServer &ms = monitor->Server();
    ASSERT_NE(ms.Link(1), nullptr);
    // The reply comes seconds after the request: within the wait, or after it.
    ms.Link(1)->ReplyWaitMs = course == While::NoAnswer ? 2000 : 8000;
    sim.LateVerb = "SYNCB";
    sim.LateReplies = 1;
    sim.LateMs = 3000;
    // The settings requests the mini server saw, and the scheduler's requests that met a
    // setting's exchange on the line.
    // (A poll sent before the setting came may reach the mini server after it came.)
    QList<QByteArray> settingsSeen, metTheSetting;
    bool watching = true;
    QObject::connect(&sim, &TMsvSim::RequestSeen, form.get(), [&](const QByteArray &r) {
        if (r.startsWith("SYNCB")) settingsSeen << r;
        else if (watching && settingsUnderWay() > 0 && settingsSeen.size() == 1) metTheSetting << r;
    });
    const auto pending = [&] { return settingsUnderWay() == 1 && settingsSeen.size() == 1; };

    QTcpSocket station, other;
    ASSERT_TRUE(connectProved(station, link->Port(), key));
    ASSERT_TRUE(connectProved(other, link->Port(), key));
    int turnsWhilePending = 0;
    QTimer ticker;
    ticker.setInterval(20);
    QObject::connect(&ticker, &QTimer::timeout, [&] { turnsWhilePending += pending() ? 1 : 0; });
    ticker.start();

    station.write(SP_Encrypt(kSetting));
    ASSERT_TRUE(PumpUntil([&] { return !settingsSeen.isEmpty(); }, 20000)) << folder.logLines().join('\n').toStdString();
    // The mini server was told what the client asked, in the bytes it always was.
    EXPECT_EQ(settingsSeen.first(), msv_request::SyncB("MS002", "4001", StationIPAddress(QString()), 0, "melka", kSettings));
    ASSERT_TRUE(pending());

    // The same client's next request is served at once; its reply waits behind the setting's.
    const int served = link->RequestsServed();
    station.write(SP_Encrypt(kPoll));
    ASSERT_TRUE(PumpUntil([&] { return link->RequestsServed() > served; }, 10000));
    const bool ownPollServedWhilePending = pending();
    const QByteArray otherPoll = exchange(other, kPoll);
    const bool otherPollWhilePending = pending();
    const bool pageWhilePending = webPage() && pending();
    EXPECT_TRUE(ownPollServedWhilePending);
    EXPECT_TRUE(otherPoll.startsWith('\x06') && otherPoll.endsWith('\r')) << otherPoll.toHex().toStdString();
    EXPECT_TRUE(otherPollWhilePending);
    EXPECT_TRUE(pageWhilePending);
    ASSERT_TRUE(PumpUntil([&] { return turnsWhilePending > 0; }, 10000));
    EXPECT_EQ(station.bytesAvailable(), 0) << "nothing passes the setting's reply";

    QByteArray received;
    const auto readStation = [&] {
        received += station.readAll();
        return received;
    };
    switch (course) {
    case While::Answered:
    case While::NoAnswer: {
        const QByteArray outcome = course == While::Answered ? "DONE" : "XX";
        ASSERT_TRUE(PumpUntil([&] { return readStation().size() > outcome.size() && received.endsWith('\r'); }, 30000))
            << folder.logLines().join('\n').toStdString();
        // The outcome as it always went out (no terminator), then the poll's reply.
        EXPECT_EQ(received.left(outcome.size()), SP_Encrypt(outcome));
        const QByteArray pollReply = SP_Decrypt(received.mid(outcome.size()));
        EXPECT_TRUE(pollReply.startsWith('\x06') && pollReply.endsWith('\r')) << pollReply.toHex().toStdString();
        break;
    }
    case While::ClientCloses: {
        station.abort();
        ASSERT_TRUE(PumpUntil([&] { return settingsUnderWay() == 0; }, 30000)) << folder.logLines().join('\n').toStdString();
        EXPECT_TRUE(logHas(folder, QStringLiteral("closed its connection before its answer came")));
        // The line is free: another client's setting is answered at once.
        watching = false;
        QTcpSocket again;
        ASSERT_TRUE(connectProved(again, link->Port(), key));
        again.write(SP_Encrypt(kSetting));
        QByteArray in;
        EXPECT_TRUE(PumpUntil([&] {
            in += again.readAll();
            return in.size() >= 4;
        }, 30000));
        EXPECT_EQ(in, SP_Encrypt("DONE"));
        break;
    }
    case While::ServerStops: {
        // The program closes down while the mini server has not answered.
        form->FreeThemUp();
        EXPECT_TRUE(PumpUntil([&] { return station.state() == QAbstractSocket::UnconnectedState; }, 10000));
        EXPECT_TRUE(readStation().isEmpty());
        // Its mini server's exchange ends with it: nothing is written for the gone client.
        form.reset();
        PumpFor(200);
        EXPECT_TRUE(readStation().isEmpty());
        EXPECT_EQ(monitor.data(), nullptr);
        break;
    }
    }
    ticker.stop();
    // No poll of the scheduler met a setting's exchange on the line.
    EXPECT_TRUE(metTheSetting.isEmpty()) << metTheSetting.join(" / ").toStdString();
    if (form) {
        EXPECT_EQ(settingsUnderWay(), 0);
        // The scheduler's own poll may be on the line now; the line is free once it ends.
        EXPECT_TRUE(PumpUntil([&] { return !ms.Link(1)->Busy(); }, 30000));
    }
}

INSTANTIATE_TEST_SUITE_P(Courses, MiniServerSetting,
                         ::testing::Values(Case{"Answered", While::Answered}, Case{"NoAnswer", While::NoAnswer},
                                           Case{"ClientCloses", While::ClientCloses}, Case{"ServerStops", While::ServerStops}),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

} // namespace mini_server_setting_test
