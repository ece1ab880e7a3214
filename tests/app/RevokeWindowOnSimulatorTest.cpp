// A holder deleted, demoted, given today as its expiry day or tomorrow as its start in the
// card holder window, opened through the real main window, leaves the simulated controller on
// the station's own line: the card no longer opens the door, whether or not saves download by
// themselves, and after the operator's send. So does the reader taken out of the holder's level or its zone replaced by a
// closed one in the level editor, and the zone narrowed to no hours in the time-zone editor.
// The other road: a holder whose name alone changes, or whose expiry moves to tomorrow, keeps
// opening. Likewise for a lift on the same line: a lift taken out of the
// holder's floor level in the floor-level editor, or the level's floor zone narrowed in the
// floor-zone editor, leaves the lift letting the card select no floor; a zone moved to other
// floors keeps it selecting them. A floor level deleted leaves no floors behind its zone at
// the lift. Where the operator declined the send, the lift is told all the same (the answer
// decides only about sending what grants access), and the card holder control's "Remove
// NoAcc Cards" and its install-all (also where the list download is on) keep the card off;
// an install-all with nothing changed keeps it selecting its floors.

#include "KindDb.h"
#include "LoggedInForm.h"
#include "ScratchServerDb.h"
#include "CardControlPlay.h"
#include "StationGuard.h"
#include "TestSupport.h"
#include "TypedInput.h"
#include "OperatorInput.h"
#include "StepScript.h"

#include "SimBus.h"
#include "SimController.h"
#include "SimTransport.h"

#include "app/KamuWinMain.h"
#include "cards/CardHolder.h"
#include "cards/OneCardSender.h"
#include "cards/forms/CardHolderDlg.h"
#include "cards/forms/SQLCardHolderDlg.h"
#include "access/forms/FloorZoneForms.h"
#include "access/forms/LevelForms.h"
#include "access/forms/SysTzonesForm.h"
#include "cards/OneCardSender.h"
#include "comm/commands/UserCommands.h"
#include "comm/poll/LineJobs.h"
#include "comm/wire/OVRACommDrv.h"
#include "console/forms/MainMenus.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "platform/MessageBox.h"
#include "platform/forms/ModalDialog.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <optional>

namespace {

enum class Change { Delete, Demote, ExpiresToday, StartsTomorrow, ReaderRemoved, ZoneReplaced, ZoneNarrowed, Rename, ExpiresTomorrow };

struct WindowCase {
    const char *Name;
    Change What;
    bool Opens;
};

const WindowCase kWindowCases[] = {
    {"Deleted", Change::Delete, false},
    {"Demoted", Change::Demote, false},
    {"ExpiresToday", Change::ExpiresToday, false},
    {"StartsTomorrow", Change::StartsTomorrow, false},
    {"ReaderRemovedFromLevel", Change::ReaderRemoved, false},
    {"ZoneReplaced", Change::ZoneReplaced, false},
    {"ZoneNarrowed", Change::ZoneNarrowed, false},
    {"Renamed", Change::Rename, true},
    {"ExpiresTomorrow", Change::ExpiresTomorrow, true},
};

// A date as the person types it into the holder window's day mask: its digits, day first.
QString typedDate(const QDate &d) { return d.toString("ddMMyyyy"); }

// Opens a modal editor through its menu item of the main window and plays the person in it.
template <class Editor>
void playThroughTheMenu(TKamuWinMain &form, const char *item, const std::function<void(Editor &)> &act)
{
    QAction *action = FindControlAction(&form, QLatin1String(item));
    ASSERT_NE(action, nullptr) << item;
    ASSERT_TRUE(action->isEnabled()) << item;
    bool played = false;
    SetModalRunner([&](QDialog &d) {
        if (auto *editor = qobject_cast<Editor *>(&d)) {
            act(*editor);
            played = true;
            // The editor's sends go on after its Close was clicked; its modal run lasts until
            // they have ended.
            TLineJobs &jobs = form.Comm().LineJobs();
            EXPECT_TRUE(PumpUntil([&jobs] { return !jobs.Running() && jobs.Waiting() == 0; }, 120000));
        }
        return 0;
    });
    action->trigger();
    SetModalRunner(nullptr);
    EXPECT_TRUE(played) << item;
}

class RevokeWindowOnSimulator : public ::testing::TestWithParam<std::tuple<DbKind, WindowCase>> {
protected:
    bool server() const { return std::get<0>(GetParam()) == DbKind::Server; }
    void SetUp() override
    {
        if (server()) {
            SKIP_WITHOUT_POSTGRES();
            serverDb = std::make_unique<ScratchServerDb>(folder);
        }
        ASSERT_TRUE(pty.IsOpen());
        MsgBox::SetResponder([this](const MsgBox::Request &r) {
            Shown << r.text;
            return 0;
        });
        const QByteArray ini = "[Options]\r\nDebug=31\r\n[Comm Setting]\r\nCommPort=1\r\nOnLine=1\r\n[System Status]\r\nQuery=0\r\n"
                               "[Server]\r\nCSMode=S\r\n[Comm Ports]\r\nCOM1=" + pty.SlavePath().toLatin1() + "\r\n";
        folder.write(server() ? "ZarvPro.ini" : "Zarvwin.ini", ini);
        sim = &bus.AddController(1, "OV5500");
        if (shownToTheOperator()) form = std::make_unique<LoggedInForm>();
        else form = std::make_unique<TKamuWinMain>();
        ASSERT_TRUE(form->FormCreate(server() ? QStringList{"kamuwin", "/ZQP"} : QStringList{"kamuwin"}))
            << folder.logLines().join('\n').toStdString();
        const auto time = [this](const char *hhmm) { return server() ? QString::fromLatin1(hhmm).remove(':') : QString::fromLatin1(hhmm); };
        exec("insert into timers (Tag_Name, StartTimer1, EndTimer1, StartTimer2, EndTimer2) values ('Open', :a, :b, :c, :c)",
             {{"a", time("08:00")}, {"b", time("18:00")}, {"c", time("00:00")}});
        exec("insert into tzones (Tag_Name, Sunday_Timer, Monday_Timer, Tuesday_Timer, Wednesday_Timer, Thursday_Timer, "
             "Friday_Timer, Saturday_Timer, Holiday_Timer) values ('Day', 'Open', 'Open', 'Open', 'Open', 'Open', 'Open', 'Open', 'Open')");
        // A zone of no hours, for the level editor to put in place of the open one.
        exec("insert into timers (Tag_Name, StartTimer1, EndTimer1, StartTimer2, EndTimer2) values ('Shut', :c, :c, :c, :c)", {{"c", time("00:00")}});
        exec("insert into tzones (Tag_Name, Sunday_Timer, Monday_Timer, Tuesday_Timer, Wednesday_Timer, Thursday_Timer, "
             "Friday_Timer, Saturday_Timer, Holiday_Timer) values ('Closed', 'Shut', 'Shut', 'Shut', 'Shut', 'Shut', 'Shut', 'Shut', 'Shut')");
        QString cols = "Tag_Name, Logical_Point, Controller_Type, Active, Spare3, Auto_LR_TZ, Auto_Pin_TZ", vals = "'Door1', '1', 'OV5500', :a, '', 'No Acc', 'No Acc'";
        for (int i = 0; i < 10; ++i) {
            cols += QString(", Acc_TZ%1").arg(i);
            vals += i == 0 ? ", 'Day'" : ", 'No Acc'";
        }
        for (int i = 0; i < 24; ++i) {
            cols += QString(", Timer%1").arg(i);
            vals += i == 0 ? ", 'Open'" : ", 'No Entry'";
        }
        exec("insert into rdrmain (" + cols + ") values (" + vals + ")", {{"a", true}});
        exec("insert into accmain (tag_name) values ('Staff')");
        exec("insert into acclvl (acc_tag, reader_tag, acc_tz) values ('Staff', 'Door1', 'Day')");
        exec("insert into cards (staff_number, card_number, name, pin, access_level, floor_access, starting_date, expiry_date, spare2) "
             "values ('S1', '000101', 'Ann', '1234', 'Staff', 'No Acc', :b, :e, ' ')",
             {{"b", HolderDateValue("20240101", server())}, {"e", HolderDateValue("20991231", server())}});
        form->RegisterUserLogin(QStringLiteral("All"));
        if (shownToTheOperator()) ASSERT_TRUE(static_cast<LoggedInForm &>(*form).ShowPolling());
        else form->StartCommunication();
    }
    // The main window shown and started as after the login, for keys and clicks on it; else
    // it stays hidden and only its communication starts.
    virtual bool shownToTheOperator() const { return false; }
    void TearDown() override
    {
        SetModalRunner(nullptr);
        if (form) form->Comm().Stop();
        form.reset();
        serverDb.reset();
        MsgBox::SetResponder(nullptr);
    }
    void exec(const QString &sql, const QVariantMap &params = {}) { ASSERT_TRUE(form->RunSQL(sql, params, false)) << sql.toStdString(); }
    // The window's command clicked goes on after the click: its end.
    void settled()
    {
        TLineJobs &jobs = form->Comm().LineJobs();
        EXPECT_TRUE(PumpUntil([&jobs] { return !jobs.Running() && jobs.Waiting() == 0; }, 120000));
    }
    QString stored(const QString &column)
    {
        if (!form->RunSQL("select " + column + " from cards where staff_number='S1'", {}, true)) return "<none>";
        return form->Db().Query1.Fields(0).AsString().trimmed();
    }
    // The reader's tables and the card, through the station's own senders.
    void grant()
    {
        TReaderTarget door = TReaderTarget::One(QStringLiteral("Door1"));
        ASSERT_TRUE(form->Commands().Send_Command(7, door)) << folder.logLines().join('\n').toStdString();
        ASSERT_TRUE(form->Commands().Send_Command(8, door));
        ASSERT_TRUE(form->Part<TOneCardSender>()->DeleteSendOneCard(true, QStringLiteral("000101"), QStringLiteral("Door1")));
        ASSERT_TRUE(sim->Opens("000101")) << sim->Cards().value("000101").toStdString();
    }
    template <class Editor>
    Editor *openThroughTheMenu()
    {
        QAction *action = FindControlAction(form.get(), QStringLiteral("Cardholders1"));
        if (!action || !action->isEnabled()) return nullptr;
        action->trigger();
        Editor *editor = form->findChild<Editor *>();
        return editor && editor->isVisibleTo(form.get()) ? editor : nullptr;
    }
    // Makes the change on the window's own controls.
    template <class Editor>
    void change(Editor *dlg, Change what)
    {
        ASSERT_NE(dlg, nullptr);
        ASSERT_EQ(dlg->StaffEdit->text(), "S1");
        switch (what) {
        case Change::Delete:
            dlg->DelButton->click();
            settled();
            EXPECT_EQ(stored("name"), "<none>") << Shown.join('|').toStdString();
            break;
        case Change::Demote: {
            const int noAccess = dlg->DoorLevelCombo->findText("No Acc");
            ASSERT_GE(noAccess, 0);
            // Chosen as from the list, or typed where the box takes text.
            dlg->DoorLevelCombo->setFocus();
            dlg->DoorLevelCombo->setCurrentIndex(noAccess);
            Q_EMIT dlg->DoorLevelCombo->textActivated(dlg->DoorLevelCombo->currentText());
            if (QLineEdit *typed = dlg->DoorLevelCombo->lineEdit()) TypeIntoField(typed, "No Acc");
            TypeIntoField(dlg->NameEdit, "Ann");
            dlg->UpdateButton->click();
            settled();
            EXPECT_EQ(stored("access_level"), "No Acc") << Shown.join('|').toStdString();
            break;
        }
        case Change::Rename:
            TypeIntoField(dlg->NameEdit, "Ann B");
            dlg->UpdateButton->click();
            settled();
            EXPECT_EQ(stored("name"), "Ann B") << Shown.join('|').toStdString();
            break;
        case Change::ExpiresToday:
        case Change::ExpiresTomorrow:
        case Change::StartsTomorrow: {
            const QDate today = QDate::currentDate();
            QLineEdit *edit = what == Change::StartsTomorrow ? dlg->StartEdit : dlg->ExpiryEdit;
            TypeIntoField(edit, typedDate(what == Change::ExpiresToday ? today : today.addDays(1)));
            TypeIntoField(dlg->NameEdit, "Ann");
            dlg->UpdateButton->click();
            settled();
            const QString column = what == Change::StartsTomorrow ? "starting_date" : "expiry_date";
            EXPECT_NE(stored(column), stored(column == "starting_date" ? "expiry_date" : "starting_date")) << Shown.join('|').toStdString();
            // Then the operator sends the holder's card, as after any change of its dates: it
            // goes on the controller only while its dates let it open.
            dlg->SendButton->click();
            settled();
            break;
        }
        default: break;
        }
        dlg->CloseButton->click();
        settled();
    }
    // Makes the change in the level or time-zone editor.
    void changeTimeModel(Change what)
    {
        switch (what) {
        case Change::ReaderRemoved:
            playThroughTheMenu<TAcclvlForm>(*form, "DoorAccessibility1", [](TAcclvlForm &f) {
                f.MoveTo("Staff");
                ASSERT_EQ(f.Grid->rowCount(), 1);
                f.Grid->setCurrentCell(0, 0);
                f.RemoveButton->click();
                EXPECT_EQ(f.Grid->rowCount(), 0);
                f.CloseButton->click();
            });
            break;
        case Change::ZoneReplaced:
            playThroughTheMenu<TAcclvlForm>(*form, "DoorAccessibility1", [this](TAcclvlForm &f) {
                f.MoveTo("Staff");
                ASSERT_EQ(f.Grid->rowCount(), 1);
                f.Grid->setCurrentCell(0, 0);
                const int closed = f.ZoneCombo->findText("Closed");
                ASSERT_GE(closed, 0);
                f.ZoneCombo->setCurrentIndex(closed);
                if (server()) {
                    // The row of a reader the level has is replaced, after a question.
                    f.AddButton->click();
                } else {
                    Q_EMIT f.ZoneCombo->activated(closed);
                    f.SaveButton->click();
                }
                ASSERT_EQ(f.Grid->rowCount(), 1);
                EXPECT_EQ(f.Grid->item(0, 1)->text(), "Closed") << Shown.join('|').toStdString();
                f.CloseButton->click();
            });
            break;
        case Change::ZoneNarrowed:
            playThroughTheMenu<TSysTzonesForm>(*form, "TimeZones1", [](TSysTzonesForm &z) {
                z.Reload("Day");
                ASSERT_EQ(z.CurrentTag(), "Day");
                for (QComboBox *day : z.DayBoxes) {
                    const int shut = day->findText("Shut");
                    ASSERT_GE(shut, 0);
                    day->setCurrentIndex(shut);
                }
                z.UpdateButton->click();
                z.CloseButton->click();
            });
            break;
        default: break;
        }
    }

    StationGlobalsGuard guard;
    TempProgramFolder folder;
    std::unique_ptr<ScratchServerDb> serverDb;
    TSimBus bus;
    TSimPty pty{&bus};
    TSimController *sim = nullptr;
    std::unique_ptr<TKamuWinMain> form;
    QStringList Shown;
};

TEST_P(RevokeWindowOnSimulator, TheControllerKeepsTheCardOnlyWhileTheHolderMayOpen)
{
    const WindowCase &c = std::get<1>(GetParam());
    ASSERT_NO_FATAL_FAILURE(grant());
    const bool timeModel = c.What == Change::ReaderRemoved || c.What == Change::ZoneReplaced || c.What == Change::ZoneNarrowed;
    if (timeModel) ASSERT_NO_FATAL_FAILURE(changeTimeModel(c.What));
    else if (server()) ASSERT_NO_FATAL_FAILURE(change(openThroughTheMenu<TSQL_CardHolderDlg>(), c.What));
    else ASSERT_NO_FATAL_FAILURE(change(openThroughTheMenu<TCardHolderDlg>(), c.What));
    EXPECT_EQ(sim->Opens("000101"), c.Opens) << Shown.join('|').toStdString() << "\n" << folder.logLines().join('\n').toStdString();
    EXPECT_FALSE(Shown.contains("Failed to delete from reader(s), delete this card anyway ?")) << Shown.join('|').toStdString();
}

// A controller that does not take a deleted holder's removal: the operator is asked whether
// to delete the holder anyway with the line free, so a pulse open given while the question
// stands (by keyboard from the main window; on a server, from its line's queue) reaches the
// controller. A No keeps the holder and
// its card at the door; a Yes then removes the holder from the database.
class DeleteRefusedOnSimulator : public RevokeWindowOnSimulator {
protected:
    bool shownToTheOperator() const override { return true; }
    int pulseOpens() const
    {
        int n = 0;
        for (const QByteArray &f : bus.AllFrames) n += f.mid(1, 2) == "PR";
        return n;
    }
    // While a box stands before the operator: a pulse open given meanwhile (by keyboard from
    // the main window; on a server, or where the keyboard is not asked for, from the line's
    // queue) reaches the controller. True when it did.
    bool pulseOpenReachesTheController(bool byKeyboard = true)
    {
        TLineJobs &jobs = form->Comm().LineJobs();
        const int before = pulseOpens();
        if (server() || !byKeyboard) {
            // The server's window has no menus: its door commands come to the line's queue
            // from its clients and browsers.
            jobs.Submit(QStringLiteral("pulse open"), [this] {
                return form->Commands().Send_Command(13, TReaderTarget::One(QStringLiteral("Door1")));
            });
            return PumpUntil([&] { return pulseOpens() > before; }, 20000);
        }
        TStepScript script;
        script.Run(operator_input::pulseOpen(form.get(), operator_input::Input::Keyboard));
        const bool opened = PumpUntil([&] { return script.Done() && pulseOpens() > before && !QApplication::activeModalWidget(); }, 20000);
        script.Stop();
        return opened;
    }
    template <class Editor>
    void deleteRefused(Editor *dlg)
    {
        ASSERT_NE(dlg, nullptr);
        TLineJobs &jobs = form->Comm().LineJobs();
        for (const bool yes : {false, true}) {
            SCOPED_TRACE(yes ? "Yes" : "No");
            ASSERT_EQ(dlg->StaffEdit->text(), "S1");
            std::optional<bool> heldWhileAsked;
            bool opened = false, answered = false;
            MsgBox::SetResponder([&](const MsgBox::Request &r) {
                Shown << r.text;
                if (!r.text.startsWith(QLatin1String("Failed to delete from reader(s)"))) return 0;
                heldWhileAsked = jobs.Running();
                // The controller answers again while the operator thinks it over.
                sim->Faults.unplugged = false;
                opened = pulseOpenReachesTheController();
                answered = true;
                return yes ? 0 : 1;
            });
            Shown.clear();
            sim->Faults.unplugged = true;
            dlg->DelButton->click();
            ASSERT_TRUE(PumpUntil([&] { return answered && !jobs.Running() && jobs.Waiting() == 0; }, 60000))
                << Shown.join('|').toStdString();
            ASSERT_TRUE(heldWhileAsked.has_value());
            EXPECT_FALSE(*heldWhileAsked) << "the line was held while the operator answered";
            EXPECT_TRUE(opened) << "the pulse open did not reach the controller while the question stood";
            EXPECT_EQ(stored("name"), yes ? "<none>" : "Ann") << Shown.join('|').toStdString();
            // Kept: its card is back at the door once the line has it.
            if (!yes) EXPECT_TRUE(PumpUntil([&] { return sim->Opens("000101"); }, 30000)) << sim->Cards().value("000101").toStdString();
        }
        MsgBox::SetResponder([this](const MsgBox::Request &r) {
            Shown << r.text;
            return 0;
        });
        dlg->CloseButton->click();
    }
};

TEST_P(DeleteRefusedOnSimulator, TheOperatorAnswersWithTheLineFree)
{
    ASSERT_NO_FATAL_FAILURE(grant());
    if (server()) ASSERT_NO_FATAL_FAILURE(deleteRefused(openThroughTheMenu<TSQL_CardHolderDlg>()));
    else ASSERT_NO_FATAL_FAILURE(deleteRefused(openThroughTheMenu<TCardHolderDlg>()));
}

// A holder whose card expired yesterday, sent from the card holder window by its Send button:
// the card leaves the controller, and "Card Expired !" comes once the send's job has ended,
// with the line free: a pulse open given while the box stands reaches the controller.
TEST_P(DeleteRefusedOnSimulator, TheCardExpiredBoxComesAfterTheSendWithTheLineFree)
{
    ASSERT_NO_FATAL_FAILURE(grant());
    exec("update cards set expiry_date=:e where staff_number='S1'",
         {{"e", HolderDateValue(QDate::currentDate().addDays(-1).toString("yyyyMMdd"), server())}});
    TLineJobs &jobs = form->Comm().LineJobs();
    std::optional<bool> heldWhileShown, cardStillThere;
    bool opened = false;
    MsgBox::SetResponder([&](const MsgBox::Request &r) {
        Shown << r.text;
        if (r.text != QLatin1String("Card Expired !")) return 0;
        heldWhileShown = jobs.Running();
        cardStillThere = sim->Opens("000101");
        // A door command given to the line while the operator reads it, as a client's or a
        // browser's comes.
        opened = pulseOpenReachesTheController(false);
        return 0;
    });
    const auto send = [&](auto *dlg) {
        ASSERT_NE(dlg, nullptr);
        ASSERT_EQ(dlg->StaffEdit->text(), "S1");
        dlg->SendButton->click();
        ASSERT_TRUE(PumpUntil([&] { return heldWhileShown.has_value() && !jobs.Running() && jobs.Waiting() == 0; }, 60000))
            << Shown.join('|').toStdString();
        dlg->CloseButton->click();
    };
    if (server()) ASSERT_NO_FATAL_FAILURE(send(openThroughTheMenu<TSQL_CardHolderDlg>()));
    else ASSERT_NO_FATAL_FAILURE(send(openThroughTheMenu<TCardHolderDlg>()));
    EXPECT_FALSE(*heldWhileShown) << "the box was shown inside the send's job";
    EXPECT_FALSE(*cardStillThere) << "the box came before the card left the controller";
    EXPECT_TRUE(opened) << "the pulse open did not reach the controller while the box stood";
    EXPECT_EQ(Shown.count("Card Expired !"), 1) << Shown.join('|').toStdString();
    EXPECT_FALSE(sim->Opens("000101"));
    MsgBox::SetResponder([this](const MsgBox::Request &r) {
        Shown << r.text;
        return 0;
    });
}

enum class FloorChange { LiftRemoved, ZoneNarrowed, ZoneMoved, LevelDeleted, NoAccRemoved, InstalledAfterLoss, ListInstalledAfterLoss, ListInstalled };

struct FloorCase {
    const char *Name;
    FloorChange What;
    bool Opens;
};

const FloorCase kFloorCases[] = {
    {"LiftRemoved", FloorChange::LiftRemoved, false},
    {"ZoneNarrowed", FloorChange::ZoneNarrowed, false},
    {"ZoneMoved", FloorChange::ZoneMoved, true},
    {"LevelDeleted", FloorChange::LevelDeleted, true},
    {"NoAccRemoved", FloorChange::NoAccRemoved, false},
    {"InstalledAfterLoss", FloorChange::InstalledAfterLoss, false},
    {"ListInstalledAfterLoss", FloorChange::ListInstalledAfterLoss, false},
    {"ListInstalled", FloorChange::ListInstalled, true},
};

// The same station with a lift (unit 2) beside the door: the holder's door level gives it
// hours at the lift, its floor level the floors 01 to 05 there. A second floor level, which no
// holder has, gives the floors 06 to 09 there.
class FloorRevokeWindowOnSimulator : public ::testing::TestWithParam<std::tuple<DbKind, FloorCase>> {
protected:
    bool server() const { return std::get<0>(GetParam()) == DbKind::Server; }
    void SetUp() override
    {
        if (server()) {
            SKIP_WITHOUT_POSTGRES();
            serverDb = std::make_unique<ScratchServerDb>(folder);
        }
        ASSERT_TRUE(pty.IsOpen());
        MsgBox::SetResponder([this](const MsgBox::Request &r) {
            Shown << r.text;
            return r.text == Declined ? 1 : 0;
        });
        const QByteArray ini = "[Options]\r\nDebug=31\r\n[Comm Setting]\r\nCommPort=1\r\nOnLine=1\r\n[System Status]\r\nQuery=0\r\n"
                               "[Server]\r\nCSMode=S\r\nRemoveNoAcc=1\r\n[Comm Ports]\r\nCOM1=" + pty.SlavePath().toLatin1() + "\r\n";
        folder.write(server() ? "ZarvPro.ini" : "Zarvwin.ini", ini);
        lift = &bus.AddController(2, "OV5500L");
        form = std::make_unique<TKamuWinMain>();
        ASSERT_TRUE(form->FormCreate(server() ? QStringList{"kamuwin", "/ZQP"} : QStringList{"kamuwin"}))
            << folder.logLines().join('\n').toStdString();
        const auto time = [this](const char *hhmm) { return server() ? QString::fromLatin1(hhmm).remove(':') : QString::fromLatin1(hhmm); };
        exec("insert into timers (Tag_Name, StartTimer1, EndTimer1, StartTimer2, EndTimer2) values ('Open', :a, :b, :c, :c)",
             {{"a", time("08:00")}, {"b", time("18:00")}, {"c", time("00:00")}});
        exec("insert into tzones (Tag_Name, Sunday_Timer, Monday_Timer, Tuesday_Timer, Wednesday_Timer, Thursday_Timer, "
             "Friday_Timer, Saturday_Timer, Holiday_Timer) values ('Day', 'Open', 'Open', 'Open', 'Open', 'Open', 'Open', 'Open', 'Open')");
        QString cols = "Tag_Name, Logical_Point, Controller_Type, Active, Spare3, Auto_LR_TZ, Auto_Pin_TZ", vals = "'Lift1', '2', 'OV5500L', :a, '', 'No Acc', 'No Acc'";
        for (int i = 0; i < 10; ++i) {
            cols += QString(", Acc_TZ%1").arg(i);
            vals += i == 0 ? ", 'Day'" : ", 'No Acc'";
        }
        for (int i = 0; i < 24; ++i) {
            cols += QString(", Timer%1").arg(i);
            vals += i == 0 ? ", 'Open'" : ", 'No Entry'";
        }
        exec("insert into rdrmain (" + cols + ") values (" + vals + ")", {{"a", true}});
        exec("insert into accmain (tag_name) values ('Staff')");
        exec("insert into acclvl (acc_tag, reader_tag, acc_tz) values ('Staff', 'Lift1', 'Day')");
        exec("insert into flrzone (Tag_Name, From1, To1, From2, To2, From3, To3, From4, To4, FzNo) "
             "values ('Lobby', '01', '05', '00', '00', '00', '00', '00', '00', '03')");
        exec("insert into faccmain (tag_name) values ('FStaff')");
        exec("insert into facclvl (Facc_Tag, Reader_Tag, Flr_Zone, FzNo) values ('FStaff', 'Lift1', 'Lobby', '03')");
        exec("insert into flrzone (Tag_Name, From1, To1, From2, To2, From3, To3, From4, To4, FzNo) "
             "values ('Upper', '06', '09', '00', '00', '00', '00', '00', '00', '04')");
        exec("insert into faccmain (tag_name) values ('FOther')");
        exec("insert into facclvl (Facc_Tag, Reader_Tag, Flr_Zone, FzNo) values ('FOther', 'Lift1', 'Upper', '04')");
        exec("insert into cards (staff_number, card_number, name, pin, access_level, floor_access, starting_date, expiry_date, spare2) "
             "values ('S1', '000101', 'Ann', '1234', 'Staff', 'FStaff', :b, :e, ' ')",
             {{"b", HolderDateValue("20240101", server())}, {"e", HolderDateValue("20991231", server())}});
        form->RegisterUserLogin(QStringLiteral("All"));
        form->StartCommunication();
    }
    void TearDown() override
    {
        SetModalRunner(nullptr);
        if (form) form->Comm().Stop();
        form.reset();
        serverDb.reset();
        MsgBox::SetResponder(nullptr);
    }
    void exec(const QString &sql, const QVariantMap &params = {}) { ASSERT_TRUE(form->RunSQL(sql, params, false)) << sql.toStdString(); }
    void grant()
    {
        TReaderTarget l = TReaderTarget::One(QStringLiteral("Lift1"));
        for (quint8 code : {7, 8, 26}) ASSERT_TRUE(form->Commands().Send_Command(code, l)) << int(code) << folder.logLines().join('\n').toStdString();
        ASSERT_TRUE(form->Part<TOneCardSender>()->DeleteSendOneCard(true, QStringLiteral("000101"), QStringLiteral("Lift1")));
        ASSERT_TRUE(lift->Opens("000101")) << lift->Cards().value("000101").toStdString();
    }
    template <class Editor>
    void throughTheMenu(const char *item, const std::function<void(Editor &)> &act)
    {
        playThroughTheMenu<Editor>(*form, item, act);
    }
    // The floor-level editor takes the lift out of the holder's floor level.
    void removeLift()
    {
        throughTheMenu<TFaccForm>("FloorAccessibility1", [](TFaccForm &f) {
            f.MoveTo("FStaff");
            ASSERT_EQ(f.Grid->rowCount(), 1);
            f.Grid->setCurrentCell(0, 0);
            f.RemoveButton->click();
            EXPECT_EQ(f.Grid->rowCount(), 0);
            f.CloseButton->click();
        });
    }
    // The lift reports the model whose card lists go out as a few large frames, and the
    // station has those list downloads on.
    void listDownloads()
    {
        IniCfg.CommSetting.LANCommand = true;
        lift->VersionText = QStringLiteral("OV4880 2.0");
        form->Comm().CommDrv1().ScanList().SetVersion(QStringLiteral("Lift1"), QStringLiteral("OV4880 2.0"));
    }
    void narrowTo(const char *from, const char *to)
    {
        throughTheMenu<TFlrZoneForm>("FloorZones1", [&](TFlrZoneForm &z) {
            z.MoveTo("Lobby");
            ASSERT_EQ(z.NameEdit->text(), "Lobby");
            z.RangeEdits[0]->setText(QLatin1String(from));
            z.RangeEdits[1]->setText(QLatin1String(to));
            z.UpdateButton->click();
            z.CloseButton->click();
        });
    }

    StationGlobalsGuard guard;
    TempProgramFolder folder;
    std::unique_ptr<ScratchServerDb> serverDb;
    TSimBus bus;
    TSimPty pty{&bus};
    TSimController *lift = nullptr;
    std::unique_ptr<TKamuWinMain> form;
    QStringList Shown;
    // The question the operator answers No.
    QString Declined;
};

TEST_P(FloorRevokeWindowOnSimulator, TheLiftLetsTheCardSelectOnlyTheFloorsItStillHas)
{
    const FloorCase &c = std::get<1>(GetParam());
    ASSERT_NO_FATAL_FAILURE(grant());
    // A card the lift still holds with the other level's zone, from before its holder left.
    lift->InstallCard("000909", "000909            0104");
    ASSERT_TRUE(lift->Opens("000909"));
    const auto afterDeclinedLoss = [&] {
        Declined = QStringLiteral("Floor Accessibility Changed, Send to Readers ?");
        removeLift();
        Declined.clear();
        // Declined all the same: what took access away reached the lift, which lets the card
        // select no floor; the card control's sends after it keep it so.
        ASSERT_FALSE(lift->Opens("000101"));
    };
    switch (c.What) {
    case FloorChange::LiftRemoved: removeLift(); break;
    case FloorChange::ZoneNarrowed: narrowTo("00", "00"); break;
    case FloorChange::ZoneMoved: narrowTo("07", "09"); break;
    case FloorChange::LevelDeleted:
        throughTheMenu<TFaccForm>("FloorAccessibility1", [](TFaccForm &f) {
            f.MoveTo("FOther");
            ASSERT_EQ(f.Grid->rowCount(), 1);
            f.DeleteButton->click();
            f.CloseButton->click();
        });
        EXPECT_EQ(form->RunSQL("select * from faccmain where tag_name='FOther'", {}, true), false);
        // No level gives the zone's floors at the lift any more: its number there holds none.
        EXPECT_FALSE(lift->Opens("000909")) << lift->SlotTables.value("FZ").value("04").toStdString();
        break;
    case FloorChange::NoAccRemoved:
        if (!server()) GTEST_SKIP() << "the removal of cards without access is offered on a server station";
        ASSERT_NO_FATAL_FAILURE(afterDeclinedLoss());
        ASSERT_TRUE(PlayCardControl(*form, QStringLiteral("Lift1"), &TCardCommForm::RemNoAccButton)) << folder.logLines().join('\n').toStdString();
        EXPECT_FALSE(lift->Cards().contains("000101"));
        break;
    case FloorChange::InstalledAfterLoss:
        ASSERT_NO_FATAL_FAILURE(afterDeclinedLoss());
        ASSERT_TRUE(PlayCardControl(*form, QStringLiteral("Lift1"), &TCardCommForm::ReloadAllButton)) << folder.logLines().join('\n').toStdString();
        break;
    case FloorChange::ListInstalledAfterLoss:
        ASSERT_NO_FATAL_FAILURE(afterDeclinedLoss());
        listDownloads();
        ASSERT_TRUE(PlayCardControl(*form, QStringLiteral("Lift1"), &TCardCommForm::ReloadAllButton)) << folder.logLines().join('\n').toStdString();
        break;
    case FloorChange::ListInstalled:
        listDownloads();
        ASSERT_TRUE(PlayCardControl(*form, QStringLiteral("Lift1"), &TCardCommForm::ReloadAllButton)) << folder.logLines().join('\n').toStdString();
        // Installed with the zone its floor level gives at the lift.
        EXPECT_EQ(lift->FloorZoneOf("000101"), QByteArray("03"));
        break;
    }
    EXPECT_EQ(lift->Opens("000101"), c.Opens) << Shown.join('|').toStdString() << "\ncard " << lift->Cards().value("000101").toStdString()
                                              << " floors " << lift->SlotTables.value("FZ").value("03").toStdString();
    EXPECT_FALSE(Shown.join('|').contains("Fail to Send")) << Shown.join('|').toStdString();
}

std::string floorCaseName(const ::testing::TestParamInfo<std::tuple<DbKind, FloorCase>> &info)
{
    return std::string(std::get<0>(info.param) == DbKind::Server ? "Server" : "Local") + std::get<1>(info.param).Name;
}

INSTANTIATE_TEST_SUITE_P(Cases, FloorRevokeWindowOnSimulator,
                         ::testing::Combine(::testing::Values(DbKind::Local, DbKind::Server), ::testing::ValuesIn(kFloorCases)),
                         floorCaseName);

std::string windowCaseName(const ::testing::TestParamInfo<std::tuple<DbKind, WindowCase>> &info)
{
    return std::string(std::get<0>(info.param) == DbKind::Server ? "Server" : "Local") + std::get<1>(info.param).Name;
}

INSTANTIATE_TEST_SUITE_P(Kinds, DeleteRefusedOnSimulator,
                         ::testing::Combine(::testing::Values(DbKind::Local, DbKind::Server), ::testing::Values(kWindowCases[0])),
                         windowCaseName);

INSTANTIATE_TEST_SUITE_P(Cases, RevokeWindowOnSimulator,
                         ::testing::Combine(::testing::Values(DbKind::Local, DbKind::Server), ::testing::ValuesIn(kWindowCases)),
                         windowCaseName);

} // namespace
