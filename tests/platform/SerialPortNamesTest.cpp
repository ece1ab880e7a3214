/*
 * Checks the table that maps COM port numbers to device paths and the list of ports present. That
 * table outlives a test, so the fixture's destructor resets it.
 */
#include "platform/SerialPortNames.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct ComPortNamesTest : ::testing::Test {
    ~ComPortNamesTest() override { ResetComPortPaths(); }
};

TEST_F(ComPortNamesTest, DefaultsNamedPathsAndOutOfRangeNumbers)
{
    EXPECT_EQ(ComPortPath(1), "/dev/ttyS0");
    EXPECT_EQ(ComPortPath(32), "/dev/ttyS31");
    EXPECT_EQ(ComPortPath(0), "");
    EXPECT_EQ(ComPortPath(33), "");

    SetComPortPath(3, "/dev/ttyUSB0");
    SetComPortPath(33, "/dev/never");
    EXPECT_EQ(ComPortPath(3), "/dev/ttyUSB0");
    EXPECT_EQ(ComPortPath(33), "");

    // An empty path drops the override, so port 3 is back at its default, one below its number.
    SetComPortPath(3, "");
    EXPECT_EQ(ComPortPath(3), "/dev/ttyS2");
}

TEST_F(ComPortNamesTest, PortListNamesThePortsThatExist)
{
    QTemporaryDir dir;
    for (int n = 1; n <= MaxComPortNo; ++n) SetComPortPath(n, dir.filePath(QStringLiteral("none%1").arg(n)));
    QFile(dir.filePath("tty5")).open(QIODevice::WriteOnly);
    QFile(dir.filePath("tty12")).open(QIODevice::WriteOnly);
    // Port 12 is set before 5 to show that the list goes by number.
    SetComPortPath(12, dir.filePath("tty12"));
    SetComPortPath(5, dir.filePath("tty5"));
    EXPECT_EQ(PresentComPortNames(), QStringList({"COM5", "COM12"}));
}

} // namespace
