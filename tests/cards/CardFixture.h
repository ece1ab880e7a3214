#pragma once
// A station database of either kind with a few card holders, the settings the card holder
// side reads put back afterwards, and the message boxes answered in place of a person.

#include "AuditRows.h"
#include "KindDb.h"
#include "TestSupport.h"

#include "cards/CardHolder.h"
#include "core/AuditTrail.h"
#include "core/DBIniSettings.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/StationServices.h"
#include "comm/commands/CommandGlobals.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"

#include <QDir>

#include <memory>

// Settings of the card holder side, put back after each test.
inline void ResetCardSettings()
{
    MagicCardOn = VisitorListOn = SecondCardOn = SCAllowDupOn = AmendStaffNumberOn = false;
    DeptFilterOn = false;
    CardUserFieldsOn = 0;
    CardInactiveDays = 0;
    TenDigitCard = false;
    CmdQueueMode = false;
    MiniSvrOn = false;
    OV8000Exists = false;
    IntlMode = false;
    PhotoDir.clear();
    StationRole = QStringLiteral("S");
    IniCfg = TIniSettings{};
}

class CardKindTest : public StationKindTest {
protected:
    void SetUp() override
    {
        StationKindTest::SetUp();
        TestClock::Set(QDateTime(QDate(2024, 6, 16), QTime(10, 0, 0)));
        // Photos live in the program folder's photo folder, as the settings give it by default.
        PhotoDir.clear();
        QDir().mkpath(HolderPhotoFolder());
    }
    void TearDown() override
    {
        TestClock::Release();
        StationKindTest::TearDown();
        ResetCardSettings();
    }
    void exec(const QString &sql, const QVariantMap &params = {})
    {
        // A test skipped for want of a server has no database; its set-up writes nothing.
        if (!kind) return;
        ASSERT_TRUE(kind->exec(sql, params)) << sql.toStdString() << "\n" << folder.logLines().join('\n').toStdString();
    }
    // A holder; dates "yyyymmdd".
    void holder(const QString &staff, const QString &card, const QString &name, const QVariantMap &more = {})
    {
        exec("insert into cards (staff_number, card_number, name, pin, access_level, floor_access, starting_date, expiry_date, spare2) "
             "values (:s, :c, :n, '1234', 'Staff', 'No Acc', :b, :e, ' ')",
             {{"s", staff}, {"c", card}, {"n", name}, {"b", HolderDateValue("20240101", server())},
              {"e", HolderDateValue("20301231", server())}});
        for (auto it = more.constBegin(); it != more.constEnd(); ++it) {
            QVariant v = it.value();
            if (it.key().endsWith("_date")) v = HolderDateValue(v.toString(), server());
            exec("update cards set " + it.key() + " = :v where staff_number = :s", {{"v", v}, {"s", staff}});
        }
    }
    int count(const QString &sql, const QVariantMap &params = {})
    {
        TQuery q(db.Database1.DatabaseName);
        if (!db.RunSQL(q, sql, params, true)) return 0;
        return q.RecordCount();
    }
    QString value(const QString &sql, const QVariantMap &params = {})
    {
        TQuery q(db.Database1.DatabaseName);
        if (!db.RunSQL(q, sql, params, true)) return "<none>";
        return q.Fields(0).AsString().trimmed();
    }
    // Every "delete" or "update" of the table's rows fails from now on, as a refusing
    // database would; allow() lifts it.
    void refuse(const QString &what, const QString &table)
    {
        const QString name = "refuse_" + what + "_" + table;
        if (server()) {
            exec("create or replace function refuse_change() returns trigger language plpgsql as $$ begin "
                 "raise exception '" + what + "s refused'; end $$");
            exec("create trigger " + name + " before " + what + " on " + table + " for each row execute function refuse_change()");
        } else {
            exec("create trigger " + name + " before " + what + " on " + table + " begin select raise(abort, '" + what + "s refused'); end");
        }
    }
    void allow(const QString &what, const QString &table)
    {
        const QString name = "refuse_" + what + "_" + table;
        exec(server() ? "drop trigger " + name + " on " + table : "drop trigger " + name);
    }
    // The audit rows of today: action and target.
    QStringList audit() { return TodaysAuditRows(db, server()); }

};
