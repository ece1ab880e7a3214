#pragma once
// A station database of either kind with the report settings put back after each test.

#include "KindDb.h"
#include "TestSupport.h"

#include "cards/CardHolder.h"
#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/ReservedWords.h"
#include "platform/BandReport.h"
#include "platform/Clock.h"
#include "reports/access/AccessReport.h"
#include "reports/access/AccessReportTables.h"
#include "reports/access/AccessRows.h"

#include <memory>

inline void ResetReportSettings()
{
    IntlMode = false;
    IniCfg = TIniSettings{};
    PinHidden = SecondCardOn = TenDigitCard = FirstLastNames = false;
    CardInactiveDays = 0;
    LangIDs = TLangIDs{};
    RSNoAcc.clear();
    ITextTable = ITextArrayType{};
}

// The items of a laid-out page that carry a name.
inline QList<const TLaidItem *> ItemsNamed(const TLaidPage &page, const QString &name)
{
    QList<const TLaidItem *> out;
    for (const TLaidItem &i : page.Items)
        if (i.Name == name) out << &i;
    return out;
}

// Texts of the printed detail lines' first column.
inline QStringList FirstColumn(const TLaidReport &laid)
{
    QStringList out;
    for (const QStringList &l : laid.Lines) out << l.value(0);
    return out;
}

// The access report's rows over c, open as the viewer has them: the server's statement, or
// locally the report table filled anew (with `filled` rows) and read in the report's order
// when `sorted`. Null, with the failure recorded, when they cannot be had.
inline std::unique_ptr<TAccessRows> OpenAccessRows(StationDb &db, bool server, const TAccessCriteria &c, int filled, bool sorted)
{
    std::unique_ptr<TAccessRows> rows;
    if (server) {
        rows = std::make_unique<TAccessRows>(db, AccessReportStatement(c, false), QStringLiteral("seqno"));
    } else {
        TAccessReportTables tables(db, Date());
        if (!tables.DeleteTransReport()) {
            ADD_FAILURE() << "the report table was not emptied";
            return nullptr;
        }
        const int added = tables.AddTransReport(c);
        if (added != filled) {
            ADD_FAILURE() << "the report table has " << added << " rows, not " << filled;
            return nullptr;
        }
        const QString order = sorted ? QLatin1Char(' ') + ReportSortOrder(c.SortKeys, false, false) : QString();
        rows = std::make_unique<TAccessRows>(db, TBoundStatement{QStringLiteral("select * from trview") + order, {}}, QStringLiteral("rowid"));
    }
    if (!rows->Open()) {
        ADD_FAILURE() << "the report rows did not open";
        return nullptr;
    }
    return rows;
}

class ReportKindTest : public StationKindTest {
protected:
    void TearDown() override
    {
        StationKindTest::TearDown();
        ResetReportSettings();
    }
    void exec(const QString &sql, const QVariantMap &params = {})
    {
        ASSERT_TRUE(kind->exec(sql, params)) << sql.toStdString() << "\n" << folder.logLines().join('\n').toStdString();
    }
    // A holder; dates "yyyymmdd" or empty for none.
    void holder(const QString &staff, const QString &card, const QString &name, const QString &level, const QString &expiry,
                const QString &user1 = {}, const QString &user2 = {})
    {
        exec("insert into cards (staff_number, card_number, name, pin, access_level, user1, user2, expiry_date) "
             "values (:s, :c, :n, '1234', :l, :u1, :u2, :e)",
             {{"s", staff}, {"c", card}, {"n", name}, {"l", level}, {"u1", user1}, {"u2", user2},
              {"e", expiry.isEmpty() ? QVariant() : HolderDateValue(expiry, server())}});
    }
    // Localised texts for the international option.
    void text(int id, const QString &native)
    {
        ITextTable[id - 1].Native = native;
        ITextTable[id - 1].English = native;
    }
};
