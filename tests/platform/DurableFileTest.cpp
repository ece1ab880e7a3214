// Files put on the disk together: every one synced, or the first that cannot be named with
// its reason.

#include "TestSupport.h"

#include "platform/DurableFile.h"

#include <QDir>
#include <QFile>

namespace {

TEST_F(ProgramFolderTest, FilesSyncedTogetherNameTheOneThatFails)
{
    const QString base = folder.path();
    for (const char *name : {"a.db", "b.db", "c.db"}) {
        QFile f(base + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The file object goes out of scope at the end of each pass, which flushes and closes it
        // before the sync opens it by path.
        f.write(QByteArray(70000, 'x'));
    }
    // An empty failed name means the whole list must succeed, the empty list included. The missing
    // file stands between two good ones, so success before or after it must not hide the failure.
    const struct {
        const char *what;
        QStringList names;
        QString failed;
    } cases[] = {
        {"none", {}, {}},
        {"all there", {"a.db", "b.db", "c.db"}, {}},
        {"one gone among them", {"a.db", "gone.db", "c.db"}, "gone.db"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QStringList paths;
        for (const QString &n : c.names) paths << base + n;
        QString failed, why;
        const bool synced = SyncFilesTogether(paths, &failed, &why);
        EXPECT_EQ(synced, c.failed.isEmpty()) << why.toStdString();
        if (c.failed.isEmpty()) continue;
        EXPECT_EQ(failed, base + c.failed);
        // The reason is the system's own text for a missing file.
        EXPECT_EQ(why, QStringLiteral("No such file or directory"));
    }
}

} // namespace
