// The server's queued jobs: records checked and kept once, run by job code with the result
// filed for the client, and the online poll's choice of what to tell the client.

#include "TestSupport.h"

#include "comm/trans/OnlineLines.h"
#include "comm/wire/DeviceScanList.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "net/station/ClientCommands.h"
#include "net/station/ClientLoginList.h"
#include "net/station/ServerJobs.h"
#include "platform/Compat.h"

#include <functional>

namespace server_jobs_test {

// The command layer the install of every card goes out through: each command it is asked to
// carry out is noted as its number, readers, cards and tables, and answered as Carried says.
class JobsCommandLayer final : public IClientCommandLine {
public:
    bool Send(quint8 number, const TReaderTarget &target, const TSendCommandArgs &args) override
    {
        // The number fills %1 first; the five strings then go in through one call, so a percent
        // sign inside one of them is not taken for a later placeholder. An install of every card
        // at DOOR1 reads "0 DOOR1-DOOR1 all Cards rdrmain", and an empty card table shows as
        // <default>.
        const QString sent = QStringLiteral("%1 %2-%3 %4 %5 %6")
                                 .arg(number)
                                 .arg(target.FromReader, target.ToReader, args.AllCards ? QStringLiteral("all") : args.FromCard,
                                      args.CardTable.isEmpty() ? QStringLiteral("<default>") : args.CardTable, args.ReaderTable);
        // The command is noted before the answer is given, so a refused one still shows up in the
        // tests' call lists.
        if (Note) Note(sent);
        return Carried;
    }
    bool LastUnanswered() const override { return false; }
    bool LineStopped() const override { return true; }
    void CloseLanLink() override {}
    QString UploadFile() const override { return QString(); }
    // Left empty, it is skipped; a test that compares commands sets it before the job runs.
    std::function<void(const QString &)> Note;
    // What Send answers. Set to false, the layer stands for one that could not carry the command
    // out, and the job is then expected to file N.
    bool Carried = true;
};

const QString Ip = QStringLiteral("192.168.1.10");
const QString Ip12 = QStringLiteral("192168001010");

// Builds a record in the fixed layout the server splits: lead byte 1, tag 12, number 4, card 6,
// job code 2, client address 12, id 11, which makes 48 bytes, then data of free length and a
// carriage return. Callers must pass code, address and id at full width, because only the tag is
// padded here; a shorter one shifts every field after it.
QByteArray Record(const QByteArray &code, const QByteArray &id = "13120000001", const QByteArray &tag = "DOOR1",
                  const QByteArray &data = "192168001020", const QByteArray &ip12 = "192168001010")
{
    return QByteArray(1, '\x04') + tag.leftJustified(12, ' ') + "0007" + "000123" + code + ip12 + id + data + '\r';
}

// Gives each test a fresh job server with a recording command layer and a reader table made of a
// hash. The globals the tests change are saved in SetUp and put back in TearDown, because they
// outlive the fixture and would leak into the next test.
class ServerJobsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedDebug_ = DebugLevel;
        savedToken_ = TokenLogin;
        savedIni_ = IniCfg;
        DebugLevel = 100;
        jobs.Commands = &layer;
        // Stands in for the reader table. The hash is read at the time of the call, so a test can
        // change a controller's logical point between two jobs; a tag that is not in it is
        // reported as no such controller.
        jobs.Hooks.ReaderRow = [this](const QString &tag, TAddressedDevice &device) {
            if (!readers.contains(tag)) return false;
            device = {.Name = tag, .Model = {}, .Unit = readers.value(tag), .Address = QStringLiteral("door1.site")};
            return true;
        };
    }
    void TearDown() override
    {
        DebugLevel = savedDebug_;
        TokenLogin = savedToken_;
        IniCfg = savedIni_;
        IPByDomainName = false;
    }
    // The client's next done-list entry as a poll reply carries it (keys equal).
    QByteArray poll(const QString &address = Ip)
    {
        return jobs.OnlinePollRequest(QByteArray("\x01\r") + QByteArray("DOOR1").rightJustified(12, ' '), TStationClient{address, {}});
    }

    // Members are destroyed in reverse order, so the folder and the command layer that jobs points
    // to both outlive jobs. Keep jobs declared after them.
    TempProgramFolder folder;
    JobsCommandLayer layer;
    TServerJobs jobs;
    QHash<QString, int> readers{{QStringLiteral("DOOR1"), 17}};

private:
    int savedDebug_ = 0;
    bool savedToken_ = false;
    TIniSettings savedIni_;
};

TEST(QueuedJobSplit, FieldsAndRefusals)
{
    TQueuedJob j;
    // The data is whatever stands between the 48 fixed bytes and the closing carriage return, so
    // its length is free: here the 13 characters of an address with a port.
    ASSERT_TRUE(TQueuedJob::Split(Record("8U", "13120000001", "DOOR1", "10.0.0.5:4370"), j));
    EXPECT_EQ(j.Tag, QStringLiteral("DOOR1"));
    EXPECT_EQ(j.Number, QStringLiteral("0007"));
    EXPECT_EQ(j.Card, QStringLiteral("000123"));
    EXPECT_EQ(j.Code, QStringLiteral("8U"));
    EXPECT_EQ(j.ClientIP, Ip12);
    EXPECT_EQ(j.Id, QStringLiteral("13120000001"));
    EXPECT_EQ(j.Data, QStringLiteral("10.0.0.5:4370"));

    // Each row breaks one rule. Cutting at 47 loses the last digit of the id; the bad address and
    // the bad id keep their full width, so they are refused for their content and not for their
    // length; the last row changes nothing but the lead byte.
    const struct {
        QByteArray record;
        const char *why;
    } bad[] = {
        {Record("8U").left(47), "47 characters"},
        {QByteArray(), "empty"},
        {Record("8U", "13120000001", "DOOR1", "", "1921680010x0"), "address not digits"},
        {Record("8U", "1312000000a"), "id not digits"},
        {"\x02" + Record("8U").mid(1), "another kind"},
    };
    for (const auto &b : bad) EXPECT_FALSE(TQueuedJob::Split(b.record, j)) << b.why;
}

// Runs one record per job code straight through Queue_ExecCommand, without the queue, and compares
// which hook or command was called, with what arguments, and what was filed for the client. Codes
// ending in U expect the "all" form of their job and codes ending in N the single form.
TEST_F(ServerJobsTest, EachJobCodeRunsItsJobAndFilesItsResult)
{
    QStringList calls;
    bool succeed = true;
    jobs.Hooks.UploadTemplate = [&](bool all, const TQueuedJob &j, const QString &a) {
        calls << QStringLiteral("ZK %1 %2 %3 %4").arg(all).arg(j.Number, j.Card, a);
        return succeed;
    };
    jobs.Hooks.JWUploadTemplate = [&](bool all, const TQueuedJob &, const QString &a) {
        calls << QStringLiteral("JW %1 %2").arg(all).arg(a);
        return succeed;
    };
    jobs.Hooks.OV8KSDownload = [&](QChar mode, const TQueuedJob &, const QString &a) {
        calls << QStringLiteral("OV ") + mode + QLatin1Char(' ') + a;
        return succeed;
    };
    jobs.Hooks.QJ804Download = [&](QChar mode, const TQueuedJob &j) {
        // Notes the polling state at the moment of the download, so that the expected call can
        // demand "held".
        calls << QStringLiteral("QJ ") + mode + QLatin1Char(' ') + j.Card + (ScanningOn ? QStringLiteral(" scanning") : QStringLiteral(" held"));
        return succeed;
    };
    layer.Note = [&](const QString &sent) { calls << QStringLiteral("ALL ") + sent; };
    jobs.Hooks.CardTableName = [] { return QStringLiteral("Cards"); };
    const struct {
        QByteArray code, data;
        bool ok;
        QString call;
    } table[] = {
        {"8U", "10.0.0.5:4370", true, QStringLiteral("ZK 1 0007 000123 10.0.0.5:4370")},
        {"8N", "010000000005xyz", false, QStringLiteral("ZK 0 0007 000123 010000000005")},
        {"HU", "010000000005", true, QStringLiteral("JW 1 010000000005")},
        {"HN", "010000000005", true, QStringLiteral("JW 0 010000000005")},
        {"2U", "010000000005:99", true, QStringLiteral("OV A 010000000005")},
        {"2N", "010000000005", false, QStringLiteral("OV O 010000000005")},
        {"3U", "", true, QStringLiteral("QJ A 000123 held")},
        {"3N", "", true, QStringLiteral("QJ O 000123 held")},
        {"3S", "", false, QStringLiteral("QJ S 000123 held")},
        {"_C", "", true, QStringLiteral("ALL 0 DOOR1-DOOR1 all Cards rdrmain")},
        {"_C", "", false, QStringLiteral("ALL 0 DOOR1-DOOR1 all Cards rdrmain")},
    };
    int n = 0;
    for (const auto &row : table) {
        calls.clear();
        // Both switches follow the row, since the reader jobs take their outcome from a hook and
        // _C takes it from the command layer.
        succeed = row.ok;
        layer.Carried = row.ok;
        // A number of its own for each row, padded to the 11 digits of the id field, ties the
        // filed result to the row that produced it: row 3 looks for 00000000003.
        const QByteArray id = QByteArray::number(++n).rightJustified(11, '0');
        // The return value is inverted: true means the job failed, false that it succeeded. A row
        // with ok set therefore expects false.
        EXPECT_EQ(jobs.Queue_ExecCommand(Record(row.code, id, "DOOR1", row.data)), !row.ok) << row.code.constData();
        EXPECT_EQ(calls, QStringList{row.call}) << row.code.constData();
        QString gotId, result, code;
        // Queue_GetDone returns 0 when it found an entry for this client, and it takes the entry
        // off the list, so each row finds only its own result.
        ASSERT_EQ(jobs.Done.Queue_GetDone(Ip12, gotId, result, code), 0) << row.code.constData();
        EXPECT_EQ(gotId, QString::fromLatin1(id));
        EXPECT_EQ(result, row.ok ? QStringLiteral("Y") : QStringLiteral("N"));
        EXPECT_EQ(code, QString::fromLatin1(row.code));
    }
    EXPECT_TRUE(ScanningOn); // the QJ804 jobs hand polling back
}

// The state to return to is the one found before the job, not simply "on": with polling off
// beforehand, a finished, failed or interrupted download must leave it off.
TEST_F(ServerJobsTest, AQj804JobGivesPollingBackAsItWas)
{
    // Polling is off while the reader downloads and afterwards as the operator left it,
    // whether the download succeeded, failed or threw.
    enum class End { Ok, Fails, Throws };
    const struct {
        bool before;
        End end;
    } table[] = {
        {true, End::Ok}, {false, End::Ok}, {false, End::Fails}, {true, End::Throws}, {false, End::Throws},
    };
    const bool saved = ScanningOn;
    int n = 0;
    for (const auto &row : table) {
        SCOPED_TRACE(::testing::Message() << "before " << row.before << " end " << int(row.end));
        ScanningOn = row.before;
        bool heldDuring = true;
        jobs.Hooks.QJ804Download = [&](QChar, const TQueuedJob &) {
            // Sampled inside the download, the only time polling has to be off; once the job
            // returns the flag is already back.
            heldDuring = !ScanningOn;
            // The exception must not leave Queue_ExecCommand. It has to end as a filed N with
            // polling restored, just like a download that returns false.
            if (row.end == End::Throws) throw std::runtime_error("reader lost");
            return row.end == End::Ok;
        };
        const QByteArray id = QByteArray::number(++n).rightJustified(11, '0');
        jobs.Queue_ExecCommand(Record("3U", id));
        EXPECT_TRUE(heldDuring);
        EXPECT_EQ(ScanningOn, row.before);
        QString gotId, result, code;
        ASSERT_EQ(jobs.Done.Queue_GetDone(Ip12, gotId, result, code), 0);
        EXPECT_EQ(result, row.end == End::Ok ? QStringLiteral("Y") : QStringLiteral("N"));
    }
    // The fixture does not save ScanningOn, so this test puts it back itself.
    ScanningOn = saved;
}

// The three points 1, 17 and 33 must make no difference to the command: the range runs from DOOR1
// to DOOR1, addressed by tag, with all cards. Only the card table varies.
TEST_F(ServerJobsTest, AnInstallOfEveryCardGoesToItsOwnControllerWhereverItSits)
{
    // Whatever its logical point, the controller gets the whole card table the station names
    // (the layer's default when it names none).
    const struct {
        int point;
        QString table;
        QString sent;
    } table[] = {
        {1, QStringLiteral("Cards"), QStringLiteral("0 DOOR1-DOOR1 all Cards rdrmain")},
        {17, QStringLiteral("Cards2"), QStringLiteral("0 DOOR1-DOOR1 all Cards2 rdrmain")},
        {33, QString(), QStringLiteral("0 DOOR1-DOOR1 all <default> rdrmain")},
    };
    QStringList sent;
    layer.Note = [&](const QString &s) { sent << s; };
    int n = 0;
    for (const auto &row : table) {
        SCOPED_TRACE(::testing::Message() << "point " << row.point << " table " << row.table.toStdString());
        sent.clear();
        // The ReaderRow hook reads this hash, so the next lookup of DOOR1 sees the new point.
        readers[QStringLiteral("DOOR1")] = row.point;
        const QString cardTable = row.table;
        // An empty name leaves the hook unset, which is how a station that names no table looks to
        // the server; the layer then receives an empty table name and notes <default>. Otherwise
        // the lambda holds its own copy of the name.
        jobs.Hooks.CardTableName = cardTable.isEmpty() ? std::function<QString()>() : [cardTable] { return cardTable; };
        const QByteArray id = QByteArray::number(++n).rightJustified(11, '0');
        jobs.Queue_ExecCommand(Record("_C", id));
        EXPECT_EQ(sent, QStringList{row.sent});
        QString gotId, result, code;
        ASSERT_EQ(jobs.Done.Queue_GetDone(Ip12, gotId, result, code), 0);
        EXPECT_EQ(gotId + result, QString::fromLatin1(id) + QStringLiteral("Y"));
    }
}

// Each failure must return true and still file an N under the job's own id and code, because the
// client learns the outcome only from that entry. Every entry is taken before the next case, so
// the final count speaks for the damaged record alone.
TEST_F(ServerJobsTest, FailuresFileNoAndSayWhy)
{
    QString id, result, code;
    // No such controller.
    EXPECT_TRUE(jobs.Queue_ExecCommand(Record("_C", "00000000001", "GHOST")));
    EXPECT_TRUE(logHas(folder, QStringLiteral("No Such controller: [GHOST]")));
    ASSERT_EQ(jobs.Done.Queue_GetDone(Ip12, id, result, code), 0);
    EXPECT_EQ(result + code, QStringLiteral("N_C"));
    // The controller is there but no command layer installs cards.
    jobs.Commands = nullptr;
    // DOOR1 is found in the reader table, so this gets past the lookup and fails only for want of
    // a command layer.
    EXPECT_TRUE(jobs.Queue_ExecCommand(Record("_C", "00000000002")));
    EXPECT_TRUE(logHas(folder, QStringLiteral("_C not supported here: no card install")));
    ASSERT_EQ(jobs.Done.Queue_GetDone(Ip12, id, result, code), 0);
    EXPECT_EQ(id + result, QStringLiteral("00000000002N"));
    // A job code outside the table still tells the client.
    EXPECT_TRUE(jobs.Queue_ExecCommand(Record("ZZ", "00000000003")));
    ASSERT_EQ(jobs.Done.Queue_GetDone(Ip12, id, result, code), 0);
    EXPECT_EQ(id + result + code, QStringLiteral("00000000003NZZ"));
    // A job whose window throws is filed as failed too.
    jobs.Hooks.UploadTemplate = [](bool, const TQueuedJob &, const QString &) -> bool { throw std::runtime_error("window gone"); };
    // The exception is caught inside the call and turned into the same result as a hook that
    // returns false.
    EXPECT_TRUE(jobs.Queue_ExecCommand(Record("8U", "00000000004")));
    ASSERT_EQ(jobs.Done.Queue_GetDone(Ip12, id, result, code), 0);
    EXPECT_EQ(id + result, QStringLiteral("00000000004N"));
    // A damaged record files nothing (there is nobody to tell).
    EXPECT_TRUE(jobs.Queue_ExecCommand("\x04" "short\r"));
    // Zero also confirms that the four results read above were removed as they were read.
    EXPECT_EQ(jobs.Done.Count(), 0);
}

TEST_F(ServerJobsTest, StoreImportKeepsTheRecordAndFilesNothing)
{
    QByteArray kept;
    jobs.Hooks.StoreCardImport = [&](const QByteArray &r) { kept = r; };
    // False means the record was handed over, not that the import is finished: its result comes
    // later through FileAnswer, so nothing may be filed yet.
    EXPECT_FALSE(jobs.Queue_ExecCommand(Record("$A")));
    EXPECT_EQ(kept, Record("$A"));
    EXPECT_EQ(jobs.Done.Count(), 0);
}

TEST_F(ServerJobsTest, DomainNamesReplaceTheRecordsAddress)
{
    QString address;
    jobs.Hooks.UploadTemplate = [&](bool, const TQueuedJob &, const QString &a) {
        address = a;
        return true;
    };
    // With the flag on, the address comes from the reader's row: the record says 192168001020, the
    // hook must get door1.site. TearDown switches the flag off again.
    IPByDomainName = true;
    jobs.Queue_ExecCommand(Record("8U"));
    EXPECT_EQ(address, QStringLiteral("door1.site"));
}

TEST_F(ServerJobsTest, ARecordIsKeptOnceAndAResendIsAcknowledgedWithoutRunningTwice)
{
    const TStationClient client{Ip, {}};
    // The literal is split after \x06 because a hex escape takes in every hex digit that follows;
    // joined to the zeros it would be read as one long escape.
    const QByteArray ack("\x06" "000000_#OK\r");
    EXPECT_EQ(jobs.QueuedCommandRecord(Record("8U"), client), ack);
    EXPECT_EQ(jobs.QueuedCommandRecord(Record("8U"), client), ack); // before it ran
    QByteArray r;
    // Queue_GetCommand returns false when it delivered a record and true when the queue is empty,
    // so ASSERT_FALSE here means that a job was there.
    ASSERT_FALSE(jobs.Queue.Queue_GetCommand(r));
    EXPECT_EQ(r, Record("8U"));
    // The id stays known after its record has left the queue. Without that, a client that missed
    // the acknowledgement and sent again would have the job run twice; the empty queue below shows
    // that it was not kept.
    EXPECT_EQ(jobs.QueuedCommandRecord(Record("8U"), client), ack); // after it was taken
    EXPECT_TRUE(jobs.Queue.Queue_GetCommand(r));
    // Another id of the same client is a new job.
    EXPECT_EQ(jobs.QueuedCommandRecord(Record("8U", "13120000002"), client), ack);
    EXPECT_EQ(jobs.Queue.Count(), 1);
}

TEST_F(ServerJobsTest, AFullQueueRefusesTheRecordWithoutAnAcknowledgement)
{
    const TStationClient client{Ip, {}};
    // Fills the queue to its limit with 999 different ids, 00000000001 to 00000000999. The ids
    // must differ, as a repeated one would be acknowledged without taking a place.
    for (int i = 1; i <= 999; ++i) ASSERT_FALSE(jobs.QueuedCommandRecord(Record("8U", QByteArray::number(i).rightJustified(11, '0')), client).isEmpty());
    // An empty reply is the refusal: without an acknowledgement the client knows that the job was
    // not taken.
    EXPECT_TRUE(jobs.QueuedCommandRecord(Record("8U", "99999999999"), client).isEmpty());
    EXPECT_EQ(jobs.Queue.Count(), 999);
    // Once there is room, the same record is taken: the refusal did not mark it as seen.
    QByteArray r;
    // Taking one leaves 998, and the record refused before brings the count back to 999. Had the
    // refusal marked the id as seen, it would be acknowledged but the count would stay at 998.
    jobs.Queue.Queue_GetCommand(r);
    EXPECT_FALSE(jobs.QueuedCommandRecord(Record("8U", "99999999999"), client).isEmpty());
    EXPECT_EQ(jobs.Queue.Count(), 999);
}

TEST_F(ServerJobsTest, BadRecordsGetNoAcknowledgement)
{
    const TStationClient client{Ip, {}};
    // The first record is too short for the fixed fields; the second has its full length but a
    // letter in the client address. Neither may be acknowledged, or the client would wait for a
    // result that never comes.
    EXPECT_TRUE(jobs.QueuedCommandRecord(Record("8U").left(30) + '\r', client).isEmpty());
    EXPECT_TRUE(jobs.QueuedCommandRecord(Record("8U", "13120000001", "DOOR1", "", "19216800101X"), client).isEmpty());
    EXPECT_EQ(jobs.Queue.Count(), 0);
}

// ---- the online poll ----

void AddLine(TOnlineLines &l, int n)
{
    // Everything that identifies a line is derived from n, so no two lines are alike: for 6 the
    // time is 10:06, the card 100006, the name "Name 6" and the counter 6.
    l.AppendOneLine(QStringLiteral("DOOR1"), QStringLiteral("13/12/2026"), QStringLiteral("10:%1").arg(n, 2, 10, QLatin1Char('0')), QStringLiteral("S1"),
                    QString::number(100000 + n), QStringLiteral("Name %1").arg(n), QStringLiteral("Access Granted"), QStringLiteral("0"), QString::number(n));
}

// The client merges what the server sent, as its window does.
void Merge(TOnlineLines &client, const QByteArray &reply)
{
    // The closing carriage return is cut off before parsing. Lines the client already has are
    // skipped, so a reply that repeats the whole list adds only the new ones and leaves the newest
    // line the same as the server's.
    for (const TOnlineLine &l : TOnlineExtract::Parse(reply.left(reply.size() - 1)))
        if (!client.TranExists(l.Device, l.Date, l.Time, l.Card, l.Code, l.Counter))
            client.AppendOneLine(l.Device, l.Date, l.Time, l.Staff, l.Card, l.Name, l.Text, l.Code, l.Counter);
}

// Makes a poll as a client sends it: the tag is right-justified to 12 here, unlike in a job
// record, and followed by the client's newest line as the key. The server compares that key with
// its own newest line to see whether the client lags behind.
QByteArray Poll(TServerJobs &jobs, const TOnlineLines &client, const QString &address = Ip, const QByteArray &tag = "DOOR1")
{
    return jobs.OnlinePollRequest(QByteArray("\x01\r") + tag.rightJustified(12, ' ') + client.GetLastRec().toLatin1(), TStationClient{address, {}});
}

// Fixes the order of what a poll tells: missing lines first, then filed results one at a time and
// oldest first, then progress, and the bare door status when nothing is left.
TEST_F(ServerJobsTest, ALaggingClientGetsTheLinesFirstThenOneResultPerPoll)
{
    TOnlineLines server, client;
    for (int i = 1; i <= 5; ++i) AddLine(server, i);
    jobs.Online = &server;
    TDeviceScanList scan;
    scan.AddDevice(QStringLiteral("DOOR1"), QStringLiteral("OV4500"), QString(), 1, 0, QString(), QString(), QString(), QString());
    // These six characters are expected right after the lead byte of every reply for DOOR1; a tag
    // without a status gets 000000.
    scan.SetDoorStatus(QStringLiteral("DOOR1"), QStringLiteral("0A0B0C"));
    jobs.ScanList = &scan;
    jobs.Done.Queue_PutDone(TDoneList::ResultEntry(Ip12, QStringLiteral("00000000001"), true, QStringLiteral("8U")));
    jobs.Done.Queue_PutDone(TDoneList::ResultEntry(Ip12, QStringLiteral("00000000002"), false, QStringLiteral("8N")));

    QByteArray r = Poll(jobs, client);
    EXPECT_TRUE(r.startsWith("\x06" "0A0B0C"));
    // Position 7 skips the lead byte and the six status characters. The two results already
    // waiting must not show in this reply.
    EXPECT_EQ(r.mid(7), server.ExtractAllOnline().toLatin1() + '\r');
    Merge(client, r);
    // Equal newest lines are the condition for the replies that follow; if they differed, the next
    // poll would bring the lines again instead of a result.
    ASSERT_EQ(client.GetLastRec(), server.GetLastRec());
    // A result is "_*", then the id, Y or N, the job code and the client's address. Each poll
    // takes one, so the second job's N comes with the next poll and the third finds nothing.
    EXPECT_EQ(Poll(jobs, client), QByteArray("\x06" "0A0B0C" "_*00000000001Y8U192168001010\r"));
    EXPECT_EQ(Poll(jobs, client), QByteArray("\x06" "0A0B0C" "_*00000000002N8N192168001010\r"));
    EXPECT_EQ(Poll(jobs, client), QByteArray("\x06" "0A0B0C\r"));
    // A new line: the lines again before anything else.
    AddLine(server, 6);
    jobs.PutProgress(Ip12, QStringLiteral("8U"), QStringLiteral("Uploading"));
    r = Poll(jobs, client);
    EXPECT_TRUE(r.contains("Name 6"));
    Merge(client, r);
    EXPECT_EQ(Poll(jobs, client), QByteArray("\x06" "0A0B0C" "_&8UUploading\r"));
    // An unknown tag, or an odd key, is still answered.
    EXPECT_EQ(Poll(jobs, client, Ip, "NOWHERE"), QByteArray("\x06" "000000\r"));
    // Three stray bytes stand where a 12-character tag is expected. The reply must still open with
    // a status and contain one carriage return, at its very end, since that is what closes a
    // reply.
    const QByteArray odd = jobs.OnlinePollRequest(QByteArray("\x01\r") + QByteArray(3, '\xff'), TStationClient{Ip, {}});
    EXPECT_TRUE(odd.startsWith("\x06" "000000")) << odd.constData();
    EXPECT_TRUE(odd.endsWith('\r'));
    EXPECT_EQ(odd.count('\r'), 1);
}

// With both line lists empty the keys are equal, so polls get past the lines to the login notices.
// Who has been told is kept per client address.
TEST_F(ServerJobsTest, ANewStationIsToldToEachClientOnce)
{
    TokenLogin = true;
    IniCfg.Server.TokenMode = 0;
    TClientLoginList list;
    jobs.Logins = &list;
    TOnlineLines server, client;
    jobs.Online = &server;
    const QString other = QStringLiteral("192.168.1.11");
    list.LoginUpdate(QLatin1Char('N'), Format(QStringLiteral("%12s%15s%15s"), QStringLiteral("ALICE"), QStringLiteral("DESK1"), Ip));
    list.LoginUpdate(QLatin1Char('N'), Format(QStringLiteral("%12s%15s%15s"), QStringLiteral("BOB"), QStringLiteral("DESK2"), other));
    // The notice is "_@", the count 02, and for each station an N followed by its 42 characters:
    // user 12, station 15, address 15.
    const QByteArray expected = "\x06" "000000" "_@02" "N" + Format(QStringLiteral("%12s%15s%15s"), QStringLiteral("ALICE"), QStringLiteral("DESK1"), Ip).toLatin1() +
                                "N" + Format(QStringLiteral("%12s%15s%15s"), QStringLiteral("BOB"), QStringLiteral("DESK2"), other).toLatin1() + '\r';
    EXPECT_EQ(Poll(jobs, client), expected);
    EXPECT_EQ(Poll(jobs, client), QByteArray("\x06" "000000\r"));
    // The first client's poll did not use up the notice for the second address, which gets its own
    // copy once.
    EXPECT_TRUE(Poll(jobs, client, other).startsWith("\x06" "000000" "_@02"));
    EXPECT_EQ(Poll(jobs, client, other), QByteArray("\x06" "000000\r"));
    // A pending result goes before the notice.
    list.TellLoginClients();
    jobs.Done.Queue_PutDone(TDoneList::ResultEntry(Ip12, QStringLiteral("00000000001"), true, QStringLiteral("8U")));
    // One thing per poll: the result goes out first and the notice is kept for the next poll, not
    // dropped.
    EXPECT_TRUE(Poll(jobs, client).contains("_*"));
    EXPECT_TRUE(Poll(jobs, client).contains("_@02"));
}

} // namespace

namespace server_jobs_test {

// Shows the journal at three moments: with a job finished, in the middle of a run and after it. A
// job taken from the queue must stay in the journal until its result is kept, otherwise a stop
// during the run would lose it.
TEST_F(ServerJobsTest, AcknowledgedJobsAndTheirResultsSurviveARestart)
{
    const TStationClient client{Ip, {}};
    const QString journal = folder.file(QStringLiteral("_SVRJOBS.TMP"));
    QByteArray running;
    {
        TServerJobs first;
        first.JournalPath = journal;
        first.Hooks.UploadTemplate = [](bool, const TQueuedJob &, const QString &) { return true; };
        ASSERT_FALSE(first.QueuedCommandRecord(Record("8U", "00000000001"), client).isEmpty());
        ASSERT_FALSE(first.QueuedCommandRecord(Record("8U", "00000000002"), client).isEmpty());
        ASSERT_FALSE(first.QueuedCommandRecord(Record("8U", "00000000003"), client).isEmpty());
        QByteArray r;
        ASSERT_FALSE(first.Queue.Queue_GetCommand(r));
        first.Queue_ExecCommand(r); // job 1 done, its result waits for the client
        // Job 2 is taken and the server stops while it runs.
        ASSERT_FALSE(first.Queue.Queue_GetCommand(running));
        // The stop is played without ending anything: while job 2 runs inside this hook, a second
        // server loads the same journal and sees exactly what a restart at that moment would find.
        first.Hooks.UploadTemplate = [&](bool, const TQueuedJob &, const QString &) -> bool {
            TServerJobs second;
            second.JournalPath = journal;
            EXPECT_TRUE(second.LoadJournal());
            QByteArray next;
            EXPECT_FALSE(second.Queue.Queue_GetCommand(next));
            EXPECT_EQ(next, running); // the interrupted job runs again first
            EXPECT_FALSE(second.Queue.Queue_GetCommand(next));
            EXPECT_EQ(next, Record("8U", "00000000003"));
            QString id, result, code;
            // Job 1 finished before the stop, so it comes back as a result and not as a job.
            EXPECT_EQ(second.Done.Queue_GetDone(Ip12, id, result, code), 0);
            EXPECT_EQ(id + result, QStringLiteral("00000000001Y"));
            // A resend of any of them is acknowledged but not kept again.
            EXPECT_FALSE(second.QueuedCommandRecord(Record("8U", "00000000001"), client).isEmpty());
            // Both waiting jobs were taken above, so zero means that the resend of job 1 was
            // recognised by an id the journal had kept.
            EXPECT_EQ(second.Queue.Count(), 0);
            return true;
        };
        first.Queue_ExecCommand(running);
    }
    // After the run the journal no longer holds job 2 but holds its result.
    TServerJobs third;
    third.JournalPath = journal;
    ASSERT_TRUE(third.LoadJournal());
    // Job 3 was never taken from the first server's queue and is the one job left; the two results
    // are those of jobs 1 and 2.
    EXPECT_EQ(third.Queue.Count(), 1);
    EXPECT_EQ(third.Done.Count(), 2);
}

// "$A" records wait for the card import's answer one at a time, in the journal too: a
// server restarted before the answer hands the waiting ones to the import again, and each
// answer lets the next one go.
TEST_F(ServerJobsTest, StoreImportRequestsWaitForTheirAnswerAcrossARestart)
{
    const TStationClient client{Ip, {}};
    const QString journal = folder.file(QStringLiteral("_SVRJOBS.TMP"));
    // Import requests are tied to no controller, so the tag is not one of the readers and the data
    // is empty.
    const QByteArray a1 = Record("$A", "00000000001", "_MISC_", ""), a2 = Record("$A", "00000000002", "_MISC_", "");
    {
        TServerJobs first;
        first.JournalPath = journal;
        QList<QByteArray> handed;
        first.Hooks.StoreCardImport = [&](const QByteArray &r) { handed << r; };
        for (const QByteArray &r : {a1, a2}) ASSERT_FALSE(first.QueuedCommandRecord(r, client).isEmpty());
        QByteArray r;
        while (!first.Queue.Queue_GetCommand(r)) EXPECT_FALSE(first.Queue_ExecCommand(r));
        // Both records have left the queue and both calls reported success, yet only the first
        // reached the import; the second is held back until the first is answered. StoreImports
        // lists both, as neither has an answer.
        EXPECT_EQ(handed, QList<QByteArray>{a1});
        EXPECT_EQ(first.StoreImports(), (QList<QByteArray>{a1, a2}));
    } // the server stops before the import answered
    TServerJobs second;
    second.JournalPath = journal;
    ASSERT_TRUE(second.LoadJournal());
    QList<QByteArray> handed;
    second.Hooks.StoreCardImport = [&](const QByteArray &r) { handed << r; };
    QByteArray r;
    while (!second.Queue.Queue_GetCommand(r)) EXPECT_FALSE(second.Queue_ExecCommand(r));
    // The first request was handed over before the restart but not answered, so it is handed over
    // once more. The import must therefore cope with getting the same request twice.
    EXPECT_EQ(handed, QList<QByteArray>{a1});
    // An answer is the client address, the id, Y or N, and the code in one string. Filing it
    // removes request 1 from the waiting list and hands over request 2 within the same call, as
    // the next check shows.
    EXPECT_TRUE(second.FileAnswer(Ip12 + QStringLiteral("00000000001Y$A")));
    EXPECT_EQ(handed, (QList<QByteArray>{a1, a2}));
    // An N ends the wait just as a Y does; a failed import must not block the ones behind it.
    EXPECT_TRUE(second.FileAnswer(Ip12 + QStringLiteral("00000000002N$A")));
    EXPECT_TRUE(second.StoreImports().isEmpty());
    // Both answers, and nothing left waiting, after another restart.
    TServerJobs third;
    third.JournalPath = journal;
    ASSERT_TRUE(third.LoadJournal());
    EXPECT_EQ(third.Queue.Count(), 0);
    EXPECT_EQ(third.Done.Count(), 2);
}

// A server just started has no online line: a client's poll, whatever its newest line, gets
// its results. The results of records that named another origin than the connection's
// address (an address translation) reach that connection's polls, also after a restart.
TEST_F(ServerJobsTest, ResultsReachTheClientAfterARestartAndWhateverOriginItsRecordsNamed)
{
    const QString journal = folder.file(QStringLiteral("_SVRJOBS.TMP"));
    const QString natted = QStringLiteral("010000000005");
    {
        TServerJobs first;
        first.JournalPath = journal;
        first.Hooks.UploadTemplate = [](bool, const TQueuedJob &, const QString &) { return true; };
        // The record names 010000000005 as its origin while the connection comes from
        // 192.168.1.10. The server has to keep both, since the result is filed under the one and
        // asked for from the other.
        ASSERT_FALSE(first.QueuedCommandRecord(Record("8U", "00000000001", "DOOR1", "192168001020", natted.toLatin1()), TStationClient{Ip, {}}).isEmpty());
        QByteArray r;
        ASSERT_FALSE(first.Queue.Queue_GetCommand(r));
        first.Queue_ExecCommand(r);
    }
    TServerJobs second;
    second.JournalPath = journal;
    ASSERT_TRUE(second.LoadJournal());
    TOnlineLines server, client;
    // Only the client has lines, so the keys can never be equal. An empty server list must count
    // as nothing to send, or the client would wait for its results until the first new line came
    // in.
    for (int i = 1; i <= 3; ++i) AddLine(client, i);
    second.Online = &server;
    // Another address polls first and must get nothing, and its poll must not use up the result.
    EXPECT_EQ(second.OnlinePollRequest(QByteArray("\x01\r") + QByteArray("DOOR1").rightJustified(12, ' ') + client.GetLastRec().toLatin1(),
                                       TStationClient{QStringLiteral("192.168.1.11"), {}}),
              QByteArray("\x06" "000000\r"));
    // The reply goes to the connection that sent the record but ends with the origin the record
    // named, not with the connection's address.
    EXPECT_EQ(Poll(second, client), QByteArray("\x06" "000000" "_*00000000001Y8U") + natted.toLatin1() + '\r');
    EXPECT_EQ(Poll(second, client), QByteArray("\x06" "000000\r"));
}

TEST_F(ServerJobsTest, ARecordThatCannotBeKeptIsNotAcknowledged)
{
    // The folder in this path does not exist, so writing the journal fails. An acknowledgement
    // promises that the job survives a restart, hence neither a reply nor an entry in the queue.
    jobs.JournalPath = folder.file(QStringLiteral("no-such-folder/_SVRJOBS.TMP"));
    EXPECT_TRUE(jobs.QueuedCommandRecord(Record("8U"), TStationClient{Ip, {}}).isEmpty());
    EXPECT_EQ(jobs.Queue.Count(), 0);
    EXPECT_TRUE(logHas(folder, QStringLiteral("<QJournal>")));
    // Once the journal can be written, the same record is taken.
    jobs.JournalPath = folder.file(QStringLiteral("_SVRJOBS.TMP"));
    EXPECT_FALSE(jobs.QueuedCommandRecord(Record("8U"), TStationClient{Ip, {}}).isEmpty());
    EXPECT_EQ(jobs.Queue.Count(), 1);
}

TEST_F(ServerJobsTest, ADamagedJournalIsReadAsFarAsItGoes)
{
    const QString journal = folder.file(QStringLiteral("_SVRJOBS.TMP"));
    // Six lines, two of them good: the first Q (a waiting job) and the D (a result). The other
    // four are text that is not base64, an unknown kind X, a record too short to split and a K
    // line that is too short.
    folder.write(QStringLiteral("_SVRJOBS.TMP"), "Q:" + Record("8U").toBase64() + "\nQ:!!notbase64\nD:" +
                                                    TDoneList::ResultEntry(Ip12, QStringLiteral("00000000009"), true, QStringLiteral("8U")).toUtf8().toBase64() +
                                                    "\nX:what\nQ:" + QByteArray("\x04short\r").toBase64() + "\nK:tooshort\n");
    jobs.JournalPath = journal;
    // Damaged lines do not make the load fail: they are skipped and counted in the log, and the
    // good D line after a bad one is still read.
    EXPECT_TRUE(jobs.LoadJournal());
    EXPECT_EQ(jobs.Queue.Count(), 1);
    EXPECT_EQ(jobs.Done.Count(), 1);
    EXPECT_TRUE(logHas(folder, QStringLiteral("4 lines of")));
}

} // namespace

#include "KindDb.h"

namespace server_jobs_kind_test {

// The install-all job finds its controller in the reader table of either kind.
class ServerJobsOnKind : public StationKindTest {};

TEST_P(ServerJobsOnKind, InstallAllCardsLooksTheControllerUpInTheReaderTable)
{
    ASSERT_TRUE(kind->exec(QStringLiteral("insert into rdrmain (Tag_Name, Controller_Type, Logical_Point, spare3) values ('DOOR9', 'OV4500', 18, '010000000009')")));
    // Built on the database and given no ReaderRow hook, so the controller is looked up in the
    // rdrmain table itself.
    TServerJobs jobs(&db);
    QStringList calls;
    server_jobs_test::JobsCommandLayer layer;
    layer.Note = [&](const QString &sent) { calls << sent; };
    jobs.Commands = &layer;
    // Same layout as the records above, with the card field left as six blanks because an install
    // of every card names none.
    const auto record = [](const QByteArray &tag, const QByteArray &id) {
        return QByteArray(1, '\x04') + tag.leftJustified(12, ' ') + "0001" + "      " + "_C" + "192168001010" + id + '\r';
    };
    EXPECT_FALSE(jobs.Queue_ExecCommand(record("DOOR9", "00000000001")));
    // This tag fills all 12 characters of its field and contains a quote. The lookup has to
    // compare it as a plain name: no row has it, so the job fails and sends no command. Taken as
    // part of the SQL text, its condition would match a row.
    EXPECT_TRUE(jobs.Queue_ExecCommand(record("D9' or 1=1--", "00000000002")));
    EXPECT_EQ(calls, QStringList{QStringLiteral("0 DOOR9-DOOR9 all <default> rdrmain")});
    QString id, result, code;
    ASSERT_EQ(jobs.Done.Queue_GetDone(QStringLiteral("192168001010"), id, result, code), 0);
    // The results come in the order the jobs ran: Y for DOOR9, then N for the unknown tag.
    EXPECT_EQ(id + result, QStringLiteral("00000000001Y"));
    ASSERT_EQ(jobs.Done.Queue_GetDone(QStringLiteral("192168001010"), id, result, code), 0);
    EXPECT_EQ(id + result, QStringLiteral("00000000002N"));
}

// Runs the lookup once on each database kind, since the same query has to work on both.
INSTANTIATE_TEST_SUITE_P(BothKinds, ServerJobsOnKind, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

} // namespace server_jobs_kind_test
