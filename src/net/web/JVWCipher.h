#pragma once
// The web applet's scrambled form of its login values: two hexadecimal digits of a key
// chosen per text, then four hexadecimal digits per byte of the plain text (UTF-8): a check
// byte (key + position) and the byte mixed with the key and its position. Extra digits at
// the end (fewer than four) are passed over.

#include <QString>

namespace jvw_cipher {
// The longest scrambled text read; a longer one is refused.
inline constexpr qsizetype MaxScrambledChars = 4 * 1024;
} // namespace jvw_cipher

// The plain text; empty (logged "<W.JVWDCP>:" and the reason) for a text that is too long,
// holds a character that is not a hexadecimal digit, or fails a check byte. A text of 2 to
// 5 characters gives an empty text without complaint.
QString JVWDecrypt(const QString &scrambled);
// What the applet sends for plain, with the given key.
QString JVWEncrypt(const QString &plain, quint8 key);
