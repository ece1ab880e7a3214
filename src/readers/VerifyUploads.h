#pragma once
// A reader's card list that reached the station as a file (the server's upload for verify):
// compared with the card table and shown in the verify view. The station message channel
// hands it on; the verify view's installer owns it (published as a service; see
// core/TypedServices.h).

#include <QString>

struct IVerifyUploads {
    static constexpr const char *ServiceName = "IVerifyUploads";
    virtual ~IVerifyUploads() = default;
    // The uploaded list of the reader verified and shown; false when there was no list or
    // its verify table could not be written (logged).
    virtual bool ShowUploadedCards(const QString &readerTag) = 0;
};
