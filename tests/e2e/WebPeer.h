#pragma once
// A browser's side of the station's web pages for the tests that run the built program: a
// connection, a request and its page read whole, and a POST request made of a body.

#include "TestSupport.h"

#include "core/Conversions.h"

#include <QByteArray>
#include <QHostAddress>
#include <QRegularExpression>
#include <QString>
#include <QTcpSocket>

class WebPeer {
public:
    // from: a loopback address of its own (127.0.0.2, ...) to stand for another computer.
    explicit WebPeer(quint16 port, const QString &from = QString())
    {
        if (!from.isEmpty()) socket.bind(QHostAddress(from), 0);
        socket.connectToHost(QHostAddress::LocalHost, port);
    }
    bool Connected() { return PumpUntil([this] { return socket.state() == QAbstractSocket::ConnectedState; }, 20000); }
    void Send(const QByteArray &request)
    {
        page.clear();
        socket.write(request);
    }
    // Whether the page of the last request has come whole (up to now).
    bool Answered()
    {
        page += socket.readAll();
        return page.contains("</html>");
    }
    QByteArray Ask(const QByteArray &request)
    {
        Send(request);
        PumpUntil([this] { return Answered(); }, 60000);
        return page;
    }
    QTcpSocket socket;
    QByteArray page;
};

inline QByteArray PostTo(const QByteArray &target, const QByteArray &body)
{
    return "POST /" + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// Logs user in through the login page as a browser does (from a loopback address of its own
// when from is given); the token of his session's links, empty when the login was refused
// (the page of the refusal in refusal).
inline QByteArray WebLogIn(quint16 port, const QByteArray &user, const QString &password, QByteArray *refusal = nullptr,
                           const QString &from = QString())
{
    WebPeer web(port, from);
    if (!web.Connected()) return {};
    static const QRegularExpression challengeRe(QStringLiteral("name=\"hts\" value=\"(\\d{6})\""));
    const QString challenge = challengeRe.match(QString::fromLatin1(web.Ask("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"))).captured(1);
    if (challenge.isEmpty()) {
        if (refusal) *refusal = web.page;
        return {};
    }
    const QByteArray body = "us=" + user + "&pw=&phash=" + Md5Lower(Md5Lower(password) + challenge).toLatin1() + "&hts=" + challenge.toLatin1();
    const QByteArray main = web.Ask(PostTo("login", body));
    static const QRegularExpression tokenRe(QStringLiteral("\\?([0-9A-Za-z]{30,})"));
    const QByteArray token = tokenRe.match(QString::fromLatin1(main)).captured(1).toLatin1();
    if (token.isEmpty() && refusal) *refusal = main;
    return token;
}
