// fpterm-sim: serves simulated fingerprint terminals on 127.0.0.1.
// Usage: fpterm-sim [--feed N] [--tell-handover] [--hold N] [A:port|B:port]...   (make A: the first terminal family, B:
// the second). Each terminal of make A starts with a few users and attendance records so a
// station polling it has something to read. With --feed every terminal logs N more
// records (users 101 on), one every 150 ms, and "drained" is printed once they were all
// logged and read; after that, "empty read" is printed for each read of a log begun. With
// --tell-handover, "handed over <user>" is printed once a terminal of make B sent a record;
// with --hold N, the first N connections that get records fall silent after their n-th
// record, n their order ("holding" is printed then).
#include "SimFpTerm.h"

#include <QCoreApplication>
#include <QTimer>
#include <QStringList>
#include <QTextStream>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    SimFpTerms terms;
    SimFpServer server(terms);
    QTextStream out(stdout);
    QStringList args = app.arguments().mid(1);
    int feed = 0;
    bool tellHandOver = false;
    int hold = 0;
    for (;;) {
        if (args.size() >= 2 && args[0] == QLatin1String("--feed")) {
            feed = args[1].toInt();
            args = args.mid(2);
        } else if (args.size() >= 2 && args[0] == QLatin1String("--hold")) {
            hold = args[1].toInt();
            args = args.mid(2);
        } else if (!args.isEmpty() && args[0] == QLatin1String("--tell-handover")) {
            tellHandOver = true;
            args = args.mid(1);
        } else {
            break;
        }
    }
    QStringList keys;
    if (args.isEmpty()) args << QStringLiteral("A:4370");
    for (const QString &a : args) {
        const QStringList parts = a.split(QLatin1Char(':'));
        bool ok = false;
        const int port = parts.value(1).toInt(&ok);
        if (parts.size() != 2 || !ok || port < 0 || port > 65535 || (parts[0] != QLatin1String("A") && parts[0] != QLatin1String("B"))) {
            std::fprintf(stderr, "bad terminal: %s (want A:port or B:port)\n", qPrintable(a));
            return 2;
        }
        const quint16 p = server.Listen(parts[0][0].toLatin1(), quint16(port));
        if (!p) {
            std::fprintf(stderr, "cannot listen on %d\n", port);
            return 1;
        }
        const QString key = QStringLiteral("127.0.0.1:") + QString::number(p);
        if (auto t = terms.FindA(key)) {
            for (int u = 1; u <= 3; ++u) {
                SimUserA user;
                user.Card = quint32(1000 + u);
                user.Templates[0] = QByteArray(512, char('a' + u));
                t->Users[u] = user;
                t->Log << SimLogA{u, 1, 0, QDateTime::currentDateTime()};
            }
        }
        if (auto t = terms.FindB(key)) {
            t->HoldConnections = hold;
            // Told once the reply is on its way.
            if (tellHandOver)
                t->HandedOver = [&out](const SimLogB &l, bool held) {
                    const int user = l.User;
                    QTimer::singleShot(0, [&out, user, held] {
                        out << "handed over " << user << Qt::endl;
                        if (held) out << "holding" << Qt::endl;
                    });
                };
        }
        keys << key;
        out << parts[0] << " terminal on " << key << Qt::endl;
    }
    QTimer feeder;
    int fed = 0;
    bool drained = false;
    int readsTold = 0;
    const auto reads = [&] {
        int n = 0;
        for (const QString &key : keys) {
            if (auto a = terms.FindA(key)) n += a->LogReads;
            if (auto b = terms.FindB(key)) n += b->LogReads;
        }
        return n;
    };
    QObject::connect(&feeder, &QTimer::timeout, [&] {
        if (fed < feed) {
            ++fed;
            for (const QString &key : keys) {
                if (auto a = terms.FindA(key)) a->Log << SimLogA{100 + fed, 1, 0, QDateTime::currentDateTime()};
                if (auto b = terms.FindB(key)) b->Log << SimLogB{100 + fed, 0, 0, QDateTime::currentDateTime()};
            }
            return;
        }
        bool empty = true;
        for (const QString &key : keys) {
            if (auto a = terms.FindA(key)) empty = empty && a->Log.isEmpty();
            if (auto b = terms.FindB(key)) empty = empty && b->Log.isEmpty();
        }
        if (empty && !drained) {
            drained = true;
            readsTold = reads();
            out << "drained" << Qt::endl;
            return;
        }
        // Nothing is logged after "drained": every read begun since finds its log empty.
        for (const int now = reads(); drained && readsTold < now; ++readsTold) out << "empty read" << Qt::endl;
    });
    if (feed > 0) feeder.start(150);
    return app.exec();
}
