#pragma once
// The derived access data the station builds at start-up: the PIN-entry codes of every
// reader (PinEntryList, compared with the card field of each incoming transaction so that
// a PIN typed at a door is never shown or stored as a card number), whether any card holder
// carries a PIN of his own, and the local tables' list of lift controllers.

#include <QString>

class StationDb;

// Fills PinEntryList from Pin_entry0..9 of every reader, each as six digits ("12" becomes
// "000012"); "000000" and blank entries are skipped, and so is (logged) an entry that is no
// number; at most PinEntryCapacity entries, in reader order. A failed read leaves the list
// as it was. False when the readers could not be read.
bool LoadPINEntry(StationDb &db);
// A reader's PIN entry changed from oldPin to newPin: the entry of the old code (both read
// as numbers, six digits) takes the new code, or the new code is appended while there is
// room; a cleared entry (blank or "000000") removes the old code. A new code that is no
// number leaves the list as it is (logged).
void UpdatePINEntryArray(const QString &oldPin, const QString &newPin);
// True when no card holder has a PIN other than "0000"; false as well when this cannot be
// counted, so PINs are then sent.
bool CheckCardPIN(StationDb &db);
// Local tables: makes faccrdr with every reader whose type contains "0L", once; with the
// SQL database it does nothing.
void CheckLiftController(StationDb &db, bool sqlDatabase);
