#pragma once
// A wire protocol whose serial port is a list of captured frames, in a temporary folder.

#include "SimBus.h"
#include "TestSupport.h"
#include "WireSeams.h"
#include "comm/wire/WireProtocol.h"
#include "comm/wire/WireText.h"

#include <QDate>
#include <QList>

// A wire whose serial port is the simulated line.
class LineWire : public TWireProtocol {
public:
    TSimBus *Bus = nullptr;

protected:
    void WriteSerial(const QByteArray &frame) override
    {
        if (Bus) Bus->Feed(frame);
    }
};

class CapturingWire : public TWireSeams<TWireProtocol> {
public:
    QList<QByteArray> Sent;

protected:
    void WriteSerial(const QByteArray &frame) override { Sent.append(frame); }
};

inline QByteArray Bytes(std::initializer_list<int> list)
{
    QByteArray b;
    for (int v : list) b.append(static_cast<char>(v));
    return b;
}

// One poll exchange with the device up to the end of the reply or the time-out, as the poll
// states run it tick by tick.
inline bool PollOnce(TWireProtocol &drv, const TAddressedDevice &device)
{
    drv.ResetPollReceive();
    drv.SendPoll(device);
    return PumpUntil(
        [&drv, &device]() {
            int processed = 0, nulls = 0;
            drv.ReceivePoll(device, processed, nulls);
            return drv.EndOfReply || drv.TimedOut;
        },
        3000);
}

inline QByteArray ChecksumOf(const QByteArray &data) { return DataChecksum(data); }

class WireFixture : public ProgramFolderTest {
protected:
    void SetUp() override
    {
        wire.TmpPath = folder.path();
        wire.ScanList().AddDevice("R7", "OV5500", "", 7, 0, "", "", "", "");
    }
    // Runs the poll receiver until the reply ends or the ring is empty.
    void receivePoll()
    {
        int processed = 0, nulls = 0;
        for (int i = 0; i < 2000 && !wire.EndOfReply && wire.RxAvailable(); ++i) wire.ReceivePoll(device, processed, nulls);
    }
    void receiveUser()
    {
        for (int i = 0; i < 2000 && !wire.EndOfReply && wire.RxAvailable(); ++i) wire.Wait_User(device, userReply);
    }
    QByteArray rawFile() const { return folder.read(wire.RawFileName); }
    int slot() { return wire.ScanList().IndexOf("R7"); }
    CapturingWire wire;
    // The device the exchanges are with: the serial line's unit 7.
    TAddressedDevice device{.Name = QStringLiteral("R7"), .Model = QStringLiteral("OV5500"), .Unit = 7};
    TUserReply userReply;
};
