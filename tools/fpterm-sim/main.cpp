// fpterm-sim: serves simulated fingerprint terminals on 127.0.0.1.
// Usage: fpterm-sim [A:port|B:port]...   (make A: the first terminal family, B: the second)
// Each terminal starts with a few users and attendance records so a station polling it
// has something to read.
#include "SimFpTerm.h"

#include <QCoreApplication>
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
        out << parts[0] << " terminal on " << key << Qt::endl;
    }
    return app.exec();
}
