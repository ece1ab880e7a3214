#pragma once
// Whether a card upload's records are coming in on the line now. The record count of the
// last upload stands until the next command is placed, so a line that is merely taken (a
// job in hand waiting for the poll cycle to end before it places its command) says nothing.

#include "comm/commands/UserCommands.h"
#include "comm/poll/CommEngine.h"

inline bool CardUploadOnWire(const TUserCommands &commands)
{
    return commands.Engine.Command.Running && commands.Engine.Command.Reply.Records > 0;
}
