#pragma once
// Which lines the levelled logger writes ([Options] Debug).

#include "core/Globals.h"

// True when DText writes a line of this level: below the log level, or 999 always. A caller
// on a busy path asks before it builds the line's text.
inline bool DTextOn(int level) { return level < DebugLevel || level == 999; }
