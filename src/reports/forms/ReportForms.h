#pragma once
// Puts the report windows behind the named calls and hooks that other subsystems' windows
// make: the listing range dialog, the reader report chooser, the card holder report
// selection and the card holder listing of a statement.

#include "core/StationDb.h"
#include "reports/forms/AccessReportForms.h"

class QWidget;

// operatorLists: the logged-in operator's departmental access lists, for the access report.
void InstallReportForms(StationDb &db, QWidget *parent, TOperatorListsFn operatorLists = {});
void RemoveReportForms();

// The translated file dialog: the chosen path, or empty when cancelled.
QString AskFileName(const QString &folder, const QString &proposed, QWidget *parent, int *fileType = nullptr);
