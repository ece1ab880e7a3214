/*
 * Makes a randomly named PostgreSQL database, points the folder's ZarvPro alias at it and drops it
 * again. Creating, dropping and ending sessions go through admin_, since PostgreSQL refuses to
 * drop the database a session is connected to.
 */
#include "ScratchServerDb.h"

#include "platform/Query.h"

#include <QRandomGenerator>
#include <QRegularExpression>

QString withDbName(QString connInfo, const QString &name)
{
    // Cut first, so the appended dbname is the only one left.
    connInfo.replace(QRegularExpression(QStringLiteral("dbname=\\S+")), QString());
    return connInfo.trimmed() + QStringLiteral(" dbname=") + name;
}

ScratchServerDb::ScratchServerDb(const TempProgramFolder &folder)
{
    name_ = QStringLiteral("st_%1").arg(QRandomGenerator::global()->generate64(), 0, 16);
    folder.write(QStringLiteral("StationAdmin.dbc"), ("ConnInfo=" + PostgresConnInfo()).toUtf8());
    admin_.AliasName = QStringLiteral("StationAdmin");
    admin_.Open();
    TQuery q(admin_.DatabaseName);
    q.SetSQL(QStringLiteral("create database ") + name_);
    q.ExecSQL();
    folder.write(QStringLiteral("ZarvPro.dbc"), ("[Connection]\nConnInfo=" + withDbName(PostgresConnInfo(), name_)).toUtf8());
}

ScratchServerDb::~ScratchServerDb()
{
    // An exception leaving a destructor would end the test program, so a failed drop leaves the
    // database behind.
    try {
        TQuery q(admin_.DatabaseName);
        q.SetSQL(QStringLiteral("drop database if exists ") + name_ + QStringLiteral(" with (force)"));
        q.ExecSQL();
    } catch (const std::exception &) {
    }
}

void ScratchServerDb::KillSessions()
{
    TQuery q(admin_.DatabaseName);
    q.SetSQL(QStringLiteral("select pg_terminate_backend(pid) from pg_stat_activity where datname = :n"));
    q.SetParam(QStringLiteral("n"), name_);
    q.Open();
}
