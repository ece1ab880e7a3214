/*
 * Edits the modem rows and the modem to reader pairs in the database and carries pair changes over
 * to the scan list. A pair change writes its table first, and the scan list flag follows only when
 * that write succeeded. For an opened query a true answer is taken to mean that rows were found,
 * which the duplicate check and the unlinking both rest on.
 */
#include "readers/ModemSetup.h"

#include "comm/wire/DeviceScanList.h"
#include "core/Globals.h"
#include "core/Logger.h"
#include "core/StationDb.h"

namespace {
// Flags are bound as the text Y or N when DBType is "S" and as a boolean otherwise, so both writes
// of a modem row go through here.
QVariant yesNo(bool on)
{
    if (DBType == QLatin1String("S")) return on ? QStringLiteral("Y") : QStringLiteral("N");
    return on;
}
} // namespace

TModemSetup::TModemSetup(StationDb &db, TDeviceScanList *scanList) : db_(db), scan_(scanList) {}

bool TModemSetup::run(const QString &sql, const QVariantMap &params, bool open)
{
    TQuery q(db_.Database1.DatabaseName);
    return db_.RunSQL(q, sql, params, open);
}

QList<TModemRow> TModemSetup::Modems()
{
    QList<TModemRow> rows;
    TQuery q(db_.Database1.DatabaseName);
    if (!db_.RunSQL(q, QStringLiteral("select * from modmain order by Tag_name"), true)) return rows;
    for (q.First(); !q.Eof(); q.Next()) {
        TModemRow r;
        r.Tag = q.FieldByName(QStringLiteral("Tag_name")).AsString().trimmed();
        r.TelNo = q.FieldByName(QStringLiteral("Tel_no")).AsString().trimmed();
        r.Desc = q.FieldByName(QStringLiteral("Desc")).AsString().trimmed();
        r.LeaseLine = q.FieldByName(QStringLiteral("Lease_line")).AsBoolean();
        r.Auto = q.FieldByName(QStringLiteral("Auto")).AsBoolean();
        // The number is read as floating point and cut to a whole one: 2.9 would give 2.
        r.AutoInterval = int(q.FieldByName(QStringLiteral("Auto_interval")).AsFloat());
        r.OnlineStay = q.FieldByName(QStringLiteral("Online_stay")).AsString().trimmed();
        r.OnlineTime = int(q.FieldByName(QStringLiteral("Online_time")).AsFloat());
        rows << r;
    }
    return rows;
}

QStringList TModemSetup::Readers(const QString &modem)
{
    QStringList readers;
    TQuery q(db_.Database1.DatabaseName);
    if (db_.RunSQL(q, QStringLiteral("select reader_tag from Mod_Rdr where modem_tag=:m order by reader_tag"), {{QStringLiteral("m"), modem}}, true))
        for (q.First(); !q.Eof(); q.Next()) readers << q.FieldByName(QStringLiteral("reader_tag")).AsString().trimmed();
    return readers;
}

QStringList TModemSetup::AllReaders()
{
    QStringList readers;
    TQuery q(db_.Database1.DatabaseName);
    if (db_.RunSQL(q, QStringLiteral("select tag_name from rdrmain order by tag_name"), true))
        for (q.First(); !q.Eof(); q.Next()) readers << q.FieldByName(QStringLiteral("tag_name")).AsString().trimmed();
    return readers;
}

TModemSave TModemSetup::Save(const TModemRow &row, bool adding)
{
    TryErrLog(QStringLiteral("<Setup.Updated launched>"));
    // The tag is the row's key and is stored trimmed and in capitals: " ab1 " becomes "AB1". An
    // update looks for its row under this form, so it cannot rename a modem.
    const QString tag = row.Tag.trimmed().toUpper();
    if (tag.isEmpty()) return TModemSave::BlankTag;
    if (row.TelNo.trimmed().isEmpty()) return TModemSave::BlankPhone;
    // One map serves the check, the insert and the update, though the check uses only :t. A stay
    // mode other than exactly "T" is stored as "N".
    const QVariantMap p{{QStringLiteral("t"), tag},
                        {QStringLiteral("n"), row.TelNo.trimmed()},
                        {QStringLiteral("l"), yesNo(row.LeaseLine)},
                        {QStringLiteral("a"), yesNo(row.Auto)},
                        {QStringLiteral("i"), row.AutoInterval},
                        {QStringLiteral("d"), row.Desc},
                        {QStringLiteral("s"), row.OnlineStay == QLatin1String("T") ? QStringLiteral("T") : QStringLiteral("N")},
                        {QStringLiteral("o"), row.OnlineTime}};
    if (adding && run(QStringLiteral("select * from modmain where Tag_name=:t"), p, true)) return TModemSave::Failed;
    // Desc is a reserved word in SQL, so the column name stays in quotes.
    const bool ok = adding ? run(QStringLiteral("insert into modmain (Tag_name, Tel_no, Lease_line, Auto, Auto_interval, \"Desc\", "
                                                "Online_stay, Online_time) values (:t, :n, :l, :a, :i, :d, :s, :o)"),
                                 p)
                           : run(QStringLiteral("update modmain set Tel_no=:n, Lease_line=:l, Auto=:a, Auto_interval=:i, \"Desc\"=:d, "
                                                "Online_stay=:s, Online_time=:o where Tag_name=:t"),
                                 p);
    return ok ? TModemSave::Saved : TModemSave::Failed;
}

void TModemSetup::link(const QString &reader, bool on, const char *tag)
{
    if (!scan_) return;
    const int position = scan_->SetModemLinked(reader, on ? 1 : 0);
    // Positions 1 to 256 count as found; any other answer is only logged, and the table change
    // already made stands.
    if (position < 1 || position > 256)
        TryErrLog(QLatin1String(tag) + QStringLiteral(" : SetModemRdr - Device not found. i=") + QString::number(position));
}

bool TModemSetup::AddReader(const QString &modem, const QString &reader)
{
    if (modem.isEmpty() || reader.isEmpty()) return false;
    const QStringList have = Readers(modem);
    // The comparison ignores case, so "r1" is refused where "R1" is listed; with 15 readers one
    // more fits.
    if (have.size() >= MaxModemReaders || have.contains(reader, Qt::CaseInsensitive)) return false;
    DText(10, QStringLiteral("<Add Mdm Rdr>: ") + modem + QLatin1Char(',') + reader);
    if (!run(QStringLiteral("insert into Mod_Rdr (modem_tag, reader_tag) values (:m, :r)"),
             {{QStringLiteral("m"), modem}, {QStringLiteral("r"), reader}}))
        return false;
    link(reader, true, "<ModemIns>");
    return true;
}

bool TModemSetup::RemoveReader(const QString &modem, const QString &reader)
{
    if (!run(QStringLiteral("delete from Mod_Rdr where modem_tag=:m and reader_tag=:r"),
             {{QStringLiteral("m"), modem}, {QStringLiteral("r"), reader}}))
        return false;
    DText(10, QStringLiteral("<Remove Mdm Rdr>: ") + reader);
    // Asked after the delete, so the pair just removed no longer counts. If M1 and M2 both list
    // R1, taking it off M1 finds M2's row and leaves the flag set.
    if (!run(QStringLiteral("select reader_tag from Mod_Rdr where reader_tag = :r"), {{QStringLiteral("r"), reader}}, true))
        link(reader, false, "<ModemDel>");
    return true;
}

bool TModemSetup::DeleteModem(const QString &modem)
{
    bool ok = true;
    // RemoveReader stands before the && so that it runs for every reader even after one has
    // failed. The loop walks a list read beforehand, so the deletes do not disturb it.
    for (const QString &reader : Readers(modem)) ok = RemoveReader(modem, reader) && ok;
    return run(QStringLiteral("delete from modmain where Tag_name=:t"), {{QStringLiteral("t"), modem}}) && ok;
}
