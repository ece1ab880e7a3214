// Network controllers: the records of a simulated OV9000 become the station's transactions
// with their point codes and codes; the point table comes from the input table.

#include "SimBus.h"
#include "WireTestSupport.h"
#include "StationDbTest.h"
#include "comm/poll/CommEngine.h"
#include "comm/poll/NetworkController.h"
#include "comm/wire/NetworkQuery.h"
#include "comm/wire/WireProtocol.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

namespace {

// The engine with what it hands to the store kept.
class KeepingEngine : public TCommEngine {
public:
    using TCommEngine::TCommEngine;
    bool SaveTrans(int unit, const QString &device, const QByteArray &record, int) override
    {
        if (CrashAt >= 0 && Saved.size() == CrashAt) throw std::runtime_error("power lost");
        Saved << QString::number(unit) + QLatin1Char('|') + device + QLatin1Char('|') + QString::fromLatin1(record);
        return true;
    }
    // A store that can refuse (neither stored nor set aside) and knows its rows by key.
    bool SaveAcknowledged(int unit, const QString &device, const QByteArray &record, const QString &key) override
    {
        if (Refuse) return false;
        SaveTrans(unit, device, record, 0);
        Keys << key;
        return true;
    }
    bool AlreadyStored(const QByteArray &, const QString &key, const QString &) override { return Keys.contains(key); }
    QStringList Saved;
    QStringList Keys;
    int CrashAt = -1; // the store stops before this record
    bool Refuse = false;
};

TEST(OV9000Codes, EventAndQualifierGiveTheTransactionCode)
{
    struct Case {
        const char *event, *qualifier;
        char code; // 0: unknown
    } cases[] = {{"22", "03", 'm'}, {"22", "05", 'u'}, {"23", "04", 'n'}, {"27", "01", 'u'}, {"2F", "04", 't'},
                 {"2F", "01", 'u'}, {"2B", "01", 'v'}, {"2C", "03", 'r'}, {"2D", "09", 's'}, {"30", "00", 'R'},
                 {"31", "03", 0}};
    for (const Case &c : cases) {
        const QChar got = OV9000TransCode(c.event, c.qualifier);
        EXPECT_EQ(got, c.code ? QChar::fromLatin1(c.code) : QChar()) << c.event << "/" << c.qualifier;
    }
    // Character 14 moves behind characters 15 and 16.
    EXPECT_EQ(OV9000PointCode("310100080003ABCDEF22"), QStringLiteral("ACDBEF"));
    EXPECT_EQ(InputPointCode(QStringLiteral("Lobby door [ACDBEF] and more")), QStringLiteral("ACDBEF"));
    EXPECT_EQ(InputPointCode(QStringLiteral("XYZ123 no bracket")), QStringLiteral("XYZ123"));
}

class NetworkControllerTest : public StationDbTest {
protected:
    void SetUp() override
    {
        StationDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        wire.TmpPath = folder.path();
        wire.Bus = &bus;
        bus.Write = [this](const QByteArray &b) { wire.InjectRx(b); };
        QObject::connect(&ticker, &QTimer::timeout, [this]() { wire.TickTimeOut(); });
        ticker.start(10);
        run(QStringLiteral("insert into rdrmain (Tag_Name, Controller_Type) values ('NET1', 'OV9000')"));
        run(QStringLiteral("insert into input (Tag_Name, AttachDevice, Description) values "
                           "('LOBBY', 'NET1', 'Lobby door [ACDBEF] north'), ('FENCE', 'NET1', 'QQQQQQ fence'), "
                           "('OTHER', 'NET2', 'Other [ZZZZZZ]')"));
    }
    // A network controller on bus 1 with two records (an input's alarm and its end), asked
    // through the engine's exchange with its records handed on to the engine.
    TSimController &netWithTwoRecords()
    {
        PrepareOV9000DeviceList(db, table);
        TSimController &net = bus.AddController(1, "OV9000");
        net.AddRecord("310100080003ABCDEF22");
        net.AddRecord("310100080103ABCDEF23");
        engine.NetworkPoll.PortSettleMs = 0;
        MultiCommOn = true;
        BusPortTable[1] = TBusPort{1, 2400};
        engine.Hooks.OpenBusPort = [](int, int) {};
        engine.Hooks.ProcessNetworkRecords = [this] { ProcessOV9000Trans(engine, table); };
        engine.Hooks.ProcessStrayNetworkRecords = [this](int unit, const QString &device, const QList<QByteArray> &lines) {
            HandOnOV9000Lines(engine, table, unit, device, lines);
        };
        engine.CurrentReader.UnitNo = 1;
        engine.Device.Unit = 1;
        return net;
    }
    TSimBus bus;
    LineWire wire;
    QTimer ticker;
    KeepingEngine engine{wire};
    TOV9000PointTable table;
};

TEST_P(NetworkControllerTest, TwoRecordsBecomeTwoTransactions)
{
    PrepareOV9000DeviceList(db, table);
    ASSERT_EQ(table.Entries.size(), 2);
    QString tag;
    EXPECT_TRUE(table.GetOV9000Point(QStringLiteral("QQQQQQ"), QString(), tag));
    EXPECT_EQ(tag, QStringLiteral("FENCE"));
    EXPECT_FALSE(table.GetOV9000Point(QStringLiteral("ZZZZZZ"), QString(), tag));

    TSimController &net = bus.AddController(1, "OV9000");
    net.AddRecord("310100080003ABCDEF22"); // qualifier 03: "m"
    net.AddRecord("310100080105ABCDEF22"); // qualifier 05: "u"
    engine.Device.Unit = 1;
    engine.Device.Name = QStringLiteral("NET1");
    TNetworkQuery query(wire);
    query.Send(engine.Device);
    int received = TNetworkQuery::Waiting;
    ASSERT_TRUE(PumpUntil([&] { return (received = query.Step()) != TNetworkQuery::Waiting; }, 30000));
    ASSERT_EQ(received, 2);
    EXPECT_EQ(ProcessOV9000Trans(engine, table), 2);
    EXPECT_EQ(engine.Saved, (QStringList{QStringLiteral("1|NET1|31010800ACDBEFm"), QStringLiteral("1|NET1|31010801ACDBEFu")}));
    // Both went through the journal and are marked there.
    EXPECT_EQ(engine.Journal.Records().size(), 2);
    EXPECT_TRUE(engine.Journal.Pending().isEmpty());
}

// The controller forgets its records as it reports them: a poll file that cannot take the
// reply (a folder in its place) neither loses them nor lets an earlier reply's copy be
// stored in their stead; the failure is told, and so is the file written again.
TEST_P(NetworkControllerTest, ARecordsQueryIsStoredAsReceivedWhenThePollFileCannotBeWritten)
{
    PrepareOV9000DeviceList(db, table);
    TSimController &net = bus.AddController(1, "OV9000");
    engine.Device.Unit = 1;
    engine.Device.Name = QStringLiteral("NET1");
    const auto query = [&] {
        TNetworkQuery q(wire);
        q.Send(engine.Device);
        int received = TNetworkQuery::Waiting;
        EXPECT_TRUE(PumpUntil([&] { return (received = q.Step()) != TNetworkQuery::Waiting; }, 30000));
        return ProcessOV9000Trans(engine, table);
    };
    const QString pollFile = folder.file("POLL.TMP");
    net.AddRecord("310100080003ABCDEF22");
    ASSERT_EQ(query(), 1);
    ASSERT_TRUE(QFile::remove(pollFile));
    ASSERT_TRUE(QDir().mkpath(pollFile));
    net.AddRecord("310100080103ABCDEF23");
    net.AddRecord("310100080203ABCDEF24");
    EXPECT_EQ(query(), 2);
    EXPECT_TRUE(log().contains(QStringLiteral("POLL.TMP not written"))) << log().toStdString();
    ASSERT_TRUE(QDir().rmdir(pollFile));
    net.AddRecord("310100080303ABCDEF22");
    EXPECT_EQ(query(), 1);
    EXPECT_TRUE(log().contains(QStringLiteral("POLL.TMP written again"))) << log().toStdString();
    EXPECT_EQ(engine.Saved, (QStringList{QStringLiteral("1|NET1|31010800ACDBEFm"), QStringLiteral("1|NET1|31010801ACDBEFn"),
                                         QStringLiteral("1|NET1|31010802ACDBEFo"), QStringLiteral("1|NET1|31010803ACDBEFm")}));
    EXPECT_TRUE(engine.Journal.Pending().isEmpty());
}

TEST_P(NetworkControllerTest, RecordsTheStoreNeverGotAreHandedOnAtTheNextStartOnce)
{
    PrepareOV9000DeviceList(db, table);
    // The records of the last query, as the driver received them.
    wire.PollRecords = {"310100080003ABCDEF22", "310100080103ABCDEF23", "310100080203ABCDEF24"};
    engine.Device.Unit = 2;
    engine.Device.Name = QStringLiteral("NET1");
    engine.CrashAt = 1;
    ProcessOV9000Trans(engine, table);
    EXPECT_EQ(engine.Saved.size(), 1);
    ASSERT_EQ(engine.Journal.Pending().size(), 2);

    LineWire next;
    KeepingEngine restarted{next};
    ASSERT_TRUE(restarted.ReplayJournal());
    EXPECT_EQ(restarted.Saved, (QStringList{QStringLiteral("2|NET1|31010801ACDBEFn"), QStringLiteral("2|NET1|31010802ACDBEFo")}));
    KeepingEngine again{next};
    ASSERT_TRUE(again.ReplayJournal());
    EXPECT_TRUE(again.Saved.isEmpty());
}

TEST_P(NetworkControllerTest, UnknownInputsAndEventsAreSkippedAndTheRestStored)
{
    PrepareOV9000DeviceList(db, table);
    wire.PollRecords = {"310100080003UNKNWN22",  // input not in the table
                        "310100080003UNKNWN2B",  // stored without a look-up
                        "310100080003ABCDEF99",  // unknown event
                        "310100080004QQQQQQ2F"};
    engine.Device.Unit = 3;
    engine.Device.Name = QStringLiteral("NET1");
    EXPECT_EQ(ProcessOV9000Trans(engine, table), 2);
    EXPECT_EQ(engine.Saved, (QStringList{QStringLiteral("3|NET1|31010800UKNNWNv"), QStringLiteral("3|NET1|31010800QQQQQQt")}));
    EXPECT_TRUE(log().contains(QStringLiteral("Unknown Sensor: NET1,UKNNWN")));
    EXPECT_TRUE(log().contains(QStringLiteral("OV9000-Unknown code [99]")));
}

TEST_P(NetworkControllerTest, WithoutOnePortPerBusNoControllerIsQueried)
{
    TNetworkControllerPoll &poll = engine.NetworkPoll;
    poll.PortSettleMs = 0;
    engine.Hooks.Sleep = [](int) { ADD_FAILURE() << "the exchange waits inside its step"; };
    MultiCommOn = false;
    engine.CurrentReader.UnitNo = 17;
    EXPECT_FALSE(poll.Start());
    MultiCommOn = true;
    BusPortTable[2] = TBusPort{5, 19200};
    QList<QPair<int, int>> opened;
    engine.Hooks.OpenBusPort = [&](int port, int baud) { opened << qMakePair(port, baud); };
    wire.SetAbortFlag(true); // the query goes out and is given up at once
    const auto exchange = [&] {
        if (!poll.Start()) return false;
        return PumpUntil([&] { return poll.Step(); }, 10000);
    };
    EXPECT_TRUE(exchange());
    BusPortTable[2] = TBusPort{40, 1000};
    EXPECT_TRUE(exchange());
    const qsizetype queries = bus.AllFrames.size();
    engine.Hooks.OpenBusPort = [](int, int) { throw std::runtime_error("port busy"); };
    EXPECT_TRUE(exchange());
    EXPECT_TRUE(BusPortFailed);
    EXPECT_EQ(bus.AllFrames.size(), queries); // nothing asked on a port that failed
    BusPortTable = {};
    MultiCommOn = false;
    wire.SetAbortFlag(false);
    EXPECT_EQ(opened, (QList<QPair<int, int>>{{5, 19200}, {1, 2400}}));
    EXPECT_EQ(queries, 2);
    EXPECT_TRUE(log().contains(QStringLiteral("<Serial.ProcessOV9000>port busy")));
}

// The controller forgets its records as it reports them. While the journal cannot be
// written it is not asked, so they stay on it. Records of a query that neither the journal
// nor the store took (the journal failing after the query went out) are held, and the
// controller is not asked again until they are handed on; each record is stored once.
TEST_P(NetworkControllerTest, RecordsThatCouldBeKeptNowhereStayOnTheController)
{
    TSimController &net = netWithTwoRecords();
    TNetworkControllerPoll &poll = engine.NetworkPoll;
    // A name of its own per kind: the line about a controller left unasked is told once a
    // minute per controller.
    const QString name = server() ? QStringLiteral("NETS") : QStringLiteral("NETL");
    engine.Device.Name = name;
    const auto row = [&](const char *record) { return QStringLiteral("1|") + name + QLatin1Char('|') + QLatin1String(record); };
    const QString journal = engine.Journal.Path();
    const auto queries = [&] {
        int n = 0;
        for (const QByteArray &f : bus.AllFrames) n += f.contains("QA") ? 1 : 0;
        return n;
    };
    const auto exchange = [&] {
        if (!poll.Start()) return false;
        return PumpUntil([&] { return poll.Step(); }, 30000);
    };

    // The journal cannot be written: nothing is asked, the records stay on the controller.
    ASSERT_TRUE(QDir().mkpath(journal));
    EXPECT_FALSE(exchange());
    EXPECT_EQ(queries(), 0);
    EXPECT_EQ(net.PendingRecords(), 2);
    EXPECT_TRUE(log().contains(QStringLiteral("OV9000 not asked, journal not written, its records stay on it: ") + name));

    // Asked, then the journal fails and the store refuses: the two records are held, in
    // memory alone while the held file cannot be written either.
    const QString heldFile = TNetworkControllerPoll::HeldFilePath();
    ASSERT_TRUE(QDir().mkpath(heldFile));
    ASSERT_TRUE(QDir().rmdir(journal));
    engine.Refuse = true;
    ASSERT_TRUE(poll.Start());
    QFile::remove(journal);
    ASSERT_TRUE(QDir().mkpath(journal));
    ASSERT_TRUE(PumpUntil([&] { return poll.Step(); }, 30000));
    EXPECT_EQ(queries(), 1);
    EXPECT_EQ(net.PendingRecords(), 0);
    EXPECT_EQ(poll.HeldRecords(), 2);
    EXPECT_TRUE(engine.Saved.isEmpty());
    EXPECT_TRUE(log().contains(QStringLiteral("records of ") + name + QStringLiteral(" neither journalled nor stored, held")));
    // Memory alone holds them now: the log has each one.
    for (const char *r : {"31010800ACDBEFm", "31010801ACDBEFn"})
        EXPECT_TRUE(log().contains(QStringLiteral("OV9000 record held in memory only: [") + name + QStringLiteral("][") + QLatin1String(r) +
                                   QStringLiteral("] key ")))
            << r;
    EXPECT_TRUE(engine.JournalRecordsLeft());

    // While they are held the controller is not asked again: its new record stays on it.
    net.AddRecord("310100080203ABCDEF24");
    EXPECT_FALSE(exchange());
    EXPECT_EQ(queries(), 1);
    EXPECT_EQ(net.PendingRecords(), 1);
    EXPECT_EQ(poll.HeldRecords(), 2);

    // The store is back, the journal not yet: the engine's next journal retry hands the held
    // records on, without waiting for the controller's turn; the controller still waits for
    // the journal.
    engine.Refuse = false;
    engine.RetryJournal();
    EXPECT_EQ(poll.HeldRecords(), 0);
    EXPECT_EQ(engine.Saved, (QStringList{row("31010800ACDBEFm"), row("31010801ACDBEFn")}));
    EXPECT_FALSE(exchange());
    EXPECT_EQ(poll.HeldRecords(), 0);
    EXPECT_EQ(engine.Saved, (QStringList{row("31010800ACDBEFm"), row("31010801ACDBEFn")}));
    EXPECT_EQ(queries(), 1);
    EXPECT_EQ(net.PendingRecords(), 1);

    // Both back: the record left on the controller comes in, and every record is stored once.
    ASSERT_TRUE(QDir().rmdir(journal));
    EXPECT_TRUE(exchange());
    EXPECT_EQ(queries(), 2);
    EXPECT_EQ(net.PendingRecords(), 0);
    EXPECT_EQ(engine.Saved, (QStringList{row("31010800ACDBEFm"), row("31010801ACDBEFn"), row("31010802ACDBEFo")}));
    EXPECT_TRUE(engine.Journal.Pending().isEmpty());

    // Held again when the station stops: a last try, and what still finds no place is told
    // in the log as lost, record by record.
    net.AddRecord("310100080303ABCDEF22");
    engine.Refuse = true;
    ASSERT_TRUE(poll.Start());
    QFile::remove(journal);
    ASSERT_TRUE(QDir().mkpath(journal));
    ASSERT_TRUE(PumpUntil([&] { return poll.Step(); }, 30000));
    ASSERT_EQ(poll.HeldRecords(), 1);
    EXPECT_FALSE(poll.HandOnHeldAtStop());
    EXPECT_EQ(poll.HeldRecords(), 0);
    EXPECT_TRUE(log().contains(QStringLiteral("OV9000 record lost at the stop, the station could keep it nowhere: [") + name +
                               QStringLiteral("][31010803ACDBEFm] key ")));
    // With the store back the last try takes them and nothing is said lost.
    net.AddRecord("310100080403ABCDEF23");
    ASSERT_TRUE(QDir().rmdir(journal));
    ASSERT_TRUE(poll.Start());
    QFile::remove(journal);
    ASSERT_TRUE(QDir().mkpath(journal));
    ASSERT_TRUE(PumpUntil([&] { return poll.Step(); }, 30000));
    ASSERT_EQ(poll.HeldRecords(), 1);
    engine.Refuse = false;
    EXPECT_TRUE(poll.HandOnHeldAtStop());
    EXPECT_EQ(engine.Saved.last(), row("31010804ACDBEFn"));
    EXPECT_FALSE(log().contains(QStringLiteral("could keep it nowhere: [") + name + QStringLiteral("][31010804")));
    ASSERT_TRUE(QDir().rmdir(journal));
    ASSERT_TRUE(QDir().rmdir(heldFile));
    BusPortTable = {};
    MultiCommOn = false;
}

// Records of a query that neither the journal nor the store took are written to the held
// file at once: a station that stops (or dies) with them held takes them from it at its
// next start and stores each once; the file goes once they are stored.
TEST_P(NetworkControllerTest, HeldRecordsOutliveTheStationInTheHeldFile)
{
    TSimController &net = netWithTwoRecords();
    TNetworkControllerPoll &poll = engine.NetworkPoll;
    const QString name = server() ? QStringLiteral("HELDS") : QStringLiteral("HELDL");
    engine.Device.Name = name;
    const QString journal = engine.Journal.Path();
    const QString heldFile = TNetworkControllerPoll::HeldFilePath();
    engine.Refuse = true;
    ASSERT_TRUE(poll.Start());
    QFile::remove(journal);
    ASSERT_TRUE(QDir().mkpath(journal));
    ASSERT_TRUE(PumpUntil([&] { return poll.Step(); }, 30000));
    ASSERT_EQ(poll.HeldRecords(), 2);
    EXPECT_EQ(net.PendingRecords(), 0);
    EXPECT_TRUE(QFileInfo(heldFile).isFile());
    EXPECT_FALSE(log().contains(QStringLiteral("held in memory only"))) << log().toStdString();
    // The stop finds the store still refusing: nothing is lost, the file keeps them.
    EXPECT_TRUE(poll.HandOnHeldAtStop());
    EXPECT_FALSE(log().contains(QStringLiteral("could keep it nowhere")));
    EXPECT_TRUE(QFileInfo(heldFile).isFile());

    // The next start, the journal and the store back: stored once, and the file goes.
    ASSERT_TRUE(QDir().rmdir(journal));
    LineWire next;
    KeepingEngine restarted{next};
    restarted.NetworkPoll.LoadHeld();
    EXPECT_EQ(restarted.NetworkPoll.HeldRecords(), 0);
    EXPECT_EQ(restarted.Saved, (QStringList{QStringLiteral("1|") + name + QStringLiteral("|31010800ACDBEFm"),
                                            QStringLiteral("1|") + name + QStringLiteral("|31010801ACDBEFn")}));
    EXPECT_FALSE(QFile::exists(heldFile));
    KeepingEngine again{next};
    again.NetworkPoll.LoadHeld();
    EXPECT_TRUE(again.Saved.isEmpty());
    BusPortTable = {};
    MultiCommOn = false;
}

// A network controller's reply to the query of unit 1, as it comes over the line: its
// start byte, the echo of "00" and the unit, "QA", 20-character records, two check
// characters and CR.
QByteArray netReplyBytes(const QList<QByteArray> &records)
{
    QByteArray reply = QByteArray(1, char(0xD0)) + "0001QA";
    for (const QByteArray &r : records) reply += r;
    return reply + "5A\r";
}

// The controller forgets its records as it sends them and takes no acknowledgement: each
// reply is handed on (journalled and stored) at the step that reads its CR, while the query
// still waits for more, and no reply takes another's place. A reply that came after the last
// wait is taken before the next query goes out; bytes that are no reply, and a reply cut
// short by the next, are passed over.
TEST_P(NetworkControllerTest, EveryReplyIsHandedOnAsItEndsAndNoneReplacesAnother)
{
    const QByteArray a = "310100080003ABCDEF22", b = "310100080103ABCDEF23", c = "310100080203ABCDEF24";
    using Records = QList<QByteArray>;
    struct Reply {
        QByteArray bytes;
        Records handedOn; // once the step has read it
    };
    struct Case {
        const char *name;
        QByteArray beforeQuery; // bytes on the line before the query goes out
        Records late;           // handed on before the query goes out
        QList<Reply> replies;   // what comes to the query, in turn
    } cases[] = {
        {"answered once", {}, {}, {{netReplyBytes({a, b}), {a, b}}}},
        {"answered twice in one wait", {}, {}, {{netReplyBytes({a}), {a}}, {netReplyBytes({b, c}), {b, c}}}},
        {"late reply of the last wait, then this one's", netReplyBytes({a}), {a}, {{netReplyBytes({b}), {b}}}},
        {"late reply alone", netReplyBytes({a, b}), {a, b}, {}},
        {"stale bytes before the query", QByteArray("\x01garbage\r\0\0", 11), {}, {{netReplyBytes({c}), {c}}}},
        {"a reply cut short by the next", {}, {}, {{netReplyBytes({a}).left(15), {}}, {netReplyBytes({b}), {b}}}},
        {"a reply without records, then one with", {}, {}, {{netReplyBytes({}), {}}, {netReplyBytes({a}), {a}}}},
    };
    TSimController &net = netWithTwoRecords();
    net.Faults.unplugged = true; // the test answers for it
    TNetworkControllerPoll &poll = engine.NetworkPoll;
    const QString name = server() ? QStringLiteral("NRS") : QStringLiteral("NRL");
    engine.Device.Name = name;
    // A wait of twenty reload periods: one second.
    wire.TimeOutReload = 5;
    const auto rows = [&](const Records &records) {
        QStringList out;
        for (const QByteArray &r : records)
            out << QStringLiteral("1|") + name + QLatin1Char('|') + QString::fromLatin1(OV9000Record(r, name, table));
        return out;
    };
    qsizetype queries = bus.AllFrames.size();
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        engine.Saved.clear();
        wire.InjectRx(k.beforeQuery);
        ASSERT_TRUE(poll.Start());
        // The port settles, then the query goes out.
        ASSERT_TRUE(PumpUntil([&] { return poll.Step() || bus.AllFrames.size() > queries; }, 30000));
        EXPECT_EQ(bus.AllFrames.size(), ++queries);
        Records handed = k.late;
        EXPECT_EQ(engine.Saved, rows(handed));
        for (const Reply &reply : k.replies) {
            wire.InjectRx(reply.bytes);
            // Read at the next step, while the query still waits for more.
            EXPECT_FALSE(poll.Step());
            handed += reply.handedOn;
            EXPECT_EQ(engine.Saved, rows(handed));
        }
        ASSERT_TRUE(PumpUntil([&] { return poll.Step(); }, 30000));
        EXPECT_EQ(engine.Saved, rows(handed));
        EXPECT_TRUE(engine.Journal.Pending().isEmpty());
    }
    EXPECT_TRUE(log().contains(QStringLiteral("late reply of ") + name + QStringLiteral(" kept: 1 records"))) << log().toStdString();
    EXPECT_TRUE(log().contains(QStringLiteral("reply cut short, passed over"))) << log().toStdString();
    EXPECT_TRUE(log().contains(QStringLiteral("stale bytes passed over before the query"))) << log().toStdString();
    wire.TimeOutReload = 20;
    BusPortTable = {};
    MultiCommOn = false;
}

// A network controller's reply that comes once its query's wait is over, while the line
// serves another device (its poll's reply around it, in pieces as a line brings them), is
// handed on the moment its CR arrives, and the other device's reply is left whole for its
// own reader. A reply cut short by another is passed over; bytes of the other device that
// merely look like a reply's end are the other device's.
TEST_P(NetworkControllerTest, AReplyWhileAnotherDeviceIsPolledIsHandedOnAtItsLastByte)
{
    const QByteArray a = "310100080003ABCDEF22", b = "310100080103ABCDEF23";
    const QByteArray other = "\x0a" "0002DB3F123456789012345" "7A\r"; // another device's poll reply
    struct Case {
        const char *name;
        QList<QByteArray> pieces; // as the line brings them
        QList<QByteArray> handedOn;
        QByteArray leftForTheOther;
    } cases[] = {
        {"before the other's reply", {netReplyBytes({a}) + other}, {a}, other},
        {"after the other's reply", {other + netReplyBytes({a, b})}, {a, b}, other},
        {"split over pieces", {other.left(5), other.mid(5) + netReplyBytes({a}).left(9), netReplyBytes({a}).mid(9)}, {a}, other},
        {"cut short by the next", {netReplyBytes({a}).left(12) + netReplyBytes({b}) + other}, {b}, other},
    };
    TSimController &net = netWithTwoRecords();
    net.Faults.unplugged = true; // its replies come when the test says
    TNetworkControllerPoll &poll = engine.NetworkPoll;
    const QString name = server() ? QStringLiteral("NSS") : QStringLiteral("NSL");
    engine.Device.Name = name;
    wire.TimeOutReload = 5;
    const auto rows = [&](const QList<QByteArray> &records) {
        QStringList out;
        for (const QByteArray &r : records)
            out << QStringLiteral("1|") + name + QLatin1Char('|') + QString::fromLatin1(OV9000Record(r, name, table));
        return out;
    };
    // Asked once; its wait runs out without an answer.
    ASSERT_TRUE(poll.Start());
    ASSERT_TRUE(PumpUntil([&] { return poll.Step(); }, 30000));
    // Another device on the line is polled now.
    engine.Device.Name = QStringLiteral("DOOR2");
    engine.Device.Unit = 2;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        engine.Saved.clear();
        wire.ClearRx();
        for (const QByteArray &piece : c.pieces) wire.InjectRx(piece);
        // At its last byte, before any step of the engine.
        EXPECT_EQ(engine.Saved, rows(c.handedOn));
        QByteArray left;
        while (wire.RxAvailable()) left.append(char(wire.ReadRxByte()));
        EXPECT_EQ(left, c.leftForTheOther);
    }
    EXPECT_TRUE(engine.Journal.Pending().isEmpty());
    EXPECT_TRUE(log().contains(QStringLiteral("late reply of ") + name + QStringLiteral(" kept: 2 records"))) << log().toStdString();
    EXPECT_TRUE(log().contains(QStringLiteral("<NetworkReply> reply cut short, passed over"))) << log().toStdString();
    wire.TimeOutReload = 20;
    BusPortTable = {};
    MultiCommOn = false;
}

INSTANTIATE_TEST_SUITE_P(Kinds, NetworkControllerTest, ::testing::Values(DbKind::Local, DbKind::Server),
                         [](const auto &info) { return info.param == DbKind::Local ? std::string("Local") : std::string("Server"); });

} // namespace
