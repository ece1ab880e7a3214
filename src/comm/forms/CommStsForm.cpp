/*
 * Shows four buses as rows of coloured lamps with a text trace for each, reading it all from the
 * bus ports object. The constructor builds the widgets, hooks into the ports' change callback and
 * paints once; each later notification repaints everything. Buttons and check box just pass the
 * request on to the ports. With null ports the window still opens, but its lamps stay unpainted.
 */
#include "comm/forms/CommStsForm.h"

#include "comm/wire/BusPorts.h"
#include "core/IniSettings.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {
QString colourName(TLampColour c)
{
    switch (c) {
    case TLampColour::Green: return QStringLiteral("lime");
    case TLampColour::Red: return QStringLiteral("red");
    case TLampColour::Yellow: return QStringLiteral("yellow");
    case TLampColour::White: return QStringLiteral("white");
    default: return QStringLiteral("gray");
    }
}

QLabel *lamp(QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setFixedSize(14, 14);
    return l;
}

void paint(QLabel *l, TLampColour c)
{
    // The radius of 7 is half the fixed 14 pixel side of a lamp, which makes the square label
    // round; change both together.
    l->setStyleSheet(QStringLiteral("border-radius: 7px; border: 1px solid black; background: %1;").arg(colourName(c)));
}
} // namespace

TCommStsForm::TCommStsForm(TBusPorts *ports, QWidget *parent) : TFormBase(parent), ports_(ports)
{
    setWindowTitle(QStringLiteral("Communication Status Viewer"));
    auto *grid = new QGridLayout(this);
    // Grid rows 0 to 3 hold the lamps and rows 4 to 7 the traces, which span 19 columns: three
    // leading ones plus 16 unit lamps.
    for (int b = 0; b < 4; ++b) {
        grid->addWidget(new QLabel(QStringLiteral("BUS %1").arg(b + 1), this), b, 0);
        BSts[size_t(b)] = lamp(this);
        grid->addWidget(BSts[size_t(b)], b, 1);
        C[size_t(b)] = new QLabel(QStringLiteral("COM%1").arg(b + 1), this);
        grid->addWidget(C[size_t(b)], b, 2);
        for (int u = 0; u < 16; ++u) {
            U[size_t(b * 16 + u)] = lamp(this);
            grid->addWidget(U[size_t(b * 16 + u)], b, 3 + u);
        }
        Memo[size_t(b)] = new QPlainTextEdit(this);
        Memo[size_t(b)]->setReadOnly(true);
        grid->addWidget(Memo[size_t(b)], 4 + b, 0, 1, 19);
    }
    Button1 = new QPushButton(QStringLiteral("Connect"), this);
    Button2 = new QPushButton(QStringLiteral("Clear"), this);
    CheckBox1 = new QCheckBox(QStringLiteral("Show Line Quality"), this);
    grid->addWidget(Button1, 8, 0, 1, 4);
    grid->addWidget(Button2, 8, 4, 1, 4);
    grid->addWidget(CheckBox1, 8, 8, 1, 8);
    connect(Button1, &QPushButton::clicked, this, &TCommStsForm::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TCommStsForm::Button2Click);
    connect(CheckBox1, &QCheckBox::toggled, this, [this](bool on) {
        if (ports_) ports_->ShowLineQuality = on;
    });
    if (ports_) ports_->Changed = [this]() { Refresh(); };
    Create();
    Refresh();
}

TCommStsForm::~TCommStsForm()
{
    // The ports outlive a viewer that is closed first; they must not repaint a gone window.
    if (ports_) ports_->Changed = nullptr;
}

void TCommStsForm::FormCreate()
{
    // Without MultiCommOn the labels keep the constructor's COM1 to COM4.
    if (!MultiCommOn) return;
    for (int b = 1; b <= 4; ++b) C[size_t(b - 1)]->setText(QStringLiteral("COM") + QString::number(BusPortTable[size_t(b)].Port));
}

void TCommStsForm::Refresh()
{
    if (!ports_) return;
    for (int b = 1; b <= 4; ++b) {
        paint(BSts[size_t(b - 1)], ports_->BusLamp(b));
        Memo[size_t(b - 1)]->setPlainText(ports_->Trace(b));
    }
    // Unit numbers run on across the buses: unit 17 paints U[16], the first lamp in the row of BUS
    // 2.
    for (int u = 1; u <= 64; ++u) paint(U[size_t(u - 1)], ports_->UnitLamp(u));
}

void TCommStsForm::Button1Click()
{
    if (ports_) ports_->InitIndiComms();
}

void TCommStsForm::Button2Click()
{
    if (ports_) ports_->Clear();
}

void TCommStsForm::FormDblClick()
{
    move(5, 5);
    // The viewer starts at x 5, so its width plus 5 is its right edge: a viewer 700 wide puts the
    // main window at x 705.
    if (MainWindow && MainWindow != this) MainWindow->move(width() + 5, 5);
}

void TCommStsForm::mouseDoubleClickEvent(QMouseEvent *) { FormDblClick(); }
