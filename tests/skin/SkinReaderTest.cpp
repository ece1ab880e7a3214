// Skin containers as the reader takes them: names, sizes and entries, and the refusal of
// anything whose header, names or sizes do not fit the data.
#include "LzhEncode.h"
#include "TestSupport.h"
#include "platform/MessageBox.h"
#include "skin/container/SkinReader.h"

#include <QRandomGenerator>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

// Builds skin containers in memory and checks what TSkinReader accepts, what it hands back and
// what it leaves behind after a refusal. An image is a 16-byte header, a name list, a table of
// 32-bit sizes and then the entries' bytes end to end. SkinContainerImage makes well-formed
// images, RawImage makes ones whose parts may contradict each other. Load passes an image straight
// to LoadImage, while the LoadContainer tests pack it with LzhPack first, so that decoding and the
// reporting of refusals run too. The fixture answers message boxes in place of a user, and the
// tests read them back through TakeShown.
const QString OlderSkin = QStringLiteral("This is Older Skin File\rPlease update to new version !");

// An unpacked image with the name list and size table exactly as given.
QByteArray RawImage(const QByteArray &names, const QList<quint32> &sizes, const QByteArray &data, quint32 version = 20000)
{
    // Only the first eight bytes get values, the version at 0 and the name list's length at 4. The
    // other eight stay zero.
    QByteArray image(16, '\0');
    qToLittleEndian<quint32>(version, image.data());
    qToLittleEndian<quint32>(quint32(names.size()), image.data() + 4);
    image += names;
    // The sizes are not matched against the names or the data, so a caller can declare more or
    // fewer bytes than it supplies.
    for (quint32 s : sizes) {
        char b[4];
        qToLittleEndian<quint32>(s, b);
        image.append(b, 4);
    }
    return image + data;
}

// n entries "e0.bmp", "e1.bmp", ... of one byte size each.
QByteArray ManyNames(int n)
{
    QByteArray names;
    for (int i = 0; i < n; ++i) names += "e" + QByteArray::number(i) + ".bmp\r\n";
    return names;
}

class SkinReaderTest : public ::testing::Test {
protected:
    TempProgramFolder folder;
    void SetUp() override
    {
        // The responder is shared by the whole process. It answers every box at once with 0, so a
        // refusal cannot stop the run, and TearDown must take it out again.
        MsgBox::SetResponder([](const MsgBox::Request &) { return 0; });
        // Drops boxes left over from earlier tests, which would upset the counts below.
        MsgBox::TakeShown();
    }
    void TearDown() override { MsgBox::SetResponder(nullptr); }
    static bool Load(TSkinReader &reader, const QByteArray &image)
    {
        QString error;
        return reader.LoadImage(image, error);
    }
};

} // namespace

TEST_F(SkinReaderTest, EmptyNameListHasNoEntries)
{
    TSkinReader reader;
    ASSERT_TRUE(Load(reader, RawImage("", {}, "")));
    EXPECT_EQ(reader.Count(), 0);
    EXPECT_TRUE(reader.ExtractEntry("skin.ini").isEmpty());
    QString name = "unchanged";
    // A search without a match must leave the caller's name as it was, hence the preset text.
    EXPECT_TRUE(reader.ExtractEntryContaining(".ini", name).isEmpty());
    EXPECT_EQ(name, "unchanged");
}

TEST_F(SkinReaderTest, NameListsSplitAtEveryKindOfBreak)
{
    // The explicit length 20 keeps the bytes after the embedded NUL in the array. The list must
    // still end at that NUL, so c.bmp is not a name. An empty line does count as a name, because
    // dropping it would shift every later name against the size table.
    const struct {
        QByteArray list;
        QStringList names;
    } cases[] = {
        {"a.bmp\r\nb.bmp\r\n", {"a.bmp", "b.bmp"}},
        {"a.bmp\r\nb.bmp", {"a.bmp", "b.bmp"}},
        {"a.bmp\rb.bmp\nc.bmp", {"a.bmp", "b.bmp", "c.bmp"}},
        {"A.BMP\r\n\r\nZ.ini", {"a.bmp", "", "z.ini"}},
        {QByteArray("a.bmp\r\nb.bmp\0c.bmp\r\n", 20), {"a.bmp", "b.bmp"}},
        {"\xC4Xy.bmp", {QString::fromLatin1("\xC4xy.bmp")}}, // only A to Z change
    };
    for (const auto &c : cases) EXPECT_EQ(SkinEntryNames(c.list), c.names) << c.list.toStdString();
}

TEST_F(SkinReaderTest, EntriesAreFoundByNameInAnyCaseAndTheFirstDuplicateWins)
{
    const QList<TSkinPackEntry> entries{{"Skin.INI", "[TitlebarSkin]"}, {"Top.bmp", "TOP"}, {"top.bmp", "second"},
                                        {"other.ini", "later ini"}, {"last.bmp", "LAST"}};
    TSkinReader reader;
    ASSERT_TRUE(Load(reader, SkinContainerImage(entries)));
    EXPECT_EQ(reader.Count(), 5);
    EXPECT_EQ(reader.Names(), QStringList({"skin.ini", "top.bmp", "top.bmp", "other.ini", "last.bmp"}));
    for (const char *asked : {"top.bmp", "TOP.BMP", "tOp.Bmp"}) EXPECT_EQ(reader.ExtractEntry(asked), "TOP") << asked;
    EXPECT_TRUE(reader.ExtractEntry("missing.bmp").isEmpty());

    QString name = "unchanged";
    // Stored names are in lower case and the searched part is compared as given, so ".INI" finds
    // nothing. ExtractEntry, in contrast, takes any case.
    EXPECT_TRUE(reader.ExtractEntryContaining(".INI", name).isEmpty());
    EXPECT_EQ(name, "unchanged");
    // Both skin.ini and other.ini contain ".ini"; the earlier one wins.
    EXPECT_EQ(reader.ExtractEntryContaining(".ini", name), "[TitlebarSkin]");
    EXPECT_EQ(name, "skin.ini");

    // Entry i starts at the sum of the sizes before it; the last ends at the data's end.
    qint64 offset = 0;
    // The sizes are 14, 3, 6, 9 and 4, so the entries start at 0, 14, 17, 23 and 32 and the data
    // ends at 36. This also reaches the second top.bmp, which a lookup by name does not return.
    for (int i = 0; i < reader.Count(); ++i) {
        EXPECT_EQ(reader.Data().mid(offset, reader.Size(i)), entries[i].second) << i;
        offset += reader.Size(i);
    }
    EXPECT_EQ(offset, reader.Data().size());
}

TEST_F(SkinReaderTest, PackedContainerLoadsThroughTheDecoder)
{
    TSkinReader reader;
    ASSERT_TRUE(reader.LoadContainer(LzhPack(SkinContainerImage({{"skin.ini", "x=1"}, {"a.bmp", QByteArray(3000, 'q')}}))));
    EXPECT_EQ(reader.Header()[0], 20000u);
    EXPECT_EQ(reader.ExtractEntry("A.bmp"), QByteArray(3000, 'q'));
    EXPECT_TRUE(MsgBox::TakeShown().isEmpty());
}

TEST_F(SkinReaderTest, ContainersThatDoNotFitTheirDataAreRefusedLikeAnOlderSkin)
{
    const QByteArray manyNames = ManyNames(1002);
    const QList<quint32> manySizes(1002, 0);
    // Each image breaks one rule. "No header" has a valid version, 0x4E20 = 20000, but only 4
    // bytes. Cutting at 18 leaves 2 of the 5 declared name bytes. The sizes 1 and 5 need 6 bytes
    // where 3 exist. 0x80000000 + 0x80000001 is 0x100000001, which in 32 bits wraps to 1 and would
    // seem to fit the single data byte, so the sum needs a wider type.
    const struct {
        const char *what;
        QByteArray image;
    } cases[] = {
        {"version 19999", RawImage("a.bmp", {1}, "x", 19999)},
        {"no header", QByteArray("\x20\x4e\0\0", 4)},
        {"empty", QByteArray()},
        {"name list past the end", RawImage("a.bmp", {1}, "x").left(18)},
        {"1002 entries", RawImage(manyNames, manySizes, "")},
        {"size table cut short", RawImage("a.bmp\r\nb.bmp", {1}, "")},
        {"a size past the data", RawImage("a.bmp\r\nb.bmp", {1, 5}, "xyz")},
        {"huge size", RawImage("a.bmp", {0xFFFFFFFFu}, "x")},
        {"sizes whose sum wraps 32 bits", RawImage("a.bmp\r\nb.bmp", {0x80000000u, 0x80000001u}, "x")},
    };
    for (const auto &c : cases) {
        TSkinReader reader;
        // A good container goes in first, to show that a refusal also drops what was loaded
        // before.
        ASSERT_TRUE(Load(reader, SkinContainerImage({{"old.bmp", "old"}})));
        EXPECT_FALSE(reader.LoadContainer(LzhPack(c.image))) << c.what;
        EXPECT_EQ(reader.Count(), 0) << c.what;
        EXPECT_TRUE(reader.ExtractEntry("old.bmp").isEmpty()) << c.what;
        const auto shown = MsgBox::TakeShown();
        // One box per refusal, counted afresh in each round.
        ASSERT_EQ(shown.size(), 1) << c.what;
        EXPECT_EQ(shown[0].text, OlderSkin);
    }
    EXPECT_TRUE(logHas(folder, "<LoadContainer> skin refused: version 19999"));
    EXPECT_TRUE(logHas(folder, "<LoadContainer> skin refused: 1002 entries"));
}

// Refused quietly (as the program's start asks), a container is logged and dropped the same
// way, without the box.
TEST_F(SkinReaderTest, AQuietRefusalIsLoggedWithoutTheBox)
{
    TSkinReader reader;
    ASSERT_TRUE(Load(reader, SkinContainerImage({{"old.bmp", "old"}})));
    EXPECT_FALSE(reader.LoadContainer(LzhPack(RawImage("a.bmp", {1}, "x", 19999)), TSkinReader::TRefusal::LogOnly));
    EXPECT_EQ(reader.Count(), 0);
    EXPECT_TRUE(MsgBox::TakeShown().isEmpty());
    EXPECT_TRUE(logHas(folder, "<LoadContainer> skin refused: version 19999"));
    // The reader that has just refused a container must still be able to load the next one.
    EXPECT_TRUE(reader.LoadContainer(LzhPack(SkinContainerImage({{"a.bmp", "x"}})), TSkinReader::TRefusal::LogOnly));
    EXPECT_EQ(reader.ExtractEntry("a.bmp"), "x");
}

TEST_F(SkinReaderTest, MostEntriesAndTrailingBytesAreAccepted)
{
    TSkinReader reader;
    // 1001 is the highest accepted count, one below the refused 1002. The sizes add up to 1001, so
    // the five bytes of "spare" belong to no entry.
    ASSERT_TRUE(Load(reader, RawImage(ManyNames(1001), QList<quint32>(1001, 1), QByteArray(1001, 'd') + "spare")));
    EXPECT_EQ(reader.Count(), 1001);
    EXPECT_EQ(reader.ExtractEntry("e1000.bmp"), "d");
    // A name list without a final break still names its last entry.
    ASSERT_TRUE(Load(reader, RawImage("a.bmp\r\nb.ini", {1, 2}, "abc")));
    EXPECT_EQ(reader.ExtractEntry("b.ini"), "bc");
}

TEST_F(SkinReaderTest, SeededFuzzOfContainerImages)
{
    // The fixed seed makes every run damage the same bytes, so a failure can be repeated.
    QRandomGenerator rng(1001);
    const QByteArray base = SkinContainerImage({{"skin.ini", "[Colours]\r\nButtonFace=1,2,3"}, {"a.bmp", QByteArray(300, 'a')},
                                                {"b.bmp", QByteArray(40, 'b')}});
    for (int round = 0; round < 4000; ++round) {
        QByteArray image = base;
        const int flips = 1 + rng.bounded(4);
        for (int i = 0; i < flips; ++i) {
            // Most damage goes to the header, names and size table.
            const int at = rng.bounded(3) ? rng.bounded(60) : rng.bounded(int(image.size()));
            image[at] = char(rng.bounded(256));
        }
        // The upper bound is exclusive, so the + 1 lets the cut keep the full length; 0 leaves an
        // empty image.
        if (round % 5 == 0) image.truncate(rng.bounded(int(image.size()) + 1));
        TSkinReader reader;
        QString error;
        if (!reader.LoadImage(image, error)) {
            EXPECT_EQ(reader.Count(), 0);
            continue;
        }
        // Summed in 64 bits, so that huge damaged sizes cannot wrap and pass the check.
        qint64 total = 0;
        for (int i = 0; i < reader.Count(); ++i) total += reader.Size(i);
        EXPECT_LE(total, reader.Data().size());
        for (const QString &n : reader.Names()) EXPECT_LE(reader.ExtractEntry(n).size(), reader.Data().size());
    }
    // And packed: every damaged stream is refused or loads within its data.
    const QByteArray packed = LzhPack(base);
    for (int round = 0; round < 300; ++round) {
        QByteArray p = packed;
        // The first four bytes stay as packed; the damage falls anywhere from index 4 to the last
        // byte.
        p[4 + rng.bounded(int(p.size() - 4))] = char(rng.bounded(256));
        TSkinReader reader;
        if (reader.LoadContainer(p)) {
            EXPECT_LE(reader.Count(), TSkinReader::MaxEntries);
        }
    }
    // Refusals in the loop above have queued boxes. They are taken here without a check, since
    // their number depends on the damage.
    MsgBox::TakeShown();
}
