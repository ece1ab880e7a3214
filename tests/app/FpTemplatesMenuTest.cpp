// The fingerprint terminal family on the main form: its hooks into the poll engine and the
// senders, and the "Templates" dialog opened from the "Download Templates" item.

#include "devices/plug/DeviceFamiliesPlug.h"
#include "MainFormTest.h"
#include "net/station/ServerJobs.h"
#include "SimFpTerm.h"
#include "TestSupport.h"
#include "comm/commands/CardSender.h"
#include "comm/commands/DoorSender.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/LineJobs.h"
#include "core/IniSettings.h"
#include "devices/fpterm/forms/FpTemplatesForm.h"
#include "platform/forms/ModalDialog.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {
class FpMenu : public MainFormTest {
protected:
    void BeforeCreate() override { folder.write("Zarvwin.ini", "[ZKFP]\r\nEnable=1\r\nMasterF8=M1\r\n"); }
    void TearDown() override
    {
        SetModalRunner(nullptr);
        MainFormTest::TearDown();
    }
    SimFpTerms sims;
    SimFpServer simServer{sims};
};

TEST_F(FpMenu, DownloadTemplatesOpensTheDialogThatReadsTheMaster)
{
    const quint16 port = simServer.Listen('A');
    auto t = sims.FindA("127.0.0.1:" + QString::number(port));
    t->Users[5].Card = 77;
    t->Users[5].Templates[0] = QByteArray(300, 'q');
    ASSERT_TRUE(form->RunSQL("insert into rdrmain (Tag_Name, Controller_Type, Logical_Point, Spare3) values ('M1', 'YBF7', '1', :s)",
                             {{"s", "127000000001:" + QString::number(port)}}, false));
    QAction *item = form->findChild<QAction *>("UploadTemplates1");
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->isVisible());
    ASSERT_TRUE(MakeDeviceFamily(form->Plug(), TDeviceFamily::FpTerminals));
    EXPECT_TRUE(item->isVisible());
    EXPECT_EQ(item->text(), "D&ownload Templates");
    EXPECT_TRUE(bool(form->Comm().Engine().Hooks.ZKGetTransactions));
    EXPECT_TRUE(bool(form->Commands().Cards().Hooks.ZKF7Send));
    EXPECT_TRUE(bool(form->Commands().Doors().Hooks.ZKF7Send));

    QStringList memo, view;
    SetModalRunner([&](QDialog &d) {
        auto &f = dynamic_cast<TFpTemplatesForm &>(d);
        EXPECT_EQ(f.windowTitle(), "Templates");
        EXPECT_EQ(f.ComboBox1->currentText(), "M1");
        EXPECT_TRUE(f.Button1->isEnabled());
        f.Button1->click();
        // The read goes on after the click returns: its last line says it ended.
        EXPECT_TRUE(PumpUntil([&] { return f.Memo3->toPlainText().endsWith("Templates Uploaded.") && !form->Comm().LineJobs().Running(); }, 60000));
        memo = f.Memo3->toPlainText().split('\n');
        f.Button14->click();
        view = f.Memo3->toPlainText().split('\n');
        return 0;
    });
    item->trigger();
    EXPECT_TRUE(PumpUntil([&] { return !memo.isEmpty(); }, 10000));
    EXPECT_TRUE(memo.contains("000005 - Finger0 uploaded. (77)")) << memo.join('|').toStdString();
    EXPECT_EQ(memo.last(), "Total 1 Templates Uploaded.");
    EXPECT_EQ(view, (QStringList{"   1: 000005 0000000077 (FP+Card)", "> Total: 1 Users."}));
    EXPECT_EQ(folder.read("templates/Users_000005.tpl").size(), 2048);

    // The card sender's install reaches the terminal through the installed hook.
    t->Users.clear();
    EXPECT_TRUE(form->Commands().Cards().Hooks.ZKF7Send(
        {.Name = "T2", .Model = "YBF7", .Unit = 1, .Address = "127000000001:" + QString::number(port)}, "02", "000005", "INS"));
    EXPECT_EQ(t->Users.value(5).Zones, "2:2:2");
    EXPECT_EQ(t->Users.value(5).Style, 138);
}

// A client station's read is a job for the server: the memo says "queued" only when the
// command queue took it.
TEST_F(FpMenu, OnAClientTheReadIsQueuedOnlyWhenTheQueueTakesIt)
{
    ASSERT_TRUE(form->RunSQL("insert into rdrmain (Tag_Name, Controller_Type, Logical_Point, Spare3) values ('M1', 'YBF7', '1', '127000000001')",
                             {}, false));
    ASSERT_TRUE(MakeDeviceFamily(form->Plug(), TDeviceFamily::FpTerminals));
    StdEdition = false;
    NetEdition = true;
    StationRole = "C";
    form->findChild<QAction *>("UploadTemplates1")->trigger();
    TFpTemplatesForm *f = nullptr;
    PumpUntil([&f] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<TFpTemplatesForm *>(w)) f = d;
        return f != nullptr;
    }, 10000);
    ASSERT_NE(f, nullptr);
    const auto lastLine = [f] { return f->Memo3->toPlainText().split('\n').last(); };
    // Without a queue to take it nothing is queued.
    const auto stationQueue = form->Commands().Hooks.Queue_PutCommand;
    form->Commands().Hooks.Queue_PutCommand = nullptr;
    f->Button1->click();
    EXPECT_EQ(lastLine(), "<Download All> is not queued: no command queue.");
    QList<QByteArray> queued;
    form->Commands().Hooks.Queue_PutCommand = [&queued](const QByteArray &r) {
        queued << r;
        return true;
    };
    f->Button1->click();
    EXPECT_EQ(lastLine(), "<Download All> is queued.");
    EXPECT_EQ(queued.size(), 1);
    // The main form's own queue takes it for the next poll to hand to the server.
    form->Commands().Hooks.Queue_PutCommand = stationQueue;
    f->Button1->click();
    EXPECT_EQ(lastLine(), "<Download All> is queued.");
    EXPECT_EQ(form->Part<TServerJobs>()->Queue.Count(), 1);
    f->close();
    delete f;
}

// Each choice of the item says so and opens nothing; polling is never touched.
TEST_F(FpMenu, WithoutTerminalsItSaysSo)
{
    ASSERT_TRUE(MakeDeviceFamily(form->Plug(), TDeviceFamily::FpTerminals));
    bool opened = false;
    SetModalRunner([&](QDialog &) {
        opened = true;
        return 0;
    });
    ScanningOn = true;
    form->findChild<QAction *>("UploadTemplates1")->trigger();
    EXPECT_TRUE(ScanningOn);
    EXPECT_EQ(Shown.count("No YBF7 Defined."), 1);
    form->findChild<QAction *>("UploadTemplates1")->trigger();
    PumpFor(400);
    EXPECT_FALSE(opened);
    EXPECT_EQ(Shown.count("No YBF7 Defined."), 2);
    EXPECT_TRUE(ScanningOn);
}

// With the USB scanner on, the single station's "Download Templates" imports the scanner's
// new templates as the dialog opens: the row is marked taken and the memo names the holder.
class FpScanner : public MainFormTest {
protected:
    void BeforeCreate() override { folder.write("Zarvwin.ini", "[ZKFP]\r\nEnable=1\r\nUSBScanner=1\r\nAlg10=1\r\n"); }
    void TearDown() override
    {
        SetModalRunner(nullptr);
        MainFormTest::TearDown();
    }
};

TEST_F(FpScanner, TheTemplatesDialogImportsTheScannersTemplates)
{
    ASSERT_TRUE(form->RunSQL("insert into rdrmain (Tag_Name, Controller_Type, Logical_Point, Spare3) values ('T1', 'YBF7', '1', '127000000001')",
                             {}, false));
    form->Db().CreateIfNotThere("IMGF8");
    ASSERT_TRUE(form->RunSQL("insert into ImgF8 (Card_Number, File_Name, Status, D1) values ('000042', '000042.tpl', 'N', '0A0B')", {}, false));
    ASSERT_TRUE(MakeDeviceFamily(form->Plug(), TDeviceFamily::FpTerminals));
    QString label, memo;
    bool readEnabled = true;
    SetModalRunner([&](QDialog &d) {
        auto &f = dynamic_cast<TFpTemplatesForm &>(d);
        label = f.Label1->text();
        readEnabled = f.Button1->isEnabled();
        memo = f.Memo3->toPlainText();
        return 0;
    });
    form->findChild<QAction *>("UploadTemplates1")->trigger();
    EXPECT_TRUE(PumpUntil([&] { return !label.isEmpty(); }, 10000));
    EXPECT_EQ(label, "Templates from ZK USB Scanner");
    EXPECT_FALSE(readEnabled);
    EXPECT_TRUE(memo.contains("000042 - template downloaded.")) << memo.toStdString();
    EXPECT_EQ(cell("select Status from ImgF8 where File_Name='000042.tpl'"), "X");
}
}
