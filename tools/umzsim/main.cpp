// umzsim: plays alarm I/O modules on a pseudo-terminal or on a TCP port of 127.0.0.1.
//   umzsim [--tcp PORT] [--inputs LP:HEX] [--restart LP] [--silent LP] LP ...
// Each LP is a module's logical point. Without --tcp it prints the pseudo-terminal's path to
// give the station as its module port; with --tcp it prints the port it listens on.

#include "SimTransport.h"
#include "UmzSim.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QTextStream out(stdout);
    TUmzSim sim;
    int tcpPort = -1;
    const auto usage = [&out] {
        out << "usage: umzsim [--tcp PORT] [--inputs LP:HEX] [--restart LP] [--silent LP] LP ...\n";
        return 2;
    };
    for (int i = 0; i < args.size(); ++i) {
        const QString a = args[i];
        bool ok = true;
        if (a == QLatin1String("--tcp") && i + 1 < args.size()) {
            tcpPort = args[++i].toInt(&ok);
        } else if (a == QLatin1String("--inputs") && i + 1 < args.size()) {
            const QString v = args[++i];
            sim.AddModule(v.section(QLatin1Char(':'), 0, 0).toInt(&ok)).Inputs = quint16(v.section(QLatin1Char(':'), 1).toUInt(nullptr, 16));
        } else if (a == QLatin1String("--restart") && i + 1 < args.size()) {
            sim.AddModule(args[++i].toInt(&ok)).Restarted = true;
        } else if (a == QLatin1String("--silent") && i + 1 < args.size()) {
            sim.AddModule(args[++i].toInt(&ok)).Silent = true;
        } else {
            sim.AddModule(a.toInt(&ok));
        }
        if (!ok || tcpPort > 65535) return usage();
    }
    if (args.isEmpty()) sim.AddModule(1);
    if (!OpenSimTransport(&sim, tcpPort, out, &app)) return 1;
    out.flush();
    return app.exec();
}
