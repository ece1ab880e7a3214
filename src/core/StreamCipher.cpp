/*
 * Turns bytes into cipher bytes and back by XOR with the high byte of a running 16-bit key. The
 * plain byte feeds the next key in both directions, so decryption walks the same key sequence as
 * encryption when it starts from the same key record. CipherFile holds the whole file in memory,
 * runs it through StreamCipherBuffer and hands the result to ReplaceDurably.
 */
#include "core/StreamCipher.h"
#include "platform/DurableFile.h"

#include <QFile>
#include <stdexcept>

bool StreamCipherBuffer(const quint8 *in, qsizetype inLen, quint8 *out, qsizetype outLen,
                        const StreamCipherKey &key, bool encrypt)
{
    if (inLen != outLen) return false;
    quint32 k = key.startKey;
    for (qsizetype i = 0; i < inLen; ++i) {
        const quint8 b = in[i];
        const quint8 o = static_cast<quint8>(b ^ (k >> 8));
        out[i] = o;
        const quint8 plain = encrypt ? b : o;
        // With FileCipherKey the first key is 5281, whose high byte is 20, so plain 65 becomes 85.
        // Then (65 + 5281) % 256 = 226, and 226 * 6143 + 4759 modulo 65536 gives the next key,
        // 16821.
        k = (((plain + k) % 256) * key.multiplier + key.addend) % 65536;
    }
    return true;
}

QByteArray StreamCipherBytes(const QByteArray &in, const StreamCipherKey &key, bool encrypt)
{
    QByteArray out(in.size(), '\0');
    StreamCipherBuffer(reinterpret_cast<const quint8 *>(in.constData()), in.size(),
                       reinterpret_cast<quint8 *>(out.data()), out.size(), key, encrypt);
    return out;
}

bool CipherFile(const QString &inputFile, const QString &outputFile, QChar mode)
{
    QFile in(inputFile);
    if (!in.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("Cannot open file \"%1\". %2").arg(inputFile, in.errorString()).toStdString());
    const QByteArray data = in.readAll();
    // readAll returns what it got even when it fails midway, so the error state is what tells a
    // cut file from a whole or an empty one.
    if (in.error() != QFileDevice::NoError)
        throw std::runtime_error(QStringLiteral("Read error on \"%1\". %2").arg(inputFile, in.errorString()).toStdString());
    in.close();

    QByteArray out(data.size(), '\0');
    const bool ok = StreamCipherBuffer(reinterpret_cast<const quint8 *>(data.constData()), data.size(),
                                       reinterpret_cast<quint8 *>(out.data()), out.size(), FileCipherKey,
                                       mode == QLatin1Char('E'));
    QString error;
    if (!ReplaceDurably(outputFile, out, &error))
        throw std::runtime_error(QStringLiteral("Cannot create file \"%1\". %2").arg(outputFile, error).toStdString());
    return ok;
}
