#pragma once
// The packed form of a skin: a little-endian u32 unpacked size followed by an LZHUF bit
// stream (LZSS over a 4096-byte ring with adaptive Huffman coding of the symbols).
// This unit decodes; the adaptive tree and the position tables are shared with the
// packing tool, which must walk the same tree in step with the decoder.

#include <QByteArray>
#include <QString>
#include <array>

namespace SkinLzh {

constexpr int RingSize = 4096;                           // N
constexpr int LookAhead = 60;                            // F, the longest match
constexpr int Threshold = 2;                             // matches are longer than this
constexpr int RingStart = RingSize - LookAhead;          // r at the start, 4036
constexpr int CharCount = 256 - Threshold + LookAhead;   // 314 symbols
constexpr int TableSize = CharCount * 2 - 1;             // 627 tree nodes
constexpr int Root = TableSize - 1;                      // 626
constexpr unsigned MaxFreq = 0x8000;
// Built-in skins unpack to a few hundred kilobytes; a declared size beyond this is refused
// before anything is allocated.
constexpr quint32 MaxUnpackedSize = 64u * 1024 * 1024;

// The adaptive Huffman tree of the scheme. Leaves are the nodes whose child entry is
// symbol + TableSize; an internal node's children are son and son + 1.
class THuffTree {
public:
    THuffTree() { Start(); }
    void Start();
    // Counts one more occurrence of the symbol, rebuilding the tree when the root's count
    // reaches MaxFreq and keeping the nodes ordered by count.
    void Update(int symbol);
    int Son(int node) const { return son_[node]; }
    int Parent(int node) const { return prnt_[node]; }
    unsigned Freq(int node) const { return freq_[node]; }

private:
    void Rebuild();
    std::array<unsigned, TableSize + 1> freq_{};
    std::array<int, TableSize + CharCount> prnt_{};
    std::array<int, TableSize> son_{};
};

// The position tables: the first byte read for a match distance gives its upper six bits
// (DecodeCode) and the total number of bits of the position code less six (DecodeLen).
int DecodeCode(int firstByte);
int DecodeLen(int firstByte);
// For packing: the number of bits that carry upper six bits u, and those bits left-aligned
// in a byte.
int EncodeLen(int upper);
int EncodeCode(int upper);

// Decodes exactly size bytes from in. False, with the reason, when the stream runs out
// before size bytes were produced (the output then holds what was decoded so far).
bool LzhDecode(const QByteArray &in, qsizetype offset, quint32 size, QByteArray &out, QString &error);

// Reads the size field and decodes the rest. A packed block shorter than the size field
// unpacks to nothing (true, empty output); a size above MaxUnpackedSize, or above what
// the stream could possibly hold, is refused without decoding.
bool UnpackContainer(const QByteArray &packed, QByteArray &out, QString &error);

} // namespace SkinLzh
