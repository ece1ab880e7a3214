/*
 * Shows one time zone at a time and edits its tag and the timers of its eight days. Reload reads
 * the zones into rows_ and picks one by tag; ShowZone makes it current, fills the boxes and detail
 * labels and ends in setButtons. The handlers share current_, the index into rows_, and adding_,
 * which marks a new zone not yet in rows_. ShowZone does not check adding_, so the buttons that
 * lead to it are disabled during an add, and Update and Cancel clear adding_ before they get
 * there.
 */
#include "access/forms/SysTzonesForm.h"

#include "access/TimeModel.h"
#include "core/Conversions.h"
#include "core/LocalText.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TSysTzonesForm::TSysTzonesForm(TTimeModel &model, QWidget *parent) : QDialog(parent), zones_(model)
{
    setObjectName(QStringLiteral("SysTzonesForm"));
    setWindowTitle(InIntern(25, QStringLiteral("System Time Zones")));
    resize(520, 400);
    auto *tagLabel = new QLabel(InIntern(164, QStringLiteral("Time Zone Name")), this);
    tagLabel->setGeometry(8, 8, 110, 20);
    TagEdit = new QLineEdit(this);
    TagEdit->setMaxLength(12);
    TagEdit->setGeometry(120, 8, 120, 22);
    BrowseButton = new QPushButton(InIntern(181, QStringLiteral("Bro&wse..")), this);
    BrowseButton->setGeometry(250, 8, 80, 24);
    PriorButton = new QPushButton(QStringLiteral("<"), this);
    PriorButton->setGeometry(340, 8, 40, 24);
    NextButton = new QPushButton(QStringLiteral(">"), this);
    NextButton->setGeometry(384, 8, 40, 24);

    const char *const days[8] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Holiday"};
    const int dayTexts[8] = {215, 216, 217, 218, 219, 220, 221, 36};
    // The empty first entry, index 0, stands for a day without a timer. The list is read once,
    // when the form is made.
    const QStringList timers = QStringList{QString()} + zones_.TimerTags();
    for (int i = 0; i < 8; ++i) {
        auto *l = new QLabel(InIntern(dayTexts[i], QLatin1String(days[i])), this);
        // One line every 30 pixels: Sunday (i = 0) at 44, Holiday (i = 7) at 254, which ends above
        // the buttons at 300.
        l->setGeometry(8, 44 + i * 30, 100, 22);
        DayBoxes[size_t(i)] = new QComboBox(this);
        DayBoxes[size_t(i)]->addItems(timers);
        DayBoxes[size_t(i)]->setGeometry(110, 44 + i * 30, 130, 22);
        DetailLabels[size_t(i)] = new QLabel(this);
        DetailLabels[size_t(i)]->setGeometry(250, 44 + i * 30, 260, 22);
        // The activated signal comes only from the operator's choice. Boxes set by code do not run
        // DayChosen, so that code sets the detail labels itself.
        connect(DayBoxes[size_t(i)], &QComboBox::activated, this, [this, i] { DayChosen(i); });
    }
    auto button = [this](int text, const char *english, int x) {
        auto *b = new QPushButton(InIntern(text, QLatin1String(english)), this);
        b->setGeometry(x, 300, 90, 26);
        return b;
    };
    AddButton = button(63, "&Add", 8);
    DelButton = button(58, "&Del", 104);
    ReportButton = button(5, "Re&port", 200);
    UpdateButton = button(132, "&Update", 296);
    CloseButton = button(41, "&Close", 392);

    // The index may run one past either end here; ShowZone brings it back into range.
    connect(PriorButton, &QPushButton::clicked, this, [this] { ShowZone(current_ - 1); });
    connect(NextButton, &QPushButton::clicked, this, [this] { ShowZone(current_ + 1); });
    connect(BrowseButton, &QPushButton::clicked, this, &TSysTzonesForm::BrowseButtonClick);
    connect(AddButton, &QPushButton::clicked, this, &TSysTzonesForm::AddButtonClick);
    connect(DelButton, &QPushButton::clicked, this, &TSysTzonesForm::DelButtonClick);
    connect(UpdateButton, &QPushButton::clicked, this, &TSysTzonesForm::UpdateButtonClick);
    connect(CloseButton, &QPushButton::clicked, this, &TSysTzonesForm::CloseButtonClick);
    connect(ReportButton, &QPushButton::clicked, this, [this] { zones_.Report(); });
    Reload(QString());
}

QString TSysTzonesForm::CurrentTag() const { return current_ >= 0 && current_ < rows_.size() ? rows_[current_].Tag : QString(); }

void TSysTzonesForm::Reload(const QString &tag)
{
    rows_ = zones_.Rows();
    // No zones give -1; a tag that is not found, the empty one after a delete for example, gives
    // the first zone.
    int at = rows_.isEmpty() ? -1 : 0;
    for (int i = 0; i < rows_.size(); ++i)
        if (rows_[i].Tag == tag) at = i;
    ShowZone(at);
}

void TSysTzonesForm::ShowZone(int index)
{
    // With three zones, Next on the last asks for 3 and gets 2, and Prior on the first asks for -1
    // and gets 0. With no zones the index is -1 and a default row is shown.
    if (index < 0 || index >= rows_.size()) index = rows_.isEmpty() ? -1 : qBound(0, index, int(rows_.size()) - 1);
    current_ = index;
    const TZoneRow r = index >= 0 ? rows_[index] : TZoneRow{};
    TagEdit->setText(r.Tag);
    for (int i = 0; i < 8; ++i) {
        DayBoxes[size_t(i)]->setCurrentText(r.Days[size_t(i)]);
        DetailLabels[size_t(i)]->setText(zones_.DayDetail(r.Days[size_t(i)]));
    }
    setButtons();
}

void TSysTzonesForm::DayChosen(int day)
{
    // Only a new zone is filled from its Sunday; in an existing zone a choice changes that one
    // day. FillFromSunday works on a row, so the boxes are gathered into one and days 1 to 7
    // written back.
    if (adding_ && day == 0) {
        TZoneRow r;
        for (int i = 0; i < 8; ++i) r.Days[size_t(i)] = DayBoxes[size_t(i)]->currentText();
        TSysTzones::FillFromSunday(r);
        for (int i = 1; i < 8; ++i) {
            DayBoxes[size_t(i)]->setCurrentText(r.Days[size_t(i)]);
            DetailLabels[size_t(i)]->setText(zones_.DayDetail(r.Days[size_t(i)]));
        }
    }
    // Runs in both cases, as the loop above leaves out Sunday's own label.
    DetailLabels[size_t(day)]->setText(zones_.DayDetail(DayBoxes[size_t(day)]->currentText()));
}

void TSysTzonesForm::setButtons()
{
    // CurrentTag still names the zone shown before an add, so adding_ is tested first; otherwise
    // adding from a built-in zone would lock the new one.
    const bool locked = !adding_ && (TSysTzones::IsBuiltIn(CurrentTag()) || CurrentTag().isEmpty());
    TagEdit->setReadOnly(!adding_);
    for (QComboBox *b : DayBoxes) b->setEnabled(!locked);
    UpdateButton->setEnabled(!locked);
    DelButton->setEnabled(!adding_ && !locked);
    AddButton->setEnabled(!adding_);
    ReportButton->setEnabled(!adding_);
    BrowseButton->setEnabled(!adding_);
    PriorButton->setEnabled(!adding_);
    NextButton->setEnabled(!adding_);
    CloseButton->setText(adding_ ? InIntern(14, QStringLiteral("&Cancel")) : InIntern(41, QStringLiteral("&Close")));
}

void TSysTzonesForm::AddButtonClick()
{
    // current_ is left as it is, so that Cancel can return to the same zone.
    adding_ = true;
    TagEdit->clear();
    for (int i = 0; i < 8; ++i) {
        DayBoxes[size_t(i)]->setCurrentIndex(0);
        DetailLabels[size_t(i)]->setText(zones_.DayDetail(QString()));
    }
    setButtons();
    TagEdit->setFocus();
}

void TSysTzonesForm::UpdateButtonClick()
{
    TZoneRow r;
    r.Tag = TagEdit->text().trimmed();
    for (int i = 0; i < 8; ++i) r.Days[size_t(i)] = DayBoxes[size_t(i)]->currentText();
    if (zones_.Save(r, adding_) != TEditResult::Saved) {
        // The focus moves to the tag only when the tag itself is at fault. After any other refusal
        // it stays, and the choices and the mode are kept for another try.
        if (r.Tag.isEmpty() || !IsOneLineText(r.Tag)) TagEdit->setFocus();
        return;
    }
    // Cleared before Reload, whose setButtons call would otherwise leave the form in add mode.
    adding_ = false;
    Reload(r.Tag);
}

void TSysTzonesForm::DelButtonClick()
{
    const QString tag = CurrentTag();
    if (tag.isEmpty() || adding_) return;
    // If nothing was deleted, the current zone stays on view.
    if (zones_.Delete(tag)) Reload(QString());
}

void TSysTzonesForm::CloseButtonClick()
{
    if (adding_) {
        adding_ = false;
        // Puts back the stored values from rows_ without reading the zones again.
        ShowZone(current_);
        return;
    }
    accept();
}

void TSysTzonesForm::BrowseButtonClick()
{
    const QString chosen = zones_.Browse(CurrentTag());
    // An empty answer means no choice and changes nothing. Otherwise the zones are read again, so
    // the chosen tag is looked up in a fresh list.
    if (!chosen.isEmpty()) Reload(chosen);
}
