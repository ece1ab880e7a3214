#include "CardFixture.h"

#include "cards/DupCardVerify.h"
#include "comm/commands/CommandGlobals.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>

namespace {

QByteArray entry(const char *id, const char *card)
{
    return QByteArray(id).leftJustified(8, ' ') + QByteArray(card).leftJustified(6, ' ') + "RRRRAA";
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
        hooks.Send = [this](quint8 code, const QString &card) {
            sent << QString::number(code) + ":" + (code == 48 ? DupEntryText : card);
            if (code == 50) controller.clear();
            if (code == 48) controller += DupEntryText.toLatin1();
            if (code == 51) folder.write("user.tmp", controller.left(30) + "\r\n" + controller.mid(30));
            return !failCodes.contains(code);
        };
        hooks.ReplyFile = [this] { return FindFileNoCase(folder.file("USER.TMP")); };
    }
    TDupCardHooks hooks;
    QStringList sent;
    QByteArray controller;
    QList<int> failCodes;
};

TEST_P(DupCards, RemarksAndWhatRectifySends)
{
    // OK, Not Matched, (ID000003 missing: Not Found), Phantom.
    controller = entry("ID000001", "000011") + entry("ID000002", "000099") + entry("GHOST001", "000077");
    TDupCardVerify v(db, hooks);
    EXPECT_EQ(v.Retrieve(), QString());
    ASSERT_EQ(v.Rows.size(), 4);
    QStringList remarks;
    for (const TDupRow &r : v.Rows) remarks << r.remark;
    EXPECT_EQ(remarks, (QStringList{"OK", "Not Matched", "Not Found", "Phantom"}));
    EXPECT_EQ(v.Rows[3].no, QString());
    EXPECT_EQ(v.Rows[3].ctrlId, "GHOST001");
    EXPECT_TRUE(audit().contains("MIFARE Verify|"));

    sent.clear();
    EXPECT_EQ(v.Rectify(), "Rectified !");
    // Cleared first, then every register entry put back, so the controller holds it all.
    EXPECT_EQ(sent, (QStringList{"50:000001", "48:ID000001000011RRRRAA", "48:ID000002000012RRRRAA", "48:ID000003000013RRRRAA", "51:"}));
    for (const TDupRow &r : v.Rows) EXPECT_EQ(r.remark, "OK") << r.masterId.toStdString();
}

TEST_P(DupCards, OnlyMissingEntriesAreInstalledWithoutAClear)
{
    controller = entry("ID000001", "000011");
    TDupCardVerify v(db, hooks);
    v.Retrieve();
    sent.clear();
    EXPECT_EQ(v.Rectify(), "Rectified !");
    EXPECT_EQ(sent.mid(0, 2), (QStringList{"48:ID000002000012RRRRAA", "48:ID000003000013RRRRAA"}));
    sent.clear();
    EXPECT_EQ(v.Rectify(), "Nothing to rectify !");
    EXPECT_TRUE(sent.isEmpty());
}

TEST_P(DupCards, EmptyListsAndSilentControllers)
{
    TDupCardVerify v(db, hooks);
    EXPECT_EQ(v.Retrieve(), "Empty Dup.List Found in Controller.");
    ASSERT_EQ(v.Rows.size(), 3);
    for (const TDupRow &r : v.Rows) EXPECT_EQ(r.remark, "Not Found");

    failCodes << 48;
    EXPECT_EQ(v.Rectify(), "Failed to Rectify !");
    EXPECT_EQ(sent.filter("48:").size(), 1); // the first failure ends the loop
    failCodes << 51;
    ScanningOn = true;
    EXPECT_EQ(v.Retrieve(), "Failed to retrieve !");
    EXPECT_TRUE(ScanningOn);
}

// More entries than a fixed grid would hold all get a row.
TEST_P(DupCards, ListsLongerThanFortyNineEntries)
{
    for (int i = 0; i < 60; ++i) controller += entry(QByteArray("PH" + QByteArray::number(100000 + i)).constData(), "000001");
    TDupCardVerify v(db, hooks);
    v.Retrieve();
    EXPECT_EQ(v.Rows.size(), 63);
    EXPECT_EQ(v.Rows.last().remark, "Phantom");
}

INSTANTIATE_TEST_SUITE_P(Kinds, DupCards, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

} // namespace
