#pragma once
// The one-card sender's installer: the sender of one holder's card onto or off the
// controllers (the daily upkeep, the card jobs, the interface requests, the card holder
// editors), published as the part TOneCardSender, and the access library's card steps that
// reach it. The card queue's and the desk reader's installers, listed after it, fill the
// sender's hooks that reach their parts.

class TPlugContext;

void InstallOneCardSender(TPlugContext &context);
