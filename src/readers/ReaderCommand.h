#pragma once
// What the reader command dialogs (parameters, control signal, erase, pulse open) share:
// the "Send to" choice as a command target, the audit row written before a send, the
// readers a target names, the success box and the one report of readers that failed.

#include "comm/commands/UserCommands.h"
#include "comm/poll/LineJobs.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

class StationDb;

// The dialog's "Send to" group: the reader name label and the two target check boxes.
struct TTargetChoice {
    QString Tag;
    bool AllReaders = false;
    bool SelectedOnly = false;
    // FromReader and ToReader the label's tag (at most 20 characters), the two flags.
    TReaderTarget Target() const;
};


// A reader command (the whole send with its audit row and its result box) is given as a job
// on the line's queue (RunOnLine).

// One audit row before a send: all readers: text + " " + "to ALL"; selected readers: the
// selected tags after selectedPrefix; one reader: text + " " + "to" + " " + tag.
void AuditReaderCommand(StationDb &db, const QString &action, const QString &text, const TTargetChoice &choice,
                        const QString &selectedPrefix);

// The tags of the readers a target names, in tag order: the one reader; every reader; the
// readers whose Selected is yes.
QStringList TargetReaderTags(StationDb &db, const TTargetChoice &choice);

// A logical reader column's value on the database kind: "Y"/"N" on the SQL database.
QVariant ReaderYesNo(bool on);
bool SqlDatabaseKind();
bool ClientStationRole();

// "Success !" (text 359 with the international option).
void ShowSuccess();
// The readers that failed, named once: "Fail to Send: " + tags (text 549 with the
// international option); only logged while the send-failure boxes are off, nothing on a
// networked server station.
void ReportSendFailures(const QStringList &tags, bool showBox);
