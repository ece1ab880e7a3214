#pragma once
// The operators' password rule: a minimum length and minimum counts of character classes.

#include "core/DBIniSettings.h" // PWRule, from zw_ini [Password] Rule1

#include <QString>

// PWRule: characters 1-2 the minimum length, then pairs of a count digit and a class letter
// ("N" digits, "L" lower-case, "U" upper-case, "S" symbols). Empty means no rule.

// True when password satisfies PWRule; each refusal is logged at level 10 with its reason.
bool PWComply(const QString &password);
