#pragma once
// The shared views the companion programs read, as the companion links' installer publishes
// them (opened by the main window's creation step); each answers nullptr while it is not open.

#include <functional>

class SharedMemoryView;

struct TCompanionViewSet {
    std::function<SharedMemoryView *()> Attendance;
    std::function<SharedMemoryView *()> Interfacer;
    std::function<SharedMemoryView *()> InterChange;
};

// The interchange view of the set, nullptr while there is none.
inline SharedMemoryView *InterchangeView(const TCompanionViewSet *views)
{
    return views && views->InterChange ? views->InterChange() : nullptr;
}
