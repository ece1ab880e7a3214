// ctrlsim: plays door controllers on a pseudo-terminal or on a TCP port of 127.0.0.1.
//   ctrlsim [--tcp PORT] [--install-port PORT] [--switcher] [--records N] [--status] [--lose-ack N] [--reply-delay MS[,MS...]] UNIT:MODEL ...
// Without --tcp it opens a pseudo-terminal and prints the path to give the station as
// its COM port. With --install-port the first controller also takes the "AC" frames of an
// install-all on that port of 127.0.0.1, as a unit does on its port 4001. With --status it
// prints "acked UNIT N" whenever the number of records a
// controller was told "received" changes, and "frame UNIT CMD MS" for each frame a
// controller received (its two command letters, the milliseconds since the epoch). With
// --reply-delay each reply goes out MS milliseconds after its frame came (several: taken in
// turn), in the order the frames came.

#include "SimBus.h"
#include "SimInstallPort.h"
#include "SimTransport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTextStream>
#include <QTimer>
#include <map>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QTextStream out(stdout);
    TSimBus bus;
    int tcpPort = -1;
    int installPort = -1;
    int records = 0;
    bool status = false;
    int loseAck = 0;
    for (int i = 0; i < args.size(); ++i) {
        const QString a = args[i];
        if (a == QLatin1String("--tcp") && i + 1 < args.size()) tcpPort = args[++i].toInt();
        else if (a == QLatin1String("--install-port") && i + 1 < args.size()) installPort = args[++i].toInt();
        else if (a == QLatin1String("--switcher")) bus.BusSwitcher = true;
        else if (a == QLatin1String("--records") && i + 1 < args.size()) records = args[++i].toInt();
        else if (a == QLatin1String("--status")) status = true;
        else if (a == QLatin1String("--lose-ack") && i + 1 < args.size()) loseAck = args[++i].toInt();
        else if (a == QLatin1String("--reply-delay") && i + 1 < args.size())
            for (const QString &ms : args[++i].split(QLatin1Char(','))) bus.ReplyDelaysMs << ms.toInt();
        else if (a.contains(QLatin1Char(':'))) bus.AddController(a.section(QLatin1Char(':'), 0, 0).toInt(), a.section(QLatin1Char(':'), 1));
        else {
            out << "usage: ctrlsim [--tcp PORT] [--install-port PORT] [--switcher] [--records N] [--status] [--lose-ack N] [--reply-delay MS[,MS...]] UNIT:MODEL ...\n";
            return 2;
        }
    }
    if (!bus.Controller(1) && args.filter(QLatin1String(":")).isEmpty()) bus.AddController(1, QStringLiteral("OV5500"));
    for (int u = 1; u <= 640; ++u)
        if (TSimController *c = bus.Controller(u)) {
            c->LoseEveryNthAck = loseAck;
            for (int k = 0; k < records; ++k)
                c->AddRecord(c->LongRecords()
                                 ? TSimController::MakeLongRecord(QDateTime::currentDateTime(), QByteArray::number(100000 + k), '0')
                                 : TSimController::MakeRecord(QDateTime::currentDateTime(), QByteArray::number(100000 + k), '0'));
        }
    if (!OpenSimTransport(&bus, tcpPort, out, &app)) return 1;
    if (installPort >= 0) {
        TSimController *first = nullptr;
        for (int u = 1; u <= 640 && !first; ++u) first = bus.Controller(u);
        auto *port = new TSimInstallPort(*first, quint16(installPort), &app);
        if (!port->IsListening()) {
            out << "cannot listen on 127.0.0.1:" << installPort << "\n";
            return 1;
        }
        out << "install port on 127.0.0.1:" << port->Port() << "\n";
    }
    out.flush();
    std::map<int, int> acked;
    std::map<int, qsizetype> framesSeen;
    QTimer statusTimer;
    if (status) {
        QObject::connect(&statusTimer, &QTimer::timeout, [&] {
            for (int u = 1; u <= 640; ++u)
                if (TSimController *c = bus.Controller(u)) {
                    // The frames come in order; those since the last turn are stamped now, at
                    // most 50 ms after they came.
                    const qint64 now = QDateTime::currentMSecsSinceEpoch();
                    for (qsizetype i = framesSeen[u]; i < c->ReceivedFrames.size(); ++i)
                        out << "frame " << u << ' ' << QString::fromLatin1(c->ReceivedFrames[i].mid(1, 2)) << ' ' << now << '\n';
                    framesSeen[u] = c->ReceivedFrames.size();
                    const int n = records - c->PendingRecords() - c->OutstandingRecords();
                    if (acked[u] != n) {
                        acked[u] = n;
                        out << "acked " << u << ' ' << n << '\n';
                    }
                    out.flush();
                }
        });
        statusTimer.start(50);
    }
    return app.exec();
}
