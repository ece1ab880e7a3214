/*
 * Holds the sensor or output table in memory as rows of text for a grid, and changes the time zone
 * of a point. Open fills the rows in the column order given by PointGridFields, and the lookups
 * find their column through that same list. UpdateZone writes the point's zone and exchanges it in
 * the slots of the attached reader within one transaction, then calls Open again. Row numbers
 * taken earlier should be looked up anew after that.
 */
#include "readers/PointDB.h"

#include "core/DbTransaction.h"
#include "comm/commands/SlotLookups.h"
#include "core/CmsgLayout.h"
#include "core/Globals.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/MessageBox.h"
#include "platform/Query.h"

QString PointTableName(TPointKind kind) { return kind == TPointKind::Sensor ? QStringLiteral("input") : QStringLiteral("output"); }

QString PointZoneColumn(TPointKind kind)
{
    return kind == TPointKind::Sensor ? QStringLiteral("Arming_TZ") : QStringLiteral("Auto_Activation_TZ");
}

// This order is also the order of the cells in each stored row. Tag_Name must stay first, because
// Find compares cell 0. Sensors have eleven columns, the last being Operation_Mode; outputs have
// ten.
const QStringList &PointGridFields(TPointKind kind)
{
    static const QStringList base{QStringLiteral("Tag_Name"), QStringLiteral("Description"), QStringLiteral("Logical_Point"),
                                  QStringLiteral("AttachDevice"), QStringLiteral("AttachDevicePointNo")};
    static const QStringList tail{QStringLiteral("State"), QStringLiteral("On_Text"), QStringLiteral("Off_Text"),
                                  QStringLiteral("Location")};
    static const QStringList sensor = base + QStringList{QStringLiteral("Arming_TZ")} + tail + QStringList{QStringLiteral("Operation_Mode")};
    static const QStringList output = base + QStringList{QStringLiteral("Auto_Activation_TZ")} + tail;
    return kind == TPointKind::Sensor ? sensor : output;
}

// Without the international texts the stored word is shown as it is. With them, an output state
// other than ON, blank included, takes text 251, and a sensor state other than ALARM or DISARM
// takes text 507.
QString PointStateCaption(TPointKind kind, const QString &state, bool intl)
{
    if (!intl) return state;
    const QString s = state.trimmed().toUpper();
    if (kind == TPointKind::Output) return GetIText(s == QLatin1String("ON") ? 250 : 251);
    if (s == QLatin1String("ALARM")) return GetIText(892);
    if (s == QLatin1String("DISARM")) return GetIText(194);
    return GetIText(507);
}

// A mode that is neither INHIBIT nor STATUS, blank included, takes text 892, the same one
// PointStateCaption uses for ALARM.
QString OperationModeText(const QString &mode, bool intl)
{
    if (!intl) return mode;
    const QString m = mode.trimmed().toUpper();
    if (m == QLatin1String("INHIBIT")) return GetIText(894);
    if (m == QLatin1String("STATUS")) return GetIText(190);
    return GetIText(892);
}

// The slot steps come in as replaceable calls; UpdateZone tests each one before use, so an unset
// step is passed over.
TPointDB::TPointDB(StationDb &db, TPointKind kind) : Slots(KindZoneSlotSteps(db)), db_(db), kind_(kind) {}

// Both lists are emptied first, so after a false answer they may be empty or filled only in part.
bool TPointDB::Open()
{
    try {
        rows_.clear();
        zones_.clear();
        TQuery q(db_.Database1.DatabaseName);
        q.SetSQL(QStringLiteral("select * from ") + PointTableName(kind_) + QStringLiteral(" order by tag_name"));
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) {
            QStringList row;
            // A missing column still adds a blank cell; leaving it out would shift the later cells
            // away from their field names.
            for (const QString &f : PointGridFields(kind_)) row << (q.HasField(f) ? q.FieldByName(f).AsString().trimmed() : QString());
            rows_ << row;
        }
        // The same query object is used for both tables, so it is closed before it gets the second
        // statement.
        q.Close();
        q.SetSQL(QStringLiteral("select * from tzones order by tag_name"));
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) zones_ << q.FieldByName(QStringLiteral("Tag_Name")).AsString().trimmed();
        return true;
    } catch (const std::exception &e) {
        DText(999, (kind_ == TPointKind::Sensor ? QStringLiteral("<SenDB.Open> ") : QStringLiteral("<OutDB.Open> ")) + ExceptionText(e));
        return false;
    }
}

// A row out of range or a field this kind does not have gives an empty text. Field names must
// match PointGridFields in case.
QString TPointDB::Value(int row, const QString &field) const
{
    const int col = PointGridFields(kind_).indexOf(field);
    if (row < 0 || row >= rows_.size() || col < 0) return {};
    return rows_[row][col];
}

// Case is ignored. Only the tag passed in needs trimming, since Open stored trimmed cells. Answers
// -1 when nothing matches.
int TPointDB::Find(const QString &tag) const
{
    for (int r = 0; r < rows_.size(); ++r)
        if (rows_[r][0].compare(tag.trimmed(), Qt::CaseInsensitive) == 0) return r;
    return -1;
}

// Only the column is checked here; Value handles a row out of range.
QString TPointDB::CellText(int row, int column, bool intl) const
{
    const QStringList &fields = PointGridFields(kind_);
    if (column < 0 || column >= fields.size()) return {};
    const QString v = Value(row, fields[column]);
    if (fields[column] == QLatin1String("State")) return PointStateCaption(kind_, v, intl);
    if (fields[column] == QLatin1String("Operation_Mode")) return OperationModeText(v, intl);
    return v;
}

// Judges by the stored state rather than the caption, so the display language makes no difference.
// A sensor in ALARM or an output that is ON is red, but no row is on the server database.
bool TPointDB::RowRed(int row, bool sqlDatabase) const
{
    if (sqlDatabase) return false;
    const QString state = Value(row, QStringLiteral("State")).toUpper();
    return state == (kind_ == TPointKind::Sensor ? QLatin1String("ALARM") : QLatin1String("ON"));
}

// Stores the zone, takes the previous zone off the reader, then adds the new one unless the reader
// has it or it is the free word. A missing reader does not undo the point's new zone: it is
// committed and ReaderMissing is answered. Failed means the commit was not completed.
TZoneUpdate TPointDB::UpdateZone(const QString &tag, const QString &previous, const QString &zone)
{
    const QString routine = kind_ == TPointKind::Sensor ? QStringLiteral("<SenDB.Update> ") : QStringLiteral("<OutDB.Update> ");
    const QString what = QStringLiteral("Time Zone of ") + tag;
    auto notSaved = [&] {
        MsgBox::Inform(EditionName, what + QStringLiteral(" not saved."), MsgBox::Error);
        Open();
        return TZoneUpdate::Failed;
    };
    try {
        TZoneUpdate result = TZoneUpdate::Saved;
        QString reader;
        {
            // The point's zone and the reader's slots change together or not at all.
            TDbTransaction transaction(db_);
            TQuery q(db_.Database1.DatabaseName);
            const QString table = PointTableName(kind_);
            // The select after the update proves that the point exists, and it also supplies the
            // attached reader's name for the next step.
            if (!db_.RunSQL(q, QStringLiteral("update ") + table + QStringLiteral(" set ") + PointZoneColumn(kind_).toLower() +
                                   QStringLiteral("=:z where tag_name=:t"),
                            {{QStringLiteral("z"), zone}, {QStringLiteral("t"), tag}}, false) ||
                !db_.RunSQL(q, QStringLiteral("select * from ") + table + QStringLiteral(" where tag_name=:t"), {{QStringLiteral("t"), tag}}, true)) {
                // A zone that was not stored must not reach the reader's slots either.
                DText(999, routine + QStringLiteral("the time zone of ") + tag + QStringLiteral(" was not stored"));
                return notSaved();
            }
            reader = q.FieldByName(QStringLiteral("AttachDevice")).AsString().trimmed();
            if (!db_.RunSQL(q, QStringLiteral("select * from rdrmain where tag_name=:t"), {{QStringLiteral("t"), reader}}, true)) {
                // A closed query means the read failed, and the save stops. An open one without a
                // row means there is no such reader, so there are no slots to change.
                if (!q.Active()) return notSaved();
                result = TZoneUpdate::ReaderMissing;
            } else {
                // The first part is the reason, the second tells whether the operator has seen it.
                // An answer of 0 from the removal stops the save only when a reason comes with it.
                auto refusal = [this] { return Slots.LastRefusal ? Slots.LastRefusal() : std::pair<QString, bool>{}; };
                // A previous zone that is not on the reader leaves nothing to take out.
                bool ok = !Slots.DelTzfromRdr || Slots.DelTzfromRdr(reader, previous.left(12), QStringLiteral(" ")) != 0 ||
                          refusal().first.isEmpty();
                bool held = false;
                if (ok) {
                    // Read again because the removal may have changed the slots; the earlier
                    // result could still show the previous zone.
                    ok = db_.RunSQL(q, QStringLiteral("select * from rdrmain where tag_name=:t"), {{QStringLiteral("t"), reader}}, true);
                    // Case and outer spaces are ignored, so a slot holding "DAY" counts as holding
                    // "Day" and no second slot is asked for.
                    for (int i = 0; i < 10 && ok && !held; ++i)
                        held = q.FieldByName(QStringLiteral("Acc_TZ") + QString::number(i)).AsString().trimmed().compare(zone.trimmed(), Qt::CaseInsensitive) == 0;
                }
                // The free word needs no slot of its own: a full reader must not refuse it.
                const bool freeZone = zone.trimmed() == NoAccWord() || zone.trimmed() == QLatin1String("No Acc");
                // Only an answer of 2 counts as added; another value gives up the point's new zone
                // as well.
                if (ok && !held && !freeZone && Slots.AddTzToRdr) ok = Slots.AddTzToRdr(reader, zone) == 2;
                if (!ok) {
                    // The compiler has shown why; an error it only logged is shown here.
                    if (!refusal().second) MsgBox::Inform(EditionName, QStringLiteral("Database Error: ") + what + QStringLiteral(" not saved."), MsgBox::Error);
                    Open();
                    return TZoneUpdate::Failed;
                }
            }
            // Reached for a missing reader too, as the point's own zone is still kept then.
            transaction.Commit();
        }
        // Shown after the commit, so the stored zone does not wait for the operator to close the
        // box.
        if (result == TZoneUpdate::ReaderMissing) {
            if (IntlMode) CMessageDlg(reader + QStringLiteral(" : ") + GetIText(673), CmsgOkOnly);
            else MsgBox::Inform(EditionName, QStringLiteral("Attached Reader [") + reader + QStringLiteral("] not found."), MsgBox::Warning);
        }
        Open();
        return result;
    } catch (const std::exception &e) {
        // An exception from the commit or a slot step also arrives here and is answered as Failed.
        DText(999, routine + ExceptionText(e));
        return notSaved();
    }
}
