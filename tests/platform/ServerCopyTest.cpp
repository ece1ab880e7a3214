// The values of the server's COPY lines: each escape the server writes is undone, a value
// written by our own line writer reads back as it was, and no text, however damaged, makes
// the reading fail or give more than it was given.

#include "TestSupport.h"

#include "platform/ServerCopy.h"

#include <QString>

#include <random>

namespace {

TEST(ServerCopyField, EscapesAreUndone)
{
    const struct {
        const char *line;
        QString value;
    } cases[] = {
        {"plain", QStringLiteral("plain")},
        {"a\\tb", QStringLiteral("a\tb")},
        {"two\\nlines\\r\\n", QStringLiteral("two\nlines\r\n")},
        {"back\\\\slash", QStringLiteral("back\\slash")},
        {"\\\\N", QStringLiteral("\\N")},
        {"\\b\\f\\v", QStringLiteral("\b\f\v")},
        {"\\101\\x42\\7", QStringLiteral("AB\a")},
        {"\\0411", QStringLiteral("!1")}, // three octal digits at most
        {"\\x4G", QStringLiteral("\x04G")},
        {"\\xZ", QStringLiteral("xZ")},   // x without a digit stands for itself
        {"\\q", QStringLiteral("q")},
        {"ends in \\", QStringLiteral("ends in \\")},
    };
    for (const auto &c : cases) EXPECT_EQ(UnescapedCopyField(QString::fromUtf8(c.line)), c.value) << c.line;
}

// Values of random characters (tabs, line ends, backslashes, other scripts among them) go
// through our line writer and back whole; damaged texts of backslashes and digits never give
// more characters than they have.
TEST(ServerCopyField, SeededValuesRoundTripAndDamageIsHarmless)
{
    std::mt19937 rng(129);
    const QString alphabet = QStringLiteral("ab\\\t\n\r N0x7\u00e9\u5f20");
    for (int i = 0; i < 5000; ++i) {
        QString value;
        const int size = int(rng() % 40);
        for (int k = 0; k < size; ++k) value += alphabet.at(qsizetype(rng() % alphabet.size()));
        const QByteArray utf8 = value.toUtf8();
        QByteArray line;
        AppendCopyField(line, utf8.constData(), utf8.size());
        ASSERT_EQ(UnescapedCopyField(QString::fromUtf8(line)), value) << line.constData();
        // The written line cut anywhere and read as it stands.
        const QString damaged = QString::fromUtf8(line.left(qsizetype(rng() % (line.size() + 1))));
        EXPECT_LE(UnescapedCopyField(damaged).size(), damaged.size());
    }
}

} // namespace
