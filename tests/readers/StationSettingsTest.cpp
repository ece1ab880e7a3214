// The communication, map panel and camera settings and the modem setup: the port taken from
// its text, corrected values, the map pause floor, the camera data of command 45, and the
// modem-linked flags of the scan list on both kinds.

#include "CommandSenderStandIn.h"
#include "ReaderFixture.h"
#include "access/AccessWindows.h"
#include "comm/commands/CommandGlobals.h"
#include "comm/poll/LineJobs.h"
#include "comm/wire/DeviceScanList.h"
#include "core/Globals.h"
#include "core/TypedServices.h"
#include "platform/IniFile.h"
#include "platform/MessageBox.h"
#include "readers/ModemSetup.h"
#include "readers/StationSettings.h"
#include "readers/forms/ModemForm.h"
#include "readers/forms/SettingForms.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

namespace {

// Checks that station settings reach the running program and the settings file, and that modem
// edits keep the scan list's linked flags in step with the database. The settings tests change
// process-wide values through functions and windows, then read back the globals, the file or the
// recorded sends. The modem tests share one scan list between TModemSetup and the window, so a
// change made through either shows in the same flags. Windows get their replaced hooks and
// starting modem before they are shown or used.
class Settings : public ProgramFolderTest {
protected:
    void TearDown() override
    {
        // These values are shared by the whole process. Putting them back lets the next test count
        // on port 1, 2400 baud and OV60, whatever this one applied.
        IniCfg = TIniSettings{};
        CommPortNo = 1;
        CommBaudRate = 2400;
        CommInterfaceType = "OV60";
        CameraConfigText.clear();
    }
    int iniInt(const QString &section, const QString &key)
    {
        // Opens the file afresh at each call, so it sees what was written and not what is in
        // memory. A missing key gives -1, which no test expects as a value.
        return IniFile(ZWIniFileName()).ReadInteger(section, key, -1);
    }
};

// Seventeen readers, one more than a modem accepts, and two modems without readers. Each reader
// goes into the database and the scan list under the same number, as the flags can be set only for
// a reader the list knows.
class Modems : public ReaderKindTest {
protected:
    void SetUp() override
    {
        ReaderKindTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        for (int i = 1; i <= 17; ++i) {
            const QString tag = QString::asprintf("R%02d", i);
            reader(tag, "OV5500", i);
            scan.AddDevice(tag, "OV5500", "", i, 0, "", "", "", "");
        }
        for (const char *m : {"M1", "M2"}) {
            TModemRow r;
            r.Tag = m;
            r.TelNo = "5551234";
            ASSERT_EQ(setup.Save(r, true), TModemSave::Saved);
        }
    }
    TDeviceScanList scan;
    // Built from the address of scan, so scan is declared first and lives longer.
    TModemSetup setup{db, &scan};
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Kinds, Modems, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

TEST_F(Settings, PortFromItsTextAndOutOfRangeValuesCorrected)
{
    // Each part is corrected on its own. COM12 at 9600 stays, COM40 falls back to port 1, 4500 to
    // 2400 and XX99 to OV60. "COM" has no number and an empty rate is no rate, so both take the
    // same defaults, and OV6500 does not pass for OV65 or OV64.
    struct Case {
        const char *port, *baud, *type;
        int wantPort, wantBaud;
        const char *wantType;
    } cases[] = {
        {"COM12", "9600", "OV64", 12, 9600, "OV64"},
        {"COM3", "38400", "OV62", 3, 38400, "OV62"},
        {"COM40", "4500", "XX99", 1, 2400, "OV60"},
        {"COM", "", "OV6500", 1, 2400, "OV60"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ApplyCommSetting(c.port, c.baud, c.type), QString("COM%1   %2").arg(c.wantPort).arg(c.wantBaud)) << c.port;
        EXPECT_EQ(CommPortNo, c.wantPort) << c.port;
        EXPECT_EQ(CommBaudRate, c.wantBaud) << c.port;
        EXPECT_EQ(CommInterfaceType, c.wantType) << c.port;
        EXPECT_EQ(iniInt("Comm Setting", "CommPort"), c.wantPort);
    }
    TCommSettingForm form;
    // A fixed list takes the place of the machine's ports, set before show so that the box is
    // filled from it. The last case above left port 1, hence COM1 is selected.
    form.PCCommList = [] { return QStringList{"COM1", "COM2"}; };
    form.show();
    EXPECT_EQ(form.PortBox->currentText(), "COM1");
    EXPECT_EQ(form.BaudBox->count(), 6);
    EXPECT_EQ(form.TypeBox->itemText(0), "OV83");
    form.PortBox->setCurrentText("COM2");
    form.BaudBox->setCurrentText("19200");
    form.UpdateButtonClick();
    EXPECT_EQ(CommPortNo, 2);
    EXPECT_EQ(CommBaudRate, 19200);
}

// A settings file that cannot be written: the values chosen apply, and the window says they
// were not saved instead of closing as if they were; the file keeps what it had.
TEST_F(Settings, SettingsThatCannotBeWrittenApplyAndAreToldNotSaved)
{
    const QString file = ZWIniFileName();
    const QByteArray before = "[Comm Setting]\r\nCommPort=1\r\n[Map Setting]\r\nMaxMapPause=5\r\n";
    {
        // The inner block closes the file, which flushes the bytes to disk before the write
        // permission is taken away.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(before);
    }
    // Makes the write fail. This needs an account that is bound by file permissions, which root is
    // not.
    QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup);
    // Drops messages from before, so that the two counted below come from these two windows, one
    // from each.
    MsgBox::TakeShown();
    TCommSettingForm comm;
    comm.PCCommList = [] { return QStringList{"COM1", "COM2"}; };
    comm.show();
    comm.PortBox->setCurrentText("COM2");
    comm.UpdateButtonClick();
    EXPECT_EQ(CommPortNo, 2);
    TMapSettingForm map;
    map.CloseButtonClick();
    QStringList shown;
    for (const MsgBox::Request &r : MsgBox::TakeShown()) shown << r.text;
    ASSERT_EQ(shown.size(), 2) << shown.join('\n').toStdString();
    for (const QString &t : shown)
        EXPECT_TRUE(t.startsWith("The settings apply now but were not saved: Unable to write to " + file)) << t.toStdString();
    // Write permission comes back before the comparison, so the file is not left read-only for
    // whatever handles the folder next.
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(folder.read(QFileInfo(file).fileName()), before);
}

TEST_F(Settings, MapPauseBelowThreeBecomesTwo)
{
    // The floor is 2: a pause of 1 is raised to it, while 2, 3 and 1800 pass unchanged.
    for (auto [in, out] : {std::pair{1, 2}, {2, 2}, {3, 3}, {1800, 1800}}) EXPECT_EQ(CorrectMapPause(in), out) << in;
    TMapSettingForm form;
    form.show();
    EXPECT_EQ(form.PauseSpin->value(), 5);
    form.PauseSpin->setValue(1);
    // The correction shows in the box as soon as the value is set; the file gets it when the
    // window closes.
    EXPECT_EQ(form.PauseSpin->value(), 2);
    form.CloseButtonClick();
    EXPECT_EQ(iniInt("Map Setting", "MaxMapPause"), 2);
    form.PauseSpin->setValue(3);
    form.CloseButtonClick();
    EXPECT_EQ(iniInt("Map Setting", "MaxMapPause"), 3);
}

TEST_F(Settings, CameraDefaultsGoAsTwelveDigitsWithCommand45AndBadNumbersSendNothing)
{
    QStringList sent;
    TCommandSenderStandIn commands;
    commands.Send = [&](quint8 code, const TReaderTarget &t, const TSendCommandArgs &) {
        // The camera data does not travel in the arguments but in the global CameraConfigText, so
        // it is read at the moment of sending, when it must already be complete.
        sent << QString::number(code) + ":" + t.FromReader + ":" + CameraConfigText;
        return true;
    };
    TCamConfigForm form;
    form.Commands = &commands;
    form.ControllerEdit->setText("CAM1");
    form.SendButtonClick();
    // Four numbers of three digits each: 3, 3, 1 and 1 become 003003001001.
    EXPECT_EQ(sent, QStringList{"45:CAM1:003003001001"});
    // Each number has three digits to fill, so 1000 is too long and -1 and x do not fit either.
    // Each attempt leaves one log line and no send.
    for (const char *bad : {"x", "1000", "-1"}) {
        form.FramesAfterEdit->setText(bad);
        form.SendButtonClick();
    }
    EXPECT_EQ(sent.size(), 1);
    EXPECT_EQ(folder.logLines().filter("<CamConf.Send>").size(), 3);
    // Given to the line's queue while the line is taken, the settings wait for their turn.
    TLineJobs line;
    bool taken = true;
    // The queue asks this before it starts a job, so the test holds the line by leaving taken
    // true.
    line.LineFree = [&taken] { return !taken; };
    form.Line = &line;
    form.FramesAfterEdit->setText("7");
    form.SendButtonClick();
    EXPECT_EQ(sent.size(), 1);
    EXPECT_EQ(line.Waiting(), 1);
    taken = false;
    line.Kick();
    // The waiting job runs from the event loop, not inside Kick, so the test pumps events until
    // the second send arrives. The 7 shows in the second group, 007.
    ASSERT_TRUE(PumpUntil([&sent] { return sent.size() == 2; }));
    EXPECT_EQ(sent.last(), "45:CAM1:003007001001");
}

TEST_P(Modems, SeventeenthReaderIsRefusedAndFlagsFollowEveryModem)
{
    // Sixteen readers fill M1. The seventeenth is refused, and its flag must stay 0 because no row
    // was stored for it.
    for (int i = 1; i <= 16; ++i) ASSERT_TRUE(setup.AddReader("M1", QString::asprintf("R%02d", i)));
    EXPECT_FALSE(setup.AddReader("M1", "R17"));
    EXPECT_EQ(setup.Readers("M1").size(), 16);
    EXPECT_EQ(scan.IsModemLinked("R17"), 0);
    EXPECT_FALSE(setup.AddReader("M1", "R01")); // already there
    EXPECT_EQ(scan.IsModemLinked("R16"), 1);

    // R01 is listed under both modems: taking it off one keeps it linked.
    ASSERT_TRUE(setup.AddReader("M2", "R01"));
    ASSERT_TRUE(setup.RemoveReader("M2", "R01"));
    EXPECT_EQ(scan.IsModemLinked("R01"), 1);
    ASSERT_TRUE(setup.AddReader("M2", "R01"));
    // Deleting the modem has to clear the flags of its readers except those another modem lists:
    // R02 drops to 0, R01 stays at 1 through M2.
    ASSERT_TRUE(setup.DeleteModem("M1"));
    EXPECT_EQ(scan.IsModemLinked("R01"), 1);
    EXPECT_EQ(scan.IsModemLinked("R02"), 0);
    EXPECT_TRUE(setup.Readers("M1").isEmpty());
    EXPECT_EQ(setup.Modems().size(), 1);
    // A reader the scan list does not know is logged.
    ASSERT_TRUE(kind->exec("insert into rdrmain (Tag_Name) values ('NEW')"));
    // NEW is in the reader table but not in the scan list filled by SetUp. The row is stored all
    // the same, and the flag that could not be set leaves a log line.
    ASSERT_TRUE(setup.AddReader("M2", "NEW"));
    EXPECT_EQ(folder.logLines().filter("<ModemIns> : SetModemRdr - Device not found. i=0").size(), 1);
}

TEST_P(Modems, WindowRefusesBlankTagAndNumberAndKeepsTheStayChoice)
{
    TModemForm form(db, &scan);
    form.ModemTag = "M2";
    form.show();
    EXPECT_EQ(form.TagEdit->text(), "M2");
    EXPECT_TRUE(form.MinutesRadio->isChecked());
    form.AddButtonClick();
    EXPECT_TRUE(form.Editing());
    EXPECT_FALSE(form.AddButton->isEnabled());
    EXPECT_EQ(form.CloseButton->text(), "&Cancel");
    // The tag is tested before the number: with both blank the first message is about the tag, and
    // once that is filled the second names the number.
    form.UpdateButtonClick();
    EXPECT_EQ(Shown.last(), "Blank Tag Name Not Allowed");
    form.TagEdit->setText("m3");
    form.UpdateButtonClick();
    EXPECT_EQ(Shown.last(), "Blank Phone Number Not Allowed");
    form.TelEdit->setText("5550000");
    form.UntilRadio->setChecked(true);
    form.UpdateButtonClick();
    EXPECT_FALSE(form.Editing());
    ASSERT_EQ(setup.Modems().size(), 3);
    // The tag typed as m3 is stored in capitals, and the window shows the stored form.
    EXPECT_EQ(setup.Modems()[2].Tag, "M3");
    EXPECT_EQ(setup.Modems()[2].OnlineStay, "N");
    EXPECT_EQ(form.TagEdit->text(), "M3");
    form.ReaderBox->setCurrentText("R05");
    form.AddReaderButtonClick();
    EXPECT_EQ(form.ReaderGrid->count(), 1);
    EXPECT_EQ(scan.IsModemLinked("R05"), 1);
    form.RemoveReaderButtonClick();
    EXPECT_EQ(form.ReaderGrid->count(), 0);
    EXPECT_EQ(scan.IsModemLinked("R05"), 0);
}

// Browse shows the modem its finder chose and Detail a reader's detail, both windows of the
// access rights' side; a cancelled finder, a modem gone, or a choice while editing moves nothing.
TEST_P(Modems, BrowseShowsTheModemChosenAndDetailTheReadersDetail)
{
    // Answers the finder from a list, one entry per call, and an empty text once the list is used
    // up, which is what a cancelled finder gives. Details notes the readers whose detail was asked
    // for.
    struct TAccessWindowsStandIn final : IAccessWindows {
        int OpenDoorLevels(const QString &) override { return 0; }
        int OpenFloorLevels(const QString &) override { return 0; }
        bool ShowReaderDetail(const QString &tag) override
        {
            Details << tag;
            return true;
        }
        QString ChooseModem() override { return Answers.isEmpty() ? QString() : Answers.takeFirst(); }
        void RetrieveNotice() override {}
        QStringList Answers, Details;
    } windows;
    PublishService<IAccessWindows>(&windows, "access windows stand-in");
    TModemForm form(db, &scan);
    form.ModemTag = "M1";
    form.show();
    ASSERT_EQ(form.TagEdit->text(), "M1");
    struct Case {
        const char *chosen, *shown;
    } cases[] = {{"M2", "M2"}, {"", "M2"}, {"Gone", "M2"}, {"m1", "M1"}};
    // M2 moves the window, the empty and the unknown tag leave it on M2, and m1 finds M1 although
    // the case differs.
    for (const Case &c : cases) {
        windows.Answers = {c.chosen};
        form.BrowseButtonClick();
        EXPECT_EQ(form.TagEdit->text(), c.shown) << c.chosen;
    }
    form.AddButtonClick();
    windows.Answers = {"M2"};
    form.BrowseButtonClick();
    EXPECT_TRUE(form.Editing());
    form.CloseButtonClick();

    form.ReaderBox->setCurrentText("R05");
    // Confirms that the box took the reader before Detail is clicked, as the checks at the end
    // rest on R05 being the choice.
    ASSERT_EQ(form.ReaderBox->currentText(), "R05");
    form.DetailButtonClick();
    // A reader deleted since the window opened is named as not found.
    ASSERT_TRUE(kind->exec("delete from rdrmain where tag_name='R05'"));
    form.DetailButtonClick();
    WithdrawService<IAccessWindows>(&windows);
    // One entry after two clicks: the second found no row and showed a message without opening the
    // detail window.
    EXPECT_EQ(windows.Details, QStringList{"R05"});
    EXPECT_EQ(Shown, QStringList{"Reader R05 Not Found."});
}

