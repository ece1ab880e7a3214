/*
 * Drives the map window and its locate dialog from the outside and checks what they send, show,
 * store and log. The fixture fills the plan tables, fixes the clock and hooks recorders into the
 * form, so that a command sent, an audit entry or a window opened ends up as a line in one list,
 * calls, in the order it happened. Messages to the user are compared through Shown. A test inserts
 * its points before it builds the form, then calls wire, and only then acts. Camera and controller
 * replies are played by a fake responder or a replaced Send, with the picture files read back from
 * the test's folder.
 */
#include "CommandSenderStandIn.h"
#include "FakeCctvResponder.h"
#include "KindDb.h"
#include "ReportWindowsRecorder.h"

#include "console/map/forms/MapForm.h"
#include "console/map/forms/MapLocateForm.h"
#include "comm/poll/CommEngine.h"
#include "comm/poll/MainTimerWork.h"
#include "comm/wire/OVRACommDrv.h"
#include "core/StationServices.h"
#include "core/DBIniSettings.h"
#include "core/IniSettings.h"
#include "platform/Clock.h"

#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QSet>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>

namespace {

// Runs each test against both database kinds. IniCfg, MiniSvrOn and the test clock are global, so
// SetUp and TearDown both bring the settings back to their defaults, and nothing set by one test
// reaches the next.
class MapCommandsTest : public StationKindTest {
protected:
    void SetUp() override
    {
        StationKindTest::SetUp();
        // A skip or a fatal failure in the base SetUp returns from that function alone. Without
        // this check the lines below would go on to use a database that may not have been opened.
        if (IsSkipped() || HasFatalFailure()) return;
        IniCfg = TIniSettings{};
        IniCfg.Server.MapPath = folder.path();
        QImage plan(300, 200, QImage::Format_RGB32);
        plan.fill(Qt::white);
        ASSERT_TRUE(plan.save(folder.file("a.bmp"), "BMP"));
        ASSERT_TRUE(plan.save(folder.file("b.bmp"), "BMP"));
        // Two plans are the least that lets a test tell staying on a plan from moving to another.
        // The form starts on A.
        ASSERT_TRUE(kind->exec("insert into flrplan (tag_name, Filename) values ('A', 'a.bmp'), ('B', 'b.bmp')"));
        // Archive names are built from this moment: 4 March 2026, 05:06:07 becomes 260304050607,
        // and a manual request adds 99, giving 26030405060799.
        TestClock::Set(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)));
    }
    void TearDown() override
    {
        TestClock::Release();
        IniCfg = TIniSettings{};
        MiniSvrOn = false;
        StationKindTest::TearDown();
    }
    // Puts a point in state NORMAL on a plan. All points share the position 60, 70, so tests must
    // find an icon by its tag or slot and not by where it lies. A failing ASSERT leaves this
    // helper but not the test that called it.
    void point(const QString &plan, const QString &tag, const QString &type)
    {
        ASSERT_TRUE(kind->exec("insert into flrdet (Tag_Name, Point_Tag, Point_Type, State, Fp_x, Fp_y) values (:p, :t, :y, 'NORMAL', 60, 70)",
                               {{"p", plan}, {"t", tag}, {"y", type}}));
    }
    // The hooks of the main window recorded, the station's timer work over a wire of its own,
    // and the commands noted with whether polling was paused while they went.
    void wire(TMapForm &form)
    {
        TMapFormHooks &h = form.Hooks;
        // The set is looked up when the form asks, not copied here, so a test can clear rights
        // after wiring and the next action already feels it.
        h.HasRight = [this](int f) { return rights.contains(f); };
        form.TimerWork = &timerWork;
        form.Commands = &commands;
        commands.Send = [this](quint8 code, const TReaderTarget &t, const TSendCommandArgs &a) {
            // A map command goes to a single reader, so the range it names must start and end at
            // the same tag.
            EXPECT_EQ(t.FromReader, t.ToReader);
            EXPECT_EQ(a.ReaderTable, "rdrmain");
            // The state is taken at the moment of sending, which a check after the command could
            // not do. Both signs are needed for the word paused: scanning switched off and the
            // driver's abort flag set.
            calls << QStringLiteral("send %1 %2").arg(code).arg(t.FromReader) + (!ScanningOn && drv.AbortFlag ? " paused" : "");
            return sendOk;
        };
        h.Audit = [this](const QString &action, const QString &target) { calls << "audit " + action + "|" + target; };
        h.ShowPointControl = [this](const QString &tag, bool sensor) { calls << (sensor ? "sensor " : "output ") + tag; };
        h.OpenReaderOperation = [this](const QString &tag) { calls << "reader " + tag; };
        // A fixed last transaction of CAM1, whose text the archive test expects to see split up
        // again when the picture is marked.
        h.LastTrans = [] { return camimage::TImageTrans{"CAM1", QDate(2026, 3, 4), "040305060001237"}; };
        h.ThisTranHasImage = [this](const QString &d, const QString &date, const QString &t, const QString &c, const QString &code, const QString &key) {
            calls << QStringList{"image", d, date, t, c, code, key}.join(' ');
        };
    }
    // Delivers the event straight to the icon's label. The form need not be on screen, icons lying
    // on top of each other do not matter, and the handler has finished when this returns. The slot
    // must be a valid index, because it is converted to an unsigned number without a check.
    void doubleClick(TMapForm &form, int slot)
    {
        QMouseEvent e(QEvent::MouseButtonDblClick, QPointF(2, 2), form.UnitImage[size_t(slot)]->mapToGlobal(QPointF(2, 2)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(form.UnitImage[size_t(slot)], &e);
    }

    // The order of these three matters: the engine is built on the driver and the timer work on
    // the engine, and members are built in the order they are declared and destroyed in reverse.
    TOVRACommDrv drv;
    TCommEngine engine{drv};
    TMainTimerWork timerWork{engine};
    TCommandSenderStandIn commands;
    QSet<int> rights{13, 23, 24};
    QStringList calls;
    bool sendOk = true;
};

TEST_P(MapCommandsTest, DoorCommandsAuditSendAndTellTheOutcome)
{
    TMapForm form(db);
    wire(form);
    form.SelectedPointTag = "Door1";
    // Polling is paused while the command goes and given back as it was after it.
    ScanningOn = true;
    // True asks for the pulse open command, code 13. The audit line has to come before the send,
    // which comparing the whole list proves.
    form.DoorCommand(true);
    EXPECT_EQ(calls, (QStringList{"audit Pulse Door Open| to Door1", "send 13 Door1 paused"}));
    EXPECT_EQ(Shown, QStringList{"Success !"});
    EXPECT_TRUE(ScanningOn);
    EXPECT_FALSE(drv.AbortFlag);
    calls.clear();
    Shown.clear();
    // With the mini server on, the same kind of success is told as queued. Scanning starts off
    // this time, so the checks show that the old value is given back and not simply set to true.
    MiniSvrOn = true;
    ScanningOn = false;
    // False takes the other branch, which sends date and time with code 5.
    form.DoorCommand(false);
    EXPECT_EQ(calls, (QStringList{"audit Send Date/Time| to Door1", "send 5 Door1 paused"}));
    EXPECT_EQ(Shown, QStringList{"Queued."});
    EXPECT_FALSE(ScanningOn);
    ScanningOn = true;
    // A failed command says nothing of success; without the timer work nothing is sent.
    calls.clear();
    Shown.clear();
    sendOk = false;
    form.DoorCommand(true);
    // The filter leaves the audit line out of the count, so this tells only that the command was
    // tried once and not repeated after the failure.
    EXPECT_EQ(calls.filter("send").size(), 1);
    EXPECT_TRUE(Shown.isEmpty());
    // Not even an audit entry may appear here, and scanning must stay as it was.
    form.TimerWork = nullptr;
    calls.clear();
    form.DoorCommand(true);
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_TRUE(ScanningOn);
    // Put back so that the right is the one thing lacking in the last part. Otherwise the empty
    // list would prove nothing about it.
    form.TimerWork = &timerWork;
    // Without right F13 nothing happens at all.
    rights.clear();
    calls.clear();
    form.DoorCommand(true);
    EXPECT_TRUE(calls.isEmpty());
}

TEST_P(MapCommandsTest, AnAlrZoneMissingFromTheTablesIsTold)
{
    // The reader names the zone Night, but no zone of that name is inserted. The lookup must fail
    // before anything goes out to the reader.
    ASSERT_TRUE(kind->exec("insert into rdrmain (Tag_Name, Auto_LR_TZ) values ('Door1', 'Night')"));
    TMapForm form(db);
    wire(form);
    form.SelectedPointTag = "Door1";
    form.ChangeALRTimer1Click();
    EXPECT_EQ(Shown, QStringList{"Time Zone Night Not Found in DB!"});
    EXPECT_FALSE(calls.join(',').contains("send"));
}

TEST_P(MapCommandsTest, IconDoubleClicksOpenTheWindowOfTheirKindWithItsRight)
{
    point("A", "R1", "Reader");
    point("A", "S1", "Sensor");
    point("A", "O1", "Output");
    TMapForm form(db);
    wire(form);
    // Minus one means not found. The slot a point gets is not assumed, so the loop looks through
    // all of them, and the ASSERTs below stop the test before a missing icon is used as an index.
    int reader = -1, sensor = -1, output = -1;
    for (int i = 0; i < TMapModel::IconSlots; ++i) {
        const QString tag = form.Model().Icons()[size_t(i)].PointTag;
        if (tag == "R1") reader = i;
        if (tag == "S1") sensor = i;
        if (tag == "O1") output = i;
    }
    ASSERT_GE(reader, 0);
    ASSERT_GE(sensor, 0);
    ASSERT_GE(output, 0);
    doubleClick(form, reader);
    doubleClick(form, sensor);
    doubleClick(form, output);
    // Polling goes on while a point's window is open: nothing pauses it.
    EXPECT_EQ(calls, (QStringList{"reader R1", "sensor S1", "output O1"}));
    // A sensor with the alarm zones on, and any icon without its right, open nothing.
    calls.clear();
    // Changed after the form was built, so the option has to be read at the click. The rights are
    // still there for the sensor's click, which leaves the option as the reason it opens nothing;
    // the other two clicks are then stopped by the cleared rights.
    IniCfg.Options.AlarmZone = true;
    doubleClick(form, sensor);
    rights.clear();
    doubleClick(form, reader);
    doubleClick(form, output);
    EXPECT_TRUE(calls.isEmpty()) << calls.join(',').toStdString();
}

TEST_P(MapCommandsTest, ACctvCameraWithoutItsViewerIsToldAndOpensNoWindow)
{
    point("A", "CAM1", "Reader");
    // The point is of type Reader, yet with this row and CCTVCam on a double click goes to the
    // camera viewer, so no reader window may be recorded.
    ASSERT_TRUE(kind->exec("insert into MDevice (tag_name, Channel) values ('CAM1', 3)"));
    IniCfg.CamReader.CCTVCam = true;
    TMapForm form(db);
    wire(form);
    // The camera is the sole point on plan A, so it sits in slot 0.
    doubleClick(form, 0);
    EXPECT_EQ(Shown, QStringList{"Koltvar not installed !"});
    EXPECT_TRUE(calls.isEmpty());
}

TEST_P(MapCommandsTest, TheCctvPictureIsArchivedAsJpegWhenTheProgramAnswers)
{
    // The channel makes the name of the request flag: 3 is written with two digits, giving _Cam03.
    ASSERT_TRUE(kind->exec("insert into MDevice (tag_name, Channel) values ('CAM1', 3)"));
    IniCfg.CamReader.ShowThumbNail = true;
    TMapForm form(db);
    wire(form);
    FakeCctvResponder responder(folder.path() + "picture/");
    form.SelectedPointTag = "CAM1";
    form.RetrieveCurrentImages1Click();
    // A request only leaves the flag and starts the timer. The picture is fetched later, in the
    // tick that finds the flag answered.
    EXPECT_TRUE(form.CCTVTimer->isActive());
    EXPECT_EQ(responder.Waiting(), QStringList{"_Cam03"});
    // The tick is called by hand, so the test need not wait. With no answer yet the timer has to
    // keep running, or the picture would never be collected.
    form.CCTVTimerTimer();
    EXPECT_TRUE(form.CCTVTimer->isActive());
    responder.AnswerAll();
    form.CCTVTimerTimer();
    EXPECT_FALSE(form.CCTVTimer->isActive());
    QImage archived;
    // Naming the format makes the load fail on a bitmap that was merely renamed, so this checks
    // the conversion as well as the file name.
    ASSERT_TRUE(archived.load(folder.file("Images/26030405060799_CAM1.jpg"), "JPG"));
    EXPECT_TRUE(QFile::exists(folder.file("Images/_CAM1.jpg")));
    // A manual request marks no transaction.
    EXPECT_TRUE(calls.filter("image").isEmpty());

    // The action queue's request archives under its reference and marks the transaction.
    form.ImgRefNo = "26030405060701";
    // The reference set above replaces the one made from the clock and 99, and it is this that
    // links the picture to a transaction.
    form.CCTVRequestLatest();
    responder.AnswerAll();
    form.CCTVTimerTimer();
    EXPECT_TRUE(QFile::exists(folder.file("Images/26030405060701_CAM1.jpg")));
    // The text 040305060001237 is taken apart as 0403 for the date, 0506 for the time, 000123 and
    // 7. The reference of 14 characters is filled with zeros on the left to a key of 20.
    EXPECT_EQ(calls.filter("image"), QStringList{"image CAM1 04/03/2026 05:06 000123 7 00000026030405060701"});

    // The program took the flag and left no bitmap: logged, nothing stored.
    form.ImgRefNo = "26030405060702";
    form.CCTVRequestLatest();
    responder.AnswerAll(FakeCctvResponder::Answer::NoBitmap);
    form.CCTVTimerTimer();
    EXPECT_FALSE(QFile::exists(folder.file("Images/26030405060702_CAM1.jpg")));
    EXPECT_TRUE(logHas(folder, "<MForm.CCTVTmr>"));
    // A camera not in MDevice asks nothing.
    form.SelectedPointTag = "CAM9";
    // Without a row there is no channel to name in a flag, so no request may be left waiting.
    form.CCTVRequestLatest();
    EXPECT_TRUE(responder.Waiting().isEmpty());
}

TEST_P(MapCommandsTest, ControllerPicturesAndFramesComeFromTheReplyFile)
{
    TMapForm form(db);
    wire(form);
    // Each fetch answers with the next reply, as the controller would.
    QStringList replies;
    // The name of frame 0: an F and 13 digits, 14 characters in all, the same form as the names in
    // the reply below.
    const QString frame = [](int k) { return QStringLiteral("F%1").arg(k, 13, 10, QLatin1Char('0')); }(0);
    QString frameReply = "003012";
    for (int k = 0; k < 16; ++k) frameReply += QStringLiteral("F%1").arg(k, 13, 10, QLatin1Char('0'));
    // Replaces the Send that wire installed, so its checks and the paused mark do not apply here.
    // It holds the test's local variables by reference and may be called only while this body
    // runs.
    commands.Send = [&](quint8 code, const TReaderTarget &t, const TSendCommandArgs &) {
        calls << QStringLiteral("send %1 %2").arg(code).arg(t.FromReader);
        // Code 46 is answered with the list of frames, other codes with a picture. The picture
        // travels as hex text: the eight characters FFD8FFD9 have to become four bytes, the start
        // and end marks of a JPEG.
        folder.write("user.tmp", code == 46 ? frameReply.toLatin1() : QByteArray("FFD8FFD9"));
        return true;
    };
    form.ImgRefNo = camimage::ManualRef;
    form.RetrieveLatestControllerImage("CAM1");
    EXPECT_EQ(folder.read("CAM1_cam1.jpg"), QByteArray("\xff\xd8\xff\xd9", 4));
    EXPECT_EQ(folder.read("Images/26030405060799_CAM1.jpg").size(), 4);
    calls.clear();
    form.RetrieveFrames("CAM1");
    // Of the 16 frames listed 13 are fetched: 3 before, the one itself and 9 after. The list is
    // asked for once.
    EXPECT_EQ(calls.filter("send 44").size(), 3 + 1 + 9);
    EXPECT_EQ(calls.filter("send 46").size(), 1);
    // A frame is archived under the name the reply gave it, not under the clock.
    EXPECT_TRUE(QFile::exists(folder.file("Images/" + frame + "_CAM1.jpg")));
    ASSERT_TRUE(kind->exec("select I_Before, I_After, Pre3, Pre4, Post9 from ImgFrame", {}, true));
    EXPECT_EQ(kind->q.Fields(0).AsString().trimmed(), "3");
    EXPECT_EQ(kind->q.Fields(1).AsString().trimmed(), "9");
    // Field 3 is Pre4. With three frames before, the fourth place has to stay empty.
    EXPECT_EQ(kind->q.Fields(3).AsString().trimmed(), "");
    EXPECT_EQ(calls.filter("image").size(), 1);
    // No reply file: logged, nothing fetched.
    calls.clear();
    // The send still succeeds, but the reply of the earlier fetch is removed, since it could
    // otherwise be read again as if it were new.
    commands.Send = [&](quint8, const TReaderTarget &, const TSendCommandArgs &) {
        QFile::remove(folder.file("user.tmp"));
        return true;
    };
    form.RetrieveFrames("CAM1");
    EXPECT_TRUE(logHas(folder, "File no found: "));
}

TEST_P(MapCommandsTest, LocatingAPointPausesOnItsPlanAndHidingGivesThePlayBack)
{
    point("B", "S7", "Sensor");
    TMapForm form(db);
    wire(form);
    // Starts from Play, because only then can the test see the pause and the return to the earlier
    // mode.
    form.MapPlayButtonClick();
    form.Show_Finger("S7");
    EXPECT_EQ(form.MapMessagePanel->text(), "Map Tag : B - S7");
    EXPECT_EQ(form.Model().Cycle.MapMode, "Pause");
    EXPECT_GE(form.Model().LocatedIconIndex, 0);
    // Ending the locate gives back the mode but not the plan: B stays, and the tag leaves the
    // caption.
    form.Hide_Finger();
    EXPECT_EQ(form.Model().Cycle.MapMode, "Play");
    EXPECT_EQ(form.MapMessagePanel->text(), "Map Tag : B");
    // A point on no plan stays on the plan shown without a message; a plan row gone says so.
    form.Show_Finger("Nowhere");
    EXPECT_TRUE(Shown.isEmpty());
    EXPECT_EQ(form.MapMessagePanel->text(), "Map Tag : B - Nowhere");
    form.Hide_Finger();
    // The point refers to plan Z, which has no row in flrplan. This differs from a point on no
    // plan at all, which is passed over in silence.
    ASSERT_TRUE(kind->exec("insert into flrdet (Tag_Name, Point_Tag, Point_Type, State, Fp_x, Fp_y) values ('Z', 'O9', 'Output', 'OFF', 1, 1)"));
    form.Show_Finger("O9");
    EXPECT_EQ(Shown, QStringList{"O9 Not Found"});
}

TEST_P(MapCommandsTest, TheTreeListsTheBusesAndAReaderShowsItsCardHolders)
{
    // Logical points 1 and 17 belong to different buses, so two readers are enough to get two
    // branches.
    ASSERT_TRUE(kind->exec("insert into rdrmain (Tag_Name, Description, Logical_Point, Controller_Type) values "
                           "('R1', 'Front', '1', 'OV800'), ('R17', 'Back', '17', 'OV800')"));
    // Card holders are found through the access level: Ann's level Day is allowed at R1. R17 has
    // no such row and therefore counts none.
    ASSERT_TRUE(kind->exec("insert into acclvl (reader_tag, acc_tag) values ('R1', 'Day')"));
    ASSERT_TRUE(kind->exec("insert into cards (name, card_number, staff_number, access_level, expiry_date, spare1) values "
                           "('Ann', '000001', 'S1', 'Day', :e, '../../etc/passwd')",
                           {{"e", QDate(2099, 1, 1)}}));
    TMapForm form(db);
    wire(form);
    form.RefreshTreeView();
    QTreeWidgetItem *root = form.Sys_TV->topLevelItem(0);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->text(0), "QuiVas");
    // Has to stop the test on a wrong count, because asking a tree item for a child it does not
    // have gives a null pointer.
    ASSERT_EQ(root->childCount(), 2);
    EXPECT_EQ(root->child(1)->text(0), "Bus 2 (COM0)");
    QTreeWidgetItem *r1 = root->child(0)->child(0);
    EXPECT_EQ(r1->text(0), "[01] R1");
    form.Sys_TVChange(r1);
    EXPECT_EQ(form.Memo1->toPlainText(), "[ R1 ] has 1  cards installed.");
    form.Sys_TVChange(root->child(1)->child(0));
    EXPECT_EQ(form.Memo1->toPlainText(), "[ R17 ] has 0  cards installed.");
}

TEST_P(MapCommandsTest, TheLocateDialogLocatesPrintsItsKindAndEndsTheLocate)
{
    ASSERT_TRUE(kind->exec("insert into input (Tag_Name, Description, Logical_Point, Floor_Plan) values ('S7', 'Hall', '3', 'B')"));
    TmaplstrdForm dlg(db);
    QStringList located;
    dlg.ShowFinger = [&](const QString &tag) { located << tag; };
    dlg.HideFinger = [&] { located << "hide"; };
    // The dialog is never shown, so plain visibility would be false for both grids. Asking
    // relative to the dialog tells which one would appear.
    EXPECT_TRUE(dlg.Grids[0]->isVisibleTo(&dlg));
    EXPECT_FALSE(dlg.Grids[1]->isVisibleTo(&dlg));
    dlg.ChooseKind(1);
    EXPECT_TRUE(dlg.Grids[1]->isVisibleTo(&dlg));
    ASSERT_EQ(dlg.Grids[1]->rowCount(), 1);
    // Kind 1, the sensors, and its first row. Locating also moves the dialog to a fixed place.
    dlg.GridDblClick(1, 0);
    EXPECT_EQ(dlg.pos(), QPoint(320, 350));
    const QStringList expected[] = {{"OpenReaderSummaryReport()"}, {"OpenSensorReport()"}, {"OpenOutputReport()"}};
    TReportWindowsRecorder reports;
    // The kind chosen last decides the report. The recorder is emptied by each Take, so an
    // expected list holds one entry.
    for (int k = 0; k < 3; ++k) {
        dlg.ChooseKind(k);
        dlg.Button1Click();
        EXPECT_EQ(reports.Take(), expected[k]);
    }
    dlg.Button2Click();
    // Choosing kinds and printing must not locate anything: one double click and one close leave
    // exactly two entries.
    EXPECT_EQ(located, (QStringList{"S7", "hide"}));
}

INSTANTIATE_TEST_SUITE_P(Kinds, MapCommandsTest, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

} // namespace
