#pragma once
// The windows of one reader that the reader tables, the reader menus and the reader dialogs
// open, owned by the reader windows' installer (published as a service; see
// core/TypedServices.h).

#include <QString>

struct IReaderWindows {
    static constexpr const char *ServiceName = "IReaderWindows";
    virtual ~IReaderWindows() = default;
    // A reader's time zone slots, its timer slots and its floor zones, each modal.
    virtual void OpenZoneSlots(const QString &readerTag) = 0;
    virtual void OpenTimerSlots(const QString &readerTag) = 0;
    virtual void OpenFloorZones(const QString &readerTag) = 0;
    // A reader's PIN codes, modal: the dialog's result.
    virtual int OpenPinCodes(const QString &readerTag) = 0;
    // A reader's setting dialog, modal: the dialog's result.
    virtual int OpenReaderSetting(const QString &readerTag) = 0;
};
