/*
 * Keeps the station's operators: lists them, saves and deletes them, and moves their pictures
 * between files and the database. Rows hands out records with the password in plain form, and Save
 * takes the same form back and encodes it for the server. Save and Delete run their refusals first
 * and write the operator's own table before the linked attendance program's sys_opr, whose failed
 * statements do not change the result. Most queries share Query2, so a result must be used up
 * before another method is called; the attendance program is reached through PZPQuery.
 */
#include "core/Operators.h"

#include "core/AdminMessages.h"
#include "core/Conversions.h"
#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/PasswordRule.h"
#include "core/StationDb.h"
#include "core/TextScramblers.h"
#include "platform/MessageBox.h"
#include "platform/PrivateFile.h"

#include <QFile>
#include <QRandomGenerator>

namespace {
// The operator tables do not have the same columns, so one that is absent reads as empty text.
QString field(const TQuery &q, const char *name)
{
    const QString n = QLatin1String(name);
    return q.HasField(n) ? q.FieldByName(n).AsString().trimmed() : QString();
}

// The attendance program's password of an operator made here: 1975 and a random number.
QString attendancePassword() { return QStringLiteral("1975") + QString::number(QRandomGenerator::global()->bounded(99999)); }
}

TSysUsers::TSysUsers(StationDb &db) : db_(db) {}

// Each kind of database other than "P" counts as a server, which decides the table, the password
// encoding and the links used below.
bool TSysUsers::server() const { return DBType != QLatin1String("P"); }

QString TSysUsers::TableName() const
{
    return !server() && FirstLastNames ? QStringLiteral("IntSysOp") : QStringLiteral("sysopr");
}

// The list is built of copies, so the caller may run other queries while walking it. It is empty
// when the query returns false.
QList<TOperatorRow> TSysUsers::Rows()
{
    QList<TOperatorRow> rows;
    TQuery &q = db_.Query2;
    if (!db_.RunSQL(q, QStringLiteral("select * from ") + TableName() + QStringLiteral(" order by userid"), true)) return rows;
    for (q.First(); !q.Eof(); q.Next()) {
        TOperatorRow r;
        r.UserID = field(q, "UserID");
        r.Name = field(q, "Name");
        // Read without the trimming that field() does, since blanks at either end belong to the
        // password.
        const QString stored = q.FieldByName(QStringLiteral("Password")).AsString();
        r.Password = server() ? DecID(stored) : stored;
        r.FileName = field(q, "FileName");
        r.Priority = field(q, "Priority_Lvl");
        // The Photo column holds the operator's group; Save writes it there too.
        r.Group = field(q, "Photo");
        r.FirstName = field(q, "FirstName");
        r.LastName = field(q, "LastName");
        rows << r;
    }
    return rows;
}

QStringList TSysUsers::PriorityLevels()
{
    QStringList tags;
    TQuery &q = db_.Query2;
    if (db_.RunSQL(q, QStringLiteral("select * from priority order by tag_name"), true))
        for (q.First(); !q.Eof(); q.Next()) tags << field(q, "tag_name");
    return tags;
}

QStringList TSysUsers::AccessGroups()
{
    QStringList tags;
    TQuery &q = db_.Query2;
    // A group may appear in several rows of DeptNAcc and is wanted once in the list.
    if (db_.RunSQL(q, QStringLiteral("select distinct(tag_name) as tag_name from DeptNAcc order by tag_name"), true))
        for (q.First(); !q.Eof(); q.Next()) tags << field(q, "tag_name");
    return tags;
}

// True when exactly one operator has the level and it is this one: with A alone at that level the
// answer is true for A and false for B, and with both A and B it is false for either. The server's
// IDs are compared without regard to case.
bool TSysUsers::lastAdministrator(const QString &userId, const QString &word)
{
    TQuery &q = db_.Query2;
    if (!db_.RunSQL(q, QStringLiteral("select * from sysopr where priority_lvl=:w"), {{QStringLiteral("w"), word}}, true)) return false;
    return q.RecordCount() == 1 && field(q, "userID").compare(userId, server() ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0;
}

// Does nothing unless a server station has the link switched on, so callers need not test for it.
// The result of the insert is dropped: the operator stays saved here even if the other program
// refuses him.
void TSysUsers::linkAttendanceOperator(const TOperatorRow &row)
{
    const auto &o = IniCfg.Options;
    if (server() && o.Sulcrin_Link) {
        db_.RunSQL(db_.PZPQuery, QStringLiteral("insert into sys_opr(UserID,Name,Password,Priority_Lvl,Remarks) values(:u,:n,:p,'ADMIN','Administrator')"),
                   {{QStringLiteral("u"), row.UserID}, {QStringLiteral("n"), row.Name}, {QStringLiteral("p"), attendancePassword()}}, false);
    }
}

// The tests run from the cheapest to those that need the database, and each refusal returns before
// anything is written. Adding refuses an ID that exists, while changing finds the row by its ID,
// so an ID cannot be renamed here.
TSysUsers::SaveResult TSysUsers::Save(const TOperatorRow &typed, bool adding)
{
    TOperatorRow row = typed;
    // Trimming is done on the copy; the user ID and the password are kept exactly as typed.
    for (QString *text : {&row.Name, &row.FirstName, &row.LastName}) *text = text->trimmed();
    for (const QString &text : {row.UserID, row.Name, row.FirstName, row.LastName})
        if (!IsOneLineText(text)) {
            MsgBox::Inform(EditionName, NotOneLineMessage(text), MsgBox::Error);
            return SaveResult::NotOneLine;
        }
    // Names the step reached, for the log line of an exception: 001 the password rule, 002 the
    // administrator test and the preparation of values, 003 the insert, 004 the update. The
    // attendance steps that follow keep the marker of the write before them.
    QString marker = QStringLiteral("001");
    try {
        if (server() && !PWRule.isEmpty() && !PWComply(row.Password)) {
            MsgBox::Inform(EditionName, QStringLiteral("Password must have: ") + PWRuleDesc);
            return SaveResult::PasswordRule;
        }
        marker = QStringLiteral("002");
        const QString word = QStringLiteral("All");
        // Only moving an existing operator away from "All" can take the last administrator away,
        // so adding one, or saving one who keeps that level, skips the query.
        if (!adding && row.Priority != word && lastAdministrator(row.UserID, word)) {
            TellOperator(QStringLiteral("You must have at least 1 administrator."), 895);
            return SaveResult::LastAdministrator;
        }
        TQuery &q = db_.Query2;
        const QString table = TableName();
        // With separate names the Name column is still filled, "Ann" and "Lee" giving "Ann Lee",
        // so lists that read only Name have a text to show.
        const QString name = !server() && FirstLastNames ? row.FirstName + QLatin1Char(' ') + row.LastName : row.Name;
        // One set of values serves the duplicate test, the insert and the update, so a placeholder
        // added to any of them needs its entry here. The group is stored as empty text unless a
        // server station has the department filter on.
        QVariantMap p{{QStringLiteral("id"), row.UserID},
                      {QStringLiteral("name"), name},
                      {QStringLiteral("pw"), server() ? EncID(row.Password) : row.Password},
                      {QStringLiteral("file"), row.FileName},
                      {QStringLiteral("prio"), row.Priority},
                      {QStringLiteral("grp"), server() && DeptFilterOn ? row.Group : QString()}};
        // These stay empty for sysopr, which leaves the statements below without the two extra
        // columns.
        QString extraCols, extraValues, extraSet;
        if (table == QLatin1String("IntSysOp")) {
            p[QStringLiteral("first")] = row.FirstName;
            p[QStringLiteral("last")] = row.LastName;
            extraCols = QStringLiteral(", FirstName, LastName");
            extraValues = QStringLiteral(", :first, :last");
            extraSet = QStringLiteral(", FirstName=:first, LastName=:last");
        }
        if (adding) {
            marker = QStringLiteral("003");
            // For a select, true means that a row was found, here an operator who already has this
            // ID.
            if (db_.RunSQL(q, QStringLiteral("select * from ") + table + QStringLiteral(" where userid=:id"), p, true)) {
                MsgBox::Inform(EditionName, row.UserID + QStringLiteral(" : ") + InIntern(845, QStringLiteral("Is Already Defined.")));
                return SaveResult::AlreadyDefined;
            }
            if (!db_.RunSQL(q, QStringLiteral("insert into ") + table + QStringLiteral(" (UserID, Name, Password, FileName, Priority_Lvl, Photo") + extraCols +
                                   QStringLiteral(") values (:id, :name, :pw, :file, :prio, :grp") + extraValues + QLatin1Char(')'), p, false))
                return SaveResult::Failed;
            linkAttendanceOperator(row);
        } else {
            marker = QStringLiteral("004");
            // An update of the local tables leaves Photo out, so what that column holds survives.
            const QString photo = server() ? QStringLiteral(", Photo=:grp") : QString();
            if (!db_.RunSQL(q, QStringLiteral("update ") + table + QStringLiteral(" set password=:pw, name=:name, Priority_Lvl=:prio, Filename=:file") +
                                   photo + extraSet + QStringLiteral(" where userid=:id"), p, false))
                return SaveResult::Failed;
            if (server() && IniCfg.Options.Sulcrin_Link) {
                // If the attendance program has no row for this operator the update changes
                // nothing, and the loop below then adds him, as he is among the rows read back.
                db_.RunSQL(db_.PZPQuery, QStringLiteral("update sys_opr set name=:name where userid=:id"), p, false);
                // Every operator of the station gets his row in the attendance program.
                const QList<TOperatorRow> all = Rows();
                for (const TOperatorRow &r : all)
                    if (!db_.RunSQL(db_.PZPQuery, QStringLiteral("select * from sys_opr where userID=:u"), {{QStringLiteral("u"), r.UserID}}, true))
                        linkAttendanceOperator(r);
            }
        }
        // The local links only make sure that a row exists: one already there is left alone, and a
        // new one takes the user ID for its name as well. The insert names no columns, so its
        // values must match the number and order of the columns in sys_opr.
        if (!server() && (IniCfg.Options.Vandrel_Link || IniCfg.Options.ZarvTime_Link)) {
            const QVariantMap u{{QStringLiteral("u"), row.UserID}};
            if (db_.RunSQL(db_.PZPQuery, QStringLiteral("select * from sys_opr where userid=:u"), u, true))
                DText(20, QStringLiteral("PZP: Opr Found, not updated"));
            else
                db_.RunSQL(db_.PZPQuery, QStringLiteral("insert into sys_opr values (:u, :u, '8215', 'ADMIN', '', '', '', '', '', '')"), u, false);
        }
        return SaveResult::Saved;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SUser.Upd>") + ExceptionText(e) + QLatin1Char(' ') + marker);
        return SaveResult::Failed;
    }
}

// The question comes after both refusals, so the person is asked only about a deletion that may go
// ahead. Declining leaves all tables untouched.
TSysUsers::DeleteResult TSysUsers::Delete(const QString &userId)
{
    try {
        // Compared without regard to case, so the operator now logged in is recognised however his
        // ID is written.
        if (userId.toUpper() == CurUserID.toUpper()) {
            MsgBox::Inform(EditionName, QStringLiteral("User ID is in use."));
            return DeleteResult::InUse;
        }
        if (lastAdministrator(userId, QStringLiteral("All"))) {
            MsgBox::Inform(EditionName, QStringLiteral("You must have at least 1 administrator."));
            return DeleteResult::LastAdministrator;
        }
        if (!AskOperator(QStringLiteral("Delete Record ?"), QStringLiteral("删除此记录 ？"), MsgBox::Question)) return DeleteResult::Declined;
        const QVariantMap p{{QStringLiteral("id"), userId}};
        // The picture has its own table and would otherwise stay behind under an ID that no longer
        // exists. Its result is not tested, so an operator without a picture is deleted all the
        // same.
        if (server() && IniCfg.MapSetting.MapFromDB) db_.RunSQL(db_.Query2, QStringLiteral("delete from ImgSysU where userid=:id"), p, false);
        if (!db_.RunSQL(db_.Query2, QStringLiteral("delete from ") + TableName() + QStringLiteral(" where userid=:id"), p, false))
            return DeleteResult::Failed;
        // Reached only once the operator's own row is gone; a failed delete above leaves the
        // attendance program's row in place.
        if (server() && IniCfg.Options.Sulcrin_Link) db_.RunSQL(db_.PZPQuery, QStringLiteral("delete from sys_opr where userid=:id"), p, false);
        return DeleteResult::Deleted;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SUser.Del>") + ExceptionText(e));
        return DeleteResult::Failed;
    }
}

// Replaces an operator's picture. The file is opened and read before the old row is deleted, so a
// file that cannot be opened leaves the stored picture as it was. Only the kind "S" is handled.
bool LoadBlobFromFile(StationDb &db, const QString &kind, const QString &key, const QString &fileName)
{
    if (kind != QLatin1String("S")) return false;
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        DText(999, QStringLiteral("<LoadBlob>") + f.errorString());
        return false;
    }
    const QByteArray bytes = f.readAll();
    // A query of its own on the same database keeps the results that callers may still hold in
    // Query1 or Query2.
    TQuery q(db.Query1.DatabaseName);
    const QVariantMap p{{QStringLiteral("k"), key}, {QStringLiteral("img"), bytes}};
    db.RunSQL(q, QStringLiteral("delete from ImgSysU where userid=:k"), p, false);
    return db.RunSQL(q, QStringLiteral("insert into ImgSysU (userid, Img) values (:k, :img)"), p, false);
}

// The reverse of LoadBlobFromFile: false when the operator has no row or the picture is empty.
bool SaveBlobToFile(StationDb &db, const QString &kind, const QString &key, const QString &fileName)
{
    if (kind != QLatin1String("S")) return false;
    try {
        TQuery q(db.Query1.DatabaseName);
        if (!db.RunSQL(q, QStringLiteral("select * from ImgSysU where userid=:k"), {{QStringLiteral("k"), key}}, true)) return false;
        const QByteArray bytes = q.FieldByName(QStringLiteral("Img")).AsBytes();
        // Tested before the file is opened, because opening truncates it and an existing picture
        // file would be lost for nothing.
        if (bytes.isEmpty()) return false;
        QFile f(fileName);
        // A write that stores fewer bytes than the picture has, as on a full disk, counts as a
        // failure too.
        if (!OpenPrivateFile(f, QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
            DText(999, QStringLiteral("<SaveBlob>") + f.errorString());
            return false;
        }
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SaveBlob>") + ExceptionText(e));
        return false;
    }
}
