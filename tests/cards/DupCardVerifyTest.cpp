// The duplicate card check against a simulated controller behind the station's own command
// layer: what each row is remarked, what a rectify puts into the controller, and a controller
// that does not answer.

#include "CardFixture.h"
#include "SimulatedControllers.h"

#include "cards/DupCardVerify.h"
#include "comm/commands/CommandGlobals.h"
#include "core/Globals.h"

#include <gtest/gtest.h>

namespace {

QByteArray dupEntry(const char *id, const char *card, const char *rest = "RRRRAA")
{
    return QByteArray(id).leftJustified(8, ' ') + QByteArray(card).leftJustified(6, ' ') + rest;
}

class DupCards : public CardKindTest {
protected:
    void SetUp() override
    {
        CardKindTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!server()) exec("create table if not exists MDupCard (card_number text, RefNo text, FullID text, Reserved text, ANo text)");
        exec("delete from MDupCard");
        for (auto [id, card] : {std::pair{"ID000001", "000011"}, {"ID000002", "000012"}, {"ID000003", "000013"}})
            exec("insert into MDupCard (card_number, RefNo, FullID, Reserved, ANo) values (:c, '*', :i, 'RRRR', 'AA')",
                 {{"c", card}, {"i", id}});
        exec("insert into MDupCard (card_number, RefNo, FullID, Reserved, ANo) values ('000011', ' ', 'OLD00001', 'RRRR', 'AA')");
        line.Commands.Hooks.MessageBox = [this](const QString &t) { Shown << t; };
        line.Commands.Hooks.WarningBox = [this](const QString &t) { Shown << t; };
        ASSERT_NO_FATAL_FAILURE(line.Open(folder.path()));
        exec("insert into rdrmain (Tag_Name, Controller_Type, Logical_Point, Active) values ('R2', 'OV5500', '2', :a)",
             {{"a", server() ? QVariant("Y") : QVariant(true)}});
        controller = &line.Add("R2", "OV5500", 2);
    }
    // Retrieve and rectify are for R2, at unit 2.
    std::unique_ptr<TDupCardVerify> verify()
    {
        auto v = std::make_unique<TDupCardVerify>(db, &line.Commands);
        v->Controller = "R2";
        return v;
    }
    QStringList remarks(const TDupCardVerify &v) const
    {
        QStringList out;
        for (const TDupRow &r : v.Rows) out << r.remark;
        return out;
    }
    TSimulatedControllers line{db};
    TSimController *controller = nullptr;
};

TEST_P(DupCards, RemarksAndWhatRectifyLeavesInTheController)
{
    // OK, Not Matched, (ID000003 missing: Not Found), Phantom.
    controller->DupCards = {dupEntry("ID000001", "000011"), dupEntry("ID000002", "000099"), dupEntry("GHOST001", "000077")};
    auto v = verify();
    EXPECT_EQ(v->Retrieve(), QString());
    EXPECT_FALSE(line.Drv.AbortFlag);
    ASSERT_EQ(v->Rows.size(), 4);
    EXPECT_EQ(remarks(*v), (QStringList{"OK", "Not Matched", "Not Found", "Phantom"}));
    EXPECT_EQ(v->Rows[3].no, QString());
    EXPECT_EQ(v->Rows[3].ctrlId, "GHOST001");
    EXPECT_TRUE(audit().contains("MIFARE Verify|R2"));

    EXPECT_EQ(v->Rectify(), "Rectified !");
    // Cleared first, then every register entry put back, so the controller holds it all.
    EXPECT_EQ(controller->DupCards, (QList<QByteArray>{dupEntry("ID000001", "000011"), dupEntry("ID000002", "000012"),
                                                       dupEntry("ID000003", "000013")}));
    EXPECT_EQ(remarks(*v), (QStringList{"OK", "OK", "OK"}));
    EXPECT_FALSE(line.Drv.AbortFlag);
    EXPECT_TRUE(Shown.isEmpty()) << Shown.join('\n').toStdString();
}

TEST_P(DupCards, OnlyMissingEntriesAreInstalledWithoutAClear)
{
    // The entry the controller holds matches by identifier and card; a clear would rewrite it.
    controller->DupCards = {dupEntry("ID000001", "000011", "XXXXAA")};
    auto v = verify();
    v->Retrieve();
    EXPECT_EQ(v->Rectify(), "Rectified !");
    EXPECT_EQ(controller->DupCards, (QList<QByteArray>{dupEntry("ID000001", "000011", "XXXXAA"), dupEntry("ID000002", "000012"),
                                                       dupEntry("ID000003", "000013")}));
    const qsizetype frames = controller->ReceivedFrames.size();
    EXPECT_EQ(v->Rectify(), "Nothing to rectify !");
    EXPECT_EQ(controller->ReceivedFrames.size(), frames);
}

TEST_P(DupCards, EmptyListsSilentControllersAndNoCommandLayer)
{
    auto v = verify();
    EXPECT_EQ(v->Retrieve(), "Empty Dup.List Found in Controller.");
    ASSERT_EQ(v->Rows.size(), 3);
    EXPECT_EQ(remarks(*v), (QStringList{"Not Found", "Not Found", "Not Found"}));

    // Unanswered, the first install ends the rectify: the controller got that one alone.
    controller->Faults.silent = true;
    EXPECT_EQ(v->Rectify(), "Failed to Rectify !");
    EXPECT_EQ(controller->DupCards, QList<QByteArray>{dupEntry("ID000001", "000011")});
    EXPECT_FALSE(line.Drv.AbortFlag);
    ScanningOn = true;
    EXPECT_EQ(v->Retrieve(), "Failed to retrieve !");
    EXPECT_TRUE(ScanningOn);
    ScanningOn = false;

    // Without the command layer nothing goes and the retrieve fails.
    controller->Faults.silent = false;
    const qsizetype frames = controller->ReceivedFrames.size();
    TDupCardVerify none(db, nullptr);
    none.Controller = "R2";
    EXPECT_EQ(none.Retrieve(), "Failed to retrieve !");
    EXPECT_FALSE(none.SendMDupCard("C", "000001"));
    EXPECT_EQ(controller->ReceivedFrames.size(), frames);
}

// More entries than a fixed grid would hold all get a row.
TEST_P(DupCards, ListsLongerThanFortyNineEntries)
{
    for (int i = 0; i < 60; ++i) controller->DupCards << dupEntry(QByteArray("PH" + QByteArray::number(100000 + i)).constData(), "000001");
    auto v = verify();
    v->Retrieve();
    ASSERT_EQ(v->Rows.size(), 63);
    EXPECT_EQ(v->Rows.last().remark, "Phantom");
}

INSTANTIATE_TEST_SUITE_P(Kinds, DupCards, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

} // namespace
