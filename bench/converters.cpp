// Records a station stores from the controllers behind one LAN converter against four: the
// station's real communication side (driver, TCP link, engine, timers, transaction store) on
// a station database of either kind polls eight controllers on 127.0.0.1, all behind one
// converter or two behind each of four (the simulated site on a thread of its own). Units are
// numbered so that the scan list, in logical-point order, turns to another converter at every
// slot when there are four. Every controller always has a batch of records to give.
//
// BM_ConverterRecords/<converters>/<server>, counters:
//   records_per_s    records acknowledged to the controllers per second over the window
//   polls_per_s      poll frames the controllers received per second
//   connections      connections the converters took in the window (all of them)
//   records_acked    records the controllers had acknowledged by the end, the stop included
//   records_stored   rows in the transaction tables at the end: "Trans" and, on the local
//                    database, the table of each day the run began on or passed (a change of
//                    day moves the rows of the day before out of "Trans")
//   left_at_stop     records the stop left to the next start (unmarked in a line's journal,
//                    or set aside): a station on the same folder is then started with polling
//                    off, as the program's next start would, before the rows are counted
//   steps_per_poll   steps of the lines' engines (ticks of the 50 ms timer that stepped a state)
//                    per poll
//   lines            the station's lines: the first, and one per further converter
//   cycle_ms         milliseconds from one poll to the next (1000 / polls_per_s)
//   reply_ms         of those, the milliseconds the frames of one cycle (status query, poll,
//                    acknowledgement) waited for the controllers' first answering bytes; the
//                    rest of cycle_ms is the engine's own: its steps and the gaps between them
// The window is CONVERTERS_S seconds (20 unless set; 3 with STATION_BENCH_SMALL). A run in
// which nothing was acknowledged, or that stored fewer records than were acknowledged, fails.
//
// Measured on the build machine (-O0 build, 8 cores shared with other work, 10 s windows, one
// run each; the figures are set by the engine's 50 ms steps, not by its CPU): one converter
// 1.50 polls/s and 7.5 records/s on either kind of database. Four converters on one line (every
// converter kept connected between its turns): 1.50 polls/s, 7.5 (local) and 7.0 (server)
// records/s. Four converters, each after the first on a line of its own stepped by the same
// timer: 5.8 and 6.1 polls/s, 28.0 (local) and 30.9 (server) records/s, every acknowledged
// record stored. A cycle still takes about 13 engine steps of 50 ms (start, bus switch and its
// answer, status query and its answer, poll, its reply, checksum, acknowledgement and its echo,
// one step per record handed on, idle); the controllers' answers took 0.6 to 2 ms of it.
// steps_per_poll counts the steps of every line; lines is the number of lines.

#include "BenchPump.h"
#include "BenchSupport.h"

#include "SimBus.h"
#include "SimTransport.h"

#include "comm/poll/CommStation.h"
#include "comm/poll/StationLines.h"
#include "comm/trans/IORunList.h"
#include "comm/trans/TransDayTables.h"
#include "comm/trans/TransJournal.h"
#include "comm/trans/TransSaver.h"
#include "comm/wire/CommTrafficLog.h"
#include "comm/wire/OVRACommDrv.h"
#include "comm/wire/PollState.h"
#include "core/IniSettings.h"
#include "platform/Clock.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr int kConvUnits = 8;
constexpr int kConvBatch = 5;

// The converters and their controllers, refilled with a batch once the last was acknowledged.
class ConvSite : public QObject {
public:
    explicit ConvSite(int converters) : converters_(converters) {}
    int converterOf(int unit) const { return (unit - 1) % converters_; }
    void build()
    {
        for (int c = 0; c < converters_; ++c) {
            auto *bus = new TSimBus(this);
            auto *tcp = new TSimTcp(bus, 0, this);
            buses_.push_back(bus);
            tcps_.push_back(tcp);
            ports.push_back(tcp->Port());
        }
        for (int unit = 1; unit <= kConvUnits; ++unit) buses_[size_t(converterOf(unit))]->AddController(unit, QStringLiteral("OV5500"));
        added_.assign(kConvUnits, 0);
        framesSeen_.assign(kConvUnits, 0);
        auto *sampler = new QTimer(this);
        sampler->setInterval(5);
        connect(sampler, &QTimer::timeout, this, [this] { sample(); });
        sampler->start();
    }
    struct Figures {
        long long acked = 0, polls = 0, connections = 0;
    };
    Figures figures()
    {
        std::lock_guard<std::mutex> g(mutex_);
        return figures_;
    }
    std::vector<quint16> ports;

private:
    void sample()
    {
        Figures f;
        for (int unit = 1; unit <= kConvUnits; ++unit) {
            TSimController *ctl = buses_[size_t(converterOf(unit))]->Controller(unit);
            const size_t i = size_t(unit - 1);
            for (qsizetype k = framesSeen_[i]; k < ctl->ReceivedFrames.size(); ++k) {
                const QByteArray cmd = ctl->ReceivedFrames[k].mid(1, 2);
                if (cmd == "DL" || cmd == "DB" || cmd == "QA" || cmd == "QR") ++polls_;
            }
            framesSeen_[i] = ctl->ReceivedFrames.size();
            if (ctl->PendingRecords() == 0 && ctl->OutstandingRecords() == 0) {
                for (int k = 0; k < kConvBatch; ++k)
                    ctl->AddRecord(TSimController::MakeRecord(QDateTime::currentDateTime(), QByteArray::number(100000 + (serial_++ % 900000)), '0'));
                added_[i] += kConvBatch;
            }
            f.acked += added_[i] - ctl->PendingRecords() - ctl->OutstandingRecords();
        }
        for (TSimTcp *t : tcps_) f.connections += t->Accepted();
        f.polls = polls_;
        std::lock_guard<std::mutex> g(mutex_);
        figures_ = f;
    }

    int converters_;
    std::vector<TSimBus *> buses_;
    std::vector<TSimTcp *> tcps_;
    std::vector<long long> added_;
    std::vector<qsizetype> framesSeen_;
    long long polls_ = 0;
    int serial_ = 0;
    Figures figures_;
    std::mutex mutex_;
};

// When each frame left and when the first bytes after it came: the time the controllers took
// to answer, set against the time a cycle takes.
struct ConvReplyClock {
    QElapsedTimer clock;
    qint64 sentNs = -1;
    qint64 waitedNs = 0;
    void sent() { sentNs = clock.nsecsElapsed(); }
    void arrived()
    {
        if (sentNs < 0) return;
        waitedNs += clock.nsecsElapsed() - sentNs;
        sentNs = -1;
    }
};

// Records the stop left unstored for the next start: unmarked in a line's journal, or set
// aside for a replay.
int ConvLeftForNextStart()
{
    int n = TTransSaver::SetAsideRecordCount();
    for (const QString &name : QDir(ExeDir).entryList({QStringLiteral("TRANS*.JNL")}, QDir::Files))
        n += int(TTransJournal(ExeDir + name).Pending().size());
    return n;
}

// Rows of the transaction tables of the days from `first` to today: on the local database a
// change of day during the run moves the rows of the day before from "Trans" to that day's
// table. -1 when a table cannot be counted.
qint64 ConvStoredRecords(StationDb &db, bool server, const QDate &first)
{
    QStringList names{TTransDayTables::CurrentName()};
    if (!server) {
        TTransDayTables tables(db);
        for (QDate d = first; d.isValid() && d < Date(); d = d.addDays(1))
            if (tables.TableExists(TTransDayTables::DatedName(d))) names << TTransDayTables::DatedName(d);
    }
    qint64 n = 0;
    for (const QString &name : std::as_const(names)) {
        QSqlQuery q(db.Database1.Handle());
        if (!q.exec(QStringLiteral("select count(*) from ") + name) || !q.next()) return -1;
        n += q.value(0).toLongLong();
    }
    return n;
}

void BM_ConverterRecords(benchmark::State &state)
{
    const int converters = int(state.range(0));
    const bool server = state.range(1) == 1;
    if (server && SkipWithoutServer(state)) return;
    for (auto _ : state) {
        BenchStationDb base(server);
        IniCfg = TIniSettings{};
        DebugLevel = 0;
        ResetPollState();
        ClosingFlag = false;

        QThread simThread;
        simThread.start();
        auto *site = new ConvSite(converters);
        site->moveToThread(&simThread);
        QMetaObject::invokeMethod(site, [site] { site->build(); }, Qt::BlockingQueuedConnection);
        {
            QSqlDatabase h = base.db->Database1.Handle();
            QSqlQuery q(h);
            h.transaction();
            q.prepare(QStringLiteral("insert into rdrmain (Tag_Name, Logical_Point, Controller_Type, Active, Spare3, log_trans, "
                                     "sbar_trans, photo_trans, alarm_trans, Location) values (?, ?, 'OV5500', ?, ?, ?, ?, ?, ?, 'Hall')"));
            for (int unit = 1; unit <= kConvUnits; ++unit) {
                q.addBindValue(QStringLiteral("U%1").arg(unit, 2, 10, QLatin1Char('0')));
                q.addBindValue(QString::number(unit));
                q.addBindValue(true);
                q.addBindValue(QStringLiteral("127000000001:%1").arg(site->ports[size_t(site->converterOf(unit))]));
                q.addBindValue(QString(30, QLatin1Char('1')));
                q.addBindValue(QString(30, QLatin1Char('1')));
                q.addBindValue(QString(30, QLatin1Char('0')));
                q.addBindValue(QString(30, QLatin1Char('0')));
                if (!q.exec()) {
                    state.SkipWithError("the reader rows could not be made");
                    break;
                }
            }
            h.commit();
        }
        if (!server) TTransDayTables(*base.db).PrepareTransTable();

        TIORunList io;
        QObject owner;
        bool failed = false;
        bool rested = false;
        long long windowAcked = 0;
        const QDate firstDay = Date();
        // Outlives the station, whose driver calls it.
        ConvReplyClock replies;
        replies.clock.start();
        {
            TCommStation comm(*base.db, &io, &owner);
            comm.CommDrv1().TmpPath = ExeDir;
            comm.BuildScanList();
            ScanningOn = true;
            TOVRACommDrv &drv = comm.CommDrv1();
            // Each frame handed to the link shows in the driver's traffic record, emptied as
            // it is read so that it never grows.
            TCommTrafficLog &traffic = drv.TrafficLog();
            traffic.SetEnabled(true);
            traffic.changed = [&replies, &traffic, emptying = false]() mutable {
                if (emptying || traffic.Out().isEmpty()) return;
                replies.sent();
                emptying = true;
                traffic.Clear();
                emptying = false;
            };
            drv.RxArrived = [&replies, next = drv.RxArrived] {
                replies.arrived();
                if (next) next();
            };
            comm.Start();
            // The first turn meets every controller for the first time.
            BenchPumpUntil([] { return false; }, 2000);
            const ConvSite::Figures f0 = site->figures();
            const quint64 steps0 = comm.Lines().Steps();
            const qint64 waited0 = replies.waitedNs;
            QElapsedTimer window;
            window.start();
            const qint64 ms = qEnvironmentVariableIsSet("CONVERTERS_S") ? qEnvironmentVariableIntValue("CONVERTERS_S") * 1000
                                                                       : BenchSize<qint64>(20000, 3000);
            BenchPumpUntil([] { return false; }, ms);
            const ConvSite::Figures f1 = site->figures();
            const double seconds = double(window.elapsed()) / 1000.0;
            windowAcked = f1.acked - f0.acked;
            state.counters["records_per_s"] = double(windowAcked) / seconds;
            state.counters["polls_per_s"] = double(f1.polls - f0.polls) / seconds;
            state.counters["connections"] = double(f1.connections - f0.connections);
            state.counters["lines"] = double(comm.Lines().Count());
            const double polls = double(f1.polls - f0.polls);
            if (polls > 0) {
                state.counters["steps_per_poll"] = double(comm.Lines().Steps() - steps0) / polls;
                state.counters["cycle_ms"] = seconds * 1000.0 / polls;
                state.counters["reply_ms"] = double(replies.waitedNs - waited0) / 1e6 / polls;
            }
            ScanningOn = false;
            rested = comm.StopInOrder(15000, 1500);
        }
        // What the stop left to the next start (a line's journal, a set-aside file) is handed
        // on by a start of a station on the same folder with polling off, as the program's
        // next start would.
        const int left = ConvLeftForNextStart();
        state.counters["left_at_stop"] = left;
        if (left > 0) {
            ClosingFlag = false;
            TCommStation again(*base.db, &io, &owner);
            again.CommDrv1().TmpPath = ExeDir;
            again.BuildScanList();
            again.Start();
            again.StopInOrder(15000, 1500);
        }
        const double stored = double(ConvStoredRecords(*base.db, server, firstDay));
        state.counters["records_stored"] = stored;
        const ConvSite::Figures end = site->figures();
        state.counters["records_acked"] = double(end.acked);
        if (windowAcked == 0) {
            state.SkipWithError("no record was acknowledged in the window");
            failed = true;
        } else if (stored < double(end.acked)) {
            const std::string text = "records acknowledged to the controllers were not stored: " + std::to_string(end.acked) +
                                     " acknowledged, " + std::to_string(qint64(stored)) + " stored, " + std::to_string(ConvLeftForNextStart()) +
                                     " still left for a start" + (rested ? "" : ", the stop did not bring the lines to rest");
            state.SkipWithError(text.c_str());
            failed = true;
        }
        QMetaObject::invokeMethod(site, [site] { delete site; }, Qt::BlockingQueuedConnection);
        simThread.quit();
        simThread.wait();
        if (failed) break;
    }
}

} // namespace

BENCHMARK(BM_ConverterRecords)->Args({1, 0})->Args({4, 0})->Args({1, 1})->Args({4, 1})->ArgNames({"converters", "server"})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

STATION_BENCH_MAIN()
