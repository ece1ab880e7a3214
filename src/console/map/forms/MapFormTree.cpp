// The map window's tree panel (the installation tree, the memo and the staff grid) and the
// locating of a point on the plans.
#include "console/map/forms/MapForm.h"

#include "cards/forms/CardDetailForms.h"
#include "console/LocationReports.h"
#include "console/map/SystemTree.h"
#include "console/map/forms/MapLocateForm.h"
#include "core/DBIniSettings.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/ReservedWords.h"
#include "core/StationServices.h"
#include "core/TypedServices.h"
#include "platform/Clock.h"
#include "platform/GuardedPath.h"
#include "platform/MessageBox.h"
#include "platform/forms/ModalDialog.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace map_tree {

// Copies the children of a tree node below parent, depth first; a node without children ends the
// recursion. The node's own text is not added, so the caller makes the top item itself. Each new
// item is owned by its parent, so clearing the tree frees them all.
void addNodes(QTreeWidgetItem *parent, const systree::TTreeNode &node)
{
    for (const systree::TTreeNode &c : node.Children) addNodes(new QTreeWidgetItem(parent, QStringList{c.Text}), c);
}

// The small photo of a grid row: the holder's photo file, else the default photo.
QIcon staffPhoto(const QString &photoFile)
{
    // Built once, on the first call, and shared by all rows without a usable photo.
    static const QIcon fallback = [] {
        QPixmap blank(32, 32);
        blank.fill(QColor(192, 192, 192));
        return QIcon(blank);
    }();
    if (photoFile.isEmpty()) return fallback;
    const QString file = GuardedJoin(HolderPhotoFolder(), photoFile);
    // An empty path means GuardedJoin refused the name; it is treated like a missing file.
    if (file.isEmpty() || !QFileInfo::exists(file)) return fallback;
    const QImage photo = ReadPictureFile(file);
    // A file that exists but cannot be read as a picture gives the default too. Scaling keeps the
    // proportions, so a 640 x 480 photo becomes 32 x 24 and is not stretched to the square.
    return photo.isNull() ? fallback : QIcon(QPixmap::fromImage(photo.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

} // namespace map_tree

using namespace map_tree;

// Builds the tree, the memo, the staff grid and the grid's menu inside TreeVPanel, which must
// exist by then. Selecting a tree node fills the grid through Sys_TVChange; selecting a grid row
// sets the row the menu acts on.
void TMapForm::buildTreePanel()
{
    auto *layout = new QVBoxLayout(TreeVPanel);
    layout->setContentsMargins(0, 0, 0, 0);
    Sys_TV = new QTreeWidget(TreeVPanel);
    Sys_TV->setObjectName(QStringLiteral("Sys_TV"));
    Sys_TV->setHeaderHidden(true);
    Sys_TV->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(Sys_TV, 1);
    Memo1 = new QPlainTextEdit(TreeVPanel);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setMaximumHeight(48);
    layout->addWidget(Memo1);
    StringGrid1 = new QTableWidget(0, 4, TreeVPanel);
    StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
    StringGrid1->setHorizontalHeaderLabels({InIntern(75, QStringLiteral("Name")), InIntern(70, QStringLiteral("Card#")),
                                            InIntern(71, QStringLiteral("Staff#")), QString()});
    StringGrid1->verticalHeader()->hide();
    StringGrid1->verticalHeader()->setDefaultSectionSize(32);
    StringGrid1->setIconSize(QSize(32, 32));
    StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    const int tree = TreeVPanel->width();
    const int cardWidth = TenDigitCard ? 75 : 60;
    // The name column takes what the others leave, but at least 60. In a panel 300 wide it gets
    // 170 beside a card column of 60, or 155 beside one of 75, so the three columns come to 290
    // either way. The width is read once, while building.
    StringGrid1->setColumnWidth(0, qMax(60, tree - 130 - (cardWidth - 60)));
    StringGrid1->setColumnWidth(1, cardWidth);
    StringGrid1->setColumnWidth(2, 60);
    // The hidden column keeps the photo file name of each row.
    StringGrid1->setColumnHidden(3, true);
    layout->addWidget(StringGrid1, 1);
    // Qt also sends this signal with a null item when the tree loses its current one, which is why
    // Sys_TVChange tests for null.
    connect(Sys_TV, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *node) { Sys_TVChange(node); });
    // The row is -1 when the grid has no current cell; the menu's lookup then finds no item and
    // gives an empty text.
    connect(StringGrid1, &QTableWidget::currentCellChanged, this, [this](int row) { SelectedStaffRow = row; });

    PopupMenu3 = new QMenu(this);
    PopupMenu3->setObjectName(QStringLiteral("PopupMenu3"));
    QAction *info = PopupMenu3->addAction(QStringLiteral("Staff Information"));
    info->setObjectName(QStringLiteral("StaffInformation1"));
    QAction *movement = PopupMenu3->addAction(QStringLiteral("Staff Movement Analysis"));
    movement->setObjectName(QStringLiteral("StaffMovementAnalysis1"));
    // These two items are made without the menuItem helper, so the properties for a language
    // switch are set by hand.
    for (QAction *a : {info, movement}) a->setProperty(kEnglishProperty, a->text());
    info->setProperty(kTextIdProperty, 907);
    movement->setProperty(kTextIdProperty, 901);
    // The staff window is offered for database type "S" only. The handler tests the type again, so
    // the action does nothing for another type even if triggered by other means.
    connect(PopupMenu3, &QMenu::aboutToShow, info, [info] { info->setVisible(DBType == QLatin1String("S")); });
    // Reads a cell of the selected row, with an empty text when the row or the cell does not
    // exist. Both handlers stop on an empty card.
    const auto selected = [this](int column) {
        const QTableWidgetItem *item = StringGrid1->item(SelectedStaffRow, column);
        return item ? item->text() : QString();
    };
    connect(info, &QAction::triggered, this, [this, selected] {
        const QString card = selected(1);
        if (card.isEmpty() || DBType != QLatin1String("S")) return;
        TSQL_CardDetailForm form(db_, this);
        form.CardNumber = card;
        ShowModal(form);
    });
    connect(movement, &QAction::triggered, this, [selected] {
        const QString card = selected(1);
        if (card.isEmpty()) return;
        // The analysis is one of the location reports.
        if (ILocationReports *reports = Service<ILocationReports>())
            reports->OpenStaffMovement(card, InIntern(901, QStringLiteral("Staff Movement Analysis")) + QStringLiteral(" : ") + selected(0) +
                                                 QLatin1Char('(') + card + QLatin1Char(')'));
    });
    connect(StringGrid1, &QTableWidget::cellDoubleClicked, this, [this](int row) {
        // The row is set before the menu opens because its items read SelectedStaffRow. The menu
        // then appears at a fixed place on the screen, not at the mouse.
        SelectedStaffRow = row;
        PopupMenu3->popup(QPoint(180, 500));
    });
}

void TMapForm::SetTreePanelVisible(bool visible) { TreeVPanel->setVisible(visible); }

// Rebuilds the whole tree from the database, so the selection and the expanded state are lost.
// Module controllers are read only when the ModuleLinkOn source is set and answers true; otherwise
// an empty list takes their place.
void TMapForm::RefreshTreeView()
{
    try {
        Sys_TV->clear();
        systree::TTreeTexts texts;
        texts.Root = MiniSvrOn ? QStringLiteral("Plovex") : QStringLiteral("QuiVas");
        texts.Bus = InIntern(637, QStringLiteral("Bus"));
        texts.LogicalPoint = InIntern(226, QStringLiteral("Logical Point"));
        texts.BusPort = Hooks.BusPort;
        const bool modules = model_.Sources.ModuleLinkOn && model_.Sources.ModuleLinkOn();
        const systree::TTreeNode root = systree::BuildSystemTree(systree::ReadTreeControllers(db_, false),
                                                                 modules ? systree::ReadTreeControllers(db_, true) : QList<systree::TTreeController>{}, texts);
        auto *top = new QTreeWidgetItem(Sys_TV, QStringList{root.Text});
        addNodes(top, root);
        // Only the root is opened; deeper levels start collapsed until the operator or ExpandAll
        // opens them.
        top->setExpanded(true);
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<RefTView> ") + QString::fromLocal8Bit(e.what()));
    }
}

// The node is recognised by its caption alone, so the root text compared here and the texts built
// by RefreshTreeView depend on each other. The root lists all cards, a reader node the cards of
// that reader.
void TMapForm::Sys_TVChange(QTreeWidgetItem *node)
{
    if (!node) return;
    const QString text = node->text(0);
    if (text == QLatin1String("QuiVas")) {
        const systree::TStaffQuery q = systree::AllCardsQuery();
        UpdateCardDisplay(text, q.Sql, q.Params);
        return;
    }
    const QString tag = systree::NodeReaderTag(text);
    // A node that yields no reader tag leaves the grid and memo showing the previous selection.
    if (tag.isEmpty()) return;
    // The "No Acc" text stands in when RSNoAcc is empty, so the query is never given a blank word.
    // Today's date goes in as well.
    const systree::TStaffQuery q = systree::ReaderCardsQuery(tag, RSNoAcc.isEmpty() ? QStringLiteral("No Acc") : RSNoAcc, Date());
    UpdateCardDisplay(tag, q.Sql, q.Params);
}

// Reads the staff list for a node and fills the grid, the memo and the card count from that one
// result, so the three agree. The title also matters: it heads the memo and decides whether second
// cards are included.
void TMapForm::UpdateCardDisplay(const QString &title, const QString &sql, const QVariantMap &params)
{
    try {
        systree::TStaffQuery query{sql, params};
        // The department limit goes into the query, not over the finished rows, so the count and
        // the memo cover only those departments too.
        if (DeptFilterOn && Hooks.Departments) query = systree::WithDepartments(query, Hooks.Departments());
        const bool second = SecondCardOn && title == QLatin1String("QuiVas");
        const systree::TStaffList list = systree::ReadStaff(db_, query, second);
        // The old rows go before the result is tested: after a failed read the grid and memo are
        // empty and cannot be taken for the new node's staff.
        StringGrid1->setRowCount(0);
        Memo1->clear();
        if (!list.Ok) return;
        StringGrid1->setRowCount(int(list.Rows.size()));
        for (int r = 0; r < list.Rows.size(); ++r) {
            const systree::TStaffRow &row = list.Rows[r];
            const QColor back = r % 2 == 0 ? QColor(240, 240, 255) : QColor(220, 220, 255);
            const QString cells[] = {row.Name, row.Card, row.Staff, row.Photo};
            for (int c = 0; c < 4; ++c) {
                // Two spaces in front serve as a margin. The photo cell is reset to the bare file
                // name just below, and the card cell after the loop, because the menu handlers
                // pass the card text on as a card number.
                auto *item = new QTableWidgetItem(QStringLiteral("  ") + cells[c]);
                if (c == 3) item->setText(cells[c]);
                item->setBackground(back);
                item->setForeground(QColor(Qt::darkBlue));
                // The grid takes ownership of the item, and setting the row count back to 0 on the
                // next call deletes it.
                StringGrid1->setItem(r, c, item);
            }
            StringGrid1->item(r, 0)->setIcon(staffPhoto(row.Photo));
            StringGrid1->item(r, 1)->setText(row.Card);
        }
        for (const QString &line : systree::StaffMemoLines(title, list)) Memo1->appendPlainText(line);
        statusPanels_[2]->setText(InIntern(909, QStringLiteral("Card")) + QStringLiteral(": ") + QString::number(list.Rows.size()));
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<UpdateCardDisp> ") + QString::fromLocal8Bit(e.what()));
    }
}

void TMapForm::ExpandAll(bool expand)
{
    if (expand) Sys_TV->expandAll();
    else Sys_TV->collapseAll();
}

// Only a missing plan is reported to the operator. The redraw follows in every case, so the view
// matches whatever the model did with the request.
void TMapForm::Show_Finger(const QString &pointTag)
{
    const TMapModel::Locate r = model_.ShowFinger(pointTag);
    if (r == TMapModel::Locate::PlanMissing)
        MsgBox::Inform(EditionName, model_.LocatedPointTag + QLatin1Char(' ') + InIntern(211, QStringLiteral("Not Found")), MsgBox::Warning);
    Redraw();
}

void TMapForm::Hide_Finger()
{
    model_.HideFinger();
    Redraw();
}

// The dialog calls back into this window to show and hide the finger while it is open. The cycling
// mode is saved before and put back after, so whatever happened to it meanwhile does not outlast
// the dialog.
void TMapForm::Locate2ButtonClick()
{
    const QString saved = model_.Cycle.MapMode;
    TmaplstrdForm dlg(db_, this);
    dlg.ShowFinger = [this](const QString &tag) { Show_Finger(tag); };
    dlg.HideFinger = [this] { Hide_Finger(); };
    ShowModal(dlg);
    model_.Cycle.MapMode = saved;
    Redraw();
}

void TMapForm::List2ButtonClick()
{
    // Both area trace windows are location reports.
    if (ILocationReports *reports = Service<ILocationReports>()) reports->OpenAreaTrace(IniCfg.Options.ExtendedAreaTrace);
}
