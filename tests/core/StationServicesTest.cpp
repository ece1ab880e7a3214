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
    DirectSendtoQVServer("J1", "XX");
    PopMsg_AddLine("> 000123 removed successfully");
    EXPECT_FALSE(SaveBlobToFile("C", "S1", "photo.jpg"));
    EXPECT_FALSE(OpenCaptureWindow());
    EXPECT_FALSE(TransOnlineSnapped());
    MapCommand("TreeViewPanel", "Y");
    const QList<TServiceCall> calls = TakeServiceCalls();
    ASSERT_EQ(calls.size(), 6);
    EXPECT_EQ(calls[0].Name, "DirectSendtoQVServer");
    EXPECT_EQ(calls[0].Args, (QStringList{"J1", "XX"}));
    EXPECT_EQ(calls[1].Args, QStringList{"> 000123 removed successfully"});
    EXPECT_EQ(calls[5].Args, (QStringList{"TreeViewPanel", "Y"}));
    EXPECT_TRUE(TakeServiceCalls().isEmpty());
    EXPECT_FALSE(folder.logLines().filter("<Service> not installed: DirectSendtoQVServer [J1,XX]").isEmpty());

    QStringList seen;
    SetServiceHandler("SaveBlobToFile", [&](const QStringList &a) {
        seen = a;
        return QVariant(true);
    });
    SetServiceHandler("PopMsg_AddLine", [](const QStringList &) -> QVariant { throw std::runtime_error("window gone"); });
    EXPECT_TRUE(SaveBlobToFile("C", "S1", "photo.jpg"));
    EXPECT_EQ(seen, (QStringList{"C", "S1", "photo.jpg"}));
    PopMsg_AddLine("x"); // a failing handler is logged, never raised
    EXPECT_FALSE(folder.logLines().filter("<Service> PopMsg_AddLine : window gone").isEmpty());
    EXPECT_TRUE(TakeServiceCalls().isEmpty());
    ClearServiceHandlers();
    EXPECT_FALSE(SaveBlobToFile("C", "S1", "photo.jpg"));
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
