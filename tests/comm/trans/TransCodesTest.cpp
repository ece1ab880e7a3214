/*
 * Checks how one-character transaction codes are turned into places in a 30-character selection
 * mask and sorted into classes. A code becomes a position counted from 1, and the mask selects it
 * when that position holds "1"; building a filter goes the other way, from set positions back to
 * codes through ValidTransCodes. The two directions differ for a few codes, and the tests pin down
 * where. The rest covers the mapping of extended controller bytes to letters, the sensor state and
 * name text of a code, and the decision whether a record counts as a card transaction.
 */
#include "TestSupport.h"

#include "comm/trans/TransCodes.h"

#include <QSet>

namespace {

TEST(ValidTransCodes, FortyNineDistinctCodes)
{
    // The order matters as much as the number, because a code's place in this string is its mask
    // place. Y, X and h at indexes 27 to 29 stand for mask positions 28 to 30.
    EXPECT_EQ(ValidTransCodes.size(), 49);
    EXPECT_EQ(QSet<QChar>(ValidTransCodes.begin(), ValidTransCodes.end()).size(), 49);
    EXPECT_EQ(ValidTransCodes.at(27), QLatin1Char('Y'));
    EXPECT_EQ(ValidTransCodes.at(28), QLatin1Char('X'));
    EXPECT_EQ(ValidTransCodes.at(29), QLatin1Char('h'));
}

struct IndexCase {
    const char *code;
    int index;
};

TEST(GetTransIndex, MaskPositions)
{
    TempProgramFolder folder;
    // Digits give 1 to 10 and letters count on from A at 11, so Z gives 36 and a gives 43. Y and X
    // are exceptions, placed at 28 and 29 where R and S also fall. Only the first character
    // counts, as "0AB" shows, and "/", just below "0", gives 0.
    const IndexCase cases[] = {
        {"0", 1},  {"5", 6},  {"9", 10}, {"A", 11}, {"Q", 27}, {"Y", 28}, {"R", 28}, {"X", 29},
        {"S", 29}, {"T", 30}, {"Z", 36}, {"a", 43}, {"h", 50}, {"/", 0},  {"[", 37}, {"0AB", 1},
    };
    for (const IndexCase &c : cases) EXPECT_EQ(GetTransIndex(QString::fromLatin1(c.code)), c.index) << c.code;
}

TEST(GetTransIndex, EmptyCodeLogsAndGivesZero)
{
    TempProgramFolder folder;
    EXPECT_EQ(GetTransIndex(QString()), 0);
    // Must be an ASSERT: last() may not be called on an empty list.
    ASSERT_FALSE(folder.logLines().isEmpty());
    EXPECT_TRUE(folder.logLines().last().endsWith(QStringLiteral("<GetTransIndex> tcode is NULL")));
}

// The index of a code and the code a mask position stands for must agree for every code a
// mask can hold, except where "R", "S", "T" and "h" share places with "Y" and "X".
TEST(GetTransIndex, AgreesWithMaskPositions)
{
    // Stops at 29 because position 30 stands for h in the list, while h itself has index 50 and T
    // has 30.
    for (int pos = 1; pos <= 29; ++pos) {
        const QChar c = ValidTransCodes.at(pos - 1);
        EXPECT_EQ(TransIndexOf(c), pos) << QString(c).toStdString();
        const QString mask = QString(30, QLatin1Char('0')).replace(pos - 1, 1, QStringLiteral("1"));
        EXPECT_TRUE(MaskHasCode(mask, c));
    }
    EXPECT_NE(TransIndexOf(QLatin1Char('h')), 30);
}

TEST(MaskPosition, OutsideTheMaskIsNotSet)
{
    // With every position set, a false result can only mean that the position lies outside the
    // mask. U is the first letter to do so, at 31.
    const QString ones(30, QLatin1Char('1'));
    EXPECT_FALSE(MaskPositionSet(ones, 0));
    EXPECT_FALSE(MaskPositionSet(ones, -17));
    EXPECT_FALSE(MaskPositionSet(ones, 31));
    EXPECT_TRUE(MaskPositionSet(ones, 30));
    EXPECT_FALSE(MaskPositionSet(QString(), 1));
    // lower-case codes and "/" never fall inside a 30-character mask
    for (const char c : {'a', 'g', 'v', 'h', 'U', 'V', 'W', '[', ']', '/'})
        EXPECT_FALSE(MaskHasCode(ones, QLatin1Char(c))) << c;
    EXPECT_FALSE(MaskHasCode(ones, QChar(0x81)));
    EXPECT_FALSE(MaskHasCode(ones, QChar()));
}

TEST(BuildTransFilter, PrefixThenSelectedCodesOfTheFirstThirtyPositions)
{
    QString mask(31, QLatin1Char('0'));
    // Positions 1, 30 and 31 are set. The first two add 0 and h after the prefix; the 31st is past
    // the part of the mask that is read and adds nothing.
    mask[0] = mask[29] = mask[30] = QLatin1Char('1');
    EXPECT_EQ(BuildTransFilter(TransCodeSet::StatusBarPrefix, mask), QStringLiteral("abcdmnopqrstuv/W[]UV0h"));
    EXPECT_EQ(BuildTransFilter(TransCodeSet::PhotoPrefix, QString()), QStringLiteral("mnopqrstuv/W[]UV"));
    EXPECT_EQ(BuildTransFilter(TransCodeSet::PhotoPrefix, QString(30, QLatin1Char('1'))),
              QStringLiteral("mnopqrstuv/W[]UV") + ValidTransCodes.left(30));
    // only "1" selects; other characters of a damaged mask do not
    EXPECT_EQ(BuildTransFilter(TransCodeSet::PhotoPrefix, QStringLiteral("x1Y")), QStringLiteral("mnopqrstuv/W[]UV1"));
}

TEST(MapExtendedTransCode, ControllerBytesToCodes)
{
    const struct {
        char16_t in;
        char out;
    } cases[] = {{0x81, 'm'}, {0x82, 'n'}, {0x83, 'o'}, {0x84, 'p'}, {0x91, 'q'}, {0x92, 'r'}, {0x93, 's'}, {0x94, 't'}};
    for (const auto &c : cases) EXPECT_EQ(MapExtendedTransCode(QChar(c.in)), QLatin1Char(c.out)) << int(c.in);
    // These include the neighbours just outside both mapped ranges, 0x81 to 0x84 and 0x91 to 0x94;
    // they come back unchanged.
    for (const char16_t keep : {char16_t(0x80), char16_t(0x85), char16_t(0x90), char16_t(0x95), char16_t('A'), char16_t(0)})
        EXPECT_EQ(MapExtendedTransCode(QChar(keep)), QChar(keep)) << int(keep);
}

struct SensorCase {
    char code;
    quint8 state;
    const char *stateText;
    SensorNameText name;
};

// The name text cannot be derived from the state: I, J and G all have state 0, yet take the on
// text, the off text and no text.
TEST(SensorCodes, StateAndNameOfEachSensorCode)
{
    const SensorCase cases[] = {
        {'A', 1, "ALARM", SensorNameText::OnText},   {'M', 1, "ALARM", SensorNameText::OnText},
        {'/', 1, "ALARM", SensorNameText::OnText},   {'W', 1, "ALARM", SensorNameText::OnText},
        {'B', 2, "DISARM", SensorNameText::None},    {'P', 2, "DISARM", SensorNameText::None},
        {'S', 2, "DISARM", SensorNameText::None},    {']', 2, "DISARM", SensorNameText::None},
        {'C', 4, "ARM", SensorNameText::OffText},    {'I', 0, "NORMAL", SensorNameText::OnText},
        {'N', 0, "NORMAL", SensorNameText::OnText},  {'J', 0, "NORMAL", SensorNameText::OffText},
        {'O', 0, "NORMAL", SensorNameText::OffText}, {'Q', 0, "NORMAL", SensorNameText::OffText},
        {'T', 0, "NORMAL", SensorNameText::OffText}, {'[', 0, "NORMAL", SensorNameText::OffText},
        {'G', 0, "NORMAL", SensorNameText::None},    {'H', 0, "NORMAL", SensorNameText::None},
        {'R', 0, "NORMAL", SensorNameText::None},
    };
    for (const SensorCase &c : cases) {
        const QChar code = QLatin1Char(c.code);
        EXPECT_TRUE(IsSensorCode(code, false)) << c.code;
        EXPECT_EQ(SensorStateOfCode(code), c.state) << c.code;
        EXPECT_EQ(SensorStateText(SensorStateOfCode(code)), QString::fromLatin1(c.stateText)) << c.code;
        EXPECT_EQ(SensorNameTextOf(code), c.name) << c.code;
    }
}

TEST(CodeClasses, SensorOutputAndOV9000)
{
    // These letters count as sensor codes only when the second argument is true, the flag for an
    // OV9000.
    for (const char c : {'m', 'n', 'o', 'p', 'q', 't', 'u', 'v'}) {
        EXPECT_FALSE(IsSensorCode(QLatin1Char(c), false)) << c;
        EXPECT_TRUE(IsSensorCode(QLatin1Char(c), true)) << c;
    }
    for (const char c : {'0', '9', 'E', 'F', 'D', 'K', 'L', 'a', 'Z', 'X', 'Y'})
        EXPECT_FALSE(IsSensorCode(QLatin1Char(c), true)) << c;
    EXPECT_TRUE(IsOutputCode(QLatin1Char('E')));
    EXPECT_TRUE(IsOutputCode(QLatin1Char('F')));
    EXPECT_FALSE(IsOutputCode(QLatin1Char('e')));
    EXPECT_FALSE(IsCodeIn(QChar(0x141), TransCodeSet::Sensor)); // 'A' + 0x100 must not alias 'A'
    EXPECT_FALSE(IsCodeIn(QChar(), TransCodeSet::Sensor));
    EXPECT_FALSE(IsCodeIn(QString(), TransCodeSet::Sensor));
    EXPECT_TRUE(IsCodeIn(QStringLiteral("\\"), TransCodeSet::AlwaysShown));
}

struct CardCase {
    const char *field;
    char code;
    bool ov9000;
    bool card;
};

// Field, code and device decide together. A field of zeros is a card with code 0 or 9 but not with
// 4, while 123456 with 4 is one. The OV9000 flag turns zeros with code 5 into a card, and r and s
// are refused there, s even with a real number. A blank field is refused in both modes.
TEST(CodeClasses, CardDecision)
{
    const CardCase cases[] = {
        {"123456", '0', false, true},  {"000000", '0', false, true},  {"000000", '9', false, true},
        {"000000", '5', false, false}, {"000000", 'A', false, false}, {"      ", '0', false, false},
        {"000000", '4', false, false}, {"123456", '4', false, true},  {"000000", 'r', true, false},
        {"123456", 's', true, false},  {"000000", '5', true, true},   {"      ", '1', true, false},
    };
    for (const CardCase &c : cases)
        EXPECT_EQ(IsCardTransaction(QString::fromLatin1(c.field), QLatin1Char(c.code), c.ov9000), c.card)
            << c.field << " " << c.code << " " << c.ov9000;
}

} // namespace
