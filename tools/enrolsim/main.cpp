// The enrolment unit simulator as a program: unit 01 with two users' templates and one
// special card, on a pseudo-terminal (its path is printed) or, with a port number, on TCP
// 127.0.0.1.
#include "EnrolSim.h"
#include "SimTransport.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    TEnrolSim sim;
    TEnrolSimUnit &u = sim.AddUnit(1);
    u.Templates.append({123, QByteArray(400, '\x11')});
    u.Templates.append({123, QByteArray(400, '\x22')});
    u.Templates.append({456, QByteArray(400, '\x33')});
    u.SpecialCards << 777777;
    const QStringList args = app.arguments();
    const int port = args.size() > 1 ? args[1].toInt() : -1;
    if (!OpenSimTransport(&sim, port, out, &app)) return 1;
    out.flush();
    return app.exec();
}
