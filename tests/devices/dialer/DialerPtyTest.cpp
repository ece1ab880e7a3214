// The dialer on the station's comm driver, moved onto a pseudo-terminal with the modem
// simulator at the far end.
#include "KindDb.h"
#include "ModemSim.h"
#include "SimTransport.h"
#include "TestSupport.h"

#include "comm/wire/OVRACommDrv.h"
#include "comm/wire/PollState.h"
#include "core/Globals.h"
#include "devices/dialer/Dialer.h"
#include "platform/SerialPortNames.h"

namespace {

class DialerPty : public ProgramFolderTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(modemPty.IsOpen());
        ASSERT_TRUE(busPty.IsOpen());
        SetComPortPath(7, modemPty.SlavePath());
        SetComPortPath(2, busPty.SlavePath());
        CommPortNo = 2; // the controllers' bus
        ModemConnected = false;
        TDialerSettings s;
        s.CommPort = 7;
        s.DialTimeOut = 3;
        s.HangUpWait = 1;
        dialer = std::make_unique<TDialer>(s);
        dialer->Wire = &drv;
        // The reader behind the chosen modem, in the station's database.
        kind = std::make_unique<KindDb>(folder, DbKind::Local, db);
        ASSERT_TRUE(kind->ok());
        ASSERT_TRUE(kind->exec(QStringLiteral("insert into mod_rdr (modem_tag, reader_tag) values ('M7', 'R9')")));
        dialer->Db = &db;
        dialer->ChosenModem = QStringLiteral("M7");
        TDialerHooks &h = dialer->Hooks;
        h.StatusLine = [this](const QString &l) { status = l; };
        // One pass: the line's bytes arrive, the answer is read, every tenth pass is a second.
        h.ProcessMessages = [this] {
            PumpFor(2);
            dialer->Timer1Timer();
            if (++passes % 10 == 0) dialer->Timer2Timer();
        };
    }
    void TearDown() override
    {
        drv.Close();
        ModemConnected = false;
        ModemReaderList.clear();
        CommPortNo = busWas;
        dialer.reset();
        kind.reset();
    }
    TModemSim modem, bus;
    TSimPty modemPty{&modem}, busPty{&bus};
    TOVRACommDrv drv;
    StationDb db;
    std::unique_ptr<KindDb> kind;
    const int busWas = CommPortNo;
    std::unique_ptr<TDialer> dialer;
    int passes = 0;
    QString status;
};

TEST_F(DialerPty, DialsConnectsAndHangsUpBackToTheBus)
{
    modem.Answers["5550100"] = "12";
    dialer->TakePort();
    ASSERT_TRUE(drv.Connected()); // DTR and RTS refused by the pseudo-terminal: logged, port used
    EXPECT_EQ(drv.Port(), 6);
    dialer->Dial(QStringLiteral("555-0100"));
    EXPECT_EQ(modem.Commands.value(0), QByteArray("ATQ0V0E0"));
    EXPECT_EQ(modem.Commands.value(1), QByteArray("ATDT5550100"));
    EXPECT_TRUE(ModemConnected);
    ASSERT_EQ(ModemReaderList.size(), 1);
    EXPECT_EQ(ModemReaderList.at(0).Name, QStringLiteral("R9"));
    dialer->HangUp();
    EXPECT_EQ(modem.Commands.mid(2), (QList<QByteArray>{"+++", "ATH0"}));
    EXPECT_FALSE(ModemConnected);
    EXPECT_FALSE(modem.Online);
    EXPECT_EQ(drv.Port(), 1); // back on the bus port COM2
}

TEST_F(DialerPty, ASilentModemIsNoReply)
{
    modem.Silent = true;
    dialer->TakePort();
    dialer->Dial(QStringLiteral("1"));
    EXPECT_EQ(status, QStringLiteral("No Reply"));
    EXPECT_FALSE(ModemConnected);
}

// The operator's dialer whose window goes away while it dials: the dial ends at its next step
// with nothing more sent, the port is back on the bus, and a later call sends nothing.
TEST_F(DialerPty, AnAbandonedDialEndsAndGivesThePortBack)
{
    modem.Silent = true;
    dialer->PortForExchangeOnly = true;
    const auto pump = dialer->Hooks.ProcessMessages;
    dialer->Hooks.ProcessMessages = [this, pump] {
        pump();
        if (!modem.Commands.isEmpty()) dialer->Abandon();
    };
    dialer->Dial(QStringLiteral("555-0100"));
    EXPECT_EQ(modem.Commands, QList<QByteArray>{"ATQ0V0E0"});
    EXPECT_LT(passes, 10) << "the dial waited on after its window went";
    EXPECT_FALSE(ModemConnected);
    EXPECT_FALSE(dialer->PortTaken());
    EXPECT_EQ(drv.Port(), 1);
    dialer->HangUp();
    dialer->Dial(QStringLiteral("555-0100"));
    EXPECT_EQ(modem.Commands.size(), 1);
    EXPECT_EQ(drv.Port(), 1);
}

} // namespace
