#pragma once
// When a card may open doors. A card is valid from its starting date through the day
// before its expiry date: the expiry date is the first day it no longer opens. An empty
// start date means valid from always, an empty expiry date never expires. Every path that
// installs a card, removes an expired one or compiles a card list asks these routines, so
// no path installs a card the daily upkeep would remove.

#include <QDate>

class TField;

// The stored date of a card column; an empty or unreadable text is no date (null).
QDate CardDateOf(const TField &field);

bool CardValidOn(const QDate &start, const QDate &expiry, const QDate &day);
// The expiry date has come.
bool CardExpiredOn(const QDate &expiry, const QDate &day);
// The start date has not come yet.
bool CardNotStartedOn(const QDate &start, const QDate &day);
