#pragma once
// The reader and point tables and the windows on one reader or point that other libraries
// open, owned by the reader and point windows' installer (published as a service; see
// core/TypedServices.h). Each opens with the line paused as its menu item does.

#include <QString>

struct IReaderTables {
    static constexpr const char *ServiceName = "IReaderTables";
    enum class TTable { Readers, Sensors, Outputs };
    virtual ~IReaderTables() = default;
    virtual void OpenTable(TTable table) = 0;
    // The reader operation window on one reader.
    virtual void OpenReaderOperation(const QString &readerTag) = 0;
    // The sensor or output control on one point.
    virtual void ShowPointControl(const QString &pointTag, bool sensor) = 0;
};
