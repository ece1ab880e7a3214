// Test programs run without a display: the offscreen platform, and message boxes
// answered by the message-box layer instead of a person.
#include "TestSupport.h"

#include "comm/forms/CommViewForm.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // As in the program, each new driver gets its traffic window.
    InstallCommForms();
    ::testing::InitGoogleTest(&argc, argv);
    const int failed = RUN_ALL_TESTS();
    RunEndOfTests();
    return failed;
}
