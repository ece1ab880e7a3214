/*
 * Edits a reader's PIN codes, the time zone of each and, unless three codes are offered, their
 * common length. data_ loads the values and the constructor builds one row of controls for each
 * code it offers. The spin buttons change the length in data_ and ShowLength refits the edits;
 * Update gathers the rows and closes the dialog only when data_ accepts them.
 */
#include "readers/forms/PinCodeDlg.h"

#include "access/ZoneWindows.h"
#include "core/AdminMessages.h"
#include "core/Globals.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "core/TypedServices.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// data_ is also told whether DBType is "S". The rows are built once here, from the number of codes
// data_ offers after loading.
TPinCodeDlg::TPinCodeDlg(StationDb &db, const QString &tag, QWidget *parent)
    : QDialog(parent), db_(db), data_(db, DBType == QLatin1String("S"))
{
    // A failed load is only logged; the dialog still opens with whatever data_ holds.
    if (!data_.Load(tag)) DText(999, QStringLiteral("<Pin.Show> ") + tag + QStringLiteral(" not read"));
    setWindowTitle(IntlMode ? data_.Tag + QLatin1Char(' ') + GetIText(256) : data_.Tag + QStringLiteral(" Pin Codes"));
    QStringList zones;
    // Every combo offers the same list of zones, which stays empty when the query fails.
    TQuery q(db.Database1.DatabaseName);
    if (db.RunSQL(q, QStringLiteral("select tag_name from tzones order by tag_name"), true))
        for (q.First(); !q.Eof(); q.Next()) zones << q.Fields(0).AsString().trimmed();

    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(InIntern(256, QStringLiteral("Pin Code")), this), 0, 1);
    grid->addWidget(new QLabel(InIntern(257, QStringLiteral("Effective Time Zone")), this), 0, 2);
    const int offered = data_.OfferedCodes();
    for (int i = 0; i < offered; ++i) {
        auto *label = new QLabel(QString::number(i + 1), this);
        auto *code = new QLineEdit(this);
        auto *zone = new QComboBox(this);
        zone->addItems(zones);
        zone->setCurrentText(data_.Zones.value(i));
        // row_ remembers the row last used, because Detail takes its zone from there.
        connect(code, &QLineEdit::cursorPositionChanged, this, [this, i] { row_ = i; });
        connect(zone, &QComboBox::activated, this, [this, i] { row_ = i; });
        // A second column holds codes 11 to 20.
        const int col = i < 10 ? 0 : 3;
        // Ten codes go in each column below the title row. Code 13 has i = 12, so it lands in grid
        // row 1 + 2 = 3, with label, edit and combo in columns 3, 4 and 5.
        grid->addWidget(label, 1 + i % 10, col);
        grid->addWidget(code, 1 + i % 10, col + 1);
        grid->addWidget(zone, 1 + i % 10, col + 2);
        RowLabels << label;
        CodeEdits << code;
        ZoneCombos << zone;
    }
    LengthLabel = new QLabel(this);
    UpButton = new QPushButton(QStringLiteral("+"), this);
    DownButton = new QPushButton(QStringLiteral("-"), this);
    DetailButton = new QPushButton(InIntern(62, QStringLiteral("Detail..")), this);
    UpdateButton = new QPushButton(InIntern(132, QStringLiteral("&Update")), this);
    CloseButton = new QPushButton(InIntern(41, QStringLiteral("&Close")), this);
    auto *lengthRow = new QHBoxLayout;
    auto *lengthCaption = new QLabel(InIntern(255, QStringLiteral("Pin Length")), this);
    lengthRow->addWidget(lengthCaption);
    lengthRow->addWidget(LengthLabel);
    lengthRow->addWidget(UpButton);
    lengthRow->addWidget(DownButton);
    lengthRow->addStretch();
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(DetailButton);
    bottom->addStretch();
    bottom->addWidget(UpdateButton);
    bottom->addWidget(CloseButton);
    auto *v = new QVBoxLayout(this);
    v->addLayout(lengthRow);
    v->addLayout(grid);
    v->addLayout(bottom);

    // Exactly three offered codes means a fixed length; any other number gets the adjustable one.
    if (offered == 3) {
        // Three four-digit codes, no length.
        for (QWidget *w : std::initializer_list<QWidget *>{lengthCaption, LengthLabel, UpButton, DownButton}) w->hide();
        for (int i = 0; i < 3; ++i) {
            // The mask is set before the text, so the text is fitted to it on entry.
            CodeEdits[i]->setInputMask(PinMask(4));
            CodeEdits[i]->setText(data_.Codes.value(i));
        }
    } else {
        ShowLength();
    }
    connect(UpButton, &QPushButton::clicked, this, &TPinCodeDlg::SpinUpClick);
    connect(DownButton, &QPushButton::clicked, this, &TPinCodeDlg::SpinDownClick);
    connect(DetailButton, &QPushButton::clicked, this, &TPinCodeDlg::DetailButtonClick);
    connect(UpdateButton, &QPushButton::clicked, this, &TPinCodeDlg::UpdateButtonClick);
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::reject);
}

// Takes the codes from data_, not from the edits, and fits each to the current length before
// showing it.
void TPinCodeDlg::ShowLength()
{
    LengthLabel->setText(QString::number(data_.PinLength));
    for (int i = 0; i < CodeEdits.size(); ++i) {
        CodeEdits[i]->setInputMask(PinMask(data_.PinLength));
        CodeEdits[i]->setText(FitPin(data_.Codes.value(i), data_.PinLength));
    }
}

// The length stays within 1 to 6. The display is refitted only when SetLength agrees, so label and
// edits keep to the length in data_.
void TPinCodeDlg::SpinUpClick()
{
    if (data_.PinLength < 6 && data_.SetLength(data_.PinLength + 1)) ShowLength();
}

void TPinCodeDlg::SpinDownClick()
{
    if (data_.PinLength > 1 && data_.SetLength(data_.PinLength - 1)) ShowLength();
}

void TPinCodeDlg::UpdateButtonClick()
{
    // Working on copies leaves data_ alone until Update is called, and entries beyond the rows
    // shown keep their values. Both lists must have at least as many entries as there are rows,
    // since they are written by index.
    QStringList codes = data_.Codes, zones = data_.Zones;
    for (int i = 0; i < CodeEdits.size(); ++i) {
        codes[i] = CodeEdits[i]->text().trimmed();
        zones[i] = ZoneCombos[i]->currentText();
    }
    // When the update is refused the dialog stays open with the input in place.
    if (data_.Update(codes, zones)) accept();
}

void TPinCodeDlg::DetailButtonClick()
{
    if (ZoneCombos.isEmpty()) return;
    // Uses the zone now chosen in the last used row, even if it has not been saved yet.
    const QString zone = ZoneCombos[qBound(0, row_, int(ZoneCombos.size()) - 1)]->currentText();
    TQuery q(db_.Database1.DatabaseName);
    if (db_.RunSQL(q, QStringLiteral("select * from tzones where tag_name=:z"), {{QStringLiteral("z"), zone}}, true)) {
        if (IZoneWindows *windows = Service<IZoneWindows>()) windows->OpenZoneDetail(zone);
        return;
    }
    TellOperator(QStringLiteral("Time Zone ") + zone + QStringLiteral(" Not Found in DB!"), 0, {}, MsgBox::Error);
}
