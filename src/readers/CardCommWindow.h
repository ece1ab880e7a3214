#pragma once
// The card holder control dialog, which the reader menus and the reader's command window open.
// Owned by the card holder control's installer (published as a service; see
// core/TypedServices.h).

#include <QString>

struct ICardCommWindow {
    static constexpr const char *ServiceName = "ICardCommWindow";
    virtual ~ICardCommWindow() = default;
    // The dialog, modal, on the reader labelled (empty: the operator picks one), opened in
    // mode 1 (from a reader) or 2 (from the menu).
    virtual void OpenCardCommForm(const QString &readerTag, int mode) = 0;
};
