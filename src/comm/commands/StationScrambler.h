#pragma once
// The station link's scrambling of every text between client and server stations, and the
// hexadecimal framing of mobile clients.
//
// The scrambler is a keyless substitution of single bytes whose rule depends on the
// position (it repeats every three bytes); it keeps the length. CR and NUL are never
// changed and never produced from another byte: CR ends a request or reply in either
// direction, and NUL is the keep-alive byte a server sends while a long command runs, which
// the client's reply assembly skips. SP_Decrypt is the exact inverse of SP_Encrypt.

#include <QByteArray>

QByteArray SP_Encrypt(const QByteArray &plain);
QByteArray SP_Decrypt(const QByteArray &scrambled);
// One byte at a 0-based position of a text.
char SP_EncryptByte(char plain, qsizetype position);
char SP_DecryptByte(char scrambled, qsizetype position);

// A mobile client's request begins with this prefix, followed by the bytes of its
// scrambled request as pairs of hexadecimal digits.
inline constexpr char AndroidPrefix[] = "_*$";
// The bytes of a text that begins with the prefix: the pairs from the fourth character on
// (an odd last character is ignored). False when a pair is not two hexadecimal digits.
bool AndroidDecode(const QByteArray &text, QByteArray &bytes);
// Every byte as two upper-case hexadecimal digits.
QByteArray AndroidEncode(const QByteArray &bytes);
