/*
 * Serves the reader menus: it reads a reader's details, pulses its door, builds the card holder
 * report and opens windows of other subsystems. The report runs from CardHolderReportSql through
 * the filter hook to CardHolderReportStatement and then to the preview hook. The hooks live in one
 * object shared by the whole program and have to be set before the report is called; the other
 * windows are found as services.
 */
#include "readers/ReaderMenus.h"

#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "core/TypedServices.h"
#include "platform/Query.h"
#include "readers/CardCommWindow.h"
#include "readers/ReaderWindows.h"

// Found tells a missing reader from one with blank columns. It is set before the columns are read,
// so an exception among them leaves it true with the remaining texts blank.
TReaderOpInfo ReadReaderOpInfo(StationDb &db, const QString &tag)
{
    TReaderOpInfo info;
    try {
        TQuery q(db.Database1.DatabaseName);
        if (!db.RunSQL(q, QStringLiteral("select * from rdrmain where tag_name=:t"), {{QStringLiteral("t"), tag}}, true)) return info;
        info.Found = true;
        info.Description = q.FieldByName(QStringLiteral("Description")).AsString().trimmed();
        info.Location = q.FieldByName(QStringLiteral("Location")).AsString().trimmed();
        info.ControllerType = q.FieldByName(QStringLiteral("Controller_Type")).AsString().trimmed();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<RdrOpr.Show> ") + ExceptionText(e));
    }
    return info;
}

// Writes the audit row before sending, so an attempt is recorded even when the command fails or
// there is no command layer. Success is shown only after Send_Command returned true.
bool PulseOneReader(StationDb &db, TCommandSender *commands, const QString &tag)
{
    TTargetChoice one;
    one.Tag = tag;
    AuditReaderCommand(db, InIntern(330, QStringLiteral("Pulse Door Open")), QString(), one, QString());
    const bool ok = commands && commands->Send_Command(13, one.Target(), {});
    if (ok) ShowSuccess();
    return ok;
}

TBoundStatement CardHolderReportStatement(const TCardReportFilter &f)
{
    TBoundStatement s;
    QStringList conds;
    if (f.Reader.On) {
        // Cards hold no reader, so the range goes through two steps: the reader tags in the range
        // give the access levels in acclvl that name them, and the cards with those levels are
        // listed.
        conds << QStringLiteral(" access_level in ( select acc_tag from acclvl where reader_tag in ( select tag_name from rdrmain "
                                "where tag_name >=:rf and tag_name <=:rt) )");
        s.Params.insert(QStringLiteral("rf"), f.Reader.From);
        s.Params.insert(QStringLiteral("rt"), f.Reader.To);
    }
    const std::pair<const TFilterRange *, const char *> ranges[] = {
        {&f.Staff, "staff_number"}, {&f.Card, "card_number"}, {&f.Name, "name"},
        {&f.User1, "user1"},        {&f.User2, "user2"},      {&f.Access, "access_level"}};
    int n = 0;
    for (const auto &[range, column] : ranges) {
        // Counted before the test, so a column keeps its parameter names whatever else is ticked:
        // card_number is always f2 and t2. With only Card ticked the condition is "card_number
        // >=:f2 and card_number <=:t2".
        ++n;
        if (!range->On) continue;
        const QString from = QStringLiteral("f%1").arg(n), to = QStringLiteral("t%1").arg(n);
        // Only column names from the table above enter the text; the operator's values are bound.
        // Both ends of a range count as inside.
        conds << QLatin1String(column) + QStringLiteral(" >=:") + from + QStringLiteral(" and ") + QLatin1String(column) +
                     QStringLiteral(" <=:") + to;
        s.Params.insert(from, range->From);
        s.Params.insert(to, range->To);
    }
    s.Sql = QStringLiteral("select * from cards ");
    if (!conds.isEmpty()) s.Sql += QStringLiteral(" where ") + conds.join(QStringLiteral(" and "));
    static const char *const order[] = {" staff_number", " card_number", " name", " user1", " user2"};
    // Sort 2 picks name; 0 and values outside 1 to 4 fall back to staff_number, so the index stays
    // within the array.
    s.Sql += QStringLiteral(" order by ") + QLatin1String(order[f.Sort >= 1 && f.Sort <= 4 ? f.Sort : 0]);
    return s;
}

// Returns the one static object by reference, so a hook assigned through it holds for every later
// call.
TReaderMenuHooks &ReaderMenuHooks()
{
    static TReaderMenuHooks hooks;
    return hooks;
}

// Does nothing when no such window service is registered; OpenReaderSetting behaves the same.
void OpenCardCommForm(const QString &readerTag, int mode)
{
    if (ICardCommWindow *window = Service<ICardCommWindow>()) window->OpenCardCommForm(readerTag, mode);
}

void OpenReaderSetting(const QString &readerTag)
{
    if (IReaderWindows *windows = Service<IReaderWindows>()) windows->OpenReaderSetting(readerTag);
}

void CardHolderReportSql(const QString &readerTag)
{
    try {
        TCardReportFilter filter;
        // Both ends are the same tag, so the range covers this one reader until the filter hook
        // changes it.
        filter.Reader = {true, readerTag, readerTag};
        bool confirmed = false;
        if (ReaderMenuHooks().CardReportFilter) {
            try {
                // Needs both the hook's true and the Confirmed flag. An exception from the hook is
                // logged and counts as not confirmed, as does a hook that is not set.
                confirmed = ReaderMenuHooks().CardReportFilter(readerTag, filter) && filter.Confirmed;
            } catch (const std::exception &e) {
                DText(999, QStringLiteral("<RdrOpr.GetCarDFtr>") + ExceptionText(e));
            }
        } else {
            DText(10, QStringLiteral("<RdrOpr> no card holder report filter installed: ") + readerTag);
        }
        if (!confirmed) return;
        const TBoundStatement s = CardHolderReportStatement(filter);
        const QString title = QStringLiteral("Card Holder Listing - ") + readerTag;
        if (ReaderMenuHooks().PreviewCardHolders) ReaderMenuHooks().PreviewCardHolders(title, s);
        else DText(10, QStringLiteral("<RdrOpr> no card holder listing installed: ") + title);
    } catch (const std::exception &e) {
        err_log(QStringLiteral("<RdrOpr.CardReportButtonClick>") + ExceptionText(e));
    }
}
