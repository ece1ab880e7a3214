#include "access/AccessHooksLeftEmpty.h"

const std::vector<THookLeftEmpty> &AccessHooksLeftEmpty()
{
    static const std::vector<THookLeftEmpty> list = {
        {"TTurboHooks::ReaderVersion", heAll, "the scan list gives the reader's version"},
    };
    return list;
}
