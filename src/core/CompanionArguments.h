#pragma once
// The launch arguments of two companion programs, made by pure functions so that their layout
// can be checked: the web agent's and the daily analysis's.

#include <QString>
#include <QTime>
#include <functional>

// A random number from 0 up to, not including, the bound.
using TRandomBelow = std::function<int(int bound)>;

// The web agent's argument before it is scrambled: five random digits, then the minute.
QString WebAgentPlainArgument(const TRandomBelow &random, const QTime &now);
// The daily analysis's 11 characters: twelve random digits (two six-digit numbers) and a
// position p from 0 to 7 give the digit p + 2, the first p random digits, the minute, then
// 8 - p random digits from the (p + 2)-th on.
QString DailyAnalysisArgument(const TRandomBelow &random, const QTime &now);
