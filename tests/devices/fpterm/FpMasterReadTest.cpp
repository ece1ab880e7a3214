// The master terminal read into the template store, and the store itself.

#include "AuditRows.h"
#include "../JobAnswersKept.h"
#include "FpTermFixture.h"
#include "core/AuditTrail.h"
#include "core/TextScramblers.h"
#include "net/station/ServerUploadTemplate.h"
#include "platform/Clock.h"

#include <QDir>

namespace {
// Reads users from a simulated master terminal into the template store and checks what each
// edition keeps. A test fills the terminal with user, calls FormCreate, uploads all users or one,
// and looks at the result through stored, the template files, the memo and the log. The mode of a
// stored user follows from which of finger, card and password the terminal returned. The local
// edition writes F8.Dat and the networked one versioned rows in ZKList, so the store test divides
// by database kind.
class MasterRead : public FpTermTest {
protected:
    void SetUp() override
    {
        FpTermTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        address = terminal("M1", 1);
        IniCfg.ZKFP.MasterF8 = "M1";
    }
    void user(int id, quint32 card, const QString &password, QList<int> fingers)
    {
        SimUserA u;
        u.Card = card;
        u.Password = password;
        // Length and letter both depend on the finger: finger 0 is 500 times A and finger 1 is 501
        // times B, so a mixed-up finger shows in the file.
        for (int f : fingers) u.Templates[f] = QByteArray(500 + f, char('A' + f));
        sim(address)->Users[id] = u;
    }
    // The record comes back even when the entry is missing, and then holds the defaults; found
    // tells the two cases apart.
    TFpCardRecord stored(const QString &card, bool *found = nullptr)
    {
        TFpCardRecord r;
        const bool ok = terms->Store.ReadFromCardFile(card, r);
        if (found) *found = ok;
        return r;
    }
    bool readAll() { return terms->UploadAll(address, port(address)); }
    QString address;
};

TEST_P(MasterRead, AllUsersWithTheirModesFilesAndTotal)
{
    user(1, 1234, "", {0});       // finger 0 and a card: "M"
    user(2, 0, "77", {0, 1});     // fingers and a password: "R"
    user(3, 0, "", {0});          // finger only: "F"
    user(4, 555, "", {});         // card only: "C"
    user(5, 556, "12", {});       // card and password: "P"
    user(6, 0, "99", {});         // password only: "W"
    user(7, 0, "", {});           // nothing: not stored
    terms->FormCreate();
    ASSERT_TRUE(readAll());
    // Builds one letter per user with a dash for those not stored, so a single comparison covers
    // all seven.
    const QString modes = [&] {
        QString m;
        for (int i = 1; i <= 7; ++i) {
            bool found = false;
            const TFpCardRecord r = stored(QString::asprintf("%06d", i), &found);
            m += found ? r.Mode : QChar('-');
        }
        return m;
    }();
    EXPECT_EQ(modes, "MRFCPW-");
    EXPECT_EQ(stored("000001").CardNo, "0000001234");
    EXPECT_EQ(stored("000002").Pin, "77");
    EXPECT_EQ(stored("000004").Pin, "");
    EXPECT_EQ(folder.read("templates/Users_000001.tpl").size(), 2048);
    // The 500 bytes read from the terminal are followed by zeros up to the fixed length of 2048.
    EXPECT_TRUE(folder.read("templates/Users_000001.tpl").startsWith(QByteArray(500, 'A') + QByteArray(1, '\0')));
    EXPECT_EQ(folder.read("templates/Users_000002_1.tpl").left(1), "B");
    EXPECT_FALSE(QFile::exists(folder.file("templates/Users_000001_1.tpl")));
    EXPECT_EQ(logCount("000001: Failed to retrieve FP."), 1);
    // User 7 is the only one with neither finger, card nor password.
    EXPECT_EQ(logCount("Error: no finger no card no pw (1)"), 1);
    EXPECT_TRUE(memo.contains("000001 - Finger0 uploaded. (1234)"));
    EXPECT_TRUE(memo.contains("000002 - Finger1 uploaded. (0) (PW)"));
    EXPECT_TRUE(memo.contains("000007 - Error reading finger 0"));
    // The total counts the users read, so user 7 is included although nothing was stored for him.
    EXPECT_EQ(memo.last(), "Total 7 Templates Uploaded.");
    EXPECT_EQ(TodaysAuditRows(db, server()), QStringList{"Temp.UpAll|Total 7 Uploaded."});
    // A blank password is stored as a random number of four to six digits.
    bool ok = false;
    const int pin = stored("000001").Pin.toInt(&ok);
    EXPECT_TRUE(ok);
    EXPECT_GE(pin, 1000);
    EXPECT_LE(pin, 100998);
}

TEST_P(MasterRead, OneUserIsStoredAsFingerprintWithItsCard)
{
    user(1, 1234, "", {0});
    terms->FormCreate();
    ASSERT_TRUE(terms->UploadOne(address, port(address), "000001"));
    // The same finger and card give mode M when all users are read, but a single upload stores F
    // and still keeps the card number.
    EXPECT_EQ(stored("000001").Mode, 'F');
    EXPECT_EQ(stored("000001").CardNo, "0000001234");
    EXPECT_FALSE(terms->UploadOne(address, port(address), "000009"));
    EXPECT_TRUE(logHas(folder, "Failed to get user info: 000009"));
    EXPECT_FALSE(terms->UploadOne("127000000001:1", 1, "000001"));
}

TEST_P(MasterRead, AMissingEntryReadsAsDefaults)
{
    // Starts as true so that the check below proves it was changed.
    bool found = true;
    const TFpCardRecord r = stored("000042", &found);
    EXPECT_FALSE(found);
    EXPECT_EQ(r.CardNo, "0000000000");
    EXPECT_EQ(r.Mode, 'F');
    EXPECT_EQ(r.Pin, "");
}

TEST_P(MasterRead, TemplatesOfABadLengthAreNotStored)
{
    user(1, 1234, "", {0});
    // 3000 bytes are more than the 2048 a template may have.
    sim(address)->Users[1].Templates[0] = QByteArray(3000, 'x');
    terms->FormCreate();
    ASSERT_TRUE(readAll());
    EXPECT_FALSE(QFile::exists(folder.file("templates/Users_000001.tpl")));
    // With its finger refused the user is not dropped: the card is left, which makes the mode C
    // instead of M.
    EXPECT_EQ(stored("000001").Mode, 'C');
}

TEST_P(MasterRead, TheStoreOfEachEdition)
{
    user(1, 1234, "", {0});
    user(2, 0, "5", {});
    terms->FormCreate();
    ASSERT_TRUE(readAll());
    if (!server()) {
        // The local store: F8.Dat, one scrambled entry per user, a backup kept on request.
        const QString dat = QString::fromUtf8(folder.read("templates/F8.Dat"));
        EXPECT_TRUE(dat.startsWith("[Cards]\r\n000001=")) << dat.toStdString();
        ASSERT_TRUE(terms->Store.BackupCardFile(QDateTime(QDate(2026, 3, 7), QTime(14, 5, 6))));
        // The backup is named after the given time, two digits for each part from the year on: 7
        // March 2026, 14:05:06 becomes 260307140506.
        EXPECT_EQ(folder.read("templates/bak/260307140506"), folder.read("templates/F8.Dat"));
        EXPECT_EQ(FpUserListLines(terms->Store),
                  (QStringList{"   1: 000001 0000001234 (FP+Card)", "   2: 000002 0000000000 (PW Only)", "> Total: 2 Users."}));
        ASSERT_TRUE(terms->Store.RemoveFromF8CardList("000001"));
        bool found = true;
        stored("000001", &found);
        EXPECT_FALSE(found);
        // What follows concerns the networked table, which the local edition does not have.
        return;
    }
    // The networked store: ZKList rotates this family's rows only.
    ASSERT_TRUE(kind->exec("insert into ZKList (Z_Card, Z_Data, Z_Ver, Z_Family) values ('000001', 'other', '0', 'JW764')"));
    // With user 2 gone the second reading stores one row, so the new and the former set differ in
    // size and cannot be confused.
    sim(address)->Users.remove(2);
    ASSERT_TRUE(readAll());
    auto count = [&](const QString &where) {
        kind->exec("select count(*) from ZKList where " + where, {}, true);
        return kind->q.Fields(0).AsString().trimmed();
    };
    EXPECT_EQ(count("Z_Family='YBF7' and Z_Ver='0'"), "1");
    // Both rows of the first reading moved from version 0 to version 1, while the row of the other
    // family keeps its 0.
    EXPECT_EQ(count("Z_Family='YBF7' and Z_Ver='1'"), "2");
    EXPECT_EQ(count("Z_Family='JW764' and Z_Ver='0'"), "1");
    // Only the current version is listed, and this edition words mode M as Card+FP where the local
    // one says FP+Card.
    EXPECT_EQ(FpUserListLines(terms->Store), (QStringList{"   1: 000001 0000001234 (Card+FP)", "> Total: 1 Users."}));
}

TEST_P(MasterRead, ServerJobsRunOnlyForTheMaster)
{
    user(1, 1234, "", {0});
    terms->FormCreate();
    TJobAnswersKept answers;
    const QStringList &done = answers.Entries;
    // The server's template job reaches this terminal window as the main form wires it.
    TServerTemplateJobs jobs(db);
    // The hooks ask the terminal window when a job runs, so they see its master as it is then and
    // not as it was when wired.
    jobs.Hooks.F8MasterList = [&] { return terms->MasterList; };
    jobs.Hooks.SetUserNumber = [&](int n) { terms->MachineNo = n; };
    jobs.Hooks.SetClient = [&](const QString &c) { terms->ClientAddress = c; };
    jobs.Hooks.UploadAll = [&](const QString &a, int p) { return terms->UploadAll(a, p); };
    jobs.Hooks.UploadOne = [&](const QString &a, int p, const QString &c) { return terms->UploadOne(a, p, c); };
    // The named unit is compared with the master first, and a job for another unit ends in false
    // with a log line.
    EXPECT_FALSE(jobs.ServerUploadTemplate("A", "Other", "192168001020", "", "0001", address));
    EXPECT_TRUE(logHas(folder, "Server.UploadTemp - Other is not Master Unit (M1)"));
    EXPECT_TRUE(jobs.ServerUploadTemplate("A", "M1", "192168001020", "", "0001", address.section(':', 0, 0) + ":" + address.section(':', 1)));
    // The client's address is held only for the length of the job and is empty again afterwards.
    EXPECT_TRUE(terms->ClientAddress.isEmpty());
    // The answer to the client carries its address in front; it is expected in the networked
    // edition alone.
    if (server()) {EXPECT_TRUE(done.contains("192168001020_S_8UTotal 1 Templates Uploaded."));}
    // The networked edition has one audit table, while the local one names its table by date.
    const QString table = DBType == QLatin1String("S") ? QStringLiteral("audit_trail") : AuditTableName(Now().date());
    ASSERT_TRUE(kind->exec("select * from " + table + " where ACode='Svr.Temp Upload'", {}, true));
    EXPECT_EQ(kind->q.FieldByName("ADesc").AsString().trimmed(), QStringLiteral("M1 Mode=A"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, MasterRead, ::testing::Values(DbKind::Local, DbKind::Server), KindName);
}
