/*
 * Lets the operator pick a terminal by tag name and runs its recovery as a job. FormCreate fills
 * the list from rdrmain, the selected name flows into Edit1, and Button1Click hands that name to
 * work_, which runs recover. There the name is resolved to an address, the terminal's turn is
 * taken, the connection is made current and RecoverTemplates does the reading, in that order.
 * Progress and results go to Memo1, exceptions to the log.
 */
#include "devices/fpterm/forms/FpRecoverForm.h"

#include "comm/forms/WindowLineJob.h"
#include "comm/trans/ReaderDevice.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "devices/fpterm/FpTerminals.h"
#include "platform/QueryFields.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

TF8RecoverForm::TF8RecoverForm(TFpTerminals &terms, StationDb &db, QWidget *parent)
    : TFormBase<QDialog>(parent), terms_(terms), db_(db)
{
    setWindowTitle(QStringLiteral("F8 Recover"));
    setObjectName(QStringLiteral("TF8RecoverForm"));
    auto *grid = new QGridLayout(this);
    ListBox1 = new QListWidget(this);
    Edit1 = new QLineEdit(this);
    Edit1->setReadOnly(true);
    Button1 = new QPushButton(QStringLiteral("Recover"), this);
    Button2 = new QPushButton(QStringLiteral("Clear"), this);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setReadOnly(true);
    grid->addWidget(ListBox1, 0, 0, 3, 1);
    grid->addWidget(Edit1, 0, 1);
    grid->addWidget(Button1, 1, 1);
    grid->addWidget(Button2, 2, 1);
    grid->addWidget(Memo1, 3, 0, 1, 2);
    // Connected before FormCreate fills the list, so selecting the first row there already puts
    // its name into Edit1. As Edit1 is read-only, the list is the operator's only way to set it.
    connect(ListBox1, &QListWidget::currentTextChanged, Edit1, &QLineEdit::setText);
    connect(Button1, &QPushButton::clicked, this, &TF8RecoverForm::Button1Click);
    connect(Button2, &QPushButton::clicked, Memo1, &QPlainTextEdit::clear);
}

void TF8RecoverForm::FormCreate()
{
    // Emptied first so that a second call does not list the terminals twice.
    ListBox1->clear();
    TQuery q(db_.Query1.DatabaseName);
    if (db_.RunSQL(q, QStringLiteral("select tag_name from rdrmain order by tag_name"), true))
        for (; !q.Eof(); q.Next()) ListBox1->addItem(query_fields::trimmedField(q, QStringLiteral("tag_name")));
    if (ListBox1->count() > 0) ListBox1->setCurrentRow(0);
}

void TF8RecoverForm::Button1Click()
{
    const QString tag = Edit1->text().trimmed();
    if (tag.isEmpty()) return;
    // The tag is captured by value because the job may start later, when another row may be
    // selected.
    work_.Run(Line, QStringLiteral("recovery of ") + tag, [this, tag] { recover(tag); });
}

void TF8RecoverForm::recover(const QString &tag)
{
    try {
        TQuery q(db_.Query1.DatabaseName);
        // The row is read afresh when the job runs; if the terminal is no longer in rdrmain, the
        // job ends without a message.
        if (!db_.RunSQL(q, QStringLiteral("select * from rdrmain where tag_name=:t"), {{QStringLiteral("t"), tag}}, true))
            return;
        const TAddressedDevice device = ReaderRowDevice(q, tag, 0);
        const int point = device.Unit;
        const QString &spare3 = device.Address;
        QString address, why;
        int port = 4370;
        bool connected = false;
        if (!ParseFpAddress(spare3, IPByDomainName, address, port, &why)) {
            Memo1->appendPlainText(QStringLiteral("No such IP address defined: ") + spare3);
            return;
        }
        // The recovery is the operator's command: a log read under way on the terminal ends
        // first, and the next waits for the recovery.
        const auto turn = terms_.CommandTurn(address, port);
        // The turn is a local of the try block, so it is held through this switch and the whole of
        // RecoverTemplates, and is released on every way out, exceptions included.
        if (!terms_.SwitchToCurrentF8(QString(), address, port, connected)) {
            Memo1->appendPlainText(QStringLiteral("No such IP address defined: ") + spare3);
            return;
        }
        if (spare3.contains(QLatin1Char(':'))) DText(10, QStringLiteral("Rec.A=") + address + QStringLiteral(" P=") + QString::number(port));
        Memo1->appendPlainText(QStringLiteral("Connecting to ") + address);
        Memo1->appendPlainText(QStringLiteral("Recover from ") + tag + QStringLiteral(" (") + address + QStringLiteral("):"));
        QStringList lines;
        // The result lines are gathered first and shown together once the call returns, so the
        // memo gains none of them while the terminal is being read.
        terms_.RecoverTemplates(tag, point, lines);
        for (const QString &l : lines) Memo1->appendPlainText(l);
    } catch (const std::exception &e) {
        // An exception ends here and does not reach the job runner; lines already in the memo
        // stay.
        DText(999, QStringLiteral("<F8Rec>") + QString::fromUtf8(e.what()));
    }
}
