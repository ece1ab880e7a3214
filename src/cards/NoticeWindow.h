#pragma once
// The notifications window, where the card upkeep's notices (cards about to expire, expired)
// are shown. Owned by the console's live windows (published as a service; see
// core/TypedServices.h).

#include <QStringList>

struct INoticeWindow {
    static constexpr const char *ServiceName = "INoticeWindow";
    virtual ~INoticeWindow() = default;
    // The window shown with these lines in place of the ones it had.
    virtual void ShowNotices(const QStringList &lines) = 0;
};
