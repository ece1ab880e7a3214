#pragma once
// What the tests that run the built program as a networked server do to its scratch
// PostgreSQL database from the test's side: a statement through a connection of the test's
// own (whichever station's folder the program's settings point at), and the browser's
// operator with a password of his own and every web right, logged in by the server's start.

#include "ScratchServerDb.h"
#include "TestSupport.h"

#include "app/KamuWinMain.h"
#include "core/StationDb.h"
#include "core/Globals.h"
#include "core/TextScramblers.h"
#include "platform/Query.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

// The test's own connection of that name to the scratch database, opened when it was not.
inline QSqlDatabase ServerDbConnection(const QString &connection, const ScratchServerDb &server)
{
    QSqlDatabase db = QSqlDatabase::contains(connection) ? QSqlDatabase::database(connection) : QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
    if (!db.isOpen()) {
        for (const QString &pair : PostgresConnInfo().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QString key = pair.section(QLatin1Char('='), 0, 0), value = pair.section(QLatin1Char('='), 1);
            if (key == QLatin1String("host")) db.setHostName(value);
            else if (key == QLatin1String("port")) db.setPort(value.toInt());
            else if (key == QLatin1String("user")) db.setUserName(value);
            else if (key == QLatin1String("password")) db.setPassword(value);
        }
        db.setDatabaseName(server.name());
        db.open();
    }
    return db;
}

// Runs sql on the scratch database through the test's own connection of that name.
inline void RunOnServerDb(const QString &connection, const ScratchServerDb &server, const QString &sql)
{
    QSqlDatabase db = ServerDbConnection(connection, server);
    ASSERT_TRUE(db.isOpen()) << db.lastError().text().toStdString();
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
}

// The number the query (a count) gives on the scratch database; -1 when it fails.
inline int CountOnServerDb(const QString &connection, const ScratchServerDb &server, const QString &sql)
{
    QSqlDatabase db = ServerDbConnection(connection, server);
    QSqlQuery q(db);
    if (!q.exec(sql) || !q.next()) return -1;
    return q.value(0).toInt();
}

// The installation's operator gets password (the web refuses the installation's default) and
// every web right, and the server's start logs him in.
inline void WebOperatorWithEveryRight(TKamuWinMain &form, const QString &password)
{
    const QString op = QString::fromLatin1(DefaultOperatorID);
    ASSERT_TRUE(form.RunSQL(QStringLiteral("update sysopr set Password=:p where UserID=:u"), {{"p", EncID(password)}, {"u", op}}, false));
    TQuery q(form.Db().Database1.DatabaseName);
    ASSERT_TRUE(form.Db().RunSQL(q, QStringLiteral("select Priority_Lvl from sysopr where UserID=:u"), {{"u", op}}, true));
    const QString level = q.Fields(0).AsString().trimmed();
    q.Close();
    form.RunSQL(QStringLiteral("delete from webacc where tag_name=:t"), {{"t", level}}, false);
    ASSERT_TRUE(form.RunSQL(QStringLiteral("insert into webacc values (:t, :o, '')"), {{"t", level}, {"o", QString(19, QLatin1Char('Y'))}}, false));
    form.Db().DBIni_Write(QStringLiteral("-"), QStringLiteral("Server"), QStringLiteral("AutoLogin"), QStringLiteral("1"));
    form.Db().DBIni_Write(QStringLiteral("-"), QStringLiteral("Server"), QStringLiteral("AutoLoginUser"), op);
}
