#pragma once
// Card holders on a station database of either kind: rows made by hand, the pending card
// jobs read back, the clock fixed, and message boxes answered in place of a person.

#include "KindDb.h"
#include "TestSupport.h"

#include "access/ImportedCards.h"
#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/ReservedWords.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/Query.h"

#include <memory>

class HolderKindTest : public StationKindTest {
protected:
    void SetUp() override
    {
        StationKindTest::SetUp();
        TestClock::Set(QDateTime(QDate(2026, 3, 10), QTime(9, 0)));
    }
    void TearDown() override
    {
        StationKindTest::TearDown();
        TestClock::Release();
        IniCfg = TIniSettings{};
        IntlMode = false;
        FirstLastNames = false;
        TenDigitCard = false;
        CardUserFieldsOn = 0;
        CardInactiveDays = 0;
        CardInactiveOn = false;
        ScanningOn = true;
        RSAccAll.clear();
        RSNoAcc.clear();
    }
    QDate today() const { return Date(); }
    // A date as the card table keeps it; a null date is an empty (or absent) one.
    QVariant date(const QDate &d) { return d.isNull() ? (server() ? QVariant(QString()) : QVariant()) : CardDateValue(db, d); }

    void holder(const QString &staff, const QString &card, const QString &name = QStringLiteral("Holder"),
                const QDate &start = {}, const QDate &expiry = {}, const QString &spare2 = {}, const QString &table = QStringLiteral("cards"))
    {
        ASSERT_TRUE(kind->exec(QStringLiteral("insert into ") + table +
                                   QStringLiteral(" (staff_number, card_number, name, access_level, floor_access, pin, user1, "
                                                  "starting_date, expiry_date, spare2) values (:s, :c, :n, 'Acc All', 'No Acc', "
                                                  "'0000', 'Dept', :b, :e, :x)"),
                               {{"s", staff}, {"c", card}, {"n", name}, {"b", date(start)}, {"e", date(expiry)}, {"x", spare2}}));
    }
    // The rows of a statement, each as its columns joined by "|" (trimmed).
    QStringList rows(const QString &sql, const QVariantMap &params = {})
    {
        QStringList out;
        TQuery q(db.Database1.DatabaseName);
        if (!db.RunSQL(q, sql, params, true)) return out;
        for (q.First(); !q.Eof(); q.Next()) {
            QStringList cols;
            for (int i = 0; i < q.FieldCount(); ++i) cols << q.Fields(i).AsString().trimmed();
            out << cols.join(QLatin1Char('|'));
        }
        return out;
    }
    QString cell(const QString &sql, const QVariantMap &params = {})
    {
        const QStringList r = rows(sql, params);
        return r.isEmpty() ? QStringLiteral("<none>") : r.first();
    }
    // The pending card jobs as "card:act", sorted.
    QStringList jobs()
    {
        QStringList j = rows(QStringLiteral("select card_number, act from cardmgmt"));
        for (QString &s : j) s.replace(QLatin1Char('|'), QLatin1Char(':'));
        j.sort();
        return j;
    }
    // A date column read back as "yyyymmdd" (empty when none).
    QString ymdOf(const QString &sql, const QVariantMap &params = {})
    {
        TQuery q(db.Database1.DatabaseName);
        if (!db.RunSQL(q, sql, params, true)) return QStringLiteral("<none>");
        const TField f = q.Fields(0);
        if (f.IsNull() || f.AsString().trimmed().isEmpty()) return QString();
        return f.AsDateTime().date().toString(QStringLiteral("yyyyMMdd"));
    }

};
