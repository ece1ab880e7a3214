#include "access/AccessHooksLeftEmpty.h"

const std::vector<THookLeftEmpty> &AccessHooksLeftEmpty()
{
    static const std::vector<THookLeftEmpty> list = {
        {"TTurboHooks::IPLogin", heAll, "the driver logs in to the LAN converter itself"},
        {"TTurboHooks::IPLogout", heAll, "the driver's login ends with its exchange"},
        {"TTurboHooks::ReaderVersion", heAll, "the scan list gives the reader's version"},
    };
    return list;
}
