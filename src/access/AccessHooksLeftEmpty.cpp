/*
 * Hands out one shared, permanently empty list, built on first call.
 */
#include "access/AccessHooksLeftEmpty.h"

const std::vector<THookLeftEmpty> &AccessHooksLeftEmpty()
{
    static const std::vector<THookLeftEmpty> list;
    return list;
}
