/*
 * Drives the visitor card dialog and the duplicate card verification window by their buttons, on
 * both kinds of database. The visitor test follows a number from the edit box through the list
 * into cards. The verification test compares the MDupCard register with a simulated controller,
 * then rectifies the controller and reads back what it holds.
 */
#include "CardFixture.h"
#include "SimulatedControllers.h"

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
    // The box is emptied first, so the number found in it afterwards can only come from the
    // clicked row.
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
    exec("insert into rdrmain (Tag_Name, Controller_Type, Logical_Point, Active) values ('R2', 'OV5500', '2', :a)",
             {{"a", server() ? QVariant("Y") : QVariant(true)}});
    // The controller behind the station's command layer holds 55 entries the register lacks.
    TSimulatedControllers line{db};
    line.Commands.Hooks.MessageBox = [this](const QString &t) { Shown << t; };
    ASSERT_NO_FATAL_FAILURE(line.Open(folder.path()));
    TSimController &controller = line.Add("R2", "OV5500", 2);
    // An entry is the full ID, card number, reserved and ANo fields run together: PH100000,
    // 000001, RRRR and AA for the first. None matches the register's ID000001.
    for (int i = 0; i < 55; ++i) controller.DupCards << "PH" + QByteArray::number(100000 + i) + "000001RRRRAA";
    TDCVerifyForm f(db, &line.Commands, "R2");
    f.show();
    EXPECT_EQ(f.Grid->rowCount(), 1);
    f.Button2->click();
    // One register row plus 55 unknown entries makes 56, so row 55 is the last phantom.
    EXPECT_EQ(f.Grid->rowCount(), 56);
    EXPECT_EQ(f.Grid->item(55, 5)->text(), "Phantom");
    f.Button1->click();
    EXPECT_EQ(Shown.last(), "Rectified !");
    EXPECT_EQ(f.Grid->rowCount(), 1);
    EXPECT_EQ(f.Grid->item(0, 5)->text(), "OK");
    // Rectifying removes the phantoms and writes the register's own entry to the controller.
    EXPECT_EQ(controller.DupCards, QList<QByteArray>{"ID000001000011RRRRAA"});
}

INSTANTIATE_TEST_SUITE_P(Kinds, CardPoolForms, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

} // namespace
