/*
 * Keeps the input and output points in two fixed arrays and applies the alarm, arm, disarm and
 * acknowledge transitions to them. Points are found by name and numbered from 1, with 0 for not
 * found; one remembered number per array shortens repeated lookups. An empty name marks a free
 * record, which adding relies on and clearing restores. Transitions set the state through one
 * helper, disarming and acknowledging may start a rearm countdown, and an acknowledgement is also
 * passed to the transaction saver.
 */
#include "comm/trans/IORunList.h"

#include "comm/trans/TransRecord.h"
#include "core/Globals.h"
#include "core/Logger.h"
#include "platform/Compat.h"

#include <exception>

namespace {
// Indexed by the state byte, so the order has to follow the state values, with IOArm last.
const char *const StateNames[] = {"NORMAL", "ALARM", "DISARM", "ACK", "ARM"};

QString stateName(quint8 state)
{
    return state <= IOArm ? QString::fromLatin1(StateNames[state]) : QString::number(state);
}

// LastState receives the new state too, so after a transition it does not tell what the state was
// before.
void setState(IOInputRec &rec, quint8 state)
{
    rec.State = state;
    rec.LastState = state;
}

// A remembered number is used only if it is in range and its record still bears the name, so a
// stale one merely costs a scan. A hit at index 4 is remembered and returned as 5. The empty name
// is refused first because it would match a free record.
template <typename Rec, std::size_t N>
int indexOf(const std::array<Rec, N> &recs, int &cache, const QString &name)
{
    if (name.isEmpty()) return 0;
    if (cache >= 1 && cache <= int(N) && recs[cache - 1].Name == name) return cache;
    for (int i = 0; i < int(N); ++i) {
        if (recs[i].Name == name) {
            cache = i + 1;
            return cache;
        }
    }
    return 0;
}

// Leaves name untouched when nothing matches. When two records share a device and point, the lower
// number wins.
template <typename Rec, std::size_t N>
bool findByPoint(const std::array<Rec, N> &recs, QString &name, const QString &device, int pointNo)
{
    if (device.isEmpty() && pointNo == 0) return false;
    for (const Rec &r : recs) {
        if (r.Device == device && r.PointNo == pointNo) {
            name = r.Name;
            return true;
        }
    }
    return false;
}

// Copies rec into the first free record (lowest number whose name is empty), names cut to
// their short-string length; nullptr when every record is used.
template <typename Rec, std::size_t N>
Rec *addTo(std::array<Rec, N> &recs, const Rec &rec)
{
    for (Rec &r : recs) {
        if (!r.Name.isEmpty()) continue;
        // The whole record is copied before its texts are cut; the time zone text differs by
        // record type, so AddInput and AddOutput cut that themselves.
        r = rec;
        r.Name = ShortString(rec.Name, TIORunList::NameLength);
        r.Device = ShortString(rec.Device, TIORunList::NameLength);
        return &r;
    }
    return nullptr;
}
} // namespace

TIORunList::TIORunList(QObject *owner) : QObject(owner)
{
    RearmOn = false;
    InputCache = 0;
    // Needs its own start value, since ClearOutputs, unlike ClearInputs, does not reset it.
    OutputCache = 0;
    ClearAll();
}

TIORunList::~TIORunList() = default;

void TIORunList::ClearAll()
{
    ClearInputs();
    ClearOutputs();
}

void TIORunList::ClearInputs()
{
    inputs_.fill(IOInputRec{});
    InputCache = 0;
}

void TIORunList::ClearOutputs()
{
    // The output cache survives: a cached number is checked against the name before use.
    outputs_.fill(IOOutputRec{});
}

bool TIORunList::AddInput(const IOInputRec &rec)
{
    IOInputRec *slot = addTo(inputs_, rec);
    if (!slot) return false;
    slot->ArmingTZ = ShortString(rec.ArmingTZ, NameLength);
    // A new point starts with no rearm under way, whatever the caller's record carried.
    slot->RearmCountdown = 0;
    slot->RearmPending = false;
    return true;
}

bool TIORunList::AddOutput(const IOOutputRec &rec)
{
    IOOutputRec *slot = addTo(outputs_, rec);
    if (!slot) return false;
    slot->AutoActivationTZ = ShortString(rec.AutoActivationTZ, NameLength);
    return true;
}

// A number out of range yields a shared blank record, so callers can recognise it by the empty
// name.
const IOInputRec &TIORunList::Input(int number) const
{
    static const IOInputRec none;
    return number >= 1 && number <= InputCapacity ? inputs_[number - 1] : none;
}

const IOOutputRec &TIORunList::Output(int number) const
{
    static const IOOutputRec none;
    return number >= 1 && number <= OutputCapacity ? outputs_[number - 1] : none;
}

int TIORunList::IndexOfInput(const QString &name) { return indexOf(inputs_, InputCache, name); }
int TIORunList::IndexOfOutput(const QString &name) { return indexOf(outputs_, OutputCache, name); }

// The pointer leads into the array itself, so changes through it are live, and clearing or
// reloading the list gives that slot other contents.
IOInputRec *TIORunList::inputAt(const QString &name)
{
    const int i = IndexOfInput(name);
    return i ? &inputs_[i - 1] : nullptr;
}

IOOutputRec *TIORunList::outputAt(const QString &name)
{
    const int i = IndexOfOutput(name);
    return i ? &outputs_[i - 1] : nullptr;
}

bool TIORunList::FindInputByPoint(QString &name, const QString &device, int pointNo) const
{
    return findByPoint(inputs_, name, device, pointNo);
}

bool TIORunList::FindOutputByPoint(QString &name, const QString &device, int pointNo) const
{
    return findByPoint(outputs_, name, device, pointNo);
}

// For an unknown name device and pointNo keep the caller's values, so the result must be checked
// first.
bool TIORunList::GetInputPoint(const QString &name, QString &device, int &pointNo)
{
    const IOInputRec *r = inputAt(name);
    if (!r) return false;
    device = r->Device;
    pointNo = r->PointNo;
    return true;
}

bool TIORunList::GetOutputPoint(const QString &name, QString &device, int &pointNo)
{
    const IOOutputRec *r = outputAt(name);
    if (!r) return false;
    device = r->Device;
    pointNo = r->PointNo;
    return true;
}

// An unknown name reads as normal, and InputStateText therefore shows "Normal" for it as well.
quint8 TIORunList::InputState(const QString &name)
{
    const IOInputRec *r = inputAt(name);
    return r ? r->State : quint8(IONormal);
}

void TIORunList::InputStateText(const QString &name, QString &text)
{
    switch (InputState(name)) {
    case IOAlarm: text = QStringLiteral("Alarm"); break;
    case IODisarm: text = QStringLiteral("Disarmed"); break;
    case IOAck: text = QStringLiteral("Acknowledged"); break;
    case IOArm: text = QStringLiteral("Armed"); break;
    default: text = QStringLiteral("Normal"); break;
    }
}

quint8 TIORunList::FGetOutputPhysicalState(const QString &name)
{
    try {
        const IOOutputRec *r = outputAt(name);
        return r ? r->PhysicalState : quint8(IOOutputOff);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<IOR.FGetOutputPhysicalState>") + QString::fromLocal8Bit(e.what()));
        return IOOutputOff;
    }
}

void TIORunList::OutputStateText(const QString &name, QString &text)
{
    text = FGetOutputPhysicalState(name) != IOOutputOn ? QStringLiteral("Off") : QStringLiteral("On");
}

quint8 TIORunList::SetInputAlarm(const QString &name, quint8 state)
{
    DText(10, QStringLiteral("io.SetAlarm: ") + name + QStringLiteral("  status=") + QString::number(state));
    const int i = IndexOfInput(name);
    if (!i) return IORefused;
    DText(10, QStringLiteral("io.SetAlarm - Found ") + QString::number(i));
    IOInputRec &r = inputs_[i - 1];
    if (state == IONormal || state > IOArm) {
        // Back to normal is allowed whatever the operation mode, so a point can always be reset.
        setState(r, IONormal);
        r.AlarmMarkA = r.AlarmMarkB = 1;
        return IODone;
    }
    // Without AlarmMode a point accepts only the reset to normal handled above.
    if (!r.AlarmMode) return IORefused;
    setState(r, state);
    // Going into alarm zeroes both marks and has its own result, given even when the point was
    // already in alarm; the other states set the marks back to 1.
    if (state == IOAlarm) {
        r.AlarmMarkA = r.AlarmMarkB = 0;
        return IOWentAlarm;
    }
    r.AlarmMarkA = r.AlarmMarkB = 1;
    return IODone;
}

// A repeated call restarts the countdown from the full RearmSeconds. With RearmOn off, a countdown
// already pending is left as it is.
void TIORunList::startRearm(IOInputRec &rec) const
{
    if (!RearmOn) return;
    rec.RearmPending = true;
    rec.RearmCountdown = qint32(RearmSeconds);
}

quint8 TIORunList::ArmInput(const QString &name)
{
    const int i = IndexOfInput(name);
    DText(10, QStringLiteral("arminput.dev=") + name + QStringLiteral("  idx=") + QString::number(i));
    if (!i) return IORefused;
    IOInputRec &r = inputs_[i - 1];
    DText(10, QStringLiteral("arminput.state is ") + stateName(r.State));
    // Arming by hand cancels a pending rearm. An acknowledged point is refused just like one in
    // alarm; it has to be disarmed or set to normal first.
    switch (r.State) {
    case IONormal:
    case IODisarm:
        setState(r, IOArm);
        r.RearmCountdown = 0;
        r.RearmPending = false;
        return IODone;
    case IOArm:
        return IODone;
    default: // an alarm must be dealt with before the point is armed again
        return IORefused;
    }
}

quint8 TIORunList::DisarmInput(const QString &name)
{
    IOInputRec *r = inputAt(name);
    if (!r) return IORefused;
    if (r->State != IONormal) DText(10, QStringLiteral("darminput.state is ") + stateName(r->State));
    // Outside the CommStationRole an alarm has to be acknowledged before the point can be
    // disarmed.
    if (r->State == IOAlarm && !CommStationRole) return IORefused;
    setState(*r, IODisarm);
    startRearm(*r);
    return IODone;
}

quint8 TIORunList::AckInput(const QString &name)
{
    IOInputRec *r = inputAt(name);
    if (!r) return IORefused;
    // A second acknowledgement succeeds without another log event or a restarted countdown.
    if (r->State == IOAck) return IODone;
    if (r->State != IOAlarm) return IORefused;
    setState(*r, IOAck);
    if (r->AckMark == 1) {
        r->AckMark = 2;
        r->AckCounter = 0;
    }
    startRearm(*r);
    // Comes after the state change, and LogInputEvent catches standard exceptions, so such a
    // failure in saving does not undo the acknowledgement.
    LogInputEvent(name, QLatin1Char('g'));
    return IODone;
}

// Both state fields change together, so FGetOutputPhysicalState reports the new value at once. An
// unknown name changes nothing, and the result is 3 either way.
quint8 TIORunList::SetOutputState(const QString &name, quint8 state)
{
    if (IOOutputRec *r = outputAt(name)) {
        r->State = state;
        r->PhysicalState = state;
    }
    return 3;
}

bool TIORunList::InputOnNotify(const QString &) { return false; }
bool TIORunList::InputOffNotify(const QString &) { return false; }

void TIORunList::LogInputEvent(const QString &name, QChar code)
{
    try {
        // Calling an empty std::function would throw, so a list without a saver just logs the
        // point's name.
        if (!saveTrans_) {
            DText(999, QStringLiteral("<IOR.LogInputEvent> no transaction saver for ") + name);
            return;
        }
        saveTrans_(0, QStringLiteral("InputName"), MakePointEvent(name, code), false, TransModePoint);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<IOR.LogInputEvent>") + QString::fromLocal8Bit(e.what()));
    }
}
