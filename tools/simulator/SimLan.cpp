#include "SimLan.h"

#include "comm/wire/LanCipher.h"
#include "comm/wire/WireText.h"

#include <QTcpServer>
#include <QTcpSocket>

TSimLanConverter::TSimLanConverter(TSimBus *bus, quint16 port, QObject *parent)
    : QObject(parent), bus_(bus), server_(new QTcpServer(this))
{
    server_->listen(QHostAddress::LocalHost, port);
    connect(server_, &QTcpServer::newConnection, this, [this]() {
        while (QTcpSocket *s = server_->nextPendingConnection()) {
            if (client_) client_->deleteLater();
            client_ = s;
            ++Connections;
            input_.clear();
            loggedIn_ = false;
            connect(s, &QTcpSocket::readyRead, this, [this, s]() { onData(s); });
            connect(s, &QTcpSocket::disconnected, this, [this, s]() {
                if (client_ == s) client_ = nullptr;
                s->deleteLater();
            });
        }
    });
    bus_->Write = [this](const QByteArray &reply) { writeReply(reply); };
}

TSimLanConverter::~TSimLanConverter()
{
    if (bus_) bus_->Write = nullptr;
}

quint16 TSimLanConverter::Port() const { return server_->serverPort(); }
bool TSimLanConverter::IsListening() const { return server_->isListening(); }

void TSimLanConverter::onData(QTcpSocket *s)
{
    if (s != client_) return;
    input_.append(s->readAll());
    if (NeverAnswer) {
        input_.clear();
        return;
    }
    // A frame ends at CR, a ciphered one at 0xF0.
    for (;;) {
        qsizetype end = -1;
        for (qsizetype i = 0; i < input_.size(); ++i) {
            const quint8 b = quint8(input_[i]);
            if (b == 0x0D || b == 0xF0) {
                end = i;
                break;
            }
        }
        if (end < 0) break;
        QByteArray frame = input_.left(end + 1);
        input_.remove(0, end + 1);
        handleFrame(frame, quint8(frame.back()) == 0xF0);
    }
    if (input_.size() > 4096) input_.clear();
}

void TSimLanConverter::handleFrame(const QByteArray &frame, bool ciphered)
{
    const quint8 first = frame.isEmpty() ? 0 : quint8(frame[0]);
    if (first >= 0xE0 && first <= 0xEF) {
        LoginFrames << frame;
        const QByteArray cmd = frame.mid(1, 2);
        QByteArray answer(1, char(first));
        if (cmd == "C1") {
            answer += "C1" + Challenge;
        } else if (cmd == "C2") {
            const QByteArray expected = LanLoginResponse(QString::fromLatin1(Challenge), SecurityCode).toLatin1();
            const bool good = frame.mid(3, 8) == expected;
            if (BadLoginAnswer) answer += "C2ZZ";
            else answer += "C2" + (good ? ByteToHex(KeyByte) : QByteArray("80"));
            loggedIn_ = good && !BadLoginAnswer;
            if (loggedIn_) ++Logins;
            else ++FailedLogins;
        } else if (cmd == "C3") {
            loggedIn_ = false;
            ++Logouts;
            answer += "C3";
        } else {
            return;
        }
        if (client_) client_->write(answer + WireCR);
        return;
    }
    if (RequireLogin && !loggedIn_) return;
    QByteArray plain = frame;
    if (ciphered) plain = LanDecipherText(frame, KeyByte);
    cipherReply_ = ciphered;
    bus_->Feed(plain);
    cipherReply_ = false;
}

void TSimLanConverter::writeReply(const QByteArray &reply)
{
    if (!client_) return;
    QByteArray out = reply;
    if (cipherReply_ && LanTransformApplies(reply)) out = LanCipherFrame(reply, KeyByte);
    out.prepend(NoiseBeforeReply);
    if (CloseAfterBytes >= 0) {
        client_->write(out.left(CloseAfterBytes));
        client_->flush();
        CloseAfterBytes = -1;
        client_->disconnectFromHost();
        return;
    }
    client_->write(out);
}
