// The car-park controller dialog's sends through Send_Command to a simulated controller:
// the full sign by hand and automatically, and the running counter.

#include "../comm/PlainStation.h"
#include "KindDb.h"
#include "SimBus.h"
#include "SimTransport.h"
#include "SimulatedLine.h"
#include "comm/commands/CommandData.h"
#include "console/forms/CarParkForms.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

// Joins the real command path to a simulated PD4000 at unit 6: the form's callback calls
// Send_Command, the engine and driver put the frame on the simulated line, and the controller
// keeps what it received for the checks. The reader must be known in three places, the rdrmain
// table, the driver's scan list and the bus, under the same unit number.
class CarParkOnSimulator : public ::testing::Test {
protected:
    void SetUp() override
    {
        PlainStation();
        kind = std::make_unique<KindDb>(folder, DbKind::Local, db);
        ASSERT_TRUE(kind->ok());
        // The helper query is pointed at the database of db, so rows it inserts are seen by the
        // form.
        kind->q.DatabaseName = db.Query1.DatabaseName;
        MsgBox::SetResponder([this](const MsgBox::Request &r) {
            Shown << r.text;
            return 0;
        });
        cmds.Hooks.MessageBox = [this](const QString &t) { Shown << t; };
        ASSERT_NO_FATAL_FAILURE(OpenSimulatedLine(drv, engine, cmds, pty, bus, folder.path()));
        ASSERT_TRUE(kind->exec("insert into rdrmain (Tag_Name, Controller_Type, Logical_Point, Active, Spare3) values ('P1', 'PD4000', '6', 1, '')"));
        drv.ScanList().AddDevice("P1", "PD4000", "", 6, 0, "", "", "", "");
        bus.AddController(6, "PD4000");
    }
    void TearDown() override
    {
        // The driver lets go of the line while the simulated bus and terminal still exist; the
        // members are destroyed only after TearDown.
        drv.Close();
        SetComPortPath(5, QString());
        MsgBox::SetResponder(nullptr);
        PlainStation();
    }
    // The frames the controller received, without their frame marks.
    QStringList framesAt(int unit)
    {
        QStringList frames;
        for (const QByteArray &f : bus.Controller(unit)->ReceivedFrames) frames << QString::fromLatin1(f);
        return frames;
    }
    // Character 0 of a frame is skipped and the command is read from characters 1 and 2. The whole
    // history is searched, so each check needs a command and data pair that no earlier send
    // produced.
    bool received(const QString &command, const QString &data)
    {
        for (const QString &f : framesAt(6))
            if (f.mid(1, 2) == command && f.contains(data)) return true;
        return false;
    }

    TempProgramFolder folder;
    StationDb db;
    std::unique_ptr<KindDb> kind;
    TOVRACommDrv drv;
    // The declaration order matters: engine refers to drv, cmds to engine and db, and pty to bus,
    // so each must be constructed after what it uses.
    TCommEngine engine{drv};
    TUserCommands cmds{engine, &db};
    TSimBus bus;
    TSimPty pty{&bus};
    QStringList Shown;
};

TEST_F(CarParkOnSimulator, FullSignAndRunningCounterReachTheController)
{
    TCarParkForm form(db, [this](const TCarParkCommand &c, const QString &tag) {
        cmds.Data().CarParkText = c.Data;
        TReaderTarget target;
        // The same tag at both ends makes the target range a single reader.
        target.FromReader = tag;
        target.ToReader = tag;
        return cmds.Send_Command(c.Code, target);
    });
    form.PresetTag = QStringLiteral("P1");
    form.show();
    form.OnRadio->click();
    form.Button1->click();
    EXPECT_TRUE(received(QStringLiteral("CF"), QStringLiteral("01"))) << framesAt(6).join('|').toStdString();
    form.OffRadio->click();
    form.Button1->click();
    EXPECT_TRUE(received(QStringLiteral("CF"), QStringLiteral("00"))) << framesAt(6).join('|').toStdString();
    form.AutoRadio->click();
    form.Button1->click();
    // The data is the two four-digit limits joined, 0500 and 0480, which the form shows for a
    // controller without saved settings.
    EXPECT_TRUE(received(QStringLiteral("LS"), QStringLiteral("05000480"))) << framesAt(6).join('|').toStdString();
    form.MaskEdit3->setText(QStringLiteral("0123"));
    // QLineEdit::setText does not emit textEdited, so the signal is raised by hand to act like
    // typing.
    form.MaskEdit3->textEdited(QStringLiteral("0123"));
    form.SendButton->click();
    EXPECT_TRUE(received(QStringLiteral("CT"), QStringLiteral("0123"))) << framesAt(6).join('|').toStdString();
    form.hide();
}

} // namespace
