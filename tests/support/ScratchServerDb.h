#pragma once
// A fresh PostgreSQL database for one test, reached through the alias "ZarvPro" of the
// temporary program folder, and dropped afterwards.

#include "TestSupport.h"

#include "platform/Query.h"

#include <QRandomGenerator>
#include <QRegularExpression>

class ScratchServerDb {
public:
    explicit ScratchServerDb(const TempProgramFolder &folder)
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
        } catch (const std::exception &) {
        }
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
    QString name_;
    TDatabase admin_{QStringLiteral("ScratchAdminDb")};
};
