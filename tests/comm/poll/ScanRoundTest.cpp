// A server scanning 640 controllers counts each unit's polls per round of its scan list, on
// sites other than forty plain converters: lift controllers among door controllers, four
// buses behind each converter's bus switcher, and converters whose LAN login fails. Every
// unit that can be asked is asked once in each round, whatever the unit before it did.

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
#include <QMap>
#include <algorithm>
#include <numeric>
#include <random>

namespace {

const QDateTime ScanWhen(QDate(2024, 6, 15), QTime(14, 30));

QByteArray ScanRec(int i) { return TSimController::MakeRecord(ScanWhen.addSecs(60 * (i % 600)), QByteArray::number(100000 + i), '0'); }

class ScanRound : public ProgramFolderTest {
protected:
    static constexpr int kUnits = 640;
    // One whole round, from the list's first device back to it: a unit skipped shows as 0,
    // one polled twice as 2.
    static constexpr int kRounds = 1;
    void SetUp() override
    {
        PlainStation();
        StdEdition = false;
        NetEdition = true;
        IniCfg.CommSetting.IPTimeOut50ms = 40;
        // As the program runs by default: each unit's status is asked before its poll.
        IniCfg.SystemStatus.Query = true;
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
        LanLoginMode = 0;
        IPSecurityCode = savedCode;
        PlainStation();
    }
    // A unit's controller, one in ten with a dozen records to give.
    static TSimController &addController(TSimBus &bus, int unit, const QString &model)
    {
        TSimController &sim = bus.AddController(unit, model);
        if (unit % 10 == 3)
            for (int r = 0; r < 12; ++r) sim.AddRecord(ScanRec(unit * 100 + r));
        return sim;
    }
    // The polls each unit took, by unit, whichever poll its model is asked with: a bus
    // switcher's frame says which sixteen units the address bytes after it reach.
    QMap<int, int> polls() const
    {
        QMap<int, int> n;
        for (size_t c = 0; c < buses.size(); ++c) {
            int bus = 0;
            for (const QByteArray &f : buses[c]->AllFrames) {
                if (quint8(f[0]) == 0x9A) bus = f.mid(1, 2).toInt(nullptr, 16);
                static const QList<QByteArray> pollCommands{"DB", "DL", "QA", "QR", "QP", "QT"};
                if (quint8(f[0]) < 0xD0 || quint8(f[0]) > 0xDF || !pollCommands.contains(f.mid(1, 2))) continue;
                const int low = quint8(f[0]) - 0xD0 + 1;
                const int onBus = (bus - 1) * 16 + low;
                n[!switched ? int(c) * 16 + low : perConverter ? int(c) * 64 + onBus : onBus]++;
            }
        }
        return n;
    }
    // Steps the engine until the scan has come round kRounds times (its first device started
    // again), and gives the polls counted then (before the frames of that tick reach the
    // converters).
    QMap<int, int> runRounds()
    {
        int starts = 0;
        QString last;
        QMap<int, int> n;
        for (int tick = 0; tick < 800000 && starts <= kRounds; ++tick) {
            engine.CommTimerTimer();
            if (engine.CurrentReader.Name != last) {
                last = engine.CurrentReader.Name;
                if (last == firstName && ++starts > kRounds) n = polls();
            }
            PumpFor(1);
        }
        EXPECT_GT(starts, kRounds) << "the scan did not come round " << kRounds << " times, at " << last.toStdString() << "\n"
                                   << folder.logLines().mid(folder.logLines().size() - 40).join('\n').toStdString();
        return n;
    }
    QString address(quint16 port) const { return QStringLiteral("127000000001:") + QString::number(port); }

    std::vector<std::unique_ptr<TSimBus>> buses;
    std::vector<std::unique_ptr<TSimTcp>> converters;
    std::vector<std::unique_ptr<TSimLanConverter>> lanConverters;
    bool switched = false;
    bool perConverter = false; // each converter's units numbered 1 to 64
    QString firstName = QStringLiteral("U1"); // the first device of the scan list
    TOVRACommDrv drv;
    TCommEngine engine{drv};
    std::unique_ptr<TTcpLink> link;
    QString savedCode = IPSecurityCode;
};

// Forty converters of sixteen units, every fourth unit a lift controller of one of the
// lift models: each unit is polled once in each round.
TEST_F(ScanRound, LiftControllersAmongDoorControllersAreEachPolledInEachRound)
{
    const char *lifts[] = {"OV5500L", "OV5500L7", "OV50x0L"};
    for (int c = 0; c < kUnits / 16; ++c) {
        buses.push_back(std::make_unique<TSimBus>());
        converters.push_back(std::make_unique<TSimTcp>(buses.back().get()));
        ASSERT_TRUE(converters.back()->IsListening());
        for (int k = 1; k <= 16; ++k) {
            const int unit = c * 16 + k;
            const QString model = k % 4 == 0 ? QLatin1String(lifts[(unit / 4) % 3]) : QStringLiteral("OV5500");
            drv.ScanList().AddDevice(QStringLiteral("U%1").arg(unit), model, address(converters.back()->Port()), unit, 0, "", "", "",
                                     "");
            addController(*buses.back(), unit, model);
        }
    }
    const QMap<int, int> n = runRounds();
    QStringList wrong;
    for (int unit = 1; unit <= kUnits; ++unit)
        if (n.value(unit) != kRounds) wrong << QStringLiteral("U%1:%2").arg(unit).arg(n.value(unit));
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(' ').toStdString();
}

// Ten converters, each with a bus switcher in front of four buses of sixteen units: the
// switch goes out before each unit's poll, and each unit is polled once in each round.
TEST_F(ScanRound, FourBusesBehindEachConvertersSwitcherAreEachPolledInEachRound)
{
    switched = true;
    drv.Communicator_Type = QStringLiteral("OV62");
    for (int b = 0; b < kUnits / 16; ++b) drv.SetBusRange(b * 16 + 1, b * 16 + 16, b + 1);
    for (int c = 0; c < kUnits / 64; ++c) {
        buses.push_back(std::make_unique<TSimBus>());
        buses.back()->BusSwitcher = true;
        converters.push_back(std::make_unique<TSimTcp>(buses.back().get()));
        ASSERT_TRUE(converters.back()->IsListening());
        for (int k = 1; k <= 64; ++k) {
            const int unit = c * 64 + k;
            drv.ScanList().AddDevice(QStringLiteral("U%1").arg(unit), "OV5500", address(converters.back()->Port()), unit, 0, "", "", "",
                                     "");
            addController(*buses.back(), unit, QStringLiteral("OV5500"));
        }
    }
    const QMap<int, int> n = runRounds();
    QStringList wrong;
    for (int unit = 1; unit <= kUnits; ++unit)
        if (n.value(unit) != kRounds) wrong << QStringLiteral("U%1:%2").arg(unit).arg(n.value(unit));
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(' ').toStdString();
}

// The same site numbered per converter: each converter's units are 1 to 64, so ten
// controllers share each unit number. The list is in unit order, and a database orders the
// ten of one number as it likes, so two neighbours in the list may share a converter: the
// scan turns from one converter to another fewer than 640 times a round, yet each unit is
// polled once in each round.
TEST_F(ScanRound, UnitsNumberedPerConverterAreEachPolledInEachRoundWhateverTheirOrder)
{
    switched = true;
    perConverter = true;
    // The status query is asked in the case above; here each unit's turn is the switch and
    // the poll, with a turn to another converter before most of them.
    IniCfg.SystemStatus.Query = false;
    drv.Communicator_Type = QStringLiteral("OV62");
    for (int b = 0; b < 4; ++b) drv.SetBusRange(b * 16 + 1, b * 16 + 16, b + 1);
    for (int c = 0; c < kUnits / 64; ++c) {
        buses.push_back(std::make_unique<TSimBus>());
        buses.back()->BusSwitcher = true;
        converters.push_back(std::make_unique<TSimTcp>(buses.back().get()));
        ASSERT_TRUE(converters.back()->IsListening());
        for (int k = 1; k <= 64; ++k) addController(*buses.back(), k, QStringLiteral("OV5500"));
    }
    std::mt19937 order(640);
    std::vector<int> ofUnit(kUnits / 64);
    int turns = 0, before = -1;
    for (int k = 1; k <= 64; ++k) {
        std::iota(ofUnit.begin(), ofUnit.end(), 0);
        std::shuffle(ofUnit.begin(), ofUnit.end(), order);
        for (int c : ofUnit) {
            const QString name = QStringLiteral("U%1").arg(c * 64 + k);
            drv.ScanList().AddDevice(name, "OV5500", address(converters[size_t(c)]->Port()), k, 0, "", "", "", "");
            if (before < 0) firstName = name;
            turns += c != before;
            before = c;
        }
    }
    EXPECT_LT(turns, kUnits) << "no two neighbours in the list share a converter";
    const QMap<int, int> n = runRounds();
    QStringList wrong;
    for (int id = 1; id <= kUnits; ++id)
        if (n.value(id) != kRounds) wrong << QStringLiteral("U%1:%2").arg(id).arg(n.value(id));
    EXPECT_TRUE(wrong.isEmpty()) << turns << " converter turns; " << wrong.join(' ').toStdString();
}

// Forty converters that ask each station to log in, four of them with another security
// code: their units are never polled (their logins fail, and after a few failures they
// wait out a pause), and every unit behind the other thirty-six is polled once in each
// round.
TEST_F(ScanRound, UnitsBehindConvertersWhoseLoginFailsCostTheOthersNoTurn)
{
    LanLoginMode = 1;
    IPSecurityCode = QStringLiteral("1234ABCD");
    // The status query is asked in the other cases; here each unit's turn is its login,
    // its poll and its logout.
    IniCfg.SystemStatus.Query = false;
    const QString version = QStringLiteral("OV4880 V1.10  ");
    constexpr int kFailing = 4; // the last four converters
    for (int c = 0; c < kUnits / 16; ++c) {
        buses.push_back(std::make_unique<TSimBus>());
        lanConverters.push_back(std::make_unique<TSimLanConverter>(buses.back().get()));
        ASSERT_TRUE(lanConverters.back()->IsListening());
        lanConverters.back()->SecurityCode = c >= kUnits / 16 - kFailing ? QStringLiteral("0000FFFF") : QStringLiteral("1234ABCD");
        for (int k = 1; k <= 16; ++k) {
            const int unit = c * 16 + k;
            const QString name = QStringLiteral("U%1").arg(unit);
            drv.ScanList().AddDevice(name, "OV4880", address(lanConverters.back()->Port()), unit, 0, "", "", "", "");
            drv.ScanList().SetVersionOf(drv.ScanList().IndexOf(name), version);
            addController(*buses.back(), unit, QStringLiteral("OV4880")).VersionText = "OV4880 V1.10  ";
        }
    }
    const QMap<int, int> n = runRounds();
    QStringList wrong;
    const int good = (kUnits / 16 - kFailing) * 16;
    for (int unit = 1; unit <= kUnits; ++unit)
        if (n.value(unit) != (unit <= good ? kRounds : 0)) wrong << QStringLiteral("U%1:%2").arg(unit).arg(n.value(unit));
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(' ').toStdString();
    int failed = 0;
    for (int c = kUnits / 16 - kFailing; c < kUnits / 16; ++c) failed += lanConverters[size_t(c)]->FailedLogins;
    EXPECT_GT(failed, 0);
}

} // namespace
