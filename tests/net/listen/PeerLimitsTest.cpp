// Which connection gives way when a listener is full: what each has done and holds decides,
// not how many connections its address has.
#include "net/listen/PeerLimits.h"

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
            if (p.served) a.Answered(p.progress);
            a.Progress = p.progress;
            activity.append(a);
            spared.append(p.spared);
        }
        QList<const TPeerActivity *> peers;
        for (const TPeerActivity &a : activity) peers.append(&a);
        EXPECT_EQ(PeerToEvict(peers, spared), c.victim);
    }
}

// Only what gets something done counts as activity: bytes read (dropped unread, or held for a
// request) leave the idle clock running, a half-read request has the request bound alone,
// an answered request or reply bytes taken restart the idle clock.
TEST(PeerLimits, OnlyWhatGetsSomethingDoneIsActivity)
{
    struct Step {
        enum { Read, Answered, Written } what;
        qint64 at;
        bool complete = false, partial = false;
    };
    struct Case {
        const char *name;
        QList<Step> steps;
        qint64 checkAt;
        TPeerActivity::Timeout expected;
    };
    using T = TPeerActivity::Timeout;
    const Case cases[] = {
        {"garbage dropped unread every second", {{Step::Read, 5000}, {Step::Read, 10000}, {Step::Read, 15000}}, 16000, T::Idle},
        {"a request begun and left", {{Step::Read, 5000, false, true}}, 16000, T::SlowRequest},
        {"a request begun, within its bound, after a long idle", {{Step::Read, 14000, false, true}}, 16000, T::None},
        {"a request read whole, not yet answered", {{Step::Read, 5000, true, false}}, 16000, T::Idle},
        {"a request answered", {{Step::Read, 5000, true, false}, {Step::Answered, 5000}}, 16000, T::None},
        {"a reply taken slowly but taken", {{Step::Written, 9000}, {Step::Written, 14000}}, 16000, T::None},
        {"a second request begun after a whole one", {{Step::Read, 1000, false, true}, {Step::Read, 5000, true, true}}, 14000, T::None},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TPeerActivity a;
        a.Accepted(QStringLiteral("10.0.0.2"), 0);
        for (const Step &s : c.steps) {
            if (s.what == Step::Read) a.Read(s.at, s.complete, s.partial);
            else if (s.what == Step::Answered) a.Answered(s.at);
            else a.Written(s.at, false);
        }
        EXPECT_EQ(a.TimedOut(c.checkAt, 10000, 15000), c.expected);
    }
}

} // namespace
