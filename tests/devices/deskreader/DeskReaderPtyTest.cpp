// The desk reader on the station's comm driver, its line a pseudo-terminal with the desk
// reader simulator at the far end.
#include "DeskSim.h"
#include "KindDb.h"
#include "SimTransport.h"

#include "comm/wire/OVRACommDrv.h"
#include "devices/deskreader/DeskReader.h"
#include "platform/SerialPortNames.h"

namespace {

class DeskReaderPty : public ProgramFolderTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.IsOpen());
        SetComPortPath(9, pty.SlavePath());
        drv.SetPort(8);
        ASSERT_NO_THROW(drv.Open());
        reader.Line.Write = [this](const QByteArray &f) { drv.WriteStr(f); };
        reader.Line.RxAvailable = [this] { return drv.RxAvailable(); };
        reader.Line.ReadRxByte = [this] { return drv.ReadRxByte(); };
        reader.Line.Wait20 = [] { PumpFor(5); };
        reader.Hooks.Status = [this](const QString &s) { status = s; };
        reader.Hooks.CardKnown = [](const QString &) { return false; };
        reader.Hooks.AddNew = [this](const QString &c) { added << c; };
    }
    void TearDown() override { drv.Close(); }
    // One request and, when the simulator answers, the tick that reads its reply.
    void exchange()
    {
        const int before = int(sim.Requests.size());
        reader.Timer1Tick();
        ASSERT_TRUE(PumpUntil([&] { return sim.Requests.size() > before && (sim.Silent || drv.RxAvailable()); }));
        reader.Timer1Tick();
    }
    TDeskSim sim;
    TSimPty pty{&sim};
    TOVRACommDrv drv;
    TDupCardStore store{nullptr, false, folder.file(QStringLiteral("_MDupC_.Lst"))};
    TDeskReader reader{store, true};
    QString status;
    QStringList added;
};

TEST_F(DeskReaderPty, ClearsThenReadsAPresentedCard)
{
    ASSERT_NO_FATAL_FAILURE(exchange());
    EXPECT_EQ(sim.Requests.value(0), QByteArray("TZ"));
    EXPECT_FALSE(reader.PendingTZ);
    ASSERT_NO_FATAL_FAILURE(exchange());
    EXPECT_EQ(status, QStringLiteral("OK")); // no card: the short reply
    sim.Card = "654321";
    sim.CardIsDup = true;
    ASSERT_NO_FATAL_FAILURE(exchange());
    EXPECT_EQ(added, QStringList{"654321"});
    EXPECT_TRUE(reader.LastCardIsDup());
}

TEST_F(DeskReaderPty, TheListComesOverTheLineAndGoesBack)
{
    for (int i = 0; i < 3; ++i) sim.DupList << "F" + QByteArray::number(i).rightJustified(7, '0') + QByteArray::number(200000 + i) + "000001";
    EXPECT_TRUE(reader.GetDupList());
    EXPECT_EQ(sim.Requests.last(), QByteArray("GD0191"));
    ASSERT_EQ(store.Current().size(), 3);
    sim.DupList.clear();
    QString message;
    EXPECT_TRUE(reader.RestoreDupList(&message));
    EXPECT_EQ(message, QStringLiteral("Restored."));
    EXPECT_EQ(sim.DupList.size(), 3);
    // Noise on the line between replies is no card and no crash.
    pty.WriteRaw(QByteArray("\x01\xff\xD0QA12\r\xD0", 10));
    PumpUntil([&] { return drv.RxAvailable(); });
    reader.PendingTZ = false;
    reader.Timer1Tick();
    EXPECT_TRUE(added.isEmpty());
}

} // namespace
