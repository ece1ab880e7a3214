#include "cards/forms/ImpCardForm.h"

#include "platform/forms/FileDialogs.h"

#include "core/LocalText.h"
#include "platform/Paths.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TImpCardForm::TImpCardForm(StationDb &db, QWidget *parent) : TFormBase(parent), run_(db)
{
    setObjectName(QStringLiteral("ImpCardForm"));
    Label1 = new QLabel(QStringLiteral("Filename:"), this);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Button1 = new QPushButton(QStringLiteral("Browse ..."), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Button2 = new QPushButton(QStringLiteral("Import"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button3 = new QPushButton(QStringLiteral("Close"), this);
    Button3->setObjectName(QStringLiteral("Button3"));
    auto *file = new QHBoxLayout;
    file->addWidget(Label1);
    file->addWidget(Edit1, 1);
    file->addWidget(Button1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button2);
    buttons->addWidget(Button3);
    auto *main = new QVBoxLayout(this);
    main->addLayout(file);
    main->addWidget(Memo1, 1);
    main->addLayout(buttons);
    resize(560, 360);
    connect(Button1, &QPushButton::clicked, this, &TImpCardForm::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TImpCardForm::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TImpCardForm::Button3Click);
    connect(Edit1, &QLineEdit::returnPressed, this, &TImpCardForm::Edit1KeyPress);
    run_.MemoAdded = [this](const QString &line) { Memo1->appendPlainText(line); };
    OpenDialog1 = [](QWidget *p, const QString &folder) {
        return AskOpenFileName(p, QStringLiteral("Card Import"), folder, QStringLiteral("Text Documents (*.txt)"));
    };
    Create();
}

void TImpCardForm::FormCreate()
{
    setWindowTitle(QStringLiteral("Card Import"));
    Edit1->setText(ExeDir);
    if (IntlMode) {
        setWindowTitle(GetIText(756));
        Label1->setText(GetIText(409));
        Button1->setText(GetIText(181));
        Button2->setText(GetIText(756));
        Button3->setText(GetIText(41));
    }
    ExportMode = false;
}

void TImpCardForm::SetExportMode()
{
    ExportMode = true;
    setWindowTitle(QStringLiteral("Card Export"));
    Button2->setText(QStringLiteral("Export"));
    Edit1->setText(Edit1->text() + QStringLiteral("Cards.txt"));
}

bool TImpCardForm::ImportCards() { return run_.ImportCards(Edit1->text()); }

void TImpCardForm::ExportCards()
{
    // A declined overwrite leaves the window open for another name.
    if (run_.ExportCards(Edit1->text()) >= 0) close();
}

void TImpCardForm::Button1Click()
{
    const QString chosen = OpenDialog1 ? OpenDialog1(this, ExeDir) : QString();
    if (!chosen.isEmpty()) Edit1->setText(chosen);
}

void TImpCardForm::Button2Click()
{
    if (ExportMode) ExportCards();
    else ImportCards();
}

void TImpCardForm::Button3Click() { close(); }

void TImpCardForm::Edit1KeyPress() { Button2Click(); }
