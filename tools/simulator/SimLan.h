#pragma once
// A LAN-to-serial converter in front of a simulated line, on a TCP port of 127.0.0.1: it
// asks each station for a login ("C1" challenge, "C2" answer checked against the site's
// security code, "C3" logout), hands the station's frames to the line (deciphering the
// 7-bit transform of the cipher model) and ciphers the replies the same way. Faults on
// request: silence, a slow or wrong login answer, noise before replies, closing mid-reply.

#include "SimBus.h"

#include <QObject>
#include <QString>

class QTcpServer;
class QTcpSocket;

class TSimLanConverter : public QObject {
    Q_OBJECT
public:
    TSimLanConverter(TSimBus *bus, quint16 port = 0, QObject *parent = nullptr);
    ~TSimLanConverter() override;
    quint16 Port() const;
    bool IsListening() const;

    QString SecurityCode = QStringLiteral("00000000"); // 8 hex digits
    quint8 KeyByte = 0x35;                             // handed out at a good login
    QByteArray Challenge = "1A2B3C4D";
    bool RequireLogin = true;  // frames before a good login are ignored

    // Faults.
    bool NeverAnswer = false;       // nothing at all comes back
    bool BadLoginAnswer = false;    // the "C2" answer is not a hex byte
    bool SilentLogin = false;       // the login's questions go unanswered (frames are still served)
    QByteArray NoiseBeforeReply;    // bytes written before every line reply
    int CloseAfterBytes = -1;       // the next line reply is cut after this many bytes and the connection closed
    int LoginAnswerDelayMs = 0;     // the "C1" and "C2" answers come this long after their question

    bool LoggedIn() const { return loggedIn_; }
    int Logins = 0, FailedLogins = 0, Logouts = 0, Connections = 0, CipheredFrames = 0;
    QList<QByteArray> LoginFrames;

private:
    void onData(QTcpSocket *s);
    bool expectsCipher(const QByteArray &input) const;
    void handleFrame(const QByteArray &frame, bool ciphered);
    void writeReply(const QByteArray &reply);

    TSimBus *bus_;
    QTcpServer *server_;
    QTcpSocket *client_ = nullptr;
    QByteArray input_;
    bool loggedIn_ = false;
    bool cipherReply_ = false;
};
