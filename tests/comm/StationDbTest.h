/*
 * Gives tests a station database chosen by the DbKind parameter, a clock fixed at one moment and
 * helpers to run statements and read rows back. The guard copies the globals when the fixture is
 * built, SetUp then changes them, and the guard's destructor puts them back.
 */
#pragma once
// A station database of either kind for one test, with the settings and globals the test
// changes restored afterwards.

#include "KindDb.h"

#include "comm/trans/ActionQueue.h"
#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/RawFormat.h"
#include "core/Schema.h"
#include "core/StationDb.h"
#include "platform/Clock.h"

#include <memory>

// The member initialisers take the copies, so the guard must be built before anything changes
// these globals. Its destructor also empties the action queue and releases the test clock.
struct DbTestGlobalsGuard {
    bool std_ = StdEdition, net_ = NetEdition, scanning_ = ScanningOn, ymd_ = YmdDates, umz_ = UMZEnableOn;
    QString type_ = DBType, folder_ = DBFolder, alias_ = DBAliasName, role_ = StationRole;
    TIniSettings ini_ = IniCfg;
    TRawType raw_ = Rawtype;
    ~DbTestGlobalsGuard()
    {
        StdEdition = std_; NetEdition = net_; ScanningOn = scanning_; YmdDates = ymd_; UMZEnableOn = umz_;
        DBType = type_; DBFolder = folder_; DBAliasName = alias_; StationRole = role_;
        IniCfg = ini_;
        Rawtype = raw_;
        ActionQueue.clear();
        TestClock::Release();
    }
};

class StationDbTest : public ::testing::TestWithParam<DbKind> {
protected:
    void SetUp() override
    {
        DebugLevel = 99;
        TestClock::Set(QDateTime(QDate(2024, 1, 31), QTime(8, 5, 0)));
        KIND_DB_SETUP(folder, db, kindDb_);
        if (server()) StationRole = QStringLiteral("S");
        IniCfg = TIniSettings{};
        ResetRawtype();
        ActionQueue.clear();
    }
    bool server() const { return GetParam() == DbKind::Server; }
    void run(const QString &sql) { ASSERT_TRUE(db.RunSQL(db.Query3, sql, false)) << sql.toStdString() << "\n" << log().toStdString(); }
    // The rows of a statement, each as its fields joined with "|".
    QStringList rows(const QString &sql)
    {
        // A row with the fields S1, 000101 and Ann becomes S1|000101|Ann; blanks around each value
        // are trimmed.
        QStringList out;
        TQuery q(db.Database1.DatabaseName);
        q.SetSQL(sql);
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) {
            QStringList f;
            for (int i = 0; i < q.FieldCount(); ++i) f << q.Fields(i).AsString().trimmed();
            out << f.join(QLatin1Char('|'));
        }
        return out;
    }
    QString log() const { return folder.logLines().join(QLatin1Char('\n')); }

    // Members are destroyed in reverse order, so as the first one the guard restores the globals
    // after the database and its folder are gone.
    DbTestGlobalsGuard guard;
    TempProgramFolder folder;
    StationDb db;
    std::unique_ptr<KindDb> kindDb_;
};
