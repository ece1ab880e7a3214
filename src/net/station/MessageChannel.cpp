/*
 * Takes framed status messages from the server station over TCP and turns each into a status bar
 * text, a log line, a hook call or a card list file. A new connection is checked by fromServer and
 * gets its own TMessageFrameSplitter in connections_; onReadyRead feeds it the bytes and hands
 * each finished message to CheckMSDetails. connections_ is thus both the list of open sockets and
 * the store of half-received messages. The log, Driver and the hooks may be unset: the step is
 * then left out or a default is used.
 */
#include "net/station/MessageChannel.h"

#include "comm/wire/WireProtocol.h"
#include "core/Logger.h"
#include "net/station/CommandLog.h"
#include "net/station/MessageSender.h"
#include "platform/DurableFile.h"
#include "platform/GuardedPath.h"
#include "platform/Paths.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

// Works on the state left by the previous call, so the CR may arrive in a later read than its
// 0x04. The bytes 04 'W' '3' '5' '0' 0D give the one message "W350".
QList<QByteArray> TMessageFrameSplitter::Feed(const QByteArray &bytes)
{
    QList<QByteArray> out;
    for (const char c : bytes) {
        if (c == '\x04') {
            text_.clear();
            inMessage_ = true;
        } else if (!inMessage_) {
            continue;
        } else if (c == '\r') {
            out.append(text_);
            text_.clear();
            inMessage_ = false;
        } else if (text_.size() >= MaxBytes) {
            // CR is tested before the length, so a message of exactly 8192 bytes still passes and
            // the next byte drops it. Clearing inMessage_ makes the loop skip the remainder.
            text_.clear();
            inMessage_ = false;
            ++overflows_;
        } else {
            text_.append(c);
        }
    }
    return out;
}

namespace message_channel {
// A number text of the progress messages; raises for anything but an integer.
int progressNumber(const QString &text)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    if (!ok) throw std::runtime_error(("not a number: " + text.left(20)).toStdString());
    return n;
}
// Looks at the first count characters alone, so a longer text passes; verifyList relies on that
// for entries that carry more after the number. QChar::isDigit also accepts digits of other
// scripts, hence the limit of 127.
bool allDigits(const QString &text, int count)
{
    if (text.size() < count) return false;
    for (int i = 0; i < count; ++i)
        if (!text.at(i).isDigit() || text.at(i).unicode() > 127) return false;
    return true;
}
} // namespace message_channel

TMessageChannel::TMessageChannel(TCommandLog *log, QObject *parent) : QObject(parent), log_(log)
{
    server_ = new QTcpServer(this);
    server_->setObjectName(QStringLiteral("MsgSock"));
    connect(server_, &QTcpServer::newConnection, this, &TMessageChannel::onNewConnection);
}

TMessageChannel::~TMessageChannel()
{
    // The sockets belong to server_, a child of this object, and are deleted after connections_ is
    // gone. Their signals are cut first so that a closing socket cannot call closeConnection then.
    for (auto it = connections_.begin(); it != connections_.end(); ++it) it.key()->disconnect(this);
}

bool TMessageChannel::Listen(quint16 port)
{
    // A second call keeps the port already open and reports success, even when it names another
    // port.
    if (server_->isListening()) return true;
    if (!server_->listen(QHostAddress::Any, port)) {
        DText(999, QStringLiteral("<MSvr.MsgSock> ") + server_->errorString());
        return false;
    }
    return true;
}

void TMessageChannel::Close()
{
    server_->close();
    // A copy of the keys, because closeConnection removes entries from connections_ while the loop
    // runs.
    const auto sockets = connections_.keys();
    for (QTcpSocket *s : sockets) closeConnection(s);
}

bool TMessageChannel::IsListening() const { return server_->isListening(); }
quint16 TMessageChannel::Port() const { return server_->serverPort(); }

bool TMessageChannel::fromServer(const QString &address) const
{
    // Both sides of the comparison go through ClientAddress, so the configured address may be
    // dotted or 12 digits. An address that comes out empty matches nobody, and each connection is
    // then refused.
    const QString server = TMessageSender::ClientAddress(Hooks.ServerAddress ? Hooks.ServerAddress() : QStringLiteral("127.0.0.1"));
    if (server.isEmpty()) return false;
    if (server == address) return true;
    // The server on this computer may come from any loopback address.
    return QHostAddress(server).isLoopback() && QHostAddress(address).isLoopback();
}

void TMessageChannel::onNewConnection()
{
    // Several connections may be waiting when the signal is handled, so the queue is emptied.
    while (QTcpSocket *s = server_->nextPendingConnection()) {
        const QString address = TMessageSender::ClientAddress(s->peerAddress().toString());
        if (!fromServer(address) || connections_.size() >= MaxConnections) {
            ++refused_;
            DText(30, QStringLiteral("Cli.Msg.Channel: refused ") + address +
                          (fromServer(address) ? QStringLiteral(" - too many connections") : QStringLiteral(" - not the server station")));
            s->abort();
            s->deleteLater();
            continue;
        }
        connections_.insert(s, TMessageFrameSplitter());
        connect(s, &QTcpSocket::readyRead, this, [this, s] { onReadyRead(s); });
        connect(s, &QTcpSocket::disconnected, this, [this, s] { closeConnection(s); });
        connect(s, &QTcpSocket::errorOccurred, this, [this, s](QAbstractSocket::SocketError code) {
            if (code == QAbstractSocket::RemoteHostClosedError) return; // the disconnect ends it
            DText(999, QStringLiteral("<MSvr.MsgSock> Error Managed (") + QString::number(int(code)) + QLatin1Char(')'));
            closeConnection(s);
        });
    }
}

void TMessageChannel::closeConnection(QTcpSocket *socket)
{
    // Removing the entry first makes a second call for the same socket do nothing. The signals are
    // cut before abort, which would otherwise report the disconnect back here, and deleteLater is
    // used because this may run inside one of the socket's own signals.
    if (!connections_.remove(socket)) return;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void TMessageChannel::onReadyRead(QTcpSocket *socket)
{
    QList<QByteArray> messages;
    try {
        auto it = connections_.find(socket);
        if (it == connections_.end()) return;
        const int before = it->Overflows();
        messages = it->Feed(socket->readAll());
        if (it->Overflows() != before) DText(20, QStringLiteral("<M.MsgS> message without end dropped"));
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<M.MsgS>") + ExceptionText(e));
    }
    // Handled after the splitter is done with: a hook or a slot on MessageDone may close
    // connections, and the iterator into connections_ would no longer hold.
    for (const QByteArray &m : std::as_const(messages)) {
        CheckMSDetails(QString::fromUtf8(m));
        ++handled_;
        Q_EMIT MessageDone();
    }
}

QString TMessageChannel::TakeVerifyUploadTag()
{
    const QString tag = VerifyUploadTag;
    VerifyUploadTag.clear();
    return tag;
}

QString TMessageChannel::userFile() const
{
    if (Driver) return Driver->TmpPath + Driver->UserCommFileName;
    return GuardedJoin(ExeDir, QStringLiteral("USER.TMP"));
}

// Counts positions from the start of the message: the code at 0, the tag at 2 for 12 characters,
// the list from 14. Under 22 characters the list has fewer than 8 and counts as no data, yet the
// tag is still handed on; the file is left as it was.
void TMessageChannel::verifyList(const QString &message)
{
    const QString tag = message.mid(2, 12).trimmed();
    if (message.size() < 22) {
        if (log_) log_->AddLine(QStringLiteral("> ") + tag + QStringLiteral(" : Verify/Rectify - No Data"));
        VerifyUploadTag = tag;
        return;
    }
    QByteArray lines;
    // Entries that do not start with six digits are skipped: "000123;AB;000124" is written as two
    // lines, 000123 and 000124, each ended by CR LF.
    const QStringList pieces = message.mid(14).split(QLatin1Char(';'));
    for (const QString &piece : pieces)
        if (message_channel::allDigits(piece, 6)) lines += piece.toUtf8() + "\r\n";
    const QString path = userFile();
    QString error;
    if (path.isEmpty() || !ReplaceDurably(path, lines, &error)) {
        // The comm engine would read an older list as this controller's.
        DText(999, QStringLiteral("<ChkMS> verify list of ") + tag + QStringLiteral(" not written: ") + error);
        if (log_) log_->AddLine(QStringLiteral("> ") + tag + QStringLiteral(" : Verify/Rectify - list not saved"));
        return;
    }
    // Set after the list is on disk, so whoever takes the tag finds this controller's list in the
    // file.
    VerifyUploadTag = tag;
}

// Exceptions end here, the one from progressNumber included, so a bad message is logged and
// onReadyRead goes on with the next one.
void TMessageChannel::CheckMSDetails(const QString &message)
{
    try {
        const QString code = message.left(2);
        const QString text = message.mid(2);
        const auto status = [this](const QString &t) {
            if (log_) log_->ShowStatusBar(0, t);
        };
        if (code == QLatin1String("W2")) {
            // Integer division: a text of "145" shows 7 cards.
            status(QStringLiteral("Processing ") + QString::number(message_channel::progressNumber(text) / 20) + QStringLiteral(" Cards"));
        } else if (code == QLatin1String("W3")) {
            status(QStringLiteral("Removing Cards - ") + QString::number(message_channel::progressNumber(text)) + QStringLiteral(" %"));
        } else if (code == QLatin1String("W4")) {
            status(QStringLiteral("Installing - ") + QString::number(message_channel::progressNumber(text)) + QStringLiteral(" %"));
        } else if (code == QLatin1String("WT")) {
            // Unlike W3 and W4, the two characters are shown as they come and never parsed.
            status(QStringLiteral("Installing ") + text.left(2) + QStringLiteral(" %"));
        } else if (code == QLatin1String("CS")) {
            status(QString());
        } else if (code == QLatin1String("OK")) {
            status(QString());
            if (log_) log_->AddLine(QStringLiteral("> Done."));
        } else if (code == QLatin1String("MG")) {
            if (log_) log_->AddLine(text);
        } else if (code == QLatin1String("EF")) {
            // A valid message is 30 characters long: the code, four digits and 24 characters of
            // state. The digits are checked before toInt, so no bad text reaches the hook as
            // module 0.
            const QString module = text.left(4), state = text.mid(4);
            if (!message_channel::allDigits(module, 4) || state.size() != 24) {
                DText(20, QStringLiteral("<ChkMS> module status of wrong shape ignored: ") + message.left(40));
                return;
            }
            if (Hooks.PutUMZStatus) Hooks.PutUMZStatus(module.toInt(), state);
            if (Hooks.RefreshMap) Hooks.RefreshMap();
        } else if (code == QLatin1String("RC")) {
            verifyList(message);
        } else if (code == QLatin1String("ZK")) {
            if (Hooks.ZKInsertLine) Hooks.ZKInsertLine(text);
        } else if (code == QLatin1String("Z1")) {
            if (Hooks.ZKClear) Hooks.ZKClear();
        } else {
            DText(10, QStringLiteral("<ChkMS> unknown message ignored: ") + message.left(20));
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<ChkMS>") + ExceptionText(e));
    }
}
