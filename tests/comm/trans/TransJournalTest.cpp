#include "TestSupport.h"

#include "comm/trans/TransJournal.h"

#include <QFile>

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
