#pragma once
// The whole-card-list installer: the turbo list download of a TCP reader and the serial
// install of every card, with the shared progress window (the time model's installer
// publishes it, so this one is listed after it); the card cache the card holder editors
// refresh; and the card sender's duplicate-card lookup. Publishes TTurboDownload and
// TCardCache as parts.

class TPlugContext;

void InstallCardLists(TPlugContext &context);
