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

#include "comm/poll/CommStation.h"
#include "comm/poll/LineJobs.h"
#include "console/map/forms/MapForm.h"
#include "core/forms/ReidxForm.h"
#include "core/Globals.h"
#include "platform/MessageBox.h"
#include "platform/forms/ModalDialog.h"

#include <QAction>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace {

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
        controller = &bus.AddController(1, QStringLiteral("OV5500"));
        folder.write("Zarvwin.ini", "[Options]\r\nDebug=31\r\nMainScreenMode=1\r\n[Comm Ports]\r\nCOM5=" + pty.SlavePath().toLocal8Bit() +
                                        "\r\n[Comm Setting]\r\nCommPort=5\r\nOnLine=1\r\n[System Status]\r\nQuery=0\r\n");
        MsgBox::SetResponder([this](const MsgBox::Request &r) {
            Shown << r.text;
            return 0;
        });
        form = std::make_unique<LoggedInForm>();
        ASSERT_TRUE(form->FormCreate({QStringLiteral("kamuwin")}));
        ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into rdrmain (Tag_Name, Logical_Point, Controller_Type, Active, Spare3, Location) "
                                                "values ('DOOR1', '1', 'OV5500', :a, '', 'Hall')"),
                                 {{"a", true}}, false));
        ASSERT_TRUE(form->ShowPolling()) << log();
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
    TSimBus bus;
    TSimPty pty{&bus};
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
    bool scanningWhileOpen = false, storedWhileOpen = false, scanningInRebuild = true, storedAfterRebuild = false;
    bool scanningAfterRebuild = false;
    QString progress;
    QStringList opened;
    SetModalRunner([&](QDialog &d) {
        opened << QString::fromLatin1(d.metaObject()->className());
        auto *f = qobject_cast<TReidxForm *>(&d);
        if (!f || opened.size() > 1) return 0;
        d.show();
        scanningWhileOpen = ScanningOn;
        storedWhileOpen = passesDoor1("100001");
        scanningInRebuild = false;
        QObject::connect(f->ProgressEdit, &QLineEdit::textChanged, [&] { scanningInRebuild = scanningInRebuild || ScanningOn; });
        f->Edit1->setText(QStringLiteral("cards.db"));
        f->ReidxButton->click();
        progress = f->ProgressEdit->text();
        scanningAfterRebuild = ScanningOn;
        storedAfterRebuild = passesDoor1("100002");
        f->CloseButton->click();
        return 0;
    });
    ASSERT_TRUE(ScanningOn);
    QAction *reindex = form->findChild<QAction *>(QStringLiteral("Reindex1"));
    ASSERT_NE(reindex, nullptr);
    reindex->trigger();
    SetModalRunner(nullptr);
    EXPECT_EQ(opened, QStringList{QStringLiteral("TReidxForm")});
    EXPECT_TRUE(scanningWhileOpen);
    EXPECT_TRUE(storedWhileOpen) << log();
    EXPECT_FALSE(scanningInRebuild);
    EXPECT_EQ(progress, QStringLiteral("CARDS Reindexed."));
    EXPECT_TRUE(Shown.isEmpty()) << Shown.join('|').toStdString();
    EXPECT_TRUE(scanningAfterRebuild);
    EXPECT_TRUE(storedAfterRebuild) << log();
    EXPECT_TRUE(ScanningOn);
    EXPECT_TRUE(passesDoor1("100003")) << log();
}

INSTANTIATE_TEST_SUITE_P(Windows, ReadingWindowPolling, ::testing::ValuesIn(kReadingWindowCases),
                         [](const ::testing::TestParamInfo<ReadingWindowCase> &info) { return std::string(info.param.Name); });

} // namespace
