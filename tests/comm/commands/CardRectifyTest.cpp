// Re-sending the cards that failed: the failure lines of the progress window read into card
// and reader pairs, each pair removed and installed again once, and Stop ending the run
// after the current card.

#include "CommandFixture.h"
#include "comm/commands/CardRectify.h"
#include "comm/commands/CardSender.h"
#include "comm/commands/CommandGlobals.h"
#include "platform/Clock.h"

namespace {

class Rectify : public CommandsOnPty {
protected:
    void SetUp() override
    {
        CommandsOnPty::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        TestClock::Set(QDateTime(QDate(2024, 6, 16), QTime(10, 0, 0)));
        // Both readers belong to the level Staff, so both cards may be installed at either of
        // them.
        for (auto [tag, unit] : {std::pair{"R1", 1}, {"R2", 2}}) {
            Add(tag, unit);
            setReader(tag, {{"Acc_TZ0", "Day"}});
            exec("insert into acclvl (acc_tag, reader_tag, acc_Tz) values ('Staff', :r, 'Day')", {{"r", tag}});
        }
        for (const char *c : {"000101", "000102"})
            exec("insert into cards (staff_number, card_number, access_level, pin) values (:s, :c, 'Staff', '1111')",
                 {{"s", QString("S") + c}, {"c", c}});
        // The earlier hook is kept and called first because it moves the simulated line; only then
        // are the frames counted and Stop pressed in the middle of a send.
        const auto pump = cmds.Hooks.ProcessMessages;
        cmds.Hooks.ProcessMessages = [this, pump] {
            pump();
            if (stopAfterFrames > 0 && bus.AllFrames.size() >= stopAfterFrames) progress().StopFlag = true;
        };
    }
    void TearDown() override
    {
        TestClock::Release();
        CommandsOnPty::TearDown();
    }
    TCardProgress &progress() { return cmds.Cards().Progress; }
    QStringList commands() const
    {
        QStringList out;
        // The first byte carries the unit, counted from 0xD0 for unit 1, so 0xD1 gives 2. Two
        // command letters and six card digits follow, which makes an entry such as 2:DC:000102.
        for (const QByteArray &f : bus.AllFrames)
            out << QString::number(quint8(f.at(0)) - 0xD0 + 1) + ":" + QString::fromLatin1(f.mid(1, 2)) + ":" +
                       QString::fromLatin1(f.mid(3, 6));
        return out;
    }
    int stopAfterFrames = 0;
};

} // namespace

TEST(RectifyLines, FailureLinesGiveEachCardAndReaderOnceInCardOrder)
{
    // The reader is the name before the colon, trimmed and in capitals, so r2 counts as R2. The
    // PIN failure gives a pair too, and the repeated 000101 at R1 counts once. Lines about access
    // or expiry, without a reader or without a card number give none.
    const QStringList lines{
        "r2 : Failed to Install : 000102",
        "R1 : DB FULL - Failed to Install : 000101",
        "000103 : No Access to R1",
        "R1 : 000104 Expired.",
        "R2 : Failed to Delete : 000106",
        " R1  : failed to install : 000101",
        "R2 : Failed to Install PIN for 000101",
        "R3 : Failed to Install : 4294967295",
        "no reader here Failed 000105",
        "R4 : Failed to Install : ",
    };
    // A card left on a reader it may no longer open is tried again as well.
    const QList<TRectifyPair> expected{{"000101", "R1"}, {"000101", "R2"}, {"000102", "R2"}, {"000106", "R2"}, {"4294967295", "R3"}};
    EXPECT_EQ(FailedCardsOf(lines), expected);
    EXPECT_TRUE(FailedCardsOf({}).isEmpty());
}

TEST_F(Rectify, EachFailedCardIsRemovedAndInstalledOnceAtItsReaderOnAStationThatIsNoClient)
{
    // The counters start away from zero, so the 0 checked below shows that the run reset them.
    progress().SetCounters(3, 3);
    progress().Lines = QStringList{"R2 : Failed to Install : 000102", "R1 : Failed to Install : 000101",
                                   "R1 : DB FULL - Failed to Install : 000101"};
    TCardRectify rectify(cmds);
    EXPECT_EQ(rectify.RectifyTheseCards(), 2);
    // The three lines hold two different pairs, sent in card order although 000102 was listed
    // first. Each pair is a removal (DC) followed by the install frames AC and VP.
    EXPECT_EQ(commands(), (QStringList{"1:DC:000101", "1:AC:000101", "1:VP:000101", "2:DC:000102", "2:AC:000102", "2:VP:000102"}));
    EXPECT_TRUE(progress().Lines.isEmpty());
    EXPECT_EQ(progress().FailEdit, "0");
    EXPECT_TRUE(ShowSendFailures);
    EXPECT_TRUE(logged("1 : 000101 - R1"));
    EXPECT_TRUE(logged("Install OK"));
}

TEST_F(Rectify, StopEndsTheRunAfterTheCurrentCard)
{
    progress().Lines = QStringList{"R1 : Failed to Install : 000101", "R2 : Failed to Install : 000102"};
    // Stop is set as soon as one frame is out. The card in progress is still finished, which gives
    // the count of 1, and unit 2 gets no frame.
    stopAfterFrames = 1;
    TCardRectify rectify(cmds);
    EXPECT_EQ(rectify.RectifyTheseCards(), 1);
    for (const QString &c : commands()) EXPECT_TRUE(c.startsWith("1:")) << c.toStdString();
    EXPECT_TRUE(progress().StopFlag);
    // The next batch starts from a cleared window.
    progress().ClearDisplay();
    EXPECT_FALSE(progress().StopFlag);
    EXPECT_EQ(progress().SuccEdit, "0");
}

TEST_F(Rectify, AListWithoutFailuresSendsNothingAndKeepsItsLines)
{
    // A refusal for lack of access is not a failed send, so there is no pair to work on and the
    // window keeps its text.
    progress().Lines = QStringList{"000103 : No Access to R1"};
    TCardRectify rectify(cmds);
    EXPECT_EQ(rectify.RectifyTheseCards(), 0);
    EXPECT_TRUE(bus.AllFrames.isEmpty());
    EXPECT_EQ(progress().Lines.size(), 1);
}
