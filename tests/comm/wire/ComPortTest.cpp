/*
 * Drives TComPort against the slave end of a simulated pseudo-terminal and against paths that do
 * not exist, and checks failures by the text or number they carry. SetComPortPath ties a port
 * number counted from 1 to a path, while SetPort counts from 0, so SetPort(5) goes with path 6.
 * The mapping is not part of a port object, so a test that sets a path takes it back at its end.
 * Received bytes arrive through the event loop, which the tests pump before they look.
 */
#include "SimBus.h"
#include "SimTransport.h"
#include "TestSupport.h"
#include "comm/wire/ComPort.h"
#include "platform/SerialPortNames.h"

#include <QSerialPort>
#include <functional>

TEST(ComPort, NamesAndAMissingPort)
{
    TComPort port;
    port.SetPort(8);
    EXPECT_EQ(port.PortName(), "COM9");
    port.SetPort(9);
    EXPECT_EQ(port.PortName(), "\\\\.\\COM10");
    port.SetPort(11);
    SetComPortPath(12, "/nonexistent/tty-for-test");
    try {
        port.Open();
        FAIL() << "opened a missing port";
    } catch (const EComPort &e) {
        EXPECT_EQ(e.Message(), "Unable to open com port: COM12");
    }
    EXPECT_FALSE(port.Connected());
    SetComPortPath(12, QString());
    EXPECT_EQ(port.WaitForLastIO(), -2);
    // Texts of a port that is not open end in the Windows number of an invalid handle.
    struct Case {
        std::function<void()> call;
        const char *text;
    } cases[] = {
        {[&] { port.WriteStr("x"); }, "WriteStr.Operation failed: 6"},
        {[&] { port.InputCount(); }, "Unable to read com status: 6"},
        {[&] { QByteArray b; port.ReadStr(b, 1); }, "ReadStr.Operation aborted: 6"},
    };
    for (const Case &c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.text;
        } catch (const EComPort &e) {
            EXPECT_EQ(e.Message(), c.text);
        }
    }
}

TEST(ComPort, ErrorNumbersAreTheWindowsOnes)
{
    struct Case {
        QSerialPort::SerialPortError error;
        bool open;
        int number;
    } cases[] = {
        {QSerialPort::DeviceNotFoundError, false, 2}, {QSerialPort::PermissionError, false, 5},
        {QSerialPort::OpenError, false, 5},           {QSerialPort::NotOpenError, false, 6},
        {QSerialPort::NoError, false, 6},             {QSerialPort::UnsupportedOperationError, true, 87},
        {QSerialPort::ResourceError, true, 1167},     {QSerialPort::TimeoutError, true, 1460},
        {QSerialPort::WriteError, true, 31},          {QSerialPort::UnknownError, true, 31},
    };
    for (const Case &c : cases) EXPECT_EQ(WindowsSerialError(int(c.error), c.open), c.number) << int(c.error);
}

TEST(ComPort, SettingsOpenEventsAndSyncMethod)
{
    TSimBus bus;
    TSimPty pty(&bus);
    ASSERT_TRUE(pty.IsOpen());
    SetComPortPath(6, pty.SlavePath());
    TComPort port;
    port.SetPort(5);
    port.SetBaudRate(br19200); // closed: stored only
    EXPECT_EQ(port.BaudRate(), br19200);
    QByteArray got;
    // The six bytes may come in more than one event, so the handler appends, taking just the count
    // announced to it.
    port.OnRxChar = [&](TComPort *p, int count) {
        QByteArray b;
        p->ReadStr(b, count);
        got += b;
    };
    ASSERT_NO_THROW(port.Open());
    EXPECT_TRUE(port.Connected());
    EXPECT_NO_THROW(port.SetSyncMethod(smSynchronize));
    // An open port refuses this change with an exception and keeps its value; after Close the same
    // call goes through.
    EXPECT_THROW(port.SetSyncMethod(smNone), EComPort);
    EXPECT_EQ(port.SyncMethod(), smSynchronize);
    EXPECT_NO_THROW(port.SetBaudRate(br9600));
    EXPECT_NO_THROW(port.SetDtrRts(true));
    // The length is given because a NUL sits third: without it QByteArray would stop after two
    // bytes.
    pty.WriteRaw(QByteArray("\xD0\x9A\x00\xFFok", 6));
    ASSERT_TRUE(PumpUntil([&]() { return got.size() >= 6; }, 3000));
    EXPECT_EQ(got, QByteArray("\xD0\x9A\x00\xFFok", 6));
    // The literal is split because \xD0DB would be read as one hex escape.
    EXPECT_EQ(port.WriteStr("\xD0" "DB\r"), 4);
    ASSERT_TRUE(PumpUntil([&]() { return !bus.AllFrames.isEmpty(); }, 3000));
    EXPECT_EQ(bus.AllFrames.value(0), QByteArray("\xD0" "DB\r"));
    port.Close();
    EXPECT_FALSE(port.Connected());
    EXPECT_NO_THROW(port.SetSyncMethod(smNone));
    SetComPortPath(6, QString());

    TComPort quiet;
    quiet.SetPort(5);
    quiet.SetEvents(0);
    bool called = false;
    quiet.OnRxChar = [&](TComPort *, int) { called = true; };
    SetComPortPath(6, pty.SlavePath());
    ASSERT_NO_THROW(quiet.Open());
    pty.WriteRaw("x");
    // No event is due, so there is no condition to wait for; a fixed 100 ms gives a wrong one time
    // to show.
    PumpFor(100);
    EXPECT_FALSE(called);
    SetComPortPath(6, QString());
}

TEST(ComPort, ANewPortNumberWaitsForTheNextOpen)
{
    TSimBus bus;
    TSimPty pty(&bus);
    ASSERT_TRUE(pty.IsOpen());
    SetComPortPath(6, pty.SlavePath());
    // COM8 leads nowhere on purpose: if Open took the old number again it would succeed, and FAIL
    // would tell.
    SetComPortPath(8, "/nonexistent/tty-for-test");
    TComPort port;
    port.SetPort(5);
    ASSERT_NO_THROW(port.Open());
    port.SetPort(7);
    EXPECT_TRUE(port.Connected());
    EXPECT_EQ(port.WriteStr("\xD0" "DB\r"), 4); // still the line opened first
    ASSERT_TRUE(PumpUntil([&]() { return !bus.AllFrames.isEmpty(); }, 3000));
    try {
        port.Open();
        FAIL() << "reopened the old port";
    } catch (const EComPort &e) {
        EXPECT_EQ(e.Message(), "Unable to open com port: COM8");
    }
    // The failed Open has already given up the old line.
    EXPECT_FALSE(port.Connected());
    SetComPortPath(6, QString());
    SetComPortPath(8, QString());
}
