/*
 * Sends status messages to client stations without blocking. MsgToClient checks and frames the
 * text, resolves the targets and calls sendTo, which writes on an open connection or puts the
 * frame in held_ while socketFor opens one. The connected signal leads to opened, which writes the
 * held frames in order; an error, a disconnect or the timeout leads to drop. sockets_ and held_
 * are keyed by the address as ClientAddress returns it, so addresses must pass through it first.
 */
#include "net/station/MessageSender.h"

#include "core/Conversions.h"
#include "core/LogEvery.h"
#include "core/Logger.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>

TMessageSender::TMessageSender(QObject *parent) : QObject(parent) {}

TMessageSender::~TMessageSender()
{
    // Cutting the signals first keeps drop from changing sockets_ while this loop walks it.
    for (QTcpSocket *s : std::as_const(sockets_)) {
        s->disconnect(this);
        s->abort();
        delete s;
    }
}

QByteArray TMessageSender::Frame(const QString &message) { return '\x04' + message.toUtf8() + '\r'; }

QString TMessageSender::ClientAddress(const QString &client)
{
    const QString t = client.trimmed();
    static const QRegularExpression twelveDigits(QStringLiteral("^\\d{12}$"));
    if (twelveDigits.match(t).hasMatch()) {
        try {
            return DigitsToIP(t);
        } catch (const std::exception &) {
            return {};
        }
    }
    const QHostAddress a(t);
    bool v4 = false;
    const quint32 ip = a.toIPv4Address(&v4);
    return v4 ? QHostAddress(ip).toString() : t;
}

void TMessageSender::drop(const QString &address)
{
    const QList<QByteArray> held = held_.take(address);
    if (!held.isEmpty())
        DText(10, QStringLiteral("MCli: Failed to connect - ") + address + QStringLiteral(", ") + QString::number(held.size()) +
                      (held.size() == 1 ? QStringLiteral(" message dropped") : QStringLiteral(" messages dropped")));
    QTcpSocket *s = sockets_.take(address);
    if (!s) return;
    // The signals are cut before abort so that its disconnect does not enter drop again. drop is
    // called from the socket's own signals, so the socket must outlive this call.
    s->disconnect(this);
    s->abort();
    s->deleteLater();
}

QTcpSocket *TMessageSender::socketFor(const QString &address)
{
    QTcpSocket *s = sockets_.value(address);
    // A socket still connecting is returned as well; sendTo looks at the state to decide between
    // writing and holding.
    if (s && s->state() != QAbstractSocket::UnconnectedState) return s;
    if (!s) {
        s = new QTcpSocket(this);
        sockets_.insert(address, s);
        // An error closes the connection; the next message opens a new one.
        connect(s, &QTcpSocket::errorOccurred, this, [this, address, s](QAbstractSocket::SocketError) {
            // The socket may have been replaced under the same address since; an old one must not
            // drop its successor.
            if (sockets_.value(address) == s) drop(address);
        });
        connect(s, &QTcpSocket::disconnected, this, [this, address, s] {
            if (sockets_.value(address) == s) drop(address);
        });
        connect(s, &QTcpSocket::connected, this, [this, address, s] { opened(address, s); });
        // Nothing is expected back; whatever comes is discarded so it cannot pile up.
        connect(s, &QTcpSocket::readyRead, s, [s] { s->readAll(); });
    }
    s->connectToHost(address, Port);
    // A connection still not open by then drops what it holds (the timer goes with it).
    QTimer::singleShot(ConnectWaitMs, s, [this, address, s] {
        if (sockets_.value(address) == s && s->state() != QAbstractSocket::ConnectedState) drop(address);
    });
    return s;
}

void TMessageSender::opened(const QString &address, QTcpSocket *s)
{
    if (sockets_.value(address) != s) return;
    // Taken out of held_ before writing, so that no frame can be sent twice.
    const QList<QByteArray> held = held_.take(address);
    for (const QByteArray &frame : held)
        if (s->write(frame) != frame.size()) {
            DText(10, QStringLiteral("MCli: Failed to send - ") + address + QStringLiteral(" ") + s->errorString());
            drop(address);
            return;
        }
}

bool TMessageSender::sendTo(const QString &address, const QByteArray &frame)
{
    QTcpSocket *s = socketFor(address);
    if (s->state() != QAbstractSocket::ConnectedState) {
        // Held in order behind what waits already; the oldest goes when too many wait.
        QList<QByteArray> &held = held_[address];
        // At MaxHeld the first goes before the new one is added: with 64 waiting, the 65th pushes
        // out number 1 and numbers 2 to 65 remain.
        if (held.size() >= MaxHeld) {
            held.removeFirst();
            DTextEvery(10, QStringLiteral("MCli.Held ") + address,
                       QStringLiteral("MCli: ") + address + QStringLiteral(" not connected yet, oldest message dropped"), 10000);
        }
        held.append(frame);
        return true;
    }
    // write hands the bytes to the socket's buffer, so true means accepted for sending, not
    // received by the client.
    if (s->write(frame) != frame.size()) {
        DText(10, QStringLiteral("MCli: Failed to send - ") + address + QStringLiteral(" ") + s->errorString());
        drop(address);
        return false;
    }
    return true;
}

bool TMessageSender::MsgToClient(const QString &client, const QString &message)
{
    try {
        // Either byte inside the text would make the receiver cut the message or start a new one
        // in the middle.
        if (message.contains(QLatin1Char('\r')) || message.contains(QLatin1Char('\x04'))) {
            DText(999, QStringLiteral("<M.TCli> message with a frame byte not sent: ") + message.left(40));
            return false;
        }
        const QByteArray frame = Frame(message);
        // The size is that of the UTF-8 frame with its two frame bytes, so at most 8190 bytes of
        // text fit; letters outside ASCII take more than one.
        if (frame.size() > MaxMessage) {
            DText(999, QStringLiteral("<M.TCli> message of ") + QString::number(frame.size()) + QStringLiteral(" bytes not sent"));
            return false;
        }
        QStringList targets;
        if (client.trimmed() == QLatin1String("*")) {
            const QStringList all = Hooks.LoggedInClients ? Hooks.LoggedInClients() : QStringList();
            for (const QString &c : all) {
                const QString a = ClientAddress(c);
                // Duplicates are looked for after conversion, so a station listed twice gets the
                // message once.
                if (!a.isEmpty() && !targets.contains(a)) targets << a;
            }
            if (targets.isEmpty()) {
                DText(10, QStringLiteral("MCli: no client logged in - message dropped"));
                return false;
            }
        } else {
            const QString a = ClientAddress(client);
            if (a.isEmpty()) {
                DText(10, QStringLiteral("MCli: Failed to connect - no client address"));
                return false;
            }
            targets << a;
        }
        bool all = true;
        // sendTo stands before the && so that a failed client does not keep the remaining ones
        // from being tried.
        for (const QString &a : std::as_const(targets)) all = sendTo(a, frame) && all;
        return all;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<M.TCli>") + ExceptionText(e));
        return false;
    }
}
