#include "TestPorts.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>

#include <random>

quint16 FreeTestPort()
{
    // Below 32768, where the system's outgoing ports begin, and above the ports services keep.
    static std::mt19937 pick(std::random_device{}() ^ quint32(QCoreApplication::applicationPid()));
    std::uniform_int_distribution<int> range(20000, 32000);
    for (int attempt = 0; attempt < 200; ++attempt) {
        const quint16 port = quint16(range(pick));
        QTcpServer probe;
        if (probe.listen(QHostAddress::Any, port)) return port;
    }
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}
