// The main form's card-list services: the card holder editors refresh the card cache by
// name, the card sender asks the main form's duplicate-card lookup, and the "Notifications"
// entry fills the notices.

#include "StationGuard.h"
#include "TestSupport.h"

#include "access/CardCache.h"
#include "app/KamuWinMain.h"
#include "comm/commands/CardSender.h"
#include "comm/commands/UserCommands.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "console/forms/StatsForms.h"
#include "core/StationServices.h"
#include "core/TypedServices.h"
#include "host/PlugContext.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"

#include <QAction>
#include <QMenu>


// Builds a whole main form over a temporary program folder, stores one card holder, and reaches
// each feature the way its users do: the cache through its service interface, the lookup through
// the card sender's hook, the notices through the menu action. The one inserted row feeds both the
// cache and the notice, so it must be stored before either is asked.
TEST(TurboWiring, TheCacheTheDuplicateLookupAndTheNotificationsReachTheirServices)
{
    TempProgramFolder folder;
    StationGlobalsGuard guard;
    // Set before the form exists, so a message box raised during start-up is answered with 0
    // instead of waiting for a user.
    MsgBox::SetResponder([](const MsgBox::Request &) { return 0; });
    TKamuWinMain form;
    ASSERT_TRUE(form.FormCreate({"kamuwin"}));
    TestClock::Set(QDateTime(QDate(2026, 3, 10), QTime(9, 0)));
    ASSERT_TRUE(form.RunSQL("insert into cards (staff_number, card_number, name, expiry_date) values ('S1', '000101', 'Ann', :e)",
                            {{"e", QDate(2026, 3, 12)}}, false));
    ICardCache *cache = Service<ICardCache>();
    ASSERT_NE(cache, nullptr);
    cache->BuildCardList("_ALL_");
    ASSERT_EQ(form.Part<TCardCache>()->Count(), 1);
    EXPECT_EQ(form.Part<TCardCache>()->At(0).name, "Ann");

    ASSERT_TRUE(form.Commands().Cards().Hooks.IsDupCard);
    EXPECT_FALSE(form.Commands().Cards().Hooks.IsDupCard("000101")); // no register file

    QAction *notices = nullptr;
    for (QAction *a : form.findChildren<QAction *>())
        if (a->objectName() == "Notifications1") notices = a;
    ASSERT_NE(notices, nullptr);
    // The clock stands at 10 March and the card expires on 12 March: 2 days away, inside the limit
    // of 7, so exactly one notice is due.
    IniCfg.Notifications.ExpiryDays = 7;
    notices->trigger();
    TNoticeForm *shown = form.Part<TNoticeForm>();
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisible());
    ASSERT_EQ(shown->Notices.NoticeCount(), 1);
    EXPECT_EQ(shown->Notices.Row(0), QStringLiteral("000101 Ann will expire in 2 days"));
}
