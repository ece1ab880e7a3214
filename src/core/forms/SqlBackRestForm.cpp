/*
 * Runs a backup or a restore of the database from one window, in which two linked boxes choose
 * between the configuration tables and the transactions. Each click handler asks for a file, locks
 * the controls with setRunning, lets a TSqlBackup do the work and unlocks them before any result
 * is shown. Progress and cancelling pass through the hooks made by runHooks, so the window stays
 * alive during the run although the work is done inside the click. RestoreMode must be set before
 * the window is shown, as FormShow arranges the controls by it.
 */
#include "core/forms/SqlBackRestForm.h"

#include "platform/forms/FileDialogs.h"
#include "platform/forms/ModalDialog.h"

#include "core/LocalText.h"
#include "core/StationDb.h"
#include "platform/Clock.h"
#include "platform/Compat.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

TSQL_BackRestForm::TSQL_BackRestForm(StationDb &db, TBackRestHooks hooks, QWidget *parent)
    : TLongWorkDialog(parent), db_(db), hooks_(std::move(hooks))
{
    setWindowTitle(InIntern(44, QStringLiteral("Backup Database / Transactions")));
    // Checked before the boxes are linked below, so the window starts with the database kind
    // chosen and TransCB clear.
    DatabaseCB = new QCheckBox(InIntern(3, QStringLiteral("Database (except transactions)")), this);
    TransCB = new QCheckBox(InIntern(74, QStringLiteral("Transactions")), this);
    DatabaseCB->setChecked(true);
    TransGroup = new QGroupBox(QStringLiteral("[ ") + InIntern(74, QStringLiteral("Transactions")) + QStringLiteral(" ]"), this);
    FromEdit = new QLineEdit(TransGroup);
    ToEdit = new QLineEdit(TransGroup);
    FromEdit->setInputMask(QStringLiteral("00/00/0000"));
    ToEdit->setInputMask(QStringLiteral("00/00/0000"));
    PurgeCB = new QCheckBox(InIntern(914, QStringLiteral("Purge Transactions")), TransGroup);
    auto *tf = new QFormLayout(TransGroup);
    tf->addRow(InIntern(91, QStringLiteral("From")), FromEdit);
    tf->addRow(InIntern(78, QStringLiteral("To")), ToEdit);
    tf->addRow(PurgeCB);
    BackupBtn = new QPushButton(InIntern(44, QStringLiteral("&Backup")), this);
    RestoreBtn = new QPushButton(InIntern(45, QStringLiteral("&Restore")), this);
    CloseBtn = new QPushButton(InIntern(41, QStringLiteral("&Close")), this);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setRange(0, 100);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(BackupBtn);
    buttons->addWidget(RestoreBtn);
    buttons->addStretch();
    buttons->addWidget(CloseBtn);
    auto *l = new QVBoxLayout(this);
    l->addWidget(DatabaseCB);
    l->addWidget(TransCB);
    l->addWidget(TransGroup);
    l->addWidget(ProgressBar1);
    l->addLayout(buttons);
    RestoreBtn->hide();
    // The two kinds are never chosen together.
    connect(DatabaseCB, &QCheckBox::toggled, this, [this](bool on) { TransCB->setChecked(!on); });
    // The two links do not chase each other: setChecked emits toggled only when the state changes.
    // Ticking TransCB clears DatabaseCB, whose signal then asks TransCB for the state it already
    // has.
    connect(TransCB, &QCheckBox::toggled, this, [this](bool on) { DatabaseCB->setChecked(!on); });
    connect(BackupBtn, &QPushButton::clicked, this, [this] { BackupClick(); });
    connect(RestoreBtn, &QPushButton::clicked, this, [this] { RestoreClick(); });
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::reject);
}

void TSQL_BackRestForm::FormShow()
{
    // Both ends of the range start as today, so an unchanged window backs up a single day.
    const QString today = FormatDateTime(QStringLiteral("dd/mm/yyyy"), Now());
    FromEdit->setText(today);
    ToEdit->setText(today);
    // The check boxes stay visible when restoring, since they still choose the kind. The date
    // range goes, because RestoreTransactions takes nothing but a file.
    if (RestoreMode) {
        // The button's caption without its keyboard mark: a title has none.
        setWindowTitle(QString(RestoreBtn->text()).remove(QLatin1Char('&')));
        BackupBtn->hide();
        TransGroup->hide();
        RestoreBtn->show();
        adjustSize();
    }
}

QString TSQL_BackRestForm::chooseFile(const QString &defaultName, bool save)
{
    if (hooks_.ChooseFile) return hooks_.ChooseFile(defaultName, save);
    return save ? AskSaveFileName(this, windowTitle(), defaultName, QStringLiteral("*.dat"))
                : AskOpenFileName(this, windowTitle(), defaultName, QStringLiteral("*.dat"));
}

// The functions returned here hold this window, so a TSqlBackup made with them must not outlive
// it. Both click handlers keep theirs as a local variable.
TSqlBackupHooks TSQL_BackRestForm::runHooks()
{
    // A few times a second: the bar moves and the station's events run (its clock, polling,
    // this window's Cancel).
    return {hooks_.WriteToAuditTrail,
            [this](int p) {
                ProgressBar1->setValue(p);
                LetStationRun();
            },
            [this] { return CancelAsked(); }};
}

// LetStationRun lets clicks in during a run, so whatever could start a second run or alter the
// choices is disabled. CloseBtn stays enabled, as it is the way to cancel. Calls come in pairs,
// true and then false, because the caption saved by the first is put back by the second.
void TSQL_BackRestForm::setRunning(bool on)
{
    SetRunning(on);
    for (QWidget *w : {static_cast<QWidget *>(BackupBtn), static_cast<QWidget *>(RestoreBtn), static_cast<QWidget *>(DatabaseCB),
                       static_cast<QWidget *>(TransCB), static_cast<QWidget *>(TransGroup)})
        w->setEnabled(!on);
    if (on) closeText_ = CloseBtn->text();
    CloseBtn->setText(on ? InIntern(14, QStringLiteral("&Cancel")) : closeText_);
}

void TSQL_BackRestForm::BackupClick()
{
    if (Running()) return;
    TSqlBackup backup(db_, runHooks());
    if (!TransCB->isChecked()) {
        const QString file = chooseFile(TSqlBackup::DatabaseFileName(Now().date()), true);
        // No file chosen closes the whole window, not just the chooser.
        if (file.isEmpty()) return reject();
        QString error;
        setRunning(true);
        const bool ok = backup.BackupDatabase(file, error);
        setRunning(false);
        if (ok) MsgBox::Inform(windowTitle(), QStringLiteral("Database Backuped !"));
        else MsgBox::Inform(windowTitle(), error, backup.BackupCancelled() ? MsgBox::Information : MsgBox::Error);
        return accept();
    }
    const bool purge = PurgeCB->isChecked();
    // Asked before the file chooser, with No as the default answer. Declining leaves the window
    // open with its choices as they were.
    if (purge && !MsgBox::Ask(windowTitle(), QStringLiteral("You have selected to purge/remove transactions, proceed ?"),
                              MsgBox::AccelYesNoButtons(), MsgBox::NoByDefault))
        return;
    // Turns the typed day, month and year into year, month, day with positions counted from 1:
    // 25/03/2024 gives 2024, 03 and 25, joined as 20240325. In this form text order is also date
    // order.
    auto ymd = [](const QString &dmy) { return Copy(dmy, 7, 4) + Copy(dmy, 4, 2) + Copy(dmy, 1, 2); };
    const QString from = ymd(FromEdit->text()), to = ymd(ToEdit->text());
    const QString file = chooseFile(TSqlBackup::TransFileName(from, to), true);
    if (file.isEmpty()) return reject();
    int count = 0;
    QString error;
    setRunning(true);
    const bool ok = backup.BackupTransactions(file, from, to, purge, count, error);
    setRunning(false);
    // Three endings: failed or cancelled, nothing in the range, or a count. Twelve purged records
    // read "12 records backuped.(Purged)". The window closes after each of them.
    if (!ok) MsgBox::Inform(windowTitle(), error, backup.BackupCancelled() ? MsgBox::Information : MsgBox::Error);
    else if (count == 0) MsgBox::Inform(windowTitle(), QStringLiteral("No Data"));
    else MsgBox::Inform(windowTitle(), QString::number(count) + QStringLiteral(" records backuped.") + (purge ? QStringLiteral("(Purged)") : QString()));
    accept();
}

void TSQL_BackRestForm::RestoreClick()
{
    if (Running()) return;
    TSqlBackup backup(db_, runHooks());
    if (!TransCB->isChecked()) {
        const QString file = chooseFile(TSqlBackup::DatabaseFileName(Now().date()), false);
        if (file.isEmpty()) return reject();
        setRunning(true);
        const TRestoreResult r = backup.RestoreDatabase(file);
        setRunning(false);
        // A refused header leaves the window open, so another file can be chosen. The general text
        // is used only when the restore gave no error of its own.
        if (!r.HeaderOk) {
            MsgBox::Inform(windowTitle(), r.Error.isEmpty() ? QStringLiteral("Corrupted QuiVas Backup File !") : r.Error, MsgBox::Error);
            return;
        }
        // A cancelled or stopped restore says how far it got, never that the database was
        // restored.
        QString text = r.Cancelled || !r.Error.isEmpty() ? QString() : QStringLiteral("Database Restored !");
        // The summary joins the text only when something was skipped, failed or stopped the run.
        // With 3 rows skipped and no error, the message is "Database Restored !" with the summary
        // on the next line.
        if (r.Skipped > 0 || r.Failed > 0 || !r.Error.isEmpty()) text += (text.isEmpty() ? QString() : QStringLiteral("\n")) + r.Summary();
        if (!r.Error.isEmpty()) text += QLatin1Char('\n') + r.Error;
        MsgBox::Inform(windowTitle(), text);
        // Called after a partial restore too, since tables may already have changed by then.
        if (hooks_.AfterDatabaseRestore) hooks_.AfterDatabaseRestore();
        return accept();
    }
    const QString file = chooseFile(ExeDir + QStringLiteral("QVT_*.dat"), false);
    if (file.isEmpty()) return reject();
    setRunning(true);
    const TRestoreResult r = backup.RestoreTransactions(file);
    setRunning(false);
    if (!r.HeaderOk) {
        MsgBox::Inform(windowTitle(), r.Error.isEmpty() ? QStringLiteral("Corrupted QuiVas Transaction backup file.") : r.Error, MsgBox::Error);
        return;
    }
    MsgBox::Inform(windowTitle(), r.Error.isEmpty() ? r.Summary() : r.Summary() + QLatin1Char('\n') + r.Error);
    if (hooks_.TransCountShown) {
        // A query of its own on the same database, so Query1 is not disturbed. The count is read
        // after the restore and is passed on only if the select succeeds.
        TQuery q(db_.Query1.DatabaseName);
        if (db_.RunSQL(q, QStringLiteral("select count(*) from trans"), true)) hooks_.TransCountShown(QStringLiteral("Trans: ") + q.Fields(0).AsString());
    }
    accept();
}

void ShowSQLBackRestForm(QWidget *parent, StationDb &db, TBackRestHooks hooks, bool restoreMode)
{
    TSQL_BackRestForm f(db, std::move(hooks), parent);
    f.RestoreMode = restoreMode;
    ShowModal(f);
}
