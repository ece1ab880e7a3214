/*
 * Runs an install-all for one reader from a small window. SetDevice names the reader, Go hands
 * control to run_, whose result lines are appended to the memo, and Cancel only sets a flag on
 * run_. The form registers itself as the one instance that OptInsAllForm() returns.
 */
#include "readers/forms/OptInsAllForm.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Not an owner: the constructor sets it and the destructor clears it.
TOptInsAllForm *instance = nullptr;
}

TOptInsAllForm *OptInsAllForm() { return instance; }

TOptInsAllForm::TOptInsAllForm(StationDb &db, QWidget *parent) : TClosingDialog(parent), run_(db)
{
    setObjectName(QStringLiteral("OptInsAllForm"));
    setWindowTitle(QStringLiteral("Install All"));
    Memo1 = new QPlainTextEdit(this);
    Memo1->setReadOnly(true);
    PinBox = new QCheckBox(QStringLiteral("Update PIN"), this);
    Button2 = new QPushButton(QStringLiteral("Go"), this);
    Button1 = new QPushButton(QStringLiteral("Cancel"), this);
    Button1->setVisible(false);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(PinBox);
    buttons->addStretch();
    buttons->addWidget(Button2);
    buttons->addWidget(Button1);
    auto *top = new QVBoxLayout(this);
    top->addWidget(Memo1, 1);
    top->addLayout(buttons);
    resize(420, 360);
    // Capturing this is sound because run_ is a member and ends with the form.
    run_.ResultLine = [this](const QString &line) { Memo1->appendPlainText(line); };
    connect(Button2, &QPushButton::clicked, this, &TOptInsAllForm::Button2Click);
    connect(Button1, &QPushButton::clicked, this, &TOptInsAllForm::Button1Click);
    // FormCreate: the flags start clear.
    run_.CancelFlag = false;
    instance = this;
}

TOptInsAllForm::~TOptInsAllForm()
{
    // The test keeps an older form's end from clearing a newer one's registration.
    if (instance == this) instance = nullptr;
}

void TOptInsAllForm::SetDevice(const QString &reader)
{
    run_.Reader = reader;
    setWindowTitle(QStringLiteral("Install All: ") + reader);
}

void TOptInsAllForm::FormShow()
{
    Memo1->clear();
    run_.Lines.clear();
    if (CloseMainIPLink) CloseMainIPLink();
}

void TOptInsAllForm::Button2Click()
{
    // Cancel is visible only while Go runs, and Go stays disabled so that a second run cannot
    // start inside the first.
    Button1->setVisible(true);
    Button2->setEnabled(false);
    run_.Go(PinBox->isChecked());
    Button2->setEnabled(true);
    Button1->setVisible(false);
}

void TOptInsAllForm::Button1Click() { run_.CancelFlag = true; }

void TOptInsAllForm::closeEvent(QCloseEvent *event)
{
    // The run is closed before the dialog itself handles the event.
    run_.Close();
    QDialog::closeEvent(event);
}
