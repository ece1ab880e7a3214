// The device a reader's row addresses, read from real rows of both database kinds. Each
// place that addresses a reader's controller (the scan list, the commands, the terminal
// families, the mini servers, the set-aside records' replay) takes it from this one reading,
// so the unit a record is replayed under or a mini server is told is the unit the poll
// addresses.
#include "StationDbTest.h"

#include "comm/trans/ReaderDevice.h"

namespace {

class ReaderDeviceTest : public StationDbTest {
protected:
    void addReader(const QString &tag, const QString &unit, const QString &type, const QString &spare3)
    {
        ASSERT_TRUE(db.RunSQL(db.Query3,
                              QStringLiteral("insert into rdrmain (Tag_Name, Logical_Point, Controller_Type, Spare3) values (:t, :u, :c, :s)"),
                              {{QStringLiteral("t"), tag}, {QStringLiteral("u"), unit}, {QStringLiteral("c"), type}, {QStringLiteral("s"), spare3}},
                              false))
            << log().toStdString();
    }
    TAddressedDevice read(const QString &columns, const QString &tag, int unitIfNone)
    {
        TQuery q(db.Database1.DatabaseName);
        EXPECT_TRUE(db.RunSQL(q, QStringLiteral("select ") + columns + QStringLiteral(" from rdrmain where tag_name=:t"), {{QStringLiteral("t"), tag}},
                              true))
            << tag.toStdString();
        return ReaderRowDevice(q, tag, unitIfNone);
    }
};

TEST_P(ReaderDeviceTest, ReadsTheUnitTheWayThePollAddressesIt)
{
    struct Case {
        const char *unit;
        int expected;
    };
    // A hand-made copy read "$10" and "0x10" as 0 (QString::toInt) and threw on "A1" and "";
    // the poll's scan list has always read them as below.
    const Case cases[] = {{"7", 7}, {" 12 ", 12}, {"007", 7}, {"$10", 16}, {"0x10", 16}, {"A1", -1}, {"", -1}, {"5.0", -1}};
    int row = 0;
    for (const Case &c : cases) {
        const QString tag = QStringLiteral("R%1").arg(++row);
        addReader(tag, QString::fromLatin1(c.unit), QStringLiteral("OV4500"), QStringLiteral("192168001010"));
        const TAddressedDevice device = read(QStringLiteral("*"), tag, -1);
        EXPECT_EQ(device.Unit, c.expected) << "unit text '" << c.unit << "'";
        EXPECT_EQ(device.Name, tag);
    }
}

TEST_P(ReaderDeviceTest, TrimsTheTypeAndAddressAndReadsAMissingColumnAsEmpty)
{
    // The template upload's copy kept the address's blanks; a host name shorter than its
    // column came out padded.
    addReader(QStringLiteral("TERM1"), QStringLiteral("3"), QStringLiteral(" YBF7 "), QStringLiteral("  door1.site:4370   "));
    const TAddressedDevice whole = read(QStringLiteral("*"), QStringLiteral("TERM1"), 0);
    EXPECT_EQ(whole.Model, QStringLiteral("YBF7"));
    EXPECT_EQ(whole.Address, QStringLiteral("door1.site:4370"));
    EXPECT_EQ(whole.Unit, 3);
    EXPECT_TRUE(whole.OnLink());

    // A statement that names only some of the columns (the replay reads the unit alone).
    const TAddressedDevice unitOnly = read(QStringLiteral("logical_point"), QStringLiteral("TERM1"), 0);
    EXPECT_EQ(unitOnly.Unit, 3);
    EXPECT_TRUE(unitOnly.Model.isEmpty());
    EXPECT_FALSE(unitOnly.OnLink());

    // A controller on the serial bus has no address.
    addReader(QStringLiteral("BUS1"), QStringLiteral("17"), QStringLiteral("OV4500"), QStringLiteral("   "));
    EXPECT_FALSE(read(QStringLiteral("*"), QStringLiteral("BUS1"), 0).OnLink());
}

INSTANTIATE_TEST_SUITE_P(Kinds, ReaderDeviceTest, ::testing::Values(DbKind::Local, DbKind::Server),
                         [](const auto &info) { return info.param == DbKind::Local ? std::string("Local") : std::string("Server"); });

} // namespace
