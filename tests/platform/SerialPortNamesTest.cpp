#include "platform/SerialPortNames.h"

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

    SetComPortPath(3, "");
    EXPECT_EQ(ComPortPath(3), "/dev/ttyS2");
}

} // namespace
