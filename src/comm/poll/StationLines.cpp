/*
 * Gives converters a polling line of their own beside the first line, so that one converter's
 * waits need not hold up another's. Arrange reads the first driver's scan list, marks lines that
 * are no longer wanted as retired and builds the new ones, each with its own driver, link, engine
 * and journal. StepOthers then drives the further engines, and dropRested erases a retired line
 * once it has nothing under way. The Serves callbacks divide the converters: the first engine
 * leaves alone each address found in others_, retired or not, so a converter goes back to it only
 * after its line is erased.
 */
#include "comm/poll/StationLines.h"

#include "comm/trans/TransJournal.h"
#include "comm/wire/DeviceScanList.h"
#include "comm/wire/OVRACommDrv.h"
#include "comm/wire/TcpLink.h"
#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/Logger.h"
#include "platform/GuardedPath.h"
#include "platform/Paths.h"

#include <QDir>
#include <QMap>

// The match is case-sensitive after trimming: "OV8000" passes, "OV9000" and "0L" types do not.
bool PlainlyPolledType(const QString &controllerType)
{
    const QString t = controllerType.trimmed();
    return t.startsWith(QLatin1String("OV")) && t != QLatin1String("OV9000");
}

struct TStationLines::TLine {
    QString address;
    TOVRACommDrv *drv = nullptr;
    TTcpLink *link = nullptr;
    std::unique_ptr<TCommEngine> engine;
    // The converter no longer has a line of its own: the line ends once it rests.
    bool retired = false;
    ~TLine()
    {
        // The engine works on the driver and the link, so it must go before them. Left to the
        // member's own destruction it would outlive both. The link lets go of the driver before
        // either is deleted.
        engine.reset();
        if (link) link->UseLine(nullptr);
        delete link;
        delete drv;
    }
};

TStationLines::TStationLines(TCommEngine &first, TOVRACommDrv &firstDrv, QObject *owner,
                             std::function<std::unique_ptr<TCommEngine>(TOVRACommDrv &)> makeEngine)
    : first_(first), firstDrv_(firstDrv), owner_(owner), makeEngine_(std::move(makeEngine))
{
}

TStationLines::~TStationLines()
{
    // Both callbacks capture this object, and the first engine lives on after it.
    first_.Serves = nullptr;
    first_.OtherLinesAtRest = nullptr;
    others_.clear();
}

// Index 0 is the first line and 2 is others_[1]. The range is not checked, and an index may mean
// another line once dropRested has erased one.
TCommEngine &TStationLines::Engine(int i) { return i == 0 ? first_ : *others_[size_t(i - 1)]->engine; }

QStringList TStationLines::Addresses() const
{
    QStringList out;
    for (const auto &l : others_)
        if (!l->retired) out << l->address;
    return out;
}

QStringList TStationLines::JournalPaths() const
{
    QStringList out{first_.Journal.Path()};
    // Retired lines are included, unlike in Addresses, because their journals are still in use.
    for (const auto &l : others_) out << l->engine->Journal.Path();
    return out;
}

TStationLines::TLine *TStationLines::find(const QString &address)
{
    // Compares exactly, so the caller passes a trimmed address; retired lines are found too.
    for (auto &l : others_)
        if (l->address == address) return l.get();
    return nullptr;
}

bool TStationLines::held(const QString &address) const
{
    const QString a = address.trimmed();
    for (const auto &l : others_)
        if (l->address == a) return true;
    return false;
}

void TStationLines::Arrange()
{
    const TDeviceScanList &list = firstDrv_.ScanList();
    // Converters in the order of the list, and whether each has only plainly polled
    // controllers on it.
    QStringList order;
    // One controller that is not plainly polled, or is linked by modem, keeps its whole converter
    // on the first line. With A, B, C and B again in the list, the second B being an OV9000, the
    // order is A, B, C and only C gets a line: A is first and B is mixed.
    QMap<QString, bool> plain;
    for (int i = 1; i <= list.GetCount(); ++i) {
        const QString a = list.AddressOf(i).trimmed();
        if (a.isEmpty()) continue;
        const QString name = list.NameOf(i);
        const bool mine = PlainlyPolledType(list.GetControllerType(name)) && list.IsModemLinked(name) == 0;
        if (!plain.contains(a)) {
            order << a;
            plain[a] = mine;
        } else if (!mine) {
            plain[a] = false;
        }
    }
    QStringList wanted;
    // Where this is false the wanted list stays empty, so all further lines retire.
    const bool ownPolling = !(NetEdition && StationRole == QLatin1String("C")) && !MiniSvrOn;
    if (ownPolling) {
        // The first converter of the list stays with the first line.
        for (qsizetype i = 1; i < order.size(); ++i)
            if (plain.value(order.at(i))) wanted << order.at(i);
    }
    // A retired line whose converter is wanted again before it was erased is taken back into use
    // here, and the loop below then finds it and builds no second one.
    for (auto &l : others_) l->retired = !wanted.contains(l->address);
    for (const QString &a : std::as_const(wanted)) {
        if (find(a)) continue;
        // The first line is in an exchange with this converter: the converter stays its own
        // until the next arrangement, never two lines at one converter.
        const bool firstThere = first_.CurrentReader.Address.trimmed() == a &&
                                (first_.CycleUnderWay() || first_.Line.Owner != TLineOwner::None || first_.Command.Pending || first_.Command.Running);
        if (firstThere) continue;
        const QString journal = GuardedJoin(ExeDir, LineJournalName(a));
        if (journal.isEmpty()) {
            DText(0, QStringLiteral("The converter ") + a + QStringLiteral(" is polled on the first line: no journal of its own can be named."));
            continue;
        }
        auto l = std::make_unique<TLine>();
        l->address = a;
        l->drv = new TOVRACommDrv(owner_);
        l->drv->ShareScanList(&firstDrv_.ScanList());
        // From "TRANS_x.JNL" this leaves "_x", giving "POLL_x.TMP". The drivers share one TmpPath,
        // so their file names must differ.
        const QString coded = LineJournalName(a).mid(5).chopped(4); // "_" + the coded address
        l->drv->PollFileName = QStringLiteral("POLL") + coded + QStringLiteral(".TMP");
        l->drv->UserCommFileName = QStringLiteral("USER") + coded + QStringLiteral(".TMP");
        l->link = new TTcpLink(l->drv, owner_);
        l->engine = makeEngine_(*l->drv);
        l->engine->UseLink(l->link);
        l->engine->Journal = TTransJournal(journal);
        l->engine->StationWide = false;
        // The raw pointer stays good when others_ moves its elements, as the line itself is on the
        // heap, and the callback belongs to an engine that the line owns.
        l->engine->Serves = [line = l.get()](const QString &address) { return !line->retired && address.trimmed() == line->address; };
        l->engine->State = TLineState::Start;
        others_.push_back(std::move(l));
    }
    // What each further line asks of the station goes where the first line's does; its
    // driver takes the first driver's settings.
    for (auto &l : others_) {
        // Copied anew at each arrangement, so a later change to the first line's hooks or driver
        // settings reaches the others at the next Arrange. The socket hooks must be cleared after
        // this copy, which would bring them back.
        l->engine->Hooks = first_.Hooks;
        // Its socket is its own link's, never the first line's.
        l->engine->Hooks.IPSocketActive = nullptr;
        l->engine->Hooks.IPSocketHost = nullptr;
        l->engine->Hooks.IPSocketClose = nullptr;
        l->engine->Hooks.IPSocketOpen = nullptr;
        l->engine->DialerVisible = first_.DialerVisible;
        TOVRACommDrv &d = *l->drv;
        d.TmpPath = firstDrv_.TmpPath;
        d.Communicator_Type = firstDrv_.Communicator_Type;
        d.MaxSwitchBusWaitCount = firstDrv_.MaxSwitchBusWaitCount;
        d.TimeOutReload = firstDrv_.TimeOutReload;
        d.QAPollOn = firstDrv_.QAPollOn;
        d.SpeedTransOn = firstDrv_.SpeedTransOn;
        d.LogCommIn = firstDrv_.LogCommIn;
        d.LogGoOut = firstDrv_.LogGoOut;
    }
    // Comes before the callbacks are set, so that they are removed when the last further line has
    // just gone.
    dropRested();
    if (others_.empty()) {
        first_.Serves = nullptr;
        first_.OtherLinesAtRest = nullptr;
    } else {
        first_.Serves = [this](const QString &address) { return !held(address); };
        first_.OtherLinesAtRest = [this] { return OthersAtRest(); };
    }
    if (!others_.empty()) DText(10, QStringLiteral("Lines of their own: ") + Addresses().join(QLatin1String(", ")));
}

void TStationLines::dropRested()
{
    // StepOthers is walking others_, and an erase would invalidate its iterator. It calls here
    // again after its loop.
    if (stepping_) return;
    for (auto it = others_.begin(); it != others_.end();) {
        TCommEngine &e = *(*it)->engine;
        // A line with a tick, cycle, line owner or command still open is kept, and tried again at
        // the next call.
        if ((*it)->retired && !e.CommBusy && !e.CycleUnderWay() && e.Line.Owner == TLineOwner::None && !e.Command.Pending && !e.Command.Running)
            it = others_.erase(it);
        else
            ++it;
    }
}

void TStationLines::ReplayJournals()
{
    // The first line's own journal is not replayed here.
    for (auto &l : others_) l->engine->ReplayJournal();
    // A line's journal whose converter has no line now: the first line hands it on.
    const QStringList files = QDir(ExeDir).entryList({QStringLiteral("TRANS_*.JNL")}, QDir::Files);
    for (const QString &name : files) {
        const QString address = AddressOfLineJournal(name);
        if (address.isEmpty() || find(address)) continue;
        const QString path = GuardedJoin(ExeDir, name);
        if (path.isEmpty()) continue;
        // The first engine replays whatever its Journal names, so the stray file is put in its
        // place for one call and its own journal is set back afterwards.
        const TTransJournal own = first_.Journal;
        first_.Journal = TTransJournal(path);
        const bool all = first_.ReplayJournal();
        first_.Journal = own;
        DText(999, QStringLiteral("Journal of a converter without a line of its own handed on: ") + name +
                       (all ? QString() : QStringLiteral(" (records are left in it)")));
    }
}

void TStationLines::StepOthers()
{
    if (others_.empty()) return;
    stepping_ = true;
    for (auto &l : others_) {
        l->engine->CommTimerTimer();
        // Told after each engine's tick, not once for the round, so what was held during one
        // line's tick need not wait for the others.
        if (TickEnded) TickEnded();
    }
    stepping_ = false;
    dropRested();
}

bool TStationLines::OthersAtRest() const
{
    // With no further lines the answer is true.
    for (const auto &l : others_)
        if (!l->engine->AtRestOff()) return false;
    return true;
}

bool TStationLines::AnyInTick() const
{
    if (first_.CommBusy) return true;
    for (const auto &l : others_)
        if (l->engine->CommBusy) return true;
    return false;
}

quint64 TStationLines::Steps() const
{
    quint64 n = first_.Steps;
    // Counts the lines there are now, so the sum drops when one is erased: 100 + 40 becomes 100.
    for (const auto &l : others_) n += l->engine->Steps;
    return n;
}

void TStationLines::SetAbortFlag(bool on)
{
    // Reaches the further drivers, retired ones included; the first driver's flag is left as it
    // is.
    for (auto &l : others_) l->drv->SetAbortFlag(on);
}
