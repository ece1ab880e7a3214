#pragma once
// The hooks of the console library that stay empty on purpose, by edition, and why.

#include "core/HookNotes.h"

const std::vector<THookLeftEmpty> &ConsoleHooksLeftEmpty();
