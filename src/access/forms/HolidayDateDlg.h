#pragma once
// "Holiday Dates": the station's list of at most 20 holidays with a calendar to pick them.

#include "core/forms/ClosingDialog.h"
#include "access/Holidays.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class THolidayCalendar;

class THolidayDateDlg : public TClosingDialog<> {
    Q_OBJECT
public:
    explicit THolidayDateDlg(StationDb &db, QWidget *parent = nullptr);

    enum TMode { Browse, Adding, Editing };

    THolidayList List;
    QTableWidget *Grid;
    QLineEdit *DateEdit, *DescEdit;
    QPushButton *AddButton, *DelButton, *ReportButton, *EditButton, *CloseButton;
    QLabel *NoteLabel;
    THolidayCalendar *Cal;

    TMode Mode() const { return mode_; }
    void FormShow() override;
    void AddButtonClick();
    void CalendarDoubleClick(const QDate &day);
    // "&Edit" in browse mode, "&Save" while a row is added or edited.
    void EditButtonClick();
    void DelButtonClick();
    // "Canc&el" while adding or editing, else "Clos&e".
    void CloseButtonClick();
    void ReportButtonClick();
    void ShowRow(int row);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    bool startAdding(const QDate &day);
    bool save();
    void setMode(TMode mode);
    void fillGrid();
    bool server() const;
    TMode mode_ = Browse;
    bool closing_ = false;
};
