// The device family services the card holder side calls do the least until their windows
// answer them.

#include "TestSupport.h"

#include "cards/DeviceFamilyLinks.h"
#include "core/StationServices.h"

TEST(DeviceFamilyLinks, UnansweredCallsReportNothingDoneAndAnsweredOnesPassTheirAnswer)
{
    TakeServiceCalls();
    EXPECT_FALSE(IsMaster8KS("R1"));
    EXPECT_FALSE(UX787_IsOpen());
    EXPECT_FALSE(Dialer_Setup("M1"));
    const QList<TServiceCall> calls = TakeServiceCalls();
    ASSERT_EQ(calls.size(), 3);
    EXPECT_EQ(calls[1].Name, "UX787_IsOpen");
    SetServiceHandler("IsMaster8KS", [](const QStringList &a) { return QVariant(a.value(0) == "M"); });
    EXPECT_TRUE(IsMaster8KS("M"));
    EXPECT_FALSE(IsMaster8KS("R1"));
    ClearServiceHandlers();
}
