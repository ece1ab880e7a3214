#pragma once
// The desk reader: the window and its link, and the one-card sender's hooks that borrow the
// main port for the controller bus while a card holder editor holds it; an open desk reader
// gives the comm port back as the main window goes, while the comm station is there.

class TPlugContext;

void InstallDeskReaderLink(TPlugContext &context);
