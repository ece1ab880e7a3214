// A device family's poll waiting for a slow device holds nothing else up: the station's one
// GUI thread serves the rest from its own event loop (a timer fires outside any nested
// wait, the engine is between its steps, a browser's page and the main window's keys are
// answered), the read goes on when the device answers and stores what it read, and an
// operator's command for the same device waits for the read's end instead of meeting it
// half-way on the line.

#include "ServerPeers.h"
#include "LoggedInForm.h"
#include "SimFpTerm.h"
#include "StationGuard.h"
#include "TestSupport.h"
#include "comm/commands/DoorSender.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommEngine.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/LineJobs.h"
#include "comm/wire/WireProtocol.h"
#include "core/Globals.h"
#include "net/web/WebServer.h"
#include "platform/MessageBox.h"

#include <QApplication>
#include <QMenu>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QTimer>

namespace {
enum class Family { A, B };

class FamilyWaits : public ::testing::TestWithParam<Family> {
protected:
    void TearDown() override
    {
        if (a) a->Slow = false;
        if (b) b->Slow = false;
        if (form) form->FreeThemUp();
        form.reset();
    }
    bool familyA() const { return GetParam() == Family::A; }
    bool waiting() const { return familyA() ? a->Waiting : b->Waiting; }
    QList<QByteArray> verbs() const { return familyA() ? a->Verbs : b->Verbs; }
    void setSlow(bool slow) { (familyA() ? a->Slow : b->Slow) = slow; }
    int logCount(const QString &piece) const
    {
        int n = 0;
        for (const QString &l : folder.logLines())
            if (l.contains(piece)) ++n;
        return n;
    }
    std::string log() const { return folder.logLines().mid(qMax(0, int(folder.logLines().size()) - 40)).join('\n').toStdString(); }

    // The station polling one terminal of the family that holds two records and answers
    // nothing until the test lets it.
    void start()
    {
        const quint16 port = sims_server.Listen(familyA() ? 'A' : 'B');
        ASSERT_NE(port, 0);
        const QString key = "127.0.0.1:" + QString::number(port);
        const QDateTime when(QDate::currentDate(), QTime(9, 30));
        if (familyA()) {
            a = sims.FindA(key);
            a->Log << SimLogA{1, 1, 0, when} << SimLogA{2, 1, 0, when.addSecs(60)};
        } else {
            b = sims.FindB(key);
            b->Log << SimLogB{1, 0, 0, when, 0} << SimLogB{2, 0, 0, when.addSecs(60), 0};
        }
        setSlow(true);
        QByteArray ini = "[Options]\r\nDebug=31\r\n[Web Server]\r\nWebEnabled=1\r\nIPPort=0\r\n[Comm Setting]\r\nOnLine=1\r\n"
                         "[System Status]\r\nQuery=0\r\n";
        ini += familyA() ? "[ZKFP]\r\nEnable=1\r\n" : "[JWFP]\r\nEnable=1\r\n";
        folder.write("Zarvwin.ini", ini);
        MsgBox::SetResponder([this](const MsgBox::Request &r) {
            Shown << r.text;
            return 0;
        });
        form = std::make_unique<LoggedInForm>();
        ASSERT_TRUE(form->FormCreate({QStringLiteral("kamuwin")}));
        address = "127000000001:" + QString::number(port);
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into rdrmain (Tag_Name, Logical_Point, Controller_Type, Active, Spare3, Location) "
                                                "values ('TERM5', '5', :c, :a, :s, 'Hall')"),
                                 {{"c", familyA() ? "YBF7" : "JW764"}, {"a", true}, {"s", address}}, false));
        form->show();
        form->ShowStart();
        ASSERT_FALSE(form->ExitRequested());
        form->Comm().BuildScanList();
        ScanningOn = true;
        form->activateWindow();
        ASSERT_TRUE(PumpUntil([this] { return QGuiApplication::focusWindow() == form->windowHandle(); }));
        // The read has asked the terminal and waits for its answer.
        ASSERT_TRUE(PumpUntil([this] { return waiting() && form->Comm().Engine().State == TLineState::FamilyWait; }, 30000)) << log();
    }
    // The depth of event loops a timer fires in, and whether the engine was inside its step.
    std::pair<int, bool> timerFires()
    {
        int level = -1;
        bool inStep = true;
        QTimer::singleShot(0, [&] {
            level = int(QThread::currentThread()->loopLevel());
            inStep = form && form->Comm().Engine().CommBusy;
        });
        PumpUntil([&] { return level >= 0; });
        return {level, inStep};
    }
    bool webPage() { return server_peers::webPageAnswered(form->Part<TWebServer>()->ListeningPort()); }
    // Alt+C on the main window opens its Control menu; Escape closes it.
    bool controlMenuOpens()
    {
        QTest::keyClick(form->windowHandle(), Qt::Key_C, Qt::AltModifier);
        const bool opened = PumpUntil([] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()) != nullptr; });
        if (QWidget *p = QApplication::activePopupWidget()) QTest::keyClick(p->windowHandle(), Qt::Key_Escape);
        PumpUntil([] { return QApplication::activePopupWidget() == nullptr; });
        return opened;
    }
    // What shows that the read took the terminal's records to the store.
    QString recordLine() const { return familyA() ? QStringLiteral("ZK.Data=") : QStringLiteral("InOut="); }

    StationGlobalsGuard guard;
    TempProgramFolder folder;
    SimFpTerms sims;
    SimFpServer sims_server{sims};
    std::shared_ptr<SimFpTermA> a;
    std::shared_ptr<SimFpTermB> b;
    std::unique_ptr<LoggedInForm> form;
    QString address;
    QStringList Shown;
};

TEST_P(FamilyWaits, TheStationServesEverythingElseWhileATerminalIsSlowToAnswer)
{
    const int idleLevel = timerFires().first;
    ASSERT_GE(idleLevel, 0);
    start();
    if (HasFatalFailure()) return;
    for (int i = 0; i < 3; ++i) {
        const auto [level, inStep] = timerFires();
        EXPECT_EQ(level, idleLevel) << "a timer fired inside a nested wait";
        EXPECT_FALSE(inStep) << "the engine waits inside its step";
        PumpFor(100);
    }
    EXPECT_TRUE(webPage());
    EXPECT_TRUE(controlMenuOpens());
    EXPECT_EQ(form->Comm().Engine().State, TLineState::FamilyWait);
    EXPECT_EQ(logCount(recordLine()), 0);
    // The terminal answers: the read goes on where it waited and hands both records on.
    setSlow(false);
    ASSERT_TRUE(PumpUntil([this] { return logCount(recordLine()) >= 2; }, 30000)) << log();
    EXPECT_TRUE(PumpUntil([this] { return form->Comm().Engine().State != TLineState::FamilyWait; }, 10000));
    EXPECT_EQ(logCount(QStringLiteral("FP.Line busy")), 0) << log();
    EXPECT_EQ(logCount(QStringLiteral("FP.Line no reply")), 0) << log();
}

// The operator's door command for the terminal, given while the poll's read waits for it:
// it waits for the read to end and then goes through; the terminal hears the whole read
// first, the command's request after it, and nothing is refused as busy.
TEST_P(FamilyWaits, ACommandForTheTerminalWaitsForTheReadUnderWay)
{
    start();
    if (HasFatalFailure()) return;
    const int asked = int(verbs().size());
    bool ran = false, sent = false;
    // The terminal answers a moment after the command began to wait.
    QTimer::singleShot(300, form.get(), [this] { setSlow(false); });
    form->Comm().LineJobs().Submit(QStringLiteral("set the clock"), [&] {
        TReaderTarget t = TReaderTarget::One(QStringLiteral("TERM5"));
        sent = form->Commands().Doors().Send_Door_Command(5, t);
        ran = true;
        return sent;
    });
    ASSERT_TRUE(PumpUntil([&] { return ran; }, 60000)) << log();
    EXPECT_TRUE(sent) << log();
    const QList<QByteArray> heard = verbs().mid(asked);
    const std::string said = QByteArrayList(heard).join(' ').toStdString();
    const qsizetype at = heard.indexOf(familyA() ? QByteArray("SETCLOCK") : QByteArray("B.SETTIME"));
    ASSERT_GE(at, 0) << said;
    // The whole read came before it: the end of the read (first make), or the record
    // requests of both records and the one found empty (second make).
    if (familyA()) EXPECT_TRUE(heard.mid(0, at).contains("ENDLOG")) << said;
    else EXPECT_GE(heard.mid(0, at).count("B.NEXTLOG"), 3) << said;
    EXPECT_GE(logCount(recordLine()), 2) << log();
    EXPECT_EQ(logCount(QStringLiteral("FP.Line busy")), 0) << log();
}

INSTANTIATE_TEST_SUITE_P(Terminals, FamilyWaits, ::testing::Values(Family::A, Family::B),
                         [](const ::testing::TestParamInfo<Family> &i) { return i.param == Family::A ? "FirstMake" : "SecondMake"; });
} // namespace
