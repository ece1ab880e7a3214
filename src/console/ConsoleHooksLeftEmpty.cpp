/*
 * Hands out one shared list, built on first call, without entries.
 */
#include "console/ConsoleHooksLeftEmpty.h"

const std::vector<THookLeftEmpty> &ConsoleHooksLeftEmpty()
{
    static const std::vector<THookLeftEmpty> list = {
    };
    return list;
}
