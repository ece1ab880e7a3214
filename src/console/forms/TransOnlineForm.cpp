/*
 * Shows the running list of transactions held in a line store that it does not own: the window
 * registers a callback there and copies the lines into its grid whenever the store reports a
 * change. A hidden column carries each line's code, from which the delegate takes the text colour
 * and the double click takes the picture key. Beside the grid stand a reader tree, an opacity
 * slider and a controller filter. The constructor sets the callback and the destructor clears it,
 * so the line store must outlive the window.
 */
#include "console/forms/TransOnlineForm.h"

#include "platform/forms/EscapeKey.h"

#include "comm/trans/OnlineLines.h"
#include "comm/trans/ReaderDevice.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "core/StationRole.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <array>

using namespace station_role;

namespace {
// The first hidden column. Columns before it are shown and sized from kWidths; it and those after
// it only carry data for the row.
constexpr int kCodeColumn = 7;
const int kWidths[7] = {100, 80, 40, 80, 60, 200, 150};
}

// No colour means that the row is not painted at all, which is the case for codes starting with an
// asterisk. Other codes are red or green as the line store classes them.
std::optional<QColor> TOnlineGridDelegate::TextColour(const QString &code)
{
    if (code.startsWith(QLatin1Char('*'))) return std::nullopt;
    return TOnlineLines::IsRedCode(code) ? QColor(255, 0, 0) : QColor(0, 128, 0);
}

void TOnlineGridDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The code is read from the hidden column of the same row, so all visible cells of a line get
    // one colour.
    const QString code = index.sibling(index.row(), kCodeColumn).data().toString();
    const std::optional<QColor> colour = TextColour(code);
    if (!colour) return;
    painter->save();
    // The base class painting is not called, so the white fill also covers the selection
    // highlight: a selected line looks like the others.
    painter->fillRect(option.rect, Qt::white);
    painter->setPen(*colour);
    painter->setFont(option.font);
    painter->drawText(option.rect.adjusted(0, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                      QStringLiteral("  ") + index.data().toString());
    painter->restore();
}

TTransOnlineForm::TTransOnlineForm(TOnlineLines &lines, StationDb *db, bool newInterfaceOn, QWidget *parent)
    : QWidget(parent, Qt::Window), NewInterfaceOn(newInterfaceOn), lines_(lines), db_(db)
{
    setObjectName(QStringLiteral("TransOnlineForm"));
    EscapeCloses(this);
    CloseKeysClose(this);
    resize(669, 530);
    move(80, 100);

    // The grid has its full number of rows from the start. Lines are written into existing rows,
    // and unused rows stay blank.
    OnlineGrid = new QTableWidget(TOnlineLines::MaxLines, TOnlineLines::ColumnCount(), this);
    OnlineGrid->setObjectName(QStringLiteral("OnlineGrid"));
    OnlineGrid->setItemDelegate(new TOnlineGridDelegate(OnlineGrid));
    OnlineGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    OnlineGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    OnlineGrid->setShowGrid(false);
    OnlineGrid->verticalHeader()->hide();
    OnlineGrid->verticalHeader()->setDefaultSectionSize(18);
    for (int c = kCodeColumn; c < OnlineGrid->columnCount(); ++c) OnlineGrid->setColumnHidden(c, true);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Sys_TV = new QTreeWidget(Panel1);
    Sys_TV->setObjectName(QStringLiteral("Sys_TV"));
    Sys_TV->setHeaderHidden(true);
    Panel3 = new QWidget(Panel1);
    Button1 = new QPushButton(QStringLiteral("Expand"), Panel3);
    Button2 = new QPushButton(QStringLiteral("Collapse"), Panel3);
    RefButton = new QPushButton(QStringLiteral("Refresh"), Panel3);
    Label1 = new QLabel(QStringLiteral("Transparency"), Panel3);
    TrackBar1 = new QSlider(Qt::Horizontal, Panel3);
    TrackBar1->setRange(3, 10);
    TrackBar1->setTickInterval(1);
    TrackBar1->setTickPosition(QSlider::TicksBelow);
    auto *p3 = new QVBoxLayout(Panel3);
    for (QWidget *w : {static_cast<QWidget *>(Button1), static_cast<QWidget *>(Button2), static_cast<QWidget *>(RefButton),
                       static_cast<QWidget *>(Label1), static_cast<QWidget *>(TrackBar1)})
        p3->addWidget(w);
    auto *p1 = new QVBoxLayout(Panel1);
    p1->addWidget(Sys_TV, 1);
    p1->addWidget(Panel3);

    Panel4 = new QWidget(this);
    Panel4->setObjectName(QStringLiteral("Panel4"));
    Label2 = new QLabel(QStringLiteral("View"), Panel4);
    ComboBox1 = new QComboBox(Panel4);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    SnaptoFPlan_CB = new QCheckBox(QStringLiteral("Snapped to floor Plan"), Panel4);
    SnaptoFPlan_CB->setObjectName(QStringLiteral("SnaptoFPlan_CB"));
    auto *p4 = new QHBoxLayout(Panel4);
    p4->addWidget(Label2);
    p4->addWidget(ComboBox1, 1);
    p4->addWidget(SnaptoFPlan_CB);
    Panel4->hide();

    auto *middle = new QHBoxLayout;
    middle->addWidget(Panel1);
    middle->addWidget(OnlineGrid, 1);
    auto *top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    top->addLayout(middle, 1);
    top->addWidget(Panel4);

    connect(Button1, &QPushButton::clicked, Sys_TV, &QTreeWidget::expandAll);
    connect(Button2, &QPushButton::clicked, Sys_TV, &QTreeWidget::collapseAll);
    connect(RefButton, &QPushButton::clicked, this, [this] { RefreshTreeView(); });
    connect(TrackBar1, &QSlider::valueChanged, this, [this](int p) { TrackBar1Change(p); });
    connect(ComboBox1, &QComboBox::activated, this, [this](int i) { ComboBox1Change(i); });
    connect(SnaptoFPlan_CB, &QCheckBox::toggled, this, [this](bool on) { SnaptoFPlanClick(on); });
    // SelectedRow counts from 1 like the lines of the store. When no cell is current Qt passes -1,
    // which gives 0.
    connect(OnlineGrid, &QTableWidget::currentCellChanged, this, [this](int row, int) { SelectedRow = row + 1; });
    connect(OnlineGrid, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { OnlineGridDblClick(row + 1); });

    TR_SwitchLang();
    if (NewInterfaceOn) SetWindowAlpha(OpacityLevel());
    {
        // Signals are held back while the slider is set, otherwise opening the window would run
        // TrackBar1Change and save the setting again. A level of 150 gives position 6; a level of
        // 80 gives 3, which stands for 75, so saving here could change the stored value.
        const QSignalBlocker quiet(TrackBar1);
        TrackBar1->setValue(OpacityLevel() * 10 / 250);
    }
    Panel1->setVisible(IniCfg.Options.TreeView && !NetEdition);
    if (clientStation()) {
        // A client station starts unfiltered, matching the first entry of the box. The reader
        // names follow it, so index 0 must remain the entry for all controllers.
        lines_.ControllerFilter = QStringLiteral("_ALL_");
        ComboBox1->addItem(QStringLiteral("All Controllers"));
        if (db_) {
            TQuery q(db_->Query1.DatabaseName);
            if (db_->RunSQL(q, QStringLiteral("select tag_name from rdrmain order by tag_name"), true))
                for (q.First(); !q.Eof(); q.Next()) ComboBox1->addItem(q.FieldByName(QStringLiteral("tag_name")).AsString().trimmed());
        }
        Panel4->show();
    } else if (serverStation()) {
        // Only a server station restores its place, from the same four keys that the destructor
        // writes.
        setGeometry(IniKeyNumber(IniKey::OnlineTranX), IniKeyNumber(IniKey::OnlineTranY), IniKeyNumber(IniKey::OnlineTranWidth),
                    IniKeyNumber(IniKey::OnlineTranHeight));
    }
    // The window itself is not shown yet, so isVisible would be false here; isVisibleTo asks
    // whether the panel will appear together with it.
    if (NewInterfaceOn || Panel1->isVisibleTo(this)) RefreshTreeView();
    lines_.Changed = [this] { RefreshGrid(); };
    RefreshGrid();
}

TTransOnlineForm::~TTransOnlineForm()
{
    // The callback holds a pointer to this window, so it must go before the window does; a later
    // line would otherwise call into a destroyed object.
    lines_.Changed = nullptr;
    if (serverStation()) {
        SetIniKey(IniKey::OnlineTranX, QString::number(x()));
        SetIniKey(IniKey::OnlineTranY, QString::number(y()));
        SetIniKey(IniKey::OnlineTranHeight, QString::number(height()));
        SetIniKey(IniKey::OnlineTranWidth, QString::number(width()));
    }
}

void TTransOnlineForm::TR_SwitchLang()
{
    QStringList titles{InIntern(67, QStringLiteral("Device Name")), InIntern(68, QStringLiteral("Date")), InIntern(69, QStringLiteral("Time")),
                       InIntern(102, QStringLiteral("Staff#")), InIntern(70, QStringLiteral("Card#")), InIntern(75, QStringLiteral("Name")),
                       InIntern(74, QStringLiteral("Transaction          "))};
    lines_.SetTitles(titles);
    // Blank titles for the hidden columns; the list is then cut to the number of columns the grid
    // has.
    titles << QString() << QString() << QString() << QString();
    OnlineGrid->setHorizontalHeaderLabels(titles.mid(0, OnlineGrid->columnCount()));
    // The titles set the least width of the columns that may shrink, so a change of language needs
    // a new fit.
    fitColumns();
    setWindowTitle(InIntern(74, QStringLiteral("Transactions")));
    Label2->setText(InIntern(631, QStringLiteral("View")));
    SnaptoFPlan_CB->setText(InIntern(915, QStringLiteral("Snapped to floor Plan")));
    if (NewInterfaceOn && IntlMode) {
        Button1->setText(GetIText(789));
        Button2->setText(GetIText(790));
        RefButton->setText(GetIText(753));
        Label1->setText(GetIText(791));
    }
}

void TTransOnlineForm::RefreshGrid()
{
    const int columns = OnlineGrid->columnCount();
    for (int row = 1; row <= TOnlineLines::MaxLines; ++row)
        for (int c = 0; c < columns; ++c) {
            const QString text = row <= lines_.LineCount ? lines_.Cell(row, c) : QString();
            QTableWidgetItem *item = OnlineGrid->item(row - 1, c);
            if (!item) {
                // A blank cell that never had an item gets none, which keeps a nearly empty grid
                // light. Existing items are touched only when their text differs.
                if (text.isEmpty()) continue;
                OnlineGrid->setItem(row - 1, c, item = new QTableWidgetItem);
            }
            if (item->text() != text) item->setText(text);
        }
    if (lines_.LineCount > 0)
        if (QTableWidgetItem *last = OnlineGrid->item(lines_.LineCount - 1, 0))
            OnlineGrid->scrollToItem(last, QAbstractItemView::PositionAtBottom);
    // The colour of a row depends on its hidden code, and a change there would not repaint the
    // visible cells by itself, so the whole view is redrawn.
    OnlineGrid->viewport()->update();
}

// Builds the tree as root, bus, reader and two detail lines, with sixteen readers to a bus.
// Without a database, or when the query fails, only the root and "Bus 1" are left.
void TTransOnlineForm::RefreshTreeView()
{
    Sys_TV->clear();
    auto *root = new QTreeWidgetItem(Sys_TV, QStringList{QStringLiteral("Zarv.Win")});
    int busNo = 1;
    QTreeWidgetItem *bus = new QTreeWidgetItem(root, QStringList{QStringLiteral("Bus 1")});
    if (!db_) return;
    try {
        TQuery q(db_->Query1.DatabaseName);
        if (!db_->RunSQL(q, QStringLiteral("select * from rdrmain order by logical_point"), true)) return;
        for (q.First(); !q.Eof(); q.Next()) {
            const TAddressedDevice device = ReaderRowDevice(q, q.FieldByName(QStringLiteral("tag_name")).AsString().trimmed(), 0);
            const int p = device.Unit;
            if (p < 1) continue;
            // Unit 17 gives (17 - 1) / 16 + 1 = 2, so "Bus 2" is started, and the reader is
            // labelled [01] from (17 - 1) % 16 + 1. A heading is added whenever the number differs
            // from the previous reader's, so the query's order matters: unsorted units would
            // repeat headings.
            if ((p - 1) / 16 + 1 != busNo) {
                busNo = (p - 1) / 16 + 1;
                bus = new QTreeWidgetItem(root, QStringList{QStringLiteral("Bus ") + QString::number(busNo)});
            }
            auto *reader = new QTreeWidgetItem(bus, QStringList{QStringLiteral("[%1] ").arg((p - 1) % 16 + 1, 2, 10, QLatin1Char('0')) + device.Name});
            new QTreeWidgetItem(reader, QStringList{device.Model});
            new QTreeWidgetItem(reader, QStringList{QStringLiteral("Logical Point: ") + QString::number(p)});
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<TR.RefTV>") + ExceptionText(e));
    }
    Sys_TV->expandAll();
}

int TTransOnlineForm::OpacityLevel() { return IniCfg.Options.OnlineTransparency; }

void TTransOnlineForm::SetWidgetAlpha(QWidget *window, int level)
{
    // Levels run from 0 to 255 and are clamped before being scaled to Qt's 0 to 1; level 150
    // becomes about 0.59.
    if (window) window->setWindowOpacity(qBound(0, level, 255) / 255.0);
}

bool TTransOnlineForm::Snapped() const { return SnaptoFPlan_CB->isChecked(); }

void TTransOnlineForm::showEvent(QShowEvent *event)
{
    SetWindowAlpha(OpacityLevel());
    QWidget::showEvent(event);
    // The layout is brought up to date first, so that the columns are fitted to the grid's real
    // width.
    if (layout()) layout()->activate();
    fitColumns();
}

void TTransOnlineForm::fitColumns()
{
    std::array<int, 7> widths{};
    int total = 0;
    // The card column is widened from 60 to 120 for ten-digit cards, which raises the total from
    // 710 to 770.
    for (int c = 0; c < 7; ++c) total += widths[size_t(c)] = c == 4 && TenDigitCard ? 120 : kWidths[c];
    const QScrollBar *bar = OnlineGrid->verticalScrollBar();
    // Room for the vertical scroll bar is set aside whether or not it is showing, so its
    // appearance does not push the last column out.
    const int room = OnlineGrid->contentsRect().width() - (bar ? bar->sizeHint().width() : 0);
    // Wider than the grid, the long text columns give up width first (name, transaction,
    // device, staff number), none below its title; the dates, times and cards keep theirs.
    int excess = room > 0 ? total - room : 0;
    const QFontMetrics fm(OnlineGrid->horizontalHeader()->font());
    for (const int c : {5, 6, 0, 3}) {
        if (excess <= 0) break;
        const QTableWidgetItem *title = OnlineGrid->horizontalHeaderItem(c);
        const int least = fm.horizontalAdvance(title ? title->text().trimmed() : QString()) + 16;
        // With a total of 710 and room for 600 the excess is 110. If the name title needs 56
        // pixels with its margin, that column could give 144, so it gives 110, ends at 90 and the
        // others stay untouched. A column already narrower than its title gives 0.
        const int give = qBound(0, widths[size_t(c)] - least, excess);
        widths[size_t(c)] -= give;
        excess -= give;
    }
    for (int c = 0; c < 7; ++c) OnlineGrid->setColumnWidth(c, widths[size_t(c)]);
}

void TTransOnlineForm::closeEvent(QCloseEvent *event)
{
    // Closing only hides the window; the lines go on arriving.
    event->ignore();
    if (!NewInterfaceOn) {
        hide();
        return;
    }
    // Another close during the fade is ignored, otherwise a second timer would run against the
    // first.
    if (fading_) return;
    // The fade steps from 150 down to 35 by 5, the event loop running between the steps, so
    // the station and the operator's input go on while it fades; then the window is hidden
    // at its own level again.
    fading_ = true;
    // The timer is a child of the window, so destroying the window in mid-fade also ends the
    // steps. The level lives in the handler itself and drops through 24 values before the window
    // is hidden.
    auto *step = new QTimer(this);
    step->setInterval(0);
    connect(step, &QTimer::timeout, this, [this, step, level = 150]() mutable {
        if (level >= 35) {
            SetWindowAlpha(level);
            level -= 5;
            return;
        }
        // The timer is deleted later because its own handler is still running at this point.
        step->deleteLater();
        SetWindowAlpha(150);
        fading_ = false;
        hide();
    });
    step->start();
}

void TTransOnlineForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitColumns();
    // A lower window shows fewer rows, so the newest line is scrolled back into view.
    if (lines_.LineCount > 0)
        if (QTableWidgetItem *last = OnlineGrid->item(lines_.LineCount - 1, 0))
            OnlineGrid->scrollToItem(last, QAbstractItemView::PositionAtBottom);
}

void TTransOnlineForm::TrackBar1Change(int position)
{
    // Position 6 gives level 150, and the slider's range of 3 to 10 gives 75 to 250, so the window
    // cannot be made invisible here. If saving fails the new level still holds until the program
    // ends.
    const int level = position * 250 / 10;
    SetWindowAlpha(level);
    IniCfg.Options.OnlineTransparency = level;
    QString why;
    if (!SaveSetting(IniCfg.Options.OnlineTransparency, &why))
        DText(999, QStringLiteral("<TR.Transparency>") + why);
}

void TTransOnlineForm::ComboBox1Change(int index)
{
    lines_.ControllerFilter = index <= 0 ? QStringLiteral("_ALL_") : ComboBox1->itemText(index);
    // Lines gathered under the former filter are dropped, so the list does not mix two selections.
    lines_.ClearTrans();
}

void TTransOnlineForm::SnaptoFPlanClick(bool checked)
{
    // Noted before the flags are touched, because changing them hides the window and the answer
    // would then be lost.
    const bool shown = isVisible();
    if (checked) {
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
        // The owner may supply the map's place and picture width; without them the parent's area
        // is used, or a fixed one when there is no parent.
        const QRect panel = MapPanelRect ? MapPanelRect() : (parentWidget() ? parentWidget()->rect() : QRect(0, 0, 800, 600));
        const int width = MapPictureWidth ? MapPictureWidth() : panel.width() - 8;
        const QPoint origin = parentWidget() ? parentWidget()->mapToGlobal(QPoint(0, 0)) : QPoint();
        // The window covers the bottom of the map panel. With a panel top of 40 and a height of
        // 600 it starts 488 pixels below the parent's origin and, being 200 high, reaches 48 past
        // the panel's lower edge.
        setGeometry(origin.x() + panel.left() + 2, origin.y() + panel.top() + panel.height() - 152, width + 8, 200);
    } else {
        setWindowFlag(Qt::WindowStaysOnTopHint, false);
        setGeometry(80, 100, 810, 550);
        OnlineGrid->viewport()->update();
    }
    // Changing the flags hides the window; it stays as it was.
    if (shown) show();
}

void TTransOnlineForm::OnlineGridDblClick(int row)
{
    // The grid also has blank rows below the last line, and a double click there does nothing.
    if (row < 1 || row > lines_.LineCount) return;
    // The picture key follows the first five characters of the hidden code column. A line that has
    // one never changes the window's flags, even when no ShowImage callback is set.
    const QString key = lines_.Cell(row, kCodeColumn).mid(5);
    if (!key.trimmed().isEmpty()) {
        if (ShowImage)
            ShowImage(lines_.Cell(row, 0).mid(5), key,
                      lines_.Cell(row, 4) + QStringLiteral("   ") + lines_.Cell(row, 5) + QStringLiteral("   ") + lines_.Cell(row, 6).mid(2));
        return;
    }
    // On a line without a picture key the double click switches between staying on top and normal
    // stacking.
    const bool onTop = windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    const bool shown = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, !onTop);
    if (shown) show();
}
