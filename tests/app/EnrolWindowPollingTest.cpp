// The enrolment units' window, opened from "Download Templates" on a polling single station
// whose controller and enrolment unit share one serial line: polling goes on while it is
// open (the controller's records are taken and stored meanwhile), its download of every
// template, given by keyboard or by mouse, is one link period of the unit as a job on the
// line, and closing the window while the download runs leaves polling on, the unit back at
// its door and the download whole.

#include "LoggedInForm.h"
#include "OperatorInput.h"
#include "StationGuard.h"
#include "StoredRows.h"
#include "TestSupport.h"

#include "EnrolSim.h"
#include "SimBus.h"
#include "SimController.h"
#include "SimTransport.h"

#include "comm/poll/CommStation.h"
#include "comm/poll/LineJobs.h"
#include "core/Globals.h"
#include "devices/enrol/EnrolFrames.h"
#include "devices/enrol/EnrolInstall.h"
#include "devices/enrol/forms/EnrolForm.h"
#include "platform/MessageBox.h"
#include "platform/forms/ModalDialog.h"

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

namespace {

// The controllers and the enrolment units of one serial line.
class EnrolSharedLine : public TSimLine {
public:
    EnrolSharedLine()
    {
        const auto out = [this](const QByteArray &bytes) {
            if (Write) Write(bytes);
        };
        Bus.Write = out;
        Units.Write = out;
    }
    void Feed(const QByteArray &bytes) override
    {
        Bus.Feed(bytes);
        Units.Feed(bytes);
    }
    TSimBus Bus;
    TEnrolSim Units;
};

struct EnrolWindowCase {
    const char *Name;
    operator_input::Input Input; // how the download is given
    bool CloseMidDownload;       // the window closed while the unit sends its templates
};

const EnrolWindowCase kEnrolWindowCases[] = {
    {"ByKeyboard", operator_input::Input::Keyboard, false},
    {"ByMouse", operator_input::Input::Mouse, false},
    {"ClosedMidDownload", operator_input::Input::Mouse, true},
};

class EnrolWindowPolling : public ::testing::TestWithParam<EnrolWindowCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.IsOpen());
        controller = &line.Bus.AddController(1, QStringLiteral("OV5500"));
        unit = &line.Units.AddUnit(1);
        unit->Templates = {{123, QByteArray(300, '\x11')}, {456, QByteArray(320, '\x33')}};
        folder.write("Zarvwin.ini", "[Options]\r\nDebug=31\r\n[Comm Ports]\r\nCOM5=" + pty.SlavePath().toLocal8Bit() +
                                        "\r\n[Comm Setting]\r\nCommPort=5\r\nOnLine=1\r\n[System Status]\r\nQuery=0\r\n[QJ804]\r\nEnable=1\r\n");
        MsgBox::SetResponder([this](const MsgBox::Request &r) {
            Shown << r.text;
            return 0;
        });
        form = std::make_unique<LoggedInForm>();
        ASSERT_TRUE(form->FormCreate({QStringLiteral("kamuwin")}));
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into rdrmain (Tag_Name, Logical_Point, Controller_Type, Active, Spare3, Location) "
                                                "values ('DOOR1', '1', 'OV5500', :a, '', 'Hall')"),
                                 {{"a", true}}, false));
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into QJDev (Tag_Name, InRdr, InUnitNo, InAsMaster, OutRdr, OutUnitNo, In_IPAddr, Out_IPAddr) "
                                                "values ('DOOR1', 'Y', '01', 'Y', 'N', '', '', '')"),
                                 {}, false));
        ASSERT_TRUE(form->ShowPolling()) << log();
        form->activateWindow();
        ASSERT_TRUE(PumpUntil([this] { return QGuiApplication::focusWindow() == form->windowHandle(); }));
    }
    void TearDown() override
    {
        SetModalRunner(nullptr);
        if (form) form->FreeThemUp();
        form.reset();
        MsgBox::SetResponder(nullptr);
    }
    std::string log() const { return folder.logLines().mid(qMax(0, int(folder.logLines().size()) - 40)).join('\n').toStdString(); }
    // A holder at the door: true once the station stored the record.
    bool passesDoor1(const QByteArray &card)
    {
        return StoredOnArrival(form->Db().Database1.DatabaseName, QStringLiteral("DOOR1"),
                               [&] { controller->AddRecord(TSimController::MakeRecord(QDateTime::currentDateTime(), card, '0')); });
    }

    StationGlobalsGuard guard;
    TempProgramFolder folder;
    EnrolSharedLine line;
    TSimPty pty{&line};
    TSimController *controller = nullptr;
    TEnrolSimUnit *unit = nullptr;
    std::unique_ptr<LoggedInForm> form;
    QStringList Shown;
};

TEST_P(EnrolWindowPolling, PollingGoesOnWhileItIsOpenAndItsDownloadIsOneLinkPeriod)
{
    using namespace operator_input;
    const EnrolWindowCase c = GetParam();
    TEnrolDriver *driver = form->Part<TEnrolDriver>();
    ASSERT_NE(driver, nullptr);
    TEnrolUnits &units = driver->Units;
    TLineJobs &jobs = form->Comm().LineJobs();
    QList<int> codes;
    bool played = false, scanningWhileOpen = false, closedMidDownload = false;
    SetModalRunner([&](QDialog &d) {
        auto *window = qobject_cast<TEnrolForm *>(&d);
        if (!window) return 0;
        d.show();
        scanningWhileOpen = ScanningOn;
        EXPECT_FALSE(units.LineHeld);
        EXPECT_EQ(unit->Mode, 'C');
        // Open and idle: the door's holder is taken and stored.
        EXPECT_TRUE(passesDoor1("100001")) << log();
        line.Units.OnModule = [&](int, int code, quint32) {
            codes << code;
            // Closed as the unit is asked for the first user's templates.
            if (c.CloseMidDownload && code == EnrolCmd::UTP && !closedMidDownload) QTimer::singleShot(0, &d, [&] {
                keyTo(&d, Qt::Key_Escape);
                closedMidDownload = d.isHidden();
            });
        };
        if (c.Input == Input::Keyboard) {
            d.activateWindow();
            EXPECT_TRUE(PumpUntil([&] { return QGuiApplication::focusWindow() == d.windowHandle(); }, 5000));
            window->DownAllBtn->setFocus();
            keyTo(&d, Qt::Key_Space);
        } else {
            clickOn(window->DownAllBtn);
        }
        EXPECT_TRUE(PumpUntil([&] { return !jobs.Running() && jobs.Waiting() == 0 && !units.LineHeld; }, 60000)) << log();
        line.Units.OnModule = nullptr;
        if (!c.CloseMidDownload) {
            EXPECT_TRUE(ScanningOn);
            EXPECT_TRUE(passesDoor1("100002")) << log();
            d.close();
        }
        played = true;
        d.hide();
        return 0;
    });
    QAction *item = form->findChild<QAction *>(QStringLiteral("UploadTemplates1"));
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isVisible());
    item->trigger();
    ASSERT_TRUE(PumpUntil([&] { return played; }, 60000)) << log();
    SetModalRunner(nullptr);
    EXPECT_TRUE(scanningWhileOpen);
    if (c.CloseMidDownload) EXPECT_TRUE(closedMidDownload);
    // The download was whole: the list and each user asked once, every template stored.
    EXPECT_EQ(codes, (QList<int>{EnrolCmd::UAP, EnrolCmd::UTP, EnrolCmd::UTP}));
    EXPECT_EQ(units.TemplateList, (QStringList{"000123", "000456"}));
    for (const char *card : {"000123", "000456"}) EXPECT_TRUE(QFile::exists(units.TemplateFile(QLatin1String(card), 0))) << card;
    // One link period: into module mode, back to controller mode, the line the engine's.
    EXPECT_EQ(unit->Letters, (QList<char>{'F', 'C'}));
    EXPECT_EQ(unit->Mode, 'C');
    EXPECT_FALSE(units.LineHeld);
    EXPECT_FALSE(units.SerialOpen());
    EXPECT_EQ(line.Units.BadFrames, 0);
    // Polling is on once the window has gone.
    EXPECT_TRUE(ScanningOn);
    EXPECT_TRUE(passesDoor1("100003")) << log();
}

// The unit's special cards read from the window while the station holds a list of its own:
// the question whether they replace it comes once the line is back with the engine, so the
// door's records are stored while it is open; No keeps the list and its file and sends
// nothing more to the unit, Yes keeps the unit's cards.
TEST_P(EnrolWindowPolling, ReplacingTheSpecialCardsIsAskedWithTheLineBackWithTheEngine)
{
    using namespace operator_input;
    if (GetParam().CloseMidDownload) GTEST_SKIP() << "the special cards come in one reply";
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        folder.write("SC.dat", "111111\r\n");
        unit->SpecialCards = {777777, 42};
        TEnrolDriver *driver = form->Part<TEnrolDriver>();
        ASSERT_NE(driver, nullptr);
        TEnrolUnits &units = driver->Units;
        TLineJobs &jobs = form->Comm().LineJobs();
        const int lettersBefore = int(unit->Letters.size());
        bool asked = false, played = false;
        QList<char> lettersAtAnswer;
        MsgBox::SetResponder([&](const MsgBox::Request &r) {
            Shown << r.text;
            if (r.text != QLatin1String("Replacing Special Cards ?")) return 0;
            asked = true;
            // The box is open: the unit is back at its door and the line polls.
            EXPECT_FALSE(units.LineHeld);
            EXPECT_FALSE(jobs.Running());
            EXPECT_EQ(unit->Mode, 'C');
            EXPECT_TRUE(ScanningOn);
            EXPECT_TRUE(passesDoor1(yes ? "100011" : "100010")) << log();
            EXPECT_EQ(units.SpecialList, QStringList{"111111"});
            lettersAtAnswer = unit->Letters;
            return yes ? 0 : 1;
        });
        SetModalRunner([&](QDialog &d) {
            auto *window = qobject_cast<TEnrolForm *>(&d);
            if (!window) return 0;
            d.show();
            if (GetParam().Input == Input::Keyboard) {
                d.activateWindow();
                EXPECT_TRUE(PumpUntil([&] { return QGuiApplication::focusWindow() == d.windowHandle(); }, 5000));
                window->DownSpecialBtn->setFocus();
                keyTo(&d, Qt::Key_Space);
            } else {
                clickOn(window->DownSpecialBtn);
            }
            EXPECT_TRUE(PumpUntil([&] { return asked && !jobs.Running() && jobs.Waiting() == 0; }, 60000)) << log();
            EXPECT_EQ(window->SCardList_LB->count(), yes ? 2 : 1);
            played = true;
            d.hide();
            return 0;
        });
        QAction *item = form->findChild<QAction *>(QStringLiteral("UploadTemplates1"));
        ASSERT_NE(item, nullptr);
        item->trigger();
        ASSERT_TRUE(PumpUntil([&] { return played; }, 60000)) << log();
        SetModalRunner(nullptr);
        EXPECT_TRUE(asked);
        // One link period for the reading; nothing went to the unit after the answer.
        EXPECT_TRUE(unit->Letters.mid(lettersBefore).contains('U'));
        EXPECT_EQ(unit->Letters.mid(lettersBefore).last(1), QList<char>{'C'});
        EXPECT_EQ(unit->Letters, lettersAtAnswer);
        EXPECT_EQ(units.SpecialList, yes ? (QStringList{"000042", "777777"}) : QStringList{"111111"});
        EXPECT_EQ(folder.read("SC.dat").split('\n').first().trimmed(), yes ? QByteArray("000042") : QByteArray("111111"));
        EXPECT_TRUE(ScanningOn);
        EXPECT_TRUE(passesDoor1(yes ? "100013" : "100012")) << log();
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, EnrolWindowPolling, ::testing::ValuesIn(kEnrolWindowCases),
                         [](const ::testing::TestParamInfo<EnrolWindowCase> &info) { return std::string(info.param.Name); });

} // namespace
