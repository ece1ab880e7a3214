/*
 * Builds a dBASE III table on a device: a header, then fixed-width records gathered in memory and
 * written in blocks, then the end mark and the record count. Nothing separates the fields of a
 * record, so the helpers fill each one to its width with blanks to keep the later ones in place.
 * The calls go Begin, Add for each row, Finish, on a device that can seek and where the table
 * starts at position 0.
 */
#include "reports/export/DbfFile.h"

#include <QtEndian>

#include <cmath>
#include <vector>

namespace dbffile {

// Text cut to at most width bytes without splitting a character, filled with blanks, added
// to the record.
void appendText(QByteArray &record, QStringView text, int width)
{
    // Plain ASCII, the most of the values, goes byte for byte.
    if (text.size() <= width) {
        bool ascii = true;
        for (const QChar c : text) ascii = ascii && c.unicode() < 0x80;
        if (ascii) {
            for (const QChar c : text) record.append(char(c.unicode()));
            record.append(width - text.size(), ' ');
            return;
        }
    }
    QByteArray b = text.toUtf8();
    if (b.size() > width) {
        // The byte at cut is the first one dropped; if it continues a character, that character
        // goes as a whole. With width 4, "aéé" has 5 bytes and byte 4 is a continuation, so 3
        // bytes stay and one blank follows.
        int cut = width;
        // Back off continuation bytes so the last character stays whole.
        while (cut > 0 && (quint8(b.at(cut)) & 0xC0) == 0x80) --cut;
        b.truncate(cut);
    }
    record.append(b).append(width - b.size(), ' ');
}

void appendField(QByteArray &record, const TDbfField &f, QStringView value)
{
    if (f.Type == 'N') {
        // A whole number as it stands, any other number with the field's decimals.
        const QStringView t = value.trimmed();
        bool ok = false;
        // With nine decimals and width 20, "12" stays 12 after 18 blanks, and "45000.5" becomes
        // 45000.500000000 after 5 blanks.
        QByteArray digits = QByteArray::number(t.toLongLong(&ok));
        if (!ok) {
            const double d = t.toDouble(&ok);
            ok = ok && std::isfinite(d);
            if (ok) digits = QByteArray::number(d, 'f', f.Decimals);
        }
        // A text that is no finite number, or digits wider than the field, leave it blank: cut
        // digits would read as another number.
        if (!ok || digits.size() > f.Width) digits.clear();
        record.append(f.Width - digits.size(), ' ').append(digits);
        return;
    }
    if (f.Type == 'D') {
        const QStringView d = value.trimmed();
        if (d.size() == 8) {
            for (const QChar c : d) record.append(c.unicode() < 0x100 ? char(c.unicode()) : '?');
        } else record.append(8, ' ');
        return;
    }
    appendText(record, value, f.Width);
}

} // namespace dbffile

const QList<TDbfField> &TransDbfFields()
{
    // The local tables number their rows by a time stamp in days, to the millisecond, so the
    // sequence number keeps nine decimals; a name is kept whole up to 100 bytes.
    static const QList<TDbfField> f{{QStringLiteral("SEQNO"), 'N', 20, 9},     {QStringLiteral("TIME"), 'C', 8},
                                    {QStringLiteral("CARD_NO"), 'C', 10},   {QStringLiteral("DATE"), 'D', 8},
                                    {QStringLiteral("DEVICE"), 'C', 20},    {QStringLiteral("LOCATION"), 'C', 30},
                                    {QStringLiteral("NAME"), 'C', 100},      {QStringLiteral("STAFF_NO"), 'C', 12},
                                    {QStringLiteral("USER1"), 'C', 30},     {QStringLiteral("USER2"), 'C', 30},
                                    {QStringLiteral("USER3"), 'C', 30},     {QStringLiteral("USER4"), 'C', 30},
                                    {QStringLiteral("TRANS_CODE"), 'C', 1}, {QStringLiteral("TRANS_TEXT"), 'C', 40},
                                    {QStringLiteral("TYPE"), 'C', 5}};
    return f;
}

TDbfWriter::TDbfWriter(QIODevice &out, QList<TDbfField> fields) : out_(out), fields_(std::move(fields))
{
    // The size starts at 1 for the deletion mark before the fields; the transaction fields add
    // 374, so their records take 375 bytes.
    for (const TDbfField &f : fields_) recordSize_ += f.Width;
}

bool TDbfWriter::Begin(const QDate &updated)
{
    QByteArray h(32, '\0');
    h[0] = 0x03;
    h[1] = char(updated.year() - 1900);
    h[2] = char(updated.month());
    h[3] = char(updated.day());
    qToLittleEndian<quint32>(0, h.data() + 4);
    // The header length is 32 bytes, 32 for each field and the closing 0x0D: 513 for the 15
    // transaction fields.
    qToLittleEndian<quint16>(quint16(32 + 32 * fields_.size() + 1), h.data() + 8);
    qToLittleEndian<quint16>(quint16(recordSize_), h.data() + 10);
    for (const TDbfField &f : fields_) {
        QByteArray d(32, '\0');
        // Ten characters at most leave a zero byte to end the name before the type at byte 11.
        const QByteArray name = f.Name.toLatin1().left(10);
        d.replace(0, name.size(), name);
        d[11] = f.Type;
        d[16] = char(f.Width);
        d[17] = char(f.Decimals);
        h += d;
    }
    h += char(0x0D);
    return out_.write(h) == h.size();
}

bool TDbfWriter::Add(const QStringList &values)
{
    std::vector<QStringView> views(values.cbegin(), values.cend());
    return Add(views.data(), qsizetype(views.size()));
}

bool TDbfWriter::Add(const QStringView *values, qsizetype count)
{
    if (pending_.isEmpty()) pending_.reserve(FlushAt + recordSize_);
    // The blank marks the record as not deleted.
    pending_.append(' ');
    for (qsizetype i = 0; i < fields_.size(); ++i) dbffile::appendField(pending_, fields_.at(i), i < count ? values[i] : QStringView());
    ++count_;
    return pending_.size() < FlushAt || flush();
}

bool TDbfWriter::flush()
{
    const bool ok = pending_.isEmpty() || out_.write(pending_) == pending_.size();
    pending_.resize(0);
    return ok;
}

bool TDbfWriter::Finish()
{
    if (!flush()) return false;
    if (out_.write("\x1A", 1) != 1) return false;
    // The count is known only now, so it is written over the zero at byte 4 and the position put
    // back after the end mark.
    const qint64 end = out_.pos();
    uchar n[4];
    qToLittleEndian<quint32>(quint32(count_), n);
    if (!out_.seek(4) || out_.write(reinterpret_cast<const char *>(n), 4) != 4) return false;
    return out_.seek(end);
}
