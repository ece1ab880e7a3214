#pragma once
// Loopback sockets of the link benchmarks: a connection made by running the event loop, and
// one request answered up to its closing CR.

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpSocket>

inline void BenchConnect(QTcpSocket &s, quint16 port)
{
    s.connectToHost(QHostAddress::LocalHost, port);
    while (s.state() != QAbstractSocket::ConnectedState) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

inline qsizetype BenchRoundTrip(QTcpSocket &s, const QByteArray &request)
{
    s.write(request);
    QByteArray got;
    while (!got.endsWith('\r')) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        got += s.readAll();
    }
    return got.size();
}
