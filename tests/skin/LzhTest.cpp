// The LZHUF stream of skin containers: packing and unpacking give back every byte, and a
// damaged stream ends in an error rather than outside its buffers.
#include "LzhEncode.h"
#include "skin/container/Lzh.h"

#include <QRandomGenerator>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

QByteArray RandomBytes(quint32 seed, int n, int alphabet = 256)
{
    QRandomGenerator rng(seed);
    QByteArray out(n, '\0');
    for (char &c : out) c = char(rng.bounded(alphabet));
    return out;
}

QByteArray Unpack(const QByteArray &packed, bool *ok = nullptr)
{
    QByteArray out;
    QString error;
    const bool good = SkinLzh::UnpackContainer(packed, out, error);
    if (ok) *ok = good;
    return out;
}

} // namespace

TEST(SkinLzh, PackedDataUnpacksExactly)
{
    QByteArray pattern;
    for (int i = 0; i < 8000; ++i) pattern += QByteArray::number(i % 977) + (i % 7 ? " " : "\r\n");
    QByteArray allBytes;
    for (int i = 0; i < 256; ++i) allBytes.append(char(i));
    const struct {
        const char *what;
        QByteArray plain;
    } cases[] = {
        {"empty", QByteArray()},
        {"one byte", QByteArray("x")},
        {"all byte values", allBytes},
        {"a long run", QByteArray(70000, 'a')},
        {"text with far repeats", pattern},
        {"random bytes (past 32768 symbols the tree is rebuilt)", RandomBytes(7, 50000)},
        {"few symbols", RandomBytes(8, 30000, 3)},
        {"blanks and zeros", QByteArray(5000, ' ') + QByteArray(5000, '\0') + QByteArray(5000, ' ')},
    };
    for (const auto &c : cases) {
        const QByteArray packed = LzhPack(c.plain);
        bool ok = false;
        EXPECT_EQ(Unpack(packed, &ok), c.plain) << c.what;
        EXPECT_TRUE(ok) << c.what;
        EXPECT_EQ(qFromLittleEndian<quint32>(packed.constData()), quint32(c.plain.size())) << c.what;
    }
}

TEST(SkinLzh, LeadingBlanksComeFromThePrefilledRing)
{
    // Sixty blanks are one match into the ring's blank fill: a handful of bits, where
    // sixty literals would need at least sixty bytes.
    const QByteArray plain = QByteArray(60, ' ') + "skin";
    const QByteArray packed = LzhPack(plain);
    EXPECT_LT(packed.size(), 4 + 12);
    EXPECT_EQ(Unpack(packed), plain);

    // The decoder alone: the symbol of a three-byte match at distance 0 in the fresh tree,
    // then position code 0, gives three blanks although no byte was output before it.
    SkinLzh::THuffTree tree;
    QString bits;
    for (int node = tree.Parent(256 + SkinLzh::TableSize); node != SkinLzh::Root; node = tree.Parent(node))
        bits.prepend(QLatin1Char(node & 1 ? '1' : '0'));
    bits += QStringLiteral("000000000"); // position 0: code byte 0x00 and one more bit
    while (bits.size() % 8) bits += QLatin1Char('0');
    QByteArray stream(4, '\0');
    qToLittleEndian<quint32>(3, stream.data());
    for (int i = 0; i < bits.size(); i += 8) stream.append(char(bits.mid(i, 8).toInt(nullptr, 2)));
    bool ok = false;
    EXPECT_EQ(Unpack(stream, &ok), QByteArray("   "));
    EXPECT_TRUE(ok);
}

TEST(SkinLzh, TruncatedStreamEndsWithAnError)
{
    const QByteArray plain = RandomBytes(11, 3000, 16);
    const QByteArray packed = LzhPack(plain);
    // Every cut near either end, and a spread in between.
    QList<qsizetype> cuts;
    for (qsizetype cut = 4; cut < packed.size(); ++cut)
        if (cut < 40 || cut > packed.size() - 40 || cut % 37 == 0) cuts.append(cut);
    for (qsizetype cut : cuts) {
        QByteArray out;
        QString error;
        EXPECT_FALSE(SkinLzh::UnpackContainer(packed.left(cut), out, error)) << cut;
        EXPECT_LE(out.size(), plain.size());
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(SkinLzh, SizesTheStreamCannotHoldAreRefusedBeforeDecoding)
{
    const struct {
        quint32 size;
        int payload;
        bool ok;
    } cases[] = {
        {0xFFFFFFFFu, 1000, false},                 // huge
        {SkinLzh::MaxUnpackedSize + 1, 10000000, false}, // above the cap
        {481, 1, false},                            // more than one byte of bits can carry
        {0, 0, true},                               // nothing to decode
    };
    for (const auto &c : cases) {
        QByteArray packed(4, '\0');
        qToLittleEndian<quint32>(c.size, packed.data());
        packed += QByteArray(c.payload, '\xAA');
        QByteArray out;
        QString error;
        EXPECT_EQ(SkinLzh::UnpackContainer(packed, out, error), c.ok) << c.size;
        EXPECT_LE(out.size(), qsizetype(c.size));
    }
    // Shorter than its size field: unpacks to nothing.
    QByteArray out("x");
    QString error;
    EXPECT_TRUE(SkinLzh::UnpackContainer(QByteArray("\x01\x02", 2), out, error));
    EXPECT_TRUE(out.isEmpty());
}

TEST(SkinLzh, SeededFuzzNeverLeavesItsBuffers)
{
    QRandomGenerator rng(20000);
    const QByteArray base = LzhPack(RandomBytes(3, 1500, 40) + QByteArray(500, 'k'));
    for (int round = 0; round < 1200; ++round) {
        QByteArray packed = base;
        switch (round % 4) {
        case 0: // flipped bytes
            for (int i = 0, n = 1 + rng.bounded(6); i < n; ++i) packed[4 + rng.bounded(int(packed.size() - 4))] = char(rng.bounded(256));
            break;
        case 1: // cut short
            packed.truncate(rng.bounded(int(packed.size())));
            break;
        case 2: // another declared size
            qToLittleEndian<quint32>(rng.generate() % 20000, packed.data());
            break;
        default: // noise
            packed = RandomBytes(rng.generate(), rng.bounded(300));
            break;
        }
        QByteArray out;
        QString error;
        const bool ok = SkinLzh::UnpackContainer(packed, out, error);
        if (packed.size() >= 4) {
            const quint32 size = qFromLittleEndian<quint32>(packed.constData());
            EXPECT_LE(quint32(out.size()), size);
            if (ok) {
                EXPECT_EQ(quint32(out.size()), size);
            }
        }
        if (!ok) {
            EXPECT_FALSE(error.isEmpty());
        }
    }
}
