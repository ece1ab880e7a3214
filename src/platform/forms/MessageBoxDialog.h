#pragma once
// The standard message box on a screen, behind the message-box layer.

// Lets the message-box layer show its requests as standard dialogs on a display.
void InstallMessageBoxDialog();
