/*
 * Loads the in-memory point list from table rows and checks how text columns turn into states,
 * numbers and flags. Rows come from a source object, either one holding plain lists or one whose
 * reads fail, so no database is needed. BuildAlarmPointList and BuildOutputPointList each refill
 * their own half of the list and return the number of points loaded. The tests then read the
 * points back through the list, and some change states in between to see what a reload keeps.
 * Conversion and read errors are looked for in the program folder's log.
 */
#include "TestSupport.h"

#include "comm/trans/IOPointLoader.h"
#include "comm/trans/IORunList.h"

namespace {

// The defaults describe a point that can take alarms, so a test names just the columns it is
// about. A null state loads as IONormal.
InputPointRow inRow(const QString &tag, const QString &state = QString(), const QString &mode = QStringLiteral("Alarm"),
                    const QString &device = QStringLiteral("CTRL1"), const QString &pointNo = QStringLiteral("1"))
{
    InputPointRow r;
    r.Tag_Name = tag;
    r.AttachDevice = device;
    r.AttachDevicePointNo = pointNo;
    r.State = state;
    r.Operation_Mode = mode;
    return r;
}

OutputPointRow outRow(const QString &tag, const QString &pointNo = QStringLiteral("1"))
{
    OutputPointRow r;
    r.Tag_Name = tag;
    r.AttachDevice = QStringLiteral("CTRL1");
    r.AttachDevicePointNo = pointNo;
    return r;
}

// Stands for tables that cannot be read: both methods return false with an error text and leave
// the row list alone.
class FailingSource : public IOPointRowSource {
public:
    bool ReadInputRows(QList<InputPointRow> &, int, QString &error) override
    {
        error = QStringLiteral("no such table: input");
        return false;
    }
    bool ReadOutputRows(QList<OutputPointRow> &, int, QString &error) override
    {
        error = QStringLiteral("no such table: output");
        return false;
    }
};

// The temporary program folder receives the log, so each test sees only the lines it caused.
class IOPointLoaderTest : public ::testing::Test {
protected:
    TempProgramFolder folder;
    TIORunList list;
    ListPointRowSource rows;
};

TEST_F(IOPointLoaderTest, InputStatesComeFromTheTable)
{
    // Letter case and trailing spaces are ignored, but the whole word must match: "ARM   " arms,
    // while ARMED, like any unknown or empty text, reads as IONormal.
    const struct {
        const char *text;
        quint8 state;
    } cases[] = {{"ALARM", IOAlarm}, {"alarm", IOAlarm}, {"Ack", IOAck},       {"ARM", IOArm},   {"DISARM", IODisarm},
                 {"DOWN", IONormal}, {"", IONormal},     {"NORMAL", IONormal}, {"ARM   ", IOArm}, {"ARMED", IONormal}};
    for (const auto &c : cases) EXPECT_EQ(InputStateOfText(QString::fromLatin1(c.text)), c.state) << c.text;

    rows.inputs = {inRow(QStringLiteral("IN1"), QStringLiteral("ALARM")), inRow(QStringLiteral("IN2"), QStringLiteral("arm"))};
    ASSERT_EQ(BuildAlarmPointList(list, rows), 2);
    EXPECT_EQ(list.InputState(QStringLiteral("IN1")), IOAlarm);
    // A point stored as ALARM is loaded with both states set and AlarmMarkA at 1, whereas an alarm
    // raised later through SetInputAlarm leaves that mark at 0.
    EXPECT_EQ(list.Input(1).LastState, IOAlarm);
    EXPECT_EQ(list.Input(1).AlarmMarkA, 1);
    EXPECT_EQ(list.Input(1).AckMark, 2);
    EXPECT_EQ(list.InputState(QStringLiteral("IN2")), IOArm);
}

TEST_F(IOPointLoaderTest, OnlyOperationModeAlarmTakesAlarms)
{
    // The mode is compared with its letter case, unlike the state text: alarm in small letters
    // loads as a point without alarm mode.
    rows.inputs = {inRow(QStringLiteral("IN1"), {}, QStringLiteral("Alarm")), inRow(QStringLiteral("IN2"), {}, QStringLiteral("alarm")),
                   inRow(QStringLiteral("IN3"), {}, QStringLiteral("Normal")), inRow(QStringLiteral("IN4"), {}, QString())};
    ASSERT_EQ(BuildAlarmPointList(list, rows), 4);
    EXPECT_EQ(list.SetInputAlarm(QStringLiteral("IN1"), IOAlarm), IOWentAlarm);
    for (const char *tag : {"IN2", "IN3", "IN4"}) {
        // The refusal must also leave the state alone, so result and state are both checked.
        EXPECT_EQ(list.SetInputAlarm(QString::fromLatin1(tag), IOAlarm), IORefused) << tag;
        EXPECT_EQ(list.InputState(QString::fromLatin1(tag)), IONormal) << tag;
    }
}

TEST_F(IOPointLoaderTest, ColumnsAndPadding)
{
    // Name, device, mode and point number carry spaces, as fixed-width columns would. All must be
    // trimmed, or the lookup by CTRL1 and 7 below would miss.
    InputPointRow r = inRow(QStringLiteral("IN1   "), {}, QStringLiteral("Alarm "), QStringLiteral("CTRL1  "), QStringLiteral(" 7 "));
    r.Arming_Tz = QStringLiteral("Office");
    r.AlarmDuration = QStringLiteral("30");
    // A null number column loads as 0.
    r.OnDelay = QString();
    rows.inputs = {r};
    ASSERT_EQ(BuildAlarmPointList(list, rows), 1);
    const IOInputRec &rec = list.Input(1);
    EXPECT_EQ(rec.Name, QStringLiteral("IN1"));
    EXPECT_EQ(rec.Device, QStringLiteral("CTRL1"));
    EXPECT_EQ(rec.PointNo, 7);
    EXPECT_EQ(rec.ArmingTZ, QStringLiteral("Office"));
    EXPECT_EQ(rec.AlarmDuration, 30);
    EXPECT_EQ(rec.OnDelay, 0);
    EXPECT_TRUE(rec.AlarmMode);
    QString name;
    EXPECT_TRUE(list.FindInputByPoint(name, QStringLiteral("CTRL1"), 7));
    EXPECT_EQ(name, QStringLiteral("IN1"));
}

TEST_F(IOPointLoaderTest, BadPointNumberKeepsThePointAndLogs)
{
    // x7 is not a number and a null is no number at all. Both load as point 0, but only x7 is
    // logged, hence the single log line.
    rows.inputs = {inRow(QStringLiteral("IN1"), {}, QStringLiteral("Alarm"), QStringLiteral("CTRL1"), QStringLiteral("x7")),
                   inRow(QStringLiteral("IN2"), {}, QStringLiteral("Alarm"), QStringLiteral("CTRL1"), QString())};
    ASSERT_EQ(BuildAlarmPointList(list, rows), 2);
    EXPECT_EQ(list.Input(1).PointNo, 0);
    EXPECT_EQ(list.Input(2).PointNo, 0);
    // A bad point number doesn't disable the point: it still goes into alarm when addressed by
    // name.
    EXPECT_EQ(list.SetInputAlarm(QStringLiteral("IN1"), IOAlarm), IOWentAlarm);
    const QStringList log = folder.logLines();
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].endsWith(QStringLiteral("<BuildAlarmList>'x7' is not a valid integer value")));
}

TEST_F(IOPointLoaderTest, Capacity)
{
    // One row more than the 256 inputs the list holds. The surplus row is dropped and the return
    // value counts the points kept, not the rows read. Outputs have a larger limit, so all 300
    // fit.
    for (int i = 1; i <= 257; ++i) rows.inputs.append(inRow(QStringLiteral("IN%1").arg(i)));
    for (int i = 1; i <= 300; ++i) rows.outputs.append(outRow(QStringLiteral("OUT%1").arg(i)));
    EXPECT_EQ(BuildAlarmPointList(list, rows), 256);
    EXPECT_EQ(list.IndexOfInput(QStringLiteral("IN256")), 256);
    EXPECT_EQ(list.IndexOfInput(QStringLiteral("IN257")), 0);
    EXPECT_EQ(BuildOutputPointList(list, rows), 300);
    EXPECT_EQ(list.IndexOfOutput(QStringLiteral("OUT300")), 300);
}

TEST_F(IOPointLoaderTest, ReloadRebuildsFromTheTables)
{
    rows.inputs = {inRow(QStringLiteral("IN1"), QStringLiteral("ARM"))};
    rows.outputs = {outRow(QStringLiteral("OUT1"), QStringLiteral("4"))};
    rows.outputs[0].Auto_Activation_Tz = QStringLiteral("Night");
    ASSERT_EQ(BuildAlarmPointList(list, rows), 1);
    ASSERT_EQ(BuildOutputPointList(list, rows), 1);
    EXPECT_EQ(list.Output(1).Reserved1, 999);
    EXPECT_EQ(list.Output(1).Mark, 2);
    EXPECT_EQ(list.Output(1).AutoActivationTZ, QStringLiteral("Night"));
    // These changes live in memory only; the source row for IN1 still says ARM.
    list.SetInputAlarm(QStringLiteral("IN1"), IOAlarm);
    list.SetOutputState(QStringLiteral("OUT1"), IOOutputOn);

    rows.inputs.append(inRow(QStringLiteral("IN2")));
    // Two points, not three: a load replaces the earlier contents instead of adding to them.
    ASSERT_EQ(BuildAlarmPointList(list, rows), 2);
    ASSERT_EQ(BuildOutputPointList(list, rows), 1);
    EXPECT_EQ(list.InputState(QStringLiteral("IN1")), IOArm) << "the state comes from the table again";
    EXPECT_EQ(list.FGetOutputPhysicalState(QStringLiteral("OUT1")), IOOutputOff) << "outputs start off at every load";
    // reloading the outputs does not touch the inputs, and the other way round
    list.SetOutputState(QStringLiteral("OUT1"), IOOutputOn);
    BuildAlarmPointList(list, rows);
    EXPECT_EQ(list.FGetOutputPhysicalState(QStringLiteral("OUT1")), IOOutputOn);
}

TEST_F(IOPointLoaderTest, RowsWithoutTagAreSkipped)
{
    // A null tag and a tag of spaces alone are both dropped and use up no number, so IN1 becomes
    // point 1.
    rows.inputs = {inRow(QString()), inRow(QStringLiteral("   ")), inRow(QStringLiteral("IN1"))};
    EXPECT_EQ(BuildAlarmPointList(list, rows), 1);
    EXPECT_EQ(list.IndexOfInput(QStringLiteral("IN1")), 1);
}

TEST_F(IOPointLoaderTest, UnreadableTablesAreLoggedAndLeaveEmptyLists)
{
    rows.inputs = {inRow(QStringLiteral("IN1"))};
    rows.outputs = {outRow(QStringLiteral("OUT1"))};
    // The lists are filled first, so the checks below prove that a failed read empties them rather
    // than leaving the old points in place.
    BuildAlarmPointList(list, rows);
    BuildOutputPointList(list, rows);
    FailingSource failing;
    EXPECT_EQ(BuildAlarmPointList(list, failing), 0);
    EXPECT_EQ(BuildOutputPointList(list, failing), 0);
    EXPECT_EQ(list.IndexOfInput(QStringLiteral("IN1")), 0);
    EXPECT_EQ(list.IndexOfOutput(QStringLiteral("OUT1")), 0);
    const QStringList log = folder.logLines();
    // One line for each failed load, naming the list being built and then the source's error text.
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(log[0].endsWith(QStringLiteral("<BuildAlarmList>no such table: input")));
    EXPECT_TRUE(log[1].endsWith(QStringLiteral("<BuildOutList>no such table: output")));
}

} // namespace
