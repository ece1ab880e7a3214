/*
 * Runs the dialog that narrows a listing to a from/to range, and the small chooser that leads to
 * it for reader reports. Selection holds the keys, both ends and the caption; the pickers only
 * show them, and the handlers copy the ends back before they ask Selection for anything. The
 * chooser comes in through ShowReportSelection, which returns once the range dialog has closed.
 */
#include "reports/forms/ListingForms.h"

#include "core/Globals.h"
#include "core/LocalText.h"
#include "platform/MessageBox.h"
#include "platform/forms/ModalDialog.h"
#include "platform/forms/ReportPreview.h"
#include "platform/forms/LongListBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

TReportSelectionForm::TReportSelectionForm(StationDb &db, int kind, const QString &rdrSql, QWidget *parent)
    : TFormBase<QDialog>(parent), Selection(db, kind, rdrSql)
{
    setObjectName(QStringLiteral("TReportSelectionForm"));
    setWindowFlags(windowFlags() & ~Qt::WindowSystemMenuHint);
    setWindowTitle(Selection.Caption());
    auto *grid = new QGridLayout(this);
    Picker1 = new QComboBox(this);
    Picker2 = new QComboBox(this);
    // Local tables: a key may be typed and is looked up; SQL: the keys of the list only.
    const bool local = DBType != QLatin1String("S");
    Picker1->setEditable(local);
    Picker2->setEditable(local);
    Label1 = new QLabel(InIntern(78, QStringLiteral("to")), this);
    CheckBox1 = new QCheckBox(InIntern(198, QStringLiteral("All")), this);
    PrintButton = new QPushButton(InIntern(87, QStringLiteral("&View/Print")), this);
    CloseButton = new QPushButton(InIntern(41, QStringLiteral("Clos&e")), this);
    grid->addWidget(Picker1, 0, 0);
    grid->addWidget(Label1, 0, 1);
    grid->addWidget(Picker2, 0, 2);
    grid->addWidget(CheckBox1, 1, 0);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(PrintButton);
    buttons->addWidget(CloseButton);
    grid->addLayout(buttons, 2, 0, 1, 3);
    connect(CheckBox1, &QCheckBox::clicked, this, [this] { CheckBox1Click(); });
    connect(PrintButton, &QPushButton::clicked, this, [this] { PrintButtonClick(); });
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::reject);
}

void TReportSelectionForm::FormShow()
{
    // Load has to come before the pickers are filled, since the keys and both preset ends are read
    // from Selection below.
    Selection.Load();
    for (QComboBox *c : {Picker1, Picker2}) {
        c->clear();
        // The keys arrive as the window is shown and may be every card holder's: the
        // pickers widen to the longest.
        SizeForLongList(c, Selection.Keys);
        c->addItems(Selection.Keys);
    }
    // A picker that is not editable takes this text only if an item matches it; otherwise it stays
    // on the first key, which filling an empty box selects.
    Picker1->setCurrentText(Selection.From);
    Picker2->setCurrentText(Selection.To);
    resize(size().expandedTo(sizeHint()));
}

void TReportSelectionForm::CheckBox1Click()
{
    // The ends chosen so far go in before SetAll, so that it starts from what the user sees; the
    // pickers are then set from whatever ends it leaves.
    Selection.From = Picker1->currentText();
    Selection.To = Picker2->currentText();
    Selection.SetAll(CheckBox1->isChecked());
    Picker1->setCurrentText(Selection.From);
    Picker2->setCurrentText(Selection.To);
    Picker1->setEnabled(!CheckBox1->isChecked());
    Picker2->setEnabled(!CheckBox1->isChecked());
}

void TReportSelectionForm::PrintButtonClick()
{
    Selection.From = Picker1->currentText();
    Selection.To = Picker2->currentText();
    TBandReport report;
    QString message;
    if (!Selection.Build(report, message)) {
        // A failed Build without a message ends silently. Either way the dialog stays open with
        // its range, ready for another try.
        if (!message.isEmpty()) MsgBox::Inform(QString(), message, IntlMode ? MsgBox::Information : MsgBox::Warning);
        return;
    }
    ShowReportPreview(report, this);
}

TReaderReportTypeForm::TReaderReportTypeForm(StationDb &db, QWidget *parent) : TFormBase<QDialog>(parent), db_(db)
{
    setObjectName(QStringLiteral("TReaderReportTypeForm"));
    setWindowFlags(windowFlags() & ~Qt::WindowSystemMenuHint);
    setWindowTitle(QStringLiteral("Reader Report"));
    auto *row = new QHBoxLayout(this);
    BitBtn1 = new QPushButton(QStringLiteral("&Complete"), this);
    BitBtn2 = new QPushButton(QStringLiteral("&Summary"), this);
    BitBtn3 = new QPushButton(InIntern(41, QStringLiteral("Clos&e")), this);
    row->addWidget(BitBtn1);
    row->addWidget(BitBtn2);
    row->addWidget(BitBtn3);
    connect(BitBtn1, &QPushButton::clicked, this, [this] { openKind(2); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { openKind(1); });
    connect(BitBtn3, &QPushButton::clicked, this, &QDialog::reject);
}

void TReaderReportTypeForm::openKind(int kind)
{
    // The chooser gets out of sight first, and the range dialog is given the chooser's parent, not
    // the hidden chooser. RdrSQL is read only now, so the opener may set it any time before the
    // click. Complete arrives here as kind 2, Summary as kind 1.
    hide();
    ShowReportSelection(db_, kind, DBType == QLatin1String("S") ? RdrSQL : QString(), parentWidget());
    accept();
}

void ShowReportSelection(StationDb &db, int kind, const QString &rdrSql, QWidget *parent)
{
    TReportSelectionForm f(db, kind, rdrSql, parent);
    ShowModal(f);
}
