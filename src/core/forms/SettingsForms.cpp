/*
 * Holds two settings windows that leave the work to their logic_ objects and only move values
 * between widgets and logic. The server settings window acts at once: each tick or button calls
 * the logic, and returned text is shown in a message box. The system setup window collects its
 * fields and hands them over together on OK, closing only if no message comes back. The server
 * window is kept and shown again by its opener, while system setup is built anew for each call.
 */
#include "core/forms/SettingsForms.h"

#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "platform/MessageBox.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

TQVSvrSettingForm::TQVSvrSettingForm(TSvrSettingHooks hooks, std::function<bool()> syncOffered, QWidget *parent)
    : TFormBase(parent), logic_(std::move(hooks)), syncOffered_(std::move(syncOffered))
{
    setWindowTitle(QStringLiteral("Settings"));
    auto *group = new QGroupBox(QStringLiteral("[ Web Server ] "), this);
    CheckBox1 = new QCheckBox(QStringLiteral("Enable"), group);
    CheckBox2 = new QCheckBox(QStringLiteral("Full Control"), group);
    Button1 = new QPushButton(QStringLiteral("View Status"), group);
    auto *g = new QVBoxLayout(group);
    g->addWidget(CheckBox1);
    g->addWidget(CheckBox2);
    g->addWidget(Button1);
    Email_Edit = new QLineEdit(QStringLiteral("Email Address"), this);
    Email_Btn = new QPushButton(QStringLiteral("Test Email"), this);
    Sync_Btn = new QPushButton(QStringLiteral("Sync"), this);
    auto *l = new QVBoxLayout(this);
    l->addWidget(group);
    l->addWidget(Email_Edit);
    l->addWidget(Email_Btn);
    l->addWidget(Sync_Btn);
    Create();
    connect(CheckBox1, &QCheckBox::toggled, this, [this](bool on) {
        const QString m = logic_.CheckBox1Click(on);
        // The button follows the stored setting and not the tick, so it stays right even if the
        // logic did not take the change over.
        Button1->setEnabled(IniCfg.WebServer.WebEnabled);
        if (!m.isEmpty()) MsgBox::Inform(windowTitle(), m, MsgBox::Error);
    });
    connect(CheckBox2, &QCheckBox::toggled, this, [this](bool on) { logic_.CheckBox2Click(on); });
    connect(Button1, &QPushButton::clicked, this, [this] { logic_.Button1Click(); });
    connect(Sync_Btn, &QPushButton::clicked, this, [this] { MsgBox::Inform(windowTitle(), logic_.Sync_BtnClick()); });
    // The answer is shown when the send has ended; the window stays usable meanwhile.
    connect(Email_Btn, &QPushButton::clicked, this, [this] {
        Email_Btn->setEnabled(false);
        // The window may be gone by the time the send ends. The QPointer guards the button, and
        // the title is copied beforehand, so the result can be shown either way.
        logic_.Email_BtnClick(Email_Edit->text(), [self = QPointer<TQVSvrSettingForm>(this), title = windowTitle()](const QString &r) {
            if (self) self->Email_Btn->setEnabled(true);
            MsgBox::Inform(title, r);
        });
    });
}

void TQVSvrSettingForm::FormCreate()
{
    if (IntlMode) {
        // Each current caption is passed along as the default text, so the widgets must already
        // carry their English captions here.
        setWindowTitle(InIntern(17, windowTitle()));
        CheckBox1->setText(InIntern(968, CheckBox1->text()));
        CheckBox2->setText(InIntern(969, CheckBox2->text()));
        Button1->setText(InIntern(190, Button1->text()));
        // The group box is not kept as a member and is reached as the parent of CheckBox1.
        if (auto *g = qobject_cast<QGroupBox *>(CheckBox1->parentWidget())) g->setTitle(QStringLiteral("[ ") + GetIText(751) + QStringLiteral(" ]"));
    }
}

void TQVSvrSettingForm::FormShow()
{
    // Without the blockers, setChecked would fire toggled and run the click logic as if the
    // operator had changed the settings.
    const QSignalBlocker b1(CheckBox1), b2(CheckBox2);
    CheckBox1->setChecked(IniCfg.WebServer.WebEnabled);
    CheckBox2->setChecked(IniCfg.WebServer.WebControl);
    Button1->setEnabled(IniCfg.WebServer.WebEnabled);
    Email_Edit->setVisible(IniCfg.Server.TestMode);
    Email_Btn->setVisible(IniCfg.Server.TestMode);
    // Calling an empty std::function throws, so it is tested first; without one the button stays
    // hidden.
    Sync_Btn->setVisible(syncOffered_ && syncOffered_());
}

TSysSetupForm::TSysSetupForm(StationDb &db, QWidget *parent) : TFormBase(parent), logic_(db)
{
    setWindowTitle(QStringLiteral("System Setup"));
    MaskEdit1 = new QLineEdit(this);
    // Digits optional, blanks kept in place: the four parts are read by position.
    MaskEdit1->setInputMask(QStringLiteral("000-000-000-000; "));
    auto *api = new QGroupBox(QStringLiteral("[ QuiVas API ]"), this);
    WID_Edit = new QLineEdit(api);
    QVW_Edit = new QLineEdit(api);
    QVW_Edit->setEchoMode(QLineEdit::Password);
    auto *af = new QFormLayout(api);
    af->addRow(QStringLiteral("ID"), WID_Edit);
    af->addRow(QStringLiteral("Password"), QVW_Edit);
    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button2 = new QPushButton(QStringLiteral("Cancel"), this);
    auto *f = new QFormLayout;
    f->addRow(QStringLiteral("(LAN) IP Security Code"), MaskEdit1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto *l = new QVBoxLayout(this);
    l->addLayout(f);
    l->addWidget(api);
    l->addLayout(buttons);
    if (IntlMode) {
        setWindowTitle(InIntern(775, windowTitle()));
        // labelForField returns a plain QWidget, so the caption is set through its "text"
        // property.
        f->labelForField(MaskEdit1)->setProperty("text", InIntern(777, QStringLiteral("(LAN) IP Security Code")));
        Button1->setText(InIntern(54, Button1->text()));
        Button2->setText(InIntern(14, Button2->text()));
    }
    Create();
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

void TSysSetupForm::FormCreate()
{
    // Load has to come first, as it fills the values copied below.
    logic_.Load();
    MaskEdit1->setText(logic_.CodeText);
    WID_Edit->setText(logic_.ApiID);
    // The password field shows the logic's Placeholder, and OK hands back whatever the field then
    // holds, so an untouched field returns that same text.
    QVW_Edit->setText(logic_.Placeholder);
}

void TSysSetupForm::Button1Click()
{
    // displayText keeps the mask's blanks, whereas text() would strip them. With 10 and 5 in the
    // first two parts it gives "10 -5  -   -   ", so the parts still start at positions 0, 4, 8
    // and 12; text() would give "10-5--".
    const QString m = logic_.Button1Click(MaskEdit1->displayText(), WID_Edit->text(), QVW_Edit->text());
    if (!m.isEmpty()) {
        MsgBox::Inform(windowTitle(), m, MsgBox::Warning);
        return;
    }
    accept();
}

void ShowQVSvrSettingForm(QPointer<TQVSvrSettingForm> &window, QWidget *parent, const TSvrSettingHooks &hooks,
                          const std::function<bool()> &syncOffered)
{
    // The caller's QPointer turns null when the window is destroyed, and a new one is then made.
    // While the window exists, the hooks and syncOffered of later calls are ignored, since it
    // keeps those it was built with.
    if (!window) window = new TQVSvrSettingForm(hooks, syncOffered, parent);
    // Shown again after it was closed, it reads the settings afresh; open, it only comes up.
    if (!window->isVisible()) window->show();
    window->raise();
    window->activateWindow();
}

void ShowSysSetupForm(QWidget *parent, StationDb &db)
{
    TSysSetupForm f(db, parent);
    f.exec();
}
