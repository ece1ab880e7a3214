#include "TestSupport.h"

#include "comm/trans/TransJournal.h"

#include "core/Globals.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QSet>
#include <random>
#include <sys/stat.h>

namespace {

TJournalRecord rec(const char *device, int i, const char *key)
{
    return {1, QLatin1String(device), QByteArray("1503103000012") + QByteArray::number(i % 10) + '0', QLatin1String(key)};
}

QStringList keysOf(const QList<TJournalRecord> &records)
{
    QStringList keys;
    for (const TJournalRecord &r : records) keys << r.key;
    return keys;
}

class JournalTest : public ProgramFolderTest {
protected:
    TTransJournal journal;
};

TEST_F(JournalTest, RecordsStayPendingUntilMarkedAndTheFileGoesWhenAllAre)
{
    ASSERT_TRUE(journal.Append({rec("Door1", 1, "k1"), rec("Door1", 2, "k2"), rec("Door1", 3, "k3")}));
    ASSERT_TRUE(journal.MarkDone({QStringLiteral("k2")}));
    const QList<TJournalRecord> pending = journal.Pending();
    EXPECT_EQ(keysOf(pending), (QStringList{"k1", "k3"}));
    EXPECT_EQ(pending[0].record, rec("Door1", 1, "k1").record);
    EXPECT_EQ(pending[0].device, QStringLiteral("Door1"));
    journal.DropIfDone(0);
    EXPECT_TRUE(QFile::exists(journal.Path()));
    ASSERT_TRUE(journal.MarkDone({QStringLiteral("k1"), QStringLiteral("k3")}));
    // A small journal stays for the next batch; a grown one goes once all is done.
    journal.DropIfDone();
    EXPECT_TRUE(QFile::exists(journal.Path()));
    EXPECT_TRUE(journal.Pending().isEmpty());
    journal.DropIfDone(0);
    EXPECT_FALSE(QFile::exists(journal.Path()));
}

// A grown journal whose records are all handed on is made small, but a device's last batch
// whose acknowledgement was never echoed stays noted, with its mark: after a restart its
// controller may still send it again. Echoed and older batches go; with nothing left to
// note the file goes. The smaller journal is private and takes appends as before.
TEST_F(JournalTest, ADoneJournalKeepsOnlyTheLastUnechoedBatchOfEachDevice)
{
    const auto whole = [](const char *id, const char *device, QList<int> cards) {
        TJournalBatch b;
        b.id = QLatin1String(id);
        b.unit = 3;
        b.device = QLatin1String(device);
        for (int i : cards) b.records << rec(device, i, "x").record;
        return b;
    };
    ASSERT_TRUE(journal.Append(whole("b1", "Door1", {1, 2}), {rec("Door1", 1, "k1"), rec("Door1", 2, "k2")}));
    ASSERT_TRUE(journal.MarkAckSent(QStringLiteral("b1")));
    ASSERT_TRUE(journal.MarkAcked(QStringLiteral("b1")));
    ASSERT_TRUE(journal.Append(whole("b2", "Door1", {3}), {rec("Door1", 3, "k3")}));
    ASSERT_TRUE(journal.MarkAckSent(QStringLiteral("b2")));                       // sent, never echoed
    ASSERT_TRUE(journal.Append(whole("g1", "Gate 3", {4}), {rec("Gate 3", 4, "k4")})); // never sent
    ASSERT_TRUE(journal.Append(whole("h1", "Hall", {5}), {rec("Hall", 5, "k5")}));
    ASSERT_TRUE(journal.MarkAcked(QStringLiteral("h1")));
    // A record still pending keeps the journal whole.
    ASSERT_TRUE(journal.MarkDone({"k1", "k2", "k3", "k4"}));
    journal.DropIfDone(0);
    QList<TJournalRecord> records;
    QList<TJournalBatch> notes;
    ASSERT_TRUE(journal.ReadRecords(records, &notes));
    EXPECT_EQ(notes.size(), 4);
    EXPECT_EQ(records.size(), 5);

    ASSERT_TRUE(journal.MarkDone({"k5"}));
    const mode_t mask = ::umask(0);
    journal.DropIfDone(0);
    ::umask(mask);
    ASSERT_TRUE(journal.ReadRecords(records, &notes));
    EXPECT_TRUE(records.isEmpty());
    ASSERT_EQ(notes.size(), 2);
    QMap<QString, TJournalBatch> byDevice;
    for (const TJournalBatch &b : notes) byDevice[b.device] = b;
    EXPECT_EQ(byDevice.value("Door1").id, QStringLiteral("b2"));
    EXPECT_TRUE(byDevice.value("Door1").ackSent);
    EXPECT_EQ(byDevice.value("Door1").records, whole("b2", "Door1", {3}).records);
    EXPECT_EQ(byDevice.value("Gate 3").id, QStringLiteral("g1"));
    EXPECT_FALSE(byDevice.value("Gate 3").ackSent);
    EXPECT_EQ(byDevice.value("Gate 3").unit, 3);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(journal.Path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Their echoes come: nothing is left to note and the file goes.
    ASSERT_TRUE(journal.MarkAcked(QStringLiteral("b2")));
    ASSERT_TRUE(journal.MarkAcked(QStringLiteral("g1")));
    journal.DropIfDone(0);
    EXPECT_FALSE(QFile::exists(journal.Path()));
}

// The mark that an acknowledgement may have gone out is taken back when the line took none
// of it; the last of the two marks written holds, also once the journal is made smaller.
TEST_F(JournalTest, AnAcknowledgementTheLineNeverTookIsNoLongerMarkedAsGoneOut)
{
    struct Case {
        const char *name;
        QList<char> marks; // in the order written: 'S' may go out, 'U' none went out
        bool ackSent;
    } cases[] = {
        {"marked", {'S'}, true},
        {"dropped unsent", {'S', 'U'}, false},
        {"dropped, then sent again", {'S', 'U', 'S'}, true},
        {"sent again and dropped again", {'S', 'U', 'S', 'U'}, false},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(journal.Path());
        TJournalBatch b;
        b.id = QStringLiteral("b%1").arg(++n);
        b.unit = 1;
        b.device = QStringLiteral("Door1");
        b.records << rec("Door1", n, "x").record;
        ASSERT_TRUE(journal.Append(b, {rec("Door1", n, "k")}));
        for (char m : c.marks) ASSERT_TRUE(m == 'S' ? journal.MarkAckSent(b.id) : journal.MarkAckNotSent(b.id));
        QList<TJournalRecord> records;
        QList<TJournalBatch> notes;
        ASSERT_TRUE(journal.ReadRecords(records, &notes));
        ASSERT_EQ(notes.size(), 1);
        EXPECT_EQ(notes.first().ackSent, c.ackSent);
        // Made smaller with its record handed on: the note keeps what the marks said.
        ASSERT_TRUE(journal.MarkDone({"k"}));
        journal.DropIfDone(0);
        ASSERT_TRUE(journal.ReadRecords(records, &notes));
        ASSERT_EQ(notes.size(), 1);
        EXPECT_EQ(notes.first().ackSent, c.ackSent);
    }
}

TEST_F(JournalTest, ALineCutByACrashIsPassedOver)
{
    ASSERT_TRUE(journal.Append({rec("Door1", 1, "k1"), rec("Door1", 2, "k2")}));
    QFile f(journal.Path());
    ASSERT_TRUE(f.open(QIODevice::Append));
    // A mark and a record whose lines never got their end.
    f.write("D\tk1");
    f.close();
    EXPECT_EQ(keysOf(journal.Pending()), (QStringList{"k1", "k2"}));
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("\nR\tk3\t1\t446f6f7231\t3135");
    f.close();
    EXPECT_EQ(keysOf(journal.Pending()), (QStringList{"k2"}));
}

TEST_F(JournalTest, RecordsOfOneDeviceWrittenTogetherFormABatch)
{
    ASSERT_TRUE(journal.Append({rec("Door1", 1, "a1"), rec("Door1", 2, "a2")}));
    ASSERT_TRUE(journal.MarkDone({QStringLiteral("a1"), QStringLiteral("a2")}));
    ASSERT_TRUE(journal.Append({rec("Door1", 3, "b1")}));
    ASSERT_TRUE(journal.Append({rec("Gate 3", 4, "c1")}));
    const QList<TJournalRecord> all = journal.Records();
    ASSERT_EQ(all.size(), 4);
    EXPECT_EQ(all[0].batch, all[1].batch);
    EXPECT_NE(all[1].batch, all[2].batch);
    EXPECT_NE(all[2].batch, all[3].batch);
    EXPECT_TRUE(all[0].done && all[1].done);
    EXPECT_FALSE(all[2].done || all[3].done);
    EXPECT_EQ(all[3].device, QStringLiteral("Gate 3"));
}

// A crash in the middle of an append leaves a last line without its end: the next append
// closes it off, so the next record is never merged into it and it counts for nothing.
TEST_F(JournalTest, TornTailIsClosedOffBeforeTheNextAppend)
{
    ASSERT_TRUE(journal.Append({rec("Door1", 1, "k1")}));
    const auto tear = [&](const QByteArray &part) {
        QFile f(journal.Path());
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(part);
    };
    tear("R\tk2\t1\t446f6f7231\t31353033"); // a record whose line was cut
    ASSERT_TRUE(journal.Append({rec("Door1", 3, "k3")}));
    tear("D\tk"); // a mark whose line was cut (a prefix of other keys)
    ASSERT_TRUE(journal.MarkDone({QStringLiteral("k3")}));
    const QList<TJournalRecord> all = journal.Records();
    EXPECT_EQ(keysOf(all), (QStringList{"k1", "k3"}));
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[1].record, rec("Door1", 3, "k3").record);
    EXPECT_EQ(keysOf(journal.Pending()), (QStringList{"k1"}));

    // The same for a set-aside file.
    const QString path = ExeDir + SetAsideFileName(QStringLiteral("Door1"));
    ASSERT_TRUE(SetAsideRecords(QStringLiteral("Door1"), {{"150310300001230", QStringLiteral("s1")}}));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("1503103000");
    }
    ASSERT_TRUE(SetAsideRecords(QStringLiteral("Door1"), {{"150310310001240", QStringLiteral("s2")}}));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(IsTornLine(lines[1]));
    QByteArray record;
    QString key;
    ParseSetAsideLine(lines[2], record, key);
    EXPECT_EQ(record, "150310310001240");
    EXPECT_EQ(key, QStringLiteral("s2"));
}

TEST_F(JournalTest, BadLinesArePassedOverAndARecordWrittenTwiceCountsOnce)
{
    ASSERT_TRUE(journal.Append({rec("Door1", 1, "k1"), rec("Door1", 2, "k2")}));
    {
        QFile f(journal.Path());
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("R\tk9\t1\t446f6f7231\t" + QByteArray(4000, '3') + "\n"); // overlong
        f.write(QByteArray("\x00\xff\x01\tR\t\t\n", 8));               // binary
        f.write("R\tk8\tx\t446f6f7231\t3135\n");                          // unit not a number
        f.write("R\tk7\t1\t44zz\t3135\n");                                // device not hexadecimal
        f.write("Q\tk1\n");                                                 // no such kind of line
    }
    ASSERT_TRUE(journal.Append({rec("Door1", 2, "k2"), rec("Door1", 3, "k3")})); // k2 again
    QList<TJournalRecord> all;
    ASSERT_TRUE(journal.ReadRecords(all));
    EXPECT_EQ(keysOf(all), (QStringList{"k1", "k2", "k3"}));
    EXPECT_EQ(folder.logLines().filter(QStringLiteral("passed over")).size(), 5) << folder.logLines().join('\n').toStdString();
    // Each of them is damage.
    EXPECT_EQ(journal.ForeignLines(), 5);
}

// A line a crash cut short, closed off before the next append, is no damage; a line of
// bytes that are not the journal's is.
TEST_F(JournalTest, OnlyLinesNotClosedOffAfterACrashCountAsDamage)
{
    ASSERT_TRUE(journal.Append({rec("Door1", 1, "k1")}));
    EXPECT_EQ(journal.ForeignLines(), 0);
    {
        QFile f(journal.Path());
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("R\tk2\t1\t446f"); // cut by a crash
    }
    EXPECT_EQ(journal.ForeignLines(), 0);
    ASSERT_TRUE(journal.Append({rec("Door1", 3, "k3")})); // closes the cut line off
    EXPECT_EQ(journal.ForeignLines(), 0);
    {
        QFile f(journal.Path());
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("garbage\n\x01\x02\n");
    }
    EXPECT_EQ(journal.ForeignLines(), 2);
    QList<TJournalRecord> all;
    ASSERT_TRUE(journal.ReadRecords(all));
    EXPECT_EQ(keysOf(all), (QStringList{"k1", "k3"}));
    EXPECT_EQ(TTransJournal(folder.file("NONE.JNL")).ForeignLines(), 0);
}

TEST_F(JournalTest, AJournalThatCannotBeReadIsSaidSo)
{
    // Missing: nothing to read, nothing unknown.
    QList<TJournalRecord> all;
    EXPECT_TRUE(journal.ReadRecords(all));
    // A folder in its place cannot be read.
    ASSERT_TRUE(QDir().mkpath(journal.Path()));
    EXPECT_FALSE(journal.ReadRecords(all));
    ASSERT_TRUE(QDir().rmdir(journal.Path()));
    // Beyond the size a journal can reach: not read into memory.
    {
        QFile f(journal.Path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(TTransJournal::MaxBytes + 1));
    }
    EXPECT_FALSE(journal.ReadRecords(all));
}

// The journal and the set-aside files hold holders' records: made for this user alone
// whatever the process's mask, and a file that cannot be written is said to be.
TEST_F(JournalTest, NewFilesArePrivateAndAFailedAppendIsSaidSo)
{
    const mode_t mask = ::umask(0);
    ASSERT_TRUE(journal.Append({rec("Door1", 1, "k1")}));
    ASSERT_TRUE(SetAsideRecords(QStringLiteral("Door1"), {{"150310300001230", QStringLiteral("s1")}}));
    ::umask(mask);
    for (const QString &path : {journal.Path(), ExeDir + SetAsideFileName(QStringLiteral("Door1"))}) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
        EXPECT_EQ(st.st_mode & 0777, 0600u) << path.toStdString();
    }
    // A mark appended to an existing journal leaves its mode and its lines as they were.
    ASSERT_TRUE(journal.MarkDone({QStringLiteral("k1")}));
    EXPECT_TRUE(journal.Pending().isEmpty());

    ASSERT_TRUE(QFile::remove(journal.Path()));
    ASSERT_TRUE(QDir().mkpath(journal.Path()));
    EXPECT_FALSE(journal.Append({rec("Door1", 2, "k2")}));
    EXPECT_FALSE(journal.MarkDone({QStringLiteral("k2")}));
    EXPECT_EQ(folder.logLines().filter(QStringLiteral("<TransJournal> ") + journal.Path()).size(), 2) << folder.logLines().join('\n').toStdString();
}

// Random damage to a journal: reading never fails on it nor gives a key twice, and what is
// appended afterwards reads back whole.
TEST_F(JournalTest, FuzzedJournalIsReadWithoutFailingAndTakesAppends)
{
    std::mt19937 rng(20240917);
    QList<TJournalRecord> written;
    for (int i = 0; i < 40; ++i) written << rec(i % 3 ? "Door1" : "Gate 3", i, QByteArray("key" + QByteArray::number(i)).constData());
    for (int round = 0; round < 300; ++round) {
        QFile::remove(journal.Path());
        ASSERT_TRUE(journal.Append(written));
        QFile f(journal.Path());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QByteArray data = f.readAll();
        f.close();
        for (int m = 0, n = 1 + int(rng() % 8); m < n; ++m) {
            const int at = int(rng() % quint32(data.size()));
            switch (rng() % 4) {
            case 0: data[at] = char(rng()); break;
            case 1: data.insert(at, QByteArray(int(rng() % 3000), char(rng()))); break;
            case 2: data.remove(at, int(rng() % 40)); break;
            default: data.truncate(at); break;
            }
            if (data.isEmpty()) data = "x";
        }
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(data);
        f.close();
        QList<TJournalRecord> all;
        ASSERT_TRUE(journal.ReadRecords(all));
        QSet<QString> keys;
        for (const TJournalRecord &r : all) {
            EXPECT_FALSE(keys.contains(r.key));
            keys.insert(r.key);
            EXPECT_FALSE(r.record.isEmpty());
        }
        // The file still takes appends after the damage, and they read back whole.
        ASSERT_TRUE(journal.Append({rec("Door1", 99, "tail")}));
        ASSERT_TRUE(journal.ReadRecords(all));
        ASSERT_FALSE(all.isEmpty());
        EXPECT_EQ(all.last().key, QStringLiteral("tail"));
        EXPECT_EQ(all.last().record, rec("Door1", 99, "tail").record);
    }
}

TEST(SetAsideFile, NamesWorkForEveryDeviceName)
{
    const struct {
        const char *device;
        const char *file;
    } cases[] = {
        {"Door1", "_SQLDoor1.$R$"},
        {"GATE.2/B", "_SQLGATE%2E2%2FB.$R$"},
        {"50%", "_SQL50%25.$R$"},
        {"Tür 3", "_SQLT%C3%BCr 3.$R$"},
        {"..", "_SQL%2E%2E.$R$"},
    };
    for (const auto &c : cases) {
        const QString device = QString::fromUtf8(c.device);
        EXPECT_EQ(SetAsideFileName(device), QString::fromUtf8(c.file)) << c.device;
        EXPECT_EQ(DeviceOfSetAsideFile(SetAsideFileName(device)), device) << c.device;
    }
    // A file of an older station names its device as it is.
    EXPECT_EQ(DeviceOfSetAsideFile(QStringLiteral("_SQLDOOR1.$R$")), QStringLiteral("DOOR1"));
    EXPECT_TRUE(DeviceOfSetAsideFile(QStringLiteral("POLL.TMP")).isEmpty());
}

TEST(SetAsideFile, LinesWithAndWithoutAKey)
{
    QByteArray record;
    QString key;
    ParseSetAsideLine("150310300001230\t240315100000001\r", record, key);
    EXPECT_EQ(record, "150310300001230");
    EXPECT_EQ(key, QStringLiteral("240315100000001"));
    // A card field of blanks stays in the record.
    ParseSetAsideLine("15031030      2\r\n", record, key);
    EXPECT_EQ(record, "15031030      2");
    EXPECT_TRUE(key.isEmpty());
}

} // namespace
