/*
 * Builds a dialog of parameter check boxes and a reader target box, and hands what is ticked to a
 * send plan as one background job. FormShow puts the opener's mode into the target box first, then
 * the fingerprint rule decides which boxes stay on view, and runs again whenever the target
 * changes. A click on Send copies the ticks and the target into the job, so the job works from
 * those copies and not from the controls.
 */
#include "readers/forms/RdrSendParaForm.h"

#include "comm/poll/LineJobs.h"


#include "comm/commands/UserCommands.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "readers/forms/ReaderTargetBox.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>

namespace {
// Box i sits at y = 20 + i * 22, so box 4 is at 108. The Select All button takes the row after the
// last box.
constexpr int BoxTop = 20, BoxStep = 22;
constexpr int HolidayIndex = 1, ZoneIndex = 4;
} // namespace

TRdrSendParaForm::TRdrSendParaForm(StationDb &db, QWidget *parent) : TFormBase(parent), db_(db)
{
    setWindowTitle(InIntern(318, QStringLiteral("Send Reader Parameters")));
    setFixedSize(600, 400);
    ParamGroup = new QGroupBox(InIntern(319, QStringLiteral("Parameters")), this);
    ParamGroup->setGeometry(8, 8, 300, 384);
    for (int i = 0; i < ParamGroupCount; ++i) {
        const TParamGroup &g = ParamGroups()[i];
        Boxes[i] = new QCheckBox(g.TextNo ? InIntern(g.TextNo, QLatin1String(g.Caption)) : QString::fromLatin1(g.Caption), ParamGroup);
        Boxes[i]->setGeometry(8, BoxTop + i * BoxStep, 280, 20);
    }
    SelectAllButton = new QPushButton(InIntern(320, QStringLiteral("Select &All Parameters")), ParamGroup);
    SelectAllButton->setGeometry(8, BoxTop + ParamGroupCount * BoxStep + 4, 200, 24);
    Target = new TReaderTargetBox(db, QStringLiteral("Unknown"), true, this);
    Target->setGeometry(316, 8, 276, 110);
    SendButton = new QPushButton(InIntern(133, QStringLiteral("Se&nd")), this);
    SendButton->setGeometry(316, 360, 90, 26);
    CloseButton = new QPushButton(InIntern(14, QStringLiteral("&Close")), this);
    CloseButton->setGeometry(420, 360, 90, 26);
    Boxes[12]->setVisible(!IniCfg.Options.DaylightSaving.isEmpty());
    Boxes[13]->setVisible(IniCfg.Options.KeylockRetry);
    connect(SelectAllButton, &QPushButton::clicked, this, &TRdrSendParaForm::SelectAllClick);
    connect(SendButton, &QPushButton::clicked, this, &TRdrSendParaForm::SendButtonClick);
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(Target, &TReaderTargetBox::TargetChanged, this, &TRdrSendParaForm::ApplyFingerprintRule);
}

// The opener must set Tag before this runs. The mode goes in first because the rule reads the
// target's current choice.
void TRdrSendParaForm::FormShow()
{
    Target->ApplyMode(Tag);
    ApplyFingerprintRule();
}

void TRdrSendParaForm::SelectAllClick()
{
    for (QCheckBox *b : Boxes) b->setChecked(true);
}

void TRdrSendParaForm::ApplyFingerprintRule()
{
    // Without fingerprint support the visibility set in the constructor stands.
    if (!IniCfg.ZKFP.Enable) return;
    const TTargetChoice c = Target->Choice();
    const bool only = FingerprintGroupsOnly(true, c.AllReaders || c.SelectedOnly, GetControllerType(db_, c.Tag));
    for (int i = 0; i < ParamGroupCount; ++i) {
        // Boxes 12 and 13 depend on settings as well, so their tests are repeated here; otherwise
        // showing all groups again would bring back a box the constructor had hidden.
        bool shown = !only || i == 0 || i == ZoneIndex;
        if (i == 12) shown = shown && !IniCfg.Options.DaylightSaving.isEmpty();
        if (i == 13) shown = shown && IniCfg.Options.KeylockRetry;
        Boxes[i]->setVisible(shown);
    }
    // With only two boxes left, the zone box moves up from y = 108 to y = 42, directly under box
    // 0, and moves back when the full list returns.
    Boxes[ZoneIndex]->move(8, BoxTop + (only ? HolidayIndex : ZoneIndex) * BoxStep);
    SelectAllButton->setVisible(!only);
}

TParamTicks TRdrSendParaForm::Ticked() const
{
    TParamTicks t{};
    for (int i = 0; i < ParamGroupCount; ++i) t[i] = Boxes[i]->isChecked();
    return t;
}

void TRdrSendParaForm::enableControls(bool on)
{
    ParamGroup->setEnabled(on);
    Target->setEnabled(on);
    SendButton->setEnabled(on);
    CloseButton->setEnabled(on);
}

void TRdrSendParaForm::SendButtonClick()
{
    TRdrSendPara plan(db_);
    plan.Commands = Commands;
    // The groups ticked when Send was clicked are the ones sent; the controls stay off while
    // the send goes on, and a close asked meanwhile waits for its end.
    work_.Run(Line, QStringLiteral("send parameters"), [this, plan, ticked = Ticked(), choice = Target->Choice()]() mutable {
        enableControls(false);
        LastResult = plan.Send(ticked, choice);
        enableControls(true);
    });
}
