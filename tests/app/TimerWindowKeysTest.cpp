// Setup > Timers on the real main window by keyboard only: the operator leaves the timer grid
// with Tab, Ctrl+Tab or Shift+Tab, reaches a time field, types a time and saves it with Alt+U;
// the database holds the time typed.

#include "LoggedInForm.h"
#include "OperatorInput.h"
#include "StationGuard.h"
#include "StepScript.h"
#include "TestSupport.h"

#include "access/forms/SysTmrForm.h"
#include "platform/MessageBox.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <functional>
#include <memory>

namespace timer_window_keys_test {

using operator_input::keyboardModal;
using operator_input::keyTo;
using operator_input::modal;

struct KeyPress {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
};

struct Case {
    const char *name;
    // The keys from the grid to the field.
    QList<KeyPress> keys;
    QLineEdit *TSysTmrForm::*field;
    const char *column;
    // Typed as four digits, stored as "hh:mm".
    const char *typed, *stored;
};

class TimerWindowBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        MsgBox::SetResponder([this](const MsgBox::Request &r) {
            Shown << r.text;
            return 0;
        });
        form = std::make_unique<LoggedInForm>();
        ASSERT_TRUE(form->FormCreate({QStringLiteral("kamuwin")}));
        // The local tables keep times as "hh:mm".
        ASSERT_TRUE(form->RunSQL("insert into timers (Tag_Name, StartTimer1, EndTimer1, StartTimer2, EndTimer2) "
                                 "values ('Night', '22:00', '23:59', '00:00', '06:00')",
                                 {}, false));
        ASSERT_TRUE(form->ShowPolling());
    }
    void TearDown() override
    {
        script.Stop();
        if (form) form->FreeThemUp();
        form.reset();
        MsgBox::SetResponder(nullptr);
    }
    QString stored(const char *column, const char *tag = "Night")
    {
        if (!form->RunSQL(QStringLiteral("select %1 from timers where Tag_Name='%2'").arg(QLatin1String(column), QLatin1String(tag)), {}, true))
            return QStringLiteral("<none>");
        return form->Db().Query1.Fields(0).AsString().trimmed();
    }
    // Setup > Timers opened by keyboard (Alt+S, its first entry), the timer chosen in the grid
    // by the arrow keys (the grid has the keyboard when the window opens); then the keys of the
    // test's own, the save by Alt+U, and the window closed by Escape once it saved.
    QList<TStepScript::Step> timerByKeys(const char *tag, std::function<void(TSysTmrForm *)> keys)
    {
        using Step = TStepScript::Step;
        const auto popup = [] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()); };
        QList<Step> s;
        s << Step{[] { return true; }, [this] { form->activateWindow(); }};
        s << Step{[this] { return QGuiApplication::focusWindow() == form->windowHandle(); },
                  [this] { keyTo(form.get(), Qt::Key_S, Qt::AltModifier); }};
        s << Step{[popup] { return popup() != nullptr; }, [popup] {
                      if (!popup()->activeAction()) keyTo(popup(), Qt::Key_Down);
                      keyTo(popup(), Qt::Key_Return);
                  }};
        s << Step{[] { return keyboardModal<TSysTmrForm>() != nullptr; }, [tag, keys] {
                      TSysTmrForm *f = modal<TSysTmrForm>();
                      keyTo(f, Qt::Key_Home, Qt::ControlModifier);
                      for (int i = 0; i < 40 && f->CurrentTag() != QLatin1String(tag); ++i) keyTo(f, Qt::Key_Down);
                      keys(f);
                      keyTo(f, Qt::Key_U, Qt::AltModifier);
                  }};
        s << Step{[] { return modal<TSysTmrForm>() && modal<TSysTmrForm>()->TimerSaved; },
                  [] { keyTo(modal<TSysTmrForm>(), Qt::Key_Escape); }};
        return s;
    }
    static void typeDigits(TSysTmrForm *f, const char *digits)
    {
        keyTo(f, Qt::Key_Home);
        for (const char *d = digits; *d; ++d) keyTo(f, Qt::Key(Qt::Key_0 + (*d - '0')));
    }
    // The timer window closed, with what it still showed if a step failed.
    void waitForTheWindowToClose()
    {
        QString leftOpen;
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, &watchdog, [&] {
            if (TSysTmrForm *f = modal<TSysTmrForm>()) {
                const QWidget *w = QApplication::focusWidget();
                leftOpen = QStringLiteral("timer window left open, focus on %1, fields %2 %3 %4 %5")
                               .arg(w ? QLatin1String(w->metaObject()->className()) : QLatin1String("nothing"), f->Start1Edit->text(),
                                    f->End1Edit->text(), f->Start2Edit->text(), f->End2Edit->text());
                f->reject();
            }
        });
        watchdog.start(20000);
        ASSERT_TRUE(PumpUntil([&] { return script.Done() && !modal<TSysTmrForm>(); }, 30000))
            << "step " << script.Next() << " of " << script.Count() << "; shown: " << Shown.join('|').toStdString();
        EXPECT_TRUE(leftOpen.isEmpty()) << leftOpen.toStdString();
    }

    StationGlobalsGuard guard;
    TempProgramFolder folder;
    std::unique_ptr<LoggedInForm> form;
    QStringList Shown;
    TStepScript script;
};

class TimerWindowKeys : public TimerWindowBase, public ::testing::WithParamInterface<Case> {};

TEST_P(TimerWindowKeys, ATimeTypedInAFieldReachedByKeysIsSaved)
{
    const Case &c = GetParam();
    // Where the keys left the focus; the window is gone when it is checked.
    bool onField = false;
    QString focusAfterKeys = QStringLiteral("(window never opened)");
    const QList<TStepScript::Step> s = timerByKeys("Night", [&](TSysTmrForm *f) {
        for (const KeyPress &k : c.keys) keyTo(f, k.key, k.mods);
        const QWidget *w = QApplication::focusWidget();
        onField = w && w == f->*c.field;
        focusAfterKeys = w ? QLatin1String(w->metaObject()->className()) + QLatin1Char(' ') + w->objectName() : QStringLiteral("nothing");
        typeDigits(f, c.typed);
    });
    script.Run(s);
    // A window left open by a failed step is closed, so that the failure is reported.
    waitForTheWindowToClose();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(onField) << "focus on " << focusAfterKeys.toStdString();
    EXPECT_EQ(stored(c.column), QLatin1String(c.stored));
    EXPECT_TRUE(Shown.isEmpty()) << Shown.join('|').toStdString();
}

// From the grid: Tab passes the (read-only) tag to the first start; Ctrl+Tab leaves the grid
// as out of any table; Shift+Tab goes backwards through the five buttons to the last end.
INSTANTIATE_TEST_SUITE_P(
    FromTheGrid, TimerWindowKeys,
    ::testing::Values(
        Case{"Tab", {{Qt::Key_Tab, {}}, {Qt::Key_Tab, {}}}, &TSysTmrForm::Start1Edit, "StartTimer1", "2130", "21:30"},
        Case{"CtrlTab", {{Qt::Key_Tab, Qt::ControlModifier}, {Qt::Key_Tab, {}}, {Qt::Key_Tab, {}}}, &TSysTmrForm::End1Edit, "EndTimer1", "2345", "23:45"},
        Case{"ShiftTab",
             {{Qt::Key_Backtab, Qt::ShiftModifier},
              {Qt::Key_Backtab, Qt::ShiftModifier},
              {Qt::Key_Backtab, Qt::ShiftModifier},
              {Qt::Key_Backtab, Qt::ShiftModifier},
              {Qt::Key_Backtab, Qt::ShiftModifier},
              {Qt::Key_Backtab, Qt::ShiftModifier}},
             &TSysTmrForm::End2Edit, "EndTimer2", "0545", "05:45"}),
    [](const ::testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

// Another program wrote a timer into the local table as digits ("0600"): the table keeps such a
// text as a number and gives back 600. The window shows 06:00, and the timer saves with a new
// end typed beside it, its other times as they were.
using TimerWrittenElsewhere = TimerWindowBase;

TEST_F(TimerWrittenElsewhere, ShowsItsTimesAndSavesThemWithTheOneTyped)
{
    ASSERT_TRUE(form->RunSQL("insert into timers (Tag_Name, StartTimer1, EndTimer1, StartTimer2, EndTimer2) "
                             "values ('Early', '0600', '1800', '0000', '0005')",
                             {}, false));
    ASSERT_EQ(stored("StartTimer1", "Early"), QLatin1String("600"));
    QStringList shownTimes;
    const QList<TStepScript::Step> s = timerByKeys("Early", [&](TSysTmrForm *f) {
        shownTimes = {f->Start1Edit->text(), f->End1Edit->text(), f->Start2Edit->text(), f->End2Edit->text()};
        // The tag, the first start, then the first end.
        for (int i = 0; i < 3; ++i) keyTo(f, Qt::Key_Tab);
        typeDigits(f, "1930");
    });
    script.Run(s);
    waitForTheWindowToClose();
    if (HasFatalFailure()) return;
    EXPECT_EQ(shownTimes, (QStringList{"06:00", "18:00", "00:00", "00:05"}));
    EXPECT_TRUE(Shown.isEmpty()) << Shown.join('|').toStdString();
    const QStringList after{stored("StartTimer1", "Early"), stored("EndTimer1", "Early"), stored("StartTimer2", "Early"),
                            stored("EndTimer2", "Early")};
    EXPECT_EQ(after, (QStringList{"06:00", "19:30", "00:00", "00:05"}));
}

} // namespace timer_window_keys_test
