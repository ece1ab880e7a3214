#pragma once
// The station's own command layer over simulated controllers: the wire on a simulated bus
// behind a pseudo-terminal, its engine and the user-command layer, controllers added by reader
// tag, and what each controller received. The program-wide switches the line sets are put back
// as it goes.

#include "SimBus.h"
#include "SimTransport.h"
#include "SimulatedLine.h"

#include "comm/commands/DoorSender.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommEngine.h"
#include "comm/wire/OVRACommDrv.h"
#include "core/Globals.h"
#include "platform/SerialPortNames.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The box the command layer shows for a reader whose controller never answered.
inline QString NoAnswerBox(const QString &tag)
{
    return QStringLiteral("No answer from the controller; the command may have been carried out. Please check: ") + tag;
}

class TSimulatedControllers {
public:
    explicit TSimulatedControllers(StationDb &db) : Commands(Engine, &db) {}
    ~TSimulatedControllers()
    {
        Drv.Close();
        SetComPortPath(5, QString());
        ScanningOn = scanningWas_;
    }
    TSimulatedControllers(const TSimulatedControllers &) = delete;
    TSimulatedControllers &operator=(const TSimulatedControllers &) = delete;

    // Opens the line; wrap the call in ASSERT_NO_FATAL_FAILURE.
    void Open(const QString &tmpPath) { OpenSimulatedLine(Drv, Engine, Commands, Pty, Bus, tmpPath); }
    // A controller of the model at the unit, polled under the reader's tag.
    TSimController &Add(const QString &tag, const QString &model, int unit)
    {
        Drv.ScanList().AddDevice(tag, model, QString(), unit, 0, QString(), QString(), QString(), QString());
        return Bus.AddController(unit, model);
    }
    // The wire commands a unit received other than polls and acknowledgements, repeats of
    // one command folded.
    QList<QByteArray> Received(int unit)
    {
        QList<QByteArray> out;
        if (TSimController *c = Bus.Controller(unit))
            for (const QByteArray &f : c->ReceivedFrames) {
                const QByteArray cmd = f.mid(1, 2);
                if (pollOrAck(cmd)) continue;
                if (out.isEmpty() || out.last() != cmd) out << cmd;
            }
        return out;
    }

    TOVRACommDrv Drv;
    TCommEngine Engine{Drv};
    TUserCommands Commands;
    TSimBus Bus;
    TSimPty Pty{&Bus};

private:
    static bool pollOrAck(const QByteArray &cmd)
    {
        for (const char *p : {"DL", "DB", "QA", "QR", "QT", "QP", "AD", "RI"})
            if (cmd == p) return true;
        return false;
    }
    bool scanningWas_ = ScanningOn;
};
