#pragma once
// Small card-list services of the main window: the cards with access at a reader, the
// MIFARE duplicate-card lookup the card sender asks before it installs a card, and the
// server's new-style install-all job.

#include <QString>
#include <QStringList>

class StationDb;

// Adds card number + slot ("01".."10") + PIN for every card with access at the reader.
// A card whose level's zone is in none of the reader's slots has no slot to give: it is
// left out and logged.
void GetAffectedCardList(StationDb &db, QStringList &list, const QString &readerTag);

// True when the card is in the duplicate-card register; DupEntryText then holds its entry
// (20 characters). The networked edition keeps the register in MDupCard, the others in
// ExeDir + "_MDupC_.Lst" (a header line, then one entry per line with the card number in
// characters 9 to 14). No register file means no duplicate card.
bool IsDupCard(StationDb &db, const QString &card);

// The server's command queue job "_C": this station sends nothing for it, so the answer is
// false (the client is told "not done") and a log line says why.
bool NewInstallAllCard(const QString &readerTag, const QString &address);
