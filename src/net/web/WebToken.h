#pragma once
// The link token of the web pages: a text scrambled with a random prefix and a random key
// character, so the same text gives a different token each time.

#include <QString>

// Scrambles text (its UTF-8 bytes); a text of 14 characters or fewer gives an empty token.
QString WebEncrypt(const QString &text);
// The text of a token; empty for a token of 44 characters or fewer, one longer than
// MaxWebTokenChars, or one that is not a token of this scheme (logged).
QString WebDecrypt(const QString &token);
inline constexpr int MaxWebTokenChars = 3000;
