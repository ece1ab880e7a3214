// The skin description's INI reader and colour texts: line keeping, key look-up, integer and
// colour conversion, odd encodings, and a seeded fuzz run over both.
#include "TestSupport.h"
#include "skin/data/QuickIni.h"
#include "skin/data/SkinDescription.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

TQuickIni QuickIniOf(const QByteArray &text)
{
    TQuickIni ini;
    ini.LoadFromText(text);
    return ini;
}

} // namespace

TEST(QuickIni, KeepsTrimmedLinesWithoutCommentsAndIndexesHeaders)
{
    // The text mixes CRLF, lone CR and lone LF line ends, and its last line holds only control
    // characters, which counts as blank.
    const TQuickIni ini = QuickIniOf("; skin\r\n  [One]  \r\n\r\n\ta = 1 \r\n;b=2\r[Two]\nc=3\n\x01\x02\n");
    EXPECT_EQ(ini.Lines(), (QStringList{"[One]", "a = 1", "[Two]", "c=3"}));
    ASSERT_EQ(ini.Sections().size(), 2);
    EXPECT_EQ(ini.Sections()[1].line, "[Two]");
    EXPECT_EQ(ini.Sections()[1].index, 2);
    EXPECT_EQ(ini.ReadSectionNames(), (QStringList{"One", "Two"}));
    EXPECT_EQ(ini.SectionIndex("two"), 2);
    EXPECT_EQ(ini.SectionIndex("Three"), -1);
}

TEST(QuickIni, FirstLineOfAKeyCountsEvenWhenEmpty)
{
    // An empty first value gives the default and still hides the later line, so "Style=" followed
    // by "Style=5" does not read as 5.
    const struct {
        QByteArray text;
        QString value;
    } cases[] = {
        {"[S]\r\nStyle=\r\nStyle=5\r\n", "def"},
        {"[S]\r\nStyle=3\r\nstyle=5\r\n", "3"},
        {"[S]\r\n STYLE = 7 \r\n", "7"},
        {"[S]\r\nOther=1\r\n[T]\r\nStyle=4\r\n", "def"},  // the walk stops at the next header
        {"[s]\r\nStyle=1\r\n[S]\r\nStyle=2\r\n", "1"},     // the first of equal headers wins
        {"[S]\r\nStyle\r\nStyle=6\r\n", "6"},              // a line without "=" has no key
        {"[S]\r\nStyle=a=b\r\n", "a=b"},
        {"", "def"},
    };
    for (const auto &c : cases) EXPECT_EQ(QuickIniOf(c.text).ReadString("S", "Style", "def"), c.value) << c.text.toStdString();
}

TEST(QuickIni, IntegersReadDecimalAndBothHexForms)
{
    // Hexadecimal covers the full 32 bits, so $FFFFFFFF wraps to -1, while $1FFFFFFFF needs a 33rd
    // bit and gives the default 99. Decimal must fit a signed 32-bit number, and one stray
    // character spoils the whole value.
    const struct {
        const char *value;
        qint32 expected;
    } cases[] = {
        {"0x10", 16}, {"$10", 16}, {"0X1f", 31}, {"-5", -5}, {"+7", 7}, {"$FFFFFFFF", -1}, {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1}, {"abc", 99}, {"0x", 99}, {"$", 99}, {"12abc", 99}, {"2147483648", 99},
        {"99999999999999999999", 99}, {"$1FFFFFFFF", 99}, {"1.5", 99}, {"0xZZ", 99}, {"", 99},
    };
    for (const auto &c : cases) {
        const TQuickIni ini = QuickIniOf(QByteArray("[S]\r\nStyle=") + c.value + "\r\n");
        EXPECT_EQ(ini.ReadInteger("S", "Style", 99), c.expected) << c.value;
    }
    // A missing key returns the caller's default as it is, negative values included.
    EXPECT_EQ(QuickIniOf("[S]\r\n").ReadInteger("S", "Style", -1), -1);
}

TEST(QuickIni, OddEncodingsAndZeroBytes)
{
    const QString name = QStringLiteral("Blå Ström");
    EXPECT_EQ(QuickIniOf("\xEF\xBB\xBF[TitlebarSkin]\r\nSkinName=" + name.toUtf8()).ReadString("TitlebarSkin", "SkinName", ""), name);
    // In Latin-1 these letters are single bytes that do not form valid UTF-8, so the reader has to
    // fall back to the other encoding when no byte order mark is given.
    EXPECT_EQ(QuickIniOf("[TitlebarSkin]\r\nSkinName=" + name.toLatin1()).ReadString("TitlebarSkin", "SkinName", ""), name);
    const QString text = "[TitlebarSkin]\r\nSkinName=" + name;
    for (bool big : {false, true}) {
        const QByteArray bom = big ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE");
        EXPECT_EQ(QuickIniOf(bom + Utf16Bytes(text, big)).ReadString("TitlebarSkin", "SkinName", ""), name);
    }
    // The length 16 is given so that the zero byte and "B=2" after it reach the reader: 5 bytes of
    // header, 5 of the first key, 1 zero and 5 more. The text ends at the zero.
    EXPECT_EQ(QuickIniOf(QByteArray("[S]\r\nA=1\r\n\0B=2\r\n", 16)).Lines(), (QStringList{"[S]", "A=1"}));
}

TEST(QuickIni, StreamsAreReadFromTheirPosition)
{
    QByteArray text = "[Old]\r\nA=1\r\n[New]\r\nB=2\r\n";
    QBuffer stream(&text);
    stream.open(QIODevice::ReadOnly);
    // The stream is left in the middle, so [Old] lies before the read position and must not show
    // up.
    stream.seek(text.indexOf("[New]"));
    TQuickIni ini;
    ini.LoadFromStream(&stream);
    EXPECT_EQ(ini.ReadSectionNames(), QStringList{"New"});
    // A null stream leaves the lines read before untouched; it does not clear them.
    ini.LoadFromStream(nullptr);
    EXPECT_EQ(ini.Lines(), (QStringList{"[New]", "B=2"}));
}

TEST(QuickIni, OversizedTextIsCut)
{
    QByteArray text = "[S]\r\nA=1\r\n";
    // The ten bytes in front of the filler keep A inside the limit, while the filler alone is as
    // long as the limit and so pushes B past it.
    text += QByteArray(TQuickIni::MaxTextBytes, 'x');
    text += "\r\nB=2\r\n";
    const TQuickIni ini = QuickIniOf(text);
    EXPECT_EQ(ini.ReadString("S", "A", ""), "1");
    EXPECT_EQ(ini.ReadString("S", "B", "none"), "none");
}

TEST(SkinColours, TextsGiveRedGreenBlue)
{
    // Red is the lowest byte: 216, 208, 200 gives 0xC8D0D8. The first two numbers count only when
    // a separator follows, so "255" gives 0 and "10 20" gives 10, but the third may end the text.
    // Parts wrap modulo 256: 300 becomes 44.
    const struct {
        const char *text;
        TSkinColour colour;
    } cases[] = {
        {"255", 0},
        {"255,", 0x0000FF},
        {"10 20", 10},
        {"1 2 3 4", 0x030201},
        {"216 208 200", 0xC8D0D8},
        {"216,208,200", 0xC8D0D8},
        {"216;208;200", 0xC8D0D8},
        {" 216 , 208 , 200 ", 0xC8D0D8},
        {"300,", 44},
        {"clRed", 0},
        {"", 0},
    };
    for (const auto &c : cases) EXPECT_EQ(ParseColour(c.text), c.colour) << c.text;
    // A run too long for any integer is still taken modulo 256.
    quint32 mod = 0;
    // Reducing after each digit gives the same remainder as the full number would, without ever
    // holding that number.
    for (char ch : QByteArray("99999999999999999999999")) mod = (mod * 10 + quint32(ch - '0')) % 256;
    EXPECT_EQ(ParseColour("99999999999999999999999,"), mod);
    // The default is used for an empty text only; other text goes through the parser.
    EXPECT_EQ(ReadColour("", 0x8000000F), 0x8000000Fu);
    EXPECT_EQ(ReadColour("1,2,3", 0x8000000F), 0x030201u);
}

// Random and mutated descriptions: every look-up answers and nothing runs past a buffer
// (the sanitizers watch).
TEST(QuickIni, SeededFuzz)
{
    // The fixed seed repeats the same rounds on every run, so a failure can be replayed.
    QRandomGenerator rng(6901);
    const QByteArray seed = "[Personality]\r\nTop=top.bmp\r\nTopFrame=2\r\n[Colours]\r\nButtonFace=1,2,3\r\n"
                            "[Button.Close]\r\nAction=0\r\nframe=0x4\r\n[Progress]\r\nTile=$2\r\n";
    const QStringList sections{"Personality", "Colours", "Button.Close", "Progress", "", "["};
    const QStringList keys{"Top", "TopFrame", "ButtonFace", "Action", "frame", "Tile", "", "="};
    for (int round = 0; round < 3000; ++round) {
        QByteArray text = seed;
        const int edits = int(rng.bounded(1, 24));
        for (int e = 0; e < edits; ++e) {
            // bounded() needs a limit above zero, and the removals can empty the text, hence the
            // test for that here and before the overwrite.
            const int at = text.isEmpty() ? 0 : int(rng.bounded(text.size()));
            switch (rng.bounded(4)) {
            case 0: if (!text.isEmpty()) text[at] = char(rng.bounded(256)); break;
            case 1: text.insert(at, char(rng.bounded(256))); break;
            case 2: text.remove(at, int(rng.bounded(8))); break;
            default: text.insert(at, "\r\n[=]$0x;\0"[rng.bounded(9)]); break;
            }
        }
        // Every seventh round throws the mutated text away for up to 199 bytes of pure noise,
        // which reaches inputs that small edits to a sound description would not.
        if (round % 7 == 0) {
            text.resize(int(rng.bounded(200)));
            for (char &ch : text) ch = char(rng.bounded(256));
        }
        const TQuickIni ini = QuickIniOf(text);
        // The lists include empty names, "[" and "=", so look-ups are also made with names that
        // are themselves INI syntax.
        for (const QString &s : sections)
            for (const QString &k : keys) {
                (void)ini.ReadString(s, k, "d");
                (void)ini.ReadInteger(s, k, 7);
                (void)ReadColour(ini.ReadString(s, k, QString()), 1);
            }
        (void)ini.ReadSectionNames();
        (void)ParseColour(QString::fromLatin1(text));
    }
}
