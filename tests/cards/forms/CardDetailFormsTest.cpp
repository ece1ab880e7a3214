// The read-only holder views offscreen: filled on show, nothing editable, and the two
// "Detail ..." buttons asking for the level editors on the holder's levels.

#include "../CardFixture.h"
#include "access/AccessWindows.h"
#include "cards/forms/CardDetailForms.h"
#include "core/TypedServices.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

class CardDetailFormsTest : public CardKindTest {
protected:
    void SetUp() override
    {
        CardKindTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        // The floor level is set here because the floor button passes it on; the door button
        // passes Staff, which the fixture's holder has without being told.
        holder("S1", "000101", "Ann", {{"floor_access", "Lift A"}});
    }
};
INSTANTIATE_TEST_SUITE_P(Kinds, CardDetailFormsTest, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

// The access rights' level editors, as the card holder windows open them.
struct TLevelEditorsStandIn final : IAccessWindows {
    int OpenDoorLevels(const QString &level) override
    {
        // The prefix records which editor was asked for, so one list checks both the level and the
        // order of the clicks.
        Opened << "door " + level;
        return 0;
    }
    int OpenFloorLevels(const QString &level) override
    {
        Opened << "floor " + level;
        return 0;
    }
    bool ShowReaderDetail(const QString &) override { return false; }
    QString ChooseModem() override { return {}; }
    void RetrieveNotice() override {}
    QStringList Opened;
};

TEST_P(CardDetailFormsTest, BothViewsShowTheHolderAndOpenTheLevelEditors)
{
    TCardDetailForm paradox(db);
    TSQL_CardDetailForm sql(db);
    // Both views run on each kind of database and are driven through their common base, so the
    // same expectations hold for the pair.
    for (TCardDetailView *v : {static_cast<TCardDetailView *>(&paradox), static_cast<TCardDetailView *>(&sql)}) {
        v->CardNumber = "000101";
        v->show();
        EXPECT_EQ(v->windowTitle(), "Card Holder");
        EXPECT_EQ(v->NameEdit->text(), "Ann");
        EXPECT_EQ(v->StartEdit->text(), "01/01/2024");
        EXPECT_TRUE(v->NameEdit->isReadOnly());
        EXPECT_FALSE(v->User3Box->isEnabled());
        TLevelEditorsStandIn editors;
        PublishService<IAccessWindows>(&editors, "level editors stand-in");
        v->DoorDetailButton->click();
        v->FloorDetailButton->click();
        WithdrawService<IAccessWindows>(&editors);
        EXPECT_EQ(editors.Opened, QStringList({"door Staff", "floor Lift A"}));
        v->CloseButton->click();
        EXPECT_FALSE(v->isVisible());
    }
    EXPECT_EQ(sql.AreaLabel->text(), ""); // no last location
    // The same missing location shows as a text in this view and as an empty label in the other.
    EXPECT_EQ(paradox.AreaLabel->text(), "Not Found");
    EXPECT_TRUE(Shown.isEmpty()) << Shown.join('\n').toStdString();
}

} // namespace
