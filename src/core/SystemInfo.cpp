/*
 * Builds display texts for the system information window and the about box, and finds the log and
 * logo files that go with them. ReadSysInfo takes sizes from the current drive and row counts from
 * queries chosen by the kind of database. AboutTexts chooses between numbered international texts
 * and fixed English ones. A count whose query fails stays an empty text, and the other values are
 * still filled in.
 */
#include "core/SystemInfo.h"

#include "core/Globals.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "platform/Clock.h"
#include "platform/Compat.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QStorageInfo>

QString GroupThousands(const QString &digits)
{
    if (digits.size() <= 3) return digits;
    QString out;
    const qsizetype n = digits.size();
    for (qsizetype i = 0; i < n; ++i) {
        // A comma goes in wherever a multiple of three characters is still to come: "1234567" gets
        // one at i = 1 (six left) and at i = 4 (three left), but none at the start.
        if (i > 0 && (n - i) % 3 == 0) out += QLatin1Char(',');
        out += digits[i];
    }
    return out;
}

// The division drops the remainder, so 1048575 bytes show as "1,023".
QString KBytesText(qint64 bytes) { return GroupThousands(QString::number(bytes / 1024)); }

TSysInfoTexts ReadSysInfo(StationDb &db)
{
    TSysInfoTexts t;
    t.CurrentDirectory = QDir::currentPath();
    const QStorageInfo drive(t.CurrentDirectory);
    // Free space as the start-up log line counts it (the whole free space of the drive).
    t.FreeDiskK = KBytesText(drive.bytesFree());
    t.TotalDiskK = KBytesText(drive.bytesTotal());
    TQuery q(db.Query1.DatabaseName);
    // The server path reads an estimate for the transactions instead of counting rows, which on a
    // large table means a long scan; the cards are counted exactly on both paths.
    if (db.Kind() == DbKind::Server) {
        if (db.RunSQL(q, QStringLiteral("select count(*) from cards"), true)) t.Cards = q.Fields(0).AsString();
        // The planner's row estimate: no statistics yet reads -1 (or nothing) and shows nothing.
        if (db.RunSQL(q, QStringLiteral("select cast(reltuples as bigint) from pg_class where relname = 'trans' and relkind = 'r'"), true)) {
            const qint64 rows = q.Fields(0).AsString().toLongLong();
            if (rows >= 0) t.Transactions = GroupThousands(QString::number(rows));
        }
    } else {
        if (db.RunSQL(q, QStringLiteral("select count(*) from Trans"), true)) t.Transactions = q.Fields(0).AsString();
        if (db.RunSQL(q, QStringLiteral("select count(*) from cards"), true)) t.Cards = q.Fields(0).AsString();
    }
    return t;
}

TAboutTexts AboutTexts(const QString &editionName, const QString &version, const QString &company)
{
    TAboutTexts t;
    if (IntlMode) {
        t.Caption = GetIText(52);
        t.Title = GetIText(1);
        t.Version = GetIText(53) + QLatin1Char(' ') + version;
        t.Owner = GetIText(654);
    } else {
        t.Caption = QStringLiteral("About ") + editionName;
        t.Title = editionName + QStringLiteral(" Access Manager");
        t.Version = QStringLiteral("Version ") + version;
    }
    // Runs after both branches, so a company name replaces international text 654 as owner.
    // Without one, that text stays, and the English box has no owner line.
    if (DBType == QLatin1String("S") && !company.trimmed().isEmpty())
        t.Owner = QStringLiteral("Licensed to: ") + company.trimmed().left(25);
    return t;
}

QString AboutLogFile()
{
    // The logger's own month file, whatever the letter case of its name.
    return FindFileNoCase(ExeDir + MonthLogFileName(Now().date()));
}

QString StationLogoFile()
{
    const QString logo = FindFileNoCase(ExeDir + QStringLiteral("Misc/logo.bmp"));
    return QFile::exists(logo) ? logo : QString();
}
