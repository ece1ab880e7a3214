// Which converters get a line of their own, and what each line then does: it polls the
// controllers of its own converter only (the first line all the rest), keeps its one
// connection, hands each record on once, and rests with polling off; each line's journal is
// named after its converter and handed on at start, by the first line when the converter
// has no line any more.

#include "PlainStation.h"
#include "SimBus.h"
#include "SimTransport.h"
#include "TestSupport.h"
#include "comm/poll/CommEngine.h"
#include "comm/poll/StationLines.h"
#include "comm/trans/TransJournal.h"
#include "comm/wire/OVRACommDrv.h"
#include "comm/wire/TcpLink.h"
#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/IniSettings.h"

#include <QDateTime>
#include <QFile>
#include <QObject>
#include <QSet>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// A device of a site: its converter (0 to 3, -1 the serial line), model and modem flag.
struct LinesDevice {
    int converter;
    const char *model;
    quint8 modem = 0;
};

struct SplitCase {
    const char *what;
    std::vector<LinesDevice> devices;
    std::vector<int> lines; // the converters with lines of their own, in list order
    bool client = false;
    bool miniServers = false;
};

class StationLinesTest : public ProgramFolderTest {
protected:
    void SetUp() override
    {
        PlainStation();
        IniCfg.CommSetting.IPTimeOut50ms = 40;
        IniCfg.SystemStatus.Query = false;
        drv.TmpPath = folder.path();
        drv.TimeOutReload = 8;
        link = std::make_unique<TTcpLink>(&drv);
        first.UseLink(link.get());
        first.State = TLineState::Start;
        lines = std::make_unique<TStationLines>(first, drv, &owner, [](TOVRACommDrv &d) { return std::make_unique<TCommEngine>(d); });
    }
    void TearDown() override
    {
        lines.reset();
        link->Close();
        link->CloseKept();
        MiniSvrOn = false;
        PlainStation();
    }
    // The text address of converter c (listening or not).
    QString address(int c)
    {
        while (int(sims.size()) <= c) {
            buses.push_back(std::make_unique<TSimBus>());
            sims.push_back(std::make_unique<TSimTcp>(buses.back().get()));
        }
        return QStringLiteral("127000000001:") + QString::number(sims[size_t(c)]->Port());
    }
    void addDevice(int unit, const LinesDevice &d)
    {
        drv.ScanList().AddDevice(QStringLiteral("U%1").arg(unit), QLatin1String(d.model), d.converter < 0 ? QString() : address(d.converter),
                                 unit, d.modem, "", "", "", "");
    }
    bool stepUntil(const std::function<bool()> &done, int maxTicks = 20000)
    {
        for (int tick = 0; tick < maxTicks; ++tick) {
            if (done()) return true;
            first.CommTimerTimer();
            lines->StepOthers();
            PumpFor(1);
        }
        return done();
    }
    QObject owner;
    TOVRACommDrv drv;
    TCommEngine first{drv};
    std::unique_ptr<TTcpLink> link;
    std::unique_ptr<TStationLines> lines;
    std::vector<std::unique_ptr<TSimBus>> buses;
    std::vector<std::unique_ptr<TSimTcp>> sims;
};

class LinesSplit : public StationLinesTest, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(LinesSplit, OnlyConvertersOfPlainlyPolledControllersAfterTheFirstGetALine)
{
    const SplitCase &c = GetParam();
    NetEdition = c.client;
    StationRole = c.client ? QStringLiteral("C") : QStringLiteral("S");
    MiniSvrOn = c.miniServers;
    int unit = 1;
    for (const LinesDevice &d : c.devices) addDevice(unit++, d);
    lines->Arrange();
    QStringList expected;
    for (int conv : c.lines) expected << address(conv);
    EXPECT_EQ(lines->Addresses(), expected);
    EXPECT_EQ(lines->Count(), 1 + int(expected.size()));
    // Every device is the first line's or exactly one further line's.
    for (int i = 1; i <= drv.ScanList().GetCount(); ++i) {
        const QString a = drv.ScanList().AddressOf(i).trimmed();
        int takers = (!first.Serves || first.Serves(a)) ? 1 : 0;
        for (int l = 1; l < lines->Count(); ++l) takers += lines->Engine(l).Serves(a) ? 1 : 0;
        EXPECT_EQ(takers, 1) << drv.ScanList().NameOf(i).toStdString();
    }
}

const SplitCase SplitCases[] = {
    {"serialAndThreeConverters", {{-1, "OV5500"}, {0, "OV5500"}, {1, "OV4500"}, {2, "OV5500"}, {1, "OV5200"}}, {1, 2}},
    {"oneConverter", {{0, "OV5500"}, {0, "OV4500"}}, {}},
    {"fingerprintTerminalStaysFirst", {{0, "OV5500"}, {1, "OV5500"}, {1, "YBF7"}, {2, "OV5500"}}, {2}},
    {"networkControllerStaysFirst", {{0, "OV5500"}, {1, "OV5500"}, {2, "OV9000"}}, {1}},
    {"companionTerminalStaysFirst", {{0, "OV5500"}, {1, "UX8400"}, {2, "OV4800"}}, {2}},
    {"modemDeviceStaysFirst", {{0, "OV5500"}, {1, "OV5500", 1}, {2, "OV5500"}}, {2}},
    {"otherFamilyOnTheFirstConverter", {{0, "JW764"}, {1, "OV5500"}, {2, "OV5500"}}, {1, 2}},
    {"clientStationPollsNothingItself", {{0, "OV5500"}, {1, "OV5500"}}, {}, true},
    {"miniServersPoll", {{0, "OV5500"}, {1, "OV5500"}}, {}, false, true},
};
INSTANTIATE_TEST_SUITE_P(Sites, LinesSplit, ::testing::ValuesIn(SplitCases),
                         [](const ::testing::TestParamInfo<SplitCase> &i) { return std::string(i.param.what); });

QByteArray LinesRecord(int i)
{
    return TSimController::MakeRecord(QDateTime(QDate(2024, 6, 15), QTime(9, 10)).addSecs(60 * (i % 600)), QByteArray::number(300000 + i), '0');
}

// Three converters, two controllers each, the list turning to another converter at every
// slot: each line polls its own converter's controllers only, over one connection, and
// every record is handed on once; with polling off every line comes to rest and keeps no
// connection.
TEST_F(StationLinesTest, EachLinePollsItsOwnConverterOverOneConnectionAndRestsWithPollingOff)
{
    constexpr int kConv = 3, kEach = 2, kRecords = 4;
    for (int unit = 1; unit <= kConv * kEach; ++unit) {
        const int c = (unit - 1) % kConv;
        addDevice(unit, {c, "OV5500"});
        TSimController &sim = buses[size_t(c)]->AddController(unit, QStringLiteral("OV5500"));
        for (int r = 0; r < kRecords; ++r) sim.AddRecord(LinesRecord(unit * 100 + r));
    }
    lines->Arrange();
    ASSERT_EQ(lines->Count(), kConv);
    const auto handed = [&] {
        qsizetype n = 0;
        for (int l = 0; l < lines->Count(); ++l) n += lines->Engine(l).UnsavedTrans.size();
        return n;
    };
    ASSERT_TRUE(stepUntil([&] { return handed() >= kConv * kEach * kRecords; }));
    QSet<QByteArray> all;
    for (int l = 0; l < lines->Count(); ++l) {
        const QString own = l == 0 ? address(0) : lines->Addresses().at(l - 1);
        for (const TCommEngine::THandedRecord &r : lines->Engine(l).UnsavedTrans) {
            EXPECT_EQ(drv.ScanList().GetAddress(r.device).trimmed(), own) << "line " << l << " polled " << r.device.toStdString();
            all.insert(r.record);
        }
    }
    EXPECT_EQ(handed(), kConv * kEach * kRecords);
    EXPECT_EQ(all.size(), kConv * kEach * kRecords);
    for (int c = 0; c < kConv; ++c) EXPECT_EQ(sims[size_t(c)]->Accepted(), 1) << "converter " << c;
    // Each further line wrote its journal under its converter's name, the first line its own.
    for (const QString &a : lines->Addresses()) EXPECT_TRUE(QFile::exists(folder.file(LineJournalName(a)))) << a.toStdString();
    EXPECT_FALSE(QFile::exists(folder.file(LineJournalName(address(0)))));

    EXPECT_FALSE(first.AllLinesOff());
    ScanningOn = false;
    ASSERT_TRUE(stepUntil([&] { return first.AllLinesOff() && lines->OthersAtRest(); }, 400));
    EXPECT_EQ(lines->Steps(), first.Steps + lines->Engine(1).Steps + lines->Engine(2).Steps);
    for (int l = 1; l < lines->Count(); ++l) EXPECT_FALSE(lines->Engine(l).Link()->Active()) << "line " << l;
}

// A line's journal is handed on by its own line at start; one whose converter has no line
// now (its reader moved, or it took a fingerprint terminal) by the first line, once.
TEST_F(StationLinesTest, EveryLineJournalIsHandedOnAtStartByItsLineOrElseTheFirst)
{
    addDevice(1, {0, "OV5500"});
    addDevice(2, {1, "OV5500"});
    addDevice(3, {2, "OV5500"});
    addDevice(4, {2, "YBF18"});
    const auto journalOf = [&](int c, const QByteArray &record) {
        TJournalRecord r;
        r.unit = c + 1;
        r.device = QStringLiteral("U%1").arg(c + 1);
        r.record = record;
        r.key = QStringLiteral("k-") + QString::fromLatin1(record.mid(8, 6));
        ASSERT_TRUE(TTransJournal(folder.file(LineJournalName(address(c)))).Append({r}));
    };
    journalOf(1, LinesRecord(1));
    journalOf(2, LinesRecord(2));
    lines->Arrange();
    ASSERT_EQ(lines->Addresses(), QStringList{address(1)});
    lines->ReplayJournals();
    ASSERT_EQ(lines->Engine(1).UnsavedTrans.size(), 1);
    EXPECT_EQ(lines->Engine(1).UnsavedTrans.at(0).record, LinesRecord(1));
    ASSERT_EQ(first.UnsavedTrans.size(), 1);
    EXPECT_EQ(first.UnsavedTrans.at(0).record, LinesRecord(2));
    EXPECT_EQ(first.Journal.Path(), TTransJournal().Path()) << "the first line's own journal is back in place";
    // Nothing is handed on twice at the next start.
    first.UnsavedTrans.clear();
    lines->Engine(1).UnsavedTrans.clear();
    lines->ReplayJournals();
    EXPECT_TRUE(first.UnsavedTrans.isEmpty());
    EXPECT_TRUE(lines->Engine(1).UnsavedTrans.isEmpty());
}

// The reader table changes while polling runs: a converter that takes a fingerprint
// terminal gives its line up once the line rests, and the first line polls it from then on.
TEST_F(StationLinesTest, AConverterThatNoLongerQualifiesGivesItsLineUpOnceItRests)
{
    addDevice(1, {0, "OV5500"});
    addDevice(2, {1, "OV5500"});
    addDevice(3, {2, "OV5500"});
    lines->Arrange();
    ASSERT_EQ(lines->Addresses(), (QStringList{address(1), address(2)}));
    drv.ScanList().AddDevice(QStringLiteral("U4"), QStringLiteral("YBF7"), address(2), 4, 0, "", "", "", "");
    lines->Arrange();
    EXPECT_EQ(lines->Addresses(), QStringList{address(1)});
    ASSERT_TRUE(stepUntil([&] { return lines->Count() == 2; }, 200));
    ASSERT_TRUE(first.Serves);
    EXPECT_TRUE(first.Serves(address(2)));
    EXPECT_FALSE(first.Serves(address(1)));
}

} // namespace
