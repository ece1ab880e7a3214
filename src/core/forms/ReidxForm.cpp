#include "core/forms/ReidxForm.h"

#include "platform/forms/FileDialogs.h"
#include "platform/forms/ModalDialog.h"

#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/PollingHold.h"
#include "core/Reindex.h"
#include "core/StationDb.h"
#include "core/forms/LongWorkDialog.h"
#include "platform/MessageBox.h"
#include "platform/forms/ModalDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <optional>

TReidxForm::TReidxForm(StationDb &db, QWidget *parent) : TFormBase(parent), db_(db)
{
    setWindowTitle(InIntern(48, QStringLiteral("Reindex")));
    FileLabel = new QLabel(InIntern(409, QStringLiteral("File Name")), this);
    Edit1 = new QLineEdit(this);
    BrowseButton = new QPushButton(InIntern(181, QStringLiteral("&Browse ...")), this);
    AllFile_CB = new QCheckBox(InIntern(410, QStringLiteral("  All Files")), this);
    ProgressEdit = new QLineEdit(this);
    ProgressEdit->setReadOnly(true);
    RecordsEdit = new QLineEdit(this);
    RecordsEdit->setReadOnly(true);
    ReidxButton = new QPushButton(InIntern(48, QStringLiteral("&Reindex")), this);
    CloseButton = new QPushButton(InIntern(41, QStringLiteral("&Close")), this);
    if (IntlMode && LangIDs.LanguageID == 4)
        for (QWidget *w : {static_cast<QWidget *>(FileLabel), static_cast<QWidget *>(ProgressEdit)}) w->setFont(QFont(QStringLiteral("MS Sans Serif")));
    auto *g = new QGridLayout(this);
    g->addWidget(FileLabel, 0, 0);
    g->addWidget(Edit1, 0, 1);
    g->addWidget(BrowseButton, 0, 2);
    g->addWidget(AllFile_CB, 1, 1);
    g->addWidget(ProgressEdit, 2, 0, 1, 3);
    g->addWidget(new QLabel(InIntern(411, QStringLiteral("Total Records:")), this), 3, 0);
    g->addWidget(RecordsEdit, 3, 1);
    auto *b = new QHBoxLayout;
    b->addStretch();
    b->addWidget(ReidxButton);
    b->addWidget(CloseButton);
    g->addLayout(b, 4, 0, 1, 3);
    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, [this] {
        Timer1->stop();
        accept();
    });
    connect(ReidxButton, &QPushButton::clicked, this, [this] { ReidxButtonClick(); });
    connect(Edit1, &QLineEdit::returnPressed, this, [this] { ReidxButtonClick(); });
    connect(AllFile_CB, &QCheckBox::toggled, this, [this](bool on) {
        Edit1->setVisible(!on);
        FileLabel->setVisible(!on);
    });
    connect(BrowseButton, &QPushButton::clicked, this, [this] {
        const QString file = AskOpenFileName(this, QStringLiteral("Reindex DB File"), DataFolder(), QStringLiteral("*.db"));
        if (file.isEmpty()) return;
        Edit1->setText(QFileInfo(file).fileName());
        ReidxButtonClick();
    });
    connect(CloseButton, &QPushButton::clicked, this, [this] { CloseButtonClick(); });
}

void TReidxForm::FormShow()
{
    // The start-up run pauses polling once, and the start gives it back; a second showing
    // must not take the paused state as the one to restore. The operator's window leaves
    // polling on while it stands open: only its rebuild holds it.
    if (shown_) return;
    shown_ = true;
    if (AutoMode) {
        ReidxScanSave = ScanningOn;
        ScanningOn = false;
        AllFile_CB->setChecked(true);
        ReidxButtonClick();
        Timer1->start();
    }
}

void TReidxForm::ReidxButtonClick()
{
    for (QPushButton *b : {BrowseButton, ReidxButton, CloseButton}) b->setEnabled(false);
    Messages.clear();
    // The tables go offline for the rebuild: polling is held for as long as it lasts and
    // given back as it was (the start-up run holds it already).
    std::optional<TPollingHold> polling;
    if (!AutoMode) polling.emplace();
    if (!AutoMode) {
        // The other windows let go of their tables; the rebuild itself needs the database.
        db_.TempOffAllDB();
        try {
            if (!db_.Database1.Connected()) db_.Database1.Open();
        } catch (const std::exception &e) {
            Messages << ExceptionText(e);
        }
    }
    if (Messages.isEmpty()) {
        TReindex r(db_, {[this](const QString &t) { ProgressEdit->setText(t); }, [this](int n) { RecordsEdit->setText(QString::number(n)); },
                         [] { TLongWorkDialog::LetStationRun(); }});
        if (AllFile_CB->isChecked()) Messages = r.RebuildAll();
        else if (const QString m = r.RebuildTable(Edit1->text()); !m.isEmpty()) Messages << m;
    }
    if (!AutoMode) {
        try {
            db_.TempOnAllDB();
        } catch (const std::exception &) {
            // TempOnAllDB logs its own failure; the buttons must come back regardless.
        }
    }
    polling.reset();
    for (QPushButton *b : {BrowseButton, ReidxButton, CloseButton}) b->setEnabled(true);
    for (const QString &m : Messages) MsgBox::Inform(windowTitle(), m, m.endsWith(QLatin1String("Not Defined.")) || m.endsWith(QLatin1String("not found.")) ? MsgBox::Information : MsgBox::Error);
}

void TReidxForm::CloseButtonClick()
{
    QApplication::restoreOverrideCursor();
    accept();
}



void ShowReidxForm(QWidget *parent, StationDb &db)
{
    TReidxForm f(db, parent);
    ShowModal(f);
}
