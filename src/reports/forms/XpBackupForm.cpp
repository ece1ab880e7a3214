/*
 * Copies the local tables to a folder or back from it, and in backup mode can also save a date
 * range of door transactions to one file. The check boxes, dates and folder line hold the whole
 * request; Button1Click checks the dates, hands everything to a TTableBackup and runs it inside
 * the button's click. During the run the station's events are still served, so scanning is
 * switched off, the start button is disabled and the second button becomes Cancel. These are put
 * back once the run ends or fails with a standard exception.
 */
#include "reports/forms/XpBackupForm.h"

#include "platform/forms/FileDialogs.h"

#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/forms/ModalDialog.h"
#include "reports/access/AccessReport.h"

#include <QCheckBox>
#include <QDir>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

// Builds both modes from one layout; restore_ picks the captions and hides the transaction group.
// The starting state is set last, when all the widgets that the handlers touch exist.
TBackupForm::TBackupForm(StationDb &db, bool restoreMode, TBackupFormHooks hooks, QWidget *parent)
    : TLongWorkDialog(parent), db_(db), restore_(restoreMode), hooks_(std::move(hooks))
{
    setObjectName(QStringLiteral("TBackupForm"));
    setWindowTitle(restore_ ? InIntern(412, QStringLiteral("Restore Files")) : InIntern(44, QStringLiteral("Backup Files")));
    auto *v = new QVBoxLayout(this);

    auto *trans = new QGroupBox(InIntern(74, QStringLiteral("Door Transactions")), this);
    auto *tg = new QGridLayout(trans);
    CheckBox1 = new QCheckBox(QLatin1Char(' ') + InIntern(74, QStringLiteral("Door Transactions")), trans);
    // The mask must have the same field order as the short dates, since CheckBox1Click writes them
    // into it and Button1Click parses them back. A "0" in a Qt mask allows a digit but does not
    // demand one, so a half-filled date is possible and is caught later.
    const QString mask = YmdDates ? QStringLiteral("0000/00/00;_") : QStringLiteral("00/00/0000;_");
    MaskEdit1 = new QLineEdit(trans);
    MaskEdit2 = new QLineEdit(trans);
    MaskEdit1->setInputMask(mask);
    MaskEdit2->setInputMask(mask);
    FTLabel = new QLabel(YmdDates ? InIntern(848, QStringLiteral("(yyyy/mm/dd)")) : QStringLiteral("(dd/mm/yyyy)"), trans);
    SaveFn_Edit = new QLineEdit(trans);
    tg->addWidget(CheckBox1, 0, 0, 1, 3);
    tg->addWidget(new QLabel(InIntern(91, QStringLiteral("From")), trans), 1, 0);
    tg->addWidget(MaskEdit1, 1, 1);
    tg->addWidget(FTLabel, 1, 2);
    tg->addWidget(new QLabel(InIntern(78, QStringLiteral("To")), trans), 2, 0);
    tg->addWidget(MaskEdit2, 2, 1);
    tg->addWidget(new QLabel(InIntern(92, QStringLiteral("Save to:")), trans), 3, 0);
    tg->addWidget(SaveFn_Edit, 3, 1, 1, 2);
    v->addWidget(trans);
    // Hidden, not left out, in restore mode, so the handlers can use its fields without null
    // checks.
    trans->setVisible(!restore_);

    auto *tables = new QGroupBox(this);
    auto *gg = new QGridLayout(tables);
    CheckBox3 = new QCheckBox(InIntern(3, QStringLiteral("Databases")), tables);
    gg->addWidget(CheckBox3, 0, 0, 1, 3);
    for (int i = 0; i < BackupGroupCount; ++i) {
        const TBackupGroup &g = BackupGroups().at(i);
        GroupBoxes[size_t(i)] = new QCheckBox(InIntern(g.TextNo, g.Caption), tables);
        GroupBoxes[size_t(i)]->setChecked(true);
        // Row 0 belongs to CheckBox3, then three groups to a row: group 4 lands in row 2, column
        // 1.
        gg->addWidget(GroupBoxes[size_t(i)], 1 + i / 3, i % 3);
    }
    v->addWidget(tables);

    dirs_ = FolderTreeModel();
    DirectoryListBox1 = new QTreeView(this);
    DirectoryListBox1->setModel(dirs_);
    // Column 0 is the name; the other columns of the file system model are hidden.
    for (int c = 1; c < dirs_->columnCount(); ++c) DirectoryListBox1->hideColumn(c);
    DirectoryListBox1->setHeaderHidden(true);
    v->addWidget(new QLabel(InIntern(377, QStringLiteral("Folder")), this));
    v->addWidget(DirectoryListBox1);
    FolderEdit = new QLineEdit(this);
    v->addWidget(FolderEdit);
    // The tree only fills FolderEdit. Button1Click reads that line, so a typed folder counts as
    // well as a clicked one.
    connect(DirectoryListBox1, &QTreeView::clicked, this, [this](const QModelIndex &i) { SetFolder(dirs_->filePath(i)); });

    BkStatus = new QLineEdit(this);
    BkStatus->setReadOnly(true);
    v->addWidget(BkStatus);
    Button1 = new QPushButton(restore_ ? InIntern(45, QStringLiteral("&Restore")) : InIntern(44, QStringLiteral("&Backup")), this);
    Button2 = new QPushButton(InIntern(41, QStringLiteral("&Close")), this);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    v->addLayout(buttons);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    connect(CheckBox1, &QCheckBox::toggled, this, [this] { CheckBox1Click(); });
    connect(CheckBox3, &QCheckBox::toggled, this, [this] { CheckBox3Click(); });

    // Both openers start with the tables chosen and the door transactions not.
    CheckBox3->setChecked(true);
    // A new check box is already off, so this emits no toggled signal; the handlers are therefore
    // called directly below to bring the fields in line.
    CheckBox1->setChecked(false);
    CheckBox1Click();
    CheckBox3Click();
    SetFolder(ExeDir);
}

void TBackupForm::SetFolder(const QString &folder)
{
    try {
        QString f = QDir::fromNativeSeparators(folder);
        // The closing slash lets a file name be appended directly, as CheckBox1Click does.
        if (!f.endsWith(QLatin1Char('/'))) f += QLatin1Char('/');
        FolderEdit->setText(f);
        FolderEdit->setToolTip(f);
        // Keeps the file name and swaps the folder: with the new folder "D:/Save/",
        // "C:/Old/day.db" becomes "D:/Save/day.db".
        if (CheckBox1->isChecked()) SaveFn_Edit->setText(f + SaveFn_Edit->text().section(QLatin1Char('/'), -1));
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<UpdFd>") + ExceptionText(e));
    }
}

// Switching off empties the three fields; switching on fills in today for both dates and a file
// name in the current folder. Values typed earlier are therefore lost when the box is toggled.
void TBackupForm::CheckBox1Click()
{
    const bool on = CheckBox1->isChecked();
    for (QLineEdit *e : {SaveFn_Edit, MaskEdit1, MaskEdit2}) e->setEnabled(on);
    if (!on) {
        for (QLineEdit *e : {SaveFn_Edit, MaskEdit1, MaskEdit2}) e->clear();
        return;
    }
    MaskEdit1->setText(ShowShortDate(Date()));
    MaskEdit2->setText(ShowShortDate(Date()));
    SaveFn_Edit->setText(FolderEdit->text() + TTableBackup::TransactionFileName(Date()));
}

// Only enables or disables the group boxes; their ticks are kept for when the tables are chosen
// again.
void TBackupForm::CheckBox3Click()
{
    for (QCheckBox *b : GroupBoxes) b->setEnabled(CheckBox3->isChecked());
}

void TBackupForm::Button1Click()
{
    const QString folder = FolderEdit->text();
    QDate from, to;
    if (!restore_ && CheckBox1->isChecked()) {
        from = ParseShortDate(MaskEdit1->text());
        to = ParseShortDate(MaskEdit2->text());
        // Checked before any state changes, so returning here needs no clean-up. The message
        // quotes the first date that fails.
        if (!from.isValid() || !to.isValid()) {
            MsgBox::Inform(windowTitle(), QLatin1Char('\'') + (from.isValid() ? MaskEdit2->text() : MaskEdit1->text()) + QStringLiteral("' is not a valid date"),
                           MsgBox::Error);
            return;
        }
        // Equal dates pass and give a range of one day.
        if (to < from) {
            MsgBox::Inform(windowTitle(), QStringLiteral("<To Date> may not be earlier than <From Date>."), MsgBox::Error);
            MaskEdit2->setFocus();
            return;
        }
    }
    // Nothing else touches the table files while they are copied.
    const bool scanning = ScanningOn;
    // The earlier value is put back at the end, so a run started with scanning off does not turn
    // it on.
    ScanningOn = false;
    // LetStationRun handles events during the copy, and a second click would otherwise start
    // another run inside this one.
    Button1->setEnabled(false);
    const QString closeText = Button2->text();
    Button2->setText(InIntern(14, QStringLiteral("&Cancel")));
    SetRunning(true);
    try {
        TBackupHooks h;
        h.FreeBytes = FreeBytes;
        h.Status = [this](const QString &text, bool busy) {
            // A style sheet set restyles the line even when it is the same: set only as the
            // colour changes, not for every file.
            const QString sheet = busy ? QStringLiteral("QLineEdit { color: red; }") : QStringLiteral("QLineEdit { color: lime; background: black; }");
            if (BkStatus->styleSheet() != sheet) BkStatus->setStyleSheet(sheet);
            BkStatus->setText(text);
        };
        // A few times a second the station's events run (its clock, other windows, this
        // window's Cancel); the status line is drawn then.
        h.Progress = [](qint64, qint64) { LetStationRun(); };
        h.Cancelled = [this] { return CancelAsked(); };
        TTableBackup run(db_, DataFolder(), h);
        // [Folders] DriveA and DriveB: the mount points that stand for the drives A: and B:.
        run.Drives = {IniKeyText(IniKey::BackupDriveA), IniKeyText(IniKey::BackupDriveB)};
        // The ticks are passed on by position, so GroupBoxes and the run's Groups must share the
        // order of BackupGroups.
        for (int i = 0; i < BackupGroupCount; ++i) run.Groups[i] = GroupBoxes[size_t(i)]->isChecked();
        if (!restore_ && CheckBox1->isChecked()) {
            const int n = run.BackupTransactions(from, to, SaveFn_Edit->text());
            // Transactions are written to the audit trail only when at least one was saved.
            if (hooks_.WriteToAuditTrail && n > 0) hooks_.WriteToAuditTrail(QStringLiteral("Backup Trans"), SaveFn_Edit->text());
        }
        // A cancel during the transaction step also skips the tables.
        if (CheckBox3->isChecked() && !run.Cancelled) {
            const int n = restore_ ? run.Restore(folder) : run.Backup(folder);
            // A negative count leaves no audit entry, while zero still does. AfterRestore needs at
            // least one restored table, as otherwise there is nothing to reload.
            if (n >= 0 && hooks_.WriteToAuditTrail) hooks_.WriteToAuditTrail(restore_ ? QStringLiteral("Restore Files") : QStringLiteral("Backup Files"), folder);
            if (n > 0 && restore_ && hooks_.AfterRestore) hooks_.AfterRestore();
        }
    } catch (const std::exception &e) {
        // The failure is logged and shown, then control falls through to the lines that give the
        // window its buttons back.
        DText(999, QStringLiteral("<Backup.B1> ") + ExceptionText(e));
        MsgBox::Inform(windowTitle(), ExceptionText(e), MsgBox::Error);
    }
    SetRunning(false);
    Button2->setText(closeText);
    Button1->setEnabled(true);
    ScanningOn = scanning;
}

// Returns only after the window is closed; the form lives on the stack for that time.
void ShowTableBackupForm(QWidget *parent, StationDb &db, bool restoreMode, TBackupFormHooks hooks)
{
    TBackupForm f(db, restoreMode, std::move(hooks), parent);
    ShowModal(f);
}
