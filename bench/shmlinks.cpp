// Companion-library requests answered by the action timer's shared-view pass, driven
// directly (one request written, one pass, the answer checked), against the bare work of
// the view itself: the same request written, read back up to its end and answered.

#include "BenchSupport.h"

#include "comm/commands/UserCommands.h"
#include "core/IniSettings.h"
#include "net/shm/CompanionViews.h"
#include "net/shm/ShmLinks.h"
#include "platform/SharedMemoryView.h"

#include <cstring>

namespace {
const QByteArray Request = "001CZpartner-own-txt004711tail";

// The controller takes a command that names a card; the wire is out of this measure.
class CardCommandTaken : public TCommandSender {
public:
    bool Send_Command(quint8, const TReaderTarget &, const TSendCommandArgs &args) override { return !args.FromCard.isEmpty(); }
};

struct BenchView {
    BenchView()
    {
        name = QStringLiteral("stationbench.%1").arg(QCoreApplication::applicationPid());
        ok = view.Create(name, CompanionViewSize);
    }
    ~BenchView() { UnlinkCompanionView(name.toLatin1().constData()); }
    void put() { std::memcpy(view.data(), Request.constData(), std::size_t(Request.size()) + 1); }
    QString name;
    SharedMemoryView view;
    bool ok = false;
};

void BM_DllRequestsByPoll(benchmark::State &state)
{
    BenchView v;
    if (!v.ok) return state.SkipWithError("no shared view");
    StationDb db;
    TShmLinks links(db);
    links.InterChange = &v.view;
    CardCommandTaken commands;
    links.Commands = &commands;
    IniCfg.Options.UseZwinDLL = true;
    StdEdition = true;
    for (auto _ : state) {
        v.put();
        links.Poll();
        if (v.view.data()[3] != 'O') state.SkipWithError("request not answered");
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_BareViewReadWrite(benchmark::State &state)
{
    BenchView v;
    if (!v.ok) return state.SkipWithError("no shared view");
    for (auto _ : state) {
        v.put();
        const QByteArray text = ReadViewText(&v.view);
        WriteView(&v.view, "_ZWOK" + text.mid(5));
        benchmark::DoNotOptimize(v.view.data()[3]);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_DllRequestsByPoll);
BENCHMARK(BM_BareViewReadWrite);
} // namespace

STATION_BENCH_MAIN()
