#pragma once
// Switches of the main unit that the configuration windows and the senders share.

#include "comm/commands/UserCommands.h"

#include <QString>

// Failures of a send to a list of readers are shown in one message; callers that send to
// many readers clear it for their loop and report the failures together.
inline bool ShowSendFailures = true;
// A networked client's series of single commands: no scan-on request after each one.
inline bool &ClientBatchHold = ClientBatchOn;
inline QString DupEntryText;       // the entry command 48 installs
inline bool OV8000Exists = false;  // set while the scan list is built
inline bool CardDirectMode = false; // the card holder control dialog runs from the card-direct button
inline bool AlarmSoundMuted = false;
inline QString CameraConfigText;   // data of commands 45 and 46
