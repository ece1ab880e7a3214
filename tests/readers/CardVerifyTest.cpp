// The upload-and-verify comparison: upload lines in, verify rows and codes out.

#include "readers/CardVerify.h"

#include <gtest/gtest.h>

namespace {
// Exercises CompareUpload in memory, with no database or file. Line builds one upload record: a
// six-digit card, twelve filler characters, a two-digit slot and a line end. Holders answers for
// cards that are not expected on the reader, and Row picks a card's row out of the result.
QByteArray Line(const char *card, const char *slot) { return QByteArray(card) + QByteArray(12, 'x') + slot + "\r\n"; }

// Only 300000 has a holder, which separates code 2, a known card not expected here, from code 3,
// an unknown one.
std::optional<QString> Holders(const QString &card)
{
    if (card == "300000") return QString("Held Elsewhere");
    return std::nullopt;
}

// The pointer leads into r.rows, so the result must outlive it.
const VerifyRow *Row(const VerifyResult &r, const QString &card)
{
    for (const VerifyRow &row : r.rows)
        if (row.Cardno == card) return &row;
    return nullptr;
}
} // namespace

TEST(CardVerify, EveryCodeFromTwentyCharacterRecords)
{
    const QList<ExpectedCard> expected = {
        {"100000", "Same", "03", false},  {"200000", "Moved", "03", false}, {"400000", "Absent", "05", false},
        {"500000", "Old", "02", true},
    };
    const QByteArray upload = Line("100000", "03") + Line("200000", "07") + Line("300000", "01") +
                              Line("600000", "04") + Line("500000", "02");
    // The third option turns on the marking of expired cards; 500000 has slot 02 on both sides and
    // would otherwise get 0.
    const VerifyResult r = CompareUpload(expected, upload, Holders, {false, false, true});
    // Five records were uploaded; the sixth row is 400000, which is expected but absent.
    EXPECT_EQ(r.compared, 5);
    struct Want {
        const char *card, *name, *inRdr, *inDb, *code;
        bool held;
    } wants[] = {
        {"100000", "Same", "03", "03", "0", true},
        {"200000", "Moved", "07", "03", "1", true},
        {"300000", "Held Elsewhere", "01", "00", "2", true},
        {"600000", "Unknown", "04", "00", "3", true},
        {"400000", "Absent", "00", "05", "4", false},
        {"500000", "Expired - Old", "02", "02", "9", true},
    };
    ASSERT_EQ(r.rows.size(), 6);
    for (const Want &w : wants) {
        SCOPED_TRACE(w.card);
        const VerifyRow *row = Row(r, w.card);
        // Fatal, because the row is dereferenced next.
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->Name, w.name);
        EXPECT_EQ(row->TzInRdr, w.inRdr);
        EXPECT_EQ(row->TzInKamuWin, w.inDb);
        EXPECT_EQ(row->Error, w.code);
        EXPECT_EQ(row->InRdr, w.held);
    }
}

TEST(CardVerify, ExpiredIsMarkedOnlyOnTheServerDatabase)
{
    const VerifyResult r = CompareUpload({{"500000", "Old", "02", true}}, Line("500000", "02"), Holders, {});
    ASSERT_EQ(r.rows.size(), 1);
    EXPECT_EQ(r.rows.at(0).Error, "0");
    EXPECT_EQ(r.rows.at(0).Name, "Old");
}

TEST(CardVerify, OneRecordIsComparedAndAShortUploadIsNot)
{
    EXPECT_EQ(Line("100000", "01").size(), 22);
    EXPECT_EQ(CompareUpload({}, Line("100000", "01"), Holders, {}).compared, 1);
    // Sixteen characters end inside the filler, before the slot, so there is no full record to
    // compare.
    EXPECT_EQ(CompareUpload({}, Line("100000", "01").left(16), Holders, {}).compared, 0);
}

TEST(CardVerify, MagicCardNeitherCountsNorStores)
{
    const QByteArray upload = Line("999999", "01") + Line("100000", "01");
    QList<int> shown;
    // The first option drops 999999 before it is counted, so progress reports a single 1.
    const VerifyResult on = CompareUpload({}, upload, Holders, {true, false, false}, [&](int n) { shown << n; });
    EXPECT_EQ(on.compared, 1);
    EXPECT_EQ(shown, QList<int>{1}); // the progress counts compared records only
    EXPECT_EQ(Row(on, "999999"), nullptr);
    // With the option off, 999999 is treated like other cards: counted and stored.
    const VerifyResult off = CompareUpload({}, upload, Holders, {});
    EXPECT_EQ(off.compared, 2);
    EXPECT_NE(Row(off, "999999"), nullptr);
}

TEST(CardVerify, NameOfAnExpiredCardIsCutToFifty)
{
    const QString longName(60, 'n');
    const VerifyResult r = CompareUpload({{"100000", longName, "01", true}}, {}, Holders, {false, false, true});
    // The prefix takes 10 of the 50 characters, so 40 of the 60 letters remain. The upload is
    // empty, yet the expected card still gets its row.
    EXPECT_EQ(r.rows.at(0).Name, ("Expired - " + longName).left(50));
}
