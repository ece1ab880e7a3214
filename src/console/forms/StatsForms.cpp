/*
 * Builds three windows that display data kept elsewhere: today's counts with camera snapshots, a
 * list of notices, and the latest transactions of one card. The statistics window reads its counts
 * and snapshot names again each time it is shown, so its owner has only to place and show it. The
 * notice window redraws its grid from its notice list after each change, which keeps grid rows and
 * list rows in step. The transaction window runs no query until it is opened, and reports failure
 * to its caller instead of throwing.
 */
#include "console/forms/StatsForms.h"

#include "console/forms/TransOnlineForm.h"
#include "core/Globals.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "core/StationRole.h"
#include "platform/Query.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace stats_forms {

using station_role::intl;

QLabel *statCountLabel(QWidget *parent, const char *name)
{
    auto *l = new QLabel(QStringLiteral("0"), parent);
    l->setObjectName(QLatin1String(name));
    l->setAlignment(Qt::AlignCenter);
    QFont f = l->font();
    f.setPointSize(f.pointSize() * 2);
    f.setBold(true);
    l->setFont(f);
    return l;
}

// A negative count marks a count that could not be made. The label then keeps its last number, or
// the "0" it was created with.
void setStatCount(QLabel *label, int count)
{
    if (count >= 0) label->setText(QString::number(count));
}

// The closing slash is needed because a file name is appended directly, as in the list's click
// handler.
QString snapShotFolder() { return ExeDir + QStringLiteral("SnapShots/"); }

} // namespace stats_forms

using namespace stats_forms;

TPopUpScreenForm::TPopUpScreenForm(StationDb &db, QWidget *parent) : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint), db_(db)
{
    setObjectName(QStringLiteral("PopUpScreenForm"));
    auto *row = new QHBoxLayout(this);
    auto *counts = new QWidget(this);
    counts->setFixedWidth(323);
    auto *grid = new QGridLayout(counts);
    auto *title = new QLabel(intl(764, QStringLiteral("Today's Statistics")), counts);
    title->setObjectName(QStringLiteral("TitleLabel"));
    grid->addWidget(title, 0, 0, 1, 2);
    Card_LB = statCountLabel(counts, "Card_LB");
    TRAN_LB = statCountLabel(counts, "TRAN_LB");
    Entry_LB = statCountLabel(counts, "Entry_LB");
    Exit_LB = statCountLabel(counts, "Exit_LB");
    const struct {
        QLabel *label;
        int text;
        const char *english;
    } cells[] = {{Card_LB, 23, "CARDS"}, {TRAN_LB, 9, "TRANS"}, {Entry_LB, 760, "ENTRY"}, {Exit_LB, 761, "EXIT"}};
    int n = 0;
    for (const auto &c : cells) {
        // Counts run two to a line, each caption in the row above its number. For the fourth cell
        // n is 3, so its caption goes to row 3, column 1 and its number to row 4, column 1.
        grid->addWidget(new QLabel(intl(c.text, QLatin1String(c.english)), counts), 1 + (n / 2) * 2, n % 2, Qt::AlignCenter);
        grid->addWidget(c.label, 2 + (n / 2) * 2, n % 2);
        ++n;
    }
    BitBtn1 = new QPushButton(intl(41, QStringLiteral("Close")), counts);
    grid->addWidget(BitBtn1, 5, 0);
    Image5 = new QPushButton(QStringLiteral(">>"), counts);
    Image5->setObjectName(QStringLiteral("Image5"));
    Image6 = new QPushButton(QStringLiteral("<<"), counts);
    Image6->setObjectName(QStringLiteral("Image6"));
    Image6->hide();
    grid->addWidget(Image5, 5, 1);
    // Both arrows occupy the same grid cell, so one must be hidden whenever the other is shown.
    // The window starts with the list closed and ">>" visible.
    grid->addWidget(Image6, 5, 1);
    row->addWidget(counts);

    auto *shot = new QWidget(this);
    auto *shotColumn = new QVBoxLayout(shot);
    SnapShotImg = new QLabel(shot);
    SnapShotImg->setObjectName(QStringLiteral("SnapShotImg"));
    SnapShotImg->setFixedSize(320, 240);
    SnapShotImg->setScaledContents(true);
    // A QLabel has no clicked signal, so mouse releases on the picture are caught by this window's
    // event filter.
    SnapShotImg->installEventFilter(this);
    SnapShotText = new QLabel(QStringLiteral("Live"), shot);
    SnapShotText2 = new QLabel(QStringLiteral("Camera"), shot);
    shotColumn->addWidget(SnapShotImg);
    shotColumn->addWidget(SnapShotText);
    shotColumn->addWidget(SnapShotText2);
    row->addWidget(shot);
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setFixedWidth(200);
    ListBox1->hide();
    row->addWidget(ListBox1);

    connect(BitBtn1, &QPushButton::clicked, this, &QWidget::hide);
    connect(Image5, &QPushButton::clicked, this, &TPopUpScreenForm::Image5Click);
    connect(Image6, &QPushButton::clicked, this, &TPopUpScreenForm::Image6Click);
    connect(ListBox1, &QListWidget::itemClicked, this, &TPopUpScreenForm::ListBox1Click);
}

// Showing the window puts it back to the configured opacity, whatever a click on the picture had
// set. Opaque is cleared with it, otherwise the next click would switch the wrong way.
void TPopUpScreenForm::showEvent(QShowEvent *event)
{
    TTransOnlineForm::SetWidgetAlpha(this, TTransOnlineForm::OpacityLevel());
    Opaque = false;
    RefreshCounts();
    RefreshPhotoList();
    QWidget::showEvent(event);
}

bool TPopUpScreenForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == SnapShotImg && event->type() == QEvent::MouseButtonRelease) SnapShotImgClick();
    // The release is passed on after the click is handled, so the label still gets its normal
    // event processing.
    return QWidget::eventFilter(watched, event);
}

void TPopUpScreenForm::RefreshCounts()
{
    const TTodayCounts c = CountToday(db_);
    setStatCount(Card_LB, c.Cards);
    setStatCount(TRAN_LB, c.Trans);
    setStatCount(Entry_LB, c.Entry);
    setStatCount(Exit_LB, c.Exit);
}

void TPopUpScreenForm::RefreshPhotoList()
{
    ListBox1->clear();
    ListBox1->addItems(SnapShotNames(snapShotFolder()));
}

// A picture that cannot be read is logged with the reader's reason and the label keeps the pixmap
// it had. The two text lines are set in either case.
void TPopUpScreenForm::ShowSnapShot(const QString &file, const QString &text, const QString &text2)
{
    QImageReader reader(file);
    const QImage picture = reader.read();
    if (picture.isNull()) DText(10, QStringLiteral("<SnapShot> cannot show ") + file + QStringLiteral(": ") + reader.errorString());
    else SnapShotImg->setPixmap(QPixmap::fromImage(picture));
    SnapShotText->setText(text);
    SnapShotText2->setText(text2);
}

void TPopUpScreenForm::ListBox1Click()
{
    const QListWidgetItem *item = ListBox1->currentItem();
    if (!item) return;
    const TSnapShotName name = ParseSnapShotName(item->text());
    // The device and detail lines come out of the file name itself, so a name that does not parse
    // shows nothing. The log entry is cut to MaxSnapShotName characters to bound its length.
    if (!name.Ok) {
        DText(10, QStringLiteral("<SnapShot> name not understood: ") + item->text().left(MaxSnapShotName));
        return;
    }
    ShowSnapShot(snapShotFolder() + item->text() + QStringLiteral(".jpg"), name.Device, name.Details);
}

void TPopUpScreenForm::SnapShotImgClick()
{
    Opaque = !Opaque;
    // Level 250 of 255 is about 98 percent opaque; the next click goes back to the level set with
    // the online window's slider.
    TTransOnlineForm::SetWidgetAlpha(this, Opaque ? 250 : TTransOnlineForm::OpacityLevel());
}

void TPopUpScreenForm::Image5Click()
{
    Image5->hide();
    Image6->show();
    ListBox1->show();
    // The window grows from 670 to 896 pixels, 226 more, which makes room for the list's fixed 200
    // and the layout spacing. The other arrow takes the same width back.
    resize(896, height());
}

void TPopUpScreenForm::Image6Click()
{
    Image6->hide();
    Image5->show();
    ListBox1->hide();
    resize(670, height());
}

void TPopUpScreenForm::ShowAt(int x, int y)
{
    // The size it will have, known before it is first shown.
    ensurePolished();
    // Without this a window that has never been shown would still report a provisional size, and
    // the place worked out from it would be wrong.
    if (layout()) layout()->activate();
    const QWidget *main = parentWidget() ? parentWidget()->window() : nullptr;
    // With no parent there is no main window to relate to, and an empty rectangle is handed over
    // in its place.
    move(StatsPopUpPlace(QPoint(x, y), frameGeometry().size(), main ? main->geometry() : QRect()).topLeft());
    show();
    raise();
}

TNoticeForm::TNoticeForm(QWidget *parent) : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("NoticeForm"));
    setWindowTitle(QStringLiteral("Notifications"));
    move(10, 500);
    auto *layout = new QVBoxLayout(this);
    StringGrid1 = new QTableWidget(0, 1, this);
    StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
    StringGrid1->horizontalHeader()->hide();
    StringGrid1->verticalHeader()->hide();
    StringGrid1->setColumnWidth(0, 360);
    StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(StringGrid1);
    resize(390, 200);
    connect(StringGrid1, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { StringGrid1DblClick(row); });
}

// Rewrites the whole grid from the notice list, so grid row r is list row r. The double click
// relies on this when it looks up a card by its row. The table owns its items and deletes the old
// one when a cell is set again.
void TNoticeForm::refill()
{
    StringGrid1->setRowCount(Notices.RowCount());
    for (int r = 0; r < Notices.RowCount(); ++r) StringGrid1->setItem(r, 0, new QTableWidgetItem(Notices.Row(r)));
}

void TNoticeForm::AddNotice(const QString &text)
{
    Notices.AddNotice(text);
    refill();
}

void TNoticeForm::ClearNotice()
{
    Notices.ClearNotice();
    refill();
}

void TNoticeForm::StringGrid1DblClick(int row)
{
    const QString card = Notices.CardOfRow(row);
    // A notice without a card, or a window whose owner has set no OpenCard callback, ignores the
    // double click.
    if (card.isEmpty() || !OpenCard) return;
    OpenCard(card);
}

TStaffTransForm::TStaffTransForm(StationDb &db, const QString &card, QWidget *parent) : QDialog(parent), db_(db), card_(card)
{
    setObjectName(QStringLiteral("StaffTransForm"));
    setWindowTitle(RecentActivityCaption(card));
    auto *layout = new QVBoxLayout(this);
    DBGrid1 = new QTableWidget(0, 4, this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setHorizontalHeaderLabels({QStringLiteral("Controller"), QStringLiteral("Date"), QStringLiteral("Time"), QStringLiteral("Transaction")});
    const int widths[] = {120, 80, 50, 120};
    for (int c = 0; c < 4; ++c) DBGrid1->setColumnWidth(c, widths[c]);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->verticalHeader()->hide();
    layout->addWidget(DBGrid1);
    resize(420, 360);
}

// Turns an exception from the database into a log entry and false, so the caller has one failure
// result to check.
bool TStaffTransForm::Open()
{
    try {
        return fill();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<StaffTrans>") + ExceptionText(e));
        return false;
    }
}

bool TStaffTransForm::fill()
{
    TQuery q(db_.Query1.DatabaseName);
    DBGrid1->setRowCount(0);
    // The card number travels as the parameter "c" and is not pasted into the SQL text. The grid
    // was emptied just before, so a failed query leaves no rows of an earlier one behind.
    if (!db_.RunSQL(q, RecentActivitySql(db_.Kind() == DbKind::Server), {{QStringLiteral("c"), card_}}, true)) return false;
    // These two arrays run in parallel and in the order of the grid headings: entry c names both
    // the database field and the way its text is formatted. A new column has to be added to both,
    // and to the headings and widths.
    const TRecentColumn columns[] = {TRecentColumn::Device, TRecentColumn::Date, TRecentColumn::Time, TRecentColumn::Code};
    const char *const fields[] = {"device_name", "date", "time", "trans_code"};
    int row = 0;
    for (q.First(); !q.Eof(); q.Next(), ++row) {
        DBGrid1->insertRow(row);
        const QString code = q.FieldByName(QStringLiteral("trans_code")).AsString();
        // The transaction code decides the colour for the whole row: red for an alarm, dark green
        // otherwise.
        const QColor colour = RecentCodeIsAlarm(code) ? Qt::red : Qt::darkGreen;
        for (int c = 0; c < 4; ++c) {
            auto *item = new QTableWidgetItem(RecentCellText(columns[c], q.FieldByName(QLatin1String(fields[c])).AsString()));
            item->setForeground(colour);
            DBGrid1->setItem(row, c, item);
        }
    }
    return true;
}
