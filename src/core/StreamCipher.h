#pragma once
// The station's keyed byte-stream cipher and its file form (the web server's applet files).

#include <QByteArray>
#include <QString>
#include <cstdint>

struct StreamCipherKey {
    quint16 multiplier;
    quint16 addend;
    quint16 startKey;
};

// The key record of CipherFile.
inline constexpr StreamCipherKey FileCipherKey{6143, 4759, 5281};

// Ciphers inLen bytes of in into out. False (out untouched) when the lengths differ.
// in and out may be the same buffer.
bool StreamCipherBuffer(const quint8 *in, qsizetype inLen, quint8 *out, qsizetype outLen,
                        const StreamCipherKey &key, bool encrypt);
QByteArray StreamCipherBytes(const QByteArray &in, const StreamCipherKey &key, bool encrypt);

// Ciphers the whole input file into the output file (mode "E" encrypts, any other mode
// decrypts). Raises std::runtime_error when a file cannot be read or written; the output
// file is replaced whole or not at all.
bool CipherFile(const QString &inputFile, const QString &outputFile, QChar mode);
