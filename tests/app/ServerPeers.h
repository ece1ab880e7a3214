#pragma once
// Peers of a server station as the tests of its main window play them: a client station on
// the station link (its requests scrambled, its replies unscrambled, the installation's proof
// given first) and a browser asking for the home page.

#include "TestPorts.h"
#include "TestSupport.h"

#include "comm/commands/StationScrambler.h"
#include "net/station/StationLinkProof.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace server_peers {

// A port of 127.0.0.1 that nothing listens on at the moment.
inline quint16 freePort() { return FreeTestPort(); }

// The settings file of a networked server station: its web server on a port of its own
// choice, its station link on 127.0.0.1 at a free port, the log at level 31, no status query
// at start, and the lines of its controller line (its [Comm Setting] and [Comm Ports]).
inline QByteArray serverIni(const QByteArray &commLines)
{
    return "[Options]\r\nDebug=31\r\n[Web Server]\r\nWebEnabled=1\r\nIPPort=0\r\n[System Status]\r\nQuery=0\r\n" + commLines +
           "[Server]\r\nCSMode=S\r\nListenAddress=127.0.0.1\r\nServerPort=" + QByteArray::number(freePort()) + "\r\n";
}

// One scrambled exchange on a station link socket: the reply up to its CR, unscrambled.
inline QByteArray exchange(QTcpSocket &s, const QByteArray &plain, int waitMs = 10000)
{
    s.write(SP_Encrypt(plain));
    QByteArray in;
    PumpUntil([&] {
        in += s.readAll();
        return in.contains('\r');
    }, waitMs);
    const qsizetype cr = in.indexOf('\r');
    return cr < 0 ? QByteArray("<no reply>") : SP_Decrypt(in.left(cr + 1));
}

// Connects as a client station of the installation does: it proves that it knows the
// installation's link key before it asks anything.
inline bool connectProved(QTcpSocket &s, quint16 port, const QByteArray &key)
{
    s.connectToHost(QHostAddress::LocalHost, port);
    if (!PumpUntil([&] { return s.state() == QAbstractSocket::ConnectedState; })) return false;
    const QByteArray challenge = ChallengeOfProofReply(exchange(s, StationProofAsk()));
    if (challenge.isEmpty()) return false;
    bool right = false;
    return IsProofVerdict(exchange(s, StationProofAnswer(StationLinkAnswer(key, challenge))), right) && right;
}

// Whether the web server on port answered a browser's request for its home page.
inline bool webPageAnswered(quint16 port)
{
    QTcpSocket browser;
    browser.connectToHost(QHostAddress::LocalHost, port);
    browser.write("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    PumpUntil([&] { return browser.bytesAvailable() > 0; }, 10000);
    return browser.readAll().startsWith("HTTP/1.1 200");
}

} // namespace server_peers
