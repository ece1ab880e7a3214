/*
 * Unpacks a skin container, checks its layout and serves copies of its entries. LoadContainer
 * decodes the packed bytes and passes the image to LoadImage, which splits the name list, reads
 * one size per name and derives the offsets. Names, sizes and offsets share one index, which the
 * look-ups find by name and EntryAt uses to cut the bytes out of the data area.
 */
#include "skin/container/SkinReader.h"

#include "core/CmsgLayout.h"
#include "core/Logger.h"
#include "skin/container/Lzh.h"

#include <QtEndian>

namespace SkinReaderText {
const QString OlderSkin = QStringLiteral("This is Older Skin File\rPlease update to new version !");
}

QString SkinLowerName(const QString &name)
{
    QString out = name;
    // Limiting this to ASCII letters keeps name matching independent of the locale.
    for (QChar &ch : out)
        if (ch >= QLatin1Char('A') && ch <= QLatin1Char('Z')) ch = QChar(ch.unicode() + 32);
    return out;
}

QStringList SkinEntryNames(const QByteArray &list)
{
    QStringList names;
    const qsizetype end = list.indexOf('\0') < 0 ? list.size() : list.indexOf('\0');
    qsizetype start = 0, i = 0;
    while (i < end) {
        const char ch = list[i];
        if (ch != '\r' && ch != '\n') {
            ++i;
            continue;
        }
        // An empty line within the list still yields an empty name, so that the names after it
        // keep their places in the size table.
        names.append(SkinLowerName(QString::fromLatin1(list.mid(start, i - start))));
        i += (ch == '\r' && i + 1 < end && list[i + 1] == '\n') ? 2 : 1;
        start = i;
    }
    if (start < end) names.append(SkinLowerName(QString::fromLatin1(list.mid(start, end - start))));
    return names;
}

void TSkinReader::Clear()
{
    names_.clear();
    sizes_.fill(0);
    offsets_.fill(0);
    data_.clear();
    header_.fill(0);
}

bool TSkinReader::LoadImage(const QByteArray &image, QString &error)
{
    Clear();
    const auto word = [&](qsizetype at) { return qFromLittleEndian<quint32>(image.constData() + at); };
    if (image.size() < 16) {
        error = QStringLiteral("container of %1 bytes has no header").arg(image.size());
        return false;
    }
    const std::array<quint32, 4> header{word(0), word(4), word(8), word(12)};
    if (header[0] != Version) {
        error = QStringLiteral("version %1").arg(header[0]);
        return false;
    }
    // Widened to signed 64 bits so that a huge declared length cannot wrap in the sums below.
    const qint64 listLength = header[1];
    if (listLength > image.size() - 16) {
        error = QStringLiteral("name list of %1 bytes runs past the container").arg(listLength);
        return false;
    }
    const QStringList names = SkinEntryNames(image.mid(16, listLength));
    if (names.size() > MaxEntries) {
        error = QStringLiteral("%1 entries, at most %2 allowed").arg(names.size()).arg(MaxEntries);
        return false;
    }
    const qint64 tableAt = 16 + listLength;
    const qint64 dataAt = tableAt + 4 * qint64(names.size());
    if (dataAt > image.size()) {
        error = QStringLiteral("size table runs past the container");
        return false;
    }
    const qint64 dataLength = image.size() - dataAt;
    qint64 sum = 0;
    std::array<quint32, MaxEntries> sizes{};
    std::array<qint64, MaxEntries> offsets{};
    for (int i = 0; i < names.size(); ++i) {
        sizes[size_t(i)] = word(tableAt + 4 * i);
        // An offset is the sum of the sizes before it: sizes 10, 5 and 7 give offsets 0, 10 and
        // 15.
        offsets[size_t(i)] = sum;
        sum += sizes[size_t(i)];
        if (sum > dataLength) {
            error = QStringLiteral("entry %1 (%2) runs past the data area of %3 bytes").arg(i).arg(names[i]).arg(dataLength);
            return false;
        }
    }
    // The members are set only after the last check, so a refused image leaves the reader empty.
    header_ = header;
    names_ = names;
    sizes_ = sizes;
    offsets_ = offsets;
    data_ = image.mid(dataAt);
    return true;
}

bool TSkinReader::LoadContainer(const QByteArray &packed, TRefusal refusal)
{
    QString error;
    bool ok = false;
    try {
        QByteArray image;
        // A block too short for its size field unpacks to an empty image, which LoadImage then
        // refuses for want of a header.
        ok = SkinLzh::UnpackContainer(packed, image, error) && LoadImage(image, error);
    } catch (const std::exception &e) {
        error = ExceptionText(e);
    }
    if (ok) return true;
    // When unpacking fails, LoadImage is not reached, so the previous skin has to be dropped here.
    Clear();
    TryErrLog(QStringLiteral("<LoadContainer> skin refused: ") + error);
    if (refusal == TRefusal::Tell) CMessageDlg(SkinReaderText::OlderSkin, CmsgOkOnly);
    return false;
}

// Does no range check; both callers pass an index found in names_.
QByteArray TSkinReader::EntryAt(int index) const
{
    return data_.mid(offsets_[size_t(index)], sizes_[size_t(index)]);
}

QByteArray TSkinReader::ExtractEntry(const QString &name) const
{
    const QString wanted = SkinLowerName(name);
    const int i = int(names_.indexOf(wanted));
    return i < 0 ? QByteArray() : EntryAt(i);
}

// The stored names are lower-case and the comparison is case-sensitive, so a fragment holding a
// capital A to Z finds nothing.
QByteArray TSkinReader::ExtractEntryContaining(const QString &fragment, QString &name) const
{
    for (int i = 0; i < names_.size(); ++i) {
        if (!names_[i].contains(fragment)) continue;
        name = names_[i];
        return EntryAt(i);
    }
    return {};
}
