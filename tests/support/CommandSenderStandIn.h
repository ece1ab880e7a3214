#pragma once
// In place of the station's command layer where a test checks what a window's logic asks of
// it: each command is handed to Send (none set: every command fails).

#include "comm/commands/UserCommands.h"

#include <functional>

class TCommandSenderStandIn final : public TCommandSender {
public:
    std::function<bool(quint8 code, const TReaderTarget &target, const TSendCommandArgs &args)> Send;
    bool Send_Command(quint8 code, const TReaderTarget &target, const TSendCommandArgs &args) override
    {
        return Send && Send(code, target, args);
    }
};
