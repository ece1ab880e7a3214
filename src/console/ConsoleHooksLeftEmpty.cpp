#include "console/ConsoleHooksLeftEmpty.h"

const std::vector<THookLeftEmpty> &ConsoleHooksLeftEmpty()
{
    static const std::vector<THookLeftEmpty> list = {
        {"TMapFormHooks::TreeRoot", heAll, "the map names the tree's root by the mini-server setting itself"},
    };
    return list;
}
