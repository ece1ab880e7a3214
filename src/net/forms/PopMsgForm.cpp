/*
 * Mirrors a command log in a small tool window. The constructor copies the lines and panels
 * already there; after that the log's signals keep the window current. The menu handlers change
 * the log, not the memo. The log is not owned and must outlive the window; with none, the window
 * stays empty and its menu actions do nothing.
 */
#include "net/forms/PopMsgForm.h"

#include "core/IniSettings.h"
#include "core/Logger.h"
#include "net/station/CommandLog.h"
#include "platform/MessageBox.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStatusBar>
#include <QVBoxLayout>

TPopMsgForm::TPopMsgForm(TCommandLog *log, StationDb *db, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), log_(log)
{
    setObjectName(QStringLiteral("TPopMsgForm"));
    setWindowTitle(TCommandLog::Caption(0));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setMaximumBlockCount(TCommandLog::MaxLines);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(Memo1, 1);
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    const int widths[2] = {200, 50};
    for (int i = 0; i < 2; ++i) {
        Panels[i] = new QLabel(StatusBar1);
        Panels[i]->setMinimumWidth(widths[i]);
        // The second panel has stretch 1 and takes the spare width; the first keeps to what it
        // needs.
        StatusBar1->addWidget(Panels[i], i == 0 ? 0 : 1);
    }
    layout->addWidget(StatusBar1);

    PopupMenu1 = new QMenu(this);
    ClearScreen1 = PopupMenu1->addAction(QStringLiteral("Clear Screen"));
    ClearCommandQueue1 = PopupMenu1->addAction(QStringLiteral("Clear Command Queue"));
    ViewCommandQueue1 = PopupMenu1->addAction(QStringLiteral("View Command Queue"));
    ViewCommandQueue1->setVisible(false);
    connect(ClearScreen1, &QAction::triggered, this, &TPopMsgForm::ClearScreen1Click);
    connect(ClearCommandQueue1, &QAction::triggered, this, &TPopMsgForm::ClearCommandQueue1Click);
    // A scroll area reports this point in its viewport's coordinates, so the viewport does the
    // mapping.
    connect(Memo1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { PopupMenu1->popup(Memo1->viewport()->mapToGlobal(at)); });

    // Set first as the fallback: placeFromSettings moves the window only in queue mode and with a
    // readable place.
    const QRect designed = TCommandLog::DesignedPlace();
    move(designed.topLeft());
    resize(designed.size());
    if (log_) {
        connect(log_, &TCommandLog::LineAdded, Memo1, &QPlainTextEdit::appendPlainText);
        connect(log_, &TCommandLog::Cleared, Memo1, &QPlainTextEdit::clear);
        connect(log_, &TCommandLog::StatusChanged, this, &TPopMsgForm::showPanels);
    }
    // The signals bring only later changes, so what the log already holds is loaded here.
    showLines();
    showPanels();
    placeFromSettings(db);
}

TPopMsgForm::~TPopMsgForm() { FormDestroy(); }

// Outside queue mode the designed place and the caption for 0 stay. An exception is logged and the
// window still opens.
void TPopMsgForm::placeFromSettings(StationDb *db)
{
    try {
        if (!CmdQueueMode) return;
        QString stored = IniKeyText(IniKey::QueuedCommandsPlace);
        // An empty setting takes the default place; a text that does not parse leaves the window
        // where it is.
        if (stored.isEmpty()) stored = QString::fromUtf8(TCommandLog::DefaultPlace);
        if (const auto place = TCommandLog::ParsePlace(stored)) {
            move(place->topLeft());
            resize(place->size());
        }
        if (db) setWindowTitle(TCommandLog::Caption(TCommandLog::QueuedCommands(*db)));
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<PopMsg.Create>") + ExceptionText(e));
    }
}

// Runs from the destructor, where an escaping exception would end the program, so failures are
// only logged. The place is stored in either mode, though read back only in queue mode.
void TPopMsgForm::FormDestroy()
{
    try {
        // pos() includes the window frame, as move() expects. The inner geometry's corner would
        // shift the window by the frame's width at each reopening.
        const QRect place(pos(), size());
        QString why;
        if (!SetIniKey(IniKey::QueuedCommandsPlace, TCommandLog::FormatPlace(place), &why))
            DText(999, QStringLiteral("<PopMsg.Destroy> place not kept: ") + why);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<PopMsg.Destroy>") + ExceptionText(e));
    }
}

void TPopMsgForm::showLines()
{
    if (!log_) return;
    Memo1->setPlainText(log_->Lines().join(QLatin1Char('\n')));
    // Scrolls to the end so the newest lines show.
    Memo1->verticalScrollBar()->setValue(Memo1->verticalScrollBar()->maximum());
}

void TPopMsgForm::showPanels()
{
    if (!log_) return;
    for (int i = 0; i < 2; ++i) Panels[i]->setText(log_->Panel(i));
}

// No is the default button, so a stray Enter clears nothing.
bool TPopMsgForm::confirmed(const QString &question)
{
    return MsgBox::AskYesNo(QStringLiteral("Status"), question, MsgBox::NoByDefault);
}

void TPopMsgForm::ClearScreen1Click()
{
    // The memo is emptied by the log's Cleared signal.
    if (log_ && confirmed(QStringLiteral("Clear Screen?"))) log_->Clear();
}

void TPopMsgForm::ClearCommandQueue1Click()
{
    // The log is tested first, so no question appears when there is nothing to clear.
    if (!log_ || !confirmed(QStringLiteral("Clear command queue, confirm?"))) return;
    log_->ClearCommandQueue();
    RefreshStatus();
}
