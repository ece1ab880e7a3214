// Seeded fuzzing of both reply parsers: random bytes and damaged valid replies in random
// chunks never crash a parser, and nothing it holds grows past its caps.

#include "EnrolSim.h"

#include "devices/enrol/EnrolParser.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

// Fixed seeds make each run repeatable, and the trace names the seed that failed. One parser lives
// through the 3000 rounds of a seed, so its state carries over from round to round.
TEST(EnrolFuzz, BothParsersTakeAnyBytes)
{
    for (const quint32 seed : {1u, 52u, 804u, 20261213u}) {
        SCOPED_TRACE(seed);
        QRandomGenerator rng(seed);
        const QList<QByteArray> valid{TEnrolSim::UnitReply(1, 'F'),
                                      TEnrolSim::UnitReply(1, 'U', "01E2400000FF"),
                                      TEnrolSim::ModuleReply(1, EnrolCmd::UTP, 0, 4, 'a') + "010203040A",
                                      TEnrolSim::ModuleReply(1, EnrolCmd::UAP, 1, 4, 'a') + "7B0000000A",
                                      TEnrolSim::ModuleReply(1, EnrolCmd::DTP, 7, 0, 'b'),
                                      TEnrolSim::ModuleReply(1, EnrolCmd::UAP, 1, 0xFFFF, 't')};
        const int rules[] = {EnrolCmd::UTP, EnrolCmd::UAP, EnrolCmd::DTP, EnrolCmd::RTP, EnrolCmd::RAP, EnrolCmd::None};
        TEnrolParser p;
        int calls = 0;
        // One maximum serves both callbacks, which is why the final bound is the larger of the two
        // caps.
        qsizetype biggest = 0;
        p.UnitReply = [&](QChar, const QByteArray &f) {
            ++calls;
            biggest = qMax(biggest, f.size());
        };
        p.ModuleData = [&](const QByteArray &d, int, int) {
            ++calls;
            biggest = qMax(biggest, d.size());
        };
        for (int round = 0; round < 3000; ++round) {
            // Mode, last letter and running command change every 50 rounds, so the same kinds of
            // bytes meet the parser in different states.
            if (round % 50 == 0) {
                p.Mode = rng.bounded(2) ? QLatin1Char('F') : QChar();
                p.LastLetter = QLatin1Char("FUC+"[rng.bounded(4)]);
                p.StartModuleCommand(rules[rng.bounded(6)]);
            }
            QByteArray bytes;
            if (rng.bounded(3) == 0) {
                bytes.resize(rng.bounded(1, 64));
                for (auto &b : bytes) b = char(rng.bounded(256));
            } else {
                bytes = valid[rng.bounded(valid.size())];
                // Up to three bytes are overwritten. With none, the reply stays valid and can
                // reach a callback.
                for (int k = rng.bounded(4); k > 0; --k) bytes[rng.bounded(bytes.size())] = char(rng.bounded(256));
            }
            while (!bytes.isEmpty()) {
                // The upper bound is exclusive, so a chunk has 1 to size bytes and the loop always
                // ends.
                const int n = rng.bounded(1, int(bytes.size()) + 1);
                p.Feed(bytes.left(n));
                bytes.remove(0, n);
            }
            ASSERT_LE(p.Trace.size(), TEnrolParser::MaxTrace + 8);
        }
        EXPECT_LE(biggest, qMax<qsizetype>(TEnrolParser::MaxUnitFrame, 0xFFFF));
        // Without a single callback the size check above would pass on 0 and prove nothing.
        EXPECT_GT(calls, 0);
    }
}
