/*
 * Checks the photo wall, which shows departments and their card holders as tiles and lets the
 * operator move, delete or change holders there. The paging helpers are tested by value,
 * TPhotoWall against both database kinds, and TPhotoWallPanel as a shown widget driven through its
 * handlers and drop events. The panel reaches the controllers and the main window through hooks,
 * which a test fills before the wall is built. Message boxes are answered in advance through
 * Answers, and their texts are read from Shown. Changes are confirmed in the cards table as well
 * as on the tiles.
 */
#include "KindDb.h"

#include "comm/trans/TransDayTables.h"
#include "console/PhotoWall.h"
#include "console/forms/PhotoWallPanel.h"
#include "console/forms/StatsForms.h"
#include "core/IniSettings.h"
#include "platform/Clock.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QToolButton>

namespace {

TEST(PhotoWallPaging, CaptionsPagesAndBackdrops)
{
    EXPECT_EQ(DeptCaption(QStringLiteral("Sales"), 3), QStringLiteral("Sales (3)"));
    EXPECT_EQ(DeptOfCaption(QStringLiteral("Sales (3)")), QStringLiteral("Sales"));
    EXPECT_EQ(DeptOfCaption(QStringLiteral("Everyone (12)")), QStringLiteral("Everyone"));
    // A department named with " (" no longer matches its own caption.
    EXPECT_EQ(DeptOfCaption(DeptCaption(QStringLiteral("R (D)"), 1)), QStringLiteral("R"));

    const QStringList names{"A", "B", "C", "D", "E"};
    int page = 1;
    // The page number is passed by reference and moved before the names are picked. With five
    // names on pages of two, "N" goes from page 1 to 2, which starts at index 2, "C".
    TNamePage p = CardPageNames(names, QStringLiteral("N"), page, 2);
    EXPECT_EQ(page, 2);
    EXPECT_EQ(p.First, QStringLiteral("C"));
    EXPECT_EQ(p.Last, QStringLiteral("E")); // the range reaches the next page's first name
    p = CardPageNames(names, QStringLiteral("N"), page, 2);
    EXPECT_EQ(page, 3);
    EXPECT_EQ(p.First, QStringLiteral("E"));
    EXPECT_EQ(p.Last, QStringLiteral("E"));
    // Page 3 is the last one (5 names need 3 pages of 2), so a further "N" stays there.
    p = CardPageNames(names, QStringLiteral("N"), page, 2);
    EXPECT_EQ(page, 3);
    p = CardPageNames(names, QStringLiteral("P"), page, 2);
    EXPECT_EQ(page, 2);
    // An empty list must give empty names instead of reading past its end.
    EXPECT_TRUE(CardPageNames({}, QStringLiteral("N"), page, 2).First.isEmpty());
    // Four names on pages of two: no third page of nothing.
    page = 2;
    // Four names fill exactly two pages, so "N" on page 2 has nowhere to go and the page still
    // starts at "C".
    p = CardPageNames({"A", "B", "C", "D"}, QStringLiteral("N"), page, 2);
    EXPECT_EQ(p.First, QStringLiteral("C"));

    // At this size the wall has 7 by 3, so 21 tiles. Larger windows stop at 30, and one too small
    // for a single tile gives 0, not a negative count.
    EXPECT_EQ(PhotoGridFor(1024, 768).Columns, 7);
    EXPECT_EQ(PhotoGridFor(1024, 768).Rows, 3);
    EXPECT_EQ(PhotoGridFor(4000, 4000).Tiles(), 30);
    EXPECT_EQ(PhotoGridFor(100, 100).Tiles(), 0);

    // The function passed in tells whether a picture file exists. From 1 the next file is
    // QVMain2.jpg; when no next file is found, the cycle returns to 1.
    EXPECT_EQ(NextBackdrop(1, [](const QString &f) { return f == QLatin1String("QVMain2.jpg"); }), 2);
    EXPECT_EQ(NextBackdrop(2, [](const QString &) { return false; }), 1);
}

// Helpers that put holders, departments and transactions into either database kind. Values are
// bound, so names such as "Cy's" need no escaping.
class PhotoWallDb : public StationKindTest {
protected:
    // The staff number is the card number with an "S" in front, which tells these holders from
    // those made by AddNewCards, whose staff number equals the card number.
    void holder(const QString &card, const QString &name, const QString &dept, const QString &level = QStringLiteral("Acc All"))
    {
        ASSERT_TRUE(kind->exec(QStringLiteral("insert into cards(staff_number,card_number,name,user1,access_level) values(:s,:c,:n,:d,:l)"),
                               {{"s", "S" + card}, {"c", card}, {"n", name}, {"d", dept}, {"l", level}}));
    }
    void dept(const QString &name) { ASSERT_TRUE(kind->exec(QStringLiteral("insert into user1(tag_name) values(:t)"), {{"t", name}})); }
    QString cell(const QString &sql, const QVariantMap &p = {})
    {
        TQuery q(db.Query1.DatabaseName);
        if (!db.RunSQL(q, sql, p, true)) return QStringLiteral("<none>");
        return q.Fields(0).AsString().trimmed();
    }
    // The kinds differ in both column names and types: the server has underscores and keeps date
    // and time as text, as in '20240307' and '140500', while the local kind has names with spaces,
    // which need quotes, and takes real date and time values.
    void tran(int seq, const QString &card, const QString &code, const QDate &day)
    {
        if (server())
            ASSERT_TRUE(kind->exec(QStringLiteral("insert into trans(SeqNo,Time,Card_No,Date,Device_Name,Trans_Code) values(:s,'140500',:c,:d,'D1',:k)"),
                                   {{"s", QString::number(seq)}, {"c", card}, {"d", day.toString("yyyyMMdd")}, {"k", code}}));
        else
            ASSERT_TRUE(kind->exec(QStringLiteral("insert into Trans(SeqNo,Time,\"Card No\",Date,\"Device Name\",\"Trans Code\") "
                                                  "values(:s,:t,:c,:d,'D1',:k)"),
                                   {{"s", seq}, {"t", QTime(14, 5)}, {"c", card}, {"d", day}, {"k", code}}));
    }
};

// Eight departments fill pages 1 and 2 with four names each. "N" still moves on to page 3, which
// holds four blank names, and only the step after that is refused.
TEST_P(PhotoWallDb, EightDepartmentsPageToAnEmptyThirdPage)
{
    for (int i = 1; i <= 8; ++i) dept(QStringLiteral("Dept%1").arg(i));
    TPhotoWall wall(db);
    ASSERT_TRUE(wall.LoadDepartments());
    EXPECT_EQ(wall.DeptCount(), 8);
    EXPECT_EQ(wall.PageNames(), (QStringList{"Dept1", "Dept2", "Dept3", "Dept4"}));
    EXPECT_TRUE(wall.PageDepartments(QStringLiteral("N")));
    EXPECT_EQ(wall.PageNames(), (QStringList{"Dept5", "Dept6", "Dept7", "Dept8"}));
    EXPECT_TRUE(wall.PageDepartments(QStringLiteral("N")));
    EXPECT_EQ(wall.DeptPage, 3);
    EXPECT_EQ(wall.PageNames(), (QStringList{"", "", "", ""}));
    EXPECT_FALSE(wall.PageDepartments(QStringLiteral("N")));
}

TEST_P(PhotoWallDb, NewCardsFromTodaysTransactions)
{
    // On the local kind the transaction table has to be made before a transaction can be inserted
    // or looked up.
    if (!server()) TTransDayTables(db).MakeTranFile();
    dept(QStringLiteral("Sales"));
    ASSERT_TRUE(kind->exec(QStringLiteral("insert into user2(tag_name) values('Clerk')")));
    holder(QStringLiteral("000001"), QStringLiteral("Ann"), QStringLiteral("Sales"));
    TPhotoWall wall(db);
    // A fixed day keeps the result independent of the date on which the test runs.
    const QDate today(2024, 3, 7);
    // Without transactions nothing is added, and the holder count stays at 1.
    EXPECT_EQ(wall.AddNewCards(QStringLiteral("Sales"), today), 0);
    EXPECT_EQ(cell("select count(*) from cards"), QStringLiteral("1"));

    tran(1, QStringLiteral("000001"), QStringLiteral("0"), today); // known
    tran(2, QStringLiteral("000777"), QStringLiteral("1"), today);
    tran(3, QStringLiteral("000777"), QStringLiteral("0"), today);
    tran(4, QStringLiteral("000888"), QStringLiteral("9"), today);
    tran(5, QStringLiteral("000999"), QStringLiteral("A"), today);             // not a card code
    tran(6, QStringLiteral("000555"), QStringLiteral("0"), today.addDays(-1)); // another day
    // Six transactions give two new holders: 000001 is already known, 000777 appears twice but
    // counts once, 000888 is new, 000999 has a code that isn't for cards, and 000555 belongs to
    // the day before.
    EXPECT_EQ(wall.AddNewCards(QStringLiteral("Sales"), today), 2);
    EXPECT_EQ(cell("select name from cards where card_number='000777'"), QStringLiteral("Card000777"));
    EXPECT_EQ(cell("select staff_number from cards where card_number='000777'"), QStringLiteral("000777"));
    EXPECT_EQ(cell("select user1 from cards where card_number='000888'"), QStringLiteral("Sales"));
    EXPECT_EQ(cell("select user2 from cards where card_number='000888'"), QStringLiteral("Clerk"));
    // New holders get no access to doors or floors until somebody grants it.
    EXPECT_EQ(cell("select access_level from cards where card_number='000888'"), QStringLiteral("No Acc"));
    EXPECT_EQ(cell("select floor_access from cards where card_number='000888'"), QStringLiteral("No Acc"));
    EXPECT_EQ(cell("select pin from cards where card_number='000888'"), QStringLiteral("0000"));
    TQuery q(db.Query1.DatabaseName);
    ASSERT_TRUE(db.RunSQL(q, QStringLiteral("select expiry_date from cards where card_number='000888'"), true));
    // 7300 days are 20 times 365. Leap days are not added, so 7 March 2024 gives 2 March 2044.
    EXPECT_EQ(q.Fields(0).AsDateTime().date(), today.addDays(7300));
    EXPECT_EQ(cell("select count(*) from cards"), QStringLiteral("3"));
    // A second run finds nothing new.
    EXPECT_EQ(wall.AddNewCards(QStringLiteral("Sales"), today), 0);
}

// Follows one wall through a series of changes. Each step builds on the tiles and rows left by the
// one before it, so steps can't be reordered without new expected values.
TEST_P(PhotoWallDb, WallMovesDeletesAndChangesAccessOfHolders)
{
    IniCfg.System.NewUIImageIdx = 1;
    dept(QStringLiteral("Sales"));
    dept(QStringLiteral("Stores"));
    holder(QStringLiteral("000001"), QStringLiteral("Ann"), QStringLiteral("Sales"));
    holder(QStringLiteral("000002"), QStringLiteral("Bob"), QStringLiteral("Sales"), QStringLiteral("No Acc"));
    holder(QStringLiteral("000003"), QStringLiteral("Cy's"), QStringLiteral("Stores"));
    ASSERT_TRUE(kind->exec(QStringLiteral("insert into accmain(tag_name) values('Day')")));

    QWidget window;
    window.resize(1024, 768);
    // Declared after its parent window, the panel is destroyed first and so detaches itself before
    // the window would delete its children.
    TPhotoWallPanel panel(db, true, &window);
    panel.resize(1024, 700);
    window.show();
    QStringList sends;
    // Stands in for the controllers: it records each request and refuses card 000003, which a
    // later step relies on.
    panel.Hooks.DeleteSendOneCard = [&](bool install, const QString &card) {
        sends << (install ? "install " : "remove ") + card;
        return card != QLatin1String("000003");
    };
    panel.Hooks.MainWindowSize = [] { return QSize(1024, 768); };
    int refreshed = 0;
    // Has to be set before the wall is built, because building it calls this hook once.
    panel.Hooks.RefreshMainScreen = [&] { ++refreshed; };
    panel.InitQV_TimerTimer();
    ASSERT_TRUE(panel.Built());
    EXPECT_EQ(refreshed, 1);
    panel.InitQV_TimerTimer(); // runs once
    EXPECT_EQ(refreshed, 1);
    // Slot 1 counts all holders; the departments follow from slot 2 on.
    EXPECT_EQ(panel.SlotCaption(1), QStringLiteral("Everyone (3)"));
    EXPECT_EQ(panel.SlotCaption(2), QStringLiteral("Sales (2)"));
    EXPECT_EQ(panel.SlotCaption(3), QStringLiteral("Stores (1)"));
    // Every caption in use is shown, and its pale text stands on a dark tile even without
    // the tile pictures beside the program.
    const QImage shot = panel.grab().toImage();
    for (int n = 1; n <= 3; ++n) {
        auto *caption = panel.findChild<QLabel *>(QStringLiteral("DeptCap%1").arg(n));
        ASSERT_NE(caption, nullptr);
        EXPECT_TRUE(caption->isVisible()) << n;
        // Samples near the left edge of the caption at half height, beside the centred text rather
        // than on a letter. On the grey scale of 0 to 255 the tile must stay below 110 and the
        // text colour above 200.
        const QColor under = shot.pixelColor(caption->geometry().left() + 8, caption->geometry().center().y());
        EXPECT_LT(qGray(under.rgb()), 110) << n << " tile behind the caption is too light to read it on";
        EXPECT_GT(qGray(caption->palette().color(QPalette::WindowText).rgb()), 200) << n;
    }
    // The first department is shown at start.
    EXPECT_EQ(panel.TileCard(1), QStringLiteral("000001"));
    EXPECT_EQ(panel.TileCard(2), QStringLiteral("000002"));
    // An empty third tile shows that the Sales holders are listed, not all three.
    EXPECT_TRUE(panel.TileCard(3).isEmpty());
    EXPECT_EQ(panel.PopupMenu()->findChild<QMenu *>(QStringLiteral("ChangeAccess1"))->actions().size(), 3); // the built-in two and "Day"

    // A drop that carries no card holder changes nothing.
    QMimeData junk;
    junk.setText(QStringLiteral("000001"));
    // Slot 3 is Stores, as its caption above shows.
    auto *stores = panel.findChild<QLabel *>(QStringLiteral("DeptImg3"));
    ASSERT_NE(stores, nullptr);
    QDropEvent drop(QPointF(5, 5), Qt::MoveAction, &junk, Qt::LeftButton, Qt::NoModifier);
    // Delivered straight to the target, as the drag manager would at the end of a drag.
    static_cast<QObject *>(stores)->event(&drop);
    EXPECT_EQ(cell("select user1 from cards where card_number='000001'"), QStringLiteral("Sales"));
    // A dragged photo moves its holder.
    QMimeData photo;
    // The drop is recognised by this data format. The plain text used before held the same card
    // number and was ignored.
    photo.setData(QStringLiteral("application/x-station-holder-card"), "000001");
    QDropEvent move(QPointF(5, 5), Qt::MoveAction, &photo, Qt::LeftButton, Qt::NoModifier);
    // QLabel keeps its event function protected, so the call goes through QObject, where it is
    // public.
    static_cast<QObject *>(stores)->event(&move);
    EXPECT_EQ(cell("select user1 from cards where card_number='000001'"), QStringLiteral("Stores"));
    EXPECT_EQ(panel.SlotCaption(3), QStringLiteral("Stores (2)"));
    // The wall still shows Sales, and with Ann gone Bob moves up to the first tile.
    EXPECT_EQ(panel.TileCard(1), QStringLiteral("000002"));

    // Access change installs the card again; the quote in a level is a value.
    panel.SelectedPhoto = 1;
    // The "&" only marks the menu's shortcut key; the level is stored as "Day" without it.
    panel.MenuAccessClick(QStringLiteral("&Day"));
    EXPECT_EQ(cell("select access_level from cards where card_number='000002'"), QStringLiteral("Day"));
    EXPECT_EQ(sends, QStringList{"install 000002"});

    // Remove asks, takes the card off the controllers, then deletes the holder.
    Answers << 1;
    // The queued answer 1 declines the question, so the row must still be there.
    panel.Remove1Click();
    EXPECT_EQ(Shown.last(), QStringLiteral("Remove 000002, Confirm ?"));
    EXPECT_EQ(cell("select count(*) from cards where card_number='000002'"), QStringLiteral("1"));
    // Answer 0 confirms. The holder is selected still, because the declined attempt changed
    // nothing.
    Answers << 0;
    panel.Remove1Click();
    EXPECT_EQ(cell("select count(*) from cards where card_number='000002'"), QStringLiteral("0"));
    EXPECT_EQ(sends.last(), QStringLiteral("remove 000002"));

    // A holder the controllers would not release stays.
    panel.DeptImgClick(3);
    ASSERT_FALSE(panel.TileCard(1).isEmpty());
    // Stores now holds two people, and the test finds the tile of 000003 instead of relying on
    // their order.
    int tile = panel.TileCard(1) == QLatin1String("000003") ? 1 : 2;
    panel.SelectedPhoto = tile;
    Answers << 0;
    panel.Remove1Click();
    // The hook returned false for this card. The row has to stay, since without it the card would
    // remain on the controllers with no holder to remove it by.
    EXPECT_EQ(Shown.last(), QStringLiteral("Failed to Remove from controllers !"));
    EXPECT_EQ(cell("select count(*) from cards where card_number='000003'"), QStringLiteral("1"));

    // The waste bin deletes without touching the controllers.
    const int before = int(sends.size());
    panel.TrashImgDragDrop(QStringLiteral("000003"));
    EXPECT_TRUE(panel.TrashFull());
    EXPECT_EQ(cell("select count(*) from cards where card_number='000003'"), QStringLiteral("0"));
    // The hook would have refused this card, so the deletion and the unchanged count both show
    // that it wasn't asked.
    EXPECT_EQ(sends.size(), before);
    // The bin empties itself after a while, which needs the event loop to run.
    EXPECT_TRUE(PumpUntil([&] { return !panel.TrashFull(); }));
    // Of the three holders Bob and Cy's were deleted, which leaves Ann. The count was refreshed
    // without a click.
    EXPECT_EQ(panel.SlotCaption(1), QStringLiteral("Everyone (1)"));
    // A card that is no holder leaves the bin empty.
    panel.TrashImgDragDrop(QStringLiteral("424242"));
    EXPECT_FALSE(panel.TrashFull());
}

// A department whose name is wider than its tile wraps, a name of one long word is set smaller,
// and a long holder name stays inside its photo tile.
TEST_P(PhotoWallDb, LongDepartmentAndHolderNamesAreShownWhole)
{
    dept(QStringLiteral("OPERATIONS SUPERVISORS"));
    // A single word has no place to wrap, so only a smaller font can make it fit.
    dept(QStringLiteral("FACILITIESMAINTENANCEDEPT"));
    holder(QStringLiteral("000001"), QStringLiteral("ALEXANDRA KOWALSKI"), QStringLiteral("OPERATIONS SUPERVISORS"));
    QWidget window;
    window.resize(1024, 768);
    TPhotoWallPanel panel(db, true, &window);
    panel.resize(1024, 700);
    window.show();
    panel.Hooks.MainWindowSize = [] { return QSize(1024, 768); };
    panel.InitQV_TimerTimer();
    ASSERT_TRUE(panel.Built());
    // The departments are sorted by name: this one was added last but comes before "OPERATIONS
    // SUPERVISORS".
    EXPECT_EQ(panel.SlotCaption(2), QStringLiteral("FACILITIESMAINTENANCEDEPT (0)"));
    EXPECT_EQ(panel.SlotCaption(3), QStringLiteral("OPERATIONS SUPERVISORS (1)"));
    for (int n = 1; n <= 3; ++n) {
        auto *caption = panel.findChild<QLabel *>(QStringLiteral("DeptCap%1").arg(n));
        ASSERT_NE(caption, nullptr);
        // Lays the text out again at the caption's width with ample height. A word that can't be
        // wrapped makes the result wider than the caption, and too many lines make it higher, so
        // the two checks catch different overflows.
        const QRect need = QFontMetrics(caption->font())
                               .boundingRect(QRect(0, 0, caption->width(), 1000), Qt::TextWordWrap | Qt::AlignHCenter, caption->text());
        EXPECT_LE(need.width(), caption->width()) << caption->text().toStdString();
        EXPECT_LE(need.height(), caption->height()) << caption->text().toStdString();
    }
    // No letter of the name reaches the tile's right edge.
    const QImage tile = TPhotoWallPanel::TilePicture(QImage(), QStringLiteral("ALEXANDRA KOWALSKI"), QStringLiteral("000001"),
                                                     QStringLiteral("Acc All"));
    int inked = 0;
    // Scans a strip 7 pixels wide and 43 high at the right of the name area. Any pixel that isn't
    // pure white counts as ink.
    for (int y = 121; y < 164; ++y)
        for (int x = 92; x < 99; ++x)
            if (tile.pixelColor(x, y) != Qt::white) ++inked;
    EXPECT_EQ(inked, 0);
}

TEST_P(PhotoWallDb, BackdropCyclesAndIsKept)
{
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(Qt::green);
    // Only the second picture exists, so the cycle has two stops: the first click goes from 1 to
    // 2, the next finds no third file and returns to 1.
    ASSERT_TRUE(picture.save(folder.file(QStringLiteral("QVMain2.jpg"))));
    IniCfg.System.NewUIImageIdx = 1;
    TPhotoWallPanel panel(db, false);
    panel.WPaperImgClick();
    EXPECT_EQ(panel.BackdropIndex, 2);
    // The choice is written to the ini file at once, so it outlasts the panel.
    EXPECT_EQ(ReadFromZWINIni(QLatin1Char('S'), QStringLiteral("Options"), QStringLiteral("BackDropImageFile"), {}), QStringLiteral("QVMain2.jpg"));
    panel.WPaperImgClick();
    EXPECT_EQ(panel.BackdropIndex, 1);
    // Without the photo wall a double click shows today's statistics instead.
    panel.InitQVNewUI();
    // The panel was created with false as its second argument, so the wall is never built and the
    // statistics window opens in its place.
    EXPECT_FALSE(panel.Built());
    EXPECT_TRUE(panel.StatsPopUp()->isVisible());
    panel.StatsPopUp()->hide();
}

INSTANTIATE_TEST_SUITE_P(Kinds, PhotoWallDb, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

} // namespace
