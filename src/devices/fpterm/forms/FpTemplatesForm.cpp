/*
 * Each showing turns the settings into a choice of master terminals, and each download click reads
 * the chosen one into the driver's store. FormShow fills masters_ and ComboBox1 in step, so the
 * combo index finds the record. takeMaster then splits that record into address and port, and sets
 * MachineNo and CurCtrlType on the terminals object shared through the driver. From there a client
 * station hands the job to QueueJob, while other stations run it through work_. Lines come back
 * through the driver's MemoLine signal.
 */
#include "devices/fpterm/forms/FpTemplatesForm.h"

#include "comm/forms/WindowLineJob.h"
#include "comm/trans/ReaderDevice.h"
#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "core/StationLinkService.h"
#include "core/StationRole.h"
#include "core/StationServices.h"
#include "core/TypedServices.h"
#include "devices/fpterm/FpTermInstall.h"
#include "platform/MessageBox.h"
#include "platform/QueryFields.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

TFpTemplatesForm::TFpTemplatesForm(TFpTermDriver &driver, StationDb &db, QWidget *parent)
    : TFormBase<QDialog>(parent), driver_(driver), db_(db)
{
    setWindowTitle(QStringLiteral("Templates"));
    setObjectName(QStringLiteral("TZKF7Form"));
    auto *grid = new QGridLayout(this);
    Label1 = new QLabel(QStringLiteral("Download from Controller:"), this);
    if (IniCfg.ZKFP.Alg10) Label1->setText(Label1->text() + QStringLiteral(" (Alg 10)"));
    ComboBox1 = new QComboBox(this);
    Edit3 = new QLineEdit(this);
    Edit3->setReadOnly(true);
    Edit2 = new QLineEdit(this);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Button1 = new QPushButton(QStringLiteral("Download All"), this);
    Button13 = new QPushButton(QStringLiteral("Download"), this);
    Button14 = new QPushButton(QStringLiteral("View Users"), this);
    Button15 = new QPushButton(QStringLiteral("Clear"), this);
    Button2 = new QPushButton(QStringLiteral("Close"), this);
    DelMT_Btn = new QPushButton(QStringLiteral("X"), this);
    DelMT_Btn->hide();
    Memo3 = new QPlainTextEdit(this);
    Memo3->setReadOnly(true);
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(ComboBox1, 0, 1);
    grid->addWidget(Edit3, 0, 2);
    grid->addWidget(Button1, 1, 0);
    grid->addWidget(Edit2, 1, 1);
    grid->addWidget(Button13, 1, 2);
    grid->addWidget(DelMT_Btn, 1, 3);
    grid->addWidget(Memo3, 2, 0, 1, 4);
    grid->addWidget(Button14, 3, 0);
    grid->addWidget(Button15, 3, 1);
    grid->addWidget(Button2, 3, 2);
    // Lines the driver gathered before this dialog was built are copied first; the signals
    // connected next bring only lines that come later.
    for (const QString &l : driver_.Memo) Memo3->appendPlainText(l);
    connect(&driver_, &TFpTermDriver::MemoLine, Memo3, &QPlainTextEdit::appendPlainText);
    connect(&driver_, &TFpTermDriver::MemoCleared, Memo3, &QPlainTextEdit::clear);
    connect(Button1, &QPushButton::clicked, this, &TFpTemplatesForm::Button1Click);
    connect(Button13, &QPushButton::clicked, this, &TFpTemplatesForm::Button13Click);
    connect(Button14, &QPushButton::clicked, this, &TFpTemplatesForm::Button14Click);
    connect(Button15, &QPushButton::clicked, this, [this] { driver_.ClearMemo(); });
    connect(Button2, &QPushButton::clicked, this, &QDialog::close);
    connect(DelMT_Btn, &QPushButton::clicked, this, &TFpTemplatesForm::DelMT_BtnClick);
}

void TFpTemplatesForm::FormShow()
{
    try {
        ComboBox1->clear();
        masters_.clear();
        // The old lines are kept only when NetEdition is on and the USB scanner is off. Clearing
        // has to come this early, since later steps of this method may add lines of their own.
        if (!(NetEdition && !IniCfg.ZKFP.USBScanner)) driver_.ClearMemo();
        TQuery q(db_.Query1.DatabaseName);
        // Adds a tag only when its rdrmain row has one of the two accepted controller types;
        // otherwise both lists stay as they were and the answer is false. It fills masters_ and
        // the combo in the same order, which selectedMaster relies on.
        auto add = [&](const QString &tag) {
            if (!db_.RunSQL(q, QStringLiteral("select * from rdrmain where tag_name=:t and (controller_type='YBF7' or controller_type='YBF18')"),
                            {{QStringLiteral("t"), tag}}, true))
                return false;
            const TAddressedDevice device = ReaderRowDevice(q, tag, 0);
            // The unit takes the first four characters, padded with blanks, and the address
            // follows: unit 7 at "panel:4371" becomes "   7panel:4371". takeMaster cuts at the
            // same place, so the two must change together.
            masters_ << Master{tag, QStringLiteral("%1").arg(device.Unit, 4) + device.Address, device.Model};
            ComboBox1->addItem(tag);
            return true;
        };
        const QString masterF8 = IniCfg.ZKFP.MasterF8.trimmed();
        if (!masterF8.isEmpty() && add(masterF8)) Edit3->setText(masterF8);
        // With a list of masters the combo takes the place of the read-only name. MasterF8, when
        // it was accepted, is already the first entry and so is the one preselected below.
        if (!driver_.Terms.MasterList.isEmpty()) {
            for (const QString &tag : driver_.Terms.MasterList)
                if (!tag.trimmed().isEmpty()) add(tag.trimmed());
            Edit3->hide();
            ComboBox1->show();
        }
        if (!masters_.isEmpty()) ComboBox1->setCurrentIndex(0);
        // The scanner alone is reason enough to go on without a master. While it is in use both
        // download buttons stay off, even if masters were found.
        if (!masters_.isEmpty() || IniCfg.ZKFP.USBScanner) {
            if (ZKFPAllowDelMTemplateOn) {
                Edit2->setMinimumWidth(65);
                DelMT_Btn->show();
            }
            if (IniCfg.ZKFP.USBScanner) {
                Label1->setText(QStringLiteral("Templates from ZK USB Scanner"));
                Button1->setEnabled(false);
                Button13->setEnabled(false);
                // The scanner's templates come in now: here on a single station, through the
                // server for a client (a server does nothing here).
                if (StdEdition) driver_.Terms.HandleZKSCanTemplates(QString());
                else if (IStationLink *link = station_role::clientStation() ? Service<IStationLink>() : nullptr)
                    link->SendToServer(QStringLiteral("8Z"), QString());
            }
        } else {
            driver_.Terms.InsertLine(QStringLiteral("Master F8 Unit is not defined."));
            DText(999, QStringLiteral("Master F8 not defined: ") + masterF8);
            Button1->setEnabled(false);
            Button13->setEnabled(false);
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<ZKF.FSh>") + QString::fromUtf8(e.what()));
    }
}

bool TFpTemplatesForm::selectedMaster(Master &m) const
{
    // An empty combo gives index -1. On false the caller's record is left untouched, so it must
    // not be used.
    const int i = ComboBox1->currentIndex();
    if (i < 0 || i >= masters_.size()) return false;
    m = masters_[i];
    return true;
}

// The selected master's address (and port, 4370 unless the address names one), its
// machine number and type made the terminals' current ones.
QString TFpTemplatesForm::takeMaster(const Master &m, int &port)
{
    TFpTerminals &t = driver_.Terms;
    // From "   7panel:4371" this takes "panel:4371", then unit 7 and port 4371. The returned
    // address still carries its ":4371" part. Without IPByDomainName at most 30 characters of the
    // address are taken.
    const QString address = (IPByDomainName ? m.Entry.mid(4) : m.Entry.mid(4, 30)).trimmed();
    // Set before any read starts or any job is queued: queueJob takes the unit number from here,
    // not from the record.
    t.MachineNo = m.Entry.left(4).trimmed().toInt();
    t.CurCtrlType = m.Type.left(12).trimmed();
    port = 4370;
    if (address.contains(QLatin1Char(':'))) port = address.section(QLatin1Char(':'), 1).left(5).toInt();
    return address;
}

// On a client the server runs the read: the job goes to the command queue, and the memo says
// "queued" only when the queue took it.
void TFpTemplatesForm::queueJob(const Master &m, const QString &code, const QString &address, const QString &card,
                                const QString &what)
{
    ScanningOn = true;
    TFpTerminals &t = driver_.Terms;
    // Calling an empty std::function throws, so it is tested first. An unset queue and one that
    // refuses the job end in the same message.
    if (!QueueJob || !QueueJob(m.Tag, code, address, card, t.MachineNo)) {
        t.InsertLine(QStringLiteral("<") + what + QStringLiteral("> is not queued: no command queue."));
        return;
    }
    t.InsertLine(QStringLiteral("<") + what + QStringLiteral("> is queued."));
    DText(10, QStringLiteral("Q: ") + what);
}

void TFpTemplatesForm::Button1Click()
{
    Master m;
    if (!selectedMaster(m)) return;
    TFpTerminals &t = driver_.Terms;
    int port = 0;
    const QString address = takeMaster(m, port);
    if (!station_role::clientStation()) {
        // The card file is copied before the full read begins, and without that copy nothing is
        // read. A client skips this step, as it only queues the job.
        if (!t.Store.BackupCardFile(QDateTime::currentDateTime())) {
            t.InsertLine(QStringLiteral("Backup of the card file failed; nothing read."));
            return;
        }
        // Address and port are captured by value, because the job may run after this method has
        // returned. The terminals are captured by reference, so the driver must outlive the job.
        work_.RunApart(Line, QStringLiteral("templates of ") + m.Tag, [&t, address, port] { t.UploadAll(address, port); });
    } else {
        queueJob(m, QStringLiteral("8U"), address, QString(), QStringLiteral("Download All"));
    }
}

void TFpTemplatesForm::Button13Click()
{
    bool ok = false;
    // Blank text, letters and numbers outside 0 to 999999 only move the focus back to the field. "
    // 42 " passes and becomes "000042", which is written back even when no master is selected.
    const int n = Edit2->text().trimmed().toInt(&ok);
    if (!ok || n < 0 || n > 999999) {
        Edit2->setFocus();
        return;
    }
    const QString card = QString::asprintf("%6.6d", n);
    Edit2->setText(card);
    Master m;
    if (!selectedMaster(m)) return;
    TFpTerminals &t = driver_.Terms;
    int port = 0;
    const QString address = takeMaster(m, port);
    if (!station_role::clientStation()) {
        work_.RunApart(Line, QStringLiteral("template ") + card + QStringLiteral(" of ") + m.Tag,
                       [&t, address, port, card] { t.UploadOne(address, port, card); });
    } else {
        queueJob(m, QStringLiteral("8N"), address, card, QStringLiteral("Download ") + card);
    }
}

void TFpTemplatesForm::Button14Click()
{
    try {
        driver_.ClearMemo();
        for (const QString &l : FpUserListLines(driver_.Terms.Store)) driver_.Terms.InsertLine(l);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<ZK.VUsr>") + QString::fromUtf8(e.what()));
    }
}

void TFpTemplatesForm::DelMT_BtnClick()
{
    try {
        const QString card = Edit2->text().trimmed();
        if (card.isEmpty()) return;
        if (!MsgBox::Ask(QStringLiteral("Confirmation"), QStringLiteral("Remove ID ") + card + QStringLiteral(" from DB, confirm ?"),
                         MsgBox::AccelYesNoButtons(), MsgBox::NoByDefault))
            return;
        // Fetched before the removal so that the log line can still hold the stored data. A card
        // without data ends here, with nothing logged or removed.
        const QString data = driver_.Terms.Store.GetZKList(card);
        if (data.isEmpty()) return;
        DText(999, QStringLiteral("Remove F8.ID: ") + card + QLatin1Char(',') + data + QStringLiteral(",0"));
        if (!driver_.Terms.Store.RemoveFromF8CardList(card)) driver_.Terms.InsertLine(QStringLiteral("Failed to remove ") + card);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<F8.DelMT>") + QString::fromUtf8(e.what()));
    }
}
