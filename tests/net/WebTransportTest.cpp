// Requests over TCP on 127.0.0.1: split anywhere, several clients at once, bad and
// oversized requests.
#include "WebTestSupport.h"

#include "net/web/WebFramer.h"

namespace {
// Starts a listening server for each test and takes the port from it, so clients reach it over a
// real loopback socket. TearDown also runs when SetUp fails on a fatal assertion.
class WebTransport : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(web.dbOk());
        ASSERT_TRUE(web.server->WSControl(QLatin1Char('S')));
        port = web.server->ListeningPort();
        ASSERT_NE(port, 0);
    }
    void TearDown() override { web.server->WSControl(QLatin1Char('E')); }
    WebServerFixture web;
    quint16 port = 0;
};

} // namespace

TEST_F(WebTransport, ARequestSplitAnywhereIsServedWhenComplete)
{
    WebClient c(port);
    ASSERT_TRUE(c.connected());
    c.send("GET /LOG");
    // Wait until the first piece has left the client's buffer; otherwise the second would be
    // queued behind it and both could go out together.
    ASSERT_TRUE(PumpUntil([&] { return web.server->OpenConnections() == 1 && !c.socket.bytesToWrite(); }));
    c.send("IN HTTP/1.1\r\nHost: 127.0.0.1\r");
    // The cut falls inside a CRLF pair, so the end of the headers has to be recognised across two
    // pieces.
    c.send("\n\r\n");
    EXPECT_TRUE(IsLoginPage(c.next()));

    // A POST whose body comes after its headers, and one with part of its body in the first piece.
    const QByteArray body = "us=OVRA&pw=&phash=0&hts=000000";
    c.send("POST /login HTTP/1.1\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n");
    ASSERT_TRUE(PumpUntil([&] { return !c.socket.bytesToWrite(); }));
    c.send(body);
    EXPECT_TRUE(c.next().body.contains("Invalid Username/Password !"));
    // The body is 30 bytes: "us=OVRA" (7) travels with the headers and the other 23 follow.
    c.send("POST /login HTTP/1.1\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body.left(7));
    ASSERT_TRUE(PumpUntil([&] { return !c.socket.bytesToWrite(); }));
    c.send(body.mid(7));
    EXPECT_TRUE(c.next().body.contains("Invalid Username/Password !"));
    // One GET and two POSTs; a piece of a request does not count as a request.
    EXPECT_EQ(web.server->RequestsServed(), 3);
}

TEST_F(WebTransport, PiecesOfTwoClientsInterleavedGetTheirOwnReplies)
{
    WebClient a(port), b(port);
    ASSERT_TRUE(a.connected() && b.connected());
    const QByteArray ra = "GET /dot.gif HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", rb = "GET /login HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    a.send(ra.left(9));
    b.send(rb.left(12));
    // Both halves are now pending at once ("GET /dot." and "GET /login H"), so a buffer shared
    // between connections would mix them.
    ASSERT_TRUE(PumpUntil([&] { return web.server->OpenConnections() == 2 && !a.socket.bytesToWrite() && !b.socket.bytesToWrite(); }));
    a.send(ra.mid(9));
    b.send(rb.mid(12));
    const WebReply gotA = a.next(), gotB = b.next();
    EXPECT_EQ(gotA.header("Content-Type"), "image/gif");
    EXPECT_TRUE(IsLoginPage(gotB));
}

TEST_F(WebTransport, PipelinedRequestsAreAnsweredInOrder)
{
    WebClient c(port);
    ASSERT_TRUE(c.connected());
    c.send("GET /dot.gif HTTP/1.1\r\n\r\nGET / HTTP/1.1\r\n\r\nGET /live.xml HTTP/1.1\r\n\r\n");
    EXPECT_EQ(c.next().header("Content-Type"), "image/gif");
    EXPECT_TRUE(IsLoginPage(c.next()));
    EXPECT_EQ(c.next().body, "_\r\n");
}

TEST_F(WebTransport, ALengthThatIsNoNumberDropsThatRequestOnly)
{
    WebClient c(port), other(port);
    ASSERT_TRUE(c.connected() && other.connected());
    c.send("POST /login HTTP/1.1\r\nContent-Length: abc\r\n\r\nus=x");
    // The drop shows only in this counter. The same connection must then still answer a GET,
    // undisturbed by the four body bytes "us=x".
    ASSERT_TRUE(PumpUntil([&] { return web.server->RequestsDropped() == 1; }));
    c.send("GET / HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(IsLoginPage(c.next()));
    other.send("GET / HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(IsLoginPage(other.next()));
}

TEST_F(WebTransport, OversizedRequestsCloseOnlyTheirConnection)
{
    WebClient huge(port), big(port), other(port);
    ASSERT_TRUE(huge.connected() && big.connected() && other.connected());
    // The header block is never finished, so the server must act on its size alone without waiting
    // for the blank line.
    huge.send("GET / HTTP/1.1\r\nX-Pad: " + QByteArray(TWebFramer::HeaderLimit + 100, 'a'));
    // No body is sent: the declared length by itself must close the connection.
    big.send("POST /login HTTP/1.1\r\nContent-Length: 999999999\r\n\r\n");
    ASSERT_TRUE(PumpUntil([&] {
        return huge.socket.state() == QAbstractSocket::UnconnectedState && big.socket.state() == QAbstractSocket::UnconnectedState;
    }));
    other.send("GET / HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(IsLoginPage(other.next()));
    EXPECT_EQ(web.server->OpenConnections(), 1);
}

TEST_F(WebTransport, AStoppedServerClosesItsConnectionsAndStartsAgain)
{
    WebClient c(port);
    ASSERT_TRUE(c.connected());
    // A client can be connected before the server has accepted it, so wait for the server's own
    // count.
    ASSERT_TRUE(PumpUntil([&] { return web.server->OpenConnections() == 1; }));
    EXPECT_TRUE(web.server->WSControl(QLatin1Char('E')));
    EXPECT_FALSE(web.server->IsListening());
    // Checked without running the event loop, so the connections must be gone when WSControl
    // returns.
    EXPECT_EQ(web.server->OpenConnections(), 0);
    EXPECT_TRUE(web.server->WSControl(QLatin1Char('S')));
    EXPECT_TRUE(web.server->IsListening());
}
