#pragma once
// The access rights' windows that the card holder windows and the modem window open, and the
// card upkeep's notices the card holder windows bring up to date, owned by
// the access windows' installer (published as a service; see core/TypedServices.h).

#include <QString>

struct IAccessWindows {
    static constexpr const char *ServiceName = "IAccessWindows";
    virtual ~IAccessWindows() = default;
    // The door or floor access level editor, modal, on the level named (empty: the editor's
    // own first); the dialog's result.
    virtual int OpenDoorLevels(const QString &firstLevel) = 0;
    virtual int OpenFloorLevels(const QString &firstLevel) = 0;
    // The read-only detail of a reader, modal; false when the reader could not be read.
    virtual bool ShowReaderDetail(const QString &readerTag) = 0;
    // The finder over the modems: the tag chosen, empty when none was.
    virtual QString ChooseModem() = 0;
    // The card upkeep's notices (expired and inactive cards) listed for the operator again,
    // after a holder was saved or deleted.
    virtual void RetrieveNotice() = 0;
};
