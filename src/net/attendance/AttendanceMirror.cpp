#include "net/attendance/AttendanceMirror.h"

#include "comm/trans/AttendanceLinks.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/Compat.h"
#include "platform/GuardedPath.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSet>

struct TAttendanceMirror::TCodeTable {
    const char *Table, *CodeColumn, *DescColumn;
};

namespace attendancemirror_detail {
constexpr int LastNumberedCode = 999;

QString cardTable() { return FirstLastNames ? QStringLiteral("IntCards") : QStringLiteral("cards"); }

// A date of the station's card table as yyyymmdd text.
QString dateText(const TField &f)
{
    const int type = f.Value.typeId();
    if (type == QMetaType::QDate) return f.Value.toDate().toString(QStringLiteral("yyyyMMdd"));
    if (type == QMetaType::QDateTime) return f.Value.toDateTime().date().toString(QStringLiteral("yyyyMMdd"));
    const QString text = f.AsString().trimmed();
    if (text.size() == 8 || text.isEmpty()) return text;
    const QDateTime at = f.AsDateTime();
    return at.isValid() ? at.date().toString(QStringLiteral("yyyyMMdd")) : text;
}

// One transaction on the attendance database for one operator action.
class TAttendanceTransaction {
public:
    explicit TAttendanceTransaction(StationDb &db) : db_(db) { began_ = db_.Database2.Handle().isValid() && db_.Database2.Handle().transaction(); }
    ~TAttendanceTransaction()
    {
        if (began_ && !done_) db_.Database2.Handle().rollback();
    }
    bool commit()
    {
        done_ = true;
        if (!began_) return true;
        if (db_.Database2.Handle().commit()) return true;
        DText(999, QStringLiteral("<RefreshSL> ") + db_.Database2.Handle().lastError().text());
        db_.Database2.Handle().rollback();
        return false;
    }

private:
    StationDb &db_;
    bool began_ = false, done_ = false;
};
} // namespace attendancemirror_detail

QString FirstCodeCandidate(const QString &description, TCodeScheme scheme)
{
    switch (scheme) {
    case TCodeScheme::ZarvTime: return description.left(1).toUpper() + QStringLiteral("000");
    case TCodeScheme::Zolun: return description.left(10).trimmed();
    case TCodeScheme::Sulcrin: break;
    }
    return description.left(4);
}

QString NumberedCodeCandidate(const QString &description, int n) { return description.left(1).toUpper() + Format(QStringLiteral("%3.3d"), n); }

TAttendanceMirror::TAttendanceMirror(StationDb &db) : db_(db) {}

std::optional<QString> TAttendanceMirror::uniqueCode(const TCodeTable &table, const QString &description, TCodeScheme scheme, bool withAccessRow)
{
    using namespace attendancemirror_detail;
    // Nothing is made for a holder without a description.
    if (description.isEmpty()) return QString();
    TQuery &q = db_.PZPQuery2;
    const QString t = QLatin1String(table.Table), code = QLatin1String(table.CodeColumn), desc = QLatin1String(table.DescColumn);
    if (db_.RunSQL(q, QStringLiteral("select * from %1 where %2=:d").arg(t, desc), {{QStringLiteral("d"), description}}, true))
        return q.FieldByName(code).AsString();
    if (!q.Active()) return std::nullopt; // the look-up itself failed (logged)
    for (int n = 0; n <= LastNumberedCode; ++n) {
        const QString candidate = n == 0 ? FirstCodeCandidate(description, scheme) : NumberedCodeCandidate(description, n);
        if (db_.RunSQL(q, QStringLiteral("select * from %1 where %2=:c").arg(t, code), {{QStringLiteral("c"), candidate}}, true)) continue;
        if (!q.Active()) return std::nullopt;
        if (!db_.RunSQL(q, QStringLiteral("insert into %1(%2,%3) values(:c,:d)").arg(t, code, desc),
                        {{QStringLiteral("c"), candidate}, {QStringLiteral("d"), description}}, false))
            return std::nullopt;
        if (withAccessRow)
            db_.RunSQL(q, QStringLiteral("insert into depart_access values('ADMIN',:c)"), {{QStringLiteral("c"), candidate}}, false);
        return candidate;
    }
    DText(999, QStringLiteral("<GetUniqueC> every code is taken for ") + description);
    return std::nullopt;
}

std::optional<TDeptPositionCodes> TAttendanceMirror::GetUniqueCodesDeptPosition(const QString &department, const QString &position, bool pzpSqlMode)
{
    try {
        const TCodeScheme scheme = IniCfg.Options.ZarvTime_Link ? TCodeScheme::ZarvTime : TCodeScheme::Sulcrin;
        const std::optional<QString> dept = uniqueCode({"department", "depart_code", "depart_desc"}, department, scheme, !pzpSqlMode);
        if (!dept) return std::nullopt;
        const std::optional<QString> pos = uniqueCode({"job_title", "position_code", "position_desc"}, position, scheme, false);
        if (!pos) return std::nullopt;
        return TDeptPositionCodes{*dept, *pos};
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<GetUniqueC>") + ExceptionText(e));
        return std::nullopt;
    }
}

std::optional<TDeptPositionCodes> TAttendanceMirror::Zolun_GetUniqueCodesDeptPosition(const QString &department, const QString &position)
{
    try {
        const std::optional<QString> level = uniqueCode({"company_level", "level_code", "level_name"}, department, TCodeScheme::Zolun, false);
        if (!level) return std::nullopt;
        const std::optional<QString> pos = uniqueCode({"jobcodes", "position_code", "position_desc"}, position, TCodeScheme::Zolun, false);
        if (!pos) return std::nullopt;
        return TDeptPositionCodes{*level, *pos};
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Zolun_GetUniqueC>") + ExceptionText(e));
        return std::nullopt;
    }
}

bool TAttendanceMirror::writeHolder(bool pzpSqlMode, const TQuery &holder)
{
    using namespace attendancemirror_detail;
    const QString staff = holder.FieldByName(QStringLiteral("staff_number")).AsString().trimmed();
    const QString card = holder.FieldByName(QStringLiteral("card_number")).AsString().trimmed();
    const QString name = holder.FieldByName(QStringLiteral("name")).AsString();
    const QString start = dateText(holder.FieldByName(QStringLiteral("starting_date")));
    const QString expiry = dateText(holder.FieldByName(QStringLiteral("expiry_date")));
    const std::optional<TDeptPositionCodes> codes =
        GetUniqueCodesDeptPosition(holder.FieldByName(QStringLiteral("user1")).AsString(), holder.FieldByName(QStringLiteral("user2")).AsString(), pzpSqlMode);
    if (!codes) {
        DText(999, QStringLiteral("<UpdateSL> no department or position code for ") + staff);
        return false;
    }
    const QVariantMap key{{QStringLiteral("s"), staff}};
    TQuery &q = db_.PZPQuery;
    const QVariantMap values{{QStringLiteral("s"), staff},          {QStringLiteral("c"), card},   {QStringLiteral("n"), name},
                             {QStringLiteral("dc"), codes->Department}, {QStringLiteral("pc"), codes->Position},
                             {QStringLiteral("sd"), start},         {QStringLiteral("ed"), expiry}};
    if (db_.RunSQL(q, QStringLiteral("select * from cards where staff_number=:s"), key, true)) {
        const auto same = [&](const char *column, const QString &value) { return q.FieldByName(QLatin1String(column)).AsString() == value; };
        if (same("depart_code", codes->Department) && same("name", name) && same("card_number", card) && same("position_code", codes->Position) &&
            same("starting_date", start) && same("expiry_date", expiry))
            return true;
        DText(20, QStringLiteral("Update: ") + codes->Department + QLatin1Char(',') + name + QLatin1Char(',') + card + QStringLiteral(" for ") + staff);
        const bool ok = db_.RunSQL(db_.PZPQuery2,
                                   QStringLiteral("update cards set depart_code=:dc, card_number=:c, name=:n, position_code=:pc, starting_date=:sd, "
                                                  "expiry_date=:ed where staff_number=:s"),
                                   values, false);
        return db_.RunSQL(db_.PZPQuery2, QStringLiteral("update pz_cdext set dp_code=:dc where staff_number=:s"),
                          {{QStringLiteral("dc"), codes->Department}, {QStringLiteral("s"), staff}}, false) &&
               ok;
    }
    if (!q.Active()) return false;
    DText(0, QStringLiteral("Insert ") + staff);
    if (!db_.RunSQL(q,
                    QStringLiteral("insert into cards(staff_number,card_number,name,Depart_code,Position_code,Card_Type,Starting_date,Expiry_date) "
                                   "values(:s,:c,:n,:dc,:pc,'U',:sd,:ed)"),
                    values, false))
        return false;
    // An extension row kept from before (its shift group and the program's own settings)
    // stays; only its department follows the holder.
    if (db_.RunSQL(db_.PZPQuery2, QStringLiteral("select * from pz_cdext where staff_number=:s"), key, true))
        return db_.RunSQL(db_.PZPQuery2, QStringLiteral("update pz_cdext set dp_code=:dc where staff_number=:s"),
                          {{QStringLiteral("dc"), codes->Department}, {QStringLiteral("s"), staff}}, false);
    const QString ext = pzpSqlMode ? QStringLiteral("insert into pz_cdext values (:s,'','',:dc,'','0','N','N','NONE','N','','',0,0,'','','','')")
                                   : QStringLiteral("insert into pz_cdext values (:s,'','',:dc,'NONE','0','N','Y','G0','N','','',0,0,'','','','')");
    return db_.RunSQL(db_.PZPQuery2, ext, {{QStringLiteral("s"), staff}, {QStringLiteral("dc"), codes->Department}}, false);
}

void TAttendanceMirror::UpdateSulcrinDB(bool pzpSqlMode, const QString &staff, bool phantomsRemovable)
{
    using namespace attendancemirror_detail;
    try {
        DText(0, QStringLiteral("UpdateSL"));
        if (!db_.Database2.Connected()) {
            DText(999, QStringLiteral("<UpdateSL> the attendance database is not open"));
            return;
        }
        TQuery holders(db_.Query1.DatabaseName);
        bool any;
        if (!staff.isEmpty()) {
            DText(0, QStringLiteral("UpdateSL.ThisStaffOnly"));
            any = db_.RunSQL(holders, QStringLiteral("select * from %1 where staff_number=:s").arg(cardTable()), {{QStringLiteral("s"), staff}}, true);
        } else {
            any = db_.RunSQL(holders, QStringLiteral("select * from ") + cardTable(), true);
        }
        const int count = holders.RecordCount();
        int done = 0;
        for (holders.First(); any && !holders.Eof(); holders.Next(), ++done) {
            if (StdEdition && Hooks.ShowProgress) Hooks.ShowProgress(QStringLiteral("Update DB : ") + QString::number((done + 1) * 100 / count) + QStringLiteral(" %"));
            writeHolder(pzpSqlMode, holders);
        }
        // Attendance cards of holders the station no longer has.
        TQuery tms(db_.Database2.DatabaseName);
        if (db_.RunSQL(tms, QStringLiteral("select * from cards"), true)) {
            TQuery here(db_.Query1.DatabaseName);
            for (tms.First(); !tms.Eof(); tms.Next()) {
                const QString s = tms.FieldByName(QStringLiteral("staff_number")).AsString();
                if (db_.RunSQL(here, QStringLiteral("select * from %1 where staff_number=:s").arg(cardTable()), {{QStringLiteral("s"), s}}, true) ||
                    here.Active() == false)
                    continue;
                if (phantomsRemovable && IniCfg.Sulcrin.RemovePhantomCards) {
                    if (db_.RunSQL(db_.PZPQuery2, QStringLiteral("delete from cards where staff_number=:s"), {{QStringLiteral("s"), s}}, false))
                        DText(0, QStringLiteral("Remove Phantom TMS.Card: ") + s);
                } else if (!phantomsRemovable) {
                    DText(0, QStringLiteral("TMS.Card without a station card holder, kept: ") + s);
                }
            }
        }
        if (StdEdition && Hooks.RestorePanel) Hooks.RestorePanel();
        if (pzpSqlMode) PreparePZPOrganTree();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<UpdateSL>") + ExceptionText(e));
    }
}

void TAttendanceMirror::PreparePZPOrganTree()
{
    try {
        TQuery q(db_.Database2.DatabaseName);
        if (!db_.RunSQL(db_.PZPQuery2, QStringLiteral("delete from pz_orgtr"), false)) return;
        if (db_.RunSQL(q, QStringLiteral("select depart_code from department"), true))
            for (q.First(); !q.Eof(); q.Next())
                db_.RunSQL(db_.PZPQuery2, QStringLiteral("insert into pz_orgtr values ('','',:c,'')"), {{QStringLiteral("c"), q.Fields(0).AsString()}}, false);
        const QString tree = GuardedJoin(TAttendanceLinks::PeskarDir(), QStringLiteral("Peskarp.ORG"));
        if (!tree.isEmpty() && QFile::exists(tree) && !QFile::remove(tree)) DText(999, QStringLiteral("<PrepPZPOrgTree> cannot delete ") + tree);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<PrepPZPOrgTree>") + ExceptionText(e));
    }
}

bool TAttendanceMirror::RefreshSulcrin()
{
    using namespace attendancemirror_detail;
    // Nothing is rewritten without the operator's yes.
    if (!Hooks.Confirm || !Hooks.Confirm(QStringLiteral("Refresh all card holders in the attendance database ?"))) return false;
    DText(999, QStringLiteral("RefreshSulcrin executed."));
    if (!db_.Database2.Connected()) {
        DText(999, QStringLiteral("<RefreshSL> the attendance database is not open"));
        return false;
    }
    TAttendanceTransaction tx(db_);
    UpdateSulcrinDB(IniCfg.Options.PZPSQL_Link, QString(), false);
    return tx.commit();
}

void TAttendanceMirror::UpdateZolunDB()
{
    try {
        DText(0, QStringLiteral("UpdateZolun"));
        TQuery holders(db_.Query1.DatabaseName);
        if (!db_.RunSQL(holders, QStringLiteral("select * from cards"), true)) return;
        QSet<QString> known;
        TQuery employees(db_.Database2.DatabaseName);
        if (db_.RunSQL(employees, QStringLiteral("select * from EMPLOYEE_MAIN"), true)) {
            for (employees.First(); !employees.Eof(); employees.Next()) {
                const QString s = employees.FieldByName(QStringLiteral("Staff_number")).AsString();
                DText(0, QStringLiteral("UpdateZolun.Add: ") + s);
                known.insert(s);
            }
        } else if (!employees.Active()) {
            return; // without the list every holder would look new
        }
        for (holders.First(); !holders.Eof(); holders.Next()) {
            const QString staff = holders.FieldByName(QStringLiteral("staff_number")).AsString();
            if (known.contains(staff)) continue;
            const std::optional<TDeptPositionCodes> codes = Zolun_GetUniqueCodesDeptPosition(holders.FieldByName(QStringLiteral("user1")).AsString(),
                                                                                             holders.FieldByName(QStringLiteral("user2")).AsString());
            if (!codes) {
                DText(999, QStringLiteral("<UpdateZolun> no level or position code for ") + staff);
                continue;
            }
            const QVariantMap key{{QStringLiteral("s"), staff}};
            db_.RunSQL(db_.PZPQuery, QStringLiteral("delete from Temp_Employee where staff_number=:s"), key, false);
            DText(0, QStringLiteral("Insert ") + staff);
            db_.RunSQL(db_.PZPQuery,
                       QStringLiteral("insert into Temp_Employee(staff_number,card_number,name,Level_code,Position_code,Action_Flag) values(:s,:c,:n,:l,:p,'A')"),
                       {{QStringLiteral("s"), staff},
                        {QStringLiteral("c"), holders.FieldByName(QStringLiteral("card_number")).AsString()},
                        {QStringLiteral("n"), holders.FieldByName(QStringLiteral("name")).AsString()},
                        {QStringLiteral("l"), codes->Department},
                        {QStringLiteral("p"), codes->Position}},
                       false);
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<UpdateZolun>") + ExceptionText(e));
    }
}
