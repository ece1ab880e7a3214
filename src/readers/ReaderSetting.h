#pragma once
// The data side of the "Reader Setting" dialog: the settings of one reader, its own
// capability table, and an update that sends nothing: on the server database a changed
// automatic zone is moved through the reader's access time-zone slots instead.

#include "readers/ReaderDB.h"
#include "readers/ReaderRecord.h"

#include <memory>

// The dialog's capability rules for a type. previousCarPark is the Car Park state the row
// shown before left (true for the first row): the last rows of the table keep it.
TReaderCapability ReaderSettingCapabilities(const QString &controllerType, bool sqlDatabase, bool previousCarPark);

class TRdrSetting {
public:
    TRdrSetting(StationDb &db, bool sqlDatabase);

    TRdrDB &Data() { return *rows_; }
    bool Open() { return rows_->Open(); }
    bool Locate(const QString &tag) { return rows_->Locate(tag); }

    // Saves the current reader's settings. Server database: the lock release zone moves
    // first, then the PIN-disabled zone, each only when it changed. False when nothing
    // could be saved (no slot is then touched), or a zone did not find its slots (nothing is
    // then kept; the operator has been told and LastError is empty).
    bool Update(const TRdrPanel &edits, bool keylockRetry = false);
    QString LastError;

private:
    // Takes the old zone out of the reader's zone slots and puts the new one in; false when
    // a step did not take.
    bool moveZone(const QString &tag, const QString &oldZone, const QString &newZone);
    StationDb &db_;
    bool sql_;
    std::unique_ptr<TRdrDB> rows_;
};
