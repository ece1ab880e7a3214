#include "core/SqlBackup.h"

#include "platform/PrivateFile.h"

#include "core/DbTransaction.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/Compat.h"
#include "platform/DurableFile.h"
#include "platform/Paths.h"

#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <algorithm>

namespace {

const char *const kDatabaseHeader = "QVBACKUP";
const char *const kTransHeader = "QVTRAN";
// Events of one second, card, device and code differ only by their sequence number.
const QStringList kTransKey{QStringLiteral("Time"), QStringLiteral("Card_No"), QStringLiteral("Date"),
                            QStringLiteral("Device_Name"), QStringLiteral("Trans_Code"), QStringLiteral("SeqNo")};

const QHash<QString, QStringList> &keyTable()
{
    static const QHash<QString, QStringList> keys = [] {
        QHash<QString, QStringList> k;
        const QStringList tagName{QStringLiteral("Tag_name")};
        for (const char *t : {"ACCMAIN", "FACCMAIN", "FLRPLAN", "FLRZONE", "HSMAIN", "INPUT", "LOCATE", "MODMAIN", "OUTPUT",
                              "PRIORITY", "RDR_AREA", "RDREXT", "RDRMAIN", "TIMERS", "TZONES", "USER1", "USER2", "USER3", "USER4"})
            k.insert(QLatin1String(t), tagName);
        auto add = [&k](const char *t, std::initializer_list<const char *> fields) {
            QStringList l;
            for (const char *f : fields) l << QLatin1String(f);
            k.insert(QLatin1String(t), l);
        };
        add("ACCLVL", {"Acc_Tag", "Reader_Tag"});
        // Two audit rows of one second and action differ by their target or operator.
        add("AUDIT_TRAIL", {"ADate", "ATime", "ACode", "ADesc", "AUser"});
        add("CARDEXT", {"Staff_number"});
        add("CARDSEXT", {"Staff_number"});
        add("CARDMGMT", {"Card_number"});
        add("CARDPREF", {"User1"});
        add("CARDS", {"Staff_Number"});
        for (const char *t : {"COND_ACT", "COND_EPR", "COND_TRN", "CONDMAIN"}) add(t, {"cd_code"});
        add("COND_PCK", {"cd_device"});
        add("CPCOUNT", {"tag_name"});
        add("ZW_INI", {"I_User", "I_Group", "I_Entry"});
        add("FACCLVL", {"FAcc_Tag", "Reader_Tag"});
        add("FLRDET", {"Tag_Name", "Point_Tag"});
        add("HOLDATE", {"Date"});
        add("HSDEPT", {"holiday_tag", "department"});
        add("HSDET", {"tag_name", "h_date"});
        add("IMGFRAME", {"DeviceName", "I_Date", "I_Time", "I_Card_Number", "I_Trancode"});
        add("MOD_RDR", {"Modem_Tag", "Reader_Tag"});
        add("PROFILE", {"Company_name"});
        add("SYSOPR", {"UserID"});
        add("TEMPCARD", {"staff_number", "date_issue"});
        return k;
    }();
    return keys;
}

QString quoted(const QString &value) { return QLatin1Char('\'') + QString(value).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\''); }

QString keyClause(const QStringList &fields, const TQuery &row)
{
    QStringList parts;
    // A missing key value is written NULL: it is not the same key as an empty text.
    for (const QString &f : fields) {
        const TField field = row.FieldByName(f);
        parts << f + QLatin1Char('=') + (field.IsNull() ? QStringLiteral("NULL") : quoted(field.AsString()));
    }
    return parts.join(QStringLiteral(" and "));
}

bool isIdentifier(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(name).hasMatch();
}

// A quoted text at pos (quotes doubled inside); pos moves past it.
bool readQuoted(const QString &text, qsizetype &pos, QString &value)
{
    if (pos >= text.size() || text[pos] != QLatin1Char('\'')) return false;
    // An empty, not a missing, text: '' stays '' when it is bound.
    value = QStringLiteral("");
    for (++pos; pos < text.size(); ++pos) {
        if (text[pos] != QLatin1Char('\'')) {
            value += text[pos];
            continue;
        }
        if (pos + 1 < text.size() && text[pos + 1] == QLatin1Char('\'')) {
            value += QLatin1Char('\'');
            ++pos;
            continue;
        }
        ++pos;
        return true;
    }
    return false;
}

// A column name as the engine reported it, quoted: local names may hold blanks, and server
// names like "time" and "date" are words of the language.
QString quotedName(const QString &name) { return QLatin1Char('"') + QString(name).remove(QLatin1Char('"')) + QLatin1Char('"'); }

void skipBlanks(const QString &text, qsizetype &pos)
{
    while (pos < text.size() && text[pos] == QLatin1Char(' ')) ++pos;
}

// Reads one line of a backup file, unscrambled; false at the end of the file.
bool readLine(QFile &f, QString &line)
{
    if (f.atEnd()) return false;
    line = SQLBakUnscramble(f.readLine());
    return true;
}

} // namespace

QByteArray SQLBakScramble(const QString &text)
{
    QByteArray out = QByteArray::number(5 + QRandomGenerator::global()->bounded(200), 16).rightJustified(2, '0').toUpper();
    for (const char ch : text.toUtf8()) out += QByteArray::number(255 - quint8(ch), 16).rightJustified(2, '0').toUpper();
    return out;
}

QString SQLBakUnscramble(const QByteArray &line)
{
    QByteArray text = line;
    while (text.endsWith('\n') || text.endsWith('\r')) text.chop(1);
    QByteArray bytes;
    for (qsizetype i = 2; i + 1 < text.size(); i += 2) {
        bool ok = false;
        const int v = text.mid(i, 2).toInt(&ok, 16);
        bytes += char(255 - (ok ? v : 0));
    }
    return QString::fromUtf8(bytes);
}

const QStringList &SQLBackupTables()
{
    static const QStringList tables{
        QStringLiteral("Acclvl"), QStringLiteral("Accmain"), QStringLiteral("Audit_Trail"), QStringLiteral("CardExt"),
        QStringLiteral("CardMgmt"), QStringLiteral("CardPref"), QStringLiteral("Cards"), QStringLiteral("CardsExt"),
        QStringLiteral("Cond_act"), QStringLiteral("Cond_epr"), QStringLiteral("Cond_pck"), QStringLiteral("Cond_trn"),
        QStringLiteral("CondMain"), QStringLiteral("CPCount"), QStringLiteral("ZW_Ini"), QStringLiteral("FAcclvl"),
        QStringLiteral("FAccMain"), QStringLiteral("FlrDet"), QStringLiteral("FlrPlan"), QStringLiteral("FlrZone"),
        QStringLiteral("HolDate"), QStringLiteral("HSDept"), QStringLiteral("HSDet"), QStringLiteral("HSMain"),
        QStringLiteral("ImgFrame"), QStringLiteral("Input"), QStringLiteral("Locate"), QStringLiteral("ModMain"),
        QStringLiteral("Mod_Rdr"), QStringLiteral("Output"), QStringLiteral("Priority"), QStringLiteral("Profile"),
        QStringLiteral("Rdr_Area"), QStringLiteral("RdrExt"), QStringLiteral("RdrMain"), QStringLiteral("SysOpr"),
        QStringLiteral("TempCard"), QStringLiteral("Timers"), QStringLiteral("TZones"), QStringLiteral("User1"),
        QStringLiteral("User2"), QStringLiteral("User3"), QStringLiteral("User4")};
    return tables;
}

QStringList SQLBackupKeyFields(const QString &table) { return keyTable().value(table.toUpper()); }

QString GetQFields(const QString &table, const TQuery &row)
{
    try {
        return keyClause(SQLBackupKeyFields(table), row);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Q.GetF>") + ExceptionText(e));
        return {};
    }
}

QString TransKeyClause(const TQuery &row) { return QLatin1Char(' ') + keyClause(kTransKey, row); }

QString ValueList(const TQuery &row)
{
    QStringList values;
    for (int i = 0; i < row.FieldCount(); ++i) {
        const TField f = row.Fields(i);
        values << (f.IsNull() ? QStringLiteral("NULL") : quoted(f.AsString()));
    }
    return values.join(QLatin1Char(','));
}

bool ParseKeyClause(const QString &text, TKeyClause &key)
{
    key.clear();
    qsizetype pos = 0;
    skipBlanks(text, pos);
    while (pos < text.size()) {
        const qsizetype eq = text.indexOf(QLatin1Char('='), pos);
        if (eq < 0) return false;
        const QString field = text.mid(pos, eq - pos).trimmed();
        if (!isIdentifier(field)) return false;
        pos = eq + 1;
        QString value;
        if (text.mid(pos, 4).compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0) {
            pos += 4; // value stays a null text: the key's value is missing
        } else if (!readQuoted(text, pos, value)) {
            return false;
        }
        key << qMakePair(field, value);
        skipBlanks(text, pos);
        if (pos >= text.size()) break;
        if (text.mid(pos, 4).compare(QLatin1String("and "), Qt::CaseInsensitive) != 0) return false;
        pos += 4;
        skipBlanks(text, pos);
    }
    return !key.isEmpty();
}

bool ParseValueList(const QString &text, QList<QVariant> &values)
{
    values.clear();
    qsizetype pos = 0;
    while (true) {
        skipBlanks(text, pos);
        if (text.mid(pos, 4).compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0) {
            values << QVariant();
            pos += 4;
        } else {
            QString v;
            if (!readQuoted(text, pos, v)) return false;
            values << v;
        }
        skipBlanks(text, pos);
        if (pos >= text.size()) return true;
        if (text[pos] != QLatin1Char(',')) return false;
        ++pos;
    }
}

QString TRestoreResult::Summary() const
{
    QString s = QString::number(Inserted) + QStringLiteral(" records restored.");
    if (Skipped > 0 || Failed > 0)
        s += QLatin1Char('\n') + QString::number(Skipped) + QStringLiteral(" already present, ") + QString::number(Failed) +
             QStringLiteral(" failed.");
    return s;
}

TSqlBackup::TSqlBackup(StationDb &db, TSqlBackupHooks hooks) : db_(db), hooks_(std::move(hooks))
{
    if (hooks_.Progress) work_.Progress = [this](qint64 done, qint64 total) { hooks_.Progress(total > 0 ? int(done * 100 / total) : 0); };
    work_.Cancelled = hooks_.Cancelled;
}

namespace {
// Thrown out of a backup's loop when the person cancelled: the work file is dropped.
struct StopBackup {};
}

QString TSqlBackup::DatabaseFileName(const QDate &today)
{
    return ExeDir + QStringLiteral("QVB") + FormatDateTime(QStringLiteral("yyyymmdd"), today) + QStringLiteral(".dat");
}

QString TSqlBackup::TransFileName(const QString &from, const QString &to)
{
    return ExeDir + QStringLiteral("QVT_") + from + QLatin1Char('_') + to + QStringLiteral(".dat");
}

bool TSqlBackup::progress(qint64 done, qint64 total) { return work_.Step(done, total); }

bool TSqlBackup::BackupDatabase(const QString &fileName, QString &error)
{
    cancelled_ = false;
    try {
        if (hooks_.WriteToAuditTrail) hooks_.WriteToAuditTrail(QStringLiteral("Backup"), QStringLiteral("Database"));
        QSaveFile f(fileName);
        if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error(f.errorString().toStdString());
        KeepOpenFilePrivate(f.handle(), fileName);
        // A line the disk takes only in part fails the backup: a short file is no backup.
        TWholeWrites out(f);
        auto put = [&out](const QString &line) {
            const QByteArray bytes = SQLBakScramble(line) + "\r\n";
            if (out.write(bytes) != bytes.size()) throw std::runtime_error(out.errorString().toStdString());
        };
        put(QLatin1String(kDatabaseHeader));
        const QStringList &tables = SQLBackupTables();
        TQuery q(db_.Query1.DatabaseName);
        for (int i = 0; i < tables.size(); ++i) {
            if (!progress(i, tables.size())) throw StopBackup();
            put(tables[i]);
            if (!db_.RunSQL(q, QStringLiteral("select * from ") + tables[i], true)) {
                put(QStringLiteral("0"));
                continue;
            }
            put(QString::number(q.RecordCount()));
            for (q.First(); !q.Eof(); q.Next()) {
                put(GetQFields(tables[i], q));
                put(ValueList(q));
                if (!progress(i, tables.size())) throw StopBackup();
            }
        }
        if (QString why; !CommitWhole(f, &why)) throw std::runtime_error(why.toStdString());
        work_.Report(tables.size(), tables.size());
        return true;
    } catch (const StopBackup &) {
        // The work copy goes with its QSaveFile: nothing is left under the chosen name.
        cancelled_ = true;
        error = QStringLiteral("Backup cancelled; no file was written.");
        return false;
    } catch (const std::exception &e) {
        error = ExceptionText(e);
        DText(999, QStringLiteral("<Q.Bak>") + error);
        return false;
    }
}

bool TSqlBackup::BackupTransactions(const QString &fileName, const QString &from, const QString &to, bool purge, int &count,
                                    QString &error)
{
    count = 0;
    cancelled_ = false;
    try {
        TQuery q(db_.Query1.DatabaseName);
        const QVariantMap range{{QStringLiteral("f"), from}, {QStringLiteral("t"), to}};
        if (!db_.RunSQL(q, QStringLiteral("select * from trans where date >= :f and date <= :t"), range, true)) return true;
        count = q.RecordCount();
        QSaveFile f(fileName);
        if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error(f.errorString().toStdString());
        KeepOpenFilePrivate(f.handle(), fileName);
        // A line the disk takes only in part fails the backup: a short file is no backup.
        TWholeWrites out(f);
        auto put = [&out](const QString &line) {
            const QByteArray bytes = SQLBakScramble(line) + "\r\n";
            if (out.write(bytes) != bytes.size()) throw std::runtime_error(out.errorString().toStdString());
        };
        put(QLatin1String(kTransHeader));
        put(QString::number(count));
        put(from + QLatin1Char(',') + to);
        QList<QVariantMap> keys;
        int n = 0;
        for (q.First(); !q.Eof(); q.Next()) {
            put(TransKeyClause(q));
            put(ValueList(q));
            QVariantMap k;
            for (int i = 0; i < kTransKey.size(); ++i) k.insert(QStringLiteral("k%1").arg(i), q.FieldByName(kTransKey[i]).Value);
            keys << k;
            if (!progress(++n, count)) throw StopBackup();
        }
        // Only a complete file allows the purge.
        if (QString why; !CommitWhole(f, &why)) throw std::runtime_error(why.toStdString());
        work_.Report(count, count);
        const auto audit = [&](bool purged) {
            if (hooks_.WriteToAuditTrail)
                hooks_.WriteToAuditTrail(QStringLiteral("Backup"), QStringLiteral("Trans:") + from + QStringLiteral(" to ") + to +
                                                                     QStringLiteral(" [") + QString::number(count) + QStringLiteral("] ") +
                                                                     (purged ? QStringLiteral("(Purged)") : QString()));
        };
        if (!purge) {
            audit(false);
            return true;
        }
        QString why;
        if (!purgeRows(keys, why)) {
            // The file is complete; the table kept every row of the range.
            audit(false);
            error = QString::number(count) + QStringLiteral(" records backuped. The purge failed and removed nothing: ") + why;
            DText(999, QStringLiteral("<Q.Tran.Bak>") + error);
            return false;
        }
        audit(true);
        return true;
    } catch (const StopBackup &) {
        cancelled_ = true;
        count = 0;
        error = QStringLiteral("Backup cancelled; no file was written and nothing was purged.");
        return false;
    } catch (const std::exception &e) {
        error = ExceptionText(e);
        DText(999, QStringLiteral("<Q.Tran.Bak>") + error);
        return false;
    }
}

bool TSqlBackup::purgeRows(const QList<QVariantMap> &keys, QString &why)
{
    // Each row goes by its own key, so a transaction saved for the range while the file was
    // being written is not in the file and stays. All rows go, or none.
    try {
        TDbTransaction tx(db_);
        for (const QVariantMap &k : keys) {
            QStringList where;
            QVariantMap params;
            for (int i = 0; i < kTransKey.size(); ++i) {
                const QString mark = QStringLiteral("k%1").arg(i);
                const QVariant v = k.value(mark);
                if (v.isNull()) {
                    where << quotedName(kTransKey[i].toLower()) + QStringLiteral(" is null");
                } else {
                    where << quotedName(kTransKey[i].toLower()) + QStringLiteral("=:") + mark;
                    params.insert(mark, v);
                }
            }
            TQuery d(db_.Query1.DatabaseName);
            d.SetSQL(QStringLiteral("delete from trans where ") + where.join(QStringLiteral(" and ")));
            d.SetParams(params);
            d.ExecSQL(); // throws: the whole purge is rolled back
        }
        tx.Commit();
        return true;
    } catch (const std::exception &e) {
        why = ExceptionText(e);
        return false;
    }
}

QStringList TSqlBackup::columnsOf(const QString &table)
{
    const QString t = table.toLower();
    if (!columns_.contains(t)) {
        TQuery q(db_.Query1.DatabaseName);
        q.SetSQL(QStringLiteral("select * from ") + table + QStringLiteral(" where 1=0"));
        q.Open(); // throws for a missing table
        columns_.insert(t, q.FieldNames());
    }
    return columns_.value(t);
}

int TSqlBackup::restoreRow(const QString &table, const QString &keyLine, const QString &valueLine)
{
    try {
        const QStringList cols = columnsOf(table);
        QList<QVariant> values;
        if (!ParseValueList(valueLine, values)) throw std::runtime_error("unreadable value line");
        if (values.size() != cols.size())
            throw std::runtime_error(QStringLiteral("%1 values for %2 columns of %3").arg(values.size()).arg(cols.size()).arg(table).toStdString());
        QStringList where;
        QVariantMap keyParams;
        if (!keyLine.trimmed().isEmpty()) {
            TKeyClause key;
            if (!ParseKeyClause(keyLine, key)) throw std::runtime_error("unreadable key line");
            for (int i = 0; i < key.size(); ++i) {
                const auto col = std::find_if(cols.begin(), cols.end(), [&](const QString &c) { return c.compare(key[i].first, Qt::CaseInsensitive) == 0; });
                if (col == cols.end()) throw std::runtime_error(("unknown key field " + key[i].first).toStdString());
                // A missing key value names the rows without one, as "= NULL" never would.
                if (key[i].second.isNull()) {
                    where << quotedName(*col) + QStringLiteral(" is null");
                    continue;
                }
                where << quotedName(*col) + QStringLiteral("=:k") + QString::number(i);
                keyParams.insert(QStringLiteral("k") + QString::number(i), key[i].second);
            }
        } else {
            // A row written without key clause is the same row when every value matches,
            // so a second restore adds nothing here either.
            for (int i = 0; i < cols.size(); ++i) {
                if (values[i].isNull()) {
                    where << quotedName(cols[i]) + QStringLiteral(" is null");
                } else {
                    where << quotedName(cols[i]) + QStringLiteral("=:k") + QString::number(i);
                    keyParams.insert(QStringLiteral("k") + QString::number(i), values[i]);
                }
            }
        }
        if (!where.isEmpty()) {
            TQuery q(db_.Query1.DatabaseName);
            q.SetSQL(QStringLiteral("select * from ") + table + QStringLiteral(" where ") + where.join(QStringLiteral(" and ")));
            q.SetParams(keyParams);
            q.Open();
            if (!q.IsEmpty()) return 0;
        }
        QStringList marks, names;
        for (const QString &c : cols) names << quotedName(c);
        QVariantMap params;
        for (int i = 0; i < values.size(); ++i) {
            marks << QStringLiteral(":v") + QString::number(i);
            params.insert(QStringLiteral("v") + QString::number(i), values[i]);
        }
        TQuery ins(db_.Query1.DatabaseName);
        if (!db_.RunSQL(ins, QStringLiteral("insert into ") + table + QStringLiteral(" (") + names.join(QLatin1Char(',')) +
                                 QStringLiteral(") values (") + marks.join(QLatin1Char(',')) + QLatin1Char(')'),
                        params, false))
            return -1;
        return 1;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<Q.Res>") + table + QStringLiteral(": ") + ExceptionText(e));
        return -1;
    }
}

namespace {
void tally(TRestoreResult &r, int outcome)
{
    if (outcome > 0) ++r.Inserted;
    else if (outcome == 0) ++r.Skipped;
    else ++r.Failed;
}
}

TRestoreResult TSqlBackup::RestoreDatabase(const QString &fileName)
{
    TRestoreResult r;
    try {
        QFile f(fileName);
        if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error(f.errorString().toStdString());
        QString line;
        if (!readLine(f, line) || line != QLatin1String(kDatabaseHeader)) return r;
        r.HeaderOk = true;
        if (hooks_.WriteToAuditTrail) hooks_.WriteToAuditTrail(QStringLiteral("Restore"), QStringLiteral("Database"));
        const QStringList &tables = SQLBackupTables();
        int done = 0;
        QString table, countText;
        while (readLine(f, table)) {
            if (!tables.contains(table, Qt::CaseInsensitive)) {
                r.Error = QStringLiteral("Unknown table in backup file: ") + table.left(40);
                break;
            }
            bool ok = false;
            const int count = readLine(f, countText) ? countText.toInt(&ok) : 0;
            if (!ok || count < 0) {
                r.Error = QStringLiteral("Damaged row count for ") + table;
                break;
            }
            ++done;
            r.FileCount += count;
            for (int i = 0; i < count; ++i) {
                QString key, values;
                if (!readLine(f, key) || !readLine(f, values)) {
                    r.Error = QStringLiteral("The backup file ends inside table ") + table;
                    break;
                }
                tally(r, restoreRow(table, key, values));
                if (!progress(done - 1, tables.size())) {
                    r.Cancelled = true;
                    r.Error = QStringLiteral("Restore cancelled in table %1 after %2 of its %3 rows; the rows after it were not restored.")
                                  .arg(table)
                                  .arg(i + 1)
                                  .arg(count);
                    break;
                }
            }
            if (!r.Error.isEmpty()) break;
        }
        if (r.Error.isEmpty()) work_.Report(tables.size(), tables.size());
    } catch (const std::exception &e) {
        r.Error = ExceptionText(e);
        DText(999, QStringLiteral("<Q.Res>") + r.Error);
    }
    return r;
}

TRestoreResult TSqlBackup::RestoreTransactions(const QString &fileName)
{
    TRestoreResult r;
    try {
        QFile f(fileName);
        if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error(f.errorString().toStdString());
        QString line, countText, range;
        if (!readLine(f, line) || line != QLatin1String(kTransHeader)) return r;
        bool ok = false;
        const int count = readLine(f, countText) ? countText.toInt(&ok) : 0;
        if (!ok || count < 0 || !readLine(f, range)) return r;
        r.HeaderOk = true;
        r.FileCount = count;
        if (hooks_.WriteToAuditTrail)
            hooks_.WriteToAuditTrail(QStringLiteral("Restore"), QStringLiteral("Trans:") + Copy(range, 1, 8) + QStringLiteral(" to ") +
                                                                  Copy(range, 10, 8) + QStringLiteral(" [") + QString::number(count) +
                                                                  QLatin1Char(']'));
        for (int i = 0; i < count; ++i) {
            QString key, values;
            if (!readLine(f, key) || !readLine(f, values)) {
                r.Error = QStringLiteral("The backup file ends after %1 of %2 rows.").arg(i).arg(count);
                break;
            }
            tally(r, restoreRow(QStringLiteral("trans"), key, values));
            if (!progress(i + 1, count) && i + 1 < count) {
                r.Cancelled = true;
                r.Error = QStringLiteral("Restore cancelled after %1 of %2 rows; the rows after it were not restored.").arg(i + 1).arg(count);
                break;
            }
        }
        if (r.Error.isEmpty()) work_.Report(count, count);
    } catch (const std::exception &e) {
        r.Error = ExceptionText(e);
        DText(999, QStringLiteral("<Q.Tran.res>") + r.Error);
    }
    return r;
}
