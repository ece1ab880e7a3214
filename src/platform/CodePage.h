#pragma once
// Texts stored in the 8-bit and double-byte code pages of the old platform (GBK, Big5,
// Thai, Western European) decoded to Unicode.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Decodes bytes written in the named code page ("GBK", "BIG5", "TIS-620", "CP1252", "UTF-8",
// ...). A byte sequence that is not valid in the code page becomes U+FFFD. ok (when given)
// is false when the code page is not available; the result is then the Latin-1 reading of
// the bytes.
QString DecodeCodePage(const QByteArray &bytes, const char *codePage, bool *ok = nullptr);

// Encodes text in the named code page. ok (when given) is false when a character has no
// form in it or the code page is not available; the result is then the UTF-8 form.
QByteArray EncodeCodePage(const QString &text, const char *codePage, bool *ok = nullptr);

// True when the bytes are well-formed UTF-8 (plain ASCII is).
bool IsValidUtf8(const QByteArray &bytes);

// Settings, language files, folder names written on Linux are UTF-8; older files are in
// the station's code page. Text is read as UTF-8 when its bytes are valid UTF-8, else in
// the code page. EncodeLikeFile writes text back so that it reads as the same text and,
// for text that came from such bytes, as the same bytes: in the code page when the file
// holds code-page text (legacyFile) and the text has a form there, else as UTF-8.
QString DecodeSettingText(const QByteArray &bytes);
QByteArray EncodeLikeFile(const QString &text, bool legacyFile);

// A text file from another program: a byte-order mark chooses UTF-8 or UTF-16 (little or
// big endian); without one, UTF-16 is recognised by its zero bytes in every second place
// of mostly Latin text; otherwise the bytes are read as DecodeSettingText reads them. The
// mark itself is not part of the text.
QString DecodeTextFile(const QByteArray &bytes);

// The lines of a text file from another program (line ends LF or CR LF, not part of the
// lines; an empty last line is none). The file's encoding is chosen as DecodeTextFile
// chooses it, except that one line of bytes that are not valid in it never changes how the
// others are read: a file whose lines with other than ASCII are mostly valid UTF-8 is
// UTF-8, else it is in the station's older code page. A line not valid in the encoding
// chosen is listed in Bad (line numbers from 1); its text is then only for showing.
struct TDecodedLines {
    QStringList Lines;
    QList<int> Bad;
    QString Encoding; // "UTF-8", "UTF-16" or the older code page's name
};
TDecodedLines DecodeTextFileLines(const QByteArray &bytes);

// The code page of the station's older files (its language's: "GBK", "BIG5", "TIS-620",
// else "CP1252"); set when the settings name the language file.
void SetLegacyCodePage(const QString &codePage);
QString LegacyCodePage();
