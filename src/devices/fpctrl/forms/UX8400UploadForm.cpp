/*
 * Lets the operator pick a UX8400 terminal and run an upload of its users, with the work itself
 * left to the Upload member. The constructor supplies that member's hooks for starting a program,
 * waiting, writing lines and asking questions, so they are in place before the first click. Fill
 * must run before Button1Click can do anything, since it loads the terminal list that the selected
 * index refers to.
 */
#include "devices/fpctrl/forms/UX8400UploadForm.h"

#include "core/LocalText.h"
#include "core/StationSleep.h"
#include "platform/MessageBox.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>

TUX8400Form::TUX8400Form(StationDb &db, const QString &exeDir, const QString &programPath, QWidget *parent)
    : TFormBase<QDialog>(parent), Upload(exeDir, exeDir + QStringLiteral("templates/")), db_(db)
{
    setWindowTitle(QStringLiteral("Upload Templates"));
    setObjectName(QStringLiteral("TUX8400Form"));
    Upload.ProgramPath = programPath;
    auto *grid = new QGridLayout(this);
    ComboBox1 = new QComboBox(this);
    Button1 = new QPushButton(QStringLiteral("Upload"), this);
    Button2 = new QPushButton(QStringLiteral("Close"), this);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setReadOnly(true);
    grid->addWidget(new QLabel(QStringLiteral("Upload from Controller:"), this), 0, 0);
    grid->addWidget(ComboBox1, 0, 1);
    grid->addWidget(Button1, 0, 2);
    grid->addWidget(Memo1, 1, 0, 1, 3);
    grid->addWidget(Button2, 2, 2);
    Upload.Hooks.Start = [](const QString &program, const QStringList &args, const QString &folder) {
        // The program runs detached, so the result tells whether it was started and nothing about
        // how it ended.
        return QProcess::startDetached(program, args, folder);
    };
    Upload.Hooks.Sleep = [](int ms) { ZW_Sleep(ms); };
    Upload.Hooks.MemoLine = [this](const QString &l) { Memo1->appendPlainText(l); };
    Upload.Hooks.Message = [this](const QString &t) { MsgBox::Inform(windowTitle(), t); };
    Upload.Hooks.AskOverwrite = [this](const QString &q) {
        // A box closed without an answer replaces nothing.
        return MsgBox::AskYesNo(windowTitle(), q);
    };
    connect(Button1, &QPushButton::clicked, this, &TUX8400Form::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &QDialog::close);
}

bool TUX8400Form::Fill()
{
    // entries_ and the combo are filled together and in the same order; Button1Click depends on
    // the two indexes matching.
    entries_ = TUX8400Upload::Terminals(db_);
    ComboBox1->clear();
    for (const TUX8400Entry &e : entries_) ComboBox1->addItem(e.Tag);
    if (entries_.isEmpty()) {
        MsgBox::Inform(windowTitle(), InIntern(673, QStringLiteral("No UX8400 Defined.")));
        return false;
    }
    ComboBox1->setCurrentIndex(0);
    return true;
}

void TUX8400Form::Button1Click()
{
    const int i = ComboBox1->currentIndex();
    if (i < 0 || i >= entries_.size()) return;
    // Off until the upload returns, so a click handled while it waits cannot start a second one
    // inside the first.
    Button1->setEnabled(false);
    Upload.Upload(entries_[i]);
    Button1->setEnabled(true);
}
