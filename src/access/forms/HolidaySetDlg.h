/*
 * Declares a dialog that edits on two levels, the set and the dates inside it, with a separate
 * mode for each level. Some buttons change meaning with the mode: Edit turns into Save, and the
 * set's Close turns into Cancel. The lists sets_ and dates_ sit in memory beside the widgets.
 */
#pragma once
// "Holiday Sets Setup": named sets of holidays, the dates of each set, and the departments
// each set applies to.

#include "core/forms/FormBase.h"
#include "access/Holidays.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableWidget;
class THolidayCalendar;

class THolidaySetDlg : public TFormBase<QDialog> {
    Q_OBJECT
public:
    explicit THolidaySetDlg(StationDb &db, QWidget *parent = nullptr);

    // One enum serves both levels. SetMode() and DateMode() read separate fields, so a check of
    // one says nothing about the other.
    enum TMode { Browse, Adding, Editing };

    THolidaySets Sets;
    // The set.
    QLineEdit *SetTagEdit, *SetDescEdit;
    QPushButton *SetAddButton, *SetDelButton, *SetEditButton, *SetCloseButton, *PriorButton, *NextButton, *ReportButton;
    QListWidget *SetDeptList, *FreeDeptList;
    QPushButton *AssignButton, *ReleaseButton;
    // The set's dates.
    QTableWidget *DateGrid;
    QLineEdit *DateEdit, *DescEdit;
    QPushButton *DateAddButton, *DateDelButton, *DateEditButton, *DateCancelButton;
    QLabel *NoteLabel;
    THolidayCalendar *Cal;

    TMode SetMode() const { return setMode_; }
    TMode DateMode() const { return dateMode_; }
    QString CurrentSet() const;

    void FormShow() override;
    void ShowSet(int index);
    void SetAddButtonClick();
    void SetEditButtonClick();   // "Edit" / "Save"
    void SetCloseButtonClick();  // "Cancel" while editing, else "Close"
    void SetDelButtonClick();
    void AssignButtonClick();    // "<<"
    void ReleaseButtonClick();   // ">>"
    void DateAddButtonClick();
    void DateEditButtonClick();  // "&Edit" / "Save"
    void DateCancelButtonClick();
    void DateDelButtonClick();
    void CalendarDoubleClick(const QDate &day);
    void ReportButtonClick();

private:
    void showDates();
    void showDate(int row);
    void showDepartments();
    bool startAdding(const QDate &day);
    void setSetMode(TMode mode);
    void setDateMode(TMode mode);
    QList<THolidaySet> sets_;
    QList<THoliday> dates_;
    // The start value -1 is no position in a list, so code that indexes with it must check the
    // range first.
    int current_ = -1;
    TMode setMode_ = Browse, dateMode_ = Browse;
};
