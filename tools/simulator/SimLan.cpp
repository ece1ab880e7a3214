#include "SimLan.h"

#include "SimWire.h"

#include <QPointer>
#include <QTcpServer>
#include <QTimer>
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
    // A plain frame ends at its CR. A ciphered frame runs from its address byte to the
    // 0xF0 that stands for its CR: its ciphered bytes may take any value below 128,
    // 0x0D among them, so it is measured to that end byte, never cut at a 0x0D.
    for (;;) {
        if (input_.size() < 3) break;
        const bool ciphered = expectsCipher(input_);
        if (!ciphered) {
            const qsizetype list = SimWire::ListFrameLength(input_);
            if (list < 0) break;
            if (list > 0) {
                const QByteArray frame = input_.left(list);
                input_.remove(0, list);
                handleFrame(frame, false);
                continue;
            }
        }
        const qsizetype end = ciphered ? input_.indexOf(char(SimWire::CipherEnd)) : input_.indexOf(SimWire::CR);
        if (end < 0) break;
        const QByteArray frame = input_.left(end + 1);
        input_.remove(0, end + 1);
        handleFrame(frame, ciphered);
    }
    if (input_.size() > 4096) input_.clear();
}

bool TSimLanConverter::expectsCipher(const QByteArray &input) const
{
    // The station ciphers only after a good login, only for a controller whose version
    // text names the cipher model, and never the commands that pass in clear.
    if (!loggedIn_ || SimWire::PassesInClear(input.left(3))) return false;
    const quint8 first = quint8(input[0]);
    if ((first & 0xF0) != 0xD0) return false;
    for (int unit = first - 0xD0 + 1; unit <= 640; unit += 16)
        if (TSimController *c = bus_->Controller(unit)) return SimWire::CipherVersion(c->VersionText);
    return false;
}

void TSimLanConverter::handleFrame(const QByteArray &frame, bool ciphered)
{
    const quint8 first = frame.isEmpty() ? 0 : quint8(frame[0]);
    if (first >= 0xE0 && first <= 0xEF) {
        LoginFrames << frame;
        const QByteArray cmd = frame.mid(1, 2);
        if (SilentLogin && cmd != "C3") return;
        QByteArray answer(1, char(first));
        if (cmd == "C1") {
            answer += "C1" + Challenge;
        } else if (cmd == "C2") {
            const QByteArray expected = SimWire::LoginAnswer(Challenge, SecurityCode);
            const bool good = frame.mid(3, 8) == expected;
            if (BadLoginAnswer) answer += "C2ZZ";
            else answer += "C2" + (good ? SimWire::Hex(KeyByte) : QByteArray("80"));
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
        if (!client_) return;
        if (LoginAnswerDelayMs > 0 && cmd != "C3") {
            QPointer<QTcpSocket> to = client_;
            QTimer::singleShot(LoginAnswerDelayMs, this, [to, answer] {
                if (to) to->write(answer + SimWire::CR);
            });
        } else {
            client_->write(answer + SimWire::CR);
        }
        return;
    }
    if (RequireLogin && !loggedIn_) return;
    QByteArray plain = frame;
    if (ciphered) {
        plain = SimWire::DecipherFrame(frame, KeyByte);
        ++CipheredFrames;
        // A card list frame keeps the 0xF0 end it was built with: the cipher's end byte is
        // its own end, not a CR.
        const QByteArray cmd = plain.mid(1, 2);
        if ((cmd == "CZ" || cmd == "FL") && plain.endsWith(SimWire::CR)) plain[plain.size() - 1] = char(SimWire::CipherEnd);
    }
    // The reply goes as its frame came, ciphered or clear, also when the line holds it back
    // for a while (the station sends its next frame only after it).
    cipherReply_ = ciphered;
    bus_->Feed(plain);
}

void TSimLanConverter::writeReply(const QByteArray &reply)
{
    if (!client_) return;
    QByteArray out = reply;
    if (cipherReply_ && !SimWire::PassesInClear(reply)) out = SimWire::CipherReply(reply, KeyByte);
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
