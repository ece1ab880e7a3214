#pragma once
// One card holder's read-only view, which the card holder control and the verify view open and
// the card holder windows own (published as a service; see core/TypedServices.h).

#include <QString>

struct ICardDetailWindow {
    static constexpr const char *ServiceName = "ICardDetailWindow";
    virtual ~ICardDetailWindow() = default;
    // The holder of a card number, modal above the window that asked.
    virtual void ShowCardDetail(const QString &cardNumber) = 0;
};
