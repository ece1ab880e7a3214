/*
 * Keeps a cursor over rdrmain for the reader grid and writes one reader's settings back. Open,
 * SortBy and reopen run the statement held in order_, and the row methods share the one cursor
 * rows_, so code that walks it must put it back or find its reader again. Update takes one of two
 * paths by sql_: both save the row, rebuild the timers when an automatic zone changed and commit
 * within one transaction, then read the grid again. Only the SQL path goes on to queue a job that
 * sends the changed zones and the timers to the controller.
 */
#include "readers/ReaderDB.h"

#include "access/LevelSlots.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/LineJobs.h"
#include "core/DbTransaction.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "core/StationLinkService.h"
#include "core/StationServices.h"
#include "core/TypedServices.h"
#include "readers/ReaderRecord.h"

// One digit is enough: "08:30" comes back unchanged, while a mask holding only ":" and blanks
// gives a null string. Both save paths bind this result, so they treat a blank edit alike.
QString StoredResetTime(const QString &shown)
{
    for (const QChar c : shown)
        if (c.isDigit()) return shown;
    return QString();
}

const QStringList &ReaderGridFields()
{
    // The order is shared with both arrays of ReaderGridTitles and with the texts of GridRow:
    // position 4 is Spare3 here and "IP Address" there. A column added or moved in one place has
    // to follow in the others.
    static const QStringList fields{QStringLiteral("Tag_Name"),        QStringLiteral("Description"),
                                    QStringLiteral("Logical_Point"),   QStringLiteral("Controller_Type"),
                                    QStringLiteral("Spare3"),          QStringLiteral("State"),
                                    QStringLiteral("Location")};
    return fields;
}

QStringList ReaderGridTitles(bool intl)
{
    static const int numbers[] = {164, 165, 226, 227, 787, 225, 189};
    static const char *const english[] = {"Name", "Description", "Logical Point #", "Controller Type",
                                          "IP Address", "State", "Location"};
    QStringList titles;
    // The count is written out and does not follow ReaderGridFields, so it has to change together
    // with the two arrays.
    for (int i = 0; i < 7; ++i) titles << (intl ? GetIText(numbers[i]) : QLatin1String(english[i]));
    return titles;
}

bool SaveReaderSettingsSql(StationDb &db, const QString &tag, const TRdrPanel &edits)
{
    QVariantMap p{{QStringLiteral("po"), edits.PinOffset},     {QStringLiteral("lr"), edits.AutoLRTZ},
                  {QStringLiteral("pz"), edits.AutoPinTZ},     {QStringLiteral("d"), edits.AntiPBDelay},
                  {QStringLiteral("rt"), StoredResetTime(edits.AntiPBResetTime)}, {QStringLiteral("t"), tag}};
    QString sql = QStringLiteral("update rdrmain set  pin_offset=:po, auto_lr_tz=:lr, auto_pin_tz=:pz, ");
    // A blank lock release leaves spare1 out of the statement, so the stored value stays; :s1 is
    // bound only when the text names it. The fragments end in a comma because anti_pb_delay
    // follows in either case.
    if (!edits.LockRelease.trimmed().isEmpty()) {
        sql += QStringLiteral("spare1=:s1, ");
        p.insert(QStringLiteral("s1"), edits.LockRelease);
    }
    sql += QStringLiteral("anti_pb_delay=:d, anti_pb_reset_time=:rt where tag_name=:t");
    TQuery q(db.Database1.DatabaseName);
    return db.RunSQL(q, sql, p, false);
}

// Runs no query itself; the rows are first read by Open. The statement starts in tag order until
// SortBy replaces it.
TRdrDB::TRdrDB(StationDb &db, bool sqlDatabase)
    : db_(db), sql_(sqlDatabase), rows_(db.Database1.DatabaseName), zoneQuery_(db.Database1.DatabaseName),
      order_(QStringLiteral("select * from rdrmain order by tag_name"))
{
}

bool TRdrDB::Open()
{
    try {
        rows_.SetSQL(order_);
        rows_.Open();
        // Emptied only after the readers have opened, so a failure of the first query keeps the
        // earlier zone list.
        zones_.clear();
        TQuery q(db_.Database1.DatabaseName);
        q.SetSQL(QStringLiteral("select * from tzones order by tag_name"));
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) zones_ << q.FieldByName(QStringLiteral("Tag_Name")).AsString().trimmed();
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<RdrDB.FCr> ") + ExceptionText(e));
        return false;
    }
}

bool TRdrDB::SortBy(const QString &field)
{
    // Only the grid's own field names reach the statement text.
    QString key;
    // Letter case is ignored and the match is kept in upper case, which the comparisons with
    // LOGICAL_POINT, OUTAREA and FLOOR_PLAN below rely on. An unknown name ends as TAG_NAME.
    for (const QString &f : ReaderGridFields() + QStringList{QStringLiteral("OutArea"), QStringLiteral("Floor_Plan")})
        if (f.compare(field, Qt::CaseInsensitive) == 0) key = f.toUpper();
    if (key.isEmpty()) key = QStringLiteral("TAG_NAME");
    if (sql_) {
        order_ = QStringLiteral("select * from rdrmain order by ") + key;
    } else {
        // The local table's secondary indexes; every other title orders by the primary key.
        QString index = QStringLiteral("Tag_Name");
        if (key == QLatin1String("LOGICAL_POINT")) index = QStringLiteral("Logical_Point, Tag_Name");
        else if (key == QLatin1String("OUTAREA")) index = QStringLiteral("OutArea, Tag_Name");
        else if (key == QLatin1String("FLOOR_PLAN")) index = QStringLiteral("Floor_Plan, Tag_Name");
        // Sorting by "Description" thus gives "order by Tag_Name" here, where the SQL database
        // gets "order by DESCRIPTION".
        order_ = QStringLiteral("select * from rdrmain order by ") + index;
    }
    // Taken before reopen closes the rows: in the new order the old row number can stand for
    // another reader, the tag cannot.
    const QString tag = CurrentTag();
    return reopen(tag);
}

// Counts from 0, as CurrentRow does, by stepping from the first row. A row beyond the end falls
// back to the last one: with 3 rows, asking for row 5 steps three times, meets the end and goes to
// row 2. A negative row stays on the first.
void TRdrDB::SetCurrentRow(int row)
{
    rows_.First();
    for (int i = 0; i < row && !rows_.Eof(); ++i) rows_.Next();
    if (rows_.Eof() && !rows_.IsEmpty()) rows_.Last();
}

// Walks the shared cursor and leaves it on the match. Blanks around the tags are ignored, letter
// case is not. A miss also moves the cursor, to the first row, so a reader that has gone from the
// table leaves the first one current.
bool TRdrDB::Locate(const QString &tag)
{
    for (rows_.First(); !rows_.Eof(); rows_.Next())
        if (rows_.FieldByName(QStringLiteral("Tag_Name")).AsString().trimmed() == tag.trimmed()) return true;
    rows_.First();
    return false;
}

// Borrows the shared cursor and returns it to the saved row, so painting the grid does not change
// which reader Panel and Update work on. The texts follow ReaderGridFields; without a row the list
// is empty.
QStringList TRdrDB::GridRow(int row)
{
    const int saved = CurrentRow();
    SetCurrentRow(row);
    QStringList texts;
    if (!rows_.Eof())
        for (const QString &f : ReaderGridFields()) texts << rows_.FieldByName(f).AsString().trimmed();
    SetCurrentRow(saved);
    return texts;
}

// An empty tag means there is no current row; reopen then skips its search.
QString TRdrDB::CurrentTag() const
{
    if (rows_.Eof() || rows_.IsEmpty()) return {};
    return rows_.FieldByName(QStringLiteral("Tag_Name")).AsString().trimmed();
}

TRdrPanel TRdrDB::Panel() const
{
    TRdrPanel p;
    // Without a current row even Retry stays blank, instead of showing the default count.
    if (rows_.Eof() || rows_.IsEmpty()) return p;
    // A column missing from an older table reads as blank.
    auto f = [this](const char *name) {
        return rows_.HasField(QLatin1String(name)) ? rows_.FieldByName(QLatin1String(name)).AsString().trimmed() : QString();
    };
    p.Tag = f("Tag_Name");
    p.LogicalPoint = f("Logical_Point");
    p.ControllerType = f("Controller_Type");
    p.Description = f("Description");
    p.Location = f("Location");
    p.PinOffset = f("Pin_Offset");
    p.AutoLRTZ = f("Auto_LR_TZ");
    p.AutoPinTZ = f("Auto_Pin_TZ");
    p.AntiPBDelay = f("Anti_PB_Delay");
    p.AntiPBResetTime = f("Anti_PB_Reset_Time");
    p.LockRelease = f("Spare1");
    // Blanks inside Spare3 are its layout: only the retry count's end is trimmed.
    if (rows_.HasField(QStringLiteral("Spare3"))) p.Spare3 = rows_.FieldByName(QStringLiteral("Spare3")).AsString();
    p.Retry = Spare3RetryText(p.Spare3);
    return p;
}

QString TRdrDB::Caption() const { return QStringLiteral("Reader DB (") + QString::number(RowCount()) + QLatin1Char(')'); }

// Uses a query of its own, so looking up a zone does not move the reader cursor.
bool TRdrDB::FindTimeZone(const QString &tag)
{
    return db_.RunSQL(zoneQuery_, QStringLiteral("select * from tzones where tag_name=:t"), {{QStringLiteral("t"), tag}}, true);
}

// Closes the rows, runs order_ again and finds the reader by tag, because a new result set does
// not keep the old position. Callers must have read the tag beforehand.
bool TRdrDB::reopen(const QString &tag)
{
    try {
        rows_.Close();
        rows_.SetSQL(order_);
        rows_.Open();
        if (!tag.isEmpty()) Locate(tag);
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<RdrDB.Update> ") + ExceptionText(e));
        return false;
    }
}

// Clears SentCodes and LastError first, so both describe this call alone. An exception from either
// path ends as Failed with its text in LastError. The keypad retry is handled only by the local
// path, so RetryNotNumber cannot come from the SQL one.
TRdrUpdate TRdrDB::Update(const TRdrPanel &edits, bool keylockRetry)
{
    SentCodes.clear();
    LastError.clear();
    try {
        return sql_ ? updateSql(edits) : updateLocal(edits, keylockRetry);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<RdrDB.Update> ") + ExceptionText(e));
        LastError = ExceptionText(e);
        return TRdrUpdate::Failed;
    }
}

// A failed commit sets the same LastError as a statement that did not run, so both read alike to
// the caller.
bool TRdrDB::commit(TDbTransaction &transaction, const QString &tag)
{
    if (transaction.TryCommit(QStringLiteral("<RdrDB.Update>"))) return true;
    LastError = QStringLiteral("Reader ") + tag + QStringLiteral(" Not Updated.");
    return false;
}

// Saves to the local tables and sends nothing. The old settings come from the grid's current row,
// and that row's tag decides which record is written.
TRdrUpdate TRdrDB::updateLocal(const TRdrPanel &edits, bool keylockRetry)
{
    const TRdrPanel old = Panel();
    const QString tag = old.Tag;
    QString spare3 = old.Spare3;
    // Checked before the transaction opens, so a bad count touches nothing. A blank count, or
    // keylockRetry off, writes Spare3 back as it was read.
    if (keylockRetry && !edits.Retry.trimmed().isEmpty() && !Spare3WithRetry(spare3, edits.Retry))
        return TRdrUpdate::RetryNotNumber;
    TRdrUpdate result = TRdrUpdate::Saved;
    {
        // The row and its timer slots change together: the rebuild reads the zones just saved.
        TDbTransaction transaction(db_);
        TQuery q(db_.Database1.DatabaseName);
        const bool saved = db_.RunSQL(
            q,
            QStringLiteral("update rdrmain set Pin_Offset=:po, Auto_LR_TZ=:lr, Auto_Pin_TZ=:pz, Anti_PB_Delay=:d, "
                           "Anti_PB_Reset_Time=:rt, Spare1=:s1, Spare3=:s3 where Tag_Name=:t"),
            {{QStringLiteral("po"), edits.PinOffset}, {QStringLiteral("lr"), edits.AutoLRTZ}, {QStringLiteral("pz"), edits.AutoPinTZ},
             {QStringLiteral("d"), edits.AntiPBDelay}, {QStringLiteral("rt"), StoredResetTime(edits.AntiPBResetTime)},
             {QStringLiteral("s1"), edits.LockRelease}, {QStringLiteral("s3"), spare3}, {QStringLiteral("t"), tag}},
            false);
        if (!saved) {
            LastError = QStringLiteral("Reader ") + tag + QStringLiteral(" Not Updated.");
            result = TRdrUpdate::Failed;
        } else if ((edits.AutoLRTZ.trimmed() != old.AutoLRTZ || edits.AutoPinTZ.trimmed() != old.AutoPinTZ) && !RebuildTimers(tag)) {
            result = TRdrUpdate::Refused;
        } else if (!commit(transaction, tag)) {
            result = TRdrUpdate::Failed;
        }
    }
    // Stands after the block, so the transaction object is gone before the rows are read again,
    // and runs for every result of the chain above.
    reopen(tag);
    return result;
}

// Saves the row and rebuilds the timers in a transaction, then sends. The two change flags are
// declared outside the block because the sending after it still needs them.
TRdrUpdate TRdrDB::updateSql(const TRdrPanel &edits)
{
    const QString tag = CurrentTag();
    bool lrChanged = false, pinChanged = false;
    TRdrUpdate result = TRdrUpdate::Saved;
    {
        TDbTransaction transaction(db_);
        TQuery q(db_.Database1.DatabaseName);
        // The old zones are read from the table here, not from the grid, whose row may date from
        // an earlier reading. The comparison thus decides on current values whether timers are
        // rebuilt and codes sent.
        if (!db_.RunSQL(q, QStringLiteral("select * from rdrmain where tag_name=:t"), {{QStringLiteral("t"), tag}}, true)) {
            LastError = QStringLiteral("Reader ") + tag + QStringLiteral(" Not Updated.");
            return TRdrUpdate::Failed;
        }
        const QString oldLR = q.FieldByName(QStringLiteral("Auto_LR_TZ")).AsString().trimmed();
        const QString oldPin = q.FieldByName(QStringLiteral("Auto_Pin_TZ")).AsString().trimmed();
        lrChanged = edits.AutoLRTZ.trimmed() != oldLR;
        pinChanged = edits.AutoPinTZ.trimmed() != oldPin;
        if (!SaveReaderSettingsSql(db_, tag, edits)) {
            // Nothing reaches the controller of a row that was not saved.
            LastError = QStringLiteral("Reader ") + tag + QStringLiteral(" Not Updated.");
            result = TRdrUpdate::Failed;
        } else if ((lrChanged || pinChanged) && !RebuildTimers(tag)) {
            // A new zone whose timers find no slot is not kept: the controller would get a
            // zone pointing at timers it does not have.
            result = TRdrUpdate::Refused;
        } else if (!commit(transaction, tag)) {
            result = TRdrUpdate::Failed;
        }
    }
    reopen(tag);
    // Sending starts only from a committed row; a failed or refused update leaves SentCodes empty.
    if (result != TRdrUpdate::Saved) return result;
    if (lrChanged || pinChanged) {
        sendZones(tag, lrChanged, pinChanged);
        reopen(tag);
    }
    Locate(tag);
    return TRdrUpdate::Saved;
}

// Records the codes at once and hands the sending to the line as a job. With only the first zone
// changed the codes are 11, 7; with both they are 11, 12, 7. The job captures copies and not this
// object, so it can outlive the window.
void TRdrDB::sendZones(const QString &tag, bool lrChanged, bool pinChanged)
{
    if (lrChanged) SentCodes << 11;
    if (pinChanged) SentCodes << 12;
    SentCodes << 7;
    auto job = [hooks = Hooks, commands = Commands, tag, lrChanged, pinChanged] {
        auto progress = [&hooks](int percent) {
            if (hooks.SetProgress) hooks.SetProgress(percent);
        };
        const TReaderTarget target = TReaderTarget::One(tag);
        bool all = true;
        // The call stands before "&& all" so that a later code is still sent after an earlier one
        // failed; the other way round, the first failure would skip the rest.
        auto send = [&](quint8 code) {
            if (commands) all = commands->Send_Command(code, target, {}) && all;
            else {
                all = false;
                DText(999, QStringLiteral("<RdrDB.Update> no command layer for ") + QString::number(code));
            }
        };
        if (hooks.ShowProgress)
            hooks.ShowProgress(QStringLiteral("Update Time Zones"), QStringLiteral("Downloading updated time zones to controllers"));
        progress(0);
        // Asked before the first command, so a refusal sends none of them; the progress window is
        // closed on this way out too.
        if (!AskServerHold(QStringLiteral("J1"), [&tag] { return QStringList{tag}; })) {
            // Withdrawn while it waited on the server: the saved zones go with the next download.
            if (hooks.HideProgress) hooks.HideProgress();
            return false;
        }
        if (lrChanged) send(11);
        progress(33);
        if (pinChanged) send(12);
        progress(66);
        // Goes out whichever zone changed, since the timers were rebuilt for either one, and after
        // the zone codes.
        send(7);
        progress(100);
        // Sent even when a command failed, and without effect on the job's result; with no link
        // service it is skipped.
        if (IStationLink *link = Service<IStationLink>()) link->SendToServer(QStringLiteral("J2"), QStringLiteral("XX"));
        if (hooks.HideProgress) hooks.HideProgress();
        return all;
    };
    RunOnLine(Line, QStringLiteral("reader time zones ") + tag, std::move(job));
}
