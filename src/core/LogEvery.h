#pragma once
// DText for a line a poll writes each time round (a device that has nothing, a unit held
// back): a line of the same key is written at most once per interval, and the next one
// written says how many were left out meanwhile.

#include <QString>

void DTextEvery(int level, const QString &key, const QString &message, int intervalMs = 60000);
