// Test programs run without a display: the offscreen platform, and message boxes
// answered by the message-box layer instead of a person.
#include "TestSupport.h"

#include "comm/forms/CommViewForm.h"
#include "core/LoginGuard.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace {
// The station's login guard lasts as long as the program: each test starts with no wrong
// login counted and nothing held.
class ForgetLoginHolds : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo &) override { StationLoginGuard().Forget(); }
};
} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // As in the program, each new driver gets its traffic window.
    InstallCommForms();
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ForgetLoginHolds);
    const int failed = RUN_ALL_TESTS();
    RunEndOfTests();
    return failed;
}
