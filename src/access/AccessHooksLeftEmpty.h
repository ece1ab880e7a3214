#pragma once
// The hooks of the access library that stay empty on purpose, by edition, and why.

#include "core/HookNotes.h"

const std::vector<THookLeftEmpty> &AccessHooksLeftEmpty();
