#pragma once
// A fresh PostgreSQL database for one test, reached through the alias "ZarvPro" of the
// temporary program folder, and dropped afterwards.

#include "TestSupport.h"

#include "platform/Query.h"

#include <QRandomGenerator>
#include <QRegularExpression>

class ScratchServerDb {
public:
    explicit ScratchServerDb(const TempProgramFolder &folder) : folder_(folder)
    {
        name_ = QStringLiteral("st_%1").arg(QRandomGenerator::global()->generate64(), 0, 16);
        folder.write(QStringLiteral("ScratchAdmin.dbc"), ("ConnInfo=" + PostgresConnInfo()).toUtf8());
        admin_.AliasName = QStringLiteral("ScratchAdmin");
        admin_.Open();
        TQuery q(admin_.DatabaseName);
        q.SetSQL(QStringLiteral("create database ") + name_);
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

private:
    const TempProgramFolder &folder_;
    QString name_;
    QStringList roles_;
    TDatabase admin_{QStringLiteral("ScratchAdminDb")};
};
