/*
 * Answers an empty list, built once and shared by callers.
 */
#include "readers/ReadersHooksLeftEmpty.h"

const std::vector<THookLeftEmpty> &ReadersHooksLeftEmpty()
{
    static const std::vector<THookLeftEmpty> list = {
    };
    return list;
}
