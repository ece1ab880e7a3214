#include "core/forms/InfoForms.h"

#include "core/Globals.h"
#include "core/LocalText.h"
#include "core/SystemInfo.h"
#include "platform/Paths.h"

#include <QEvent>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// The picture the about box shows when the program folder has no logo file of its own: a
// door in its frame with a card held to the reader beside it.
QPixmap builtInLogo()
{
    QPixmap pm(64, 64);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1f, 0x4e, 0x8c));
    p.drawRoundedRect(QRectF(1, 1, 62, 62), 10, 10);
    // The door, ajar, with its handle.
    p.setBrush(QColor(0xf2, 0xf2, 0xf2));
    p.drawRect(QRectF(12, 12, 24, 42));
    p.setBrush(QColor(0xc8, 0x8a, 0x2e));
    QPainterPath leaf;
    leaf.moveTo(12, 12);
    leaf.lineTo(30, 16);
    leaf.lineTo(30, 50);
    leaf.lineTo(12, 54);
    leaf.closeSubpath();
    p.drawPath(leaf);
    p.setBrush(QColor(0x33, 0x33, 0x33));
    p.drawEllipse(QPointF(26, 34), 2, 2);
    // The reader beside the door, its lamp lit, and the card held to it.
    p.setBrush(QColor(0x22, 0x22, 0x22));
    p.drawRoundedRect(QRectF(42, 24, 10, 16), 2, 2);
    p.setBrush(QColor(0x3c, 0xd0, 0x4f));
    p.drawEllipse(QPointF(47, 28), 2, 2);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(40, 42, 16, 11), 2, 2);
    p.setBrush(QColor(0x1f, 0x4e, 0x8c));
    p.drawRect(QRectF(42, 45, 8, 2));
    return pm;
}

QLineEdit *readOnlyBox(QWidget *parent)
{
    auto *e = new QLineEdit(parent);
    e->setReadOnly(true);
    return e;
}
}

TSysInfoForm::TSysInfoForm(StationDb &db, QWidget *parent) : TFormBase(parent), db_(db)
{
    setWindowTitle(InIntern(49, QStringLiteral("System Information")));
    DirEdit = readOnlyBox(this);
    FreeEdit = readOnlyBox(this);
    TotalEdit = readOnlyBox(this);
    TransEdit = readOnlyBox(this);
    CardsEdit = readOnlyBox(this);
    for (QLineEdit *e : {FreeEdit, TotalEdit, TransEdit, CardsEdit}) e->setAlignment(Qt::AlignRight);
    auto *g = new QGridLayout(this);
    const QString kb = InIntern(381, QStringLiteral("K Bytes")), rec = InIntern(382, QStringLiteral("Records"));
    g->addWidget(new QLabel(InIntern(377, QStringLiteral("Current Directory:")), this), 0, 0);
    g->addWidget(DirEdit, 0, 1, 1, 2);
    const struct { QString label; QLineEdit *box; QString unit; } rows[] = {
        {InIntern(378, QStringLiteral("Free Disk Space:")), FreeEdit, kb},
        {InIntern(379, QStringLiteral("Total Disk Space:")), TotalEdit, kb},
        {InIntern(380, QStringLiteral("Transactions")), TransEdit, rec},
        {InIntern(23, QStringLiteral("Cards")), CardsEdit, rec}};
    int r = 1;
    for (const auto &row : rows) {
        g->addWidget(new QLabel(row.label, this), r, 0);
        g->addWidget(row.box, r, 1);
        g->addWidget(new QLabel(row.unit, this), r++, 2);
    }
    auto *close = new QPushButton(InIntern(41, QStringLiteral("&Close")), this);
    g->addWidget(close, r, 2);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

void TSysInfoForm::FormShow()
{
    const TSysInfoTexts t = ReadSysInfo(db_);
    DirEdit->setText(t.CurrentDirectory);
    FreeEdit->setText(t.FreeDiskK);
    TotalEdit->setText(t.TotalDiskK);
    TransEdit->setText(t.Transactions);
    CardsEdit->setText(t.Cards);
}

TAboutBox::TAboutBox(const QString &company, std::function<void(const QString &)> openLog, QWidget *parent)
    : QDialog(parent), openLog_(std::move(openLog))
{
    ProgramIcon = new QLabel(this);
    ProgramIcon->setPixmap(builtInLogo());
    ProgramIcon->setAlignment(Qt::AlignCenter);
    ProgramIcon->setMinimumSize(64, 64);
    if (const QString logo = StationLogoFile(); !logo.isEmpty()) {
        QPixmap pm(logo);
        if (!pm.isNull()) ProgramIcon->setPixmap(pm);
    }
    ProgramIcon->installEventFilter(this);
    const TAboutTexts t = AboutTexts(EditionName, QLatin1String(StationVersion), company);
    setWindowTitle(t.Caption);
    ProductName = new QLabel(t.Title, this);
    Version = new QLabel(t.Version, this);
    Owner = new QLabel(t.Owner, this);
    OKButton = new QPushButton(IntlMode ? GetIText(54) : QStringLiteral("OK"), this);
    auto *l = new QVBoxLayout(this);
    l->addWidget(ProgramIcon);
    l->addWidget(ProductName);
    l->addWidget(Version);
    l->addWidget(Owner);
    l->addWidget(OKButton);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

bool TAboutBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ProgramIcon && event->type() == QEvent::MouseButtonRelease && openLog_) {
        openLog_(AboutLogFile());
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

TdatabaseForm::TdatabaseForm(const std::function<bool(int)> &hasRight, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(InIntern(3, QStringLiteral("DataBase")));
    auto right = [&](int n) { return hasRight && hasRight(n); };
    CardBtn = new QPushButton(InIntern(23, QStringLiteral("Card &Holders")), this);
    ReaderBtn = new QPushButton(InIntern(22, QStringLiteral("&Readers")), this);
    SensorBtn = new QPushButton(InIntern(42, QStringLiteral("&Sensors")), this);
    OutputBtn = new QPushButton(InIntern(43, QStringLiteral("&Output")), this);
    CloseBtn = new QPushButton(InIntern(35, QStringLiteral("&Close")), this);
    CardBtn->setEnabled(right(8));
    ReaderBtn->setEnabled(right(9));
    SensorBtn->setEnabled(right(23));
    OutputBtn->setEnabled(right(24));
    auto *l = new QVBoxLayout(this);
    int tag = 0;
    for (QPushButton *b : {CardBtn, ReaderBtn, SensorBtn, OutputBtn}) {
        l->addWidget(b);
        connect(b, &QPushButton::clicked, this, [this, t = ++tag] {
            Tag = t;
            accept();
        });
    }
    l->addWidget(CloseBtn);
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::reject);
}

Thelpselform::Thelpselform(const std::function<bool(int)> &hasRight, std::function<void()> showAbout, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(InIntern(4, QStringLiteral("Help")));
    ContentsBtn = new QPushButton(InIntern(50, QStringLiteral("&Contents")), this);
    AboutBtn = new QPushButton(InIntern(52, QStringLiteral("&About ...")), this);
    CloseBtn = new QPushButton(InIntern(41, QStringLiteral("&Close")), this);
    ContentsBtn->setEnabled(hasRight && hasRight(10));
    auto *l = new QVBoxLayout(this);
    l->addWidget(ContentsBtn);
    l->addWidget(AboutBtn);
    l->addWidget(CloseBtn);
    connect(ContentsBtn, &QPushButton::clicked, this, [this] {
        hide();
        Tag = 1;
        accept();
    });
    connect(AboutBtn, &QPushButton::clicked, this, [this, showAbout = std::move(showAbout)] {
        hide();
        if (showAbout) showAbout();
        accept();
    });
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::reject);
}

void ShowSysInfoForm(QWidget *parent, StationDb &db)
{
    TSysInfoForm f(db, parent);
    f.exec();
}

void ShowAboutBox(QWidget *parent, const QString &company, std::function<void(const QString &)> openLog)
{
    TAboutBox f(company, std::move(openLog), parent);
    f.exec();
}

int ShowDatabaseForm(QWidget *parent, const std::function<bool(int)> &hasRight)
{
    TdatabaseForm f(hasRight, parent);
    f.exec();
    return f.Tag;
}

int ShowHelpSelForm(QWidget *parent, const std::function<bool(int)> &hasRight, std::function<void()> showAbout)
{
    Thelpselform f(hasRight, std::move(showAbout), parent);
    f.exec();
    return f.Tag;
}
