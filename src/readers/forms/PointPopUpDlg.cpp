/*
 * Drives the two map pop-ups that send a control command to one point or to all points. The base
 * class builds the widgets and runs the common flow: FormShow settles the tag, and PointChanged
 * has the subclass fill in the labels and choices through showPoint(). The subclass also turns the
 * checked radio button into a command number through control(). ParamLabel holds the tag that an
 * individual send goes to, so it has to follow the selection in PointList. A send hands a copy of
 * the control object to the line's job queue and then closes the dialog.
 */
#include "readers/forms/PointPopUpDlg.h"

#include "access/ZoneWindows.h"
#include "comm/poll/LineJobs.h"
#include "core/CmsgLayout.h"
#include "core/Globals.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "core/TypedServices.h"
#include "platform/MessageBox.h"
#include "platform/Query.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

// Builds only what both pop-ups share. The title and the radio choices are left to the subclass
// constructors, because setChoices ends in the pure virtual control(), which must not be called
// while the base is still being constructed.
TPointPopUpDlg::TPointPopUpDlg(StationDb &db, bool sensors, QWidget *parent)
    : TFormBase(parent), db_(db), ctl_(db, sensors), sensors_(sensors)
{
    setFixedSize(420, 300);
    // Never seen on screen: it carries the tag from the opener to FormShow and later to
    // SendButtonClick.
    ParamLabel = new QLabel(this);
    ParamLabel->hide();
    int y = 8;
    // The captions step down by 24 from 8, giving y = 8, 32, 56 and 80. The value widgets below
    // use the same figures as literals, so a moved row has to be changed in both places.
    for (const auto &[text, caption] : {std::pair{164, sensors ? "Sensor Name" : "Output Name"}, std::pair{165, "Description"},
                                        std::pair{189, "Location"}, std::pair{190, "Status"}}) {
        auto *l = new QLabel(InIntern(text, QLatin1String(caption)), this);
        l->setGeometry(8, y, 100, 20);
        y += 24;
    }
    PointList = new QComboBox(this);
    PointList->setGeometry(112, 8, 150, 22);
    DescriptionLabel = new QLabel(this);
    DescriptionLabel->setGeometry(112, 32, 300, 20);
    LocationLabel = new QLabel(this);
    LocationLabel->setGeometry(112, 56, 300, 20);
    StatusLabel = new QLabel(this);
    StatusLabel->setGeometry(112, 80, 150, 20);
    ControlGroup = new QGroupBox(sensors ? InIntern(192, QStringLiteral(" Control ")) : InIntern(192, QStringLiteral(" Control  ")), this);
    ControlGroup->setGeometry(8, 110, 200, 140);
    Control = new QButtonGroup(this);
    SendGroup = new QGroupBox(InIntern(133, QStringLiteral(" Send ")), this);
    SendGroup->setGeometry(216, 110, 196, 70);
    IndividualButton = new QRadioButton(InIntern(197, QStringLiteral("Individual")), SendGroup);
    IndividualButton->setGeometry(8, 20, 180, 20);
    IndividualButton->setChecked(true);
    AllButton = new QRadioButton(InIntern(198, QStringLiteral("All")), SendGroup);
    AllButton->setGeometry(8, 42, 180, 20);
    ZoneLabel = new QLabel(this);
    ZoneLabel->setGeometry(216, 190, 120, 20);
    DetailButton = new QPushButton(InIntern(62, QStringLiteral("&Detail ...")), this);
    DetailButton->setGeometry(320, 188, 92, 24);
    SendButton = new QPushButton(sensors ? InIntern(133, QStringLiteral("&Send")) : InIntern(133, QStringLiteral("Se&nd")), this);
    SendButton->setGeometry(216, 260, 90, 26);
    CloseButton = new QPushButton(InIntern(41, QStringLiteral("Close")), this);
    CloseButton->setGeometry(322, 260, 90, 26);
    for (const QString &tag : ctl_.Tags()) PointList->addItem(tag);
    // activated comes only from the operator's pick, not from setCurrentIndex. FormShow therefore
    // sets ParamLabel and calls PointChanged itself.
    connect(PointList, &QComboBox::activated, this, [this] {
        ParamLabel->setText(PointList->currentText());
        PointChanged();
    });
    connect(SendButton, &QPushButton::clicked, this, &TPointPopUpDlg::SendButtonClick);
    connect(DetailButton, &QPushButton::clicked, this, &TPointPopUpDlg::DetailButtonClick);
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::reject);
    // idClicked is not emitted when code checks a button, so whoever does that has to call
    // controlChanged afterwards, as setChoices and the output showPoint do.
    connect(Control, &QButtonGroup::idClicked, this, &TPointPopUpDlg::controlChanged);
}

// Does its work on the first show only; shown_ keeps a later show from resetting the operator's
// choice.
void TPointPopUpDlg::FormShow()
{
    if (shown_) return;
    shown_ = true;
    QString tag = ParamLabel->text().trimmed();
    if (tag.isEmpty() && PointList->count() > 0) tag = PointList->itemText(0);
    // Gives -1 for an empty list and also for a tag the list doesn't hold. Both end in the message
    // and the queued close below.
    const int i = PointList->findText(tag);
    if (i < 0) {
        if (sensors_) {
            if (IntlMode) CMessageDlg(GetIText(686) + QStringLiteral(" ."), CmsgOkOnly);
            else MsgBox::Inform(EditionName, QStringLiteral("No Sensor Defined"), MsgBox::Warning);
        } else if (IntlMode) {
            CMessageDlg(GetIText(657) + QStringLiteral(" ."), CmsgOkOnly);
        } else {
            MsgBox::Inform(EditionName, QStringLiteral("No Output Defined"), MsgBox::Warning);
        }
        // Nothing to control: the window closes as soon as it is up.
        QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
        return;
    }
    // The index goes first, because PointChanged leads to showPoint, which reads the tag back from
    // the list.
    PointList->setCurrentIndex(i);
    ParamLabel->setText(tag);
    PointChanged();
}

QString TPointPopUpDlg::CurrentTag() const { return PointList->currentText(); }

void TPointPopUpDlg::PointChanged() { showPoint(); }

// Replaces the radio buttons of the control group. A button's id is its place in captions, so the
// order of the captions decides what control() returns. The closing controlChanged calls
// control(), so any state that control() depends on must be set before this is called.
void TPointPopUpDlg::setChoices(const QStringList &captions, int checked)
{
    for (QRadioButton *b : choices_) {
        Control->removeButton(b);
        delete b;
    }
    choices_.clear();
    for (int i = 0; i < captions.size(); ++i) {
        auto *b = new QRadioButton(captions[i], ControlGroup);
        // Five choices land at y = 20, 42, 64, 86 and 108; the last one ends at 128, still inside
        // the group's height of 140.
        b->setGeometry(8, 20 + i * 22, 180, 20);
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        b->show();
        Control->addButton(b, i);
        choices_ << b;
    }
    if (checked >= 0 && checked < choices_.size()) choices_[checked]->setChecked(true);
    controlChanged();
}

// Ties the zone label and the Detail button to the time-zone choice, whose number differs between
// sensors and outputs. The label is filled only for that choice, and DetailButtonClick takes its
// zone from there.
void TPointPopUpDlg::controlChanged()
{
    const bool zone = control() == (sensors_ ? int(SensorTimeZone) : int(OutputTimeZone));
    DetailButton->setEnabled(zone);
    ZoneLabel->setVisible(zone);
    ZoneLabel->setText(zone ? ctl_.Row(CurrentTag()).TimeZone : QString());
}

// Sends to every tag of the table or just to the one in ParamLabel. The job counts as successful
// when Send returns an empty result.
void TPointPopUpDlg::SendButtonClick()
{
    SendButton->setEnabled(false);
    CloseButton->setEnabled(false);
    ControlGroup->setEnabled(false);
    try {
        const QStringList targets = AllButton->isChecked() ? ctl_.Tags() : QStringList{ParamLabel->text()};
        // Must precede the job below, whose lambda copies ctl_ together with this pointer.
        ctl_.Commands = Commands;
        // The job holds a copy: the pop-up is gone when its turn comes.
        RunWindowJob(Line, sensors_ ? QStringLiteral("sensor control") : QStringLiteral("output control"),
                     [ctl = ctl_, targets, control = control()]() mutable { return ctl.Send(targets, control).isEmpty(); });
    } catch (const std::exception &e) {
        // A failure here is logged without a message box, and the dialog still closes through
        // accept().
        DText(999, (sensors_ ? QStringLiteral("<Sensor.Send>") : QStringLiteral("<Output.Send>")) + ExceptionText(e));
    }
    ControlGroup->setEnabled(true);
    SendButton->setEnabled(true);
    CloseButton->setEnabled(true);
    accept();
}

// Looks the zone up in tzones before opening its window, so a tag with no zone record gets a
// message instead.
void TPointPopUpDlg::DetailButtonClick()
{
    const QString zone = ZoneLabel->text();
    TQuery q(db_.Database1.DatabaseName);
    if (db_.RunSQL(q, QStringLiteral("select * from tzones where tag_name=:t"), {{QStringLiteral("t"), zone}}, true)) {
        if (IZoneWindows *windows = Service<IZoneWindows>()) windows->OpenZoneDetail(zone);
        return;
    }
    if (sensors_) MsgBox::Inform(EditionName, QStringLiteral("Time Zone ") + zone + QStringLiteral(" Not Found!"), MsgBox::Error);
    else MsgBox::Inform(EditionName, InIntern(691, QStringLiteral("Time Zone not found")) + QStringLiteral(" : ") + zone, MsgBox::Error);
}

// Starts with the full list, matching statusOnly_ being false; showPoint narrows it once a point
// is known.
TInputPopUpDlg::TInputPopUpDlg(StationDb &db, QWidget *parent) : TPointPopUpDlg(db, true, parent)
{
    setWindowTitle(InIntern(188, QStringLiteral("Sensor Point Control")));
    setChoices(SensorChoiceCaptions(false), 0);
    connect(AllButton, &QRadioButton::clicked, this, &TInputPopUpDlg::SendScopeChanged);
    connect(IndividualButton, &QRadioButton::clicked, this, &TInputPopUpDlg::SendScopeChanged);
}

void TInputPopUpDlg::showPoint()
{
    const TPointRow row = ctl_.Row(CurrentTag());
    DescriptionLabel->setText(row.Description);
    LocationLabel->setText(row.Location);
    StatusLabel->setText(row.State);
    // Each new point goes back to an individual send. setChecked emits no clicked signal, so
    // SendScopeChanged does not run and the choices are set here.
    IndividualButton->setChecked(true);
    // Set before setChoices, which calls control() and so already needs the new value.
    statusOnly_ = row.StatusSensor();
    setChoices(SensorChoiceCaptions(statusOnly_), 0);
}

// Button ids mean different commands in the short and the full list, so SensorControlOf is told
// which one is showing. With nothing checked the id is -1, which is taken as the first button.
int TInputPopUpDlg::control() const { return SensorControlOf(qMax(0, Control->checkedId()), statusOnly_); }

// Sending to all points needs the full list even when the current sensor is a status one. Going
// back to Individual restores the short list with its first choice checked.
void TInputPopUpDlg::SendScopeChanged()
{
    if (AllButton->isChecked() && statusOnly_) {
        // The same command among all five choices.
        const int kept = control();
        // Cleared only after control() was read, since the same button id would otherwise be read
        // against the full list. In the full list the kept command number serves directly as the
        // button id.
        statusOnly_ = false;
        setChoices(SensorChoiceCaptions(false), kept);
    } else if (IndividualButton->isChecked() && ctl_.Row(CurrentTag()).StatusSensor() && !statusOnly_) {
        statusOnly_ = true;
        setChoices(SensorChoiceCaptions(true), 0);
    }
}

// The captions must stay in the order of OutputOn, OutputOff and OutputTimeZone, because control()
// returns the button id as the command without mapping it.
TOutputPopUpDlg::TOutputPopUpDlg(StationDb &db, QWidget *parent) : TPointPopUpDlg(db, false, parent)
{
    setWindowTitle(InIntern(33, QStringLiteral("Output Point Control")));
    setChoices({InIntern(250, QStringLiteral("ON")), InIntern(251, QStringLiteral("OFF")), InIntern(25, QStringLiteral("TIME ZONE"))}, 0);
}

// Shows the point and checks the button of its present state. Any text other than ON counts as
// off.
void TOutputPopUpDlg::showPoint()
{
    const QString tag = CurrentTag();
    const TPointRow row = ctl_.Row(tag);
    DescriptionLabel->setText(row.Description);
    LocationLabel->setText(row.Location);
    bool on;
    // Here the state comes from the table row and is shown in the local language: a row holding
    // "on" is upper-cased, matches ON and shows text 250. In the other case SyncOutputState
    // supplies the text, which is shown as it is.
    if (IntlMode && DBType != QLatin1String("S")) {
        on = row.State.toUpper() == QLatin1String("ON");
        StatusLabel->setText(GetIText(on ? 250 : 251));
    } else {
        const QString text = ctl_.SyncOutputState(tag);
        on = text == QLatin1String("ON");
        StatusLabel->setText(text);
    }
    if (QAbstractButton *b = Control->button(on ? OutputOn : OutputOff)) b->setChecked(true);
    // Needed because checking the button by code sends no idClicked; without it the zone label
    // would keep the previous point's zone.
    controlChanged();
}

int TOutputPopUpDlg::control() const { return qMax(0, Control->checkedId()); }
