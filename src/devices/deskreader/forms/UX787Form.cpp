#include "devices/deskreader/forms/UX787Form.h"

#include "cards/DeviceFamilyLinks.h"
#include "cards/OneCardSender.h"
#include "cards/ParadoxCardHolders.h"
#include "cards/forms/CardHolderDlg.h"
#include "cards/forms/SQLCardHolderDlg.h"
#include "comm/poll/CommEngine.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/LineJobs.h"
#include "comm/wire/BusPorts.h"
#include "comm/wire/OVRACommDrv.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/Logger.h"
#include "core/PollingHold.h"
#include "core/StationDb.h"
#include "core/StationSleep.h"
#include "core/StopWaits.h"
#include "core/TypedServices.h"
#include "host/PlugContext.h"
#include "platform/MessageBox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>
#include <utility>

namespace ux787_form {
QPointer<TUX787Form> &instance()
{
    static QPointer<TUX787Form> f;
    return f;
}

template <class T> T *openDialog()
{
    for (QWidget *w : QApplication::allWidgets())
        if (auto *d = qobject_cast<T *>(w); d && d->isVisible()) return d;
    return nullptr;
}

bool selectCard(QTableWidget *grid, const QString &card)
{
    if (!grid) return false;
    for (int r = 0; r < grid->rowCount(); ++r)
        for (int c = 0; c < grid->columnCount(); ++c)
            if (grid->item(r, c) && grid->item(r, c)->text().trimmed() == card) {
                grid->setCurrentCell(r, c);
                return true;
            }
    return false;
}
// The SQL editor lists its holders in a view: the row showing the card becomes current.
bool selectCard(QTableView *grid, const QString &card)
{
    QAbstractItemModel *model = grid ? grid->model() : nullptr;
    if (!model) return false;
    for (int r = 0; r < model->rowCount(); ++r)
        for (int c = 0; c < model->columnCount(); ++c) {
            const QModelIndex at = model->index(r, c);
            if (at.data().toString().trimmed() == card) {
                grid->setCurrentIndex(at);
                return true;
            }
        }
    return false;
}
} // namespace ux787_form

TUX787Form::TUX787Form(StationDb &db, TCommStation &comm, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint), Store(&db, NetEdition, ExeDir + QStringLiteral("_MDupC_.Lst")),
      Reader(Store, IniCfg.Cards.MIFAREDupCardDB), comm_(comm)
{
    using namespace ux787_form;
    setObjectName(QStringLiteral("TUX787Form"));
    setWindowTitle(QStringLiteral("UX787 Reader"));
    auto *lay = new QVBoxLayout(this);
    lay->addWidget(new QLabel(QStringLiteral("Card Number Read:"), this));
    CardRead = new QLineEdit(this);
    CardRead->setReadOnly(true);
    CardRead->installEventFilter(this);
    lay->addWidget(CardRead);
    StatusPanel = new QLabel(this);
    StatusPanel->installEventFilter(this);
    lay->addWidget(StatusPanel);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setReadOnly(true);
    Memo1->setMaximumBlockCount(500);
    Memo1->hide();
    lay->addWidget(Memo1);
    Timer1 = new QTimer(this);
    Timer1->setInterval(200);
    Timer2 = new QTimer(this);
    Timer2->setInterval(50);
    connect(Timer1, &QTimer::timeout, this, [this] {
        if (ownLine_) Reader.Timer1Tick();
        else readOnLine();
    });
    connect(Timer2, &QTimer::timeout, this, [this] { Reader.Timer2Tick(); });

    // On a port of its own the reader has a line of its own; on the controllers' port it
    // talks through the station's driver, moved onto it for each exchange.
    if (!DeskReaderOnBusPort()) {
        ownLine_ = std::make_unique<TOVRACommDrv>();
        try {
            SetBaud(*ownLine_, IniCfg.Cards.UX787Baud);
            SetCommPort(*ownLine_, IniCfg.Cards.UX787CommPort);
            ownLine_->Open();
        } catch (const std::exception &e) {
            DText(999, QStringLiteral("<UX787.FCr>") + ExceptionText(e));
        }
    }
    TOVRACommDrv &drv = ownLine_ ? *ownLine_ : comm_.CommDrv1();
    Reader.Line.Write = [&drv](const QByteArray &f) { drv.WriteStr(f); };
    Reader.Line.RxAvailable = [&drv] { return drv.RxAvailable(); };
    Reader.Line.ReadRxByte = [&drv] { return drv.ReadRxByte(); };
    Reader.Line.Wait20 = [] { WaitServing(20); };
    // The lookup and add steps work on the card holder editor that is open, whichever kind.
    Reader.Hooks.Browsing = [] {
        if (auto *d = openDialog<TSQL_CardHolderDlg>()) return d->AddButton->isEnabled();
        auto *d = openDialog<TCardHolderDlg>();
        return d && d->AddButton->isEnabled();
    };
    Reader.Hooks.CardKnown = [&db](const QString &card) {
        TQuery q(db.Database1.DatabaseName);
        return db.RunSQL(q, QStringLiteral("select * from cards where card_number=:card"), {{QStringLiteral("card"), card}}, true);
    };
    Reader.Hooks.Locate = [](const QString &card) {
        if (auto *d = openDialog<TSQL_CardHolderDlg>()) return selectCard(d->Grid, card);
        auto *d = openDialog<TCardHolderDlg>();
        return d && selectCard(d->DBGrid1, card);
    };
    Reader.Hooks.AddNew = [](const QString &card) {
        if (auto *d = openDialog<TSQL_CardHolderDlg>()) {
            d->AddButtonClick();
            d->StaffEdit->setText(card);
            d->PinEdit->setText(QStringLiteral("0000"));
            d->CardEdit->setText(card);
            d->NameEdit->setText(QStringLiteral("Card ") + card);
        } else if (auto *p = openDialog<TCardHolderDlg>()) {
            p->AddButtonClick();
            // The new row takes what its boxes show, as typed values would be: a box filled
            // alone would leave the row without its staff number, and its save refused.
            const QString name = QStringLiteral("Card") + card;
            const std::pair<QLineEdit *, std::pair<const char *, QString>> filled[] = {
                {p->StaffEdit, {"staff_number", card}}, {p->CardEdit, {"card_number", card}}, {p->NameEdit, {"name", name}}};
            for (const auto &[box, value] : filled) {
                box->setText(value.second);
                p->Holders().FieldEdited(QString::fromLatin1(value.first), value.second);
            }
        }
    };
    Reader.Hooks.Status = [this](const QString &s) { StatusPanel->setText(s); };
    Reader.Hooks.CardRead = [this](const QString &c) { CardRead->setText(c); };
    Reader.Hooks.Trace = [this](const QString &line) {
        if (line.isEmpty()) Memo1->clear();
        else Memo1->appendPlainText(line);
    };
    Reader.Hooks.SetTimer1Enabled = [this](bool on) {
        if (on) Timer1->start();
        else Timer1->stop();
    };
    resize(260, 175);
}

TUX787Form::~TUX787Form()
{
    // On the controllers' port an exchange under way gives the port back to the bus itself.
    try {
        if (ownLine_) ownLine_->Close();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<UX787.FDe>") + ExceptionText(e));
    }
}

void TUX787Form::readOnLine()
{
    // The list's fetch or restore in hand has the reader's turns until it ends.
    if (readGiven_ || Reader.ListWorkInHand() || (Reader.Hooks.Browsing && !Reader.Hooks.Browsing())) return;
    readGiven_ = true;
    const QPointer<TUX787Form> self(this);
    // Work on a stack of its own: a window the operator opens while the read waits for the
    // reader never stands over it, and the read gives the line back on time. The window is
    // looked at after each wait (it may have gone), and the port goes back to the bus all the same.
    comm_.LineJobs().Submit(TLineJobs::LongWork(
        QStringLiteral("desk reader read"),
        [self] {
            if (!self) return false;
            return self->onReaderPort([self] {
                // The request, then its reply or the reader's time-out. A reader that sends
                // nothing at all within the first wait gives the line back: its request goes
                // again at the next turn, within the time-out it began with, so a silent
                // reader holds the controllers' line for that short wait, not for its whole
                // time-out, and polling and commands go on between two turns.
                self->Reader.Timer1Tick();
                QElapsedTimer turn;
                turn.start();
                // The station's stop ends the turn at once.
                while (self && self->Reader.Waiting() && !DeviceWaitsAborted()) {
                    if (!self->Reader.Heard() && turn.hasExpired(SilentTurnMs)) {
                        self->Reader.PutOffRequest();
                        break;
                    }
                    WaitServing(20);
                    if (self) self->Reader.Timer1Tick();
                }
            });
        },
        [self](TLineJobOutcome) {
            if (self) self->readGiven_ = false;
        }));
}

bool TUX787Form::onReaderPort(const std::function<void()> &exchange)
{
    const QPointer<TUX787Form> self(this);
    TCommStation &comm = comm_;
    TCommEngine &engine = comm.Engine();
    // Polling comes back as it was, whatever becomes of the window meanwhile.
    const TPollingHold polling(false);
    QElapsedTimer waited;
    waited.start();
    // The poll exchange under way ends first: broken off, its controller would go unpolled
    // for a whole cycle more, and a reader read again and again would starve the bus.
    while (ScanningOn && engine.CycleUnderWay() && !waited.hasExpired(LineRestWaitMs) && !DeviceWaitsAborted()) WaitServing(10);
    ScanningOn = false;
    while (!engine.AtRestOff() && !waited.hasExpired(2 * LineRestWaitMs) && !DeviceWaitsAborted()) WaitServing(10);
    if (!self || DeviceWaitsAborted()) return false;
    if (!engine.AtRestOff()) {
        DText(10, QStringLiteral("UX787: the controllers' line did not come to rest; the reader waits for its next turn"));
        return false;
    }
    try {
        UX787_TakePortBack(comm);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<UX787.Port>") + ExceptionText(e));
        try {
            UX787_LendPortToBus(comm);
        } catch (const std::exception &e2) {
            DText(999, QStringLiteral("<UX787.Port2>") + ExceptionText(e2));
        }
        return false;
    }
    // The window may go within the port's rest: the port goes back all the same.
    if (self) exchange();
    try {
        UX787_LendPortToBus(comm);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<UX787.Bus>") + ExceptionText(e));
        return false;
    }
    return true;
}

bool TUX787Form::GetDupList()
{
    if (ownLine_) return Reader.GetDupList();
    // On the controllers' port the list comes in the line's turns, after the job in hand (an
    // editor's save that asks for it) has ended: not fetched yet.
    if (!Reader.BeginListFetch()) {
        if (!Reader.ListWorkIsFetch()) {
            fetchAfter_ = true;
            DText(10, QStringLiteral("UX787: the duplicate list is fetched once the restore in hand has ended"));
        }
        return false;
    }
    listOnLine();
    return false;
}

void TUX787Form::listOnLine()
{
    const QPointer<TUX787Form> self(this);
    const QString what = Reader.ListWorkIsFetch() ? QStringLiteral("desk reader duplicate list") : QStringLiteral("desk reader duplicate list restore");
    // As a read, each step is work on a stack of its own.
    comm_.LineJobs().Submit(TLineJobs::LongWork(
        what,
        [self] {
            if (!self || !self->Reader.ListWorkInHand()) return false;
            // One step of the list: its request and reply, or a silent turn that gives the
            // line back after SilentTurnMs, the step asked again at the next turn.
            const bool reached = self->onReaderPort([self] {
                if (self) self->Reader.ListTurn(SilentTurnMs);
            });
            if (!self) return false;
            if (!reached) self->Reader.EndListWork(QStringLiteral("Not carried out, the desk reader could not be reached on the controllers' port."));
            return self->Reader.ListWorkInHand() || self->Reader.ListOk();
        },
        [self, what](TLineJobOutcome outcome) {
            if (!self) return;
            if (outcome == TLineJobOutcome::LineDown)
                self->Reader.EndListWork(QStringLiteral("Not carried out, the communication line went down: ") + what);
            if (!self->Reader.ListWorkInHand()) {
                self->listEnded();
                return;
            }
            // The controllers have their poll before the next step, as between two reads.
            QTimer::singleShot(self->Timer1->interval(), self, [self] {
                if (self) self->listOnLine();
            });
        }));
}

void TUX787Form::listEnded()
{
    const QString message = Reader.ListMessage();
    if (restoring_) {
        restoring_ = false;
        // Told once the line is free again: no box holds it.
        QTimer::singleShot(0, [message] {
            if (!message.isEmpty()) MsgBox::Inform(QString(), message);
        });
    } else if (!Reader.ListOk() && !message.isEmpty()) {
        StatusPanel->setText(message);
    }
    if (std::exchange(fetchAfter_, false) && Reader.BeginListFetch()) listOnLine();
}

void TUX787Form::restoreDupList()
{
    if (ownLine_) {
        QString message;
        Reader.RestoreDupList(&message);
        MsgBox::Inform(QString(), message);
        return;
    }
    if (Reader.ListWorkInHand()) {
        MsgBox::Inform(QString(), QStringLiteral("The duplicate list is being read from the desk reader; restore it once that has ended."));
        return;
    }
    if (!Reader.BeginListRestore()) {
        MsgBox::Inform(QString(), Reader.ListMessage());
        return;
    }
    // Each entry is a turn of its own on the controllers' line; the operator is told once the
    // last one has ended.
    restoring_ = true;
    listOnLine();
}

void TUX787Form::showEvent(QShowEvent *event)
{
    if (const QScreen *s = screen()) move(s->availableGeometry().right() - width() - 20, s->availableGeometry().top() + 20);
    Timer1->start();
    Timer2->start();
    QWidget::showEvent(event);
}

bool TUX787Form::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (watched == StatusPanel) {
            Memo1->setVisible(Memo1->isHidden());
            resize(width(), Memo1->isVisible() ? 307 : 175);
            return true;
        }
        if (watched == CardRead && MsgBox::Ask(QString(), QStringLiteral("Restore UX787 MIFARE Duplicate List from PC, Are You Sure ?"),
                                               MsgBox::AccelYesNoButtons(), MsgBox::NoByDefault)) {
            restoreDupList();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void UX787_LendPortToBus(TCommStation &comm)
{
    TOVRACommDrv &drv = comm.CommDrv1();
    drv.Close();
    SetBaud(drv, CommBaudRate);
    SetCommPort(drv, CommPortNo);
    drv.Open();
}

void UX787_TakePortBack(TCommStation &comm)
{
    TOVRACommDrv &drv = comm.CommDrv1();
    drv.Close();
    ZW_Sleep(IniCfg.CommSetting.CommSwitchDelayMSec);
    SetBaud(drv, IniCfg.Cards.UX787Baud);
    SetCommPort(drv, IniCfg.Cards.UX787CommPort);
    drv.Open();
}

namespace ux787_form {
// The window as the card holder editors reach it.
class TDeskReaderAnswer final : public IDeskReader {
public:
    TDeskReaderAnswer(StationDb &db, TCommStation &comm, QWidget *parent) : db_(db), comm_(comm), parent_(parent) {}
    void Open() override
    {
        if (instance()) return;
        instance() = new TUX787Form(db_, comm_, parent_);
        instance()->setAttribute(Qt::WA_DeleteOnClose);
        instance()->show();
    }
    bool IsOpen() override { return !instance().isNull(); }
    void Close() override { delete instance().data(); }
    void DeleteDupCard(const QString &card) override
    {
        if (instance()) instance()->Reader.DeleteDupCard(card);
    }
    bool GetDupList() override { return instance() && instance()->GetDupList(); }
    bool LastCardIsDup() override { return instance() && instance()->Reader.LastCardIsDup(); }
    void SetPanel(const QString &text) override
    {
        if (instance()) instance()->StatusPanel->setText(text);
    }

private:
    StationDb &db_;
    TCommStation &comm_;
    QPointer<QWidget> parent_;
};

std::unique_ptr<TDeskReaderAnswer> &answer()
{
    static std::unique_ptr<TDeskReaderAnswer> a;
    return a;
}
} // namespace ux787_form

void InstallDeskReader(StationDb &db, TCommStation &comm, QWidget *parent)
{
    using namespace ux787_form;
    RemoveDeskReader();
    answer() = std::make_unique<TDeskReaderAnswer>(db, comm, parent);
    PublishService<IDeskReader>(answer().get(), QStringLiteral("desk reader"));
}

void RemoveDeskReader()
{
    using namespace ux787_form;
    delete instance().data();
    if (!answer()) return;
    WithdrawService<IDeskReader>(answer().get());
    answer().reset();
}
