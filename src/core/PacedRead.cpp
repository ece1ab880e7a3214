#include "core/PacedRead.h"

#include "core/LongWork.h"
#include "platform/SqlDialect.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

bool ReadRowsAtPace(StationDb &db, const TBoundStatement &statement, TLongWork &work, const std::function<void(const QStringList &names)> &columns,
                    const std::function<void(const QStringList &values)> &row)
{
    const TranslatedSql t = TranslateSql(statement.Sql, db.Kind());
    QSqlQuery q(db.Database1.Handle());
    q.setForwardOnly(true);
    if (!q.prepare(t.text)) throw EDatabaseError(q.lastError().text());
    // Named values are matched in any letter case, as the station's query component does.
    for (const QString &name : t.paramNames) {
        QVariant value;
        for (auto it = statement.Params.cbegin(); it != statement.Params.cend(); ++it)
            if (it.key().compare(name, Qt::CaseInsensitive) == 0) value = it.value();
        q.addBindValue(value);
    }
    if (!work.Report(0)) return false;
    if (!q.exec()) throw EDatabaseError(q.lastError().text());
    const QSqlRecord rec = q.record();
    QStringList names;
    for (int i = 0; i < rec.count(); ++i) names << rec.fieldName(i);
    if (columns) columns(names);
    qint64 read = 0;
    QStringList values;
    while (q.next()) {
        values.clear();
        for (int i = 0; i < names.size(); ++i) values << TField{names[i], q.value(i)}.AsString();
        if (row) row(values);
        if (!work.Step(++read)) return false;
    }
    q.finish();
    return work.Report(read);
}
