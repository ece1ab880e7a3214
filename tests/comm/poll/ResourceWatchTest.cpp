// The machine's faults that stop records being kept, as the operator's status line and the
// log tell them: shown at every look while they stand, logged when they change, and told
// once when they clear.

#include "TestSupport.h"

#include "comm/poll/ResourceWatch.h"
#include "core/Globals.h"
#include "core/Schema.h"
#include "core/StationDb.h"
#include "platform/Database.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>

namespace {

// Feeds one TResourceWatch a scripted series of machine states through its callbacks and compares
// the texts it shows and logs with a table. Two fixture tests then call TakeState on the real
// process and on a real SQLite file whose lock and mode they change. The scripted steps share one
// watch, so their order matters: what is logged depends on the state the step before left behind.
TEST(ResourceWatch, FaultsAreShownWhileTheyStandAndToldWhenTheyClear)
{
    TResourceState state;
    int waiting = 0;
    QStringList shown, logged;
    TResourceWatch watch;
    // The callbacks capture the locals by reference, so assigning state and waiting is enough to
    // change what the next Check sees.
    watch.Look = [&] { return state; };
    watch.RecordsWaiting = [&] { return waiting; };
    watch.Show = [&](const QString &t) { shown << t; };
    watch.Log = [&](const QString &t) { logged << t; };
    // The values are free bytes, data file writable, files open and file limit; a fifth, given in
    // one step only, marks the data file as locked.
    const TResourceState healthy{50LL * 1024 * 1024, true, 20, 1024};
    struct Step {
        const char *what;
        TResourceState state;
        int waiting;
        const char *shown;  // empty: nothing shown
        // When true, the log must hold the very text in shown; when false, it must stay empty.
        bool logged;
    };
    // A changed number alone is not a new fault: going from 5 to 7 waiting records, or from 57 to
    // 60 open files, alters the shown text but logs nothing. With 0 waiting, the sentence about
    // waiting records is dropped. The last step has exactly MinFreeBytes free, which still counts
    // as enough.
    const Step steps[] = {
        {"all well", healthy, 0, "", false},
        {"disk full, records waiting", {100, true, 20, 1024}, 5,
         "Records cannot be kept: the disk is full. 5 records wait in the station; new ones stay on the controllers until this is mended.", true},
        {"still full: shown again, not logged again", {0, true, 20, 1024}, 7,
         "Records cannot be kept: the disk is full. 7 records wait in the station; new ones stay on the controllers until this is mended.", false},
        {"the data file read-only as well", {0, false, 20, 1024}, 7,
         "Records cannot be kept: the disk is full; the data file cannot be written. 7 records wait in the station; new ones stay on the "
         "controllers until this is mended.",
         true},
        {"both mended", healthy, 0, "Records are kept again: the disk has room again; the data file can be written again.", true},
        {"all well again: nothing more", healthy, 0, "", false},
        {"descriptors nearly gone", {healthy.freeBytes, true, 57, 64}, 0,
         "Records cannot be kept: no files or connections can be opened (57 of 64 in use). New records stay on the controllers until "
         "this is mended.",
         true},
        {"another count, the same fault", {healthy.freeBytes, true, 60, 64}, 0,
         "Records cannot be kept: no files or connections can be opened (60 of 64 in use). New records stay on the controllers until "
         "this is mended.",
         false},
        {"descriptors back", {healthy.freeBytes, true, 30, 64}, 0, "Records are kept again: files and connections can be opened again.", true},
        {"the data file locked by another program", {healthy.freeBytes, true, 20, 1024, true}, 3,
         "Records cannot be kept: another program holds the data file locked. 3 records wait in the station; new ones stay on the "
         "controllers until this is mended.",
         true},
        {"the lock given back", healthy, 0, "Records are kept again: the data file is free again.", true},
        {"nothing known", TResourceState{}, 0, "", false},
        {"just above the least room", {TResourceWatch::MinFreeBytes, true, 10, 64}, 0, "", false},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        // Emptied before each Check, so the lists hold this step's texts alone and a second
        // message would fail the comparison.
        shown.clear();
        logged.clear();
        state = s.state;
        waiting = s.waiting;
        watch.Check();
        EXPECT_EQ(shown, *s.shown ? QStringList{QString::fromUtf8(s.shown)} : QStringList{});
        EXPECT_EQ(logged, s.logged ? QStringList{QString::fromUtf8(s.shown)} : QStringList{});
    }
}

class ResourceLook : public ProgramFolderTest {};

TEST_F(ResourceLook, TheMachineIsLookedAt)
{
    const TResourceState s = TResourceWatch::TakeState();
    EXPECT_GT(s.freeBytes, 0);
    EXPECT_GT(s.openFiles, 0);
    // A limit of -1 passes without being compared with the open count.
    EXPECT_TRUE(s.fileLimit == -1 || s.fileLimit > s.openFiles);
}

// The local data file: read-only by its mode, locked while another program holds its write
// lock, free again once that program lets go.
TEST_F(ResourceLook, TheDataFileReadOnlyOrLocked)
{
    // Keeps the global DBType from before the assignment below and puts it back on leaving the
    // test, even when an ASSERT returns early.
    struct TypeBack {
        QString type = DBType;
        ~TypeBack() { DBType = type; }
    } back;
    DBType = QStringLiteral("P");
    DBFolder.clear();
    {
        // The inner scope destroys db once the file and its schema exist, before the looks below.
        StationDb db;
        db.ConnectLocal();
        ASSERT_TRUE(CreateStationSchema(db));
    }
    const QString file = folder.file(QString::fromLatin1(LocalDatabaseFile));
    EXPECT_TRUE(TResourceWatch::TakeState().storeWritable);
    EXPECT_FALSE(TResourceWatch::TakeState().storeLocked);
    {
        // A second, separately named connection in this same process plays the other program.
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other_program"));
        other.setDatabaseName(file);
        ASSERT_TRUE(other.open());
        QSqlQuery q(other);
        // SQLite takes the exclusive lock at once here, whereas a plain BEGIN would wait for the
        // first read or write.
        ASSERT_TRUE(q.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        EXPECT_TRUE(TResourceWatch::TakeState().storeLocked);
        // The connection stays open after the rollback, so the next look shows that the lock
        // counts, not the open file.
        ASSERT_TRUE(q.exec(QStringLiteral("ROLLBACK")));
        EXPECT_FALSE(TResourceWatch::TakeState().storeLocked);
        other.close();
    }
    // Qt wants no query or connection object left when a connection is removed, hence the scope
    // closed above.
    QSqlDatabase::removeDatabase(QStringLiteral("other_program"));
    QFile::setPermissions(file, QFile::ReadOwner);
    EXPECT_FALSE(TResourceWatch::TakeState().storeWritable);
    // Write permission is given back because some platforms, such as Windows, refuse to delete a
    // read-only file.
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
}

} // namespace
