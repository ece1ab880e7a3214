// Named services of the windows above: recorded with their arguments until their owner
// installs a handler, then answered by it.

#include "TestSupport.h"
#include "core/Globals.h"
#include "core/ReservedWords.h"
#include "core/StationServices.h"

TEST(StationServices, StandInsRecordTheirArgumentsAndReportNothingDone)
{
    TempProgramFolder folder;
    DebugLevel = 20;
    TakeServiceCalls();
    // Without a handler: recorded with the arguments, logged, and an invalid answer.
    EXPECT_FALSE(CallService("Hold", {"J1", "XX"}).isValid());
    EXPECT_FALSE(CallService("AddLine", {"> 000123 removed successfully"}).isValid());
    EXPECT_FALSE(CallService("Save", {"C", "S1", "photo.jpg"}).isValid());
    EXPECT_FALSE(CallService("Snapped").isValid());
    const QList<TServiceCall> calls = TakeServiceCalls();
    ASSERT_EQ(calls.size(), 4);
    EXPECT_EQ(calls[0].Name, "Hold");
    EXPECT_EQ(calls[0].Args, (QStringList{"J1", "XX"}));
    EXPECT_EQ(calls[1].Args, QStringList{"> 000123 removed successfully"});
    EXPECT_TRUE(calls[3].Args.isEmpty());
    EXPECT_TRUE(TakeServiceCalls().isEmpty());
    EXPECT_FALSE(folder.logLines().filter("<Service> not installed: Hold [J1,XX]").isEmpty());

    QStringList seen;
    SetServiceHandler("Save", [&](const QStringList &a) {
        seen = a;
        return QVariant(true);
    });
    SetServiceHandler("AddLine", [](const QStringList &) -> QVariant { throw std::runtime_error("window gone"); });
    EXPECT_TRUE(CallService("Save", {"C", "S1", "photo.jpg"}).toBool());
    EXPECT_EQ(seen, (QStringList{"C", "S1", "photo.jpg"}));
    EXPECT_FALSE(CallService("AddLine", {"x"}).isValid()); // a failing handler is logged, never raised
    EXPECT_FALSE(folder.logLines().filter("<Service> AddLine : window gone").isEmpty());
    EXPECT_TRUE(TakeServiceCalls().isEmpty());
    ClearServiceHandlers();
    EXPECT_FALSE(CallService("Save", {"C", "S1", "photo.jpg"}).isValid());
    EXPECT_EQ(TakeServiceCalls().size(), 1);
}

TEST(StationServices, ReservedWordsAreEmptyUntilATranslationIsLoaded)
{
    for (const QString *w : {&RSAccAll, &RSNoAcc, &RSFreeAcc, &RSNoEntry, &RSFree}) EXPECT_TRUE(w->isEmpty());
    EXPECT_FALSE(ReservedWordsTranslated());
}

#include "core/SettingNames.h"

TEST(StationServices, SettingNamesReadTheLoadedSettings)
{
    const TIniSettings saved = IniCfg;
    IniCfg.Options.HolidayIgnoreYear = true;
    IniCfg.MapSetting.MapFromDB = true;
    IniCfg.AccessReport.TimeClock = true;
    EXPECT_TRUE(HolidayAnyYear() && MapsInDB() && TimeClockOn());
    IniCfg = saved;
    EXPECT_FALSE(HolidayAnyYear() || MapsInDB() || TimeClockOn());
}
