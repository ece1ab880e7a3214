// Windows opened from the real main window of a polling single station that hold no line
// while they stand open: the access report selection from the Report menu and Locate Card
// Holder from the floor plan's button only read the stored records, and Reindex holds polling
// only while its rebuild runs. Polling goes on while each is open: a holder's record at the
// door is taken and stored meanwhile, and polling is as it was once the window has closed.

#include "LoggedInForm.h"
#include "StationGuard.h"
#include "StoredRows.h"
#include "TestSupport.h"

#include "SimBus.h"
#include "SimController.h"
#include "SimTransport.h"
#include "DeskSim.h"
#include "ModemSim.h"
#include "OperatorInput.h"
#include "StepScript.h"

#include "access/forms/FloorZoneForms.h"
#include "access/forms/LevelForms.h"
#include "access/forms/SysTmrForm.h"
#include "app/ProgramEntry.h"
#include "comm/commands/CardProgress.h"
#include "comm/commands/CardSender.h"
#include "comm/forms/SCSCardForm.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/LineJobs.h"
#include "comm/wire/OVRACommDrv.h"
#include "cards/forms/CardHolderDlg.h"
#include "comm/wire/PollState.h"
#include "console/map/forms/MapForm.h"
#include "core/forms/ReidxForm.h"
#include "devices/deskreader/forms/UX787Form.h"
#include "devices/dialer/forms/DialerForm.h"
#include "core/Globals.h"
#include "core/TypedServices.h"
#include "readers/CarParkWindow.h"
#include "readers/forms/RdrDBForm.h"
#include "reports/forms/LocationForms.h"
#include "console/forms/CarParkForms.h"
#include "platform/MessageBox.h"
#include "platform/forms/ModalDialog.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QGuiApplication>
#include <QApplication>
#include <QLabel>
#include <QDialog>
#include <QPointer>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <functional>
#include <optional>
#include <utility>
#include <QToolButton>

namespace {

// The controllers' serial line with a desk reader beside them on the same port: a frame led
// by the desk reader's address byte (0xD0) goes to the reader, any other to the controllers'
// bus; both answer on the one line. Without a reader every byte goes to the bus.
class TDeskBesideBus : public TSimLine {
public:
    explicit TDeskBesideBus(TSimBus *bus) : bus_(bus)
    {
        bus_->Write = [this](const QByteArray &b) {
            if (Write) Write(b);
        };
    }
    void AttachDesk(TSimLine *desk)
    {
        desk_ = desk;
        desk_->Write = [this](const QByteArray &b) {
            if (Write) Write(b);
        };
    }
    void Feed(const QByteArray &bytes) override
    {
        for (const char c : bytes) {
            if (quint8(c) >= 0x80) toDesk_ = desk_ && quint8(c) == 0xD0;
            (toDesk_ ? desk_ : static_cast<TSimLine *>(bus_))->Feed(QByteArray(1, c));
        }
    }

private:
    TSimBus *bus_;
    TSimLine *desk_ = nullptr;
    bool toDesk_ = false;
};

struct ReadingWindowCase {
    const char *Name;
    const char *Window; // the dialog's class
    void (*Open)(LoggedInForm &form);
};

const ReadingWindowCase kReadingWindowCases[] = {
    {"AccessReportSelection", "TAccRepSelForm",
     [](LoggedInForm &form) {
         QAction *report = form.findChild<QAction *>(QStringLiteral("Report1"));
         ASSERT_NE(report, nullptr);
         ASSERT_TRUE(report->isEnabled());
         report->trigger();
     }},
    {"LocateCardHolder", "TLocateCardHolderForm",
     [](LoggedInForm &form) {
         TMapForm *map = form.Part<TMapForm>();
         ASSERT_NE(map, nullptr);
         auto *locate = map->ToolBar->findChild<QToolButton *>(QStringLiteral("LocatePersonButton"));
         ASSERT_NE(locate, nullptr);
         locate->click();
     }},
};

class ReadingWindowPolling : public ::testing::TestWithParam<ReadingWindowCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.IsOpen());
        controller = &bus.AddController(doorUnit(), QStringLiteral("OV5500"));
        folder.write("Zarvwin.ini", "[Options]\r\nDebug=31\r\nMainScreenMode=1\r\n" + moreOptions() + "[Comm Ports]\r\nCOM5=" + pty.SlavePath().toLocal8Bit() +
                                        "\r\n" + morePorts() + "[Comm Setting]\r\nCommPort=5\r\nOnLine=1\r\n[System Status]\r\nQuery=0\r\n" +
                                        moreSettings());
        MsgBox::SetResponder([this](const MsgBox::Request &r) {
            Shown << r.text;
            return 0;
        });
        form = std::make_unique<LoggedInForm>();
        ASSERT_TRUE(form->FormCreate({QStringLiteral("kamuwin")}));
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into rdrmain (Tag_Name, Logical_Point, Controller_Type, Active, Spare3, Location) "
                                                "values ('DOOR1', :u, 'OV5500', :a, '', 'Hall')"),
                                 {{"u", QString::number(doorUnit())}, {"a", true}}, false));
        ASSERT_TRUE(form->ShowPolling()) << log();
    }
    void TearDown() override
    {
        SetModalRunner(nullptr);
        if (form) form->FreeThemUp();
        form.reset();
        MsgBox::SetResponder(nullptr);
    }
    // What the operator saw of a window a menu entry opened: which windows opened, whether
    // polling was on while it stood open and a holder's record at the door was stored then.
    struct TOpenWindowSeen {
        QStringList Opened;
        bool ScanningWhileOpen = false, StoredWhileOpen = false;
    };
    // Opens the window of a menu entry of the main window, shows it, lets a holder pass the
    // door while it stands open, then does work with it (its own action) while it is open.
    template <class W> TOpenWindowSeen runMenuWindow(const char *action, const std::function<void(W &)> &work)
    {
        TOpenWindowSeen seen;
        SetModalRunner([&](QDialog &d) {
            seen.Opened << QString::fromLatin1(d.metaObject()->className());
            auto *w = qobject_cast<W *>(&d);
            if (!w || seen.Opened.size() > 1) return 0;
            d.show();
            seen.ScanningWhileOpen = ScanningOn;
            seen.StoredWhileOpen = passesDoor1("100001");
            work(*w);
            return 0;
        });
        QAction *entry = form->findChild<QAction *>(QString::fromLatin1(action));
        EXPECT_NE(entry, nullptr) << action;
        if (entry) entry->trigger();
        SetModalRunner(nullptr);
        return seen;
    }
    // More lines of [Comm Ports] ("COMn=path\r\n") for a device of a window under test.
    virtual QByteArray morePorts() const { return {}; }
    // More sections of the edition's settings.
    virtual QByteArray moreSettings() const { return {}; }
    // More lines of [Options] ("Key=value\r\n").
    virtual QByteArray moreOptions() const { return {}; }
    // The unit of the controller at DOOR1.
    virtual int doorUnit() const { return 1; }
    std::string log() const { return folder.logLines().mid(qMax(0, int(folder.logLines().size()) - 40)).join('\n').toStdString(); }
    // A holder at the door: true once the station stored the record.
    bool passesDoor1(const QByteArray &card)
    {
        return StoredOnArrival(form->Db().Database1.DatabaseName, QStringLiteral("DOOR1"),
                               [&] { controller->AddRecord(TSimController::MakeRecord(QDateTime::currentDateTime(), card, '0')); });
    }

    StationGlobalsGuard guard;
    TempProgramFolder folder;
    TSimBus bus;
    TDeskBesideBus line{&bus};
    TSimPty pty{&line};
    TSimController *controller = nullptr;
    std::unique_ptr<LoggedInForm> form;
    QStringList Shown;
};

TEST_P(ReadingWindowPolling, RecordsAreStoredWhileItIsOpen)
{
    const ReadingWindowCase c = GetParam();
    QStringList opened;
    bool scanningWhileOpen = false, storedWhileOpen = false;
    SetModalRunner([&](QDialog &d) {
        opened << QString::fromLatin1(d.metaObject()->className());
        if (opened.size() > 1 || opened.first() != QLatin1String(c.Window)) return 0;
        d.show();
        scanningWhileOpen = ScanningOn;
        storedWhileOpen = passesDoor1("100001");
        d.hide();
        return 0;
    });
    ASSERT_TRUE(ScanningOn);
    ASSERT_NO_FATAL_FAILURE(c.Open(*form));
    SetModalRunner(nullptr);
    EXPECT_EQ(opened.value(0), QLatin1String(c.Window));
    EXPECT_TRUE(scanningWhileOpen);
    EXPECT_TRUE(storedWhileOpen) << log();
    // As it was once it has closed.
    EXPECT_TRUE(PumpUntil([&] { return !form->Comm().LineJobs().Running(); }, 5000));
    EXPECT_TRUE(ScanningOn);
    EXPECT_TRUE(passesDoor1("100002")) << log();
}

// Reindex from the real main window's menu: the window standing open holds nothing, so a
// holder's record at the door is stored meanwhile; its rebuild takes the tables offline and
// holds polling only while it runs; with the window still open, polling is back and the next
// record is stored.
class ReindexWindowPolling : public ReadingWindowPolling {};

TEST_F(ReindexWindowPolling, RecordsAreStoredWhileItStandsOpenAndPollingIsHeldForTheRebuildOnly)
{
    bool scanningInRebuild = false, storedAfterRebuild = false, scanningAfterRebuild = false;
    QString progress;
    ASSERT_TRUE(ScanningOn);
    const TOpenWindowSeen seen = runMenuWindow<TReidxForm>("Reindex1", [&](TReidxForm &f) {
        QObject::connect(f.ProgressEdit, &QLineEdit::textChanged, [&] { scanningInRebuild = scanningInRebuild || ScanningOn; });
        f.Edit1->setText(QStringLiteral("cards.db"));
        f.ReidxButton->click();
        progress = f.ProgressEdit->text();
        scanningAfterRebuild = ScanningOn;
        storedAfterRebuild = passesDoor1("100002");
        f.CloseButton->click();
    });
    EXPECT_EQ(seen.Opened, QStringList{QStringLiteral("TReidxForm")});
    EXPECT_TRUE(seen.ScanningWhileOpen);
    EXPECT_TRUE(seen.StoredWhileOpen) << log();
    EXPECT_FALSE(scanningInRebuild);
    EXPECT_EQ(progress, QStringLiteral("CARDS Reindexed."));
    EXPECT_TRUE(Shown.isEmpty()) << Shown.join('|').toStdString();
    EXPECT_TRUE(scanningAfterRebuild);
    EXPECT_TRUE(storedAfterRebuild) << log();
    EXPECT_TRUE(ScanningOn);
    EXPECT_TRUE(passesDoor1("100003")) << log();
}

// The card holder editor from the real main window's Control menu, with the desk MIFARE
// reader on COM9, a port of its own: the reader polls its line while the editor is open and
// the controllers' port stays with polling, so a holder's record at the door is stored
// meanwhile; a card presented at the reader locates its holder or starts a new one; polling
// is as it was once the editor has closed.
class DeskReaderWindowPolling : public ReadingWindowPolling {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(deskPty.IsOpen());
        ReadingWindowPolling::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into accmain (tag_name) values ('Staff')"), {}, false));
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into cards (staff_number, card_number, name, pin, access_level, floor_access, spare2) "
                                                "values ('S1', '000101', 'Ann', '1234', 'Staff', 'No Acc', ' '), "
                                                "('S2', '000102', 'Bob', '1234', 'Staff', 'No Acc', ' ')"),
                                 {}, false));
    }
    QByteArray morePorts() const override { return "COM9=" + deskPty.SlavePath().toLocal8Bit() + "\r\n"; }
    QByteArray moreSettings() const override { return "[Cards]\r\nUX787Reader=1\r\nUX787CommPort=9\r\n"; }
    // The card holder editor from the Control menu, with the desk reader's window it opens.
    void openEditor(QPointer<TCardHolderDlg> &editor)
    {
        ASSERT_TRUE(ScanningOn);
        QAction *holders = form->findChild<QAction *>(QStringLiteral("Cardholders1"));
        ASSERT_TRUE(holders && holders->isEnabled());
        holders->trigger();
        editor = form->findChild<TCardHolderDlg *>();
        ASSERT_NE(editor, nullptr);
        ASSERT_NE(form->findChild<TUX787Form *>(), nullptr) << "the editor opened the desk reader";
    }
    TDeskSim desk;
    TSimPty deskPty{&desk};
};

TEST_F(DeskReaderWindowPolling, RecordsAreStoredWhileTheEditorIsOpenAndAPresentedCardReachesIt)
{
    QPointer<TCardHolderDlg> editor;
    ASSERT_NO_FATAL_FAILURE(openEditor(editor));
    EXPECT_TRUE(ScanningOn);
    EXPECT_TRUE(passesDoor1("100001")) << log();
    // The reader is asked on its own line; the controllers' port is where polling left it.
    EXPECT_TRUE(PumpUntil([&] { return desk.Requests.size() >= 2; }, 10000));
    EXPECT_EQ(form->Comm().CommDrv1().Port() + 1, 5);
    desk.Card = "000102";
    EXPECT_TRUE(PumpUntil([&] { return editor->StaffEdit->text().trimmed() == "S2"; }, 15000)) << editor->StaffEdit->text().toStdString();
    desk.Card = "000777";
    EXPECT_TRUE(PumpUntil([&] { return editor->StaffEdit->text() == "000777"; }, 15000)) << editor->StaffEdit->text().toStdString();
    EXPECT_TRUE(editor->NameEdit->text().contains("000777"));
    desk.Card.clear();
    EXPECT_TRUE(passesDoor1("100002")) << log();
    QMetaObject::invokeMethod(editor, "close");
    EXPECT_TRUE(PumpUntil([&] { return editor.isNull() || !editor->isVisible(); }, 5000));
    EXPECT_TRUE(PumpUntil([&] { return form->findChild<TUX787Form *>() == nullptr; }, 5000));
    EXPECT_TRUE(ScanningOn);
    EXPECT_EQ(form->Comm().CommDrv1().Port() + 1, 5);
    EXPECT_TRUE(passesDoor1("100003")) << log();
}

// The card holder editor from the real main window's Control menu, with the desk MIFARE
// reader on COM5, the controllers' own port (the controller at DOOR1 is unit 2, the reader
// answers the address of unit 1): each read of the reader is a job on the controllers' line
// that takes the port for its one exchange, so polling goes on while the editor is open and
// a holder's record at the door is stored between two reads; a card presented at the reader
// still locates its holder or starts a new one, and a command given meanwhile reaches its
// controller.
class DeskReaderOnBusPortPolling : public DeskReaderWindowPolling {
protected:
    void SetUp() override
    {
        line.AttachDesk(&desk);
        DeskReaderWindowPolling::SetUp();
    }
    QByteArray moreSettings() const override { return "[Cards]\r\nUX787Reader=1\r\nUX787CommPort=5\r\n[Comm Setting]\r\nCommSwitchDelayMSec=50\r\n"; }
    int doorUnit() const override { return 2; }
    int controllerFrames(const QByteArray &command) const
    {
        int n = 0;
        for (const QByteArray &f : bus.AllFrames) n += f.mid(1, 2) == command;
        return n;
    }
    // A pulse open from the main window by input: its windows open between two exchanges of
    // the reader (one opened inside an exchange's wait would stand over that exchange until
    // it closed), its Send is pressed while an exchange holds the line and sendNow says so,
    // pressed being told the controller's pulse opens before it. Returns once the controller
    // has it and seen says the test's watch has looked.
    void pulseOpenDuringAnExchange(operator_input::Input input, const std::function<bool()> &sendNow,
                                   const std::function<void(int opensBefore)> &pressed, const std::function<bool()> &seen)
    {
        const int opensBefore = controllerFrames("PR");
        QList<TStepScript::Step> steps = operator_input::pulseOpen(form.get(), input);
        ASSERT_FALSE(steps.isEmpty());
        if (input == operator_input::Input::Keyboard) {
            // Alt+O clicks "Pulse Open" a tenth of a second later, from the button's own timer,
            // by when a read may hold the line: the operator tabs to the button and presses
            // Space instead, which clicks it as the key comes up.
            ASSERT_GE(steps.size(), 2);
            steps[steps.size() - 2].act = [] {
                auto *commands = operator_input::modal<TReaderCommandForm>();
                for (int i = 0; i < 20 && commands->focusWidget() != commands->PulseButton; ++i)
                    operator_input::keyTo(commands, Qt::Key_Tab);
                ASSERT_EQ(commands->focusWidget(), commands->PulseButton);
                operator_input::keyTo(commands, Qt::Key_Space);
            };
        }
        TLineJobs &jobs = form->Comm().LineJobs();
        for (qsizetype i = 0; i + 1 < steps.size(); ++i) {
            const auto ready = steps[i].ready;
            steps[i].ready = [&jobs, ready] { return !jobs.Running() && ready(); };
        }
        const TStepScript::Step send = steps.last();
        steps.last() = TStepScript::Step{[&jobs, send, sendNow] { return send.ready() && jobs.Running() && sendNow(); },
                                         [send, pressed, opensBefore] {
                                             pressed(opensBefore);
                                             send.act();
                                         }};
        TStepScript script;
        script.Run(steps);
        ASSERT_TRUE(PumpUntil([&] { return script.Done() && seen() && controllerFrames("PR") > opensBefore && !QApplication::activeModalWidget(); },
                              30000))
            << log();
        EXPECT_EQ(controllerFrames("PR"), opensBefore + 1);
    }
};

TEST_F(DeskReaderOnBusPortPolling, RecordsAreStoredAndACommandGoesBetweenTwoReadsWhileTheEditorIsOpen)
{
    QPointer<TCardHolderDlg> editor;
    ASSERT_NO_FATAL_FAILURE(openEditor(editor));
    EXPECT_TRUE(ScanningOn);
    // The reader is read, and the controller polled, turn about.
    EXPECT_TRUE(PumpUntil([&] { return desk.Requests.size() >= 3; }, 15000)) << log();
    const qsizetype readsBefore = desk.Requests.size();
    EXPECT_TRUE(passesDoor1("100001")) << log();
    EXPECT_TRUE(PumpUntil([&] { return desk.Requests.size() >= readsBefore + 2; }, 15000)) << log();
    // A pulse open given on the line meanwhile reaches the controller in its turn.
    bool opened = false;
    const int opensBefore = controllerFrames("PR");
    form->Comm().LineJobs().Submit(QStringLiteral("pulse open"), [&] {
        const TReaderTarget door = TReaderTarget::One(QStringLiteral("DOOR1"));
        opened = form->Commands().Send_Command(13, door);
        return opened;
    });
    EXPECT_TRUE(PumpUntil([&] { return opened; }, 15000)) << log();
    EXPECT_EQ(controllerFrames("PR"), opensBefore + 1);
    // A presented card still reaches the editor: its holder, then a new one.
    desk.Card = "000102";
    EXPECT_TRUE(PumpUntil([&] { return editor->StaffEdit->text().trimmed() == "S2"; }, 15000)) << editor->StaffEdit->text().toStdString();
    desk.Card = "000777";
    EXPECT_TRUE(PumpUntil([&] { return editor->StaffEdit->text() == "000777"; }, 15000)) << editor->StaffEdit->text().toStdString();
    desk.Card.clear();
    EXPECT_TRUE(passesDoor1("100002")) << log();
    // No frame of the controllers reached the reader, nor one of the reader the controllers.
    for (const QByteArray &r : std::as_const(desk.Requests))
        EXPECT_TRUE(r.startsWith("QA") || r.startsWith("TZ")) << r.toStdString();
    QMetaObject::invokeMethod(editor, "close");
    EXPECT_TRUE(PumpUntil([&] { return editor.isNull() || !editor->isVisible(); }, 5000));
    EXPECT_TRUE(PumpUntil([&] { return form->findChild<TUX787Form *>() == nullptr; }, 5000));
    EXPECT_TRUE(PumpUntil([&] { return !form->Comm().LineJobs().Running(); }, 5000));
    const qsizetype readsAtClose = desk.Requests.size();
    EXPECT_TRUE(ScanningOn);
    EXPECT_EQ(form->Comm().CommDrv1().Port() + 1, 5);
    EXPECT_TRUE(passesDoor1("100003")) << log();
    EXPECT_EQ(desk.Requests.size(), readsAtClose);
}

// The same with the desk reader silent (switched off, its cable out): a read on the
// controllers' port at which nothing at all comes within its first wait gives the line back,
// its request going again at the next turn within the time-out it began with. So the
// controller is polled while a request still waits out its time-out, and a pulse open given
// from the main window while a read holds the port, by keyboard and by mouse, reaches the
// controller before that request's time-out has run out.
TEST_F(DeskReaderOnBusPortPolling, ASilentReaderGivesTheLineBackBetweenItsTurns)
{
    desk.Silent = true;
    QPointer<TCardHolderDlg> editor;
    ASSERT_NO_FATAL_FAILURE(openEditor(editor));
    QPointer<TUX787Form> reader = form->findChild<TUX787Form *>();
    ASSERT_NE(reader, nullptr);
    // Follows the reader's request in hand: its count only falls while it waits, so a count
    // that rose, or no request waiting, means the one followed has ended.
    struct TRequestWatch {
        int last = 0;
        bool followed = false, ended = false;
        void Follow(int count)
        {
            last = count;
            followed = true;
            ended = false;
        }
        void See(bool waiting, int count)
        {
            if (!followed) return;
            if (!waiting || count > last) ended = true;
            last = count;
        }
    } request;
    const auto fresh = [&] { return reader && reader->Reader.Waiting() && reader->Reader.TimeOut() >= TDeskReader::TimeOutTicks - 4; };
    int opensAt = -1;
    bool endedAtOpen = true, followNext = true;
    qsizetype framesAtRequest = 0, asksAtRequest = 0;
    // Looked at every few milliseconds, also while a read waits inside its job.
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!reader) return;
        if (followNext && fresh()) {
            followNext = false;
            request.Follow(reader->Reader.TimeOut());
            framesAtRequest = bus.AllFrames.size();
            asksAtRequest = desk.Requests.size();
        }
        request.See(reader->Reader.Waiting(), reader->Reader.TimeOut());
        if (opensAt >= 0 && controllerFrames("PR") > opensAt) {
            endedAtOpen = request.ended;
            opensAt = -1;
        }
    });
    watch.start();

    // Polls go between two turns of one request.
    ASSERT_TRUE(PumpUntil([&] { return !followNext; }, 15000)) << log();
    EXPECT_TRUE(PumpUntil([&] { return request.ended || bus.AllFrames.size() >= framesAtRequest + 2; }, 15000)) << log();
    EXPECT_FALSE(request.ended) << "the controller was not polled while the reader's request waited";
    EXPECT_TRUE(PumpUntil([&] { return request.ended || desk.Requests.size() > asksAtRequest; }, 15000)) << log();
    EXPECT_FALSE(request.ended) << "the request was not asked again within its time-out";

    for (const operator_input::Input input : {operator_input::Input::Keyboard, operator_input::Input::Mouse}) {
        SCOPED_TRACE(input == operator_input::Input::Keyboard ? "keyboard" : "mouse");
        // Send is pressed while a read holds the port, its request just gone out.
        ASSERT_NO_FATAL_FAILURE(pulseOpenDuringAnExchange(
            input, fresh,
            [&](int opensBefore) {
                request.Follow(reader->Reader.TimeOut());
                endedAtOpen = true;
                opensAt = opensBefore;
            },
            [&] { return opensAt < 0; }));
        EXPECT_FALSE(endedAtOpen) << "the pulse open waited for the silent reader's time-out";
    }
    // The reader still gives a request up once its whole time-out has run out.
    EXPECT_TRUE(PumpUntil([&] { return reader && reader->StatusPanel->text() == QLatin1String("Time Out"); }, 15000))
        << (reader ? reader->StatusPanel->text().toStdString() : std::string());
    watch.stop();
    // The last command's box comes once its job has let go of the line.
    PumpUntil([&] { return Shown.filter(QStringLiteral("Success")).size() >= 2; }, 30000);
    EXPECT_EQ(Shown.filter(QStringLiteral("Success")).size(), 2) << Shown.join('|').toStdString();
    for (const QByteArray &r : std::as_const(desk.Requests)) EXPECT_TRUE(r.startsWith("QA") || r.startsWith("TZ")) << r.toStdString();
}

// The pulse open's window opened by the operator, by Alt+O and by a click, while a read of the
// silent reader holds the controllers' port: the window stands beside the read, not over it.
// With the window still open the read ends, its port goes back to the bus and the line is
// free, so a pulse open from another source reaches the controller then; the operator's own
// Send, pressed after, reaches it too.
TEST_F(DeskReaderOnBusPortPolling, APulseWindowOpenedDuringAReadLeavesTheLineFreeWhileItStandsOpen)
{
    desk.Silent = true;
    QPointer<TCardHolderDlg> editor;
    ASSERT_NO_FATAL_FAILURE(openEditor(editor));
    QPointer<TUX787Form> reader = form->findChild<TUX787Form *>();
    ASSERT_NE(reader, nullptr);
    TLineJobs &jobs = form->Comm().LineJobs();
    // A read holds the line, its request just gone out.
    const auto readHolds = [&] {
        return reader && jobs.Running() && reader->Reader.Waiting() && reader->Reader.TimeOut() >= TDeskReader::TimeOutTicks - 4;
    };
    ASSERT_TRUE(PumpUntil([&] { return desk.Requests.size() >= 2; }, 15000)) << log();
    // A window left standing over a read would hold the line for good: it is closed at a bound
    // so that the test fails instead of waiting below it.
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [] {
        for (int i = 0; i < 5; ++i)
            if (QDialog *d = qobject_cast<QDialog *>(QApplication::activeModalWidget())) d->reject();
    });
    // Looked at every few milliseconds, also inside a read's wait: whether a read held the line
    // when the pulse window first showed.
    std::optional<bool> readAtOpen;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!readAtOpen && operator_input::modal<TRdrPopenForm>()) readAtOpen = jobs.Running() && reader && reader->Reader.Waiting();
    });
    watch.start();
    for (const operator_input::Input input : {operator_input::Input::Keyboard, operator_input::Input::Mouse}) {
        SCOPED_TRACE(input == operator_input::Input::Keyboard ? "keyboard" : "mouse");
        const int opensBefore = controllerFrames("PR");
        QList<TStepScript::Step> steps = operator_input::controllersWindow(form.get(), input);
        ASSERT_FALSE(steps.isEmpty());
        // The menus between two reads; the pulse window's button pressed while a read holds
        // the port (by Alt+O the button clicks a tenth of a second later, from its own timer).
        for (TStepScript::Step &step : steps) {
            const auto ready = step.ready;
            step.ready = [&jobs, ready] { return !jobs.Running() && ready(); };
        }
        bool readAtPress = false;
        if (input == operator_input::Input::Keyboard)
            steps << TStepScript::Step{[&] { return operator_input::keyboardModal<TReaderCommandForm>() != nullptr && readHolds(); },
                                       [&] {
                                           readAtPress = readHolds();
                                           operator_input::keyTo(operator_input::modal<TReaderCommandForm>(), Qt::Key_O, Qt::AltModifier);
                                       }};
        else
            steps << TStepScript::Step{[&] { return operator_input::modal<TReaderCommandForm>() != nullptr && readHolds(); },
                                       [&] {
                                           readAtPress = readHolds();
                                           operator_input::clickOn(operator_input::modal<TReaderCommandForm>()->PulseButton);
                                       }};
        // With the pulse window open: the read ends and the line is free, a pulse open from
        // another source reaches the controller, then the operator's own Send.
        bool freeWhileOpen = false, opened = false, openWhenSent = false;
        steps << TStepScript::Step{[&] { return operator_input::modal<TRdrPopenForm>() != nullptr && !jobs.Running(); }, [&] {
                                       freeWhileOpen = operator_input::modal<TRdrPopenForm>() != nullptr;
                                       jobs.Submit(QStringLiteral("pulse open"), [&] {
                                           opened = form->Commands().Send_Command(13, TReaderTarget::One(QStringLiteral("DOOR1")));
                                           openWhenSent = operator_input::modal<TRdrPopenForm>() != nullptr;
                                           return opened;
                                       });
                                   }};
        steps << TStepScript::Step{[&] { return opened && operator_input::modal<TRdrPopenForm>() != nullptr; }, [input] {
                                       TRdrPopenForm *pulse = operator_input::modal<TRdrPopenForm>();
                                       if (input == operator_input::Input::Keyboard) operator_input::keyTo(pulse, Qt::Key_N, Qt::AltModifier);
                                       else operator_input::clickOn(pulse->SendButton);
                                   }};
        readAtOpen.reset();
        bound.start(90000);
        TStepScript script;
        script.Run(steps);
        EXPECT_TRUE(PumpUntil([&] { return script.Done() && controllerFrames("PR") == opensBefore + 2 && !QApplication::activeModalWidget(); },
                              120000))
            << "step " << script.Next() << " of " << script.Count() << "\n"
            << log();
        EXPECT_TRUE(readAtPress);
        EXPECT_TRUE(readAtOpen.value_or(false)) << "the pulse window opened between two reads";
        EXPECT_TRUE(freeWhileOpen) << "the read stood below the pulse window until it closed";
        EXPECT_TRUE(opened);
        EXPECT_TRUE(openWhenSent) << "the pulse open reached the controller only once the window had closed";
        EXPECT_EQ(controllerFrames("PR"), opensBefore + 2);
        bound.stop();
    }
    watch.stop();
    // The last command's box comes once its job has let go of the line.
    PumpUntil([&] { return Shown.filter(QStringLiteral("Success")).size() >= 2; }, 30000);
    EXPECT_EQ(Shown.filter(QStringLiteral("Success")).size(), 2) << Shown.join('|').toStdString();
    for (const QByteArray &r : std::as_const(desk.Requests)) EXPECT_TRUE(r.startsWith("QA") || r.startsWith("TZ")) << r.toStdString();
}

// Work on the line that the operator gave from a window of the real main window (a timer's
// download after its save, the card window's rectify of the failed cards) while the
// controller holds its answer: the operator opens another window by keyboard meanwhile, the
// controller answers, and the work ends with that window still open: its outcome is logged
// then, the line is free and a pulse open from another source reaches the controller while
// the window stands open.
class WorkBesideAWindow : public ReadingWindowPolling {
protected:
    // Long enough for the operator to open a window while the controller holds its answer.
    QByteArray moreSettings() const override { return "[Comm Setting]\r\nCommTimeOut10ms=500\r\n"; }
    void SetUp() override
    {
        ReadingWindowPolling::SetUp();
        if (HasFatalFailure()) return;
        bus.Holding = [this](const QByteArray &) { held = true; };
        QObject::connect(&bound, &QTimer::timeout, [] {
            for (int i = 0; i < 5; ++i)
            if (QDialog *d = qobject_cast<QDialog *>(QApplication::activeModalWidget())) d->reject();
        });
        bound.setSingleShot(true);
    }
    void TearDown() override
    {
        script.Stop();
        bound.stop();
        ReadingWindowPolling::TearDown();
    }
    int framesTo(int unit, const QByteArray &command) const
    {
        int n = 0;
        // A controller's frame opens with 0xD0 + its unit - 1.
        for (const QByteArray &f : bus.AllFrames) n += f.mid(1, 2) == command && quint8(f.at(0)) - 0xD0 + 1 == unit;
        return n;
    }
    bool logHas(const QString &text) const { return folder.logLines().join('\n').contains(text); }
    // The last lines of the log but the poll cycle's own.
    std::string workLog() const
    {
        QStringList lines;
        for (const QString &l : folder.logLines())
            if (!l.contains(QLatin1String("Poll - OK")) && !l.contains(QLatin1String("Scan DOOR1"))) lines << l;
        return lines.mid(qMax(0, int(lines.size()) - 60)).join('\n').toStdString();
    }
    // Setup > Timers by keyboard, the first start of timer "Day" set to the digits typed and
    // saved by Alt+U.
    QList<TStepScript::Step> saveTimerByKeys(const char *digits)
    {
        using operator_input::keyTo;
        QList<TStepScript::Step> s = timersWindowByKeys();
        s << TStepScript::Step{[] { return operator_input::keyboardModal<TSysTmrForm>() != nullptr; }, [digits] {
                                   TSysTmrForm *f = operator_input::modal<TSysTmrForm>();
                                   keyTo(f, Qt::Key_Home, Qt::ControlModifier);
                                   for (int i = 0; i < 40 && f->CurrentTag() != QLatin1String("Day"); ++i) keyTo(f, Qt::Key_Down);
                                   keyTo(f, Qt::Key_Tab);
                                   keyTo(f, Qt::Key_Tab);
                                   keyTo(f, Qt::Key_Home);
                                   for (const char *d = digits; *d; ++d) keyTo(f, Qt::Key(Qt::Key_0 + (*d - '0')));
                                   keyTo(f, Qt::Key_U, Qt::AltModifier);
                               }};
        return s;
    }
    // Setup > Timers by keyboard from the main window.
    QList<TStepScript::Step> timersWindowByKeys()
    {
        using operator_input::keyTo;
        const auto popup = [] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()); };
        QList<TStepScript::Step> s;
        s << TStepScript::Step{[] { return QApplication::activeModalWidget() == nullptr; }, [this] { form->activateWindow(); }};
        s << TStepScript::Step{[this] { return QGuiApplication::focusWindow() == form->windowHandle(); },
                               [this] { keyTo(form.get(), Qt::Key_S, Qt::AltModifier); }};
        s << TStepScript::Step{[popup] { return popup() != nullptr; }, [popup] {
                                   if (!popup()->activeAction()) keyTo(popup(), Qt::Key_Down);
                                   keyTo(popup(), Qt::Key_Return);
                               }};
        return s;
    }
    // Once the work has ended with a window of kind W still open and the line free: a pulse
    // open given on the line from another source (opened once the controller has it, with
    // whether the window was still open then), then the window closed by Escape.
    template <class W> QList<TStepScript::Step> pulseWhileOpen(const std::function<bool()> &workEnded)
    {
        QList<TStepScript::Step> s;
        s << TStepScript::Step{[this, workEnded] {
                                   return operator_input::modal<W>() != nullptr && workEnded() && !form->Comm().LineJobs().Running();
                               },
                               [this] {
                                   endedWhileOpen = operator_input::modal<W>() != nullptr;
                                   form->Comm().LineJobs().Submit(QStringLiteral("pulse open"), [this] {
                                       opened = form->Commands().Send_Command(13, TReaderTarget::One(QStringLiteral("DOOR1")));
                                       openWhenSent = operator_input::modal<W>() != nullptr;
                                       return opened;
                                   });
                               }};
        s << TStepScript::Step{[this] { return opened; }, [] {
                                   if (W *w = operator_input::modal<W>()) operator_input::keyTo(w, Qt::Key_Escape);
                               }};
        return s;
    }
    void expectPulseWhileOpen()
    {
        EXPECT_TRUE(endedWhileOpen) << "the work ended only once the window had closed";
        EXPECT_TRUE(opened);
        EXPECT_TRUE(openWhenSent) << "the pulse open reached the controller only once the window had closed";
        EXPECT_EQ(framesTo(1, "PR"), 1);
    }
    bool endedWhileOpen = false, opened = false, openWhenSent = false;

    bool held = false;
    // A window left standing over the work would hold it for good: every window is closed at
    // this bound so that the test fails instead of waiting below it.
    QTimer bound;
    TStepScript script;
};

class TimerDownloadBesideAWindow : public WorkBesideAWindow {
protected:
    void SetUp() override
    {
        WorkBesideAWindow::SetUp();
        if (HasFatalFailure()) return;
        // DOOR1 and DOOR2 hold the timer; DOOR2 (unit 3) is not on the line and never answers.
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into timers (Tag_Name, StartTimer1, EndTimer1, StartTimer2, EndTimer2) "
                                                "values ('Day', '08:00', '18:00', '00:00', '00:00')"),
                                 {}, false));
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into rdrmain (Tag_Name, Logical_Point, Controller_Type, Active, Spare3, Location) "
                                                "values ('DOOR2', '3', 'OV5500', :a, '', 'Yard')"),
                                 {{"a", true}}, false));
        // The timer in the first slot, the never-open one in every other.
        QString timers = QStringLiteral("Timer0='Day'");
        for (int i = 1; i < 24; ++i) timers += QStringLiteral(", Timer%1='No Entry'").arg(i);
        ASSERT_TRUE(form->RunSQL(QStringLiteral("update rdrmain set ") + timers, {}, false));
        bus.HeldCommands << "ST";
    }
};

// The timer saved by keyboard; its download waits for DOOR1's answer while the operator closes
// the timer window and opens it again. The controller answers: the download goes on to DOOR2,
// which never answers, and ends with the timer window still open, its outcome (DOOR2 failed)
// in the log. The line is free then and a pulse open reaches the controller meanwhile.
TEST_F(TimerDownloadBesideAWindow, EndsWhileAnotherWindowIsOpenAndLogsWhichReadersItFailed)
{
    bool reopened = false;
    const QString outcome = QStringLiteral("<TimeModel> timer download Day failed at: DOOR2");
    QList<TStepScript::Step> steps = saveTimerByKeys("0700");
    steps << TStepScript::Step{[this] { return held && operator_input::modal<TSysTmrForm>() != nullptr; },
                               [] { operator_input::keyTo(operator_input::modal<TSysTmrForm>(), Qt::Key_Escape); }};
    steps << timersWindowByKeys();
    steps << TStepScript::Step{[] { return operator_input::keyboardModal<TSysTmrForm>() != nullptr; }, [&] {
                                   reopened = true;
                                   bus.ReleaseHeld();
                               }};
    steps << pulseWhileOpen<TSysTmrForm>([&] { return logHas(outcome); });
    bound.start(120000);
    script.Run(steps);
    EXPECT_TRUE(PumpUntil([&] { return script.Done() && !QApplication::activeModalWidget(); }, 150000))
        << "step " << script.Next() << " of " << script.Count() << "\n"
        << workLog();
    EXPECT_TRUE(reopened);
    EXPECT_TRUE(logHas(outcome)) << workLog();
    expectPulseWhileOpen();
    // The saved timer went to DOOR1 once, and was tried at DOOR2.
    const auto savedTimer = [&](int unit) {
        int n = 0;
        for (const QByteArray &f : bus.AllFrames) n += f.mid(1, 2) == "ST" && quint8(f.at(0)) - 0xD0 + 1 == unit && f.contains("0107001800");
        return n;
    };
    EXPECT_EQ(savedTimer(1), 1);
    EXPECT_GE(savedTimer(3), 1);
    EXPECT_EQ(folder.logLines().filter(QStringLiteral("<TimeModel> timer download Day")).size(), 1) << workLog();
}

// A service manager's stop while the download waits for DOOR1's answer, the timer window still
// open: the download ends there, DOOR2 is never sent to and nothing reaches the line after the
// stop; the log tells the download was ended by the stop.
TEST_F(TimerDownloadBesideAWindow, AStopWhileItWaitsEndsIt)
{
    qsizetype framesAtStop = -1;
    QList<TStepScript::Step> steps = saveTimerByKeys("0730");
    steps << TStepScript::Step{[this] { return held; }, [&] {
                                   framesAtStop = bus.AllFrames.size();
                                   StopAskedBySystem(*form, SIGTERM);
                                   form->QuitWhenClosed = false;
                               }};
    // The program's quit would end the timer window's loop; here the test closes it.
    steps << TStepScript::Step{[this] { return !form->isVisible(); }, [] {
                                   if (QDialog *d = qobject_cast<QDialog *>(QApplication::activeModalWidget())) d->reject();
                               }};
    bound.start(120000);
    script.Run(steps);
    ASSERT_TRUE(PumpUntil([&] { return !form->isVisible(); }, 60000)) << workLog();
    PumpFor(300);
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(logHas(QStringLiteral("<TimeModel> timer download Day ended by the station's stop"))) << workLog();
    EXPECT_TRUE(logHas(QStringLiteral("Manager Ended."))) << workLog();
    EXPECT_EQ(framesTo(3, "ST"), 0);
    EXPECT_EQ(bus.AllFrames.size(), framesAtStop);
}

// The card window's rectify of a card that failed, by a double-click on its "Successful:":
// the controller holds its answer to the removal while the operator opens the controllers'
// window by keyboard; once it answers the card is sent again and the rectify ends with that
// window still open, and a pulse open from another source reaches the controller then.
TEST_F(WorkBesideAWindow, TheRectifyEndsWhileTheControllersWindowIsOpen)
{
    ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into cards (staff_number, card_number, name, access_level) values ('S9', '100999', "
                                            "'Failed Once', 'No Acc')"),
                             {}, false));
    TCardProgress &progress = form->Commands().Cards().Progress;
    progress.AddLines(QStringLiteral("DOOR1 : Failed to Install : 100999"));
    progress.Show(true);
    TSCSCardForm *cardWindow = form->SCSCardForm;
    ASSERT_NE(cardWindow, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return cardWindow->isVisible(); }, 10000));
    bus.HeldCommands << "DC";
    const auto cardFrames = [&](const QByteArray &command) {
        int n = 0;
        for (const QByteArray &f : bus.AllFrames) n += f.mid(1, 2) == command && f.contains("100999");
        return n;
    };
    bool released = false;
    QList<TStepScript::Step> steps;
    steps << TStepScript::Step{[] { return true; }, [&] {
                                   QLabel *successful = cardWindow->Labels[3];
                                   QTest::mouseDClick(cardWindow->windowHandle(), Qt::LeftButton, {},
                                                      successful->mapTo(cardWindow, successful->rect().center()));
                               }};
    steps << TStepScript::Step{[this] { return held; }, [this] { form->activateWindow(); }};
    steps << operator_input::controllersWindow(form.get(), operator_input::Input::Keyboard);
    steps << TStepScript::Step{[] { return operator_input::keyboardModal<TReaderCommandForm>() != nullptr; }, [&] {
                                   released = true;
                                   bus.ReleaseHeld();
                               }};
    steps << pulseWhileOpen<TReaderCommandForm>([&] { return logHas(QStringLiteral("Install OK")); });
    bound.start(120000);
    script.Run(steps);
    EXPECT_TRUE(PumpUntil([&] { return script.Done() && !QApplication::activeModalWidget(); }, 150000))
        << "step " << script.Next() << " of " << script.Count() << "\n"
        << workLog();
    EXPECT_TRUE(released);
    expectPulseWhileOpen();
    // The card is taken off the reader and sent again: for a holder with no access there, as
    // a removal.
    EXPECT_EQ(cardFrames("DC"), 2);
    EXPECT_EQ(cardFrames("AC"), 0);
    EXPECT_TRUE(Shown.filter(QStringLiteral("LINE BUSY")).isEmpty()) << Shown.join('|').toStdString();
}

// A car park controller's full-sign command from its dialog: the controller holds its answer
// while the operator closes the dialog and opens the controllers' window by keyboard; once it
// answers the command ends with that window still open, its outcome logged, and a pulse open
// from another source reaches the controller then.
TEST_F(WorkBesideAWindow, ACarParkCommandEndsWhileTheControllersWindowIsOpen)
{
    // The car park's controller answers as unit 1; it is not polled.
    ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into rdrmain (Tag_Name, Logical_Point, Controller_Type, Active, Spare3, Location) "
                                            "values ('PARK1', '1', 'PD4000', :a, '', 'Gate')"),
                             {{"a", true}}, false));
    ICarParkWindow *carPark = Service<ICarParkWindow>();
    ASSERT_NE(carPark, nullptr);
    bus.HeldCommands << "CF";
    const QString outcome = QStringLiteral("Line: car park PARK1 command 21 carried out");
    bool released = false;
    QList<TStepScript::Step> steps;
    steps << TStepScript::Step{[] { return true; }, [carPark] { carPark->OpenCarParkForm(QStringLiteral("PARK1")); }};
    steps << TStepScript::Step{[] { return operator_input::modal<TCarParkForm>() != nullptr; },
                               [] { operator_input::clickOn(operator_input::modal<TCarParkForm>()->Button1); }};
    steps << TStepScript::Step{[this] { return held && operator_input::modal<TCarParkForm>() != nullptr; },
                               [] { operator_input::keyTo(operator_input::modal<TCarParkForm>(), Qt::Key_Escape); }};
    steps << TStepScript::Step{[] { return !QApplication::activeModalWidget(); }, [this] { form->activateWindow(); }};
    steps << operator_input::controllersWindow(form.get(), operator_input::Input::Keyboard);
    steps << TStepScript::Step{[] { return operator_input::keyboardModal<TReaderCommandForm>() != nullptr; }, [&] {
                                   released = true;
                                   bus.ReleaseHeld();
                               }};
    steps << pulseWhileOpen<TReaderCommandForm>([&] { return logHas(outcome); });
    bound.start(120000);
    script.Run(steps);
    EXPECT_TRUE(PumpUntil([&] { return script.Done() && !QApplication::activeModalWidget(); }, 150000))
        << "step " << script.Next() << " of " << script.Count() << "\n"
        << workLog();
    EXPECT_TRUE(released);
    EXPECT_TRUE(logHas(outcome)) << workLog();
    expectPulseWhileOpen();
    EXPECT_EQ(framesTo(1, "CF"), 1);
    EXPECT_TRUE(Shown.filter(QStringLiteral("LINE BUSY")).isEmpty()) << Shown.join('|').toStdString();
}

// A level editor's send, the floor plan's door commands and the car park dialog, each from the
// real main window as the operator gives them. For the sends, DOOR1 holds its answer until a
// message box stands over the main window; once it answers, the send ends with the box still
// open, and a pulse open from another source reaches the controller then.
class CommandBehindABox : public WorkBesideAWindow {
protected:
    // Once held says the controller keeps its answer: a message box over the windows; once it
    // has the keyboard, the controller answers; once ended and the line is free, a pulse open
    // from another source, then the box closed. inHandAtBox: whether the send held the line
    // when the box came.
    QList<TStepScript::Step> boxOverTheHeldSend(const std::function<bool()> &ended)
    {
        QList<TStepScript::Step> s;
        s << TStepScript::Step{[this] { return held; }, [this] {
                                   inHandAtBox = form->Comm().LineJobs().Running();
                                   QMessageBox message(QMessageBox::Information, QStringLiteral("Station"), QStringLiteral("A message for the operator"));
                                   ShowModal(message);
                               }};
        s << TStepScript::Step{[] { return operator_input::keyboardModal<QMessageBox>() != nullptr; }, [this] { bus.ReleaseHeld(); }};
        s << pulseWhileOpen<QMessageBox>(ended);
        return s;
    }
    // Runs steps to their end and every window closed; false (with the step it stood at) when
    // they did not end within the bound.
    ::testing::AssertionResult runToEnd(QList<TStepScript::Step> steps)
    {
        held = false;
        endedWhileOpen = opened = openWhenSent = false;
        bound.start(120000);
        // A step's failed assertion closes the windows, as the bound does.
        QTimer failed;
        QObject::connect(&failed, &QTimer::timeout, [&] {
            if (HasFatalFailure() && bound.isActive()) {
                bound.stop();
                bound.start(0);
            }
        });
        failed.start(100);
        script.Run(std::move(steps));
        // A step's failed assertion ends the wait.
        const bool done = PumpUntil([&] { return (script.Done() && !QApplication::activeModalWidget()) || HasFatalFailure(); }, 150000) &&
                          !HasFatalFailure();
        bound.stop();
        if (done) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "step " << script.Next() << " of " << script.Count() << "\n" << workLog();
    }
    // Whether the last send ended while the box stood and the line was free then.
    void expectEndedBehindTheBox(int pulsesBefore)
    {
        EXPECT_TRUE(inHandAtBox) << "the box opened before the send had the line";
        EXPECT_TRUE(endedWhileOpen) << "the send ended only once the box had closed";
        EXPECT_TRUE(opened);
        EXPECT_TRUE(openWhenSent) << "the pulse open reached the controller only once the box had closed";
        EXPECT_EQ(framesTo(1, "PR"), pulsesBefore + 1);
        EXPECT_TRUE(Shown.filter(QStringLiteral("LINE BUSY")).isEmpty()) << Shown.join('|').toStdString();
    }
    QMenu *popup() const { return qobject_cast<QMenu *>(QApplication::activePopupWidget()); }
    // The floor plan on the main screen with one icon, the reader tag's.
    void placeOnTheMap(const QString &tag)
    {
        map = form->Part<TMapForm>();
        ASSERT_NE(map, nullptr);
        for (const char *sql : {"delete from flrdet", "delete from flrplan", "insert into flrplan (tag_name, Filename) values ('A', 'a.bmp')",
                                "insert into flrdet (Tag_Name, Point_Tag, Point_Type, State, Fp_x, Fp_y) values ('A', :t, 'Reader', 'NORMAL', 40, 50)"})
            ASSERT_TRUE(form->RunSQL(QString::fromLatin1(sql), {{"t", tag}}, false)) << sql;
        map->Model().LoadPlans();
        map->UpdateFloorPlan();
        ASSERT_TRUE(PumpUntil([&] { return map->UnitImage[0]->isVisible(); }, 10000));
    }
    TMapForm *map = nullptr;
    // A main menu's entry by keyboard (Alt+letter, then arrows to the entry) or by mouse.
    QList<TStepScript::Step> menuEntry(Qt::Key letter, const char *menu, const char *entry, operator_input::Input input)
    {
        using operator_input::keyTo;
        QList<TStepScript::Step> s;
        s << TStepScript::Step{[] { return QApplication::activeModalWidget() == nullptr; }, [this] { form->activateWindow(); }};
        if (input == operator_input::Input::Keyboard) {
            s << TStepScript::Step{[this] { return QGuiApplication::focusWindow() == form->windowHandle(); },
                                   [this, letter] { keyTo(form.get(), letter, Qt::AltModifier); }};
            s << TStepScript::Step{[this] { return popup() != nullptr; }, [this, entry] {
                                       QMenu *m = popup();
                                       for (int i = 0; i < 30 && (!m->activeAction() || m->activeAction()->objectName() != QLatin1String(entry)); ++i)
                                           keyTo(m, Qt::Key_Down);
                                       keyTo(m, Qt::Key_Return);
                                   }};
        } else {
            s << TStepScript::Step{[] { return true; }, [this, menu] {
                                       QMenuBar *bar = form->menuBar();
                                       QAction *a = form->findChild<QAction *>(QLatin1String(menu));
                                       ASSERT_NE(a, nullptr) << menu;
                                       operator_input::clickOn(bar, bar->actionGeometry(a).center());
                                   }};
            s << TStepScript::Step{[this] { return popup() != nullptr; }, [this, entry] {
                                       QMenu *m = popup();
                                       QAction *a = m->findChild<QAction *>(QLatin1String(entry));
                                       if (!a)
                                           for (QAction *b : m->actions())
                                               if (b->objectName() == QLatin1String(entry)) a = b;
                                       ASSERT_NE(a, nullptr) << entry;
                                       operator_input::clickOn(m, m->actionGeometry(a).center());
                                   }};
        }
        return s;
    }
    bool inHandAtBox = false;
};

// DOOR1 with every time-zone slot free and every timer slot never open, timer "Day" (08:00 to
// 18:00) and time zone "Office" (Day on every day), level "LVL1" with holder Ann (card 000101)
// at no reader yet. The level's cards follow a reader added to it.
class LevelSendBehindABox : public CommandBehindABox {
protected:
    QByteArray moreSettings() const override { return CommandBehindABox::moreSettings() + "[Cards]\r\nAccLvlUpdateCard=1\r\n"; }
    void SetUp() override
    {
        CommandBehindABox::SetUp();
        if (HasFatalFailure()) return;
        QString slots = QStringLiteral("Auto_LR_TZ='No Acc', Auto_Pin_TZ='No Acc'");
        for (int i = 0; i < 10; ++i) slots += QStringLiteral(", Acc_TZ%1='No Acc', Pin_EntryTZ%1='No Acc'").arg(i);
        for (int i = 0; i < 24; ++i) slots += QStringLiteral(", Timer%1='No Entry'").arg(i);
        for (const QString &sql :
             {QStringLiteral("update rdrmain set ") + slots,
              QStringLiteral("insert into timers (Tag_Name, StartTimer1, EndTimer1, StartTimer2, EndTimer2) values ('Day', '08:00', '18:00', '00:00', '00:00')"),
              QStringLiteral("insert into tzones (Tag_Name, Sunday_Timer, Monday_Timer, Tuesday_Timer, Wednesday_Timer, Thursday_Timer, "
                             "Friday_Timer, Saturday_Timer, Holiday_Timer) values ('Office', 'Day', 'Day', 'Day', 'Day', 'Day', 'Day', 'Day', 'Day')"),
              QStringLiteral("insert into accmain (tag_name) values ('LVL1')"),
              QStringLiteral("insert into cards (staff_number, card_number, name, pin, access_level, floor_access, spare2) "
                             "values ('S1', '000101', 'Ann', '1234', 'LVL1', 'No Acc', ' ')")})
            ASSERT_TRUE(form->RunSQL(sql, {}, false)) << sql.toStdString() << "\n" << log();
    }
    // What DOOR1 keeps in its first time-zone slot: the timer slot of each day and the holiday.
    QByteArray firstZone() const { return controller->SlotTables.value("AT").value("01"); }
    bool annOpens() const { return controller->Cards().contains("000101") && controller->Opens("000101"); }
    bool editorGone() const
    {
        auto *editor = form->findChild<TAcclvlForm *>();
        return !editor || !editor->isVisible();
    }
    // The editor's level moved to LVL1 by its ">" button.
    static void toLevel1(TAcclvlForm *editor, const std::function<void()> &next)
    {
        for (int i = 0; i < 10 && editor->CurrentLevel() != QLatin1String("LVL1"); ++i) next();
        ASSERT_EQ(editor->CurrentLevel(), QStringLiteral("LVL1"));
    }
};

// Setup > Door Accessibility by keyboard: DOOR1 added to LVL1 in zone Office (Alt+A, the zone
// typed, Alt+S, Escape and Yes to send). The controller holds its answer to the first time-zone
// slot while a box is opened; the send ends with the box still open, DOOR1 then keeping the
// zone and Ann's card, which opens there. Then by mouse: DOOR1 removed from LVL1 (Remove, Yes,
// Close, Yes); the controller holds its answer to the card's removal while a box is opened;
// the send ends with the box open, and DOOR1 keeps neither the zone nor the card.
TEST_F(LevelSendBehindABox, ALevelAddedThenRemovedIsSentWhileABoxStandsOpen)
{
    using operator_input::keyTo;
    using operator_input::modal;
    const auto editor = [] { return operator_input::keyboardModal<TAcclvlForm>(); };
    const auto tabTo = [](QWidget *dialog, QWidget *target) {
        for (int i = 0; i < 40 && dialog->focusWidget() != target; ++i) keyTo(dialog, Qt::Key_Tab);
        ASSERT_EQ(dialog->focusWidget(), target);
    };

    // The grant, by keyboard.
    bus.HeldCommands << "AT";
    QList<TStepScript::Step> steps = menuEntry(Qt::Key_S, "Setup1", "DoorAccessibility1", operator_input::Input::Keyboard);
    steps << TStepScript::Step{[editor] { return editor() != nullptr; }, [editor, tabTo] {
                                   TAcclvlForm *e = editor();
                                   tabTo(e, e->NextButton);
                                   toLevel1(e, [e] { keyTo(e, Qt::Key_Space); });
                                   ASSERT_EQ(e->ReaderCombo->currentText(), QStringLiteral("DOOR1"));
                                   tabTo(e, e->ZoneCombo);
                                   keyTo(e, Qt::Key_O);
                                   ASSERT_EQ(e->ZoneCombo->currentText(), QStringLiteral("Office"));
                                   // The server's tables take the row at Add; the local ones at Save. A
                                   // button's Alt key clicks it a moment later, from its own timer.
                                   keyTo(e, Qt::Key_Tab);
                                   keyTo(e, Qt::Key_A, Qt::AltModifier);
                                   e->setProperty("added", true);
                               }};
    const auto added = [] {
        TAcclvlForm *e = modal<TAcclvlForm>();
        return e && e->property("added").toBool() && (e->DetailEditing() || e->Grid->rowCount() == 1);
    };
    steps << TStepScript::Step{added, [] {
                                   TAcclvlForm *e = modal<TAcclvlForm>();
                                   if (e->DetailEditing()) keyTo(e, Qt::Key_S, Qt::AltModifier);
                               }};
    steps << TStepScript::Step{[added] { return added() && !modal<TAcclvlForm>()->DetailEditing(); }, [] {
                                   TAcclvlForm *e = modal<TAcclvlForm>();
                                   ASSERT_EQ(e->Grid->rowCount(), 1);
                                   keyTo(e, Qt::Key_Escape);
                               }};
    steps << boxOverTheHeldSend([this] { return editorGone() && annOpens(); });
    ASSERT_TRUE(runToEnd(steps));
    expectEndedBehindTheBox(0);
    EXPECT_TRUE(Shown.contains(QStringLiteral("Door Accessibility Changed, Send to Readers ?"))) << Shown.join('|').toStdString();
    EXPECT_EQ(firstZone(), QByteArray("0101010101010101"));
    EXPECT_EQ(controller->SlotTables.value("ST").value("01").left(8), QByteArray("08001800"));
    EXPECT_TRUE(annOpens());
    EXPECT_TRUE(Shown.filter(QStringLiteral("Fail")).isEmpty()) << Shown.join('|').toStdString();

    // The revoke, by mouse.
    bus.HeldCommands << "DC";
    steps = menuEntry(Qt::Key_S, "Setup1", "DoorAccessibility1", operator_input::Input::Mouse);
    steps << TStepScript::Step{[] { return modal<TAcclvlForm>() != nullptr; }, [] {
                                   TAcclvlForm *e = modal<TAcclvlForm>();
                                   toLevel1(e, [e] { operator_input::clickOn(e->NextButton); });
                                   ASSERT_EQ(e->Grid->rowCount(), 1);
                                   operator_input::clickOn(e->Grid->viewport(), e->Grid->visualItemRect(e->Grid->item(0, 0)).center());
                                   operator_input::clickOn(e->RemoveButton);
                                   ASSERT_EQ(e->Grid->rowCount(), 0);
                                   operator_input::clickOn(e->CloseButton);
                               }};
    steps << boxOverTheHeldSend([this] { return editorGone() && !controller->Cards().contains("000101"); });
    ASSERT_TRUE(runToEnd(steps));
    expectEndedBehindTheBox(1);
    EXPECT_TRUE(Shown.contains(QStringLiteral("Delete this reader from the accessibility ?"))) << Shown.join('|').toStdString();
    EXPECT_EQ(firstZone(), QByteArray("0000000000000000"));
    EXPECT_FALSE(controller->Cards().contains("000101"));
    EXPECT_FALSE(controller->Opens("000101"));
    EXPECT_TRUE(Shown.filter(QStringLiteral("Fail")).isEmpty()) << Shown.join('|').toStdString();
}

// LIFT1 (unit 2), a lift whose floor level FL1 gives floor zone "Lobby" (number 03, floors 01
// to 05).
class FloorZoneUpdateBehindABox : public CommandBehindABox {
protected:
    void SetUp() override
    {
        CommandBehindABox::SetUp();
        if (HasFatalFailure()) return;
        lift = &bus.AddController(2, QStringLiteral("OV5500L"));
        for (const QString &sql :
             {QStringLiteral("insert into rdrmain (Tag_Name, Logical_Point, Controller_Type, Active, Spare3, Location) "
                             "values ('LIFT1', '2', 'OV5500L', :a, '', 'Core')"),
              QStringLiteral("insert into flrzone (Tag_Name, From1, To1, From2, To2, From3, To3, From4, To4, FzNo) "
                             "values ('Lobby', '01', '05', '00', '00', '00', '00', '00', '00', '03')"),
              QStringLiteral("insert into faccmain (tag_name) values ('FL1')"),
              QStringLiteral("insert into facclvl (Facc_Tag, Reader_Tag, Flr_zone, FzNo) values ('FL1', 'LIFT1', 'Lobby', '03')")})
            ASSERT_TRUE(form->RunSQL(sql, {{"a", true}}, false)) << sql.toStdString() << "\n" << log();
    }
    // The floor ranges the lift keeps for zone 03.
    QByteArray lobby() const { return lift->SlotTables.value("FZ").value("03"); }
    // The editor's zone moved to Lobby by its ">" button.
    static void toLobby(TFlrZoneForm *editor, const std::function<void()> &next)
    {
        for (int i = 0; i < 10 && editor->NameEdit->text() != QLatin1String("Lobby"); ++i) next();
        ASSERT_EQ(editor->NameEdit->text(), QStringLiteral("Lobby"));
    }
    // Two digits typed into a floor field from its start.
    static void typeFloor(QLineEdit *field, const char *digits)
    {
        operator_input::keyTo(field, Qt::Key_Home);
        for (const char *d = digits; *d; ++d) operator_input::keyTo(field, Qt::Key(Qt::Key_0 + (*d - '0')));
    }
    TSimController *lift = nullptr;
};

// Setup > Floor Zones by keyboard: Lobby's first range widened to floor 08 and updated
// (Alt+U). The lift holds its answer while a box is opened; the update ends with the box still
// open and the lift keeps the wider range. Then by mouse: the range cleared (00 to 00) and
// Update clicked; the lift holds its answer while a box is opened; the update ends with the box
// open and the lift keeps no floor for the zone.
TEST_F(FloorZoneUpdateBehindABox, AZoneWidenedThenClearedReachesTheLiftWhileABoxStandsOpen)
{
    using operator_input::keyTo;
    using operator_input::modal;
    const auto zoneEditor = [] { return modal<TFlrZoneForm>() && !modal<QMessageBox>() ? modal<TFlrZoneForm>() : nullptr; };

    // Floors added, by keyboard.
    bus.HeldCommands << "FZ";
    QList<TStepScript::Step> steps = menuEntry(Qt::Key_S, "Setup1", "FloorZones1", operator_input::Input::Keyboard);
    steps << TStepScript::Step{[] { return operator_input::keyboardModal<TFlrZoneForm>() != nullptr; }, [] {
                                   TFlrZoneForm *e = modal<TFlrZoneForm>();
                                   for (int i = 0; i < 40 && e->focusWidget() != e->NextButton; ++i) keyTo(e, Qt::Key_Tab);
                                   ASSERT_EQ(e->focusWidget(), e->NextButton);
                                   toLobby(e, [e] { keyTo(e, Qt::Key_Space); });
                                   for (int i = 0; i < 40 && e->focusWidget() != e->RangeEdits[1]; ++i) keyTo(e, Qt::Key_Tab);
                                   ASSERT_EQ(e->focusWidget(), e->RangeEdits[1]);
                                   typeFloor(e->RangeEdits[1], "08");
                                   ASSERT_EQ(e->RangeEdits[1]->text(), QStringLiteral("08"));
                                   keyTo(e, Qt::Key_U, Qt::AltModifier);
                               }};
    steps << boxOverTheHeldSend([this] { return lobby() == "0108000000000000"; });
    steps << TStepScript::Step{[zoneEditor] { return zoneEditor() != nullptr; }, [zoneEditor] { keyTo(zoneEditor(), Qt::Key_Escape); }};
    ASSERT_TRUE(runToEnd(steps));
    expectEndedBehindTheBox(0);
    EXPECT_EQ(lobby(), QByteArray("0108000000000000"));
    EXPECT_TRUE(lift->SelectsAFloor("03"));
    EXPECT_TRUE(Shown.filter(QStringLiteral("Fail")).isEmpty()) << Shown.join('|').toStdString();

    // Floors taken away, by mouse.
    bus.HeldCommands << "FZ";
    steps = menuEntry(Qt::Key_S, "Setup1", "FloorZones1", operator_input::Input::Mouse);
    steps << TStepScript::Step{[] { return modal<TFlrZoneForm>() != nullptr; }, [] {
                                   TFlrZoneForm *e = modal<TFlrZoneForm>();
                                   toLobby(e, [e] { operator_input::clickOn(e->NextButton); });
                                   for (QLineEdit *field : {e->RangeEdits[0], e->RangeEdits[1]}) {
                                       operator_input::clickOn(field);
                                       typeFloor(field, "00");
                                   }
                                   operator_input::clickOn(e->UpdateButton);
                               }};
    steps << boxOverTheHeldSend([this] { return lobby() == "0000000000000000"; });
    steps << TStepScript::Step{[zoneEditor] { return zoneEditor() != nullptr; }, [zoneEditor] { operator_input::clickOn(zoneEditor()->CloseButton); }};
    ASSERT_TRUE(runToEnd(steps));
    expectEndedBehindTheBox(1);
    EXPECT_EQ(lobby(), QByteArray("0000000000000000"));
    EXPECT_FALSE(lift->SelectsAFloor("03"));
    EXPECT_TRUE(Shown.filter(QStringLiteral("Fail")).isEmpty()) << Shown.join('|').toStdString();
}

// The floor plan on the main screen with DOOR1's icon on it and the panic button shown.
class MapCommandBehindABox : public CommandBehindABox {
protected:
    QByteArray moreOptions() const override { return "UnlockAllButton=1\r\n"; }
    void SetUp() override
    {
        CommandBehindABox::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(placeOnTheMap(QStringLiteral("DOOR1")));
        ASSERT_TRUE(PumpUntil([&] { return map->UnlockImg_Up->isVisible(); }, 10000));
    }
    // A right click on DOOR1's icon and "Pulse Door Open" of its menu, chosen by keys or by a
    // click: the controller holds its answer while a box is opened; the pulse open ends, its
    // "Success !" told, with the box still open.
    void pulseOpenBehindABox(operator_input::Input input);
};

void MapCommandBehindABox::pulseOpenBehindABox(operator_input::Input input)
{
    bus.HeldCommands << "PR";
    QList<TStepScript::Step> steps;
    steps << TStepScript::Step{[] { return true; }, [this] {
                                   QLabel *icon = map->UnitImage[0];
                                   QTest::mouseClick(icon->window()->windowHandle(), Qt::RightButton, {}, icon->mapTo(icon->window(), icon->rect().center()));
                               }};
    steps << TStepScript::Step{[this] { return popup() != nullptr; }, [this, input] {
                                   QMenu *m = popup();
                                   QAction *pulse = m->findChild<QAction *>(QStringLiteral("PulseDoorOpen1"));
                                   ASSERT_NE(pulse, nullptr);
                                   if (input == operator_input::Input::Mouse) {
                                       operator_input::clickOn(m, m->actionGeometry(pulse).center());
                                       return;
                                   }
                                   for (int i = 0; i < 20 && m->activeAction() != pulse; ++i) operator_input::keyTo(m, Qt::Key_Down);
                                   ASSERT_EQ(m->activeAction(), pulse);
                                   operator_input::keyTo(m, Qt::Key_Return);
                               }};
    steps << boxOverTheHeldSend([this] { return Shown.contains(QStringLiteral("Success !")); });
    ASSERT_TRUE(runToEnd(steps));
    // The map's pulse open, then the other source's.
    expectEndedBehindTheBox(1);
    EXPECT_EQ(Shown.count(QStringLiteral("Success !")), 1) << Shown.join('|').toStdString();
}

TEST_F(MapCommandBehindABox, TheDoorsPulseOpenChosenByKeysEndsWhileABoxStandsOpen) { pulseOpenBehindABox(operator_input::Input::Keyboard); }
TEST_F(MapCommandBehindABox, TheDoorsPulseOpenClickedEndsWhileABoxStandsOpen) { pulseOpenBehindABox(operator_input::Input::Mouse); }

// The panic button pressed: its question is answered while polling goes on (the controller is
// polled while it stands), every reader is set unlocked, and the doors' parameters go as a job
// on the line; the controller holds its answer while a box is opened, and the command ends,
// its "Success !" told, with the box still open.
TEST_F(MapCommandBehindABox, UnlockAllEndsWhileABoxStandsOpenAndItsQuestionHoldsNoPolling)
{
    bool asked = false, scanningWhileAsked = false, polledWhileAsked = false;
    MsgBox::SetResponder([&](const MsgBox::Request &r) {
        Shown << r.text;
        if (!r.text.startsWith(QLatin1String("Permanently Unlock All Doors"))) return 0;
        asked = true;
        scanningWhileAsked = ScanningOn;
        // Nothing but polls goes to the controller meanwhile.
        const qsizetype frames = bus.AllFrames.size();
        polledWhileAsked = PumpUntil([&] { return bus.AllFrames.size() >= frames + 2; }, 60000);
        return 0;
    });
    bus.HeldCommands << "SP";
    QList<TStepScript::Step> steps;
    steps << TStepScript::Step{[] { return true; }, [this] {
                                   QLabel *button = map->UnlockImg_Up;
                                   const QPoint at = button->mapTo(button->window(), button->rect().center());
                                   QTest::mousePress(button->window()->windowHandle(), Qt::LeftButton, {}, at);
                                   QTest::mouseRelease(button->window()->windowHandle(), Qt::LeftButton, {}, at);
                               }};
    steps << boxOverTheHeldSend([this] { return Shown.contains(QStringLiteral("Success !")); });
    ASSERT_TRUE(runToEnd(steps));
    EXPECT_TRUE(asked);
    EXPECT_TRUE(scanningWhileAsked);
    EXPECT_TRUE(polledWhileAsked) << "the controller was not polled while the question stood";
    expectEndedBehindTheBox(0);
    EXPECT_EQ(framesTo(1, "SP"), 1);
    EXPECT_EQ(Shown.count(QStringLiteral("Success !")), 1) << Shown.join('|').toStdString();
    TQuery q(form->Db().Database1.DatabaseName);
    ASSERT_TRUE(form->Db().RunSQL(q, QStringLiteral("select * from rdrmain where Tag_Name='DOOR1'"), true));
    EXPECT_TRUE(q.FieldByName(QStringLiteral("Permanent Lock Release")).AsBoolean());
}

// A car park controller, PARK1 (unit 6), beside DOOR1.
class CarParkFromTheReaderWindow : public CommandBehindABox {
protected:
    void SetUp() override
    {
        CommandBehindABox::SetUp();
        if (HasFatalFailure()) return;
        bus.AddController(6, QStringLiteral("PD4000"));
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into rdrmain (Tag_Name, Logical_Point, Controller_Type, Active, Spare3, Location) "
                                                "values ('PARK1', '6', 'PD4000', :a, '', 'Gate')"),
                                 {{"a", true}}, false));
    }
    QList<QByteArray> framesOf(int unit, const QByteArray &command) const
    {
        QList<QByteArray> frames;
        for (const QByteArray &f : bus.AllFrames)
            if (f.mid(1, 2) == command && quint8(f.at(0)) - 0xD0 + 1 == unit) frames << f;
        return frames;
    }
    // Database > Controllers, PARK1's row chosen and "Car Par&k" pressed, by keyboard (Alt+D,
    // the arrows, Return; the arrows in the grid, Alt+K) or by mouse (the menus, the row, the
    // button).
    QList<TStepScript::Step> fromTheControllersTable(operator_input::Input input);
    // A double click on PARK1's icon on the floor plan, and the reader window's "Car Par&k" by
    // Alt+K or a click.
    QList<TStepScript::Step> fromTheReaderWindow(operator_input::Input input);
    // Once the car park dialog is open, the full sign sent, by keyboard (Tab to its Send and
    // Space: the stored setting, the sign off) or by mouse ("ON" and Send): the car park
    // controller receives the full sign command once, with the setting chosen.
    void fullSign(QList<TStepScript::Step> steps, operator_input::Input input);
};

QList<TStepScript::Step> CarParkFromTheReaderWindow::fromTheControllersTable(operator_input::Input input)
{
    using operator_input::keyTo;
    const bool keys = input == operator_input::Input::Keyboard;
    const auto readers = [this] {
        TRdrDBForm *w = form->findChild<TRdrDBForm *>();
        return w && w->isVisible() ? w : nullptr;
    };
    QList<TStepScript::Step> steps = menuEntry(Qt::Key_D, "Database3", "Controllers2", input);
    steps << TStepScript::Step{[readers] { return readers() != nullptr && readers()->Grid->rowCount() >= 2; }, [readers, keys] {
                                   TRdrDBForm *w = readers();
                                   int row = -1;
                                   for (int r = 0; r < w->Grid->rowCount(); ++r)
                                       for (int c = 0; c < w->Grid->columnCount(); ++c)
                                           if (w->Grid->item(r, c) && w->Grid->item(r, c)->text().trimmed() == QLatin1String("PARK1")) row = r;
                                   ASSERT_GE(row, 0);
                                   if (keys) {
                                       QWidget *top = w->window();
                                       for (int i = 0; i < 60 && top->focusWidget() != w->Grid; ++i) keyTo(top, Qt::Key_Tab);
                                       ASSERT_EQ(top->focusWidget(), w->Grid);
                                       keyTo(top, Qt::Key_Home, Qt::ControlModifier);
                                       for (int i = 0; i < 10 && w->TagLabel->text().trimmed() != QLatin1String("PARK1"); ++i) keyTo(top, Qt::Key_Down);
                                       ASSERT_EQ(w->TagLabel->text().trimmed(), QStringLiteral("PARK1"));
                                       ASSERT_TRUE(w->CarParkButton->isEnabled());
                                       keyTo(top, Qt::Key_K, Qt::AltModifier);
                                       return;
                                   }
                                   operator_input::clickOn(w->Grid->viewport(), w->Grid->visualItemRect(w->Grid->item(row, 0)).center());
                                   ASSERT_EQ(w->TagLabel->text().trimmed(), QStringLiteral("PARK1"));
                                   ASSERT_TRUE(w->CarParkButton->isEnabled());
                                   operator_input::clickOn(w->CarParkButton);
                               }};
    return steps;
}

QList<TStepScript::Step> CarParkFromTheReaderWindow::fromTheReaderWindow(operator_input::Input input)
{
    const auto reader = [this]() -> TRdrOprForm * {
        TRdrOprForm *w = form->findChild<TRdrOprForm *>();
        if (!w || !w->isVisible()) return nullptr;
        if (QGuiApplication::focusWindow() == w->windowHandle()) return w;
        // Asked as a window manager would.
        w->activateWindow();
        return nullptr;
    };
    QList<TStepScript::Step> steps;
    steps << TStepScript::Step{[] { return true; }, [this] {
                                   QLabel *icon = map->UnitImage[0];
                                   QTest::mouseDClick(icon->window()->windowHandle(), Qt::LeftButton, {}, icon->mapTo(icon->window(), icon->rect().center()));
                               }};
    steps << TStepScript::Step{[reader] { return reader() != nullptr; }, [reader, input] {
                                   TRdrOprForm *w = reader();
                                   ASSERT_EQ(w->TagLabel->text(), QStringLiteral("PARK1"));
                                   ASSERT_EQ(w->PulseButton->text(), QStringLiteral("Car Par&k"));
                                   if (input == operator_input::Input::Keyboard) operator_input::keyTo(w, Qt::Key_K, Qt::AltModifier);
                                   else operator_input::clickOn(w->PulseButton);
                               }};
    return steps;
}

void CarParkFromTheReaderWindow::fullSign(QList<TStepScript::Step> steps, operator_input::Input input)
{
    using operator_input::keyTo;
    using operator_input::modal;
    const bool keys = input == operator_input::Input::Keyboard;
    steps << TStepScript::Step{[] { return operator_input::keyboardModal<TCarParkForm>() != nullptr; }, [keys] {
                                   TCarParkForm *f = modal<TCarParkForm>();
                                   ASSERT_TRUE(f->ManualRadio->isChecked());
                                   if (keys) {
                                       for (int i = 0; i < 30 && f->focusWidget() != f->Button1; ++i) keyTo(f, Qt::Key_Tab);
                                       ASSERT_EQ(f->focusWidget(), f->Button1);
                                       keyTo(f, Qt::Key_Space);
                                       return;
                                   }
                                   operator_input::clickOn(f->OnRadio);
                                   operator_input::clickOn(f->Button1);
                               }};
    steps << TStepScript::Step{[this] { return logHas(QStringLiteral("Line: car park PARK1 command 21")); },
                               [] { keyTo(modal<TCarParkForm>(), Qt::Key_Escape); }};
    ASSERT_TRUE(runToEnd(steps));
    EXPECT_TRUE(logHas(QStringLiteral("Line: car park PARK1 command 21 carried out"))) << workLog();
    const QList<QByteArray> signs = framesOf(6, "CF");
    ASSERT_EQ(signs.size(), 1) << workLog();
    EXPECT_EQ(signs.first().mid(1, 4), keys ? QByteArray("CF00") : QByteArray("CF01")) << signs.first().toHex().toStdString();
    EXPECT_TRUE(framesOf(1, "CF").isEmpty());
    EXPECT_TRUE(Shown.filter(QStringLiteral("LINE BUSY")).isEmpty()) << Shown.join('|').toStdString();
}

TEST_F(CarParkFromTheReaderWindow, TheFullSignCommandByKeysFromTheControllersTableReachesTheController)
{
    fullSign(fromTheControllersTable(operator_input::Input::Keyboard), operator_input::Input::Keyboard);
}
TEST_F(CarParkFromTheReaderWindow, TheFullSignCommandByMouseFromTheControllersTableReachesTheController)
{
    fullSign(fromTheControllersTable(operator_input::Input::Mouse), operator_input::Input::Mouse);
}
TEST_F(CarParkFromTheReaderWindow, TheFullSignCommandByKeysFromTheReaderWindowReachesTheController)
{
    ASSERT_NO_FATAL_FAILURE(placeOnTheMap(QStringLiteral("PARK1")));
    fullSign(fromTheReaderWindow(operator_input::Input::Keyboard), operator_input::Input::Keyboard);
}
TEST_F(CarParkFromTheReaderWindow, TheFullSignCommandByMouseFromTheReaderWindowReachesTheController)
{
    ASSERT_NO_FATAL_FAILURE(placeOnTheMap(QStringLiteral("PARK1")));
    fullSign(fromTheReaderWindow(operator_input::Input::Mouse), operator_input::Input::Mouse);
}

// The reader window opened from the floor plan puts the line's abort flag back when it goes,
// as its Close does, also when the operator leaves it by Escape: a flag left set would cut
// short the next command given on the line.
TEST_F(CarParkFromTheReaderWindow, TheReaderWindowLeftByEscapeClearsTheAbortFlag)
{
    ASSERT_NO_FATAL_FAILURE(placeOnTheMap(QStringLiteral("PARK1")));
    QPointer<TRdrOprForm> shown;
    bool flagLeft = true, goneByEscape = false;
    struct OnHide : QObject {
        std::function<void()> Seen;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Hide && Seen) std::exchange(Seen, nullptr)();
            return false;
        }
    } hidden;
    const auto reader = [this]() -> TRdrOprForm * {
        TRdrOprForm *w = form->findChild<TRdrOprForm *>();
        if (!w || !w->isVisible()) return nullptr;
        if (QGuiApplication::focusWindow() == w->windowHandle()) return w;
        // Asked as a window manager would.
        w->activateWindow();
        return nullptr;
    };
    QList<TStepScript::Step> steps;
    steps << TStepScript::Step{[] { return true; }, [this] {
                                   QLabel *icon = map->UnitImage[0];
                                   QTest::mouseDClick(icon->window()->windowHandle(), Qt::LeftButton, {}, icon->mapTo(icon->window(), icon->rect().center()));
                               }};
    steps << TStepScript::Step{[reader] { return reader() != nullptr; }, [this, reader, &shown, &flagLeft, &goneByEscape, &hidden] {
                                   shown = reader();
                                   // Read as the window goes, before the line's next turn
                                   // clears the flag on its own.
                                   hidden.Seen = [this, &flagLeft, &goneByEscape] {
                                       goneByEscape = true;
                                       flagLeft = form->Comm().Engine().Drv.AbortFlag;
                                   };
                                   shown->installEventFilter(&hidden);
                                   // What a stop given meanwhile left on the line.
                                   form->Comm().Engine().SetAbortFlag(true);
                                   operator_input::keyTo(shown, Qt::Key_Escape);
                               }};
    ASSERT_TRUE(runToEnd(steps));
    ASSERT_TRUE(PumpUntil([&] { return goneByEscape; }, 60000));
    EXPECT_FALSE(flagLeft);
}

// "Locate Card Holder" from the floor plan points at the door where the holder was last
// seen; the window left by Escape takes the pointer down, as its Close does.
TEST_F(CarParkFromTheReaderWindow, TheLocateWindowLeftByEscapeTakesThePointerOffThePlan)
{
    ASSERT_NO_FATAL_FAILURE(placeOnTheMap(QStringLiteral("PARK1")));
    ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into cards (staff_number, card_number, name, \"last location\", last_transaction) "
                                            "values ('S1', '100001', 'Ann', 'PARK1', '0')"),
                             {}, false));
    auto *locate = map->ToolBar->findChild<QToolButton *>(QStringLiteral("LocatePersonButton"));
    ASSERT_NE(locate, nullptr);
    bool pointed = false;
    QList<TStepScript::Step> steps;
    steps << TStepScript::Step{[] { return true; }, [locate] { locate->click(); }};
    steps << TStepScript::Step{[] { return operator_input::keyboardModal<TLocateCardHolderForm>() != nullptr; }, [this, &pointed] {
                                   pointed = map->Model().LocatedPointTag == QLatin1String("PARK1");
                                   operator_input::keyTo(operator_input::modal<TLocateCardHolderForm>(), Qt::Key_Escape);
                               }};
    ASSERT_TRUE(runToEnd(steps));
    EXPECT_TRUE(pointed);
    EXPECT_FALSE(map->Model().Locating()) << map->Model().LocatedPointTag.toStdString();
}

// The desk reader's duplicate list on the controllers' own port with the reader silent
// (switched off, its cable out): the list's fetch, asked for by the editor's save of a card
// the reader reported as a duplicate, and its restore, by a double-click on "Card Number
// Read:", go a step at a time, each step a turn of its own on the line that gives the line
// back after a quarter second of silence. So the controller is polled while the list work
// runs, and a pulse open given from the main window meanwhile, by keyboard and by mouse,
// reaches the controller before the list has ended. The outcome stays exact: the silent
// reader's fetch times out and the station's copy stays as it was, its restore fails at the
// first entry; once the reader answers, each entry is restored into it once.
class DeskReaderListOnBusPort : public DeskReaderOnBusPortPolling {
protected:
    QByteArray moreSettings() const override
    {
        return "[Cards]\r\nUX787Reader=1\r\nUX787CommPort=5\r\nMIFAREDupCardDB=1\r\n[Comm Setting]\r\nCommSwitchDelayMSec=50\r\n";
    }
    QString logText() const { return folder.logLines().join('\n'); }
};

TEST_F(DeskReaderListOnBusPort, TheListGoesInTurnsAndTheControllersAreServedMeanwhile)
{
    QList<QByteArray> entries;
    QByteArray file = "Reserved\r\n";
    for (int i = 0; i < 3; ++i) {
        entries << "F000000" + QByteArray::number(i) + QByteArray::number(200000 + i) + "000001";
        file += entries.last() + "\r\n";
    }
    folder.write("_MDupC_.Lst", file);
    QPointer<TCardHolderDlg> editor;
    ASSERT_NO_FATAL_FAILURE(openEditor(editor));
    QPointer<TUX787Form> reader = form->findChild<TUX787Form *>();
    ASSERT_NE(reader, nullptr);
    TLineJobs &jobs = form->Comm().LineJobs();
    const auto listRuns = [&] { return reader && reader->Reader.ListWorkInHand(); };
    // Looked at every few milliseconds, also inside a step's wait: the controller's frames
    // while the list work runs, and whether it still ran when the controller got the pulse open.
    qsizetype framesAtList = -1;
    bool polledDuringList = false;
    int opensAt = -1;
    bool listAtOpen = false;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (listRuns()) {
            if (framesAtList < 0) framesAtList = bus.AllFrames.size();
            polledDuringList = polledDuringList || bus.AllFrames.size() >= framesAtList + 2;
        }
        if (opensAt >= 0 && controllerFrames("PR") > opensAt) {
            listAtOpen = listRuns();
            opensAt = -1;
        }
    });
    watch.start();
    // The controller polled while the list runs, and a pulse open by input, its Send pressed
    // while a step of the list holds the line, reaching the controller before the list ends.
    const auto servedDuringTheList = [&](operator_input::Input input) {
        SCOPED_TRACE(input == operator_input::Input::Keyboard ? "keyboard" : "mouse");
        ASSERT_TRUE(PumpUntil([&] { return framesAtList >= 0; }, 15000)) << log();
        EXPECT_TRUE(PumpUntil([&] { return polledDuringList || !listRuns(); }, 15000)) << log();
        ASSERT_TRUE(polledDuringList) << "the controller was not polled while the list ran";
        ASSERT_NO_FATAL_FAILURE(pulseOpenDuringAnExchange(
            input, listRuns,
            [&](int opensBefore) {
                listAtOpen = false;
                opensAt = opensBefore;
            },
            [&] { return opensAt < 0; }));
        EXPECT_TRUE(listAtOpen) << "the pulse open waited for the end of the list";
    };

    // The fetch: a card the reader reports as a duplicate starts a new holder, whose save asks
    // for the list; the reader has gone silent by then.
    desk.CardIsDup = true;
    desk.Card = "000777";
    ASSERT_TRUE(PumpUntil([&] { return editor->StaffEdit->text() == "000777"; }, 15000)) << editor->StaffEdit->text().toStdString();
    ASSERT_TRUE(PumpUntil([&] { return !jobs.Running(); }, 15000));
    desk.Silent = true;
    desk.Card.clear();
    desk.CardIsDup = false;
    ASSERT_TRUE(reader->Reader.LastCardIsDup());
    ASSERT_FALSE(listRuns());
    operator_input::clickOn(editor->UpdateButton);
    ASSERT_NO_FATAL_FAILURE(servedDuringTheList(operator_input::Input::Keyboard));
    ASSERT_TRUE(PumpUntil([&] { return !listRuns(); }, 60000)) << log();
    EXPECT_TRUE(logText().contains(QStringLiteral("UX787: no duplicate list came within its time-out"))) << log();
    EXPECT_FALSE(logText().contains(QStringLiteral("MIFARE Dup list updated."))) << log();
    EXPECT_GT(desk.Requests.count("GD0191"), 1) << "the list was not asked again at a later turn";
    EXPECT_EQ(folder.read("_MDupC_.Lst"), file);
    EXPECT_EQ(editor->DBGrid1->rowCount(), 3) << "the new holder was not saved";

    // The restore, by a double-click on the card read, with the reader still silent.
    const auto restoreByMouse = [&] {
        QWidget *w = reader->CardRead;
        QTest::mouseDClick(reader->windowHandle(), Qt::LeftButton, {}, w->mapTo(reader.data(), w->rect().center()));
    };
    ASSERT_TRUE(PumpUntil([&] { return !jobs.Running(); }, 15000));
    framesAtList = -1;
    polledDuringList = false;
    restoreByMouse();
    ASSERT_TRUE(Shown.contains(QStringLiteral("Restore UX787 MIFARE Duplicate List from PC, Are You Sure ?"))) << Shown.join('|').toStdString();
    ASSERT_NO_FATAL_FAILURE(servedDuringTheList(operator_input::Input::Mouse));
    ASSERT_TRUE(PumpUntil([&] { return Shown.contains(QStringLiteral("Failed to Restore.")); }, 60000)) << Shown.join('|').toStdString() << log();
    EXPECT_FALSE(Shown.contains(QStringLiteral("Restored.")));
    QList<QByteArray> asked;
    for (const QByteArray &r : std::as_const(desk.Requests))
        if (r.startsWith("ID")) asked << r.mid(2, 20);
    EXPECT_GT(asked.size(), 1) << "the entry was not asked again at a later turn";
    EXPECT_EQ(asked.count(entries.first()), asked.size()) << "the restore went past the entry the reader never took";

    // The reader answers again: each entry is restored once, in order.
    desk.Silent = false;
    ASSERT_TRUE(PumpUntil([&] { return !jobs.Running(); }, 15000));
    restoreByMouse();
    ASSERT_TRUE(PumpUntil([&] { return Shown.contains(QStringLiteral("Restored.")); }, 60000)) << Shown.join('|').toStdString() << log();
    EXPECT_EQ(desk.DupList, entries);
    watch.stop();
    // The last command's box comes once its job has let go of the line.
    PumpUntil([&] { return Shown.filter(QStringLiteral("Success")).size() >= 2; }, 30000);
    EXPECT_EQ(Shown.filter(QStringLiteral("Success")).size(), 2) << Shown.join('|').toStdString();
}

// The operator's dialer from the real main window's Control menu, with a dial-up modem on
// COM7: the window standing open leaves the controllers' port to polling, so a holder's
// record at the door is stored meanwhile; its dial and its hang-up each take the port onto
// the modem while they run, and the port is back on the controllers' bus after each
// exchange that leaves no connection up, the window still open.
class DialerWindowPolling : public ReadingWindowPolling {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(modemPty.IsOpen());
        folder.write("ZWdialer.ini", "[Comm Setting]\r\nCommPort=7\r\nDialTimeOut=3\r\nHangUpWait=1\r\n");
        ReadingWindowPolling::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into modmain (Tag_name, Tel_no) values ('SITE2', '555-0100')"), {}, false));
        modem.Answers["5550100"] = "12";
    }
    QByteArray morePorts() const override { return "COM7=" + modemPty.SlavePath().toLocal8Bit() + "\r\n"; }
    TModemSim modem;
    TSimPty modemPty{&modem};
};

TEST_F(DialerWindowPolling, RecordsAreStoredWhileItStandsOpenAndTheModemHasThePortOnlyForItsDialAndHangUp)
{
    bool connected = false, storedAfterHangUp = false;
    bool scanningInDial = false; // polling seen on while the dial ran
    int portInDial = 0, portAfterHangUp = 0;
    ASSERT_TRUE(ScanningOn);
    const TOpenWindowSeen seen = runMenuWindow<TDialerForm>("ctrl_modem", [&](TDialerForm &f) {
        // Looked at while the dial runs: the modem has its first command, no connection yet.
        QTimer sampler;
        sampler.setInterval(10);
        QObject::connect(&sampler, &QTimer::timeout, [&] {
            if (modem.Commands.isEmpty() || ModemConnected) return;
            scanningInDial = scanningInDial || ScanningOn;
            portInDial = form->Comm().CommDrv1().Port() + 1;
        });
        sampler.start();
        f.DialButton->click();
        connected = PumpUntil([] { return ModemConnected; }, 20000);
        sampler.stop();
        f.HangUpButton->click();
        PumpUntil([] { return !ModemConnected; }, 20000);
        portAfterHangUp = form->Comm().CommDrv1().Port() + 1;
        storedAfterHangUp = passesDoor1("100002");
        if (f.isVisible()) f.CloseButton->click();
    });
    EXPECT_EQ(seen.Opened, QStringList{QStringLiteral("TDialerForm")});
    EXPECT_TRUE(seen.ScanningWhileOpen);
    EXPECT_TRUE(seen.StoredWhileOpen) << log();
    EXPECT_EQ(modem.Commands.mid(0, 2), (QList<QByteArray>{"ATQ0V0E0", "ATDT5550100"}));
    EXPECT_TRUE(connected) << log();
    EXPECT_EQ(portInDial, 7);
    EXPECT_FALSE(scanningInDial);
    EXPECT_EQ(modem.Commands.mid(2), (QList<QByteArray>{"+++", "ATH0"}));
    EXPECT_EQ(portAfterHangUp, 5);
    EXPECT_TRUE(storedAfterHangUp) << log();
    EXPECT_TRUE(ScanningOn);
    EXPECT_TRUE(passesDoor1("100003")) << log();
}

// The operator's dialer closed while its dial waits behind the command in hand: the dial,
// its turn come, finds its window gone and ends with nothing sent; the port stays with the
// controllers and polling goes on.
TEST_F(DialerWindowPolling, ADialWhoseWindowClosedBeforeItsTurnSendsNothing)
{
    bool queued = false;
    const TOpenWindowSeen seen = runMenuWindow<TDialerForm>("ctrl_modem", [&](TDialerForm &f) {
        // The line is in use: the click only queues the dial, and the window closes meanwhile.
        form->Comm().LineJobs().Submit(QStringLiteral("command in hand"), [&] {
            f.DialButton->click();
            queued = modem.Commands.isEmpty();
            f.CloseButton->click();
            return true;
        });
    });
    EXPECT_EQ(seen.Opened, QStringList{QStringLiteral("TDialerForm")});
    EXPECT_TRUE(queued);
    EXPECT_EQ(form->findChild<TDialerForm *>(), nullptr);
    EXPECT_TRUE(passesDoor1("100002")) << log();
    EXPECT_TRUE(modem.Commands.isEmpty());
    EXPECT_FALSE(ModemConnected);
    EXPECT_EQ(form->Comm().CommDrv1().Port() + 1, 5);
    EXPECT_TRUE(ScanningOn);
}

INSTANTIATE_TEST_SUITE_P(Windows, ReadingWindowPolling, ::testing::ValuesIn(kReadingWindowCases),
                         [](const ::testing::TestParamInfo<ReadingWindowCase> &info) { return std::string(info.param.Name); });

} // namespace
