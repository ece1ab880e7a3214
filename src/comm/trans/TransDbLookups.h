#pragma once
// The station's own stores behind the transaction look-ups and the point loaders: reader
// masks from table rdrmain, device masks from the scan list, point rows from tables input
// and output. The communication station gives them at its start:
//
//     SetTransLookupStores(&db, &driver.ScanList());
//     BuildAlarmPointList(*IORunList, DbPointRowSource(db));

#include "comm/trans/IOPointLoader.h"
#include "comm/trans/TransLookup.h"

#include <functional>

class StationDb;
class TDeviceScanList;

// The four masks of the reader's rdrmain row; nullopt when there is no such row. Throws
// EDatabaseError when the statement failed (the shared query routine logs the failure).
std::optional<TransMasks> ReadReaderTransMasks(StationDb &db, const QString &reader);
// The copy of the masks the scan list keeps for device; nullopt when it is not in the list.
std::optional<TransMasks> ScanListTransMasks(const TDeviceScanList &scanList, const QString &device);

// Rows of tables input and output read through the shared query routine.
class DbPointRowSource : public IOPointRowSource {
public:
    explicit DbPointRowSource(StationDb &db) : db_(db) {}
    bool ReadInputRows(QList<InputPointRow> &rows, int maxRows, QString &error) override;
    bool ReadOutputRows(QList<OutputPointRow> &rows, int maxRows, QString &error) override;

private:
    StationDb &db_;
};
