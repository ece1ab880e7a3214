/*
 * Points the station's second database connection at a database made for one test, fills it
 * through small insert helpers and reads it back as plain strings. The constructor does the set-up
 * in order: close the connection, make the database or folder, reconnect, aim the two station
 * queries at it, create the base tables. Later statements go through a query of their own on that
 * same connection, so what a test inserts is what the station's queries find. A test checks ok()
 * first, and calls addMirrorTables() once if it needs the wider set of tables. The destructor
 * closes the connection and, on a server, drops the database.
 */
#pragma once
// The companion time-attendance program's database for one test, as the station reaches it
// through Database2: local tables in the program folder's "tms" folder, or a scratch
// PostgreSQL database of its own. It holds the tables the station reads: the attendance
// records (pz_attnd), the departments and the program's own card holders.

#include "TestSupport.h"
#include "ScratchServerDb.h"

#include "core/StationDb.h"
#include "platform/Query.h"

#include <QDir>
#include <QRandomGenerator>
#include <QRegularExpression>

// One attendance record; the minutes are whole numbers.
struct AttendRecord {
    // Values are stored as given and nothing is worked out from them: the default times 0830 to
    // 1730 span 540 minutes, yet WorkMin is 480. A test that changes In or Out sets the minutes
    // itself.
    QString Date, Name, Dept, Staff, Card;
    QString In = QStringLiteral("0830"), Out = QStringLiteral("1730"), OtIn, OtOut, Remark;
    int Late = 0, Early = 0, WorkMin = 480, OtMin = 0;
    QString Absent = QStringLiteral("N"), Offday = QStringLiteral("N"), Holiday = QStringLiteral("N"), OnLeave = QStringLiteral("****");
};

// Keeps a reference to the StationDb and uses it in the destructor, so the StationDb must outlive
// this object. The folder is used only during construction.
class AttendanceDb {
public:
    AttendanceDb(const TempProgramFolder &folder, DbKind kind, StationDb &db) : db_(db)
    {
        // The connection may still be open on another database, so it is closed before its name,
        // alias and parameters change.
        db.Database2.Close();
        if (kind == DbKind::Server) {
            // A random 64-bit number in hexadecimal keeps test runs that share a server apart. The
            // name has only lower-case letters, digits and an underscore, so it can stand unquoted
            // in the SQL below.
            name_ = QStringLiteral("tms_%1").arg(QRandomGenerator::global()->generate64(), 0, 16);
            folder.write(QStringLiteral("TmsAdmin.dbc"), ("ConnInfo=" + PostgresConnInfo()).toUtf8());
            admin_.AliasName = QStringLiteral("TmsAdmin");
            admin_.Open();
            TQuery q(admin_.DatabaseName);
            // PostgreSQL takes no bound parameter for a database name, so the name is joined into
            // the statement.
            q.SetSQL(QStringLiteral("create database ") + name_ + ScratchServerDb::CopyStrategy(admin_));
            q.ExecSQL();
            QString connInfo = PostgresConnInfo();
            // The administrator's connection text is reused with its database swapped: "host=h
            // dbname=a user=u" loses "dbname=a" and gets the new name at its end, keeping host and
            // user.
            connInfo.replace(QRegularExpression(QStringLiteral("dbname=\\S+")), QString());
            folder.write(QStringLiteral("ZarvTimeSQL.dbc"), ("[Connection]\nConnInfo=" + connInfo.trimmed() + QStringLiteral(" dbname=") + name_).toUtf8());
            db.Database2.DatabaseName = QStringLiteral("ZTM1");
            db.Database2.AliasName = QStringLiteral("ZarvTimeSQL");
            // Clears what an earlier local set-up may have left, such as a PATH entry; here the
            // connection details come from the alias file just written.
            db.Database2.Params.clear();
        } else {
            // The folder has to exist before Open, as the connection is given it as its PATH.
            QDir().mkpath(folder.file(QStringLiteral("tms")));
            db.Database2.DatabaseName = QStringLiteral("ZW_PZP");
            db.Database2.AliasName.clear();
            db.Database2.Params = QStringList{QStringLiteral("PATH=") + folder.file(QStringLiteral("tms/"))};
        }
        db.Database2.Open();
        // The database name differs between the two kinds, so both station queries must take it
        // over, or they would look for their tables under another name.
        db.PZPQuery.DatabaseName = db.Database2.DatabaseName;
        db.PZPQuery2.DatabaseName = db.Database2.DatabaseName;
        // The chain stops at the first failure, so ok_ is true only when the connection is open
        // and all five tables were made.
        ok_ = db.Database2.Connected() &&
              exec(QStringLiteral("create table pz_attnd (at_date varchar(8), at_name varchar(50), dp_code varchar(10), staff_number varchar(12), "
                                  "card_number varchar(10), in_time varchar(4), out_time varchar(4), pz_in varchar(4), pz_out varchar(4), "
                                  "at_remark varchar(80), late_min integer, early_min integer, total_wmin integer, pz_min integer, "
                                  "absent varchar(1), offday varchar(1), holiday varchar(1), on_leave varchar(10))")) &&
              exec(QStringLiteral("create table department (depart_code varchar(10), depart_desc varchar(50))")) &&
              exec(QStringLiteral("create table cards (staff_number varchar(12), name varchar(50), expiry_date varchar(8))")) &&
              exec(QStringLiteral("create table pz_ssche (staff_number varchar(12), shift_date varchar(8), leave_tag varchar(10))")) &&
              exec(QStringLiteral("create table pz_leave (tag_name varchar(10), leave_desc varchar(50))"));
    }
    // PostgreSQL will not drop a database from a connection to that same database, so the drop
    // runs on the administrator's connection after Database2 is closed. With force, the server
    // also ends other sessions still on it. An exception leaving a destructor would end the test
    // program, so a failed drop is swallowed.
    ~AttendanceDb()
    {
        db_.Database2.Close();
        if (name_.isEmpty()) return;
        try {
            TQuery q(admin_.DatabaseName);
            q.SetSQL(QStringLiteral("drop database if exists ") + name_ + QStringLiteral(" with (force)"));
            q.ExecSQL();
        } catch (const std::exception &) {
        }
    }
    // A copy would close the same connection and drop the same database a second time.
    AttendanceDb(const AttendanceDb &) = delete;
    AttendanceDb &operator=(const AttendanceDb &) = delete;

    bool ok() const { return ok_; }
    bool exec(const QString &sql, const QVariantMap &params = {})
    {
        // A query of its own leaves the station's PZPQuery and PZPQuery2, and any rows they hold,
        // untouched. The last argument is false here and true in the helpers that read rows.
        TQuery q(db_.Database2.DatabaseName);
        return db_.RunSQL(q, sql, params, false);
    }
    void department(const QString &code, const QString &description)
    {
        // The insert names no columns, so the values follow the order in the create statement.
        // This holds for the other insert helpers too.
        exec(QStringLiteral("insert into department values (:c, :d)"), {{QStringLiteral("c"), code}, {QStringLiteral("d"), description}});
    }
    void holder(const QString &staff, const QString &name, const QString &expiry)
    {
        exec(QStringLiteral("insert into cards values (:s, :n, :e)"), {{QStringLiteral("s"), staff}, {QStringLiteral("n"), name}, {QStringLiteral("e"), expiry}});
    }
    // One day of a card holder's schedule; an empty tag is a working day without leave.
    void schedule(const QString &staff, const QString &date, const QString &leaveTag)
    {
        exec(QStringLiteral("insert into pz_ssche values (:s, :d, :t)"), {{QStringLiteral("s"), staff}, {QStringLiteral("d"), date}, {QStringLiteral("t"), leaveTag}});
    }
    void leaveType(const QString &tag, const QString &description)
    {
        exec(QStringLiteral("insert into pz_leave values (:t, :d)"), {{QStringLiteral("t"), tag}, {QStringLiteral("d"), description}});
    }
    // Every schedule row of one card holder as "date=tag", in date order.
    QStringList schedules(const QString &staff)
    {
        QStringList out;
        TQuery q(db_.Database2.DatabaseName);
        // A failed select and a holder without rows both give an empty list. A row dated 20260310
        // with tag AL comes back as "20260310=AL".
        if (!db_.RunSQL(q, QStringLiteral("select shift_date, leave_tag from pz_ssche where staff_number = :s order by shift_date"),
                        {{QStringLiteral("s"), staff}}, true))
            return out;
        for (q.First(); !q.Eof(); q.Next())
            out << q.FieldByName(QStringLiteral("shift_date")).AsString() + "=" + q.FieldByName(QStringLiteral("leave_tag")).AsString();
        return out;
    }
    void record(const AttendRecord &r)
    {
        // Eighteen values for the eighteen columns of pz_attnd, in the same order; a column added
        // to the table or moved needs the same change here.
        exec(QStringLiteral("insert into pz_attnd values (:d, :n, :dp, :s, :c, :i, :o, :pi, :po, :rm, :l, :e, :w, :p, :a, :off, :h, :lv)"),
             {{QStringLiteral("d"), r.Date},     {QStringLiteral("n"), r.Name},      {QStringLiteral("dp"), r.Dept},   {QStringLiteral("s"), r.Staff},
              {QStringLiteral("c"), r.Card},     {QStringLiteral("i"), r.In},        {QStringLiteral("o"), r.Out},     {QStringLiteral("pi"), r.OtIn},
              {QStringLiteral("po"), r.OtOut},   {QStringLiteral("rm"), r.Remark},   {QStringLiteral("l"), r.Late},    {QStringLiteral("e"), r.Early},
              {QStringLiteral("w"), r.WorkMin},  {QStringLiteral("p"), r.OtMin},     {QStringLiteral("a"), r.Absent},  {QStringLiteral("off"), r.Offday},
              {QStringLiteral("h"), r.Holiday},  {QStringLiteral("lv"), r.OnLeave}});
    }

    // ---- the tables the station mirrors its card holders and shift groups into ----
    // The attendance cards with every column the mirror writes, the card extension (18
    // columns; the shift group is the ninth), the code tables, the organisation tree, the
    // shift groups with their weekly schedule, the program's operators and the Zolun
    // link's staging tables.
    bool addMirrorTables()
    {
        bool ok = true;
        // exec stands before "&& ok", so every statement still runs after one has failed, while
        // the result stays false. New columns go to the end, which keeps the three that holder
        // fills in front.
        for (const char *column : {"card_number", "depart_code", "position_code", "card_type", "starting_date"})
            ok = exec(QStringLiteral("alter table cards add column %1 varchar(50)").arg(QLatin1String(column))) && ok;
        // In names such as x2, s6 and o1 the number is the column's position in its table, so
        // adding or removing a column shifts the ones after it.
        const char *const tables[] = {
            "create table pz_cdext (staff_number varchar(12), x2 varchar(10), x3 varchar(10), dp_code varchar(10), x5 varchar(10), "
            "x6 varchar(10), x7 varchar(10), x8 varchar(10), shift_grp varchar(10), x10 varchar(10), x11 varchar(10), x12 varchar(10), "
            "x13 integer, x14 integer, x15 varchar(10), x16 varchar(10), x17 varchar(10), x18 varchar(10))",
            "create table job_title (position_code varchar(10), position_desc varchar(50))",
            "create table depart_access (opr_class varchar(10), depart_code varchar(10))",
            "create table pz_orgtr (o1 varchar(10), o2 varchar(10), o3 varchar(10), o4 varchar(10))",
            "create table pz_sfgrp (sgroup_tag varchar(10), shift_date varchar(8), shift_tag varchar(10))",
            "create table settings_ini (sun_sch varchar(10), mon_sch varchar(10), tue_sch varchar(10), wed_sch varchar(10), "
            "thurs_sch varchar(10), fri_sch varchar(10), sat_sch varchar(10))",
            "create table sys_opr (userid varchar(20), name varchar(50), password varchar(50), priority_lvl varchar(10), remarks varchar(50), "
            "s6 varchar(10), s7 varchar(10), s8 varchar(10), s9 varchar(10), s10 varchar(10))",
            "create table employee_main (staff_number varchar(12))",
            "create table temp_employee (staff_number varchar(12), card_number varchar(10), name varchar(50), level_code varchar(10), "
            "position_code varchar(10), action_flag varchar(1))",
            "create table company_level (level_code varchar(10), level_name varchar(50))",
            "create table jobcodes (position_code varchar(10), position_desc varchar(50))"};
        for (const char *sql : tables) ok = exec(QLatin1String(sql)) && ok;
        return ok;
    }
    // The rows of a statement on the attendance database, each as its columns joined by "|".
    QStringList rows(const QString &sql, const QVariantMap &params = {})
    {
        QStringList out;
        TQuery q(db_.Database2.DatabaseName);
        if (!db_.RunSQL(q, sql, params, true)) return out;
        for (q.First(); !q.Eof(); q.Next()) {
            QStringList cols;
            // Values are joined untrimmed and empty ones keep their place: "S1" and an empty
            // second column give "S1|".
            for (int i = 0; i < q.FieldCount(); ++i) cols << q.Fields(i).AsString();
            out << cols.join(QLatin1Char('|'));
        }
        return out;
    }

private:
    StationDb &db_;
    TDatabase admin_{QStringLiteral("TmsAdminDb")};
    // Stays empty for local tables, which tells the destructor there is no server database to
    // drop.
    QString name_;
    bool ok_ = false;
};
