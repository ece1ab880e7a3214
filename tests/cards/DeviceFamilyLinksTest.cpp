// The device family services the card holder side calls do the least until their windows
// answer them.

#include "TestSupport.h"

#include "cards/DeviceFamilyLinks.h"
#include "core/StationServices.h"
#include "core/TypedServices.h"
#include "readers/FingerprintMasters.h"

TEST(DeviceFamilyLinks, UnansweredCallsReportNothingDoneAndAnsweredOnesPassTheirAnswer)
{
    TakeServiceCalls();
    EXPECT_FALSE(IsMaster8KS("R1"));
    EXPECT_FALSE(UX787_IsOpen());
    EXPECT_FALSE(Dialer_Setup("M1"));
    const QList<TServiceCall> calls = TakeServiceCalls();
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0].Name, "UX787_IsOpen");
    // The fingerprint controllers' masters are a published service.
    struct TMastersStandIn final : IFingerprintMasters {
        bool IsMaster(const QString &tag) override { return tag == "M"; }
    } masters;
    PublishService<IFingerprintMasters>(&masters, "masters stand-in");
    EXPECT_TRUE(IsMaster8KS("M"));
    EXPECT_FALSE(IsMaster8KS("R1"));
    WithdrawService<IFingerprintMasters>(&masters);
    EXPECT_FALSE(IsMaster8KS("M"));
    ClearServiceHandlers();
}
