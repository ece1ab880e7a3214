// The upload-and-verify view on both database kinds: the two row sets, the correction's
// order and stops, and the transfer of undefined cards into "_unknown.lst".

#include "CommandSenderStandIn.h"
#include "ReaderFixture.h"

#include "comm/commands/CardProgress.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "readers/VerifyView.h"

#include <QFile>

namespace {
class VerifyView : public ReaderKindTest {
protected:
    void SetUp() override
    {
        ReaderKindTest::SetUp();
        // A fatal failure or skip in the base set-up only returns from that function, so it has to
        // be tested here before the readers are added.
        if (HasFatalFailure() || IsSkipped()) return;
        reader("R1", "OV4800", 1);
        reader("R8", "OV8000", 2);
    }
    void TearDown() override
    {
        // These globals outlive a test, so they are put back for the next one in the same process.
        TenDigitCard = false;
        FirstLastNames = false;
        ReaderKindTest::TearDown();
    }
    // USER is a reserved word in SQL, so the local table's name needs its quotes.
    QString table() const { return server() ? "userview" : "\"USER\""; }
    // The two time zones are '01' and '02' in every row, even those coded "0". The Error code
    // alone therefore decides how a row is treated, not a comparison of the zones.
    void row(const QString &card, bool held, const QString &code, const QString &name = "Holder")
    {
        ASSERT_TRUE(kind->exec("insert into " + table() + " (Cardno, Name, TzInRdr, TzInKamuWin, InRdr, Error) "
                               "values (:c, :n, '01', '02', :i, :e)",
                               {{"c", card}, {"n", name}, {"i", yes(held)}, {"e", code}}));
    }
    // The error table every case starts from: one row per code, held as the code says.
    void errorRows()
    {
        row("100000", true, "0");
        row("200000", true, "1");
        row("300000", true, "2");
        row("400000", true, "3");
        row("500000", false, "4");
        // Code 9 marks expired cards and is laid only for the server. One card is held and one is
        // not, which shows whether the removal looks at InRdr.
        if (server()) {
            row("600000", true, "9");
            row("700000", false, "9");
        }
    }
    TVerifyServices services()
    {
        TVerifyServices s;
        s.Db = &db;
        s.Progress = &progress;
        s.Commands = &commands;
        // The lambda reads view when it is called, not when it is set, so services() can run while
        // the view is still being built.
        commands.Send = [this](quint8 code, const TReaderTarget &t, const TSendCommandArgs &a) {
            Sent << QString::number(code) + ">" + a.FromCard;
            EXPECT_EQ(t.FromReader, view->Reader);
            EXPECT_FALSE(t.AllReaders || t.SelectedOnly);
            // Command 1, the removal, is the only one sent with ForceSend. Each command names a
            // single card as both ends of its range.
            EXPECT_EQ(t.ForceSend, code == 1 ? 1 : 0);
            EXPECT_EQ(a.ToCard, a.FromCard);
            EXPECT_FALSE(a.AllCards);
            // The send was noted before it is refused, so a failed command still appears as the
            // last entry of its stage in Sent.
            return !Fail.contains(QString::number(code) + ">" + a.FromCard);
        };
        return s;
    }
    QStringList cards(const QList<VerifyRow> &rows)
    {
        QStringList out;
        for (const VerifyRow &r : rows) out << r.Cardno;
        return out;
    }
    void makeView(const QString &reader = "R1")
    {
        view = std::make_unique<TVerifyView>(db, services());
        view->Reader = reader;
    }
    TCardProgress progress;
    TCommandSenderStandIn commands;
    QStringList Sent;
    QSet<QString> Fail;
    std::unique_ptr<TVerifyView> view;
};
} // namespace

TEST_P(VerifyView, UploadedListsTheHeldCardsAndExceptionalEveryError)
{
    errorRows();
    makeView();
    view->Mode = TVerifyViewMode::Uploaded;
    // InRdr alone selects these rows: 100000 is listed although it has no error, while 500000 is
    // left out.
    QStringList held{"100000", "200000", "300000", "400000"};
    if (server()) held << "600000";
    EXPECT_EQ(cards(view->Rows()), held);
    view->Mode = TVerifyViewMode::Exceptional;
    QStringList errors{"200000", "300000", "400000", "500000"};
    if (server()) errors << "600000" << "700000";
    const auto rows = view->Rows();
    EXPECT_EQ(cards(rows), errors);
    EXPECT_EQ(rows.at(3).Error, "4");
    EXPECT_FALSE(rows.at(3).InRdr);
}

TEST_P(VerifyView, CorrectRemovesTheWrongCardsFirstThenInstallsTheMissingAndMoved)
{
    errorRows();
    makeView();
    // The old line is there so that the empty list checked below proves the correction clears the
    // progress.
    progress.AddLines("old line");
    EXPECT_EQ(view->CorrectErrors(), TVerifyView::CorrectResult::Done);
    // Every expired card goes, held or not, and none comes back.
    QStringList expected{"1>200000", "1>300000", "1>400000"};
    if (server()) expected << "1>600000" << "1>700000";
    // Card 200000 has the wrong time zone, so it is removed by command 1 and then installed again
    // by 38. Card 500000 was missing from the reader and is only installed.
    expected << "38>200000" << "38>500000";
    EXPECT_EQ(Sent, expected);
    EXPECT_TRUE(progress.Lines.isEmpty());
    EXPECT_TRUE(Shown.isEmpty());
}

TEST_P(VerifyView, TheFirstFailureEndsItsStage)
{
    struct Case {
        const char *fail;
        TVerifyView::CorrectResult result;
        QStringList sent;
        bool message;
    };
    // A failed removal ends the whole correction, so no install follows, and the operator is told.
    // A failed install stops before 500000 and shows no message here.
    const QList<Case> cases{
        {"1>300000", TVerifyView::CorrectResult::RemoveFailed, {"1>200000", "1>300000"}, true},
        {"38>200000", TVerifyView::CorrectResult::InstallFailed, {"1>200000", "1>300000", "1>400000", "38>200000"}, false},
    };
    // The rows are laid once for both cases. The second case expects the removals to start again
    // at 200000, so a failed run must leave the error table as it was.
    errorRows();
    for (const Case &c : cases) {
        Sent.clear();
        Shown.clear();
        Fail = {c.fail};
        makeView();
        EXPECT_EQ(view->CorrectErrors(), c.result) << c.fail;
        QStringList sent = c.sent;
        if (server() && !c.message) {
            // On the server the expired cards are removed after the third card and before the
            // installs. Both inserts use index 3, so the later one, 600000, ends up in front of
            // 700000.
            sent.insert(3, "1>700000");
            sent.insert(3, "1>600000");
        }
        EXPECT_EQ(Sent, sent) << c.fail;
        EXPECT_EQ(Shown, c.message ? QStringList{"Fail to remove wrong cards !"} : QStringList{}) << c.fail;
    }
}

TEST_P(VerifyView, NoErrorsSendNothingAndAnOV8000GetsItsUpdateToo)
{
    row("100000", true, "0");
    makeView();
    EXPECT_EQ(view->CorrectErrors(), TVerifyView::CorrectResult::Nothing);
    EXPECT_TRUE(Sent.isEmpty());

    row("500000", false, "4");
    makeView("R8");
    EXPECT_EQ(view->CorrectErrors(), TVerifyView::CorrectResult::Done);
    // An OV8000 gets command 43 for the card after its install; the OV5500 or OV4800 style of
    // target above gets 38 alone.
    EXPECT_EQ(Sent, QStringList({"38>500000", "43>500000"}));
}

TEST_P(VerifyView, UndefinedCardsAreWrittenToTheUnknownListAndCounted)
{
    errorRows();
    row("400001", true, "3");
    QString imported;
    makeView();
    TVerifyServices s = services();
    s.ImportCards = [&](const QString &file) {
        // The file is read inside the import hook, which proves it is complete by the time the
        // import is asked for.
        imported = QString::fromUtf8(folder.read("_unknown.lst"));
        EXPECT_EQ(file, folder.file("_unknown.lst"));
        // One of the two becomes a holder.
        return kind->exec("insert into cards (staff_number, card_number, name) values ('400000', '400000', 'Card400000')");
    };
    // The services are passed in when a view is built, so the view is made again with the copy
    // that carries the import hook.
    view = std::make_unique<TVerifyView>(db, s);
    view->Reader = "R1";
    // Two cards are written to the file but only 400000 becomes a holder, so the result counts the
    // cards now defined, not the lines.
    EXPECT_EQ(view->TransferUnknownCards(), 1);
    // "A" + Format("%-12s%6s%-20s%-25s%-25s", card, card, "Card" + card, "NA", "NA")
    const auto line = [](const QString &c) {
        // The blanks fill each field to its width: six digits plus 6 make 12, "Card400000" plus 10
        // makes 20, and "NA" plus 23 makes 25.
        return "A" + (c + QString(6, ' ')) + c + ("Card" + c + QString(10, ' ')) + ("NA" + QString(23, ' ')) +
               ("NA" + QString(23, ' ')) + "\r\n";
    };
    EXPECT_EQ(imported, line("400000") + line("400001"));
    EXPECT_EQ(Shown, QStringList({"1 Unknown Cards Imported."}));
}

TEST_P(VerifyView, NoUndefinedCardNoFile)
{
    row("100000", true, "0");
    makeView();
    // The -1 keeps "nothing to transfer" apart from a transfer that imported no card.
    EXPECT_EQ(view->TransferUnknownCards(), -1);
    EXPECT_FALSE(QFile::exists(folder.file("_unknown.lst")));
    EXPECT_TRUE(Shown.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, VerifyView, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

TEST(VerifyViewText, RemarksColoursAndUnknownLines)
{
    // The caller passes its normal text colour, and codes without a colour of their own, "0" and
    // "9", return it unchanged.
    const QColor text(Qt::white);
    const struct {
        const char *code, *remark;
        QColor colour;
    } rows[] = {{"0", "OK", text},
                {"1", "Wrong Time Zone", QColor(255, 0, 0)},
                {"2", "Card Not Found", QColor(0, 255, 0)},
                {"3", "Card Not Defined", QColor(255, 255, 0)},
                {"4", "Card Not in Reader", QColor(0, 255, 255)},
                {"9", "", text}};
    for (const auto &r : rows) {
        EXPECT_EQ(VerifyRemark(r.code), r.remark) << r.code;
        EXPECT_EQ(VerifyColour(r.code, text), r.colour) << r.code;
    }
    EXPECT_EQ(UnknownCardLine("123456", false, false).size(), 1 + 12 + 6 + 20 + 25 + 25);
    // Ten digits would not fit the six columns of the fixed layout.
    EXPECT_EQ(UnknownCardLine("4294967295", true, false), "A,4294967295,4294967295,Card4294967295,NA,NA");
    // The last argument gives the name two fields, the second left empty, and it brings the comma
    // layout even for a card of six digits.
    EXPECT_EQ(UnknownCardLine("123456", false, true), "A,123456,123456,Card123456,,NA,NA");
}
