/*
 * Turns a reader target into the ordered list of tags that one send visits, and hands them out one
 * at a time. Verify_Devices runs first and checks or fills in the ends of the range;
 * PointToFirstRdr or PointToFirstPoint then reads the tags into list_ and puts the first into
 * FromReader; GetNextDeviceforSend gives the rest until it returns an empty string. list_ and
 * index_ hold the state of a single run, so two runs that overlap need a walk each. A
 * std::exception ends as a log line and a false or empty result.
 */
#include "comm/commands/DeviceWalk.h"

#include "comm/commands/UserCommands.h"
#include "core/Globals.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/MessageBox.h"

#include <exception>
#include "core/StationRole.h"

namespace {
using station_role::serverKind;

// The tables a run may walk; a name is pasted into the statement, so only these pass.
bool knownTable(const QString &table)
{
    // Case is ignored, and the caller's own spelling is what goes into the SQL. Any other name, an
    // empty one included, is turned down.
    for (const char *t : {"rdrmain", "input", "output"})
        if (table.compare(QLatin1String(t), Qt::CaseInsensitive) == 0) return true;
    return false;
}
} // namespace

TDeviceWalk::TDeviceWalk(StationDb &db, TStationRoleKind role) : db_(db), role_(role) {}

void TDeviceWalk::error(const QString &text)
{
    if (ShowError) ShowError(text);
    else MsgBox::Inform(EditionName, text, MsgBox::Error);
}

bool TDeviceWalk::Verify_Devices(TReaderTarget &target, const QString &table)
{
    try {
        // Only a range needs a start tag; for all or selected readers the tags are looked up
        // further down.
        if (target.FromReader.isEmpty() && !target.AllReaders && !target.SelectedOnly) {
            if (role_ == TStationRoleKind::Server) DText(999, QStringLiteral("<VerifyDev>: Invalid start device name (blank)"));
            else error(QStringLiteral("Invalid start device name (blank?)"));
            return false;
        }
        if (!knownTable(table)) {
            DText(999, QStringLiteral("Verify_Device: tname = [") + table + QLatin1Char(']'));
            return false;
        }
        TQuery q(db_.Database1.DatabaseName);
        // An empty table still passes here with the tags left as they were. The lack of devices
        // shows when the walk is prepared, because fillRange then returns false.
        if (target.AllReaders || target.SelectedOnly) {
            if (db_.RunSQL(q, QStringLiteral("select tag_name from ") + table + QStringLiteral(" order by tag_name"), true)) {
                target.FromReader = q.FieldByName(QStringLiteral("tag_name")).AsString().trimmed();
                q.Last();
                target.ToReader = q.FieldByName(QStringLiteral("tag_name")).AsString().trimmed();
            }
            return true;
        }
        const QString byTag = QStringLiteral("select tag_name from ") + table + QStringLiteral(" where tag_name=:t");
        if (!db_.RunSQL(q, byTag, {{QStringLiteral("t"), target.FromReader}}, true)) {
            if (serverKind() && role_ != TStationRoleKind::Single)
                DText(999, QStringLiteral("Cannot find start device ") + target.FromReader + QStringLiteral("] in ") + table);
            else
                error(QStringLiteral("Cannot find start device [") + target.FromReader + QStringLiteral("] in ") + table);
            return false;
        }
        // Start "D05" with a blank end becomes the range D05 to D05. The start was found just
        // above, so the end needs no query of its own.
        if (target.ToReader.isEmpty()) {
            target.ToReader = target.FromReader;
            return true;
        }
        if (!db_.RunSQL(q, byTag, {{QStringLiteral("t"), target.ToReader}}, true)) {
            if (serverKind())
                DText(999, QStringLiteral("<Verify.Dev>: Cannot find end device ") + target.ToReader + QStringLiteral(" in ") + table);
            else
                error(QStringLiteral("Cannot find end device in DB"));
            return false;
        }
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.Verify_Devices>") + ExceptionText(e));
        return false;
    }
}

bool TDeviceWalk::fillRange(TReaderTarget &target, const QString &table)
{
    // Cleared before the query, so a read that fails cannot leave the devices of an earlier run in
    // the walk.
    list_.clear();
    index_ = 0;
    TQuery q(db_.Database1.DatabaseName);
    QString sql = QStringLiteral("select * from ") + table;
    QVariantMap params;
    const bool range = !target.AllReaders && !target.SelectedOnly;
    if (range) {
        const QString to = target.ToReader.isEmpty() ? target.FromReader : target.ToReader;
        // Tags compare as text, not as numbers: a range from R1 to R2 also takes in R10, which
        // sorts between them.
        sql += QStringLiteral(" where tag_name >= :f and tag_name <= :t");
        params = {{QStringLiteral("f"), target.FromReader}, {QStringLiteral("t"), to}};
    }
    sql += QStringLiteral(" order by tag_name");
    if (db_.RunSQL(q, sql, params, true)) {
        for (q.First(); !q.Eof(); q.Next()) {
            if (target.SelectedOnly && !q.FieldByName(QStringLiteral("Selected")).AsBoolean()) continue;
            list_.append(q.FieldByName(QStringLiteral("tag_name")).AsString().trimmed());
        }
    }
    if (target.SelectedOnly && list_.isEmpty()) {
        error(InIntern(547, QStringLiteral("Selective: No Reader Selected.")));
        return false;
    }
    // A single device the range query did not bring back (a tag that only the check above
    // knew) is still the run's device.
    if (range && list_.isEmpty() && !target.FromReader.isEmpty()) list_.append(target.FromReader);
    // Only the selected-only case above shows a message; other empty walks just return false.
    if (list_.isEmpty()) return false;
    // The start moves to the first tag really found. That is entry 0, where index_ stands, so the
    // next device asked for is entry 1.
    target.FromReader = list_.first();
    return true;
}

bool TDeviceWalk::PointToFirstRdr(TReaderTarget &target)
{
    try {
        return fillRange(target, QStringLiteral("rdrmain"));
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.PointToFirstRdr>") + ExceptionText(e));
        return false;
    }
}

bool TDeviceWalk::PointToFirstPoint(TReaderTarget &target, const QString &table)
{
    try {
        if (!knownTable(table)) return false;
        // Points are never "selected": a selected-only target walks every point.
        TReaderTarget t = target;
        // Changed on the copy, so the caller's flags stay as they were and only FromReader is
        // handed back. The Selected column is then not read for points.
        if (t.SelectedOnly) {
            t.SelectedOnly = false;
            t.AllReaders = true;
        }
        if (!fillRange(t, table)) return false;
        target.FromReader = t.FromReader;
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.PointToFirstRdr>") + ExceptionText(e));
        return false;
    }
}

QString TDeviceWalk::GetNextDeviceforSend()
{
    try {
        // Steps first, because entry 0 already went out through FromReader. With three devices the
        // calls give entries 1 and 2, then an empty string.
        ++index_;
        if (index_ < list_.size()) return list_.at(index_);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.GetNextDeviceforSend>") + ExceptionText(e));
    }
    return QString();
}
