/*
 * Connects a simulated line to the outside through either a pseudo-terminal or a loopback TCP
 * port. Both transports pass incoming bytes to the line's Feed as they arrive, without cutting
 * them into frames, and install themselves as its Write callback for the replies. The
 * pseudo-terminal does so when it opens, the TCP port when a client connects. OpenSimTransport
 * picks one and prints where to reach it.
 */
#include "SimTransport.h"

#include <utility>

#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>
#include <QTimer>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <pty.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

TSimPty::TSimPty(TSimLine *bus, QObject *parent) : QObject(parent), bus_(bus)
{
    char name[256] = {};
    termios tio{};
    // Raw mode keeps the terminal layer from echoing bytes or translating carriage returns, which
    // end the frames.
    cfmakeraw(&tio);
    if (openpty(&master_, &slave_, name, &tio, nullptr) != 0) {
        master_ = slave_ = -1;
        return;
    }
    slavePath_ = QString::fromLocal8Bit(name);
    // onReadable reads until nothing is left, so a blocking descriptor would hang its last read.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    notifier_ = new QSocketNotifier(master_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TSimPty::onReadable);
    bus_->Write = [this](const QByteArray &b) { WriteRaw(b); };
}

TSimPty::~TSimPty()
{
    if (bus_) bus_->Write = nullptr;
    // The notifier goes before the descriptor it watches is closed.
    delete notifier_;
    if (master_ >= 0) ::close(master_);
    // The slave stays open while we live so the line does not hang up between opens.
    if (slave_ >= 0) ::close(slave_);
}

// Writes the whole reply, sleeping a millisecond whenever the terminal takes nothing. The sleeps
// are counted over the whole call, so after 1000 of them, about a second, the rest is dropped.
void TSimPty::WriteRaw(const QByteArray &bytes)
{
    qsizetype done = 0;
    int spins = 0;
    while (master_ >= 0 && done < bytes.size() && spins < 1000) {
        const ssize_t n = ::write(master_, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) done += n;
        else if (n < 0 && errno != EAGAIN && errno != EINTR) break;
        else {
            ++spins;
            ::usleep(1000);
        }
    }
}

void TSimPty::onReadable()
{
    char buf[1024];
    for (;;) {
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0) break;
        bus_->Feed(QByteArray(buf, int(n)));
    }
}

TSimTcp::TSimTcp(TSimLine *bus, quint16 port, QObject *parent) : QObject(parent), bus_(bus), server_(new QTcpServer(this))
{
    server_->listen(QHostAddress::LocalHost, port);
    connect(server_, &QTcpServer::newConnection, this, [this]() {
        while (QTcpSocket *s = server_->nextPendingConnection()) {
            // One station at a time, as a converter serves one client.
            if (client_) client_->deleteLater();
            client_ = s;
            ++accepted_;
            connect(s, &QTcpSocket::readyRead, this, [this, s]() { bus_->Feed(s->readAll()); });
            connect(s, &QTcpSocket::disconnected, this, [this, s]() {
                if (client_ == s) client_ = nullptr;
                s->deleteLater();
            });
            bus_->Write = [this](const QByteArray &b) {
                if (client_) client_->write(b);
            };
        }
    });
}

void TSimTcp::DropClient()
{
    // The pointer is cleared first because abort can emit disconnected at once, and that handler
    // also looks at client_.
    QTcpSocket *c = std::exchange(client_, nullptr);
    if (!c) return;
    c->abort();
    c->deleteLater();
}

quint16 TSimTcp::Port() const { return server_->serverPort(); }
bool TSimTcp::IsListening() const { return server_->isListening(); }

void TSimTcp::HoldConnectsFor(int ms)
{
    // The port is read before close, after which the server no longer reports it.
    const quint16 port = server_->serverPort();
    // Listening again with no room in the queue but the one connection that fills it, and
    // taking none meanwhile.
    server_->close();
    server_->setListenBacklogSize(0);
    if (!server_->listen(QHostAddress::LocalHost, port)) return;
    server_->pauseAccepting();
    // The system completes this connection without an accept, so it occupies the queue until the
    // timer closes it.
    const int filler = ::socket(AF_INET, SOCK_STREAM, 0);
    if (filler < 0) return;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(filler, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(filler);
        server_->resumeAccepting();
        return;
    }
    QTimer::singleShot(ms, this, [this, filler] {
        ::close(filler);
        server_->resumeAccepting();
    });
}

bool OpenSimTransport(TSimLine *line, int tcpPort, QTextStream &out, QObject *parent)
{
    // A negative port selects the pseudo-terminal. Port 0 lets the system choose, which is why the
    // message prints the port in use.
    if (tcpPort >= 0) {
        auto *tcp = new TSimTcp(line, quint16(tcpPort), parent);
        if (!tcp->IsListening()) {
            out << "cannot listen on 127.0.0.1:" << tcpPort << "\n";
            return false;
        }
        out << "listening on 127.0.0.1:" << tcp->Port() << "\n";
        return true;
    }
    auto *pty = new TSimPty(line, parent);
    if (!pty->IsOpen()) {
        out << "cannot open a pseudo-terminal\n";
        return false;
    }
    out << pty->SlavePath() << "\n";
    return true;
}
