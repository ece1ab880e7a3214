#pragma once
// Texts stored in the 8-bit and double-byte code pages of the old platform (GBK, Big5,
// Thai, Western European) decoded to Unicode.

#include <QByteArray>
#include <QString>

// Decodes bytes written in the named code page ("GBK", "BIG5", "TIS-620", "CP1252", "UTF-8",
// ...). A byte sequence that is not valid in the code page becomes U+FFFD. ok (when given)
// is false when the code page is not available; the result is then the Latin-1 reading of
// the bytes.
QString DecodeCodePage(const QByteArray &bytes, const char *codePage, bool *ok = nullptr);
