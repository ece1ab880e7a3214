/*
 * Displays communication traffic in two panes and two status lines. Text reaches the panes in two
 * ways: Refresh replaces both with the log's whole content, while AddInOutData appends a single
 * exchange to one of them. The Show I/O button gates both the log and the appending. A factory
 * hook creates the window, and the log must outlive it because the destructor still uses the log.
 */
#include "comm/forms/CommViewForm.h"

#include "comm/wire/CommTrafficLog.h"
#include "comm/wire/CommViewText.h"
#include "comm/wire/OVRACommDrv.h"

#include <QApplication>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TCommViewForm::TCommViewForm(TCommTrafficLog *log, QWidget *parent)
    : QWidget(parent), log_(log), in_(new QPlainTextEdit(this)), out_(new QPlainTextEdit(this)),
      clear_(new QPushButton(QStringLiteral("Clear"), this)), close_(new QPushButton(QStringLiteral("Close"), this)),
      showIO_(new QPushButton(QStringLiteral("Show I/O"), this)), status1_(new QLineEdit(this)), status2_(new QLineEdit(this))
{
    setWindowTitle(QStringLiteral("CommView"));
    in_->setReadOnly(true);
    out_->setReadOnly(true);
    showIO_->setCheckable(true);
    auto *panes = new QHBoxLayout;
    auto *inBox = new QVBoxLayout;
    inBox->addWidget(new QLabel(QStringLiteral("IN"), this));
    inBox->addWidget(in_);
    auto *outBox = new QVBoxLayout;
    outBox->addWidget(new QLabel(QStringLiteral("OUT"), this));
    outBox->addWidget(out_);
    panes->addLayout(inBox);
    panes->addLayout(outBox);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(showIO_);
    buttons->addStretch();
    buttons->addWidget(clear_);
    buttons->addWidget(close_);
    auto *top = new QVBoxLayout(this);
    top->addLayout(panes);
    top->addWidget(status1_);
    top->addWidget(status2_);
    top->addLayout(buttons);

    connect(clear_, &QPushButton::clicked, this, [this]() {
        if (log_) log_->Clear();
        Refresh();
    });
    // Closing only hides the window, so it stays connected to the log and can be shown again.
    connect(close_, &QPushButton::clicked, this, &QWidget::hide);
    connect(showIO_, &QPushButton::toggled, this, [this](bool on) {
        if (log_) log_->SetEnabled(on);
    });
    if (log_)
        log_->changed = [this]() {
            // A hidden window skips the cost of rebuilding both panes on each log change.
            if (isVisible()) Refresh();
        };
}

QWidget *CommViewForm = nullptr;

void InstallCommForms()
{
    MakeTrafficWindow = [](TCommTrafficLog *log) -> QObject * {
        // Widgets need a QApplication; under a plain QCoreApplication, or with no application
        // object, the cast gives null and no window is made.
        if (!qobject_cast<QApplication *>(QCoreApplication::instance())) return nullptr;
        auto *view = new TCommViewForm(log);
        CommViewForm = view;
        return view;
    };
}

TCommViewForm::~TCommViewForm()
{
    // A newer view may have taken over the pointer; destroying the older one must leave it alone.
    if (CommViewForm == this) CommViewForm = nullptr;
    if (log_) {
        log_->changed = nullptr;
        log_->SetEnabled(false);
    }
}

void TCommViewForm::Refresh()
{
    if (!log_) return;
    in_->setPlainText(TCommTrafficLog::Printable(log_->In()));
    out_->setPlainText(TCommTrafficLog::Printable(log_->Out()));
}

void TCommViewForm::AddInOutData(const QByteArray &data, const QString &direction)
{
    if (!showIO_->isChecked()) return;
    QPlainTextEdit *memo = direction == QLatin1String("IN") ? in_ : out_;
    // Insertion happens at the cursor, which the user may have moved by clicking in the pane, so
    // it goes to the end first.
    memo->moveCursor(QTextCursor::End);
    memo->insertPlainText(InOutText(data));
}

void TCommViewForm::Update_RI_SF_Status(const QString &command, const QString &reply)
{
    // Edit 1 selects the first status line; any other value selects the second.
    const TRISFStatus s = RISFStatusText(command, reply);
    (s.Edit == 1 ? status1_ : status2_)->setText(s.Text);
}
