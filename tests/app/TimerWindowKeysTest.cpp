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

class TimerWindowKeys : public ::testing::TestWithParam<Case> {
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
    QString stored(const char *column)
    {
        if (!form->RunSQL(QStringLiteral("select %1 from timers where Tag_Name='Night'").arg(QLatin1String(column)), {}, true))
            return QStringLiteral("<none>");
        return form->Db().Query1.Fields(0).AsString().trimmed();
    }

    StationGlobalsGuard guard;
    TempProgramFolder folder;
    std::unique_ptr<LoggedInForm> form;
    QStringList Shown;
    TStepScript script;
};

TEST_P(TimerWindowKeys, ATimeTypedInAFieldReachedByKeysIsSaved)
{
    const Case &c = GetParam();
    using Step = TStepScript::Step;
    const auto popup = [] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()); };
    // Where the keys left the focus; the window is gone when it is checked.
    bool onField = false;
    QString focusAfterKeys = QStringLiteral("(window never opened)");
    QList<Step> s;
    s << Step{[] { return true; }, [this] { form->activateWindow(); }};
    s << Step{[this] { return QGuiApplication::focusWindow() == form->windowHandle(); },
              [this] { keyTo(form.get(), Qt::Key_S, Qt::AltModifier); }};
    s << Step{[popup] { return popup() != nullptr; }, [popup] {
                  if (!popup()->activeAction()) keyTo(popup(), Qt::Key_Down);
                  keyTo(popup(), Qt::Key_Return);
              }};
    s << Step{[] { return keyboardModal<TSysTmrForm>() != nullptr; }, [&] {
                  TSysTmrForm *f = modal<TSysTmrForm>();
                  // The grid has the keyboard when the window opens; the arrows choose the row.
                  keyTo(f, Qt::Key_Home, Qt::ControlModifier);
                  for (int i = 0; i < 40 && f->CurrentTag() != QLatin1String("Night"); ++i) keyTo(f, Qt::Key_Down);
                  for (const KeyPress &k : c.keys) keyTo(f, k.key, k.mods);
                  const QWidget *w = QApplication::focusWidget();
                  onField = w && w == f->*c.field;
                  focusAfterKeys = w ? QLatin1String(w->metaObject()->className()) + QLatin1Char(' ') + w->objectName() : QStringLiteral("nothing");
                  keyTo(f, Qt::Key_Home);
                  for (const char *d = c.typed; *d; ++d) keyTo(f, Qt::Key(Qt::Key_0 + (*d - '0')));
                  keyTo(f, Qt::Key_U, Qt::AltModifier);
              }};
    s << Step{[] { return modal<TSysTmrForm>() && modal<TSysTmrForm>()->TimerSaved; },
              [] { keyTo(modal<TSysTmrForm>(), Qt::Key_Escape); }};
    script.Run(s);
    // A window left open by a failed step is closed, so that the failure is reported.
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

} // namespace timer_window_keys_test
