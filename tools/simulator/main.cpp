// ctrlsim: plays door controllers on a pseudo-terminal or on a TCP port of 127.0.0.1.
//   ctrlsim [--tcp PORT] [--install-port PORT] [--switcher] [--records N] [--status] [--lose-ack N] [--reply-delay MS[,MS...]] [--every MS --upto N] [--hold-reply CMD] UNIT:MODEL ...
// Without --tcp it opens a pseudo-terminal and prints the path to give the station as
// its COM port. With --install-port the first controller also takes the "AC" frames of an
// install-all on that port of 127.0.0.1, as a unit does on its port 4001. With --status it
// prints "acked UNIT N" whenever the number of records a
// controller was told "received" changes, and "frame UNIT CMD MS" for each frame a
// controller received (its two command letters, the milliseconds since the epoch), and
// "holds UNIT TABLE SLOT DATA" for each time-zone ("AT"), timer ("ST") or floor-zone ("FZ")
// slot a download changed, as the controller then keeps it, "cardframe UNIT CMD CARD" for each
// card install ("AC") or delete ("DC") frame with its six-digit card, and "card UNIT CARD 1"
// (or 0) whenever the controller came to hold (or no longer holds) the card. With
// --reply-delay each reply goes out MS milliseconds after its frame came (several: taken in
// turn), in the order the frames came. With --every each controller is given one more record
// every MS milliseconds until it was given N in all (its first --records among them); with
// --status it also prints "sent UNIT CMD BYTES MS" at once for each poll reply that carries
// records, as the reply is handed to the line. SIGUSR1 ends the giving of records early.
// With --hold-reply CMD (again for more) a controller keeps its reply to the first frame with
// those command letters, and every reply after it, until the line "release" comes on standard
// input; with --status it prints "holding UNIT CMD" when it starts keeping them.

#include "SimBus.h"
#include "SimInstallPort.h"
#include "SimTransport.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QDateTime>
#include <QMap>
#include <QSet>
#include <QTextStream>
#include <QTimer>
#include <csignal>
#include <map>
#include <unistd.h>

namespace {
volatile std::sig_atomic_t stopGiving = 0;
}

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
    int everyMs = 0;
    int upto = 0;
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
        else if (a == QLatin1String("--every") && i + 1 < args.size()) everyMs = args[++i].toInt();
        else if (a == QLatin1String("--upto") && i + 1 < args.size()) upto = args[++i].toInt();
        else if (a == QLatin1String("--hold-reply") && i + 1 < args.size()) bus.HeldCommands << args[++i].toLatin1().left(2);
        else if (a.contains(QLatin1Char(':'))) bus.AddController(a.section(QLatin1Char(':'), 0, 0).toInt(), a.section(QLatin1Char(':'), 1));
        else {
            out << "usage: ctrlsim [--tcp PORT] [--install-port PORT] [--switcher] [--records N] [--status] [--lose-ack N] [--reply-delay MS[,MS...]] [--every MS --upto N] [--hold-reply CMD] UNIT:MODEL ...\n";
            return 2;
        }
    }
    if (!bus.Controller(1) && args.filter(QLatin1String(":")).isEmpty()) bus.AddController(1, QStringLiteral("OV5500"));
    // The records each controller was given so far; the k-th carries card 100000 + k.
    std::map<int, int> given;
    const auto give = [&](TSimController &c) {
        const QByteArray card = QByteArray::number(100000 + given[c.Unit()]++);
        c.AddRecord(c.LongRecords() ? TSimController::MakeLongRecord(QDateTime::currentDateTime(), card, '0')
                                    : TSimController::MakeRecord(QDateTime::currentDateTime(), card, '0'));
    };
    for (int u = 1; u <= 640; ++u)
        if (TSimController *c = bus.Controller(u)) {
            c->LoseEveryNthAck = loseAck;
            for (int k = 0; k < records; ++k) give(*c);
        }
    QTimer steady;
    if (everyMs > 0) {
        std::signal(SIGUSR1, [](int) { stopGiving = 1; });
        QObject::connect(&steady, &QTimer::timeout, [&] {
            for (int u = 1; u <= 640; ++u)
                if (TSimController *c = bus.Controller(u); c && given[u] < upto && !stopGiving) give(*c);
        });
        steady.start(everyMs);
    }
    if (!OpenSimTransport(&bus, tcpPort, out, &app)) return 1;
    // Held replies go out on "release" from standard input.
    QByteArray commandsIn;
    QSocketNotifier input(0, QSocketNotifier::Read);
    if (!bus.HeldCommands.isEmpty()) {
        if (status)
            bus.Holding = [&out](const QByteArray &frame) {
                out << "holding " << (quint8(frame[0]) - 0xD0 + 1) << ' ' << QString::fromLatin1(frame.mid(1, 2)) << '\n';
                out.flush();
            };
        QObject::connect(&input, &QSocketNotifier::activated, [&] {
            char buf[256];
            const ssize_t n = ::read(0, buf, sizeof buf);
            if (n <= 0) {
                input.setEnabled(false);
                return;
            }
            commandsIn.append(buf, n);
            for (qsizetype nl = commandsIn.indexOf('\n'); nl >= 0; nl = commandsIn.indexOf('\n')) {
                const QByteArray line = commandsIn.left(nl).trimmed();
                commandsIn.remove(0, nl + 1);
                if (line == "release") bus.ReleaseHeld();
            }
            if (commandsIn.size() > 4096) commandsIn.clear();
        });
    } else {
        input.setEnabled(false);
    }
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
    std::map<int, QMap<QByteArray, QMap<QByteArray, QByteArray>>> slotsSeen;
    std::map<int, QSet<QByteArray>> cardsSeen;
    QTimer statusTimer;
    if (status) {
        bus.Sent = [&](const QByteArray &reply) {
            // A poll reply with records: the address byte, the command, at least one record.
            const QByteArray cmd = reply.mid(1, 2);
            if (reply.size() < 20 || quint8(reply[0]) < 0xD0 || quint8(reply[0]) > 0xDF) return;
            if (cmd != "DB" && cmd != "DL" && cmd != "QA" && cmd != "QR" && cmd != "QT" && cmd != "QP") return;
            out << "sent " << (quint8(reply[0]) - 0xD0 + 1) << ' ' << QString::fromLatin1(cmd) << ' ' << reply.size() << ' '
                << QDateTime::currentMSecsSinceEpoch() << '\n';
            out.flush();
        };
        QObject::connect(&statusTimer, &QTimer::timeout, [&] {
            for (int u = 1; u <= 640; ++u)
                if (TSimController *c = bus.Controller(u)) {
                    // The frames come in order; those since the last turn are stamped now, at
                    // most 50 ms after they came.
                    const qint64 now = QDateTime::currentMSecsSinceEpoch();
                    for (qsizetype i = framesSeen[u]; i < c->ReceivedFrames.size(); ++i) {
                        const QByteArray &f = c->ReceivedFrames[i];
                        out << "frame " << u << ' ' << QString::fromLatin1(f.mid(1, 2)) << ' ' << now << '\n';
                        if (f.mid(1, 2) == "AC" || f.mid(1, 2) == "DC")
                            out << "cardframe " << u << ' ' << QString::fromLatin1(f.mid(1, 2)) << ' ' << QString::fromLatin1(f.mid(3, 6)) << '\n';
                    }
                    framesSeen[u] = c->ReceivedFrames.size();
                    const int n = given[u] - c->PendingRecords() - c->OutstandingRecords();
                    if (acked[u] != n) {
                        acked[u] = n;
                        out << "acked " << u << ' ' << n << '\n';
                    }
                    QSet<QByteArray> &held = cardsSeen[u];
                    for (auto card = c->Cards().cbegin(); card != c->Cards().cend(); ++card)
                        if (!held.contains(card.key())) {
                            held.insert(card.key());
                            out << "card " << u << ' ' << QString::fromLatin1(card.key()) << " 1\n";
                        }
                    for (auto card = held.begin(); card != held.end();) {
                        if (c->Cards().contains(*card)) {
                            ++card;
                            continue;
                        }
                        out << "card " << u << ' ' << QString::fromLatin1(*card) << " 0\n";
                        card = held.erase(card);
                    }
                    for (auto table = c->SlotTables.cbegin(); table != c->SlotTables.cend(); ++table)
                        for (auto slot = table.value().cbegin(); slot != table.value().cend(); ++slot) {
                            QByteArray &seen = slotsSeen[u][table.key()][slot.key()];
                            if (seen == slot.value()) continue;
                            seen = slot.value();
                            out << "holds " << u << ' ' << QString::fromLatin1(table.key()) << ' ' << QString::fromLatin1(slot.key())
                                << ' ' << QString::fromLatin1(slot.value()) << '\n';
                        }
                    out.flush();
                }
        });
        statusTimer.start(50);
    }
    return app.exec();
}
