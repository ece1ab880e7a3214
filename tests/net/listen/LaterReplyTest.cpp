// A reply whose bytes another peer of the server makes later keeps its place among its
// connection's replies: the connection's next requests are served meanwhile, their replies
// wait behind it (so many at most), and a connection or a listener that went before it came
// is written nothing. A listener on 127.0.0.1 with a framer of newline-ended requests; its
// peer is a plain TCP socket.

#include "TestSupport.h"

#include "net/listen/BoundedListener.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <memory>

namespace later_reply_test {

class LineFramer : public IRequestFramer {
public:
    Result Feed(const QByteArray &bytes, QList<TListenerRequest> &out) override
    {
        held_ += bytes;
        for (qsizetype nl = held_.indexOf('\n'); nl >= 0; nl = held_.indexOf('\n')) {
            out.append({held_.left(nl), 0});
            held_.remove(0, nl + 1);
        }
        return Result::Ok;
    }
    qsizetype Pending() const override { return held_.size(); }

private:
    QByteArray held_;
};

class LaterReply : public ::testing::Test {
protected:
    void SetUp() override
    {
        listener = std::make_unique<TBoundedListener>(TListenerLimits{.MaxWaitingRequests = 4, .LogName = "Test"});
        listener->On.MakeFramer = [] { return std::make_unique<LineFramer>(); };
        // "later" keeps the place of a reply the test gives; anything else is echoed at once.
        listener->On.Serve = [this](TBoundedListener::Peer &peer, const TListenerRequest &r, bool) {
            served << r.Bytes;
            if (r.Bytes == "later") laters << listener->SendLater(peer);
            else listener->Send(peer, "re:" + r.Bytes + '\n');
            return TBoundedListener::Served::Answered;
        };
        ASSERT_TRUE(listener->Listen(QHostAddress::LocalHost, 0));
        peer.connectToHost(QHostAddress::LocalHost, listener->Port());
        ASSERT_TRUE(PumpUntil([this] { return peer.state() == QAbstractSocket::ConnectedState; }));
    }
    // Everything the peer received so far.
    QByteArray &received()
    {
        got += peer.readAll();
        return got;
    }
    void send(const QByteArray &lines)
    {
        peer.write(lines);
        peer.flush();
    }

    std::unique_ptr<TBoundedListener> listener;
    QTcpSocket peer;
    QByteArray got;
    QList<QByteArray> served;
    QList<std::shared_ptr<TLaterReply>> laters;
};

TEST_F(LaterReply, LaterRequestsAreServedAtOnceAndTheirRepliesFollowItInOrder)
{
    send("later\na\nb\n");
    ASSERT_TRUE(PumpUntil([this] { return served.size() == 3; }));
    PumpFor(100);
    EXPECT_TRUE(received().isEmpty()) << "nothing passes the reply still being made";
    ASSERT_EQ(laters.size(), 1);
    EXPECT_TRUE(laters[0]->Awaited());
    laters[0]->Give("first\n");
    EXPECT_FALSE(laters[0]->Awaited());
    ASSERT_TRUE(PumpUntil([this] { return received().count('\n') == 3; }));
    EXPECT_EQ(got, "first\nre:a\nre:b\n");
    // Given once: a second time writes nothing.
    laters[0]->Give("again\n");
    send("c\n");
    ASSERT_TRUE(PumpUntil([this] { return received().count('\n') == 4; }));
    EXPECT_EQ(got, "first\nre:a\nre:b\nre:c\n");
}

TEST_F(LaterReply, RepliesHeldBehindItAreBounded)
{
    // The bound is the connection's waiting requests (four): the later reply and three after
    // it; the rest wait to be served until it is given.
    send("later\n1\n2\n3\n4\n5\n");
    ASSERT_TRUE(PumpUntil([this] { return served.size() == 4; }));
    PumpFor(200);
    EXPECT_EQ(served, (QList<QByteArray>{"later", "1", "2", "3"}));
    laters[0]->Give("x\n");
    ASSERT_TRUE(PumpUntil([this] { return received().count('\n') == 6; }));
    EXPECT_EQ(got, "x\nre:1\nre:2\nre:3\nre:4\nre:5\n");
}

// What goes before the reply comes: its peer's connection, the whole listener.
enum class Gone { Connection, Listener };
class LaterReplyGone : public LaterReply, public ::testing::WithParamInterface<Gone> {};

TEST_P(LaterReplyGone, AReplyGivenAfterItsConnectionWentIsWrittenNowhere)
{
    send("later\n");
    ASSERT_TRUE(PumpUntil([this] { return laters.size() == 1; }));
    if (GetParam() == Gone::Connection) {
        peer.abort();
        ASSERT_TRUE(PumpUntil([this] { return listener->OpenConnections() == 0; }));
    } else {
        listener.reset();
    }
    EXPECT_FALSE(laters[0]->Awaited());
    laters[0]->Give("late\n");
    PumpFor(100);
    if (GetParam() == Gone::Listener) EXPECT_TRUE(received().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Gone, LaterReplyGone, ::testing::Values(Gone::Connection, Gone::Listener),
                         [](const ::testing::TestParamInfo<Gone> &info) { return info.param == Gone::Connection ? "Connection" : "Listener"; });

// The station stops: a reply given just before (a command told it will not run) still reaches
// its peer, though the listener is closed, or gone, before the event loop would have written it.
enum class Stop { Close, Destroy };
class LaterReplyAtStop : public LaterReply, public ::testing::WithParamInterface<Stop> {};

TEST_P(LaterReplyAtStop, AReplyGivenJustBeforeReachesItsPeer)
{
    send("later\n");
    ASSERT_TRUE(PumpUntil([this] { return laters.size() == 1; }));
    laters[0]->Give("XX\n");
    if (GetParam() == Stop::Close) listener->Close();
    else listener.reset();
    ASSERT_TRUE(PumpUntil([this] { return received().contains('\n'); }));
    EXPECT_EQ(got, "XX\n");
}

INSTANTIATE_TEST_SUITE_P(Stop, LaterReplyAtStop, ::testing::Values(Stop::Close, Stop::Destroy),
                         [](const ::testing::TestParamInfo<Stop> &info) { return info.param == Stop::Close ? "Close" : "Destroy"; });

} // namespace later_reply_test
