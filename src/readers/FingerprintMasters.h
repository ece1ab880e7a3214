#pragma once
// The fingerprint controllers' master units, which the card senders ask about a reader; owned
// by the fingerprint families' installer (published as a service; see core/TypedServices.h).

#include <QString>

struct IFingerprintMasters {
    static constexpr const char *ServiceName = "IFingerprintMasters";
    virtual ~IFingerprintMasters() = default;
    // Whether a reader is a master unit of the fingerprint controllers; false while their
    // family is off.
    virtual bool IsMaster(const QString &readerTag) = 0;
};
