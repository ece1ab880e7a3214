/*
 * Fills the input and output halves of a run list from rows of a point source, which may be plain
 * lists in memory. Each build clears its half, asks the source for no more rows than that half's
 * capacity, turns the text columns into record fields and returns how many records went in. A
 * failed read, a refused record or a standard exception is logged and not passed on, so the caller
 * sees only a smaller count.
 */
#include "comm/IOPointLoader.h"

#include "comm/IORunList.h"
#include "core/Logger.h"
#include "platform/Compat.h"

#include <exception>

namespace {
// Fixed-width text columns come back padded with blanks from some stores; the tags are
// compared exactly afterwards, so the padding must not become part of them.
QString column(const QString &value)
{
    // Only trailing blanks go: "  A1  " becomes "  A1". A value of blanks alone becomes empty,
    // which the builders treat as a row without a name.
    qsizetype n = value.size();
    while (n > 0 && value.at(n - 1) == QLatin1Char(' ')) --n;
    return value.left(n);
}

// Number column: 0 when empty. A text that is no number is logged under tag and read as 0,
// so the point stays in the list (its state and acknowledgement keep working by name).
qint32 numberColumn(const QString &value, const char *tag)
{
    const QString t = Trim(value);
    if (t.isEmpty()) return 0;
    int n = 0;
    if (TryStrToInt(t, n)) return n;
    DText(999, QString::fromLatin1(tag) + QLatin1Char('\'') + t + QStringLiteral("' is not a valid integer value"));
    return 0;
}

template <typename T>
bool readAll(QList<T> &rows, const QList<T> &all, int maxRows)
{
    // The lower bound matters because mid() takes a length of -1 as "all the rest"; a negative
    // limit must give no rows instead.
    rows = all.mid(0, qMax(0, maxRows));
    return true;
}
} // namespace

bool ListPointRowSource::ReadInputRows(QList<InputPointRow> &rows, int maxRows, QString &)
{
    return readAll(rows, inputs, maxRows);
}

bool ListPointRowSource::ReadOutputRows(QList<OutputPointRow> &rows, int maxRows, QString &)
{
    return readAll(rows, outputs, maxRows);
}

quint8 InputStateOfText(const QString &stateText)
{
    // Case and trailing blanks do not count, so "arm  " gives IOArm. Empty or unknown text ends as
    // IONormal.
    const QString s = UpperCase(column(stateText));
    if (s == QLatin1String("ACK")) return IOAck;
    if (s == QLatin1String("ARM")) return IOArm;
    if (s == QLatin1String("DISARM")) return IODisarm;
    if (s == QLatin1String("ALARM")) return IOAlarm;
    return IONormal;
}

int BuildAlarmPointList(TIORunList &list, IOPointRowSource &source)
{
    int loaded = 0;
    try {
        // Cleared before the read, so a source that fails leaves no inputs in the list rather than
        // the old ones.
        list.ClearInputs();
        QList<InputPointRow> rows;
        QString error;
        if (!source.ReadInputRows(rows, TIORunList::InputCapacity, error)) {
            DText(999, QStringLiteral("<BuildAlarmList>") + error);
            return 0;
        }
        for (const InputPointRow &row : rows) {
            // Guards against a source that returns more rows than asked. It counts records added,
            // not rows seen: the names "A", "  " and "B" give 2.
            if (loaded >= TIORunList::InputCapacity) break;
            IOInputRec rec;
            rec.Name = column(row.Tag_Name);
            if (rec.Name.isEmpty()) continue; // an empty name would only mark a free record
            rec.Device = column(row.AttachDevice);
            rec.PointNo = numberColumn(row.AttachDevicePointNo, "<BuildAlarmList>");
            rec.State = InputStateOfText(row.State);
            // Both states start equal, so a freshly loaded point does not show a change of state.
            rec.LastState = rec.State;
            rec.AlarmMarkA = rec.AlarmMarkB = 1;
            rec.AckMark = 2;
            rec.ArmingTZ = column(row.Arming_Tz);
            rec.AlarmDuration = numberColumn(row.AlarmDuration, "<BuildAlarmList>");
            rec.OnDelay = numberColumn(row.OnDelay, "<BuildAlarmList>");
            rec.AckCounter = 0;
            rec.Reserved = 0;
            // Unlike the state text this is compared with case: "Alarm  " sets the mode, "ALARM"
            // does not.
            rec.AlarmMode = column(row.Operation_Mode) == QLatin1String("Alarm");
            if (!list.AddInput(rec)) {
                DText(999, QStringLiteral("Fail to build Alarm list"));
                // Records added before the refusal stay in the list, and the count returned covers
                // them.
                return loaded;
            }
            ++loaded;
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<BuildAlarmList>") + QString::fromLocal8Bit(e.what()));
    }
    // Also reached after an exception, with the count of the records added before it.
    return loaded;
}

int BuildOutputPointList(TIORunList &list, IOPointRowSource &source)
{
    int loaded = 0;
    try {
        list.ClearOutputs();
        QList<OutputPointRow> rows;
        QString error;
        if (!source.ReadOutputRows(rows, TIORunList::OutputCapacity, error)) {
            DText(999, QStringLiteral("<BuildOutList>") + error);
            return 0;
        }
        for (const OutputPointRow &row : rows) {
            if (loaded >= TIORunList::OutputCapacity) break;
            IOOutputRec rec;
            rec.Name = column(row.Tag_Name);
            if (rec.Name.isEmpty()) continue;
            rec.Device = column(row.AttachDevice);
            rec.PointNo = numberColumn(row.AttachDevicePointNo, "<BuildOutList>");
            // The relay's real state is unknown at load; every output starts off.
            rec.State = rec.PhysicalState = IOOutputOff;
            rec.Mark = 2;
            rec.AutoActivationTZ = column(row.Auto_Activation_Tz);
            rec.Reserved1 = 999;
            if (!list.AddOutput(rec)) {
                DText(999, QStringLiteral("Fail to build Output list"));
                return loaded;
            }
            ++loaded;
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<BuildOutList>") + QString::fromLocal8Bit(e.what()));
    }
    return loaded;
}
