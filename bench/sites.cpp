// Records each communication station stores when one works on the PostgreSQL database alone
// against three side by side: the built station program as the networked server (which polls
// nothing itself) and as 1 or 3 communication stations, each polling the controllers its
// station number lists, each station's controllers played by a simulator process of its own
// on 127.0.0.1. Every controller always has records to give.
//
// BM_CommStations/<stations>, counters:
//   records_per_s      records acknowledged to a station's controllers per second over the
//                      window, the mean of the stations
//   slowest_per_s      the same for the slowest station
//   records_stored     rows stored in the window and after it, all stations together
//   cpu_ms_per_record  processor time the communication stations took in the window per
//                      record (user and system, all stations together)
// After the window the stations stop and start again without controllers (storing what they
// took before the stop), and the rows of each reader are compared with the records its
// controller was told "received": a record missing, stored twice or a station that could not
// start fails the run.
// The window is SITES_S seconds (20 unless set; 4 with STATION_BENCH_SMALL).
//
// Measured on the build machine (-O0 build, 8 cores shared with other work, one run each):
// one station 10.3 records/s, three 10.3 each (20 s windows); with every station, simulator
// and this program held to one core, 10.2 against 10.2 (15 s), 2.6 to 2.9 ms of processor
// time per record. A database server of our own logging every statement showed the same
// five or six statements per record for one station as for three (the holder's row, the
// transaction, the live table's room and row, a reader's flags), each its own commit, and
// no row that the stations all update. A station's rate is set by its engine's steps, not
// by its processor time or the database.

#include "BenchSupport.h"

#include "platform/Query.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTimer>
#include <QUuid>
#include <algorithm>
#include <csignal>
#include <functional>
#include <unistd.h>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr int kSitesUnits = 4;       // controllers of each communication station
constexpr int kSitesRecords = 20000; // records each controller holds at the start

// Runs the event loop until done() or ms have passed; done() once more at the end. The loop
// sleeps between events (a timer wakes it to look again), so this process takes no core
// from the stations it measures.
bool SitesPumpUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    QTimer wake;
    wake.start(50);
    while (!done()) {
        if (clock.elapsed() > ms) return done();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The controller simulator of one station as a process, with the records each unit was told
// "received" as it says.
class SitesSim {
public:
    ~SitesSim() { stop(); }
    bool start(const QStringList &units)
    {
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] { readLines(); });
        process_.start(QStringLiteral(STATION_CTRLSIM_PATH),
                       QStringList{"--tcp", "0", "--records", QString::number(kSitesRecords), "--status"} + units);
        return process_.waitForStarted(10000) && SitesPumpUntil([this] { return port > 0; }, 10000);
    }
    void stop()
    {
        if (process_.state() == QProcess::NotRunning) return;
        process_.kill();
        process_.waitForFinished(5000);
    }
    long long ackedTotal() const
    {
        long long n = 0;
        for (int v : acked) n += v;
        return n;
    }
    int port = 0;
    QMap<int, int> acked; // by unit

private:
    void readLines()
    {
        while (process_.canReadLine()) {
            const QList<QByteArray> words = process_.readLine().trimmed().split(' ');
            if (words.size() == 3 && words[0] == "acked") acked[words[1].toInt()] = words[2].toInt();
            if (words.size() == 3 && words[0] == "listening" && words[1] == "on") port = words[2].split(':').value(1).toInt();
        }
    }
    QProcess process_;
};

struct SitesStation {
    QString id;
    QTemporaryDir folder;
    QProcess process;
    std::unique_ptr<SitesSim> sim; // none for the server
    std::vector<int> units;
    QString device(int unit) const { return QStringLiteral("%1U%2").arg(id).arg(unit); }
};

// The processor time a process has used so far, in milliseconds (user and system).
double SitesCpuMs(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray line = f.readAll();
    // The fields after the program's name in parentheses: utime and stime are the 12th and 13th.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return 0;
    return (fields[11].toDouble() + fields[12].toDouble()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

quint16 SitesFreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

void SitesWrite(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(bytes);
}

bool SitesStart(SitesStation &s, bool server)
{
    const QString dir = s.folder.path() + QLatin1Char('/');
    SitesWrite(dir + "_MULTI_", "");
    SitesWrite(dir + "ZarvPro.ini", "[Comm Setting]\r\nCommPort=1\r\nOnLine=1\r\n[System Status]\r\nQuery=0\r\n"
                                    "[Server]\r\nCSMode=S\r\nListenAddress=127.0.0.1\r\nServerPort=" +
                                        QByteArray::number(SitesFreePort()) + "\r\nStationID=" + s.id.toLatin1() + "\r\n");
    QFile::copy(ExeDir + "ZarvPro.dbc", dir + "ZarvPro.dbc");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("STATION_HOME", dir);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("STATION_INSTANCE_SCOPE", QUuid::createUuid().toString(QUuid::Id128));
    env.insert("ASAN_OPTIONS", "detect_leaks=0");
    s.process.setProcessEnvironment(env);
    s.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    s.process.setStandardOutputFile(QProcess::nullDevice());
    s.process.start(QStringLiteral(STATION_KAMUWIN_PATH), {server ? QStringLiteral("/ZQP") : QStringLiteral("/CST")});
    return s.process.waitForStarted(10000);
}

// The stored rows of each reader, and the readers with a record stored more than once.
QMap<QString, long long> SitesRows(StationDb &db, QStringList &twice)
{
    QMap<QString, long long> rows;
    TQuery q(db.Database1.DatabaseName);
    q.SetSQL(QStringLiteral("select device_name, count(*), count(distinct card_no) from trans where trim(card_no) <> '' group by device_name"));
    q.Open();
    for (q.First(); !q.Eof(); q.Next()) {
        const QString device = q.Fields(0).AsString().trimmed();
        rows[device] = q.Fields(1).AsString().toLongLong();
        if (q.Fields(1).AsString() != q.Fields(2).AsString()) twice << device;
    }
    return rows;
}

void BM_CommStations(benchmark::State &state)
{
    const int count = int(state.range(0));
    if (SkipWithoutServer(state)) return;
    const int windowMs = qEnvironmentVariableIntValue("SITES_S") > 0 ? qEnvironmentVariableIntValue("SITES_S") * 1000 : BenchSize(20000, 4000);
    for (auto _ : state) {
        BenchStationDb base(true);
        std::vector<std::unique_ptr<SitesStation>> stations;
        stations.push_back(std::make_unique<SitesStation>());
        stations[0]->id = QStringLiteral("HQ");
        for (int k = 1; k <= count; ++k) {
            auto s = std::make_unique<SitesStation>();
            s->id = QStringLiteral("CS%1").arg(k);
            s->sim = std::make_unique<SitesSim>();
            QStringList units;
            for (int u = 1; u <= kSitesUnits; ++u) {
                s->units.push_back((k - 1) * kSitesUnits + u);
                units << QStringLiteral("%1:OV5500").arg(s->units.back());
            }
            if (!s->sim->start(units)) {
                state.SkipWithError("a simulator did not say where it listens");
                return;
            }
            stations.push_back(std::move(s));
        }
        try {
            TQuery q(base.db->Database1.DatabaseName);
            for (const auto &s : stations)
                for (int unit : s->units) {
                    q.SetSQL(QStringLiteral("insert into rdrmain (Tag_Name, Logical_Point, Controller_Type, Active, Spare3, log_trans, "
                                            "sbar_trans, photo_trans, alarm_trans, Location) values (:t, :u, 'OV5500', :a, :s, :m, :m, :m, :z, 'Hall')"));
                    q.SetParam(QStringLiteral("t"), s->device(unit));
                    q.SetParam(QStringLiteral("u"), QString::number(unit));
                    q.SetParam(QStringLiteral("a"), true);
                    q.SetParam(QStringLiteral("s"), QStringLiteral("127000000001:") + QString::number(s->sim->port));
                    q.SetParam(QStringLiteral("m"), QString(30, QLatin1Char('1')));
                    q.SetParam(QStringLiteral("z"), QString(30, QLatin1Char('0')));
                    q.ExecSQL();
                    q.SetSQL(QStringLiteral("insert into comm_station (device_name, IPAddr, station_id) values (:d, '', :s)"));
                    q.SetParam(QStringLiteral("d"), s->device(unit));
                    q.SetParam(QStringLiteral("s"), s->id);
                    q.ExecSQL();
                }
        } catch (const std::exception &e) {
            state.SkipWithError((std::string("the readers were not stored: ") + e.what()).c_str());
            return;
        }
        base.db->DBIni_Write(QStringLiteral("-"), QStringLiteral("Server"), QStringLiteral("AutoLogin"), QStringLiteral("1"));
        base.db->DBIni_Write(QStringLiteral("-"), QStringLiteral("Server"), QStringLiteral("AutoLoginUser"), QString::fromLatin1(DefaultOperatorID));
        const auto stopAll = [&] {
            for (auto &s : stations) {
                if (s->process.state() == QProcess::NotRunning) continue;
                ::kill(pid_t(s->process.processId()), SIGTERM);
                if (!s->process.waitForFinished(60000)) s->process.kill();
                s->process.waitForFinished(5000);
            }
        };
        for (size_t i = 0; i < stations.size(); ++i)
            if (!SitesStart(*stations[i], i == 0)) {
                stopAll();
                state.SkipWithError("a station program did not start");
                return;
            }
        // Every station polls and stores before the window opens.
        const auto allStoring = [&] {
            for (size_t i = 1; i < stations.size(); ++i)
                if (stations[i]->sim->ackedTotal() < 5) return false;
            return true;
        };
        if (!SitesPumpUntil(allStoring, 120000)) {
            stopAll();
            state.SkipWithError("a communication station stored nothing within two minutes");
            return;
        }
        std::vector<long long> from;
        std::vector<double> cpuFrom;
        for (size_t i = 1; i < stations.size(); ++i) {
            from.push_back(stations[i]->sim->ackedTotal());
            cpuFrom.push_back(SitesCpuMs(stations[i]->process.processId()));
        }
        QElapsedTimer window;
        window.start();
        SitesPumpUntil([] { return false; }, windowMs);
        const double seconds = window.elapsed() / 1000.0;
        double sum = 0, slowest = 1e18, cpuMs = 0;
        long long taken = 0;
        for (size_t i = 1; i < stations.size(); ++i) {
            const long long n = stations[i]->sim->ackedTotal() - from[i - 1];
            const double rate = double(n) / seconds;
            taken += n;
            cpuMs += SitesCpuMs(stations[i]->process.processId()) - cpuFrom[i - 1];
            sum += rate;
            slowest = std::min(slowest, rate);
        }
        // The stations stop, the simulators say what their controllers were told "received"
        // last (they print a change within 50 ms) and stop too, and the communication
        // stations start again without controllers: what a station took before its stop and
        // had not stored yet is stored at its start. Then the rows are compared.
        stopAll();
        SitesPumpUntil([] { return false; }, 300);
        std::map<QString, int> acked;
        for (size_t i = 1; i < stations.size(); ++i) {
            stations[i]->sim->stop();
            for (int unit : stations[i]->units) acked[stations[i]->device(unit)] = stations[i]->sim->acked.value(unit);
        }
        for (size_t i = 0; i < stations.size(); ++i)
            if (!SitesStart(*stations[i], i == 0)) {
                stopAll();
                state.SkipWithError("a station program did not start again");
                return;
            }
        QStringList twice;
        QMap<QString, long long> rows;
        const auto allStored = [&] {
            twice.clear();
            try {
                rows = SitesRows(*base.db, twice);
            } catch (const std::exception &) {
                return false;
            }
            for (const auto &[device, n] : acked)
                if (rows.value(device) != n) return false;
            return true;
        };
        const bool stored = SitesPumpUntil(allStored, 60000);
        stopAll();
        if (!stored || !twice.isEmpty()) {
            QString what;
            for (const auto &[device, n] : acked) what += QStringLiteral(" %1: %2 acknowledged, %3 stored;").arg(device).arg(n).arg(rows.value(device));
            state.SkipWithError(("records lost or stored twice (twice: " + twice.join(' ') + ")" + what).toStdString().c_str());
            return;
        }
        long long total = 0;
        for (long long n : rows) total += n;
        state.counters["records_per_s"] = sum / count;
        state.counters["slowest_per_s"] = slowest;
        state.counters["records_stored"] = double(total);
        state.counters["cpu_ms_per_record"] = taken > 0 ? cpuMs / double(taken) : 0;
    }
}

BENCHMARK(BM_CommStations)->Arg(1)->Arg(3)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

STATION_BENCH_MAIN()
