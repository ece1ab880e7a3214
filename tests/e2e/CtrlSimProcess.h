#pragma once
// The built controller simulator as a process of its own on a TCP port of 127.0.0.1, with
// what it says it did: the records each unit was told "received", every frame a unit
// took (its two command letters and when) and the time-zone, timer and floor-zone slots each
// unit keeps.

#include "TestSupport.h"

#include <QMap>
#include <QSet>
#include <QProcess>
#include <QRegularExpression>

class TCtrlSimProcess {
public:
    struct Frame {
        int unit = 0;
        QString command;
        qint64 ms = 0;
    };

    ~TCtrlSimProcess() { Stop(); }

    // Starts the simulator with count records in each of the units ("3:OV5500", ...); true
    // once it said where it listens. loseEveryNthAck: every this many acknowledgements one
    // never reaches its controller (0: none). more: further options of the simulator.
    bool Start(int count, const QStringList &units, int loseEveryNthAck = 0, const QStringList &more = {})
    {
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] { readLines(); });
        QStringList args{"--tcp", "0", "--records", QString::number(count), "--status"};
        if (loseEveryNthAck > 0) args << QStringLiteral("--lose-ack") << QString::number(loseEveryNthAck);
        args << more;
        process_.start(QStringLiteral(STATION_CTRLSIM_PATH), args + units);
        return process_.waitForStarted(10000) && PumpUntil([this] { return Port > 0; }, 10000);
    }
    void Stop()
    {
        if (process_.state() == QProcess::NotRunning) return;
        process_.kill();
        process_.waitForFinished(5000);
    }
    // Started with --hold-reply: the replies held back go out now.
    void Release()
    {
        process_.write("release\n");
        process_.waitForBytesWritten(5000);
    }
    // The reader address the station keeps for this simulator.
    QString Address() const { return QStringLiteral("127000000001:") + QString::number(Port); }
    // The frames of a unit stamped within [from, to] (ms since the epoch).
    int FramesOf(int unit, qint64 from = 0, qint64 to = std::numeric_limits<qint64>::max()) const
    {
        int n = 0;
        for (const Frame &f : Frames) n += f.unit == unit && f.ms >= from && f.ms <= to;
        return n;
    }

    int Port = 0;
    QMap<int, int> Acked; // by unit
    QList<Frame> Frames;
    // By unit, table ("AT", "ST", "FZ") and slot ("01"...): what the unit keeps there.
    QMap<int, QMap<QString, QMap<QString, QString>>> Holds;
    // Started with --hold-reply: each frame whose reply was held back, as "UNIT CMD".
    QStringList Holding;
    // By unit, the cards the unit holds now; and every card frame as "UNIT CMD CARD", in order.
    QMap<int, QSet<QString>> CardsHeld;
    QStringList CardFrames;

private:
    void readLines()
    {
        static const QRegularExpression listening(QStringLiteral("^listening on 127\\.0\\.0\\.1:(\\d+)$"));
        static const QRegularExpression ackedLine(QStringLiteral("^acked (\\d+) (\\d+)$"));
        static const QRegularExpression frameLine(QStringLiteral("^frame (\\d+) (\\S\\S) (\\d+)$"));
        static const QRegularExpression holdsLine(QStringLiteral("^holds (\\d+) (\\S+) (\\S+) (\\S*)$"));
        static const QRegularExpression holdingLine(QStringLiteral("^holding (\\d+) (\\S\\S)$"));
        static const QRegularExpression cardLine(QStringLiteral("^card (\\d+) (\\S+) ([01])$"));
        static const QRegularExpression cardFrameLine(QStringLiteral("^cardframe (\\d+) (\\S\\S) (\\S+)$"));
        while (process_.canReadLine()) {
            const QString line = QString::fromLatin1(process_.readLine()).trimmed();
            if (const auto m = listening.match(line); m.hasMatch()) Port = m.captured(1).toInt();
            if (const auto m = ackedLine.match(line); m.hasMatch()) Acked[m.captured(1).toInt()] = m.captured(2).toInt();
            if (const auto m = frameLine.match(line); m.hasMatch())
                Frames.append({m.captured(1).toInt(), m.captured(2), m.captured(3).toLongLong()});
            if (const auto m = holdsLine.match(line); m.hasMatch()) Holds[m.captured(1).toInt()][m.captured(2)][m.captured(3)] = m.captured(4);
            if (const auto m = cardLine.match(line); m.hasMatch()) {
                if (m.captured(3) == QLatin1String("1")) CardsHeld[m.captured(1).toInt()].insert(m.captured(2));
                else CardsHeld[m.captured(1).toInt()].remove(m.captured(2));
            }
            if (const auto m = cardFrameLine.match(line); m.hasMatch()) CardFrames << m.captured(1) + QLatin1Char(' ') + m.captured(2) + QLatin1Char(' ') + m.captured(3);
            if (const auto m = holdingLine.match(line); m.hasMatch()) Holding << m.captured(1) + QLatin1Char(' ') + m.captured(2);
        }
    }
    QProcess process_;
};
