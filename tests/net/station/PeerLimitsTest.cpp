// Which connection gives way when a listener is full: what each has done and holds decides,
// not how many connections its address has.
#include "net/station/PeerLimits.h"

#include <gtest/gtest.h>

namespace {

struct Peer {
    const char *address;
    qint64 progress;
    bool served;
    bool spared; // a request in service or waiting, or reply bytes unsent
};

TEST(PeerLimits, TheConnectionThatHoldsLeastValueGivesWay)
{
    struct Case {
        const char *name;
        QList<Peer> peers;
        int victim;
    };
    const Case cases[] = {
        {"a browser's six served connections against one idle of each of many addresses",
         {{"10.0.0.9", 50, true, false}, {"10.0.0.9", 51, true, false}, {"10.0.0.9", 52, true, false}, {"10.0.0.2", 60, false, false},
          {"10.0.0.3", 61, false, false}},
         3},
        {"never one with work, however old", {{"10.0.0.9", 1, false, true}, {"10.0.0.2", 9, false, false}}, 1},
        {"served ones go by the age of what they got done", {{"10.0.0.2", 30, true, false}, {"10.0.0.3", 20, true, false}}, 1},
        {"alike: one of the address holding the most",
         {{"10.0.0.2", 5, false, false}, {"10.0.0.3", 5, false, false}, {"10.0.0.3", 9, true, false}}, 1},
        {"all with work: none", {{"10.0.0.2", 1, false, true}, {"10.0.0.3", 2, true, true}}, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<TPeerActivity> activity;
        QList<bool> spared;
        for (const Peer &p : c.peers) {
            TPeerActivity a;
            a.Accepted(QLatin1String(p.address), 0);
            if (p.served) a.Read(p.progress, true, false);
            a.Progress = p.progress;
            activity.append(a);
            spared.append(p.spared);
        }
        QList<const TPeerActivity *> peers;
        for (const TPeerActivity &a : activity) peers.append(&a);
        EXPECT_EQ(PeerToEvict(peers, spared), c.victim);
    }
}

// Only bytes that move a request on count as activity: an unreadable byte leaves the idle
// clock running.
TEST(PeerLimits, BytesDroppedUnreadAreNoActivity)
{
    TPeerActivity a;
    a.Accepted(QStringLiteral("10.0.0.2"), 0);
    a.Read(5000, false, false, false);
    EXPECT_EQ(a.TimedOut(16000, 10000, 15000), TPeerActivity::Timeout::Idle);
    a.Read(5000, false, true, true); // a request begun
    EXPECT_EQ(a.TimedOut(16000, 10000, 15000), TPeerActivity::Timeout::SlowRequest);
    TPeerActivity b;
    b.Accepted(QStringLiteral("10.0.0.3"), 0);
    b.Read(5000, true, false, true);
    EXPECT_EQ(b.TimedOut(16000, 10000, 15000), TPeerActivity::Timeout::None);
    EXPECT_TRUE(b.Served);
}

} // namespace
