// A station polling the controllers behind several LAN converters, whose scan list turns to
// another converter at every slot: each converter is connected once and its connection
// serves all of its turns, a converter that drops the connection is connected again at its
// next turn, and every record reaches the store once. With the reconnect setting, or with
// polling switched off, connections end as before.

#include "PlainStation.h"
#include "SimBus.h"
#include "SimLan.h"
#include "SimTransport.h"
#include "WireTestSupport.h"
#include "comm/poll/CommEngine.h"
#include "comm/wire/OVRACommDrv.h"
#include "comm/wire/PollState.h"
#include "comm/wire/TcpLink.h"
#include "core/Globals.h"
#include "core/IniSettings.h"

#include <QDateTime>
#include <QSet>
#include <functional>
#include <string>
#include <memory>
#include <vector>

namespace {

const QDateTime ConvLinksWhen(QDate(2024, 6, 15), QTime(9, 10));

QByteArray ConvLinksRecord(int i)
{
    return TSimController::MakeRecord(ConvLinksWhen.addSecs(60 * (i % 600)), QByteArray::number(200000 + i), '0');
}

class ConverterLinks : public ProgramFolderTest {
protected:
    static constexpr int kConverters = 4;
    static constexpr int kUnitsEach = 3;
    void SetUp() override
    {
        PlainStation();
        StdEdition = false;
        NetEdition = true;
        IniCfg.CommSetting.IPTimeOut50ms = 40;
        IniCfg.SystemStatus.Query = false;
        DebugLevel = 99;
        drv.TmpPath = folder.path();
        drv.TimeOutReload = 8;
        engine.State = TLineState::Start;
        link = std::make_unique<TTcpLink>(&drv);
        engine.UseLink(link.get());
    }
    void TearDown() override
    {
        link->Close();
        link->CloseKept();
        LanLoginMode = 0;
        IPSecurityCode = savedCode;
        PlainStation();
    }
    // Units 1 to 12, unit u behind converter (u - 1) % 4: the list, in unit order, turns to
    // another converter at every slot.
    void buildSite(bool lanLogin)
    {
        if (lanLogin) {
            LanLoginMode = 1;
            IPSecurityCode = QStringLiteral("1234ABCD");
        }
        for (int c = 0; c < kConverters; ++c) {
            buses.push_back(std::make_unique<TSimBus>());
            if (lanLogin) {
                lanConverters.push_back(std::make_unique<TSimLanConverter>(buses.back().get()));
                lanConverters.back()->SecurityCode = IPSecurityCode;
                ASSERT_TRUE(lanConverters.back()->IsListening());
            } else {
                converters.push_back(std::make_unique<TSimTcp>(buses.back().get()));
                ASSERT_TRUE(converters.back()->IsListening());
            }
        }
        const QString model = lanLogin ? QStringLiteral("OV4880") : QStringLiteral("OV5500");
        for (int unit = 1; unit <= kConverters * kUnitsEach; ++unit) {
            const int c = (unit - 1) % kConverters;
            const quint16 port = lanLogin ? lanConverters[size_t(c)]->Port() : converters[size_t(c)]->Port();
            const QString name = QStringLiteral("U%1").arg(unit);
            drv.ScanList().AddDevice(name, model, QStringLiteral("127000000001:") + QString::number(port), unit, 0, "", "", "", "");
            TSimController &sim = buses[size_t(c)]->AddController(unit, model);
            if (lanLogin) {
                drv.ScanList().SetVersionOf(drv.ScanList().IndexOf(name), QStringLiteral("OV4880 V1.10  "));
                sim.VersionText = "OV4880 V1.10  ";
            }
        }
    }
    // Polls taken by the controllers behind converter c.
    int polls(int c) const
    {
        static const QList<QByteArray> pollCommands{"DB", "DL", "QA", "QR", "QP", "QT"};
        int n = 0;
        for (const QByteArray &f : buses[size_t(c)]->AllFrames)
            if (quint8(f[0]) >= 0xD0 && quint8(f[0]) <= 0xDF && pollCommands.contains(f.mid(1, 2))) ++n;
        return n;
    }
    int connections(int c) const
    {
        return converters.empty() ? lanConverters[size_t(c)]->Connections : converters[size_t(c)]->Accepted();
    }
    void addRecords(int first, int each)
    {
        for (int unit = 1; unit <= kConverters * kUnitsEach; ++unit) {
            TSimController *sim = buses[size_t((unit - 1) % kConverters)]->Controller(unit);
            for (int r = 0; r < each; ++r) sim->AddRecord(ConvLinksRecord(first + unit * 100 + r));
        }
    }
    // Steps the engine until done holds (false when it did not within the ticks).
    bool stepUntil(const std::function<bool()> &done, int maxTicks = 20000)
    {
        for (int tick = 0; tick < maxTicks; ++tick) {
            if (done()) return true;
            engine.CommTimerTimer();
            PumpFor(1);
        }
        return done();
    }
    bool everyConverterPolled(int times)
    {
        return stepUntil([&] {
            for (int c = 0; c < kConverters; ++c)
                if (polls(c) < times) return false;
            return true;
        });
    }
    QString tally() const
    {
        QStringList t;
        for (int c = 0; c < kConverters; ++c) t << QStringLiteral("C%1: %2 polls, %3 connections").arg(c).arg(polls(c)).arg(connections(c));
        return t.join(QStringLiteral("; ")) + QStringLiteral("\n") + folder.logLines().mid(qMax(0, int(folder.logLines().size()) - 30)).join('\n');
    }
    QSet<QByteArray> stored() const
    {
        QSet<QByteArray> s;
        for (const TCommEngine::THandedRecord &r : engine.UnsavedTrans) s.insert(r.record);
        return s;
    }

    std::vector<std::unique_ptr<TSimBus>> buses;
    std::vector<std::unique_ptr<TSimTcp>> converters;
    std::vector<std::unique_ptr<TSimLanConverter>> lanConverters;
    TOVRACommDrv drv;
    TCommEngine engine{drv};
    std::unique_ptr<TTcpLink> link;
    QString savedCode = IPSecurityCode;
};

// One kind of site: converters that ask the station to log in before each poll or not,
// and the setting that asks for a fresh connection to every poll.
struct ConvLinksKind {
    const char *what;
    bool lanLogin;
    bool reconnectEveryPoll;
};

class ConverterLinkKinds : public ConverterLinks, public ::testing::WithParamInterface<ConvLinksKind> {};

// Each converter keeps its one connection through many turns of the list (a login still
// goes before every poll where the converter asks for one); with the setting, each poll has
// its own connection. Every record reaches the store once.
TEST_P(ConverterLinkKinds, EachConverterIsConnectedOnceUnlessEveryPollAsksForAFreshConnection)
{
    const ConvLinksKind &k = GetParam();
    IniCfg.CommSetting.EnforceIPReconnect = k.reconnectEveryPoll;
    buildSite(k.lanLogin);
    addRecords(0, 2);
    const int expected = kConverters * kUnitsEach * 2;
    ASSERT_TRUE(stepUntil([&] { return engine.UnsavedTrans.size() >= expected; })) << tally().toStdString();
    ASSERT_TRUE(everyConverterPolled(5 * kUnitsEach)) << tally().toStdString();
    for (int c = 0; c < kConverters; ++c) {
        if (k.reconnectEveryPoll) {
            // The connection of the poll after the count may be made already.
            EXPECT_GE(connections(c), polls(c)) << tally().toStdString();
            EXPECT_LE(connections(c), polls(c) + 1) << tally().toStdString();
        } else {
            EXPECT_EQ(connections(c), 1) << tally().toStdString();
        }
        if (k.lanLogin) EXPECT_GE(lanConverters[size_t(c)]->Logins, polls(c)) << "a login before every poll";
    }
    EXPECT_EQ(engine.UnsavedTrans.size(), expected);
    EXPECT_EQ(stored().size(), expected);
}

const ConvLinksKind ConvLinksKinds[] = {
    {"plain", false, false},
    {"login", true, false},
    {"freshEveryPoll", false, true},
};
INSTANTIATE_TEST_SUITE_P(Sites, ConverterLinkKinds, ::testing::ValuesIn(ConvLinksKinds),
                         [](const ::testing::TestParamInfo<ConvLinksKind> &i) { return std::string(i.param.what); });

// A converter that ends the connection (it restarted) is connected again at its next turn,
// once; the others keep theirs, and the records its controllers give afterwards arrive once.
TEST_F(ConverterLinks, AConverterThatDropsItsConnectionIsConnectedAgainAtItsNextTurn)
{
    buildSite(false);
    ASSERT_TRUE(everyConverterPolled(2 * kUnitsEach)) << tally().toStdString();
    for (int c = 0; c < kConverters; ++c) ASSERT_EQ(connections(c), 1) << tally().toStdString();
    // Dropped while another converter's device has the turn, and while its own has it.
    ASSERT_TRUE(stepUntil([&] { return engine.CurrentReader.Name == QLatin1String("U3"); })) << tally().toStdString();
    converters[1]->DropClient();
    const int pollsBefore = polls(1);
    ASSERT_TRUE(stepUntil([&] { return polls(1) > pollsBefore; })) << tally().toStdString();
    ASSERT_TRUE(stepUntil([&] { return engine.CurrentReader.Name == QLatin1String("U6"); })) << tally().toStdString();
    converters[1]->DropClient();
    addRecords(10000, 3);
    const int expected = kConverters * kUnitsEach * 3;
    ASSERT_TRUE(stepUntil([&] { return engine.UnsavedTrans.size() >= expected; })) << tally().toStdString();
    const int polled = polls(1);
    ASSERT_TRUE(everyConverterPolled(polled + 2 * kUnitsEach)) << tally().toStdString();
    EXPECT_EQ(connections(0), 1) << tally().toStdString();
    EXPECT_EQ(connections(2), 1) << tally().toStdString();
    EXPECT_EQ(connections(3), 1) << tally().toStdString();
    EXPECT_EQ(connections(1), 3) << tally().toStdString();
    EXPECT_EQ(engine.UnsavedTrans.size(), expected);
    EXPECT_EQ(stored().size(), expected);
}

// Polling switched off ends the kept connections (a converter serves one client, and the
// line may now be another's); switched on, each converter is connected once again.
TEST_F(ConverterLinks, PollingSwitchedOffEndsTheKeptConnections)
{
    buildSite(false);
    ASSERT_TRUE(everyConverterPolled(kUnitsEach)) << tally().toStdString();
    ASSERT_GT(link->KeptCount(), 0);
    ScanningOn = false;
    ASSERT_TRUE(stepUntil([&] { return link->KeptCount() == 0; }, 400)) << tally().toStdString();
    ScanningOn = true;
    const int before = polls(0) + polls(1) + polls(2) + polls(3);
    ASSERT_TRUE(stepUntil([&] { return polls(0) + polls(1) + polls(2) + polls(3) >= before + 3 * kConverters * kUnitsEach; }))
        << tally().toStdString();
    // The connection in use when polling stopped may serve on; every other one was ended
    // and is made once again.
    int again = 0;
    for (int c = 0; c < kConverters; ++c) {
        EXPECT_LE(connections(c), 2) << tally().toStdString();
        again += connections(c) == 2;
    }
    EXPECT_GE(again, kConverters - 1) << tally().toStdString();
}

} // namespace
