#include "reports/access/TransMerge.h"

#include "core/Schema.h"
#include "comm/trans/TransDayTables.h"
#include "core/DbTransaction.h"
#include "core/Globals.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "core/StationServices.h"
#include "platform/Clock.h"
#include "platform/Compat.h"
#include "platform/MessageBox.h"
#include "reports/access/TableFile.h"

#include <QFileInfo>

namespace transmerge {

// The columns the filters compare, in the filters' order.
const char *const FilterColumns[6] = {"staff no", "device name", "card no", "name", "user1", "user2"};

bool passes(const TMergeFilters &f, const std::array<QString, 6> &values)
{
    for (size_t i = 0; i < 6; ++i) {
        if (f.From[i].isEmpty()) continue;
        if (QString::compare(values[i], f.From[i], Qt::CaseSensitive) < 0 || QString::compare(values[i], f.To[i], Qt::CaseSensitive) > 0)
            return false;
    }
    return true;
}

} // namespace transmerge

// The main window's status line shows the days found and gets its text back afterwards.
TTransMerge::TTransMerge(StationDb &db) : MainStatus([](const QString &text) { ShowStatusMessage(text); }), db_(db) {}

void TTransMerge::openDayTable(const QString &name)
{
    TTransDayTables tables(db_);
    if (!tables.IndexesComplete(name)) tables.AddIndexes(name);
}

int TTransMerge::BkTrans(const QDate &from, const QDate &to, const TMergeFilters &filters)
{
    const QString remembered = MainStatusText ? MainStatusText() : QString();
    if (QFileInfo(SaveFn).suffix().isEmpty()) SaveFn += QStringLiteral(".DB");
    DText(0, QStringLiteral("startdt=") + FormatDateTime(QStringLiteral("yyyymmdd"), from) + QStringLiteral("  enddt=")
                 + FormatDateTime(QStringLiteral("yyyymmdd"), to));
    Merged = 0;
    TTransDayTables tables(db_);
    // The work table carries the template's columns and no key: rows of several days may
    // share one.
    tables.CreateFromTemplate(WorkTable());
    tables.DropIndexes(WorkTable());
    const QStringList workCols = LocalColumnNames(db_, WorkTable());
    const QString fromKey = from.toString(QStringLiteral("yyyy-MM-dd")), toKey = to.toString(QStringLiteral("yyyy-MM-dd"));
    const QDate today = Date();
    const qint64 days = from.daysTo(to) + 1;
    int total = 0;
    bool stop = false;
    {
        TDbTransaction tx(db_);
        TQuery ins(db_.Database1.DatabaseName);
        for (qint64 offset = 0; offset <= days + 7 && !stop; ++offset) {
            const QDate day = from.addDays(offset);
            const QString name = TTransDayTables::TableFor(day, today);
            if (!tables.TableExists(name)) {
                if (DebugOn) DText(0, DataFolder() + name + QStringLiteral(".DB not exists"));
                continue;
            }
            if (BkStatus) BkStatus(InIntern(283, QStringLiteral("Processing")) + QLatin1Char(' ') + name + QStringLiteral(".db ..."));
            try {
                openDayTable(name);
            } catch (const std::exception &) {
                DText(0, QStringLiteral("Recreate index: ") + name);
                tables.DropIndexes(name);
                openDayTable(name); // a second failure ends the merge
            }
            const QStringList have = LocalColumnNames(db_, name);
            QStringList cols;
            for (const QString &c : workCols)
                if (have.contains(c, Qt::CaseInsensitive)) cols << c;
            QStringList quotedCols, marks;
            for (int i = 0; i < cols.size(); ++i) {
                quotedCols << QuotedTableName(cols.at(i));
                marks << QStringLiteral(":v%1").arg(i);
            }
            const QString insertSql = QStringLiteral("insert into ") + QuotedTableName(WorkTable()) + QStringLiteral(" (") + quotedCols.join(QLatin1Char(','))
                                      + QStringLiteral(") values (") + marks.join(QLatin1Char(',')) + QLatin1Char(')');
            TQuery rows(db_.Database1.DatabaseName);
            rows.SetSQL(QStringLiteral("select * from ") + QuotedTableName(name) + QStringLiteral(" order by \"Date\", rowid"));
            rows.Open();
            int taken = 0;
            for (rows.First(); !rows.Eof(); rows.Next()) {
                const QString date = rows.FieldByName(QStringLiteral("Date")).AsString().left(10);
                if (DebugOn) DText(0, QStringLiteral("Processing ") + date);
                if (date > toKey) {
                    stop = true;
                    if (DebugOn) DText(0, name + QStringLiteral(".DB: no more d1=") + date + QStringLiteral(" enddt=") + toKey);
                    break;
                }
                if (date < fromKey) continue;
                std::array<QString, 6> values;
                for (size_t i = 0; i < 6; ++i) {
                    const QString col = QLatin1String(transmerge::FilterColumns[i]);
                    values[i] = rows.HasField(col) ? rows.FieldByName(col).AsString().left(60) : QString();
                }
                if (!transmerge::passes(filters, values)) continue;
                QVariantMap p;
                for (int i = 0; i < cols.size(); ++i) {
                    const TField f = rows.FieldByName(cols.at(i));
                    const bool stamp = cols.at(i).compare(QLatin1String("Date"), Qt::CaseInsensitive) == 0
                                       || cols.at(i).compare(QLatin1String("Time"), Qt::CaseInsensitive) == 0
                                       || cols.at(i).compare(QLatin1String("SeqNo"), Qt::CaseInsensitive) == 0;
                    p.insert(QStringLiteral("v%1").arg(i), f.IsNull() ? QVariant() : stamp ? f.Value : QVariant(f.AsString().left(60)));
                }
                ins.SetSQL(insertSql);
                ins.SetParams(p);
                ins.ExecSQL();
                ++taken;
                ++total;
                if (BkStatus) BkStatus(QString::number(total) + QStringLiteral(" Records Copied."));
                if (MainStatus)
                    MainStatus(QStringLiteral("Found: ") + FormatDateTime(QStringLiteral("dd/mm/yy"), day) + QLatin1Char('=') + QString::number(taken)
                               + QStringLiteral(" Total=") + QString::number(total) + QStringLiteral("       "));
            }
            if (DebugOn)
                DText(0, FormatDateTime(QStringLiteral("dd/mm/yy"), day) + QLatin1Char('=') + QString::number(taken) + QStringLiteral(" Ttl=")
                             + QString::number(total));
        }
        tx.Commit();
    }
    Merged = total;
    if (total == 0) {
        MsgBox::Inform(QString(), InIntern(581, QStringLiteral("No Data")));
    } else {
        DText(0, QStringLiteral("Copy bkp to ") + SaveFn);
        WriteTableFile(db_, WorkTable(), SaveFn, QFileInfo(SaveFn).completeBaseName());
    }
    if (BkStatus) BkStatus(QString::number(total) + QLatin1Char(' ') + InIntern(737, QStringLiteral("Records Copied.")));
    if (MainStatusText) {
        if (MainStatus) MainStatus(remembered);
    } else {
        RestoreStatusMessage();
    }
    return total;
}
