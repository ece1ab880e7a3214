#include "comm/trans/TransDbLookups.h"

#include "comm/wire/DeviceScanList.h"
#include "core/StationDb.h"

namespace {
QString text(const TQuery &q, const char *column)
{
    const QString name = QString::fromLatin1(column);
    return q.HasField(name) ? q.FieldByName(name).AsString() : QString();
}

// Runs a select on a query of its own, so a caller in the middle of reading one of the
// shared queries keeps its rows.
template <typename Row, typename Fill>
bool readRows(StationDb &db, const QString &statement, QList<Row> &rows, int maxRows, Fill fill)
{
    rows.clear();
    TQuery q(db.Database1.DatabaseName);
    if (db.RunSQL(q, statement, true)) {
        for (q.First(); !q.Eof() && rows.size() < maxRows; q.Next()) {
            Row r;
            fill(q, r);
            rows.append(r);
        }
    }
    q.Close();
    return true; // a failed statement has been logged by RunSQL and reads as an empty table
}
} // namespace

std::optional<TransMasks> ReadReaderTransMasks(StationDb &db, const QString &reader)
{
    TQuery q(db.Database1.DatabaseName);
    if (!db.RunSQL(q, QStringLiteral("select sbar_trans, photo_trans, Log_Trans, Alarm_Trans from rdrmain where tag_name=:tag"), {{QStringLiteral("tag"), reader}}, true)) {
        // RunSQL leaves the query open after a statement that ran and found nothing.
        if (q.Active()) return std::nullopt;
        throw EDatabaseError(QStringLiteral("rdrmain could not be read for ") + reader);
    }
    TransMasks m;
    m.sbar_trans = text(q, "sbar_trans");
    m.photo_trans = text(q, "photo_trans");
    m.Log_Trans = text(q, "Log_Trans");
    m.Alarm_Trans = text(q, "Alarm_Trans");
    q.Close();
    return m;
}

std::optional<TransMasks> ScanListTransMasks(const TDeviceScanList &scanList, const QString &device)
{
    TransMasks m;
    if (!scanList.GetTransMasks(device, m.sbar_trans, m.photo_trans, m.Log_Trans, m.Alarm_Trans)) return std::nullopt;
    return m;
}

bool DbPointRowSource::ReadInputRows(QList<InputPointRow> &rows, int maxRows, QString &)
{
    return readRows(db_, QStringLiteral("select * from input"), rows, maxRows, [](const TQuery &q, InputPointRow &r) {
        r.Tag_Name = text(q, "Tag_Name");
        r.AttachDevice = text(q, "AttachDevice");
        r.AttachDevicePointNo = text(q, "AttachDevicePointNo");
        r.State = text(q, "State");
        r.Arming_Tz = text(q, "Arming_Tz");
        r.AlarmDuration = text(q, "AlarmDuration");
        r.OnDelay = text(q, "DelayPeskar");
        r.Operation_Mode = text(q, "Operation_Mode");
    });
}

bool DbPointRowSource::ReadOutputRows(QList<OutputPointRow> &rows, int maxRows, QString &)
{
    return readRows(db_, QStringLiteral("select * from Output"), rows, maxRows, [](const TQuery &q, OutputPointRow &r) {
        r.Tag_Name = text(q, "Tag_Name");
        r.AttachDevice = text(q, "AttachDevice");
        r.AttachDevicePointNo = text(q, "AttachDevicePointNo");
        r.Auto_Activation_Tz = text(q, "Auto_Activation_Tz");
    });
}
