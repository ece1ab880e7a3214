#pragma once
// The card holder control's installer: the reader menus open the dialog (the service
// ICardCommWindow, readers/CardCommWindow.h; mode 1 one reader, 2 chosen there), whose work reaches the command layer, the scan list, the IP link, the
// install progress, the enrolment units, the turbo list download, the verify view and the
// card holder detail window through the hooks set here; and the server window's "Card.Direct"
// (polling goes on while the dialog is open; each of its operations is a job on the line).
// The card holder detail window is the card holder windows' service ICardDetailWindow, the
// enrolment units' templates their installer's IEnrolTemplates; the fingerprint controllers'
// masters their installer's IFingerprintMasters.

class TPlugContext;

void InstallCardHolderControl(TPlugContext &context);
