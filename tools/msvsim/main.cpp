// A mini server for demonstrations: msvsim [key numbers...] opens a pseudo-terminal and
// prints its path; give it to the station as the COM port of an MSvr row.
#include "MsvSim.h"
#include "SimTransport.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TMsvSim sim;
    const QStringList args = app.arguments().mid(1);
    if (!args.isEmpty() && !TMsvSim::ParseKey(args.join(QLatin1Char(' ')), sim.Key)) {
        QTextStream(stderr) << "the key is nine integers\n";
        return 2;
    }
    QTextStream out(stdout);
    if (!OpenSimTransport(&sim, -1, out, &app)) return 1;
    out.flush();
    return app.exec();
}
