/*
 * Keeps the one manager and its maker in function-local statics, constructed on first use, so even
 * another file's static initializer can install a maker.
 */
#include "skin/data/SkinManagerLink.h"

namespace SkinManagerLinkUnit {

std::function<std::unique_ptr<TSkinManagerLink>()> &Maker()
{
    static std::function<std::unique_ptr<TSkinManagerLink>()> maker;
    return maker;
}

std::unique_ptr<TSkinManagerLink> &Manager()
{
    static std::unique_ptr<TSkinManagerLink> manager;
    return manager;
}

} // namespace SkinManagerLinkUnit

TSkinManagerLink *SkinManager() { return SkinManagerLinkUnit::Manager().get(); }

TSkinManagerLink *EnsureSkinManager()
{
    using namespace SkinManagerLinkUnit;
    // A maker that returns null is asked again on the next call.
    if (!Manager() && Maker()) Manager() = Maker()();
    return Manager().get();
}

void SetSkinManagerMaker(std::function<std::unique_ptr<TSkinManagerLink>()> maker)
{
    SkinManagerLinkUnit::Maker() = std::move(maker);
}

// The maker stays installed, so a later EnsureSkinManager builds a new manager.
void DropSkinManager() { SkinManagerLinkUnit::Manager().reset(); }
