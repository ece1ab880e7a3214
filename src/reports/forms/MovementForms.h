#pragma once
// The staff movement analysis windows: the week picture of one card holder, the detail
// list of passages (kept for the life of the program) and the staff picker.

#include "core/StationDb.h"
#include "core/forms/FormBase.h"
#include "reports/analysis/StaffMovement.h"

#include <QDialog>
#include <QWidget>
#include <functional>

class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QTableView;
class QTableWidget;

class TBADetailForm : public TFormBase<QWidget> {
    Q_OBJECT
public:
    explicit TBADetailForm(StationDb &db, QWidget *parent = nullptr);
    QString StaffCard;
    QDateTime WeekStart;
    QList<TPassage> Rows;
    QTableWidget *DBGrid1 = nullptr;
    QPushButton *Button6 = nullptr, *Button2 = nullptr;
    // Day 0: the whole week; 1..7: that day; any other day does nothing.
    void UpdateDetailPanel(int day);
    // The same with the rows of that day already read.
    void ShowDetail(int day, QList<TPassage> rows);

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    StationDb &db_;
};

class TSMStaffListForm : public TFormBase<QDialog> {
    Q_OBJECT
public:
    // departments: the operator's department list when the department filter is on.
    TSMStaffListForm(StationDb &db, const std::function<QString()> &departments, QWidget *parent = nullptr);
    QList<TStaffPick> Rows;
    QTableView *Grid = nullptr;
    QRadioButton *ByButton[3] = {};
    QLineEdit *Edit1 = nullptr;
    QPushButton *Button1 = nullptr, *Button2 = nullptr, *Button3 = nullptr;
    QString PickedCard, PickedName; // an empty card: nothing was picked
    void SearchClick();
    void OkClick();
    void CancelClick();
};

class TBAnaForm : public TFormBase<QDialog> {
    Q_OBJECT
public:
    // detail: the kept detail list; departments: as for the staff picker.
    TBAnaForm(StationDb &db, TBADetailForm *detail, std::function<QString()> departments, QWidget *parent = nullptr);
    QString StaffCard;
    QDateTime WeekStart;
    TWeekPicture Week;
    // The week's passages, read once for its picture and its detail list.
    QList<TPassage> WeekRows;
    QPoint Released;
    QDateEdit *DateTimePicker1 = nullptr;
    QPushButton *Button7 = nullptr, *Button3 = nullptr, *Button2 = nullptr, *Button5 = nullptr, *Button4 = nullptr;
    QScrollArea *ScrollBox1 = nullptr;
    QLabel *Image1 = nullptr;
    // The system's button face, the picture's background.
    QColor Face;

    void Redraw();
    void NextWeekClick();
    void PrevWeekClick();
    void DatePicked(const QDate &date);
    void StaffClick();
    void DetailsClick();
    void ImageDoubleClick();
    // The staff picker, replaced by tests: the picked card and name, or an empty card.
    std::function<TStaffPick()> PickStaff;

protected:
    void FormShow() override;
    void closeEvent(QCloseEvent *event) override;
    void done(int result) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void handToDetail();
    StationDb &db_;
    TBADetailForm *detail_;
    std::function<QString()> departments_;
};

// The detail list's caption: the part of the analysis caption after its first ":" (all of
// it without one).
QString DetailCaptionOf(const QString &caption);
