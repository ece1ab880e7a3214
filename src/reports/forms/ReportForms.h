#pragma once
// Publishes the report windows that other subsystems' windows open (IReportWindows) and
// fills the hooks they call: the listing range dialog, the reader report chooser, the card
// holder report selection, the access report, the transaction export, the listings, and
// the card holder listing of a statement.

#include "core/StationDb.h"
#include "reports/forms/AccessReportForms.h"
#include "reports/forms/XpExportTrForm.h"

class QWidget;

// operatorLists: the logged-in operator's departmental access lists, for the access report;
// exports: what the transaction export asks of the station.
void InstallReportForms(StationDb &db, QWidget *parent, TOperatorListsFn operatorLists = {}, TExportFormHooks exports = {});
void RemoveReportForms();

// The translated file dialog: the chosen path, or empty when cancelled.
QString AskFileName(const QString &folder, const QString &proposed, QWidget *parent, int *fileType = nullptr);
