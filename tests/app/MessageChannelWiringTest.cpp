// The main form's message channel parts: the "Status" window the channel publishes, and the
// API and mobile requests answered on the form's station link.

#include "MainFormTest.h"
#include "net/station/plug/MessageChannelPlug.h"
#include "TestSupport.h"

#include "core/StatusWindow.h"
#include "core/TypedServices.h"
#include "net/station/CommandLog.h"
#include "net/station/StationLinkServer.h"

#include <QAction>
#include <QPlainTextEdit>

namespace message_channel_wiring_test {

class MessageChannelWiring : public MainFormTest {};

TEST_F(MessageChannelWiring, TheStatusWindowOpensAndFollowsItsLog)
{
    IStatusWindow *status = Service<IStatusWindow>();
    ASSERT_NE(status, nullptr);
    status->AddLine(QStringLiteral("> Install 000101 to R1"));
    EXPECT_EQ(form->Part<TMessagePlug>()->Form, nullptr); // made when first shown
    status->Show();
    QWidget *window = form->Part<TMessagePlug>()->Form;
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Status"));
    auto *memo = window->findChild<QPlainTextEdit *>(QStringLiteral("Memo1"));
    ASSERT_NE(memo, nullptr);
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("> Install 000101 to R1"));
    status->AddLine(QStringLiteral("> Done."));
    EXPECT_EQ(form->Part<TCommandLog>()->Lines().size(), 2);
    EXPECT_TRUE(memo->toPlainText().endsWith(QStringLiteral("> Done.")));
    status->Hide();
    EXPECT_FALSE(window->isVisible());
}

TEST_F(MessageChannelWiring, TheStationLinkAnswersTheApi)
{
    const TStationClient caller{QStringLiteral("127.0.0.1"), {}};
    EXPECT_EQ(form->Part<TStationLinkServer>()->ReplyToClientQuery("\x02" "00WAVERS\r", caller), QByteArray("\x06" "00WAVERSOK2.1.2.10\r"));
    // Without a login on its connection a door command is refused.
    EXPECT_EQ(form->Part<TStationLinkServer>()->ReplyToClientQuery("\x02" "00WAPOPN       DOOR1\r", caller), QByteArray("\x06" "00WAPOPNXX\r"));
    EXPECT_EQ(form->Part<TStationLinkServer>()->ReplyToClientQuery("\x03" "00LL\r", caller).left(1), QByteArray("\x06"));
}

} // namespace message_channel_wiring_test
