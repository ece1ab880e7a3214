#pragma once
// The card upkeep's installer: the card validity upkeep (its start-up scan, its daily tasks on
// the timer work, its notices), the scheduled imports on their timers and the card import
// state of the engine, the utilities menu's "Import Cards" and "Export Cards", the view
// menu's "Notifications", and the unattended import of a card file. It wires the access
// library's upkeep to the card holders' import window (cards/forms), so it is a library of
// its own above both. Publishes TCardUpkeep, TScheduledImports and TCardValidity as parts.

#include "access/CardValidity.h"
#include "access/ScheduledImports.h"
#include "cards/CardImport.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

class TLineJobs;
class TPlugContext;
class QWidget;

class TCardUpkeep : public QObject {
public:
    TCardUpkeep(StationDb &db, QWidget *parent);
    TScheduledImports Imports;
    TCardValidity Validity;
    // What every card import of the station is given: the audit trail, the queued card jobs,
    // the map's holders and the holder's photo stored in the database.
    TCardImportHooks ImportHooks;
    // The line's queue an import's card jobs go out on.
    TLineJobs *Line = nullptr;
    // Imports one card file without a window; false when it is missing or the run failed.
    // How the run ended goes to run when given.
    bool ImportFile(const QString &fileName, TCardFileRun *run = nullptr);
    // Utilities, "Import Cards" and "Export Cards".
    void OpenImport();
    void OpenExport();

private:
    StationDb &db_;
    QPointer<QWidget> parent_;
};

void InstallCardUpkeep(TPlugContext &context);
