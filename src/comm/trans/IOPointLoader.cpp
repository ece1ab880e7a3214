#include "comm/trans/IOPointLoader.h"

#include "comm/trans/IORunList.h"
#include "core/Logger.h"
#include "platform/Compat.h"

#include <exception>

namespace {
// Fixed-width text columns come back padded with blanks from some stores; the tags are
// compared exactly afterwards, so the padding must not become part of them.
QString column(const QString &value)
{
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
    const QString s = UpperCase(column(stateText));
    if (s == QLatin1String("ACK")) return IOAck;
    if (s == QLatin1String("ARM")) return IOArm;
    if (s == QLatin1String("DISARM")) return IODisarm;
    if (s == QLatin1String("ALARM")) return IOAlarm;
    return IONormal;
}

namespace {
// The common walk of both loaders: read at most capacity rows, turn each into a record
// (rows without a tag are skipped) and add it; a failed add or read stops with a log line.
template <typename Row, typename Rec, typename Read, typename Build, typename Add>
int loadPoints(const char *tag, const char *fullText, int capacity, Read read, Build build, Add add)
{
    int loaded = 0;
    try {
        QList<Row> rows;
        QString error;
        if (!read(rows, capacity, error)) {
            DText(999, QString::fromLatin1(tag) + error);
            return 0;
        }
        for (const Row &row : rows) {
            if (loaded >= capacity) break;
            Rec rec;
            rec.Name = column(row.Tag_Name);
            if (rec.Name.isEmpty()) continue; // an empty name would only mark a free record
            rec.Device = column(row.AttachDevice);
            rec.PointNo = numberColumn(row.AttachDevicePointNo, tag);
            build(row, rec);
            if (!add(rec)) {
                DText(999, QString::fromLatin1(fullText));
                return loaded;
            }
            ++loaded;
        }
    } catch (const std::exception &e) {
        DText(999, QString::fromLatin1(tag) + QString::fromLocal8Bit(e.what()));
    }
    return loaded;
}
} // namespace

int BuildAlarmPointList(TIORunList &list, IOPointRowSource &source)
{
    list.ClearInputs();
    return loadPoints<InputPointRow, IOInputRec>(
        "<BuildAlarmList>", "Fail to build Alarm list", TIORunList::InputCapacity,
        [&](QList<InputPointRow> &rows, int max, QString &error) { return source.ReadInputRows(rows, max, error); },
        [](const InputPointRow &row, IOInputRec &rec) {
            rec.State = InputStateOfText(row.State);
            rec.LastState = rec.State;
            rec.AlarmMarkA = rec.AlarmMarkB = 1;
            rec.AckMark = 2;
            rec.ArmingTZ = column(row.Arming_Tz);
            rec.AlarmDuration = numberColumn(row.AlarmDuration, "<BuildAlarmList>");
            rec.OnDelay = numberColumn(row.OnDelay, "<BuildAlarmList>");
            rec.AckCounter = 0;
            rec.Reserved = 0;
            rec.AlarmMode = column(row.Operation_Mode) == QLatin1String("Alarm");
        },
        [&](const IOInputRec &rec) { return list.AddInput(rec); });
}

int BuildOutputPointList(TIORunList &list, IOPointRowSource &source)
{
    list.ClearOutputs();
    return loadPoints<OutputPointRow, IOOutputRec>(
        "<BuildOutList>", "Fail to build Output list", TIORunList::OutputCapacity,
        [&](QList<OutputPointRow> &rows, int max, QString &error) { return source.ReadOutputRows(rows, max, error); },
        [](const OutputPointRow &row, IOOutputRec &rec) {
            // The relay's real state is unknown at load; every output starts off.
            rec.State = rec.PhysicalState = IOOutputOff;
            rec.Mark = 2;
            rec.AutoActivationTZ = column(row.Auto_Activation_Tz);
            rec.Reserved1 = 999;
        },
        [&](const IOOutputRec &rec) { return list.AddOutput(rec); });
}
