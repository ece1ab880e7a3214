/*
 * Maintains the rows of the timers table, each a tag with two start and end times. Times are shown
 * to callers as "hhmm" whatever the database kind, and Save turns them back into the form that
 * database stores. Save validates before it touches the table, writes the row, and only then has
 * the model send the timer and adds the audit line. Delete goes through its refusals and the
 * operator's consent before it removes anything.
 */
#include "access/SysTimers.h"

#include "access/RefChecks.h"
#include "access/TimeModel.h"
#include "comm/commands/SlotLookups.h"
#include "core/AdminMessages.h"
#include "core/AuditTrail.h"
#include "core/Conversions.h"
#include "core/Globals.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/ReportWindows.h"
#include "core/ReservedWords.h"
#include "core/StationDb.h"
#include "core/StationServices.h"
#include "core/TypedServices.h"

#include <QRegularExpression>

namespace {
// A time the record can hold: four digits "hhmm" (or "hh:mm") of a time of day.
bool validTime(const QString &text)
{
    // Accepts 00:00 to 23:59 with or without the colon. "2400" fails on the hour, "930" for want
    // of a digit, and a blank text fails too, so all four times of a timer must be filled in.
    static const QRegularExpression re(QStringLiteral("^([01][0-9]|2[0-3]):?[0-5][0-9]$"));
    return re.match(text.trimmed()).hasMatch();
}
QString digits(const QString &text) { return QString(text.trimmed()).remove(QLatin1Char(':')); }
} // namespace

TSysTimers::TSysTimers(TTimeModel &model) : model_(model) {}

bool TSysTimers::IsBuiltIn(const QString &tag)
{
    // Both the fixed English words and the current language's words count, compared with case. The
    // isEmpty tests keep a blank tag from passing as built-in while a language word is not set.
    const QString t = tag.trimmed();
    return t == QLatin1String("Free") || t == QLatin1String("No Entry") || (!RSFree.isEmpty() && t == RSFree) ||
           (!RSNoEntry.isEmpty() && t == RSNoEntry);
}

QString TSysTimers::HhMm(const QString &stored)
{
    // The text is cut by position: "0830" becomes "08:30".
    const QString d = TimerHhMm(stored);
    return d.left(2) + QLatin1Char(':') + d.mid(2, 2);
}

QList<TTimerRow> TSysTimers::Rows()
{
    QList<TTimerRow> rows;
    TQuery q(model_.Db().Database1.DatabaseName);
    // When the query cannot be run the caller gets an empty list, as for an empty table.
    if (!model_.Db().RunSQL(q, QStringLiteral("select * from timers order by tag_name"), true)) return rows;
    for (q.First(); !q.Eof(); q.Next()) {
        // HhMm brings either stored form to one shape and digits drops the colon, so "08:30" and
        // "0830" both come out as "0830".
        auto t = [&q](const char *name) { return digits(HhMm(q.FieldByName(QLatin1String(name)).AsString())); };
        rows << TTimerRow{q.FieldByName(QStringLiteral("Tag_Name")).AsString().trimmed(), t("StartTimer1"), t("EndTimer1"),
                          t("StartTimer2"), t("EndTimer2")};
    }
    return rows;
}

bool TSysTimers::exists(const QString &tag)
{
    TQuery q(model_.Db().Database1.DatabaseName);
    q.SetSQL(QStringLiteral("select * from timers where tag_name=:t"));
    q.SetParam(QStringLiteral("t"), tag);
    // A database error here is thrown and not answered as false; Save calls this inside its try
    // block for that reason.
    q.Open();
    return !q.IsEmpty();
}

TEditResult TSysTimers::Save(const TTimerRow &input, bool adding)
{
    const QString tag = input.Tag.trimmed();
    if (tag.isEmpty()) return TEditResult::Empty;
    if (!IsOneLineText(tag)) {
        TellOperator(NotOneLineMessage(tag), 0, {}, MsgBox::Error);
        return TEditResult::BadValue;
    }
    // Blank and built-in tags are answered by the result alone, so telling the operator is left to
    // the caller. The other refusals show their own message.
    if (IsBuiltIn(tag)) return TEditResult::Locked;
    const QString times[4] = {input.Start1, input.End1, input.Start2, input.End2};
    for (const QString &t : times) {
        if (!validTime(t)) {
            TellOperator(QStringLiteral("Invalid Time : ") + t, 0, {}, MsgBox::Error);
            return TEditResult::BadValue;
        }
    }
    const bool sql = model_.Sql();
    try {
        const bool there = exists(tag);
        // A tag that exists is refused only when adding. The statement below is chosen by what is
        // in the table, so saving an edit of a timer that has since gone inserts it again.
        if (adding && there) {
            TellOperator(QStringLiteral("Timer Already Defined") + QStringLiteral(" : ") + tag, 845, QStringLiteral(" : ") + tag,
                         MsgBox::Error);
            return TEditResult::Duplicate;
        }
        // The local tables keep times as "hh:mm", the SQL database as "hhmm".
        auto stored = [sql](const QString &t) { return sql ? digits(t) : HhMm(t); };
        QVariantMap p{{QStringLiteral("t"), tag},
                      {QStringLiteral("s1"), stored(times[0])},
                      {QStringLiteral("e1"), stored(times[1])},
                      {QStringLiteral("s2"), stored(times[2])},
                      {QStringLiteral("e2"), stored(times[3])}};
        TQuery q(model_.Db().Database1.DatabaseName);
        q.SetSQL(there ? QStringLiteral("update timers set starttimer1=:s1, endtimer1=:e1, starttimer2=:s2, endtimer2=:e2 where tag_name=:t")
                       : QStringLiteral("insert into timers (Tag_Name, StartTimer1, EndTimer1, StartTimer2, EndTimer2) "
                                        "values (:t, :s1, :e1, :s2, :e2)"));
        q.SetParams(p);
        q.ExecSQL();
        // A statement that ran but changed no row is turned into an exception, so nothing is sent
        // or audited for it and the operator hears of it through the handler below.
        if (q.RowsAffected() < 1) throw EDatabaseError(QStringLiteral("Timer ") + tag + QStringLiteral(" not saved"));
        QString audit = tag;
        // The audit line shows the times as stored: "Night,22:00,23:59,00:00,06:00" for local
        // tables, "Night,2200,2359,0000,0600" for the SQL server.
        for (const QString &t : times) audit += QLatin1Char(',') + (sql ? digits(t) : HhMm(t));
        // Local tables treat new and changed timers alike, sending and auditing both as Save. With
        // the SQL server a new timer is only audited, and just an update goes through
        // SendTimerIfNeeded.
        if (!sql) {
            model_.SendTimerIfNeeded(tag);
            WriteToAuditTrail(model_.Db(), QStringLiteral("Timer: Save"), audit);
        } else if (!there) {
            WriteToAuditTrail(model_.Db(), QStringLiteral("Timer: New"), audit);
        } else {
            model_.SendTimerIfNeeded(tag);
            WriteToAuditTrail(model_.Db(), QStringLiteral("Timer: Update"), audit);
        }
        return TEditResult::Saved;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<UpdTmr>") + ExceptionText(e));
        TellOperator(QStringLiteral("Timer ") + tag + QStringLiteral(" not saved: ") + ExceptionText(e), 0, {}, MsgBox::Error);
        return TEditResult::Failed;
    }
}

bool TSysTimers::Delete(const QString &tag)
{
    if (IsBuiltIn(tag)) {
        TellOperator(QStringLiteral("Read Only"), 576);
        return false;
    }
    TRefChecks checks(model_.Db());
    QString reason;
    // The check that fits the database kind also fills reason, which both forms of the message
    // show. It comes before the question, so the operator is not asked about a timer that cannot
    // go.
    if (model_.Sql() ? checks.SQL_IsTimerInUsed(tag, reason) : checks.IsTimerInUsed(tag, reason)) {
        TellOperator(QStringLiteral("Timer in used ") + reason, 719, QStringLiteral(" : ") + reason, MsgBox::Error);
        return false;
    }
    if (!AskOperator(QStringLiteral("Delete ") + tag + QStringLiteral(" ?"), GetIText(496) + QStringLiteral(" : ") + tag + QStringLiteral(" ?")))
        return false;
    TQuery q(model_.Db().Database1.DatabaseName);
    // A delete that matches no row is reported as a failure as well, so an audit line is written
    // only for a row really removed.
    if (!model_.Db().RunSQL(q, QStringLiteral("delete from Timers where tag_name=:t"), {{QStringLiteral("t"), tag}}, false) ||
        q.RowsAffected() < 1) {
        TellOperator(QStringLiteral("Timer ") + tag + QStringLiteral(" not deleted"), 0, {}, MsgBox::Error);
        return false;
    }
    WriteToAuditTrail(model_.Db(), QStringLiteral("Timer: Del"), tag);
    return true;
}

void TSysTimers::Report()
{
    // Without a registered report service the call does nothing. The SQL side passes a full
    // select, the local side just the table name.
    if (IReportWindows *reports = Service<IReportWindows>()) reports->OpenReportSelection(InIntern(577, QStringLiteral("System Timer Report")), 3, QStringLiteral("Tag_Name"),
                                     model_.Sql() ? QStringLiteral("select * from timers order by tag_name") : QStringLiteral("timers"));
}
