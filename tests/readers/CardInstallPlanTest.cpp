// The install plan per reader kind and the commands it sends, against a recording sender.

#include "readers/CardInstallPlan.h"

#include <gtest/gtest.h>

namespace {
// Checks which install commands a plan leads to, and in what order, without a reader attached.
// Each table case builds a plan with InstallPlanFor and hands it to RunInstallPlan, with Sent as
// the sender. Sent notes every command as code and scope and reports failure for the codes listed
// as failing. The notes, the result and the log lines are then compared with the case. The other
// tests cover the choice of code and the secondCards flag.
struct Sent {
    QStringList commands;
    QSet<int> failing;
    bool operator()(int code, TPlanScope scope)
    {
        static const char *scopes[] = {"range", "card", "each", "reader"};
        // The enum value is the index, so the names must stay in the order of TPlanScope; code 43
        // with scope value 0 is noted as "43:range". Noting comes before the failure check, so a
        // failed command is still listed.
        commands << QString::number(code) + ":" + scopes[int(scope)];
        return !failing.contains(code);
    }
};
} // namespace

TEST(CardInstallPlan, SendOptionsChooseTheCode)
{
    EXPECT_EQ(InstallCode(true, true), 38);
    EXPECT_EQ(InstallCode(true, false), 0);
    EXPECT_EQ(InstallCode(false, true), 2);
    EXPECT_FALSE(InstallCode(false, false).has_value());
}

// A failed 17 or 1 ends the run for a plain reader, while a fingerprint reader goes on to the
// install command.
TEST(CardInstallPlan, CommandsPerReaderKind)
{
    const TReaderKind master{true, true, false}, ov8k{true, false, false}, plain{}, finger{false, false, true};
    struct Case {
        const char *name;
        TReaderKind kind;
        bool list, all, safe;
        int code;
        QSet<int> failing;
        QStringList sent;
        bool ok;
        QStringList logs;
    } cases[] = {
        {"master list all", master, true, true, false, 38, {}, {"43:range"}, true, {}},
        {"master one card", master, false, false, false, 38, {}, {"43:card"}, true, {}},
        {"8K list all", ov8k, true, true, false, 38, {}, {"38:range", "43:range"}, true,
         {"(1) Send All Card to R1", "(2) Send All Card to R1"}},
        {"8K pin only", ov8k, false, true, false, 2, {}, {"2:range"}, true, {"Send All Card One reader (8K) :R1  (2)"}},
        {"8K install fails", ov8k, true, true, false, 0, {0}, {"0:range"}, false, {"(1) Send All Card to R1"}},
        {"safe mode list", plain, true, true, true, 0, {}, {"0:each"}, true, {"Safe Mode Install ALL cards to R1"}},
        {"fingerprint one reader", finger, false, true, false, 0, {}, {"0:each"}, true, {"Safe Mode Install ALL cards to R1"}},
        {"plain all", plain, false, true, false, 38, {}, {"17:reader", "38:range"}, true, {}},
        {"plain CZ fails", plain, true, true, false, 38, {17}, {"17:reader"}, false, {}},
        {"fingerprint in list, CZ fails", finger, true, true, false, 38, {17}, {"17:reader", "38:range"}, true, {}},
        {"pin only sends no removal", plain, false, true, false, 2, {}, {"2:range"}, true, {}},
        {"one card to list", plain, true, false, false, 0, {}, {"1:card", "0:card"}, true, {"One Card to All Rdr"}},
        {"one card removal fails", plain, false, false, false, 0, {1}, {"1:card"}, false, {}},
        {"fingerprint one card", finger, false, false, false, 0, {1}, {"1:card", "0:card"}, true, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TInstallPlan plan = InstallPlanFor("R1", c.kind, c.list, c.all, c.safe, c.code);
        Sent sent{{}, c.failing};
        QStringList logs;
        // std::ref keeps the notes in this object; a copied sender would fill its own list and
        // leave sent.commands empty.
        const bool ok = RunInstallPlan(plan, c.code, std::ref(sent), [&](const QString &l) { logs << l; });
        EXPECT_EQ(sent.commands, c.sent);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(logs, c.logs);
    }
}

// An empty kind has all three flags false, a plain reader.
TEST(CardInstallPlan, SecondCardsFollowOnlyForOneReader)
{
    EXPECT_TRUE(InstallPlanFor("R1", {}, false, true, false, 0).secondCards);
    EXPECT_FALSE(InstallPlanFor("R1", {}, true, true, false, 0).secondCards);
    EXPECT_FALSE(InstallPlanFor("R1", {true, false, false}, false, true, false, 0).secondCards);
}
