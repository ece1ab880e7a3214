/*
 * Reads and edits the tzones table, where a row is one zone and eight day columns name the timer
 * for each day. A save checks the tag first, then runs one insert or update, then writes the audit
 * row and, where the readers are to hear of it, starts a download through the TTimeModel. A delete
 * needs the in-use check and the operator's consent before its statement runs. The object keeps
 * nothing between calls but the reference to the model, which must outlive it.
 */
#include "access/SysTzones.h"

#include "access/RefChecks.h"
#include "access/SlotCompiler.h"
#include "access/TimeModel.h"
#include "access/ZoneWindows.h"
#include "core/AdminMessages.h"
#include "core/AuditTrail.h"
#include "core/Conversions.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/ReportWindows.h"
#include "core/ReservedWords.h"
#include "core/StationDb.h"
#include "core/StationServices.h"
#include "core/TypedServices.h"

TSysTzones::TSysTzones(TTimeModel &model) : model_(model) {}

bool TSysTzones::IsBuiltIn(const QString &tag)
{
    const QString t = tag.trimmed();
    // The comparison is exact, so case counts. The two RS names take part only when set: without
    // the isEmpty tests a blank tag would equal an unset name and be taken for a locked zone.
    return t == QLatin1String("Free Acc") || t == QLatin1String("No Acc") || (!RSFreeAcc.isEmpty() && t == RSFreeAcc) ||
           (!RSNoAcc.isEmpty() && t == RSNoAcc);
}

void TSysTzones::FillFromSunday(TZoneRow &row)
{
    // Only blank days change. With Sunday "A", Tuesday "B" and the rest blank, Tuesday keeps "B"
    // and the other six become "A"; a blank Sunday leaves them blank.
    for (size_t i = 1; i < row.Days.size(); ++i)
        if (row.Days[i].trimmed().isEmpty()) row.Days[i] = row.Days[0];
}

QList<TZoneRow> TSysTzones::Rows()
{
    QList<TZoneRow> rows;
    TQuery q(model_.Db().Database1.DatabaseName);
    if (!model_.Db().RunSQL(q, QStringLiteral("select * from tzones order by tag_name"), true)) return rows;
    for (q.First(); !q.Eof(); q.Next()) {
        TZoneRow r;
        r.Tag = q.FieldByName(QStringLiteral("Tag_Name")).AsString().trimmed();
        // Days[i] must stand for the same day as the i-th name in DayTimerColumns, because Save
        // writes by the same pairing.
        for (int i = 0; i < 8; ++i) r.Days[size_t(i)] = q.FieldByName(DayTimerColumns()[i]).AsString().trimmed();
        rows << r;
    }
    return rows;
}

QStringList TSysTzones::TimerTags()
{
    QStringList tags;
    for (const TTimerRow &t : TSysTimers(model_).Rows()) tags << t.Tag;
    return tags;
}

QString TSysTzones::DayDetail(const QString &timerTag)
{
    TQuery q(model_.Db().Database1.DatabaseName);
    if (timerTag.trimmed().isEmpty() ||
        !model_.Db().RunSQL(q, QStringLiteral("select * from timers where tag_name=:t"), {{QStringLiteral("t"), timerTag}}, true))
        return QStringLiteral("No Detail");
    auto t = [&q](const char *name) { return TSysTimers::HhMm(q.FieldByName(QLatin1String(name)).AsString()); };
    // Times stored as 0800, 1200, 1300 and 1700 give "08:00 to 12:00 , 13:00 to 17:00".
    return t("StartTimer1") + QStringLiteral(" to ") + t("EndTimer1") + QStringLiteral(" , ") + t("StartTimer2") +
           QStringLiteral(" to ") + t("EndTimer2");
}

bool TSysTzones::exists(const QString &tag)
{
    // Save calls this inside its try block, so a std::exception from Open ends there as Failed and
    // is not mistaken for a free tag.
    TQuery q(model_.Db().Database1.DatabaseName);
    q.SetSQL(QStringLiteral("select * from tzones where tag_name=:t"));
    q.SetParam(QStringLiteral("t"), tag);
    q.Open();
    return !q.IsEmpty();
}

TEditResult TSysTzones::Save(const TZoneRow &input, bool adding)
{
    const bool sql = model_.Sql();
    const QString tag = input.Tag.trimmed();
    if (tag.isEmpty()) {
        if (!sql) TellOperator(QStringLiteral("Please Enter Time Zone Name."), 701);
        return TEditResult::Empty;
    }
    if (!IsOneLineText(tag)) {
        TellOperator(NotOneLineMessage(tag), 0, {}, MsgBox::Error);
        return TEditResult::BadValue;
    }
    if (IsBuiltIn(tag)) return TEditResult::Locked;
    try {
        // The row's presence, not the adding flag, picks the statement and the SQL audit text. An
        // edit of a zone whose row has gone therefore inserts it again; adding only serves to
        // refuse a tag that is taken.
        const bool there = exists(tag);
        if (adding && there) {
            TellOperator(QStringLiteral("Time Zone already defined") + QStringLiteral(" : ") + tag, 845, QStringLiteral(" : ") + tag,
                         MsgBox::Error);
            return TEditResult::Duplicate;
        }
        QVariantMap p{{QStringLiteral("t"), tag}};
        QStringList sets, marks;
        for (int i = 0; i < 8; ++i) {
            // For day 0 this yields the parameter d0, the update part "column=:d0" and the insert
            // mark ":d0". Both statements use the same names, so the one map p fits either.
            const QString mark = QStringLiteral("d") + QString::number(i);
            p.insert(mark, input.Days[size_t(i)].trimmed());
            sets << DayTimerColumns()[i] + QStringLiteral("=:") + mark;
            marks << QLatin1Char(':') + mark;
        }
        TQuery q(model_.Db().Database1.DatabaseName);
        q.SetSQL(there ? QStringLiteral("update tzones set ") + sets.join(QStringLiteral(", ")) + QStringLiteral(" where tag_name=:t")
                       : QStringLiteral("insert into tzones (Tag_Name, ") + DayTimerColumns().join(QStringLiteral(", ")) +
                             QStringLiteral(") values (:t, ") + marks.join(QStringLiteral(", ")) + QLatin1Char(')'));
        q.SetParams(p);
        q.ExecSQL();
        // A statement that ran but touched no row counts as a failure. The throw skips the audit
        // row and the download and lands in the catch below.
        if (q.RowsAffected() < 1) throw EDatabaseError(QStringLiteral("Time Zone ") + tag + QStringLiteral(" not saved"));
        QString audit = tag;
        for (const QString &d : input.Days) audit += QLatin1Char(',') + d.trimmed();
        if (!sql) {
            WriteToAuditTrail(model_.Db(), QStringLiteral("T.Zone: Save"), audit);
            model_.SendTzoneIfNeeded(tag);
        } else if (!there) {
            WriteToAuditTrail(model_.Db(), QStringLiteral("T.Zone: New"), audit);
        } else {
            WriteToAuditTrail(model_.Db(), QStringLiteral("T.Zone: Update"), audit);
            model_.SendTzoneIfNeeded(tag);
        }
        // Saved speaks of the database row only. The download is started without a done callback,
        // and when the model has a line it may still be waiting in the queue here.
        return TEditResult::Saved;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<UpdTZ>") + ExceptionText(e));
        TellOperator(QStringLiteral("Time Zone ") + tag + QStringLiteral(" not saved: ") + ExceptionText(e), 0, {}, MsgBox::Error);
        return TEditResult::Failed;
    }
}

bool TSysTzones::Delete(const QString &tag)
{
    if (IsBuiltIn(tag)) return false;
    TRefChecks checks(model_.Db());
    QString reason;
    // Access levels are consulted on both kinds: a level naming a deleted zone could no
    // longer be compiled for its readers.
    if (checks.IsTimeZoneInUsed(tag, reason)) {
        TellOperator(QStringLiteral("Time Zone in used ") + reason, 700, QStringLiteral(" : ") + reason, MsgBox::Error);
        return false;
    }
    // Asked after the in-use check, so the operator never confirms a delete that would then be
    // refused.
    if (!AskOperator(QStringLiteral("Delete Record ?"), GetIText(496) + QStringLiteral(" ?"))) return false;
    TQuery q(model_.Db().Database1.DatabaseName);
    // No row deleted is a failure too, which keeps the audit row below for deletes that really
    // happened.
    if (!model_.Db().RunSQL(q, QStringLiteral("delete from tzones where tag_name=:t"), {{QStringLiteral("t"), tag}}, false) ||
        q.RowsAffected() < 1) {
        TellOperator(QStringLiteral("Time Zone ") + tag + QStringLiteral(" not deleted"), 0, {}, MsgBox::Error);
        return false;
    }
    WriteToAuditTrail(model_.Db(), QStringLiteral("T.Zone: Del"), tag);
    return true;
}

QString TSysTzones::Browse(const QString &tag)
{
    IZoneWindows *windows = Service<IZoneWindows>();
    return windows ? windows->LocateZone(tag) : QString();
}

void TSysTzones::Report()
{
    if (IReportWindows *reports = Service<IReportWindows>()) reports->OpenReportSelection(InIntern(430, QStringLiteral("System Time Zone Report")), 4, QStringLiteral("Tag_Name"),
                                     model_.Sql() ? QStringLiteral("select * from tzones order by tag_name") : QStringLiteral("tzones"));
}
