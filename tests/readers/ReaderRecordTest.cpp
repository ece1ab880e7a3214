// What each controller type supports in the reader database window, and the address
// column Spare3 with its port and keypad lock retry count.

#include "TestSupport.h"
#include "readers/ReaderRecord.h"

namespace {

// One row of the capability table: a controller type, the kind of database, and the whole set of
// abilities expected for the pair.
struct CapCase {
    const char *type;
    bool sql;
    TReaderCapability expected;
};

// Fields: PinCodeEntry, PinOffset, AutoPinTZ, AutoLRTZ, AntiPBDelay, AntiPBResetTime, CarPark,
// LockReleaseShown, FloorZones.
TReaderCapability Cap(bool a, bool b, bool c, bool d, bool e, bool f, bool g, bool lr, bool fz)
{
    // The values are filled in by position, so their order has to match the field order of
    // TReaderCapability. A field moved there would shift the meaning of each row below.
    return {a, b, c, d, e, f, g, lr, fz};
}

} // namespace

TEST(ReaderCapabilities, LocalTablesFollowTheFirstMatchingTypeRow)
{
    // Close names test the order of the rules: OV5010L has floor zones and no PIN offset, whereas
    // OV5010 has the offset and no floor zones. A type that fits no rule, such as ZZ9 or the empty
    // one, keeps the first six abilities and loses the last three.
    const CapCase cases[] = {
        {"OV4800", false, Cap(true, false, true, true, false, false, false, true, false)},
        {"OV4500", false, Cap(false, true, true, true, false, false, false, true, false)},
        {"OV5806B", false, Cap(true, false, true, true, true, false, false, true, false)},
        {"OV4861", false, Cap(true, false, true, true, true, false, false, true, false)},
        {"OV5400", false, Cap(true, false, true, true, true, false, false, false, false)},
        {"OV5014", false, Cap(false, false, true, true, true, false, false, false, false)},
        {"OV5010L", false, Cap(false, false, true, true, true, false, false, false, true)},
        {"OV5010", false, Cap(false, true, true, true, true, false, false, false, false)},
        {"PD4000", false, Cap(false, false, false, false, false, true, true, false, false)},
        {"PD8000", false, Cap(false, false, false, false, false, true, true, false, false)},
        {"OV5030C", false, Cap(false, false, false, false, false, true, false, false, false)},
        {"OV5100C", false, Cap(false, false, false, false, false, true, false, false, false)},
        {"OV4000", false, Cap(false, false, true, true, false, false, false, false, false)},
        {"OV870", false, Cap(true, true, true, true, true, true, false, true, false)},
        {"OV8000", false, Cap(true, true, true, true, true, true, false, true, false)},
        {"ZZ9", false, Cap(true, true, true, true, true, true, false, false, false)},
        {"", false, Cap(true, true, true, true, true, true, false, false, false)},
        // SQL database: no rule applies; only Car Park follows the type.
        {"OV4500", true, Cap(true, true, true, true, true, true, false, true, true)},
        {"PD4000", true, Cap(true, true, true, true, true, true, true, true, true)},
        {"OV5010CX", true, Cap(true, true, true, true, true, true, true, true, true)},
        {"OV5010C", true, Cap(true, true, true, true, true, true, false, true, true)},
        {"ZZ9", true, Cap(true, true, true, true, true, true, false, true, true)},
    };
    // Two blanks are added to each type, as a padded database column would hold it, so the lookup
    // has to ignore trailing blanks.
    for (const CapCase &c : cases)
        EXPECT_EQ(ReaderCapabilities(QString::fromLatin1(c.type) + "  ", c.sql), c.expected) << c.type << " sql=" << c.sql;
}

TEST(Spare3, AddressPortAndRetryCount)
{
    // The retry count, where used, sits at characters 17 and 18, behind a 17-character part for
    // address and port. In "192168001010:9   12" the address takes 12 characters, ":9" two and the
    // blanks three, which puts "12" at position 17.
    struct Case {
        const char *spare3;
        bool retry;
        const char *address;
        int port;
        const char *retryText;
    } cases[] = {
        {"", false, "", 4001, "3"},
        {"192168001010", false, "192168001010", 4001, "3"},
        {"192168001010:4002", false, "192168001010", 4002, "3"},
        {"192168001010     05", true, "192168001010", 4001, "5"},
        {"192168001010:9   12", true, "192168001010", 9, "12"},
        {"door-7.example:4100", false, "door-7.example", 4100, "00"},
        // A six-digit port is read up to five digits.
        {"192168001010:123456", false, "192168001010", 12345, "23"},
        {"192168001010:x", false, "192168001010", 4001, "3"},
    };
    for (const Case &c : cases) {
        const QString s = QString::fromLatin1(c.spare3);
        EXPECT_EQ(Spare3Address(s, c.retry), QLatin1String(c.address)) << c.spare3;
        // The third argument is the port used when the text gives none that can be read: both a
        // missing port and ":x" end up as 4001.
        EXPECT_EQ(Spare3Port(s, c.retry, 4001), c.port) << c.spare3;
        // Without a retry count, an address may run past character 17 into the place of the count.
        // The retry text is therefore not compared for such long entries.
        if (c.retry || QString::fromLatin1(c.spare3).size() <= 17) {
            EXPECT_EQ(Spare3RetryText(s), QLatin1String(c.retryText)) << c.spare3;
        }
    }
}

TEST(Spare3, RetryCountIsWrittenBehindTheSeventeenCharacterAddress)
{
    // Each row gives the text before, the count as typed, whether it is accepted, and the text
    // after. A count is stored with two digits, so "5" becomes "05", and an empty address is
    // filled up with 17 blanks. A count already there is replaced, as 05 by 12.
    // "192168001010:4002" is exactly 17 long, so its count follows without a gap.
    struct Case {
        const char *before;
        const char *retry;
        bool ok;
        const char *after;
    } cases[] = {
        {"192168001010", "5", true, "192168001010     05"},
        {"192168001010     05", "12", true, "192168001010     12"},
        {"", "3", true, "                 03"},
        {"192168001010:4002", " 7 ", true, "192168001010:400207"},
        // Not a count: nothing changes.
        {"192168001010", "x", false, "192168001010"},
        {"192168001010", "5a", false, "192168001010"},
        {"192168001010", "-5", false, "192168001010"},
        {"192168001010", "100", false, "192168001010"},
        // A host name longer than the address part would lose its end.
        {"controller-7.site.example", "5", false, "controller-7.site.example"},
    };
    for (const Case &c : cases) {
        QString s = QString::fromLatin1(c.before);
        // The text is changed in place, so the result and the text are checked separately: a
        // refusal must leave the text as it was. "100" is refused because there is room for two
        // digits.
        EXPECT_EQ(Spare3WithRetry(s, QLatin1String(c.retry)), c.ok) << c.before << " / " << c.retry;
        EXPECT_EQ(s, QLatin1String(c.after)) << c.before;
    }
    // What the writer stores must be understood by the readers: the count comes back as "5"
    // without its zero, and the address without the filling blanks.
    QString s = QStringLiteral("192168001010");
    ASSERT_TRUE(Spare3WithRetry(s, "5"));
    EXPECT_EQ(s, "192168001010     05");
    EXPECT_EQ(Spare3RetryText(s), "5");
    EXPECT_EQ(Spare3Address(s, true), "192168001010");
}
