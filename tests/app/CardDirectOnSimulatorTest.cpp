// Card-direct giving on a networked server, started as its operator starts it: the server
// window's "Card.Direct" opens the card holder control, and what it installs or deletes at a
// door leaves the simulated controller holding exactly the cards whose holders may open that
// door today. Six holders, each installed while it could open, then changed in the database
// as other stations change them: one moved to "No Acc", one expired yesterday, one starting
// tomorrow, one whose level lost the door, one deleted; one left alone and one new.

#include "LoggedInForm.h"
#include "OperatorInput.h"
#include "ReaderRows.h"
#include "ScratchServerDb.h"
#include "StationGuard.h"
#include "StoredRows.h"
#include "TestSupport.h"
#include "WatchedBus.h"

#include "SimBus.h"
#include "SimController.h"
#include "SimTransport.h"

#include "cards/CardHolder.h"
#include "cards/OneCardSender.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/LineJobs.h"
#include "core/Globals.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/forms/ModalDialog.h"
#include "readers/forms/CardCommForm.h"
#include "readers/forms/ReaderTargetBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>

namespace {

// What each holder ends as in the database, and whether its card may then open the door.
struct DirectHolder {
    const char *Card;
    const char *Level;
    int StartsInDays;  // from today
    int ExpiresInDays; // from today; the expiry day itself is closed
    bool Deleted;
    bool Installed; // on the controller before the change
    bool MayOpen;
};

const DirectHolder kDirectHolders[] = {
    {"000201", "Staff", -30, 365, false, true, true},
    {"000202", "No Acc", -30, 365, false, true, false},
    {"000203", "Staff", -30, -1, false, true, false},
    {"000204", "Staff", 1, 365, false, true, false},
    {"000205", "Gone", -30, 365, false, true, false},
    {"000206", "Staff", -30, 365, true, true, false},
    {"000207", "Staff", -30, 365, false, false, true},
};

enum class DirectWay { InstallAll, InstallEachOne, DeleteOne };

struct DirectCase {
    const char *Name;
    DirectWay Way;
};

const DirectCase kDirectCases[] = {
    {"InstallAll", DirectWay::InstallAll},
    {"InstallEachOne", DirectWay::InstallEachOne},
    {"DeleteOne", DirectWay::DeleteOne},
};

// A networked server with "Card.Direct" on its server window, polling two doors on one line.
class CardDirectStation : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_POSTGRES();
        ASSERT_TRUE(pty.IsOpen());
        serverDb = std::make_unique<ScratchServerDb>(folder);
        MsgBox::SetResponder([this](const MsgBox::Request &r) {
            Shown << r.text;
            return 0;
        });
        folder.write("ZarvPro.ini", "[Options]\r\nDebug=31\r\n[Comm Setting]\r\nCommPort=1\r\nOnLine=1\r\n[System Status]\r\nQuery=0\r\n"
                                    "[Server]\r\nCSMode=S\r\nListenAddress=127.0.0.1\r\nServerPort=0\r\nCardDirect=1\r\n"
                                    "[Comm Ports]\r\nCOM1=" + pty.SlavePath().toLatin1() + "\r\n");
        sim = &bus.AddController(1, "OV5500");
        other = &bus.AddController(2, "OV5500");
        form = std::make_unique<LoggedInForm>();
        ASSERT_TRUE(form->FormCreate({QStringLiteral("kamuwin"), QStringLiteral("/ZQP")})) << folder.logLines().join('\n').toStdString();
        form->Db().DBIni_Write(QStringLiteral("-"), QStringLiteral("Server"), QStringLiteral("AutoLogin"), QStringLiteral("1"));
        form->Db().DBIni_Write(QStringLiteral("-"), QStringLiteral("Server"), QStringLiteral("AutoLoginUser"), QString::fromLatin1(DefaultOperatorID));
        exec("insert into timers (Tag_Name, StartTimer1, EndTimer1, StartTimer2, EndTimer2) values ('Open', '0800', '1800', '0000', '0000')");
        exec("insert into tzones (Tag_Name, Sunday_Timer, Monday_Timer, Tuesday_Timer, Wednesday_Timer, Thursday_Timer, "
             "Friday_Timer, Saturday_Timer, Holiday_Timer) values ('Day', 'Open', 'Open', 'Open', 'Open', 'Open', 'Open', 'Open', 'Open')");
        exec(OneZoneReaderInsert(QStringLiteral("Door1"), 1, QStringLiteral("OV5500"), QStringLiteral("Day"), QStringLiteral("Open")), {{"a", "Y"}});
        exec(OneZoneReaderInsert(QStringLiteral("Door2"), 2, QStringLiteral("OV5500"), QStringLiteral("Day"), QStringLiteral("Open")), {{"a", "Y"}});
        for (const char *level : {"Staff", "Gone"}) {
            exec("insert into accmain (tag_name) values (:l)", {{"l", QString::fromLatin1(level)}});
            exec("insert into acclvl (acc_tag, reader_tag, acc_tz) values (:l, 'Door1', 'Day')", {{"l", QString::fromLatin1(level)}});
        }
        for (const DirectHolder &h : kDirectHolders)
            exec("insert into cards (staff_number, card_number, name, pin, access_level, floor_access, starting_date, expiry_date, spare2) "
                 "values (:s, :c, 'Holder', '1234', 'Staff', 'No Acc', :b, :e, 'T')",
                 {{"s", QStringLiteral("S") + QLatin1String(h.Card)}, {"c", QLatin1String(h.Card)}, {"b", day(-30)}, {"e", day(365)}});
        ASSERT_TRUE(form->ShowPolling()) << folder.logLines().join('\n').toStdString();
    }
    void TearDown() override
    {
        SetModalRunner(nullptr);
        if (form) form->FreeThemUp();
        form.reset();
        serverDb.reset();
        MsgBox::SetResponder(nullptr);
    }
    QVariant day(int fromToday) const
    {
        return HolderDateValue(Now().date().addDays(fromToday).toString(QStringLiteral("yyyyMMdd")), true);
    }
    void exec(const QString &sql, const QVariantMap &params = {}) { ASSERT_TRUE(form->RunSQL(sql, params, false)) << sql.toStdString(); }
    // The server's stored transactions of this card.
    int storedOf(const QString &card)
    {
        return RowsOf(form->Db().Database1.DatabaseName, QStringLiteral("select card_no from trans where card_no='") + card + QLatin1Char('\''));
    }
    // A holder passes Door2; true once the server stored the transaction.
    bool passesDoor2(const QByteArray &card)
    {
        other->AddRecord(TSimController::MakeRecord(Now(), card, '0'));
        return PumpUntil([&] { return storedOf(QString::fromLatin1(card)) == 1; }, 30000);
    }

    // The door's tables, and each card installed while its holder could still open.
    // The door's timers and time zones.
    void doorTables()
    {
        TReaderTarget door = TReaderTarget::One(QStringLiteral("Door1"));
        ASSERT_TRUE(form->Commands().Send_Command(7, door)) << folder.logLines().join('\n').toStdString();
        ASSERT_TRUE(form->Commands().Send_Command(8, door));
    }
    void grant()
    {
        ASSERT_NO_FATAL_FAILURE(doorTables());
        for (const DirectHolder &h : kDirectHolders) {
            if (!h.Installed) continue;
            ASSERT_TRUE(form->Part<TOneCardSender>()->DeleteSendOneCard(true, QLatin1String(h.Card), QStringLiteral("Door1")));
            ASSERT_TRUE(sim->Opens(h.Card)) << h.Card;
        }
    }
    // The changes made elsewhere: only the database knows them.
    void change()
    {
        for (const DirectHolder &h : kDirectHolders) {
            const QVariantMap p{{"c", QLatin1String(h.Card)}, {"l", QLatin1String(h.Level)}, {"b", day(h.StartsInDays)}, {"e", day(h.ExpiresInDays)}};
            if (h.Deleted) exec("delete from cards where card_number=:c", {{"c", QLatin1String(h.Card)}});
            else exec("update cards set access_level=:l, starting_date=:b, expiry_date=:e where card_number=:c", p);
        }
        exec("delete from acclvl where acc_tag='Gone'");
    }
    // "Card.Direct" clicked; the dialog played by act, each of its operations let end.
    void playCardDirect(const std::function<void(TCardCommForm &, const std::function<void(QPushButton *)> &)> &act)
    {
        QPushButton *direct = form->findChild<QPushButton *>(QStringLiteral("CardDirect_Btn"));
        ASSERT_NE(direct, nullptr);
        bool played = false, ended = true;
        SetModalRunner([&](QDialog &d) {
            auto *control = qobject_cast<TCardCommForm *>(&d);
            if (!control) return 0;
            d.show();
            const int door = control->Target->ReaderCombo->findText(QStringLiteral("Door1"));
            if (door >= 0) control->Target->ReaderCombo->setCurrentIndex(door);
            EXPECT_TRUE(control->Target->AllBox->isHidden());
            TLineJobs &jobs = form->Comm().LineJobs();
            act(*control, [&](QPushButton *button) {
                EXPECT_TRUE(!button->isHidden() && button->isEnabled()) << button->objectName().toStdString();
                button->click();
                ended = PumpUntil([&] { return control->Waiting() == 0 && !jobs.Running() && jobs.Waiting() == 0; }, 120000) && ended;
            });
            played = true;
            d.hide();
            return 0;
        });
        direct->click();
        EXPECT_TRUE(PumpUntil([&] { return played; }, 20000));
        SetModalRunner(nullptr);
        EXPECT_TRUE(ended);
    }

    StationGlobalsGuard guard;
    TempProgramFolder folder;
    std::unique_ptr<ScratchServerDb> serverDb;
    TWatchedSimBus bus;
    TSimPty pty{&bus};
    TSimController *sim = nullptr;
    TSimController *other = nullptr; // Door2, on the same line
    std::unique_ptr<LoggedInForm> form;
    QStringList Shown;
};

class CardDirectOnSimulator : public CardDirectStation, public ::testing::WithParamInterface<DirectCase> {};

TEST_P(CardDirectOnSimulator, TheControllerEndsHoldingExactlyTheCardsThatMayOpen)
{
    ASSERT_NO_FATAL_FAILURE(grant());
    ASSERT_NO_FATAL_FAILURE(change());
    switch (GetParam().Way) {
    case DirectWay::InstallAll:
        playCardDirect([](TCardCommForm &f, const std::function<void(QPushButton *)> &press) { press(f.ReloadAllButton); });
        break;
    case DirectWay::InstallEachOne:
        playCardDirect([](TCardCommForm &f, const std::function<void(QPushButton *)> &press) {
            for (const DirectHolder &h : kDirectHolders) {
                if (h.Deleted) continue;
                const int at = f.InstallCardCombo->findText(QLatin1String(h.Card));
                ASSERT_GE(at, 0) << h.Card;
                f.InstallCardCombo->setCurrentIndex(at);
                press(f.InstallOneCardButton);
            }
        });
        break;
    case DirectWay::DeleteOne:
        playCardDirect([](TCardCommForm &f, const std::function<void(QPushButton *)> &press) {
            f.PageControl->setCurrentWidget(f.DeletePage);
            const int at = f.DeleteCardCombo->findText(QStringLiteral("000201"));
            ASSERT_GE(at, 0);
            f.DeleteCardCombo->setCurrentIndex(at);
            press(f.DeleteOneCardButton);
        });
        break;
    }
    if (GetParam().Way == DirectWay::DeleteOne) {
        // The card deleted at the door is gone from it.
        EXPECT_FALSE(sim->Cards().contains("000201")) << Shown.join('|').toStdString();
        return;
    }
    for (const DirectHolder &h : kDirectHolders) {
        // A card given one by one is a holder's: the deleted holder's card leaves with its
        // holder's deletion, not here.
        if (h.Deleted && GetParam().Way == DirectWay::InstallEachOne) continue;
        const bool expected = h.MayOpen;
        EXPECT_EQ(sim->Opens(h.Card), expected) << h.Card << " " << sim->Cards().value(h.Card).toStdString() << "\n"
                                                << Shown.join('|').toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, CardDirectOnSimulator, ::testing::ValuesIn(kDirectCases),
                         [](const ::testing::TestParamInfo<DirectCase> &info) { return std::string(info.param.Name); });

} // namespace

namespace {

// Closing the dialog while its install runs: not at all, by Escape, by the window's close box.
enum class DirectClose { Not, Escape, CloseBox };

struct PollingCase {
    const char *Name;
    operator_input::Input Input; // how the operator opens the dialog and starts the install
    DirectClose Close;
};

const PollingCase kPollingCases[] = {
    {"ByKeyboard", operator_input::Input::Keyboard, DirectClose::Not},
    {"ByMouse", operator_input::Input::Mouse, DirectClose::Not},
    {"ByMouseEscapeMidRun", operator_input::Input::Mouse, DirectClose::Escape},
    {"ByKeyboardCloseBoxMidRun", operator_input::Input::Keyboard, DirectClose::CloseBox},
};

class CardDirectWhilePolling : public CardDirectStation, public ::testing::WithParamInterface<PollingCase> {};

TEST_P(CardDirectWhilePolling, OtherDoorsArePolledWhileItIsOpenAndItsInstallEndsWhole)
{
    using namespace operator_input;
    const PollingCase c = GetParam();
    ASSERT_NO_FATAL_FAILURE(doorTables());
    // Enough holders that the install is still under way when the dialog is closed.
    for (int i = 1; i <= 40; ++i) {
        const QString card = QStringLiteral("%1").arg(300 + i, 6, 10, QLatin1Char('0'));
        exec("insert into cards (staff_number, card_number, name, pin, access_level, floor_access, starting_date, expiry_date, spare2) "
             "values (:s, :c, 'Holder', '1234', 'Staff', 'No Acc', :b, :e, 'T')",
             {{"s", QStringLiteral("S") + card}, {"c", card}, {"b", day(-30)}, {"e", day(365)}});
    }
    const auto installFrames = [this] {
        int n = 0;
        for (const QByteArray &f : sim->ReceivedFrames) n += f.mid(1, 2) == "AC";
        return n;
    };
    TLineJobs &jobs = form->Comm().LineJobs();
    bool played = false, scanningWhileOpen = false, hiddenByClose = false;
    SetModalRunner([&](QDialog &d) {
        auto *control = qobject_cast<TCardCommForm *>(&d);
        if (!control) return 0;
        d.show();
        scanningWhileOpen = ScanningOn;
        // The dialog open and idle: a holder passing another door is taken and stored.
        EXPECT_TRUE(passesDoor2("424201")) << folder.logLines().join('\n').toStdString();
        const int door = control->Target->ReaderCombo->findText(QStringLiteral("Door1"));
        if (door >= 0) control->Target->ReaderCombo->setCurrentIndex(door);
        // Closed while the install runs, after its third card: from the event loop, inside
        // the run's waits, as the operator's key or click comes.
        int cardsAtClose = -1;
        if (c.Close != DirectClose::Not)
            bus.Fed = [&] {
                if (cardsAtClose >= 0 || installFrames() < 3) return;
                cardsAtClose = installFrames();
                QTimer::singleShot(0, &d, [&] {
                    if (c.Close == DirectClose::Escape) keyTo(&d, Qt::Key_Escape);
                    else d.close();
                    hiddenByClose = d.isHidden();
                });
            };
        if (c.Input == Input::Keyboard) {
            d.activateWindow();
            EXPECT_TRUE(PumpUntil([&] { return QGuiApplication::focusWindow() == d.windowHandle(); }, 5000));
            keyTo(&d, Qt::Key_I, Qt::AltModifier);
        } else {
            clickOn(control->ReloadAllButton);
        }
        EXPECT_TRUE(PumpUntil([&] { return installFrames() > 0; }, 30000)) << folder.logLines().join('\n').toStdString();
        EXPECT_TRUE(PumpUntil([&] { return control->Waiting() == 0 && !jobs.Running() && jobs.Waiting() == 0; }, 120000));
        bus.Fed = nullptr;
        if (c.Close != DirectClose::Not) {
            EXPECT_TRUE(hiddenByClose);
            EXPECT_GE(cardsAtClose, 3);
            EXPECT_LT(cardsAtClose, 40) << "closed well before the last card";
        }
        if (c.Close == DirectClose::Not) {
            // Open again at rest: polling goes on.
            EXPECT_TRUE(ScanningOn);
            EXPECT_TRUE(passesDoor2("424202"));
        }
        played = true;
        d.hide();
        return 0;
    });
    QPushButton *direct = form->findChild<QPushButton *>(QStringLiteral("CardDirect_Btn"));
    ASSERT_NE(direct, nullptr);
    if (c.Input == Input::Keyboard) {
        direct->setFocus();
        keyTo(direct, Qt::Key_Space);
    } else {
        clickOn(direct);
    }
    EXPECT_TRUE(PumpUntil([&] { return played; }, 20000));
    SetModalRunner(nullptr);
    EXPECT_TRUE(scanningWhileOpen);
    // Polling is on once the dialog has gone, and the run in hand ended whole: every holder's
    // card is on the door, the ones installed before the close and after it.
    EXPECT_TRUE(ScanningOn);
    EXPECT_TRUE(passesDoor2("424203")) << folder.logLines().join('\n').toStdString();
    for (const DirectHolder &h : kDirectHolders) EXPECT_TRUE(sim->Opens(h.Card)) << h.Card << Shown.join('|').toStdString();
    for (int i = 1; i <= 40; ++i) {
        const QByteArray card = QByteArray::number(300 + i).rightJustified(6, '0');
        EXPECT_TRUE(sim->Opens(card)) << card.constData();
    }
    EXPECT_EQ(storedOf(QStringLiteral("424201")), 1);
}

INSTANTIATE_TEST_SUITE_P(Ways, CardDirectWhilePolling, ::testing::ValuesIn(kPollingCases),
                         [](const ::testing::TestParamInfo<PollingCase> &info) { return std::string(info.param.Name); });

} // namespace
