/*
 * Looks up the single master terminal named in the settings and reads all its users, or one, into
 * the driver's store. FormShow has to run first: it fills masterEntry_, and both download handlers
 * return without a read or a job while that is empty. They cut the address out of it; a client
 * station passes address and unit to QueueJob, and other stations start the read through work_.
 * The driver's signals feed Memo3, and the handlers also write their own lines straight into it.
 */
#include "devices/fpterm/forms/JwTemplatesForm.h"

#include "comm/forms/WindowLineJob.h"
#include "comm/trans/ReaderDevice.h"
#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "core/StationRole.h"
#include "devices/fpterm/JwInstall.h"
#include "platform/QueryFields.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

TJwTemplatesForm::TJwTemplatesForm(TJwTermDriver &driver, StationDb &db, QWidget *parent)
    : TFormBase<QDialog>(parent), driver_(driver), db_(db)
{
    setWindowTitle(QStringLiteral("Download Templates"));
    setObjectName(QStringLiteral("TJWFPForm"));
    auto *grid = new QGridLayout(this);
    Edit4 = new QLineEdit(this);
    Edit4->setReadOnly(true);
    // The starting value already has the six-digit form that Button17Click gives to any accepted
    // number.
    Edit5 = new QLineEdit(QStringLiteral("000001"), this);
    Edit5->setObjectName(QStringLiteral("Edit5"));
    Button17 = new QPushButton(QStringLiteral("Download"), this);
    Button18 = new QPushButton(QStringLiteral("Download All"), this);
    Button20 = new QPushButton(QStringLiteral("View Users"), this);
    Button21 = new QPushButton(QStringLiteral("Clear"), this);
    Button19 = new QPushButton(QStringLiteral("Close"), this);
    DelMT_Btn = new QPushButton(QStringLiteral("X"), this);
    DelMT_Btn->hide();
    Memo3 = new QPlainTextEdit(this);
    Memo3->setReadOnly(true);
    grid->addWidget(new QLabel(QStringLiteral("Download from Controller:"), this), 0, 0);
    grid->addWidget(Edit4, 0, 1);
    grid->addWidget(Button18, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Card Number:"), this), 1, 0);
    grid->addWidget(Edit5, 1, 1);
    grid->addWidget(Button17, 1, 2);
    grid->addWidget(DelMT_Btn, 1, 3);
    grid->addWidget(Memo3, 2, 0, 1, 4);
    grid->addWidget(Button20, 3, 0);
    grid->addWidget(Button21, 3, 1);
    grid->addWidget(Button19, 3, 2);
    // The driver's earlier lines go in before the signals are connected, so they stand above the
    // lines that arrive while the dialog lives.
    for (const QString &l : driver_.Memo) Memo3->appendPlainText(l);
    connect(&driver_, &TJwTermDriver::MemoLine, Memo3, &QPlainTextEdit::appendPlainText);
    connect(&driver_, &TJwTermDriver::MemoCleared, Memo3, &QPlainTextEdit::clear);
    connect(Button17, &QPushButton::clicked, this, &TJwTemplatesForm::Button17Click);
    connect(Button18, &QPushButton::clicked, this, &TJwTemplatesForm::Button18Click);
    connect(Button20, &QPushButton::clicked, this, &TJwTemplatesForm::Button20Click);
    connect(Button21, &QPushButton::clicked, this, [this] { driver_.ClearMemo(); });
    connect(Button19, &QPushButton::clicked, this, &QDialog::close);
}

void TJwTemplatesForm::FormShow()
{
    try {
        // Emptied before the lookup, so a master found at an earlier showing cannot be used once
        // the setting or its row no longer fits. An exception further down leaves it empty too,
        // unless the entry was already built.
        masterEntry_.clear();
        const QString master = IniCfg.JWFP.MasterJW.trimmed();
        TQuery q(db_.Query1.DatabaseName);
        // A blank setting never reaches the database, and a row of another controller type counts
        // as no master at all.
        if (!master.isEmpty() && db_.RunSQL(q, QStringLiteral("select * from rdrmain where tag_name=:t and controller_type='JW764'"),
                                            {{QStringLiteral("t"), master}}, true)) {
            const TAddressedDevice device = ReaderRowDevice(q, master, 0);
            // Four characters of unit number, padded with blanks, then the address: unit 12 at
            // "gate:5006" becomes "  12gate:5006". Both download handlers cut at position 4.
            masterEntry_ = QStringLiteral("%1").arg(device.Unit, 4) + device.Address;
            Edit4->setText(master);
            if (ZKFPAllowDelMTemplateOn) DelMT_Btn->show();
            // Switched on explicitly, because an earlier showing without a master may have
            // switched them off.
            Button17->setEnabled(true);
            Button18->setEnabled(true);
        } else {
            Memo3->appendPlainText(QStringLiteral("Master JWFP Unit is not defined."));
            DText(999, QStringLiteral("Master JWFP not defined: ") + master);
            Button17->setEnabled(false);
            Button18->setEnabled(false);
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<JW.FSh>") + QString::fromUtf8(e.what()));
    }
}

void TJwTemplatesForm::Button18Click()
{
    try {
        if (masterEntry_.isEmpty()) return;
        // For "  12gate:5006" this is "gate:5006"; the port part stays in the address and is also
        // read from it below. Without IPByDomainName no more than 30 characters are taken.
        const QString address = (IPByDomainName ? masterEntry_.mid(4) : masterEntry_.mid(4, 30)).trimmed();
        if (!station_role::clientStation()) {
            int port = 5005;
            if (address.contains(QLatin1Char(':'))) port = address.section(QLatin1Char(':'), 1).left(5).toInt();
            // The copy comes before the full read, and a failed copy stops the download. The
            // single download makes no such copy.
            if (!driver_.Terms.Store.BackupCardFile(QDateTime::currentDateTime())) {
                Memo3->appendPlainText(QStringLiteral("Failed to back up JW.Dat."));
                return;
            }
            // The job holds the terminals by reference and the rest by value, since the locals may
            // be gone when its turn comes. It touches no widget of this dialog.
            work_.RunApart(Line, QStringLiteral("templates of the master terminal"),
                           [&terms = driver_.Terms, address, port] { terms.JW_DownloadAll(address, port); });
            return;
        }
        if (!ScanningOn) ScanningOn = true;
        // An unset queue is tested first, since calling it would throw; it gives the same message
        // as a refusal. The unit comes back out of the first four characters: "  12" gives 12.
        if (QueueJob && QueueJob(IniCfg.JWFP.MasterJW.trimmed(), QStringLiteral("HU"), address, QString(), masterEntry_.left(4).trimmed().toInt())) {
            Memo3->appendPlainText(QStringLiteral("<Download All> is queued."));
            DText(10, QStringLiteral("JW.Q: Download All"));
        } else {
            Memo3->appendPlainText(QStringLiteral("<Download All> failed to queue."));
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<JW.DAllB>") + QString::fromUtf8(e.what()));
    }
}

void TJwTemplatesForm::Button17Click()
{
    try {
        bool ok = false;
        // Anything that is not a whole number from 0 to 999999 sends the focus back and reads
        // nothing. 57 becomes "000057", the form used both for the read and for the queued job.
        const int id = Edit5->text().trimmed().toInt(&ok);
        if (!ok || id < 0 || id > 999999) {
            Edit5->setFocus();
            return;
        }
        const QString card = QString::asprintf("%6.6d", id);
        Edit5->setText(card);
        if (masterEntry_.isEmpty()) return;
        const QString address = (IPByDomainName ? masterEntry_.mid(4) : masterEntry_.mid(4, 30)).trimmed();
        if (!station_role::clientStation()) {
            int port = 5005;
            if (address.contains(QLatin1Char(':'))) port = address.section(QLatin1Char(':'), 1).left(5).toInt();
            // Unlike the full download this job writes to Memo3 when it fails, and Qt allows
            // widgets to be touched only on the GUI thread. It is started with Run, not RunApart;
            // keep that in mind before making the two alike.
            work_.Run(Line, QStringLiteral("template ") + card + QStringLiteral(" of the master terminal"),
                            [this, address, port, card] {
                                if (!driver_.Terms.JW_DownloadOne(address, port, card)) Memo3->appendPlainText(card + QStringLiteral(" - failed."));
                            });
            return;
        }
        if (!ScanningOn) ScanningOn = true;
        if (QueueJob && QueueJob(IniCfg.JWFP.MasterJW.trimmed(), QStringLiteral("HN"), address, card, masterEntry_.left(4).trimmed().toInt())) {
            Memo3->appendPlainText(QStringLiteral("<Download ") + card + QStringLiteral("> is queued."));
            DText(10, QStringLiteral("JW.Q: Download ") + card);
        } else {
            Memo3->appendPlainText(QStringLiteral("<Download ") + card + QStringLiteral("> failed to queue."));
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<DOne>") + QString::fromUtf8(e.what()));
    }
}

void TJwTemplatesForm::Button20Click()
{
    // Only the widget is emptied and filled here. The driver's own Memo does not receive the user
    // list, so a dialog built later will not show it again.
    Memo3->clear();
    for (const QString &l : driver_.Terms.UserListLines()) Memo3->appendPlainText(l);
}
