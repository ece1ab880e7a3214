// The device family services the card holder side asks for answer nothing until the
// families' windows publish them.

#include "TestSupport.h"

#include "cards/DeviceFamilyLinks.h"
#include "core/IniSettings.h"
#include "core/TypedServices.h"
#include "readers/FingerprintMasters.h"

TEST(DeviceFamilyLinks, TheFamiliesServicesAnswerOnlyWhenPublished)
{
    // Without the families' windows nothing is taken for done.
    EXPECT_FALSE(IsMaster8KS("R1"));
    const auto saved = IniCfg.Cards.MIFAREDupCardDB;
    IniCfg.Cards.MIFAREDupCardDB = true;
    EXPECT_EQ(DupListDeskReader(), nullptr);
    // The fingerprint controllers' masters are a published service.
    struct TMastersStandIn final : IFingerprintMasters {
        bool IsMaster(const QString &tag) override { return tag == "M"; }
    } masters;
    PublishService<IFingerprintMasters>(&masters, "masters stand-in");
    EXPECT_TRUE(IsMaster8KS("M"));
    EXPECT_FALSE(IsMaster8KS("R1"));
    WithdrawService<IFingerprintMasters>(&masters);
    EXPECT_FALSE(IsMaster8KS("M"));

    // The desk reader is asked about its duplicate list only while its window is open and
    // the list is in use.
    struct TDeskStandIn final : IDeskReader {
        void Open() override { open = true; }
        bool IsOpen() override { return open; }
        void Close() override { open = false; }
        void DeleteDupCard(const QString &) override {}
        bool GetDupList() override { return true; }
        bool LastCardIsDup() override { return false; }
        void SetPanel(const QString &) override {}
        bool open = false;
    } desk;
    PublishService<IDeskReader>(&desk, "desk reader stand-in");
    EXPECT_EQ(DupListDeskReader(), nullptr);
    desk.Open();
    EXPECT_EQ(DupListDeskReader(), &desk);
    IniCfg.Cards.MIFAREDupCardDB = false;
    EXPECT_EQ(DupListDeskReader(), nullptr);
    WithdrawService<IDeskReader>(&desk);
    IniCfg.Cards.MIFAREDupCardDB = saved;
}
