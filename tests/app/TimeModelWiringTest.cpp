// The main form's time model: the reader windows' timer rebuild reaches the slot compiler,
// and the two editors open from their menu entries.
#include "TestSupport.h"

#include "access/LevelSlots.h"
#include "access/SlotCompiler.h"
#include "app/KamuWinMain.h"
#include "core/Globals.h"
#include "core/PriorityLevels.h"
#include "core/StationServices.h"
#include "platform/MessageBox.h"
#include "core/TypedServices.h"
#include "platform/forms/ModalDialog.h"

#include <QAction>
#include <QDialog>

TEST(TimeModelWiring, RebuildServicesAndEditorWindows)
{
    TempProgramFolder folder;
    const QString db = DBType, dbFolder = DBFolder, edition = EditionName;
    {
        TKamuWinMain form;
        ASSERT_TRUE(form.FormCreate({"kamuwin"}));
        ASSERT_TRUE(form.RunSQL("insert into timers (Tag_Name, StartTimer1, EndTimer1, StartTimer2, EndTimer2) "
                                "values ('Day', '08:00', '18:00', '00:00', '00:00')", {}, false));
        ASSERT_TRUE(form.RunSQL("insert into tzones (Tag_Name, Sunday_Timer, Monday_Timer, Tuesday_Timer, Wednesday_Timer, "
                                "Thursday_Timer, Friday_Timer, Saturday_Timer, Holiday_Timer) "
                                "values ('Office', 'Day', 'Day', 'Day', 'Day', 'Day', 'Day', 'Day', 'Free')", {}, false));
        ASSERT_TRUE(form.RunSQL("insert into rdrmain (Tag_Name, Controller_Type, Auto_LR_TZ) values ('R1', 'OV4800', 'Office')", {}, false));
        TakeMissedServices();
        EXPECT_TRUE(RebuildTimers("R1"));
        const auto slots = form.Part<TSlotCompiler>()->ReadSlots("R1");
        ASSERT_TRUE(slots.has_value());
        EXPECT_EQ(slots->Timer[0], "Day");
        EXPECT_EQ(slots->Timer[1], "Free");
        EXPECT_TRUE(TakeMissedServices().isEmpty());

        QStringList opened;
        SetModalRunner([&](QDialog &d) {
            opened << d.objectName();
            return 0;
        });
        // The menu items open the windows once the operator's rights allow them.
        form.RegisterUserLogin(QStringLiteral("All"));
        for (const char *name : {"Timers1", "TimeZones1"}) {
            QAction *a = form.findChild<QAction *>(name);
            ASSERT_NE(a, nullptr) << name;
            a->trigger();
        }
        SetModalRunner(nullptr);
        PriorityRights = TPriorityRights{};
        EXPECT_EQ(opened, (QStringList{"SysTmrForm", "SysTzonesForm"}));
    }
    // With the main form gone nothing rebuilds, and nothing says it did.
    EXPECT_FALSE(RebuildTimers("R1"));
    DBType = db;
    DBFolder = dbFolder;
    EditionName = edition;
    MsgBox::SetResponder(nullptr);
}
