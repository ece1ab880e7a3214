/*
 * Packs a folder of files into one compressed container. PackSkinFolder reads the files,
 * SkinContainerImage lays them out as one block of bytes, and LzhPack compresses that block. There
 * TLzssMatcher looks for earlier copies of the coming bytes in a ring buffer, EncodeSymbol writes
 * a literal or a match length through the adaptive Huffman tree, and EncodePosition adds the
 * distance of a match. Ring contents and tree updates are part of the format: a reader has to go
 * through the same states in the same order, so changing either side alone breaks unpacking.
 */
#include "LzhEncode.h"

#include "skin/container/Lzh.h"

#include <QDir>
#include <QFile>
#include <QtEndian>
#include <algorithm>
#include <memory>
#include <vector>

using namespace SkinLzh;

namespace {

// Collects bits into bytes, the first bit written becoming the highest bit of its byte.
class TLzhBitWriter {
public:
    void Put(int count, unsigned bits)
    {
        for (int i = count - 1; i >= 0; --i) PutBit((bits >> i) & 1);
    }
    // bit must be 0 or 1, as it is ORed in unmasked.
    void PutBit(unsigned bit)
    {
        acc_ = quint8((acc_ << 1) | bit);
        if (++used_ == 8) {
            out_.append(char(acc_));
            acc_ = 0;
            used_ = 0;
        }
    }
    QByteArray Finish()
    {
        // Pads the last byte with zero bits on the right: pending bits 101 become 0xA0.
        if (used_) out_.append(char(acc_ << (8 - used_)));
        used_ = 0;
        return out_;
    }

private:
    QByteArray out_;
    quint8 acc_ = 0;
    int used_ = 0;
};

// The binary search trees of the classic LZSS encoder: one tree per first byte, holding
// the ring positions of the strings seen within the last RingSize - LookAhead bytes.
class TLzssMatcher {
public:
    // One past the last ring position. The link arrays have a spare element at this index, so that
    // writing the parent of an absent child needs no test. In dad, Nil marks a position that is in
    // no tree.
    static constexpr int Nil = RingSize;
    // The text runs LookAhead - 1 bytes past the ring so that a string starting near its end can
    // be compared without wrapping. The 256 extra elements of rson are the tree roots, one per
    // first byte; a tree hangs from its root as a right child, so lson needs none.
    TLzssMatcher() : text(RingSize + LookAhead - 1, 0), lson(RingSize + 1, Nil), rson(RingSize + 257, Nil), dad(RingSize + 1, Nil) {}

    // Adds the string at r to its tree and, on the way down, leaves the longest match found in
    // matchLength and matchPosition. r must not be in a tree already.
    void Insert(int r)
    {
        // Starting with a positive value makes the first step go right, from the root to the tree
        // itself.
        int cmp = 1;
        const quint8 *key = &text[r];
        int p = RingSize + 1 + key[0];
        rson[r] = lson[r] = Nil;
        matchLength = 0;
        for (;;) {
            if (cmp >= 0) {
                if (rson[p] != Nil) p = rson[p];
                else {
                    rson[p] = r;
                    dad[r] = p;
                    return;
                }
            } else {
                if (lson[p] != Nil) p = lson[p];
                else {
                    lson[p] = r;
                    dad[r] = p;
                    return;
                }
            }
            // The first byte is equal for the whole tree, so the comparison starts at the second.
            int i = 1;
            for (; i < LookAhead; ++i)
                if ((cmp = key[i] - text[p + i]) != 0) break;
            if (i > Threshold) {
                // Stored as one less than the distance back, so the byte just before r is 0; the
                // mask handles the wrap and needs RingSize to be a power of two.
                const int distance = ((r - p) & (RingSize - 1)) - 1;
                if (i > matchLength) {
                    matchPosition = distance;
                    // A match cannot get longer than this, and two equal strings have no order in
                    // the tree, so the search stops and r takes over the place of p.
                    if ((matchLength = i) >= LookAhead) break;
                } else if (i == matchLength && distance < matchPosition) {
                    matchPosition = distance;
                }
            }
        }
        // A full-length match replaces the older node p.
        dad[r] = dad[p];
        lson[r] = lson[p];
        rson[r] = rson[p];
        dad[lson[p]] = r;
        dad[rson[p]] = r;
        if (rson[dad[p]] == p) rson[dad[p]] = r;
        else lson[dad[p]] = r;
        dad[p] = Nil;
    }

    void Delete(int p)
    {
        // Nothing to do for a position never inserted or already replaced by an equal string.
        if (dad[p] == Nil) return;
        int q;
        if (rson[p] == Nil) q = lson[p];
        else if (lson[p] == Nil) q = rson[p];
        else {
            // With two children, the place of p goes to the largest node of its left subtree,
            // which keeps the order. If that node is not the left child itself, it is first
            // unlinked and given p's left subtree.
            q = lson[p];
            if (rson[q] != Nil) {
                do q = rson[q];
                while (rson[q] != Nil);
                rson[dad[q]] = lson[q];
                dad[lson[q]] = dad[q];
                lson[q] = lson[p];
                dad[lson[p]] = q;
            }
            rson[q] = rson[p];
            dad[rson[p]] = q;
        }
        dad[q] = dad[p];
        if (rson[dad[p]] == p) rson[dad[p]] = q;
        else lson[dad[p]] = q;
        dad[p] = Nil;
    }

    std::vector<quint8> text;
    std::vector<int> lson, rson, dad;
    int matchPosition = 0;
    int matchLength = 0;
};

void EncodeSymbol(THuffTree &tree, TLzhBitWriter &bits, int symbol)
{
    // The code is the path from the root down, collected from the leaf up: a node in an
    // odd slot is the second child of its parent.
    std::vector<unsigned> code;
    int node = tree.Parent(symbol + TableSize);
    code.push_back(unsigned(node & 1));
    while ((node = tree.Parent(node)) != Root) code.push_back(unsigned(node & 1));
    for (auto it = code.rbegin(); it != code.rend(); ++it) bits.PutBit(*it);
    // Updated only after the code is out, because a reader knows the symbol, and can update its
    // own tree, only after decoding it with the old one.
    tree.Update(symbol);
}

void EncodePosition(TLzhBitWriter &bits, int position)
{
    const int upper = position >> 6;
    // The table holds the code at the top of a byte, so it is shifted down to its length. Position
    // 200 splits into upper part 3, sent by this code, and low part 8, sent as six plain bits.
    bits.Put(EncodeLen(upper), unsigned(EncodeCode(upper)) >> (8 - EncodeLen(upper)));
    bits.Put(6, unsigned(position & 0x3F));
}

} // namespace

QByteArray LzhPack(const QByteArray &plain)
{
    QByteArray out(4, '\0');
    qToLittleEndian<quint32>(quint32(plain.size()), out.data());
    THuffTree tree;
    TLzhBitWriter bits;
    auto m = std::make_unique<TLzssMatcher>();
    const auto *in = reinterpret_cast<const quint8 *>(plain.constData());
    const qsizetype inSize = plain.size();
    qsizetype next = 0;

    int s = 0, r = RingStart;
    // Early matches may point into these spaces, so a reader must start with the same fill.
    std::fill(m->text.begin(), m->text.begin() + r, quint8(0x20));
    int len = 0;
    for (; len < LookAhead && next < inSize; ++len) m->text[r + len] = in[next++];
    if (len == 0) {
        out.append(bits.Finish());
        return out;
    }
    // Enters strings that begin in the spaces, so that leading blanks can match. r comes last
    // because the match fields must describe r when the loop starts.
    for (int i = 1; i <= LookAhead; ++i) m->Insert(r - i);
    m->Insert(r);
    do {
        // Near the end of the input the ring holds stale bytes after the last real one; a match
        // must not run into them.
        if (m->matchLength > len) m->matchLength = len;
        int taken;
        if (m->matchLength <= Threshold) {
            taken = 1;
            EncodeSymbol(tree, bits, m->text[r]);
        } else {
            // Kept in a local because each Insert below overwrites matchLength.
            taken = m->matchLength;
            // The shortest match, Threshold + 1, becomes 256, the first symbol after the literals.
            EncodeSymbol(tree, bits, 255 - Threshold + taken);
            EncodePosition(bits, m->matchPosition);
        }
        int i = 0;
        for (; i < taken && next < inSize; ++i) {
            const quint8 c = in[next++];
            // The old string leaves its tree before its first byte is overwritten, or the tree
            // would hold a string out of order.
            m->Delete(s);
            m->text[s] = c;
            // Keeps the copy past the ring's end equal to its beginning, as Insert reads there.
            if (s < LookAhead - 1) m->text[s + RingSize] = c;
            s = (s + 1) & (RingSize - 1);
            r = (r + 1) & (RingSize - 1);
            m->Insert(r);
        }
        // Once the input is used up, the window shrinks instead of refilling. With 5 taken and 2
        // read, this runs 3 times; the string at r is not inserted when nothing is left.
        while (i++ < taken) {
            m->Delete(s);
            s = (s + 1) & (RingSize - 1);
            r = (r + 1) & (RingSize - 1);
            if (--len) m->Insert(r);
        }
    } while (len > 0);
    out.append(bits.Finish());
    return out;
}

QByteArray SkinContainerImage(const QList<TSkinPackEntry> &entries, quint32 version)
{
    QByteArray names;
    for (const TSkinPackEntry &e : entries) names += e.first.toLatin1() + "\r\n";
    // Only the first eight bytes are filled in below; the rest of the header stays zero.
    QByteArray image(16, '\0');
    qToLittleEndian<quint32>(version, image.data());
    qToLittleEndian<quint32>(quint32(names.size()), image.data() + 4);
    image += names;
    // No offsets are stored, so sizes and data must follow the order of the names. Entries "a.ini"
    // and "b.bmp" give 14 bytes of names, sizes from byte 30 and data from byte 38.
    for (const TSkinPackEntry &e : entries) {
        char size[4];
        qToLittleEndian<quint32>(quint32(e.second.size()), size);
        image.append(size, 4);
    }
    for (const TSkinPackEntry &e : entries) image += e.second;
    return image;
}

bool PackSkinFolder(const QString &folder, QByteArray &packed, QString &error)
{
    QDir dir(folder);
    if (!dir.exists()) {
        error = folder + QStringLiteral(": no such folder");
        return false;
    }
    QStringList files = dir.entryList(QDir::Files, QDir::Name);
    // The stable form keeps the name order within both groups: a.bmp, main.ini, z.bmp becomes
    // main.ini, a.bmp, z.bmp.
    std::stable_partition(files.begin(), files.end(), [](const QString &f) { return f.endsWith(QLatin1String(".ini"), Qt::CaseInsensitive); });
    if (files.size() > 1001) {
        error = QStringLiteral("%1 files, a container holds at most 1001").arg(files.size());
        return false;
    }
    QList<TSkinPackEntry> entries;
    for (const QString &name : files) {
        QFile f(dir.filePath(name));
        // One unreadable file fails the whole pack, and packed is left as it was.
        if (!f.open(QIODevice::ReadOnly)) {
            error = f.fileName() + QStringLiteral(": ") + f.errorString();
            return false;
        }
        entries.append({name, f.readAll()});
    }
    packed = LzhPack(SkinContainerImage(entries));
    return true;
}
