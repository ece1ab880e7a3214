#pragma once
// A fresh PostgreSQL database for one test, reached through the alias "ZarvPro" of the
// temporary program folder, and dropped afterwards.
//
// A test that only needs the station's tables, not their making, asks for StationTables:
// the first such database of a test program has them made by the station and is then kept
// as a template, and the later ones are copies of it (CREATE DATABASE ... TEMPLATE), which
// takes a fraction of the time. The template is named after the test program's file, so a
// rebuilt program makes its own.

#include "TestSupport.h"

#include "core/StationDb.h"
#include "platform/Query.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

class ScratchServerDb {
public:
    enum Start { Empty, StationTables };

    explicit ScratchServerDb(const TempProgramFolder &folder, Start start = Empty)
        : folder_(folder), start_(start), admin_(SharedAdmin(folder))
    {
        name_ = QStringLiteral("st_%1").arg(QRandomGenerator::global()->generate64(), 0, 16);
        TQuery q(admin_.DatabaseName);
        if (start_ == StationTables) template_ = findTemplate();
        q.SetSQL(QStringLiteral("create database ") + name_ +
                 (template_.isEmpty() ? QString() : QStringLiteral(" template ") + template_) + CopyStrategy(admin_));
        q.ExecSQL();
        QString connInfo = PostgresConnInfo();
        connInfo.replace(QRegularExpression(QStringLiteral("dbname=\\S+")), QString());
        folder.write(QStringLiteral("ZarvPro.dbc"),
                     ("[Connection]\nConnInfo=" + connInfo.trimmed() + QStringLiteral(" dbname=") + name_).toUtf8());
    }
    ~ScratchServerDb()
    {
        try {
            TQuery q(admin_.DatabaseName);
            q.SetSQL(QStringLiteral("drop database if exists ") + name_ + QStringLiteral(" with (force)"));
            q.ExecSQL();
            for (const QString &role : roles_) {
                q.SetSQL(QStringLiteral("drop role if exists ") + role);
                q.ExecSQL();
            }
        } catch (const std::exception &) {
        }
    }

    // A login role of its own, dropped with the database; it may connect and nothing more.
    QString AddRole()
    {
        const QString role = name_ + QStringLiteral("_r%1").arg(roles_.size());
        TQuery q(admin_.DatabaseName);
        q.SetSQL(QStringLiteral("create role ") + role + QStringLiteral(" login password 'pw'"));
        q.ExecSQL();
        roles_ << role;
        return role;
    }

    // Runs a statement in the scratch database as its owner (grants, tables made by hand).
    void ExecInDatabase(const QString &sql)
    {
        QString connInfo = PostgresConnInfo();
        connInfo.replace(QRegularExpression(QStringLiteral("dbname=\\S+")), QString());
        folder_.write(QStringLiteral("ScratchOwner.dbc"), ("ConnInfo=" + connInfo.trimmed() + QStringLiteral(" dbname=") + name_).toUtf8());
        TDatabase owner(QStringLiteral("ScratchOwnerDb"));
        owner.AliasName = QStringLiteral("ScratchOwner");
        owner.Open();
        TQuery q(owner.DatabaseName);
        q.SetSQL(sql);
        q.ExecSQL();
    }
    ScratchServerDb(const ScratchServerDb &) = delete;
    ScratchServerDb &operator=(const ScratchServerDb &) = delete;

    // Ends every session on the database, as a server restart would.
    void KillSessions()
    {
        TQuery q(admin_.DatabaseName);
        q.SetSQL(QStringLiteral("select pg_terminate_backend(pid) from pg_stat_activity where datname = :n"));
        q.SetParam(QStringLiteral("n"), name_);
        q.Open();
    }
    QString name() const { return name_; }

    // How a new database is copied from its template: as files where the server can
    // (PostgreSQL 15 on), which takes the server a fraction of the work of copying it page by
    // page through its log; the tests' server spends much of the suite's run making and
    // dropping their databases.
    static QString CopyStrategy(TDatabase &admin)
    {
        static const QString clause = [&admin] {
            TQuery q(admin.DatabaseName);
            q.SetSQL(QStringLiteral("show server_version_num"));
            q.Open();
            return !q.Eof() && q.Fields(0).AsString().toInt() >= 150000 ? QStringLiteral(" strategy file_copy") : QString();
        }();
        return clause;
    }

    // Called once the station has made its tables in this database through db: a database
    // asked for with StationTables and made empty becomes the program's template. db is
    // closed for the copy and connected again. A template that cannot be made (another
    // process made it first, a session still open) only leaves the next test to make its
    // tables itself.
    void KeepAsTemplate(StationDb &db)
    {
        if (start_ != StationTables || !template_.isEmpty()) return;
        db.Database2.Close();
        db.Database1.Close();
        const qint64 hours = QDateTime::currentSecsSinceEpoch() / 3600;
        try {
            TQuery q(admin_.DatabaseName);
            // Templates of programs built more than a day ago are no longer wanted.
            q.SetSQL(QStringLiteral("select datname from pg_database where datname like 'st_tpl_%'"));
            q.Open();
            QStringList stale;
            for (q.First(); !q.Eof(); q.Next()) {
                const QString name = q.Fields(0).AsString();
                if (name.section(QLatin1Char('_'), -1).toLongLong() < hours - 24) stale << name;
            }
            q.Close();
            for (const QString &name : stale) {
                try {
                    q.SetSQL(QStringLiteral("drop database if exists ") + name);
                    q.ExecSQL();
                } catch (const std::exception &) {
                }
            }
            q.SetSQL(QStringLiteral("create database st_tpl_%1_%2 template %3").arg(templateKey()).arg(hours).arg(name_) + CopyStrategy(admin_));
            q.ExecSQL();
        } catch (const std::exception &) {
        }
        db.SQLDB_Connect(false);
    }

private:
    // One connection to the server's own database makes and drops every scratch database of
    // the test program: a new connection costs the server more work than copying a database.
    // It is opened again when it was closed or the server ended it.
    static TDatabase &SharedAdmin(const TempProgramFolder &folder)
    {
        static TDatabase *const admin = new TDatabase(QStringLiteral("ScratchAdminDb")); // kept for the program's life
        bool alive = admin->Connected();
        if (alive) {
            try {
                TQuery q(admin->DatabaseName);
                q.SetSQL(QStringLiteral("select 1"));
                q.Open();
            } catch (const std::exception &) {
                alive = false;
            }
        }
        if (!alive) {
            admin->Close();
            folder.write(QStringLiteral("ScratchAdmin.dbc"), ("ConnInfo=" + PostgresConnInfo()).toUtf8());
            admin->AliasName = QStringLiteral("ScratchAdmin");
            admin->Open();
        }
        return *admin;
    }

    // The test program's file: its name, size and time.
    static QString templateKey()
    {
        static const QString key = [] {
            const QFileInfo exe(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget());
            QCryptographicHash h(QCryptographicHash::Md5);
            h.addData(exe.absoluteFilePath().toUtf8());
            h.addData(QByteArray::number(exe.size()));
            h.addData(QByteArray::number(exe.lastModified().toMSecsSinceEpoch()));
            return QString::fromLatin1(h.result().toHex().left(16));
        }();
        return key;
    }
    QString findTemplate()
    {
        TQuery q(admin_.DatabaseName);
        q.SetSQL(QStringLiteral("select datname from pg_database where datname like :p order by datname desc"));
        q.SetParam(QStringLiteral("p"), QStringLiteral("st_tpl_") + templateKey() + QStringLiteral("_%"));
        q.Open();
        return q.Eof() ? QString() : q.Fields(0).AsString();
    }

    const TempProgramFolder &folder_;
    Start start_;
    QString template_;
    QString name_;
    QStringList roles_;
    TDatabase &admin_;
};
