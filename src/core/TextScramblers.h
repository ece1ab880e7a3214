#pragma once
// The station's own reversible text scramblers. None keeps a stored key: each result
// carries what its inverse needs. Texts are scrambled as their UTF-8 bytes (the same bytes
// as before for plain ASCII); the QByteArray forms keep arbitrary bytes exact.

#include <QByteArray>
#include <QString>

// Random key 32..231 as two hex digits, then every byte XOR key as two hex digits.
QString HexScramble(const QString &text);
QByteArray HexScramble(const QByteArray &bytes);
// Inverse of HexScramble; empty for texts of one character or less.
QString HexUnscramble(const QString &text);
QByteArray HexUnscramble(const QByteArray &text);
// Pairs of hex digits, low digit first, each XOR its 1-based pair number.
QString HexPosUnscramble(const QString &text);
QByteArray HexPosUnscramble(const QByteArray &text);

// Operator IDs and passwords kept in the SQL operator table: 3n + 5 digits for n bytes.
QString EncID(const QString &text);
// Inverse of EncID; empty (and logged) for a text that is not an EncID result.
QString DecID(const QString &scrambled);

// Tokens and passwords handed to companion programs: a header of the count, the key and
// the scrambled positions, then the changed bytes as hex digits.
QString Scr(const QString &text);
// Inverse of Scr; empty (and logged) for a text that is not a Scr result.
QString UnScr(const QString &scrambled);
