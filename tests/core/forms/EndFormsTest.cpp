/*
 * Checks two small closing windows: one logs a line and calls a replaceable end hook when its
 * button is clicked, the other takes its title from a global while it is built.
 */
#include "TestSupport.h"

#include "core/Globals.h"
#include "core/forms/NetStsForm.h"
#include "core/forms/ShutDownForm.h"

#include <QLabel>
#include <QPushButton>

TEST_F(ProgramFolderTest, TerminateWritesOneLineAndEndsAtOnce)
{
    TNetStsForm form;
    EXPECT_EQ(form.windowTitle(), "Network Status");
    EXPECT_EQ(form.Label1->text(), "Failed to connect to QuiVas Server !");
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    int ended = 0;
    // Counting here keeps the test process alive and shows that one click ends it once.
    form.EndProcess = [&] { ++ended; };
    form.Button1->click();
    EXPECT_EQ(ended, 1);
    const QStringList log = folder.logLines();
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].endsWith(QLatin1String("  Network down, user terminated.")));
}

TEST(ShutDownForm, ShowsTheEditionAndPleaseWait)
{
    const QString edition = EditionName;
    // EditionName is global, so it is set before the form is built and put back at the end.
    EditionName = QStringLiteral("ZARV.WIN");
    TShutDownForm form;
    EXPECT_EQ(form.windowTitle(), "ZARV.WIN");
    EXPECT_EQ(form.Label1->text(), "Shutting Down");
    EXPECT_EQ(form.Panel1->text(), "Please Wait ...");
    EditionName = edition;
}
