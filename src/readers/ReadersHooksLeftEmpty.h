#pragma once
// The hooks of the readers library that stay empty on purpose, by edition, and why.

#include "core/HookNotes.h"

const std::vector<THookLeftEmpty> &ReadersHooksLeftEmpty();
