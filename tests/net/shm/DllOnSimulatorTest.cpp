// Companion-library requests run through Send_Command on the reader CTRL001 of a simulated
// controller line, as the main form wires them.
#include "../../comm/PlainStation.h"
#include "KindDb.h"
#include "SimBus.h"
#include "SimTransport.h"
#include "SimulatedLine.h"

#include "comm/commands/UserCommands.h"
#include "comm/poll/CommEngine.h"
#include "comm/wire/OVRACommDrv.h"
#include "net/shm/ShmLinks.h"
#include "platform/SerialPortNames.h"
#include "platform/SharedMemoryView.h"

#include <QCoreApplication>
#include <cstring>

namespace {
class DllOnSimulator : public ::testing::Test {
protected:
    void SetUp() override
    {
        PlainStation();
        kind = std::make_unique<KindDb>(folder, DbKind::Local, db);
        ASSERT_TRUE(kind->ok());
        cmds.Hooks.MessageBox = [this](const QString &t) { Shown << t; };
        ASSERT_NO_FATAL_FAILURE(OpenSimulatedLine(drv, engine, cmds, pty, bus, folder.path()));
        ASSERT_TRUE(kind->exec("insert into rdrmain (Tag_Name, Controller_Type, Logical_Point, Active) values ('CTRL001', 'OV5500', '3', 1)"));
        drv.ScanList().AddDevice("CTRL001", "OV5500", "", 3, 0, "", "", "", "");
        // Unit 3 has to be the same in the table row, the scan list and here: the test looks for
        // the commands sent to CTRL001 at this unit of the bus.
        bus.AddController(3, "OV5500");
        name = QStringLiteral("stationtest.%1.dllsim").arg(QCoreApplication::applicationPid());
        ASSERT_TRUE(view.Create(name, CompanionViewSize));
        links.InterChange = &view;
        // The main form's way: the reader CTRL001 alone, the card as the range.
        links.Commands = &cmds;
        links.Hooks.CardTableName = [] { return QStringLiteral("cards"); };
    }
    void TearDown() override
    {
        UnlinkCompanionView(name.toLatin1().constData());
        drv.Close();
        SetComPortPath(5, QString());
        PlainStation();
    }
    // Lists the command codes, taken from the second and third byte of each frame the unit
    // received, with immediate repeats joined: frames CZ, CZ, PR, CZ give CZ, PR, CZ.
    QStringList commandsAt(int unit)
    {
        QStringList out;
        for (const QByteArray &f : bus.Controller(unit)->ReceivedFrames) {
            const QString c = QString::fromLatin1(f.mid(1, 2));
            if (out.isEmpty() || out.last() != c) out << c;
        }
        return out;
    }
    // Several members refer to earlier ones, such as the pty to the bus and the commands to the
    // engine. Destruction runs in reverse, so a new member belongs after what it uses.
    TempProgramFolder folder;
    StationDb db;
    std::unique_ptr<KindDb> kind;
    TOVRACommDrv drv;
    TCommEngine engine{drv};
    TUserCommands cmds{engine, &db};
    TSimBus bus;
    TSimPty pty{&bus};
    QStringList Shown;
    QString name;
    SharedMemoryView view;
    TShmLinks links{db};
};
} // namespace

TEST_F(DllOnSimulator, ClearAndPulseReachTheController)
{
    for (const char *code : {"CZ", "PR"}) {
        // Three characters, the two of the code and 15 dots put the card at characters 21 to 26 of
        // the request.
        const QByteArray request = QByteArray("001") + code + "...............000123";
        // The extra byte is the ending zero. The second request overwrites the answer to the
        // first.
        std::memcpy(view.data(), request.constData(), std::size_t(request.size()) + 1);
        EXPECT_TRUE(links.PollInterChange());
        EXPECT_EQ(ReadViewText(&view), "_ZWOK" + request.mid(5)) << code << " " << Shown.join('|').toStdString();
        // Frames of the earlier round stay in the list, so it is searched for the code rather than
        // compared as a whole.
        EXPECT_TRUE(commandsAt(3).contains(QLatin1String(code))) << code << ": " << commandsAt(3).join(',').toStdString();
    }
}
