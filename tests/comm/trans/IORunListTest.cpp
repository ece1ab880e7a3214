/*
 * Exercises the list that keeps the current state of input and output points in memory. A table of
 * transitions runs one operation from a given state and checks the result code, the new state and
 * the recorded event. The remaining tests cover lookup by name and by device point, the remembered
 * index of the last hit, capacity, name length, tracing and ownership. Points are numbered from 1,
 * and 0 means not found, so a failed lookup can still be passed to Input and gives a blank record.
 * The cached index, role flag and debug level are shared state that influences several operations.
 */
#include "TestSupport.h"

#include "comm/trans/IORunList.h"
#include "core/Globals.h"

#include <QPointer>

namespace {

// Sets State and LastState together, because the operations under test keep them equal. Without a
// device the point number stays 0, just as in an unused record.
IOInputRec input(const QString &name, quint8 state = IONormal, bool alarmMode = true, const QString &device = QString(),
                 int pointNo = 0)
{
    IOInputRec r;
    r.Name = name;
    r.State = r.LastState = state;
    r.AlarmMode = alarmMode;
    r.Device = device;
    r.PointNo = pointNo;
    return r;
}

IOOutputRec output(const QString &name, const QString &device = QString(), int pointNo = 0)
{
    IOOutputRec r;
    r.Name = name;
    r.Device = device;
    r.PointNo = pointNo;
    return r;
}

// The order must match the ops array in PrintTo, which is indexed by the enum value.
enum class Op { Arm, Disarm, Ack, SetAlarm };

// One row of the transition table: starting state and conditions first, then the operation, then
// the expected result code and final state. arg matters for SetAlarm alone; the other rows pass 0.
struct TransitionCase {
    quint8 from;
    bool alarmMode;
    bool commStation;
    Op op;
    quint8 arg; // state for SetAlarm
    quint8 result;
    quint8 to;
};

// GoogleTest finds this overload by argument type and uses it to describe the parameter, so a
// failing row appears as words instead of raw bytes.
void PrintTo(const TransitionCase &c, std::ostream *os)
{
    static const char *ops[] = {"Arm", "Disarm", "Ack", "SetAlarm"};
    *os << "from " << int(c.from) << (c.alarmMode ? " alarm-mode " : " plain ") << (c.commStation ? "comm-station " : "")
        << ops[int(c.op)] << "(" << int(c.arg) << ")";
}

class InputTransitionTest : public ::testing::TestWithParam<TransitionCase> {
protected:
    // CommStationRole is a global that the test body overwrites with the value from its row, so it
    // is saved here and put back afterwards.
    void SetUp() override { savedRole_ = CommStationRole; }
    void TearDown() override { CommStationRole = savedRole_; }
    TempProgramFolder folder;
    bool savedRole_ = false;
};

TEST_P(InputTransitionTest, StateAndResult)
{
    const TransitionCase &c = GetParam();
    CommStationRole = c.commStation;
    TIORunList list;
    int events = 0;
    // Counts the recorded events. The body expects exactly one when an alarm is acknowledged and
    // none otherwise, so acknowledging IOAck again succeeds without a second record.
    list.SetSaveTrans([&](int, const QString &, const QString &, bool, quint8) { ++events; });
    ASSERT_TRUE(list.AddInput(input(QStringLiteral("IN1"), c.from, c.alarmMode)));
    const QString n = QStringLiteral("IN1");
    // The result starts at 0 and is then set by whichever operation the row names.
    quint8 r = 0;
    switch (c.op) {
    case Op::Arm: r = list.ArmInput(n); break;
    case Op::Disarm: r = list.DisarmInput(n); break;
    case Op::Ack: r = list.AckInput(n); break;
    case Op::SetAlarm: r = list.SetInputAlarm(n, c.arg); break;
    }
    EXPECT_EQ(r, c.result);
    const IOInputRec &rec = list.Input(1);
    EXPECT_EQ(rec.State, c.to);
    EXPECT_EQ(rec.LastState, c.to) << "State and LastState move together";
    // Only a real acknowledgement of an alarm records the "g" transaction.
    EXPECT_EQ(events, (c.op == Op::Ack && c.from == IOAlarm) ? 1 : 0);
    // An accepted SetInputAlarm sets both marks: 0 when the point ends in alarm, 1 in any other
    // state. Arg 7 or 255 ends in IONormal, so the marks are 1. Refused calls are left out, since
    // they have no new state to mark.
    if (c.op == Op::SetAlarm && c.result != IORefused) {
        const quint8 mark = c.to == IOAlarm ? 0 : 1;
        EXPECT_EQ(rec.AlarmMarkA, mark);
        EXPECT_EQ(rec.AlarmMarkB, mark);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, InputTransitionTest, ::testing::Values(
    // arming only from NORMAL or DISARM
    TransitionCase{IONormal, true, false, Op::Arm, 0, IODone, IOArm},
    TransitionCase{IODisarm, true, false, Op::Arm, 0, IODone, IOArm},
    TransitionCase{IOArm,    true, false, Op::Arm, 0, IODone, IOArm},
    TransitionCase{IOAlarm,  true, false, Op::Arm, 0, IORefused, IOAlarm},
    TransitionCase{IOAck,    true, false, Op::Arm, 0, IORefused, IOAck},
    TransitionCase{IONormal, false, false, Op::Arm, 0, IODone, IOArm},
    // disarming anything but an alarm; a communication station may disarm an alarm
    TransitionCase{IONormal, true, false, Op::Disarm, 0, IODone, IODisarm},
    TransitionCase{IOAck,    true, false, Op::Disarm, 0, IODone, IODisarm},
    TransitionCase{IOArm,    true, false, Op::Disarm, 0, IODone, IODisarm},
    TransitionCase{IODisarm, true, false, Op::Disarm, 0, IODone, IODisarm},
    TransitionCase{IOAlarm,  true, false, Op::Disarm, 0, IORefused, IOAlarm},
    TransitionCase{IOAlarm,  true, true,  Op::Disarm, 0, IODone, IODisarm},
    // acknowledging only an alarm
    TransitionCase{IOAlarm,  true, false, Op::Ack, 0, IODone, IOAck},
    TransitionCase{IOAck,    true, false, Op::Ack, 0, IODone, IOAck},
    TransitionCase{IONormal, true, false, Op::Ack, 0, IORefused, IONormal},
    TransitionCase{IODisarm, true, false, Op::Ack, 0, IORefused, IODisarm},
    TransitionCase{IOArm,    true, false, Op::Ack, 0, IORefused, IOArm},
    // alarm states only in alarm mode; state 0 (and anything above 4) always resets
    TransitionCase{IONormal, true,  false, Op::SetAlarm, 1, IOWentAlarm, IOAlarm},
    TransitionCase{IOArm,    true,  false, Op::SetAlarm, 1, IOWentAlarm, IOAlarm},
    TransitionCase{IOAlarm,  true,  false, Op::SetAlarm, 2, IODone, IODisarm},
    TransitionCase{IOAlarm,  true,  false, Op::SetAlarm, 3, IODone, IOAck},
    TransitionCase{IONormal, true,  false, Op::SetAlarm, 4, IODone, IOArm},
    TransitionCase{IONormal, false, false, Op::SetAlarm, 1, IORefused, IONormal},
    TransitionCase{IOArm,    false, false, Op::SetAlarm, 4, IORefused, IOArm},
    TransitionCase{IONormal, false, false, Op::SetAlarm, 2, IORefused, IONormal},
    TransitionCase{IOAlarm,  false, false, Op::SetAlarm, 0, IODone, IONormal},
    TransitionCase{IOAlarm,  true,  false, Op::SetAlarm, 0, IODone, IONormal},
    TransitionCase{IOArm,    false, false, Op::SetAlarm, 7, IODone, IONormal},
    TransitionCase{IOAck,    true,  false, Op::SetAlarm, 255, IODone, IONormal}));
// clang-format on

class IORunListTest : public ::testing::Test {
protected:
    // Held by the fixture so that log lines written by the list land in a folder of this test's
    // own.
    TempProgramFolder folder;
    TIORunList list;
};

TEST_F(IORunListTest, MissingPointsReadAsNormalAndOff)
{
    const QString none = QStringLiteral("nothing");
    EXPECT_EQ(list.ArmInput(none), IORefused);
    EXPECT_EQ(list.DisarmInput(none), IORefused);
    EXPECT_EQ(list.AckInput(none), IORefused);
    // Even the reset to state 0, accepted for points with or without alarm mode, is refused when
    // the point doesn't exist.
    EXPECT_EQ(list.SetInputAlarm(none, 0), IORefused);
    EXPECT_EQ(list.InputState(none), IONormal);
    QString text;
    list.InputStateText(none, text);
    EXPECT_EQ(text, QStringLiteral("Normal"));
    EXPECT_EQ(list.FGetOutputPhysicalState(none), IOOutputOff);
    list.OutputStateText(none, text);
    EXPECT_EQ(text, QStringLiteral("Off"));
    // The same 3 comes back for an existing output in StateTexts, so this result doesn't tell
    // whether the point was found.
    EXPECT_EQ(list.SetOutputState(none, IOOutputOn), 3);
    // Values that must survive: a failed lookup returns false and leaves both output arguments as
    // they were.
    QString dev = QStringLiteral("keep");
    int no = 42;
    EXPECT_FALSE(list.GetInputPoint(none, dev, no));
    EXPECT_FALSE(list.GetOutputPoint(none, dev, no));
    EXPECT_EQ(dev, QStringLiteral("keep"));
    EXPECT_EQ(no, 42);
}

TEST_F(IORunListTest, StateTexts)
{
    // Indexed by the numeric state, so the order follows the codes 0 to 4.
    const char *texts[] = {"Normal", "Alarm", "Disarmed", "Acknowledged", "Armed"};
    for (quint8 s = 0; s <= 4; ++s) {
        // Removes the point of the previous round; otherwise IN1 would be in the list twice and
        // the lookup would meet the old state.
        list.ClearInputs();
        ASSERT_TRUE(list.AddInput(input(QStringLiteral("IN1"), s)));
        QString text;
        list.InputStateText(QStringLiteral("IN1"), text);
        EXPECT_EQ(text, QString::fromLatin1(texts[s]));
    }
    ASSERT_TRUE(list.AddOutput(output(QStringLiteral("OUT1"))));
    QString text;
    list.OutputStateText(QStringLiteral("OUT1"), text);
    EXPECT_EQ(text, QStringLiteral("Off"));
    EXPECT_EQ(list.SetOutputState(QStringLiteral("OUT1"), IOOutputOn), 3);
    list.OutputStateText(QStringLiteral("OUT1"), text);
    EXPECT_EQ(text, QStringLiteral("On"));
    // SetOutputState changes the State field as well as the physical state that
    // FGetOutputPhysicalState returns.
    EXPECT_EQ(list.Output(1).State, IOOutputOn);
    list.SetOutputState(QStringLiteral("OUT1"), IOOutputOff);
    EXPECT_EQ(list.FGetOutputPhysicalState(QStringLiteral("OUT1")), IOOutputOff);
}

TEST_F(IORunListTest, AcknowledgeRecordsPointEvent)
{
    // Keeps the arguments of each saver call so they can be checked one by one after the
    // acknowledgement.
    struct Call {
        int unit;
        QString device, record;
        bool reserved;
        quint8 mode;
    };
    QList<Call> calls;
    list.SetSaveTrans([&](int u, const QString &d, const QString &r, bool res, quint8 m) { calls.append({u, d, r, res, m}); });
    IOInputRec rec = input(QStringLiteral("DoorSensor"), IOAlarm);
    // Values other than the expected 2 and 0, so the checks at the end prove that acknowledging
    // resets them.
    rec.AckMark = 1;
    rec.AckCounter = 5;
    ASSERT_TRUE(list.AddInput(rec));
    EXPECT_EQ(list.AckInput(QStringLiteral("DoorSensor")), IODone);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].unit, 0);
    // The device argument is the fixed text InputName, not the point's own device; the point is
    // identified by the record text instead.
    EXPECT_EQ(calls[0].device, QStringLiteral("InputName"));
    // The ten-letter name, two spaces and the letter g.
    EXPECT_EQ(calls[0].record, QStringLiteral("DoorSensor  g"));
    EXPECT_FALSE(calls[0].reserved);
    EXPECT_EQ(calls[0].mode, 3);
    EXPECT_EQ(list.Input(1).AckMark, 2);
    EXPECT_EQ(list.Input(1).AckCounter, 0);
}

TEST_F(IORunListTest, AcknowledgeWithoutSaverIsLogged)
{
    ASSERT_TRUE(list.AddInput(input(QStringLiteral("IN1"), IOAlarm)));
    // No saver was set. The acknowledgement still succeeds and changes the state, and the event
    // that could not be recorded leaves a log line.
    EXPECT_EQ(list.AckInput(QStringLiteral("IN1")), IODone);
    EXPECT_EQ(list.InputState(QStringLiteral("IN1")), IOAck);
    ASSERT_FALSE(folder.logLines().isEmpty());
    EXPECT_TRUE(folder.logLines().last().contains(QStringLiteral("<IOR.LogInputEvent>")));
}

TEST_F(IORunListTest, RearmCountdownOnlyWhileRearmIsOn)
{
    ASSERT_TRUE(list.AddInput(input(QStringLiteral("IN1"))));
    // RearmOn still has its default here, so disarming starts no countdown.
    list.DisarmInput(QStringLiteral("IN1"));
    EXPECT_FALSE(list.Input(1).RearmPending);
    list.RearmOn = true;
    list.RearmSeconds = 90;
    // The point is already disarmed; disarming it again is accepted and now starts the countdown
    // at RearmSeconds, 90. Arming it afterwards cancels the countdown and sets it to 0.
    list.DisarmInput(QStringLiteral("IN1"));
    EXPECT_TRUE(list.Input(1).RearmPending);
    EXPECT_EQ(list.Input(1).RearmCountdown, 90);
    list.ArmInput(QStringLiteral("IN1"));
    EXPECT_FALSE(list.Input(1).RearmPending);
    EXPECT_EQ(list.Input(1).RearmCountdown, 0);
}

TEST_F(IORunListTest, SearchByNameUsesCache)
{
    for (const char *n : {"A", "B", "C"}) ASSERT_TRUE(list.AddInput(input(QString::fromLatin1(n))));
    EXPECT_EQ(list.IndexOfInput(QStringLiteral("C")), 3);
    // A hit stores the number found, 3 for C, and the repeated search must give the same answer
    // with the cache in place.
    EXPECT_EQ(list.InputCache, 3);
    EXPECT_EQ(list.IndexOfInput(QStringLiteral("C")), 3);
    EXPECT_EQ(list.IndexOfInput(QStringLiteral("Z")), 0);
    EXPECT_EQ(list.InputCache, 3) << "a miss leaves the cache";
    EXPECT_EQ(list.IndexOfInput(QStringLiteral("c")), 0) << "letter case counts";
    // Clearing the inputs also resets the cache to 0, so C is not found through its old number.
    list.ClearInputs();
    EXPECT_EQ(list.InputCache, 0);
    EXPECT_EQ(list.IndexOfInput(QStringLiteral("C")), 0);
}

TEST_F(IORunListTest, StaleOutputCacheIsRejected)
{
    ASSERT_TRUE(list.AddOutput(output(QStringLiteral("O1"))));
    EXPECT_EQ(list.IndexOfOutput(QStringLiteral("O1")), 1);
    // O1 was cached as number 1, and after the clear that number belongs to O2. A search must
    // therefore compare the name at the cached number before trusting it: O1 gives 0, O2 gives 1.
    list.ClearOutputs();
    EXPECT_EQ(list.OutputCache, 1) << "clearing the outputs keeps the cached number";
    ASSERT_TRUE(list.AddOutput(output(QStringLiteral("O2"))));
    EXPECT_EQ(list.IndexOfOutput(QStringLiteral("O1")), 0);
    EXPECT_EQ(list.IndexOfOutput(QStringLiteral("O2")), 1);
}

TEST_F(IORunListTest, EmptyNameIsNeverFound)
{
    // The failed search gives 0, and Input(0) returns a blank record, so callers can chain the two
    // calls without a check in between. Output(513), one past the capacity, is blank too.
    EXPECT_TRUE(list.Input(list.IndexOfInput(QStringLiteral("none"))).Name.isEmpty());
    EXPECT_TRUE(list.Output(513).Name.isEmpty());
    // Unused records have an empty name, so an empty search text must be turned away or it would
    // match the first free one.
    EXPECT_EQ(list.IndexOfInput(QString()), 0);
    EXPECT_EQ(list.IndexOfOutput(QString()), 0);
    EXPECT_EQ(list.SetInputAlarm(QString(), 0), IORefused);
}

TEST_F(IORunListTest, FindByPointTakesTheLowestNumber)
{
    ASSERT_TRUE(list.AddInput(input(QStringLiteral("first"), IONormal, true, QStringLiteral("CTRL1"), 3)));
    // Same device and point number as the first input, to show that the lower number wins; the
    // second can still be reached by name.
    ASSERT_TRUE(list.AddInput(input(QStringLiteral("second"), IONormal, true, QStringLiteral("CTRL1"), 3)));
    ASSERT_TRUE(list.AddOutput(output(QStringLiteral("relay"), QStringLiteral("CTRL1"), 2)));
    QString name = QStringLiteral("unchanged");
    EXPECT_TRUE(list.FindInputByPoint(name, QStringLiteral("CTRL1"), 3));
    EXPECT_EQ(name, QStringLiteral("first"));
    name = QStringLiteral("unchanged");
    EXPECT_FALSE(list.FindInputByPoint(name, QStringLiteral("CTRL1"), 4));
    // An unused record has an empty device and point number 0, exactly what is searched for here.
    EXPECT_FALSE(list.FindInputByPoint(name, QString(), 0)) << "a free record must not match";
    EXPECT_EQ(name, QStringLiteral("unchanged"));
    EXPECT_TRUE(list.FindOutputByPoint(name, QStringLiteral("CTRL1"), 2));
    EXPECT_EQ(name, QStringLiteral("relay"));
    QString dev;
    int no = 0;
    EXPECT_TRUE(list.GetInputPoint(QStringLiteral("second"), dev, no));
    EXPECT_EQ(dev, QStringLiteral("CTRL1"));
    EXPECT_EQ(no, 3);
}

TEST_F(IORunListTest, CapacityAndLongNames)
{
    // Fills the inputs to the last place, so the next AddInput must return false; the outputs are
    // then filled separately to their own limit.
    for (int i = 1; i <= TIORunList::InputCapacity; ++i) ASSERT_TRUE(list.AddInput(input(QStringLiteral("I%1").arg(i))));
    EXPECT_FALSE(list.AddInput(input(QStringLiteral("one too many"))));
    for (int i = 1; i <= TIORunList::OutputCapacity; ++i) ASSERT_TRUE(list.AddOutput(output(QStringLiteral("O%1").arg(i))));
    EXPECT_FALSE(list.AddOutput(output(QStringLiteral("one too many"))));
    // The last place must be searched as well, which a loop ending one too early would miss.
    EXPECT_EQ(list.IndexOfOutput(QStringLiteral("O512")), 512);

    TIORunList fresh;
    // The name has 27 characters and is cut to 20 when stored, as is the time zone of 25. Searches
    // then need the shortened form, A_VERY_LONG_SENSOR_T.
    IOInputRec rec = input(QStringLiteral("A_VERY_LONG_SENSOR_TAG_NAME"));
    rec.ArmingTZ = QStringLiteral("TIMEZONE_WITH_A_LONG_NAME");
    ASSERT_TRUE(fresh.AddInput(rec));
    EXPECT_EQ(fresh.Input(1).Name, QStringLiteral("A_VERY_LONG_SENSOR_T"));
    EXPECT_EQ(fresh.Input(1).ArmingTZ.size(), 20);
    EXPECT_EQ(fresh.IndexOfInput(QStringLiteral("A_VERY_LONG_SENSOR_T")), 1);
}

TEST_F(IORunListTest, TracesAtDebugLevelTen)
{
    // The trace lines are written only above a certain debug level; 11 is high enough for all of
    // them.
    DebugLevel = 11;
    ASSERT_TRUE(list.AddInput(input(QStringLiteral("IN1"), IOAlarm)));
    list.ArmInput(QStringLiteral("IN1"));
    // An unknown point gives the line with idx=0 and no state line, as there is no record to
    // report on.
    list.ArmInput(QStringLiteral("nothing"));
    list.DisarmInput(QStringLiteral("IN1"));
    // Brings the point from alarm back to IONormal and writes two lines, one on entry and one when
    // the point is found.
    list.SetInputAlarm(QStringLiteral("IN1"), 0);
    list.DisarmInput(QStringLiteral("IN1")); // from NORMAL: no state line
    const QStringList expected = {
        QStringLiteral("arminput.dev=IN1  idx=1"),   QStringLiteral("arminput.state is ALARM"),
        QStringLiteral("arminput.dev=nothing  idx=0"), QStringLiteral("darminput.state is ALARM"),
        QStringLiteral("io.SetAlarm: IN1  status=0"), QStringLiteral("io.SetAlarm - Found 1"),
    };
    const QStringList log = folder.logLines();
    // An exact count, so an unwanted line from the last DisarmInput would fail here; ASSERT also
    // keeps the loop below from reading past the end of the log.
    ASSERT_EQ(log.size(), expected.size()) << log.join(QLatin1Char('\n')).toStdString();
    // Only the end of each line is compared, since the text before the two spaces isn't part of
    // the expected message.
    for (int i = 0; i < expected.size(); ++i) EXPECT_TRUE(log[i].endsWith(QStringLiteral("  ") + expected[i])) << log[i].toStdString();
}

// A list given a parent is deleted with it by QObject. The QPointer turns null when that happens,
// so the test can see the deletion without touching freed memory.
TEST_F(IORunListTest, OwnerFreesTheList)
{
    QPointer<TIORunList> owned;
    {
        QObject owner;
        owned = new TIORunList(&owner);
        // A new list already has its records up to the last place, with outputs off and AckMark at
        // 2 before anything is added.
        EXPECT_EQ(owned->Output(512).PhysicalState, IOOutputOff);
        EXPECT_EQ(owned->Input(256).AckMark, 2);
    }
    EXPECT_TRUE(owned.isNull());
}

} // namespace
