#include "host/PlugContext.h"

TPlugContext::~TPlugContext()
{
    for (const QString &name : std::as_const(services_)) SetServiceHandler(name, nullptr);
}

void TPlugContext::SetService(const QString &name, TServiceHandler handler)
{
    if (!services_.contains(name)) services_ << name;
    SetServiceHandler(name, std::move(handler));
}
