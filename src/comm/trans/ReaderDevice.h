#pragma once
// The device a reader's row addresses, read once from the row and carried whole from there
// to the wire: a command to the reader, a sender's run over it, a job that talks to it
// itself, the scan list, the device families and the mini servers all take it from here.

#include "comm/wire/AddressedDevice.h"

#include <QString>

class TQuery;

// The device of the row the query stands on: its type (Controller_Type), unit (Logical_Point;
// unitIfNone when that is no number) and LAN address (Spare3), each trimmed, under the tag
// given (the reader's, or the point's that a command to one of its points goes under). A
// column the row lacks reads as empty.
TAddressedDevice ReaderRowDevice(const TQuery &row, const QString &tag, int unitIfNone);
