/*
 * Checks PWComply, which holds a password against the rule text in the global PWRule and logs the
 * reason when it refuses. A rule is two digits for the least length, then pairs of a count and a
 * class letter: N digits, U capitals, L lower case, S symbols. The tests set the rule first and
 * then read the reason from the last log line.
 */
#include "core/PasswordRule.h"

#include "TestSupport.h"
#include "core/Globals.h"

namespace {

class PasswordRuleTest : public ProgramFolderTest {
protected:
    void SetUp() override { DebugLevel = 100; }
    void TearDown() override { PWRule.clear(); }

    QString lastLog() const
    {
        const QStringList lines = folder.logLines();
        // An empty log gives an empty string, so the compare fails cleanly instead of last() being
        // called on an empty list.
        return lines.isEmpty() ? QString() : lines.last();
    }
};

TEST_F(PasswordRuleTest, SixCharactersOneDigitOneCapital)
{
    PWRule = QStringLiteral("061N1U");
    struct Case {
        const char *password;
        bool ok;
        const char *reason; // ends the last log line when refused
    };
    // "abcdef" lacks both a digit and a capital, and the digit is the one logged. "Ab1" has both,
    // so only its length of 3 refuses it.
    const Case cases[] = {
        {"abcdef", false, "PWR.reject: numeric char < 1"},
        {"abcde1", false, "PWR.reject: uppercase char < 1"},
        {"Abcde1", true, nullptr},
        {"Ab1", false, "PWR.reject: len < 6"},
        {"A1!@#$%", true, nullptr},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PWComply(QString::fromLatin1(c.password)), c.ok) << c.password;
        if (c.reason) {
            EXPECT_TRUE(lastLog().endsWith(QLatin1String(c.reason))) << c.password << " / " << qPrintable(lastLog());
        }
    }
}

TEST_F(PasswordRuleTest, LowerCaseSymbolsAndIgnoredPairs)
{
    PWRule = QStringLiteral("042L1S9X");
    EXPECT_FALSE(PWComply(QStringLiteral("ABCD!")));
    EXPECT_TRUE(lastLog().endsWith(QLatin1String("PWR.reject: lowercase char < 2")));
    EXPECT_FALSE(PWComply(QStringLiteral("abCD")));
    EXPECT_TRUE(lastLog().endsWith(QLatin1String("PWR.reject: symbol char < 1")));
    // "9X" names no class and asks for nothing.
    EXPECT_TRUE(PWComply(QStringLiteral("ab-\u00e9")));
}

TEST_F(PasswordRuleTest, ShortRulesCheckOnlyTheLength)
{
    // The N has no count before it, so no digit is asked for: eight letters pass and seven do not.
    PWRule = QStringLiteral("08N");
    EXPECT_TRUE(PWComply(QStringLiteral("abcdefgh")));
    EXPECT_FALSE(PWComply(QStringLiteral("abcdefg")));
}

TEST_F(PasswordRuleTest, BadRulesAreLoggedAndRefuse)
{
    for (const char *rule : {"", "x6", "06xN"}) {
        PWRule = QString::fromLatin1(rule);
        EXPECT_FALSE(PWComply(QStringLiteral("Abcdef1"))) << rule;
        EXPECT_TRUE(lastLog().contains(QLatin1String("<PWComply>"))) << rule;
    }
}

} // namespace
