#pragma once
// The site's LAN security code file beside the program: one line of 1024 upper-case hex
// digits, random except for the 8 hex digits of the code, each at a position chosen by
// the line's own leading characters (so the first eight are never code digits).

#include <QByteArray>
#include <QString>
#include <array>

inline const char *const SecurityCodeFileName = "MF$$$.oda";

// 1-based position in the file's line of code digit i (1 to 8); -1 when the line is too short.
int SecurityCodeDigitPos(const QByteArray &line, int i);
// Reads the four bytes of the code; four zeros when the file is missing or unreadable.
void ReadIPSecurityCode(std::array<quint8, 4> &code);
// The four bytes as IPSecurityCode holds them: 8 upper-case hex digits.
QString SecurityCodeHex(quint8 b1, quint8 b2, quint8 b3, quint8 b4);
// A file line carrying the 8 hex digits of codeHex among random digits.
QByteArray SecurityCodeLine(const QByteArray &codeHex);
// Sets IPSecurityCode and writes the file in the program folder; in the networked edition
// the copy beside the server program (subfolder "Server" holding "DiRod.Exe") is replaced
// too. Throws std::runtime_error when the file cannot be written (nothing is changed then).
void WriteIPSecurityCode(quint8 b1, quint8 b2, quint8 b3, quint8 b4);
