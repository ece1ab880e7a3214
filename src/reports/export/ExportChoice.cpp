/*
 * Turns the export dialog's settings and file type into a proposed file, a final file name and the
 * writer that is run. The file type number ties the steps together: it picks the extension in
 * ExportFileName and the kind in ChooseExportKind, which RunExport then maps to a writer. The
 * spreadsheet flag is tested first throughout, so the file type does not count when it is set.
 */
#include "reports/export/ExportChoice.h"

#include "core/LocalText.h"

#include <QDir>
#include <QFileInfo>

namespace exportchoice {

QString extensionOf(bool excel, int fileType)
{
    if (excel) return QStringLiteral(".xlsx");
    switch (fileType) {
    case ExportDbfType: return QStringLiteral(".DBF");
    case ExportDbType: return QStringLiteral(".DB");
    case ExportDatType: return QStringLiteral(".DAT");
    default: return QStringLiteral(".ASC");
    }
}

QString withSeparator(const QString &folder)
{
    // Separators are converted first, so one test for "/" is enough. An empty folder stays empty,
    // as a lone "/" would mean the root.
    QString f = QDir::fromNativeSeparators(folder);
    if (!f.isEmpty() && !f.endsWith(QLatin1Char('/'))) f += QLatin1Char('/');
    return f;
}

} // namespace exportchoice

TExportFileProposal ProposeExportFile(bool excel, bool timeClock, bool rawEnable, const QDate &today, const QString &exeDir,
                                      const QString &attendanceDir)
{
    TExportFileProposal p;
    const QString stamp = today.toString(QStringLiteral("yyMMdd"));
    p.Folder = exportchoice::withSeparator(exeDir);
    // The order of the filters must follow TExportFileType: the first is 1 (DBF) and the fourth is
    // 4 (DAT).
    p.Filter = QStringLiteral("DBF Files (*.DBF);;PARADOX Files (*.DB);;Plain Text (*.ASC);;Peskar Format (*.DAT)");
    if (excel) {
        p.Name = stamp + QStringLiteral(".xlsx");
        p.Filter = QStringLiteral("Excel files (*.xlsx)");
        p.FileType = 0;
    } else if (timeClock) {
        // The time clock setting goes before the raw format one, and only it moves the proposal to
        // the attendance folder.
        p.Folder = exportchoice::withSeparator(attendanceDir);
        p.FileType = ExportDatType;
        p.Name = stamp + QStringLiteral(".DAT");
    } else if (rawEnable) {
        p.FileType = ExportDatType;
        p.Name = stamp + QStringLiteral(".DAT");
    } else {
        p.FileType = ExportAscType;
        p.Name = stamp + QStringLiteral(".asc");
    }
    return p;
}

QString ExportFileName(const QString &chosen, bool excel, int fileType)
{
    const QFileInfo info(chosen);
    QString base = info.fileName();
    const qsizetype dot = base.indexOf(QLatin1Char('.'));
    if (dot >= 0) base.truncate(dot);
    // The folder is cut from the chosen text by length, so its separators stay as given.
    // "C:/out/240105.v2.asc" with the DBF type gives "C:/out/" and "240105", so
    // "C:/out/240105.DBF".
    const QString folder = chosen.left(chosen.size() - info.fileName().size());
    return folder + base + exportchoice::extensionOf(excel, fileType);
}

TExportKind ChooseExportKind(bool excel, int fileType, bool rawEnable, bool intl)
{
    if (excel) return TExportKind::Excel;
    switch (fileType) {
    case ExportDbfType: return TExportKind::Dbf;
    case ExportDbType: return TExportKind::Db;
    // The raw layout needs its setting on and the international mode off; otherwise the DAT type
    // gives the attendance layout.
    case ExportDatType: return rawEnable && !intl ? TExportKind::CustomDat : TExportKind::Dat;
    default: return TExportKind::Text;
    }
}

TExportResult RunExport(TExportKind kind, TExportSource &src, const TExportOptions &o, const QString &path)
{
    switch (kind) {
    case TExportKind::Dbf: return ExportDBF(src, o, path);
    case TExportKind::Db: return ExportDB(src, o, path);
    case TExportKind::Dat: return ExportDAT(src, o, path);
    case TExportKind::CustomDat: return ExportCustomDAT(src, o, path);
    case TExportKind::Excel: return ExportExcel(src, o, path);
    case TExportKind::Text: break;
    }
    return ExportText(src, o, path);
}

void ReadFieldsOf(TExportKind kind, TExportSource &src)
{
    // The table copies have a column for every field, so the source is not narrowed. For the other
    // kinds this has to run before the source is opened, since its query is built from the wanted
    // fields.
    if (kind == TExportKind::Dbf || kind == TExportKind::Db) return;
    // The line files and the spreadsheet.
    src.ReadOnly({TExportField::DeviceName, TExportField::Date, TExportField::Time, TExportField::CardNo, TExportField::Name, TExportField::StaffNo,
                  TExportField::User1, TExportField::User2, TExportField::TransCode});
}

QString RecordsCopiedText(int n) { return QString::number(n) + QLatin1Char(' ') + InIntern(737, QStringLiteral("Records Copied.")); }

QString RecordsExportedText(int n)
{
    // The international text ends with a comma, the plain one with a full stop.
    if (IntlMode) return QString::number(n) + QLatin1Char(' ') + GetIText(713) + QLatin1Char(',');
    return QString::number(n) + QStringLiteral(" Records exported.");
}
