/*
 * Two dialogs work on car-park data. One lists the counter rows, resets the chosen one after a
 * confirmation and reads the table again. The other loads one controller's settings into its
 * fields, saves them and hands commands built from them to the send_ callback. In that second
 * dialog the enabled state of SaveButton is the record of unsaved edits: loading and a successful
 * save turn it off, changed() turns it on, and both send handlers go through saveFirst(), so
 * pending edits are stored before a command goes out. PresetTag has to be set before that dialog
 * is shown.
 */
#include "console/forms/CarParkForms.h"

#include "core/Globals.h"
#include "core/Logger.h"
#include "core/StationRole.h"
#include "platform/forms/WholeTexts.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTableWidget>
#include <QVBoxLayout>

namespace car_park_forms {

using station_role::intl;

// The mask takes digits only, four at most, but does not force all four places to be filled:
// text() leaves blanks out, so a half-filled field can come back as "12". That is why SaveClick
// still asks FourDigits about each field when a save fails.
QLineEdit *fourDigitEdit(QWidget *parent)
{
    auto *e = new QLineEdit(parent);
    e->setInputMask(QStringLiteral("9999"));
    e->setMaximumWidth(60);
    return e;
}

} // namespace car_park_forms

using namespace car_park_forms;

TCpCountForm::TCpCountForm(StationDb &db, QWidget *parent) : QDialog(parent), counters_(db)
{
    setObjectName(QStringLiteral("CpCountForm"));
    setWindowTitle(intl(757, QStringLiteral("Car Park Counters")));
    auto *layout = new QVBoxLayout(this);
    DBGrid1 = new QTableWidget(0, 6, this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setHorizontalHeaderLabels({intl(392, QStringLiteral("Device Name")), intl(762, QStringLiteral("Date/Time Reset")),
                                        intl(759, QStringLiteral("Total")), intl(760, QStringLiteral("Entry")), intl(761, QStringLiteral("Exit")),
                                        intl(763, QStringLiteral("Available"))});
    WidenColumnsToTitles(DBGrid1);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->verticalHeader()->hide();
    layout->addWidget(DBGrid1);
    auto *fields = new QHBoxLayout;
    // 500 stands until the first counter row has been read at the end of the constructor; with no
    // rows it stays.
    TotalEdit = new QLineEdit(QStringLiteral("500"), this);
    EntryEdit = new QLineEdit(QStringLiteral("0"), this);
    ExitEdit = new QLineEdit(QStringLiteral("0"), this);
    fields->addWidget(new QLabel(intl(759, QStringLiteral("Total")), this));
    fields->addWidget(TotalEdit);
    fields->addWidget(new QLabel(intl(760, QStringLiteral("Entry")), this));
    fields->addWidget(EntryEdit);
    fields->addWidget(new QLabel(intl(761, QStringLiteral("Exit")), this));
    fields->addWidget(ExitEdit);
    Button1 = new QPushButton(intl(758, QStringLiteral("Reset")), this);
    Button2 = new QPushButton(intl(41, QStringLiteral("Close")), this);
    fields->addWidget(Button1);
    fields->addWidget(Button2);
    layout->addLayout(fields);
    connect(Button1, &QPushButton::clicked, this, &TCpCountForm::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &QDialog::close);
    // A failed read is logged here so that the exception does not leave the constructor and the
    // dialog can still open.
    try {
        Reopen();
        if (DBGrid1->rowCount() > 0) TotalEdit->setText(DBGrid1->item(0, 2)->text());
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<CpCountForm.FrC>") + ExceptionText(e));
    }
}

void TCpCountForm::Reopen()
{
    // The current row is noted before the table is refilled, so that a reset leaves the operator
    // on the same line.
    const int current = DBGrid1->currentRow();
    const QList<TCarParkCounterRow> rows = counters_.Rows();
    DBGrid1->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const TCarParkCounterRow &row = rows.at(r);
        // The order has to match the six headings set in the constructor. Other code reads cells
        // back by position: column 0 as the device tag for a reset, column 2 as the total that
        // prefills TotalEdit.
        const QString cells[] = {row.Tag, ResetStampText(row.ResetAt), QString::number(row.Total), QString::number(row.In),
                                 QString::number(row.Out), QString::number(row.Free)};
        for (int c = 0; c < 6; ++c) {
            auto *item = new QTableWidgetItem(cells[c]);
            item->setTextAlignment(Qt::AlignCenter);
            // The table owns the item and deletes the one it replaces, so repeated calls do not
            // pile up items.
            DBGrid1->setItem(r, c, item);
        }
    }
    // The old row is held within the new list: row 5 with three rows left becomes 2, and -1, no
    // current row, becomes 0. The empty list is kept out because its upper bound would be -1.
    if (!rows.isEmpty()) DBGrid1->setCurrentCell(qBound(0, current, int(rows.size()) - 1), 0);
    // A long device name or a reset stamp is shown on one line, whole, not elided or wrapped.
    DBGrid1->resizeColumnsToContents();
}

void TCpCountForm::Button1Click()
{
    try {
        const int row = DBGrid1->currentRow();
        // currentRow() is -1 when nothing is selected, as with an empty table, and item() would
        // then give a null pointer.
        if (row < 0 || row >= DBGrid1->rowCount()) return;
        const QString tag = DBGrid1->item(row, 0)->text();
        const QString question = tag + QStringLiteral(" - Reset Counters: Total=") + TotalEdit->text() + QStringLiteral("  Entry=") +
                                 EntryEdit->text() + QStringLiteral("  Exit=") + ExitEdit->text() + QStringLiteral(", Confirm ?");
        if (!MsgBox::AskYesNo(QString(), question)) return;
        // The three fields go on as typed, with no number check here; a refusal comes back as
        // false and is shown to the operator.
        if (!counters_.Reset(tag, TotalEdit->text(), EntryEdit->text(), ExitEdit->text(), Now()))
            MsgBox::Inform(EditionName, QStringLiteral("Counters of ") + tag + QStringLiteral(" not reset."), MsgBox::Error);
        // Runs after a refused reset too, so the table shows what the database holds and not what
        // was asked for.
        Reopen();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<CPC.Rst>") + ExceptionText(e));
    }
}

TCarParkForm::TCarParkForm(StationDb &db, TSend send, QWidget *parent) : QDialog(parent), db_(db), store_(db), send_(std::move(send))
{
    setObjectName(QStringLiteral("CarParkForm"));
    setWindowTitle(intl(143, QStringLiteral("Car Park Controller")));
    auto *layout = new QVBoxLayout(this);
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->addItems(store_.Controllers());
    layout->addWidget(ComboBox1);

    auto *full = new QGroupBox(intl(144, QStringLiteral("Full Sign")), this);
    auto *grid = new QGridLayout(full);
    AutoRadio = new QRadioButton(intl(146, QStringLiteral("Auto")), full);
    ManualRadio = new QRadioButton(intl(147, QStringLiteral("Manual")), full);
    // The four radio buttons share one parent, and Qt would treat them as a single exclusive set.
    // The two groups keep Auto/Manual and ON/OFF apart, so one of each pair can be checked.
    auto *modes = new QButtonGroup(this);
    modes->addButton(AutoRadio);
    modes->addButton(ManualRadio);
    MaskEdit1 = fourDigitEdit(full);
    MaskEdit2 = fourDigitEdit(full);
    OnRadio = new QRadioButton(intl(148, QStringLiteral("ON")), full);
    OffRadio = new QRadioButton(intl(149, QStringLiteral("OFF")), full);
    auto *states = new QButtonGroup(this);
    states->addButton(OnRadio);
    states->addButton(OffRadio);
    grid->addWidget(AutoRadio, 0, 0);
    grid->addWidget(new QLabel(intl(148, QStringLiteral("ON If")), full), 0, 1);
    grid->addWidget(MaskEdit1, 0, 2);
    grid->addWidget(new QLabel(intl(149, QStringLiteral("OFF If")), full), 0, 3);
    grid->addWidget(MaskEdit2, 0, 4);
    grid->addWidget(ManualRadio, 1, 0);
    grid->addWidget(OnRadio, 1, 1);
    grid->addWidget(OffRadio, 1, 2);
    Button1 = new QPushButton(intl(133, QStringLiteral("Send")), full);
    grid->addWidget(Button1, 2, 4);
    layout->addWidget(full);

    auto *reset = new QGroupBox(intl(145, QStringLiteral("Reset Counter")), this);
    auto *row = new QHBoxLayout(reset);
    MaskEdit3 = fourDigitEdit(reset);
    SendButton = new QPushButton(intl(133, QStringLiteral("Send")), reset);
    row->addWidget(MaskEdit3);
    row->addWidget(SendButton);
    layout->addWidget(reset);

    auto *buttons = new QHBoxLayout;
    SaveButton = new QPushButton(intl(65, QStringLiteral("Save")), this);
    CloseButton = new QPushButton(intl(41, QStringLiteral("Close")), this);
    buttons->addWidget(SaveButton);
    buttons->addWidget(CloseButton);
    layout->addLayout(buttons);

    // textEdited fires for typing only, not for setText, but toggled below also fires when code
    // checks a button. That difference is why ShowFCSettings needs the loading_ flag.
    for (QLineEdit *e : {MaskEdit1, MaskEdit2, MaskEdit3}) connect(e, &QLineEdit::textEdited, this, &TCarParkForm::changed);
    for (QRadioButton *b : {AutoRadio, ManualRadio, OnRadio, OffRadio}) connect(b, &QRadioButton::toggled, this, &TCarParkForm::changed);
    // activated is sent for a choice by the user only, so setCurrentText in showEvent does not
    // load the settings a second time.
    connect(ComboBox1, &QComboBox::activated, this, [this] { ShowFCSettings(ComboBox1->currentText()); });
    connect(SaveButton, &QPushButton::clicked, this, &TCarParkForm::SaveClick);
    connect(Button1, &QPushButton::clicked, this, &TCarParkForm::Button1Click);
    connect(SendButton, &QPushButton::clicked, this, &TCarParkForm::SendButtonClick);
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::accept);
}

// The settings are read at show time, not in the constructor, because the caller fills in
// PresetTag between the two.
void TCarParkForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    ComboBox1->setCurrentText(PresetTag);
    ShowFCSettings(PresetTag);
}

void TCarParkForm::ShowFCSettings(const QString &tag)
{
    TCarParkSettings s;
    // A missing row is only logged; the fields are still filled from s, so nothing of the
    // controller shown before stays on screen.
    if (!store_.Load(tag, s)) DText(999, QStringLiteral("<CarPark> no settings row for ") + tag);
    // Checking a radio button below calls changed(), which would mark freshly loaded settings as
    // edited.
    loading_ = true;
    MaskEdit1->setText(s.FullOn);
    MaskEdit2->setText(s.FullOff);
    MaskEdit3->setText(s.ResetCarNo);
    (s.Automatic ? AutoRadio : ManualRadio)->setChecked(true);
    (s.SignOn ? OnRadio : OffRadio)->setChecked(true);
    loading_ = false;
    SaveButton->setEnabled(false);
}

void TCarParkForm::changed()
{
    if (!loading_) SaveButton->setEnabled(true);
}

TCarParkSettings TCarParkForm::Settings() const
{
    TCarParkSettings s;
    // The combo box decides which controller is meant; PresetTag steps in when it has no text, as
    // when the store lists no controllers.
    s.Tag = ComboBox1->currentText().isEmpty() ? PresetTag : ComboBox1->currentText();
    s.FullOn = MaskEdit1->text();
    s.FullOff = MaskEdit2->text();
    s.ResetCarNo = MaskEdit3->text();
    s.Automatic = AutoRadio->isChecked();
    s.SignOn = OnRadio->isChecked();
    return s;
}

// Returns true only when the store took the settings. After a failure SaveButton stays enabled, so
// the edits still count as unsaved and the next send tries to save them again.
bool TCarParkForm::SaveClick()
{
    const TCarParkSettings settings = Settings();
    if (!store_.Save(settings)) {
        // The cause is worked out only after the save has failed: if one of the three fields fails
        // FourDigits the message is about the digits, otherwise about the database.
        const bool digits = FourDigits(settings.FullOn) && FourDigits(settings.FullOff) && FourDigits(settings.ResetCarNo);
        MsgBox::Inform(EditionName,
                       digits ? QStringLiteral("Settings not saved: the database did not take them (see the log).")
                              : QStringLiteral("Settings not saved: each field takes four digits."),
                       MsgBox::Error);
        return false;
    }
    SaveButton->setEnabled(false);
    return true;
}

// A disabled SaveButton means nothing is pending and the send may go ahead; otherwise the result
// of the save decides.
bool TCarParkForm::saveFirst() { return !SaveButton->isEnabled() || SaveClick(); }

void TCarParkForm::Button1Click()
{
    // A failed save cancels the send. The test of send_ is needed because calling an empty
    // std::function throws; it comes second, so edits are saved even when there is no callback.
    if (!saveFirst() || !send_) return;
    const TCarParkSettings s = Settings();
    send_(FullSignCommand(s), s.Tag);
}

void TCarParkForm::SendButtonClick()
{
    // The same gate as for the full sign: the reset number just typed is saved first, then put
    // into the command.
    if (!saveFirst() || !send_) return;
    const TCarParkSettings s = Settings();
    send_(ResetCounterCommand(s), s.Tag);
}
