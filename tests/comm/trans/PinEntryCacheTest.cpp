// The PIN-entry cache: the load's skips, padding and cap, the update of one entry, and the
// card PIN flag, on both database kinds.
#include "StationDbTest.h"

#include "comm/trans/PinEntryCache.h"
#include "comm/trans/TransLookup.h"

namespace {
class PinEntryCache : public StationDbTest {
protected:
    void TearDown() override { PinEntryList = saved_; }
    // Google Test builds a new fixture object for each test, so this copy holds the global list as
    // it stood before that test.
    QStringList saved_ = PinEntryList;
};
} // namespace

TEST_P(PinEntryCache, LoadSkipsFreeAndBadEntriesPadsAndCaps)
{
    // Pin_Entry0 holds 000000 and is skipped as free, while the plain 0 in Pin_Entry4 is kept and
    // padded to 000000. The expected order shows which one survived: the zeros come after 000012,
    // not before it.
    run("insert into rdrmain (Tag_Name, Pin_Entry0, Pin_Entry1, Pin_Entry2, Pin_Entry3, Pin_Entry4, Pin_Entry5) "
        "values ('A', '000000', '12', '  ', 'x1', '0', '123456')");
    // A leftover that must be gone afterwards, since a load replaces the list instead of adding to
    // it.
    PinEntryList = {"999999"};
    ASSERT_TRUE(LoadPINEntry(db));
    EXPECT_EQ(PinEntryList, (QStringList{"000012", "000000", "123456"}));
    EXPECT_FALSE(folder.logLines().filter("<LoadPINEntry>'x1' is not a valid integer value").isEmpty());

    // 65 more readers of ten entries each: the first 640 in reader order make the list.
    for (int r = 0; r < 65; ++r) {
        QStringList values;
        for (int i = 0; i < 10; ++i) values << "'" + QString::number(r * 10 + i + 1) + "'";
        // Tags are padded to two digits, B00 to B64, so text order is also number order and A
        // stays first. A gives 3 codes, so code 1 lands at index 3 and code 637 at index 639, the
        // last that fits.
        run(QString("insert into rdrmain (Tag_Name, Pin_Entry0, Pin_Entry1, Pin_Entry2, Pin_Entry3, Pin_Entry4, Pin_Entry5, "
                    "Pin_Entry6, Pin_Entry7, Pin_Entry8, Pin_Entry9) values ('B%1', %2)")
                .arg(r, 2, 10, QChar('0'))
                .arg(values.join(',')));
    }
    ASSERT_TRUE(LoadPINEntry(db));
    ASSERT_EQ(PinEntryList.size(), PinEntryCapacity);
    EXPECT_EQ(PinEntryList[3], "000001");
    EXPECT_EQ(PinEntryList.last(), "000637");

    // A read that fails leaves the list as it was.
    run("alter table rdrmain rename to rdrmain_away");
    EXPECT_FALSE(LoadPINEntry(db));
    EXPECT_EQ(PinEntryList.size(), PinEntryCapacity);
    run("alter table rdrmain_away rename to rdrmain");
}

TEST_P(PinEntryCache, UpdateReplacesAppendsAndClears)
{
    struct Case {
        const char *name;
        QStringList before;
        const char *oldPin, *newPin;
        QStringList after;
    } cases[] = {
        {"replaced, old code compared as six digits", {"000012", "000034"}, "12", "56", {"000056", "000034"}},
        {"not there: appended", {"000012"}, "99", "7", {"000012", "000007"}},
        {"new entry", {"000012"}, "", "7", {"000012", "000007"}},
        {"cleared", {"000012", "000034"}, "000012", "", {"000034"}},
        {"cleared to zeros", {"000012", "000034"}, "34", "000000", {"000012"}},
        {"new code no number", {"000012"}, "12", "1a", {"000012"}},
    };
    for (const Case &c : cases) {
        PinEntryList = c.before;
        // An empty old code means a new entry; an empty or all-zero new code removes the old one.
        // A new code that is no number is logged and changes nothing.
        UpdatePINEntryArray(c.oldPin, c.newPin);
        EXPECT_EQ(PinEntryList, c.after) << c.name;
    }
    EXPECT_FALSE(folder.logLines().filter("<UpdatePINEntryArray>'1a' is not a valid integer value").isEmpty());
    PinEntryList.clear();
    // Fills the list to its cap, so the next new code finds no room and is dropped.
    for (int i = 0; i < PinEntryCapacity; ++i) PinEntryList << QString::number(i).rightJustified(6, '0');
    UpdatePINEntryArray("", "999999");
    EXPECT_EQ(PinEntryList.size(), PinEntryCapacity);
    EXPECT_FALSE(PinEntryList.contains("999999"));
}

TEST_P(PinEntryCache, CardPinFlag)
{
    // The result stays true while no card has a PIN other than zeros; the 1234 below turns it
    // false.
    EXPECT_TRUE(CheckCardPIN(db));
    run("insert into cards (staff_number, card_number, pin) values ('S0', '000002', '0000')");
    EXPECT_TRUE(CheckCardPIN(db));
    run("insert into cards (staff_number, card_number, pin) values ('S1', '000001', '1234')");
    EXPECT_FALSE(CheckCardPIN(db));
}

INSTANTIATE_TEST_SUITE_P(Kinds, PinEntryCache, ::testing::Values(DbKind::Local, DbKind::Server), KindName);
