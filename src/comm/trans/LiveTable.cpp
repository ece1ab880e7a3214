#include "comm/trans/LiveTable.h"

#include "comm/trans/TransFanOut.h"
#include "core/DbTransaction.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "core/Schema.h"
#include "core/StationDb.h"
#include "platform/Clock.h"
#include "platform/Compat.h"

#include <optional>
#include <stdexcept>
#include "core/StationRole.h"

namespace {
using station_role::serverKind;
// The table's statements in the column names of each kind, made once: every stored record
// runs them.
struct LiveSql {
    QString makeRoom, insert, insertIfKeyFree;
};
const LiveSql &liveSql()
{
    static const auto make = [](bool server) {
        const auto col = [server](const char *local, const char *name) {
            return server ? QString(QLatin1String(name)) : QLatin1Char('"') + QLatin1String(local) + QLatin1Char('"');
        };
        const QString seq = col("Seq", "seq");
        LiveSql s;
        // All but the newest MaxRows - 1 rows go (a row without a key first): the count and
        // the choice in one statement, on the server one round trip.
        s.makeRoom = QStringLiteral("delete from ONLINE where ") + seq + QStringLiteral(" is null or ") + seq + QStringLiteral(" not in (select ") + seq
                   + QStringLiteral(" from ONLINE where ") + seq + QStringLiteral(" is not null order by ") + seq + QStringLiteral(" desc limit ")
                   + QString::number(TOnlineTable::MaxRows - 1) + QLatin1Char(')');
        const QString into = QStringLiteral("insert into ONLINE (") + seq + QLatin1Char(',') + col("Date", "date") + QLatin1Char(',')
                           + col("Time", "time") + QLatin1Char(',') + col("Device Name", "device_name") + QLatin1Char(',')
                           + col("Location", "location") + QLatin1Char(',') + col("Card No", "card_no") + QLatin1Char(',') + col("Name", "name")
                           + QLatin1Char(',') + col("Trans Code", "trans_code") + QLatin1Char(',') + col("Type", "type") + QLatin1Char(')');
        s.insert = into + QStringLiteral(" values (:seq,:date,:time,:dev,:loc,:card,:name,:code,:type)");
        // The same row only while no row has its key (:k, the key again): the look for the
        // key and the row in one statement, on the server one round trip. The server types
        // the values of a select by their casts (its columns: a timestamp, texts, a number).
        const auto typed = [server](const char *name, const char *type) {
            return server ? QStringLiteral("cast(:") + QLatin1String(name) + QStringLiteral(" as ") + QLatin1String(type) + QLatin1Char(')')
                          : QLatin1Char(':') + QLatin1String(name);
        };
        s.insertIfKeyFree = into + QStringLiteral(" select ") + typed("seq", "timestamp(3)");
        for (const char *text : {"date", "time", "dev", "loc", "card", "name", "code"}) s.insertIfKeyFree += QLatin1Char(',') + typed(text, "bpchar");
        s.insertIfKeyFree += QLatin1Char(',') + typed("type", "integer") + QStringLiteral(" where not exists (select 1 from ONLINE where ") + seq
                           + QLatin1Char('=') + typed("k", "timestamp(3)") + QLatin1Char(')');
        return s;
    };
    static const LiveSql kinds[2] = {make(false), make(true)};
    return kinds[serverKind() ? 1 : 0];
}
QVariant keyValue(const QDateTime &dt)
{
    const QTime t = dt.time();
    return DateText(dt.date()) + QLatin1Char(' ') + ClockText(t) + QLatin1Char('.') + QString::number(t.msec()).rightJustified(3, QLatin1Char('0'));
}
double liveStampOf(const QDateTime &dt) { return double(QDate(1899, 12, 30).daysTo(dt.date())) + double(dt.time().msecsSinceStartOfDay()) / 86400000.0; }
} // namespace

TOnlineTable::TOnlineTable(StationDb &db) : db_(db) {}

int TOnlineTable::RowCount()
{
    try {
        return countRows();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<OnlineCount>") + ExceptionText(e));
        return -1;
    }
}

int TOnlineTable::countRows()
{
    TQuery q(db_.Database1.DatabaseName);
    q.SetSQL(QStringLiteral("select count(*) from ONLINE"));
    q.Open();
    return q.Fields(0).AsInteger();
}

bool TOnlineTable::Append(const TSavedTrans &t, int type)
{
    QDateTime key;
    try {
        if (IniCfg.Options.OnlineCheck == 2 && closeMonitor) closeMonitor();
        key = Now();
        // The oldest rows go only with the new one coming in, and on the local file the two
        // are one commit, not waited for. Begun with a change, so no read of this transaction
        // can be overtaken by another connection's commit before it writes. (On the server it
        // would only add two round trips.)
        // The live table is only a window on the last rows stored, so its commit does not wait
        // for the disk (a wait a stored record would pay twice over): a power cut may take back
        // its newest rows, never a stored transaction, whose commits wait as before.
        std::optional<TUnsyncedCommit> unsynced;
        std::optional<TDbTransaction> tx;
        if (!serverKind()) {
            unsynced.emplace(db_.Database1.NativeHandle(), QStringLiteral("<OnlineAppend>"));
            tx.emplace(db_);
        }
        // The oldest rows make room; the table never holds more than MaxRows.
        TQuery del(db_.Database1.DatabaseName);
        del.SetSQL(liveSql().makeRoom);
        del.ExecSQL();
        // The row's key is now, moved on while a row already has it (OnlineCheck 1 looks at
        // most ten times, then the row goes in with the key it has); a clock that has not
        // moved gives the next millisecond.
        const int looks = IniCfg.Options.OnlineCheck == 1 ? 10 : 100000;
        for (int look = 0;; ++look) {
            const bool lookFirst = look < looks;
            TQuery ins(db_.Database1.DatabaseName);
            ins.SetSQL(lookFirst ? liveSql().insertIfKeyFree : liveSql().insert);
            const QVariant seq = keyValue(key);
            ins.SetParam(QStringLiteral("seq"), seq);
            ins.SetParam(QStringLiteral("date"), DateText(t.transDate, !serverKind()));
            ins.SetParam(QStringLiteral("time"), ClockText(t.transTime, !serverKind()));
            ins.SetParam(QStringLiteral("dev"), t.device);
            ins.SetParam(QStringLiteral("loc"), t.location);
            ins.SetParam(QStringLiteral("card"), t.shownCard);
            ins.SetParam(QStringLiteral("name"), t.shownName);
            ins.SetParam(QStringLiteral("code"), QString(t.code));
            ins.SetParam(QStringLiteral("type"), type);
            if (lookFirst) ins.SetParam(QStringLiteral("k"), seq);
            ins.ExecSQL();
            if (!lookFirst || ins.RowsAffected() > 0) break;
            const QDateTime now = Now();
            key = now > key ? now : key.addMSecs(1);
        }
        if (tx) tx->Commit();
    } catch (const std::exception &e) {
        recover(t, key, ExceptionText(e));
        return false;
    }
    if (refreshMonitor) refreshMonitor();
    return true;
}

void TOnlineTable::recover(const TSavedTrans &t, const QDateTime &stamp, const QString &message)
{
    try {
        TryErrLog(QStringLiteral("Exception 15: trtime, stamp,card=") + FormatDateTime(QStringLiteral("yymmddhhnnss "), QDateTime(t.transDate, t.transTime)) +
                  Format(QStringLiteral("%g %s"), liveStampOf(stamp), t.card) + QStringLiteral("[") + t.record + QStringLiteral("] Err=") + message);
        if (closeMonitor) closeMonitor();
        // The table is made afresh from its clean definition, as the clean copy beside it
        // would give it back.
        for (const SchemaTable &st : StationTables()) {
            if (st.localName.compare(QLatin1String("ONLINE"), Qt::CaseInsensitive) != 0) continue;
            TQuery q(db_.Database1.DatabaseName);
            q.SetSQL(QStringLiteral("drop table if exists ONLINE"));
            q.ExecSQL();
            q.SetSQL(CreateTableStatement(st, serverKind()));
            q.ExecSQL();
        }
        TryErrLog(QStringLiteral("Online Table - Recovered"));
        if (refreshMonitor) refreshMonitor();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<OnlineRecover>") + ExceptionText(e));
    }
}
