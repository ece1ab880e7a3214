// The server's fingerprint template jobs: family and master checks, the address's port,
// polling paused and restored, the audit rows, on a station database of either kind.
#include "KindDb.h"
#include "TestSupport.h"

#include "comm/poll/CommEngine.h"
#include "comm/poll/CommStation.h"
#include "comm/wire/WireProtocol.h"
#include "core/AuditTrail.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/StationDb.h"
#include "net/station/ServerJobs.h"
#include "net/station/ServerUploadTemplate.h"
#include "platform/Clock.h"

#include <QRandomGenerator>

namespace {
// One transfer as the recording hooks saw it. The During fields are sampled inside the hook,
// because the job has put polling back by the time it returns and the pause can no longer be seen
// from outside.
struct TransferCall {
    QString Kind, Address, Card, Client;
    int Port = 0, Number = -1;
    bool ScanningDuring = true;
    bool AbortDuring = false; // the line's driver told to leave its exchange
};

// Runs the template jobs with their device hooks replaced by recorders, so a test sees which
// transfer was chosen, with what arguments and in what line state, without a real reader.
class TemplateJobs : public ::testing::TestWithParam<DbKind> {
protected:
    void SetUp() override
    {
        if (GetParam() == DbKind::Server) SKIP_WITHOUT_POSTGRES();
        savedIni_ = IniCfg;
        savedScanning_ = ScanningOn;
        db = std::make_unique<KindDb>(folder, GetParam(), stationDb);
        ASSERT_TRUE(db->ok());
        // Points the test's own query at the station database the jobs work on, so audit() finds
        // the rows they write.
        db->q.DatabaseName = stationDb.Query1.DatabaseName;
        DebugLevel = 100;
        IniCfg.ZKFP.Enable = true;
        // The two families get different masters, so a job that compared its tag with the other
        // family's setting would show up as a wrong result.
        IniCfg.ZKFP.MasterF8 = QStringLiteral("M1");
        IniCfg.JWFP.Enable = true;
        IniCfg.JWFP.MasterJW = QStringLiteral("J1");
        ScanningOn = true;
        jobs = std::make_unique<TServerTemplateJobs>(stationDb);
        station = std::make_unique<TCommStation>(stationDb, nullptr);
        // The job pauses this station's line, and abortFlag() reads the same engine's driver, so
        // both look at one flag.
        jobs->Station = station.get();
        TTemplateJobHooks &h = jobs->Hooks;
        // The list is read at call time, so a test may change masters between jobs. It starts
        // empty, which leaves the single MasterF8 setting in force.
        h.F8MasterList = [this] { return masters; };
        h.ChooseDevice = [this](const QString &tag) { chosen = tag; };
        h.SetUserNumber = [this](int n) { number = n; };
        h.SetClient = [this](const QString &c) { client = c; };
        h.JWSetClient = [this](const QString &c) { client = c; };
        // Client, number and the two line flags come from the current state, not from arguments,
        // so the job must have set them before it calls the transfer. The result is transferOk,
        // which lets a test make the transfer fail.
        const auto record = [this](const QString &kind, const QString &address, int port, const QString &card) {
            calls << TransferCall{kind, address, card, client, port, number, ScanningOn, abortFlag()};
            return transferOk;
        };
        // Each hook holds its own copy of the recorder, since the local one is gone when SetUp
        // returns.
        h.UploadAll = [record](const QString &a, int p) { return record(QStringLiteral("all"), a, p, QString()); };
        h.UploadOne = [record](const QString &a, int p, const QString &c) { return record(QStringLiteral("one"), a, p, c); };
        h.JW_DownloadAll = [record](const QString &a, int p) { return record(QStringLiteral("jwall"), a, p, QString()); };
        h.JW_DownloadOne = [record](const QString &a, int p, const QString &c) { return record(QStringLiteral("jwone"), a, p, c); };
    }
    void TearDown() override
    {
        // The jobs go first because they hold a raw pointer to the station; the station goes
        // before the database it was built on.
        jobs.reset();
        station.reset();
        db.reset();
        IniCfg = savedIni_;
        ScanningOn = savedScanning_;
        TestClock::Release();
    }
    // Returns the descriptions of the audit rows with this action code. Database type S keeps them
    // in one audit_trail table, the other type in a table named after the current date. A failed
    // query also gives an empty list.
    QStringList audit(const QString &action)
    {
        const QString table = DBType == QLatin1String("S") ? QStringLiteral("audit_trail") : AuditTableName(Now().date());
        QStringList out;
        if (db->exec(QStringLiteral("select * from ") + table + QStringLiteral(" where ACode=:a"), {{QStringLiteral("a"), action}}, true))
            for (db->q.First(); !db->q.Eof(); db->q.Next()) out << db->q.FieldByName(QStringLiteral("ADesc")).AsString().trimmed();
        return out;
    }

    bool abortFlag() const { return station->Engine().Drv.AbortFlag; }

    // Folder and database are declared ahead of the objects that use them, so they are destroyed
    // after them.
    TempProgramFolder folder;
    StationDb stationDb;
    std::unique_ptr<KindDb> db;
    // The station's line the transfers pause.
    std::unique_ptr<TCommStation> station;
    std::unique_ptr<TServerTemplateJobs> jobs;
    QStringList masters;
    QList<TransferCall> calls;
    QString chosen, client;
    // Stays -1 until a job sets a user number, so a recorded -1 means the transfer ran without
    // one.
    int number = -1;
    bool transferOk = true;

private:
    TIniSettings savedIni_;
    bool savedScanning_ = true;
};
} // namespace

TEST_P(TemplateJobs, AllTemplatesFromTheMasterWithPollingPausedAndRestored)
{
    EXPECT_TRUE(jobs->ServerUploadTemplate(QStringLiteral("A"), QStringLiteral("M1"), QStringLiteral("192168001020"), QStringLiteral("000123"),
                                           QStringLiteral("0007"), QStringLiteral(" 10.0.0.5:4371 ")));
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].Kind, QStringLiteral("all"));
    EXPECT_EQ(calls[0].Address, QStringLiteral("10.0.0.5"));
    EXPECT_EQ(calls[0].Port, 4371);
    EXPECT_EQ(calls[0].Client, QStringLiteral("192168001020"));
    EXPECT_EQ(calls[0].Number, 7);
    // During the transfer polling is off and the driver is told to abort; both are undone further
    // down, once the job has returned.
    EXPECT_FALSE(calls[0].ScanningDuring);
    EXPECT_TRUE(calls[0].AbortDuring);
    EXPECT_EQ(chosen, QStringLiteral("M1"));
    // The client was set for the transfer, as the recorded call shows, and is cleared again
    // afterwards so it can't leak into the next one.
    EXPECT_TRUE(client.isEmpty());
    EXPECT_TRUE(ScanningOn);
    EXPECT_FALSE(abortFlag());
    EXPECT_TRUE(logHas(folder, QStringLiteral("SvrUp: 10.0.0.5,4371")));
    EXPECT_TRUE(logHas(folder, QStringLiteral("Server.UploadTemp - M1 Mode=A C=000123 U=0007")));
    // The audit text is shorter than the log line: it carries tag, mode and card but not the user
    // number.
    EXPECT_EQ(audit(QStringLiteral("Svr.Temp Upload")), QStringList{QStringLiteral("M1 Mode=A 000123")});

    // One card, default port, and a failed transfer still gives polling back.
    transferOk = false;
    ScanningOn = false; // polling was already off: it stays off
    // Mode O sends a single card, so it goes through UploadOne with the card number, and an
    // address without a colon takes the default port.
    EXPECT_FALSE(jobs->ServerUploadTemplate(QStringLiteral("O"), QStringLiteral("M1"), QStringLiteral("192168001020"), QStringLiteral("000123"),
                                            QStringLiteral("0002"), QStringLiteral("10.0.0.5")));
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[1].Kind, QStringLiteral("one"));
    EXPECT_EQ(calls[1].Port, TServerTemplateJobs::F8DefaultPort);
    EXPECT_EQ(calls[1].Card, QStringLiteral("000123"));
    // A client address was passed in, but the single-card job does not set it for the transfer.
    EXPECT_TRUE(calls[1].Client.isEmpty());
    // The job restores the polling state it found instead of simply switching polling on. The
    // abort flag, in contrast, is cleared even though the transfer failed.
    EXPECT_FALSE(ScanningOn);
    EXPECT_FALSE(abortFlag());
}

TEST_P(TemplateJobs, TheJwfpFamilyHasOneMasterAndPort5005)
{
    EXPECT_TRUE(jobs->JW_ServerUploadTemplate(QStringLiteral("A"), QStringLiteral("J1"), QStringLiteral("192168001020"), QStringLiteral("000123"),
                                              QStringLiteral("0003"), QStringLiteral("10.0.0.6")));
    EXPECT_TRUE(jobs->JW_ServerUploadTemplate(QStringLiteral("O"), QStringLiteral("J1"), QStringLiteral("192168001020"), QStringLiteral("000124"),
                                              QStringLiteral("0003"), QStringLiteral("10.0.0.6:6000")));
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0].Kind, QStringLiteral("jwall"));
    EXPECT_EQ(calls[0].Port, TServerTemplateJobs::JWDefaultPort);
    EXPECT_EQ(calls[0].Client, QStringLiteral("192168001020"));
    EXPECT_EQ(calls[1].Kind, QStringLiteral("jwone"));
    EXPECT_EQ(calls[1].Port, 6000);
    // Unlike the other family, these jobs do not choose a device by tag before the transfer.
    EXPECT_TRUE(chosen.isEmpty());
    EXPECT_TRUE(logHas(folder, QStringLiteral("JW.Server.UploadTemp - J1 Mode=O 000124")));
    EXPECT_EQ(audit(QStringLiteral("JW.Svr.TUpload")), (QStringList{QStringLiteral("J1 Mode=A 000123"), QStringLiteral("J1 Mode=O 000124")}));
    EXPECT_TRUE(ScanningOn);

    masters = QStringList{QStringLiteral("J1")}; // the first family's list plays no part here
    // M1 is the other family's master; here the tag is measured against MasterJW, which the log
    // message names in brackets.
    EXPECT_FALSE(jobs->JW_ServerUploadTemplate(QStringLiteral("A"), QStringLiteral("M1"), QString(), QString(), QStringLiteral("0001"), QStringLiteral("x")));
    EXPECT_TRUE(logHas(folder, QStringLiteral("JW.Server.UploadTemp - M1 is not Master Unit (J1)")));
}

TEST_P(TemplateJobs, RefusedJobsLeavePollingAloneAndWriteNoAudit)
{
    // Runs one job that must be turned down and checks that it left no trace on the line. Polling
    // on and abort set is a mix that neither a pause nor a finished transfer leaves, so touching
    // either flag would show.
    const auto refused = [&](bool jw, const QString &tag, const QString &address, const QString &logged) {
        calls.clear();
        ScanningOn = true;
        // Only the end of a transfer clears the driver's abort: a job refused before it
        // reached the line leaves it standing.
        station->Engine().Drv.SetAbortFlag(true);
        const bool ok = jw ? jobs->JW_ServerUploadTemplate(QStringLiteral("A"), tag, QString(), QString(), QStringLiteral("0001"), address)
                           : jobs->ServerUploadTemplate(QStringLiteral("A"), tag, QString(), QString(), QStringLiteral("0001"), address);
        EXPECT_FALSE(ok) << tag.toStdString() << " " << address.toStdString();
        EXPECT_TRUE(calls.isEmpty());
        EXPECT_TRUE(abortFlag());
        EXPECT_TRUE(ScanningOn);
        EXPECT_TRUE(logHas(folder, logged)) << logged.toStdString();
    };
    refused(false, QStringLiteral("Other"), QStringLiteral("10.0.0.5"), QStringLiteral("Server.UploadTemp - Other is not Master Unit (M1)"));
    // In turn: no digits after the colon, above 65535, letters, zero, a blank inside the number,
    // and six digits. A port that is present but bad refuses the job; it does not fall back to the
    // default.
    for (const QString &address : {QStringLiteral("10.0.0.5:"), QStringLiteral("10.0.0.5:99999"), QStringLiteral("10.0.0.5:abc"),
                                   QStringLiteral("10.0.0.5:0"), QStringLiteral("10.0.0.5:43 71"), QStringLiteral("10.0.0.5:123456")}) {
        refused(false, QStringLiteral("M1"), address, QStringLiteral("<SvrUploadTemp> bad port in address ") + address);
        refused(true, QStringLiteral("J1"), address, QStringLiteral("<JW.SvrUploadT> bad port in address ") + address);
    }
    // Tag and address are good from here on, so the family's switch alone accounts for the
    // refusal.
    IniCfg.ZKFP.Enable = false;
    refused(false, QStringLiteral("M1"), QStringLiteral("10.0.0.5"), QStringLiteral("<SvrUploadTemp> ZK not enabled."));
    IniCfg.JWFP.Enable = false;
    refused(true, QStringLiteral("J1"), QStringLiteral("10.0.0.5"), QStringLiteral("<JW.SvrUploadT> JWFP not enabled."));
    // Checked once at the end, since audit rows would pile up over all the refusals above.
    EXPECT_TRUE(audit(QStringLiteral("Svr.Temp Upload")).isEmpty());
    EXPECT_TRUE(audit(QStringLiteral("JW.Svr.TUpload")).isEmpty());
}

TEST_P(TemplateJobs, AMasterListReplacesTheSingleMaster)
{
    // As [ZKFP] MasterF8List "A,B," leaves it: two entries, kept as written.
    masters = QStringList{QStringLiteral("A"), QStringLiteral("B")};
    // B is the second entry, so the whole list counts and not just its first name.
    EXPECT_TRUE(jobs->ServerUploadTemplate(QStringLiteral("A"), QStringLiteral("B"), QString(), QString(), QStringLiteral("0001"), QStringLiteral("h")));
    // M1 is still in MasterF8, but a list that isn't empty takes its place.
    EXPECT_FALSE(jobs->ServerUploadTemplate(QStringLiteral("A"), QStringLiteral("M1"), QString(), QString(), QStringLiteral("0001"), QStringLiteral("h")));
    // Entries are compared exactly: " C" keeps its leading blank and so does not match the tag C.
    masters = QStringList{QStringLiteral(" C")};
    EXPECT_FALSE(jobs->ServerUploadTemplate(QStringLiteral("A"), QStringLiteral("C"), QString(), QString(), QStringLiteral("0001"), QStringLiteral("h")));
    EXPECT_EQ(calls.size(), 1);
    // With neither a list nor a single master nothing is a master.
    masters.clear();
    IniCfg.ZKFP.MasterF8.clear();
    // The empty tag equals the emptied setting, and the job is still refused.
    EXPECT_FALSE(jobs->ServerUploadTemplate(QStringLiteral("A"), QString(), QString(), QString(), QStringLiteral("0001"), QStringLiteral("h")));
}

TEST_P(TemplateJobs, QueuedJobsReachTheTransfers)
{
    TServerJobs server(&stationDb);
    // The queue reports the mode as a flag, while the job expects the letter A or O.
    server.Hooks.UploadTemplate = [this](bool all, const TQueuedJob &j, const QString &address) {
        return jobs->ServerUploadTemplate(all ? QStringLiteral("A") : QStringLiteral("O"), j.Tag, j.ClientIP, j.Card, j.Number, address);
    };
    // The tag is padded with blanks to 12 characters, followed by user number, card, client and,
    // near the end, the address with its port. The padding has to be gone before the tag is
    // compared with M1, or the job would be refused.
    const QByteArray record = QByteArray(1, '\x04') + QByteArray("M1").leftJustified(12, ' ') + "0007" + "000123" + "8U" + "192168001010" +
                              "13120000001" + "10.0.0.5:4371" + '\r';
    // False does not mean the transfer failed here: transferOk is true and the call was recorded,
    // as the next checks show.
    EXPECT_FALSE(server.Queue_ExecCommand(record));
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].Port, 4371);
    EXPECT_EQ(calls[0].Client, QStringLiteral("192168001010"));
}

TEST_P(TemplateJobs, AttachedPointsNameTheirControllersPointAndAddress)
{
    ASSERT_TRUE(db->exec(QStringLiteral("insert into rdrmain (Tag_Name, Logical_Point, Spare3) values ('C1', '17', '192168001020:4001')")));
    ASSERT_TRUE(db->exec(QStringLiteral("insert into input (Tag_Name, AttachDevice) values ('In1', 'C1')")));
    ASSERT_TRUE(db->exec(QStringLiteral("insert into output (Tag_Name, AttachDevice) values ('Out9', 'Nowhere')")));
    // In1 is attached to C1, so the result is built from C1's row: point 17 padded to four digits,
    // "0017", then Spare3 up to its colon, "192168001020".
    EXPECT_EQ(GetIOTagInfo(stationDb, QStringLiteral("input"), QStringLiteral("In1")), QStringLiteral("0017192168001020"));
    // Out9 names a controller that has no row, which gives an empty result.
    EXPECT_EQ(GetIOTagInfo(stationDb, QStringLiteral("output"), QStringLiteral("Out9")), QString());
    // Quotes in a tag are part of the name being looked up; they do not change the query, so no
    // point is found.
    EXPECT_EQ(GetIOTagInfo(stationDb, QStringLiteral("input"), QStringLiteral("x' or '1'='1")), QString());
    // A table name can't be bound as a query parameter, so text that is not a point table is
    // rejected and logged.
    EXPECT_EQ(GetIOTagInfo(stationDb, QStringLiteral("input where 1=1) or tag_name in (select tag_name from rdrmain"), QStringLiteral("In1")), QString());
    EXPECT_TRUE(logHas(folder, QStringLiteral("<GetIOTagInfo> not a point table")));
}

// Runs each fixture test once per database kind; the Server runs are skipped when no Postgres is
// available.
INSTANTIATE_TEST_SUITE_P(Kinds, TemplateJobs, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

TEST(TemplateJobAddress, SeededFuzzOfThePortParse)
{
    // The fixed seed gives the same texts on every run, so a failing round can be repeated.
    QRandomGenerator random(4370);
    const QString alphabet = QStringLiteral("0123456789:. a-x\u00e9");
    for (int round = 0; round < 20000; ++round) {
        QString text;
        // The bound is exclusive, so lengths run from 0 to 13 and the empty text is tried too.
        const int n = int(random.bounded(14));
        for (int i = 0; i < n; ++i) text += alphabet.at(qsizetype(random.bounded(int(alphabet.size()))));
        QString host;
        int port = -1;
        // Refusing a text is always allowed; the checks apply to accepted ones. Port starts at -1,
        // so accepting without writing it would fail the range check.
        if (TServerTemplateJobs::SplitJobAddress(text, 4370, host, port)) {
            EXPECT_GE(port, 1);
            EXPECT_LE(port, 65535);
            EXPECT_FALSE(host.contains(QLatin1Char(':')));
            // Without a colon the default passed in must come back unchanged.
            if (!text.contains(QLatin1Char(':'))) {
                EXPECT_EQ(port, 4370);
            }
        }
    }
}
