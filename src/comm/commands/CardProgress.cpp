/*
 * Holds the texts, counters and flags of a card run's progress display and calls Changed after an
 * update, so that whatever shows them can redraw. The counters are kept as text and parsed when
 * read. A stop is only a flag here, set by the click and taken back by ClearDisplay.
 */
#include "comm/commands/CardProgress.h"

#include "core/LocalText.h"
#include "core/Logger.h"
#include "platform/Compat.h"

void TCardProgress::Refresh()
{
    if (Changed) Changed();
}

void TCardProgress::AddLines(const QString &text)
{
    Lines.append(text);
    Refresh();
}

void TCardProgress::ClearDisplay()
{
    try {
        StopFlag = false;
        SuccEdit = QStringLiteral("0");
        FailEdit = QStringLiteral("0");
        Lines.clear();
        Edit1.clear();
        Edit2.clear();
        Edit3.clear();
        Refresh();
    } catch (const std::exception &e) {
        TryErrLog(ExceptionText(e));
    }
}

void TCardProgress::DisplayStatus(bool running)
{
    Running = running;
    Refresh();
}

void TCardProgress::Show(bool visible)
{
    Visible = visible;
    Refresh();
}

void TCardProgress::ShowRunAgain(const TCardProgress &shown)
{
    Caption = shown.Caption;
    ButtonCaption = shown.ButtonCaption;
    MemoYellow = shown.MemoYellow;
    Edit1 = shown.Edit1;
    Running = shown.Running;
    Visible = shown.Visible;
    // Joined, not copied, so a stop already asked for here survives a shown state without one.
    StopFlag = StopFlag || shown.StopFlag;
    Refresh();
}

void TCardProgress::StopClick()
{
    DText(10, QStringLiteral("SCSForm.<Stop> Clicked."));
    StopFlag = true;
    // During a run the display stays visible after the click; with nothing running it is hidden at
    // once.
    if (!Running) Visible = false;
    Refresh();
}

int TCardProgress::Successes() const { return StrToIntDef(SuccEdit.trimmed(), 0); }
int TCardProgress::Failures() const { return StrToIntDef(FailEdit.trimmed(), 0); }

void TCardProgress::SetCounters(int successes, int failures)
{
    SuccEdit = QString::number(successes);
    FailEdit = QString::number(failures);
    Refresh();
}

QString TCardProgress::Summary(const QString &commandName, int successes, int failures, bool intl)
{
    // Without failures the name and counts are left out, even when nothing was sent. Otherwise
    // "Add" with 5 and 2 gives "Add : SENT=5   FAILED=2".
    if (failures == 0) return intl ? GetIText(359) : QStringLiteral("Successful.");
    if (intl)
        return commandName + QStringLiteral(" : ") + GetIText(559) + QLatin1Char('=') + QString::number(successes) +
               QStringLiteral("   ") + GetIText(360) + QLatin1Char('=') + QString::number(failures);
    return commandName + QStringLiteral(" : SENT=") + QString::number(successes) + QStringLiteral("   FAILED=") +
           QString::number(failures);
}
