/*
 * Passes card transactions on to attendance systems as lines in a daily drop file, rows in
 * pz_tmclk or trans_raw, and lines in a work file. DumpToPZPFile and DumpToPeskarDir are
 * alternatives chosen by PZPPZMFormat; the former also feeds InsertIfFILO, which reduces a day to
 * its first entry and last exit. The database methods share PZPQuery, so a result must be read and
 * closed before the next statement. Records carry no year; it is derived from today's date.
 */
#include "comm/trans/AttendanceLinks.h"

#include "comm/trans/TransRecord.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/Clock.h"
#include "platform/Compat.h"
#include "platform/GuardedPath.h"
#include "platform/MessageBox.h"
#include "platform/PrivateFile.h"

#include <QFile>
#include <QFileInfo>

namespace {
// Accepts the raw exit code '9' as well as the sign '>', since DumpToPZPFile hands over signs;
// anything else counts as an entry.
QChar directionOf(QChar code) { return (code == QLatin1Char('9') || code == QLatin1Char('>')) ? QLatin1Char('O') : QLatin1Char('I'); }
QString inOutText(QChar code) { return code == QLatin1Char('0') ? QStringLiteral("<") : QStringLiteral(">"); }

// "yy" of a record of that month handled today.
QString recordYY(const QString &monthText) { return QString::number(TransRecordYear(monthText, Date()) % 100).rightJustified(2, QLatin1Char('0')); }

// With one of these links on, DumpToPZPFile writes nothing, neither file nor table.
bool anyAttendanceLink()
{
    const auto &o = IniCfg.Options;
    return o.ZWTMS || o.Vandrel_Link || o.ZarvTime_Link;
}
} // namespace

TAttendanceLinks::TAttendanceLinks(StationDb &db) : db_(db) {}

QString TAttendanceLinks::PeskarDir() { return AttendanceFolder(); }

// Takes the lowest number that has no .lck file. On 5 March with 03051.lck present the name is
// 03052.pzm, so lines move to the next file while one is locked. If all 9999 numbers are locked,
// the bare month and day without an extension is returned.
QString TAttendanceLinks::DropFileName()
{
    // Without a folder of this computer there is no drop file to write.
    if (PeskarDir().isEmpty()) return {};
    const QString base = PeskarDir() + FormatDateTime(QStringLiteral("mmdd"), Date());
    for (int n = 1; n <= 9999; ++n)
        if (!QFile::exists(base + QString::number(n) + QStringLiteral(".lck"))) return base + QString::number(n) + QStringLiteral(".pzm");
    return base;
}

QString TAttendanceLinks::WorkFileName()
{
    // The lock file is looked for on each call, so output switches to the second work file while
    // the lock exists and returns to the first afterwards.
    return ExeDir + (QFile::exists(ExeDir + QStringLiteral("_WA$LCK1")) ? QStringLiteral("_WA$2") : QStringLiteral("_WA$1"));
}

// Decides between three outcomes held in c: N inserts a row, U moves an existing row to the new
// time, X leaves the table as it is. Both TimeClock and DirectPZPTMCLK must be on. Errors are
// logged here and do not reach the caller.
void TAttendanceLinks::InsertIfFILO(const QString &staff, const QString &ddmm, const QString &hhnn, const QString &card, QChar code)
{
    try {
        const QString cutoff = IniCfg.Options.PZPCutOffTime;
        DText(20, QStringLiteral("InsertIfFILO: ") + ddmm + QLatin1Char(',') + hhnn + QStringLiteral(" code=") + code + QStringLiteral(" cutoff=") + cutoff);
        if (!IniCfg.AccessReport.TimeClock || !IniCfg.Options.DirectPZPTMCLK) return;
        const QChar dir = directionOf(code);
        const QDate day = TransRecordDate(ddmm.left(2), ddmm.mid(2, 2), Date());
        if (!day.isValid()) throw std::runtime_error(("not a date: " + ddmm).toStdString());
        const QString date = day.toString(QStringLiteral("yyyyMMdd"));
        TQuery &q = db_.PZPQuery;
        // The insert names no columns, so the eleven values must stay in the order of the table's
        // columns.
        auto insertRow = [&] {
            db_.RunSQL(q, QStringLiteral("insert into pz_tmclk values(:v1,:v2,:v3,:v4,:v5,:v6,:v7,:v8,:v9,:v10,:v11)"),
                       {{QStringLiteral("v1"), staff}, {QStringLiteral("v2"), date}, {QStringLiteral("v3"), hhnn},
                        {QStringLiteral("v4"), QStringLiteral("000")}, {QStringLiteral("v5"), QString(dir)}, {QStringLiteral("v6"), card},
                        {QStringLiteral("v7"), QString()}, {QStringLiteral("v8"), QStringLiteral("01")}, {QStringLiteral("v9"), QStringLiteral("R")},
                        {QStringLiteral("v10"), QStringLiteral("0001")}, {QStringLiteral("v11"), QStringLiteral("ZWIN")}},
                       false);
        };
        // In all-in-out mode each transaction becomes a row of its own, with no search for earlier
        // rows; the method ends here, before the flag file step.
        if ((NetEdition && IniCfg.Sulcrin.AllInOut) || IniCfg.Options.ZWTMSAllInOut) {
            insertRow();
            DText(20, QStringLiteral("QV.Tmlck.Add:") + staff + QLatin1Char(',') + date + QLatin1Char(',') + hhnn);
            return;
        }
        // The attendance day runs from the cutoff of one day to the cutoff of the next.
        const bool beforeCutoff = hhnn < cutoff;
        // With a cutoff of 0500, a transaction at 0430 on 10 March belongs to the day that began
        // on 9 March at 0500. An empty cutoff never sorts after a time, so the calendar day is
        // then used.
        const QDate startDay = beforeCutoff ? day.addDays(-1) : day;
        const QString sd = startDay.toString(QStringLiteral("yyyyMMdd")), ed = startDay.addDays(1).toString(QStringLiteral("yyyyMMdd"));
        const QVariantMap range{{QStringLiteral("sd"), sd}, {QStringLiteral("ed"), ed}, {QStringLiteral("ct"), cutoff}, {QStringLiteral("s"), staff}};
        // Both limits are inclusive, so a row exactly at the cutoff is found for the day it ends
        // and for the day it starts.
        const bool found = db_.RunSQL(q,
                                      QStringLiteral("select * from pz_tmclk where (tc_date>:sd or (tc_date=:sd and tc_time>=:ct)) and "
                                                     "(tc_date<:ed or (tc_date=:ed and tc_time<=:ct)) and staff_number=:s order by tc_date,tc_time"),
                                      range, true);
        if (!found && !q.Active()) return; // logged by RunSQL
        struct Row { QString key, code; };
        QList<Row> rows;
        for (q.First(); !q.Eof(); q.Next())
            rows.append({q.FieldByName(QStringLiteral("tc_date")).AsString().trimmed() + q.FieldByName(QStringLiteral("tc_time")).AsString().trimmed(),
                         q.FieldByName(QStringLiteral("tran_code")).AsString().trimmed()});
        q.Close();
        // Built like the row keys, yyyymmdd followed by hhnn, so that plain text comparison gives
        // time order.
        const QString n = date + hhnn;
        const bool ignoreDir = IniCfg.Options.IgnoreInOutCode;
        // Insert is the default, which covers a day without rows and the cases below that set
        // nothing.
        QChar c = QLatin1Char('N');
        QString target;
        QStringList codes{QStringLiteral("I"), QStringLiteral("O")};
        // Chooses update, remembers the key of the row to be moved, and sets which direction codes
        // that row may have.
        auto move = [&](const QString &t, const QStringList &cs) {
            c = QLatin1Char('U');
            target = t;
            codes = cs;
        };
        // The two earliest rows stand for entry and exit. With 0800 and 1700 stored, an entry at
        // 0745 moves the first row, an exit at 1730 moves the second, and an entry at 1200 changes
        // nothing. When directions are ignored, only the time decides which row moves.
        if (rows.size() >= 2) {
            const QString f = rows.at(0).key, l = rows.at(1).key;
            c = QLatin1Char('X');
            if (ignoreDir) {
                if (n < f) move(f, codes);
                else if (n > l) move(l, codes);
            } else if (dir == QLatin1Char('I') && n < f) {
                move(f, {QStringLiteral("I")});
            } else if (dir == QLatin1Char('O') && n > l) {
                move(l, {QStringLiteral("O")});
            }
        } else if (rows.size() == 1) {
            const Row &e = rows.at(0);
            if (ignoreDir) {
                // With directions ignored, a second transaction at another time becomes the day's
                // second row; one in the same minute is a duplicate and is dropped.
                c = n == e.key ? QLatin1Char('X') : QLatin1Char('N');
            } else if (e.code == QLatin1String("I")) {
                // An earlier entry replaces the stored one, and a later or equal one is dropped.
                // An exit keeps the default and is inserted beside the entry.
                if (dir == QLatin1Char('I')) {
                    if (n < e.key) move(e.key, {QStringLiteral("I")});
                    else c = QLatin1Char('X');
                }
            } else if (dir == QLatin1Char('O')) {
                if (n > e.key) move(e.key, {QStringLiteral("O")});
                else c = QLatin1Char('X');
            }
        }
        DText(10, QStringLiteral("NewRec=") + c);
        if (c == QLatin1Char('U')) {
            QString in;
            // The target key is split again after eight characters: "202403100800" becomes date
            // 20240310 and time 0800.
            QVariantMap p{{QStringLiteral("d"), date}, {QStringLiteral("t"), hhnn}, {QStringLiteral("td"), target.left(8)},
                          {QStringLiteral("tt"), target.mid(8)}, {QStringLiteral("s"), staff}};
            // One placeholder is made per allowed code, giving "in (:c0)" or "in (:c0,:c1)". A row
            // of another direction at the same time is thus left alone.
            for (int i = 0; i < codes.size(); ++i) {
                in += (i ? QStringLiteral(",:c") : QStringLiteral(":c")) + QString::number(i);
                p.insert(QStringLiteral("c") + QString::number(i), codes.at(i));
            }
            db_.RunSQL(q, QStringLiteral("update pz_tmclk set tc_date=:d, tc_time=:t where tc_date=:td and tc_time=:tt and staff_number=:s and tran_code in (") +
                              in + QLatin1Char(')'),
                       p, false);
        } else if (c == QLatin1Char('N')) {
            insertRow();
        }
        // The flag file is rewritten only after an insert or update was chosen, and not in the
        // network edition. An empty joined path means there is no place for it, and the step is
        // skipped.
        if (c != QLatin1Char('X') && !NetEdition) {
            QFile flag(GuardedJoin(PeskarDir(), QStringLiteral("ATTEND.FLG")));
            if (!flag.fileName().isEmpty() && flag.open(QIODevice::WriteOnly | QIODevice::Truncate)) flag.write("xx\r\n");
        }
    } catch (const std::exception &e) {
        TryErrLog(QStringLiteral("<InsertIfFILO> : ") + ExceptionText(e));
    }
}

// Adds one raw row per call, without looking for earlier ones. Only Zolun_Link governs it; the
// switches tested in InsertIfFILO play no part. The time gains "00" as seconds and the card is
// prefixed with "0000".
void TAttendanceLinks::Raw2Zolun(const QString &staff, const QString &ddmm, const QString &hhnn, const QString &card, QChar code)
{
    try {
        if (!IniCfg.Options.Zolun_Link) return;
        DText(10, QStringLiteral("RawtoZolun: ") + ddmm + QLatin1Char(',') + hhnn + QStringLiteral(" code=") + code);
        const QDate day = TransRecordDate(ddmm.left(2), ddmm.mid(2, 2), Date());
        if (!day.isValid()) throw std::runtime_error(("not a date: " + ddmm).toStdString());
        const QString date = day.toString(QStringLiteral("yyyyMMdd"));
        db_.RunSQL(db_.PZPQuery,
                   QStringLiteral("insert into trans_raw(controller_no,device_type,device_id,trans_date,trans_time,Trans_data,Trans_code,"
                                  "staff_number,process_status,web_process,reprocess,extra,trans_user) "
                                  "values('0001','R','01',:d,:t,:data,:code,:s,'U','N','P','0000',:card)"),
                   {{QStringLiteral("d"), date}, {QStringLiteral("t"), hhnn + QStringLiteral("00")},
                    {QStringLiteral("data"), QStringLiteral("0000") + card}, {QStringLiteral("code"), inOutText(code)},
                    {QStringLiteral("s"), staff}, {QStringLiteral("card"), card}},
                   false);
        DText(20, QStringLiteral("QV.Zolun.Add:") + staff + QLatin1Char(',') + date + QLatin1Char(',') + hhnn);
    } catch (const std::exception &e) {
        TryErrLog(QStringLiteral("<Raw2Zolun> : ") + ExceptionText(e));
    }
}

// Falls back to the card as read when the feature is off, when no loan matches, or when the loan
// row names no own card. The status that marks a current loan depends on the database: 'I' for
// type S, blank or null otherwise.
QString TAttendanceLinks::originalCard(const QString &card)
{
    if (!IniCfg.AccessReport.TemporaryCard) return card;
    // A card lent as a temporary card stands for its holder's own card.
    const QString sql = DBType == QLatin1String("S")
        ? QStringLiteral("select * from tempcard where temp_card=:c and status='I'")
        : QStringLiteral("select * from tempcard where temp_card=:c and coalesce(trim(status),'')=''");
    if (!db_.RunSQL(db_.Query2, sql, {{QStringLiteral("c"), card}}, true)) return card;
    const TQuery &q = db_.Query2;
    // The own card is in Original_card or own_card, depending on the table's layout, so the field
    // is tested for before it is read.
    const QString own = (q.HasField(QStringLiteral("Original_card")) ? q.FieldByName(QStringLiteral("Original_card"))
                                                                      : q.FieldByName(QStringLiteral("own_card"))).AsString().trimmed();
    return own.isEmpty() ? card : own;
}

// Appends one line to the day's drop file; a file that cannot be made is reported.
bool TAttendanceLinks::writeDropLine(const QString &line)
{
    const QString name = DropFileName();
    QFile f(name);
    // Creation is limited to a missing file because a plain WriteOnly open in Qt empties an
    // existing one; lines are then added through a second open in append mode.
    if (!f.exists() && !OpenPrivateFile(f, QIODevice::WriteOnly)) {
        MsgBox::Inform(EditionName, QStringLiteral("Failed to create file, check KamuWIN.INI - PeskarPath"), MsgBox::Error);
        return false;
    }
    f.close();
    if (!OpenPrivateFile(f, QIODevice::WriteOnly | QIODevice::Append)) return false;
    f.write(line.toUtf8() + "\r\n");
    f.close();
    return true;
}

// The record holds ddmm in characters 0-3, hhnn in 4-7, the card in 8-13 and the code at 14, hence
// the minimum of 15. For "100308301234560" the line is the staff number padded to 12, then 01,
// 1003, the year, 0830, 123456, 000 and "<". Codes other than '0' and '9' are passed over.
void TAttendanceLinks::DumpToPZPFile(const QString &staff, const QString &record)
{
    try {
        if (record.size() < 15) return;
        const QChar code = record.at(14);
        if (code != QLatin1Char('0') && code != QLatin1Char('9')) return;
        if (!IniCfg.Options.PZPPZMFormat || anyAttendanceLink()) return;
        const QString card = originalCard(record.mid(8, 6));
        const QString line = Format(QStringLiteral("%-12s"), staff) + QStringLiteral("01") + record.mid(0, 4) + recordYY(record.mid(2, 2)) +
                             record.mid(4, 4) + card + QStringLiteral("000") + inOutText(code);
        // The database row depends on the file: if the line cannot be written, InsertIfFILO is not
        // called.
        if (!writeDropLine(line)) return;
        InsertIfFILO(staff, record.mid(0, 4), record.mid(4, 4), card, code == QLatin1Char('0') ? QLatin1Char('<') : QLatin1Char('>'));
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.DumpToPZPFile>") + ExceptionText(e));
    }
}

// Writes the line without a staff number and leaves the database alone. Unlike DumpToPZPFile it
// does not filter codes: '0' goes out as "<" and the rest as ">".
void TAttendanceLinks::DumpToPeskarDir(const QString &record, const QString &device)
{
    try {
        DText(20, QStringLiteral("Enter DumptoPeskarDir"));
        if (IniCfg.Options.PZPPZMFormat || record.size() < 15) return;
        const QChar code = record.at(14);
        const QString card = originalCard(record.mid(8, 6));
        // The door number takes two digits, so unit 7 becomes "07"; with no unitOf set it is "00".
        // Without the option the field is fixed at "01".
        const QString door = IniCfg.Options.ExportDATwithDoorNumber ? Format(QStringLiteral("%2.2d"), unitOf ? unitOf(device) : 0)
                                                                    : QStringLiteral("01");
        writeDropLine(door + record.mid(0, 4) + recordYY(record.mid(2, 2)) + record.mid(4, 4) + card + QStringLiteral("000") + inOutText(code));
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SR.DumpToPeskarDir>") + ExceptionText(e));
    }
}

// Appends device, date, time, card and code separated by commas, without quoting, so the fields
// must not contain commas themselves.
void TAttendanceLinks::DumpWA(const QString &device, const QString &yyyymmdd, const QString &hhmm, const QString &card, QChar code)
{
    try {
        QFile f(WorkFileName());
        // A failed open is thrown so that the handler below logs it with the file's own error
        // text; the transaction is then not written.
        if (!OpenPrivateFile(f, QIODevice::WriteOnly | QIODevice::Append)) throw std::runtime_error(f.errorString().toStdString());
        f.write((device + QLatin1Char(',') + yyyymmdd + QLatin1Char(',') + hhmm + QLatin1Char(',') + card + QLatin1Char(',') + code).toUtf8() +
                "\r\n");
        f.close();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<DumpWA>") + ExceptionText(e));
    }
}
