// The link's own client socket against a plain listener on 127.0.0.1: one descriptor
// number for every connection, a loop that sleeps whatever state the socket is in, and the
// order of what a peer that ends the connection leaves behind.

#include "TestSupport.h"
#include "comm/wire/LinkSocket.h"

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

namespace {

// Each open descriptor is an entry in Linux's /proc/self/fd. QDir::System is needed because the
// links of sockets and pipes point to no real path, so QDir::Files alone would leave them out.
// Only the difference between two counts means anything.
int openDescriptors() { return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size()); }

// Keeps the order in which the socket's signals arrive. The lambdas hold this object's address, so
// it must not be copied or moved once connected.
struct Events {
    explicit Events(TLinkSocket &s)
    {
        QObject::connect(&s, &TLinkSocket::connected, [this] { log << "connected"; });
        QObject::connect(&s, &TLinkSocket::disconnected, [this] { log << "disconnected"; });
        // One "read" entry stands for one signal, not one message. The bytes pile up in got,
        // across reconnections too.
        QObject::connect(&s, &TLinkSocket::readyRead, [this, &s] {
            log << "read";
            got += s.readAll();
        });
        QObject::connect(&s, &TLinkSocket::errorOccurred,
                         [this](QAbstractSocket::SocketError e) { log << QStringLiteral("error %1").arg(int(e)); });
    }
    QStringList log;
    QByteArray got;
};

// How often the thread's event loop woke over a stretch of waiting: a watch left on a
// socket that is always writable, or on a descriptor that is always ready, wakes it
// without end.
int wakeupsWhileWaiting(int ms)
{
    int wakeups = 0;
    auto *dispatcher = QAbstractEventDispatcher::instance();
    // The dispatcher emits awake each time it returns from waiting. The lambda counts into a local
    // variable, so the connection has to be cut before the function returns.
    const auto c = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [&] { ++wakeups; });
    QEventLoop loop;
    // This timer wakes the loop as well, so the count is not expected to be zero and callers
    // compare it with a small limit.
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(c);
    return wakeups;
}

} // namespace

TEST(LinkSocket, EveryConnectionTakesTheSameDescriptorAndNoneIsLeft)
{
    QTcpServer peer;
    ASSERT_TRUE(peer.listen(QHostAddress::LocalHost));
    TLinkSocket socket;
    Events events(socket);
    // Taken with the listener already open, so its descriptor is in both counts and only the
    // connections can make a difference.
    const int before = openDescriptors();
    int number = -1;
    for (int turn = 0; turn < 50; ++turn) {
        socket.connectToHost(QStringLiteral("127.0.0.1"), peer.serverPort());
        // A numeric address needs no lookup, so the state is already ConnectingState when the call
        // returns.
        ASSERT_EQ(socket.state(), QAbstractSocket::ConnectingState);
        ASSERT_TRUE(PumpUntil([&] { return socket.state() != QAbstractSocket::ConnectingState; }, 3000));
        ASSERT_EQ(socket.state(), QAbstractSocket::ConnectedState) << turn;
        if (number < 0) number = socket.socketDescriptor();
        EXPECT_EQ(socket.socketDescriptor(), number);
        ASSERT_TRUE(PumpUntil([&] { return peer.hasPendingConnections(); }, 3000));
        // The server would otherwise keep the accepted socket as its child until the end of the
        // test. Owning it here closes its descriptor every turn.
        std::unique_ptr<QTcpSocket> in(peer.nextPendingConnection());
        // The literal is split because D and B are hex digits and would be taken into the \x95
        // escape. Turn 7 sends 0x95, "DB7" and a CR, 5 bytes.
        const QByteArray frame = "\x95" "DB" + QByteArray::number(turn) + "\r";
        ASSERT_EQ(socket.write(frame), frame.size());
        QByteArray arrived;
        // TCP may deliver the frame in parts, so the pieces are added up until its length is
        // reached.
        ASSERT_TRUE(PumpUntil([&] { return (arrived += in->readAll()).size() >= frame.size(); }, 3000));
        EXPECT_EQ(arrived, frame);
        in->write("OK" + QByteArray::number(turn));
        // got is never cleared: after turn 1 it holds "OK0OK1", hence the test of its end.
        ASSERT_TRUE(PumpUntil([&] { return events.got.endsWith("OK" + QByteArray::number(turn)); }, 3000));
        socket.close();
        // Checked without running the event loop, so close() must finish its work before it
        // returns.
        EXPECT_EQ(socket.state(), QAbstractSocket::UnconnectedState);
        EXPECT_EQ(socket.socketDescriptor(), -1);
    }
    EXPECT_EQ(events.log.count("connected"), 50);
    EXPECT_EQ(events.log.count("disconnected"), 50);
    EXPECT_EQ(openDescriptors(), before);
}

TEST(LinkSocket, TheLoopSleepsWhileConnectedIdleClosedAndAfterARefusal)
{
    QTcpServer peer;
    ASSERT_TRUE(peer.listen(QHostAddress::LocalHost));
    TLinkSocket socket;
    Events events(socket);
    EXPECT_LT(wakeupsWhileWaiting(300), 40) << "never connected";

    socket.connectToHost(QStringLiteral("127.0.0.1"), peer.serverPort());
    ASSERT_TRUE(PumpUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 3000));
    ASSERT_TRUE(PumpUntil([&] { return peer.hasPendingConnections(); }, 3000));
    std::unique_ptr<QTcpSocket> in(peer.nextPendingConnection());
    // An idle connected socket can nearly always be written to, so a write watch left on would
    // show here.
    EXPECT_LT(wakeupsWhileWaiting(300), 40) << "connected, nothing to send";
    ASSERT_EQ(socket.write("\x95" "DB\r"), 4);
    EXPECT_LT(wakeupsWhileWaiting(300), 40) << "connected, a frame sent";

    socket.close();
    EXPECT_LT(wakeupsWhileWaiting(300), 40) << "closed";

    // Nothing listens on a port just given up.
    QTcpServer gone;
    ASSERT_TRUE(gone.listen(QHostAddress::LocalHost));
    const quint16 closedPort = gone.serverPort();
    gone.close();
    socket.connectToHost(QStringLiteral("127.0.0.1"), closedPort);
    ASSERT_TRUE(PumpUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, 3000));
    EXPECT_EQ(socket.error(), QAbstractSocket::ConnectionRefusedError);
    EXPECT_LT(wakeupsWhileWaiting(300), 40) << "refused";
    // The refused attempt adds an error but no second "disconnected", since it was never
    // connected.
    EXPECT_EQ(events.log, (QStringList{"connected", "disconnected", QStringLiteral("error %1").arg(int(QAbstractSocket::ConnectionRefusedError))}));
}

TEST(LinkSocket, APeerThatEndsTheConnectionLeavesItsBytesThenTheErrorThenOneDisconnect)
{
    QTcpServer peer;
    ASSERT_TRUE(peer.listen(QHostAddress::LocalHost));
    TLinkSocket socket;
    Events events(socket);
    socket.connectToHost(QStringLiteral("localhost"), peer.serverPort());
    // A host name is looked up first, unlike the numeric address in the other tests.
    EXPECT_EQ(socket.state(), QAbstractSocket::HostLookupState);
    ASSERT_TRUE(PumpUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000));
    EXPECT_EQ(socket.peerPort(), peer.serverPort());
    ASSERT_TRUE(PumpUntil([&] { return peer.hasPendingConnections(); }, 3000));
    std::unique_ptr<QTcpSocket> in(peer.nextPendingConnection());
    // More than one readable event takes, sent and ended at once.
    QByteArray last(200 * 1024, 'r');
    last.back() = '\r';
    in->write(last);
    // Qt sends what is still buffered before it closes, so the peer's whole text goes out ahead of
    // the end.
    in->disconnectFromHost();
    ASSERT_TRUE(PumpUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, 5000));
    EXPECT_EQ(events.got, last);
    EXPECT_EQ(socket.error(), QAbstractSocket::RemoteHostClosedError);
    // The least is connected, one read, the error and disconnected; the number of reads depends on
    // how the bytes arrive.
    ASSERT_GE(events.log.size(), 4);
    EXPECT_EQ(events.log.first(), "connected");
    EXPECT_EQ(events.log.mid(events.log.size() - 2),
              (QStringList{QStringLiteral("error %1").arg(int(QAbstractSocket::RemoteHostClosedError)), "disconnected"}));
    EXPECT_EQ(events.log.count("disconnected"), 1);
    // Writing to the ended connection is refused, not queued.
    EXPECT_EQ(socket.write("\x95" "DB\r"), -1);
}
