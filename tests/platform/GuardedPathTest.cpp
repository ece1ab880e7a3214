// The one join of an outside name to its folder: what it refuses and what it lets through.

#include "TestSupport.h"

#include "platform/GuardedPath.h"

#include <QDir>
#include <QFile>

namespace {

TEST_F(ProgramFolderTest, AGuardedJoinKeepsEveryNameInsideItsFolder)
{
    const QString base = folder.path() + QStringLiteral("photo");
    QDir().mkpath(base + QStringLiteral("/sub"));
    const struct {
        QString name;
        bool inside;
    } cases[] = {
        {QStringLiteral("a.jpg"), true},
        {QStringLiteral("\u00c4nn\u00e8 \u4e2d.jpg"), true},
        {QStringLiteral(".hidden"), true},
        {QStringLiteral("a..b.jpg"), false}, // never two dots: no name can climb out with them
        {QString(), false},
        {QStringLiteral("."), false},
        {QStringLiteral(".."), false},
        {QStringLiteral("../x.jpg"), false},
        {QStringLiteral("sub/a.jpg"), false},
        {QStringLiteral("/etc/passwd"), false},
        {QStringLiteral("..\\x.jpg"), false},
        {QStringLiteral("a\\b.jpg"), false},
        {QStringLiteral("a") + QChar(0) + QStringLiteral(".jpg"), false},
    };
    for (const auto &c : cases) {
        const QString joined = GuardedJoin(base, c.name);
        EXPECT_EQ(!joined.isEmpty(), c.inside) << c.name.toStdString();
        if (c.inside) {
            EXPECT_EQ(joined, base + QLatin1Char('/') + c.name);
        }
    }
    // With or without the trailing separator; no folder names no file.
    EXPECT_EQ(GuardedJoin(base + QLatin1Char('/'), QStringLiteral("a.jpg")), base + QStringLiteral("/a.jpg"));
    EXPECT_TRUE(GuardedJoin(QString(), QStringLiteral("a.jpg")).isEmpty());

    // Links: one to a file inside passes, one leading out (also dangling) does not.
    folder.write(QStringLiteral("photo/real.jpg"), "x");
    folder.write(QStringLiteral("secret.txt"), "x");
    ASSERT_TRUE(QFile::link(base + QStringLiteral("/real.jpg"), base + QStringLiteral("/in.jpg")));
    ASSERT_TRUE(QFile::link(folder.file(QStringLiteral("secret.txt")), base + QStringLiteral("/out.jpg")));
    ASSERT_TRUE(QFile::link(folder.file(QStringLiteral("nowhere.txt")), base + QStringLiteral("/dangling.jpg")));
    ASSERT_TRUE(QFile::link(folder.path(), base + QStringLiteral("/up")));
    EXPECT_EQ(GuardedJoin(base, QStringLiteral("in.jpg")), base + QStringLiteral("/in.jpg"));
    EXPECT_TRUE(GuardedJoin(base, QStringLiteral("out.jpg")).isEmpty());
    EXPECT_TRUE(GuardedJoin(base, QStringLiteral("dangling.jpg")).isEmpty());
    EXPECT_TRUE(GuardedJoin(base, QStringLiteral("up")).isEmpty());
}

} // namespace
