/*
 * Lists the sensors or the outputs of the station in a grid, with the selected point's details
 * above it, and lets the operator change one thing: the point's time zone. kind_ decides captions,
 * columns and reports, while data_ reads and writes the table. SelectRow moves row_ and showRow
 * fills the details. Choosing a zone starts an edit that locks the row until Update or Cancel.
 * OpenPointDBForm clears parts of the main screen for the window, and closeEvent brings them back.
 */
#include "readers/forms/PointDBForm.h"

#include "access/ZoneWindows.h"
#include "comm/poll/CommEngine.h"
#include "core/CmsgLayout.h"
#include "core/Conversions.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/ReportWindows.h"
#include "core/StationDb.h"
#include "core/StationServices.h"
#include "core/TypedServices.h"
#include "platform/MessageBox.h"
#include "platform/Query.h"
#include "platform/forms/EscapeKey.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

namespace {
// The lowest byte is red, the order of Windows colour values: 0xC08040 gives red 64, green 128 and
// blue 192.
QColor fromBGR(quint32 v) { return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF)); }
bool sensors(TPointKind k) { return k == TPointKind::Sensor; }

// The grid's column titles: the captions of the point's fields, not their names.
QString columnTitle(const QString &field, TPointKind kind)
{
    const bool s = sensors(kind);
    // Field names are compared in lower case, so their spelling in the field list does not matter.
    // A field without a caption here is titled with its own name.
    const QString f = field.toLower();
    if (f == QLatin1String("tag_name")) return s ? InIntern(164, QStringLiteral("Sensor Name")) : InIntern(247, QStringLiteral("Output Name"));
    if (f == QLatin1String("description")) return InIntern(165, QStringLiteral("Description"));
    if (f == QLatin1String("logical_point")) return InIntern(226, QStringLiteral("Logical Point #"));
    if (f == QLatin1String("attachdevice")) return InIntern(s ? 231 : 229, QStringLiteral("Attached to Reader"));
    if (f == QLatin1String("attachdevicepointno")) return s ? InIntern(370, QStringLiteral("Sensor Point #")) : InIntern(248, QStringLiteral("Output Point #"));
    if (f == QLatin1String("arming_tz")) return InIntern(371, QStringLiteral("Arming Time Zone"));
    if (f == QLatin1String("auto_activation_tz")) return InIntern(234, QStringLiteral("Activation Time Zone"));
    if (f == QLatin1String("state")) return InIntern(225, QStringLiteral("State"));
    if (f == QLatin1String("on_text")) return InIntern(232, QStringLiteral("ON Text"));
    if (f == QLatin1String("off_text")) return InIntern(233, QStringLiteral("OFF Text"));
    if (f == QLatin1String("operation_mode")) return InIntern(369, QStringLiteral("Operating Mode"));
    if (f == QLatin1String("location")) return QStringLiteral("Location");
    return field;
}
} // namespace

// Builds the window with fixed positions, then loads the points, and connects the signals only
// after the first fill.
TPointDBForm::TPointDBForm(StationDb &db, TPointKind kind, QWidget *parent)
    : QWidget(parent), db_(db), kind_(kind), data_(std::make_unique<TPointDB>(db, kind))
{
    // The window deletes itself once its close is accepted, so a pointer to it must not be used
    // after that.
    setAttribute(Qt::WA_DeleteOnClose);
    const bool s = sensors(kind);
    setWindowTitle(s ? QStringLiteral("Sensor DB") : QStringLiteral("Output DB"));
    resize(780, 560);
    TitlePanel = new QLabel(s ? InIntern(368, QStringLiteral("Sensor DB")) : InIntern(249, QStringLiteral("Output DB")), this);
    TitlePanel->setGeometry(0, 0, 780, 24);
    DetailPanel = new QWidget(this);
    DetailPanel->setGeometry(0, 24, 780, 170);
    // The captions and values are children of DetailPanel, with positions relative to it, so
    // hiding the panel hides them all.
    auto label = [this](const QString &text, int x, int y, int w = 140) {
        auto *l = new QLabel(text, DetailPanel);
        l->setGeometry(x, y, w, 20);
        return l;
    };
    label(s ? InIntern(164, QStringLiteral("Sensor Name")) : InIntern(247, QStringLiteral("Output Name")), 8, 4);
    label(InIntern(165, QStringLiteral("Description")), 8, 26);
    label(InIntern(226, QStringLiteral("Logical Point #")), 8, 48);
    label(InIntern(225, QStringLiteral("State")), 8, 70);
    label(s ? InIntern(231, QStringLiteral("Attached to Reader")) : InIntern(229, QStringLiteral("Attached to Reader")), 8, 92);
    label(s ? InIntern(370, QStringLiteral("Sensor Point #")) : InIntern(248, QStringLiteral("Output Point #")), 8, 114);
    label(InIntern(232, QStringLiteral("ON Text")), 400, 4);
    label(InIntern(233, QStringLiteral("OFF Text")), 400, 26);
    label(s ? InIntern(371, QStringLiteral("Arming Time Zone")) : InIntern(234, QStringLiteral("Activation Time Zone")), 400, 70);
    // Only sensors have an operating mode; for outputs the caption and its value are hidden.
    QLabel *modeCaption = label(InIntern(369, QStringLiteral("Operating Mode")), 400, 48);
    modeCaption->setVisible(s);
    TagLabel = label({}, 150, 4, 240);
    DescriptionLabel = label({}, 150, 26, 240);
    LogicalPointLabel = label({}, 150, 48);
    StateLabel = label({}, 150, 70);
    AttachLabel = label({}, 150, 92);
    PointNoLabel = label({}, 150, 114);
    OnTextLabel = label({}, 540, 4, 230);
    OffTextLabel = label({}, 540, 26, 230);
    ModeLabel = label({}, 540, 48);
    ModeLabel->setVisible(s);
    ZoneCombo = new QComboBox(DetailPanel);
    ZoneCombo->setGeometry(540, 70, 130, 22);
    ZoneCombo->setMaxVisibleItems(20);
    DetailsButton = new QPushButton(InIntern(62, QStringLiteral("Details ..")), DetailPanel);
    DetailsButton->setGeometry(680, 70, 90, 22);
    Grid = new QTableWidget(this);
    Grid->setGeometry(0, 196, 780, 320);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    PriorButton = new QPushButton(QStringLiteral("<"), this);
    PriorButton->setGeometry(8, 524, 30, 26);
    NextButton = new QPushButton(QStringLiteral(">"), this);
    NextButton->setGeometry(40, 524, 30, 26);
    ReportButton = new QPushButton(InIntern(5, QStringLiteral("Re&port")), this);
    ReportButton->setGeometry(480, 524, 90, 26);
    UpdateButton = new QPushButton(InIntern(132, QStringLiteral("Upda&te")), this);
    UpdateButton->setGeometry(580, 524, 90, 26);
    CloseButton = new QPushButton(s ? InIntern(14, QStringLiteral("Clos&e")) : InIntern(41, QStringLiteral("Clos&e")), this);
    CloseButton->setGeometry(680, 524, 90, 26);

    // If the table cannot be opened the window still appears, with no zones and an unfilled grid.
    if (data_->Open()) {
        for (const QString &z : data_->TimeZoneTags()) ZoneCombo->addItem(z);
        fillGrid();
    }
    // Follows a click or an arrow key in the grid. filling_ screens out the changes that fillGrid
    // and SelectRow cause themselves.
    connect(Grid, &QTableWidget::currentCellChanged, this, [this](int r) {
        if (!filling_ && r >= 0 && !editing_) SelectRow(r);
    });
    connect(Grid, &QTableWidget::cellDoubleClicked, this, &TPointDBForm::GridDblClick);
    // activated is sent only for a choice by the user, so showRow can set the combo without
    // starting an edit.
    connect(ZoneCombo, &QComboBox::activated, this, [this](int i) { ZoneChosen(ZoneCombo->itemText(i)); });
    connect(DetailsButton, &QPushButton::clicked, this, &TPointDBForm::DetailsButtonClick);
    // SelectRow clamps the index, so stepping past the first or last row stays there.
    connect(PriorButton, &QPushButton::clicked, this, [this] { SelectRow(row_ - 1); });
    connect(NextButton, &QPushButton::clicked, this, [this] { SelectRow(row_ + 1); });
    connect(ReportButton, &QPushButton::clicked, this, &TPointDBForm::ReportButtonClick);
    connect(UpdateButton, &QPushButton::clicked, this, &TPointDBForm::UpdateButtonClick);
    connect(CloseButton, &QPushButton::clicked, this, &TPointDBForm::CloseButtonClick);
    // Escape does what the Close button does, wherever the focus is in the window: cancels an
    // edit, else closes it.
    EscapeClicks(this, CloseButton);
    setEditing(false);
    SelectRow(0);
}

TPointDBForm::~TPointDBForm() = default;

// Rebuilds the whole grid from data_. It does not restore the selection, so callers follow it with
// SelectRow.
void TPointDBForm::fillGrid()
{
    filling_ = true;
    const QStringList &fields = PointGridFields(kind_);
    // clear() removes the header texts along with the cells, which is why the titles are set again
    // on each fill.
    Grid->clear();
    Grid->setColumnCount(int(fields.size()));
    QStringList titles;
    for (const QString &field : fields) titles << columnTitle(field, kind_);
    Grid->setHorizontalHeaderLabels(titles);
    Grid->setRowCount(data_->RowCount());
    const bool sql = DBType == QLatin1String("S");
    const QColor back = fromBGR(IniCfg.Cards.GridBackColorValue), font = fromBGR(IniCfg.Cards.GridFontColorValue);
    for (int r = 0; r < data_->RowCount(); ++r) {
        for (int c = 0; c < fields.size(); ++c) {
            // Each cell is guarded on its own: one that cannot be read is logged and left out, and
            // the rest of the grid is still filled.
            try {
                auto *item = new QTableWidgetItem(data_->CellText(r, c, IntlMode));
                item->setBackground(back);
                // The red text is decided for the row, so all its cells agree; other rows use the
                // configured font colour.
                item->setForeground(data_->RowRed(r, sql) ? QColor(Qt::red) : font);
                Grid->setItem(r, c, item);
            } catch (const std::exception &e) {
                DText(999, (sensors(kind_) ? QStringLiteral("<SenDB.DBG.ColumnCell>") : QStringLiteral("<OutDB.DBG.ColumnCell>")) +
                               ExceptionText(e));
            }
        }
    }
    // Every column as wide as its title and its widest entry; the grid scrolls sideways.
    Grid->resizeColumnsToContents();
    filling_ = false;
}

// Makes a row current in the grid and in the details. With 10 points, -1 becomes 0 and 10 becomes
// 9. It does nothing during an edit or without rows, so row_ cannot leave the point being edited.
void TPointDBForm::SelectRow(int row)
{
    if (editing_ || data_->RowCount() == 0) return;
    row_ = qBound(0, row, data_->RowCount() - 1);
    // Without the flag setCurrentCell would call back into SelectRow through the grid's signal.
    filling_ = true;
    Grid->setCurrentCell(row_, 0);
    filling_ = false;
    showRow();
}

// Fills the details from row_, which must be a valid row. State and operating mode are turned into
// captions; the other values are shown as data_ returns them.
void TPointDBForm::showRow()
{
    const bool s = sensors(kind_);
    TagLabel->setText(data_->Tag(row_));
    DescriptionLabel->setText(data_->Value(row_, QStringLiteral("Description")));
    LogicalPointLabel->setText(data_->Value(row_, QStringLiteral("Logical_Point")));
    StateLabel->setText(PointStateCaption(kind_, data_->Value(row_, QStringLiteral("State")), IntlMode));
    AttachLabel->setText(data_->Value(row_, QStringLiteral("AttachDevice")));
    PointNoLabel->setText(data_->Value(row_, QStringLiteral("AttachDevicePointNo")));
    OnTextLabel->setText(data_->Value(row_, QStringLiteral("On_Text")));
    OffTextLabel->setText(data_->Value(row_, QStringLiteral("Off_Text")));
    if (s) ModeLabel->setText(OperationModeText(data_->Value(row_, QStringLiteral("Operation_Mode")), IntlMode));
    // Sensors and outputs keep their zone in different fields, so the column name comes from the
    // kind.
    const QString zone = data_->Value(row_, PointZoneColumn(kind_));
    const int i = ZoneCombo->findText(zone);
    if (i >= 0) ZoneCombo->setCurrentIndex(i);
    else ZoneCombo->setEditText(zone);
}

// Starts or continues an edit with the chosen zone; nothing is written until Update.
void TPointDBForm::ZoneChosen(const QString &zone)
{
    // The old zone is read from the data because the combo already shows the new one, and only on
    // the first choice of an edit. With A stored, choosing B and then C still leaves A in
    // previous_.
    if (!editing_) previous_ = data_->Value(row_, PointZoneColumn(kind_)).left(12);
    const int i = ZoneCombo->findText(zone);
    if (i >= 0) ZoneCombo->setCurrentIndex(i);
    setEditing(true);
}

// Locks the grid and the step buttons during an edit, so Update writes to the point the zone was
// chosen for. The Close button becomes Cancel.
void TPointDBForm::setEditing(bool on)
{
    editing_ = on;
    UpdateButton->setEnabled(on);
    ReportButton->setEnabled(!on);
    Grid->setEnabled(!on);
    PriorButton->setEnabled(!on);
    NextButton->setEnabled(!on);
    CloseButton->setText(on ? InIntern(14, QStringLiteral("Canc&el")) : InIntern(41, QStringLiteral("Clos&e")));
}

// Writes the chosen zone, then refills the grid so that the cell shows it.
void TPointDBForm::UpdateButtonClick()
{
    if (!editing_) return;
    // Kept before the write, since the point is found again by its tag and not by its old row
    // number.
    const QString tag = data_->Tag(row_);
    data_->UpdateZone(tag, previous_, ZoneCombo->currentText());
    // Must come before SelectRow, which refuses to move during an edit.
    setEditing(false);
    fillGrid();
    const int r = data_->Find(tag);
    // Goes back to the first row if the point is no longer found.
    SelectRow(r < 0 ? 0 : r);
}

// Opens the zone shown in the combo, which during an edit may be one not saved yet. The zone is
// looked up first, so a missing one gives a message.
void TPointDBForm::DetailsButtonClick()
{
    const QString zone = ZoneCombo->currentText();
    TQuery q(db_.Database1.DatabaseName);
    if (db_.RunSQL(q, QStringLiteral("select * from tzones where tag_name=:t"), {{QStringLiteral("t"), zone}}, true)) {
        if (IZoneWindows *windows = Service<IZoneWindows>()) windows->OpenZoneDetail(zone);
        return;
    }
    // Only the sensor window in IntlMode uses the translated message; the other cases get the
    // English one.
    if (IntlMode && sensors(kind_)) CMessageDlg(GetIText(691) + QStringLiteral(" : ") + zone, CmsgOkOnly);
    else MsgBox::Inform(EditionName, QStringLiteral("Time Zone ") + zone + QStringLiteral(" Not Found in DB!"), MsgBox::Error);
}

void TPointDBForm::ReportButtonClick()
{
    IReportWindows *reports = Service<IReportWindows>();
    if (!reports) return;
    if (sensors(kind_)) reports->OpenSensorReport();
    else reports->OpenOutputReport();
}

// Cancels an edit or closes the window. The Escape key comes here too.
void TPointDBForm::CloseButtonClick()
{
    if (editing_) {
        setEditing(false);
        // Sets the combo back to the stored zone, since the edit never reached data_.
        showRow();
        return;
    }
    if (Engine) Engine->SetAbortFlag(false);
    close();
}

// Double-clicking shows or hides the details. The grid has a fixed position, so it does not move
// into the free space.
void TPointDBForm::GridDblClick() { DetailPanel->setVisible(!DetailPanel->isVisible()); }

void TPointDBForm::closeEvent(QCloseEvent *event)
{
    // A widget can receive more than one close event; closed_ makes sure the main screen is
    // restored only once.
    if (!closed_) {
        closed_ = true;
        if (DBType == QLatin1String("S") && TransOnlineSnapped()) ShowTransOnline(true);
        // Every edition gets its bar and its line back, whichever way the window closed.
        ShowMainPanel(true);
        if (Engine) Engine->SetAbortFlag(false);
        RefreshMainScreen();
    }
    QWidget::closeEvent(event);
}

// Opens the sensor or output window and returns it. The on-line transaction window, if snapped,
// and the main panel are put away first; closeEvent restores them, so the two must be kept in
// step. The returned pointer is valid only until the window closes.
TPointDBForm *OpenPointDBForm(StationDb &db, TPointKind kind, QWidget *parent)
{
    if (TransOnlineSnapped()) ShowTransOnline(false);
    TPointDBForm *form = kind == TPointKind::Sensor ? static_cast<TPointDBForm *>(new TSenDBForm(db, parent))
                                                    : static_cast<TPointDBForm *>(new TOutDBForm(db, parent));
    ShowMainPanel(false);
    form->show();
    return form;
}
