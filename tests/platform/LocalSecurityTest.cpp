// What the station shares on the machine belongs to its own user: the shared views, the
// single-instance socket, and no password in a connection failure's text.
#include "TestSupport.h"

#include "platform/Database.h"
#include "platform/PrivateFile.h"
#include "platform/SharedMemoryView.h"
#include "platform/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSqlQuery>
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
    // The random number keeps tests, and runs side by side, off each other's views.
    QString name = QStringLiteral("StationTest%1").arg(QRandomGenerator::global()->generate());
    // A POSIX shared memory name starts with a slash, while Create is given the name without it.
    QByteArray path() const { return "/" + name.toLatin1(); }
    // Declared before the view in each test, so it is destroyed after it and the name goes last.
    ~ShmName() { shm_unlink(path().constData()); }
    // Opens the view afresh by name, so it reports what the system holds rather than what
    // SharedMemoryView believes. If the view cannot be opened the result stays all zero, and a
    // mode check then fails.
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
    // The mask drops the file type bits and keeps the permissions with the setuid, setgid and
    // sticky bits.
    EXPECT_EQ(n.stat().st_mode & 07777, 0600u);
    EXPECT_EQ(n.stat().st_uid, geteuid());
    EXPECT_GE(n.stat().st_size, 10000);
}

TEST(SharedView, AnExistingWorldWritableViewIsTightened)
{
    ShmName n;
    const int fd = shm_open(n.path().constData(), O_CREAT | O_RDWR, 0666);
    ASSERT_GE(fd, 0);
    // The umask takes bits off the mode passed to shm_open (0666 under 022 becomes 0644), so the
    // wide mode is set again explicitly.
    fchmod(fd, 0666);
    ::close(fd);
    SharedMemoryView v;
    ASSERT_TRUE(v.Create(n.name, 10000));
    EXPECT_EQ(n.stat().st_mode & 07777, 0600u);
}

TEST(SharedView, ACompanionGroupGetsReadAndWrite)
{
    ShmName n;
    // The process's own effective group is used because a file's owner may hand it to a group he
    // belongs to without special rights.
    const struct group *gr = getgrgid(getegid());
    ASSERT_NE(gr, nullptr);
    SharedMemoryView v;
    ASSERT_TRUE(v.Create(n.name, 10000, QString::fromLocal8Bit(gr->gr_name))) << v.errorText().toStdString();
    EXPECT_EQ(n.stat().st_mode & 07777, 0660u);
    EXPECT_EQ(n.stat().st_gid, getegid());

    ShmName other;
    SharedMemoryView refused;
    // An unknown group makes Create fail, whereas the local data file below still opens and falls
    // back to 0600.
    EXPECT_FALSE(refused.Create(other.name, 10000, QStringLiteral("no-such-group-here")));
    EXPECT_TRUE(refused.errorText().contains(QLatin1String("no-such-group-here")));
}

TEST(SharedView, AViewOfAnotherUserIsRefused)
{
    ShmName n;
    const int fd = shm_open(n.path().constData(), O_CREAT | O_RDWR, 0666);
    ASSERT_GE(fd, 0);
    // Giving a file away normally takes privileges, so for an ordinary user this fails and the
    // test is skipped.
    const bool given = fchown(fd, 65534, 65534) == 0;
    ::close(fd);
    if (!given) GTEST_SKIP() << "this user cannot give a view to another user";
    SharedMemoryView v;
    EXPECT_FALSE(v.Create(n.name, 10000));
    EXPECT_TRUE(v.errorText().contains(QLatin1String("owned by another user"))) << v.errorText().toStdString();
    EXPECT_EQ(v.data(), nullptr);
}

namespace {
// A missing file leaves the structure zeroed, so its mode reads as 0 and matches none of the
// expected modes.
struct stat fileStat(const QString &path)
{
    struct stat st {};
    ::stat(path.toLocal8Bit().constData(), &st);
    return st;
}
mode_t fileMode(const QString &path) { return fileStat(path).st_mode & 07777; }

// Opens the local data file of folder, writes one row so that the engine makes its
// companions, and keeps the connection open while the test looks.
struct LocalData {
    explicit LocalData(const QString &folder, const QString &group = {})
    {
        // The parameters are NAME=value entries and have to be in place before Open, which reads
        // the folder and the group from them.
        db.Params = QStringList{QStringLiteral("PATH=") + folder};
        if (!group.isEmpty()) db.Params << QStringLiteral("GROUP=") + group;
        db.Open();
        QSqlQuery q(db.Handle());
        // Tests open the same folder twice, so the table may already be there.
        q.exec(QStringLiteral("create table if not exists t (a int)"));
        q.exec(QStringLiteral("insert into t values (1)"));
    }
    TDatabase db{QStringLiteral("PrivateFileTest")};
};
} // namespace

TEST(LocalDataFile, IsMadeForThisUserAloneWithItsCompanions)
{
    QTemporaryDir dir;
    // Under this mask a plainly created file would come out as 0644, so 0600 shows that the mode
    // was set on purpose. The mask belongs to the whole process and is put back at the end.
    const mode_t oldMask = umask(022);
    {
        LocalData data(dir.path());
        const QString file = dir.filePath(QLatin1String(LocalDatabaseFile));
        EXPECT_EQ(fileMode(file), 0600u);
        for (const char *companion : {"-wal", "-shm"}) {
            ASSERT_TRUE(QFileInfo::exists(file + QLatin1String(companion))) << companion;
            EXPECT_EQ(fileMode(file + QLatin1String(companion)), 0600u) << companion;
        }
        // A file made private from the start gives nothing to report.
        EXPECT_TRUE(data.db.AccessNotes.isEmpty()) << data.db.AccessNotes.join('\n').toStdString();
    }
    umask(oldMask);
}

TEST(LocalDataFile, AWiderFileIsTightenedAndSaidSo)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QLatin1String(LocalDatabaseFile));
    { LocalData made(dir.path()); }
    // SQLite usually removes the companions when the last connection closes, so only those still
    // there are widened.
    for (const QString &f : {file, file + QStringLiteral("-wal"), file + QStringLiteral("-shm")})
        if (QFileInfo::exists(f)) ::chmod(f.toLocal8Bit().constData(), 0666);
    ::chmod(file.toLocal8Bit().constData(), 0644);
    LocalData data(dir.path());
    EXPECT_EQ(fileMode(file), 0600u);
    ASSERT_FALSE(data.db.AccessNotes.isEmpty());
    // The note names the mode found and the mode set, here the 0644 given to the main file just
    // above.
    EXPECT_TRUE(data.db.AccessNotes.first().contains(QLatin1String("was 0644, now 0600"))) << data.db.AccessNotes.join('\n').toStdString();
    for (const char *companion : {"-wal", "-shm"})
        if (QFileInfo::exists(file + QLatin1String(companion))) {
            EXPECT_EQ(fileMode(file + QLatin1String(companion)), 0600u) << companion;
        }
}

TEST(LocalDataFile, ACompanionGroupGetsReadAndWriteAndAnUnknownGroupNothing)
{
    const struct group *gr = getgrgid(getegid());
    ASSERT_NE(gr, nullptr);
    QTemporaryDir dir;
    const QString file = dir.filePath(QLatin1String(LocalDatabaseFile));
    {
        // The block closes this connection before the folder is opened again, so the second
        // opening meets a file left at 0660 for the group.
        LocalData data(dir.path(), QString::fromLocal8Bit(gr->gr_name));
        EXPECT_EQ(fileMode(file), 0660u);
        EXPECT_EQ(fileStat(file).st_gid, getegid());
        EXPECT_EQ(fileMode(file + QStringLiteral("-wal")), 0660u);
    }
    // The group went away: the file goes back to this user alone, and the log is told why.
    LocalData data(dir.path(), QStringLiteral("no-such-group-here"));
    EXPECT_EQ(fileMode(file), 0600u);
    ASSERT_FALSE(data.db.AccessNotes.isEmpty());
    EXPECT_TRUE(data.db.AccessNotes.join(' ').contains(QLatin1String("no-such-group-here")));
}

TEST(LocalDataFile, AReadOnlyFileStaysReadOnlyButPrivate)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("plain.db"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    ::chmod(file.toLocal8Bit().constData(), 0444);
    const PrivateFileResult r = KeepFilePrivate(file, {}, false);
    EXPECT_TRUE(r.ok);
    // Rights are only taken away: 0444 loses group and other and becomes 0400, and the owner gains
    // no write right.
    EXPECT_EQ(fileMode(file), 0400u);
    // A missing file that is not to be made stays missing.
    EXPECT_TRUE(KeepFilePrivate(dir.filePath(QStringLiteral("none")), {}, false).ok);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("none"))));
}

TEST(SingleInstance, SocketLivesInTheRuntimeFolderForThisUserOnly)
{
    QTemporaryDir runtime;
    // A variable that was not set gives a null array, which lets the end of the test unset it
    // again instead of leaving it empty.
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    // Set before ServerName is called, so that the socket path falls in the temporary folder and
    // the user's real runtime folder is left alone.
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    const QString cls = QStringLiteral("TLocalSecurityProbe");
    const QString name = SingleInstanceLock::ServerName(cls);
    EXPECT_TRUE(name.startsWith(runtime.path() + QLatin1Char('/'))) << name.toStdString();
    {
        // The lock lives in its own block, so its destructor has run by the time IsRunning is
        // expected to say no.
        SingleInstanceLock lock(cls);
        ASSERT_TRUE(lock.Claim());
        const QFileInfo socket(name);
        ASSERT_TRUE(socket.exists());
        // No group or other bit may be set, as connecting to a local socket on Linux needs write
        // permission on it.
        EXPECT_FALSE(socket.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther));
        EXPECT_TRUE(SingleInstanceLock::IsRunning(cls));
    }
    EXPECT_FALSE(SingleInstanceLock::IsRunning(cls));
    if (saved.isNull()) qunsetenv("XDG_RUNTIME_DIR");
    else qputenv("XDG_RUNTIME_DIR", saved);
}

TEST(ConnectionText, PasswordsAreMasked)
{
    // The mask is five stars whatever the length, so it does not give the length away. The key
    // matches in any letter case, and a quoted value goes whole with its quotes and inner space:
    // 'p w' becomes *****. A secret passed in is masked wherever it stands, even with no key
    // before it.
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
