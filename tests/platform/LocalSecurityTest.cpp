// What the station shares on the machine belongs to its own user: the shared views, the
// single-instance socket, and no password in a connection failure's text.
#include "TestSupport.h"

#include "platform/Database.h"
#include "platform/SharedMemoryView.h"
#include "platform/SingleInstance.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <fcntl.h>
#include <grp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A view name of its own per test, removed afterwards.
struct ShmName {
    QString name = QStringLiteral("StationTest%1").arg(QRandomGenerator::global()->generate());
    QByteArray path() const { return "/" + name.toLatin1(); }
    ~ShmName() { shm_unlink(path().constData()); }
    struct stat stat() const
    {
        struct stat st {};
        const int fd = shm_open(path().constData(), O_RDONLY, 0);
        if (fd >= 0) {
            fstat(fd, &st);
            ::close(fd);
        }
        return st;
    }
};

} // namespace

TEST(SharedView, BelongsToThisUserAlone)
{
    ShmName n;
    SharedMemoryView v;
    ASSERT_TRUE(v.Create(n.name, 10000)) << v.errorText().toStdString();
    EXPECT_EQ(n.stat().st_mode & 07777, 0600u);
    EXPECT_EQ(n.stat().st_uid, geteuid());
    EXPECT_GE(n.stat().st_size, 10000);
}

TEST(SharedView, AnExistingWorldWritableViewIsTightened)
{
    ShmName n;
    const int fd = shm_open(n.path().constData(), O_CREAT | O_RDWR, 0666);
    ASSERT_GE(fd, 0);
    fchmod(fd, 0666);
    ::close(fd);
    SharedMemoryView v;
    ASSERT_TRUE(v.Create(n.name, 10000));
    EXPECT_EQ(n.stat().st_mode & 07777, 0600u);
}

TEST(SharedView, ACompanionGroupGetsReadAndWrite)
{
    ShmName n;
    const struct group *gr = getgrgid(getegid());
    ASSERT_NE(gr, nullptr);
    SharedMemoryView v;
    ASSERT_TRUE(v.Create(n.name, 10000, QString::fromLocal8Bit(gr->gr_name))) << v.errorText().toStdString();
    EXPECT_EQ(n.stat().st_mode & 07777, 0660u);
    EXPECT_EQ(n.stat().st_gid, getegid());

    ShmName other;
    SharedMemoryView refused;
    EXPECT_FALSE(refused.Create(other.name, 10000, QStringLiteral("no-such-group-here")));
    EXPECT_TRUE(refused.errorText().contains(QLatin1String("no-such-group-here")));
}

TEST(SharedView, AViewOfAnotherUserIsRefused)
{
    ShmName n;
    const int fd = shm_open(n.path().constData(), O_CREAT | O_RDWR, 0666);
    ASSERT_GE(fd, 0);
    const bool given = fchown(fd, 65534, 65534) == 0;
    ::close(fd);
    if (!given) GTEST_SKIP() << "this user cannot give a view to another user";
    SharedMemoryView v;
    EXPECT_FALSE(v.Create(n.name, 10000));
    EXPECT_TRUE(v.errorText().contains(QLatin1String("owned by another user"))) << v.errorText().toStdString();
    EXPECT_EQ(v.data(), nullptr);
}

TEST(SingleInstance, SocketLivesInTheRuntimeFolderForThisUserOnly)
{
    QTemporaryDir runtime;
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    const QString cls = QStringLiteral("TLocalSecurityProbe");
    const QString name = SingleInstanceLock::ServerName(cls);
    EXPECT_TRUE(name.startsWith(runtime.path() + QLatin1Char('/'))) << name.toStdString();
    {
        SingleInstanceLock lock(cls);
        ASSERT_TRUE(lock.Claim());
        const QFileInfo socket(name);
        ASSERT_TRUE(socket.exists());
        EXPECT_FALSE(socket.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther));
        EXPECT_TRUE(SingleInstanceLock::IsRunning(cls));
    }
    EXPECT_FALSE(SingleInstanceLock::IsRunning(cls));
    if (saved.isNull()) qunsetenv("XDG_RUNTIME_DIR");
    else qputenv("XDG_RUNTIME_DIR", saved);
}

TEST(ConnectionText, PasswordsAreMasked)
{
    const struct {
        const char *text, *secret, *expected;
    } cases[] = {
        {"host=h password=abc123 dbname=d", "", "host=h password=***** dbname=d"},
        {"Password = 'p w' port=1", "", "Password = ***** port=1"},
        {"failed for TopSecret at host", "TopSecret", "failed for ***** at host"},
        {"no secret here", "ab", "no secret here"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HideSecrets(QString::fromUtf8(c.text), QString::fromUtf8(c.secret)), QString::fromUtf8(c.expected)) << c.text;
}
