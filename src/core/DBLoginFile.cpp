/*
 * Keeps one user name and one password in a fixed block of 1024 bytes, scattered among random
 * filler. WriteDBLogin and ReadDBLogin share the positions, strides and masks below, so changing
 * one of them leaves the login files already written unreadable. Both sides work on UTF-8 bytes,
 * not characters.
 */
#include "core/DBLoginFile.h"

#include "core/Logger.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QRandomGenerator>
#include <QSaveFile>

namespace {
constexpr qsizetype BlockSize = 1024;
constexpr qsizetype MaxField = 32;
// The two length bytes lie before byte 64, where the first field starts, so no field byte can
// overwrite them.
constexpr qsizetype UserLenAt = 7, PassLenAt = 11;
constexpr quint8 UserLenMask = 0x5C, PassLenMask = 0xA3;
// Byte i of a field sits 29 bytes after byte i - 1; the two fields start 16 bytes apart, so
// their positions never meet (29 does not divide 16) and stay inside the block (80 + 29 x 31 < 1024).
constexpr qsizetype UserAt = 64, PassAt = 80, Stride = 29;

// The mask depends on the position, so equal characters are stored differently: byte 0 is combined
// with 0x37, byte 1 with 0x44. XOR with the same value undoes it, which lets reading and writing
// share these functions.
quint8 userMask(qsizetype i) { return static_cast<quint8>((0x37 + 13 * i) & 0xFF); }
quint8 passMask(qsizetype i) { return static_cast<quint8>((0xC9 + 7 * i) & 0xFF); }

bool readField(const QByteArray &block, qsizetype lenAt, quint8 lenMask, qsizetype at,
               quint8 (*mask)(qsizetype), QByteArray &field)
{
    const qsizetype len = static_cast<quint8>(block[lenAt]) ^ lenMask;
    // The length comes from the file and may decode to as much as 255; the limit keeps the last
    // index at 80 + 29 x 31 = 979, within the block.
    if (len > MaxField) return false;
    field.clear();
    for (qsizetype i = 0; i < len; ++i) field += static_cast<char>(static_cast<quint8>(block[at + Stride * i]) ^ mask(i));
    return true;
}

// Does not check the length itself: the caller must have refused fields above MaxField. A name of
// 5 bytes stores 5 ^ 0x5C = 0x59 as its length.
void writeField(QByteArray &block, qsizetype lenAt, quint8 lenMask, qsizetype at, quint8 (*mask)(qsizetype),
                const QByteArray &field)
{
    block[lenAt] = static_cast<char>(static_cast<quint8>(field.size()) ^ lenMask);
    for (qsizetype i = 0; i < field.size(); ++i) block[at + Stride * i] = static_cast<char>(static_cast<quint8>(field[i]) ^ mask(i));
}
}

bool ReadDBLogin(QString &userName, QString &password, const QString &fileName)
{
    if (!QFile::exists(fileName)) {
        userName = QStringLiteral("NULL");
        password = QStringLiteral("NULL");
        return false;
    }
    try {
        QFile f(fileName);
        if (!f.open(QIODevice::ReadOnly)) return false;
        const QByteArray block = f.read(BlockSize);
        if (block.size() != BlockSize) return false;
        // Both fields are decoded into locals first, so a bad password length leaves the caller's
        // user name untouched too.
        QByteArray user, pass;
        if (!readField(block, UserLenAt, UserLenMask, UserAt, userMask, user)) return false;
        if (!readField(block, PassLenAt, PassLenMask, PassAt, passMask, pass)) return false;
        userName = QString::fromUtf8(user);
        if (!pass.isEmpty()) password = QString::fromUtf8(pass);
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<ReadDBLogin>") + QString::fromUtf8(e.what()));
        return false;
    }
}

bool WriteDBLogin(const QString &userName, const QString &password, const QString &fileName)
{
    const QByteArray user = userName.toUtf8(), pass = password.toUtf8();
    // Counted after the conversion to UTF-8: 11 characters of three bytes each make 33 and are
    // refused.
    if (user.size() > MaxField || pass.size() > MaxField) return false;
    QByteArray block(BlockSize, '\0');
    // The filler must come before the fields, which it would otherwise overwrite. fillRange counts
    // 32-bit words, hence 1024 / 4 = 256.
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(block.data()), BlockSize / 4);
    writeField(block, UserLenAt, UserLenMask, UserAt, userMask, user);
    writeField(block, PassLenAt, PassLenMask, PassAt, passMask, pass);
    QSaveFile f(fileName);
    // The permissions are narrowed before the first byte is written. QSaveFile replaces the old
    // file only in commit(), so a failure at an earlier step leaves that file as it was.
    return f.open(QIODevice::WriteOnly) && f.setPermissions(QFile::ReadOwner | QFile::WriteOwner) &&
           f.write(block) == block.size() && f.commit();
}

bool WarnIfReadableByOthers(const QString &fileName)
{
    static QSet<QString> warned;
    const QFileInfo fi(fileName);
    if (!fi.exists() || !(fi.permissions() & (QFile::ReadGroup | QFile::ReadOther))) return false;
    // Keyed by the absolute path, so one file reached by different relative names is logged once;
    // the answer is still true at each call.
    if (!warned.contains(fi.absoluteFilePath())) {
        warned.insert(fi.absoluteFilePath());
        DText(999, QStringLiteral("<Secrets> %1 can be read by other users; make it private (chmod 600 \"%1\")")
                       .arg(fi.absoluteFilePath()));
    }
    return true;
}
