// The main form's card imports and upkeep: the two menu entries and their window, the
// unattended file import, the store mode's request, and the upkeep reached from the timers
// and the settings load.

#include "MainFormTest.h"
#include "cards/plug/CardUpkeepPlug.h"
#include "net/station/ServerJobs.h"
#include "TestSupport.h"
#include "access/CardSteps.h"
#include "access/ScheduledImports.h"
#include "app/KamuWinMain.h"
#include "cards/CardImport.h"
#include "cards/forms/ImpCardForm.h"
#include "comm/poll/CommEngine.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/MainTimerWork.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "platform/Clock.h"
#include "platform/Compat.h"
#include "platform/MessageBox.h"
#include "platform/forms/ModalDialog.h"

#include <QAction>
#include <QDir>
#include <QRegularExpression>
#include <QTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {
class CardMenus : public MainFormTest {
protected:
    void BeforeCreate() override { TestClock::Set(QDateTime(QDate(2026, 3, 10), QTime(9, 0))); }
};
}

TEST_F(CardMenus, ImportWindowFromTheMenu)
{
    folder.write("cards.txt", "A,S1,1,One,Sales,Clerk\r\nA,S2,2,Two,Sales,Clerk\r\n");
    QAction *import = form->findChild<QAction *>("ImportCards1");
    ASSERT_NE(import, nullptr);
    EXPECT_EQ(import->text(), "I&mport Cards");
    QStringList memo;
    SetModalRunner([&](QDialog &d) {
        auto &f = dynamic_cast<TImpCardForm &>(d);
        EXPECT_EQ(f.windowTitle(), "Card Import");
        EXPECT_EQ(f.Edit1->text(), ExeDir);
        EXPECT_EQ(f.Button2->text(), "Import");
        f.Edit1->setText(ExeDir + "cards.txt");
        Q_EMIT f.Edit1->returnPressed(); // Enter imports as the button does
        memo = f.Memo1->toPlainText().split('\n');
        return 0;
    });
    import->trigger();
    EXPECT_EQ(memo, (QStringList{"1 : Add S1", "2 : Add S2", "Import done: 2 of 2 lines read, 0 of them refused."}));
    EXPECT_EQ(cell("select count(*) from cards"), "2");
    EXPECT_EQ(cell("select count(*) from cardmgmt where act='A'"), "2");
    EXPECT_EQ(cell("select count(*) from user1"), "1");
}

TEST_F(CardMenus, ImportWindowStaysLiveAndCancelsBetweenSlices)
{
    QByteArray file;
    for (int i = 1; i <= 400; ++i) file += QStringLiteral("A,S%1,%1,Name %1,Sales,Clerk\r\n").arg(i).toUtf8();
    folder.write("many.txt", file);
    int ticks = 0, ticksWhileImporting = 0;
    QString memo;
    bool closedWhileImporting = true;
    SetModalRunner([&](QDialog &d) {
        auto &f = dynamic_cast<TImpCardForm &>(d);
        f.show();
        f.Edit1->setText(ExeDir + "many.txt");
        f.Run().SliceLines = 20;
        // The station's own timers go on while the import runs; a person presses Close
        // (the window's Cancel while it imports) after a few of them.
        QTimer clock;
        clock.setInterval(0);
        QObject::connect(&clock, &QTimer::timeout, [&] {
            ++ticks;
            if (!f.Importing()) return;
            ++ticksWhileImporting;
            if (ticksWhileImporting == 3) {
                EXPECT_EQ(f.Button3->text(), "Cancel");
                EXPECT_FALSE(f.Button2->isEnabled());
                f.close(); // closing the window only cancels the run
                closedWhileImporting = !f.isVisible();
                f.Button3->click();
            }
        });
        clock.start();
        f.Button2->click();
        clock.stop();
        memo = f.Memo1->toPlainText();
        EXPECT_EQ(f.Button3->text(), "Close");
        EXPECT_TRUE(f.Button2->isEnabled());
        return 0;
    });
    form->findChild<QAction *>("ImportCards1")->trigger();
    EXPECT_GE(ticksWhileImporting, 3);
    EXPECT_FALSE(closedWhileImporting);
    const QStringList lines = memo.split('\n');
    ASSERT_FALSE(lines.isEmpty());
    const QRegularExpressionMatch m = QRegularExpression("^Import cancelled after line (\\d+): \\1 of 400 lines read, 0 of them refused; "
                                                         "the lines after it were not read\\.$")
                                          .match(lines.last());
    ASSERT_TRUE(m.hasMatch()) << lines.last().toStdString();
    const int read = m.captured(1).toInt();
    EXPECT_LT(read, 400);
    // What the window says went in is what the tables hold, each line once.
    EXPECT_EQ(cell("select count(*) from cards"), QString::number(read));
    EXPECT_EQ(cell("select count(*) from cardmgmt"), QString::number(read));
    EXPECT_EQ(lines.size(), read + 1);
    EXPECT_EQ(lines.value(read - 1), QStringLiteral("%1 : Add S%1").arg(read));
}

TEST_F(CardMenus, AScheduledFileWithABadLineIsImportedOnceAndTakenAway)
{
    QDir().mkpath(folder.file("in"));
    IniCfg.Interface.InFolder = folder.file("in") + "/";
    folder.write("in/_ImpCard.Txt", "A,S1,1,One,D,P\r\nA,S2,2,Two,D,P\r\nA,S3,3,Three,D,P,,,,,20261340\r\nA,S4,4,Four,D,P\r\n");
    CardImportInterval = 5;
    TScheduledImports &imports = *form->Part<TScheduledImports>();
    imports.CardImportCountdown = 0;
    // Three intervals: the file is taken at the first and never again.
    for (int tick = 0; tick < 16; ++tick) imports.CardImportTimerTimer();
    imports.CardImportTimer.stop();
    CardImportInterval = 0;
    EXPECT_FALSE(QFile::exists(folder.file("in/_ImpCard.Txt")));
    EXPECT_EQ(QDir(folder.file("in")).entryList(QDir::Files), QStringList());
    EXPECT_EQ(cell("select count(*) from cards where staff_number in ('S1', 'S2', 'S4')"), "3");
    EXPECT_EQ(cell("select count(*) from cards where staff_number='S3'"), "0");
    const QString audit = "AUD" + FormatDateTime("yymm", Now());
    EXPECT_EQ(cell("select count(*) from " + audit + " where ACode='Import.Add'"), "3");
    EXPECT_EQ(cell("select ADesc from " + audit + " where ACode='Import.Refused'"), "3: '20261340' is not a valid date");
    EXPECT_EQ(folder.logLines().join('\n').count("Import done: 4 of 4 lines read, 1 of them refused."), 1);
}

TEST_F(CardMenus, ExportWindowFromTheMenu)
{
    ASSERT_TRUE(form->RunSQL("insert into cards (staff_number, card_number, name, pin) values ('S1', '000001', 'One', '0000')", {}, false));
    QAction *expo = form->findChild<QAction *>("Expo1");
    ASSERT_NE(expo, nullptr);
    bool closed = false;
    SetModalRunner([&](QDialog &d) {
        auto &f = dynamic_cast<TImpCardForm &>(d);
        EXPECT_EQ(f.windowTitle(), "Card Export");
        EXPECT_EQ(f.Button2->text(), "Export");
        EXPECT_EQ(f.Edit1->text(), ExeDir + "Cards.txt");
        f.show();
        f.Button2->click();
        closed = !f.isVisible();
        EXPECT_EQ(f.Memo1->toPlainText(), "1 of 1: S1 One");
        return 0;
    });
    expo->trigger();
    EXPECT_TRUE(closed);
    EXPECT_EQ(Shown, (QStringList{"1 Cards Exported."}));
    EXPECT_TRUE(folder.read("Cards.txt").startsWith("A,S1,000001,One,"));
}

// The memo of an export of more holders than it keeps shows the last of them, each line
// with its number and the count, the first ones scrolled away; the file holds every holder,
// byte for byte what the export writes without a window. An import of as many lines through
// the same window keeps every line of its memo.
TEST_F(CardMenus, ExportMemoKeepsTheLastLinesWithTheCountAndTheFileEveryHolder)
{
    const int kept = TImpCardForm::ExportMemoLines, holders = kept + 700;
    ASSERT_TRUE(form->RunSQL(QStringLiteral("with recursive g(i) as (select 1 union all select i + 1 from g where i < %1) "
                                            "insert into cards (staff_number, card_number, name, pin) select 'S' || i, printf('%08d', i), 'Holder ' || i, '0000' from g")
                                 .arg(holders),
                             {}, false));
    QStringList memo;
    SetModalRunner([&](QDialog &d) {
        auto &f = dynamic_cast<TImpCardForm &>(d);
        f.show();
        f.Button2->click();
        memo = f.Memo1->toPlainText().split('\n');
        return 0;
    });
    form->findChild<QAction *>("Expo1")->trigger();
    SetModalRunner(nullptr);
    ASSERT_EQ(memo.size(), kept);
    for (const int at : {0, kept / 2, kept - 1}) {
        const int holder = holders - kept + 1 + at;
        EXPECT_EQ(memo[at], QStringLiteral("%1 of %2: S%1 Holder %1").arg(holder).arg(holders));
    }
    EXPECT_EQ(Shown, (QStringList{QStringLiteral("%1 Cards Exported.").arg(holders)}));
    const QByteArray written = folder.read("Cards.txt");
    EXPECT_EQ(written.count("\r\n"), holders);
    TCardImport bare(form->Db());
    ASSERT_EQ(bare.ExportCards(folder.file("bare.txt")), holders);
    EXPECT_TRUE(written == folder.read("bare.txt"));

    // As many new holders imported through the Import window: a line each, all kept.
    QByteArray lines;
    for (int i = 1; i <= holders; ++i) lines += QStringLiteral("A,N%1,%2,New %1,Sales,Clerk\r\n").arg(i).arg(100000 + i).toUtf8();
    folder.write("again.txt", lines);
    Shown.clear();
    SetModalRunner([&](QDialog &d) {
        auto &f = dynamic_cast<TImpCardForm &>(d);
        f.Edit1->setText(ExeDir + "again.txt");
        f.Button2->click();
        memo = f.Memo1->toPlainText().split('\n');
        return 0;
    });
    form->findChild<QAction *>("ImportCards1")->trigger();
    SetModalRunner(nullptr);
    ASSERT_EQ(memo.size(), holders + 1) << memo.join(QLatin1Char('\n')).left(400).toStdString();
    EXPECT_EQ(memo.first(), QStringLiteral("1 : Add N1"));
    EXPECT_EQ(memo[holders - 1], QStringLiteral("%1 : Add N%1").arg(holders));
    EXPECT_EQ(memo.last(), QStringLiteral("Import done: %1 of %1 lines read, 0 of them refused.").arg(holders));
}

// A long card export through its window: the station's timers go on while the rows are
// written, and Close cancels it, leaving no file under the chosen name and the window open
// to say so.
TEST_F(CardMenus, ExportWindowStaysLiveAndCancelsWithoutAFile)
{
    constexpr int kHolders = 100000;
    ASSERT_TRUE(form->RunSQL(QStringLiteral("with recursive g(i) as (select 1 union all select i + 1 from g where i < %1) "
                                            "insert into cards (staff_number, card_number, name, pin) select 'S' || i, printf('%08d', i), 'Holder ' || i, '0000' from g")
                                 .arg(kHolders),
                             {}, false));
    int ticksWhileExporting = 0;
    QString memo;
    bool closed = true;
    SetModalRunner([&](QDialog &d) {
        auto &f = dynamic_cast<TImpCardForm &>(d);
        f.show();
        QTimer clock;
        clock.setInterval(0);
        QObject::connect(&clock, &QTimer::timeout, [&] {
            if (!f.Importing()) return;
            if (++ticksWhileExporting == 1) {
                EXPECT_EQ(f.Button3->text(), "Cancel");
                f.close(); // only cancels the run
            }
        });
        clock.start();
        f.Button2->click();
        clock.stop();
        closed = !f.isVisible();
        memo = f.Memo1->toPlainText();
        return 0;
    });
    form->findChild<QAction *>("Expo1")->trigger();
    EXPECT_GE(ticksWhileExporting, 1);
    EXPECT_FALSE(closed);
    const QString last = memo.section('\n', -1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Export cancelled after \\d+ of %1 cards; the file was not written\\.$").arg(kHolders)).match(last).hasMatch())
        << last.toStdString();
    EXPECT_FALSE(QFile::exists(folder.file("Cards.txt")));
    EXPECT_TRUE(QDir(folder.path()).entryList({"Cards.txt*"}, QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_TRUE(Shown.isEmpty()) << Shown.join('|').toStdString();
}

TEST_F(CardMenus, UnattendedImportAndTheStoreRequest)
{
    EXPECT_FALSE(form->Part<TCardUpkeep>()->ImportFile(folder.file("missing.txt")));
    EXPECT_TRUE(Shown.isEmpty());
    folder.write("_ImpCard.Txt", "A,S1,1,One,D,P\r\n");
    EXPECT_TRUE(form->Part<TCardUpkeep>()->ImportFile(folder.file("_ImpCard.Txt")));
    EXPECT_EQ(cell("select name from cards where staff_number='S1'"), "One");
    // In store mode the menu entry asks the command queue for a store import: no window.
    IniCfg.Interface.Code = "P001";
    int windows = 0;
    DebugLevel = 100; // the request's trace
    SetModalRunner([&](QDialog &) { return ++windows, 0; });
    form->findChild<QAction *>("ImportCards1")->trigger();
    EXPECT_EQ(windows, 0);
    EXPECT_TRUE(folder.logLines().join('\n').contains("<ImportCards> $A queued"));
    QByteArray request;
    ASSERT_FALSE(form->Part<TServerJobs>()->Queue.Queue_GetCommand(request));
    EXPECT_EQ(request.mid(23, 2), "$A");
}

TEST_F(CardMenus, UpkeepFromTheTimersAndTheEngine)
{
    // The day's expiry task reaches the upkeep, which sends through the card steps.
    IniCfg.Options.StartExpiryEnforce = true;
    ASSERT_TRUE(form->RunSQL("insert into cards (staff_number, card_number, name, starting_date, expiry_date, spare2) "
                             "values ('S1', '000001', 'One', :b, :e, '')",
                             {{"b", QDate(2026, 1, 1)}, {"e", QDate(2026, 3, 10)}}, false));
    QStringList sent;
    CardSteps().DeleteSendOneCard = [&](bool install, const QString &card, const QString &, TCommandReport) {
        sent << (install ? "+" : "-") + card;
        return true;
    };
    ASSERT_TRUE(bool(form->Comm().TimerWork().Hooks.InsDelStartExpiryCards));
    form->Comm().TimerWork().Hooks.InsDelStartExpiryCards();
    EXPECT_EQ(sent, (QStringList{"-000001"}));
    EXPECT_EQ(cell("select name from cards"), "*One");
    // The engine's start step and the action timer drive the table import's state.
    TScheduledImports &imports = *form->Part<TScheduledImports>();
    imports.CardImportState = 1;
    ASSERT_TRUE(bool(form->Comm().Engine().Hooks.CardImportState));
    EXPECT_EQ(form->Comm().Engine().Hooks.CardImportState(), 1);
    form->Comm().Engine().Hooks.SetCardImportState(2);
    EXPECT_EQ(imports.CardImportState, 2);
    imports.SQLCardTimer.setInterval(5000);
    form->Comm().TimerWork().Hooks.PendingCardImports();
    EXPECT_EQ(imports.CardImportState, 0);
    EXPECT_TRUE(imports.SQLCardTimer.isActive());
    imports.SQLCardTimer.stop();
    // Where the table import is not set up its timer stays off.
    imports.SQLCardTimer.setInterval(0);
    imports.CardImportState = 2;
    form->Comm().TimerWork().Hooks.PendingCardImports();
    EXPECT_EQ(imports.CardImportState, 0);
    EXPECT_FALSE(imports.SQLCardTimer.isActive());
}
