/*
 * Unpacks an LZHUF stream. UnpackContainer checks the declared size and passes the rest to
 * LzhDecode, which walks the adaptive tree from Root to a leaf, one bit per step, and then updates
 * the tree, so each code depends on the symbols before it. Symbols below 256 are literal bytes;
 * the others give a match length and are followed by a position, decoded with the fixed tables.
 * Output bytes also go into the ring, which later matches copy from.
 */
#include "skin/container/Lzh.h"

#include <QtEndian>
#include <algorithm>
#include <memory>
#include <new>

namespace SkinLzh {

// Gives each symbol a count of 1: nodes 0 to 313 are the leaves, 314 to 626 the joined nodes. Node
// 314 joins leaves 0 and 1 with count 2, and the root ends with 314.
void THuffTree::Start()
{
    for (int i = 0; i < CharCount; ++i) {
        freq_[i] = 1;
        son_[i] = i + TableSize;
        prnt_[i + TableSize] = i;
    }
    for (int i = 0, j = CharCount; j <= Root; i += 2, ++j) {
        freq_[j] = freq_[i] + freq_[i + 1];
        son_[j] = i;
        prnt_[i] = prnt_[i + 1] = j;
    }
    freq_[TableSize] = 0xFFFF; // sentinel: no count ever passes it
    // Parent 0 marks the root and is what ends the climb in Update.
    prnt_[Root] = 0;
}

// Keeps the leaves in their present order, so the halved counts are still sorted, then builds the
// internal nodes anew above them.
void THuffTree::Rebuild()
{
    // Gather the leaves at the front with halved counts.
    int j = 0;
    for (int i = 0; i < TableSize; ++i) {
        if (son_[i] >= TableSize) {
            // Rounding up keeps a count from reaching zero: 1 stays 1 and 5 becomes 3.
            freq_[j] = (freq_[i] + 1) / 2;
            son_[j] = son_[i];
            ++j;
        }
    }
    // Join them pairwise, each new node placed where its count keeps the order.
    for (int i = 0, node = CharCount; node < TableSize; i += 2, ++node) {
        const unsigned f = freq_[i] + freq_[i + 1];
        // The sum is at least freq_[i + 1], so the search stops there at the latest and k ends
        // above both children. Shifting the nodes from k upwards therefore leaves the child
        // indices already stored valid.
        int k = node - 1;
        while (f < freq_[k]) --k;
        ++k;
        std::copy_backward(freq_.begin() + k, freq_.begin() + node, freq_.begin() + node + 1);
        freq_[k] = f;
        std::copy_backward(son_.begin() + k, son_.begin() + node, son_.begin() + node + 1);
        son_[k] = i;
    }
    for (int i = 0; i < TableSize; ++i) {
        const int k = son_[i];
        if (k >= TableSize) prnt_[k] = i;
        else prnt_[k] = prnt_[k + 1] = i;
    }
}

// Climbs from the symbol's leaf to the root. A node whose new count passes its neighbour's changes
// places with the last node of a smaller count, which keeps the order. In a fresh tree, symbol 0
// rises to 2 and moves from node 0 to node 313, and the climb goes on from there to parent 470.
void THuffTree::Update(int symbol)
{
    if (freq_[Root] == MaxFreq) Rebuild();
    int c = prnt_[symbol + TableSize];
    do {
        const unsigned k = ++freq_[c];
        if (k > freq_[c + 1]) {
            int l = c + 1;
            while (k > freq_[++l]) {}
            --l;
            freq_[c] = freq_[l];
            freq_[l] = k;
            const int i = son_[c];
            // The moved subtrees need their parent links corrected; a leaf has one link, an
            // internal node's child pair has two.
            prnt_[i] = l;
            if (i < TableSize) prnt_[i + 1] = l;
            const int j = son_[l];
            son_[l] = i;
            prnt_[j] = c;
            if (j < TableSize) prnt_[j + 1] = c;
            son_[c] = j;
            c = l;
        }
    } while ((c = prnt_[c]) != 0);
}

namespace {

// Byte ranges of the first position byte: how many first-byte values share one upper
// six-bit code, and the bit length of the whole position code less six.
struct TLzhCodeBand {
    int firstByteCount;
    int bytesPerCode;
    int length;
};
// The first counts add up to 256 byte values and the quotients to 64 codes, so both tables are
// filled completely.
constexpr TLzhCodeBand LzhCodeBands[] = {{32, 32, 3}, {48, 16, 4}, {64, 8, 5}, {48, 4, 6}, {48, 2, 7}, {16, 1, 8}};

struct TLzhPositionTables {
    std::array<quint8, 256> dCode{}, dLen{};
    std::array<quint8, 64> pCode{}, pLen{};
    TLzhPositionTables()
    {
        int byte = 0, code = 0;
        for (const TLzhCodeBand &band : LzhCodeBands) {
            for (int n = 0; n < band.firstByteCount; ++n, ++byte) {
                dCode[byte] = quint8(code + n / band.bytesPerCode);
                dLen[byte] = quint8(band.length);
            }
            for (int n = 0; n < band.firstByteCount / band.bytesPerCode; ++n, ++code) {
                // byte already stands past the band here, hence the subtraction. In the second
                // band it is 80, so code 2 (n = 1) gets 80 - 48 + 16 = 48, with length 4.
                pCode[code] = quint8(byte - band.firstByteCount + n * band.bytesPerCode);
                pLen[code] = quint8(band.length);
            }
        }
    }
};

const TLzhPositionTables &LzhTables()
{
    static const TLzhPositionTables tables;
    return tables;
}

// Reads the stream most significant bit first and knows when it has run dry.
class TLzhBitReader {
public:
    // Keeps a bare pointer into the array, which must outlive the reader; offset must lie within
    // it.
    TLzhBitReader(const QByteArray &in, qsizetype offset)
        : data_(reinterpret_cast<const quint8 *>(in.constData()) + offset), bits_((in.size() - offset) * 8) {}
    bool Bit(int &bit)
    {
        if (pos_ >= bits_) return false;
        bit = (data_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1;
        ++pos_;
        return true;
    }
    bool Bits(int count, int &value)
    {
        value = 0;
        for (int i = 0; i < count; ++i) {
            int b;
            if (!Bit(b)) return false;
            value = (value << 1) | b;
        }
        return true;
    }

private:
    const quint8 *data_;
    qint64 bits_;
    qint64 pos_ = 0;
};

} // namespace

int DecodeCode(int firstByte) { return LzhTables().dCode[firstByte & 0xFF]; }
int DecodeLen(int firstByte) { return LzhTables().dLen[firstByte & 0xFF]; }
int EncodeLen(int upper) { return LzhTables().pLen[upper & 0x3F]; }
int EncodeCode(int upper) { return LzhTables().pCode[upper & 0x3F]; }

bool LzhDecode(const QByteArray &in, qsizetype offset, quint32 size, QByteArray &out, QString &error)
{
    out.clear();
    // A bad offset becomes an empty stream, which then fails as truncated unless size is 0.
    if (offset < 0 || offset > in.size()) offset = in.size();
    std::unique_ptr<THuffTree> tree;
    std::unique_ptr<std::array<quint8, RingSize>> ring;
    try {
        tree = std::make_unique<THuffTree>();
        ring = std::make_unique<std::array<quint8, RingSize>>();
        out.reserve(qsizetype(std::min(size, MaxUnpackedSize)));
    } catch (const std::bad_alloc &) {
        error = QStringLiteral("LZH : Cannot get memory for dictionary tables");
        return false;
    }
    // Matches may reach back before the first output byte, so the ring's starting contents are
    // part of the format.
    std::fill(ring->begin(), ring->begin() + RingStart, quint8(0x20));
    std::fill(ring->begin() + RingStart, ring->end(), quint8(0));
    int r = RingStart;
    TLzhBitReader bits(in, offset);
    const auto truncated = [&] {
        error = QStringLiteral("LZH : packed data ends after %1 of %2 bytes").arg(out.size()).arg(size);
        return false;
    };
    while (quint32(out.size()) < size) {
        int c = tree->Son(Root);
        while (c < TableSize) {
            int b;
            if (!bits.Bit(b)) return truncated();
            c = tree->Son(c + b);
        }
        c -= TableSize;
        tree->Update(c);
        if (c < 256) {
            out.append(char(c));
            (*ring)[r] = quint8(c);
            r = (r + 1) & (RingSize - 1);
            continue;
        }
        int first;
        if (!bits.Bits(8, first)) return truncated();
        int low;
        if (!bits.Bits(DecodeLen(first) - 2, low)) return truncated();
        const int extra = DecodeLen(first) - 2;
        // For first = 50 the code is 2 and the length 4, so two more bits are read. If they are
        // 01, (50 << 2) | 1 is 201, its low six bits are 9, and the position is 2 * 64 + 9 = 137.
        const int position = (DecodeCode(first) << 6) | (((first << extra) | low) & 0x3F);
        // Position 0 is the byte written last; the mask wraps a negative index to the ring's end.
        int source = (r - position - 1) & (RingSize - 1);
        // Symbol 256 gives length 3 and symbol 313 gives 60.
        const int length = c - 255 + Threshold;
        // A well-formed stream ends on the declared size; a match running past it is cut
        // there rather than written beyond.
        for (int k = 0; k < length && quint32(out.size()) < size; ++k) {
            // Copying byte by byte lets a match overlap its own output: position 0 with length 5
            // repeats the last byte five times.
            const quint8 byte = (*ring)[source];
            source = (source + 1) & (RingSize - 1);
            out.append(char(byte));
            (*ring)[r] = byte;
            r = (r + 1) & (RingSize - 1);
        }
    }
    return true;
}

bool UnpackContainer(const QByteArray &packed, QByteArray &out, QString &error)
{
    out.clear();
    if (packed.size() < 4) return true;
    const quint32 size = qFromLittleEndian<quint32>(packed.constData());
    // Six payload bytes, for example, allow a declared size of up to 6 * 8 * 60 = 2880.
    const qint64 payload = packed.size() - 4;
    // No code is shorter than one bit and none yields more than one match of LookAhead
    // bytes per ten bits, so more than this cannot come out of the stream.
    if (size > MaxUnpackedSize || qint64(size) > payload * 8 * LookAhead) {
        error = QStringLiteral("LZH : declared size %1 does not fit %2 packed bytes").arg(size).arg(payload);
        return false;
    }
    return LzhDecode(packed, 4, size, out, error);
}

} // namespace SkinLzh
