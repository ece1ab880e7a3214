#include "CardFixture.h"

#include "cards/forms/DCVerifyForm.h"
#include "cards/forms/VCardForm.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <gtest/gtest.h>

namespace {

class CardPoolForms : public CardKindTest {};

TEST_P(CardPoolForms, VisitorDialogAddsShowsAndCloses)
{
    TVCardForm f(db);
    f.Edit1->setText("7");
    f.Button1->click();
    EXPECT_EQ(Shown.last(), "000007 Added.");
    EXPECT_EQ(f.windowTitle(), "Visitor Cards (1)");
    ASSERT_EQ(f.DBGrid1->count(), 1);
    f.Edit1->clear();
    f.DBGrid1->itemClicked(f.DBGrid1->item(0));
    EXPECT_EQ(f.Edit1->text(), "000007");
    f.Button3->click();
    EXPECT_TRUE(f.VisitorChanged());
    EXPECT_EQ(f.result(), QDialog::Accepted);
    EXPECT_EQ(count("select * from cards where card_number='000007'"), 1);
}

TEST_P(CardPoolForms, VerificationGridGrowsWithTheList)
{
    if (!server()) exec("create table if not exists MDupCard (card_number text, RefNo text, FullID text, Reserved text, ANo text)");
    exec("insert into MDupCard (card_number, RefNo, FullID, Reserved, ANo) values ('000011', '*', 'ID000001', 'RRRR', 'AA')");
    QByteArray list;
    for (int i = 0; i < 55; ++i) list += "PH" + QByteArray::number(100000 + i) + "000001RRRRAA";
    TDupCardHooks hooks;
    hooks.Send = [&](quint8 code, const QString &) {
        if (code == 51) folder.write("USER.TMP", list);
        if (code == 50) list.clear();
        return true;
    };
    hooks.ReplyFile = [&] { return folder.file("USER.TMP"); };
    TDCVerifyForm f(db, hooks);
    f.show();
    EXPECT_EQ(f.Grid->rowCount(), 1);
    f.Button2->click();
    EXPECT_EQ(f.Grid->rowCount(), 56);
    EXPECT_EQ(f.Grid->item(55, 5)->text(), "Phantom");
    f.Button1->click();
    EXPECT_EQ(Shown.last(), "Rectified !");
    EXPECT_EQ(f.Grid->rowCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Kinds, CardPoolForms, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

} // namespace
