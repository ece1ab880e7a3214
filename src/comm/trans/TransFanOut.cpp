#include "comm/trans/TransFanOut.h"

#include "core/Logger.h"

// The receivers are added by their own units; until then a stored transaction leaves a trace.
void TransFanOut(const TSavedTrans &trans)
{
    DText(30, QStringLiteral("FanOut: [") + trans.device + QStringLiteral("][") + trans.record + QStringLiteral("]"));
}

void TransConditionRules(const TSavedTrans &trans)
{
    Q_UNUSED(trans);
}
