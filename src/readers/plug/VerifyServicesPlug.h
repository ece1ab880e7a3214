#pragma once
// The upload-and-verify view's installer: the view's sends, its "Correct" as a job on the
// line, its progress, card import and card detail view; the install-all window the comm
// engine's start step opens; and the card list that
// reached the station as a file, verified and shown (IVerifyUploads). The
// card holder detail window is the card holder windows' service ICardDetailWindow.

class TPlugContext;

void InstallVerifyServices(TPlugContext &context);
