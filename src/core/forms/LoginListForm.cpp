#include "core/forms/LoginListForm.h"

#include <QCheckBox>
#include <QFont>
#include <QPlainTextEdit>
#include <QVBoxLayout>

TLoginListForm::TLoginListForm(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("TLoginListForm"));
    setWindowTitle(QStringLiteral("List of Users"));
    Memo1 = new QPlainTextEdit(this);
    Memo1->setReadOnly(true);
    QFont fixed(QStringLiteral("Courier New"));
    fixed.setStyleHint(QFont::Monospace);
    Memo1->setFont(fixed);
    CheckBox1 = new QCheckBox(QStringLiteral("Stay on top"), this);
    auto *box = new QVBoxLayout(this);
    box->addWidget(Memo1);
    box->addWidget(CheckBox1);
    connect(CheckBox1, &QCheckBox::clicked, this, &TLoginListForm::CheckBox1Click);
}

void TLoginListForm::CheckBox1Click()
{
    const bool wasVisible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, CheckBox1->isChecked());
    // Changing the window's flags hides it; it stays where it was.
    if (wasVisible) show();
}
