#include "readers/ReadersHooksLeftEmpty.h"

const std::vector<THookLeftEmpty> &ReadersHooksLeftEmpty()
{
    static const std::vector<THookLeftEmpty> list = {
        {"TReaderMenuHooks::OpenReaderSetting", heAll, "the reader setting opens through its named call"},
    };
    return list;
}
