#pragma once
// The export dialog's choices without its window: the file proposed for each kind, the name
// the file gets, the writer a choice runs and the texts the dialog shows afterwards.

#include "reports/export/TransExport.h"

#include <QDate>
#include <QString>

// The file types of the save dialog, numbered from 1 as it numbers them.
enum TExportFileType { ExportDbfType = 1, ExportDbType = 2, ExportAscType = 3, ExportDatType = 4 };

enum class TExportKind { Dbf, Db, Text, Dat, CustomDat, Excel };

struct TExportFileProposal {
    QString Folder; // with a trailing separator
    QString Name;   // yymmdd of the day and the kind's extension
    int FileType = ExportAscType;
    QString Filter; // the save dialog's filter
};

// What the save dialog starts with. excel: the spreadsheet button; timeClock: [Access
// Report] TimeClock; rawEnable: [Raw Format] Enable.
TExportFileProposal ProposeExportFile(bool excel, bool timeClock, bool rawEnable, const QDate &today, const QString &exeDir,
                                      const QString &attendanceDir);
// The name the file gets from the dialog's choice: the file part keeps what stands before
// its first "." and takes the kind's extension; the folder is kept as it is.
QString ExportFileName(const QString &chosen, bool excel, int fileType);
// The writer of a choice.
TExportKind ChooseExportKind(bool excel, int fileType, bool rawEnable, bool intl);
TExportResult RunExport(TExportKind kind, TExportSource &src, const TExportOptions &o, const QString &path);
// Has the source read only the fields the kind's writer takes (the table copies take all).
void ReadFieldsOf(TExportKind kind, TExportSource &src);

// "<n> Records Copied." (the running count) and "<n> Records exported." (the outcome).
QString RecordsCopiedText(int n);
QString RecordsExportedText(int n);
