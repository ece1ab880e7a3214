/*
 * Gives the reader dialogs one reading of their target choice: as a command target, as an audit
 * text and as a list of tags. In the audit row and the tag list AllReaders is tested before
 * SelectedOnly, and Tag counts when neither is set. Result boxes are handed to
 * TLineJobs::AfterJob.
 */
#include "readers/ReaderCommand.h"

#include "comm/poll/LineJobs.h"
#include "comm/trans/ActionQueue.h"
#include "core/AdminMessages.h"
#include "core/AuditTrail.h"
#include "core/Globals.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/Query.h"

TReaderTarget TTargetChoice::Target() const
{
    TReaderTarget t = TReaderTarget::One(Tag);
    t.AllReaders = AllReaders;
    t.SelectedOnly = SelectedOnly;
    return t;
}

bool SqlDatabaseKind() { return DBType == QLatin1String("S"); }

bool ClientStationRole() { return NetEdition && StationRole == QLatin1String("C"); }

// The local tables get a real boolean, the SQL database a letter, so the value fits both updates
// and where clauses.
QVariant ReaderYesNo(bool on) { return SqlDatabaseKind() ? QVariant(on ? QStringLiteral("Y") : QStringLiteral("N")) : QVariant(on); }

// For selected readers the text argument is not used; a caller who wants it in the row must put it
// into selectedPrefix.
void AuditReaderCommand(StationDb &db, const QString &action, const QString &text, const TTargetChoice &choice,
                        const QString &selectedPrefix)
{
    if (choice.AllReaders)
        WriteToAuditTrail(db, action, text + QLatin1Char(' ') + InIntern(830, QStringLiteral("to ALL")));
    else if (choice.SelectedOnly)
        AddSelecttoAuditTrail(db, action, selectedPrefix);
    else
        WriteToAuditTrail(db, action, text + QLatin1Char(' ') + InIntern(91, QStringLiteral("to")) + QLatin1Char(' ') + choice.Tag);
}

QStringList TargetReaderTags(StationDb &db, const TTargetChoice &choice)
{
    // A single reader is returned as given, without a look into rdrmain.
    if (!choice.AllReaders && !choice.SelectedOnly) return {choice.Tag};
    QStringList tags;
    TQuery q(db.Database1.DatabaseName);
    const bool found = choice.AllReaders
                           ? db.RunSQL(q, QStringLiteral("select tag_name from rdrmain order by tag_name"), true)
                           : db.RunSQL(q, QStringLiteral("select tag_name from rdrmain where selected=:y order by tag_name"),
                                       {{QStringLiteral("y"), ReaderYesNo(true)}}, true);
    // A failed query leaves the list empty, which callers cannot tell from no reader being
    // selected.
    if (found)
        for (q.First(); !q.Eof(); q.Next()) tags << q.FieldByName(QStringLiteral("tag_name")).AsString().trimmed();
    return tags;
}

// Inside a line job the outcome's box comes once the job has ended: it never holds the line.
void ShowSuccess()
{
    TLineJobs::AfterJob([] { TellOperator(QStringLiteral("Success !"), 359); });
}

void ReportSendFailures(const QStringList &tags, bool showBox)
{
    if (tags.isEmpty() || (NetEdition && StationRole == QLatin1String("S"))) return;
    // Joined here and captured by value, since the box may come after this function has returned.
    const QString list = tags.join(QLatin1Char(','));
    if (showBox)
        TLineJobs::AfterJob([list] {
            MsgBox::Inform(EditionName, IntlMode ? GetIText(549) + QLatin1Char(' ') + list : QStringLiteral("Fail to Send: ") + list,
                           MsgBox::Warning);
        });
    else
        TryErrLog(list + QStringLiteral(" : Error Sending."));
}
