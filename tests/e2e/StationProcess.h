#pragma once
// A whole station under test: its program folder and database (a local data file, or a
// scratch PostgreSQL database), the station in this process or the built program as a
// process of its own, and what was stored, read back from the database itself.

#include "ScratchServerDb.h"
#include "StationGuard.h"
#include "TestSupport.h"

#include "app/KamuWinMain.h"
#include "core/TextScramblers.h"
#include "platform/Clock.h"
#include "platform/Compat.h"
#include "platform/Query.h"

#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>

class StationProcessTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (child.state() != QProcess::NotRunning) {
            child.kill();
            child.waitForFinished(5000);
        }
        form.reset();
        server_.reset();
    }

    // The hidden-launch argument that logs user in without a dialog (valid today).
    static QString HiddenLaunchToken(const QString &user)
    {
        return Scr(QStringLiteral("xxRKD") + FormatDateTime(QStringLiteral("ddmm"), Now()) + QLatin1Char('-') + user.leftJustified(12));
    }
    // The launch token "/WEP" takes: user, password and the name of the settings file. It
    // is valid in the minute it was made, and a program refusing it waits at its login
    // dialog for good. The program reads it only once it has loaded, which on a loaded
    // machine takes seconds, so the token is made with at least 20 s of its minute left.
    static QString LaunchToken(const QString &user, const QString &password, const QString &iniName)
    {
        while (Now().time().second() >= 40) QThread::msleep(200);
        return Scr(QStringLiteral("xxHJV") + FormatDateTime(QStringLiteral("ddmmhhnn"), Now()) + QLatin1Char('|') + user +
                   QLatin1Char('|') + password + QLatin1Char('|') + iniName);
    }

    // The built program on the same folder (and database), with the arguments given.
    void StartProgram(const QStringList &args)
    {
        form.reset(); // the program has the data file to itself
        StartProgramIn(child, folder, args);
    }
    // The built program on a program folder of its own, as its own instance.
    static void StartProgramIn(QProcess &process, const TempProgramFolder &where, const QStringList &args)
    {
        where.write("_MULTI_", "");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("STATION_HOME", where.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("STATION_INSTANCE_SCOPE", QUuid::createUuid().toString(QUuid::Id128));
        env.insert("ASAN_OPTIONS", "detect_leaks=0");
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(QStringLiteral(STATION_KAMUWIN_PATH), args);
        ASSERT_TRUE(process.waitForStarted(10000));
    }
    std::string log() const { return folder.logLines().mid(qMax(0, int(folder.logLines().size()) - 60)).join("\n").toStdString(); }
    QString logText() const { return folder.logLines().join(QLatin1Char('\n')); }

    QStringList arguments() const { return onServer ? QStringList{"kamuwin", "/ZQP"} : QStringList{"kamuwin"}; }
    // Every stored row of every day table, read from the data file itself (device|card|code);
    // on the server, the table of all days through the station in this process.
    QStringList storedRows() const
    {
        QStringList rows;
        if (onServer) {
            TQuery q(form->Db().Database1.DatabaseName);
            q.SetSQL(QStringLiteral("select device_name, card_no, trans_code from trans"));
            try {
                q.Open();
                for (q.First(); !q.Eof(); q.Next())
                    rows << q.Fields(0).AsString().trimmed() + QLatin1Char('|') + q.Fields(1).AsString().trimmed() + QLatin1Char('|') +
                                q.Fields(2).AsString().trimmed();
            } catch (const std::exception &) {
            }
            rows.sort();
            return rows;
        }
        const QString name = QStringLiteral("check_") + QUuid::createUuid().toString(QUuid::Id128);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(folder.file("station.db"));
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
            if (db.open()) {
                for (const QString &t : tables(db)) {
                    if (t.compare(QLatin1String("Trans"), Qt::CaseInsensitive) != 0 && !t.startsWith(QLatin1String("TR"))) continue;
                    QSqlQuery q(db);
                    q.exec(QStringLiteral("select \"Device Name\", \"Card No\", \"Trans Code\" from \"%1\"").arg(t));
                    while (q.next())
                        rows << q.value(0).toString().trimmed() + QLatin1Char('|') + q.value(1).toString().trimmed() +
                                    QLatin1Char('|') + q.value(2).toString().trimmed();
                }
            }
        }
        QSqlDatabase::removeDatabase(name);
        rows.sort();
        return rows;
    }
    static QStringList tables(const QSqlDatabase &db)
    {
        QStringList out;
        QSqlQuery q(db);
        q.exec(QStringLiteral("select name from sqlite_master where type='table'"));
        while (q.next()) out << q.value(0).toString();
        return out;
    }
    // The tables of the local data file.
    QStringList dataTables() const
    {
        const QString name = QStringLiteral("tables_") + QUuid::createUuid().toString(QUuid::Id128);
        QStringList out;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(folder.file("station.db"));
            if (db.open()) out = tables(db);
        }
        QSqlDatabase::removeDatabase(name);
        return out;
    }

    bool onServer = false;
    StationGlobalsGuard guard;
    TempProgramFolder folder;
    std::unique_ptr<ScratchServerDb> server_;
    std::unique_ptr<TKamuWinMain> form;
    QProcess child;
};
