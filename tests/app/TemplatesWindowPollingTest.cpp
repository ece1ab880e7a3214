// The fingerprint terminals' templates window, opened from "Download Templates" on a polling
// single station: polling goes on while it is open (another terminal's records are read and
// stored meanwhile), its read of the master, given by keyboard or by mouse, is a job on the
// line that reads every template, and closing the window while the master is slow to answer
// leaves polling on and the read whole.

#include "LoggedInForm.h"
#include "OperatorInput.h"
#include "SimFpTerm.h"
#include "StationGuard.h"
#include "StoredRows.h"
#include "TestSupport.h"

#include "comm/poll/CommStation.h"
#include "comm/poll/LineJobs.h"
#include "core/Globals.h"
#include "devices/fpterm/forms/FpTemplatesForm.h"
#include "devices/fpterm/forms/JwTemplatesForm.h"
#include "platform/MessageBox.h"
#include "platform/forms/ModalDialog.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

namespace {

enum class TermMake { A, B };

struct TemplatesWindowCase {
    const char *Name;
    TermMake Make;
    operator_input::Input Input; // how the read is given
    bool CloseMidRead;           // the window closed while the master keeps its answer
};

const TemplatesWindowCase kTemplatesWindowCases[] = {
    {"FirstMakeByKeyboard", TermMake::A, operator_input::Input::Keyboard, false},
    {"FirstMakeByMouse", TermMake::A, operator_input::Input::Mouse, false},
    {"SecondMakeByKeyboard", TermMake::B, operator_input::Input::Keyboard, false},
    {"SecondMakeByMouse", TermMake::B, operator_input::Input::Mouse, false},
    {"FirstMakeClosedMidRead", TermMake::A, operator_input::Input::Mouse, true},
    {"SecondMakeClosedMidRead", TermMake::B, operator_input::Input::Keyboard, true},
};

class TemplatesWindowPolling : public ::testing::TestWithParam<TemplatesWindowCase> {
protected:
    void TearDown() override
    {
        SetModalRunner(nullptr);
        setMasterSlow(false);
        if (form) form->FreeThemUp();
        form.reset();
        MsgBox::SetResponder(nullptr);
    }
    bool firstMake() const { return GetParam().Make == TermMake::A; }
    void setMasterSlow(bool slow)
    {
        if (masterA) masterA->Slow = slow;
        if (masterB) masterB->Slow = slow;
    }
    bool masterWaiting() const { return firstMake() ? masterA->Waiting : masterB->Waiting; }
    std::string log() const { return folder.logLines().mid(qMax(0, int(folder.logLines().size()) - 40)).join('\n').toStdString(); }

    // The master M1 holding one user, and T2, a second terminal of the same make, polled.
    void start()
    {
        const char make = firstMake() ? 'A' : 'B';
        const quint16 masterPort = server.Listen(make), otherPort = server.Listen(make);
        ASSERT_NE(masterPort, 0);
        ASSERT_NE(otherPort, 0);
        const QString masterKey = "127.0.0.1:" + QString::number(masterPort), otherKey = "127.0.0.1:" + QString::number(otherPort);
        if (firstMake()) {
            masterA = sims.A(masterKey);
            masterA->Users[5].Card = 77;
            masterA->Users[5].Templates[0] = QByteArray(300, 'q');
            otherA = sims.A(otherKey);
        } else {
            masterB = sims.B(masterKey);
            masterB->Items[7][11] = SimItemB{4321, {}};
            otherB = sims.B(otherKey);
        }
        QByteArray ini = "[Options]\r\nDebug=31\r\n[Comm Setting]\r\nOnLine=1\r\n[System Status]\r\nQuery=0\r\n";
        ini += firstMake() ? "[ZKFP]\r\nEnable=1\r\nMasterF8=M1\r\n" : "[JWFP]\r\nEnable=1\r\nMasterJW=M1\r\n";
        folder.write("Zarvwin.ini", ini);
        MsgBox::SetResponder([this](const MsgBox::Request &r) {
            Shown << r.text;
            return 0;
        });
        form = std::make_unique<LoggedInForm>();
        ASSERT_TRUE(form->FormCreate({QStringLiteral("kamuwin")}));
        const QString model = firstMake() ? QStringLiteral("YBF7") : QStringLiteral("JW764");
        for (const auto &[tag, point, port] : {std::tuple{"M1", "1", masterPort}, std::tuple{"T2", "2", otherPort}})
            ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into rdrmain (Tag_Name, Logical_Point, Controller_Type, Active, Spare3, Location) "
                                                    "values (:t, :p, :c, :a, :s, 'Hall')"),
                                     {{"t", QString::fromLatin1(tag)}, {"p", QString::fromLatin1(point)}, {"c", model}, {"a", true},
                                      {"s", "127000000001:" + QString::number(port)}},
                                     false));
        ASSERT_TRUE(form->ShowPolling());
        form->activateWindow();
        ASSERT_TRUE(PumpUntil([this] { return QGuiApplication::focusWindow() == form->windowHandle(); }));
    }
    // A holder at T2: true once its record is stored.
    bool passesT2(int user)
    {
        const QDateTime when = QDateTime::currentDateTime().addSecs(-60 + user);
        return StoredOnArrival(form->Db().Database1.DatabaseName, QStringLiteral("T2"), [&] {
            if (firstMake()) otherA->Log << SimLogA{user, 1, 0, when};
            else otherB->Log << SimLogB{user, 0, 0, when, 0};
        });
    }
    // The master's user as the store holds it once the read ended whole.
    bool readWhole(QDialog &d)
    {
        if (firstMake()) {
            const QStringList memo = dynamic_cast<TFpTemplatesForm &>(d).Memo3->toPlainText().split('\n');
            return memo.contains("000005 - Finger0 uploaded. (77)") && memo.contains("Total 1 Templates Uploaded.") &&
                   folder.read("templates/Users_000005.tpl").size() == 2048;
        }
        return dynamic_cast<TJwTemplatesForm &>(d).Memo3->toPlainText().split('\n').contains("000007 - ***********C");
    }

    StationGlobalsGuard guard;
    TempProgramFolder folder;
    SimFpTerms sims;
    SimFpServer server{sims};
    std::shared_ptr<SimFpTermA> masterA, otherA;
    std::shared_ptr<SimFpTermB> masterB, otherB;
    std::unique_ptr<LoggedInForm> form;
    QStringList Shown;
};

TEST_P(TemplatesWindowPolling, PollingGoesOnWhileItIsOpenAndItsReadIsAJobOnTheLine)
{
    using namespace operator_input;
    const TemplatesWindowCase c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start());
    TLineJobs &jobs = form->Comm().LineJobs();
    bool played = false, scanningWhileOpen = false, closedMidRead = false, whole = false;
    SetModalRunner([&](QDialog &d) {
        if (!qobject_cast<TFpTemplatesForm *>(&d) && !qobject_cast<TJwTemplatesForm *>(&d)) return 0;
        d.show();
        scanningWhileOpen = ScanningOn;
        // Open and idle: another terminal's holder is read and stored.
        EXPECT_TRUE(passesT2(1)) << log();
        QPushButton *readAll = firstMake() ? dynamic_cast<TFpTemplatesForm &>(d).Button1 : dynamic_cast<TJwTemplatesForm &>(d).Button18;
        EXPECT_TRUE(readAll->isEnabled());
        QTimer watch;
        if (c.CloseMidRead) {
            // The master keeps its answers; the window is closed while the read waits for
            // them, from the event loop inside the read's wait, and the master then answers.
            setMasterSlow(true);
            watch.setInterval(10);
            QObject::connect(&watch, &QTimer::timeout, &d, [&] {
                if (!masterWaiting() || closedMidRead) return;
                keyTo(&d, Qt::Key_Escape);
                closedMidRead = d.isHidden();
                setMasterSlow(false);
            });
            watch.start();
        }
        if (c.Input == Input::Keyboard) {
            d.activateWindow();
            EXPECT_TRUE(PumpUntil([&] { return QGuiApplication::focusWindow() == d.windowHandle(); }, 5000));
            readAll->setFocus();
            keyTo(&d, Qt::Key_Space);
        } else {
            clickOn(readAll);
        }
        EXPECT_TRUE(PumpUntil([&] { return !jobs.Running() && jobs.Waiting() == 0 && readWhole(d); }, 60000)) << log();
        watch.stop();
        whole = readWhole(d);
        if (!c.CloseMidRead) {
            EXPECT_TRUE(ScanningOn);
            EXPECT_TRUE(passesT2(2)) << log();
        }
        played = true;
        d.hide();
        return 0;
    });
    QAction *item = form->findChild<QAction *>(QStringLiteral("UploadTemplates1"));
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isVisible());
    item->trigger();
    ASSERT_TRUE(PumpUntil([&] { return played; }, 30000)) << log();
    SetModalRunner(nullptr);
    EXPECT_TRUE(scanningWhileOpen);
    EXPECT_TRUE(whole) << log();
    if (c.CloseMidRead) EXPECT_TRUE(closedMidRead);
    // Polling is on once the window has gone.
    EXPECT_TRUE(ScanningOn);
    EXPECT_TRUE(passesT2(3)) << log();
    EXPECT_TRUE(Shown.isEmpty()) << Shown.join('|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Ways, TemplatesWindowPolling, ::testing::ValuesIn(kTemplatesWindowCases),
                         [](const ::testing::TestParamInfo<TemplatesWindowCase> &info) { return std::string(info.param.Name); });

} // namespace
