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

TImpCardForm::TImpCardForm(StationDb &db, QWidget *parent) : TLongWorkDialog(parent), run_(db)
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
    // The lines are shown with the progress, a few times a second, not one repaint a line.
    run_.MemoAdded = [this](const QString &line) {
        // A line the memo would let go at once is not kept for it.
        if (memoLines_ > 0 && pending_.size() >= memoLines_) pending_.removeFirst();
        pending_ << line;
    };
    run_.Progress = [this](int, int) { flushMemo(); };
    // The import runs in slices; between them the station goes on (its clock, polling, other
    // windows) and this window's Close cancels it.
    run_.Yield = [] { LetStationRun(); };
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
    // A site's every holder would make a memo of as many lines, each costing its layout.
    memoLines_ = ExportMemoLines;
    Memo1->setMaximumBlockCount(memoLines_);
}

void TImpCardForm::flushMemo()
{
    if (pending_.isEmpty()) return;
    Memo1->appendPlainText(pending_.join(QLatin1Char('\n')));
    pending_.clear();
}

template <class Work>
auto TImpCardForm::running(Work &&work)
{
    SetRunning(true);
    const QString closeText = Button3->text();
    Button1->setEnabled(false);
    Button2->setEnabled(false);
    Edit1->setReadOnly(true);
    Button3->setText(QStringLiteral("Cancel"));
    const auto result = work();
    flushMemo();
    Button3->setText(closeText);
    Edit1->setReadOnly(false);
    Button1->setEnabled(true);
    Button2->setEnabled(true);
    SetRunning(false);
    return result;
}

bool TImpCardForm::ImportCards()
{
    if (Running()) return false;
    return running([this] { return run_.ImportCards(Edit1->text()); });
}

void TImpCardForm::CancelRun()
{
    TLongWorkDialog::CancelRun();
    run_.Cancel = true;
}

void TImpCardForm::ExportCards()
{
    // A declined overwrite, a failure or a cancel leaves the window open.
    if (Running()) return;
    const int written = running([this] { return run_.ExportCards(Edit1->text()); });
    if (written >= 0) close();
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

void TImpCardForm::Button3Click()
{
    // While an import runs, Close cancels it (the window stays).
    close();
}

void TImpCardForm::Edit1KeyPress() { Button2Click(); }
