#pragma once
// The hooks of the device families that stay empty on purpose, by edition, and why.

#include "core/HookNotes.h"

const std::vector<THookLeftEmpty> &DevicesHooksLeftEmpty();
