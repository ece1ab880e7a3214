/*
 * Checks how TDeviceScanList finds devices, hands out their turns and keeps their state. The
 * fixture starts a test with three serial devices in slots 1 to 3, and a lookup by name or unit
 * that finds nothing gives 0. Turns come from a position kept inside the list, so one run of
 * order() goes on where the last one stopped unless the list is cleared and filled again. Slots
 * are used again after Clear, so what they held has to go with it.
 */
#include "comm/wire/DeviceScanList.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {
class ScanListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        list.AddDevice("D1", "OV5500", "", 1, 0, "s1", "p1", "l1", "a1");
        list.AddDevice("D2", "OV4800", "", 2, 0, "s2", "p2", "l2", "a2");
        list.AddDevice("D3", "OV5200", "", 3, 0, "s3", "p3", "l3", "a3");
    }
    // Takes n turns and marks with * those the list gave out as a priority hit; it does not rewind
    // the list.
    QStringList order(int n)
    {
        QStringList names;
        TScanReaderInfo info;
        for (int i = 0; i < n; ++i) {
            list.GetNextDevice(info);
            names << info.Name + (info.PriorityHit ? "*" : "");
        }
        return names;
    }
    TDeviceScanList list;
};
} // namespace

TEST_F(ScanListTest, RoundRobinAndPriorityOrder)
{
    EXPECT_EQ(order(4), QStringList({"D1", "D2", "D3", "D1"}));
    list.Clear();
    SetUp();
    list.SetPriorityList("02");
    // The priority unit gets turns 1, 3, 5 and 7; the turns between go round all three devices, D2
    // included.
    EXPECT_EQ(order(7), QStringList({"D2*", "D1", "D2*", "D2", "D2*", "D3", "D2*"}));
}

TEST_F(ScanListTest, PriorityEntryMatchingNoDeviceFallsBackToRoundRobin)
{
    // Unit 5 at an address nobody has. A priority turn without a match is not lost: the next
    // device of the round takes it.
    list.SetPriorityList("M005" + QString("192168001099"));
    EXPECT_EQ(order(4), QStringList({"D1", "D2", "D3", "D1"}));
    list.Clear();
    SetUp();
    list.SetPriorityList("xx");
    EXPECT_EQ(order(2), QStringList({"D1", "D2"}));
}

TEST_F(ScanListTest, FailureCountingMarksDownAfterTheEleventh)
{
    // Ten failures are borne and the eleventh marks the device down. The result is true just on
    // the call that changes the state, and the count then starts at 0 again.
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(list.CountFailure("D1")) << i;
    EXPECT_FALSE(list.IsDown("D1"));
    EXPECT_TRUE(list.CountFailure("D1"));
    EXPECT_TRUE(list.IsDown("D1"));
    EXPECT_EQ(list.GetFailCount("D1"), 0);
    EXPECT_FALSE(list.CountFailure("D1")); // stays down, nothing more happens
    EXPECT_TRUE(list.CountSuccess("D1"));
    EXPECT_FALSE(list.CountSuccess("D1"));
    EXPECT_FALSE(list.CountFailure("nobody"));
}

TEST_F(ScanListTest, StatusDecodingAndPointCodes)
{
    list.SetDoorStatus("D1", "000101");
    list.SetAlarmMark("D1", 'A');
    QString code;
    ASSERT_TRUE(list.DecodeDoorStatus("D1", code));
    EXPECT_EQ(code, "UOAU");
    EXPECT_FALSE(list.DecodeDoorStatus("nobody", code));
    // 0C holds 04 and 08, the bits of sensors 1 and 2; the last byte's 04 is output 2, output 1
    // being 02.
    list.SetDoorStatus("D2", "000C04");
    EXPECT_EQ(list.PointStatusCode("S", "D2", 1), "SO");
    EXPECT_EQ(list.PointStatusCode("S", "D2", 2), "SO");
    EXPECT_EQ(list.PointStatusCode("S", "D2", 3), "  ");
    EXPECT_EQ(list.PointStatusCode("O", "D2", 2), "OO");
    EXPECT_EQ(list.PointStatusCode("O", "D2", 1), "OX");
    EXPECT_EQ(list.PointStatusCode("O", "D2", 7), "OX");
    EXPECT_EQ(list.PointStatusCode("R", "D2", 0), "LC");
    EXPECT_EQ(list.PointStatusCode("O", "nobody", 1), "  ");
    list.MergeHeaderStatus(list.IndexOf("D3"), 0x60);
    EXPECT_EQ(list.StatusOf(list.IndexOf("D3")), "000101");
}

TEST_F(ScanListTest, MasksAndLookups)
{
    // Neither * nor an empty mask replaces anything, so s and a stay the device's own, while PP
    // takes the place of p in all three.
    list.SetTransMasks("*", "", "PP", "", "");
    QString s, p, l, a;
    for (const char *n : {"D1", "D2", "D3"}) {
        ASSERT_TRUE(list.GetTransMasks(n, s, p, l, a));
        EXPECT_EQ(p, "PP");
        EXPECT_EQ(s, QString("s") + n[1]);
        EXPECT_EQ(a, QString("a") + n[1]);
    }
    EXPECT_EQ(list.GetUnitAndAddress("D2"), "0002");
    EXPECT_EQ(list.IndexOf(""), 0);
    EXPECT_EQ(list.GetUnitNo("d1"), 0); // case-sensitive
    list.SetVersion("D1", "OV5500 V1.0");
    EXPECT_EQ(list.DeviceLine(1), QString("D1").leftJustified(12) + " " + QString("OV5500").leftJustified(8) + " [ 1] : OV5500 V1.0");
    EXPECT_EQ(list.DeviceLine(4), "");
}

TEST_F(ScanListTest, ClearedSlotInheritsNothing)
{
    list.SetVersion("D1", "OV5500 V9.9");
    list.SetDoorStatus("D1", "1F0101");
    list.SetModemLinked("D1", 1);
    list.Clear();
    ASSERT_TRUE(list.AddDevice("N1", "OV4500", "", 9, 0, "", "", "", ""));
    EXPECT_EQ(list.GetVersion("N1"), "");
    QString status;
    ASSERT_TRUE(list.GetDoorStatus("N1", status));
    EXPECT_EQ(status, "000000");
    EXPECT_EQ(list.IsModemLinked("N1"), 0);
}

// Lookups by name and by unit at an address find the first slot that has it, by the name
// as the list keeps it (20 characters), and nothing once the list is cleared.
TEST_F(ScanListTest, LookupsFindTheFirstSlotAndForgetACleared)
{
    // A second D1 is accepted into slot 4 and stays hidden behind the first when looked up by
    // name.
    ASSERT_TRUE(list.AddDevice("D1", "OV5500", "", 5, 0, "", "", "", ""));
    ASSERT_TRUE(list.AddDevice("A-NAME-LONGER-THAN-TWENTY", "OV5500", "127000000001:4001 ", 1, 0, "", "", "", ""));
    EXPECT_EQ(list.IndexOf("D1"), 1);
    EXPECT_EQ(list.GetUnitNo("D1"), 1);
    EXPECT_EQ(list.IndexOf("A-NAME-LONGER-THAN-T"), 5);
    // The kept name is cut to 20 characters but the name asked for is not, so the full name finds
    // nothing.
    EXPECT_EQ(list.IndexOf("A-NAME-LONGER-THAN-TWENTY"), 0);
    EXPECT_EQ(list.IndexOfUnitAddress(2, ""), 2);
    EXPECT_EQ(list.IndexOfUnitAddress(1, ""), 1);
    EXPECT_EQ(list.IndexOfUnitAddress(1, " 127000000001:4001"), 5);
    EXPECT_EQ(list.IndexOfUnitAddress(1, "127000000001:4002"), 0);
    // Asked again and again, as a poll does, and with the address written another way.
    for (const char *address : {"127000000001:4001", " 127000000001:4001", "127000000001:4001"})
        EXPECT_EQ(list.IndexOfUnitAddress(1, address), 5) << address;
    // Unit 5 exists on the serial line, in slot 4, which does not count for an address.
    EXPECT_EQ(list.IndexOfUnitAddress(5, "127000000001:4001"), 0);
    EXPECT_EQ(list.IndexOfUnitAddress(1, ""), 1);
    list.Clear();
    EXPECT_EQ(list.IndexOf("D1"), 0);
    EXPECT_EQ(list.IndexOfUnitAddress(1, ""), 0);
    ASSERT_TRUE(list.AddDevice("D9", "OV5500", "", 1, 0, "", "", "", ""));
    EXPECT_EQ(list.IndexOf("D9"), 1);
    EXPECT_EQ(list.IndexOfUnitAddress(1, ""), 1);
}

TEST_F(ScanListTest, FullListRefusesAndBatchCheck)
{
    for (int i = 4; i <= TDeviceScanList::MaxDevices; ++i)
        ASSERT_TRUE(list.AddDevice(QString("X%1").arg(i), "OV60", "", i, 0, "", "", "", ""));
    EXPECT_FALSE(list.AddDevice("extra", "OV60", "", 1, 0, "", "", "", ""));
    EXPECT_EQ(list.GetCount(), TDeviceScanList::MaxDevices);
    int repeat = -1;
    EXPECT_FALSE(list.CheckLastBatch("D1", "  ", 3, repeat));
    EXPECT_FALSE(list.CheckLastBatch("D1", "010203041234560", 3, repeat));
    EXPECT_TRUE(list.CheckLastBatch("D1", "010203041234560", 5, repeat));
    // The number handed back is the 3 stored with the first sighting of the batch, not the 5 of
    // this call.
    EXPECT_EQ(repeat, 3);
}

TEST_F(ScanListTest, AddressedPriorityEntriesNeedUnitAndAddress)
{
    list.Clear();
    list.AddDevice("N1", "OV5500", "192168001010", 5, 0, "", "", "", "");
    list.AddDevice("N2", "OV5500", "192168001011", 5, 0, "", "", "", "");
    list.AddDevice("S5", "OV5500", "", 5, 0, "", "", "", "");
    // Two entries: unit 5 at the second address, then unit 5 at an address nobody has.
    list.SetPriorityList("M005192168001011" + QString("005192168001099"));
    // Turns 1, 3 and 5 are priority turns and take the two entries alternately. Entry 1 hits N2;
    // entry 2 matches nobody at turn 3, so the round robin, which gave N1 at turn 2, goes on to N2
    // without a star. N1 and S5 share unit 5 but not the address, so they get no hit.
    EXPECT_EQ(order(6), QStringList({"N2*", "N1", "N2", "S5", "N2*", "N1"}));
}
