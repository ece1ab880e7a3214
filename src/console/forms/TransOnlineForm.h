#pragma once
// The online transaction window: a view over the station's online lines (newest at the
// bottom, alarm codes in red), the controller tree, the transparency slider, the client's
// controller filter and the mode that docks it under the floor plan. Closing it hides it.

#include <QColor>
#include <QRect>
#include <QStyledItemDelegate>
#include <QWidget>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QTableWidget;
class QTreeWidget;
class StationDb;
class TOnlineLines;

// Paints a cell of the grid: green on white, red for an alarm code, nothing for a line whose
// code starts with "*".
class TOnlineGridDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The text colour of a line with this code; none when the line is not painted.
    static std::optional<QColor> TextColour(const QString &code);
};

class TTransOnlineForm : public QWidget {
    Q_OBJECT
public:
    // newInterfaceOn: the alternative main screen, with which the window fades out when closed.
    TTransOnlineForm(TOnlineLines &lines, StationDb *db, bool newInterfaceOn, QWidget *parent = nullptr);
    ~TTransOnlineForm() override;

    QTableWidget *OnlineGrid;
    QWidget *Panel1, *Panel3, *Panel4;
    QTreeWidget *Sys_TV;
    QPushButton *Button1, *Button2, *RefButton;
    QLabel *Label1, *Label2;
    QSlider *TrackBar1;
    QComboBox *ComboBox1;
    QCheckBox *SnaptoFPlan_CB;

    // Where the floor plan is: its map panel in this window's parent's coordinates and the
    // map picture's width. Unset: the parent's client area.
    std::function<QRect()> MapPanelRect;
    std::function<int()> MapPictureWidth;
    // A line with a linked image was double-clicked: its device, image key and the label
    // the image viewer shows. Unset: nothing happens.
    std::function<void(const QString &device, const QString &key, const QString &label)> ShowImage;
    const bool NewInterfaceOn;

    // Captions and column titles in the current language.
    void TR_SwitchLang();
    // The grid taken again from the lines, scrolled to the newest.
    void RefreshGrid();
    // The controller tree from the reader table.
    void RefreshTreeView();
    // Makes the window as opaque as level (0 .. 255).
    void SetWindowAlpha(int level) { SetWidgetAlpha(this, level); }
    static void SetWidgetAlpha(QWidget *window, int level);
    // The opacity level of the settings ([Options] OnlineTransparency).
    static int OpacityLevel();
    bool Snapped() const;
    int SelectedRow = 0;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The seven columns at their set widths, narrowed together when the grid is narrower.
    void fitColumns();
    void TrackBar1Change(int position);
    void ComboBox1Change(int index);
    void SnaptoFPlanClick(bool checked);
public:
    void OnlineGridDblClick(int row);

private:
    TOnlineLines &lines_;
    StationDb *db_;
    bool fading_ = false;
};
