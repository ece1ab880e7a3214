#pragma once
// The people-location reports the floor-plan map opens: the area trace, a holder's staff
// movement analysis and the card holder finder. Owned by the location reports' installer
// (published as a service; see core/TypedServices.h).

#include <QString>

struct ILocationReports {
    static constexpr const char *ServiceName = "ILocationReports";
    virtual ~ILocationReports() = default;
    // extended: the area trace window, kept from its first use; else the map list, modal.
    virtual void OpenAreaTrace(bool extended) = 0;
    // The staff movement analysis, modal: of one holder's card with the caption given (from
    // the map's staff list), or of the holders the operator picks (both empty).
    virtual void OpenStaffMovement(const QString &card, const QString &caption) = 0;
    // The card holder finder, modal, polling paused; the readers it finds are marked on the
    // map. False when the line could not be had for it.
    virtual bool OpenLocateCardHolder() = 0;
};
