/*
 * Checks the backup and restore of the local tables, from dealing files onto disks to getting the
 * same rows back. The plan tests need only names and sizes, while the run tests work on a real
 * database in a temporary folder. There the message box responder records each prompt and hands it
 * to OnAsk, which plays the person at the drive by moving files between the floppy folder and one
 * archive folder per disk. Hooks supply the free space, collect status lines and cancel. Failure
 * cases use a small disk or a file size limit, then compare rows or folder contents with those
 * taken before.
 */
#include "ReportsFixture.h"
#include "SmallDisk.h"

#include "reports/backup/BackupPlan.h"
#include "reports/access/TableFile.h"
#include "reports/backup/TableBackup.h"
#include "comm/trans/TransDayTables.h"
#include "core/LongWork.h"
#include "platform/Database.h"
#include "platform/ProgressPace.h"

#include <QDir>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <random>

namespace {

// Splits a list file at its CRLF line ends. The empty string after a final line end is dropped, so
// text with or without that ending gives the same lines, and empty text gives none.
QStringList listLines(const QByteArray &text)
{
    QStringList out = QString::fromUtf8(text).split("\r\n");
    if (!out.isEmpty() && out.last().isEmpty()) out.removeLast();
    return out;
}

} // namespace

// ---- the plan ----

TEST(BackupPlan, CardFileSplitIntoPieces)
{
    // 3,000,000 bytes make two pieces of 1,400,000 and one of 200,000. A split entry is the piece
    // count in two digits and the name. A file entry starts with its size in eight digits, so
    // sorting the entries as text sorts them by size.
    const TBackupPlan p = PlanBackupDisks({{"cards.db", 3000000, true}});
    EXPECT_EQ(p.Split, QStringList({"03cards.db"}));
    EXPECT_EQ(p.Entries, QStringList({"00200000_3cards.db", "01400000_1cards.db", "01400000_2cards.db"}));
    EXPECT_EQ(p.DiskCount(), 3);

    // An exact multiple, 2 x 1,400,000, must not give an empty third piece.
    const TBackupPlan exact = PlanBackupDisks({{"cards.db", 2800000, true}});
    EXPECT_EQ(exact.Split, QStringList({"02cards.db"}));
    EXPECT_EQ(exact.Entries, QStringList({"01400000_1cards.db", "01400000_2cards.db"}));

    // A file that just fills one disk stays whole and keeps its plain name, although it may be
    // cut.
    const TBackupPlan one = PlanBackupDisks({{"cards.db", 1400000, true}});
    EXPECT_TRUE(one.Split.isEmpty());
    EXPECT_EQ(one.Entries, QStringList({"01400000cards.db"}));
    EXPECT_EQ(one.DiskCount(), 1);
}

TEST(BackupPlan, DisksFilledSmallestFirst)
{
    // 300,000 and 600,000 make 900,000 and share the first disk. Adding 900,000 more would make
    // 1,800,000, past 1,400,000, so a.db opens the second.
    const TBackupPlan p = PlanBackupDisks({{"a.db", 900000, false}, {"b.db", 600000, false}, {"c.db", 300000, false}});
    EXPECT_EQ(p.Entries, QStringList({"00300000c.db", "00600000b.db", "00900000a.db"}));
    ASSERT_EQ(p.DiskCount(), 2);
    EXPECT_EQ(p.DiskFiles(1), QStringList({"c.db", "b.db"}));
    EXPECT_EQ(p.DiskFiles(2), QStringList({"a.db"}));
    // The list holds the disk count, one line per disk with its first and last file number in four
    // digits each, the count of split files, and then the names. "00010002" means that disk 1
    // holds files 1 to 2.
    EXPECT_EQ(listLines(p.ListText()), QStringList({"2", "00010002", "00030003", "0", "c.db", "b.db", "a.db"}));
    // A file larger than a disk that may not be cut has a disk of its own, never an empty one.
    const TBackupPlan big = PlanBackupDisks({{"big.bin", 2000000, false}, {"c.db", 300000, false}});
    ASSERT_EQ(big.DiskCount(), 2);
    EXPECT_EQ(big.DiskFiles(1), QStringList({"c.db"}));
    EXPECT_EQ(big.DiskFiles(2), QStringList({"big.bin"}));
}

TEST(BackupPlan, ListReadsBackAndRefusesDamage)
{
    // The plan gives four names: the small file and three pieces of cards.db. The first disk takes
    // user1.db and the 200,000-byte piece, and each full piece has a disk of its own.
    const TBackupPlan p = PlanBackupDisks({{"cards.db", 3000000, true}, {"user1.db", 4096, false}});
    TBackupList list;
    QString why;
    ASSERT_TRUE(ParseBackupList(p.ListText(), list, &why)) << why.toStdString();
    EXPECT_EQ(list.DiskCount, p.DiskCount());
    EXPECT_EQ(list.Split, (QList<QPair<int, QString>>{{3, "cards.db"}}));
    EXPECT_EQ(list.Names.size(), 4);

    const QStringList good = listLines(p.ListText());
    // Each case breaks one rule of the list. In the gap case disk 1 ends at file 2, so disk 2 has
    // to start at file 3, but its line says 5.
    const struct {
        const char *what;
        QStringList lines;
    } bad[] = {
        {"truncated", good.mid(0, good.size() - 1)},
        {"empty", {}},
        {"no disks", QStringList{"0"} + good.mid(1)},
        {"too many disks", QStringList{"21"} + good.mid(1)},
        {"gap between disks", QStringList{good[0], good[1], "00050005"} + good.mid(3)},
        {"missing piece", QStringList(good).replaceInStrings("_2cards.db", "_9cards.db")},
        {"a folder in a name", QStringList(good).replaceInStrings("user1.db", "../user1.db")},
        {"extra lines", good + QStringList{"more.db"}},
    };
    for (const auto &c : bad) EXPECT_FALSE(ParseBackupList(c.lines.join("\r\n").toUtf8(), list, &why)) << c.what;
    // One byte over the size limit is enough for a refusal.
    EXPECT_FALSE(ParseBackupList(QByteArray(MaxBackupListBytes + 1, '1'), list, &why));
}

// Random damage to a good list never crashes the reader, and what it accepts holds
// together.
TEST(BackupPlan, FuzzedListsNeverCrash)
{
    // The damage starts from a list with both a split file and whole files, so edits can hit every
    // kind of line.
    const QByteArray good = PlanBackupDisks({{"cards.db", 3000000, true}, {"a.db", 900000, false}, {"b.db", 600000, false}}).ListText();
    // The fixed seed repeats the same damage on every run, so a failing round can be found again.
    std::mt19937 rng(65);
    for (int round = 0; round < 3000; ++round) {
        QByteArray t = good;
        const int edits = 1 + int(rng() % 6);
        for (int e = 0; e < edits; ++e) {
            // An earlier edit may have emptied the text. The minimum of 1 avoids a remainder by
            // zero and gives position 0.
            const int at = int(rng() % std::max<qsizetype>(1, t.size()));
            switch (rng() % 4) {
            case 0:
                // Only overwriting needs an existing byte. The remove, insert and truncate cases
                // also work on empty text.
                if (!t.isEmpty()) t[at] = char(rng() % 256);
                break;
            case 1: t.remove(at, int(rng() % 8)); break;
            case 2: t.insert(at, QByteArray(int(rng() % 5), char('0' + rng() % 10))); break;
            default: t.truncate(at); break;
            }
        }
        TBackupList list;
        // Refusing a damaged list is a correct result, so only accepted lists are examined
        // further.
        if (!ParseBackupList(t, list, nullptr)) continue;
        ASSERT_EQ(list.Disks.size(), list.DiskCount);
        // The last disk's last file number must equal the number of names, so no name is left
        // without a disk and no disk points past the names.
        ASSERT_EQ(list.Names.size(), list.Disks.last().second);
        // A name with a slash or ".." could lead a restore out of the backup folder.
        for (const QString &n : list.Names) ASSERT_FALSE(n.contains('/') || n.contains("..")) << n.toStdString();
    }
}

TEST(BackupPlan, RemovableDrives)
{
    // The path of B begins with the whole path of A, so a bare prefix match would take
    // /media/floppy1 for A. One path ends in a slash and the other does not, and both forms must
    // match.
    const TBackupDrives d{"/media/floppy", "/media/floppy1/"};
    EXPECT_EQ(RemovableDriveOf("/media/floppy/", d), 'A');
    EXPECT_EQ(RemovableDriveOf("/media/floppy/sub", d), 'A');
    EXPECT_EQ(RemovableDriveOf("/media/floppy1", d), 'B');
    EXPECT_EQ(RemovableDriveOf("C:\\backup\\", d), 0);
    // Drives that are not set match no path.
    EXPECT_EQ(RemovableDriveOf("/media/floppy", TBackupDrives{}), 0);
}

class BackupFiles : public ProgramFolderTest {};

TEST_F(BackupFiles, SplitAndJoinCheckEveryPiece)
{
    QDir().mkpath(folder.file("set"));
    const QString set = folder.file("set/");
    QByteArray data(3000000, '\0');
    // The pattern repeats every 256 bytes, and 1,400,000 leaves 192 over. The second piece
    // therefore starts with 64 and not 0, so pieces joined in the wrong order would change the
    // data.
    for (int i = 0; i < data.size(); ++i) data[i] = char(i * 7);
    folder.write("set/cards.db", data);
    QString why;
    ASSERT_EQ(SplitBackupFile(set, "cards.db", &why), 3) << why.toStdString();
    EXPECT_EQ(QFileInfo(set + "_1cards.db").size(), 1400000);
    EXPECT_EQ(QFileInfo(set + "_3cards.db").size(), 200000);
    // With the whole file gone, what is read back can come only from the pieces.
    QFile::remove(set + "cards.db");
    ASSERT_TRUE(JoinBackupPieces(set, "cards.db", 3, &why)) << why.toStdString();
    EXPECT_EQ(folder.read("set/cards.db"), data);
    // A piece of the wrong size or a missing one joins nothing.
    folder.write("set/cards.db", "old");
    // This piece is one byte short of 1,400,000.
    folder.write("set/_2cards.db", QByteArray(1399999, 'x'));
    EXPECT_FALSE(JoinBackupPieces(set, "cards.db", 3, &why));
    EXPECT_TRUE(why.contains("wrong size"));
    EXPECT_FALSE(JoinBackupPieces(set, "cards.db", 4, &why));
    // A refused join must leave the existing file as it was, not emptied or partly written.
    EXPECT_EQ(folder.read("set/cards.db"), "old");
}

// ---- runs on the local tables ----

class TableBackupRun : public ReportKindTest {
protected:
    // Skips the server kind, makes the folders the tests copy to, and routes every message box
    // through this object so that no test waits for a person.
    void SetUp() override
    {
        ReportKindTest::SetUp();
        if (server()) GTEST_SKIP() << "the table files are the local tables";
        QDir().mkpath(folder.file("floppy"));
        QDir().mkpath(folder.file("copy"));
        // Every text is recorded before OnAsk sees it. Without OnAsk the answer is 0, which goes
        // on; tests answer 1 for No or Cancel.
        MsgBox::SetResponder([this](const MsgBox::Request &r) {
            Shown << r.text;
            if (OnAsk) return OnAsk(r.text);
            return 0;
        });
    }
    // Holder names in staff number order, so two lists can be compared directly. A query that
    // fails gives an empty list.
    QStringList names()
    {
        TQuery q(db.Database1.DatabaseName);
        QStringList out;
        if (!db.RunSQL(q, "select name from cards order by staff_number", true)) return out;
        for (q.First(); !q.Eof(); q.Next()) out << q.Fields(0).AsString();
        return out;
    }
    // Enough card holders for a table file of more than two disks.
    void manyHolders(int n)
    {
        // Each name is padded to 200 digits, so 12,000 rows hold at least 2,400,000 bytes of
        // names, more than one disk takes. The padded staff numbers also let later conditions such
        // as "> 'S000010'" compare correctly as text.
        exec("with recursive k(i) as (select 1 union all select i + 1 from k where i < " + QString::number(n)
             + ") insert into cards (staff_number, card_number, name, pin) select printf('S%06d', i), printf('%06d', i), "
               "printf('%0200d', i), '1234' from k");
    }
    // Moves the files of the floppy folder into the archive of disk k, as taking the disk out.
    void takeOut(int k)
    {
        // Renaming moves the files, which leaves the floppy folder empty like a fresh blank disk.
        const QString archive = folder.file("disks/" + QString::number(k) + "/");
        QDir().mkpath(archive);
        for (const QString &f : QDir(folder.file("floppy")).entryList(QDir::Files)) QFile::rename(folder.file("floppy/" + f), archive + f);
    }
    // Puts disk k in the drive. The drive is emptied first so that two disks never mix, and the
    // files are copied, not moved, so the same disk can be put in again.
    void putIn(int k)
    {
        for (const QString &f : QDir(folder.file("floppy")).entryList(QDir::Files)) QFile::remove(folder.file("floppy/" + f));
        const QString archive = folder.file("disks/" + QString::number(k) + "/");
        for (const QString &f : QDir(archive).entryList(QDir::Files)) QFile::copy(archive + f, folder.file("floppy/" + f));
    }
    // Makes a backup object whose drive A is the floppy folder. The free space is read through the
    // pointer at each call, so a test can change it while the backup runs; the variable must
    // outlive the object. With no pointer it is a fixed 1,457,664 bytes.
    TTableBackup backup(qint64 *free = nullptr)
    {
        TBackupHooks hooks;
        hooks.FreeBytes = [free](const QString &) { return free ? *free : qint64(1457664); };
        hooks.Status = [this](const QString &t, bool) { Statuses << t; };
        TTableBackup b(db, folder.path(), hooks);
        b.Drives.A = folder.file("floppy");
        return b;
    }
    // The test's answer to a prompt, given the prompt's text. Tests also change disks in it.
    std::function<int(const QString &)> OnAsk;
    // Status lines in the order they came, with the final outcome last.
    QStringList Statuses;
};

TEST_P(TableBackupRun, FolderCopyAndRestore)
{
    holder("S1", "000001", "Ann", "Free", "");
    holder("S2", "000002", "Bob", "Free", "");
    TTableBackup b = backup();
    const int copied = b.Backup(folder.file("copy"));
    ASSERT_GT(copied, 2) << b.LastError.toStdString();
    EXPECT_TRUE(QFile::exists(folder.file("copy/cards.db")));
    EXPECT_TRUE(QFile::exists(folder.file("copy/sysopr.db")));
    EXPECT_EQ(Statuses.last(), QString::number(copied) + " Files Copied.");
    // A plain folder gets the files without the disk list, which goes with a set on removable
    // disks.
    EXPECT_FALSE(QFile::exists(folder.file("copy/ZWBACKUP.LST")));

    // One backed-up holder goes and a new one comes. Ann must return and Cat must vanish, which
    // shows that the restore replaces the table and does not merge into it.
    exec("delete from cards where staff_number = 'S1'");
    exec("insert into cards (staff_number, card_number, name, pin) values ('S3', '000003', 'Cat', '1234')");
    TTableBackup r = backup();
    // All groups are switched off and only number 9 turned on, so the restore touches no other
    // table.
    r.Groups = QList<bool>(BackupGroupCount, false);
    r.Groups[9] = true; // card holders only
    ASSERT_GE(r.Restore(folder.file("copy")), 1) << r.LastError.toStdString();
    EXPECT_EQ(names(), QStringList({"Ann", "Bob"}));
    EXPECT_EQ(Statuses.last(), QString::number(r.Copied) + " Files Copied.");
    // No work table or work folder is left behind.
    EXPECT_FALSE(kind->exec("select * from rst_cards", {}, true));
    // The work folders' names start with a dot, so they are listed only with the Hidden filter.
    EXPECT_TRUE(QDir(folder.path()).entryList({".restore-*", ".backup-*"}, QDir::Dirs | QDir::Hidden).isEmpty());
}

// A folder backup writes each table whole whatever the spread of its rows: none, one, a
// slice's worth, one past it, and a few rows far apart; each round trips exactly, and each
// file is the station user's alone.
TEST_P(TableBackupRun, EveryShapeOfTableRoundTripsExactly)
{
    // Every column of every row as text, in staff number order. NULL is written as "<null>",
    // because an empty string would otherwise look the same.
    const auto holders = [this] {
        QSqlQuery q(db.Database1.Handle());
        QStringList out;
        EXPECT_TRUE(q.exec("select * from cards order by staff_number")) << q.lastError().text().toStdString();
        while (q.next()) {
            QStringList row;
            for (int c = 0; c < q.record().count(); ++c) row << (q.isNull(c) ? QStringLiteral("<null>") : q.value(c).toString());
            out << row.join(QLatin1Char('|'));
        }
        return out;
    };
    // made is the number of rows inserted, and keptEvery above 1 keeps only rows whose rowid it
    // divides. The last shape makes three slices and keeps one row in a third of a slice, so about
    // nine rows remain with wide gaps between them.
    const struct {
        const char *shape;
        int made, keptEvery;
    } shapes[] = {
        {"no row", 0, 1},
        {"one row", 1, 1},
        {"one slice's worth", RowsASlice, 1},
        {"one past a slice", RowsASlice + 1, 1},
        {"a few rows far apart", 3 * RowsASlice, RowsASlice / 3},
    };
    for (const auto &s : shapes) {
        SCOPED_TRACE(s.shape);
        exec("delete from cards");
        if (s.made > 0) manyHolders(s.made);
        if (s.keptEvery > 1) exec("delete from cards where rowid % " + QString::number(s.keptEvery) + " <> 0");
        // Empty and missing texts stay apart.
        exec("update cards set user1 = case when rowid % 7 = 0 then '' else 'Dept ' || (rowid % 5) end where rowid % 3 <> 0");
        // Taken after the update above, so the comparison covers the empty and NULL texts too.
        const QStringList before = holders();
        // The two numbers differ as a pair for each shape, so each backup starts in a folder of
        // its own.
        const QString into = folder.file(QStringLiteral("shape-") + QString::number(s.made) + QLatin1Char('-') + QString::number(s.keptEvery));
        QDir().mkpath(into);
        TTableBackup b = backup();
        ASSERT_GT(b.Backup(into), 0) << b.LastError.toStdString();
        // Hidden entries are included, so a leftover work file would also face the permission
        // check.
        const QStringList files = QDir(into).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        EXPECT_TRUE(files.contains("cards.db")) << files.join(' ').toStdString();
        // Qt reports the owner's rights and also the current user's, which are the same here, so
        // both pairs are expected. A right for the group or for others would fail the comparison.
        for (const QString &f : files)
            EXPECT_EQ(QFile::permissions(into + QLatin1Char('/') + f), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser)
                << f.toStdString();

        // Half of the rows are removed and a foreign one added, so the restore has to bring rows
        // back and also drop one.
        exec("delete from cards where rowid % 2 = 0");
        exec("insert into cards (staff_number, card_number, name, pin) values ('X1', '999999', 'Not backed up', '1234')");
        TTableBackup r = backup();
        r.Groups = QList<bool>(BackupGroupCount, false);
        r.Groups[9] = true; // card holders only
        ASSERT_GE(r.Restore(into), 1) << r.LastError.toStdString();
        const QStringList after = holders();
        EXPECT_EQ(after.size(), before.size());
        // Compared as a plain truth value, so a mismatch does not print thousands of rows.
        EXPECT_TRUE(after == before);
    }
}

TEST_P(TableBackupRun, DataFolderIsRefused)
{
    // The folder of the live tables is refused in both directions, since source and target would
    // be the same files.
    TTableBackup b = backup();
    EXPECT_EQ(b.Backup(folder.path()), -1);
    EXPECT_EQ(b.Restore(folder.path()), -1);
    ASSERT_FALSE(Shown.isEmpty());
    EXPECT_TRUE(Shown.last().startsWith("Please enter path other than "));
}

TEST_P(TableBackupRun, DiskSetOntoLimitedDisksAndBack)
{
    manyHolders(12000);
    const QStringList before = names();
    // Exactly the size of one full piece, so the largest pieces only just fit.
    qint64 free = 1400000;
    int nextDisk = 0;
    // The prompt's fixed part is 25 characters long, and chopping the colon leaves the number:
    // "Please Insert Blank Disk 2:" gives 2. The disk in the drive is archived before the next one
    // counts as inserted; 0 means none is in yet.
    OnAsk = [&](const QString &text) {
        if (text.startsWith("Please Insert Blank Disk ")) {
            if (nextDisk > 0) takeOut(nextDisk);
            nextDisk = text.mid(25).chopped(1).toInt();
        }
        return 0;
    };
    TTableBackup b = backup(&free);
    const int copied = b.Backup(folder.file("floppy"));
    ASSERT_GT(copied, 0) << b.LastError.toStdString();
    // No prompt follows the last disk, so it is taken out here.
    takeOut(nextDisk);
    ASSERT_GE(Shown.size(), 2);
    EXPECT_TRUE(Shown.first().startsWith("You will need ")) << Shown.first().toStdString();
    EXPECT_TRUE(Shown.first().endsWith(" blank disk(s), continue ?"));
    // "You will need " has 14 characters, and the first word after it is the number of disks.
    const int disks = Shown.first().mid(14).section(' ', 0, 0).toInt();
    EXPECT_GE(disks, 2);
    EXPECT_EQ(nextDisk, disks);
    // The list is read back from disk 1. The checks inside are EXPECT because ASSERT cannot be
    // used in a function that returns a value.
    const TBackupList list = [&] {
        TBackupList l;
        QFile f(folder.file("disks/1/ZWBACKUP.LST"));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(ParseBackupList(f.readAll(), l, nullptr));
        return l;
    }();
    EXPECT_EQ(list.DiskCount, disks);
    ASSERT_FALSE(list.Split.isEmpty());
    EXPECT_EQ(list.Split.first().second, "cards.db");
    // Every disk within its room.
    for (int k = 1; k <= disks; ++k) {
        // Only the table files count against the disk's room. The disk markers and the list are
        // left out of the sum.
        qint64 used = 0;
        for (const QFileInfo &f : QDir(folder.file("disks/" + QString::number(k))).entryInfoList(QDir::Files))
            if (!f.fileName().startsWith("Disk") && f.fileName() != "ZWBACKUP.LST") used += f.size();
        EXPECT_LE(used, BackupDiskBytes) << k;
    }

    exec("delete from cards");
    Shown.clear();
    // This prompt's fixed part is 19 characters long. The disk it names is put in before the
    // answer goes back.
    OnAsk = [&](const QString &text) {
        if (text.startsWith("Please Insert Disk ")) putIn(text.mid(19).chopped(1).toInt());
        return 0;
    };
    // Disk 1 must be in the drive before the restore starts, because it holds the list.
    putIn(1);
    TTableBackup r = backup();
    ASSERT_GT(r.Restore(folder.file("floppy")), 0) << r.LastError.toStdString();
    EXPECT_EQ(names(), before);
}

TEST_P(TableBackupRun, FullDiskAskedAgainAndExactRoomTaken)
{
    manyHolders(12000);
    // One byte too little for a full piece. The second prompt for disk 1 raises it to exactly
    // enough, so the test covers both sides of the limit.
    qint64 free = 1399999;
    int asked = 0;
    OnAsk = [&](const QString &text) {
        // The counter rises only for prompts about disk 1, because && evaluates it after the text
        // has matched.
        if (text.startsWith("Please Insert Blank Disk 1:") && ++asked == 2) free = 1400000;
        if (text.startsWith("Please Insert Blank Disk 2:")) return 1; // cancel
        return 0;
    };
    TTableBackup b = backup(&free);
    EXPECT_EQ(b.Backup(folder.file("floppy")), -1);
    // Refused once for lack of room, then accepted: one prompt more would mean that an exact fit
    // is not enough.
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(Shown.contains("A blank disk is required."));
    // Disk 1 was finished before the cancel and is still in the drive, with its list and its
    // marker.
    EXPECT_TRUE(QFile::exists(folder.file("floppy/ZWBACKUP.LST")));
    EXPECT_TRUE(QFile::exists(folder.file("floppy/Disk1")));
    // The Cancel at the prompt is the person's choice: the status line says what was done,
    // and no error follows.
    EXPECT_TRUE(b.Cancelled);
    ASSERT_FALSE(Statuses.isEmpty());
    EXPECT_TRUE(QRegularExpression("^Backup cancelled on disk 2 after \\d+ files copied whole; the set is incomplete\\.$").match(Statuses.last()).hasMatch())
        << Statuses.last().toStdString();
    // The prompt is the last box shown, so no error box came after the Cancel.
    EXPECT_TRUE(Shown.last().startsWith("Please Insert Blank Disk 2:")) << Shown.last().toStdString();

    // No to the disks question: nothing is copied, and no error either.
    Shown.clear();
    Statuses.clear();
    // Here 1 answers the question about the number of disks, before any disk is asked for.
    OnAsk = [](const QString &text) { return text.startsWith("You will need ") ? 1 : 0; };
    // Clears the files of the first run out of the drive into an unused archive, so the final
    // check for an empty folder speaks for the declined run alone.
    takeOut(99);
    TTableBackup declined = backup(&free);
    EXPECT_EQ(declined.Backup(folder.file("floppy")), -1);
    EXPECT_TRUE(declined.Cancelled);
    EXPECT_EQ(Statuses.last(), "Backup cancelled; no file was copied.");
    EXPECT_EQ(Shown.size(), 1);
    EXPECT_TRUE(QDir(folder.file("floppy")).entryList(QDir::Files).isEmpty());
}

// A folder backup onto a disk that fills up, whose writes the system refuses (a file grown
// past the size the process may write), or cancelled while it copies, leaves the folder as it
// was: the older backup there stays whole and unmixed, no file of the new one, no part and no
// work copy is left; a full disk and a refused write are named as the system names them.
TEST_P(TableBackupRun, FullDiskOrCancelLeavesTheFolderAsItWas)
{
    // 8 << 20 is 8,388,608 bytes, enough for the whole set until a case takes the room away.
    TSmallDisk disk(8 << 20);
    if (!disk.Ready()) GTEST_SKIP() << disk.Why().toStdString();
    manyHolders(3000);
    // The older backup: the first group's files only.
    TTableBackup older = backup();
    older.Groups = QList<bool>(BackupGroupCount, false);
    older.Groups[0] = true;
    ASSERT_GT(older.Backup(disk.Path()), 0) << older.LastError.toStdString();
    // Each entry as its name, its first 32 bytes in hex and its size, which shows added, missing
    // and replaced files without keeping them whole.
    const auto contents = [&disk] {
        QStringList out;
        for (const QString &name : disk.Entries()) {
            QFile f(disk.File(name));
            out << name + QLatin1Char(':') + (f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll().toHex().left(64)) + QString::number(f.size()) : QStringLiteral("?"));
        }
        return out;
    };
    const QStringList before = contents();
    // An empty starting state would let the comparisons below pass without proving anything.
    ASSERT_FALSE(before.isEmpty());
    exec("update sysopr set name = 'Changed since'");
    enum class Failure { FullDisk, WriteRefused, Cancel };
    for (const Failure failure : {Failure::FullDisk, Failure::WriteRefused, Failure::Cancel}) {
        const bool cancel = failure == Failure::Cancel;
        SCOPED_TRACE(cancel ? "cancelled" : failure == Failure::FullDisk ? "full disk" : "write refused");
        // 262,144 bytes are left, while the names of 3,000 holders alone take 600,000, so the new
        // copy cannot fit.
        if (failure == Failure::FullDisk) ASSERT_TRUE(disk.LeaveRoom(256 * 1024));
        TBackupHooks hooks;
        // Cancelled as the card holders' file is copied, after the files before it.
        bool cancelled = false;
        hooks.Status = [&cancelled, cancel](const QString &text, bool) {
            // Acts once, at the card holders' file. The wait is longer than the progress interval,
            // so a check paced by that interval is due when the flag is set.
            if (!cancel || cancelled || text != QLatin1String("Backuping cards.db")) return;
            QThread::msleep(TProgressPace::IntervalMs + 20);
            cancelled = true;
        };
        hooks.Cancelled = [&cancelled] { return cancelled; };
        hooks.Progress = [](qint64, qint64) {};
        TTableBackup b(db, folder.path(), hooks);
        {
            // The limit lasts only for this block, so the checks and the next backup write without
            // it. The other cases pass 0 here.
            const TFileSizeLimit limit(failure == Failure::WriteRefused ? 64 * 1024 : 0);
            EXPECT_EQ(b.Backup(disk.Path()), -1);
        }
        // A cancel sets its flag, while a failure carries the system's own words in LastError.
        if (cancel) EXPECT_TRUE(cancelled && b.Cancelled);
        else EXPECT_TRUE(b.LastError.contains(failure == Failure::FullDisk ? "No space left on device" : "File too large")) << b.LastError.toStdString();
        EXPECT_EQ(contents(), before);
        // The older backup is written again onto the emptied disk, so each case starts from the
        // same contents.
        disk.Clear();
        ASSERT_GT(older.Backup(disk.Path()), 0) << older.LastError.toStdString();
    }
}

// A restore whose work copies meet a full disk, or whose writes the system refuses, restores
// nothing, says why, and leaves no work folder behind.
TEST_P(TableBackupRun, RestoreOnAFullDiskRestoresNothing)
{
    TSmallDisk disk(8 << 20);
    if (!disk.Ready()) GTEST_SKIP() << disk.Why().toStdString();
    manyHolders(3000);
    TTableBackup b = backup();
    ASSERT_GT(b.Backup(folder.file("copy")), 0) << b.LastError.toStdString();
    // Leaves ten holders. A restore that did any work would bring the other 2,990 back and show in
    // the names.
    exec("delete from cards where staff_number > 'S000010'");
    const QStringList kept = names();
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "write refused" : "full disk");
        disk.Clear();
        // The copy of the card holders' file needs more than these 262,144 bytes.
        if (!refused) ASSERT_TRUE(disk.LeaveRoom(256 * 1024));
        TBackupHooks hooks;
        hooks.Status = [this](const QString &t, bool) { Statuses << t; };
        // The work copies are made beside the data, here on the small disk.
        TTableBackup r(db, disk.Path(), hooks);
        r.Groups = QList<bool>(BackupGroupCount, false);
        r.Groups[9] = true; // card holders only
        {
            // The limit ends with the block, before the database is read again.
            const TFileSizeLimit limit(refused ? 64 * 1024 : 0);
            EXPECT_EQ(r.Restore(folder.file("copy")), -1);
        }
        EXPECT_TRUE(r.LastError.contains(refused ? "File too large" : "No space left on device")) << r.LastError.toStdString();
        EXPECT_TRUE(r.LastError.endsWith("Nothing was restored.")) << r.LastError.toStdString();
        EXPECT_EQ(names(), kept);
        // Each case starts with a cleared disk, so any entry now would be a work folder left by
        // the restore.
        EXPECT_EQ(disk.Entries(), QStringList());
    }
}

// The door transactions' table file on a disk that fills up, or cancelled while it is
// written, leaves nothing in the folder: no part of the file, no work copy, no journal.
TEST_P(TableBackupRun, DoorTransactionFileOnAFullDiskOrCancelledLeavesNothing)
{
    TSmallDisk disk(8 << 20);
    if (!disk.Ready()) GTEST_SKIP() << disk.Why().toStdString();
    // The day's table has to be created from the template under this name before the rows can go
    // in.
    const QString day = TTransDayTables::TableFor(QDate(2024, 3, 1), Date());
    TTransDayTables tables(db);
    tables.CreateFromTemplate(day);
    // 60,000 rows, one for each second of the day. The last falls at 16:40:00, so the times do not
    // wrap past midnight and no two are equal.
    exec("with recursive g(i) as (select 1 union all select i + 1 from g where i < 60000) insert into \"" + day
         + "\" (\"SeqNo\", \"Device Name\", \"Date\", \"Time\", \"Card No\", \"Name\", \"Staff No\", \"Trans Code\") "
           "select i, 'DOOR1', '2024-03-01', printf('%02d:%02d:%02d', i / 3600 % 24, i / 60 % 60, i % 60), printf('%06d', i), "
           "'Holder ' || i, 'S' || i, '0' from g");
    enum class Failure { FullDisk, WriteRefused, Cancel };
    for (Failure failure : {Failure::FullDisk, Failure::WriteRefused, Failure::Cancel}) {
        SCOPED_TRACE(failure == Failure::FullDisk ? "on a full disk" : failure == Failure::Cancel ? "cancelled" : "with a write refused");
        disk.Clear();
        if (failure == Failure::FullDisk) ASSERT_TRUE(disk.LeaveRoom(64 * 1024));
        TBackupHooks hooks;
        hooks.Status = [this](const QString &t, bool) { Statuses << t; };
        // Counts how often the cancel hook is asked; the first question never cancels.
        int asked = 0;
        // Cancelled once the rows are merged, while the file is written.
        if (failure == Failure::Cancel)
            hooks.Cancelled = [&] { return ++asked > 1 && Statuses.contains(QStringLiteral("60000 Records Copied.")); };
        // Each progress call waits one interval, which stretches the writing so that a cancel can
        // fall within it.
        hooks.Progress = [](qint64, qint64) { QThread::msleep(TProgressPace::IntervalMs); };
        TTableBackup b(db, folder.path(), hooks);
        if (failure != Failure::Cancel) {
            // Failed writes leave this call as an EDatabaseError, while a cancel returns -1. The
            // limit is lifted as the exception leaves the block, before the message is checked.
            try {
                const TFileSizeLimit limit(failure == Failure::WriteRefused ? 64 * 1024 : 0);
                b.BackupTransactions(QDate(2024, 3, 1), QDate(2024, 3, 1), disk.File("BT240301.DB"));
                ADD_FAILURE() << "the failed write went unnoticed";
            } catch (const EDatabaseError &e) {
                EXPECT_TRUE(e.Message().contains(failure == Failure::FullDisk ? "No space left on device" : "File too large")) << e.Message().toStdString();
            }
        } else {
            EXPECT_EQ(b.BackupTransactions(QDate(2024, 3, 1), QDate(2024, 3, 1), disk.File("BT240301.DB")), -1);
            EXPECT_TRUE(b.Cancelled);
        }
        EXPECT_EQ(disk.Entries(), QStringList());
    }
}

// A restore that is cancelled, or meets a damaged set, changes nothing.
TEST_P(TableBackupRun, CancelledOrDamagedRestoreChangesNothing)
{
    manyHolders(12000);
    int nextDisk = 0;
    // The same disk changer as in the round trip: archive the disk in the drive, then note the
    // number of the next.
    OnAsk = [&](const QString &text) {
        if (text.startsWith("Please Insert Blank Disk ")) {
            if (nextDisk > 0) takeOut(nextDisk);
            nextDisk = text.mid(25).chopped(1).toInt();
        }
        return 0;
    };
    TTableBackup b = backup();
    ASSERT_GT(b.Backup(folder.file("floppy")), 0) << b.LastError.toStdString();
    takeOut(nextDisk);
    // Only ten holders stay, so restored rows would be noticed at once.
    exec("delete from cards where staff_number > 'S000010'");
    const QStringList kept = names();

    OnAsk = [&](const QString &text) {
        // This test must come before the general one, which would also match disk 2 and put it in.
        // The answer 1 cancels with disk 1 already read.
        if (text == "Please Insert Disk 2:") return 1;
        if (text.startsWith("Please Insert Disk ")) putIn(text.mid(19).chopped(1).toInt());
        return 0;
    };
    putIn(1);
    Shown.clear();
    TTableBackup cancelled = backup();
    EXPECT_EQ(cancelled.Restore(folder.file("floppy")), -1);
    EXPECT_EQ(names(), kept);
    EXPECT_TRUE(cancelled.Cancelled);
    EXPECT_EQ(Statuses.last(), "Restore cancelled; nothing was restored.");
    // The cancelled prompt is the last box, so no error was shown after it.
    EXPECT_EQ(Shown.last(), "Please Insert Disk 2:");

    // A piece cut short.
    QString piece;
    // Which disk holds the first piece depends on the plan, so every disk is searched.
    for (int k = 1; k <= nextDisk; ++k)
        if (QFile::exists(folder.file(QString("disks/%1/_1cards.db").arg(k)))) piece = folder.file(QString("disks/%1/_1cards.db").arg(k));
    ASSERT_FALSE(piece.isEmpty());
    // The first piece should have 1,400,000 bytes, so the join finds the wrong size.
    QFile(piece).resize(1000);
    OnAsk = [&](const QString &text) {
        if (text.startsWith("Please Insert Disk ")) putIn(text.mid(19).chopped(1).toInt());
        return 0;
    };
    putIn(1);
    Shown.clear();
    TTableBackup damaged = backup();
    // The damage appears only when the disks have been read, yet the live table must still be
    // untouched.
    EXPECT_EQ(damaged.Restore(folder.file("floppy")), -1);
    EXPECT_EQ(names(), kept);
    EXPECT_TRUE(Shown.last().contains("Nothing was restored.")) << Shown.last().toStdString();

    // A list that names a piece no disk holds.
    putIn(1);
    QByteArray lst = folder.read("floppy/ZWBACKUP.LST");
    // The split line still counts on a first piece, which the names no longer hold.
    lst.replace("_1cards.db", "_7cards.db");
    folder.write("floppy/ZWBACKUP.LST", lst);
    // Without OnAsk no disk is changed, and each prompt is answered with 0.
    OnAsk = nullptr;
    TTableBackup badList = backup();
    EXPECT_EQ(badList.Restore(folder.file("floppy")), -1);
    EXPECT_EQ(names(), kept);
}

TEST_P(TableBackupRun, MoreThanTwentyDisksRefused)
{
    // Two files of 1,000,000 bytes exceed one disk's 1,400,000, so each of the 21 needs its own
    // disk, one over the limit of twenty.
    QStringList extra;
    for (int i = 0; i < 21; ++i) {
        const QString name = QString("big%1.bin").arg(i);
        QFile f(folder.file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Resizing sets the length without writing any data.
        ASSERT_TRUE(f.resize(1000000));
        extra << name;
    }
    // Names listed in Backup.lst join the files to be backed up, one on each line.
    folder.write("Backup.lst", extra.join("\r\n").toUtf8());
    TTableBackup b = backup();
    EXPECT_EQ(b.Backup(folder.file("floppy")), -1);
    ASSERT_FALSE(Shown.isEmpty());
    EXPECT_TRUE(Shown.last().contains("at most 20")) << Shown.last().toStdString();
    // The refusal comes before anything is written to the drive.
    EXPECT_TRUE(QDir(folder.file("floppy")).entryList(QDir::Files).isEmpty());
}

TEST_P(TableBackupRun, FolderRestoreWaitsForTheFirstDisk)
{
    holder("S1", "000001", "Ann", "Free", "");
    TTableBackup b = backup();
    ASSERT_GT(b.Backup(folder.file("copy")), 0);
    // The marker Disk3 makes the folder look like the third disk of a set, so the restore asks for
    // the first one until the marker is gone.
    folder.write("copy/Disk3", "x.db\r\n");
    int asked = 0;
    OnAsk = [&](const QString &text) {
        EXPECT_EQ(text, "Please Insert Disk 1");
        // The first two answers leave the marker in place, which shows that the prompt comes back
        // each time. The third removes it and the restore goes on.
        if (++asked == 3) QFile::remove(folder.file("copy/Disk3"));
        return 0;
    };
    exec("delete from cards");
    TTableBackup r = backup();
    ASSERT_GT(r.Restore(folder.file("copy")), 0) << r.LastError.toStdString();
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(names(), QStringList({"Ann"}));
}

TEST_P(TableBackupRun, DoorTransactionFile)
{
    // The name is BT, then the year, month and day in two digits each: 9 March 2024 gives 240309.
    EXPECT_EQ(TTableBackup::TransactionFileName(QDate(2024, 3, 9)), "BT240309.DB");
}

// Only the local kind runs, because the table files exist only there.
INSTANTIATE_TEST_SUITE_P(Kinds, TableBackupRun, ::testing::Values(DbKind::Local), KindName);
