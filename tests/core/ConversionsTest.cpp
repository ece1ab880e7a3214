/*
 * Pins down the small text conversions that other code leans on: device addresses, packed card
 * numbers, week and timer dates, hex and colour texts, digests, and fields cut from link data. The
 * functions are called directly with fixed inputs, and the expected values mark the edges of what
 * each accepts. How bad input is answered differs from one to the next: an exception, an empty or
 * unchanged text, a default, or false. Cases that look for a log line use ProgramFolderTest, whose
 * folder holds the log.
 */
#include "core/Conversions.h"

#include "TestSupport.h"

#include <QCryptographicHash>

namespace {


TEST(IPTexts, DottedAndTwelveDigitFormsConvertBothWays)
{
    // Each part is padded to three digits, so 0 and 5 become 000 and 005; the way back drops those
    // zeros again.
    EXPECT_EQ(IPToDigits(QStringLiteral("192.168.0.5")), QStringLiteral("192168000005"));
    EXPECT_EQ(IPToDigits(QStringLiteral("10.1.22.255")), QStringLiteral("010001022255"));
    EXPECT_EQ(DigitsToIP(QStringLiteral("192168000005")), QStringLiteral("192.168.0.5"));
    EXPECT_EQ(DigitsToIP(QStringLiteral("010001022255")), QStringLiteral("10.1.22.255"));
    EXPECT_EQ(StripIPZ(QStringLiteral("192.168.000.005")), QStringLiteral("192.168.0.5"));
}

TEST(IPTexts, ShortTextsAndLeadingBlanksGiveNoAddress)
{
    EXPECT_EQ(DigitsToIP(QString()), QString());
    // Eleven digits cannot be split into four groups of three, so the answer is empty and not a
    // guess.
    EXPECT_EQ(DigitsToIP(QStringLiteral("19216800000")), QString());
    // Twelve characters long, but only eleven once trimmed.
    EXPECT_EQ(DigitsToIP(QStringLiteral("   19216800000")), QString());
}

TEST(IPTexts, NonNumericPartsRaiseToTheCaller)
{
    EXPECT_THROW(IPToDigits(QStringLiteral("192.x.0.5")), EConvertError);
    // An empty part between two dots is no number either and raises the same exception as a
    // letter.
    EXPECT_THROW(IPToDigits(QStringLiteral("192..0.5")), EConvertError);
    EXPECT_THROW(DigitsToIP(QStringLiteral("192ABC000005")), EConvertError);
}

TEST_F(ProgramFolderTest, StripIPZLogsAndGivesEmptyOnBadGroup)
{
    // Unlike the two conversions above, StripIPZ lets no exception out: a bad group or too few
    // groups give an empty text, with a line in the log.
    EXPECT_EQ(StripIPZ(QStringLiteral("192.1x8.000.005")), QString());
    EXPECT_EQ(StripIPZ(QStringLiteral("192.168")), QString());
    EXPECT_TRUE(logHas(folder, QStringLiteral("<StripIPZ>")));
}

TEST(GTKSplitter, PiecesAreAppendedAndCounted)
{
    struct Case {
        const char *text;
        QStringList before;
        QStringList after;
    };
    // The list is added to, not cleared, and the result is the size of the whole list: three
    // pieces behind "x" and "y" return 5. A separator ends a piece and opens none, so "a,,b," has
    // three pieces and "," has one empty one.
    const Case cases[] = {
        {"a,,b,", {}, {"a", "", "b"}},
        {"a,,b,", {"x", "y"}, {"x", "y", "a", "", "b"}},
        {"abc", {}, {"abc"}},
        {"", {}, {}},
        {",", {}, {""}},
        {",a", {}, {"", "a"}},
        {"a,b,,", {}, {"a", "b", ""}},
    };
    for (const Case &c : cases) {
        QStringList list = c.before;
        EXPECT_EQ(GTK(QString::fromLatin1(c.text), &list, QLatin1Char(',')), c.after.size()) << c.text;
        EXPECT_EQ(list, c.after) << c.text;
    }
    // Without a list there is nowhere to put the pieces, and the count is 0.
    EXPECT_EQ(GTK(QStringLiteral("a,b"), nullptr, QLatin1Char(',')), 0);
}

TEST(PackedCardNumber, LargestNumberPacksToSAndFive7F)
{
    // The number is 2 to the power 32 less one, so all 32 bits are set. The first character takes
    // the top two, making 0x70 + 3 = "s", and the other thirty fill five characters with six bits
    // each.
    const QString packed = Conv10to6(QStringLiteral("4294967295"));
    EXPECT_EQ(packed, QStringLiteral("s") + QString(5, QChar(0x7F)));
    EXPECT_EQ(Conv6to10(packed), QStringLiteral("4294967295"));
}

TEST(PackedCardNumber, RoundTripsAcrossTheRange)
{
    // 1073741823 is the last number that fits the lower thirty bits, and 1073741824 the first to
    // need the leading character; 3000000000 holds 2 in those top bits. Leading zeros must
    // survive, so the way back gives ten digits.
    for (const char *digits : {"0000000000", "0000000001", "0012345678", "1073741823", "1073741824", "3000000000"}) {
        const QString ten = QString::fromLatin1(digits);
        const QString six = Conv10to6(ten);
        ASSERT_EQ(six.size(), 6) << digits;
        EXPECT_GE(six[0].unicode(), 0x70);
        EXPECT_LE(six[0].unicode(), 0x73);
        EXPECT_EQ(Conv6to10(six), ten) << digits;
    }
    // Larger numbers keep their low 32 bits.
    EXPECT_EQ(Conv6to10(Conv10to6(QStringLiteral("4294967296"))), QStringLiteral("0000000000"));
}

TEST_F(ProgramFolderTest, PackedCardNumberLeavesOtherTextsAlone)
{
    // Six characters alone do not make a packed number: this text lacks a lead from "p" to "s",
    // and the next has the lead but is too short. Both come back unchanged, so plain numbers can
    // go through the same call.
    EXPECT_EQ(Conv6to10(QStringLiteral("123456")), QStringLiteral("123456"));
    EXPECT_EQ(Conv6to10(QStringLiteral("pABC")), QStringLiteral("pABC"));
    EXPECT_EQ(Conv10to6(QStringLiteral("12345")), QStringLiteral("12345"));
    // Ten characters long, but not a number, so it is handed back as it came.
    EXPECT_EQ(Conv10to6(QStringLiteral("12345ABCDE")), QStringLiteral("12345ABCDE"));
    EXPECT_TRUE(logHas(folder, QStringLiteral("<Conv10to6>")));
}

TEST(YMWeekDates, SundaysOfMarch2006)
{
    QDate d;
    // The arguments are year, month, which one in the month, and the weekday counted from Sunday =
    // 1. The Sundays of March 2006 are the 5th, 12th, 19th and 26th.
    EXPECT_TRUE(YMWeek(2006, 3, 4, 1, d));
    EXPECT_EQ(d, QDate(2006, 3, 26));
    EXPECT_TRUE(YMWeek(2006, 3, 1, 1, d));
    EXPECT_EQ(d, QDate(2006, 3, 5));
    // There is no fifth Sunday. The answer is false, yet the date is still set, to the day a week
    // after the fourth, so a caller must look at the result before using it.
    EXPECT_FALSE(YMWeek(2006, 3, 5, 1, d));
    EXPECT_EQ(d, QDate(2006, 4, 2));
    // 1 March 2006 was a Wednesday: the first Wednesday is the 1st, the first Saturday the 4th.
    EXPECT_TRUE(YMWeek(2006, 3, 1, 4, d));
    EXPECT_EQ(d, QDate(2006, 3, 1));
    EXPECT_TRUE(YMWeek(2006, 3, 1, 7, d));
    EXPECT_EQ(d, QDate(2006, 3, 4));
}

TEST_F(ProgramFolderTest, YMWeekRefusesInvalidMonth)
{
    QDate d;
    EXPECT_FALSE(YMWeek(2006, 13, 1, 1, d));
    EXPECT_FALSE(YMWeek(2006, 0, 1, 1, d));
    EXPECT_FALSE(YMWeek(0, 3, 1, 1, d));
    EXPECT_FALSE(YMWeek(-1, 3, 1, 1, d));
    EXPECT_FALSE(YMWeek(10000, 3, 1, 1, d));
    // The year 9999 is the last one accepted, as 10000 is refused above.
    EXPECT_TRUE(YMWeek(9999, 3, 1, 1, d));
    EXPECT_TRUE(logHas(folder, QStringLiteral("<YMWeek..>")));
}

TEST(DateTexts, YmdHmToDateTime)
{
    EXPECT_EQ(YmdHmToDateTime(QStringLiteral("20240229"), QStringLiteral("2359")), QDateTime(QDate(2024, 2, 29), QTime(23, 59)));
    // Four characters of the time are read and the rest is ignored.
    EXPECT_EQ(YmdHmToDateTime(QStringLiteral("20240229"), QStringLiteral("0705xx")), QDateTime(QDate(2024, 2, 29), QTime(7, 5)));
    // Days that do not exist, short dates, minute 60 and a letter among the digits give an invalid
    // value rather than an exception, so callers test isValid().
    EXPECT_FALSE(YmdHmToDateTime(QStringLiteral("20230229"), QStringLiteral("0000")).isValid());
    EXPECT_FALSE(YmdHmToDateTime(QStringLiteral("2024022"), QStringLiteral("0000")).isValid());
    EXPECT_FALSE(YmdHmToDateTime(QStringLiteral("20240101"), QStringLiteral("2460")).isValid());
    EXPECT_FALSE(YmdHmToDateTime(QStringLiteral("2024o101"), QStringLiteral("1200")).isValid());
}

// A timer's time in each form a table may give it back: the local tables keep "hh:mm" but a
// text of digits written there by another program comes back as a number without its
// leading zeros.
TEST(DateTexts, TimerHhMmOfEveryStoredForm)
{
    // With a colon, the hour is padded and the seconds are dropped: "8:30:00" gives 0830. Without
    // one, short digits are filled from the left, so "600" is six o'clock and "5" is five past
    // midnight, and longer texts keep their first four. An empty text reads as 0000 and cannot be
    // told from midnight.
    const struct {
        const char *stored, *hhmm;
    } cases[] = {{"06:00", "0600"}, {"0600", "0600"}, {"600", "0600"},   {"5", "0005"},        {"0", "0000"},
                 {"", "0000"},      {" 2359 ", "2359"}, {"6:00", "0600"}, {"8:30:00", "0830"}, {"23:59:59", "2359"},
                 {"0830xx", "0830"}, {"083000", "0830"}};
    for (const auto &c : cases) EXPECT_EQ(TimerHhMm(QLatin1String(c.stored)), QLatin1String(c.hhmm)) << c.stored;
}

TEST(HexTexts, BytesSumsAndPairs)
{
    EXPECT_EQ(Hex2Byte(QStringLiteral("7F")), 0x7F);
    // A single digit is not a pair and counts as 0.
    EXPECT_EQ(Hex2Byte(QStringLiteral("A")), 0);
    // Lower-case digits are not hex digits here: they count as -1.
    EXPECT_EQ(Hex2Byte(QStringLiteral("1f")), static_cast<quint8>(16 - 1));
    EXPECT_EQ(Hex2Byte(QByteArray("FF")), 0xFF);
    EXPECT_EQ(Byte2Hex(0x0A), QStringLiteral("0A"));
    EXPECT_EQ(Byte2Hex(0xFF), QStringLiteral("FF"));
    // The character codes are added, not the hex values: 0x41 + 0x42 = 0x83. The next sum, 0xFF +
    // 0x02 = 0x101, keeps its low byte, 01.
    EXPECT_EQ(SumHex(QStringLiteral("AB")), QStringLiteral("83"));
    EXPECT_EQ(SumHex(QByteArray("\xFF\x02", 2)), QStringLiteral("01"));
    // This reader takes lower-case digits, where Hex2Byte above gives 15 for the same text; the
    // two cannot be swapped.
    EXPECT_EQ(HexPairValue(QStringLiteral("1f")), 0x1F);
    EXPECT_EQ(HexPairValue(QStringLiteral("1")), 0);
    int r = -1, g = -1, b = -1;
    EXPECT_FALSE(HexRGB(QStringLiteral("12345"), r, g, b));
    // A refused text leaves the outputs as they were.
    EXPECT_EQ(r, -1);
    EXPECT_TRUE(HexRGB(QStringLiteral("10a0FF"), r, g, b));
    EXPECT_EQ(r, 0x10);
    EXPECT_EQ(g, 0xA0);
    EXPECT_EQ(b, 0xFF);
}

TEST(ColourNames, PaletteHexAndDefault)
{
    // A value that is none of the palette colours below, so falling back to it cannot be mistaken
    // for a match.
    const quint32 def = 0x123456;
    struct Case {
        const char *name;
        quint32 colour;
    };
    // Colours are kept with red in the lowest byte, so the text FF0000, red first, becomes
    // 0x0000FF. Names match in any mix of case shown here. A six-letter word that is no hex number
    // and a hex text of four digits both give the default.
    const Case cases[] = {
        {"maroon", 0x000080}, {"OLIVE", 0x008080}, {"Silver", 0xC0C0C0}, {"LIME", 0x00FF00},
        {"navy", 0x800000},   {"white", 0xFFFFFF}, {"black", 0x000000},  {"FF0000", 0x0000FF},
        {"0000ff", 0xFF0000}, {"orange", def},     {"", def},            {"FF00", def},
    };
    for (const Case &c : cases) EXPECT_EQ(ColorFromName(QString::fromLatin1(c.name), def), c.colour) << c.name;
}

TEST(SmallTexts, BooleansFoldersAndNames)
{
    EXPECT_TRUE(IsYesText(QStringLiteral("Yes")));
    EXPECT_TRUE(IsYesText(QStringLiteral("1")));
    // The comparison minds the case: "Yes" counts and "yes" does not.
    EXPECT_FALSE(IsYesText(QStringLiteral("yes")));
    EXPECT_FALSE(IsYesText(QString()));
    EXPECT_EQ(IIfStr(true, QStringLiteral("a"), QStringLiteral("b")), QStringLiteral("a"));
    EXPECT_EQ(IIfStr(false, QStringLiteral("a"), QStringLiteral("b")), QStringLiteral("b"));
    EXPECT_EQ(BoolToTrueFalse(true), QStringLiteral("true"));
    EXPECT_EQ(BoolToYN(false), QStringLiteral("N"));
    EXPECT_EQ(BoolToDigit(true), QStringLiteral("1"));
    // An empty folder stays empty, as a slash added to it would name the root folder.
    EXPECT_EQ(AddBackSlash(QString()), QString());
    EXPECT_EQ(AddBackSlash(QStringLiteral("/data/")), QStringLiteral("/data/"));
    EXPECT_EQ(AddBackSlash(QStringLiteral("/data")), QStringLiteral("/data/"));
    // The cut is made at the first dot, so a double extension goes as a whole.
    EXPECT_EQ(ExtrNoExt(QStringLiteral("chi_gb.txt.bak")), QStringLiteral("chi_gb"));
    EXPECT_EQ(ExtrNoExt(QStringLiteral("README")), QStringLiteral("README"));
}

TEST(Digest, Md5LowerOfTextBytes)
{
    // Well-known MD5 test values, in lower-case hex because digests compared as texts must agree
    // in case.
    EXPECT_EQ(Md5Lower(QString()), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_EQ(Md5Lower(QStringLiteral("abc")), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
}

} // namespace

TEST(AddressText, EveryWayOfWritingADeviceAddressReadsTheSame)
{
    // The host part loses its port and outer blanks but keeps its spelling; the shown form also
    // puts dots into twelve digits. Eleven digits or letters among them are shown as written,
    // where DigitsToIP would give an empty text or raise.
    const struct {
        const char *address, *host, *shown;
    } cases[] = {
        {"192168001010:4002", "192168001010", "192.168.1.10"}, {"192.168.1.10:4002", "192.168.1.10", "192.168.1.10"},
        {" 127.0.0.1 ", "127.0.0.1", "127.0.0.1"},           {"door-7.site.lan:5001", "door-7.site.lan", "door-7.site.lan"},
        {"127000000001", "127000000001", "127.0.0.1"},       {"", "", ""},
        {"19216800101", "19216800101", "19216800101"},       {"192ABC001010", "192ABC001010", "192ABC001010"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(AddressHostPart(c.address), c.host) << c.address;
        EXPECT_EQ(AddressShownIP(c.address), c.shown) << c.address;
    }
    // The grid form keeps the port and the leading zeros, and touches nothing but hosts of twelve
    // digits.
    EXPECT_EQ(AddressGridText("192168001010:4002"), "192.168.001.010:4002");
    EXPECT_EQ(AddressGridText("192168001010"), "192.168.001.010");
    EXPECT_EQ(AddressGridText("192.168.1.10:4002"), "192.168.1.10:4002");
    EXPECT_EQ(AddressGridText("door-7.site.lan"), "door-7.site.lan");
    EXPECT_EQ(AddressGridText(""), "");
    // The port after the host, or the fallback where none is written or it is no port.
    const struct {
        const char *address;
        int port;
    } ports[] = {{"192168001010:4002", 4002}, {"mail.site.lan: 2525 ", 2525}, {"mail.site.lan", 25}, {"mail.site.lan:", 25},
                 {"mail.site.lan:0", 25},     {"mail.site.lan:65536", 25},   {"mail.site.lan:+25", 25}, {"mail.site.lan:25x", 25},
                 {"a:1:2", 25},               {"", 25}};
    for (const auto &c : ports) EXPECT_EQ(AddressPortPart(c.address, 25), c.port) << c.address;
}

// A field of a link text is counted in characters of UTF-8; ASCII reads as Copy reads it,
// and a byte that starts no character counts as one.
TEST(LinkText, FieldsAreCountedInCharactersOfUtf8)
{
    // Positions count bytes from one, and next is the position after the field. Eight Chinese
    // characters of three bytes behind four blanks lead from 6 to 6 + 4 + 24 = 34. The "\x02"
    // stands apart from "0000" in its own literal because a hex escape would swallow the digits
    // after it. Where the text ends early the field is simply shorter, and next is one past the
    // last byte.
    const struct {
        QByteArray text;
        qsizetype from;
        int count;
        QString field;
        qsizetype next;
    } cases[] = {
        {"\x02" "0000       DOOR1PR", 6, 12, QStringLiteral("       DOOR1"), 18},
        {"\x02" "0000" + QStringLiteral("    北京大门东侧入口PR").toUtf8(), 6, 12, QStringLiteral("    北京大门东侧入口"), 6 + 4 + 8 * 3},
        {"ab" + QStringLiteral("😀é").toUtf8() + "cd", 3, 2, QStringLiteral("😀é"), 3 + 4 + 2},
        {QByteArray("x\xE5\xBC", 3), 2, 5, QStringLiteral("\uFFFD\uFFFD"), 4},   // a cut character: each byte alone
        {QByteArray("\xFFz"), 1, 1, QStringLiteral("\uFFFD"), 2},
        {"short", 4, 12, QStringLiteral("rt"), 6},
    };
    for (const auto &c : cases) {
        qsizetype next = 0;
        QByteArray bytes;
        EXPECT_EQ(LinkField(c.text, c.from, c.count, &next, &bytes), c.field) << c.text.toHex().toStdString();
        EXPECT_EQ(next, c.next) << c.text.toHex().toStdString();
        // The raw bytes must be exactly the stretch between from and next, even where the field
        // shows replacement characters; mid counts from zero, hence the less one.
        EXPECT_EQ(bytes, c.text.mid(c.from - 1, c.next - c.from)) << c.text.toHex().toStdString();
    }
    // Characters of one to four bytes must come back unchanged from the way to the link and back.
    EXPECT_EQ(LinkText(LinkBytes(QStringLiteral("张伟明 José 😀"))), QStringLiteral("张伟明 José 😀"));
}
