/*
 * Lets an operator pull fingerprint users from a chosen master controller into the store, either
 * at this station or through a queued job. The constructor builds the window and ties the memo to
 * the driver's lines; FormShow then fills the master list, whose order both download handlers rely
 * on to turn the selected index back into a master. Both handlers split on the station's role: a
 * client station hands the job to QueueJob, any other station runs the read through work_.
 * Removing a stored user is a separate path that needs no master chosen.
 */
#include "devices/fpctrl/forms/FpCtrlTemplatesForm.h"

#include "comm/forms/WindowLineJob.h"
#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "core/StationRole.h"
#include "devices/fpctrl/FpCtrlInstall.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

TFpCtrlTemplatesForm::TFpCtrlTemplatesForm(TFpCtrlDriver &driver, QWidget *parent) : TFormBase<QDialog>(parent), driver_(driver)
{
    setWindowTitle(QStringLiteral("Download Template"));
    setObjectName(QStringLiteral("TOV8KSForm"));
    auto *grid = new QGridLayout(this);
    ComboBox1 = new QComboBox(this);
    Edit1 = new QLineEdit(QStringLiteral("000002"), this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Button1 = new QPushButton(QStringLiteral("Download"), this);
    Button2 = new QPushButton(QStringLiteral("Download All"), this);
    Button3 = new QPushButton(QStringLiteral("View Users"), this);
    Button4 = new QPushButton(QStringLiteral("Clear"), this);
    Button5 = new QPushButton(QStringLiteral("Close"), this);
    DelMT_Btn = new QPushButton(QStringLiteral("X"), this);
    DelMT_Btn->hide();
    Memo1 = new QPlainTextEdit(this);
    Memo1->setReadOnly(true);
    grid->addWidget(new QLabel(QStringLiteral("Download from Controller:"), this), 0, 0);
    grid->addWidget(ComboBox1, 0, 1);
    grid->addWidget(Button2, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Card Number:"), this), 1, 0);
    grid->addWidget(Edit1, 1, 1);
    grid->addWidget(Button1, 1, 2);
    grid->addWidget(DelMT_Btn, 1, 3);
    grid->addWidget(Memo1, 2, 0, 1, 4);
    grid->addWidget(Button3, 3, 0);
    grid->addWidget(Button4, 3, 1);
    grid->addWidget(Button5, 3, 2);
    // Lines the driver already holds are replayed before the signals are connected, so a window
    // opened midway shows the earlier progress first and then follows the new lines.
    for (const QString &l : driver_.Memo) Memo1->appendPlainText(l);
    connect(&driver_, &TFpCtrlDriver::MemoLine, Memo1, &QPlainTextEdit::appendPlainText);
    connect(&driver_, &TFpCtrlDriver::MemoCleared, Memo1, &QPlainTextEdit::clear);
    connect(Button1, &QPushButton::clicked, this, &TFpCtrlTemplatesForm::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TFpCtrlTemplatesForm::Button2Click);
    connect(Button3, &QPushButton::clicked, this, [this] {
        // The list goes to this window's memo and not into driver_.Memo, so a window opened later
        // does not replay it.
        for (const QString &l : driver_.Ctrl.IdListLines()) Memo1->appendPlainText(l);
    });
    // Asks the driver to clear; in this form Memo1 is emptied through the MemoCleared signal
    // connected above.
    connect(Button4, &QPushButton::clicked, this, [this] { driver_.ClearMemo(); });
    connect(Button5, &QPushButton::clicked, this, [this] {
        // A read in hand goes on behind the closed window and closes its link at its end.
        if (!driver_.Ctrl.Link.Busy()) driver_.Ctrl.Link.Close();
        close();
    });
    connect(DelMT_Btn, &QPushButton::clicked, this, &TFpCtrlTemplatesForm::DelMT_BtnClick);
}

void TFpCtrlTemplatesForm::FormShow()
{
    ComboBox1->clear();
    // Items are added in the order of Masters(), so a combo index is also an index into that list.
    // Sorting or filtering the combo would make the download handlers pick the wrong master.
    for (const TFpCtrlMaster &m : driver_.Ctrl.Masters()) ComboBox1->addItem(m.Tag);
    if (driver_.Ctrl.NoMaster()) {
        Memo1->appendPlainText(QStringLiteral("Master OV8KS Unit is not defined."));
        DText(999, QStringLiteral("Master OV8KS not defined: ") + IniCfg.OV8KS.Master);
        // Without a master neither download has a target. Viewing the stored users stays possible,
        // and the remove button keeps the hidden state the constructor gave it.
        Button1->setEnabled(false);
        Button2->setEnabled(false);
        return;
    }
    ComboBox1->setCurrentIndex(0);
    if (OV8KSAllowDelMTemplateOn) DelMT_Btn->show();
}

// Reads the card number field: a whole number from 0 to 999999 is accepted and written back in six
// digits, so " 123 " becomes "000123". Anything else, such as 1000000 or an empty field, puts the
// focus on the field and leaves out untouched.
bool TFpCtrlTemplatesForm::card(QString &out)
{
    bool ok = false;
    const int id = Edit1->text().trimmed().toInt(&ok);
    if (!ok || id < 0 || id > 999999) {
        Edit1->setFocus();
        return false;
    }
    out = QString::asprintf("%6.6d", id);
    Edit1->setText(out);
    return true;
}

void TFpCtrlTemplatesForm::Button1Click()
{
    try {
        QString c;
        const int i = ComboBox1->currentIndex();
        if (!card(c) || i < 0 || i >= driver_.Ctrl.Masters().size()) return;
        // A copy, also captured by value below, so the job keeps its address and unit whatever
        // happens to the list or the selection before its turn comes.
        const TFpCtrlMaster m = driver_.Ctrl.Masters()[i];
        DText(10, QStringLiteral("One.Combo.IP = ") + m.Address + QStringLiteral("  U=") + QString::number(m.Unit));
        if (!station_role::clientStation()) {
            // The text names the job and Line gives it its turn. Only the controller object is
            // captured by reference, so it has to outlive the job.
            work_.RunApart(Line, QStringLiteral("template ") + c + QStringLiteral(" of ") + m.Tag,
                            [&ctrl = driver_.Ctrl, c, m] { ctrl.OnOwnLink([&] { return ctrl.DownloadOneTemplate(c, m.Address, m.Unit); }); }, TWindowRun::FromEventLoop);
            return;
        }
        if (!ScanningOn) ScanningOn = true;
        // An unset QueueJob counts as a failure to queue. "2N" is the job code for one user and
        // goes with the card number; Button2Click sends "2U" with none.
        if (QueueJob && QueueJob(m.Tag, QStringLiteral("2N"), m.Address, c, m.Unit)) {
            Memo1->appendPlainText(QStringLiteral("<Download ") + c + QStringLiteral("> is queued."));
            DText(10, QStringLiteral("Q: Download ") + c + QStringLiteral(" to ") + m.Tag);
        } else {
            Memo1->appendPlainText(QStringLiteral("<Download ") + c + QStringLiteral("> failed to queue."));
        }
    } catch (const std::exception &e) {
        // Stopped here because an exception must not leave a slot and pass through Qt's event
        // loop.
        DText(999, QStringLiteral("<8KS.Btn1>") + QString::fromUtf8(e.what()));
    }
}

void TFpCtrlTemplatesForm::Button2Click()
{
    try {
        const int i = ComboBox1->currentIndex();
        if (i < 0 || i >= driver_.Ctrl.Masters().size()) return;
        const TFpCtrlMaster m = driver_.Ctrl.Masters()[i];
        if (!station_role::clientStation()) {
            // The card file is backed up before the job is started, and a failed backup cancels
            // the download, so a full read does not begin without a copy of the old list.
            if (!driver_.Ctrl.Store.BackupCardFile(QDateTime::currentDateTime())) {
                Memo1->appendPlainText(QStringLiteral("Failed to back up OV8KS.Dat."));
                return;
            }
            work_.RunApart(Line, QStringLiteral("templates of ") + m.Tag,
                            [&ctrl = driver_.Ctrl, m] { ctrl.OnOwnLink([&] { return ctrl.DownloadAllTemplates(m.Address, m.Unit); }); }, TWindowRun::FromEventLoop);
            return;
        }
        if (!ScanningOn) ScanningOn = true;
        DText(10, QStringLiteral("All.Combo.IP = ") + m.Address + QStringLiteral("  U=") + QString::number(m.Unit));
        // The card argument stays empty because this job covers all users of the master.
        if (QueueJob && QueueJob(m.Tag, QStringLiteral("2U"), m.Address, QString(), m.Unit)) {
            Memo1->appendPlainText(QStringLiteral("<Download All> is queued."));
            DText(10, QStringLiteral("Q: Download All"));
        } else {
            Memo1->appendPlainText(QStringLiteral("<Download All> failed to queue."));
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<8KS.Btn2>") + QString::fromUtf8(e.what()));
    }
}

void TFpCtrlTemplatesForm::DelMT_BtnClick()
{
    QString c;
    if (!card(c)) return;
    // The question is asked only when Confirm is set; without it the removal goes ahead directly.
    // A "no" leaves the store as it is and writes nothing to the memo.
    if (Confirm && !Confirm(QStringLiteral("Remove ID ") + c + QStringLiteral(" from DB, confirm ?"))) return;
    Memo1->appendPlainText(driver_.Ctrl.RemoveMasterTemplate(c) ? c + QStringLiteral(" removed.") : c + QStringLiteral(" not found."));
}
