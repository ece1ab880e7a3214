/*
 * Stores named sets of yes/no rights in table priority and, under the same tag, a 19-character web
 * option text in webacc. Load turns the two rows into a TPriorityLevel; Save turns one back into
 * SQL through InsertStatement or UpdateStatement and then passes it to saveWebRights. Rights are
 * "Y"/"N" text on the server and Boolean fields locally, so reading and writing both depend on the
 * kind of database. The class's methods share db_.Query2, so a result must be read out before the
 * next statement runs. ReadPriorityRights fills the rights of the operator at login with a query
 * of its own.
 */
#include "core/PriorityLevels.h"

#include "core/AdminMessages.h"
#include "core/Globals.h"
#include "core/LocalText.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/Compat.h"

namespace {
// One right as the dialog shows it, with separate captions and groups for the SQL and the local
// edition. hiddenInSql has no effect locally.
struct RightRow {
    int right;
    const char *sqlCaption, *localCaption;
    int textNo;
    const char *sqlGroup, *localGroup;
    bool hiddenInSql;
};
// Rows are found by the number in the first column, not by position, so their order is free. Right
// 11 has no row, which matches its absence from PriorityColumnOrder.
const RightRow kRights[] = {
    {1, "Timer", "Timer", 24, "[ Setup ]", " System ", false},
    {2, "Time Zone", "Time Zone", 25, "[ Setup ]", " System ", false},
    {3, "Holidays", "Holidays", 36, "[ Setup ]", " System ", false},
    {4, "System User", "System User", 34, "[ Setup ]", " System ", false},
    {5, "Printer Setup", "Printer Setup", 38, "[ Setup ]", " System ", false},
    {6, "Communications Setup", "Communications Setup", 37, "[ Setup ]", " System ", false},
    {7, "Preferences", "Preferences", 40, "[ Setup ]", " System ", false},
    {8, "Card Holders", "Card Holders", 23, "[ DataBase ]", " DataBase ", false},
    {9, "Controllers", "Readers", 22, "[ DataBase ]", " DataBase ", false},
    {10, "Contents", "Contents", 50, "[ Help ]", " Help ", false},
    {12, "Acknowledge Alarm", "Acknowledge Alarm", 18, "[ Control ]", " Commands  ", false},
    {13, "Controllers", "Download to Reader", 272, "[ Control ]", " Commands  ", false},
    {14, "Locate Card Holder", "Locate Card Holder", 21, "[ View ]", " Commands  ", true},
    {15, "Tree View Panel", "Alarm Buzzer", 273, "[ View ]", " Commands  ", false},
    {16, "Show Latest Photo", "Show Latest Photo", 30, "[ View ]", " Commands  ", false},
    {17, "Transaction Monitor", "Transaction Monitor", 274, "[ View ]", " Commands  ", false},
    {18, "Access Report", "Access Report", 20, "[ Misc ]", " Commands  ", false},
    {19, "Previous/Next Floor Plan", "Play/Pause/Prior/Next", 266, "[ View ]", " Map Control ", true},
    {20, "Map Pause Interval", "Map Pause Interval", 267, "[ Control ]", " Map Control ", true},
    {21, "Locate Rdr/Sensor/Output", "Locate Rdr/Sensor/Output", 268, "[ Control ]", " Map Control ", true},
    {22, "List Card Holders", "List Card Holders", 269, "[ Control ]", " Map Control ", true},
    {23, "Sensor Control", "Sensors Control", 32, "[ Control ]", " Sensors/Output ", false},
    {24, "Output Control", "Output Control", 33, "[ Control ]", " Sensors/Output ", false},
    {25, "Utilities", "Utilities", 7, "[ Misc ]", " System ", false},
    {26, "Output", "Output Setup", 275, "[ DataBase ]", " DataBase ", false},
    {27, "Sensor", "Sensor Setup", 276, "[ DataBase ]", " DataBase ", false},
    {28, "Attendance", "Attendance", 0, "[ Misc ]", " System ", false},
};

// The result is spliced into the statement text rather than bound, so the server form carries its
// own quotes. Only these four fixed literals can come out.
QString rightValue(bool granted, bool server)
{
    if (server) return granted ? QStringLiteral("'Y'") : QStringLiteral("'N'");
    return granted ? QStringLiteral("1") : QStringLiteral("0");
}
}

bool IsAdministratorLevel(const QString &tag) { return tag == QLatin1String("All"); }

QString WebOptionText(const TWebBoxValues &boxes)
{
    // Starting from all "N" means only ticked boxes have to write. Ticking just the third box
    // (positions 3, 4, 5) gives "NNYYY" followed by fourteen "N".
    QString text(19, QLatin1Char('N'));
    for (size_t i = 0; i < WebBoxes.size(); ++i)
        for (int pos : WebBoxes[i].positions)
            if (pos > 0 && boxes[i]) text[pos - 1] = QLatin1Char('Y');
    return text;
}

TWebBoxValues WebBoxesFromText(const QString &options)
{
    TWebBoxValues boxes{};
    for (size_t i = 0; i < WebBoxes.size(); ++i) {
        // The last non-zero position wins: {3, 4, 5} is read at 5 and {7, 6, 0} at 6. A text with
        // "Y" at 7 but "N" at 6 therefore shows the box unticked, and saving it again writes "N"
        // to both.
        int readBack = 0;
        for (int pos : WebBoxes[i].positions)
            if (pos > 0) readBack = pos;
        // The length test must come before at(), which may not be called beyond the end of the
        // text. With an empty text every box fails the test and stays unticked.
        boxes[i] = readBack <= options.size() && options.at(readBack - 1) == QLatin1Char('Y');
    }
    return boxes;
}

TRightBox RightBox(int right, bool server)
{
    for (const RightRow &r : kRights)
        if (r.right == right) {
            TRightBox b;
            b.caption = QString::fromUtf8(server ? r.sqlCaption : r.localCaption);
            // Right 28 has text number 0 in the table, which stays in force on the server; locally
            // it is replaced by 741.
            b.textNo = (right == 28 && !server) ? 741 : r.textNo;
            b.group = QString::fromUtf8(server ? r.sqlGroup : r.localGroup);
            b.hidden = server && r.hiddenInSql;
            return b;
        }
    // A number without a row, such as 11, gives an empty caption and group and text number 0.
    return {};
}

TPriorityLevels::TPriorityLevels(StationDb &db) : db_(db) {}

// Any DBType other than "P" counts as the server.
bool TPriorityLevels::server() const { return DBType != QLatin1String("P"); }

QStringList TPriorityLevels::Tags()
{
    // The list stays empty when the query gives no result, so NextTag then starts at PRIO001.
    QStringList tags;
    TQuery &q = db_.Query2;
    if (db_.RunSQL(q, QStringLiteral("select * from priority order by tag_name"), true))
        for (q.First(); !q.Eof(); q.Next()) tags << q.FieldByName(QStringLiteral("tag_name")).AsString().trimmed();
    return tags;
}

QString TPriorityLevels::NextTag()
{
    // Counts the levels instead of looking for the highest number: six rows, "All" included, give
    // PRIO007. Whether that tag is already taken is only checked by Save when adding.
    return QStringLiteral("PRIO") + Format(QStringLiteral("%3.3d"), int(Tags().size()) + 1);
}

bool TPriorityLevels::Load(const QString &tag, TPriorityLevel &level)
{
    // The level is cleared before the query, so a failed load leaves the requested tag with no
    // rights instead of those of the level loaded before.
    level = TPriorityLevel{};
    level.Tag = tag;
    TQuery &q = db_.Query2;
    const QVariantMap p{{QStringLiteral("tag"), tag}};
    if (!db_.RunSQL(q, QStringLiteral("select * from priority where tag_name=:tag"), p, true)) return false;
    level.Tag = q.FieldByName(QStringLiteral("tag_name")).AsString().trimmed();
    // F11 is read here too, although neither statement below writes it: an update leaves that
    // column as it was.
    for (int i = 1; i <= 28; ++i) {
        const TField f = q.FieldByName(QStringLiteral("F") + QString::number(i));
        // On the server only "Y" grants, after trimming; an empty field or a lower-case "y" is a
        // refusal.
        level.F[i] = server() ? f.AsString().trimmed() == QLatin1String("Y") : f.AsBoolean();
    }
    QString options;
    if (db_.RunSQL(q, QStringLiteral("select * from webacc where tag_name=:tag"), p, true))
        options = q.FieldByName(QStringLiteral("optionlist")).AsString();
    else if (!server() && IsAdministratorLevel(tag))
        options = QString(19, QLatin1Char('Y')); // the administrator level without a row shows every web right
    // Without a webacc row the text is normally still empty, so every web box shows unticked.
    level.Web = WebBoxesFromText(options);
    return true;
}

QString TPriorityLevels::UpdateStatement(const TPriorityLevel &level, bool server)
{
    // Gives "F1='Y', F2='N', ..." on the server and "F1=1, F2=0, ..." locally. The caller has to
    // bind :tag.
    QString sql = QStringLiteral("update Priority set ");
    bool first = true;
    for (int col : PriorityColumnOrder) {
        sql += (first ? QStringLiteral(" ") : QStringLiteral(", ")) + QStringLiteral("F") + QString::number(col) + QLatin1Char('=') +
               rightValue(level.F[col], server);
        first = false;
    }
    return sql + QStringLiteral(" where tag_name=:tag");
}

QString TPriorityLevels::InsertStatement(const TPriorityLevel &level, bool server)
{
    // Both lists are filled in the same pass, so the nth value belongs to the nth column whatever
    // the order of PriorityColumnOrder.
    QStringList cols, values;
    for (int col : PriorityColumnOrder) {
        cols << QStringLiteral("F") + QString::number(col);
        values << rightValue(level.F[col], server);
    }
    return QStringLiteral("insert into Priority(Tag_name,") + cols.join(QLatin1Char(',')) + QStringLiteral(") values(:tag,") +
           values.join(QLatin1Char(',')) + QLatin1Char(')');
}

bool TPriorityLevels::saveWebRights(const TPriorityLevel &level)
{
    TQuery &q = db_.Query2;
    const QVariantMap p{{QStringLiteral("tag"), level.Tag}, {QStringLiteral("opt"), WebOptionText(level.Web)}};
    // The select decides between update and insert, because a level may have no webacc row yet.
    if (db_.RunSQL(q, QStringLiteral("select * from webacc where tag_name=:tag"), p, true))
        return db_.RunSQL(q, QStringLiteral("update webacc set optionlist=:opt where tag_name=:tag"), p, false);
    // No columns are named, so the three values must match the table's columns in number and
    // order: tag, option text and an empty third one.
    return db_.RunSQL(q, QStringLiteral("insert into webacc values (:tag, :opt, '')"), p, false);
}

TPriorityLevels::SaveResult TPriorityLevels::Save(const TPriorityLevel &level, bool adding)
{
    // Comes before any statement, so the administrator level is refused both when adding and when
    // editing.
    if (IsAdministratorLevel(level.Tag)) {
        TellOperator(QStringLiteral("Read Only."), 709, QStringLiteral("."));
        return SaveResult::ReadOnly;
    }
    try {
        TQuery &q = db_.Query2;
        const QVariantMap p{{QStringLiteral("tag"), level.Tag}};
        if (adding) {
            // A true result means a row with this tag was found. The check must precede the
            // insert, otherwise adding could create a second level under the tag.
            if (db_.RunSQL(q, QStringLiteral("select * from priority where tag_name=:tag"), p, true)) {
                TellOperator(level.Tag + QStringLiteral(" Is Already Defined."));
                return SaveResult::AlreadyDefined;
            }
            if (!db_.RunSQL(q, InsertStatement(level, server()), p, false)) return SaveResult::Failed;
        } else if (!db_.RunSQL(q, UpdateStatement(level, server()), p, false)) {
            return SaveResult::Failed;
        }
        // Local tables keep web rights only where the web server may control the station.
        if (server() || IniCfg.WebServer.WebControl) saveWebRights(level);
        return SaveResult::Saved;
    } catch (const std::exception &e) {
        // An exception from any of the statements ends here as a log entry and Failed, so callers
        // need only look at the result.
        DText(999, QStringLiteral("<SPrio.Edit>") + ExceptionText(e));
        return SaveResult::Failed;
    }
}

TPriorityLevels::DeleteResult TPriorityLevels::Delete(const QString &tag)
{
    if (IsAdministratorLevel(tag)) {
        TellOperator(QStringLiteral("Read Only."), 709, QStringLiteral("."));
        return DeleteResult::ReadOnly;
    }
    // The question comes after the administrator check, so the operator is not asked about a level
    // that is refused anyway.
    if (!AskOperator(QStringLiteral("Delete record, are you sure ?"), GetIText(496) + QStringLiteral(" ?"))) return DeleteResult::Declined;
    const QVariantMap p{{QStringLiteral("tag"), tag}};
    // The priority row goes first: when this fails, the web rights are still there and the level
    // stays whole.
    if (!db_.RunSQL(db_.Query2, QStringLiteral("delete from priority where tag_name=:tag"), p, false)) return DeleteResult::Failed;
    // Locally the web rights row stays: a level added later under the same tag takes it over.
    if (server()) db_.RunSQL(db_.Query2, QStringLiteral("delete from webacc where tag_name=:tag"), p, false);
    return DeleteResult::Deleted;
}

bool ReadPriorityRights(StationDb &db, const QString &tag, TPriorityRights &rights)
{
    // An operator whose level has no row gets no rights, never the previous operator's; but
    // whoever logged in may always log out and exit.
    rights = TPriorityRights{};
    rights.ExitAllowed = true;
    // A separate query on the same database leaves whatever Query1 and Query2 hold untouched.
    TQuery q(db.Query1.DatabaseName);
    if (!db.RunSQL(q, QStringLiteral("select * from priority where tag_name=:tag"), {{QStringLiteral("tag"), tag}}, true)) return false;
    const bool server = db.Kind() == DbKind::Server;
    for (int i = 1; i <= 28; ++i) {
        const TField f = q.FieldByName(QStringLiteral("F") + QString::number(i));
        // The same reading rule as in Load, so an operator gets the rights that the dialog shows
        // for the level.
        rights.F[i] = server ? f.AsString().trimmed() == QLatin1String("Y") : f.AsBoolean();
    }
    return true;
}
