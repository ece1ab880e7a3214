// What a listener serves while one request of it waits (a controller's answer, inside the
// event loop): a server that serves one request at a time still serves other peers inside
// the wait of a request that runs as the line's job, and never inside a plain request's
// wait; a request served inside a line job's wait never has the line itself, so that one
// that wants it goes as a job of its own. A listener on 127.0.0.1 with a framer of
// newline-ended requests; its peers are plain TCP sockets.

#include "TestSupport.h"

#include "net/listen/BoundedListener.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <functional>
#include <memory>

namespace served_in_wait_test {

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

struct Case {
    const char *name;
    bool oneAtATime;
    QByteArray first;  // "job": runs as the line's job and waits there; "slow": waits without the line
    QByteArray second; // sent by another peer while the first waits; "job..." wants the line
    bool servedInWait; // the second is looked at inside the first's wait
};

class ServedInWait : public ::testing::TestWithParam<Case> {};

TEST_P(ServedInWait, AnotherPeersRequestInsideAWait)
{
    const Case c = GetParam();
    TBoundedListener listener(TListenerLimits{.OneAtATime = c.oneAtATime, .LogName = "Test"});
    listener.On.MakeFramer = [] { return std::make_unique<LineFramer>(); };
    QList<std::function<void()>> lineJobs;
    listener.On.LineJob = [&](std::function<void()> run, std::function<void()>) { lineJobs << std::move(run); };
    QTcpSocket first, second;
    // Each request the server was asked to serve, with whether it had the line, in order.
    QStringList seen;
    bool secondSeenInWait = false;
    listener.On.Serve = [&](TBoundedListener::Peer &peer, const TListenerRequest &r, bool lineGiven) {
        seen << QString::fromLatin1(r.Bytes) + (lineGiven ? QStringLiteral(" on line") : QString());
        if (r.Bytes.startsWith("job") && !lineGiven) return TBoundedListener::Served::WantsLine;
        if (r.Bytes == c.first) {
            // The wait: the other peer asks meanwhile.
            second.write(c.second + '\n');
            second.flush();
            const auto secondSeen = [&] { return seen.filter(QString::fromLatin1(c.second)).size() > 0; };
            secondSeenInWait = c.servedInWait ? PumpUntil(secondSeen, 20000) : (PumpFor(300), secondSeen());
        }
        listener.Send(peer, "re:" + r.Bytes + '\n');
        return TBoundedListener::Served::Answered;
    };
    ASSERT_TRUE(listener.Listen(QHostAddress::LocalHost, 0));
    for (QTcpSocket *s : {&first, &second}) {
        s->connectToHost(QHostAddress::LocalHost, listener.Port());
        ASSERT_TRUE(PumpUntil([s] { return s->state() == QAbstractSocket::ConnectedState; }));
    }
    first.write(c.first + '\n');
    first.flush();
    if (c.first.startsWith("job")) {
        ASSERT_TRUE(PumpUntil([&] { return lineJobs.size() == 1; }));
        // The line's turn comes.
        lineJobs.takeFirst()();
    }
    ASSERT_TRUE(PumpUntil([&] { return seen.filter(QString::fromLatin1(c.second)).size() > 0; }));
    EXPECT_EQ(secondSeenInWait, c.servedInWait) << seen.join('|').toStdString();
    // The second never has the line of the first: one that wants it waits its own turn.
    EXPECT_FALSE(seen.contains(QString::fromLatin1(c.second) + QStringLiteral(" on line"))) << seen.join('|').toStdString();
    if (c.second.startsWith("job")) {
        EXPECT_EQ(lineJobs.size(), 1);
        if (!lineJobs.isEmpty()) lineJobs.takeFirst()();
        EXPECT_TRUE(seen.contains(QString::fromLatin1(c.second) + QStringLiteral(" on line"))) << seen.join('|').toStdString();
    }
    QByteArray got;
    EXPECT_TRUE(PumpUntil([&] { return (got += second.readAll()).contains("re:" + c.second); })) << got.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Waits, ServedInWait,
    ::testing::Values(Case{"PageInsideALineJobsWait", true, "job", "page", true},
                      Case{"NoPageInsideAPlainRequestsWait", true, "slow", "page", false},
                      Case{"ACommandInsideALineJobsWaitWaitsItsTurn", true, "job", "job2", true},
                      Case{"ACommandInsideALineJobsWaitWaitsItsTurnWhereRequestsNest", false, "job", "job2", true},
                      Case{"APageInsideAPlainRequestsWaitWhereRequestsNest", false, "slow", "page", true}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

} // namespace served_in_wait_test
