#pragma once
// The one-card sender's installer: the sender of one holder's card onto or off the
// controllers (the daily upkeep, the card jobs, the interface requests, the card holder
// editors), published as the part TOneCardSender, and the access library's card steps that
// reach it. A failed send is queued again on the card queue (the part TCmdQueue, made by its
// installer after this one). The desk reader's installer, listed after it, fills the sender's
// hooks that reach its part.

class TPlugContext;

void InstallOneCardSender(TPlugContext &context);
